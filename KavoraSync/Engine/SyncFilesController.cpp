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

bool SyncFilesController::transferResultsAwaitMerge()
{
    return mQueues->resultJournalsWaiting();
}

QSet<QString> SyncFilesController::transferResultsOnTheirWay()
{
    return mQueues->resultsOnTheirWay();
}
