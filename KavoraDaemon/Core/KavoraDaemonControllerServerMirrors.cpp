// The account and repository mirrors of deduplicated accounts: the daemon
// downloads them at start-up for every signed-in profile whose account
// deduplicates; the account mirror again some time after a download failed,
// the repository mirror after a backup that linked files.
#include "KavoraDaemon/Core/KavoraDaemonController.h"

#include "KavoraDaemon/Core/DaemonTrace.h"
#include "KavoraDaemon/Enumeration/KVServerDatabaseController.h"
#include "KavoraDaemon/Enumeration/KVServerDatabaseDownloader.h"
#include "KavoraDaemon/Enumeration/KVServerIndexCheck.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationDaemonServices.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationsCoordinator.h"
#include "Platform/OperationQueue.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "KavoraDaemon/Core/UserDS.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutex>
#include <QSet>
#include <QTimer>

using DaemonTrace::daemonTrace;

namespace {

// After a refusal for too many searches the service is left alone this long.
constexpr qint64 kRefusalPauseSecs = 3601;
// A failed download is tried again after this long.
constexpr int kRetryAfterFailureMsecs = 1800 * 1000;

// One download per account at a time.
bool claimDownload(const QString &user, bool claim)
{
    static QMutex guard;
    static QSet<QString> running;
    QMutexLocker lock(&guard);
    if (!claim) {
        running.remove(user);
        return true;
    }
    if (running.contains(user))
        return false;
    running.insert(user);
    return true;
}

class MirrorDownloadRetry : public AccountDatabaseDownloadFailedProtocol
{
public:
    explicit MirrorDownloadRetry(KavoraDaemonController *controller) : mController(controller) {}

    void startAccountDBDownlaodInFailureForUser(const QString &user, const QString &profile) override
    {
        daemonTrace(QStringLiteral("Account DB download failed for user %1 profile %2: it is tried again in 1800 seconds")
                        .arg(user, profile));
        QMetaObject::invokeMethod(mController, [controller = mController, user, profile] {
            QTimer::singleShot(kRetryAfterFailureMsecs, controller, [controller, user, profile] {
                controller->initiateAccountServerOperationWithUsername(user, profile);
            });
        });
    }

private:
    KavoraDaemonController *mController;
};

bool refusedRecently()
{
    const QVariantMap refusal =
        PropertyList::readFile(TRLocalizedString(QStringLiteral("ServerDatabaseLastDownloadDetails"))).toMap();
    const QDateTime at = refusal.value(QStringLiteral("lastServerDownloadTime")).toDateTime();
    return at.isValid() && at.secsTo(QDateTime::currentDateTime()) < kRefusalPauseSecs;
}

bool hasDeviceId(const QString &user)
{
    if (QFile::exists(TRLocalizedPath(QStringLiteral("DeviceInfoPath"), {user})))
        return true;
    return PropertyList::readFile(TRLocalizedString(QStringLiteral("RootDeviceInfoPath"))).toMap().contains(user);
}

} // namespace

void KavoraDaemonController::startAsyncServerDBDownload()
{
    UserDS *registry = UserDS::userDsObject();
    for (const auto &[profile, login] : profilesWithLoginDetails()) {
        const QString user = login.value(QStringLiteral("Username")).toString();
        if (user.isEmpty() || !registry->isDedupServerForUserName(user) || !hasDeviceId(user))
            continue;
        if (!TRUtility::isAccountDBDownloadedForUser(user))
            initiateAccountServerOperationWithUsername(user, profile);
        if (!TRUtility::isRepoDBDownloadedForUser(user))
            initiateRepoServerOperationWithUsername(user, profile);
    }
}

void KavoraDaemonController::initiateAccountServerOperationWithUsername(const QString &user, const QString &profile)
{
    const auto queue = ensureServerDBOperationQueue();
    if (user.isEmpty())
        return;
    if (refusedRecently()) {
        daemonTrace(QStringLiteral("Account DB download of %1 not started: the service refused a search within the last hour").arg(user));
        return;
    }
    const QString port = UserDS::userDsObject()->getStovaSrvPort(profile);
    const QString home = homeOf(profile);
    queue->addOperation([this, user, profile, port, home] {
        if (!claimDownload(user, true))
            return;
        static MirrorDownloadRetry retry(this);
        KVServerDatabaseDownloader downloader(user, profile,
                                              UserDS::userDsObject()->serverAccountDatabaseControllerForUser(user, profile));
        downloader.setDelegate(&retry);
        downloader.setPort(port.isEmpty() ? QStringLiteral("443") : port);
        downloader.setProfileHome(home);
        downloader.main();
        claimDownload(user, false);
    });
}

void KavoraDaemonController::initiateRepoServerOperationWithUsername(const QString &user, const QString &profile)
{
    daemonTrace(QStringLiteral("------ initiateRepoServerOperation method called -------"));
    const auto queue = serverRepoDBOperationQueue() ? serverRepoDBOperationQueue() : ensureServerDBOperationQueue();
    if (user.isEmpty() || refusedRecently())
        return;
    const QString port = UserDS::userDsObject()->getStovaSrvPort(profile);
    const QString home = homeOf(profile);
    queue->addOperation([user, profile, port, home] {
        const QString claim = user + QStringLiteral("_repo");
        if (!claimDownload(claim, true))
            return;
        KVServerDatabaseDownloader downloader(user, profile,
                                              UserDS::userDsObject()->serverRepoDatabaseControllerForUser(user, profile),
                                              KVServerDatabaseDownloader::Mirror::Repository);
        downloader.setPort(port.isEmpty() ? QStringLiteral("443") : port);
        downloader.setProfileHome(home);
        downloader.main();
        claimDownload(claim, false);
    });
}

void KavoraDaemonController::accountDBDowloadForLastCreateTimeOnDaemonRestartWithUser(const QString &user,
                                                                                    const QString &profile)
{
    daemonTrace(QStringLiteral(" accountDBDowloadForLastCreateTimeOnDaemonRestartWithUser method callled"));
    const QString mirror = KVServerDatabaseController::accountMirrorPath(user);
    for (const QString &path : {mirror, mirror + QStringLiteral("-wal"), mirror + QStringLiteral("-shm"),
                                TRLocalizedPath(QStringLiteral("AccountDBTempTextFile"), {user}),
                                TRLocalizedPath(QStringLiteral("AccountDBDownloadErrorTimeDetails"), {user}),
                                TRLocalizedPath(QStringLiteral("AccountDBLastRowIDDetails"), {user})})
        QFile::remove(path);
    // The next request for the mirror opens a new, empty one.
    UserDS::userDsObject()->setShouldRecreateAccountDB(true);
    initiateAccountServerOperationWithUsername(user, profile);
}

void KavoraDaemonController::callForPerformSyncCheck(const QVariantMap &details)
{
    const QString user = details.value(QStringLiteral("kavoraUserName")).toString();
    const QString profile = details.value(QStringLiteral("profileName")).toString();
    if (!user.isEmpty() && !profile.isEmpty())
        checkServerIndexForUser(user, profile, false);
}

void KavoraDaemonController::checkServerIndexForUser(const QString &user, const QString &profile, bool lastIndexQuery)
{
    const QString home = homeOf(profile);
    const QVariantMap login =
        PropertyList::readFile(TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {home})).toMap();
    if (home.isEmpty() || login.value(QStringLiteral("Username")).toString() != user)
        return;
    UserDS *registry = UserDS::userDsObject();
    KVServerIndexCheck check(user, profile, home);
    const QString port = registry->getStovaSrvPort(profile);
    check.setPort(port.isEmpty() ? QStringLiteral("443") : port);
    if (lastIndexQuery
        && check.getLastIndexAndUpdate(login, registry->typeOfUser(user)) == KVServerIndexCheck::LastIndexResult::RecreateTimeChanged)
        accountDBDowloadForLastCreateTimeOnDaemonRestartWithUser(user, profile);
    check.performSyncCheck(login);
}
