#pragma once
#include <QString>
#include <QVariantMap>

#include <atomic>

class KavoraCoreOperationsCoordinator;

// The daemon's entry points of core operations (backups and restores handed
// to the daemon): the command channel's "clientCoreOperation" and
// "bandwidthThrottleChanged" messages and progress re-sends, the
// dashboard's channels, the scheduler, continuous backup, the enumeration
// and settings paths that must stop and restart a backup, the idle timer,
// machine deletion and the update check's questions.
//
// They turn a request into calls on the coordinator after two steps of
// their own: stopping an operation that must give way first, and choosing
// between an immediate start and one that waits for a stopped operation to
// end. None answers its caller; a refused or ignored request leaves a trace
// line. Everything runs on the caller's thread; a start may block it for
// the coordinator's wait (about 3 seconds) and a restart for 4 seconds.
class KavoraDaemonControllerCoreOperations
{
public:
    // The entry points of the daemon's own coordinator.
    static KavoraDaemonControllerCoreOperations *shared();
    explicit KavoraDaemonControllerCoreOperations(KavoraCoreOperationsCoordinator *coordinator);

    // Pause after stopping a backup when the deduplication setting has just
    // changed (4000 ms).
    void setDedupChangePauseMsecs(int msecs) { mDedupChangePauseMsecs = msecs; }

    // ---- requests
    void receivedCoreOperationMessageWithDetails(const QVariantMap &details);
    void startScheduleOperationWithDetails(const QVariantMap &details);
    void startCDPBackupOperationWithDetails(const QVariantMap &details);
    // action 0 start, 1 pause, 2 resume, 3 stop; others are ignored.
    void performActionForOperation(int action, int startType, const QVariantMap &details);
    void startCoreOperationWithDetails(const QVariantMap &details, int startType);
    // True when the start may go ahead now, false when something was
    // stopped first.
    bool processExtraSettingsForOperationWithDetails(const QVariantMap &details);
    void stopOperationForOpDetails(const QVariantMap &details, int cancellationType);
    void stopLocalBackupAndStartOnlineBackupForUserWithDetails(const QVariantMap &details);
    // {"userName", "profileName", "cancelType"}.
    void stopBackupAndRestartEnumerationAndBackupWithDetails(const QVariantMap &request);

    // ---- throttle and progress
    // {"userName", "profileName"}.
    void receivedBandwidthThrottleChangedMessageWithDetails(const QVariantMap &details);
    void updateBandwidthThrottleAfterSystemIdleForAllCurrentBackupOperation();
    void sendProgressForOngoingCoreOperationToUser(const QString &user, const QString &profile, bool toConnectedBrowser);

    // ---- continuous backups, machine deletion, questions
    bool isStovaCDPBackupRunning(const QVariantMap &details);
    void stopStovaCDPBackupOperationWithDetails(const QVariantMap &details);
    void stopAllCoreOperationsForUser(const QString &user, const QString &profile);
    bool doesOperationExistForUser(const QString &user, const QString &profile);
    // A restore, or an interactive or scheduled backup; a continuous backup
    // alone does not count.
    bool doesBackupRestoreOperationExistForUser(const QString &user, const QString &profile);

private:
    static void trace(const QString &text);
    static void scheduleTrace(const QString &text);

    KavoraCoreOperationsCoordinator *mCoordinator;
    std::atomic<int> mDedupChangePauseMsecs{4000};
};
