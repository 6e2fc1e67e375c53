// Entry points of the classic backup driver that the start-up and the account
// fields call; those without a body have nothing to do on this system yet.
#include "KavoraDaemon/Core/KavoraDaemonController.h"

#include "KavoraDaemon/ClassicDriver/KVClassicWorkFolder.h"

void KavoraDaemonController::killPreviousTravineSchRsyncExcutables()
{
}

void KavoraDaemonController::releaseRequiredDictionaryForBackup()
{
}

// No classic run goes on at start-up: what one left behind goes.
void KavoraDaemonController::deleteProcessFilesForAllAccounts()
{
    KVClassicWorkFolder::removeForAllAccounts();
}

void KavoraDaemonController::backupsetSizeCalculationDidFinished(const QVariantMap &)
{
}

void KavoraDaemonController::displaySyncStatus()
{
}

void KavoraDaemonController::setSyncPauseButtonTitle()
{
}
