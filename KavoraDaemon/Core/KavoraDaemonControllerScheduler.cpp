// Entry points of the scheduler that the start-up calls; they do nothing yet.
#include "KavoraDaemonController.h"

void KavoraDaemonController::clearSchedulerBackupStatus()
{
}

void KavoraDaemonController::updateSchedularPauseState()
{
}

void KavoraDaemonController::performPeriodicCleanupOperation()
{
}
