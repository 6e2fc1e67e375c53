#include "KavoraDaemon/Enumeration/KVAccountToolRun.h"

#include "CommonSources/StovaLib/KVCommandExcecuter.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString takeFileText(const QString &path)
{
    QFile file(path);
    const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    file.remove();
    return text;
}

} // namespace

KVAccountToolRun::KVAccountToolRun(const QString &workFolder, const QVariantMap &login, const KVProfileAccess &access)
    : mWorkFolder(workFolder.endsWith(QLatin1Char('/')) ? workFolder : workFolder + QLatin1Char('/')), mLogin(login),
      mAccess(access)
{
}

KVAccountToolRun::~KVAccountToolRun()
{
    removeSecrets();
}

bool KVAccountToolRun::prepare()
{
    if (!mAccess.canActAsUser())
        return false;
    const KVProfileAccess::Scope scope(mAccess);
    return QDir().mkpath(mWorkFolder) && ::chmod(QFile::encodeName(mWorkFolder).constData(), 0700) == 0;
}

bool KVAccountToolRun::writeSecret(const QString &path, const QString &value) const
{
    const KVProfileAccess::Scope scope(mAccess);
    QFile::remove(path);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray bytes = value.toUtf8();
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return written;
}

void KVAccountToolRun::removeSecrets() const
{
    const KVProfileAccess::Scope scope(mAccess);
    QFile::remove(mWorkFolder + QStringLiteral("pwd"));
    QFile::remove(mWorkFolder + QStringLiteral("key"));
}

QString KVAccountToolRun::passwordArgument()
{
    const QString path = mWorkFolder + QStringLiteral("pwd");
    const QString password = KVStringExtensions::decryptedString(mLogin.value(QStringLiteral("EPassword")).toString());
    return writeSecret(path, password) ? QStringLiteral("--password-file=") + path : QString();
}

QString KVAccountToolRun::privateKeyArgument()
{
    QString key = KVStringExtensions::decryptedString(mLogin.value(QStringLiteral("encpvtkey")).toString());
    if (key.isEmpty())
        key = TRUtility::privateKeyEncodedStringForUser(mLogin.value(QStringLiteral("Username")).toString());
    const QString path = mWorkFolder + QStringLiteral("key");
    if (key.isEmpty() || !writeSecret(path, key))
        return QString();
    return QStringLiteral("--pvt-key=") + path;
}

QString KVAccountToolRun::remoteArgument() const
{
    return QStringLiteral("%1@%2::home/").arg(mLogin.value(QStringLiteral("Username")).toString().toLower(),
                                              mLogin.value(QStringLiteral("serverName")).toString());
}

KVAccountToolRun::Result KVAccountToolRun::run(const QString &program, const QStringList &arguments,
                                               const QString &outputFile, const QString &errorFile)
{
    {
        // A run that reads its answer from standard output names no file.
        const KVProfileAccess::Scope scope(mAccess);
        for (const QString &file : {outputFile, errorFile})
            if (!file.isEmpty())
                QFile::remove(file);
    }
    KVCommandExcecuter runner;
    runner.setCredentials(ChildProcess::Credentials{mAccess.uid(), mAccess.gid(), mAccess.groups()});
    runner.setCommandString(program);
    runner.setCommandArguments(arguments);
    runner.setStovaServerIP(mLogin.value(QStringLiteral("serverName")).toString());
    runner.setServerIP(mLogin.value(QStringLiteral("serverIP")).toString());
    runner.shouldShowprogress(false);
    QString standardError;
    qint64 processId = 0;
    const QString standardOutput = runner.excecute(standardError, processId);
    removeSecrets();
    const KVProfileAccess::Scope scope(mAccess);
    Result result;
    result.output = (outputFile.isEmpty() ? QString() : takeFileText(outputFile)) + standardOutput;
    result.errors = ((errorFile.isEmpty() ? QString() : takeFileText(errorFile)) + standardError).trimmed();
    return result;
}
