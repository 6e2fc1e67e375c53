#pragma once
#include "CommonSources/Utility/KVExistingFileChoice.h"
#include "CommonSources/StovaLib/KavoraProcessLibController.h"
#include "KavoraDaemon/CoreOperation/KavoraWifiSmallFileOwner.h"
#include "KavoraDaemon/OperationManager/StovaEngineCommandLine.h"
#include "CommonSources/StovaLib/StovaErrorLines.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

class DataBaseController;
class KVClassicListFiles;
template <typename T>
class QPromise;
class KavoraBandwidthThrottle;
class KavoraEngineCredentials;
class KavoraProcessLib;
class KavoraWifiSmallFileTransfer;
class QTimer;
class StovaBackupRestoreHandlerProtocol;
class StovaDedupRun;
class ExecuteRestore;
class KavoraCoreOperationStatsModel;
class KavoraRestoreExistingFiles;
class KVRestoreKeptAsideRecord;

// The two-engine transfer engine of a storage-tool account: one object runs
// one backup for one account and profile. The set is walked into numbered
// list files of an operation folder; two storage-tool processes (engines)
// each take the next list when they finish one; their output lines give
// the progress and counts, their error text is classified into account
// conditions, failed files and engine errors; a failed or killed engine is
// retried on its list, and the run ends exactly once, in success, failure,
// cancel or over quota, through the delegate.
//
// The operation folder lies in the daemon's own folder of the account and
// is handed to the profile's user, whose rights the engines run with; every
// file the daemon writes there it writes with that user's rights.
//
// Lives on the main thread: the engines report there; the walk runs on a
// worker thread and hands its lists back.
class StovaOperationManager : public QObject, public KavoraProcessLibController, public KavoraWifiSmallFileOwner
{
    Q_OBJECT
public:
    explicit StovaOperationManager(QObject *parent = nullptr);
    ~StovaOperationManager() override;

    // ---- set-up (the session controller calls these before a start)
    void setUserType(int type) { mUserType = type; }
    int userType() const { return mUserType; }
    // Takes the account's type from the record (deduplicated for types 1, 2).
    void setUserobject();
    void setMainController(StovaBackupRestoreHandlerProtocol *controller) { mMainController = controller; }
    void setDelegate(StovaBackupRestoreHandlerProtocol *delegate) { mDelegate = delegate; }
    void setRelativeOperation(bool relative) { mPerformRelativeOperation = relative; }
    void setApplicationSupportFolder(const QString &folder) { mApplicationSupportFolderPath = folder; }
    void setBackupSourceFolder(const QString &folder) { mBackupSourceFolder = folder; }
    QString backupSourceFolder() const { return mBackupSourceFolder; }
    void setDestinationPath(const QString &path);
    QString DestinationPath() const { return mDestinationPath; }
    void setForOB(bool online) { mForOB = online; }
    void setRestore(bool restore) { mIsRestore = restore; }
    void setExecutorPath(const QString &path) { mTravineExecutorPath = path; }
    void setRunningState(bool running) { mIsRunning = running; }
    bool isRunning() const { return mIsRunning; }
    void setFileFolderSetForOperation(const QStringList &set) { mFileFolderSetForOperation = set; }
    // The entries of a restore's operation set that are folders: searched
    // for their files before the lists are written.
    void setRestoreFolders(const QStringList &folders) { mRestoreFolders = folders; }
    // A restore puts each item into the restore folder under its name
    // alone (a version restore), not under its whole path.
    void setRestoreWithoutPaths(bool flat) { mRestoreWithoutPaths = flat; }
    // The account is of the older server type: its restores run the
    // rsync-style client, folders whole, through the tunnel the session
    // chose (the account record's port then names the tunnel's).
    void setOlderAccount(bool older) { mIsOlderAccount = older; }
    // A backup to a drive or device: the engines write the portable form
    // into the destination path, which is a folder on that drive, and each
    // finished file's record names where its copy lies there.
    void setLocalBackup(bool local) { mIsLocalBackup = local; }
    // The drive of a local backup is FAT32: files it cannot hold are left
    // out of the run with a line of the session log each.
    void setIsFatFS(bool fat) { mIsFatFS = fat; }
    // The mount point of a local backup's drive (a deduplicated account's
    // backup there writes its database and the drive's index, dbpaths.xml).
    void setLocalBackupDrive(const QString &drive) { mLocalBackupDrive = drive; }
    static bool isTooLargeForFat(quint64 size);
    // The error a run ends with when its engines used up their retries
    // without reaching the server.
    static QString connectionFailedError();
    // A restore from a drive or device: the chosen paths are those of the
    // drive's database (databasePath), the engines read the portable form
    // below the destination path, the account's folder on that drive.
    void setLocalRestore(const QString &databasePath) { mLocalRestoreDatabase = databasePath; }
    bool isLocalRestore() const { return !mLocalRestoreDatabase.isEmpty(); }
    // A restore whose copies come back over local files that differ from
    // them does with those files what the choice says, as the core
    // operations' restores do (KavoraRestoreExistingFiles): each list's
    // local files are kept aside before an engine takes the list and
    // settled once it is done with it, the rest at the run's end.
    void setExistingFileChoice(KVExistingFileChoice::Choice choice);
    // A backup to a Wi-Fi device: its files under 3 MiB go into lists of
    // their own, which the engines take once the others are done; they stage
    // those files in the transfer's folder, and the transfer brings them onto
    // the device, where each counts as backed up only once it is there.
    // recordsOnDevice: the transfer writes their records into the device's
    // database itself (the session then leaves them out of its own).
    void setSmallFileTransfer(std::unique_ptr<KavoraWifiSmallFileTransfer> transfer, bool recordsOnDevice);
    bool isLessThan3MBBackupStarted() const { return mIsLessThan3MBBackupStarted; }
    // Another maker's Wi-Fi device takes one transfer at a time: the run
    // then starts engine one only, which takes every list.
    void setShouldStartEngineTwo(bool start) { mShouldStartEngineTwo = start; }
    static constexpr qint64 kSmallFileLimit = 3145728;
    // Entries per list file (950 for online runs).
    static constexpr int kDefaultListSize = 950;
    void setListSize(int size) { mListSize = size; }

    // ---- operation folder and controls
    // Makes the operation folder afresh; false with the reason traced.
    bool createTempFilePaths();
    void removeTempFilePaths();
    void deleteTempFilePaths();
    QString operationFolder() const { return mBackupStovaTempPath; }
    void setCancel(bool cancel);
    void initBandwidthThrottle();
    void setBandwidthThrottle();
    QString getCurrentBandwidthThrottleValeKey() const;
    QString getBandwidthThrottleVale() const;
    void setBandwidthThrottleValue(const QString &value);
    QString bandWidthThrottleValue() const;
    void pause(bool paused);
    bool pauseState() const { return mPauseState; }
    QString elapsedtime() const { return mElapsedTime; }
    void updateBackupRestoreScreenTime(double seconds);

    // ---- the run
    void startBackup();
    // Restores the operation set's entries (paths in the account, files or
    // folders) into the backup source folder.
    void startRestore();
    void CancelBackupProcess();
    void StopBackupSizeCalculation();
    void cancleAllperformSelector();

    // ---- a deduplicated account's run (StovaDedupRun: the core
    // operations' managers do its work)
    // The server root and device id of this computer on the account, from
    // the daemon's device record ("server_root", "device_id").
    void fetchDeviceIdAndServerRoot();
    QString userServerRoot() const { return mUserServerRoot; }
    QString userDeviceID() const { return mUserDeviceID; }
    // Whether the account's backup may take its lists from the file
    // database: false only while the profile's status file says its walk has
    // not completed ("EnumerationStatus" "0").
    bool checkDedupStatusFromPlist() const;
    // The online backup of a deduplicated account: the sync check by file
    // index (KavoraDBFetchSyncCheck), then by account type the checksum
    // links and uploads (1) or the database-fetch uploads (2).
    void processChecksumData();
    void fetchChecksumsFromDBAndUploadFiles();
    void fetchRecordsFromDBAndUploadForNonDedupUser();
    // The online backup of an account without deduplication: the set is
    // walked anew into the emptied file database and the lists are read
    // from its pages.
    void fetchRecordsFromDBAndUploadForProductionUser();
    // A restore of a deduplicated account: search results (4), the trash
    // (3), a snapshot (5), a folder at a version (6) or the account's
    // current files (2), with the core operations' restore data
    // ("restoreLocation", "restoreSetSize", "snapShotEndDate",
    // "versionRestoreType", "versionForRestore", "deviceID", "nickName").
    void startDedupRestore(int detailedType, const QVariantMap &operationData);
    // The same from the account's backup on a drive or device.
    void startDedupLocalRestore(const QVariantMap &operationData);
    bool isDedupRun() const { return mDedupRun != nullptr; }
    // The run's reports, on this object's thread.
    void takeCoreProgress(const QVariantMap &progress, bool fileReport);
    void takeCoreFinishedFiles(const QList<QVariantMap> &records);
    void takeCoreError(const QString &line, const QString &file);
    void coreOperationRetrying();
    // The core run has listed every file it moves: its size is known, as
    // a session's own walk tells it.
    void coreListsComplete();
    void coreOperationEnded(int status, const KavoraCoreOperationStatsModel &stats, const QString &error);

    // ---- counts, read by the session controller
    int filesConsideredForBackup() const { return mTotalFileCount; }
    // A file whose update failed verification is not one backed up now.
    int succesFileCount() const { return qMax(0, mSuccessCount - mVerificationFailedCount); }
    int failureFileCount() const { return mFailureCount; }
    int incSuccessFileCount() const { return mIncSuccessCount; }
    quint64 totalBackedupSize() const { return mTotalBackedupSize; }
    bool isExcludedFromBackupSet() const { return mExcludedCount > 0; }
    int errorCode() const { return mErrorCode; }
    int retryCount(int engine) const { return engine == 1 ? mRetryCountEngine1 : mRetryCountEngine2; }

    // ---- the engine runner's callbacks
    void updateProgress(const QString &output, KavoraProcessLib *engine) override;
    void getError(const QString &error, KavoraProcessLib *engine) override;
    void processFinishedOfEngine(KavoraProcessLib *engine) override;
    void cleanUpSection() override;

    // ---- the small-file transfer's callbacks (from its own threads)
    void smallFileOnDevice(const KavoraCoreOperationProgressModel &file, const QVariantMap &engineDetails) override;
    void smallFileError(const KavoraOperationErrorDataModel &record, const QVariantMap &engineDetails) override;
    void smallFileEngineCompleted(const QVariantMap &) override {}
    void smallFileTransferCompleted() override;
    void smallFileTrace(const QString &text) override;
    QString smallFileAccountName() const override { return mRemoteUserName; }

private:
    struct Engine;
    struct WalkBatch;

    Engine &engineFor(const KavoraProcessLib *runner);
    Engine &engine(int number) { return number == 1 ? *mEngineOne : *mEngineTwo; }
    // Holds (true) or lets go on the running engines' processes.
    void holdEngines(bool held);
    KavoraEngineCredentials owner() const;
    KavoraBandwidthThrottle throttle() const;
    bool writeControlFile(const QString &path, const QString &value) const;
    void trace(const QString &text, bool flush = true) const;

    // Start (on the worker thread, then back on the main thread).
    void resetRunState();
    // A run's common start: its state reset, the cancel file at "1", the
    // delegate told.
    void beginRun();
    // A part of the set's walk: its files go into lists, which engines
    // without work take at once; the last part ends the listing.
    void takeWalkBatch(const WalkBatch &batch);
    // Runs source on a worker thread; each part it hands over goes to
    // takeWalkBatch on this object's thread, for this run only.
    void takeBatchesFrom(std::function<void(QPromise<WalkBatch> &)> source);
    // The listing is over: every list of the run is written.
    void listsWritten(int fileCount, quint64 totalBytes, int excluded, const QString &refused);
    // Engines without work take the lists written since they stopped; once
    // the listing is over and none runs or waits to retry, the run ends.
    void handOutLists();
    // No engine runs or waits to retry and no list is left: the run ends,
    // once a device has taken its small files.
    void finishOnceIdle();
    void failRun(const QString &reason);
    void stopWalk();
    void exitBackupFormally();
    void finishRestore(StovaBackupRestoreHandlerProtocol *delegate);
    void startLocalRestore(const QStringList &files, const QStringList &folders);
    // Hands the request to a deduplicated account's run; false, after the
    // run failed with the reason, when it could not start.
    bool runDedupOperation(const QVariantMap &details);

    // Engine runs.
    bool continueBackupOrRestoreForEngine(int number);
    // The engine's next small-file list, once the others are all taken.
    bool continueSmallFileList(int number);
    // A staging line of a small-file engine: a finished file goes to the
    // transfer; a file already on the device counts at once.
    void stageSmallFile(const QString &line, Engine &engine);
    // The engines are done: the transfer is told, and the run ends once no
    // device work is left. False when there is no such work to wait for.
    bool waitForSmallFiles();
    void checkForOperationFinish();
    // Once the run has ended and no engine runs any more (one that is
    // still being stopped could stage one more file), the staging area goes.
    void removeStagingAreaOnceIdle(const Engine *finished = nullptr);
    // Whether no engine but the one that just finished runs.
    bool enginesIdle(const Engine *finished) const;
    // The local files of the engine's list kept aside / settled (with the
    // profile's rights); once the run has ended and no engine runs, every
    // list still held is settled.
    void guardExistingFiles(Engine &engine, const QString &list);
    // Without the tool user's rights the list stays held by mExistingFiles.
    void settleExistingFiles(Engine &engine);
    void settleExistingFilesOnceIdle(const Engine *finished = nullptr);
    bool setSourceFileContents(const QString &list, int number);
    void takeList(const QString &list, int number);
    void StovafireBackupProcessForEngine(int number, qint64 list);
    void StovaProcessLoadsharing(int number);
    // Starts the engine's tool on its source file; false when it could not.
    bool launchEngine(int number, qint64 list);
    void RetryEngine(int number);
    void stopAll();
    void stopEngines();
    void startRSyncOperation();
    void stopRSyncOperation();

    // Output and errors.
    // A Wi-Fi device's report of the files it now holds, one progress line
    // per line, counted as engine one's: each file once, its bytes in the
    // run's percentage, its record marked as the device's for the session
    // log and the drive's database. A cancelled run takes no more of it.
    void updateWifzAravevProgress(const QString &text);
    void takeProgressLine(const QString &line, Engine &engine, QVariantMap &record);
    void reportError(const QString &text, Engine &engine);
    void skipVanishedFile(const StovaErrorLines::FileEntry &entry, Engine &engine);
    void parseErrorFileforEngine(Engine &engine);
    void parseError();
    bool handleCritialErrors(const QString &text);
    bool anyRetryMark() const;
    void clearRetryMarks();

    StovaBackupRestoreHandlerProtocol *mMainController = nullptr;
    StovaBackupRestoreHandlerProtocol *mDelegate = nullptr;
    std::unique_ptr<Engine> mEngineOne;
    std::unique_ptr<Engine> mEngineTwo;
    std::unique_ptr<KVClassicListFiles> mListFiles;
    std::unique_ptr<KVClassicListFiles> mSmallListFiles;
    // Ends the walk of the current backup's set at its next entry.
    std::shared_ptr<std::atomic<bool>> mWalkStop;
    // The file database the lists of this run are read from, if they are.
    std::shared_ptr<DataBaseController> mFetchDatabase;
    std::unique_ptr<KavoraWifiSmallFileTransfer> mSmallFileTransfer;
    QTimer *mCleanupTimer = nullptr;
    bool mSmallFilesRecordedOnDevice = false;
    bool mIsLessThan3MBBackupStarted = false;
    bool mShouldStartEngineTwo = true;
    bool mSmallEnginesDone = false;
    qint64 mSmallCountOnTheFly = -1;
    QTimer *mElapsedTimer;

    int mUserType = 0;
    bool mIsDedupServer = false;
    std::shared_ptr<StovaDedupRun> mDedupRun;
    QVariantMap mLastCoreProgress;
    QString mUserServerRoot;
    QString mUserDeviceID;
    QString mLocalBackupDrive;
    QString mApplicationSupportFolderPath;
    QString mBackupStovaTempPath;
    QString mCheckForFile;
    QString mBandwidthThrottleFilePath;
    QString mTravineExecutorPath;
    QString mDestinationPath;
    QString mBackupSourceFolder;
    QString mPreviousThrottleValue;
    QString mCurrentThrottleValueKey;
    QString mRemoteUserName;
    QString mRemoteProfileName;
    QStringList mFileFolderSetForOperation;
    QStringList mRestoreFolders;
    QString mLocalRestoreDatabase;
    std::unique_ptr<KavoraRestoreExistingFiles> mExistingFiles;
    // The folders mExistingFiles keeps files aside in, for the daemon's
    // next start should this run die.
    std::unique_ptr<KVRestoreKeptAsideRecord> mKeptAside;
    // A drive restore's entries and the paths their copies come back under.
    QHash<QString, QString> mLocalRestorePaths;
    // A restore's set made into its lists (ExecuteRestore), for one run.
    std::unique_ptr<ExecuteRestore> mExecuteRestore;
    int mListSize = kDefaultListSize;
    bool mPerformRelativeOperation = false;
    bool mRestoreWithoutPaths = false;
    bool mIsOlderAccount = false;
    bool mIsLocalBackup = false;
    bool mIsFatFS = false;
    bool mForOB = false;
    bool mIsRestore = false;
    bool mIsRunning = false;
    bool mPauseState = false;
    QDateTime mPauseStarted;
    double mTotalPausedTime = 0;
    double mTimeElapsedSeconds = 0;
    QString mElapsedTime;

    // One run's state; reset at each start.
    quint64 mRun = 0;
    bool mIsBackupRunning = false;
    bool mIsBackupCancel = false;
    bool mBackupStopped = false;
    bool mCleanupCalledOnce = false;
    bool mRetriesExhaustedCleanup = false;
    bool mFilesEnumerationDone = false;
    bool mCriticalErrorCalledOnce = false;
    bool mIsInCorrectEncryptionKey = false;
    bool mIsInCorrectPassword = false;
    bool mStovaQuotaExceeded = false;
    bool mAccountUnderMaintenance = false;
    bool mAccountBlocked = false;
    bool mSpaceErrFlag = false;
    bool mIsUnauthorizedUser = false;
    StovaErrorLines::Code mErrorCode = StovaErrorLines::NoCode;
    int mRetryCountEngine1 = 0;
    int mRetryCountEngine2 = 0;
    qint64 mBackupsetCountOnTheFly = -1;
    int mTotalFileCount = 0;
    int mSuccessCount = 0;
    int mIncSuccessCount = 0;
    int mFailureCount = 0;
    int mVerificationFailedCount = 0;
    int mExcludedCount = 0;
    quint64 mTotalBytes = 0;
    quint64 mTotalBackedupSize = 0;
    quint64 mTotalSyncSize = 0;
    QSet<QString> mTotalSyncFileList;
    QSet<QString> mFailedBackupFiles;
    QDateTime mStartTime;
};
