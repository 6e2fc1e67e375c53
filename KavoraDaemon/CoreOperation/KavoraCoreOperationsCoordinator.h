#pragma once
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <memory>

#include <sys/types.h>

class KavoraCoreOperationDaemonServices;
class KavoraCoreOperationMainController;
class KavoraDaemonController;

// The one owner of the process's running core operations (backups and
// restores handed to the daemon): admits a start, refuses it or keeps it as
// the user's pending operation; creates the operation's controller; records
// the job in the running-jobs file ("CurrentJobs") that the application and
// the monitor read; answers whether an operation runs; does the bookkeeping
// when a controller reports completion and then starts the pending
// operation; and decides what a running backup means for system sleep.
//
// Each account user has one "Backup" slot (online and local backups) and one
// "Restore" slot (online and local restores), whatever the profiles.
//
// Made on first use by sharedCoordinator() and never destroyed; tests make
// their own instances. Every entry point may be called from any thread: the
// slots, the pending starts and the running-jobs file are guarded by one
// lock, which is never held while a controller is called or while a start
// waits for the previous operation. A slot is taken before the controller
// starts, so a completion that comes at once finds it.
class KavoraCoreOperationsCoordinator
{
public:
    using Controller = std::shared_ptr<KavoraCoreOperationMainController>;
    // Makes the controller of an operation type; null when the daemon has no
    // controller for that kind of operation.
    using ControllerFactory = std::function<Controller(int operationType)>;

    // Names of the power notifications handed to
    // manageSystemSleepForCoreOperationsForNotification.
    static const QString kWillSleepNotification;
    static const QString kDidWakeNotification;
    static const QString kBackupKind;
    static const QString kRestoreKind;

    KavoraCoreOperationsCoordinator();
    ~KavoraCoreOperationsCoordinator();
    KavoraCoreOperationsCoordinator(const KavoraCoreOperationsCoordinator &) = delete;
    KavoraCoreOperationsCoordinator &operator=(const KavoraCoreOperationsCoordinator &) = delete;

    static KavoraCoreOperationsCoordinator *sharedCoordinator();

    // ---- configuration
    void setDaemonController(KavoraDaemonController *controller);
    KavoraDaemonController *daemonController() const;
    void setDaemonServices(std::shared_ptr<KavoraCoreOperationDaemonServices> services);
    std::shared_ptr<KavoraCoreOperationDaemonServices> daemonServices() const;
    void setControllerFactory(ControllerFactory factory);
    // Pause between the polls of a second backup start (1000 ms).
    void setPollIntervalMsecs(int msecs) { mPollIntervalMsecs = msecs; }

    // "Restore" for operation types 2 and 3, "Backup" for any other.
    static QString getOpStringForOpType(int operationType);
    static QString startTypeName(int startType);
    // The running-jobs file.
    static QString currentJobsPath();
    // Each user's part of a running-jobs list: the jobs of her profile, by
    // account, as the list itself holds them (PerUserRecord).
    static QHash<uid_t, QByteArray> currentJobsParts(const QVariantMap &jobs);

    // ---- starts, stops, pauses
    void startCoreOperationWithDetails(const QVariantMap &details, int startType);
    void startInteractiveOperationWithOperationDetails(const QVariantMap &details);
    void startCDPInteractiveOperationWithOperationDetails(const QVariantMap &details);
    void startOperationOncePreviousCancelledOperationCompletesWithDetails(const QVariantMap &details);
    void stopCoreOperationWithDetails(const QVariantMap &details);
    void pauseResumeCoreOperationWithPauseState(int pauseState, const QVariantMap &details, int startType);
    void bandwidthChangedForCoreOperationWithDetails(const QVariantMap &details, int startType);
    void updateBandwidthThrottleAfterSystemIdleForAllCurrentBackupOperation();
    // Before the daemon exits: stops what runs, drops pending starts, refuses
    // new ones while it waits at most the given time for the operations to
    // end; true when all ended.
    bool stopAllOperationsAndWait(int timeoutMsecs);

    // ---- completion (called by the controllers)
    // The run's leaving and its release at once.
    void operationCompletedWithOperationType(int operationType, const QString &user);
    // The run leaves the running jobs: its slot is free, a start kept for
    // its end goes on. The controller comes back to its caller, which ends
    // its log files and then hands it to releaseLeftOperation; until then
    // the daemon's exit waits for it.
    Controller operationLeftWithOperationType(int operationType, const QString &user);
    void releaseLeftOperation(Controller controller);
    // Held through a run's end in the logs: a next run of the user's kind
    // ends only after the last one's log files are ended.
    std::unique_lock<std::mutex> lockRunEnd(const QString &user, const QString &kind);
    void processPreScheduleOperationCompletionWithData(const QVariantMap &data);
    void scheduleOperationCompletedWithData(const QVariantMap &data);

    // ---- questions
    Controller getOperationControllerForUser(const QString &user, int operationType) const;
    bool doesOperationExistForUser(const QString &user, int operationType) const;
    bool doesOperationExistForUser(const QString &user, int operationType, const QString &profile) const;
    bool doesOperationExistForUser(const QString &user, int operationType, int startType, const QString &profile) const;
    // A controller of that kind exists and its record's operation type is the
    // type (tells a local backup from an online one).
    bool isOperationRunning(const QString &user, int operationType) const;
    // The same, but a run that has told its end counts as ended: its work
    // is done, and only its leaving is left, which its clients may not wait
    // for.
    bool isOperationUnderway(const QString &user, int operationType) const;
    // {"operationDetailedType"} when the controller of that kind runs for the
    // profile; empty otherwise.
    QVariantMap currentOperationDetailsForUser(const QString &user, int operationType, const QString &profile) const;
    // {"profile", "startType", "detailedType"}; empty when none runs.
    QVariantMap getDetailsOfOngoingOperationForUser(const QString &user, int operationType) const;
    Controller getBackupOpControllerForUser(const QString &user, const QString &profile) const;
    QList<Controller> getAllBackupOperationController() const;
    QList<Controller> getAllOperationController() const;
    // The user's pending start, {kind: details}; empty when none.
    QVariantMap pendingOperationForUser(const QString &user) const;

    // ---- bookkeeping
    void updateCurrentJobsFileWithDetails(const QVariantMap &details, bool shouldAdd);
    void removeJobFromCurrentJobWithOperationType(int operationType, const QString &user);
    Controller removeOperationControllerForUser(const QString &user, const QString &kind);
    void checkForAnyPendingOperationForUser(const QString &user, int operationType);
    // The user's operation of that kind has sent its end to its clients.
    bool hasToldItsEnd(const QString &user, const QString &kind) const;
    // The answer of the user's controller of that kind to asked, under the
    // lock; false when there is none.
    bool controllerAnswers(const QString &user, const QString &kind,
                           const std::function<bool(const KavoraCoreOperationMainController &)> &asked) const;
    // Up to three polls; true when the operation still exists afterwards.
    bool waitForOperationToCompleteForUser(const QString &user, int operationType);

    // ---- sleep and wake
    void manageSystemSleepForCoreOperationsForNotification(const QString &notificationName);
    bool shouldPreventSleepForOngoingInteractiveOperation();
    // Sets the machine's wake alarm; true when it was set.
    bool didWakeSystemOnDate(const QDateTime &date);

private:
    Controller requestedController(const QVariantMap &details, const char *request) const;
    Controller slot(const QString &user, const QString &kind) const;
    // Takes the slot when it is free; false when it is taken.
    bool reserveSlot(const QString &user, const QString &kind, const Controller &controller);
    void clearSlot(const QString &user, const QString &kind, const Controller &controller);
    bool reserveWithPolls(const QString &user, const QString &kind, const Controller &controller, bool poll);
    Controller makeController(int operationType) const;
    void beginOperation(const Controller &controller, const QVariantMap &details);
    void keepPending(const QString &user, const QString &kind, const QVariantMap &details);
    // Who holds the user's slot of that kind, looked at once under the lock
    // and, when its holder has told its end, the start kept for the moment
    // it leaves.
    enum class Holder { None, Running, EndedAndKept };
    Holder keepForTheEndOfTheHolder(const QString &user, const QString &kind, const QVariantMap &details);
    void startTheOneKeptForTheEnd(const QString &user, const QString &kind);
    void refuseStart(const QVariantMap &details);
    void handleSoftLinkMarker(const Controller &controller, const QString &user);
    // The operation's end, in the service's journal.
    static void journalEnd(const KavoraCoreOperationMainController &controller, const QString &user);
    void mergeJournalAfterOnlineBackup(const QString &user, const QString &profile);
    static void runOnMainQueue(std::function<void()> work);
    static void releaseLater(Controller controller);
    static void trace(const QString &text);

    mutable QRecursiveMutex mLock;
    QHash<QString, QHash<QString, Controller>> userOperationControllers;
    QHash<QString, QVariantMap> pendingOperations;
    // Starts asked for after the user's operation of that kind told its end
    // and before it left ({user: {kind: details}}, the latest of a kind);
    // each goes on once that operation has left.
    QHash<QString, QVariantMap> startsAfterEnd;
    std::atomic<KavoraDaemonController *> mDaemonController{nullptr};
    std::shared_ptr<KavoraCoreOperationDaemonServices> mServices;
    ControllerFactory mControllerFactory;
    std::atomic<int> mPollIntervalMsecs{1000};
    // Counts the operations that left, and tells a start that waits for one
    // to end, which then goes on at once instead of at its next poll. Never
    // held together with mLock.
    std::mutex mRemovalMutex;
    std::condition_variable mRemoval;
    quint64 mRemovals = 0;
    std::atomic<bool> mExiting{false};
    // Runs that left and still end their log files.
    std::atomic<int> mLeaving{0};
    // {user + kind: the lock of its runs' ends}; never removed, one a kind.
    QHash<QString, std::shared_ptr<std::mutex>> mRunEndLocks;
};
