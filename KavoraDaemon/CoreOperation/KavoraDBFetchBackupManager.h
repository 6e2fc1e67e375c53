#pragma once
#include "KavoraCoreOperationManager.h"

#include <QMutex>

#include <atomic>

class KavoraDBFetchBackupProcessFileCreator;

// The manager of online backups of deduplicated accounts (server type 1)
// that take their lists from the backup-set file database instead of a
// fresh walk: enumeration has already written every file of the set there
// with its content id and backup status. The manager lets its list creator
// page the pending rows into engine lists, starts an engine on each list as
// it is written, counts the rows already backed up as in sync, and
// completes the operation once lists and engines are done. The engines'
// done lines reach the account's database updater through the base, which
// marks the files backed up.
//
// The start runs on the operation's thread, which also runs the list
// creator; engine-pool reports come on the pool's threads. Completion runs
// once, whichever end reaches it first.
class KavoraDBFetchBackupManager : public KavoraCoreOperationManager
{
public:
    KavoraDBFetchBackupManager() = default;

    void startOperationExecutionWithDetails(const QVariantMap &details) override;
    bool initializeBackupOperation();
    void cancelOperation() override;

    // ---- list creator
    void didCompleteFileListCreationWithDetails(const QVariant &details) override;
    void showProgressUIForRecords(const QVariant &records, const QVariant &cummulativeStatics) override;
    void updateSyncFilesCount(const QVariant &record) override;

    // ---- engine pool
    void enginesControllerDidCompleteAllEnginesProcessing() override;

private:
    void initializeEngineFileCreator();
    bool initalSetUpForBackupProcess();
    void startEngineFilesCreation();
    // Moves the synced files counted from the database into the engines'
    // synced count, once.
    void takeSyncedFromDatabase();
    void completeOperationProcessing();
    void completeOperation();

    std::shared_ptr<KavoraDBFetchBackupProcessFileCreator> mCreator;
    quint64 mNonSyncFileCount = 0;
    std::atomic<bool> mCompleted{false};
};
