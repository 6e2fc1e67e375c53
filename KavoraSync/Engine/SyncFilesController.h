#pragma once
#include "KavoraSync/Database/SyncQueueWriter.h"

class KVSDBSyncInputManger;

// The watcher side's queue writer: the event database updater hands it the
// paths of its upload and download queries, and the out-of-box folders'
// watchers their changes, and it writes them into the sync queues (as queue
// entry files, through the queue manager's flush thread), where the sync
// cycle reads them.
class SyncFilesController : public SyncQueueWriter
{
public:
    explicit SyncFilesController(KVSDBSyncInputManger *queues) : mQueues(queues) {}

    void addBackupFiles(const QString &path) override;
    void addRestoreFiles(const QVariantMap &entry) override;
    // Out-of-box changes by full path: a file changed or made ("7"), a
    // deletion ("8"), a rename ("9", {"OriginalPath", "RenamedPath"}), a new
    // folder ("10").
    void addOBBackupFiles(const QString &path);
    void addOBFilesToDelete(const QString &path);
    void addOBRenamedFiles(const QVariantMap &record);
    void addOBDirectory(const QString &path);
    bool transferResultsAwaitMerge() override;
    QSet<QString> transferResultsOnTheirWay() override;

private:
    KVSDBSyncInputManger *mQueues;
};
