/*
 * Passes each call straight on to the one queue object given at construction and keeps no other
 * state; that object is not owned here, so it must outlive this one.
 */
#include "KavoraSync/Engine/SyncFilesController.h"

#include "KavoraSync/Database/KVSDBSyncInputManger.h"

void SyncFilesController::addBackupFiles(const QString &path)
{
    mQueues->addBackupFiles(path);
}

void SyncFilesController::addRestoreFiles(const QVariantMap &entry)
{
    mQueues->addRestoreFiles(entry);
}

void SyncFilesController::addOBBackupFiles(const QString &path)
{
    mQueues->addOBBackupFiles(path);
}

void SyncFilesController::addOBFilesToDelete(const QString &path)
{
    mQueues->addOBFilesToDelete(path);
}

void SyncFilesController::addOBRenamedFiles(const QVariantMap &record)
{
    mQueues->addOBRenamedFiles(record);
}

void SyncFilesController::addOBDirectory(const QString &path)
{
    mQueues->addOBDirectory(path);
}

bool SyncFilesController::transferResultsAwaitMerge()
{
    // Asked of the queues anew each time, nothing being kept here, so two calls in a row may
    // answer differently.
    return mQueues->resultJournalsWaiting();
}

QSet<QString> SyncFilesController::transferResultsOnTheirWay()
{
    return mQueues->resultsOnTheirWay();
}
