#include "SyncFilesController.h"

#include "KVSDBSyncInputManger.h"

void SyncFilesController::addBackupFiles(const QString &path)
{
    mQueues->addBackupFiles(path);
}

void SyncFilesController::backupFilesHandedOver()
{
    mQueues->flushSoon();
}

void SyncFilesController::addRestoreFiles(const QVariantMap &entry)
{
    mQueues->addRestoreFiles(entry);
}
