// The daemon's timer threads, the update check, the uninstaller copy and the
// daily local-backup size report. Each thread body runs on its own thread
// (started by the start-up) and puts a repeating timer on it; the first tick
// comes one interval later.
#include "KavoraDaemonController.h"

#include "RunLoopThread.h"

namespace {

constexpr int kUpdateCheckIntervalMs = 30 * 1000;
constexpr int kStopTransferIntervalMs = 5 * 1000;
constexpr int kPeriodicCleanupIntervalMs = 86400 * 1000;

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
    mPeriodicCleanupThread->startTimer(kPeriodicCleanupIntervalMs, [this] { performPeriodicCleanupOperation(); });
}

// Entry point: the update check itself does nothing yet; the periodic
// enumeration of deduplicated accounts runs with it.
void KavoraDaemonController::checkForUpdate()
{
    checkForEnumeration();
}

// Entry point: the uninstaller is not copied yet.
void KavoraDaemonController::moveKavoraAppUninstaller()
{
}

// Entry point: the daily local-backup size report does nothing yet.
void KavoraDaemonController::uploadLocalBackupQuota()
{
}
