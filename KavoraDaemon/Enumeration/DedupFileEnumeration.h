#pragma once
#include "KavoraDaemon/Enumeration/FolderEnumerator.h"
#include "KavoraDaemon/Enumeration/KVRowBatchPipeline.h"
#include "KavoraDaemon/FileDatabase/KVFileRowWriter.h"
#include "KavoraDaemon/OperationInputs/KavoraOperationFileExcludeController.h"

#include <QHash>
#include <QMutex>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class DataBaseController;
class OperationQueue;
class KVCommandExcecuter;
class KVServerDatabaseController;

// What an enumerator asks of the daemon: the messages to a profile's
// clients and the state of the running backups. The daemon controller
// answers it; tests give their own.
class DedupFileEnumerationDelegate
{
public:
    virtual ~DedupFileEnumerationDelegate() = default;
    // {"type", "data"} with tag 100 to the profile's application, when the
    // profile is signed in to the user's account.
    virtual void sendToClient(const QVariantMap &message, const QString &profile, const QString &user) = 0;
    // Whether an online backup of the user runs on the profile.
    virtual bool isOnlineBackupRunning(const QString &user, const QString &profile) = 0;
    // The registry's skip-cache flag of the profile.
    virtual bool shouldSkipCacheDBCheck(const QString &user, const QString &profile) = 0;
    virtual void setShouldSkipCacheDBCheck(const QString &user, const QString &profile, bool skip) = 0;
    // Continuous-backup changes whose rows now call for a backup.
    virtual void startCDPBackupForDedup(const QString &user, const QString &profile) = 0;
    // Folders to walk again (a folder that came back under a new name).
    virtual void enumerateMovedFolders(const QString &user, const QString &profile, const QStringList &folders) = 0;
    // The account mirror of the user, opened; none when it is not kept.
    virtual std::shared_ptr<KVServerDatabaseController> accountMirror(const QString &, const QString &) { return nullptr; }
    // Folders of the set the profile's user may not open, for the session log.
    virtual void permissionDeniedFolders(const QStringList &) {}
};

// The backup-set enumerator: walks one backup set of one profile (Linux
// login user) and one account user into the account's file database.
//
// For an account without deduplication every file becomes a row at once, in
// batches of 4000 after a first one of 1000. For a deduplicating account the files go in batches of
// 4000 to checksum runs of the storage tool (one run at a time on the
// checksum queue), whose output lines become rows with checksum and seek ids;
// unchanged files of the cache copy of the database skip the run. Names with
// a line feed never reach the tool: they get rows without a checksum and
// are listed in the newline-name file.
//
// The walk (FolderEnumerator's deduplication walk) reads with the profile user's rights,
// on the thread that calls startEnumeration, at idle I/O priority. Folders
// the user cannot open end in the permission-denied list of the profile.
//
// Threads: startEnumeration runs on a thread of its own; stopEnumeration may
// come from any thread; checksum runs run on the checksum queue.
class DedupFileEnumeration : public kavora::daemon::folderEnumeratorDelegateProtocol
{
public:
    static constexpr int kBatchSize = 4000;
    // The first batch of a storage account's walk: a backup that runs
    // beside the walk lists the committed rows for its engines, which wait
    // for them; a quarter of a batch gives them a list each without
    // waiting for a whole batch to be walked and written.
    static constexpr int kFirstBatchSize = 1000;
    static constexpr int kDisplayEvery = 500;
    // Batches of rows that may wait to be made ready, and as many to be
    // written, while the walk goes on. One keeps the writer fed (a batch is
    // made ready in a fraction of the time its writing takes); each more
    // held a batch's paths, attributes and rows for nothing.
    static constexpr int kInsertsAhead = 1;

    DedupFileEnumeration();
    ~DedupFileEnumeration() override;
    DedupFileEnumeration(const DedupFileEnumeration &) = delete;
    DedupFileEnumeration &operator=(const DedupFileEnumeration &) = delete;

    // ---- set before the first start
    void setUserName(const QString &name);
    QString userName() const { return mUserName; }
    void setProfileName(const QString &name);
    QString profileName() const { return mProfileName; }
    void setBackupType(const QString &type) { mBackupType = type; }
    QString backupType() const { return mBackupType; }
    // 0 storage account, 1 and 2 deduplicating, 3 older account.
    void setAccountType(int type) { mAccountType = type; }
    int accountType() const { return mAccountType; }
    void setDelegate(DedupFileEnumerationDelegate *delegate) { mDelegate = delegate; }
    void setDataBaseController(const std::shared_ptr<DataBaseController> &database) { mDatabase = database; }
    void setPort(const QString &port) { mPort = port; }
    // Told (on the walk's thread) of every item the walk leaves out, with
    // the reason: a backup that lists the rows of this walk reports them.
    using FailureObserver = std::function<void(const QString &path, const QString &reason)>;
    void setFailureObserver(FailureObserver observer) { mFailureObserver = std::move(observer); }
    // A walk of the set is on its way to this enumerator: it waits for the
    // file database to be cleared or for the run before it. Its rows count
    // as being written from then on, so that a change seen meanwhile waits
    // in the journal for the walk. The walk's runner clears it at its end.
    void setWalkToCome(bool value) { mWalkToCome = value; }

    // ---- runs
    // One full run; returns when the walk and its completion are done.
    void startEnumeration();
    // Walks only the given paths.
    void startEnumerationForSelectedFoldersOrFiles(const QStringList &paths);
    // Folders that came into the set wait for their walk under the names
    // they have when it starts: a rename of one, or of a folder above it,
    // renames its entry. True when no walk waits for them yet: the caller
    // starts one (reEnumerateMovedFolders).
    bool addMovedFolders(const QStringList &folders);
    // A folder renamed from one path to another. Answers the folders whose
    // walk runs meanwhile and so may have missed files: their new names
    // need a walk of their own.
    QStringList followFolderRename(const QString &from, const QString &to);
    // Walks the folders that came into the set, once no online backup works
    // on the rows. For an account of type 1 the walk takes the place of a
    // change list: it waits for the list being checksummed, holds the next
    // list back while it runs, marks the rows it writes for continuous
    // backup and asks for that backup at its end.
    void reEnumerateMovedFolders();
    // Stops the run (once per run); any thread.
    void stopEnumeration();
    // Stops the run and every later one: the daemon is exiting. A run
    // whose start races this stop does not undo it.
    void stopForExit();

    // ---- state read by the daemon
    bool isEnumerationProgress() const { return mIsEnumerationProgress; }
    bool isSyncCheckDone() const { return mIsSyncCheckDone; }
    bool isCdpChecksumIsInProgress() const { return mCdpChecksumStatus; }
    // A walk or checksum runs still write the rows: a change merged now
    // could be overwritten by what they read before it.
    bool isWritingRows() const { return mWalkToCome || mIsEnumerationProgress || mChecksumCreationStatus == 1; }
    bool isCDPInitatedEnumeration() const { return mIsCDPInitatedEnumeration; }
    // Change lists of continuous backup wait or run.
    bool checkCDPEnumerationInProgress() const;
    bool didSkipSyncCheck() const { return mShouldSkipSyncCheck; }
    int checksumCreationStatus() const { return mChecksumCreationStatus; }
    bool isValidBackupSet() const { return mIsValidBackupSet; }
    bool isScanningRun() const { return mIsScanningRun; }
    void setIsScanningRun(bool value) { mIsScanningRun = value; }
    bool stopEnum() const { return mStopEnum; }
    bool isDedupUser() const { return mAccountType == 1 || mAccountType == 2; }
    qint64 fileCountUpdationForDedup() const { return mFileCountUpdationForDedup; }
    qint64 totalBytes() const { return mTotalBytes; }
    quint64 excludedFilesCount() const { return mExcludeRules.excludedFilesCount(); }
    QSet<QString> ejectedVolumesSet() const;

    // ---- volumes (any thread)
    // The folders a volume just mounted brings into the set, to be looked at
    // whole: the set's items on it and, for a volume mounted inside a folder
    // of the set, its mount point. None for an account without
    // deduplication or once the run is stopped. The volume is no longer
    // noted as ejected.
    QStringList foldersOnMountedVolume(const QString &volume);

    // ---- rules and state files
    bool checkDedupStatusFromPlist() const;
    void initializeExcludeDictionary();
    bool isPathExcluded(const QString &path);
    QStringList getBackupSetAfterFiltration(const QStringList &set);
    // The online newline-name list emptied.
    void clearData();
    void updateServerRoot();
    QString serverRoot() const { return mServerRoot; }
    QString deviceId() const { return mDeviceId; }

    // ---- walker callbacks
    void didEndEnumeration() override;
    void didFoundFile(const QString &path) override;
    void didFoundFile(const QString &path, const KVFileFacts &facts) override;
    bool shouldExcludeFromEnumerationForFolder(const QString &path) override;
    bool shouldExcludeFileFromEnumeration(const QString &path, const KVFileFacts &facts) override;
    void backupsetFileFolderDoesNotExistDuringEnumeration(const QString &path) override;
    void resetFileSizeCount() override;
    void writeSizeInPlist(const QString &itemPath) override;
    using kavora::daemon::folderEnumeratorDelegateProtocol::didCalculateSizeofFolder;
    void didCalculateSizeofFolder(const QVariantMap &sizes) override;
    void didFailToConsiderFile(const QString &path, const QString &reason) override;

    // ---- checksum creation
    // Work folder of the checksum runs: "<home>/.local/share/kavora/<user>/CheckSum/".
    QString checksumWorkFolder() const;
    void createEnumerationTempFilePaths();
    void removeEnumerationTempFilePaths();
    // Hands a batch (at most 4000 paths) to a checksum run.
    void startCheckSumCalculationForDedupUser(const QStringList &paths);
    // Blocks until every written list has run, then completes.
    void calculateChecksumForRemainingFiles();
    // Runs the completion when the queue is idle and the walk is over.
    void handleEnumerationCompletion();
    // Rows without checksum for paths that hold a line feed; changed paths
    // (fromCDP) carry their exclusion and continuous-backup marks.
    bool handleFileNamesWithNewline(const QStringList &paths, bool fromCDP = false);
    // Parses a checksum output file into rows; true when rows were written.
    // The paths of the lines read go to parsedPaths when given.
    bool parseCheckSumOutputForDedupUser(const QString &outputPath, QSet<QString> *parsedPaths = nullptr);
    // The argument list of a checksum run (limited form unless account type 2).
    QStringList checksumArguments(qint64 runNumber) const;
    // The database pass: runs the tool, in lists of at most 4000, on the
    // files whose rows have no checksum yet, and writes the checksums and
    // seek ids into their rows (checksums too for account type 1, whose
    // runs compute them; dates, sizes and seek ids for the others).
    void startCheckSumCalculation();
    QString checksumPassFolder() const;
    // Marks a database pass as running before it starts on another thread
    // (a backup waits for it); false when a pass or run already runs.
    bool claimChecksumRun();

    // ---- checksums of continuous-backup changes (DedupFileEnumerationCDP.cpp)
    // Change records {"type": journal code, "data": details} sorted by what
    // each needs (the merges take the details). isKnownFile answers whether
    // the file database has a row.
    struct CDPChangeSort
    {
        QStringList newPaths; // a checksum run
        QVariantList renames;
        QVariantList parentRenames;
        QVariantList deletes;
        QStringList folderMoves; // walked again
    };
    static CDPChangeSort sortCDPChanges(const QVariantList &records,
                                        const std::function<bool(const QString &)> &isKnownFile);
    // Queues a change list; changes come one list at a time.
    void queueCheckSumForCDPChanges(const QVariantList &records, bool fromJournal);
    // Details of one journal code, after a backup: queued as a change list.
    void startCheckSumForCDPChangesPostBackUpComplete(int type, const QVariantList &details);
    // Merges a change list into the rows and runs the tool on what changed;
    // true when rows now call for a continuous backup (which it asks for).
    bool startCheckSumForCDPChanges(const QVariantList &records, bool fromJournal);
    // Blocks until the queued change lists are done (tests, stop).
    void waitForCDPChecksums();
    // Files below folders that got a new name or place take the exclusion
    // the rules give them there: a folder renamed into an excluded name
    // takes its whole tree out of the backups, and back in.
    void updateExcludeFiledForNewFolderNames(const QStringList &folders);
    // The same, after the change lists queued so far.
    void queueExclusionRefreshForRenamedFolders(const QStringList &folders);
    // Changes merged as they are (accounts of type 2) left rows without a
    // checksum or with old seek ids: the next continuous backup runs the
    // database pass first.
    void setShouldStartChecksumCalculationAfterCDP() { mShouldStartChecksumCalculationAfterCDP = true; }
    // Runs that pass when it is due and no other pass or walk runs; true
    // when it ran.
    bool runChecksumPassForMergedChanges();
    // The work folder of change runs, beside that of the enumeration.
    QString cdpChecksumWorkFolder() const;

private:
    // A line of the deduplication trace, written out when flush is set.
    static void dedupTrace(const QString &message, bool flush = false);
    // Waits the given time unless the enumeration is stopped first; false
    // when it was stopped.
    bool waitUnlessStopped(int milliseconds);
    // Clears the last run's stop for a new run; false once exiting.
    bool beginRun();
    QString homeFolder() const;
    QString path(const QString &key) const;
    QVariant readUserFile(const QString &filePath) const;
    bool writeUserFile(const QString &filePath, const QVariant &value) const;
    QStringList readBackupSet();
    QStringList readOrderedSet();
    void deletePlistData();
    void sendMessage(const QString &type, const QVariant &data);
    void sendFileCount(qint64 count, qint64 bytes);
    void sendScanningStatus(const QString &state);
    void prepareDedupRun();
    void walk(const QStringList &items);
    void InsertFilesInDataBase();
    // The number of files gathered that makes a batch.
    qsizetype batchLimit() const;
    void insertRowsForStorageAccount(const QStringList &paths, const QHash<QString, QPair<qint64, QString>> &attributes);
    // The file records of a batch, largest files first.
    static QList<KVFileRecord> storageAccountRecords(const QStringList &paths,
                                                     const QHash<QString, QPair<qint64, QString>> &attributes);
    void takeUnchangedFilesFromPreviousCopy(const QStringList &paths,
                                            const QHash<QString, QPair<qint64, QString>> &attributes);
    // The files gathered for checksum runs after the walk, in lists of at most 4000.
    void handRemainingNewFilesToChecksumRuns();
    void appendNewlineNames();
    void updateMissingPermissionFoldersInPlist();
    void findCheckSumForDedupUser(qint64 runNumber);
    bool invokeCheckSumCalculationCommandForDedupUser(qint64 runNumber);
    QStringList readRunList(const QString &inputPath);
    // One of a run's files in the work folder, or nothing (refusals traced).
    std::optional<QByteArray> readRunFile(const QString &path, qint64 limit) const;
    bool existsForProfile(const QString &path);
    qint64 findChecksumFileNumer();
    bool recreateWorkFolder(const QString &folder);
    QString runChecksumList(const QString &folder, qint64 runNumber, bool plain);
    void removeRunInputs(const QString &folder, qint64 runNumber);
    // One list of the database pass; the rows written.
    qint64 invokeCheckSumCalculationCommand(const QString &folder, QStringList paths);
    qint64 parseCheckSumOutput(const QString &outputPath);
    void cleanup();
    // Runs the tool with the arguments as the profile user; false with the
    // error when it could not run or failed.
    bool runChecksumTool(const QStringList &arguments, QString *error);
    // The records of a tool's output file; none when it cannot be read.
    std::optional<QList<QVariantMap>> readChecksumOutput(const QString &outputPath);
    QStringList toolArguments(const QString &folder, qint64 runNumber, bool plain) const;
    bool reIterateRenamedFilesAndUpdateSeekID(bool fromJournal, qint64 runNumber);
    bool findCheckSumForDedupUserCDP(const QStringList &paths, bool fromJournal, qint64 runNumber);
    bool invokeCheckSumCalculationCommandForDedupUserCDP(const QStringList &paths, bool skipChecksum, bool update,
                                                         bool fromJournal, qint64 runNumber);
    // parsedPaths, when given, receives every path the tool gave a line for.
    bool parseCheckSumOutputForDedupUserCDP(const QString &outputPath, bool update, bool fromJournal,
                                            QSet<QString> *parsedPaths = nullptr);
    bool isContinuousBackupOn() const;
    void removeNewlineFileInPlistForAllBackupTypes(const QString &path);
    bool prepareCDPWorkFolder();
    // A backup works from the rows: change work waits for it to end.
    void waitWhileOnlineBackupRuns();
    // Change lists and walks of moved folders take turns: waits until
    // none runs, then marks one running.
    void holdCDPChecksumStatus();
    void releaseCDPChecksumStatus();

    QString mUserName;
    QString mProfileName;
    QString mBackupType = QStringLiteral("Online");
    int mAccountType = 0;
    DedupFileEnumerationDelegate *mDelegate = nullptr;
    std::shared_ptr<DataBaseController> mDatabase;
    QString mPort;
    FailureObserver mFailureObserver;
    QString mExecutorPath;
    QString mServerRoot;
    QString mDeviceId;

    kavora::daemon::FolderEnumerator mFileListFetcher;
    KavoraOperationFileExcludeController mExcludeRules;
    KVProfileAccess mAccess;

    mutable QMutex mLockforSelectedFile; // mSelectedFilePaths, mFileAttributes
    QStringList mSelectedFilePaths;
    QHash<QString, QPair<qint64, QString>> mFileAttributes; // path -> size, LMD text
    QStringList arrDedupEnumNewFiles; // changed files waiting for a full checksum list (walker thread)
    QMutex mLockNewLineFile;
    QStringList arrNewLineFilesDedup;
    QStringList listOfFileNamesWithNewline;
    mutable QMutex mEjectedMutex; // mEjectedVolumes; writes of backupSetForEnumeration
    QSet<QString> mEjectedVolumes;
    QStringList backupSetForEnumeration;

    qint64 fileCountForCurrentFolder = 0;
    qint64 sizeForCurrentFolder = 0;
    std::atomic<qint64> mTotalBytes{0};
    std::atomic<qint64> mFileCountUpdationForDedup{0};
    qint64 fileCountUpdation = 0;
    qint64 fileSizeUpdation = 0;
    quint64 mTotalBackupSize = 0;
    qint64 mChecksumConsideredFileCount = 0;
    qint64 mChecksumSkippedFileCount = 0;

    std::atomic<bool> mStopEnum{false};
    bool mExiting = false; // under mStopLock
    QMutex mStopLock;
    QWaitCondition mStopped;
    std::atomic<bool> mIsEnumerationProgress{false};
    std::atomic<bool> mWalkToCome{false};
    bool mFirstBatchHanded = false; // walker thread
    std::atomic<bool> mIsFileEnumeration{false};
    std::atomic<bool> mIsValidBackupSet{false};
    std::atomic<bool> mIsCacheDBFlow{false};
    std::atomic<bool> mIsScanningRun{false};
    std::atomic<bool> mShouldSkipSyncCheck{false};
    std::atomic<bool> mIsSyncCheckDone{true};
    std::atomic<bool> mCdpChecksumStatus{false};
    QMutex mCdpStatusLock;
    QWaitCondition mCdpStatusFree;
    std::atomic<bool> mIsCDPInitatedEnumeration{false};
    std::atomic<bool> mShouldStartChecksumCalculationAfterCDP{false};
    QMutex mMovedFoldersLock; // the three below
    QStringList mMovedFolders;        // waiting for their walk
    QStringList mWalkingMovedFolders; // in the walk that runs
    bool mMovedFoldersWalkQueued = false;
    std::unique_ptr<OperationQueue> opQueueCDPDedup;
    QMutex mCdpPendingLock; // mCdpPendingRecords, mCdpDrainQueued
    QVariantList mCdpPendingRecords;
    bool mCdpDrainQueued = false;
    // Change runs have a folder of their own and so numbers of their own: the
    // walk's runs read the lists by the numbers it wrote them under.
    std::atomic<qint64> mCdpRunNumber{0};
    std::atomic<int> mChecksumCreationStatus{0};

    // Checksum runs.
    std::unique_ptr<KVRowBatchPipeline> dbInsertQueue;
    std::unique_ptr<OperationQueue> opQueueCLUEnumeration;
    QString enumerationTempPath;
    std::atomic<quint64> enumerationFileCount{0};        // input lists written
    std::atomic<quint64> enumerationCurrentFileCount{0}; // input lists queued
    QMutex mEnumFileCountLock;
    quint64 enumerationCheckSumFileCount = 0; // run numbers handed out
    std::atomic<quint64> enumerationDBInsertedFileCount{0};
    std::atomic<bool> mCompleted{false};
    QMutex mRunnerMutex;
    KVCommandExcecuter *mRunningTool = nullptr;
};
