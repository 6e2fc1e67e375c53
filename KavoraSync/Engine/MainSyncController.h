#pragma once
#include "KavoraSync/Database/DataBaseWrapper.h"
#include "Platform/BeneathFolder.h"
#include "KavoraSync/Engine/ExcludedFilesCollections.h"
#include "KavoraSync/Engine/KavoraSyncStatus.h"
#include "KavoraSync/Engine/MultiplePlatFilePathManager.h"
#include "KavoraSync/Engine/NEWFSEventWatcher.h"
#include "KavoraSync/Engine/OutOfBoxFolders.h"
#include "KavoraSync/Engine/OutOfBoxUploads.h"
#include "KavoraSync/Engine/SelectiveSyncSet.h"
#include "KavoraSync/Transfer/StovaBackupManager.h"
#include "KavoraSync/Transfer/StovaCreateDirController.h"
#include "KavoraSync/Engine/StovaNotificationController.h"
#include "KavoraSync/Transfer/StovaQuotaController.h"
#include "KavoraSync/Transfer/StovaRenameDeleteController.h"
#include "KavoraSync/Transfer/StovaSearchController.h"
#include "KavoraSync/Transfer/StovaSyncDedupController.h"
#include "KavoraSync/Transfer/StovaSyncDedupGetStatus.h"
#include "KavoraSync/Transfer/StovaSyncDedupListingController.h"
#include "KavoraSync/Shell/SupportFilePaths.h"
#include "KavoraSync/Database/SyncContentSeals.h"
#include "KavoraSync/Engine/SyncAccountReactions.h"
#include "KavoraSync/Engine/SyncChoiceFile.h"
#include "KavoraSync/Engine/SyncConflictKeeper.h"
#include "KavoraSync/Engine/SyncUploadPacing.h"
#include "KavoraSync/Engine/SyncDeletionLook.h"
#include "KavoraSync/Engine/SyncFetchLedger.h"
#include "KavoraSync/Engine/SyncListingReconciler.h"
#include "KavoraSync/Engine/SyncLocalRenameRule.h"
#include "KavoraSync/Engine/SyncUploadPacing.h"
#include "KavoraSync/Engine/SyncListingRetries.h"
#include "KavoraSync/Engine/SyncListingSummary.h"
#include "KavoraSync/Engine/SyncLocalLedger.h"
#include "KavoraSync/Engine/SyncPushChannel.h"
#include "KavoraSync/Engine/SyncQuotaReader.h"
#include "KavoraSync/Engine/SyncRefIdListing.h"
#include "KavoraSync/Engine/SyncServerMemory.h"
#include "KavoraSync/Engine/SyncSessionLog.h"
#include "KavoraSync/Transfer/SynListingController.h"
#include "KavoraSync/Database/SyncCycleServices.h"
#include "KavoraSync/Engine/SyncFilesController.h"
#include "KavoraSync/Engine/SyncRefusedFiles.h"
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
    // Files whose upload could not reach the server after all its retries
    // stay out of the upload queue this long (unless they change): the wait
    // between two requests of the server's address.
    int unreachableUploadWaitMs = SyncRefusedFiles::kUnreachableWaitMs;

    // Keys "SyncCycleIntervalMs", "SyncListingIntervalMs", "SyncRetryDelayMs"
    // and "SyncDatabaseIntervalMs" (and "SyncQuotaIntervalMs",
    // "SyncMaintenanceWaitMs", "SyncRestartWaitMs",
    // "SyncDedupStatusIntervalMs", "SyncPushRetryIntervalMs",
    // "SyncPushKeepAliveIntervalMs", "SyncPushListingIntervalMs",
    // "SyncRepeatedUploadWaitMs", "SyncUnreachableUploadWaitMs") of the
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
class MainSyncController : public QObject, public SyncCycleServices, public SynListingDelegate,
                           public StovaBackupRestoreHandlerProtocol, public StovaSyncDedupDelegate,
                           public StovaSearchControllerDelegate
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

    MainSyncController(const Account &account, const SyncCycleTiming &timing);
    ~MainSyncController() override;

    static constexpr int kSyncFolderInvalid = 511;
    static constexpr int kSyncFolderMissing = 512;
    static constexpr int kComputerUnlinked = 507;
    static constexpr int kPasswordChanged = 509;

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
    void setAccountDetailsRequester(DetailsRequester requester) { mDetailsRequester = std::move(requester); }
    void setRestartHandler(std::function<void()> restart) { mRestart = std::move(restart); }
    // Where the videos this computer uploads are sent for conversion, and
    // the sync account's login ("username", "password") the requests carry;
    // set before startSync. Without it no conversion is asked for.
    void setVideoConversion(VideoCGICallController::Sender send, std::function<QVariantMap()> login);
    // The monitor asked for the current status (its "ping").
    void sendToolTip();
    // The file manager asked for a synced file's versions: the versions tool
    // (which polls its trigger file) shows them. False, with a trace line,
    // for a path that is not a file of the sync folder.
    bool ShowVersion(const QString &path);
    // The versions tool started or ended a version restore (its record of
    // restores says so): the file manager hears 22 or 23, empty.
    void VersionRestoreStarted();
    void VersionRestoreEnded();
    static constexpr int kVersionRestoreStarted = 22;
    static constexpr int kVersionRestoreEnded = 23;
    static constexpr int kVersionRestoreLookMs = 500;
    // The errors of a rename run the network cut off.
    static bool isAbruptNetworkError(const QString &error);
    // Batches of lock files ("~$" names, which never go up): a rename batch
    // of them alone is not sent; a deletion batch of them, or of names with
    // no extension, shows "T1016" rather than "Deleting file(s)..." (both
    // true for an empty batch).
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
    bool isPaused() const { return mPaused; }
    // The monitor asks for the quota again: it hears 508 once it is read.
    void RecalculateQuota();
    // The account's web service says this computer is no longer linked: the
    // monitor hears it (sync goes on until the application unlinks).
    void reportComputerUnlinked();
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

    // SynListingDelegate
    void validateFiles(const QVariantMap &item, const QString &operation) override;
    void listingDidFailWithError(const QString &message) override;
    // The listing found the account under maintenance: its details are asked
    // for at once and, once stored, the process starts over with them.
    void PerformLoginAgainDueToAccountMaintanence() override;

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
    void startPushing(const QString &user, const QString &messageID, const QString &filePath);

    // One pass of the cycle (the timer runs it on the cycle's thread).
    void tick();
    // A local change is ready for the cycle: the next pass comes at most
    // delayMs from now (any thread), and a pass under way is followed by
    // one that soon. After a transfer run that did not finish well the
    // passes keep to the tick until the next one, so that a file that
    // cannot go is not tried again and again.
    void runPassSoon(int delayMs);
    // When the pass that ends now is followed by the next one: the tick, or
    // sooner when held uploads may go.
    int nextPassInMs() const;
    // How long a pass asked for by a local change waits: changes the
    // database takes in that time go in the same pass.
    static constexpr int kLocalChangeDelayMs = 50;

    // Where a local file is set aside: ConflictData, or today's dated folder.
    QString moveToCacheWithoutDate(const QString &relativePath);
    QString moveToCache(const QString &relativePath);
    // The cache's day folders go once 3 days old (ConflictData stays); the
    // purge runs every 7 days, and after a listing that filled the cache.
    void checkCacheClearanceforSevenDays();
    void deleteCachedFiles();
    // The folders of the cache; the newest copy of the path in them (empty:
    // none), and putting it back before a download of the path when it
    // holds the listed content.
    QStringList cacheEntries() const;
    QString cachedCopyOf(const QString &relativePath, const QStringList &entries) const;
    bool moveFromCache(const QString &relativePath, const QVariantMap &item, const QStringList &entries);

    // A download set ordered for the two engines: each file in turn joins
    // the group with the smaller total of bytes so far (ties to the second);
    // the first group followed by the second, and *splitPoint the size of
    // the first (the files engine one takes).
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
    void queueListingForNotice();
    void onWatcherEvent(const NEWFSEventWatcher::Event &event);
    // lookedNow: the file as the caller has just found it, which spares
    // another look.
    void handleFileChange(const QString &fullPath, const SyncFileRecord *lookedNow = nullptr);
    // The user deleted the file (or moved it out of the folder): the server
    // hears of it and the database forgets it.
    void sendLocalDeletion(const QString &relativePath);
    // At the start: the renames and deletions the rename/delete database
    // holds whose events were lost go again.
    void sendDeletionsTheQueueLost();
    // Part of the above: the renames (old name -> the database's columns).
    // Returns the old names whose rows no longer stand for a rename.
    QStringList sendRenamesTheQueueLost(const QVariantMap &renames);
    void walk(const QString &folder, bool findDeletions);
    // The files the database holds as synced that are no longer there.
    QStringList syncedFilesGone();
    // After the kernel dropped file notices: a walk for changes, and the
    // deletions of the synced files that are gone.
    void lookForLostNotices();
    void queueEmptyFolders(const QString &folder);
    bool locallyChanged(const QString &relativePath, const SyncFileRecord &local);
    // The file no longer holds the content this engine last synced under its
    // path: a user's edit, which no listing may take for the server's copy.
    bool editedSinceItsSync(const QString &relativePath, const SyncFileRecord &local);
    QString relative(const QString &fullPath) const;
    QString full(const QString &relativePath) const;
    void noteSynced(const QString &relativePath, const SyncFileRecord &state, const SyncFileRecord *lookedNow = nullptr);
    bool syncedAs(const QString &relativePath, const SyncFileRecord &state);
    // Deletions waiting for the server, and the server copy each deleted
    // file was last seen as: the server deletes by path, so a deletion goes
    // only after a listing has shown that the path holds no newer copy.
    void rememberDeletedCopy(const QString &relativePath);
    // The server holds a copy of a file deleted here that this computer
    // never saw: the edit outlives the deletion, which is not sent.
    bool keepsEditOverDeletion(const QString &relativePath, const QVariantMap &item);
    // Lists the server's changes once more right before a deletion run and
    // holds back the deletions whose paths got a copy this computer never
    // saw; false when the server could not be listed.
    bool lookBeforeDeleting(const QStringList &paths);
    // After a deletion run: what another computer uploaded to the paths
    // between the look and the run went to the trash with them, and is put
    // back.
    void putBackCopiesLandedMeanwhile(const QStringList &paths);
    // Queues a rename for the server and holds uploads below its new name
    // back until it is sent.
    void queueRename(const QString &oldPath, const QString &newPath);
    // True when the listing item describes what this engine last synced
    // under the path: the local file is that content or newer.
    bool isLastSyncedCopy(const QString &relativePath, const QVariantMap &item, const QString &refId);
    // The watcher has not handed over all the kernel told it, or notices
    // were lost and the look for what they said has not run yet.
    bool noticesOnTheirWay() const;
    // True when a local file that holds the item's size and second is taken
    // for the listed copy instead of being fetched.
    bool isTakenForListedCopy(const QString &relativePath, const SyncFileRecord &local, const QVariantMap &item,
                              const QString &refId);
    // The reference id this engine knows for the server's copy of the path
    // (empty when it knows none, or when a rename made it unusable).
    QString knownServerRef(const QString &relativePath);
    // Starts the watcher that could not start before, and looks for what
    // changed meanwhile.
    void watchAgain();
    // A folder the server renamed was renamed here too: edits under it that
    // had not gone up, or went up under the old name after the server's
    // rename, go up under the new name, and their copies left under the old
    // name on the server go.
    void followFolderRename(const QString &from, const QString &to);

    // Puts a copy of the file's other side beside it under a conflict name
    // (moved from source, or linked when keepSource), sends it up and notes
    // the conflict for the pass's notice. Empty when nothing could be placed.
    QString placeConflictCopy(const QString &relativePath, const QString &source, bool keepSource);
    // Uploads that landed on a server copy this engine had not seen: the
    // copies they replaced are fetched from the server's versions and put
    // beside the file.
    void keepOverwrittenCopies();
    // Tells the user which files met in this pass (monitor notice and the
    // sync session log), once.
    void tellConflicts();
    // The sync session log of today, where the user reads what the engine
    // did on its own.
    QString syncSessionLog();
    // The day's session logs (the Part's own names, kept by the log).
    QString createSessionFileForOperation(int operation, const QString &name)
    {
        return mSessionLog.createSessionFileForOperation(operation, name);
    }
    void CreateXmlLogFile() { mSessionLog.CreateXmlLogFile(); }
    SyncSessionLog mSessionLog;
    // What a listing changed here, and the recent items.
    SyncListingSummary mSummary;
    QString mBackupSessionFilePath;
    QString mRestoreSessionFilePath;
    int mSyncedUpCount = 0;
    // Files the download run under way brought (cycle's thread).
    QStringList mSyncedDown;
    // The user hears what a download run brought: one file by name (added or
    // updated), more by their number; names of 39 characters or more are
    // shortened to their ends.
    void tellDownloaded(const QSet<QString> &existedBefore);
    static QString noticeName(const QString &relativePath);
    // Gives names that end in a blank a name the other platforms can hold,
    // and tells the user (the sync session log).
    void renameIncompatibleNames();
    // Removes folders the engine made for downloads once a server deletion
    // left them empty, upwards from the folder.
    void removeEmptiedFolders(const QString &relativeFolder);
    void removeFoldersOfMissedDownloads(const QStringList &wanted);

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
    void disableSync(const QString &toolTip, const QString &notice, const QList<int> &types, const QString &text);
    // The account's password was changed on the web, or the account was
    // cancelled: the monitor hears it and sync ends as for a disabled sync.
    void passwordChangedFromWeb();
    void accountCancelledFromWeb();
    // A transfer met the account under maintenance (or blocked): sync rests
    // for the maintenance wait, then asks for the account's details again.
    void HandleAccountUnderMaintainence();
    void getLoginDetailForKavoraSyncUser();
    // After a run that lost its connection: the account's server anew.
    void askServerAddressAgain();
    // Stores fresh details and takes the server into every runner; the
    // process starts over instead when the listing asked for them.
    void didScriptControllerFinishedSuccessfully(const QVariantMap &result);
    // What every failure report of a run says of the account.
    void reactToAccountError(const QString &text);

    // Applies a changed choice of unselected folders: the local copies of
    // newly unselected folders are taken away into the cache (files still
    // waiting for upload stay), and newly selected folders come down from the
    // account by a search at the next listing.
    void applySelectiveSync();
    void takeAwayUnselectedFolder(const QString &relativeFolder);
    // A local folder in the way of a folder selected again is renamed and
    // its files go up under the new name.
    void moveAsideSelectedAgain(const QString &relativeFolder);
    bool isUnselected(const QString &relativePath) const { return mSelective.isUnselected(relativePath); }

    // Out-of-box folders: loaded (and walked) at start; a changed list walks
    // the folders that joined it and drops the rows of those that left.
    void setOBFolderList();
    void checkForOBFolders();
    void startOBFolderEnumeration(const QSet<QString> &folders);
    // Sends the out-of-box rows waiting for upload (after the sync folder's).
    void runOBUploads();

    // Removes what a killed tool left half-written in these folders.
    void deleteHalfRestoredFiles(const QStringList &folders, bool withSubfolders);
    void cancelAllSyncOperations();
    // The quota is read on a thread of its own after the start, after
    // transfers and deletions and on the monitor's request; requests come
    // together, and one within the quota interval of the last reading waits
    // for the interval's end. freeSpaceCheck: a reading with 200 MiB free
    // removes the quota details file.
    void startQuotaThread();
    void requestQuota(bool freeSpaceCheck);
    // Stores the reading in the sync details and tells the status keeper
    // whether the account is full (on the cycle's thread).
    void updateQuotaDetails(const QString &used, const QString &total);
    void answerRecalculation();
    // The rebuild itself, on the cycle's thread.
    void DeleteLocalDBAndEnumerate();
    // The file holds the listing item's content: in sync, and recorded so.
    // now: the file as the caller has just looked at it.
    void noteServerContent(const QString &relativePath, const SyncFileRecord &now, const QVariantMap &item,
                           const QString &refId);
    // Writes the rows noted in sync since the last write as one journal
    // (any thread).
    void writeSyncedRows();
    // A new pass: the cancels of the listing and the transfers given before it hold no more.
    void clearCancels();
    // The next step of a pass may run a tool: the account is not waited for and no stop came.
    bool passGoesOn() const;
    SynListingController::Outcome runListing();
    // The record-id check of a listed item: the first record id is written
    // to the record-id file; a changed one is written and asks for the
    // reference-id listing after the listing under way.
    void checkRecordId(const QVariantMap &item);
    static QByteArray readRecordIdFile(const QString &file);
    // The reference-id listing (from the first index, or from the current
    // one) and what it does with each listed item.
    void updateRefIDwithListingIndex(bool fromZero);
    void updateRefID(const QVariantMap &item, const QString &operation);
    SyncRefIdListing mRefIdListing;
    QString mRecIdFile;
    QString mLocalRecId;
    bool mRefIdListingWanted = false;
    QVariantMap mRefIds; // the reference-id listing's updates
    // Searches each folder selected again; gives back those searched well.
    QSet<QString> searchSelectedAgain();
    // The listing's folders: those added on the server are made here, each
    // with its notice to the user (the first few of a listing: a first
    // listing of an account brings hundreds); those deleted there are set
    // aside unless they hold a change of this computer's.
    void applyServerFolders();
    static constexpr int kFolderNoticesPerListing = 3;
    // Makes a folder the server holds (and the missing folders above it),
    // remembered as the engine's own and watched at once; true when it was
    // not there and now is.
    bool makeServerFolder(const QString &relativeFolder);
    bool runDownloads();
    // One download run of the paths, shared out between the two engines by size.
    StovaBackupManager::Outcome startDownload(const QStringList &paths);
    // A file that already holds the content of the server's copy it would
    // meet (this engine's own upload whose result a stop took away, one
    // edit made alike on two computers, or a copy whose server id this
    // engine lost) is in sync: no conflict copy, no download. The tool's
    // checksum of the file against the one the listing gives decides.
    // items: the downloads (relative path -> listing item); here: their
    // files as they are now. Gives the paths found in sync.
    QStringList keepSameContentHere(const QHash<QString, QVariantMap> &items, const QHash<QString, SyncFileRecord> &here);
    // Before anything reads the sync database: a damaged one is set aside,
    // and the record is built again from a listing of the whole account.
    void repairDatabase();
    // The files a download run cut short (a killed engine) had put in place
    // are recorded as synced when they hold the copy fetched.
    void takeBackFetchesCutShort();
    // While the record is built again from the first index, a file without
    // a row that still holds the content sealed at its last sync is
    // unchanged since: the rebuild must not take it for an edit.
    bool unchangedThroughRebuild(const QString &relativePath, const SyncFileRecord &local);
    void runServerEvents();
    // A rename run cut off by the network (the server may or may not have
    // done it): instead of the rename, the new names go up and the old ones
    // are deleted on the server; the file manager takes the new paths and
    // their folders out of the set it shows as being renamed (message 1).
    // False, and nothing done, for another error.
    bool deleteAndBackupOnRenameAbrutFailure(const QString &error, const QList<StovaRenameDeleteController::Pair> &pairs);
    // A rename's new name goes up, each file of it when it is a folder; the
    // old name is deleted on the server. cutOff: the rename was cut off,
    // and the database holds the new name as synced.
    void uploadUnderNewName(const StovaRenameDeleteController::Pair &pair, bool cutOff);
    static constexpr int kRemoveFromRenameSet = 1;
    // The file manager hears which folders wait for sync ("FilessyncListGot"
    // with "syncList": the folders and those above them, at most nine
    // queued); true when it was told.
    bool sendMessageToFinder(const QStringList &folders) const;
    void runCreateFolders();
    void runUploads();
    // Asks the updater for the files waiting for upload, unless the answer
    // of the last question is still on its way to the queue files.
    void askUploadQuery();
    // The files of upload queue lines that still need to go up (their state
    // at the start noted).
    QStringList takeUploads(const QStringList &lines);
    // Deduplicated accounts: large files go to the dedup runner, which links
    // those the account already holds; the result is what goes up directly,
    // with what the runner handed back.
    void setUpDedup();
    QStringList handOverToDedup(const QStringList &paths);
    // The account's dedup records since the last row id, after a listing or
    // a deletion on the server.
    void runDedupListing();
    // While deduplication is blocked, asks the server every interval whether
    // it is allowed again.
    void checkDedupPermission();
    void saveIndex(quint64 index);
    quint64 loadIndex() const;
    void setUpRunner(kavora::sync::User &user) const;

    Account mAccount;
    SyncCycleTiming mTiming;
    SupportFilePaths mPaths;
    QString mDatabaseFolder;
    QString mExecutable;
    kavora::sync::DataBaseWrapper mDB;
    KVSDBSyncInputManger *mQueues;
    SyncFilesController mQueueWriter;
    std::unique_ptr<DBManager> mDBManager;
    MultiplePlatFilePathManager mNameChecker;
    ExcludedFilesCollections mExcluded;
    std::unique_ptr<NEWFSEventWatcher> mWatcher;

    // Every rename, removal, new folder and set-aside the cycle makes in the
    // sync folder goes through it: no listed name and no link inside the
    // folder leads a write out of it.
    BeneathFolder mTree;
    SynListingController mListing;
    StovaBackupManager mUpload{false};
    StovaBackupManager mDownload{true};
    StovaRenameDeleteController mRenameDelete;
    SyncDeletionLook mDeletionLook;
    StovaCreateDirController mCreateDir;
    StovaSyncDedupController mDedup;
    StovaSyncDedupListingController mDedupListing;
    // On for a deduplicated account until the server blocks deduplication.
    std::atomic<bool> mDedupAllowed{false};
    StovaSyncDedupGetStatus mDedupStatus;
    qint64 mDedupBlockedMs = -1; // when the last block or check was
    // Files the database held as waiting for upload when the link run began.
    qint64 mDedupPendingCount = 0;

    // Reports the end of a transfer run to the status keeper.
    void reportTransferEnd(const StovaBackupManager &runner, StovaBackupManager::Outcome outcome);

    // Set at the start of each transfer run from what it carries, cleared
    // at its end (on the cycle's thread).
    SyncTransferProgress mProgress;
    qint64 mProgressSentMs = 0;
    static constexpr int kProgressEveryMs = 250;
    void startProgress(bool upload, const QStringList &paths);

    KavoraSyncStatus::Sender mMonitorSender;
    KavoraSyncStatus::Sender mFinderSender;
    // On the thread that started the cycle, from startSync to stopSync.
    std::unique_ptr<SyncVersionRestoreWatch> mVersionRestoreWatch;
    DetailsRequester mDetailsRequester;
    std::function<void()> mRestart;
    // On the cycle's thread: the details are to be asked for again (and
    // sync rests meanwhile), and whether the process starts over once they
    // are in.
    SyncAccountReactions mAccountReactions;
    // The monitor was told that the listing cannot reach the server.
    bool mConnectionLostTold = false;
    std::unique_ptr<KavoraSyncStatus> mStatus;
    std::atomic<bool> mListingRunning{false};
    std::atomic<bool> mPaused{false};
    std::atomic<bool> mReinitialize{false};
    // stopSync() has begun: the pass under way starts no further tool run.
    std::atomic<bool> mStopping{false};
    SyncQuotaReader mQuota{mTiming.quotaEveryMs, mTiming.retryDelayMs};
    bool mSyncQuotaFull = false;   // on the cycle's thread
    std::atomic<bool> mRecalculateQuota{false};
    // The listing under way starts from the first index for the whole
    // account (a new or rebuilt database).
    bool mRebuilding = false;
    bool mSyncDisabled = false;
    // Since when the sync folder has been missing (0: it is there).
    qint64 mFolderMissingSinceMs = 0;
    // The user's exclusion lists and when they last changed.
    SyncChoiceFile mExclusionFile;
    SelectiveSyncSet mSelective;
    SyncChoiceFile mSelectiveFile;
    std::atomic<bool> mSelectiveChanged{false};
    OutOfBoxFolders mOBFolderList; // as the sync root list names them
    // Folders selected again whose server content has not all come down yet:
    // each pass searches them on the account.
    QSet<QString> mSelectedAgain;
    kavora::sync::StovaSearchController mSearch;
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
    // The kernel dropped file notices: the next pass looks for deletions.
    std::atomic<bool> mNoticesLost{false};
    qint64 mLastListingMs = -1;
    quint64 mIndex = 0;
    // Downloads found by the listing: relative path -> its listing item.
    QHash<QString, QVariantMap> mDownloads;
    bool mDownloadsFailed = false;
    // The watcher runs (inotify could be had).
    bool mWatching = false;
    // Listed files missing here whose fetch waits a pass for the watcher.
    QSet<QString> mAwaitedVanished;
    // Database rows of the files a download brought, written as one journal.
    QList<QVariantList> mDownloadedRows; // guarded by mRowsLock
    QMutex mRowsLock;
    QHash<QString, SyncFileRecord> mUploadStartState;
    SyncRefusedFiles mRefusals{mTiming.unreachableUploadWaitMs};
    // The files of the last upload run, when it ended, and the files held
    // back from the next one for being that set again too soon.
    SyncUploadPacing mUploadPacing{mTiming.repeatedUploadWaitMs};
    // The content of each file as last synced, kept across restarts: an
    // edit that kept the size and set the modification time back is told
    // apart by its content.
    SyncContentSeals mSeals;
    // What changed here and is not on the server yet, and what is in sync.
    SyncLocalLedger mLedger;
    // What the server holds under each path as this engine last sent or fetched it.
    SyncServerMemory mServerMemory;
    // The downloads of the run under way, on disk until its record is.
    SyncFetchLedger mFetchLedger;
    // A listing ran well in this pass, so waiting deletions were checked.
    bool mListedThisPass = false;
    // The files that met another computer's change in this pass, and the
    // server versions an upload replaced unseen.
    SyncConflictKeeper mConflictKeeper;
    // Uploads that found the path gone from the server (renamed or deleted
    // there meanwhile), on the cycle's thread.
    QSet<QString> mStrayUploads;
    // Fetches replaced versions into a work folder of its own.
    StovaBackupManager mVersionFetch{true};
    StovaBackupManager mOBUpload{false};
    std::unique_ptr<SyncThumbnails> mThumbnails;
    std::unique_ptr<VideoCGICallController> mVideoCalls;
    std::function<QVariantMap()> mSyncLogin;
    std::unique_ptr<OutOfBoxUploads> mOutOfBox;
    QString mVersionFetchFolder;
    QString mComputerName;
    // Folders made here for files the server holds.
    QSet<QString> mMadeFolders;
    // The listing under way moved a file into the cache (cycle's thread).
    bool isCacheFileMoved = false;
};
