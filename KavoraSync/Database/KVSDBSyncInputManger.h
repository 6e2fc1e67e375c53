#pragma once
#include "KavoraSync/Database/SyncAnswerBell.h"
#include "KavoraSync/Database/SyncWaitingNotice.h"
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
#include <functional>
#include <mutex>
#include <thread>

// The sync side's queue manager. It collects queue entries in memory and its
// flush thread writes them out as queue entry files (uploads "1", local
// deletions "2", renames "3", downloads "4", push notices "5", new folders
// "6"); it reads queue files for the sync cycle and marks what it read; and
// it collects transfer results and other database changes, which each flush
// pass writes into the sync database as journals.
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
    void startDBSyncInput(bool clear);
    // The flush thread ends after its next pass that finds nothing to write;
    // waitForEnd blocks until it has.
    void stopDBSyncInput(bool waitForEnd = false);
    bool isDBThreadRunning() const;
    void setReinitializeState(bool state);
    void setShouldReturnBackupEntries(bool flag);
    bool shouldReturnBackupEntries() const;
    void setShouldReturnOBBackupEntries(bool flag);
    bool shouldReturnOBBackupEntries() const;
    // Told (on the flush thread) after a pass wrote queue files the cycle
    // reads (uploads, deletions and renames, downloads, new folders), so
    // that it acts on them now rather than at its next tick. An empty
    // handler (set when the cycle stops) tells nobody.
    void setQueuesWrittenHandler(std::function<void()> handler);
    // Rung each time the upload entries left their collection (written to
    // their queue file, or cleared), so that a waiter for
    // backupEntriesWaiting() is told at once; null rings nothing.
    void setAnswerBell(SyncAnswerBell *bell);
    // While one lives, entries its thread queues wake nobody: the cycle puts
    // back what must wait for a later pass (a deletion waiting for a
    // listing, a run that failed), which would otherwise wake it at once
    // and again.
    class QuietAdds
    {
    public:
        QuietAdds();
        ~QuietAdds();
        QuietAdds(const QuietAdds &) = delete;
        QuietAdds &operator=(const QuietAdds &) = delete;
    };
    // How long a queue entry waits for more before its pass runs: a burst
    // of entries (a query of thousands of files) goes into one file.
    static constexpr double kCoalesceSeconds = 0.05;

    // ---- queue entries
    void addBackupFiles(const QString &path);
    void addDeleteFiles(const QString &path);
    void addRenamedFiles(const QVariantMap &record);
    void addRestoreFiles(const QVariantMap &entry);
    void addNotificationFilesInfo(const QVariant &unused = QVariant());
    void addDirectory(const QString &path);
    // Out-of-box entries, by full path: "7" a file changed or made, "8" a
    // deletion, "9" a rename ({"OriginalPath", "RenamedPath"}), "10" a new
    // folder; each kind goes into the queue folder of its code. The reader
    // settles each path by what is on disk when it reads, so the kinds need
    // no order among themselves.
    void addOBBackupFiles(const QString &path);
    void addOBFilesToDelete(const QString &path);
    void addOBRenamedFiles(const QVariantMap &record);
    void addOBDirectory(const QString &path);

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
    // Deletions or renames are still in memory or being written: the event
    // files do not show them yet.
    bool daemonEventsUnpublished() const;
    bool doesIPFileAvailableFor(const QString &code);
    bool CheckIfBackupFilesPendingBool();
    // Upload entries handed over that are not in queue files yet: the
    // files will show them.
    bool backupEntriesWaiting() const;
    bool CheckIfDedupBackupFilesPendingBool();
    bool CheckForRestoreFiles();
    bool CheckIfAnyRenameDeleteOrCreateDirOccured();
    bool CheckForRestoreFilesInMemory();
    QStringList CheckifAnyRestoreFilesPending();
    int restoreSetWhichWritingToFile();
    int restoreFileCollection();
    QString getPathToBackupFiles() const;
    QString getPathToDeleteFiles() const;
    QString getPathToCreateDirCollection() const;

    // ---- cleaning
    void deleteFileFor(const QString &code, bool onlyRedItems);
    // The same for the out-of-box folders, codes "7" to "10".
    void deleteOBFileFor(const QString &code, bool onlyReadItems);
    void clearSyncFiles();
    void clearForSelectiveSync();
    void removeDotRestoreFilesFolderContent();
    void ClearRestorePendingSet();

    // ---- database look-ups
    QString getFilePathforRefID(const QString &refId);
    bool ChekSameCheckSumFileExistForRestoreFromLocally(const QString &checksum, const QString &filePath,
                                                        qint64 fileSize, const QString &refId);

    // One flush pass: queue files out, database results in. True when a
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
    // An entry was queued: the flush thread runs its pass soon.
    void flushSoon();
    template<typename Collection, typename Entry>
    void queueEntry(QMutex &lock, Collection &collection, const Entry &entry)
    {
        {
            QMutexLocker locker(&lock);
            collection.append(entry);
        }
        flushSoon();
    }
    bool hasQueueEntries() const;

    // queue files
    void writeLineFiles(const QString &code);
    void writeRestoreLists();
    void writeDaemonEvents();
    void writeNotificationMarks();
    void writeOBQueues();
    // The file manager marks the full paths as waiting for sync.
    void tellFileManagerWaiting(const QStringList &fullPaths, qsizetype notGiven = 0);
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

    mutable QMutex mBLock, mDLock, mReLock, mNLock, mDirLock;
    QStringList backupFilesCollection;
    bool backupEntriesInFlight = false; // under mBLock
    // Deletions (a path) and renames (a record) in the order they happened:
    // the server must hear of them in that order.
    QVariantList daemonEventsCollection;
    bool daemonEventsInFlight = false;
    QVariantList restoreFilesCollection;
    QList<QByteArray> notificationFilesCollection;
    QStringList createDirCollection;
    QVariantList restoreWritingToFileSet;
    // The out-of-box queue sets, under mOBQLock.
    mutable QMutex mOBQLock;
    QStringList OBBackupFilesCollection, OBDeleteFilesCollection, OBCreateDirCollection;
    QVariantList OBRenameFilesCollection;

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
    // The files waiting for upload still to be told to the file manager.
    SyncWaitingNotice mWaitingNotice;
    QStringList mFilesToDelete;
    QList<QVariantMap> mFilesToRename;
    QStringList mFilesToBackup;
    QList<QVariantMap> mDedupCheksumUpdateList;
    QStringList mOBFilesToUpdateBackup;
    QSet<QString> mRemoveEntryFromRDDB;

    bool mShouldReturnBackupEntries = true;
    bool mShouldReturnOBBackupEntries = true;
    bool reinitialiseState = false;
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
    QMutex mHandlerLock;
    std::function<void()> mQueuesWritten;
    SyncAnswerBell *mAnswerBell = nullptr; // under mHandlerLock
    void ringAnswerBell();
    bool mCancelled = false;
    bool isDBThreadRunningFlag = false;
};
