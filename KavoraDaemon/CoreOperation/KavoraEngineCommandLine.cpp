#include "KavoraDaemon/CoreOperation/KavoraEngineCommandLine.h"

#include "KavoraDaemon/CoreOperation/KavoraEngineCredentials.h"
#include "CommonSources/StovaLib/StovaArgumentFile.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace {
const QString kPasswordPrefix = QStringLiteral("--password-file=");
const QString kPrivateKeyPrefix = QStringLiteral("--pvt-key=");

QStringList takeStartingWith(QStringList &arguments, const QString &prefix)
{
    QStringList taken;
    for (auto it = arguments.begin(); it != arguments.end();) {
        if (it->startsWith(prefix)) {
            taken << *it;
            it = arguments.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}
} // namespace

QString KavoraEngineCommandLine::passwordFilePath(const QString &argumentsPath)
{
    return argumentsPath + QStringLiteral(".pwd");
}

QString KavoraEngineCommandLine::privateKeyFilePath(const QString &argumentsPath)
{
    return argumentsPath + QStringLiteral(".key");
}

QString KavoraEngineCommandLine::secretOption(const QString &option, const QString &prefix, const QString &filePath,
                                              const KavoraEngineCredentials &owner)
{
    const QByteArray value = option.mid(prefix.size()).toUtf8();
    if (value.isEmpty())
        return option;
    // Created afresh with mode 0600 by the tool's user, so no other user
    // ever sees the value and a link at the name is never followed. When it
    // cannot be written the option still names the file (the tool then
    // fails to log in): the value never goes on the command line.
    const QByteArray path = QFile::encodeName(filePath);
    owner.writeAsTool([&] {
        ::unlink(path.constData());
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const bool written = ::write(fd, value.constData(), size_t(value.size())) == value.size();
        ::close(fd);
        if (!written)
            ::unlink(path.constData());
        return written;
    });
    return prefix + filePath;
}

QStringList KavoraEngineCommandLine::createUTF8CommandArguments(QStringList &arguments, const QString &cluPath,
                                                               const QString &argumentsPath,
                                                               const KavoraEngineCredentials &owner)
{
    QStringList secrets = takeStartingWith(arguments, kPasswordPrefix);
    secrets += takeStartingWith(arguments, kPrivateKeyPrefix);
    QStringList command = {cluPath};
    if (secrets.size() == 1 || secrets.size() == 2) {
        for (const QString &secret : std::as_const(secrets)) {
            const bool password = secret.startsWith(kPasswordPrefix);
            command << secretOption(secret, password ? kPasswordPrefix : kPrivateKeyPrefix,
                                    password ? passwordFilePath(argumentsPath) : privateKeyFilePath(argumentsPath), owner);
        }
    }
    command << StovaArgumentFile::utf8CommandArgument(argumentsPath);
    return command;
}

bool KavoraEngineCommandLine::writeArgumentFile(const QStringList &arguments, const QString &argumentsPath,
                                                const KavoraEngineCredentials &owner)
{
    return owner.writeAsTool([&] { return StovaArgumentFile::write(arguments, argumentsPath); });
}

StovaArgumentFile::Writer KavoraEngineCommandLine::argumentFileWriter(const KavoraEngineCredentials &owner)
{
    return [owner](const QStringList &arguments, const QString &argumentsPath) {
        return writeArgumentFile(arguments, argumentsPath, owner);
    };
}

QString KavoraEngineCommandLine::optionOf(const QStringList &commandLine, const QString &prefix)
{
    for (const QString &option : commandLine)
        if (option.startsWith(prefix))
            return option;
    return QString();
}

void KavoraEngineCommandLine::removeSecretFiles(const QString &argumentsPath, const KavoraEngineCredentials &owner)
{
    owner.writeAsTool([&] {
        QFile::remove(passwordFilePath(argumentsPath));
        QFile::remove(privateKeyFilePath(argumentsPath));
        return true;
    });
}
