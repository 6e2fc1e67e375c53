// The account and repository mirrors of deduplicated accounts: the daemon
// downloads them at start-up for every signed-in profile whose account
// deduplicates (and deletes them for one that does not); the account mirror
// again some time after a download failed, by a delayed retry and by a
// repeating timer, the repository mirror after a backup that linked files.
// Leftover work files of the mirror folder go before every download.
#include "KavoraDaemon/Core/KavoraDaemonController.h"

#include "KavoraDaemon/Core/DaemonTrace.h"
#include "KavoraDaemon/Core/KVChannelAccounts.h"
#include "KavoraDaemon/Enumeration/KVServerDatabaseController.h"
#include "KavoraDaemon/Enumeration/KVServerDatabaseDownloader.h"
#include "KavoraDaemon/Enumeration/KVServerIndexCheck.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationDaemonServices.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationsCoordinator.h"
#include "KavoraDaemon/Foundations/KVLoginAccountName.h"
#include "Platform/OperationQueue.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "KavoraDaemon/Core/UserDS.h"
#include "KavoraDaemon/CoreOperation/KavoraBandwidthThrottle.h"
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <QMultiHash>
#include <QMutex>
#include <QSet>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <QTimer>

using DaemonTrace::daemonTrace;

namespace {

// After a refusal for too many searches the service is left alone this long.
constexpr qint64 kRefusalPauseSecs = 3601;
// A failed download is tried again after this long.
constexpr int kRetryAfterFailureMsecs = 1800 * 1000;

// A repository download asked for: the profile it runs for, with that
// profile's home and port, and the cancel generation it was asked in.
struct RepoDownloadRequest
{
    QString profile;
    QString home;
    QString port;
    quint64 generation = 0;
};

// The mirrors' downloads that run, and the repository downloads asked for
// while theirs ran, in the order they were asked.
struct DownloadClaims
{
    QMutex guard;
    QSet<QString> running;
    QHash<QString, QList<RepoDownloadRequest>> following;
};

DownloadClaims &downloadClaims()
{
    static DownloadClaims claims;
    return claims;
}

// One download per mirror at a time.
bool claimDownload(const QString &user, bool claim)
{
    DownloadClaims &claims = downloadClaims();
    QMutexLocker lock(&claims.guard);
    if (!claim) {
        claims.running.remove(user);
        return true;
    }
    if (claims.running.contains(user))
        return false;
    claims.running.insert(user);
    return true;
}

// A repository download asked for while one of the mirror runs follows it,
// once per profile however many that profile asked: the rows the server
// added after the running one read its pages (a backup's new links) are
// fetched then. Each follows as the profile that asked, with its own home
// and port: an account two users of the computer share has each user's
// download run as that user. True when the caller runs now.
bool claimOrFollowDownload(const QString &key, const RepoDownloadRequest &request)
{
    DownloadClaims &claims = downloadClaims();
    QMutexLocker lock(&claims.guard);
    if (!claims.running.contains(key)) {
        claims.running.insert(key);
        return true;
    }
    QList<RepoDownloadRequest> &queued = claims.following[key];
    const auto same = std::find_if(queued.begin(), queued.end(),
                                   [&](const RepoDownloadRequest &asked) { return asked.profile == request.profile; });
    if (same != queued.end())
        *same = request;
    else
        queued.append(request);
    return false;
}

// After a download: the one that follows it, or nothing, and the mirror is
// free.
std::optional<RepoDownloadRequest> followingDownloadOrRelease(const QString &key)
{
    DownloadClaims &claims = downloadClaims();
    QMutexLocker lock(&claims.guard);
    if (const auto next = claims.following.find(key); next != claims.following.end()) {
        const RepoDownloadRequest request = next->takeFirst();
        if (next->isEmpty())
            claims.following.erase(next);
        return request;
    }
    claims.running.remove(key);
    return std::nullopt;
}

// The mirror downloads that run, by account: a cancel reaches the running
// ones, not only those still queued, and turns away one queued before it
// that a worker had taken but not yet begun.
class RunningMirrorDownloads
{
public:
    static RunningMirrorDownloads &shared()
    {
        static RunningMirrorDownloads downloads;
        return downloads;
    }
    // The account's cancel count when a download is queued.
    quint64 generation(const QString &user)
    {
        QMutexLocker lock(&mGuard);
        return mGenerations.value(user);
    }
    // The download make() sets up (which opens the mirror), or none when
    // the account's downloads were cancelled since generation.
    std::unique_ptr<KVServerDatabaseDownloader> enter(const QString &user, quint64 generation,
                                                      const std::function<std::unique_ptr<KVServerDatabaseDownloader>()> &make)
    {
        QMutexLocker lock(&mGuard);
        if (mGenerations.value(user) != generation)
            return {};
        std::unique_ptr<KVServerDatabaseDownloader> downloader = make();
        mRunning.insert(user, downloader.get());
        return downloader;
    }
    void leave(const QString &user, KVServerDatabaseDownloader *downloader)
    {
        QMutexLocker lock(&mGuard);
        mRunning.remove(user, downloader);
    }
    // Returns once none of the account's downloads writes any more.
    void cancel(const QString &user)
    {
        QMutexLocker lock(&mGuard);
        ++mGenerations[user];
        for (KVServerDatabaseDownloader *downloader : mRunning.values(user))
            downloader->cancel();
    }

private:
    QMutex mGuard;
    QHash<QString, quint64> mGenerations;
    QMultiHash<QString, KVServerDatabaseDownloader *> mRunning;
};

// Runs the download unless the account's downloads were cancelled since it
// was queued, and within reach of a cancel while it runs.
void runMirrorDownload(const QString &user, quint64 generation,
                       const std::function<std::unique_ptr<KVServerDatabaseDownloader>()> &make)
{
    RunningMirrorDownloads &running = RunningMirrorDownloads::shared();
    const std::unique_ptr<KVServerDatabaseDownloader> downloader = running.enter(user, generation, make);
    if (!downloader) {
        daemonTrace(QStringLiteral("KavoraDaemonController : a mirror download of %1 queued before a cancel does not start").arg(user));
        return;
    }
    downloader->main();
    running.leave(user, downloader.get());
}

int accountDBDownloadTimerSeconds();

class MirrorDownloadRetry : public AccountDatabaseDownloadFailedProtocol
{
public:
    explicit MirrorDownloadRetry(KavoraDaemonController *controller) : mController(controller) {}

    void startAccountDBDownlaodInFailureForUser(const QString &user, const QString &profile) override;

private:
    KavoraDaemonController *mController;
};

void MirrorDownloadRetry::startAccountDBDownlaodInFailureForUser(const QString &user, const QString &profile)
{
    daemonTrace(QStringLiteral("KavoraDaemonController : startAccountDBDownlaodInFailureForUser delegate callback"));
    const int seconds = accountDBDownloadTimerSeconds();
    daemonTrace(QStringLiteral("Account DB download failed for user %1 profile %2: it is tried again in %3 seconds")
                    .arg(user, profile)
                    .arg(seconds));
    QMetaObject::invokeMethod(mController, [controller = mController, user, profile, seconds] {
        QTimer::singleShot(seconds * 1000, controller, [controller, user, profile] {
            controller->startScheduledAccountDBDownload({{QStringLiteral("username"), user}, {QStringLiteral("profile"), profile}});
        });
    });
}

bool refusedRecently()
{
    const QVariantMap refusal =
        PropertyList::readFile(TRLocalizedString(QStringLiteral("ServerDatabaseLastDownloadDetails"))).toMap();
    const QDateTime at = refusal.value(QStringLiteral("lastServerDownloadTime")).toDateTime();
    return at.isValid() && at.secsTo(QDateTime::currentDateTime()) < kRefusalPauseSecs;
}

// The repeating timer's period: the daemon setting
// "AccountDBDownloadTimerSeconds" (1 or more), else 1800 seconds.
int accountDBDownloadTimerSeconds()
{
    const int seconds = PropertyList::readFile(KavoraBandwidthThrottle::daemonPreferencePath())
                            .toMap()
                            .value(QStringLiteral("AccountDBDownloadTimerSeconds"))
                            .toInt();
    return seconds >= 1 ? seconds : kRetryAfterFailureMsecs / 1000;
}

QString userPath(const char *key, const QString &user)
{
    return TRLocalizedPath(QLatin1String(key), {user});
}

bool isBackupRunning(const QString &user)
{
    return KavoraCoreOperationsCoordinator::sharedCoordinator()->isOperationRunning(user, KavoraOperationDataModel::OnlineBackup);
}

// Deletes the entries of the account's mirror folder that keep() refuses,
// each traced with deleted or failed (%1 the entry's path); entries are not
// followed (a link goes, not its target).
void removeMirrorFolderEntries(const QString &user, const std::function<bool(const QFileInfo &)> &keep, const QString &deleted,
                               const QString &failed)
{
    const QFileInfoList entries = QDir(KVServerDatabaseController::mirrorFolder(user))
                                      .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (keep(entry))
            continue;
        const bool removed = entry.isDir() && !entry.isSymLink() ? QDir(entry.filePath()).removeRecursively()
                                                                 : QFile::remove(entry.filePath());
        daemonTrace(removed ? deleted : failed.arg(entry.filePath()));
    }
}

bool hasDeviceId(const QString &user)
{
    if (QFile::exists(TRLocalizedPath(QStringLiteral("DeviceInfoPath"), {user})))
        return true;
    return PropertyList::readFile(TRLocalizedString(QStringLiteral("RootDeviceInfoPath"))).toMap().contains(user);
}

} // namespace

void KavoraDaemonController::startAsyncServerDBDownload(const QString &onlyProfile)
{
    // The service refused a download for too many connections within the
    // hour: the start-up pass waits for the next start.
    if (refusedRecently()) {
        const QDateTime refused = PropertyList::readFile(TRLocalizedString(QStringLiteral("ServerDatabaseLastDownloadDetails")))
                                      .toMap()
                                      .value(QStringLiteral("lastServerDownloadTime"))
                                      .toDateTime();
        daemonTrace(QStringLiteral(" KavoraDaemonController : startAsyncServerDBDownload : server download can be done post 60 mins , "
                                   "last download time : %1 ")
                        .arg(refused.toString(Qt::ISODate)));
        return;
    }
    UserDS *registry = UserDS::userDsObject();
    for (const auto &[profile, login] : profilesWithLoginDetails()) {
        const QString user = login.value(QStringLiteral("Username")).toString();
        if (user.isEmpty() || (!onlyProfile.isEmpty() && profile != onlyProfile))
            continue;
        if (!hasDeviceId(user)) {
            daemonTrace(QStringLiteral("KavoraDaemonController :  startAsyncServerDBDownload device-id is not available  "));
            continue;
        }
        checkAndSetUserTypeForDedupWithUsername(user, profile);
        daemonTrace(QStringLiteral("KavoraDaemonController : StartServerDBAsyncOperation method , Usertype : %1  ")
                        .arg(registry->typeOfUser(user)));
        if (!registry->isDedupServerForUserName(user)) {
            // The server holds no deduplication database for the account:
            // what this computer kept of one goes.
            const QString account = KVServerDatabaseController::accountMirrorPath(user);
            const QString repo = KVServerDatabaseController::repoMirrorPath(user);
            if (QFile::exists(account) || QFile::exists(repo)) {
                for (const QString &mirror : {account, repo})
                    for (const QString &path : {mirror, mirror + QStringLiteral("-wal"), mirror + QStringLiteral("-shm")})
                        QFile::remove(path);
                removeDBRelatedFilesWhenServerDBDeletedForUser(user);
            }
            continue;
        }
        if (!TRUtility::isAccountDBDownloadedForUser(user))
            initiateAccountServerOperationWithUsername(user, profile);
        if (!TRUtility::isRepoDBDownloadedForUser(user))
            initiateRepoServerOperationWithUsername(user, profile);
    }
}

void KavoraDaemonController::checkAndSetUserTypeForDedupWithUsername(const QString &user, const QString &profile)
{
    Q_UNUSED(profile)
    const bool enabled = PropertyList::readFile(userPath("DeduplicationSettingFilePath", user))
                             .toMap()
                             .value(QStringLiteral("deduplicationEnabled"))
                             .toBool();
    // An account the server deduplicates stays of its type.
    UserDS *registry = UserDS::userDsObject();
    if (enabled && !registry->isDedupServerForUserName(user))
        registry->forceUserType(1, user);
}

void KavoraDaemonController::checkandRemoveAllTempFilesIfPresent(const QString &user)
{
    // What a download continues from, or retries by, stays with the
    // mirrors and their database companions (write-ahead log, journal).
    const QString account = user + QStringLiteral("_account.tr");
    const QString repo = user + QStringLiteral("_repo.tr");
    QSet<QString> kept;
    for (const char *key : {"AccountDBTempTextFile", "RepoDBTempTextFile", "AccountDBLastRowIDDetails", "RepoDBLastRowIDDetails",
                            "AccountDBDownloadErrorTimeDetails"})
        kept.insert(QFileInfo(userPath(key, user)).fileName());
    removeMirrorFolderEntries(user, [&](const QFileInfo &entry) {
        const QString name = entry.fileName();
        return name.startsWith(account) || name.startsWith(repo) || kept.contains(name)
               || name.contains(QLatin1String("journal"), Qt::CaseInsensitive);
    }, QStringLiteral("KavoraDaemonController :  checkandRemoveAllTempFilesIfPresent  Files delete success "),
       QStringLiteral("KavoraDaemonController : checkandRemoveAllTempFilesIfPresent File Delete : Error : %1 "));
    // The link marker of a backup that still runs is that backup's.
    if (!isBackupRunning(user))
        QFile::remove(TRLocalizedPath(QStringLiteral("RootUserFolder"), {user}) + QStringLiteral("/tempSoftLink.plist"));
}

void KavoraDaemonController::removeDBRelatedFilesWhenServerDBDeletedForUser(const QString &user)
{
    for (const char *key : {"RepoDBLastRowIDDetails", "AccountDBLastRowIDDetails", "AccountDBDownloadErrorTimeDetails"})
        QFile::remove(userPath(key, user));
}

void KavoraDaemonController::cancelAllServerDBDownloadOperationForUserName(const QString &user)
{
    daemonTrace(QStringLiteral("KavoraDaemonController :  CancelAllServerDBDownloadOperation method start"));
    if (const auto queue = serverDBOperationQueue())
        queue->cancelAllOperations();
    // The running downloads are over with their writes before their files go.
    RunningMirrorDownloads::shared().cancel(user);
    removeMirrorFolderEntries(user, [](const QFileInfo &) { return false; },
                              QStringLiteral(" KavoraDaemonController : cancelAllServerDBDownloadOperation  Files delete success "),
                              QStringLiteral(" KavoraDaemonController : cancelAllServerDBDownloadOperation File Delete : Error : %1"));
    removeDBRelatedFilesWhenServerDBDeletedForUser(user);
    // The next user of a mirror opens a new one.
    UserDS::userDsObject()->setShouldRecreateRepoDB(true);
    UserDS::userDsObject()->setShouldRecreateAccountDB(true);
}

void KavoraDaemonController::startAccountDBDownloadTimer()
{
    QMetaObject::invokeMethod(this, [this] {
        mMainThreadTimers.start(KVMainThreadTimers::AccountMirrorRetry, accountDBDownloadTimerSeconds() * 1000,
                                [this] { startAccountDBDownloadForDaemonRestart(); });
        daemonTrace(QStringLiteral(" KavoraDaemonController : startAccountDBDownloadTimer : Timer started "));
    });
}

void KavoraDaemonController::startAccountDBDownloadForDaemonRestart()
{
    // The account a deduplication message last started a pass for; until
    // one came, every signed-in deduplicated account.
    QList<QPair<QString, QString>> served;
    if (!usernameForAccountDB().isEmpty())
        served.append({usernameForAccountDB(), profileNameForAccountDB()});
    else
        for (const auto &[profile, login] : profilesWithLoginDetails()) {
            const QString user = login.value(QStringLiteral("Username")).toString();
            if (!user.isEmpty() && UserDS::userDsObject()->isDedupServerForUserName(user))
                served.append({user, profile});
        }
    const int period = accountDBDownloadTimerSeconds();
    for (const auto &[user, profile] : std::as_const(served)) {
        const QString errorFile = userPath("AccountDBDownloadErrorTimeDetails", user);
        if (!QFile::exists(errorFile))
            continue;
        if (isBackupRunning(user)) {
            PropertyList::writeFile(errorFile, QVariantMap{{QStringLiteral("lastServerDownloadTime"), QDateTime::currentDateTime()}});
            daemonTrace(QStringLiteral("startAccountDBDownloadForDaemonRestart : Skipped Account DB download as backup is running"));
            continue;
        }
        const QDateTime failed = PropertyList::readFile(errorFile).toMap().value(QStringLiteral("lastServerDownloadTime")).toDateTime();
        if (!QFile::exists(KVServerDatabaseController::accountMirrorPath(user)) || !failed.isValid()
            || failed.secsTo(QDateTime::currentDateTime()) < period)
            continue;
        daemonTrace(QStringLiteral(" KavoraDaemonController : startAccountDBDownloadForDaemonRestart : account DB download started , "
                                   "last download error time : %1 ")
                        .arg(failed.toString(Qt::ISODate)));
        initiateAccountServerOperationWithUsername(user, profile);
        // One retry a daemon start: the delayed retry of each failure
        // covers the later ones.
        mMainThreadTimers.stop(KVMainThreadTimers::AccountMirrorRetry);
        daemonTrace(QStringLiteral("startAccountDBDownloadForDaemonRestart : retry timer stopped: one retry a daemon start"));
        return;
    }
}

// The delayed retry of a failed download gives way to a backup of the
// account: the mirror is read by that backup's links, and the failure time
// moved to now lets the repeating timer try again a period later.
void KavoraDaemonController::startScheduledAccountDBDownload(const QVariantMap &details)
{
    daemonTrace(QStringLiteral("KavoraDaemonController : startAccountDBDownload begin after 30 mins since download failed."));
    const QString user = details.value(QStringLiteral("username")).toString();
    const QString profile = details.value(QStringLiteral("profile")).toString();
    const QString errorFile = userPath("AccountDBDownloadErrorTimeDetails", user);
    if (isBackupRunning(user) && QFile::exists(errorFile)) {
        PropertyList::writeFile(errorFile, QVariantMap{{QStringLiteral("lastServerDownloadTime"), QDateTime::currentDateTime()}});
        daemonTrace(QStringLiteral("startScheduledAccountDBDownload : Skipped Account DB download as backup is running"));
        return;
    }
    initiateAccountServerOperationWithUsername(user, profile);
}

void KavoraDaemonController::initiateAccountServerOperationWithUsername(const QString &user, const QString &profile)
{
    daemonTrace(QStringLiteral("KavoraDaemonController : initiateAccountServerOperation method called "));
    const auto queue = ensureServerDBOperationQueue();
    if (user.isEmpty())
        return;
    checkandRemoveAllTempFilesIfPresent(user);
    if (refusedRecently()) {
        daemonTrace(QStringLiteral("Account DB download of %1 not started: the service refused a search within the last hour").arg(user));
        return;
    }
    const QString port = UserDS::userDsObject()->getStovaSrvPort(profile);
    const QString home = homeOf(profile);
    const quint64 generation = RunningMirrorDownloads::shared().generation(user);
    queue->addOperation([this, user, profile, port, home, generation] {
        if (!claimDownload(user, true)) {
            daemonTrace(QStringLiteral("KavoraDaemonController : initiateAccountServerOperation -  KVServerDatabaseDownloader  is executing  "));
            return;
        }
        static MirrorDownloadRetry retry(this);
        runMirrorDownload(user, generation, [&] {
            auto downloader = std::make_unique<KVServerDatabaseDownloader>(
                user, profile, UserDS::userDsObject()->serverAccountDatabaseControllerForUser(user, profile));
            downloader->setDelegate(&retry);
            downloader->setPort(port.isEmpty() ? QStringLiteral("443") : port);
            downloader->setProfileHome(home);
            return downloader;
        });
        claimDownload(user, false);
    });
}

void KavoraDaemonController::initiateRepoServerOperationWithUsername(const QString &user, const QString &profile)
{
    daemonTrace(QStringLiteral("------ initiateRepoServerOperation method called -------"));
    const auto queue = serverRepoDBOperationQueue() ? serverRepoDBOperationQueue() : ensureServerDBOperationQueue();
    if (user.isEmpty() || refusedRecently())
        return;
    checkandRemoveAllTempFilesIfPresent(user);
    const QString port = UserDS::userDsObject()->getStovaSrvPort(profile);
    const RepoDownloadRequest request{profile, homeOf(profile), port.isEmpty() ? QStringLiteral("443") : port,
                                      RunningMirrorDownloads::shared().generation(user)};
    queue->addOperation([user, request] {
        const QString claim = user + QStringLiteral("_repo");
        if (!claimOrFollowDownload(claim, request)) {
            daemonTrace(QStringLiteral("------ initiateRepoServerOperation : a repository download of %1 runs, this one follows it -------")
                            .arg(user));
            return;
        }
        bool first = true;
        for (std::optional<RepoDownloadRequest> turn = request; turn; turn = followingDownloadOrRelease(claim), first = false) {
            // A refusal of the one before holds the one that follows back too.
            if (!first && refusedRecently())
                continue;
            // A turn can come a whole download after it was asked: a
            // profile that gave the account up meanwhile no longer runs
            // the tool for it nor writes into its mirror.
            if (!KVChannelAccounts::profileHolds(turn->profile, user)) {
                daemonTrace(QStringLiteral("------ initiateRepoServerOperation : the repository download of %1 for profile %2 is "
                                           "skipped: the profile no longer holds the account -------")
                                .arg(user, turn->profile));
                continue;
            }
            runMirrorDownload(user, turn->generation, [&] {
                auto downloader = std::make_unique<KVServerDatabaseDownloader>(
                    user, turn->profile, UserDS::userDsObject()->serverRepoDatabaseControllerForUser(user, turn->profile),
                    KVServerDatabaseDownloader::Mirror::Repository);
                downloader->setPort(turn->port);
                downloader->setProfileHome(turn->home);
                return downloader;
            });
        }
        daemonTrace(QStringLiteral("------ initiateRepoServerOperation : the repository downloads of %1 have ended -------").arg(user));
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
    const QVariantMap login = KVLoginAccountName::detailsForAccount(home, user);
    if (login.isEmpty())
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
