#pragma once
#include "CommonSources/StovaLib/FileTransferRateData.h"
#include "CommonSources/StovaLib/KavoraProcessLibController.h"
#include "CommonSources/StovaLib/StovaBackupSetFilter.h"
#include "CommonSources/StovaLib/StovaExclusionRules.h"
#include "CommonSources/StovaLib/StovaTransferSide.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>

class QEventLoop;
class QObject;
class QTimer;
class FileTransferData;

namespace kavora::stova {

class StovaBackupManager;

// What a transfer tells its owner. The calls come from the manager's own
// thread while the caller waits in start(); each default does nothing.
class StovaBackupRestoreHandlerProtocol
{
public:
    virtual ~StovaBackupRestoreHandlerProtocol() = default;
    // The operation's lists are written and its engines about to start.
    virtual void operationDidStart(StovaBackupManager *manager) { Q_UNUSED(manager); }
    // Every second while the engines run: "hh:mm:ss" of the time run,
    // paused time left out.
    virtual void operationElapsedTimeString(const QString &elapsed) { Q_UNUSED(elapsed); }
    // The one outcome of the operation, after its last engine ended.
    virtual void operationDidFinishSuccessfully(StovaBackupManager *manager) { Q_UNUSED(manager); }
    // An empty message: some files failed (failureFileCount, failedFiles).
    virtual void operationDidFailWithError(const QString &message, StovaBackupManager *manager)
    {
        Q_UNUSED(message);
        Q_UNUSED(manager);
    }
    virtual void operationDidFailWithOverQuota(const QString &message) { Q_UNUSED(message); }
    virtual void operationDidCancel(StovaBackupManager *manager) { Q_UNUSED(manager); }
    // One file arrived whole: its relative path, the server's version and
    // reference id when the tool gave them, and whether the tool found it
    // already in sync. Told once per file and operation.
    virtual void operationDidReceiveData(const QString &relativePath, const QString &version, const QString &refId,
                                         bool inSync) = 0;
    // A file the tool could not transfer (its relative path, the message).
    virtual void operationDidReceiveErrors(const QString &relativePath, const QString &message)
    {
        Q_UNUSED(relativePath);
        Q_UNUSED(message);
    }
    // A file the server refused (an SFERROR or IOERROR line naming it, with
    // the tool's reason): running it again as it is would be refused again.
    virtual void removeSfErrorFileFromDb(const QString &relativePath, const QString &reason)
    {
        Q_UNUSED(relativePath);
        Q_UNUSED(reason);
    }
    // A file whose check after its transfer failed (the tool tries it again).
    virtual void GotFailedVerificationForAFile(const QString &name) { Q_UNUSED(name); }
    // A connection error: the server's address may have changed.
    virtual void makeScriptCallForObject() {}
    virtual void operationStartedRetrying() {}
    // A progress record of the run under way: "totalFileCount" (files of the
    // operation), "BackedUpFileCount" (finished so far), "fileTransferedStatus"
    // ("Done" for a finished file), "tansferMode", "speed" (the line's rate),
    // "TotalTrasferedSize" (bytes both engines sent), "TotalBackup Size" and
    // "RestorePendingSize" (bytes), "percentage" (of the operation's bytes),
    // "averageSpeed" (bytes a second over the last ten readings) and
    // "estimatedTime" (seconds left).
    virtual void operationDidReceiveProgress(const QVariantMap &record) { Q_UNUSED(record); }
};

// Runs one upload or download of a set of files with two storage-tool
// engines side by side, for the sync engine (its sync folder) and for the
// application (an account's files into a folder the user chose). The set of
// relative paths goes into the operation's set file and into numbered lists
// (in order, each path once); each engine (a KavoraProcessLib) takes one
// list at a time, and each file reported done goes to the delegate. The
// engines' error texts decide per engine whether a list is retried, whether
// a file failed, or whether an account failure ends the operation at once.
// A list to retry is set aside with the time it is due (at most kRetryLimit
// retries) and the engine goes on with the next list, so a retry never holds
// the owner's pass: start() returns once no tool runs, the set-aside files
// count as not transferred, and a later start() runs the list again once it
// is due. Each end of a list traces the operation's figures (files,
// percentage, speed, time left). What differs between the two programs (the
// account's options, the operation folder's name, the trace) comes from the
// StovaTransferSide the owner gives.
class StovaBackupManager : public KavoraProcessLibController
{
public:
    // Error codes of an operation.
    enum ErrorCode {
        NoError = 0,
        AccountEnded = 1001, // cancelled or expired
        FailedVerification = 1002,
        ProtocolMismatch = 1003,
        Maintenance = 1004,
        PasswordMismatch = 1005,
        Blocked = 1006,
    };
    enum class Outcome { Done, PartlyFailed, OverQuota, Failed, Cancelled };

    StovaBackupManager(bool restore, const StovaTransferSide &side);
    ~StovaBackupManager() override;
    StovaBackupManager(const StovaBackupManager &) = delete;
    StovaBackupManager &operator=(const StovaBackupManager &) = delete;

    void setExecutorPath(const QString &path) { mTravineExecutorPath = path; }
    void setDelegate(StovaBackupRestoreHandlerProtocol *delegate) { mDelegate = delegate; }
    // The local folder: the source of uploads, the destination of downloads
    // (the sync folder, or the folder the user restores into).
    void setBackupSourceFolder(const QString &folder) { mBackupSourceFolder = folder; }
    void setApplicationSupportFolder(const QString &folder) { mApplicationSupportFolderPath = folder; }
    // The account's folder the uploads go into ("/" by default: the local
    // folder's files keep their place in the account).
    void setDestinationPath(const QString &folder) { mDestinationPath = folder; }
    // The longer of the two waits before a list is retried; the shorter is
    // half of it (tests shorten it).
    void setRetryDelayMs(int msecs) { mRetryDelayMs = msecs; }
    // Bytes the operation's files hold, for the percentage of a download
    // (an upload reads its files' sizes itself).
    void setTotalRestoreSize(const QList<qint64> &sizes);

    // Transfers the files and returns when the operation has ended. Lists set
    // aside earlier whose time has come run again first, as far as the caller
    // still asks for their files (the rest are no longer wanted). Files of a
    // list whose time has not come are held out and count as not transferred.
    // settled, when given, hears the outcome as soon as no tool runs, before
    // the operation's working files are removed: a removal can wait a long
    // time for the disk's journal while the transfers fill it, and what the
    // owner tells others of the files (the push notice of an upload) need not
    // wait for it.
    using Settled = std::function<void(Outcome)>;
    Outcome start(const QStringList &relativePaths, const Settled &settled = {});
    // The sizes of plain files (relative paths) the owner has just looked
    // at: the next start() shares the files out and counts its total by
    // them instead of looking at each file again. A start forgets them.
    void setLookedSizes(QHash<QString, qint64> sizes) { mSizesGiven = std::move(sizes); }
    // Whether a list set aside for a retry is due now.
    bool hasRetryDue() const;
    // Drops the lists whose retry is due (their files are no longer wanted).
    void forgetDueRetries();
    // The paths without those whose retry is not due yet.
    QStringList notWaiting(const QStringList &paths) const;
    // The files of the lists waiting for a retry.
    QStringList waitingPaths() const;
    // Ends the operation under way: the tool is told through the cancel file
    // and both engines are stopped; the outcome is Cancelled. A cancel that
    // finds no operation running holds too: every start() after it returns
    // Cancelled at once, starting no tool, until the owner clears it.
    void CancelBackupProcess();
    // The owner's new pass: a cancel given before it holds no more.
    void clearCancel() { mIsBackupCancel = false; }
    // The bandwidth value of an upload's tool (a percentage of full speed as
    // text, "-1" holds the transfer): written into the run's bandwidth file
    // at once when a run is under way (the tool reads it while it runs), and
    // into each run's file at its start. Any thread; a failed write is
    // ignored. Downloads are never given a bandwidth file.
    void setBandwidthThrottleValue(const QString &value);
    QString bandwidthThrottleValue() const;
    // The bandwidth file holds "-1".
    bool isPaused() const;
    // Holds (true) or lets go on (false) the operation under way: an
    // upload's bandwidth file holds "-1" while held and its earlier value
    // again afterwards; a download's engines are stopped where they are and
    // go on. The time held is left out of the elapsed time and of the time
    // left. Any thread.
    void pause(bool paused);
    bool mPauseState() const { return mPaused; }
    double totalPausedSeconds() const;
    bool isRunning() const { return mIsRunning; }
    bool isRestore() const { return mIsRestore; }
    // Where the lists name what the tool reports under another name (an
    // older version, "/a.txt_TRVER003", arrives as "/a.txt"): the list entry
    // of each reported name, by which a file counts done, failed or still
    // to retry. Unset, a file is reported under its entry.
    void setEntriesByReportedName(QHash<QString, QString> entries) { mEntriesByReportedName = std::move(entries); }

    // The exclusion filter of an upload's set. The rules are the manager's
    // own, loaded from the side's settings at each filtering run, until the
    // owner gives the rules it keeps itself (not owned; they outlive the
    // manager). The owner runs its set through getBackupSetAfterFiltration
    // (paths relative to the local folder, as start() takes them) before it
    // starts the upload.
    void setExclusionRules(StovaExclusionRules &rules) { mFilter.setRules(rules); }
    void initializeExcludeDictionary() { mFilter.initializeExcludeDictionary(); }
    QStringList getBackupSetAfterFiltration(const QStringList &relativePaths)
    {
        return mFilter.getBackupSetAfterFiltration(relativePaths, mBackupSourceFolder);
    }
    // The same for an owner that has looked at each path itself (without
    // following links): isLink (of a relative path) answers from that look.
    QStringList getBackupSetAfterFiltration(const QStringList &relativePaths,
                                            const std::function<bool(const QString &)> &isLink)
    {
        return mFilter.getBackupSetAfterFiltration(relativePaths, mBackupSourceFolder, isLink);
    }
    // The questions of one path (a full path).
    bool shouldConsiderForBackup(const QString &path) const { return mFilter.shouldConsiderForBackup(path); }
    bool shouldExcludeUserFile(const QString &path) const { return mFilter.rules().shouldExcludeUserFile(path); }
    bool shouldExcludeHiddenFile(const QString &path) const { return mFilter.rules().shouldExcludeHiddenFile(path); }
    bool shouldExcludeDefaultFile(const QString &path) const { return mFilter.rules().shouldExcludeDefaultFile(path); }
    bool hasRootStarInExcludeList() const { return mFilter.rules().hasRootStarInExcludeList(); }
    QVariantMap getExcludeInfo() const { return mSide.getExcludeInfo(); }
    QVariantMap getExcludeUserInfo() const { return mSide.getExcludeUserInfo(); }
    void setPermissionDeniedFolder(const QString &path) { mFilter.setPermissionDeniedFolder(path); }
    // The paths the last filtering left out (relative), and how many were
    // left out since the counts were last cleared (clearExcludedCounts).
    const QStringList &excludedFiles() const { return mFilter.excludedFiles(); }
    quint64 excludedFilesCount() const { return mFilter.excludedFilesCount(); }
    bool isExcludedFromBackupSet() const { return mFilter.isExcludedFromBackupSet(); }
    void clearExcludedCounts() { mFilter.reset(); }

    int errorCode() const { return mErrorCode; }
    QString lastError() const { return mLastError; }
    int failureFileCount() const { return mFailureCount; }
    // The files of the last operation the tool named as failed on their own
    // (an error line of the file: gone, unreadable, no such version), as the
    // caller named them. A file missing for any other reason (a lost
    // connection, a cancel, a retry not yet due) is not among them.
    const QSet<QString> &failedFiles() const { return mFailedFiles; }
    int verificationFailedCount() const { return mVerificationFailedCount; }

    // Order-keeping removal of repeated paths; sizesBeside, when given,
    // holds each path's size at its place and keeps the sizes of the paths
    // kept, so that a file named twice counts once.
    static QStringList withoutRepeats(const QStringList &paths, QList<qint64> *sizesBeside = nullptr);
    // The lists the two engines take one at a time, side by side, in the
    // order they are written: each file goes to engine one's share or to
    // engine two's (toEngineOne, by position); a share is cut into a list
    // whenever it holds CHANGEABLE_VALUE files, and what is left of engine
    // one's and then of engine two's follows (one list, maybe empty, at least).
    static QList<QStringList> engineLists(const QStringList &paths, const QList<bool> &toEngineOne);
    static constexpr int CHANGEABLE_VALUE = 950;
    // An upload's shares: in set order a file goes to engine one while the
    // bytes given to it stay within half of the set's, else to engine two,
    // so that a few large files are sent side by side too.
    static QList<bool> uploadShares(const QList<qint64> &sizes);
    // A download's shares: the first splitPoint files go to engine one.
    static QList<bool> downloadShares(qsizetype count, qint64 splitPoint);
    // Downloads: how many files of the set (in its order) engine one takes.
    void setSplitPoint(qint64 splitPoint) { mSplitPoint = splitPoint; }
    // The code an error text carries (NoError for none of the account texts).
    static int accountErrorCode(const QString &text);
    // Whether an error text is a connection failure worth a retry.
    static bool isConnectionError(const QString &text);

    // The reason shown to the user for a tool's error text.
    static QString getErrorDescription(const QString &text);
    // The file of a "failed verification -- update retained" line; empty for other lines.
    static QString updateVerificationFailed(const QString &line);
    // Files and reasons named by IOERROR, SFERROR and file-write lines of a text.
    struct FileError
    {
        QString path;
        QString reason;
        bool operator==(const FileError &other) const { return path == other.path && reason == other.reason; }
    };
    static QList<FileError> fileErrors(const QString &text);
    // Bytes a second over the rate readings of a run (the last ten, as many
    // as they are): their sum over ten; 51200 while they sum to nothing.
    static double calulateAverageTransferSpeed(const QList<FileTransferRateData> &readings);
    // Seconds left, from the seconds run and the bytes left and done: 5 when
    // it cannot be told yet, and a value from 28800 to 43199 above 12 hours.
    static qint64 calculateEstimatedTime(qint64 elapsedSeconds, double remainingBytes, double doneBytes);
    // Percentage of total that done is (0 without a total; 99 just short of all).
    static double percentage(double doneBytes, double totalBytes);

    // Retries of a list, and the wait before a retry: engine one always waits
    // the longer time, engine two the shorter before its 1st, 5th and 6th.
    static constexpr int kRetryLimit = 6;
    static int retryDelayMs(int engineNumber, int retriesBefore, int longerDelayMs);

    // KavoraProcessLibController, called on the manager's thread.
    void updateProgress(const QString &output, KavoraProcessLib *engine) override;
    void getError(const QString &error, KavoraProcessLib *engine) override;
    void processFinishedOfEngine(KavoraProcessLib *engine) override;

private:
    void trace(const QString &line, bool flush = true) const { mSide.trace(line, flush); }
    // An engine and the state of its current list.
    struct Engine
    {
        KavoraProcessLib *runner = nullptr;
        int number = 1;
        int list = -1;
        QString source;
        QString error;
        QString errorText; // what the tool wrote to its error file in this run
        int retryCount = 0; // of its current list
        bool retryFlag = false;
        bool givenUp = false;
        double transferred = 0; // bytes of this run
        double transferredBefore = 0; // bytes of the engine's earlier lists
        QString previousFile;
    };
    Engine &engineOf(const KavoraProcessLib *runner);
    Engine &otherEngine(const Engine &engine);

    // Operation folder and control files.
    void createTempFilePaths();
    void setCancel(bool cancel);
    void runOperation();
    // Tells the delegate the outcome and gives it back.
    Outcome ended(Outcome outcome);

    // Lists and engine starts.
    bool writeBackupSetList(const QStringList &paths, int number);
    bool setSourceFileContents(int list, Engine &engine);
    bool continueBackupOrRestoreForEngine(Engine &engine);
    void StovaProcessLoadsharing(Engine &engine);
    QStringList arguments(const QString &output, const QString &error, const QString &list) const;

    // Completion and retries.
    struct WaitingList
    {
        QStringList paths;
        int retries = 0; // the retry it waits for
        qint64 dueMs = 0; // ms since 1970
    };
    // Fills the operation's lists: the retries due, then the new files;
    // answers the files held out until their retry is due.
    QSet<QString> planLists(const QStringList &asked);
    // Which of the paths go to engine one's share.
    QList<bool> sharesOf(const QStringList &paths);
    // The set writer with every list for engine one (a download whose split
    // point lies at or beyond the set, an upload of files that hold no
    // bytes): the set's lists in its order, cut every CHANGEABLE_VALUE
    // files, become lists of the operation, which its start writes as the
    // list files the engines take in turn.
    void writeBackupOrRestoreSetObjectsToFileForSingleEngine(const QStringList &paths);
    void addOperationLists(const QList<QStringList> &lists);
    void takeWaitingLists(const QStringList &asked, QSet<QString> &heldOut);
    void setListAside(Engine &engine);
    bool operationMustStop() const;
    void stopEngines();
    void finishWhenIdle();
    void cleanUpSection() override;

    // Error texts.
    void parseErrorFileforEngine(Engine &engine);
    // The engine's tool quit without finishing its list (killed, say, with
    // status 9): the list is retried, for an upload as for a download.
    void taskQuetedWithStatusNineSoRetry(Engine &engine) { engine.retryFlag = true; }
    bool ParseERROR(const QString &text);
    bool handleCritialErrors(const QString &text);
    void reportFileErrors(const QString &text);
    void parseError();

    // Progress and the elapsed time.
    void updateBackupRestoreScreenTime();
    qint64 elapsedSeconds() const;
    void fileDone(const FileTransferData &record, const QString &refId, const QString &relative, bool inSync);
    void addRateReading(const FileTransferRateData &reading);
    // Files and bytes done, percentage, average speed and time left.
    QVariantMap operationFigures() const;
    void traceListEnd(const Engine &engine) const;

    bool mIsRestore;
    QString mTravineExecutorPath;
    StovaBackupRestoreHandlerProtocol *mDelegate = nullptr;
    const StovaTransferSide &mSide;
    StovaExclusionRules mOwnRules;
    StovaBackupSetFilter mFilter{mOwnRules, mSide};
    QString mBackupSourceFolder;
    QString mApplicationSupportFolderPath;
    QString mDestinationPath = QStringLiteral("/");
    int mRetryDelayMs = 120000;
    QList<WaitingList> mWaitingLists;
    // The lists of the operation under way, and the retries each has had.
    QList<QStringList> mOperationLists;
    QList<int> mListRetries;

    // The operation folder's files.
    QString mBackupStovaTempPath;
    QString mBackupTempSourceFilePath;
    QString mCheckForFile;
    QString mBandwidthThrottleFilePath; // guarded by mThrottleLock
    QString mThrottleValue = QStringLiteral("100"); // guarded by mThrottleLock
    mutable QMutex mThrottleLock;
    QString mSetFile;
    int gErrorFileCount = 0;

    Engine mEngines[2];
    QEventLoop *mLoop = nullptr;
    QObject *mContext = nullptr;
    QMutex mContextLock;

    QStringList mFileFolderSetForOperation;
    int mBackupsetFileCount = 0;
    int mBackupsetCountOnTheFly = -1;
    QSet<QString> mRemaining;
    QSet<QString> mDone;
    QHash<QString, QString> mEntriesByReportedName;
    QString entryOf(const QString &reported) const { return mEntriesByReportedName.value(reported, reported); }

    std::atomic<bool> mIsBackupCancel{false};
    std::atomic<bool> mIsRunning{false};
    bool mCleanupCalledOnce = false;
    bool mCriticalErrorCalledOnce = false;
    bool mAccountUnderMaintananceErrFlag = false;
    bool mStovaQuotaExceeded = false;
    int mErrorCode = NoError;
    QString mLastError;
    Outcome mOutcome = Outcome::Done;
    QString mEngineErrorStr;
    int mFailureCount = 0;
    QSet<QString> mFailedFiles;
    int mVerificationFailedCount = 0;
    int mTempFileCount = 0;
    qint64 filesConsideredforOp = 0;

    // Counters of the progress record.
    qint64 mSuccessCount = 0;
    qint64 mIncSuccessCount = 0;
    qint64 mSyncFilesCountTheFly = 0;
    qint64 mBlockCount = 0;
    double mTotalSize = 0;
    // The sizes of the plain files planned in this start, as sharesOf found them.
    QHash<QString, qint64> mLookedSizes;
    QHash<QString, qint64> mSizesGiven;
    double mTotalRestoreFileSize = 0;
    qint64 mSplitPoint = 0;
    double mTotalSyncSize = 0;
    double mTotalTransferedBytes = 0;
    qint64 mStartTime = 0; // ms since 1970
    // The last ten rate readings of the run, a ring.
    QList<FileTransferRateData> mTransferSpeedValueArray;
    int transferSpeedAddCounter = 0;

    // Pause: the bandwidth value before it, when it began, the time held.
    std::atomic<bool> mPaused{false};
    QString mPreviousThrottleValue;
    qint64 mPauseStarted = 0; // ms since 1970, guarded by mThrottleLock
    double mTotalPausedTime = 0; // seconds, guarded by mThrottleLock
};

} // namespace kavora::stova
