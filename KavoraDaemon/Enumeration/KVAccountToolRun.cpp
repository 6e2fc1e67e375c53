#include "KavoraDaemon/Enumeration/KVAccountToolRun.h"

#include "CommonSources/StovaLib/KVCommandExcecuter.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "KavoraDaemon/Foundations/KVAccountKeyRead.h"
#include "KavoraDaemon/Foundations/KVPeerValues.h"
#include "Platform/InputBounds.h"
#include "Platform/NoFollowFolder.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The run's files lie in the profile user's folder, read with her rights:
// only a plain file of one name is read, without waiting on a pipe and
// within the bound, so that what she puts there holds neither the daemon's
// thread nor its memory. What kept a file out goes to the refusals. The
// name goes either way: the next run opens it again.
QString takeFileText(const QString &path, qint64 limit, QString *refusals)
{
    QByteArray bytes;
    QString refusal;
    QString text;
    if (NoFollowFolder::readFileAt(path, &bytes, limit, &refusal))
        text = QString::fromUtf8(bytes);
    else if (!refusal.isEmpty())
        *refusals += QStringLiteral("The tool's file %1 is not read: %2\n").arg(path, refusal);
    NoFollowFolder::removeFileAt(path);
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
        key = KVAccountKeyRead::keyFor(mAccess.uid(), mLogin.value(QStringLiteral("Username")).toString(), &mKeyRefusal);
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
    // Without the key the tool would only be turned away by the service,
    // and the reason would be lost.
    if (!mKeyRefusal.isEmpty())
        return Result{QString(), mKeyRefusal};
    // The servers come from her file and end up in the remote argument, the
    // port in "--port=".
    if (const QString refusal = KVPeerValues::refusalForToolRun(mLogin, arguments); !refusal.isEmpty())
        return Result{QString(), QStringLiteral("The storage tool is not run: %1").arg(refusal)};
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
    QString refusals;
    result.output =
        (outputFile.isEmpty() ? QString() : takeFileText(outputFile, InputBounds::kMaxWorkListBytes, &refusals)) + standardOutput;
    const QString errors = errorFile.isEmpty() ? QString() : takeFileText(errorFile, InputBounds::kMaxFileBytes, &refusals);
    result.errors = (refusals + errors + standardError).trimmed();
    return result;
}
