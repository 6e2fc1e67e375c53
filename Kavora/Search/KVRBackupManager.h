#pragma once
#include "CommonSources/StovaLib/KavoraProcessLibController.h"
#include "CommonSources/Utility/KavoraRestoreExistingFiles.h"
#include "Kavora/Search/KVRRestoreSetSearch.h"
#include "CommonSources/Utility/KVRestoreKeptAsideRecord.h"
#include "Kavora/Search/KVRTransferProgress.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class KavoraProcessLib;
class KVRBackupManager;

// What a transfer of the rsync-style client tells its owner: each its
// default does nothing.
class KVRBackupRestoreHandlerProtocol
{
public:
    virtual ~KVRBackupRestoreHandlerProtocol() = default;
    virtual void operationDidStart(KVRBackupManager *) {}
    // Every list of the restore is written (each folder searched): the
    // bytes of all its files, the whole the progress is a share of. Once,
    // after operationDidStart and before the end.
    virtual void operationDidFinishFileListGeneration(qint64 /*totalBytes*/) {}
    virtual void operationDidReceiveData(const QVariantMap & /*record*/, KVRBackupManager *) {}
    virtual void operationElapsedTimeString(const QString &) {}
    virtual void operationDidFinishSuccessfully(KVRBackupManager *) {}
    virtual void operationDidFailWithError(const QString & /*text*/, KVRBackupManager *) {}
    virtual void operationDidCancel(KVRBackupManager *) {}
    virtual void operationDidFailWithOverQuota(const QString &) {}
};

// The application's own transfer of an account of the older type: a
// restore of named files of the account from its "travine" module, by two
// runs of the rsync-style client side by side ("engine one" and "engine
// two"), each fed numbered lists of at most 950 names, a finished engine
// taking the next list left. The client runs as the desktop user with the
// password in its environment only (never on its command line), and goes
// straight to the server's port 65368; an account whose transfers go
// through the encrypted tunnel is restored by the daemon, which holds the
// tunnel. Progress records, the elapsed time, an engine's retries after a
// connection failure and the one end of the operation go to the delegate.
// The engines are the shared storage-tool runner and the lines are read by
// the shared parser. Window's thread.
class KVRBackupManager : public QObject, public KavoraProcessLibController
{
    Q_OBJECT
public:
    static constexpr int kListSize = 950;
    static constexpr int kRetryLimit = 10;
    // The failure text of a restore that ended with items not restored
    // (the owner tells the user how many and why).
    static constexpr char kFailedItemsText[] = "Sync down completed**";

    explicit KVRBackupManager(const QVariantMap &userDetails, QObject *parent = nullptr);
    ~KVRBackupManager() override;

    void setDelegate(KVRBackupRestoreHandlerProtocol *delegate) { mDelegate = delegate; }
    // The restore items: "FileName", "FileType" ("File" or "Folder"; other
    // entries are passed over) and "fileSize". The files go onto the lists
    // at once; each folder is searched for the files below it (the search
    // road), whose lists the engines take while later folders are searched.
    void setFileFolderSetForOperation(const QVariantList &items) { mFileFolderSetForOperation = items; }
    void setSearchRoad(kavora::app::StovaSearchController::DaemonRoad road) { mSearchRoad = std::move(road); }
    // The daemon's page of a folder's search.
    void didReceiveOlderAccountPage(const QVariantMap &answer);
    // The folder the files come back into (below it, each by its path in
    // the account).
    void setBackupSourceFolder(const QString &folder) { mBackupSourceFolder = folder; }
    void setTravineExecutorPath(const QString &path) { mTravineExecutorPath = path; }
    // The operation's own folder (lists, error files, the cancel file),
    // made by the caller, the desktop user's.
    void setOperationFolder(const QString &folder) { mOperationFolder = folder; }
    // Waits before an engine's retry: the first nine, and the last ones
    // while the other engine retries too (60 s and 10 s).
    void setRetryDelays(int firstMsecs, int laterMsecs);

    // ExecuteRestore: lists written, engines started; false (nothing
    // started, no callback) when the inputs are not what they must be.
    bool startRestore(QString *refusal = nullptr);
    void ExecuteRestore() { startRestore(); }
    // Stops both engines; the operation ends as cancelled.
    void CancelBackupProcess();
    // Holds (true) or lets go on (false) both clients where they are; an
    // engine started while held (its next list, a retry) is held too. The
    // elapsed time stands still meanwhile.
    void pause(bool paused);
    // An engine's retry once its wait is over: its retry mark is cleared
    // and it runs again on the list it failed, the other engine's list
    // untouched; nothing when no retry of it waits or the operation has
    // ended meanwhile.
    void RetryEnginOne() { retryEngine(0); }
    void RetryEnginTwo() { retryEngine(1); }
    bool mPauseState() const { return mPaused; }
    bool isRunning() const { return mIsRunning; }

    int successCount() const { return mProgress.successCount(); }
    int failureCount() const { return mFailureCount; }
    QString engineErrors() const { return mEngineErrorStr; }
    // The restore session log's lines of the operation: each failed item's
    // reason for the user (getErrorDescription) and the client's own line,
    // each folder that held no file, each folder whose search failed.
    QStringList sessionLogLines() const { return mSessionLog; }
    // The operation's start, for its session log.
    QDateTime startTime() const { return mStartTime; }
    qint64 filesConsidered() const { return filesConsideredforOp; }

    // The SSL choice of the daemon's preferences ("SKeyL", on when absent
    // or unreadable).
    static bool shouldEnableSSL();
    // The reason a client's error line gives, for the session's summary.
    static QString getErrorDescription(const QString &line);
    // A connection failure of the client, which a retry may get past.
    static bool isRetryableError(const QString &text);
    // Engine e's arguments (the client first) for its list and error
    // files; empty with the refusal when a value from the account could be
    // taken for an option or another remote.
    QStringList restoreArguments(int engine, QString *refusal) const;

    void updateProgress(const QString &output, KavoraProcessLib *engine) override;
    void getError(const QString &error, KavoraProcessLib *engine) override;
    void processFinishedOfEngine(KavoraProcessLib *engine) override;
    void cleanUpSection() override;

private:
    // Puts the user's files kept aside back beside their restored copies.
    void settleKeptFiles();
    struct Engine
    {
        std::unique_ptr<KavoraProcessLib> runner;
        QString source;
        QString error;
        QString output;
        int retryCount = 0;
        bool retryFlag = false;
        // Between a failed run and its retry: the operation is not over.
        bool waitingForRetry = false;
        // Started and its end not yet handled: the client may have exited
        // while the runner's report of it still waits in the event loop.
        bool awaitingEnd = false;
        QString errorText;
    };

    int engineNumber(const KavoraProcessLib *runner) const;
    static bool engineBusy(const Engine &engine);
    // A folder's files found: onto lists, and to the engines that wait.
    void folderFilesFound(const QStringList &names, quint64 bytes);
    void folderSearchFinished(const QStringList &emptyFolders, const QStringList &failures, int unsafeCount);
    // Nothing runs, waits or is still being searched: the operation ends.
    void cleanUpWhenIdle();
    bool writeRestoreSetToOperationFiles(const QStringList &paths);
    bool takeNextList(int engine);
    // Starts the engine's client on its list; false (counted as failed)
    // when it cannot.
    bool fireEngine(int engine);
    void parseErrorFileforEngine(int engine);
    void retryEngine(int engine);
    void updateBackupRestoreScreenTime();
    // An engine runs its client or waits to run it again.
    bool anyEngineBusy() const;

    QVariantMap mUserDetails;
    KVRBackupRestoreHandlerProtocol *mDelegate = nullptr;
    QVariantList mFileFolderSetForOperation;
    kavora::app::StovaSearchController::DaemonRoad mSearchRoad;
    std::unique_ptr<KVRRestoreSetSearch> mSetSearch;
    // The user's files at the places of the listed ones, kept aside while
    // the engines run.
    std::unique_ptr<KavoraRestoreExistingFiles> mExisting;
    std::unique_ptr<KVRestoreKeptAsideRecord> mKeptAside; // the folders mExisting keeps files aside in
    bool mFilesEnumerationDone = true;
    // Numbers the list files of the operation.
    int mListCount = 0;
    QString mBackupSourceFolder;
    QString mTravineExecutorPath;
    QString mOperationFolder;
    QString mCheckForFile;
    Engine mEngines[2];
    // The list files written and not yet given to an engine.
    QStringList mPendingLists;
    KVRTransferProgress mProgress;
    quint64 mTotalBytes = 0;
    qint64 filesConsideredforOp = 0;
    int mFailureCount = 0;
    QString mEngineErrorStr;
    QStringList mSessionLog;
    QDateTime mStartTime;
    bool mIsBackupCancel = false;
    bool mIsRunning = false;
    bool mPaused = false;
    bool mCleanupCalledOnce = false;
    bool mAccountUnderMaintananceErrFlag = false;
    int mFirstRetryMsecs = 60000;
    int mLaterRetryMsecs = 10000;
    qint64 timeElapsedSeconds = 0;
    QTimer backupRestoreElapsedTimer;
};
