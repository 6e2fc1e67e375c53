#pragma once
#include "KavoraSync/Database/SyncQueueWriter.h"

class KVSDBSyncInputManger;

// The watcher side's queue writer: the event database updater hands it the
// paths of its upload and download queries, and it writes them into the sync
// queues (as queue entry files, through the queue manager's flush thread),
// where the sync cycle reads them.
class SyncFilesController : public SyncQueueWriter
{
public:
    explicit SyncFilesController(KVSDBSyncInputManger *queues) : mQueues(queues) {}

    void addBackupFiles(const QString &path) override;
    void addRestoreFiles(const QVariantMap &entry) override;
    bool transferResultsAwaitMerge() override;
    QSet<QString> transferResultsOnTheirWay() override;

private:
    KVSDBSyncInputManger *mQueues;
};
