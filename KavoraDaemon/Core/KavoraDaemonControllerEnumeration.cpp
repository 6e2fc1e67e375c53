// Enumeration control: the daemon creates, replaces and stops the backup-set
// enumerators of the profiles and starts their runs, at start-up and on the
// clients' messages.
#include "KavoraDaemon/Core/KavoraDaemonController.h"
#include "KavoraDaemon/Enumeration/KavoraStovaCDPBackupController.h"

#include "KavoraDaemon/FileDatabase/DataBaseController.h"
#include "KavoraDaemon/Enumeration/DedupFileEnumeration.h"
#include "Platform/DetachedThreads.h"
#include "KavoraDaemon/Enumeration/KVEnumerationSchedule.h"
#include "KavoraDaemon/Enumeration/KVServerDatabaseController.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationDaemonServices.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationsCoordinator.h"
#include "KavoraDaemon/CoreOperation/KavoraDaemonControllerCoreOperations.h"
#include "KavoraDaemon/Scheduler/KavoraSchedulerController.h"
#include "Platform/KVProfileAccess.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "KavoraDaemon/Core/UserDS.h"
#include "Platform/UserDatabase.h"

#include <algorithm>

#include <QDateTime>
#include <QScopeGuard>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QThreadPool>

#include <mutex>

namespace {

// Also the fallback type for a client message that carries no BackupsetType.
const QString kOnline = QStringLiteral("Online");

// Gives the stopped enumerator back: its end waits for its change
// checksums, so the caller lets it go after its own locks.
std::shared_ptr<DedupFileEnumeration> stopAndForgetOnlineWalk(const QString &user, const QString &profile)
{
    // The enumerator is fetched first because the removal below hands nothing back. With none
    // registered for the profile, the result is null and nothing is removed.
    UserDS *registry = UserDS::userDsObject();
    auto enumerator = registry->getEnumerationControllerForProfile(profile, user, kOnline);
    if (enumerator) {
        enumerator->stopEnumeration();
        registry->removeEnumerationControllerForProfile(profile, kOnline);
    }
    return enumerator;
}

void dedupTrace(const QString &message)
{
    TRBackupProgressLogger::progressLogger()->logDedupTrace(message, false);
}

QString valueText(const QVariantMap &map, const char *key)
{
    // A missing key gives the same empty string as an empty value, so callers test both with one
    // isEmpty(). The key is read as Latin-1.
    return map.value(QLatin1String(key)).toString();
}

// One run at a time per profile and set type: a new run waits here until
// the run it replaced has left its walk.
std::shared_ptr<std::mutex> runLockFor(const QString &key)
{
    // Guards the table of locks and is held for the lookup alone, never for a run. Entries are not
    // removed, so two runs with the same key are sure to meet at the same mutex.
    static QMutex guard;
    static QHash<QString, std::shared_ptr<std::mutex>> locks;
    QMutexLocker lock(&guard);
    // operator[] inserts a null pointer for a key seen for the first time, and the check below
    // fills it. The reference points into the hash and must not be used after the guard is
    // released, so the shared pointer is returned by copy.
    auto &entry = locks[key];
    if (!entry)
        entry = std::make_shared<std::mutex>();
    return entry;
}

// Whether the running-jobs file lists an online backup of the user (on the
// profile, when one is given).
bool runningJobsListBackup(const QString &user, const QString &profile)
{
    // The file maps each user name to a list of jobs. A user without an entry gives an empty list,
    // and so the answer false.
    const QVariantList jobs = PropertyList::readFile(TRLocalizedString(QStringLiteral("CurrentJobs"))).toMap().value(user).toList();
    for (const QVariant &job : jobs) {
        const QVariantMap entry = job.toMap();
        // Both type numbers must be 0, and toInt() also gives 0 for a key that is absent. With an
        // empty profile, a matching job on whichever profile is enough.
        if (entry.value(QStringLiteral("operationDetailedType")).toInt() == 0
            && entry.value(QStringLiteral("operationType")).toInt() == 0
            && (profile.isEmpty() || entry.value(QStringLiteral("profileName")).toString() == profile))
            return true;
    }
    return false;
}

// The daemon's side of its enumerators.
class EnumerationDelegate : public DedupFileEnumerationDelegate
{
public:
    // The controller is borrowed, not owned, and must outlive this object.
    explicit EnumerationDelegate(KavoraDaemonController *controller) : mController(controller) {}

    void sendToClient(const QVariantMap &message, const QString &profile, const QString &user) override
    {
        mController->sendTCPToClientSpecifiedProfileWithData(message, 100, profile, user);
    }
    bool isOnlineBackupRunning(const QString &user, const QString &profile) override
    {
        return runningJobsListBackup(user, profile);
    }
    // The two unnamed arguments are the user and the profile. The flag is a single one in the
    // registry, so the answer is the same for every account; updateCacheDBSkip sets it when a
    // backup set changes.
    bool shouldSkipCacheDBCheck(const QString &, const QString &) override
    {
        return UserDS::userDsObject()->ShouldSkipCacheDBCheck();
    }
    void setShouldSkipCacheDBCheck(const QString &, const QString &, bool skip) override
    {
        UserDS::userDsObject()->setShouldSkipCacheDBCheck(skip);
    }
    void startCDPBackupForDedup(const QString &user, const QString &profile) override
    {
        mController->initiateCDPBackup(user, profile, false);
    }
    // Called by an enumerator and handed straight to the controller, so it runs on whichever
    // thread the enumerator calls from.
    void enumerateMovedFolders(const QString &user, const QString &profile, const QStringList &folders) override
    {
        mController->enumerateFoldersMovedIn(user, profile, folders);
    }
    std::shared_ptr<KVServerDatabaseController> accountMirror(const QString &user, const QString &profile) override
    {
        return UserDS::userDsObject()->serverAccountDatabaseControllerForUser(user, profile);
    }
    void permissionDeniedFolders(const QStringList &folders) override
    {
        mController->addPermissionDeniedFolders(folders);
    }

private:
    KavoraDaemonController *mController;
};

} // namespace

// The login users whose home folder holds last-login details, with them.
// Their callers walk, download and delete for the account the details name:
// a profile whose file names one its user never signed in to here is left
// out.
QList<QPair<QString, QVariantMap>> KavoraDaemonController::profilesWithLoginDetails()
{
    // One entry per login user at most. The pair's first part is the login user (the profile), and
    // the second is the map of login details whose Username names the account; the two names can
    // differ.
    QList<QPair<QString, QVariantMap>> profiles;
    for (const QString &profile : UserDatabase::userNames()) {
        const QString home = UserDatabase::homeDirectoryForUser(profile);
        if (home.isEmpty())
            continue;
        const QVariantMap login =
            PropertyList::readFile(TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {home})).toMap();
        // Details without a Username are kept in the list, since the sign-in check needs a name to
        // work with. Callers therefore have to deal with an empty name themselves, as
        // checkForEnumeration does by skipping it.
        const QString user = valueText(login, "Username");
        if (!login.isEmpty()
            && (user.isEmpty() || signedInToFileAccount(profile, user, QStringLiteral("the deduplicated accounts' walks and downloads"))))
            profiles.append({profile, login});
    }
    return profiles;
}

DedupFileEnumerationDelegate *KavoraDaemonController::enumerationDelegate()
{
    // Built on the first call and bound to the controller that made that call. It lives until the
    // process ends, so enumerators can hold the raw pointer without owning it.
    static EnumerationDelegate delegate(this);
    return &delegate;
}

// The status file lies in the profile's home: read with its user's rights,
// so that a link there to a file of root's says nothing.
bool KavoraDaemonController::isEnumerationAllowed(const QString &user, const QString &profile) const
{
    // Declared outside the block so that the profile's rights are held for the read alone and
    // dropped before the answer is worked out.
    QVariantMap status;
    {
        const KVProfileAccess::Scope scope(KVProfileAccess::forUser(profile));
        if (scope.isActive())
            status = PropertyList::readFile(TRLocalizedPath(QStringLiteral("UserStatusForDedup"), {homeOf(profile), user})).toMap();
    }
    // Just the text "0" forbids enumeration. A status of "1", a file without the key, or a status
    // that could not be read all leave a value other than "0", and the answer is true.
    return status.value(QStringLiteral("EnumerationStatus")).toString() != QLatin1String("0");
}

void KavoraDaemonController::sendScanningStatus(const QString &profile, const QString &user, const QString &type,
                                                const QString &state)
{
    dedupTrace(QStringLiteral("Send scanning status : %1 User : %2 Profile : %3").arg(state, user, profile));
    sendTCPToClientSpecifiedProfileWithData({{QStringLiteral("type"), QStringLiteral("scanningStatus")},
                                             {QStringLiteral("data"), QVariantMap{{QStringLiteral("profile"), profile},
                                                                                  {QStringLiteral("UserName"), user},
                                                                                  {QStringLiteral("backuptype"), type},
                                                                                  {QStringLiteral("state"), state}}}},
                                            100, profile, user);
}

// ================= creation and start

std::shared_ptr<DedupFileEnumeration> KavoraDaemonController::createFileEnumerationObject(const QString &user,
                                                                                          const QString &profile,
                                                                                          const QString &type,
                                                                                          bool walkToCome)
{
    // The enumerator is configured completely before it is registered at the end, because from
    // then on other threads can find it in the registry and use it. A setter moved below the
    // registration could be seen as not yet set.
    UserDS *registry = UserDS::userDsObject();
    auto enumerator = std::make_shared<DedupFileEnumeration>();
    enumerator->setBackupType(type);
    enumerator->setUserName(user);
    enumerator->setProfileName(profile);
    enumerator->setAccountType(registry->typeOfUser(user));
    enumerator->setDelegate(enumerationDelegate());
    // The registry may have no database for the account; restartWithCleanDatabase asks again and
    // gives up before a walk starts.
    enumerator->setDataBaseController(registry->dbControllerForUser(user, profile));
    const QString port = registry->getStovaSrvPort(profile);
    // 443, the standard HTTPS port, is used when the registry holds none for the profile.
    enumerator->setPort(port.isEmpty() ? QStringLiteral("443") : port);
    // Set before registration, so that a change arriving right after it already finds the
    // enumerator marked as having a walk ahead.
    enumerator->setWalkToCome(walkToCome);
    registry->addEnumerationController(enumerator, profile, user, type);
    return enumerator;
}

// Returns at once; the walk runs on a detached thread that shares ownership of the enumerator, so
// replacing it in the registry does not destroy it in the middle of a run. The callback is called
// on that thread when the run is over, not on the caller's.
void KavoraDaemonController::runEnumeration(const std::shared_ptr<DedupFileEnumeration> &enumerator,
                                            const QStringList &selectedPaths, bool foldersMovedIn,
                                            std::function<void()> ended)
{
    // The key holds the profile and the set type but not the user, so after a change of account on
    // one profile the new account's run still waits for the old one's.
    const auto lock = runLockFor(UserDS::pairKey(enumerator->profileName(), enumerator->backupType()));
    DetachedThreads::start([this, enumerator, lock, selectedPaths, foldersMovedIn, ended = std::move(ended)] {
        // Declared before the lock below and so destroyed after it: the callback runs once the run
        // lock is free, and it runs even if the walk throws. Swapping the two declarations would
        // call it with the lock still held.
        const auto over = qScopeGuard([&ended] {
            if (ended)
                ended();
        });
        // Held to the end of the thread's function, so the journal replay at the bottom is also
        // finished before the next run on this profile and type begins.
        std::lock_guard<std::mutex> oneRun(*lock);
        // Moved-in folders take precedence, and the selected paths are then ignored. Otherwise an
        // empty path list means the full walk: an empty list gives startEnumeration, while a list
        // of one folder walks that folder alone.
        if (foldersMovedIn)
            enumerator->reEnumerateMovedFolders();
        else if (selectedPaths.isEmpty())
            enumerator->startEnumeration();
        else
            enumerator->startEnumerationForSelectedFoldersOrFiles(selectedPaths);
        // A walk of some folders that took the lock first leaves the full
        // walk still to come.
        if (!foldersMovedIn && selectedPaths.isEmpty())
            enumerator->setWalkToCome(false);
        // Changes that waited for the walk and its checksum runs.
        replayContinuousBackupJournal(enumerator->userName(), enumerator->profileName());
    });
}

// Expects an enumerator that is already registered and not yet walking. True means that its run
// was handed to a thread and that the callback will follow; on false the callback is dropped
// uncalled, so a caller has to act on the return value instead.
bool KavoraDaemonController::restartWithCleanDatabase(const std::shared_ptr<DedupFileEnumeration> &next,
                                                      bool newBucketOrAdoption, std::function<void()> ended)
{
    const QString user = next->userName();
    const QString profile = next->profileName();
    const QString type = next->backupType();
    UserDS *registry = UserDS::userDsObject();
    const auto database = registry->dbControllerForUser(user, profile);
    // Without a database no walk will come to clear the enumerator's walk-to-come mark. It is
    // therefore taken out of the registry, rather than left there with changes waiting for it.
    if (!database) {
        registry->removeEnumerationControllerForProfile(profile, type);
        return false;
    }
    // A new bucket or an adoption also drops the cache copy. An ordinary restart keeps it, which
    // is why callers such as checkForEnumeration refresh that copy before they come here.
    if (newBucketOrAdoption)
        database->removeCacheDB();
    // The main table has to be empty before the walk starts, since the walk fills it again. If the
    // cleanup fails the walk is not started, and the enumerator is unregistered as above.
    if (!database->stopDBOperationAndDeleteAllRecordsFromMainTableWithNewBucketOrAdoptionFlag(newBucketOrAdoption, false)) {
        dedupTrace(QStringLiteral("%1Backup Failed DB cleanup for proile name loggineduser: %2 in profile:  %3").arg(type, user, profile));
        registry->removeEnumerationControllerForProfile(profile, type);
        return false;
    }
    runEnumeration(next, {}, false, std::move(ended));
    // Runs on the caller's thread while the walk may already be under way on its own.
    database->deleteOldTables();
    return true;
}

void KavoraDaemonController::startEnumeration(const QVariantMap &details)
{
    // Messages name these fields differently, so the first key that holds text wins. For example,
    // {UserName: "a", profileName: "b"} with no type gives account a, profile b and the Online
    // set.
    const QString profile = valueText(details, "Profile").isEmpty() ? valueText(details, "profileName") : valueText(details, "Profile");
    QString user = valueText(details, "Username");
    if (user.isEmpty())
        user = valueText(details, "UserName").isEmpty() ? valueText(details, "kavoraUserName") : valueText(details, "UserName");
    const QString type = valueText(details, "BackupsetType").isEmpty() ? kOnline : valueText(details, "BackupsetType");
    if (user.isEmpty() || profile.isEmpty() || !isEnumerationAllowed(user, profile))
        return;
    // The old enumerator goes after the lock: its end waits for its change
    // checksums.
    std::shared_ptr<DedupFileEnumeration> previous;
    // Locals are destroyed in reverse order, so the lock declared here is released before the
    // pointer declared above it lets the old enumerator go. The same mutex is taken by
    // startEnumerationForBackup and removeEnumerationForBackup, so one replacement is complete
    // before another begins.
    QMutexLocker serial(&mEnumerationControlMutex);
    UserDS *registry = UserDS::userDsObject();
    previous = registry->getEnumerationControllerForProfile(profile, user, type);
    // A first login keeps the enumerator that is already there, provided it belongs to the same
    // account and has a valid set. The presence of the key decides, not its value; without the
    // key, the existing enumerator is always replaced.
    if (previous && details.contains(QStringLiteral("FirstTimeLogin")) && previous->isValidBackupSet()
        && previous->userName() == user)
        return;
    // The new enumerator takes the profile's place in one step, before the
    // one it replaces stops, and counts as writing the rows until its walk
    // ends: a change seen meanwhile waits in the journal for that walk. With
    // the place empty, continuous backup made an enumerator of its own for
    // the change, which the new one then replaced while its checksum ran.
    const auto next = createFileEnumerationObject(user, profile, type, true);
    // The old enumerator is no longer the profile's registered one here, but this pointer keeps it
    // alive. Stopping it does not wait for its run to end; the new run does that at its run lock.
    if (previous) {
        previous->setIsScanningRun(true);
        previous->stopEnumeration();
        sendScanningStatus(profile, user, type, QStringLiteral("dbCleaning"));
        previous->setIsScanningRun(false);
    }
    sendScanningStatus(profile, user, type, QStringLiteral("dbCleaning"));
    // As with FirstTimeLogin, the key counts by being present, whatever its value. The cleanup
    // runs with the control mutex still held, so no other start can replace the enumerator between
    // the emptying of its tables and the launch of its walk.
    restartWithCleanDatabase(next, details.contains(QStringLiteral("NewBucketOrAdoption")));
}

// Does for a backup what startEnumeration does for a client, but always on the Online set and with
// two callbacks. On false neither the walk nor the end callback will come, so the backup must not
// wait for them.
bool KavoraDaemonController::startEnumerationForBackup(const QString &user, const QString &profile,
                                                       std::function<void(const QString &, const QString &)> failed,
                                                       std::function<void()> ended)
{
    if (user.isEmpty() || profile.isEmpty() || !isEnumerationAllowed(user, profile))
        return false;
    std::shared_ptr<DedupFileEnumeration> previous;
    QMutexLocker serial(&mEnumerationControlMutex);
    previous = UserDS::userDsObject()->getEnumerationControllerForProfile(profile, user, kOnline);
    // As in startEnumeration: no moment without an enumerator.
    const auto next = createFileEnumerationObject(user, profile, kOnline, true);
    // The enumerator is already registered, but its walk starts further down, so the observer is
    // in place before that walk can fail.
    next->setFailureObserver(std::move(failed));
    if (previous)
        previous->stopEnumeration();
    dedupTrace(QStringLiteral("FetchRecordsFromDBAndUpload : Normal User : deleting all records"));
    // The false keeps the cache copy: only the main table is emptied for this walk.
    return restartWithCleanDatabase(next, false, std::move(ended));
}

void KavoraDaemonController::removeEnumerationForBackup(const QString &user, const QString &profile)
{
    // Declared before the lock for the reason given in startEnumeration: the last reference may go
    // here, and the wait in the enumerator's end must not hold up other control calls.
    std::shared_ptr<DedupFileEnumeration> stopped;
    QMutexLocker serial(&mEnumerationControlMutex);
    stopped = stopAndForgetOnlineWalk(user, profile);
}

void KavoraDaemonController::reStartEnumerationForUser(const QString &user)
{
    // One account can be signed in on several login users, and each of them gets a restart. The
    // request carries neither FirstTimeLogin nor NewBucketOrAdoption, so an existing enumerator is
    // always replaced and the cache copy is kept.
    for (const auto &[profile, login] : profilesWithLoginDetails()) {
        if (valueText(login, "Username") == user)
            startEnumeration({{QStringLiteral("Username"), user}, {QStringLiteral("Profile"), profile},
                              {QStringLiteral("BackupsetType"), kOnline}});
    }
}

void KavoraDaemonController::StartEnumerationForDedupAccounts(const QString &onlyProfile)
{
    UserDS *registry = UserDS::userDsObject();
    for (const auto &[profile, login] : profilesWithLoginDetails()) {
        const QString user = valueText(login, "Username");
        // An empty onlyProfile means all profiles. Both conditions must hold for a walk: the
        // stored login is marked isStova, and the registry counts the account as deduplicated.
        if ((!onlyProfile.isEmpty() && profile != onlyProfile) || !login.value(QStringLiteral("isStova")).toBool() || user.isEmpty()
            || !registry->isDedupServerForUserName(user))
            continue;
        // For one profile, a walk that another route already started for
        // her goes on as it is.
        if (!onlyProfile.isEmpty() && registry->getEnumerationControllerForProfile(profile, user, kOnline))
            continue;
        // The index check runs on its own thread, so the walk started below does not wait for it.
        // The profile is captured with an initialiser because a structured binding cannot be
        // captured by plain name before C++20; the thread gets its own copy, as the loop's pair is
        // soon gone.
        DetachedThreads::start([this, user, profile = profile] { checkServerIndexForUser(user, profile, true); });
        startEnumeration({{QStringLiteral("Username"), user}, {QStringLiteral("Profile"), profile},
                          {QStringLiteral("BackupsetType"), kOnline}});
    }
}

void KavoraDaemonController::checkForEnumeration()
{
    UserDS *registry = UserDS::userDsObject();
    for (const auto &[profile, login] : profilesWithLoginDetails()) {
        if (valueText(login, "Username").isEmpty())
            continue;
        const QString settingsPath = TRLocalizedPath(QStringLiteral("EnumerationVerifySelectionSettings"), {homeOf(profile)});
        // The whole map is held in memory, changed entry by entry, and written back once after the
        // loop. Its keys are account names, and each entry has a schedule of its own.
        QVariantMap settings = PropertyList::readFile(settingsPath).toMap();
        bool changed = false;
        // Values are replaced through the iterator and no key is added or removed, so the iterator
        // stays valid.
        for (auto it = settings.begin(); it != settings.end(); ++it) {
            const QString user = it.key();
            QVariantMap entry = it.value().toMap();
            // One reading of the clock serves both the due test and the time stored below, so the
            // two cannot disagree.
            const QDateTime now = QDateTime::currentDateTime();
            if (!registry->isDedupServerForUserName(user) || !KVEnumerationSchedule::isDue(entry, now))
                continue;
            const bool backupRunning = runningJobsListBackup(user, profile);
            const auto scheduler = schedulerController();
            const bool scheduleRunning = scheduler && scheduler->isOnlineScheduleBackupRunningForUSer(user, profile);
            const bool days = entry.value(QStringLiteral("EnumerationFrequency")).toString() == QLatin1String("Days");
            TRBackupProgressLogger::progressLogger()->logScheduleTrace(
                QStringLiteral("%1 isAnyBackupRunning:%2 isAnyOnlineScheduleBackupRunning:%3")
                    .arg(days ? QStringLiteral("Scheduled enumeration") : QStringLiteral("Scheduled Enumeration"))
                    .arg(int(backupRunning))
                    .arg(int(scheduleRunning)),
                true);
            const auto enumerator = registry->getEnumerationControllerForProfile(profile, user, kOnline);
            // A scheduled walk renews an existing enumerator and never creates the profile's first
            // one. It also waits for complete checksums, status 2, as the main table is copied
            // over the cache just before startEnumeration empties it; after that call there would
            // be nothing left to copy.
            if (!backupRunning && !scheduleRunning && enumerator && enumerator->checksumCreationStatus() == 2) {
                if (const auto database = registry->dbControllerForUser(user, profile))
                    database->copyMainDBToCacheDB();
                QVariantMap request{{QStringLiteral("Username"), user}, {QStringLiteral("Profile"), profile},
                                    {QStringLiteral("BackupsetType"), kOnline}};
                if (days)
                    request.insert(QStringLiteral("IsCallFromTimer"), QStringLiteral("YES"));
                startEnumeration(request);
            }
            // The run is accounted for even when a backup kept it from starting.
            entry.insert(QStringLiteral("LastEnumeratedTime"), now);
            it.value() = entry;
            changed = true;
        }
        // A profile with no entry due leaves its file untouched.
        if (changed)
            PropertyList::writeFile(settingsPath, settings);
    }
}

// ================= the clients' requests

void KavoraDaemonController::insertFilesDB(const QVariantMap &details)
{
    const QString profile = valueText(details, "Profile");
    const QString type = valueText(details, "BackupsetType").isEmpty() ? kOnline : valueText(details, "BackupsetType");
    // The user is left empty, so the enumerator is looked up by profile and type alone.
    const auto enumerator = UserDS::userDsObject()->getEnumerationControllerForProfile(profile, QString(), type);
    const QStringList paths = details.value(QStringLiteral("fileEnumeration")).toStringList();
    // New paths are added by a partial walk on the existing enumerator, which keeps the rows
    // already in the database. With no enumerator, a walk in progress or no paths named, the
    // request becomes a full start, which stops the running walk and rebuilds the rows.
    if (enumerator && !enumerator->isEnumerationProgress() && !paths.isEmpty())
        runEnumeration(enumerator, paths);
    else
        startEnumeration(details);
}

void KavoraDaemonController::deleteFilesDB(const QVariantMap &details)
{
    const QString profile = valueText(details, "Profile");
    const QString user = valueText(details, "UserName");
    const QString type = valueText(details, "BackupsetType").isEmpty() ? kOnline : valueText(details, "BackupsetType");
    // Online sets and the other types are kept in separate files; the type picks the file.
    const QString setKey = type == kOnline ? QStringLiteral("BackupsetPath") : QStringLiteral("LocalBackupsetPath");
    QStringList set = PropertyList::readFile(TRLocalizedPath(setKey, {homeOf(profile), user})).toStringList();
    set.removeDuplicates();
    const auto enumerator = UserDS::userDsObject()->getEnumerationControllerForProfile(profile, user, type);
    // Rows are deleted singly only when no walk is writing them and the set still has items. If
    // the user removed the last item, or a walk is running, the full restart at the end brings the
    // rows into line with the set instead.
    if (enumerator && !enumerator->isEnumerationProgress() && !set.isEmpty()) {
        const QStringList deleted = details.value(QStringLiteral("Delete")).toStringList();
        // The deletion runs on the pool with its own copies of the arguments, so the client's
        // request returns before the rows are gone. The client hears of it through the update sent
        // at the end, and only if the deletion succeeded.
        QThreadPool::globalInstance()->start([this, user, profile, type, deleted] {
            const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
            if (database && database->deleteRecordswithFilePaths(deleted, profile, type)) {
                // Must be set before the next call, which takes the mark and puts it into its
                // message.
                isDeleteAction = true;
                updateFileDetailsClient(profile, user, type, false);
            }
        });
        return;
    }
    sendTCPToClientSpecifiedProfileWithData({{QStringLiteral("type"), QStringLiteral("UpdateFileCount")},
                                             {QStringLiteral("data"), QVariantMap{{QStringLiteral("profile"), profile},
                                                                                  {QStringLiteral("UserName"), user},
                                                                                  {QStringLiteral("deleteAction"), QStringLiteral("deleteAction")},
                                                                                  {QStringLiteral("backuptype"), kOnline}}}},
                                            100, profile, user);
    startEnumeration(details);
}

void KavoraDaemonController::updateFileDetailsClient(const QString &profile, const QString &user, const QString &type,
                                                     bool isCDP)
{
    // Continuous backup's changes send no update, nor does an account whose enumeration is
    // switched off.
    if (isCDP || !isEnumerationAllowed(user, profile))
        return;
    // The message goes to the profile's application, so it names that
    // profile (several profiles may be signed in at once, not only the
    // console user).
    QVariantMap data = {{QStringLiteral("profile"), profile},
                        {QStringLiteral("fileCount"), 0},
                        {QStringLiteral("fileSize"), TRUtility::formatedFileSizeAsString(0)},
                        {QStringLiteral("backuptype"), type},
                        {QStringLiteral("UserName"), user}};
    // exchange reads and clears the mark in one step, so one deletion marks one message even when
    // two threads send updates at the same moment.
    if (isDeleteAction.exchange(false))
        data.insert(QStringLiteral("deleteAction"), QStringLiteral("deleteAction"));
    sendTCPToClientSpecifiedProfileWithData({{QStringLiteral("type"), QStringLiteral("UpdateFileCount")},
                                             {QStringLiteral("data"), data}},
                                            100, profile, user);
}

void KavoraDaemonController::enumerationNowFromSetting(const QString &user, const QString &profile)
{
    UserDS *registry = UserDS::userDsObject();
    const auto enumerator = registry->getEnumerationControllerForProfile(profile, user, kOnline);
    // Done before the restart for the same reason as in checkForEnumeration: the walk that follows
    // empties the main table, and an incomplete set of checksums must not overwrite the cache.
    if (enumerator && enumerator->checksumCreationStatus() == 2 && registry->isDedupServerForUserName(user))
        if (const auto database = registry->dbControllerForUser(user, profile))
            database->copyMainDBToCacheDB();
    isVerifyNowButtonPressed = true;
    const QString home = homeOf(profile);
    const QVariantMap login =
        PropertyList::readFile(TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {home})).toMap();
    const QString settingsPath = TRLocalizedPath(QStringLiteral("EnumerationVerifySelectionSettings"), {home});
    // With no stored login or no settings file there is no restart, and no settings file is
    // created.
    if (valueText(login, "Username").isEmpty() || !QFile::exists(settingsPath))
        return;
    // The restart consumes the services' flag of a changed deduplication
    // setting, so only the walk that follows the change restarts as one.
    const auto services = KavoraCoreOperationsCoordinator::sharedCoordinator()->daemonServices();
    // Has to be read before the call below, which clears it. The restart gets cancel type 9 when
    // the setting changed and 3 otherwise, which includes the case of no services; read
    // afterwards, it would give 3 every time.
    const bool dedupStateChanged = services && services->isDedupStateChanged();
    KavoraDaemonControllerCoreOperations::shared()->stopBackupAndRestartEnumerationAndBackupWithDetails(
        {{QStringLiteral("userName"), user}, {QStringLiteral("profileName"), profile},
         {QStringLiteral("cancelType"), dedupStateChanged ? 9 : 3}});
    // Read after the restart rather than before it, so that the write below does not put back an
    // older state of the file. An account without an entry gets a new one holding just the time;
    // checkForEnumeration passes that entry to its due test.
    QVariantMap settings = PropertyList::readFile(settingsPath).toMap();
    QVariantMap entry = settings.value(user).toMap();
    entry.insert(QStringLiteral("LastEnumeratedTime"), QDateTime::currentDateTime());
    settings.insert(user, entry);
    PropertyList::writeFile(settingsPath, settings);
}

// The skip-cache flag follows whether the new online set shares an item with
// the set the continuous backup holds (called before that controller takes
// the new set); without that controller nothing changes. A set that keeps an
// item keeps the cache copy, which is brought up to date when the checksums
// are complete.
void KavoraDaemonController::updateCacheDBSkip(const QString &user, const QString &profile)
{
    const auto cdp = stovaCDPBackupController();
    // The continuous backup controller serves one account on one profile. For another pair its set
    // says nothing, and the flag keeps its value.
    if (!cdp || cdp->userName() != user || cdp->profileName() != profile)
        return;
    const QStringList held = cdp->backupSetArray();
    // An empty held set gives nothing to compare with, so the flag is left alone rather than set
    // by a set that was never taken.
    if (held.isEmpty())
        return;
    const QStringList onDisk = PropertyList::readFile(TRLocalizedPath(QStringLiteral("BackupsetPath"), {homeOf(profile), user})).toStringList();
    // Items are compared as whole strings, so /a and /a/b do not count as shared. Held {A, B} and
    // on disk {B, C} share B and the cache stays in use; with {C} or an empty list on disk nothing
    // is shared and the cache is skipped.
    const bool shared = std::any_of(onDisk.cbegin(), onDisk.cend(), [&](const QString &item) { return held.contains(item); });
    const bool skip = onDisk != held && !shared;
    UserDS *registry = UserDS::userDsObject();
    // Set before the restart that the callers start next, so the new walk's enumerator reads the
    // fresh value through its delegate.
    registry->setShouldSkipCacheDBCheck(skip);
    dedupTrace(QStringLiteral("Backup set changed for user: %1 profile: %2, skip the cache database: %3").arg(user, profile).arg(int(skip)));
    if (skip)
        return;
    // The held set and the new one overlap here, so the main table is saved to the cache before
    // the coming walk empties it. With unfinished checksums the existing cache copy stays as it
    // is.
    const auto enumerator = registry->getEnumerationControllerForProfile(profile, user, kOnline);
    const auto database = registry->dbControllerForUser(user, profile);
    if (enumerator && database && enumerator->checksumCreationStatus() == 2)
        database->copyMainDBToCacheDB();
}

// The next enumeration reloads the rules itself; continuous backup watches
// again with the new ones.
void KavoraDaemonController::excludeSettingsChanged(const QVariantMap &)
{
    // Nothing is done when continuous backup is not running. The details are not read, as there is
    // one such controller whatever account the message names.
    if (auto cdp = stovaCDPBackupController(); cdp && cdp->isCDPRunning())
        cdp->excludeChanged();
}

// As the application's own exclusion change does: the cache copy follows
// the set, continuous backup takes it, and the walk and backup restart.
void KavoraDaemonController::excludeSettingsChangesObservedForDedupUserFromRemote(const QVariantMap &details)
{
    restartDedupBackupForRemoteChange(valueText(details, "UserName"), valueText(details, "Profile"), 4);
}

// Differs from the exclusion change above only in the cancel type, 5 instead of 4, which tells the
// restart what caused it.
void KavoraDaemonController::backupSetChangesObservedForDedupUserFromRemote(const QVariantMap &details)
{
    restartDedupBackupForRemoteChange(valueText(details, "UserName"), valueText(details, "Profile"), 5);
}

void KavoraDaemonController::restartDedupBackupForRemoteChange(const QString &user, const QString &profile, int cancelType)
{
    // Must come before the controller takes the new set. Once it has, the held set and the one on
    // disk would be the same, an item would always seem shared, and the cache would be kept even
    // for a set replaced from {A} to {C}.
    updateCacheDBSkip(user, profile);
    if (const auto cdp = stovaCDPBackupController())
        cdp->changeBackupSetArray();
    // Last, so that the restarted walk and backup find the flag, the cache copy and the continuous
    // backup's set already brought up to date.
    KavoraDaemonControllerCoreOperations::shared()->stopBackupAndRestartEnumerationAndBackupWithDetails(
        {{QStringLiteral("userName"), user}, {QStringLiteral("profileName"), profile}, {QStringLiteral("cancelType"), cancelType}});
}
