#pragma once
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationDaemonServices.h"

#include <QMutex>

#include <memory>

namespace kavora::daemon { class KavoraSchedulerController; }

// The daemon's answers to the core-operation framework, installed on the
// coordinator at start-up: the account types, file databases and
// file-database updaters come from the user registry (UserDS); a finished
// online backup queues its account for the listing refresh. Requests of
// continuous backup, the server mirrors and remote management go to the
// daemon controller; a refused key, a restarting backup and an adoption of
// the computer by another are told to the account's applications. The end of a scheduled
// operation and the sleep and wake notices go to the schedule watcher once
// the daemon has started it.
//
// Every entry point may be called from any thread.
class KavoraDaemonServices : public KavoraCoreOperationDaemonServices
{
public:
    // ---- the daemon controller's handling of the deduplication setting
    void deduplicationCheckMethodWithDetails(const QVariantMap &details) override;
    void checkForRemoteManageIpChangeWithUserInfo(const QVariantMap &login, const QString &profile) override;

    // ---- user registry
    int typeOfUser(const QString &user) override;
    void forceUserType(int type, const QString &user) override;
    std::shared_ptr<DataBaseController> dbControllerForUser(const QString &user, const QString &profile) override;
    std::shared_ptr<KVServerDatabaseController> accountMirrorForUser(const QString &user, const QString &profile) override;
    std::shared_ptr<KVServerDatabaseUpdater> serverDatabaseUpdaterForUser(const QString &user,
                                                                          const QString &profile) override;
    std::shared_ptr<KVServerDatabaseController> downloadedRepositoryMirrorForUser(const QString &user,
                                                                                  const QString &profile) override;
    std::shared_ptr<KavoraDBManager> dbManagerForUser(const QString &user) override;
    std::shared_ptr<LocalKavoraDBManager> localDbManagerForUser(const QString &user) override;
    std::shared_ptr<ThumbnailOperationManager> thumbnailCtrlForUser(const KavoraUserData &record) override;

    // ---- enumeration and continuous backup
    void reStartEnumerationForUser(const QString &user) override;
    void startEnumeration(const QVariantMap &details) override;
    void mergeContinuousBackupChangesAfterBackup(const QString &user, const QString &profile) override;
    void continuousBackupEnded(const QString &user, const QString &profile, bool failed) override;
    void recreateRepoDBPostBackupCompletionWithProfile(const QString &profile) override;
    // From the profile's registered online enumerator: not walking, and no
    // checksum run going on.
    bool isEnumerationChecksumComplete(const QString &user, const QString &profile) override;
    bool updateChecksumForEnumerator(const QString &user, const QString &profile) override;
    bool startEnumerationForBackup(const QString &user, const QString &profile,
                                   std::function<void(const QString &, const QString &)> failed,
                                   std::function<void()> ended) override;
    void removeEnumerationForBackup(const QString &user, const QString &profile) override;
    bool isChecksumRunComplete(const QString &user, const QString &profile) override;
    QStringList enumerationExtraDataKeys(const QString &user, const QString &profile) override;
    quint64 enumerationExcludedFileCount(const QString &user, const QString &profile) override;
    QStringList enumerationEjectedVolumes(const QString &user, const QString &profile) override;

    // ---- scheduler
    void setScheduler(std::weak_ptr<kavora::daemon::KavoraSchedulerController> scheduler);
    void resetSchedulerFlagOnScheduleOperationCompletion() override;
    void resetSchedulerPlistAfterScheduleOperationWithDetails(const QVariantMap &details) override;
    void scheduleOperationCompletedWithDetails(const QVariantMap &details) override;
    bool shouldPreventSystemSleepForOngoingScheduleOperation() override;
    void wakeSystemForUpcomingScheduleOperation() override;
    void resetScheduledSleep() override;

    // ---- follow-ups of a finished operation
    // Measures the profile's local backup and reports it, on a thread of
    // its own (KavoraLocalBackupQuota).
    void uploadLocalBackupQuotaForUser(const QString &user, const QString &profile) override;
    // Queues the account in the listing-refresh queue file ("BGFilePath"):
    // {"Users": [accounts], <account>: {"OpCode", "backupset"}}. An account
    // already queued leaves the file as it is; "bckp" and "dscn" store the
    // backup set (the profile's stored set when none is given).
    void notifyDaemonWithOpCode(const QString &code, const QStringList &backupSet, const QString &user,
                                const QString &profile) override;
    void stopAllOperationOnMachineAdoptforUser(const QString &user, const QString &deviceID) override;
    void encryptionKeyRefusedForUser(const QString &user, const QString &profile) override;
    void backupWillRestartForUser(const QString &user, const QString &profile) override;
    void operationUnderwayForUser(const QString &user, const QString &profile, const QString &kind) override;
    void operationUnderwayForMonitor(const QString &user, const QString &profile, const QString &kind) override;
    void stopAllOperationOnMachineDetailsForUserWithMupltipleProfile(const QString &user) override;

private:
    static void trace(const QString &text);
    std::shared_ptr<kavora::daemon::KavoraSchedulerController> scheduler() const;

    // Serialises the writers of the listing-refresh queue file.
    QMutex mQueueFileLock;
    mutable QMutex mSchedulerLock;
    std::weak_ptr<kavora::daemon::KavoraSchedulerController> mScheduler;
};
