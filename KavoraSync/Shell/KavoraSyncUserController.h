#pragma once
#include "KavoraSync/Engine/FolderEnumerator.h"
#include "KavoraSync/Engine/SyncUserControl.h"

#include <QDateTime>
#include <QString>
#include <QSslConfiguration>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// One sync account of one console user as the rest of the session sees it:
// where its sync folder is and how a path of the folder is named in the
// account, and how much waits to go up and to come down. On the session's
// notification "GetBackupRestoreStatus" it posts "BackupRestoreStatus" with
// the counts and sizes ("BackupCount", "BackupSize", "RestoreCount",
// "RestoreSize", and "SyncUser") and the console user's jobs of the
// machine's schedule archive ("ScheduledJobs": {"Time", "Frequency",
// "Status", "Type"} each), which the file manager's extension shows. On
// "CopyDefaultBackupsetToSyncFolder" (user info "Folders": the user's
// Desktop, Documents and Pictures folders) it copies those folders into the
// sync folder on a thread of its own, which a stop ends before its next item.
// On "RelayBackupFiles" (user info "Files": paths relative to the sync
// folder) it sends those files through the relay server of the account
// details and posts "RelayBackupResult" ("Uploaded", "Refused", "Failed":
// the relative paths; "Error" when no relay server is set).
// Its account check (didBackupSetOrUserChanged, at each look of the account
// manager) reads the account's state from the unlink-ref file (shouldSync)
// and the sync root list: a cancelled account or a folder being moved holds
// the check; an account logged out (or cancelled, moving) and running again
// is rebuilt; a new folder for the account is said, for the manager to start
// the cycle there.
// For its account's sync cycle it walks the sync folder (a look for what
// changed at each start, every file after a rebuild), watches it, and runs
// the pass once a rebuild's journals are merged.
class AsyncCopyController;
class MainSyncController;
class QObject;
class RelayBackupManager;

class KavoraSyncUserController : public SyncUserControl, private kavora::sync::folderEnumeratorDelegateProtocol
{
public:
    // consoleUser C, syncUser U, syncRoot R; databaseFolder holds U's master
    // database.
    KavoraSyncUserController(const QString &consoleUser, const QString &syncUser, const QString &syncRoot,
                             const QString &databaseFolder);
    ~KavoraSyncUserController() override;
    KavoraSyncUserController(const KavoraSyncUserController &) = delete;
    KavoraSyncUserController &operator=(const KavoraSyncUserController &) = delete;

    // The account's sync state (shouldSync), by the unlink-ref file's entry
    // for the sync user.
    enum SyncState {
        NoSyncRoot = 0,
        Unlinked = 1,
        LoggedOut = 2,
        Paused = 3,
        Running = 4,
        FolderMoving = 5,
        AccountCancelled = 6,
        NoState = 7, // treated as running
    };

    // The account's sync cycle (not owned), which StartSync, UnlinkSync and
    // the rebuilds act on.
    void setSyncController(MainSyncController *cycle) { syncController = cycle; }
    // The object whose thread runs the cycle's side of the account: the
    // cycle itself unless another is given (a controller without a cycle).
    void setCycleThreadContext(QObject *context) { mCycleContext = context; }
    // The key of the sync root list that names this account's folder (the
    // account's own name, as the application writes the list).
    void setSyncRootListKey(const QString &key) { mSyncRootListKey = key; }

    // NoState without a sync user or an unlink-ref file; NoSyncRoot when the
    // sync root list has no folder for the account; NoState without an
    // entry for the user; else, in this order, "ACCOUNTCANCEL", "UNLINK",
    // "LOGOUT", "MOVEINPROGRESS" at "1", then "PAUSE" "1" (Paused) or "0"
    // (Running), else NoState. Cancelled, unlinked, logged out and moving
    // mark the account logged out.
    int shouldSync();
    // Marks the account logged out once. Without an unlink (cancelled, or
    // its folder being moved) the cycle holds its transfers meanwhile.
    void accountLoggedOutWithUnlink(bool unlink);
    bool accountLoggedOut() const { return mAccountLoggedOutUnlinked; }
    // The account check: nothing more while the account is cancelled or its
    // folder moves; an account running again after it was logged out is
    // rebuilt; true when the sync root list names another folder for the
    // account (didBackupSetChanged), which the cycle must move to.
    bool didBackupSetOrUserChanged();
    // Whether the sync root list names another folder (an absolute path)
    // for the account than R; R then becomes it. A list not written again
    // since the last look is not read.
    bool didBackupSetChanged();
    // Starts the account's sync cycle.
    void StartSync();
    // Stops the cycle for an unlink: no transfer starts from now on.
    void UnlinkSync();
    // Whether the sync details' "Unlink status" is "1".
    bool UnlinkStatus() const;
    // Whether the sync details file is there and names this sync user.
    bool isUserActive() const;
    // The cycle starts with a rebuild of the account's sync state (the
    // database from a walk of R and a full listing): the start markers of
    // an unlink asked for it.
    void callReinitializeStepsForTheUser(const QString &user, const QString &containerPath);
    // A running account (Running or NoState) is rebuilt; others not.
    void checkforReInitialize(int state);
    // The first start after an installation is over: its marker goes.
    void removeInstallerFilePath() const;

    // SyncUserControl, on the cycle's thread (the walks and the watcher are
    // the cycle's local change capture).
    void startFolderEnumeration(const QStringList &folders, bool isDBAvailable) override;
    void stopFolderEnumerator() override;
    void startMonitoring() override;
    void stopMonitoring() override;
    bool checkforTempDb() const override;
    void removeInstallerRefForUser() override;
    // From any thread: the wait for the journals runs on the cycle's thread,
    // by a timer, so neither the caller nor the cycle is held meanwhile.
    void queryMainDB(int what) override;
    // The database's answer to the query of the uploads, from the queue
    // writer's thread: traced there; the account's state (shouldSync, which
    // holds the cycle of an account cancelled or moving) is read on the
    // cycle's thread, where an unlinked, logged-out or paused account also
    // ends the wait for the journals under way: that wait's pass would
    // transfer nothing.
    void didDBQueryFinishedForBackupFiles() override;
    // The pass that reads the uploads and then the downloads from the
    // database runs at once, without the wait for the journals (the caller
    // has waited, or needs none). The two differ by their trace only: the
    // first is asked for after the journals' wait, the second some time
    // after a changed choice of folders left out was applied.
    void queryMainDBForSyncData();
    void queryMainDBForBackupFiles() override;
    // The updater's list of the files in sync in neither direction.
    QStringList queryMainDBForChickInsyncStatus() override;
    // A query marker asks for a database pass: the main one (queryMainDB(0),
    // once no rebuild is asked for) before the
    // out-of-box one, which has no pass of its own here and is only taken
    // away. Each account check looks once.
    void checkForDBQueryAfterRename();
    // The watcher of the cycle's folder stopped with the cycle; its trace
    // only. A download cut short has already removed its half files (the
    // download run does at every end but done), and a sweep here would take
    // the half file of a versions restore still running in the folder.
    void didCDPStoped() override;
    // Whether a rebuild of the account (walk, then full listing) is asked
    // for and not begun: the cycle's own mark, which the rebuild's start
    // clears.
    bool isReinitialize() const;
    void setisReinitializeState(bool reinitialize);
    // On such an installation the account's sync waits for the user's word:
    // the monitor asks (kVerifySyncForUser with the sync user) and its
    // answer (verifySyncAnswered, with the user it was given for) decides;
    // an answer for another user is ignored; skip is true for anything but
    // "Yes". Without the marker decided hears false at once. One question
    // at a time; decided is called once.
    static constexpr int kVerifySyncForUser = 518;
    void shouldSkipBackupforUser(const QString &user, std::function<void(bool skip)> decided);
    void verifySyncAnswered(const QString &user, const QString &answer);
    // A monitor that (re)starts has not seen the question: it is asked again.
    void askToVerifySyncAgain() const;
    bool isAskingToVerifySync() const { return bool(mVerifySyncDecided); }
    // The link to the console user's monitor (payload, message type).
    using MonitorMessenger = std::function<void(const QVariant &payload, int type)>;
    void setMonitorMessenger(MonitorMessenger messenger) { mMonitorMessenger = std::move(messenger); }

    QString syncRootPath() const { return mKavoraSyncRootPath; }
    QString syncFolderForUser(const QString &user) const
    {
        Q_UNUSED(user);
        return mKavoraSyncRootPath;
    }
    void setKavoraSyncRootPath(const QString &path) { mKavoraSyncRootPath = path; }

    // R removed from the front of a path below R (its leading "/" stays);
    // other paths unchanged.
    QString createRelativePathToKavoraSync(const QString &path) const;
    // A path below R unchanged; otherwise R followed by the path. Empty for
    // a path that would lead out of R ("..").
    QString CreateFullPathByAppendingSyncRoot(const QString &path) const;
    // Whether the path is R or lies below it (whole names: "/a/b" is not
    // below "/a/bc" nor "/a/bc" below "/a/b").
    bool isInDefaultSyncArea(const QString &path) const;

    // Files and bytes waiting to go up, and to come down.
    QVariantMap queryMainDBForTotalCountAndSizeOfBackupFiles() const;
    QVariantMap queryMainDBForTotalCountAndSizeOfRestoreFiles() const;
    // The console user's jobs of the schedule archive, as the engine reads them.
    QVariantList scheduledJobs() const;
    // Both, with the sync user and the jobs: what "BackupRestoreStatus" carries.
    QVariantMap getBackupRestoreStatus() const;

    // What the relay uploads need: the account details of
    // RelayBackupManager::setAccountDetails, read at each request, the TLS
    // to verify the relay with and the proxy settings file.
    struct RelaySetup
    {
        std::function<QVariantMap()> accountDetails;
        QSslConfiguration tls;
        QString proxySettingsFile;
    };
    void setRelay(RelaySetup setup) { mRelaySetup = std::move(setup); }

    // Starts answering "GetBackupRestoreStatus" (on the calling thread,
    // which runs an event loop).
    void observeStatusRequests();

private:
    // folderEnumeratorDelegateProtocol: the full enumeration's end, and its
    // rows written (on the database updater's thread).
    void didEnumeratorStoped(kavora::sync::FolderEnumerator *enumerator) override;

    using FileSetQuery = QStringList (*)(const QString &folder, const QString &user, double *totalSize, QString *error);
    // The count and bytes of one set of the database, traced by its kind.
    QVariantMap countAndSize(const QString &kind, FileSetQuery query) const;

    QString detailsFilePath() const;
    // One look at the journals of queryMainDB; after the tenth wait the
    // pass runs regardless.
    void queryWhenJournalsMerged(int what, int waits, int round);
    // The database pass of queryMainDBForSyncData and
    // queryMainDBForBackupFiles, after its trace (console and sync user).
    void runDatabasePass(const QString &trace);
    QObject *cycleContext() const;
    // The database's answer, on the cycle's thread.
    void takeQueryAnswer();

    MainSyncController *syncController = nullptr;
    MonitorMessenger mMonitorMessenger;
    QString mVerifySyncUser;
    std::function<void(bool skip)> mVerifySyncDecided;
    QString mSyncRootListKey;
    QDateTime mLMDOfBackupSetFile;
    // Set by shouldSync on the account check's thread and on the cycle's
    // (the database's answer).
    std::atomic<bool> mAccountLoggedOutUnlinked{false};
    // The logged-out mark held the cycle's transfers; the rebuild lets go.
    // Under mLogoutLock.
    bool mHeldForLogout = false;
    // Over the mark and the hold, on the side that sets them (the account
    // check or the cycle's thread, after the database's answer) and on the
    // side that clears them and resumes.
    std::mutex mLogoutLock;
    QObject *mCycleContext = nullptr;
    // The waits for the journals under way belong to this round; a new
    // round ends them. On the cycle's thread.
    int mJournalWaitRound = 0;
    QString m_consoleUserName;
    QString m_userName;
    QString mKavoraSyncRootPath;
    QString mDatabaseFolder;
    int mObserver = 0;
    int mCopyObserver = 0;
    int mRelayObserver = 0;
    std::unique_ptr<AsyncCopyController> mCopier;
    std::thread mCopy;
    std::atomic<bool> mCopyDone{false};
    RelaySetup mRelaySetup;
    std::thread mRelay;
    std::atomic<bool> mRelayDone{true};
    // The last full enumeration, kept until the next one: the updater's
    // answer may come after the walk. Under mEnumeratorLock, which a stop
    // from another thread takes too.
    std::mutex mEnumeratorLock;
    std::unique_ptr<kavora::sync::FolderEnumerator> mFullEnumerator;
};
