#pragma once
#include "KavoraCoreOperationDaemonServices.h"

#include <memory>

class KavoraSchedulerController;

// The scheduler's side of what the core-operation framework asks of the
// daemon: the end of a scheduled operation and the sleep and wake notices
// go to the schedule watcher; everything else keeps the framework's default
// answers. The daemon installs it on the coordinator when it starts the
// scheduler.
class KavoraSchedulerDaemonServices : public KavoraCoreOperationDaemonServices
{
public:
    explicit KavoraSchedulerDaemonServices(std::weak_ptr<KavoraSchedulerController> scheduler)
        : mScheduler(std::move(scheduler))
    {
    }

    void resetSchedulerFlagOnScheduleOperationCompletion() override;
    void resetSchedulerPlistAfterScheduleOperationWithDetails(const QVariantMap &details) override;
    void scheduleOperationCompletedWithDetails(const QVariantMap &details) override;
    bool shouldPreventSystemSleepForOngoingScheduleOperation() override;
    void wakeSystemForUpcomingScheduleOperation() override;
    void resetScheduledSleep() override;

private:
    std::weak_ptr<KavoraSchedulerController> mScheduler;
};
