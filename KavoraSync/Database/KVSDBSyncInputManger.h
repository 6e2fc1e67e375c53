#pragma once
#include "KavoraSync/Shell/SupportFilePaths.h"
#include "KavoraSync/Database/SyncFileRecord.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// The sync side's queue manager. It reads the queue entry files for the sync
// cycle (uploads "1", local deletions "2", renames "3", downloads "4", push
// notices "5", new folders "6", the out-of-box kinds "7" to "10") and marks
// what it read; the watcher side's writer (SyncFilesController) writes them,
// all but the push-notice marks, which this manager's flush thread writes.
// It also collects transfer results and other database changes, which each
// flush pass writes into the sync database as journals.
//
// Every collection has its own lock, held only to add an entry or to take
// all entries; entries that could not be written are put back.
class KVSDBSyncInputManger
{
public:
    // The one manager of the process.
    static KVSDBSyncInputManger *sharedManager();

    // passInterval: the pause between flush passes.
    explicit KVSDBSyncInputManger(double passInterval = 2.0);
    ~KVSDBSyncInputManger();
    KVSDBSyncInputManger(const KVSDBSyncInputManger &) = delete;
    KVSDBSyncInputManger &operator=(const KVSDBSyncInputManger &) = delete;

    // ---- lifecycle and settings
    void initializeAppSupportFilePaths(const QString &consoleUser, const QString &syncUser);
    void startDBSyncInput();
    // The flush thread ends after its next pass that finds nothing to write;
    // waitForEnd blocks until it has.
    void stopDBSyncInput(bool waitForEnd = false);
    bool isDBThreadRunning() const;
    void setReinitializeState(bool state);
    void setShouldReturnBackupEntries(bool flag);
    bool shouldReturnBackupEntries() const;
    void setShouldReturnOBBackupEntries(bool flag);
    bool shouldReturnOBBackupEntries() const;
    // How long a wake waits for more results before its pass runs.
    static constexpr double kCoalesceSeconds = 0.05;

    // ---- queue entries (the watcher side's go through SyncFilesController)
    void addNotificationFilesInfo(const QVariant &unused = QVariant());

    // ---- database results
    // Relative path -> "Backup" (transferred, now in sync) or the server's
    // reference id (waits for download). A "Backup" entry is taken as the
    // file's state at this call; the row is marked in sync only while the
    // file is still in that state.
    void addFileToUpdate(const QVariantMap &results);
    // A transferred file with the state the transfer read (for an upload,
    // the state when it began), the server's id and version of what it sent
    // (may be empty): marked in sync only if unchanged since; id and version
    // are recorded either way.
    void addTransferredFile(const QString &relativePath, const SyncFileRecord &transferredState,
                            const QString &refId = QString(), const QString &serverVersion = QString());
    void addToUpdateRefID(const QVariantMap &refIds);
    // A transfer run ended: its results go into a journal now, not at the
    // next pass. An engine stopped in between would forget the copies it
    // sent or fetched, and take the server's copy of such a file, after a
    // local edit, for another computer's change.
    void writeResultsSoon();
    // The results handed over before the call are in a journal on disk on
    // return (true), after a pass of the flush thread begun since; false
    // when that thread is not running or ended first, the results kept.
    bool writeResultsNow();
    // Transferred files whose results have not reached the database yet
    // (kept, being written, or in a journal that waits for the merge): its
    // rows still have them waiting for upload.
    QSet<QString> resultsOnTheirWay();
    // Of those, some are in a closed journal the merge has not taken yet.
    bool resultJournalsWaiting();
    void addFileToDelete(const QString &path);
    void addFileToRename(const QVariantMap &record);
    void addFileToBackup(const QString &path);
    void addDedupCheksumUpdateList(const QVariantMap &record);
    void addOBFileToBackup(const QString &path);
    void deleteFileEntryFromRDDB(const QString &path);
    void clearDBEntries();

    // ---- readers and checks
    // Code "1", "6", "7", "8", "10", "11": QStringList of lines; "4":
    // QVariantMap; "5": QVariantList of marks; "9": QVariantList of rename
    // records; other codes an empty list.
    QVariant readFileFor(const QString &code);
    // {kind: entries} of the leading run of event files of one kind, or an
    // empty map.
    QVariantMap parseEventsToGetEventSets();
    // The paths of the deletions the event files hold, unread (the files
    // stay as they are).
    QSet<QString> queuedDeletions() const;
    // The old names of the renames the event files hold, unread.
    QSet<QString> queuedRenames() const;
    // The unread event files of one kind ("delete", "rename"), in order.
    QStringList pendingEventFiles(const QString &kind) const;
    bool doesIPFileAvailableFor(const QString &code);
    bool CheckIfBackupFilesPendingBool();
    bool CheckIfDedupBackupFilesPendingBool();
    bool CheckForRestoreFiles();
    bool CheckIfAnyRenameDeleteOrCreateDirOccured();
    QStringList CheckifAnyRestoreFilesPending();
    QString getPathToBackupFiles() const;
    QString getPathToDeleteFiles() const;
    QString getPathToCreateDirCollection() const;

    // ---- cleaning
    void deleteFileFor(const QString &code, bool onlyRedItems);
    // The same for the out-of-box folders, codes "7" to "10".
    void deleteOBFileFor(const QString &code, bool onlyReadItems);
    void removeDotRestoreFilesFolderContent();
    void ClearRestorePendingSet();

    // ---- database look-ups
    QString getFilePathforRefID(const QString &refId);
    bool ChekSameCheckSumFileExistForRestoreFromLocally(const QString &checksum, const QString &filePath,
                                                        qint64 fileSize, const QString &refId);

    // One flush pass: the push-notice marks out, database results in. True when a
    // database batch ran. The flush thread runs it; tests call it directly.
    bool flushPass();

private:
    struct PendingResult
    {
        bool transferred = false;
        SyncFileRecord state;
        QString refId;
        QString serverVersion;
    };

    void setFolderPaths();
    QString folderForCode(const QString &code) const;
    QString syncRoot() const;
    QString syncUser() const;
    void flushThread();
    bool hasPendingResults() const;
    // Results wait: the flush thread runs its pass soon.
    void flushSoon();

    // queue files
    void writeNotificationMarks();
    QVariantList readRenameQueue(const QString &folder);
    QStringList readLineQueue(const QString &folder);
    QVariantMap readRestoreQueue(const QString &folder);
    QVariantList readNotificationQueue(const QString &folder);
    QStringList boundedNames(const QString &folder) const;
    bool folderHoldsPending(const QString &folder, bool skipReadMarks = false) const;

    // database batches
    bool runDatabaseBatches();
    // Under mUDBLock.
    void forgetMergedResultJournals();
    // Gives back the journal the results went into.
    QString threadToUpDateBackedUpFiles(const QHash<QString, PendingResult> &results);
    void threadToUpDateRefID(const QVariantMap &refIds);
    void threadToUpDateDedupChekSum(const QList<QVariantMap> &records);
    void threadToUpDateDeleteFiles(const QStringList &paths);
    void threadToUpDateRenameFiles(const QList<QVariantMap> &records);
    void threadToUpDateBackupFiles(const QStringList &paths);
    void threadToUpDateOBBackupFiles(const QStringList &paths);

    SupportFilePaths appSupportFilePaths;
    QString pathToBackupFiles, pathToDedupBackupFiles, pathToDaemonEventPaths, pathToRestoreFiles,
        pathToNotificationFiles, pathToCreateDirCollection, pathToUpdate;
    QString pathToOBBackupFiles, pathToOBDeleteFiles, pathToOBRenameFiles, pathToOBCreateDir;

    mutable QMutex mNLock;
    QList<QByteArray> notificationFilesCollection;

    mutable QMutex mUDBLock, URDBLock, mDDBLock, mRDBLock, mBDBLock, dedupChsumUpdateLock, mOBBLock, mRemoveEFRDDB;
    QHash<QString, PendingResult> mFilesToUpdate;
    // Under mUDBLock: the results of the batch being written, and those of
    // the journals written since, until the merge has taken each.
    QSet<QString> mResultsBeingWritten;
    struct ResultJournal
    {
        QString file;
        QSet<QString> paths;
    };
    QList<ResultJournal> mResultJournals;
    QVariantMap mFilesToUpdateRefID;
    QStringList mFilesToDelete;
    QList<QVariantMap> mFilesToRename;
    QStringList mFilesToBackup;
    QList<QVariantMap> mDedupCheksumUpdateList;
    QStringList mOBFilesToUpdateBackup;
    QSet<QString> mRemoveEntryFromRDDB;

    bool mShouldReturnBackupEntries = true;
    bool mShouldReturnOBBackupEntries = true;
    // Set by the cycle's thread, read by the flush thread.
    std::atomic<bool> reinitialiseState{false};
    QStringList restoreSetPending;
    QDateTime restoreDirLMD;

    double mPassInterval;
    std::thread mSFCThread;
    std::mutex mThreadLock;
    std::condition_variable mWake;
    std::atomic<bool> mFlushWanted{false};
    // Under mThreadLock: the flush passes begun and the last one ended.
    quint64 mPassesBegun = 0;
    quint64 mPassesEnded = 0;
    std::condition_variable mPassEnded;
    bool mCancelled = false;
    bool isDBThreadRunningFlag = false;
};
