#pragma once
#include "KavoraSync/Database/DataBaseWrapper.h"
#include "KavoraSync/Database/SyncAnswerBell.h"
#include "Platform/BeneathFolder.h"
#include "KavoraSync/Engine/ExcludedFilesCollections.h"
#include "KavoraSync/Engine/KavoraSyncStatus.h"
#include "KavoraSync/Engine/MultiplePlatFilePathManager.h"
#include "KavoraSync/Engine/SyncFilesInWriting.h"
#include "KavoraSync/Engine/SyncSelectiveFolders.h"
#include "KavoraSync/Transfer/StovaBackupManager.h"
#include "KavoraSync/Engine/StovaNotificationController.h"
#include "KavoraSync/Transfer/StovaQuotaController.h"
#include "KavoraSync/Transfer/StovaSearchController.h"
#include "KavoraSync/Transfer/StovaSyncDedupController.h"
#include "KavoraSync/Transfer/StovaSyncDedupGetStatus.h"
#include "KavoraSync/Transfer/StovaSyncDedupListingController.h"
#include "KavoraSync/Shell/SupportFilePaths.h"
#include "KavoraSync/Database/SyncContentSeals.h"
#include "KavoraSync/Engine/SyncAccountReactions.h"
#include "KavoraSync/Engine/SyncChoiceFile.h"
#include "KavoraSync/Engine/SyncConflictKeeping.h"
#include "KavoraSync/Engine/SyncDedupRun.h"
#include "KavoraSync/Engine/SyncDownloadRun.h"
#include "KavoraSync/Engine/SyncFetchLedger.h"
#include "KavoraSync/Engine/SyncListingActions.h"
#include "KavoraSync/Engine/SyncListingAhead.h"
#include "KavoraSync/Engine/SyncLocalRenameRule.h"
#include "KavoraSync/Engine/SyncUploadRun.h"
#include "KavoraSync/Engine/SyncListingRetries.h"
#include "KavoraSync/Engine/SyncListingSummary.h"
#include "KavoraSync/Engine/SyncLocalChanges.h"
#include "KavoraSync/Engine/SyncLocalLedger.h"
#include "KavoraSync/Engine/SyncOutOfBoxRun.h"
#include "KavoraSync/Engine/SyncPushChannel.h"
#include "KavoraSync/Engine/SyncQuotaReader.h"
#include "KavoraSync/Engine/SyncServerMemory.h"
#include "KavoraSync/Engine/SyncServerEventRun.h"
#include "KavoraSync/Engine/SyncSetsBeforeListing.h"
#include "KavoraSync/Engine/SyncSessionLog.h"
#include "KavoraSync/Transfer/SynListingController.h"
#include "KavoraSync/Database/SyncCycleServices.h"
#include "KavoraSync/Database/SyncFilesController.h"
#include "KavoraSync/Engine/SyncUserControl.h"
#include "KavoraSync/Engine/SyncRefusedFiles.h"
#include "KavoraSync/Engine/SyncReplacedFileCache.h"
#include "KavoraSync/Engine/SyncThumbnails.h"
#include "KavoraSync/Engine/SyncVersionRestoreWatch.h"
#include "KavoraSync/Engine/SyncTransferProgress.h"
#include "KavoraSync/Transfer/User.h"
#include "KavoraSync/Engine/VideoCGICallController.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>

class DBManager;
class KVSDBSyncInputManger;
class QThread;
class QTimer;

// How often the cycle works (the daemon preferences may shorten them).
struct SyncCycleTiming
{
    int tickMs = 5000;
    int listingEveryMs = 30000;
    int retryDelayMs = 120000;
    int databaseIntervalMs = 3000;
    // A quota reading asked for sooner after the last one waits for this.
    int quotaEveryMs = 100000;
    // How long sync rests after the account was found under maintenance
    // before it asks for the account's details again, and how long it waits
    // with fresh details before the process ends to start over with them.
    int maintenanceWaitMs = 120000;
    int restartWaitMs = 60000;
    // While the server blocks deduplication, how often it is asked again.
    int dedupStatusEveryMs = 900000;
    // A subscription to the push service that failed is tried again this
    // often until messages come; the keep-alive message goes this often.
    int pushRetryMs = 150000;
    int pushKeepAliveMs = 600000;
    // With push notices the server is listed on their word, and this often
    // besides (in place of the listing interval): a silent channel misses
    // nothing for longer. Each message heard pushes it back.
    int pushListingEveryMs = 900000;
    // A file written without a break comes back in the same upload set
    // pass after pass: that set goes up again only this long after its
    // last run ended, not once per pass.
    int repeatedUploadWaitMs = 60000;
    // A download set whose run failed (a file the server keeps failing)
    // would be fetched again at every listing: asked again, it goes only
    // this long after that run ended, and not after ten such repeats in a
    // row. A set after a run that ended well goes at once.
    int repeatedDownloadWaitMs = 60000;
    // Files whose upload could not reach the server after all its retries
    // stay out of the upload queue this long (unless they change): the wait
    // between two requests of the server's address.
    int unreachableUploadWaitMs = SyncRefusedFiles::kUnreachableWaitMs;
    // How long the pass waits for the database's answer to the last upload
    // run (the files written while it went) before it lists instead of
    // sending them first.
    int uploadAnswerWaitMs = 250;
    // How long after folders left sync the database is asked again for what
    // waits (releaseQueuedTransfers).
    int databaseAfterChoiceMs = 20000;

    // Keys "SyncCycleIntervalMs", "SyncListingIntervalMs", "SyncRetryDelayMs"
    // and "SyncDatabaseIntervalMs" (and "SyncQuotaIntervalMs",
    // "SyncMaintenanceWaitMs", "SyncRestartWaitMs",
    // "SyncDedupStatusIntervalMs", "SyncPushRetryIntervalMs",
    // "SyncPushKeepAliveIntervalMs", "SyncPushListingIntervalMs",
    // "SyncRepeatedUploadWaitMs", "SyncRepeatedDownloadWaitMs",
    // "SyncUnreachableUploadWaitMs",
    // "SyncUploadAnswerWaitMs", "SyncDatabaseAfterChoiceMs") of the
    // daemon preferences file.
    static SyncCycleTiming fromPreferences(const QString &preferencesFile);
};

// The sync cycle of one account: on its own thread, every tick it lists the
// server's changes since its last index and brings them into the sync
// folder, repeats the folder's renames, deletions and new empty folders on
// the server, and uploads what the database says is not yet there. Local
// changes come from the folder watcher (and, at start, from a walk that
// finds what changed while the engine was stopped) through the event
// database updater into the sync database.
//
// A local file that changed since its last sync is never overwritten or
// removed: before a download replaces it, or when the server deleted it,
// it is moved into the sync folder's ".KVSCache" (ConflictData for a file
// the server replaced, a dated folder for one the server deleted or moved).
// An edit that meets another computer's edit of the same file stays in
// sight: one of the two keeps the file's name, the other lies beside it as a
// conflict copy that goes up like any new file, and the user hears of it
// once per pass.
//
// The work is done by collaborators that own their state and runners (the
// runs of a pass, local change capture, the reconciler's actions, conflict
// keeping, the folders left out, the cache, out-of-box folders, dedup, the
// push channel, the quota reader); this class keeps the methods the rest of
// the engine calls and coordinates the pass, whose order stands at the head
// of MainSyncController.cpp. Each collaborator asks of it through its Cycle.
class MainSyncController : public QObject, public SyncCycleServices, public SynListingDelegate,
                           public StovaBackupRestoreHandlerProtocol, public StovaSyncDedupDelegate,
                           public StovaSearchControllerDelegate, private SyncDownloadRun::Cycle,
                           private SyncUploadRun::Cycle, private SyncServerEventRun::Cycle,
                           private SyncSelectiveFolders::Cycle, private SyncConflictKeeping::Cycle,
                           private SyncLocalChanges::Cycle, private SyncListingActions::Cycle,
                           private SyncOutOfBoxRun::Cycle, private SyncDedupRun::Cycle,
                           private SyncAccountReactions::Cycle
{
public:
    struct Account
    {
        QString consoleUser;
        QString syncUser;        // the storage account ("KavoraSync username")
        QString kavoraUser;      // the account the sync folder is listed under
        QString syncRoot;
        kavora::sync::User user;
        bool dedup = false;
        // The push service's host ("Pnsserver" of the sync details; empty:
        // no push notices) and the extra authority its TLS may chain to.
        QString pushServer;
        QString trustedCertificateFile;
    };

    // user: the account's controller, which walks the sync folder and
    // watches it for the cycle; it outlives the cycle.
    MainSyncController(const Account &account, const SyncCycleTiming &timing, SyncUserControl &user);
    ~MainSyncController() override;

    static constexpr int kSyncFolderInvalid = 511;
    static constexpr int kSyncFolderMissing = 512;
    static constexpr int kComputerUnlinked = SyncAccountReactions::kComputerUnlinked;
    static constexpr int kPasswordChanged = SyncAccountReactions::kPasswordChanged;
    // The first listing after a rebuild ended (done, failed or cancelled).
    static constexpr int kReinitializationEnded = 516;

    // Where the status keeper sends its messages to the monitor; set before
    // startSync.
    void setMonitorSender(KavoraSyncStatus::Sender sender) { mMonitorSender = std::move(sender); }
    // Where the messages to the file manager's extension go; set before
    // startSync.
    void setFinderSender(KavoraSyncStatus::Sender sender) { mFinderSender = std::move(sender); }
    // Asks the account web service for the sync account's storage details
    // (blocking; empty without an answer), and ends the process so that it
    // starts again; both set before startSync.
    using DetailsRequester = std::function<QVariantMap()>;
    void setAccountDetailsRequester(DetailsRequester requester) { mAccountReactions.setDetailsRequester(std::move(requester)); }
    // Asks for the account's server address alone (blocking; the reply's
    // attributes, empty without an answer): a run that lost its connection
    // sends the runners to the server it names.
    void setServerAddressRequester(DetailsRequester requester)
    {
        mAccountReactions.setServerAddressRequester(std::move(requester));
    }
    void setRestartHandler(std::function<void()> restart) { mAccountReactions.setRestart(std::move(restart)); }
    // Where the videos this computer uploads are sent for conversion, and
    // the sync account's login ("username", "password") the requests carry;
    // set before startSync. Without it no conversion is asked for.
    void setVideoConversion(VideoCGICallController::Sender send, std::function<QVariantMap()> login);
    // The monitor asked for the current status (its "ping").
    void sendToolTip();
    // The file manager is ready for its overlay: from any thread, the
    // cycle's thread then sends it (refreshIconOverlay) the files in sync in
    // neither direction ("FilessyncListGot", full paths), asking the
    // account's controller for them; an empty list sends nothing.
    void updateIconOverlay();
    void refreshIconOverlay();
    // The database's files in sync in neither direction (relative paths),
    // on the cycle's thread; none before the cycle has started.
    QStringList getInsyncFilesList() const;
    // The file manager asked for a synced file's versions: the versions tool
    // (which polls its trigger file) shows them. False, with a trace line,
    // for a path that is not a file of the sync folder.
    bool ShowVersion(const QString &path);
    // The versions tool started or ended a version restore (its record of
    // restores says so): the file manager hears 22 or 23, empty.
    void VersionRestoreStarted();
    void VersionRestoreEnded();
    // A path of the sync folder in full: one already full (below the sync
    // root), or any path while the root is unknown, as it is; any other as
    // relative to the root.
    QString getFullPathFor(const QString &path) const { return getFullPathFor(path, mAccount.syncRoot); }
    static QString getFullPathFor(const QString &path, const QString &syncRoot);
    // Once a listing's items are handled and at the end of each pass: the
    // monitor hears what still waits for upload for each file the listing
    // put back from the cache of replaced files, and the recent items file
    // (the monitor's "Recently modified items") takes the items of the pass.
    void sendRecentItemsList();
    static constexpr int kVersionRestoreStarted = 22;
    static constexpr int kVersionRestoreEnded = 23;
    static constexpr int kVersionRestoreLookMs = 500;
    // The server-event run's rules (SyncServerEventRun): the errors of a
    // rename run the network cut off, and batches of lock files only.
    static bool isAbruptNetworkError(const QString &error);
    static bool AreAllToBeExcluded(const QVariantList &renameRecords);
    static bool AreAllToBeExcludedDelete(const QStringList &paths);
    // Pausing stops a running download or listing at once and starts no new
    // work until resumed; an upload run already under way is held by its
    // bandwidth file ("-1") and goes on from where it stood at the resume.
    void PauseSync();
    void ResumeSync();
    // Gives a runner its bandwidth value: that of the daemon preferences'
    // "BandwidthThrottleKey", or for the upload runners with
    // "EnableBandwidthThrottleKey" on, "BandwidthThrottleForIdleKey" while
    // the computer is idle and "BandwidthThrottleAutoPauseKey" otherwise;
    // "100" without readable preferences, "-1" for an upload while paused.
    void setBandWidthThrottleForObject(StovaBackupManager *runner);
    static QString bandwidthThrottleValue(const QVariantMap &preferences, bool upload, bool idle);
    bool isPaused() const override { return mPaused; }
    // The monitor asks for the quota again: it hears 508 once it is read.
    void RecalculateQuota();
    // The account's web service says this computer is no longer linked: the
    // monitor hears it (sync goes on until the application unlinks).
    void reportComputerUnlinked() { mAccountReactions.reportComputerUnlinked(); }
    // Rebuilds the account's sync state: running transfers and listings are
    // cancelled, the database is cleared, and a walk of the folder and a
    // listing from the first index build it again. A file that holds the
    // server's content is in sync; one the server lacks goes up; one that
    // differs is set aside before the server's comes down. Any thread may
    // ask; the cycle's thread does the work after the pass under way.
    void ReinitializeSync();
    // Before startSync: the cycle starts with a rebuild.
    void setReinitializeState(bool reinitialize) { mReinitialize = reinitialize; }
    bool getReinitializeState() const { return mReinitialize; }
    // The user's choice of folders to leave out changed: the next tick
    // applies it (the tick also notices a change of the choice by itself).
    void selectiveSyncModefied();
    // Full paths of the folders left out of sync.
    QStringList getSelectiveSyncList() const;

    // Starts the cycle's thread; the first tick follows at once.
    void startSync();
    void stopSync();

    // SyncCycleServices
    QString getKavoraSyncRootPath() const override { return mAccount.syncRoot; }
    QString syncUserName() const override { return mAccount.syncUser; }
    bool isAccountDedup() const override { return mAccount.dedup; }
    // The database layer's question once a rebuild's rows are all in.
    void queryMainDB(const QVariant &argument) override { mUser.queryMainDB(argument.toInt()); }
    // The walks and the watcher of the sync folder, which the account's
    // controller drives.
    SyncLocalChanges &localChanges() { return mLocal; }
    // Calls done once the database updater has written what it was handed
    // before (on its thread), or at once when none runs.
    void whenDatabaseWritten(std::function<void()> done);
    // A rebuild's walk is in the database: the queues ask it again once
    // what else waits for it is written.
    void askDatabaseAfterRebuild();

    // SynListingDelegate
    void validateFiles(const QVariantMap &item, const QString &operation) override;
    void listingDidFailWithError(const QString &message) override;
    // The listing found the account under maintenance: its details are asked
    // for at once and, once stored, the process starts over with them.
    void PerformLoginAgainDueToAccountMaintanence() override { mAccountReactions.PerformLoginAgainDueToAccountMaintanence(); }
    // A listing under way shows "T1016" in the status until it completed.
    void listingGotEventsOccurred() override;
    void listingCompleted() override;
    bool isTenMinutesListingCalled() override { return mTenMinutesListing; }
    void resetTenminutesListing() override { mTenMinutesListing = false; }

    // StovaBackupRestoreHandlerProtocol
    void operationDidReceiveData(const QString &relativePath, const QString &version, const QString &refId,
                                 bool inSync) override;
    void operationDidReceiveErrors(const QString &relativePath, const QString &line) override;
    // A file the server refused leaves the upload queue with its reason
    // until it changes.
    void removeSfErrorFileFromDb(const QString &relativePath, const QString &reason) override;
    void GotFailedVerificationForAFile(const QString &name) override;
    // Marks the server's address stale: it is asked for again after the run.
    void makeScriptCallForObject() override;
    // The monitor's line of files left, rate and time left.
    void operationDidReceiveProgress(const QVariantMap &record) override;

    // StovaSearchControllerDelegate: the hits of a folder selected again are
    // made (folders) or fetched like listed files.
    void searchDidReceiveData(const QVariantList &hits, kavora::sync::StovaSearchController *runner) override;
    void searchDidFailWithError(const QString &error, kavora::sync::StovaSearchController *runner) override;

    // StovaSyncDedupDelegate
    void dedupFileLinked(const QString &relativePath) override;
    void WriteDedupSyncUpLog(const QString &line) override;
    void setDedupBackupAlowedStatusNO() override;
    // The monitor shows a dedup run as a sync up, and while links are made
    // how many of the files waiting for upload are left.
    void updateDedupProgressForCheksum(const QVariantMap &progress) override;
    void updateDedupProgress(const QVariantMap &progress) override;
    void setToolTipForDedup() override;
    void removeToolTipForDedup() override;

    // Listening wanted: on starts the subscription, off stops it.
    void setEnableListeningNotifications(bool enable);
    bool enableListeningNotifications() const { return mPush.enableListeningNotifications(); }
    // Tells the account's other computers of a change made here (any thread).
    void startPushing(const QString &user, const QString &messageID, const QString &filePath) override;

    // One pass of the cycle (the timer runs it on the cycle's thread).
    void tick();
    // A local change is ready for the cycle: the next pass comes at most
    // delayMs from now (any thread), and a pass under way is followed by
    // one that soon. After a transfer run that did not finish well the
    // passes keep to the tick until the next one, so that a file that
    // cannot go is not tried again and again.
    void runPassSoon(int delayMs) override;
    // Removes what a killed tool left half-written in these folders.
    void deleteHalfRestoredFiles(const QStringList &folders, bool withSubfolders) override;
    // When the pass that ends now is followed by the next one: the tick, or
    // sooner when held uploads may go.
    int nextPassInMs() const;
    // How long a pass asked for by a local change waits: changes the
    // database takes in that time go in the same pass.
    static constexpr int kLocalChangeDelayMs = 50;

    // The cache of replaced files' (SyncReplacedFileCache).
    QString moveToCacheWithoutDate(const QString &relativePath) override;
    QString moveToCache(const QString &relativePath) override;
    void checkCacheClearanceforSevenDays();
    void deleteCachedFiles();
    QStringList cacheEntries() const override;
    QString cachedCopyOf(const QString &relativePath, const QStringList &entries) const;
    bool moveFromCache(const QString &relativePath, const QVariantMap &item, const QStringList &entries) override;

    // A download set ordered for the two engines (the download run's order).
    static QStringList splitArraySizeWise(const QList<std::pair<QString, qint64>> &sizes, qint64 *splitPoint);

    kavora::sync::DataBaseWrapper *dbHandler() { return &mDB; }
    SupportFilePaths *supportFilePaths() { return &mPaths; }
    SyncFilesController *syncFilesController() { return &mQueueWriter; }

private:
    void initializeSync();
    // Push notices: the channel's own thread, so that a message is heard
    // while a transfer holds the cycle's thread.
    void startPushThread();
    // What one message asks: a listing, a tool tip, an account reaction (on
    // the push thread).
    void parseNotificationMessageData(const QVariantMap &message);
    // A listing is wanted: the cycle runs its next pass now (any thread).
    void queueListingForNotice(bool ownUpload = false);
    bool ownNoticeOnly(bool heard, bool otherReason);
    // The local deletions and renames, the new empty folders, the upload run;
    // whether the upload run sent a set.
    bool sendLocalChanges();
    // Whether the last upload run's answer came whole within the wait.
    bool waitForUploadAnswer();
    // What asks this pass for a listing besides this computer's own notice
    // (the notices and the periodic listing as the pass took them), and
    // what ends the pass: read at its top and after each set sent first.
    SyncSetsBeforeListing::Causes listingCauses(qint64 now, bool fromElsewhere, bool periodic) const;
    SyncSetsBeforeListing::Halts passHalts() const;
    // Local change capture's (SyncLocalChanges): a file to look at for
    // upload, a deletion made here, a walk of a folder.
    void handleFileChange(const QString &fullPath, const SyncFileRecord *lookedNow = nullptr) override;
    void sendLocalDeletion(const QString &relativePath) override;
    void walk(const QString &folder, bool findDeletions);
    void queueEmptyFolders(const QString &folder);
    bool locallyChanged(const QString &relativePath, const SyncFileRecord &local) override;
    QString relative(const QString &fullPath) const;
    QString full(const QString &relativePath) const;
    void noteSynced(const QString &relativePath, const SyncFileRecord &state, const SyncFileRecord *lookedNow = nullptr) override;
    bool syncedAs(const QString &relativePath, const SyncFileRecord &state) override;
    // The server holds a copy of a file deleted here that this computer
    // never saw: the edit outlives the deletion, which is not sent.
    bool keepsEditOverDeletion(const QString &relativePath, const QVariantMap &item) override;

    // The conflict keeping's (SyncConflictKeeping).
    QString placeConflictCopy(const QString &relativePath, const QString &source, bool keepSource) override;
    // The sync session log of today, where the user reads what the engine
    // did on its own.
    QString syncSessionLog() override;
    // The day's session logs (the Part's own names, kept by the log).
    QString createSessionFileForOperation(int operation, const QString &name)
    {
        return mSessionLog.createSessionFileForOperation(operation, name);
    }
    void CreateXmlLogFile() { mSessionLog.CreateXmlLogFile(); }
    SyncSessionLog mSessionLog;
    // What a listing changed here, and the recent items.
    SyncListingSummary mSummary;
    // A name in a notice (long ones shortened to their ends).
    static QString noticeName(const QString &relativePath);
    // Gives names that end in a blank a name the other platforms can hold,
    // and tells the user (the sync session log).
    void renameIncompatibleNames();
    // Removes folders the engine made for downloads once a server deletion
    // left them empty, upwards from the folder.
    void removeEmptiedFolders(const QString &relativeFolder) override;

    // Makes the sync folder at the first start; false (and reported) when it
    // cannot be used.
    bool prepareSyncFolder();
    // Whether the sync folder is there. When it is not: a folder the
    // application moved (the sync root list names its new place) waits for
    // the account watch to start the account there; otherwise sync is
    // disabled.
    bool syncFolderThere();
    // The sync folder vanished while the database still knows its files:
    // sync stops (and is disabled) rather than take the files' absence for
    // their deletion.
    void ifSyncFolderDoNotExist();
    void notAbleTOCreateFolderAtPath();
    // Ends sync for this account: the monitor hears why, and the sync details
    // are removed so that the account watch disables sync.
    void disableSync(const QString &toolTip, const QString &notice, const QList<int> &types, const QString &text) override;
    // The account's reactions (SyncAccountReactions): the password changed
    // on the web or the account cancelled end sync; under maintenance (or
    // blocked) sync rests, then asks for the account's details again;
    // fresh details send every runner to their server.
    void passwordChangedFromWeb() { mAccountReactions.passwordChangedFromWeb(); }
    void accountCancelledFromWeb() { mAccountReactions.accountCancelledFromWeb(); }
    void HandleAccountUnderMaintainence() { mAccountReactions.HandleAccountUnderMaintainence(); }
    // After a run that lost its connection: the account's server anew.
    void askServerAddressAgain() override;
    void didScriptControllerFinishedSuccessfully(const QVariantMap &result)
    {
        mAccountReactions.didScriptControllerFinishedSuccessfully(result);
    }
    // What every failure report of a run says of the account.
    void reactToAccountError(const QString &text) override { mAccountReactions.reactToAccountError(text); }
    // SyncAccountReactions::Cycle
    bool isSyncDisabled() const override { return mSyncDisabled; }
    void setMonitorToolTip(const QString &id) override { mStatus->setMonitorToolTip(id); }
    void showDesktopPushNotification(const QString &id) override { mStatus->showDesktopPushNotification(id); }
    void sendToMonitor(const QString &payload, int type) override;
    void takeServer(const QString &server) override;
    void quotaFull(bool full) override;
    void after(int ms, std::function<void()> work) override;

    // The folders left out of sync and those selected again (SyncSelectiveFolders).
    bool isUnselected(const QString &relativePath) const override { return mSelectiveFolders.isUnselected(relativePath); }

    // Out-of-box folders (SyncOutOfBoxRun): loaded (and walked) at start; a
    // changed list walks the folders that joined it and drops the rows of
    // those that left.
    void setOBFolderList();
    void checkForOBFolders();
    void startOBFolderEnumeration(const QSet<QString> &folders);
    // Sends the out-of-box rows waiting for upload (after the sync folder's).
    void runOBUploads();

    void cancelAllSyncOperations();
    // The quota is read on a thread of its own after the start, after
    // transfers and deletions and on the monitor's request; requests come
    // together, and one within the quota interval of the last reading waits
    // for the interval's end. freeSpaceCheck: a reading with 200 MiB free
    // removes the quota details file.
    void startQuotaThread();
    void requestQuota(bool freeSpaceCheck) override;
    // Stores the reading in the sync details and the login details, on the
    // reader's thread: the write waits for the disk (the two files hold the
    // application's settings too, which a power loss must not empty), and
    // the cycle's next listing or transfer does not wait behind it.
    // evaluate and stored go to quotaStored.
    void storeQuota(const QString &used, const QString &total, const QString &detailsFile, const QString &loginFile);
    // What a stored reading tells: the trace, and whether the account is
    // full to the status keeper (on the cycle's thread).
    void quotaStored(const QString &used, const QString &total, bool evaluate, bool stored);
    void answerRecalculation();
    // The rebuild itself, on the cycle's thread.
    void DeleteLocalDBAndEnumerate();
    // The rebuild's first listing ended: the monitor hears 516.
    void reinitializationEnded(SynListingController::Outcome outcome);
    // The file holds the listing item's content: in sync, and recorded so.
    // now: the file as the caller has just looked at it.
    void noteServerContent(const QString &relativePath, const SyncFileRecord &now, const QVariantMap &item,
                           const QString &refId) override;
    // Writes the rows noted in sync since the last write as one journal
    // (any thread).
    void writeSyncedRows() override;
    // A new pass: the cancels of the listing and the transfers given before it hold no more.
    void clearCancels();
    // The next step of a pass may run a tool: the account is not waited for and no stop came.
    bool passGoesOn() const;
    SynListingController::Outcome runListing();
    // The record-id check of a listed item: the first record id is written
    // to the record-id file; a changed one is written and asks for the
    // reference-id listing after the listing under way.
    void checkRecordId(const QVariantMap &item) override;
    static QByteArray readRecordIdFile(const QString &file);
    // The reference-id listing (from the first index, or from the current
    // one) and what it does with each listed item.
    // A listing that ended well, in the trace: what ran beside it and which mode it was.
    void traceListingFinished(bool forRefIDUpdate) const;
    void updateRefIDwithListingIndex(bool fromZero);
    void updateRefID(const QVariantMap &item, const QString &operation) override;
    // The runner of the reference-id listing, with a folder of its own for
    // its output files.
    SynListingController mRefIdListing;
    QString mRecIdFile;
    QString mLocalRecId;
    bool mRefIdListingWanted = false;
    QVariantMap mRefIds; // the reference-id listing's updates
    // The listing's folders: those added on the server are made here, each
    // with its notice to the user (the first few of a listing: a first
    // listing of an account brings hundreds); those deleted there are set
    // aside unless they hold a change of this computer's.
    void applyServerFolders();
    static constexpr int kFolderNoticesPerListing = 3;
    // Makes a folder the server holds (and the missing folders above it),
    // remembered as the engine's own and watched at once; true when it was
    // not there and now is.
    bool makeServerFolder(const QString &relativeFolder) override;
    // Before anything reads the sync database: a damaged one is set aside,
    // and the record is built again from a listing of the whole account.
    void repairDatabase();
    // While the record is built again from the first index, a file without
    // a row that still holds the content sealed at its last sync is
    // unchanged since: the rebuild must not take it for an edit.
    bool unchangedThroughRebuild(const QString &relativePath, const SyncFileRecord &local) override;
    // The server-event run's (SyncServerEventRun): a rename run cut off by
    // the network goes as uploads and deletions; the file manager hears of
    // the folders that wait for sync.
    bool deleteAndBackupOnRenameAbrutFailure(const QString &error, const QList<StovaRenameDeleteController::Pair> &pairs);
    static constexpr int kRemoveFromRenameSet = SyncServerEventRun::kRemoveFromRenameSet;
    bool sendMessageToFinder(const QStringList &folders) const;
    // Deduplicated accounts (SyncDedupRun): large files go to the dedup runner, which links
    // those the account already holds; the result is what goes up directly,
    // with what the runner handed back.
    void setUpDedup();
    // The account's dedup records since the last row id, after a listing or
    // a deletion on the server.
    void runDedupListing() override;
    // While deduplication is blocked, asks the server every interval whether
    // it is allowed again.
    void checkDedupPermission();
    void saveIndex(quint64 index);
    quint64 loadIndex() const;
    // The account record each runner of the tool is given: the storage
    // account, its secrets' files, server, port, proxy and web server.
    kavora::sync::User craeteUserInfoObject() const { return mAccount.user; }
    QString currentkavoraUserName() const { return mAccount.kavoraUser; }
    QString getUserPrivateKey() const { return mAccount.user.PrivateKey(); }

    Account mAccount;
    SyncCycleTiming mTiming;
    SupportFilePaths mPaths;
    SyncUserControl &mUser;
    QString mDatabaseFolder;
    QString mExecutable;
    kavora::sync::DataBaseWrapper mDB;
    KVSDBSyncInputManger *mQueues;
    // Rung by the database's upload query and the queue writer (see
    // waitForUploadAnswer); made before, and gone after, the database.
    SyncAnswerBell mUploadAnswerBell;
    SyncFilesController mQueueWriter;
    std::unique_ptr<DBManager> mDBManager;
    MultiplePlatFilePathManager mNameChecker;
    ExcludedFilesCollections mExcluded;

    // Every rename, removal, new folder and set-aside the cycle makes in the
    // sync folder goes through it: no listed name and no link inside the
    // folder leads a write out of it.
    BeneathFolder mTree;
    SynListingController mListing;
    // The next listing's tool run, made while a download run goes on.
    SyncListingAhead mListingAhead{[this] { return mListing.isCanceled(); }};

    // Reports the end of a transfer run to the status keeper.
    void reportTransferEnd(const StovaBackupManager &runner, StovaBackupManager::Outcome outcome) override;

    // Set at the start of each transfer run from what it carries, cleared
    // at its end (on the cycle's thread).
    SyncTransferProgress mProgress;
    qint64 mProgressSentMs = 0;
    static constexpr int kProgressEveryMs = 250;

    KavoraSyncStatus::Sender mMonitorSender;
    KavoraSyncStatus::Sender mFinderSender;
    // On the thread that started the cycle, from startSync to stopSync.
    std::unique_ptr<SyncVersionRestoreWatch> mVersionRestoreWatch;
    // On the cycle's thread: the details are to be asked for again (and
    // sync rests meanwhile), whether the process starts over once they are
    // in, and whether the quota is full.
    SyncAccountReactions mAccountReactions{*this};
    // The monitor was told that the listing cannot reach the server.
    bool mConnectionLostTold = false;
    std::unique_ptr<KavoraSyncStatus> mStatus;
    std::atomic<bool> mListingRunning{false};
    std::atomic<bool> mPaused{false};
    std::atomic<bool> mReinitialize{false};
    // A rebuild cleared the database: the monitor hears once its first
    // listing ends. The cycle's thread.
    bool mReinitializationListing = false;
    // stopSync() has begun: the pass under way starts no further tool run.
    std::atomic<bool> mStopping{false};
    SyncQuotaReader mQuota{mTiming.quotaEveryMs, mTiming.retryDelayMs};
    std::atomic<bool> mRecalculateQuota{false};
    // The listing under way starts from the first index for the whole
    // account (a new or rebuilt database).
    bool mRebuilding = false;
    // Read by the quota reader's thread too, which leaves the sync details
    // alone once sync is disabled.
    std::atomic<bool> mSyncDisabled{false};
    // Since when the sync folder has been missing (0: it is there).
    qint64 mFolderMissingSinceMs = 0;
    // The user's exclusion lists and when they last changed.
    SyncChoiceFile mExclusionFile;
    QThread *mThread = nullptr;
    QTimer *mTimer = nullptr;
    // On the cycle's thread: the pass under way was brought forward by a
    // local change; such passes are held back after a transfer failed.
    bool mWokenPass = false;
    bool mLocalWakesHeld = false;
    SyncPushChannel mPush;
    // A notice's listing that found nothing is tried again on this schedule
    // (cycle's thread), at mRetryListingAtMs (-1: none due).
    SyncListingRetries mListingRetries;
    qint64 mRetryListingAtMs = -1;
    // The push channel's periodic listing asked for the next one.
    std::atomic<bool> mTenMinutesListing{false};
    // A message asked for a listing that the cycle has not run yet (one
    // heard while paused waits for the resume).
    std::atomic<bool> mNoticeArrived{false};
    // Set with it by every request but this computer's own notice of its
    // upload: a listing asked for by that notice alone finds this computer's
    // own files, and the next upload set goes before it.
    std::atomic<bool> mNoticeFromElsewhere{false};
    qint64 mLastListingMs = -1;
    quint64 mIndex = 0;
    // Database rows of the files a download brought, written as one journal.
    QList<QVariantList> mDownloadedRows; // guarded by mRowsLock
    QMutex mRowsLock;
    SyncRefusedFiles mRefusals{mTiming.unreachableUploadWaitMs};
    // The content of each file as last synced, kept across restarts: an
    // edit that kept the size and set the modification time back is told
    // apart by its content.
    SyncContentSeals mSeals;
    // What changed here and is not on the server yet, and what is in sync.
    SyncLocalLedger mLedger;
    // The files made here whose maker has not closed them yet.
    SyncFilesInWriting mInWriting;
    // What the server holds under each path as this engine last sent or fetched it.
    SyncServerMemory mServerMemory;
    // The downloads of the run under way, on disk until its record is.
    SyncFetchLedger mFetchLedger;
    // A listing ran well in this pass, so waiting deletions were checked.
    bool mListedThisPass = false;
    // The files that met another computer's change in this pass, and the
    // server versions an upload replaced unseen.
    // Fetches replaced versions into a work folder of its own.
    std::unique_ptr<SyncThumbnails> mThumbnails;
    std::unique_ptr<VideoCGICallController> mVideoCalls;
    std::function<QVariantMap()> mSyncLogin;
    // Folders made here for files the server holds.
    QSet<QString> mMadeFolders;

    // SyncDownloadRun::Cycle (the rest are the cycle's own above).
    QHash<QString, QString> checksumsOf(const QStringList &fullPaths) override { return mDedupRun.checksumsOf(fullPaths); }
    void writeResultsSoon() override;
    void showActivity(const QString &toolTip) override { mStatus->setMonitorToolTip(toolTip); }
    void endActivity(const QString &toolTip) override { mStatus->removeItemFromToolTipFor(toolTip); }
    void showNotice(const QString &notice) override { mStatus->showDesktopPushNotification(notice); }
    SyncReplacedFileCache mCache{{mTree, mExcluded, mSeals, mSummary}, mAccount.syncRoot};
    // Before the runs, which link what it keeps.
    SyncConflictKeeping mConflicts{*this, mTree, mAccount.syncRoot};

    // SyncUploadRun::Cycle
    void askDatabaseForUploads() override;
    bool uploadAnswerOnItsWay() override;
    QStringList takeUploadQueue() override;
    QSet<QString> resultsOnTheirWay() override;
    void addTransferredFile(const QString &relativePath, const SyncFileRecord &state, const QString &refId,
                            const QString &version) override;
    QStringList takeDedupShare(const QStringList &paths) override;
    void fileWentUp(const QString &relativePath) override;
    void uploadsStarting() override;
    void uploadsEnded() override;

    // SyncServerEventRun::Cycle
    QVariantMap eventSets() override;
    void eventsDone() override;
    bool eventsUnpublished() override;
    void queueDeletion(const QString &relativePath) override;
    void deletionMade(const QString &relativePath) override;
    void queueRenameEvent(const QString &oldPath, const QString &newPath) override;
    QStringList queuedFolders() override;
    void foldersDone() override;
    void queueFolder(const QString &relativePath) override;
    void forgetUnsentEvents(const QStringList &oldPaths) override;
    void backUp(const QString &fullPath) override;
    void listAtNextPass() override
    {
        mNoticeFromElsewhere = true;
        mNoticeArrived = true;
    }
    bool listedThisPass() const override { return mListedThisPass; }
    quint64 newestListedIndex() const override;
    void tellFileManager(const QVariant &payload, int type) override;

    // SyncSelectiveFolders::Cycle
    QStringList syncedRowsBelow(const QString &relativeFolder) override;
    double recordedBytes(const QString &relativeFolder, qint64 *rows) override;
    void forgetRow(const QString &relativePath) override;
    void walkForUploads(const QString &fullFolder) override;
    void listingDue() override { mLastListingMs = -1; }
    bool mayRunTools() const override { return !mPaused && !mStopping; }
    void holdQueuedTransfers(const QSet<QString> &foldersLeaving) override;
    // Some time after folders left sync, the database is asked again for
    // what waits (queryMainDBForBackupFiles), so that nothing the hold kept
    // back stays unqueued.
    void releaseQueuedTransfers() override;
    bool mFoldersLeft = false;

    // SyncLocalChanges::Cycle
    QSet<QString> queuedDeletions() override;
    QSet<QString> queuedRenames() override;
    void recordRename(const QString &oldPath, const QString &newPath) override;
    void keepUnsentDeletion(const QString &relativePath, const QVariantList &columns) override;
    void keepUnsentRename(const QString &oldPath, const QVariantList &columns) override;
    QVariantMap unsentEvents() override;
    QVariantMap syncRow(const QString &relativePath) override;
    QStringList syncedRows() override;
    void withDatabaseOpen(const std::function<void()> &work) override;

    // Last: they link the collaborators above.
    SyncLocalChanges mLocal{*this, {mExcluded, mNameChecker, mLedger, mSeals}, mAccount.syncRoot};

    // SyncListingActions::Cycle
    void updateThumbnailController(const QString &oldPath, const QString &newPath) override;
    bool rebuilding() const override { return mRebuilding; }
    bool firstIndex() const override { return mIndex == 0; }
    bool noticesOnTheirWay() const override { return mLocal.noticesOnTheirWay(); }
    void wantDownload(const QString &relativePath, const QVariantMap &item) override { mDownloadRun.want(relativePath, item); }
    void listingIncomplete() override { mDownloadRun.markIncomplete(); }
    QStringList takeStrayUploadsBelow(const QString &folder) override { return mUploadRun.takeStraysBelow(folder); }
    bool checkFileisUnderRestoreSet(const QString &relativePath) override;
    bool checkRefIDExistInDatabase(const QString &refId, const QString &relativePath) override;
    void StopRestoreManagerForNewListing() override;
    bool isrestorManagerRunning() const override { return mDownloadRun.isRunning(); }
    void removeDotRestoreFilesFolderContent() override;
    // SyncDedupRun::Cycle
    bool isBackedUp(const QString &relativePath) override;
    bool dedupHandBackWaiting() override;
    QStringList takeDedupHandBack() override;
    QStringList takeUploads(const QStringList &lines) override;
    void keepDedupRecord(const QVariantMap &record) override;
    SyncDedupRun mDedupRun{*this};

    // SyncOutOfBoxRun::Cycle
    QStringList outOfBoxRowsWaiting() override;
    void forgetOutOfBoxRows(const QString &folder) override;
    void outOfBoxRowsWritten() override { runPassSoon(0); }
    SyncOutOfBoxRun mOutOfBoxRun{*this, mAccount.consoleUser, mAccount.syncUser};

    SyncListingActions mActions{*this,
                                {mExcluded, mNameChecker, mTree, mLedger, mSeals, mServerMemory, mSummary, mConflicts.keeper()},
                                mAccount.syncRoot};
    SyncSelectiveFolders mSelectiveFolders{*this, {mExcluded, mTree}, mAccount.syncRoot};
    SyncServerEventRun mServerEvents{*this, {mLedger, mServerMemory, mSummary}, mAccount.syncRoot, mAccount.syncUser};
    SyncUploadRun mUploadRun{*this,
                             {mLedger, mSeals, mServerMemory, mConflicts.keeper(), mRefusals, mExcluded, mSessionLog, mSummary,
                              mProgress, mInWriting},
                             mAccount.syncRoot,
                             mAccount.syncUser,
                             mTiming.repeatedUploadWaitMs};
    SyncDownloadRun mDownloadRun{*this,
                                 {mLedger, mSeals, mServerMemory, mFetchLedger, mExcluded, mTree, mSessionLog, mSummary, mProgress},
                                 mAccount.syncRoot,
                                 mTiming.repeatedDownloadWaitMs};
};
