#pragma once
#include "KavoraSync/Database/SyncAnswerBell.h"
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>

class DBManagerDelegate;
class KVDatabaseWrapper;
namespace kavora::sync { class DataBaseWrapper; }
class MessageSendingModule;
class QObject;
class QThread;
class SupportFilePaths;
class SyncQueueWriter;

// The event database updater: keeps the user's sync database in step with
// what happens inside the sync folder. The watcher and the folder enumerator
// hand it new and changed files, deletions and renames; on its own thread,
// every interval (3 seconds), it writes them as journals and merges the
// closed journals of the database folder into the master. A change does not
// wait out the interval: it asks for a pass after a short delay that lets a
// burst of changes come together into one journal. It also runs the
// sync controller's queries of the upload and download sets and sends the
// list of items not yet in sync to the file-manager extension and the
// monitor.
//
// Changes are kept in the order they arrived: each run of changes of one kind
// becomes a journal of its own, and journals merge in the order they were
// written, so a delete followed by a new file of the same name, or a rename
// followed by a new file under the old name, keeps every file.
class DBManager
{
public:
    // What the updater finds in the per-user registry (none owned).
    struct Links
    {
        kavora::sync::DataBaseWrapper *commonDatabaseHandler = nullptr;
        SupportFilePaths *sharedSupportFilePController = nullptr;
        SyncQueueWriter *sharedSyncFilesController = nullptr;
        MessageSendingModule *finderMessenger = nullptr;
        MessageSendingModule *monitorMessenger = nullptr;
    };

    // userDetails: "Kavora username" (sync user), "backupsetArray" (sync
    // root), "ConsoleUserName". shouldUpdateBKUPStatus gives new rows CDP "1".
    DBManager(const QVariantMap &userDetails, bool shouldUpdateBKUPStatus, const Links &links, int intervalMs = 3000);
    ~DBManager();
    DBManager(const DBManager &) = delete;
    DBManager &operator=(const DBManager &) = delete;

    void setDelegate(DBManagerDelegate *delegate);
    // Told (on the updater thread) when the master took changes of the sync
    // folder, and when the upload query found files to send: the cycle then
    // need not wait for its own interval to act on them.
    void setWorkReadyHandler(std::function<void()> handler) { mWorkReady = std::move(handler); }
    // How long a change waits for more before its pass runs.
    static constexpr int kCoalesceMs = 150;

    void startDBOperation();
    // Ends the thread at the first tick that finds nothing to write.
    void stopDBOperation();
    // Ends the thread now; a batch in progress is abandoned.
    void stopDBOperationImmediately();
    bool isRunning() const;
    // A query for the files to upload is queued or running: its answer is
    // on its way to the queue writer.
    bool uploadQueryUnderWay() const { return isDBQueryForBackupInRun; }
    // Rung (on the updater thread) each time a queued query ended; null
    // rings nothing. Set before the thread starts.
    void setAnswerBell(SyncAnswerBell *bell) { mAnswerBell = bell; }
    // Runs work on the updater thread between two of its ticks (so no
    // journal is being written or merged meanwhile) and returns when it is
    // done; on the caller's thread when the updater does not run.
    void runBetweenTicks(const std::function<void()> &work);

    // Calls done (on the updater thread) once everything handed over before
    // this call is in the master database, or at once when the updater does
    // not run; never when it is stopped at once meanwhile.
    void whenWritten(std::function<void()> done);

    void addFileToBackup(const QString &absolutePath);
    void addFileToDelete(const QString &path);
    // {"OriginalPath", "RenamedPath"}, both relative to the sync root.
    void addFileToRename(const QVariantMap &record);
    void addOBFileToBackup(const QString &absolutePath);
    // An out-of-box file (or folder) is on the server as it is now: its row
    // is recorded as uploaded. A change after it comes as a later
    // addOBFileToBackup and waits again.
    void addOBFileUploaded(const QString &absolutePath);
    // An out-of-box folder taken off its list: its rows and every row below
    // it go (the folder itself has no row of its own).
    void addOBFileToDelete(const QString &absolutePath);
    // The rename/delete database ("RDDataBase" beside the master) keeps the
    // local renames and deletions the server has not done yet, one entry
    // {relative path: [FILE_LMD, FILE_SIZE, RENAMED_TO, BACKUP_STATUS]}
    // each (status "3" a rename, "4" a deletion); the entry goes once the
    // server did it. The ticks write them in arrival order with the other
    // changes, so an entry is never removed before it was written.
    static constexpr const char *kRenameDeleteDatabase = "RDDataBase";
    void addDeleteFileEntryIntoRDDB(const QVariantMap &entry);
    void addRenameFileEntryIntoRDDB(const QVariantMap &entry);
    void deleteRcordFromRDDBFor(const QStringList &paths);
    // Read now: {"3": renames, "4": deletions}, each {path: {"FILE_LMD",
    // "FILE_SIZE", "RENAMED_TO"}}; a group is there only when not empty.
    QVariantMap queryRDDB() const;

    // Deletes the rows of the paths (and everything below them) at once, on
    // the caller's thread, with a merge before and after.
    void DeleteFromMainTableDirectly(const QStringList &storedPaths);
    void updateFinderforSyncDataMerge(bool syncDataMerge, bool obDataMerge);
    // A pending row that names an existing folder is marked in sync by the
    // next tick (folders are not transferred); the rows below it stay.
    void checkforFolderEntryToDelete(const QString &path);

    void generateBackupFileListFromLDB();
    void generateRestoreFileListFromLDB();
    void GetCountAndSizeOfBackupSet();
    void GetCountAndSizeOfRestoreSet();
    QStringList perfornDBqueryForInsyncFiles();

    QString syncRootPath() const;
    bool isDbMerge() const;

    // One tick; the updater thread runs it every interval. True when it wrote
    // something.
    bool updaterTimer();

private:
    enum class Kind { Backup, Delete, Rename, OBBackup, OBUploaded, OBDelete, FolderInSync, RDEntry, RDRemove, Written };
    struct Event
    {
        Kind kind;
        QString path;
        QVariantMap record;
        std::function<void()> done; // Kind::Written
    };

    void addEvent(const Event &event);
    // Runs a pass soon on the updater thread (one however many ask).
    void passSoon();
    void runBatch(Kind kind, const QList<Event> &events);
    void queueQuery(std::atomic<bool> &flag, void (DBManager::*query)());
    void finishThread();

    // journal batches
    void threadToUpDateBackupFiles(const QStringList &paths);
    void threadToUpDateDeleteFiles(const QStringList &paths);
    void threadToUpDateRenameFiles(const QList<QVariantMap> &records);
    // status: "0" waiting for upload, "1" uploaded.
    void threadToUpDateOBBackupFiles(const QStringList &paths, const QString &status);
    void threadToUpDateOBDeleteFiles(const QStringList &paths);
    void markFoldersInSync(const QStringList &paths);
    bool stopRequested(const QString &trace) const;

    // queries run on the updater thread
    void performDBQueryForBackupFiles();
    void performDBQueryForRestoreFiles();
    void GetCumulativeCountAndSizeForBackUp();
    void GetCumulativeCountAndSizeForRestore();

    void sendToFinder(const QVariant &payload, int type);
    void sendToMonitor(const QVariant &payload, int type);
    void addWithParents(QSet<QString> &set, const QString &path, const QString &stopAt) const;

    QString syncUser() const;
    QString dedupFolder() const;

    QVariantMap userDetails;
    QString mSyncRootPath;
    QString m_consoleUser;
    QString pathToUpdate;
    bool isCDP;
    Links mLinks;
    DBManagerDelegate *delegate = nullptr;
    int mIntervalMs;

    QMutex mEventLock;
    QList<Event> mEvents;

    std::function<void()> mWorkReady;
    SyncAnswerBell *mAnswerBell = nullptr;
    std::atomic<bool> mPassScheduled{false};

    std::atomic<bool> stopDBOperationFlag{false};
    std::atomic<bool> stopDBOperationImmidietly{false};
    std::atomic<bool> isDbMergeFlag{false};
    std::atomic<bool> isDBQueryForBackupInRun{false};
    std::atomic<bool> isDBQueryForRestoreInRun{false};

    QThread *mDBThraed = nullptr;
    QObject *mWorker = nullptr;
    // The account's shared-folder database ("workspace.tr" in the database
    // folder), made when missing and held open while the updater lives.
    std::unique_ptr<KVDatabaseWrapper> mSharedFolders;
};

// Orders two paths by depth, deepest first: -1 when the first has more "/"
// pieces, 1 when it has fewer, 0 when both have as many.
int intSort(const QString &first, const QString &second);
