#include "KavoraSchedulerController.h"

void KavoraSchedulerController::inititalizeScheduler()
{
}

void KavoraSchedulerController::startScheduleWatching()
{
}
