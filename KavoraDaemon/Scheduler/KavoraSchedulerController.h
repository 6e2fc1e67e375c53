#pragma once
#include "CommonSources/ScheduleArchive/KavoraScheduleItem.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <optional>

class KavoraDaemonController;
class KavoraSchedulerDaemonLink;
class RunLoopThread;

namespace kavora::daemon {

// The daemon's clock for scheduled jobs. Made once at start-up: it repairs
// the schedule archive, then its own thread ticks (every 30 seconds). A
// tick either watches the scheduled operation that runs (cut-off time and
// low battery) or walks the jobs of all accounts and profiles and starts the
// first one that is due and admitted, as a core operation of start type 1.
// One scheduled operation runs at a time; when it ends the core-operation
// framework calls back (resetSchedulerPlistAfterScheduleOperationWithDetails,
// scheduleOperationCompletedWithDetails,
// resetSchedulerFlagOnScheduleOperationCompletion, in that order) and the
// job moves to its next time.
//
// Every change of the archive is made under the archive's lock, on a fresh
// read, so that the application's and the monitor's edits made meanwhile
// stay. The tick and the start-up run on the watcher's thread; the
// framework's calls come from operation threads and the power calls from
// the main thread: the shared fields are guarded by mLock.
class KavoraSchedulerController
{
public:
    explicit KavoraSchedulerController(std::shared_ptr<KavoraSchedulerDaemonLink> link = {});
    ~KavoraSchedulerController();
    KavoraSchedulerController(const KavoraSchedulerController &) = delete;
    KavoraSchedulerController &operator=(const KavoraSchedulerController &) = delete;

    // ---- start-up, in this order
    void inititalizeScheduler();
    void startScheduleWatching();
    void setDaemonController(KavoraDaemonController *controller) { mDaemonController = controller; }
    KavoraDaemonController *daemonController() const { return mDaemonController; }
    // Ends the ticks (also on destruction).
    void stopScheduleWatching();

    // One tick; the watcher's thread calls it, tests call it directly.
    void readSchedulerSettingPlist();

    // ---- calls of the core-operation framework at the end of a scheduled operation
    void resetSchedulerPlistAfterScheduleOperationWithDetails(const QVariantMap &details);
    void scheduleOperationCompletedWithDetails(const QVariantMap &details);
    void resetSchedulerFlagOnScheduleOperationCompletion();

    // ---- power (the framework's sleep and wake handling)
    bool shouldPreventSystemSleepForOngoingScheduleOperation();
    void wakeSystemForUpcomingScheduleOperation();
    void resetScheduledSleep();
    bool shouldSkipScheduleDueToLowBattery() const;
    bool shouldWakeForUser(const QString &user, const QString &profile) const;
    void putSystemToSleepPostScheduleOperation();
    void shutDownSystem();
    void checkForBatteryPower();

    // ---- questions and services of other parts of the daemon
    bool isOnlineScheduleBackupRunningForUSer(const QString &user, const QString &profile) const;
    bool isAnyScheduleOperationInProgress() const { return mInProgress; }
    std::optional<KavoraScheduleItem> currentConsideredScheduleItem() const;
    // The notification settings of the account (the part before ": ") for
    // the current job's profile, or the console user's; empty when missing.
    QVariantMap notificationDetailsForUser(const QString &name) const;
    QString getLocalBackupDrivePathForCurrentScheduleUser() const;
    bool isAutosyncEnabledForUser(const QString &user) const;
    void removeAllSchJobFromAllProfileForAUserFromPlist(const QString &user, const QString &profile);

    QString schedulerPlistPath() const { return mSchedulerPlistPath; }
    QString lastSkipMessage() const;

private:
    struct Considered
    {
        KavoraScheduleItem job;
        QString user;
        QString profile;
    };

    // ---- start-up repairs
    void resettingOldSchedules();
    void configureScheduledItems();
    KavoraScheduleItem setUserNameAndProcessReferenceFile(KavoraScheduleItem job) const;

    // ---- a tick
    void watchRunningOperation();
    bool considerJob(const KavoraScheduleItem &job, const QDateTime &now);
    bool isMissedJobAllowed(const KavoraScheduleItem &job) const;
    bool markJobInProgress(const KavoraScheduleItem &job);
    void startSceduleOperation(const Considered &considered);
    void carryPassedTimeForward(const KavoraScheduleItem &job, const QDateTime &now);
    void stopStovaCDPBackup(const Considered &considered);
    void setBackupUserDetailPlist(const Considered &considered);

    // ---- admission
    bool shouldStartScheduleOperationForCurrentScheduleItem(const Considered &considered);
    void refuse(const QString &message);
    void skipScheduleOperationDueToConfirmationFailureForScheduleItem(const Considered &considered);

    // ---- repeated failures of an online backup job
    void checkBackupFailurNotification(const Considered &considered);
    // Tells the console user once when their account has no scheduled job.
    void checkForNoScheduledJobs(const QList<KavoraScheduleItem> &jobs);
    void displayNoScheduledJobsAlert(const QString &account, const QString &profile);
    QString mRefusedSignInName; // traced once while the file keeps it
    void initializeBackupFailuerWindowDetails(const Considered &considered, qint64 days, const QString &failureMessage);

    // ---- running operation
    bool shouldStopScheduleOperationDueToCuttOff(const Considered &running, const QDateTime &now);
    void stopSceduleOperationWithCancellationType(const Considered &running, int cancellationType);
    QVariantMap startRequest(const Considered &considered) const;
    QVariantMap stopRequest(const Considered &considered) const;

    // ---- moving jobs on
    void resetTimeAndSettingAfterScheduleOperation(const QVariantMap &details);
    void writeInLogoutStatePath();
    void clearSessionMarksForUser(const QString &user);
    void writeSchedulerState();

    // ---- helpers
    QString homeOf(const QString &profile) const;
    // The trimmed text of a file of the profile's home (the path of the key
    // for its home and the account, then name), read with its rights.
    QString readProfileText(const QString &profile, const QString &key, const QString &user, const QString &name = {}) const;
    QVariantMap userDefaultsFor(const QString &user, const QString &profile) const;
    void trace(const QString &text) const;

    std::shared_ptr<KavoraSchedulerDaemonLink> mLink;
    KavoraDaemonController *mDaemonController = nullptr;
    QString mSchedulerPlistPath;
    std::unique_ptr<RunLoopThread> mThread;

    mutable QMutex mLock;
    std::atomic<bool> mInProgress{false};
    std::optional<Considered> mCurrent;     // guarded by mLock
    QDateTime mOperationStartedAt;          // guarded by mLock
    bool mStopRequested = false;            // guarded by mLock
    QString mErrorMsg;                      // guarded by mLock
    qint64 mLogsUpdateType = 0;             // the watcher's thread only
    bool mShouldAddViewLogsWithDetail = false;

    std::atomic<bool> mIsSystemWithBatteryPower{false};
    std::atomic<bool> mDidWakeUpSystemFromSleepDuringBackup{false};
    QDateTime mScheduledSystemWakeDate;     // guarded by mLock
};

} // namespace kavora::daemon
