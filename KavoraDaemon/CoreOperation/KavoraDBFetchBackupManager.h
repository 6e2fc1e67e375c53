#pragma once
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationManager.h"

#include <QMutex>
#include <QSet>

#include <atomic>

class KavoraDBFetchBackupProcessFileCreator;
class KVServerDatabaseUpdater;
class OperationQueue;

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
// Deduplicating accounts (account type 1) link instead of uploading again
// what the account holds: the creator writes link lists beside the upload
// lists, the pool runs them on the link engines
// (KavoraLinkOperationHandler), and each done file goes to the account's
// mirror updater (KVServerDatabaseUpdater), which writes it in batches into
// the account mirror, or into the file database's checksum table while no
// mirror is there, so that later files with the same content link to it.
// Once every engine is idle the creator links the files that waited for
// this run's uploads, after the updater has written them.
// Files whose link fails are uploaded in batches instead. When the one
// upload of a content fails, another file with that content is sent in its
// place (second match), one per content, so the files waiting for that
// content have a copy to link to.
//
// Accounts without deduplication (server type 0) take the same road over
// rows of plain paths: the backup first replaces the profile's walk by a
// fresh one into the emptied file database, pages the rows while that walk
// writes them, and counts what the walk leaves out as failed.
//
// Rows the account already holds are counted as in sync one by one on a
// queue of their own, and each is shown as the file in progress until the
// engines report their first output, so a run with little to send still
// shows what it goes through.
//
// The start runs on the operation's thread, which also runs the list
// creator; engine-pool reports come on the pool's threads. Completion runs
// once, whichever end reaches it first.
class KavoraDBFetchBackupManager : public KavoraCoreOperationManager
{
public:
    KavoraDBFetchBackupManager();
    // Waits for the failed-upload jobs still running.
    ~KavoraDBFetchBackupManager() override;

    void startOperationExecutionWithDetails(const QVariantMap &details) override;
    bool initializeBackupOperation();
    void cancelOperation() override;

    // ---- list creator
    void didCompleteFileListCreationWithDetails(const QVariant &details) override;
    void showProgressUIForRecords(const QVariant &records, const QVariant &cummulativeStatics) override;
    void updateSyncFilesCount(const QVariant &record) override;
    // Counts one row the account holds as in sync and, while no engine has
    // reported output, shows it as the file in progress.
    void showSyncProgressWithDetails(const QVariantMap &record);
    // Waits until every queued row is counted and shown.
    void completeSyncQueueOperations();

    // ---- engine pool
    void enginesControllerDidCompleteAllEnginesProcessing() override;

    // ---- links
    void addBackupDetailsToAccountDBUpdater(const QVariantMap &progress) override;
    void completePedingBackupRecordsUpdates() override;
    void didCreateLinkFileWithIndex(quint64 index, const QVariant &cummulativeStatics, const QVariant &fileName) override;
    void didCompleteLinkFileCration() override;
    bool allEnginesLaunchedAnWaiting() override;
    bool didFinishEveryConsideredFile(quint64 considered) override;
    void startLinkFileGeneration() override;
    bool shouldStartLinkFileGeneration() override;
    bool isLinkFileListGenerationTriggered() override;
    void didSendToCollectLinkFailedDetails(const QVariantList &records) override;
    bool hasPendingLinkFailedFilesOperation() override;
    void completePendingLinkFailedFilesBackupOperation() override;
    void startBackupforLinkFailedFiles();
    // Batches of link-failed files: 2000 waiting start one; it takes 4000
    // when that many wait, else 2000, else all.
    static qsizetype linkFailedBatchSize(qsizetype waiting);

    // ---- failed uploads of deduplicated content
    void addBackedupFailedFileToDBManager(const QVariantMap &record) override;
    void updateAndFetchSecondMatchingFileDetailsFromMainDBWithChecksum(const QVariantMap &record);
    bool hasPendingFailedFilesOperation() override;
    void completePendingFailedFilesBackupOperations() override;
    void didCompleteErrorFilesCration() override;

private:
    // What the walk of a server-type-0 backup tells its manager, from the
    // walk's thread; the walk may outlive the manager.
    class WalkReports
    {
    public:
        void setManager(KavoraDBFetchBackupManager *manager);
        void forgetManager();
        void reportFailure(const QString &path, const QString &reason);
        void end() { mEnded = true; }
        bool hasEnded() const { return mEnded; }

    private:
        QMutex mLock;
        KavoraDBFetchBackupManager *mManager = nullptr;
        std::atomic<bool> mEnded{false};
    };

    void initializeEngineFileCreator();
    bool initalSetUpForBackupProcess();
    bool startEnumerationAndDeleteOldDBForStova();
    void removeEnumerationObject();
    void waitForChecksumRun();
    void startEngineFilesCreation();
    // Moves the synced files counted from the database into the engines'
    // synced count, once.
    void takeSyncedFromDatabase();
    void completeOperationProcessing();
    void completeOperation();
    bool isDeduplicating() const;
    void setUpLinking();
    // Every engine is idle once lists are complete: the link-failed uploads,
    // the post-upload links, or the end.
    void proceedWhenEnginesIdle();
    void endLinking();
    // Second matches of a batch; with requeue, the contents without one are
    // looked up again later while lists are still being written.
    void queueFailedBatch(const QStringList &checksums, const QSet<QString> &seekIds, bool requeue);
    void queueFailedJob(std::function<void()> job);

    // Walks the rows the account holds, one page after the other.
    const std::unique_ptr<OperationQueue> mSyncProgressQueue;
    std::shared_ptr<KavoraDBFetchBackupProcessFileCreator> mCreator;
    const std::shared_ptr<WalkReports> mWalk = std::make_shared<WalkReports>();
    quint64 mNonSyncFileCount = 0;
    // This backup started a checksum run over rows without one.
    bool mWaitsForChecksumRun = false;
    std::atomic<bool> mCompleted{false};
    QString mLinkFolder;
    std::shared_ptr<KVServerDatabaseUpdater> mUpdater;
    QMutex mLockForLinkFailed;
    QVariantList mLinkFailedFileEntries;
    std::atomic<bool> mIsSoftLinkPresent{false};
    QMutex mLockForBackupFailed;
    QStringList mBackupFailedChecksums;
    QSet<QString> mBackupFailedSeekIds;
    std::shared_ptr<OperationQueue> mErrorQueue;
    // Jobs queued and not yet through their work (a job that goes on to
    // completion no longer counts as pending).
    std::atomic<int> mPendingFailedJobs{0};
};
