// Entry points of the classic backup driver that the start-up and the account
// fields call; they do nothing yet.
#include "KavoraDaemonController.h"

void KavoraDaemonController::killPreviousTravineSchRsyncExcutables()
{
}

void KavoraDaemonController::releaseRequiredDictionaryForBackup()
{
}

void KavoraDaemonController::deleteProcessFilesForAllAccounts()
{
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
