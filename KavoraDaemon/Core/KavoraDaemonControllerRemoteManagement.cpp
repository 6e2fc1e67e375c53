// Entry points of remote management that the start-up starts and the power
// and reachability observers call; they do nothing yet.
#include "KavoraDaemonController.h"

void KavoraDaemonController::startRemoteManage()
{
}

void KavoraDaemonController::startAdminChannel()
{
}

void KavoraDaemonController::receiveWakeNotification()
{
}

void KavoraDaemonController::receiveSleepNotification()
{
}

void KavoraDaemonController::networkReachability(const QVariantMap &)
{
}
