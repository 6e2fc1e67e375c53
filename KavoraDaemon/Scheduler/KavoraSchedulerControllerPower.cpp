// Wake, sleep, power-off and battery around scheduled jobs.
#include "KavoraDaemon/Scheduler/KavoraSchedulerController.h"

#include "KavoraDaemon/Scheduler/KavoraSchedulerText.h"

#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "KavoraDaemon/Foundations/KVLowBattery.h"
#include "KavoraDaemon/Scheduler/KavoraSchedulerDaemonLink.h"
#include "Platform/PowerEvents.h"
#include "Platform/RunLoopThread.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QFileInfo>

using kavora::daemon::KavoraSchedulerController;

namespace {

// The first value is the distance from the current clock to the wake asked for while a job runs;
// the second bounds the search for the next job.
constexpr qint64 kOngoingWakeSeconds = 40;
constexpr int kWakeSearchYears = 10;

} // namespace

// The answer is stored, and the low-battery check reads the stored value instead of asking again.
// This must therefore run before that check can refuse anything.
void KavoraSchedulerController::checkForBatteryPower()
{
    mIsSystemWithBatteryPower = mLink->hasBattery();
    trace(QStringLiteral("Is battery power device = %1").arg(int(mIsSystemWithBatteryPower)));
}

// An account without this setting reads as false, so waking the machine has to be switched on for
// each account and profile.
bool KavoraSchedulerController::shouldWakeForUser(const QString &user, const QString &profile) const
{
    return userDefaultsFor(user, profile).value(text("SleepWakeupModeKey")).toBool();
}

// Daily and weekday backups are refused, or stopped, while the battery is
// at or below the account's threshold and not full.
bool KavoraSchedulerController::shouldSkipScheduleDueToLowBattery() const
{
    if (!mIsSystemWithBatteryPower)
        return false;
    // A copy is taken under the lock so that the settings and the power source can be read without
    // holding it, and so that the job cannot change halfway through the tests.
    std::optional<Considered> current;
    {
        QMutexLocker locker(&mLock);
        current = mCurrent;
    }
    if (!current)
        return false;
    const KavoraScheduleItem &job = current->job;
    // One-time and immediate jobs leave here and are not held back by the battery.
    if (job.frequency() != KavoraScheduleItem::kDaily && job.frequency() != KavoraScheduleItem::kSelectedDays)
        return false;
    // The comparison relies on the order of the backup types: those numbered above
    // kNetworkDriveBackup are exempt, as are restores.
    if (job.backupType() > KavoraScheduleItem::kNetworkDriveBackup || job.scheduleType() == KavoraScheduleItem::kRestoreJob)
        return false;
    return KVLowBattery::isLow(userDefaultsFor(current->user, current->profile), mLink->firstPowerSource());
}

// The result says that a job is running whose account wants waking, not that the wake was granted;
// a refusal shows only in the flag and the trace. At 02:00:00 the wake is asked for 02:00:40.
bool KavoraSchedulerController::shouldPreventSystemSleepForOngoingScheduleOperation()
{
    std::optional<Considered> current;
    {
        QMutexLocker locker(&mLock);
        current = mCurrent;
    }
    if (!mInProgress || !current || !shouldWakeForUser(current->user, current->profile))
        return false;
    const bool accepted = mLink->scheduleWake(mLink->now().addSecs(kOngoingWakeSeconds));
    mDidWakeUpSystemFromSleepDuringBackup = accepted;
    trace(QStringLiteral("Waking system due to ongoing schedule backup operation %1").arg(int(accepted)));
    return true;
}

// The machine powers on for the earliest waiting job whose account wants
// it; a time that has already passed asks for nothing (the job is missed and
// the watcher carries it forward).
void KavoraSchedulerController::wakeSystemForUpcomingScheduleOperation()
{
    const QDateTime now = mLink->now();
    // The limit starts far ahead and shrinks to each better candidate. With the clock at 06:00 and
    // jobs at 09:00, 07:00 and 08:00, it becomes 09:00, then 07:00, and the 08:00 job is passed
    // over. Of two jobs at the same time the first one read is kept.
    QDateTime limit = now.addYears(kWakeSearchYears);
    bool found = false;
    // An archive that gives no value is treated as an empty list, which ends in the branch for
    // nothing found.
    for (const KavoraScheduleItem &job : KavoraScheduleArchive::read(mSchedulerPlistPath).value_or(QList<KavoraScheduleItem>())) {
        if (job.status() != KavoraScheduleItem::kWaiting || job.scheduleTime() <= now || job.scheduleTime() >= limit)
            continue;
        if (!shouldWakeForUser(job.accountName(), job.profileName()))
            continue;
        limit = job.scheduleTime();
        found = true;
    }
    if (!found) {
        // Clearing the flag keeps the end of a later job from sending the machine to sleep on the
        // strength of an earlier wake.
        mDidWakeUpSystemFromSleepDuringBackup = false;
        return;
    }
    {
        QMutexLocker locker(&mLock);
        mScheduledSystemWakeDate = limit;
    }
    const bool accepted = mLink->scheduleWake(limit);
    mDidWakeUpSystemFromSleepDuringBackup = accepted;
    trace(QStringLiteral("Scheduling waking system for scheduled backup operation %1").arg(int(accepted)));
}

// A planned wake still in the future means the machine came up by other means, so the job's end
// must not put it to sleep. With a wake planned for 03:00, a call at 02:10 clears both date and
// flag; one at 03:05 leaves them alone.
void KavoraSchedulerController::resetScheduledSleep()
{
    QMutexLocker locker(&mLock);
    if (!mScheduledSystemWakeDate.isValid() || mScheduledSystemWakeDate <= mLink->now())
        return;
    trace(QStringLiteral("Resetting scheduled wake, system removed from sleep before schedule wake"));
    mScheduledSystemWakeDate = QDateTime();
    mDidWakeUpSystemFromSleepDuringBackup = false;
}

// A minute after the job, the machine goes back to sleep when nobody uses
// it. The wait runs on the watcher's thread, not on the operation's.
void KavoraSchedulerController::putSystemToSleepPostScheduleOperation()
{
    {
        // With no date left, resetScheduledSleep returns early during the wait and does not clear
        // the flag.
        QMutexLocker locker(&mLock);
        mScheduledSystemWakeDate = QDateTime();
    }
    // The idle file is looked for when this runs, after the delay, so somebody who starts using
    // the machine in the meantime prevents the sleep. It captures this, so the controller has to
    // outlive the wait.
    auto sleepWhenIdle = [this] {
        if (QFileInfo::exists(TRLocalizedString(QStringLiteral("SystemIdleStateFilePath")))) {
            trace(QStringLiteral("Putting System to sleep after schedule operation due to force wake as system in idle state"));
            trace(mLink->requestSleep() ? QStringLiteral("Putting system into sleep mode sucessfully")
                                        : QStringLiteral("Putting system into sleep mode failed"));
        } else {
            trace(QStringLiteral("Skipping putting System to sleep after schedule operation as system currently not in idle state"));
        }
        // The flag goes down whether the machine slept, refused or was in use, so the next job
        // needs a wake of its own.
        mDidWakeUpSystemFromSleepDuringBackup = false;
    };
    // Without a running watcher thread there is nothing to wait on, and the idle check is made at
    // once on the calling thread.
    if (mThread && mThread->isRunning())
        mThread->performAfter(mLink->sleepDelayMsecs(), sleepWhenIdle);
    else
        sleepWhenIdle();
}

void KavoraSchedulerController::shutDownSystem()
{
    // Unlike the sleep path, this consults neither the idle file nor a delay.
    trace(QStringLiteral("You have selected full power shutdown option, now Mac is shutting down."));
    mLink->powerOff();
}
