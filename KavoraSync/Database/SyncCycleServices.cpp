/*
 * Keeps the one process-wide pointer to the sync cycle and turns recount requests into calls on
 * it; with none registered, a request does nothing.
 */
#include "KavoraSync/Database/SyncCycleServices.h"

#include <QAtomicPointer>

namespace {

QAtomicPointer<SyncCycleServices> gShared;

} // namespace

SyncCycleServices *SyncCycleServices::sharedController()
{
    return gShared.loadAcquire();
}

void SyncCycleServices::setSharedController(SyncCycleServices *controller)
{
    // Pairs with the acquiring load above: a thread that sees the pointer also sees what was
    // written to the object before it was registered.
    gShared.storeRelease(controller);
}

void SyncCycleServices::requestBackupRecount(bool onlyWhenRunning)
{
    SyncCycleServices *cycle = sharedController();
    if (!cycle || (onlyWhenRunning && !cycle->isBackupGoingOn()))
        return;
    cycle->SetQueryMainDBforCountBackup(true);
    cycle->GetTotalCountAndTotalSizeOfBackupFiles();
}

void SyncCycleServices::requestRestoreRecount()
{
    SyncCycleServices *cycle = sharedController();
    if (!cycle || !cycle->isRestoreGoingOn())
        return;
    cycle->SetQueryMainDBforCountRestore(true);
    cycle->GetTotalCountAndTotalSizeOfRestoreFiles();
}
