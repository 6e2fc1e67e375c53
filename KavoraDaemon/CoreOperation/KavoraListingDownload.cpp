#include "KavoraDaemon/CoreOperation/KavoraListingDownload.h"

#include "Platform/ChildProcess.h"
#include "KavoraDaemon/CoreOperation/KavoraStunnelClient.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kListingTunnelWaitMsecs = 120000;
constexpr int kListingClientTimeoutMsecs = 3600 * 1000;
const QString kFetchedListingFile = QStringLiteral("filelist_final.ldb");

bool fetchFailure(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

// The run folder handed to the client's user, through its descriptor.
bool handRunFolderOver(int folder, QString *error)
{
    if (::geteuid() != 0)
        return true;
    const auto user = KavoraStunnelClient::unprivilegedUser();
    if (!user)
        return fetchFailure(error, QStringLiteral("there is no unprivileged user to run the client as"));
    return ::fchown(folder, user->first, user->second) == 0
        || fetchFailure(error, QStringLiteral("cannot hand the run folder over: %1").arg(qt_error_string(errno)));
}

// Copies the fetched file, read through the folder's descriptor, to target.
bool takeFetchedFile(int folder, const QString &target, QString *error)
{
    const int fd = ::openat(folder, QFile::encodeName(kFetchedListingFile).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fetchFailure(error, QStringLiteral("the client left no %1").arg(kFetchedListingFile));
    QFile source;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || !source.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fetchFailure(error, QStringLiteral("%1 is no regular file").arg(kFetchedListingFile));
    }
    QSaveFile copy(target);
    if (!copy.open(QIODevice::WriteOnly))
        return fetchFailure(error, QStringLiteral("cannot write %1").arg(target));
    for (QByteArray chunk = source.read(1 << 20); !chunk.isEmpty(); chunk = source.read(1 << 20))
        if (copy.write(chunk) != chunk.size())
            return fetchFailure(error, QStringLiteral("cannot write %1").arg(target));
    return copy.commit() || fetchFailure(error, QStringLiteral("cannot write %1").arg(target));
}

} // namespace

bool KavoraListingDownload::fetch(const KVServerListing::Account &account, const QString &target, QString *error)
{
    QTemporaryDir run(QDir::tempPath() + QStringLiteral("/kavora-listing-XXXXXX"));
    if (!run.isValid())
        return fetchFailure(error, QStringLiteral("cannot make a run folder: %1").arg(run.errorString()));
    const int folder = ::open(QFile::encodeName(run.path()).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return fetchFailure(error, QStringLiteral("cannot open the run folder"));
    const auto closeFolder = qScopeGuard([folder] { ::close(folder); });
    {
        QSaveFile list(run.filePath(QStringLiteral("files.txt")));
        if (!list.open(QIODevice::WriteOnly) || list.write(kFetchedListingFile.toUtf8() + '\n') <= 0 || !list.commit()
            || !QFile::setPermissions(list.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther))
            return fetchFailure(error, QStringLiteral("cannot write the download list"));
    }
    if (!handRunFolderOver(folder, error))
        return false;

    const bool ssl = KavoraStunnelClient::shouldEnableSSL();
    const char tunnelHolder = 0;
    const auto stopTunnel = qScopeGuard([&tunnelHolder] { KavoraStunnelClient::stop(KavoraStunnelClient::Login, &tunnelHolder); });
    if (ssl) {
        const QDeadlineTimer othersEnd(kListingTunnelWaitMsecs);
        if (!KavoraStunnelClient::launch(KavoraStunnelClient::Login, account.serverIP, &tunnelHolder,
                                         [&othersEnd] { return !othersEnd.hasExpired(); }, error))
            return false;
    }
    const QString port = ssl ? KavoraStunnelClient::localPort(KavoraStunnelClient::Login) : KavoraStunnelClient::kDirectPort;
    const QStringList arguments = {TRLocalizedString(QStringLiteral("ExecuterPathDedupStova")),
                                   QStringLiteral("--compress"),
                                   QStringLiteral("-v"),
                                   QStringLiteral("-t"),
                                   QStringLiteral("--timeout=200"),
                                   QStringLiteral("--port=") + port,
                                   QStringLiteral("--e=") + run.filePath(QStringLiteral("error.txt")),
                                   QStringLiteral("--progress"),
                                   QStringLiteral("--block-size=30720"),
                                   QStringLiteral("--files-from=") + run.filePath(QStringLiteral("files.txt")),
                                   QStringLiteral("--chk-cancel=") + run.filePath(QStringLiteral("cancel.txt")),
                                   QStringLiteral("%1@%2::travine/").arg(account.moduleUser, ssl ? QStringLiteral("localhost") : account.serverIP),
                                   run.path() + QLatin1Char('/')};
    TRBackupProgressLogger::progressLogger()->logDaemonTrace(
        QStringLiteral("Server listing: fetching with %1").arg(arguments.join(QLatin1Char(' '))), true);
    ChildProcess client;
    client.setArguments(arguments);
    client.setWorkingDirectory(run.path());
    client.addEnvironmentVariable(QStringLiteral("RSYNC_PASSWORD"), account.password);
    client.setOutputMode(ChildProcess::Channel::StandardOutput, ChildProcess::Mode::Null);
    client.setOutputMode(ChildProcess::Channel::StandardError, ChildProcess::Mode::Null);
    if (::geteuid() == 0)
        if (const auto user = KavoraStunnelClient::unprivilegedUser())
            client.setCredentials(user->first, user->second, {});
    QString reason;
    if (!client.start(&reason))
        return fetchFailure(error, QStringLiteral("cannot start the client: %1").arg(reason));
    if (!client.waitForFinished(kListingClientTimeoutMsecs)) {
        client.kill();
        client.waitForFinished(5000);
        return fetchFailure(error, QStringLiteral("the client did not end in time"));
    }
    if (client.exitCode() != 0)
        return fetchFailure(error, QStringLiteral("the client ended with %1").arg(client.exitCode()));
    return takeFetchedFile(folder, target, error);
}
