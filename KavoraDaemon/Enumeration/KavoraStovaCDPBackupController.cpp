#include "KavoraStovaCDPBackupController.h"

void KavoraStovaCDPBackupController::initializeCDPControllerForUser(const QString &, const QString &)
{
}
