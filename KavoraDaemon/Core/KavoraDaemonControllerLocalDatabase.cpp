// Entry points of the local databases that the start-up calls; they do
// nothing yet.
#include "KavoraDaemonController.h"

void KavoraDaemonController::initLDB()
{
}

void KavoraDaemonController::uninitializeLDB()
{
}

void KavoraDaemonController::startAccountDBDownloadTimer()
{
}
