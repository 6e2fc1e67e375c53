#include "KavoraSchedulerDaemonServices.h"

#include "KavoraSchedulerController.h"

void KavoraSchedulerDaemonServices::resetSchedulerFlagOnScheduleOperationCompletion()
{
    if (const auto scheduler = mScheduler.lock())
        scheduler->resetSchedulerFlagOnScheduleOperationCompletion();
}

void KavoraSchedulerDaemonServices::resetSchedulerPlistAfterScheduleOperationWithDetails(const QVariantMap &details)
{
    if (const auto scheduler = mScheduler.lock())
        scheduler->resetSchedulerPlistAfterScheduleOperationWithDetails(details);
}

void KavoraSchedulerDaemonServices::scheduleOperationCompletedWithDetails(const QVariantMap &details)
{
    if (const auto scheduler = mScheduler.lock())
        scheduler->scheduleOperationCompletedWithDetails(details);
}

bool KavoraSchedulerDaemonServices::shouldPreventSystemSleepForOngoingScheduleOperation()
{
    const auto scheduler = mScheduler.lock();
    return scheduler && scheduler->shouldPreventSystemSleepForOngoingScheduleOperation();
}

void KavoraSchedulerDaemonServices::wakeSystemForUpcomingScheduleOperation()
{
    if (const auto scheduler = mScheduler.lock())
        scheduler->wakeSystemForUpcomingScheduleOperation();
}

void KavoraSchedulerDaemonServices::resetScheduledSleep()
{
    if (const auto scheduler = mScheduler.lock())
        scheduler->resetScheduledSleep();
}
