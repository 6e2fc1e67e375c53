// The daemon's timer threads, the update check, the uninstaller copy and the
// daily local-backup size report. Each thread body runs on its own thread
// (started by the start-up) and puts a repeating timer on it; the first tick
// comes one interval later.
#include "KavoraDaemonController.h"

#include "KavoraSchedulerDaemonLink.h"
#include "RunLoopThread.h"

namespace {

constexpr int kUpdateCheckIntervalMs = 30 * 1000;
constexpr int kStopTransferIntervalMs = 5 * 1000;

} // namespace

void KavoraDaemonController::startCheckForUpdateTimer()
{
    mUpdateCheckThread->startTimer(kUpdateCheckIntervalMs, [this] { checkForUpdate(); });
}

void KavoraDaemonController::checkForStopTransferTimer()
{
    mStopTransferThread->startTimer(kStopTransferIntervalMs, [this] { checkForStopTransfer(); });
}

void KavoraDaemonController::startPeriodicCleanupTimer()
{
    mPeriodicCleanupThread->startTimer(KavoraSchedulerDaemonLink::periodicCleanupIntervalMsecs(), [this] { performPeriodicCleanupOperation(); });
}

// Entry point: the update check does nothing yet.
void KavoraDaemonController::checkForUpdate()
{
}

// Entry point: the uninstaller is not copied yet.
void KavoraDaemonController::moveKavoraAppUninstaller()
{
}

// Entry point: the daily local-backup size report does nothing yet.
void KavoraDaemonController::uploadLocalBackupQuota()
{
}
