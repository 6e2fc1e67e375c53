#include "KavoraDaemon/CoreOperation/KavoraRsyncBackupManager.h"

#include "KavoraDaemon/CoreOperation/KavoraCoreOperationEnginesController.h"
#include "KavoraDaemon/CoreOperation/KavoraStunnelClient.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"

void KavoraRsyncBackupManager::setArgumentsWhenSSlIsDisabled()
{
    userObject()->setIsSSL(false);
    setBackupArguments();
}

void KavoraRsyncBackupManager::checkForSSL()
{
    // Refused values, and a tunnel that cannot be started, fail the
    // operation before any engine starts; an operation already stopping
    // keeps its stop.
    bool tunnelDown = false;
    if (!KavoraStunnelClient::chooseConnection(KavoraStunnelClient::Backup, *userObject(), this,
                                               [this] { return shouldContinueEngineProcessing(); }, nullptr, &tunnelDown)
        && shouldContinueEngineProcessing())
        failPreflight(tunnelDown ? kRetryLimitReached : kLoginDetailsRefused);
}

void KavoraRsyncBackupManager::cleanExecutables()
{
    KavoraStunnelClient::stop(KavoraStunnelClient::Backup, this);
}

void KavoraRsyncBackupManager::prepareEngineArguments()
{
    setArgumentsWhenSSlIsDisabled();
    checkForSSL();
    setBackupArguments();
}
