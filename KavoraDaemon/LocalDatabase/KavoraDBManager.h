#pragma once
#include <QMutex>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class DataBaseController;
class KavoraUserData;
class RunLoopThread;
namespace kavora::daemon {
class KVDatabaseWrapper;
}

// Turns the files a running online backup reports as done into batched
// writes of the backup-set file database: backed-up files get status 0,
// files an engine lists as update-retain failures get status 1 (pending)
// again. Engine threads only queue paths; a 3-second tick on the manager's
// own thread moves them into batches and writes a batch once it holds
// 2000 paths (a queue that fills up brings the tick forward), and the
// operation's completion flushes what is left.
//
// One manager per account user, made by the user registry on first use and
// kept for the daemon's life; each core operation binds it to its account
// and profile (setCoreOperationUserObject), and the latest binding applies
// to every later write.
//
// Each queue has its own lock, taken by its adder and its drainer; a batch
// is taken and removed under the batch lock, so every path is written once
// whichever thread (tick or completion) writes it.
class KavoraDBManager
{
public:
    // Files deleted from an older account (server paths, computer folder
    // first) leave its listing database: a journal that deletes each, and
    // all below it, merged at once (or by the listing job when the master
    // cannot be written now), after which the account's stored used quota
    // is taken from the listing again (updateQuotaAfterBackupUsingLDB).
    // True, with nothing done, when the account has no listing database.
    static bool deleteFilesFromListing(const QString &user, const QStringList &serverPaths, QString *error);

    // The used quota of an older account stored anew from its listing
    // database, once a run's changes are merged into it: the sum of the
    // listed sizes (the listing job's updateLDBforSize). Nothing is stored
    // (false) when the account has no local-database details list, when the
    // list names a storage-service account (whose quota is the server's),
    // while it marks a local-database operation in progress (its end takes
    // the figure itself), or when the listing cannot be read.
    static bool updateQuotaAfterBackupUsingLDB(const QString &user, QString *error = nullptr);

    // A new journal in a listing folder (root's own, below the listing
    // folders) with its transaction begun; nothing when it cannot be made.
    // Every journal of the listing is written between these two.
    static std::unique_ptr<kavora::daemon::KVDatabaseWrapper> openTempDB(const QString &folder, QString *error = nullptr);
    // Commits the journal and closes it, ready for the merge. A journal
    // whose rows were rolled back or cannot be committed is removed, so a
    // merge never takes part of one; false then.
    static bool closeTempDB(std::unique_ptr<kavora::daemon::KVDatabaseWrapper> journal, QString *error = nullptr);

    // The file database of the bound (user, profile): null when there is none.
    using DatabaseLookup = std::function<std::shared_ptr<DataBaseController>()>;

    static constexpr int kBatchSize = 2000;
    static constexpr int kTickMsecs = 3000;

    KavoraDBManager();
    ~KavoraDBManager();
    KavoraDBManager(const KavoraDBManager &) = delete;
    KavoraDBManager &operator=(const KavoraDBManager &) = delete;

    // The tick's interval, kTickMsecs unless changed before the binding
    // starts the tick: a test that shows a full queue written at once sets
    // it beyond any wait, so that only the full queue can have written it.
    void setTickInterval(int msecs) { mTickMsecs = msecs; }

    void setIsDedupServer(bool value) { mIsDedupServer = value; }
    bool isDedupServer() const { return mIsDedupServer; }

    // Binds the manager to a core operation's account and profile, starts
    // the tick and writes the account's local-database details list (its
    // listing credentials and hosts, its kind) for the listing-database job.
    void setCoreOperationUserObject(const std::shared_ptr<KavoraUserData> &user, const QString &profile,
                                    DatabaseLookup database);
    QString userName() const;
    QString profileName() const;

    // Engine threads. Empty paths and paths below "/private/" are ignored.
    void addBackedUpFile(const QString &path);
    void addUpdateRetainFiles(const QStringList &paths);

    void setIsCDP(bool value) { mIsCDP = value; }
    bool isCDP() const { return mIsCDP; }
    void setIsOperationFinished(bool value) { mIsOperationFinished = value; }
    bool isOperationFinished() const { return mIsOperationFinished; }
    void setMDBOperationDone(bool value) { mDBOperationDone = value; }
    bool isDBOperationDone() const { return mDBOperationDone; }

    // Moves the queued paths into the batches; a batch of kBatchSize or more
    // is written at once.
    void updateDBinBackground();
    // Writes the backed-up batch (status 0) and waits for the cleanup rows
    // of every backed-up batch written before. False when the batch could
    // not be written: it is kept for the next write.
    bool updateDataIntoMainDB();
    // Writes the withdrawn batch (status 1); false as above.
    bool resetUpdateRetainFileStatus();

    // Reads of the bound account's listing database (older account type),
    // each path as the listing names it (computer folder first, no leading
    // "/"): every listed path; those inside a local folder of this computer
    // (not the folder's own row, nor a sibling's that merely begins the
    // same); those of this computer. Nothing when no account is bound, its
    // name is no listing folder's, or it has no readable listing.
    std::optional<QStringList> getAllEntriesFromMainDB() const;
    std::optional<QStringList> getAllEntriesFromMainDBForRsyncWithPathLike(const QString &localFolder) const;
    std::optional<QStringList> getAllEntriesFromMainDBForMPC() const;
    // The same read for a named account and its computer folder, bound or
    // not: inside a local folder (one ending in "/"), or a file's own row.
    static std::optional<QStringList> getAllEntriesFromMainDBForRsyncWithPathLike(const QString &user, const QString &mpcName,
                                                                              const QString &localFolder);

    // The archive cleanup's look at an account's old listing: the listed
    // files under a backup-set entry of this computer (a folder ends in
    // "/"), as local paths, go to the profile's considered-files list, those
    // gone from its disk to its deleted-files list, and their thumbnail
    // names to its thumbnail list (KVDatabaseWrapper::SelectAllFilesWithPathLike).
    // mpcName is the computer folder in front of the listed paths. False
    // when the account has no readable listing or its name is no folder's,
    // or when stopRequested (asked before each listed file) ended the walk.
    static bool getAllEntriesFromMainDBWithPathLike(const QString &user, const QString &mpcName, const QString &profile,
                                                    const QString &entry, QString *error = nullptr,
                                                    const std::function<bool()> &stopRequested = {});
    // Whether the account keeps an old listing at all.
    static bool hasListingDatabase(const QString &user);

    void startDBOperation();
    // Asks the older account type's updater to stop once its queue is
    // written; the tick comes at once rather than at its interval, which a
    // run's end would otherwise wait for.
    void stopDBOperation();

private:
    void setLDBDetailsPList();
    // Called with mThreadLock held, once the thread runs.
    void updaterThread();
    void updaterTimer();
    // Runs the tick on the updater thread at once.
    void tickNow();
    // Takes the whole batch under the batch lock.
    QStringList takeBatch(QStringList &batch);
    // Takes the batch and writes it; a failed write puts it back.
    bool writeStatus(QStringList &batch, bool pending);
    // Writes the backed-up batch (status 0), leaving its cleanup rows queued.
    bool writeBackedUpBatch();
    // The file database of the binding (null when there is none) and its profile.
    std::pair<std::shared_ptr<DataBaseController>, QString> boundDatabase() const;
    // Moves a queue to the end of its batch; the size of the batch then.
    qsizetype moveInto(QMutex &lock, QSet<QString> &from, QStringList &to);
    int boundServerType() const;
    // The older account type's journal of backed-up files.
    void threadToUpDateBackupFiles(const QSet<QString> &paths);
    // Journal rows of the files among paths, read with the profile's rights.
    QList<QVariantList> listingRows(const QSet<QString> &paths, const QString &mpcName, const QString &batchStamp) const;
    // The bound account's user name and computer folder.
    std::pair<QString, QString> boundListingAccount() const;
    // The bound account's listing folder, when its name can be one.
    std::optional<QString> boundListingFolder() const;

    mutable QMutex mBindingLock;
    std::shared_ptr<KavoraUserData> mUserData;
    QString mUserName;
    QString mProfileName;
    DatabaseLookup mDatabase;

    QMutex mFilesToBackupLock;
    QSet<QString> mFilesToBackup;
    QMutex mUpdateRetainFilesLock;
    QSet<QString> mUpdateRetainFiles;
    QMutex mBatchLock;
    // Held by the tick and the completion while they move and write batches.
    QRecursiveMutex mWriteLock;
    QStringList backupFileArray;
    QStringList resetBackupFileArray;

    std::atomic<int> mTickMsecs{kTickMsecs};
    std::atomic<bool> mIsDedupServer{false};
    std::atomic<bool> mIsCDP{false};
    std::atomic<bool> mIsOperationFinished{false};
    std::atomic<bool> mDBOperationDone{false};
    std::atomic<bool> mStopDBOperation{false};

    QMutex mThreadLock;
    std::unique_ptr<RunLoopThread> mDBThraed;
};
