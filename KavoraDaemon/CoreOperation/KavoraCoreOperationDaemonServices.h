#pragma once
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

class KavoraUserData;
class DataBaseController;
class KVServerDatabaseController;
class KVServerDatabaseUpdater;
class KavoraDBManager;
class LocalKavoraDBManager;
class ThumbnailOperationManager;

// What the core-operation framework asks of the daemon's main controller,
// its scheduler, enumeration and user registry. The daemon installs its own
// implementation (KavoraDaemonServices) on the coordinator at start-up;
// until then (and in tools and tests) this base answers: the two
// deduplication flags are kept here, the account type comes from the file
// database's account information, and every other request does nothing.
class KavoraCoreOperationDaemonServices
{
public:
    virtual ~KavoraCoreOperationDaemonServices() = default;

    // ---- flags of the deduplication-settings handling
    virtual bool isDedupStateChanged() const { return mIsDedupStateChanged; }
    virtual void setIsDedupStateChanged(bool value) { mIsDedupStateChanged = value; }
    virtual bool shouldUpdateUserType() const { return mShouldUpdateUserType; }
    virtual void setShouldUpdateUserType(bool value) { mShouldUpdateUserType = value; }
    // A changed deduplication setting of an account ({"UserName",
    // "Profile", "Deduplication", "DeviceId"}).
    virtual void deduplicationCheckMethodWithDetails(const QVariantMap & /*details*/) {}
    // The daily refresh of the account's details wrote a changed dashboard
    // address into the profile's last-login details (given as written): the
    // profile's hub and administrator channel move to it.
    virtual void checkForRemoteManageIpChangeWithUserInfo(const QVariantMap & /*login*/, const QString & /*profile*/) {}

    // ---- user registry
    // Account type: 0 no deduplication, 1 and 2 deduplicating, 3 the older
    // account type.
    virtual int typeOfUser(const QString &user);
    // Stores the type even over an existing entry.
    virtual void forceUserType(int /*type*/, const QString & /*user*/) {}
    virtual std::shared_ptr<DataBaseController> dbControllerForUser(const QString & /*user*/,
                                                                    const QString & /*profile*/)
    {
        return nullptr;
    }
    // The mirrors of what a deduplicating account holds on the storage
    // service (null when none can be opened): the account mirror, and the
    // repository mirror once it has been downloaded.
    virtual std::shared_ptr<KVServerDatabaseController> accountMirrorForUser(const QString & /*user*/,
                                                                             const QString & /*profile*/)
    {
        return nullptr;
    }
    // The account's and profile's updater of the account mirror, which
    // carries a deduplicating backup's uploads and links in batches.
    virtual std::shared_ptr<KVServerDatabaseUpdater> serverDatabaseUpdaterForUser(const QString & /*user*/,
                                                                                  const QString & /*profile*/)
    {
        return nullptr;
    }
    virtual std::shared_ptr<KVServerDatabaseController> downloadedRepositoryMirrorForUser(const QString & /*user*/,
                                                                                          const QString & /*profile*/)
    {
        return nullptr;
    }
    // The account's updater of the file database for online backups.
    virtual std::shared_ptr<KavoraDBManager> dbManagerForUser(const QString & /*user*/) { return nullptr; }
    // The account's updater of the database a local backup's drive keeps.
    virtual std::shared_ptr<LocalKavoraDBManager> localDbManagerForUser(const QString & /*user*/) { return nullptr; }
    // The account's thumbnail queue, made on first use from the record; its
    // job-finished notice drops it from the registry.
    virtual std::shared_ptr<ThumbnailOperationManager> thumbnailCtrlForUser(const KavoraUserData & /*record*/)
    {
        return nullptr;
    }

    // ---- enumeration and continuous backup
    virtual void reStartEnumerationForUser(const QString & /*user*/) {}
    // {"Username", "Profile", "BackupsetType"}; returns once started.
    virtual void startEnumeration(const QVariantMap & /*details*/) {}
    // Merges the continuous-backup changes journalled during a backup of the
    // profile, unless the profile's enumerator is still making checksums.
    virtual void mergeContinuousBackupChangesAfterBackup(const QString & /*user*/, const QString & /*profile*/) {}
    // The end of a continuous backup of the profile; failed: it failed
    // (neither completed nor stopped by the user).
    virtual void continuousBackupEnded(const QString & /*user*/, const QString & /*profile*/, bool /*failed*/) {}
    // Whether the enumeration of the profile's online set and its checksum
    // runs have finished (true when none is registered).
    virtual bool isEnumerationChecksumComplete(const QString & /*user*/, const QString & /*profile*/) { return true; }
    // Starts a checksum run over the rows of the set still without a
    // checksum, when no walk or run is going on; isEnumerationChecksumComplete
    // then answers false until it ends. True when it started one.
    virtual bool updateChecksumForEnumerator(const QString & /*user*/, const QString & /*profile*/) { return false; }
    // Whether no checksum run of the profile's online set is going on.
    virtual bool isChecksumRunComplete(const QString & /*user*/, const QString & /*profile*/) { return true; }
    // What the profile's online walk leaves for the backup's report:
    // "EDExcludeDuringEnumeration" when the exclusion rules left files out,
    // "EDEjectedDriveDuringEnumeration" when a volume of the set was gone.
    virtual QStringList enumerationExtraDataKeys(const QString & /*user*/, const QString & /*profile*/) { return {}; }
    // How many files and folders the exclusion rules left out of that walk.
    virtual quint64 enumerationExcludedFileCount(const QString & /*user*/, const QString & /*profile*/) { return 0; }
    // The volumes of that walk's set that were gone while it ran.
    virtual QStringList enumerationEjectedVolumes(const QString & /*user*/, const QString & /*profile*/) { return {}; }
    // An account without deduplication: a new walk of the profile's online
    // set into its emptied file database. failed hears of each item the
    // walk leaves out and why; ended is called once the walk is over. False
    // when no walk started.
    virtual bool startEnumerationForBackup(const QString & /*user*/, const QString & /*profile*/,
                                           std::function<void(const QString &, const QString &)> /*failed*/,
                                           std::function<void()> /*ended*/)
    {
        return false;
    }
    // Stops that walk, if it still runs, and forgets it.
    virtual void removeEnumerationForBackup(const QString & /*user*/, const QString & /*profile*/) {}
    virtual void recreateRepoDBPostBackupCompletionWithProfile(const QString & /*profile*/) {}

    // ---- scheduler
    virtual void resetSchedulerFlagOnScheduleOperationCompletion() {}
    virtual void resetSchedulerPlistAfterScheduleOperationWithDetails(const QVariantMap & /*details*/) {}
    virtual void scheduleOperationCompletedWithDetails(const QVariantMap & /*details*/) {}
    virtual bool shouldPreventSystemSleepForOngoingScheduleOperation() { return false; }
    virtual void wakeSystemForUpcomingScheduleOperation() {}
    virtual void resetScheduledSleep() {}

    // ---- follow-ups of a finished operation
    virtual void uploadLocalBackupQuotaForUser(const QString & /*user*/, const QString & /*profile*/) {}
    virtual void notifyDaemonWithOpCode(const QString & /*code*/, const QStringList & /*backupSet*/,
                                        const QString & /*user*/, const QString & /*profile*/)
    {
    }
    virtual void stopAllOperationOnMachineAdoptforUser(const QString & /*user*/, const QString & /*deviceID*/) {}
    // The storage refused the account's encryption key: the profile's
    // application asks the user for it again.
    virtual void encryptionKeyRefusedForUser(const QString & /*user*/, const QString & /*profile*/) {}
    // A backup request arrived while the user's backup waits to restart.
    virtual void backupWillRestartForUser(const QString & /*user*/, const QString & /*profile*/) {}
    // The user's own start was refused: her operation of that kind
    // ("Backup" or "Restore") runs already.
    virtual void operationUnderwayForUser(const QString & /*user*/, const QString & /*profile*/, const QString & /*kind*/) {}
    // The same, for a start the profile's monitor asked for.
    virtual void operationUnderwayForMonitor(const QString & /*user*/, const QString & /*profile*/, const QString & /*kind*/) {}
    virtual void stopAllOperationOnMachineDetailsForUserWithMupltipleProfile(const QString & /*user*/) {}
    // Whether the application runs for the profile's user.
    virtual bool isApplicationRunningForUser(const QString &application, const QString &user);

private:
    std::atomic<bool> mIsDedupStateChanged{false};
    std::atomic<bool> mShouldUpdateUserType{false};
};
