#pragma once
#include <QMutex>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

class DataBaseController;
class KVServerDatabaseController;
class OperationQueue;

// Carries what a backup of a deduplicating account learns about each file it
// uploads or links (content id, version, full-path seek id) into the account
// mirror, so that later backups find content the account already holds.
// While the mirror is missing, uploads go to the checksum table of the file
// database instead, where this run's own links find them.
//
// Records wait in memory and are written 100 at a time on queues of their
// own: the engines never wait for a database, and the mirror is opened once
// per batch rather than once per file. One updater per account and profile,
// kept by UserDS; it outlives the backups it serves.
class KVServerDatabaseUpdater
{
public:
    static constexpr qsizetype kBatchSize = 100;
    using MirrorSource = std::function<std::shared_ptr<KVServerDatabaseController>()>;
    using DatabaseSource = std::function<std::shared_ptr<DataBaseController>()>;

    // isMirrorPresent defaults to whether the account mirror is downloaded.
    KVServerDatabaseUpdater(const QString &userName, const QString &profileName, MirrorSource mirror,
                            DatabaseSource database, std::function<bool()> isMirrorPresent = {});
    ~KVServerDatabaseUpdater();
    KVServerDatabaseUpdater(const KVServerDatabaseUpdater &) = delete;
    KVServerDatabaseUpdater &operator=(const KVServerDatabaseUpdater &) = delete;

    QString userName() const { return mUserName; }
    QString profileName() const { return mProfileName; }

    // A backup starts: nothing counted, not completed.
    void startServerDBWatcher();
    // {"FILE_PATH", "CHECKSUM", "FULLPATH_SEEKID", "VERSION", "SOFT_LINK"}
    // of a file the run uploaded, or linked to content the account holds.
    void addBackupRecords(const QVariantMap &record);
    void addLinkRecords(const QVariantMap &record);
    bool hasPendingBackupRecords();
    // Hands on the backup records that wait for a full batch.
    void completePedingBackupRecordsUpdates();
    bool isBackupUpdatesRunning() const;
    bool isDBUpdateRunning() const;
    // The backup has ended: every waiting record is handed on; backup
    // records that find no mirror from now on are dropped.
    void setCompletionStatus();
    // Queues the end-of-run clean-up of the file database: the checksum
    // table is emptied and files still pending may be linked next time.
    void updateMasterDBOnBackupCompletion();
    // Hands on the waiting backup records and returns once every backup
    // batch handed on so far is written, so that a look-up sees them all.
    void settleBackupUpdates();
    // Returns once all three queues are idle.
    void waitForAllUpdates();

private:
    void updateBackupRecordsIntoServerDB(const QVariantList &batch);
    void updateLinkRecordsIntoServerDB(const QVariantList &batch);
    // Counts what the mirror took; answers whether it took the batch.
    bool writeIntoMirror(const QVariantList &batch);
    void handOnBackupRecords();
    void handOnLinkRecords();
    bool mirrorPresent() const;
    static void trace(const QString &text);

    const QString mUserName;
    const QString mProfileName;
    const MirrorSource mMirror;
    const DatabaseSource mDatabase;
    const std::function<bool()> mIsMirrorPresent;
    QMutex mDbUpdateLock;   // backupRecords
    QMutex mLinkUpdateLock; // linkRecords
    QVariantList mBackupRecords;
    QVariantList mLinkRecords;
    std::atomic<bool> mDidComplete{false};
    std::atomic<qint64> mUpdateCount{0};
    std::unique_ptr<OperationQueue> mBackupUpdateQueue;
    std::unique_ptr<OperationQueue> mLinkUpdateQueue;
    std::unique_ptr<OperationQueue> mMasterDBUpdates;
};
