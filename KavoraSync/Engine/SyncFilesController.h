#pragma once
#include "SyncQueueWriter.h"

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
    void waitForTransferResults() override;
    // The longest such wait: a run's results go into a journal within a
    // flush pass of its end, a few hundred milliseconds for thousands of
    // files on a loaded machine.
    static constexpr int kResultsWaitMs = 1000;

private:
    KVSDBSyncInputManger *mQueues;
};
