#pragma once
#include "KavoraDaemon/Foundations/KVSupportFileManager.h"
#include "KavoraDaemon/CoreOperation/KavoraBandwidthThrottle.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationProgressManager.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineArgumentKeyTable.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineControllerOperationManagerProtocol.h"
#include "KavoraDaemon/OperationInputs/KavoraOperationProcessesFilesCreatorProtocol.h"
#include "KavoraDaemon/CoreOperation/KavoraOperationStatistics.h"

#include <QMutex>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>

class KVProfileAccess;

class KavoraCoreOperationEnginesController;
class KavoraCoreOperationManagerProtocols;
class KavoraDBManager;
class LocalKavoraDBManager;
class KavoraOperationDataModel;
class KavoraOperationProcessesFilesCreator;
class KavoraUserData;
class ThumbnailOperationManager;

// The base of every manager of a core operation. One manager owns one
// running backup or restore from the moment its controller hands it the
// operation's data until it reports completion: it prepares the operation
// (engine count, operation set, proxy, the operation folder with its cancel
// and bandwidth files, progress), checks that the operation may run,
// stops, pauses and resumes it, and receives the engines' per-file reports,
// which it counts (KavoraOperationStatistics) and turns into progress
// (KavoraCoreOperationProgressManager) for its controller. The subclasses
// choose the flow: they build the engine argument table, create the input
// list creator and drive the engine pool.
//
// Order of calls: the controller sets the controller delegate, the account
// record, the profile, the operation record and the special-failure flag,
// then calls startOperationExecutionWithDetails on the operation's own
// thread. The engine callbacks arrive on engine threads; an engine's batch of
// file reports is counted under the statistics lock (a recursive mutex),
// which also guards the counters, and its finished files go to the
// controller after the lock is left;
// pause, resume and stop come on the requester's thread and only change the
// state, the cancel and bandwidth files and the engine pool.
//
// The operation folder lies in the profile's home: the manager makes,
// writes and removes it with the profile's file rights, so it belongs to
// that user (whose engines write their output there).
class KavoraCoreOperationManager : public KavoraEngineControllerOperationManagerProtocol,
                                   public KavoraOperationProcessesFilesCreatorProtocol,
                                   public KavoraOperationStatistics::Delegate
{
public:
    // Application-file ids of the manager's path table.
    enum FileId {
        DestinationDrivePermissionCheckId = 6,
        BackupsetPathId = 20,
        LocalBackupsetPathId = 21,
        UserFolderId = 58,
        RootUserFolderId = 59,
        ProxySettingId = 94,
        EncKeyPathId = 107,
        NetworkBackupsetPathId = 120,
    };

    static const QString kNoBackupSetItems;
    static const QString kLocalDestinationUnusable;
    static const QString kRestoreTargetEjected;
    static const QString kRestoreTargetReadOnly;
    static const QString kRetryLimitReached;
    static const QString kLoginDetailsRefused;
    static const QString kOfflineSignInChanged;
    static const QString kProfileRightsRefused;

    KavoraCoreOperationManager();
    ~KavoraCoreOperationManager() override;
    KavoraCoreOperationManager(const KavoraCoreOperationManager &) = delete;
    KavoraCoreOperationManager &operator=(const KavoraCoreOperationManager &) = delete;

    // ---- configuration by the controller
    KavoraCoreOperationManagerProtocols *controllerDelegate() const { return mControllerDelegate; }
    void setControllerDelegate(KavoraCoreOperationManagerProtocols *delegate) { mControllerDelegate = delegate; }
    std::shared_ptr<KavoraUserData> userObject() const override;
    void setUserObject(std::shared_ptr<KavoraUserData> user);
    QString profile() const override;
    void setProfile(const QString &profile);
    std::shared_ptr<KavoraOperationDataModel> operationData() const override { return mOperationData; }
    void setOperationData(std::shared_ptr<KavoraOperationDataModel> operationData);
    bool notifySpecialFailureState() const override { return mNotifySpecialFailureState; }
    void setNotifySpecialFailureState(bool state) { mNotifySpecialFailureState = state; }

    // Runs the whole operation on the calling (the operation's) thread.
    virtual void startOperationExecutionWithDetails(const QVariantMap &details);

    // ---- preparation
    void setOperationDataWithDetails(const QVariantMap &details);
    void setUserSelectedNumberOfEngines();
    bool shouldConsiderForLocalWifiWebdavTransferBackup() const;
    void fetchAndUpdateOperationSet();
    void createProxyObject();
    void createOperationSupportPaths();
    void createDirectoryForTempFiles(const QString &path);
    void initializeProgressDetails();
    // The engine argument table of a backup.
    void setBackupArguments();
    // Sets the engine pool up for this operation: its record, this manager
    // as delegate, the engine count, the operation folder and the list name
    // "File".
    void prepareEnginePool();
    // Marks the lists complete, tells the controller and traces the total;
    // false when no list was written at all.
    bool announceFileListsComplete();
    // False (with the reason in the error record and state 3) when the
    // operation may not run: login details whose names or servers could not
    // go into the engines' arguments, no set items, an unusable destination.
    bool shouldContinueOperation();
    // Why the account's names, servers and storage port may not reach the
    // engines' arguments; empty when they may.
    QString loginDetailsRefusal() const;
    // Why a root daemon cannot act with the profile's user's file rights
    // (the user is unknown, or gone since the profile was made); empty when
    // it can, or when the daemon is not root and acts as itself. As root,
    // looked (when given) gets the user's rights as they were looked up,
    // for the step that takes them.
    QString profileRightsRefusal(KVProfileAccess *looked = nullptr) const;

    // ---- stop, pause, resume (any thread)
    void stopOperation();
    void terminateAllOperation() override;
    void pauseOperation();
    void resumeOperation();
    // Each subclass sets state 2, stops and finishes.
    virtual void cancelOperation() {}
    void writeCancelStatusInPlist(bool stopped);
    // Optional notices of the controller; nothing by default.
    virtual void localBackupDestinationEjectedDuringBackup() {}
    virtual void localBackupDestinationEjectedDuringRestore() {}
    virtual void restoreDestinationEjectedDuringRestore() {}

    // ---- bandwidth
    void inititalizeBandwidthThrottle();
    // Writes the throttle file for the current state; false (traced) when
    // the profile's rights could not be taken and the file is as it was.
    bool resetBandwidthThrottle();
    void SetLatestBandwidthThrottleValueForRsync();

    // ---- engine reports (engine threads)
    void engineDidRecieveProgressForFileData(const KavoraCoreOperationProgressModel &progressData,
                                             const QVariantMap &engineDetails) override;
    // The progress dictionary goes to the controller once per batch.
    void engineDidFinishProgressBatch(const KavoraCoreOperationProgressModel &lastReport,
                                      const QVariantMap &engineDetails) override;
    void engineDidReceiveProgressBatch(KavoraEngineProgressBatch batch, bool batchEnded,
                                       const QVariantMap &engineDetails) override;
    void engineDidReceiveErrorForFileData(const KavoraOperationErrorDataModel &record,
                                          const QVariantMap &engineDetails) override;
    void engineDidCompleteProcessingwithEngineDetails(const QVariantMap &engineDetails) override;
    bool stopBackupAsEngineExceededRetryLimit() override;
    void reAdjustConsideredFilesCount(const QVariantMap &counts) override;
    void shouldSendToCollectLinkFailedDetails(const QVariantList &records) override;
    virtual void didSendToCollectLinkFailedDetails(const QVariantList & /*records*/) {}
    // A file of a deduplicating account's online backup is done (uploaded or
    // linked): its progress record ("filename", "checkSum",
    // "complete_seekid", "version", "soft_link", "checksum_changed").
    virtual void addBackupDetailsToAccountDBUpdater(const QVariantMap & /*progress*/) {}
    // A report of an engine that finished its file by transferring it.
    virtual void didCountTransferredFile(const KavoraCoreOperationProgressModel & /*progress*/) {}

    // ---- list creator reports shared by every manager
    void updateOperationExtraDataWithKey(const QString &key) override;
    void updateExcludedFileCount(quint64 count) override;
    // An item that no list holds counts as considered and failed.
    void didFailToConsiderFile(const QString &path, const QString &reason) override;
    // An item of the set itself that could not be read (see
    // didFailToConsiderFile) fails the whole backup, with its reason: a
    // backup that read nothing of it is no success.
    void failForUnreadableSetItems();
    // Changed items a continuous backup could not carry, by their readable
    // names ("stovaCDPFailedItems": path -> reason): failed items of this
    // backup, never paths to read.
    void failItemsContinuousBackupCannotCarry(const QVariantMap &details);

    // ---- counts and completion
    QVariantMap getLastProgressDictionary();
    void adjustConsideredFilesCount();
    void updateFileStatsWithMissingFilesCount();
    void writeErrorLogsForPermissionDeniedFolders();
    // Reports status and statistics to the controller: the manager's last
    // act for its operation.
    void updateControllerWithOperationCompletion();
    // Takes the running totals of the list creator.
    void takeConsideredTotals(const QVariantMap &cummulativeStatics);
    // A new list: counted by its kind, then its engine starts.
    void didCreateFileWithIndex(quint64 index, const QVariantMap &cummulativeStatics, const QString &fileName) override;
    // Removes the operation folder unless work files are retained.
    void removeOperationFolder();

    // ---- side tasks of a backup
    // The file-database feed: an online backup binds the account's
    // file-database updater, feeds it every file done and flushes it at the
    // end, so the backed-up files get their status in the file database.
    void initializeBackupDetails();
    void initializeDBManager();
    // A local backup to an attached drive records its files in the drive's
    // database; called once the drive is known.
    void initializeLocalDBManager();
    // The account's drive database manager bound to this backup; none for
    // another operation or a Wi-Fi device's backup.
    std::shared_ptr<LocalKavoraDBManager> bindLocalDBManager() const;
    void addBackedupFileToDBManager(const KavoraCoreOperationProgressModel &file);
    void finishLocalDBManager();
    void updateDBThumbnailCompletionWithStatus(bool completed);
    std::shared_ptr<KavoraDBManager> dbManager() const;
    // Previews of the backed-up images: an online backup of a storage-service
    // account (not a continuous one, and unless switched off) feeds the
    // account's thumbnail queue every image it uploads and sends the rest as
    // the final batch when it completes.
    bool shouldDisableThumbnail() const;
    void initilaizeThumbnailManager();
    void addFileToCreateThumbnail(const QString &fileName);
    std::shared_ptr<ThumbnailOperationManager> thumbnailManager() const;
    // A fresh copy of the account record.
    KavoraUserData fetchUserDetails() const;
    // The attribute lists of the backup store folders ("Backups.backupdb")
    // of the set: written to a staging folder per store folder below
    // {RootUserFolder}/TimeMachine/ and uploaded beside the folder; a
    // backup to a drive records them in the drive's database.
    void initiateTimeMachineBackup();
    // Where the lists of a store folder go: its path below the computer's
    // folder on the server, or in the computer's folder on the drive.
    QString destinationPathForTimeMachineBackup(const QString &path) const;
    // Entry point that does nothing here: the database-fetch backups take it.
    // A file of a deduplicating account's backup failed: {"filename",
    // "checkSum", "complete_seekid"}.
    virtual void addBackedupFailedFileToDBManager(const QVariantMap & /*record*/) {}
    // Local backups and restores write the current pair of the account's
    // offline sign-in check files (KVOfflineLoginChecks) before their
    // engines start, and the engines trust the local default key only
    // while it matches the pair of the last sign-in.
    void createTempFileForOfflineLogin();
    bool validateCheckSumsFiles() override;

    // ---- the manager's trace: "[<trace name>] <text> "
    void writeTraceWithString(const QString &text, bool flush) override;

    // ---- the statistics delegate
    void operationDidReceiveErrorFileData(const KavoraOperationErrorDataModel &record) override;
    void operationDidStartRetry() override;

    // ---- accessors
    KVSupportFileManager &filePathManager() { return mFilePathManager; }
    const KavoraEngineArguments &opEngineArguments() const { return mOpEngineArguments; }
    void setOpEngineArguments(const KavoraEngineArguments &arguments) { mOpEngineArguments = arguments; }
    QString proxyArgument() const { return mProxyArgument; }
    qint64 numberOfEngines() const { return mNumberOfEngines; }
    void setNumberOfEngines(qint64 count) { mNumberOfEngines = count; }
    QString pathForOperationFolder() const;
    KavoraCoreOperationEnginesController &enginesController() { return *mEnginesController; }
    std::shared_ptr<KavoraOperationProcessesFilesCreator> engineInputFilesCreator() const;
    void setEngineInputFilesCreator(std::shared_ptr<KavoraOperationProcessesFilesCreator> creator);
    KavoraCoreOperationProgressManager &progressManager() { return mProgressManager; }
    KavoraOperationStatistics &statistics() { return *mStatistics; }
    KavoraCoreOperationStatsModel &progressStatsModel() { return mStatistics->progressStatsModel(); }
    KavoraOperationErrorDataModel errorDataModel() const { return mStatistics->errorDataModel(); }
    quint64 totalFilesConsidered() const { return mStatistics->totalFilesConsidered(); }
    quint64 totalFileSizeConsidered() const { return mStatistics->totalFileSizeConsidered(); }
    double cumulativeBytesTransferred() const { return mCumulativeBytesTransferred; }
    KavoraBandwidthThrottle &bandwidthThrottle() { return mBandwidthThrottle; }
    QString bandwidthThrottleEngineFilePath() const { return mBandwidthThrottle.bandwidthThrottleEngineFilePath(); }
    // The profile's home folder (below the root prefix).
    QString profileHome() const;
    int accountType() const;

    // Engines go on while the operation runs and finish once the lists are
    // complete or the operation has been stopped or has failed.
    bool shouldCompleteEngineProcessing() override;
    bool shouldContinueEngineProcessing() override;

protected:
    int operationState() const;
    bool isStoppedOrFailed() const;
    void setOperationState(int state);
    // Runs a file-system step in the profile's folders with the profile's
    // file rights (as the daemon itself when the daemon is not root). When
    // a root daemon cannot take them, the work is not done and a trace line
    // says why: false, and the caller fails what it was doing.
    [[nodiscard]] bool withProfileRights(const std::function<void()> &work) const;
    // A file of the profile's folders or of her drive, read with her rights
    // as a plain file of one name, through no link, opened without waiting
    // and within limit bytes; empty when it is not such a file or her rights
    // cannot be taken (withProfileRights traces that).
    QString readProfileFile(const QString &path, qint64 limit) const;
    void failPreflight(const QString &description);
    static void traceDaemon(const QString &text);

private:
    bool checkLocalBackupDestination() const;
    void countReport(const KavoraCoreOperationProgressModel &progress, std::optional<bool> syncFile);
    static bool isFinishedReport(const KavoraCoreOperationProgressModel &progress);
    void showBatchProgress(const KavoraCoreOperationProgressModel &lastReport, const QVariantMap &engineDetails);
    void feedReport(const KavoraCoreOperationProgressModel &file, std::optional<bool> syncFile);
    void handOverFinishedFiles();
    void handOver(const QList<KavoraCoreOperationProgressModel> &files);

    std::atomic<KavoraCoreOperationManagerProtocols *> mControllerDelegate{nullptr};
    mutable QMutex mFieldLock;
    std::shared_ptr<KavoraUserData> mUserObject;
    QString mProfile;
    QString mPathForOperationFolder;
    std::shared_ptr<KavoraOperationProcessesFilesCreator> mEngineInputFilesCreator;
    std::shared_ptr<KavoraDBManager> mDbManager;
    std::shared_ptr<LocalKavoraDBManager> mLocalDbManager;
    std::shared_ptr<ThumbnailOperationManager> mThumbnailManager;
    KVSupportFileManager mFilePathManager;
    KavoraEngineArguments mOpEngineArguments;
    QString mProxyArgument;
    std::atomic<qint64> mNumberOfEngines{4};
    std::shared_ptr<KavoraOperationDataModel> mOperationData;
    double mCumulativeBytesTransferred = 0;
    quint64 mUnlistedFailures = 0;
    // Files finished in the current batches, for the controller (statistics lock).
    QList<KavoraCoreOperationProgressModel> mFinishedFiles;
    // Set items that could not be read, with their reasons (statistics lock).
    QStringList mSetFailures;
    bool mNotifySpecialFailureState = false;
    KavoraCoreOperationProgressManager mProgressManager;
    // Made again with the controller's operation record.
    std::unique_ptr<KavoraOperationStatistics> mStatistics;
    KavoraBandwidthThrottle mBandwidthThrottle;
    // Last: destroyed first, so engines and the pool's queue stop while the
    // rest of the manager still stands.
    std::unique_ptr<KavoraCoreOperationEnginesController> mEnginesController;
};
