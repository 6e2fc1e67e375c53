#pragma once
#include "KavoraSync/Database/SyncAnswerBell.h"
#include "KavoraSync/Database/SyncQueueWriter.h"
#include "KavoraSync/Database/SyncWaitingNotice.h"
#include "KavoraSync/Shell/SupportFilePaths.h"

#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class KVSDBSyncInputManger;

// The watcher side's queue writer. The local watcher, the event database
// updater and the out-of-box folders' watchers hand it paths and records;
// its own thread writes them out as queue entry files (uploads "1", local
// deletions "2" and renames "3" in the order they happened, downloads "4",
// new folders "6", the out-of-box kinds "7" to "10"), where the sync cycle
// reads them through the queue manager. On the way it tells the file manager
// which files wait for sync ("FilessyncListGot").
//
// The thread wakes every tick interval, and soon after an entry is queued;
// a burst of entries (a query of thousands of files) goes into one file.
//
// Every set has its own lock, held only to add an entry, to take all entries
// or to put back those that could not be written; no file is written under
// a lock and no two set locks are held at once.
class SyncFilesController : public SyncQueueWriter
{
public:
    // queues: the reader end, asked about transfer results on their way.
    // tickSeconds: the pause between ticks when nothing is queued.
    explicit SyncFilesController(KVSDBSyncInputManger *queues, double tickSeconds = 2.0);
    ~SyncFilesController() override;
    SyncFilesController(const SyncFilesController &) = delete;
    SyncFilesController &operator=(const SyncFilesController &) = delete;

    // The user pair whose queue folders this writer fills.
    void initWithConsoleUser(const QString &consoleUser, const QString &syncUser);

    // ---- the thread
    // reset: the thread (re)starts, dropping the upload, download and
    // new-folder entries not yet written (deletions, renames and the
    // out-of-box entries are kept), and the folders are prepared again.
    // Without reset the thread ends after one last tick, which writes what
    // was queued until then. Either way the call returns once it is done:
    // an entry queued afterwards belongs to the new thread.
    void stopSyncFilesOperationWithReset(bool reset);
    bool isThreadRunning() const;
    // One tick: everything queued goes into its files. The thread runs it;
    // tests call it directly.
    void timerFireMethod();

    // ---- entries
    void addBackupFiles(const QString &path) override;
    // A deletion by full or relative path; kept relative to the sync root.
    void addDeleteFiles(const QString &path);
    // {"OriginalPath", "RenamedPath"}, relative to the sync root.
    void addRenamedFiles(const QVariantMap &record);
    void addRestoreFiles(const QVariantMap &entry) override;
    void addDirectory(const QString &path);
    // Out-of-box changes by full path: a file changed or made ("7"), a
    // deletion ("8"), a rename ("9", {"OriginalPath", "RenamedPath"}), a new
    // folder ("10"). The reader settles each path by what is on disk when it
    // reads, so the kinds need no order among themselves.
    void addOBBackupFiles(const QString &path);
    void addOBFilesToDelete(const QString &path);
    void addOBRenamedFiles(const QVariantMap &record);
    void addOBDirectory(const QString &path);
    // The upload, download and new-folder entries not yet written are
    // dropped: the engine's next query and walk find them again. Deletions
    // and renames stay, as nothing would find them again.
    void clearSyncFiles();
    // Out-of-box folders left the list: the out-of-box entries still in
    // memory whose path the caller names as theirs are dropped (a rename
    // when both its names are), the others stay where they are, and none is
    // written until setOBFileWritingFlag(true) (those queued meanwhile wait
    // in memory). Returns the paths dropped (both names of a rename).
    QStringList clearOBSyncFiles(const std::function<bool(const QString &path)> &removed);
    void setOBFileWritingFlag(bool write);
    // A change of the folders left out of sync is being applied: the upload
    // and download entries still in memory under the folders leaving sync
    // (named by the caller, relative to the sync root) are dropped, and
    // none is written until setShouldWriteSyncFiles(true); those queued
    // meanwhile wait in memory, as nothing would find them again.
    void clearBackupRestoreSyncFiles(const std::function<bool(const QString &relativePath)> &leftOut);
    void setShouldWriteSyncFiles(bool write);

    // Upload entries written into queue files since the last reset (the
    // main query's answer, and what the walks and the watcher queued); the
    // trace tells it with each upload file.
    qint64 backupFilesCount() const { return mBackupFilesCount; }
    void resetBackupCount();

    // ---- what is still in memory
    // Upload entries handed over that are not in queue files yet: the
    // files will show them.
    bool backupEntriesWaiting() const;
    // Deletions or renames are still in memory or being written: the event
    // files do not show them yet.
    bool daemonEventsUnpublished() const;

    // Told (on the writer's thread) after a tick wrote queue files the cycle
    // reads, so that it acts on them now rather than at its next tick. An
    // empty handler (set when the cycle stops) tells nobody.
    void setQueuesWrittenHandler(std::function<void()> handler);
    // Told (on the database updater's thread) the database's answer to the
    // query of the files waiting for upload, before its entries are queued
    // here. An empty handler tells nobody.
    void setMainQueryFinishedHandler(std::function<void()> handler);
    void mainDBQueryFinished(const QStringList &paths) override;
    // Rung each time the upload entries left their set (written to their
    // queue file, or cleared), so that a waiter for backupEntriesWaiting()
    // is told at once; null rings nothing.
    void setAnswerBell(SyncAnswerBell *bell);
    // While one lives, entries its thread queues wake nobody: the cycle puts
    // back what must wait for a later tick (a deletion waiting for a
    // listing, a run that failed), which would otherwise wake it at once and
    // again.
    class QuietAdds
    {
    public:
        QuietAdds();
        ~QuietAdds();
        QuietAdds(const QuietAdds &) = delete;
        QuietAdds &operator=(const QuietAdds &) = delete;
    };
    // How long a queued entry waits for more before its tick runs.
    static constexpr double kCoalesceSeconds = 0.05;

    bool transferResultsAwaitMerge() override;
    QSet<QString> transferResultsOnTheirWay() override;

private:
    void setSyncFiles();
    void createSyncFilesDir();
    void timerFireThread(const QString &consoleUser);
    void wakeSoon();
    // Appends under the set's lock, then wakes the thread.
    template<typename Collection, typename Entry>
    void queueEntry(QMutex &lock, Collection &collection, const Entry &entry);
    bool hasEntries() const;
    QString syncRoot() const;
    // Codes "1" (uploads) and "6" (new folders).
    void writeFilesEntryAtPath(const QString &code);
    // The deletions and renames, each run of one kind its own files.
    void writeFilesEntryAtGeneralPathWithArray();
    void WriteRestoreFilesEntry();
    // The size of the upload list just written (code "1"), as the newest
    // file of the count folder; the older counts go, so the folder holds one.
    void writeEventsCount(qsizetype count, const QString &code);
    // The thread's end, on the thread.
    void didThreadEnded(const QString &consoleUser);
    void writeOBFiles();
    void ringAnswerBell();

    KVSDBSyncInputManger *mQueues;
    const double mTickSeconds;
    SupportFilePaths mPaths;
    // mPaths is under mStartLock. The folders are set by createSyncFilesDir
    // before the thread starts, and read by the writer's thread (and by
    // tests calling a tick) only.
    QString pathToBackupFiles, pathToDaemonEventPaths, pathToRestoreFiles, pathToCreateDirCollection, pathToBackupCount;
    QString pathToOBBackupFiles, pathToOBDeleteFiles, pathToOBRenameFiles, pathToOBCreateDir;

    mutable QMutex mBLock, mDLock, mReLock, mDirLock, mOBQLock;
    QStringList backupFilesCollection;  // under mBLock
    bool backupEntriesInFlight = false; // under mBLock
    // Deletions (a path) and renames (a record) in the order they happened:
    // the server must hear of them in that order. Under mDLock.
    QVariantList mEventsListArray;
    bool isAnyEventReadInProgress = false; // under mDLock
    QVariantList restoreFilesCollection;   // under mReLock
    QStringList createDirCollection;       // under mDirLock
    // Under mOBQLock.
    QStringList OBBackupFilesCollection, OBDeleteFilesCollection, OBCreateDirCollection;
    QVariantList OBRenameFilesCollection;
    std::atomic<bool> shouldWriteOBFiles{true};
    std::atomic<bool> shouldWriteSyncFiles{true};
    std::atomic<qint64> mBackupFilesCount{0};
    // The files waiting for upload still to be told to the file manager.
    SyncWaitingNotice mWaitingNotice;

    QMutex mHandlerLock;
    std::function<void()> mQueuesWritten; // under mHandlerLock
    std::function<void()> mMainQueryFinished; // under mHandlerLock
    SyncAnswerBell *mAnswerBell = nullptr; // under mHandlerLock

    // The thread: mSFCThread is started and joined only by the caller of
    // stopSyncFilesOperationWithReset (one at a time, under mStartLock);
    // the flags below are under mThreadLock.
    std::mutex mStartLock;
    std::thread mSFCThread;
    mutable std::mutex mThreadLock;
    std::condition_variable mWake;
    std::atomic<bool> mWakeWanted{false};
    bool mCancelled = false;
    // Whether the ending thread writes what was queued (a stop) or leaves
    // it to the restart.
    bool mLastTick = true;
    bool mRunning = false;
};
