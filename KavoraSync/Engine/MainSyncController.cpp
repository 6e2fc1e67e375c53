// The sync cycle of one account. The collaborators own their state and,
// where they have one, their thread or runner:
//  - on threads of their own: the push channel (SyncPushChannel), the quota
//    reader (SyncQuotaReader), and the folder watcher inside local change
//    capture (SyncLocalChanges), which turns the watcher's notices into
//    uploads, deletions and renames for the server;
//  - on the cycle's thread, each with its runner: the download run
//    (SyncDownloadRun), the upload run (SyncUploadRun), the server events
//    (SyncServerEventRun: renames, deletions, new folders), conflict keeping
//    (SyncConflictKeeping), the folders left out of sync and their search
//    (SyncSelectiveFolders), the out-of-box folders (SyncOutOfBoxRun) and
//    the dedup side of a deduplicated account (SyncDedupRun);
//  - the listing reconciler's decision (SyncListingReconciler) and its
//    actions (SyncListingActions), the reading of a push message
//    (SyncPushNotice), the cache of replaced files
//    (SyncReplacedFileCache), the ledger of local changes (SyncLocalLedger),
//    the memory of server copies (SyncServerMemory), the session logs, the
//    refused files, the content seals and the downloads under way.
// This class keeps the methods the rest of the engine calls, as calls into
// the collaborators, and coordinates the pass. Each collaborator asks what
// it needs of the cycle through an interface of its own (its Cycle).
//
// One pass (tick), in this order:
//  1. the cancels of the last pass are cleared; a stop ends the pass here;
//  2. the sync folder is looked for (gone: the pass ends, and sync is
//     disabled once it stays gone); the watcher is started if it could not
//     be before; the cache purge runs when due;
//  3. a changed choice of folders left out is applied, a changed list of
//     out-of-box folders, and changed exclusions (local work, done while
//     paused too); the upload runners get their bandwidth value;
//  4. an account waited for, or a pause, ends the pass here;
//  5. the listing, when a notice came, when it is due, or when downloads
//     or deletions wait; asked for by nothing but this computer's own
//     notice of its last upload, it comes after the renames, the new
//     folders and the upload run of step 7 (the next set goes up without
//     a listing of this computer's own files before it): each listed entry goes through validateFiles (the
//     reconciler decides, its actions carry it out), then the server's
//     folders, the folders selected again, and the download run; a listing
//     that filled the cache purges it; a changed record id lists the
//     reference ids;
//  6. the look for what dropped kernel notices hid;
//  7. the server events (local deletions, then renames), the new empty
//     folders, the upload run (deduplicated first where the account is),
//     the previews, the out-of-box uploads, the fetch of copies an upload
//     replaced;
//  8. the notices of conflicts, the recent items, the renames of names other
//     platforms cannot hold, the seals written, the check whether
//     deduplication is allowed again; the next pass is timed (at once when
//     a notice came while this one ran).
#include "KavoraSync/Engine/MainSyncController.h"
#include "KavoraSync/Transfer/OnlineLogController.h"

#include "Platform/AtomicFile.h"
#include "Platform/DistributedNotificationCenter.h"
#include "KavoraSync/Database/DBManager.h"
#include "KavoraSync/Database/KVDatabaseWrapper.h"
#include "KavoraSync/Database/KVSDBSyncInputManger.h"
#include "Platform/PropertyList.h"
#include "KavoraSync/Engine/FolderEnumuration.h"
#include "KavoraSync/Engine/SyncConflictCopy.h"
#include "KavoraSync/Engine/SyncPushNotice.h"
#include "KavoraSync/Database/SyncDatabaseRepair.h"
#include "KavoraSync/Database/SyncDateText.h"
#include "KavoraSync/Database/SyncJournalBatch.h"
#include "KavoraSync/Database/SyncJournalFiles.h"
#include "KavoraSync/Engine/SyncServerDetails.h"
#include "KavoraSync/Database/SyncTables.h"
#include "KavoraSync/Transfer/SyncToolInvocation.h"
#include "KavoraSync/Database/SyncSetQueries.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "KavoraSync/Database/SyncWaitingNotice.h"
#include "CommonSources/Utility/TRLogger.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDate>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <type_traits>
#include <unistd.h>
#include <utility>

using kavora::sync::StovaSearchController;

using kavora::sync::StovaQuotaController;

using kavora::sync::User;

namespace {

// How long the sync folder may be missing before sync is disabled.
constexpr qint64 kFolderMissingGraceMs = 2000;

// The version a listing item gives of the server's copy; null when it gives none.
QVariant serverVersionOf(const QVariantMap &item)
{
    const qint64 version = item.value(QStringLiteral("file_ver")).toLongLong();
    return version > 0 ? QVariant(version) : QVariant();
}

} // namespace

SyncCycleTiming SyncCycleTiming::fromPreferences(const QString &preferencesFile)
{
    SyncCycleTiming timing;
    const QVariantMap preferences = PropertyList::readFile(preferencesFile).toMap();
    const auto take = [&preferences](const char *key, int &field) {
        const int value = preferences.value(QLatin1String(key)).toInt();
        if (value > 0)
            field = value;
    };
    take("SyncCycleIntervalMs", timing.tickMs);
    take("SyncListingIntervalMs", timing.listingEveryMs);
    take("SyncRetryDelayMs", timing.retryDelayMs);
    take("SyncDatabaseIntervalMs", timing.databaseIntervalMs);
    take("SyncQuotaIntervalMs", timing.quotaEveryMs);
    take("SyncMaintenanceWaitMs", timing.maintenanceWaitMs);
    take("SyncRestartWaitMs", timing.restartWaitMs);
    take("SyncDedupStatusIntervalMs", timing.dedupStatusEveryMs);
    take("SyncPushRetryIntervalMs", timing.pushRetryMs);
    take("SyncPushKeepAliveIntervalMs", timing.pushKeepAliveMs);
    take("SyncPushListingIntervalMs", timing.pushListingEveryMs);
    take("SyncRepeatedUploadWaitMs", timing.repeatedUploadWaitMs);
    take("SyncRepeatedDownloadWaitMs", timing.repeatedDownloadWaitMs);
    take("SyncUnreachableUploadWaitMs", timing.unreachableUploadWaitMs);
    take("SyncUploadAnswerWaitMs", timing.uploadAnswerWaitMs);
    take("SyncDatabaseAfterChoiceMs", timing.databaseAfterChoiceMs);
    return timing;
}

MainSyncController::MainSyncController(const Account &account, const SyncCycleTiming &timing, SyncUserControl &user)
    : mAccount(account),
      mTiming(timing),
      mUser(user),
      mQueues(KVSDBSyncInputManger::sharedManager()),
      mQueueWriter(KVSDBSyncInputManger::sharedManager()),
      mNameChecker(account.syncRoot),
      mTree(account.syncRoot)
{
    mPaths.setConsoleUserName(account.consoleUser);
    mPaths.setSyncUserName(account.syncUser);
    mDatabaseFolder = mPaths.pathForApplicationFile(108);
    mExecutable = SyncToolInvocation::executablePath(account.dedup, TRUtility::GetMachineHardwareName());
    // Network reachability is not watched yet: the keeper takes the network as there.
    mStatus = std::make_unique<KavoraSyncStatus>(
        [this](const QVariant &payload, int type) {
            if (mMonitorSender)
                mMonitorSender(payload, type);
        },
        KavoraSyncStatus::Cycle{{}, [this] { return mUploadRun.isRunning() || mDedupRun.isRunning(); }, [this] { return mDownloadRun.isRunning(); },
                                [this] { return mListingRunning.load(); }},
        mPaths.pathForApplicationFile(25), mPaths.pathForApplicationFile(163));
}

MainSyncController::~MainSyncController()
{
    stopSync();
}

void MainSyncController::setVideoConversion(VideoCGICallController::Sender send, std::function<QVariantMap()> login)
{
    mSyncLogin = std::move(login);
    mVideoCalls = std::make_unique<VideoCGICallController>(std::move(send), [this] {
        return mAccount.user.isDefaultKey() ? QString() : getUserPrivateKey();
    });
}

void MainSyncController::startSync()
{
    if (mThread)
        return;
    mStopping = false;
    // Made here, it looks at the record on the starting thread, whatever a
    // pass holds up on the cycle's.
    mVersionRestoreWatch = std::make_unique<SyncVersionRestoreWatch>(
        SyncVersionRestoreRecord::file(mAccount.consoleUser), kVersionRestoreLookMs, [this] { VersionRestoreStarted(); },
        [this] { VersionRestoreEnded(); });
    // The quota reader stands before the cycle's thread starts: the cycle's
    // start asks it for a reading, which a reader started beside it
    // sometimes lost, not there yet.
    startQuotaThread();
    mThread = new QThread;
    mThread->setObjectName(QStringLiteral("SyncCycle"));
    moveToThread(mThread);
    QObject::connect(mThread, &QThread::started, this, [this] { initializeSync(); });
    mThread->start(QThread::LowPriority);
    startPushThread();
}

void MainSyncController::stopSync()
{
    if (!mThread)
        return;
    // Before the cancels: a pass that clears them at its start sees this
    // and stops there.
    mStopping = true;
    mUploadAnswerBell.ring();
    SyncTrace::daemon(QStringLiteral("Sync stops: no transfer starts from now on"));
    mVersionRestoreWatch.reset();
    // The queue writer's last tick, at the stop below, tells nobody.
    mQueueWriter.setQueuesWrittenHandler({});
    mQueueWriter.setMainQueryFinishedHandler({});
    mQueueWriter.setAnswerBell(nullptr);
    mPush.stopPushThread();
    mQuota.stop();
    mListing.cancel();
    mRefIdListing.cancel();
    mListingAhead.stop();
    mSelectiveFolders.search().cancelSearch();
    mUploadRun.runner().CancelBackupProcess();
    mDownloadRun.runner().CancelBackupProcess();
    mOutOfBoxRun.runner().CancelBackupProcess();
    // A walk of a large folder would hold the wait below for as long as it takes.
    mUser.stopFolderEnumerator();
    QMetaObject::invokeMethod(this, [this] {
        delete mTimer;
        mTimer = nullptr;
        QThread::currentThread()->quit();
    });
    mThread->wait();
    delete mThread;
    mThread = nullptr;
    mUser.stopMonitoring();
    mOutOfBoxRun.stop();
    // No download of this cycle runs any more; each has removed its own
    // half files on its way out.
    mUser.didCDPStoped();
    // The watchers have stopped: what they queued goes into its files.
    mQueueWriter.stopSyncFilesOperationWithReset(false);
    // What was queued goes into the database now, while this cycle (whose
    // state the flush reads) still stands; left running, the flush thread
    // met the end of the process when the engine stopped for good, and
    // crashed on the journals' bookkeeping as it went.
    mQueues->stopDBSyncInput(true);
    mSeals.flush();
    // The last reports of the cycle (its work ended, all up to date) are in
    // the state file when the engine ends, as the application reads them.
    if (mStatus)
        mStatus->waitForStateFile();
    if (mDBManager)
        mDBManager->stopDBOperationImmediately();
    if (SyncCycleServices::sharedController() == this)
        SyncCycleServices::setSharedController(nullptr);
}

void MainSyncController::initializeSync()
{
    SyncTrace::daemon(QStringLiteral("MainSyncController initializeSync for %1 at %2").arg(mAccount.syncUser, mAccount.syncRoot));

    SyncCycleServices::setSharedController(this);
    mIndex = loadIndex();
    repairDatabase();
    const QString userFolder = QFileInfo(mPaths.pathForApplicationFile(109)).path();
    mThumbnails = std::make_unique<SyncThumbnails>(mAccount.syncRoot, userFolder);
    mThumbnails->setExecutorPath(mExecutable);
    const User account = craeteUserInfoObject();
    for (User *user : {&mListing.userInfo(), &mServerEvents.renameDelete().userInfo(), &mServerEvents.createDir().userInfo(),
                       &mThumbnails->userInfo()})
        *user = account;
    for (StovaBackupManager *manager :
         {&mUploadRun.runner(), &mDownloadRun.runner(), &mOutOfBoxRun.runner(), &mConflicts.versionFetch()})
        manager->setuserInfo(account);
    mQuota.setUser(mAccount.user);
    mQuota.setExecutorPath(mExecutable);
    SyncTrace::daemon(QStringLiteral("from start sync calculate quota called"));
    requestQuota(true);
    mListing.setExecutorPath(mExecutable);
    mListing.setDelegate(this);
    mListing.setFiles(mPaths.pathForApplicationFile(109), mPaths.pathForApplicationFile(128),
                      mPaths.pathForApplicationFile(129));
    mListing.setAddressFiles(mPaths.pathForApplicationFile(26), QString());
    mSelectiveFolders.search().userInfo() = craeteUserInfoObject();
    mSelectiveFolders.search().setExecutorPath(mExecutable);
    mSelectiveFolders.search().setDelegate(this);
    mSelectiveFolders.search().setOutputFolder(mPaths.pathForApplicationFile(155));
    for (StovaBackupManager *manager : {&mUploadRun.runner(), &mDownloadRun.runner(), &mConflicts.versionFetch(), &mOutOfBoxRun.runner()}) {
        manager->setExecutorPath(mExecutable);
        manager->setDelegate(manager == &mConflicts.versionFetch() ? nullptr : this);
        manager->setBackupSourceFolder(mAccount.syncRoot);
        manager->setApplicationSupportFolder(userFolder);
        manager->setRetryDelayMs(mTiming.retryDelayMs);
    }
    mSessionLog.setFolders(mPaths.pathForApplicationFile(32), mPaths.pathForApplicationFile(167));
    mSummary.setRecentItemsFile(mPaths.pathForApplicationFile(154));
    mAccountReactions.setUp({mAccount.syncUser, mPaths.pathForApplicationFile(26), mPaths.pathForApplicationFile(24),
                             mTiming.maintenanceWaitMs, mTiming.restartWaitMs});
    mSessionLog.setAccount(currentkavoraUserName(), mAccount.syncRoot);
    mConflicts.setUp(SyncConflictCopy::computerPart(TRUtility::currentMachineName()), userFolder + QStringLiteral("/ReplacedVersions"),
                     userFolder + QStringLiteral("/ReplacedVersions.plist"));
    QString sealError;
    if (!mSeals.open(userFolder + QStringLiteral("/ContentSeals.db"), &sealError))
        SyncTrace::daemon(QStringLiteral("Content seals kept in memory only: %1").arg(sealError));
    mFetchLedger.setFile(userFolder + QStringLiteral("/DownloadsUnderWay.json"));
    mUploadRun.setAfterDeleteFile(mPaths.pathForApplicationFile(131));
    mLedger.sentDeletions().setFile(userFolder + QStringLiteral("/DeletionsSent.json"));
    mServerEvents.renameDelete().setExecutorPath(mExecutable);
    mServerEvents.renameDelete().setWorkFolder(userFolder + QStringLiteral("/Events"));
    mRefIdListing.userInfo() = craeteUserInfoObject();
    mRefIdListing.setExecutorPath(mExecutable);
    mRefIdListing.setDelegate(this);
    mRefIdListing.setforRefIDUpdate(true);
    const QString refIdFolder = userFolder + QStringLiteral("/Events/RefIdListing");
    mRefIdListing.setFiles(refIdFolder, QDir(refIdFolder).filePath(QStringLiteral("refid.out")),
                           QDir(refIdFolder).filePath(QStringLiteral("refid.err")));
    mRecIdFile = mPaths.pathForApplicationFile(153);
    mLocalRecId = QString::fromUtf8(readRecordIdFile(mRecIdFile)).trimmed();
    mServerEvents.deletionLook().listing().userInfo() = craeteUserInfoObject();
    mServerEvents.deletionLook().listing().setExecutorPath(mExecutable);
    mServerEvents.deletionLook().setFolder(userFolder + QStringLiteral("/Events/DeletionLook"));
    mServerEvents.createDir().setExecutorPath(mExecutable);
    setUpDedup();
    OnlineLogController::SharedOnlineLogController()->setAccount(mAccount.user, mExecutable, userFolder + QStringLiteral("/OnlineLogs"));

    mQueues->initializeAppSupportFilePaths(mAccount.consoleUser, mAccount.syncUser);
    mQueues->startDBSyncInput();
    mQueueWriter.initWithConsoleUser(mAccount.consoleUser, mAccount.syncUser);
    mQueueWriter.stopSyncFilesOperationWithReset(true);
    DBManager::Links links;
    links.commonDatabaseHandler = &mDB;
    links.sharedSupportFilePController = &mPaths;
    links.sharedSyncFilesController = &mQueueWriter;
    mDBManager = std::make_unique<DBManager>(
        QVariantMap{{QStringLiteral("Kavora username"), mAccount.syncUser},
                    {QStringLiteral("backupsetArray"), mAccount.syncRoot},
                    {QStringLiteral("ConsoleUserName"), mAccount.consoleUser}},
        false, links, mTiming.databaseIntervalMs);
    // A local change is sent as soon as the database holds it, not at the
    // next tick.
    mDBManager->setWorkReadyHandler([this] { runPassSoon(kLocalChangeDelayMs); });
    mQueueWriter.setQueuesWrittenHandler([this] { runPassSoon(kLocalChangeDelayMs); });
    mQueueWriter.setMainQueryFinishedHandler([this] { mUser.didDBQueryFinishedForBackupFiles(); });
    mDBManager->setAnswerBell(&mUploadAnswerBell);
    mQueueWriter.setAnswerBell(&mUploadAnswerBell);
    mDBManager->startDBOperation();

    mExclusionFile.setPath(QFileInfo(mPaths.pathForApplicationFile(3)).path() + QStringLiteral("/com.quellarion.KavoraSyncforMac.plist"));
    mExcluded.loadExcludedFileListFor(mAccount.syncUser, mExclusionFile.path());
    mSelectiveFolders.setChoiceFile(mPaths.pathForApplicationFile(150));
    mOutOfBoxRun.start(mDBManager.get(), &mQueueWriter, mQueues, TRUtility::machineName());
    setOBFolderList();
    if (prepareSyncFolder()) {
        mUser.startMonitoring();
        deleteHalfRestoredFiles({mAccount.syncRoot}, true);
        // The walk compares each file with its row: rows of the last run
        // still waiting in journals (the engine ended before the database
        // took them in) come first. Else a file fetched just before the end
        // passes for the user's edit and goes up again, over any newer copy
        // another computer sent meanwhile.
        mDB.updateMasterDataBase(mDatabaseFolder, mAccount.syncUser);
        mServerMemory.setStoredVersions(mDB.getServerVersions(mDatabaseFolder, mAccount.syncUser));
        mDownloadRun.takeBackFetchesCutShort();
        // What changed while the engine was stopped (or everything, when
        // the cycle starts with a rebuild).
        if (mReinitialize)
            DeleteLocalDBAndEnumerate();
        else
            mUser.startFolderEnumeration({mAccount.syncRoot}, true);
        mLocal.sendDeletionsTheQueueLost();
    }

    mTimer = new QTimer;
    QObject::connect(mTimer, &QTimer::timeout, this, [this] { tick(); });
    mTimer->start(mTiming.tickMs);
    tick();
}

bool MainSyncController::prepareSyncFolder()
{
    if (QFileInfo(mAccount.syncRoot).isDir())
        return true;
    // A folder whose files were synced and that is now gone was moved,
    // renamed or sits on a drive that is not there: making an empty one in
    // its place would tell the server that every file was deleted.
    // Rows of the last run may still wait in journals.
    double total = 0;
    if (mIndex > 0 || !SyncJournalFiles::journalNames(mDatabaseFolder, QStringLiteral("trt")).isEmpty()
        || !mDB.SlectAllBackedUpFilesFrom(mDatabaseFolder, mAccount.syncUser, &total).isEmpty()) {
        ifSyncFolderDoNotExist();
        return false;
    }
    SyncTrace::daemon(QStringLiteral("Sync Root Path Not Exist so creating"));
    if (!QDir().mkpath(mAccount.syncRoot)) {
        notAbleTOCreateFolderAtPath();
        return false;
    }
    return true;
}

bool MainSyncController::syncFolderThere()
{
    if (QFileInfo(mAccount.syncRoot).isDir()) {
        mFolderMissingSinceMs = 0;
        return true;
    }
    const QString listed =
        PropertyList::readFile(mPaths.pathForApplicationFile(112)).toMap().value(currentkavoraUserName()).toString();
    if (!listed.isEmpty() && listed != mAccount.syncRoot && QFileInfo(listed).isDir()) {
        SyncTrace::daemon(QStringLiteral("Sync Folder Changed for Console : %1 User : %2 (now %3)")
                              .arg(mAccount.consoleUser, mAccount.syncUser, listed));
        return false;
    }
    // The application moves the folder first and names its new place after:
    // a folder missing for a moment may be named elsewhere at a later look.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (mFolderMissingSinceMs == 0)
        mFolderMissingSinceMs = now;
    if (now - mFolderMissingSinceMs < kFolderMissingGraceMs)
        return false;
    ifSyncFolderDoNotExist();
    return false;
}

void MainSyncController::ifSyncFolderDoNotExist()
{
    disableSync(QStringLiteral("T1020"), QStringLiteral("N1029"), {kSyncFolderMissing},
                QStringLiteral("Sync has been disabled! Kavora cannot locate the Sync folder. Enable Sync again to resume "
                               "file sync operations."));
}

void MainSyncController::notAbleTOCreateFolderAtPath()
{
    disableSync(QStringLiteral("T1021"), QStringLiteral("N1028"), {kSyncFolderMissing, kSyncFolderInvalid},
                QStringLiteral("Devar Ereze folder path is invalid. Select a different path and try again."));
}

void MainSyncController::disableSync(const QString &toolTip, const QString &notice, const QList<int> &types,
                                     const QString &text)
{
    if (mSyncDisabled)
        return;
    mSyncDisabled = true;
    mUser.stopMonitoring();
    SyncTrace::daemon(QStringLiteral("Sync of %1 in %2 is disabled (%3)")
                          .arg(mAccount.syncUser, mAccount.syncRoot, toolTip.isEmpty() ? notice : toolTip));
    if (!toolTip.isEmpty())
        mStatus->setMonitorToolTip(toolTip);
    mStatus->showDesktopPushNotification(notice);
    for (const int type : types) {
        if (mMonitorSender)
            mMonitorSender(text, type);
    }
    // A reading being stored on the quota reader's thread has written the
    // details before this, or sees sync disabled and leaves them alone.
    const SyncServerDetails::WritesHold detailsWrites(QStringLiteral("Disabling sync"));
    QFile::remove(mPaths.pathForApplicationFile(26));
}

// ---- paths and local state

QString MainSyncController::relative(const QString &fullPath) const
{
    return SyncFileRecord::relativePath(QDir::cleanPath(fullPath), mAccount.syncRoot);
}

QString MainSyncController::full(const QString &relativePath) const
{
    return mAccount.syncRoot + relativePath;
}

QString MainSyncController::getFullPathFor(const QString &path, const QString &syncRoot)
{
    // Below the root, not merely beginning with its text: "/S 2/x" is not a
    // path of the folder "/S".
    if (syncRoot.isEmpty() || (path.startsWith(syncRoot + QLatin1Char('/')) && path.size() > syncRoot.size() + 1))
        return path;
    return syncRoot + (path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path);
}

void MainSyncController::noteSynced(const QString &relativePath, const SyncFileRecord &state, const SyncFileRecord *lookedNow)
{
    mLedger.setSyncedState(relativePath, state);
    // A transfer run's large files are read for their digests side by side,
    // while the run goes on; whatever asks the seals next waits for them.
    mSeals.sealSoon(relativePath, full(relativePath), state, lookedNow);
}

bool MainSyncController::syncedAs(const QString &relativePath, const SyncFileRecord &state)
{
    if (!mLedger.hasSyncedState(relativePath, state))
        return false;
    // Outside the ledger's lock: the digest reads the whole file.
    return mSeals.holdsSealedContent(relativePath, full(relativePath), state);
}

bool MainSyncController::keepsEditOverDeletion(const QString &relativePath, const QVariantMap &item)
{
    return mActions.keepsEditOverDeletion(relativePath, item);
}

bool MainSyncController::locallyChanged(const QString &relativePath, const SyncFileRecord &local)
{
    if (!local.exists)
        return false;
    if (mLedger.isDirty(relativePath))
        return true;
    if (syncedAs(relativePath, local))
        return false;
    const QVariantMap row = mDB.getSyncStateForFile(relativePath, mDatabaseFolder, mAccount.syncUser);
    if (row.isEmpty() && unchangedThroughRebuild(relativePath, local))
        return false;
    // FILE_LMD holds the second only; rows that keep the nanoseconds tell an
    // edit of the same size within that second apart.
    const QVariant lmdNs = row.value(QStringLiteral("lmdNs"));
    return row.value(QStringLiteral("backupStatus")).toString() != QLatin1String("1")
        || row.value(QStringLiteral("lmd")).toString() != local.modified
        || row.value(QStringLiteral("size")).toLongLong() != local.size
        || (lmdNs.isValid() && lmdNs.toLongLong() != local.modifiedNs)
        || !mSeals.holdsSealedContent(relativePath, full(relativePath), local);
}

bool MainSyncController::unchangedThroughRebuild(const QString &relativePath, const SyncFileRecord &local)
{
    // Only a record built from the first index lacks the rows of synced
    // files; elsewhere a file without a row is a new one, whatever the seal
    // of an earlier file at its path says.
    if (mIndex != 0 || local.isFolder)
        return false;
    const std::optional<SyncContentSeals::Seal> seal = mSeals.find(relativePath);
    return seal && !seal->digest.isEmpty() && seal->size == local.size
        && SyncContentSeals::digestOf(full(relativePath)) == seal->digest;
}

void MainSyncController::repairDatabase()
{
    const SyncDatabaseRepair repair(KVDatabaseWrapper::masterPath(mDatabaseFolder, mAccount.syncUser), mIndex > 0);
    if (!repair.needsRebuild())
        return;
    // The whole account is listed again and every file found is compared
    // with it; the content seals, kept in a file of their own, still tell
    // which files were synced as they are.
    saveIndex(0);
    mLastListingMs = -1;
    mStatus->showDesktopPushNotification(QStringLiteral("N1036"));
}

QString MainSyncController::moveToCacheWithoutDate(const QString &relativePath)
{
    return mCache.moveToCacheWithoutDate(relativePath);
}

QString MainSyncController::moveToCache(const QString &relativePath)
{
    return mCache.moveToCache(relativePath);
}

// ---- edits that meet

QString MainSyncController::placeConflictCopy(const QString &relativePath, const QString &source, bool keepSource)
{
    return mConflicts.placeConflictCopy(relativePath, source, keepSource);
}

void MainSyncController::removeEmptiedFolders(const QString &relativeFolder)
{
    for (QString folder = relativeFolder; mMadeFolders.contains(folder); folder = QFileInfo(folder).path()) {
        if (!TRUtility::isEmptyFolder(full(folder)))
            return;
        mExcluded.AaddToAvoidAutoDelete(folder);
        if (!mTree.removeFolder(folder))
            return;
        mMadeFolders.remove(folder);
    }
}

QString MainSyncController::noticeName(const QString &relativePath)
{
    return SyncListingSummary::noticeName(relativePath);
}

QString MainSyncController::syncSessionLog()
{
    return createSessionFileForOperation(2, QStringLiteral("Sync-Down"));
}

void MainSyncController::renameIncompatibleNames()
{
    for (const MultiplePlatFilePathManager::Renamed &renamed : mNameChecker.timerMethod()) {
        const QString line = QStringLiteral("%1 is renamed %2: a name that ends in a blank cannot be held on other computers")
                                 .arg(relative(renamed.from), relative(renamed.to));
        SyncTrace::daemon(line);
        TRLogger::logWarningToFile(syncSessionLog(), line);
    }
}

bool MainSyncController::ShowVersion(const QString &path)
{
    // The file manager names a file in full or relative to the sync folder.
    const QString asked = getFullPathFor(path.trimmed());
    const QString file = QDir::cleanPath(asked);
    if (path.trimmed().isEmpty() || file != asked || !file.startsWith(mAccount.syncRoot + QLatin1Char('/')) || !QFileInfo(file).isFile()) {
        SyncTrace::daemon(QStringLiteral("No versions shown for %1: not a file of the sync folder").arg(path));
        return false;
    }
    // The versions tool's trigger: its whole text is the path.
    const QString trigger = SupportFilePaths::versionsTriggerFile(mAccount.consoleUser);
    if (trigger.isEmpty() || !QDir().mkpath(QFileInfo(trigger).path()) || !AtomicFile::write(trigger, file.toUtf8())) {
        SyncTrace::daemon(QStringLiteral("The versions of %1 could not be asked for at %2").arg(file, trigger));
        return false;
    }
    SyncTrace::daemon(QStringLiteral("show versions called: %1").arg(relative(file)));
    return true;
}

void MainSyncController::VersionRestoreStarted()
{
    SyncTrace::daemon(QStringLiteral("Version restore started: the file manager is told"));
    if (mFinderSender)
        mFinderSender(QString(), kVersionRestoreStarted);
}

void MainSyncController::VersionRestoreEnded()
{
    SyncTrace::daemon(QStringLiteral("Version restore ended: the file manager is told"));
    if (mFinderSender)
        mFinderSender(QString(), kVersionRestoreEnded);
}

// ---- the watcher's side

void MainSyncController::deleteHalfRestoredFiles(const QStringList &folders, bool withSubfolders)
{
    for (const QString &folder : folders) {
        QDirIterator it(folder, SyncToolInvocation::halfDownloadedNameFilters(), QDir::Files | QDir::Hidden | QDir::System,
                        withSubfolders ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
        while (it.hasNext()) {
            const QString path = it.next();
            if (QFile::remove(path))
                SyncTrace::daemon(QStringLiteral("Half-downloaded %1 removed").arg(relative(path)));
        }
    }
}

// ---- the tick

void MainSyncController::tick()
{
    if (mTimer)
        mTimer->stop();
    // A pause, a stop or a reinitialization cancels what runs and what would
    // start after it in the same pass; a new pass may transfer again. The
    // stop is looked at after the clearing, so a stop that came before it
    // still ends this pass here.
    clearCancels();
    if (mStopping)
        return;
    // The folders' ".hidden" lists are read once a pass at most; an edit
    // whose notice did not come holds from the next pass on.
    const SyncHiddenNames::Pass listsOfThisPass(mExcluded.hiddenNames());
    if (!std::exchange(mWokenPass, false))
        mLocalWakesHeld = false;
    // Listings, walks and uploads ask the database of each file they meet.
    const SyncSetQueries::SharedConnection database(mDatabaseFolder, mAccount.syncUser);
    // Nothing of a folder that is not there goes to the server: the account
    // watch ends the cycle, or starts it again where the folder went.
    if (mSyncDisabled)
        return;
    if (!syncFolderThere()) {
        if (!mSyncDisabled && mTimer)
            mTimer->start(mTiming.tickMs);
        return;
    }
    mLocal.watchAgainIfDown();
    checkCacheClearanceforSevenDays();
    // Leaving folders out is local work and goes on while paused; what comes
    // back into sync waits for the next listing.
    mSelectiveFolders.applyIfChanged();
    checkForOBFolders();
    // The user's exclusions hold from their next change on: what they take
    // out stays on the server, and what they give back is walked for.
    if (mExclusionFile.changed()) {
        mExcluded.loadExcludedFileListFor(mAccount.syncUser, mExclusionFile.path());
        walk(mAccount.syncRoot, false);
    }
    for (StovaBackupManager *upload : {&mUploadRun.runner(), &mOutOfBoxRun.runner()})
        setBandWidthThrottleForObject(upload);
    if (mAccountReactions.isWaiting()) {
        if (mTimer)
            mTimer->start(mTiming.tickMs);
        return;
    }
    if (mPaused) {
        SyncTrace::daemon(QStringLiteral("Sync is paused: nothing is transferred"));
        if (mTimer)
            mTimer->start(mTiming.tickMs);
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A push notice (heard now, or queued before a restart) lists at once.
    const bool heard = mNoticeArrived.exchange(false);
    const bool fromElsewhere = mNoticeFromElsewhere.exchange(false);
    const bool queued = !mQueues->readFileFor(QStringLiteral("5")).toList().isEmpty();
    const bool noticed = heard || queued;
    mQueues->deleteFileFor(QStringLiteral("5"), true);
    // A notice's listing that finds nothing is tried again (retryDue); the
    // periodic listing of a subscriber is not.
    const bool periodic = isTenMinutesListingCalled();
    if (noticed)
        SyncTrace::daemon(QStringLiteral("Listing for a push notice"));
    if (noticed && !periodic)
        mListingRetries.reset();
    const bool retryDue = mRetryListingAtMs >= 0 && now >= mRetryListingAtMs;
    // A deletion goes only after a listing of this pass showed what the
    // server holds under its path now.
    mListedThisPass = false;
    const bool otherReason = listingCauses(now, fromElsewhere, periodic).any();
    if (ownNoticeOnly(heard, otherReason)) {
        // Asked for by this computer's own notice alone, the listing would
        // find the files of its last upload; the next set goes first, so
        // that the other computers hear of it without that listing between
        // the two sets. The local renames and new folders keep their place
        // before it; no local deletion waits at the first set (it would
        // have asked for a listing of its own). Files written while that set
        // went up are the database's answer at its end: they go next, set
        // after set, until something else asks for the listing (a deletion
        // made meanwhile among them). Listed between two sets, they reached
        // the other computers a listing later, and the listing found only
        // this computer's own uploads.
        const SyncSetsBeforeListing::Sent sent = SyncSetsBeforeListing::send({[this] { return waitForUploadAnswer(); },
                                     [this] { return sendLocalChanges(); },
                                     [this] {
                                         return listingCauses(QDateTime::currentMSecsSinceEpoch(), mNoticeFromElsewhere,
                                                              mTenMinutesListing);
                                     },
                                     [this] { return passHalts(); }});
        SyncTrace::daemon(QStringLiteral("%1 upload set(s) went before the listing: %2")
                              .arg(sent.sets)
                              .arg(QLatin1String(SyncSetsBeforeListing::endText(sent.end))));
    }
    if (!mStopping && (noticed || otherReason)) {
        mLastListingMs = now;
        mCache.listingStarted();
        // The notices of this engine's own deletes and renames have all come
        // once the watcher is caught up: what is left of them would only hide
        // a later change of the user's at those paths.
        if (!mLocal.noticesOnTheirWay()) {
            mExcluded.clearAutoDeleteList();
            mExcluded.clearRenameFilter();
        }
        // What this engine changed in the folder since the last listing is
        // told once, before the listing that may change more.
        if (const qsizetype own = mExcluded.mFileInfoChangedList().size(); own > 0) {
            SyncTrace::daemon(QStringLiteral("%1 item(s) renamed in the sync folder by this engine since the last listing").arg(own));
            mExcluded.clearFileInfoChangedList();
        }
        mRetryListingAtMs = -1;
        SyncTrace::daemon(noticed ? QStringLiteral("listing called from delayedListingForNotification")
                                  : QStringLiteral("listing called from syncListing"));
        const SynListingController::Outcome outcome = runListing();
        // A periodic listing that found changes cleared its mark as it read
        // them; one that found nothing (or ended early) ends it here.
        resetTenminutesListing();
        if (outcome == SynListingController::Outcome::NoData && (noticed || retryDue)) {
            const int wait = mListingRetries.RetryListing(periodic && !retryDue);
            if (wait >= 0)
                mRetryListingAtMs = QDateTime::currentMSecsSinceEpoch() + wait;
        }
        if (mCache.takeFileMoved())
            deleteCachedFiles();
        if (std::exchange(mRefIdListingWanted, false) && passGoesOn())
            updateRefIDwithListingIndex(true);
    }
    if (mSyncDisabled)
        return;
    mLocal.lookIfNoticesLost();
    sendLocalChanges();
    if (passGoesOn())
        mThumbnails->run();
    if (passGoesOn())
        runOBUploads();
    if (passGoesOn())
        mConflicts.keepOverwrittenCopies();
    mConflicts.tellConflicts();
    sendRecentItemsList();
    renameIncompatibleNames();
    mSeals.flush();
    if (passGoesOn())
        checkDedupPermission();
    if (mTimer)
        mTimer->start(nextPassInMs());
}

int MainSyncController::nextPassInMs() const
{
    // A notice heard while this pass ran lists at once, as one heard between
    // two passes does: else it waited for the tick (five seconds at the
    // product's intervals) after a pass that had just ended.
    if (mNoticeArrived)
        return 0;
    // Uploads held back for their wait were the database's answer already:
    // no query, notice or queue file comes to wake a pass for them, and
    // they would wait for the tick. After a run that did not finish well
    // they keep to the tick like every local change.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A listing retried after a notice found nothing comes when it is due.
    const int retry = mRetryListingAtMs < 0 ? mTiming.tickMs : int(std::clamp<qint64>(mRetryListingAtMs - now, 0, mTiming.tickMs));
    const qint64 left = mUploadRun.msUntilHeldMayGo(now);
    if (left < 0 || mLocalWakesHeld)
        return retry;
    return std::min(retry, int(std::clamp<qint64>(left + 1, 0, mTiming.tickMs)));
}

void MainSyncController::clearCancels()
{
    mListing.clearCancel();
    mRefIdListing.clearCancel();
    for (StovaBackupManager *manager : {&mUploadRun.runner(), &mDownloadRun.runner(), &mOutOfBoxRun.runner()})
        manager->clearCancel();
}

bool MainSyncController::passGoesOn() const
{
    return !mAccountReactions.isWaiting() && !mStopping;
}

void MainSyncController::runPassSoon(int delayMs)
{
    QMetaObject::invokeMethod(this, [this, delayMs] {
        if (mLocalWakesHeld || !mTimer || !mTimer->isActive() || mTimer->remainingTime() <= delayMs)
            return;
        mWokenPass = true;
        mTimer->start(delayMs);
    });
}

SynListingController::Outcome MainSyncController::runListing()
{
    const quint64 start = mIndex;
    SyncTrace::daemon(QStringLiteral("listingDidStart [object forRefIDUpdate]: 0"));
    mRebuilding = start == 0;
    mDownloadRun.listingStarted();
    mListingRunning = true;
    mStatus->setMonitorToolTip(QStringLiteral("T1016"));
    mSummary.listingStarted();
    mLedger.sentDeletions().listingStarted();
    // The tool's run for this listing may have gone ahead during the last
    // download; it serves only when it still shows what the notices know.
    // Counted before the take: a notice heard between the two finds no run
    // to mark, and must still count as one the listing may not have seen.
    const quint64 noticesBefore = mListingAhead.noticesHeard();
    const std::optional<SyncListingAhead::Taken> ahead = mListingAhead.take(start);
    const SynListingController::Outcome outcome = ahead ? mListing.listingFromRunAhead(start, ahead->run, ahead->result)
                                                        : mListing.startListingWithIndexNumber(start);
    // Told by the listing already when it found changes.
    listingCompleted();
    if (std::exchange(mReinitializationListing, false))
        reinitializationEnded(outcome);
    // What a push notice announced is now known by the listing.
    mStatus->removePNSRelatedToolTipsOnMainThread();
    if (outcome == SynListingController::Outcome::Failed || outcome == SynListingController::Outcome::Cancelled)
        return outcome;
    traceListingFinished(false);
    mListedThisPass = true;
    mConnectionLostTold = false;
    runDedupListing();
    // Gone while the listing ran: the server's files are not fetched into a
    // new, empty folder.
    if (!syncFolderThere())
        return outcome;
    applyServerFolders();
    // What the account holds in folders selected again was passed over while
    // they were left out; a listing from the first index has it already.
    const QSet<QString> searched = mRebuilding ? mSelectiveFolders.selectedAgain() : mSelectiveFolders.searchSelectedAgain();
    // The index moves on only once everything it listed is here, so a listing
    // cut short (a failed download, a killed engine) is listed again; a folder
    // is searched again until all its files came.
    // A notice another computer sends while the files download starts the
    // next listing's tool run from where this listing ends.
    const bool armed = mDownloadRun.hasWanted() && passGoesOn();
    if (armed) {
        if (const std::optional<SynListingController::RunAhead> next = mListing.prepareRunAhead(mListing.latestIndex()))
            mListingAhead.arm(*next, mListingAhead.noticesHeard() != noticesBefore);
    }
    const bool allHere = mDownloadRun.run();
    if (armed)
        mListingAhead.disarm();
    // What the listing changed here, in one notice.
    const QString notice = mSummary.listingDataProcessedComplete();
    if (!notice.isEmpty())
        mStatus->showDesktopPushNotification(notice);
    sendRecentItemsList();
    // The listing's entries and the downloads' records are gone: what the
    // allocator keeps of them goes back to the system.
    ::malloc_trim(0);
    if (!allHere)
        return outcome;
    mSelectiveFolders.allCame(searched);
    // The rows of what came are only queued: the index moves on once they
    // are in a journal on disk, or files fetched without a row would look
    // new after a crash and go up again.
    if (mListing.latestIndex() > start) {
        if (mQueues->writeResultsNow())
            saveIndex(mListing.latestIndex());
        else
            SyncTrace::daemon(QStringLiteral("The listing's results could not be written: its index is kept for the next listing"));
    }
    // The echoes of the deletions sent before it are behind the index now.
    mLedger.sentDeletions().listingPassed();
    return outcome;
}

QByteArray MainSyncController::readRecordIdFile(const QString &file)
{
    QFile text(file);
    return text.open(QIODevice::ReadOnly) ? text.read(256) : QByteArray();
}

void MainSyncController::checkRecordId(const QVariantMap &item)
{
    const QString serverRecID = item.value(QStringLiteral("rc_id")).toString().trimmed();
    if (serverRecID.isEmpty() || serverRecID == mLocalRecId)
        return;
    const bool changed = !mLocalRecId.isEmpty();
    mLocalRecId = serverRecID;
    QString error;
    // Written at the first listed item of the engine's first listing, on
    // the cycle's thread: the wait for the disk took up to 0.8 s there on a
    // busy disk. Not waited for: a file a crash emptied is written again at
    // the next listing, and one left holding the id before this one only has
    // the reference ids listed again once.
    if (!QDir().mkpath(QFileInfo(mRecIdFile).path()) || !AtomicFile::writeWorkingFile(mRecIdFile, serverRecID.toUtf8(), &error))
        SyncTrace::daemon(QStringLiteral("The record id could not be written to %1: %2").arg(mRecIdFile, error));
    if (!changed)
        return;
    SyncTrace::daemon(QStringLiteral("The account's record id is now %1: its reference ids are listed again").arg(serverRecID));
    mRefIdListingWanted = true;
}

void MainSyncController::listingGotEventsOccurred()
{
    // The engine's own listing shows from its start; the reference-id
    // listing shows once it found changes.
    if (!mListingRunning.exchange(true))
        mStatus->setMonitorToolTip(QStringLiteral("T1016"));
}

void MainSyncController::listingCompleted()
{
    if (mListingRunning.exchange(false))
        mStatus->removeItemFromToolTipFor(QStringLiteral("T1016"));
}

void MainSyncController::traceListingFinished(bool forRefIDUpdate) const
{
    SyncTrace::daemon(QStringLiteral("listingDidFinishSuccessfully"));
    SyncTrace::daemon(QStringLiteral("backup:%1 restore:%2,[object forRefIDUpdate]:%3")
                          .arg(int(mUploadRun.runner().isRunning()))
                          .arg(int(mDownloadRun.runner().isRunning()))
                          .arg(int(forRefIDUpdate)));
}

void MainSyncController::updateRefIDwithListingIndex(bool fromZero)
{
    SyncTrace::daemon(QStringLiteral("listingDidStart [object forRefIDUpdate]: 1"));
    mRefIds.clear();
    const SynListingController::Outcome outcome = mRefIdListing.startListingWithIndexNumber(fromZero ? 0 : mIndex);
    if (outcome == SynListingController::Outcome::Failed || outcome == SynListingController::Outcome::Cancelled) {
        // Asked again after the next listing.
        SyncTrace::daemon(QStringLiteral("The reference-id listing did not end: %1").arg(mRefIdListing.lastError()));
        mRefIdListingWanted = true;
        return;
    }
    traceListingFinished(true);
    if (!mRefIds.isEmpty())
        mQueues->addToUpdateRefID(mRefIds);
    SyncTrace::daemon(QStringLiteral("Reference ids of %1 file(s) updated").arg(mRefIds.size()));
    mRefIds.clear();
}

void MainSyncController::updateRefID(const QVariantMap &item, const QString &operation)
{
    if (operation != QLatin1String("3") && operation != QLatin1String("4"))
        return;
    const QString name = item.value(QStringLiteral("fname")).toString();
    const QString refId = item.value(QStringLiteral("ref_id")).toString();
    if (name.isEmpty() || name.endsWith(QLatin1Char('/')) || refId.isEmpty() || refId == kNotAvailable) {
        SyncTrace::daemon(QStringLiteral("Validate file ref id or server file is nill"), false);
        return;
    }
    // Only a copy this computer holds as synced takes the id: the update
    // records the file as in sync, which an edit not sent yet is not.
    const SyncFileRecord local = SyncFileRecord::of(full(name));
    if (!local.exists || local.isFolder || !SyncServerMemory::holdsServerContent(local, item) || locallyChanged(name, local))
        return;
    mRefIds.insert(name, refId);
    mServerMemory.updateRef(name, refId);
}

void MainSyncController::searchDidReceiveData(const QVariantList &hits, StovaSearchController *runner)
{
    mSelectiveFolders.searchHits(hits, runner->rootPath());
}

void MainSyncController::searchDidFailWithError(const QString &error, StovaSearchController *runner)
{
    SyncTrace::daemon(QStringLiteral("Search of %1 failed, searched again next pass: %2").arg(runner->rootPath(), error));
    reactToAccountError(error);
}

void MainSyncController::validateFiles(const QVariantMap &item, const QString &operation)
{
    mActions.validateFiles(item, operation);
}

bool MainSyncController::checkFileisUnderRestoreSet(const QString &relativePath)
{
    if (mDownloadRun.isUnderWay(relativePath))
        return true;
    if (!mQueues->CheckifAnyRestoreFilesPending().contains(relativePath))
        return false;
    SyncTrace::interactive(QStringLiteral("checkFileisUnderRestoreSet for .restoreFolder content list"));
    return true;
}

bool MainSyncController::checkRefIDExistInDatabase(const QString &refId, const QString &relativePath)
{
    // Without a download under way or waiting, no path of the database can
    // be in one: the database is not asked.
    if (refId.isEmpty() || refId == kNotAvailable
        || (!isrestorManagerRunning() && mQueues->CheckifAnyRestoreFilesPending().isEmpty()))
        return false;
    const QString known = mQueues->getFilePathforRefID(refId);
    // The listed path itself is no other copy, even while it downloads.
    if (known.isEmpty() || known == relativePath)
        return false;
    return checkFileisUnderRestoreSet(known);
}

void MainSyncController::StopRestoreManagerForNewListing()
{
    SyncTrace::daemon(QStringLiteral("StopRestoreManagerForNewListing"));
    // Its files stay wanted and the listing's index does not move on: the
    // listing is read again once the download has stopped.
    mDownloadRun.markIncomplete();
    mDownloadRun.runner().CancelBackupProcess();
}

void MainSyncController::removeDotRestoreFilesFolderContent()
{
    mQueues->removeDotRestoreFilesFolderContent();
}

void MainSyncController::applyServerFolders()
{
    int told = 0;
    // The newest row of the listing that made each folder.
    QHash<QString, qint64> madeAt;
    for (const QVariant &entry : mListing.foldersFromServer()) {
        const QString rel = entry.toMap().value(QStringLiteral("fname")).toString().chopped(1);
        const qint64 index = entry.toMap().value(QStringLiteral("index")).toLongLong();
        madeAt[rel] = std::max(madeAt.value(rel, -1), index);
        if (rel.isEmpty() || isUnselected(rel) || !makeServerFolder(rel))
            continue;
        if (++told <= kFolderNoticesPerListing)
            mStatus->showDesktopPushNotification(QStringLiteral("N1034||%1||added::%2").arg(noticeName(rel), rel));
        else
            SyncTrace::daemon(QStringLiteral("Folder added from the server: %1").arg(rel), false);
    }
    // A deletion of a folder listed here takes only the folder the server
    // deleted: not one this computer deleted itself (the listing tells it
    // back, and a folder there by then is the user's new one), and not one
    // made anew on the server after it.
    for (const QVariant &entry : mListing.deletedFoldersFromServer()) {
        const QString rel = entry.toMap().value(QStringLiteral("fname")).toString().chopped(1);
        if (isUnselected(rel) || !QFileInfo(full(rel)).isDir())
            continue;
        const qint64 row = entry.toMap().value(QStringLiteral("index")).toLongLong();
        if (mLedger.sentDeletions().isEcho(rel, quint64(std::max<qint64>(row, 0))) || madeAt.value(rel, -1) > row) {
            SyncTrace::daemon(QStringLiteral("The server's deletion of the folder %1 is older than the folder there now: it stays").arg(rel));
            continue;
        }
        bool keep = false;
        QDirIterator it(full(rel), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext() && !keep) {
            const QString path = it.next();
            keep = locallyChanged(relative(path), SyncFileRecord::of(path));
        }
        if (!keep && !moveToCache(rel).isEmpty())
            mDBManager->addFileToDelete(rel);
    }
}

bool MainSyncController::makeServerFolder(const QString &relativeFolder)
{
    if (QFileInfo::exists(full(relativeFolder)))
        return false;
    QString top;
    for (QString part = relativeFolder; !part.isEmpty() && !QFileInfo::exists(full(part));
         part = QFileInfo(part).path()) {
        mExcluded.addToAvoidFolderCreation(part);
        mMadeFolders.insert(part);
        top = part;
        if (part == QLatin1String("/"))
            break;
    }
    if (!mTree.makeFolders(relativeFolder))
        SyncTrace::daemon(QStringLiteral("The server's folder %1 could not be made here: %2")
                              .arg(relativeFolder, QString::fromLocal8Bit(std::strerror(errno))));
    // Watched before anything lands in it: a file the user moves or renames
    // there right after its download must show as a rename, not pass unseen.
    if (!top.isEmpty())
        mLocal.watchTree(full(top));
    return QFileInfo(full(relativeFolder)).isDir();
}

void MainSyncController::writeSyncedRows()
{
    // Under the lock, so a watcher's rename or deletion waits until the rows
    // it may name are in a journal: that journal then merges first.
    QMutexLocker lock(&mRowsLock);
    if (mDownloadedRows.isEmpty())
        return;
    SyncJournalBatch batch(mDatabaseFolder, mAccount.syncUser, SyncJournalBatch::Kind::Main, {1000, 0, false});
    for (const QVariantList &row : std::as_const(mDownloadedRows))
        batch.journal().insert(row);
    batch.finish();
    mDownloadedRows.clear();
}

void MainSyncController::noteServerContent(const QString &relativePath, const SyncFileRecord &now,
                                           const QVariantMap &item, const QString &refId)
{
    mLedger.markDirty(relativePath, false);
    noteSynced(relativePath, now, &now);
    const QVariant ref = item.value(QStringLiteral("ref_id"), refId);
    mServerMemory.remember(relativePath, {ref.toString(), now, item.value(QStringLiteral("file_ver")).toLongLong(), false});
    // The watcher's rename writes these rows before it moves the database's
    // row, under the same lock. Renamed away since it was looked at, the
    // file's row would come after that move and stay behind under the old
    // name: the file is looked for again under the lock, and a file gone
    // gets no row (its new name is recorded by the rename).
    QMutexLocker lock(&mRowsLock);
    if (SyncFileRecord::of(full(relativePath)).exists)
        mDownloadedRows.append(now.record(relativePath, QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"), ref,
                                          serverVersionOf(item)));
}

QStringList MainSyncController::splitArraySizeWise(const QList<std::pair<QString, qint64>> &sizes, qint64 *splitPoint)
{
    return SyncDownloadRun::splitArraySizeWise(sizes, splitPoint);
}

void MainSyncController::operationDidReceiveData(const QString &relativePath, const QString &version,
                                                 const QString &refId, bool inSync)
{
    if (mDownloadRun.isRunning()) {
        mDownloadRun.fileFetched(relativePath, refId, inSync);
        return;
    }
    mUploadRun.fileSent(relativePath, version, refId, inSync);
}

void MainSyncController::askDatabaseForUploads()
{
    mDBManager->generateBackupFileListFromLDB();
}

bool MainSyncController::uploadAnswerOnItsWay()
{
    return mQueues->CheckIfBackupFilesPendingBool() || mQueueWriter.backupEntriesWaiting();
}

QStringList MainSyncController::takeUploadQueue()
{
    const QStringList lines = mQueues->readFileFor(QStringLiteral("1")).toStringList();
    mQueues->deleteFileFor(QStringLiteral("1"), true);
    return lines;
}

QSet<QString> MainSyncController::resultsOnTheirWay()
{
    return mQueues->resultsOnTheirWay();
}

void MainSyncController::addTransferredFile(const QString &relativePath, const SyncFileRecord &state, const QString &refId,
                                            const QString &version)
{
    mQueues->addTransferredFile(relativePath, state, refId, version);
}

QStringList MainSyncController::takeDedupShare(const QStringList &paths)
{
    return mDedupRun.allowed() ? mDedupRun.ReturnMoreThan4GBAndLessThan5MBFilesToBackupFROMSTOVA(paths) : paths;
}

void MainSyncController::fileWentUp(const QString &relativePath)
{
    mThumbnails->add(relativePath);
    if (mVideoCalls)
        mVideoCalls->addFiles(relativePath);
}

void MainSyncController::uploadsStarting()
{
    if (mVideoCalls)
        mVideoCalls->setUserDetails(mSyncLogin());
}

void MainSyncController::uploadsEnded()
{
    if (mVideoCalls)
        mVideoCalls->makeVideoCGICall();
}

QStringList MainSyncController::syncedRowsBelow(const QString &relativeFolder)
{
    const QString below = relativeFolder + QLatin1Char('/');
    double total = 0;
    QStringList rows;
    for (const QString &rel : mDB.SlectAllBackedUpFilesFrom(mDatabaseFolder, mAccount.syncUser, &total)) {
        if (rel.startsWith(below))
            rows.append(rel);
    }
    return rows;
}

double MainSyncController::recordedBytes(const QString &relativeFolder, qint64 *rows)
{
    return mDB.getFolderSize(mDatabaseFolder, relativeFolder, rows, mAccount.syncUser);
}

void MainSyncController::forgetRow(const QString &relativePath)
{
    mDBManager->addFileToDelete(relativePath);
}

void MainSyncController::walkForUploads(const QString &fullFolder)
{
    walk(fullFolder, false);
    queueEmptyFolders(fullFolder);
}

void MainSyncController::handleFileChange(const QString &fullPath, const SyncFileRecord *lookedNow)
{
    mLocal.handleFileChange(fullPath, lookedNow);
}

void MainSyncController::sendLocalDeletion(const QString &relativePath)
{
    mLocal.sendLocalDeletion(relativePath);
}

void MainSyncController::walk(const QString &folder, bool findDeletions)
{
    mLocal.walk(folder, findDeletions);
}

void MainSyncController::queueEmptyFolders(const QString &folder)
{
    mLocal.queueEmptyFolders(folder);
}

void MainSyncController::queueFolder(const QString &relativePath)
{
    mQueueWriter.addDirectory(relativePath);
}

void MainSyncController::queueDeletion(const QString &relativePath)
{
    mQueueWriter.addDeleteFiles(relativePath);
}

void MainSyncController::deletionMade(const QString &relativePath)
{
    mUploadRun.stopIfDeletionTouches({relativePath});
}

void MainSyncController::queueRenameEvent(const QString &oldPath, const QString &newPath)
{
    mQueueWriter.addRenamedFiles({{QStringLiteral("OriginalPath"), oldPath}, {QStringLiteral("RenamedPath"), newPath}});
}

QSet<QString> MainSyncController::queuedDeletions()
{
    return mQueues->queuedDeletions();
}

QSet<QString> MainSyncController::queuedRenames()
{
    return mQueues->queuedRenames();
}

void MainSyncController::recordRename(const QString &oldPath, const QString &newPath)
{
    mDBManager->addFileToRename({{QStringLiteral("OriginalPath"), oldPath}, {QStringLiteral("RenamedPath"), newPath}});
}

void MainSyncController::keepUnsentDeletion(const QString &relativePath, const QVariantList &columns)
{
    mDBManager->addDeleteFileEntryIntoRDDB({{relativePath, columns}});
}

void MainSyncController::keepUnsentRename(const QString &oldPath, const QVariantList &columns)
{
    mDBManager->addRenameFileEntryIntoRDDB({{oldPath, columns}});
}

QVariantMap MainSyncController::unsentEvents()
{
    return mDBManager->queryRDDB();
}

QVariantMap MainSyncController::syncRow(const QString &relativePath)
{
    return mDB.getSyncStateForFile(relativePath, mDatabaseFolder, mAccount.syncUser);
}

QStringList MainSyncController::syncedRows()
{
    double total = 0;
    return mDB.SlectAllBackedUpFilesFrom(mDatabaseFolder, mAccount.syncUser, &total);
}

void MainSyncController::withDatabaseOpen(const std::function<void()> &work)
{
    const SyncSetQueries::SharedConnection database(mDatabaseFolder, mAccount.syncUser);
    work();
}

void MainSyncController::checkCacheClearanceforSevenDays()
{
    mCache.checkCacheClearanceforSevenDays();
}

void MainSyncController::deleteCachedFiles()
{
    mCache.deleteCachedFiles();
}

QStringList MainSyncController::cacheEntries() const
{
    return mCache.cacheEntries();
}

QString MainSyncController::cachedCopyOf(const QString &relativePath, const QStringList &entries) const
{
    return mCache.cachedCopyOf(relativePath, entries);
}

bool MainSyncController::moveFromCache(const QString &relativePath, const QVariantMap &item, const QStringList &entries)
{
    return mCache.moveFromCache(relativePath, item, entries);
}

void MainSyncController::updateThumbnailController(const QString &oldPath, const QString &newPath)
{
    mThumbnails->resolveForRenameFrom(oldPath, newPath);
}

void MainSyncController::setOBFolderList()
{
    mOutOfBoxRun.setOBFolderList(mPaths.pathForApplicationFile(112), mAccount.syncRoot);
}

void MainSyncController::checkForOBFolders()
{
    mOutOfBoxRun.checkForOBFolders(mAccount.syncRoot);
}

void MainSyncController::startOBFolderEnumeration(const QSet<QString> &folders)
{
    mOutOfBoxRun.startOBFolderEnumeration(folders);
}

void MainSyncController::runOBUploads()
{
    mOutOfBoxRun.runOBUploads();
}

QStringList MainSyncController::outOfBoxRowsWaiting()
{
    double total = 0;
    return mDB.SlectAllOBFilesTobackupFrom(mDatabaseFolder, mAccount.syncUser, &total);
}

void MainSyncController::forgetOutOfBoxRows(const QString &folder)
{
    mDBManager->addOBFileToDelete(folder);
}

void MainSyncController::writeResultsSoon()
{
    mQueues->writeResultsSoon();
}

void MainSyncController::operationDidReceiveProgress(const QVariantMap &record)
{
    const int kind = mDownloadRun.isRunning() ? SyncTransferProgress::Download : SyncTransferProgress::Upload;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString line = mProgress.sendDataToMonitor(record, kind, now / 1000.0);
    // A line per file would flood the monitor on a run of small files: it
    // hears the line of the moment a few times a second, and the run's last.
    const bool last = record.value(QStringLiteral("totalFileCount")) == record.value(QStringLiteral("BackedUpFileCount"));
    if (line.isEmpty() || (!last && now - mProgressSentMs < kProgressEveryMs))
        return;
    mProgressSentMs = now;
    mStatus->setMonitorToolTip(line);
}

void MainSyncController::operationDidReceiveErrors(const QString &relativePath, const QString &line)
{
    SyncTrace::daemon(QStringLiteral("Transfer of %1 failed: %2").arg(relativePath, line));
    if (mDownloadRun.isRunning())
        mDownloadRun.fileFailed();
}

void MainSyncController::removeSfErrorFileFromDb(const QString &relativePath, const QString &reason)
{
    mUploadRun.fileRefused(relativePath, reason);
}

void MainSyncController::GotFailedVerificationForAFile(const QString &name)
{
    mRefusals.verificationFailed(name);
    SyncTrace::daemon(QStringLiteral("Failed verification of %1 (%2 file(s) so far)")
                          .arg(name)
                          .arg(mRefusals.failedVerifications().size()));
}

void MainSyncController::makeScriptCallForObject()
{
    mRefusals.connectionFailed();
}

void MainSyncController::askServerAddressAgain()
{
    if (!mRefusals.takeAddressStale() || mAccountReactions.isWaiting() || mSyncDisabled)
        return;
    SyncTrace::daemon(QStringLiteral("A run lost its connection: the account's server address is asked for again"));
    mAccountReactions.askServerAddress();
}

void MainSyncController::listingDidFailWithError(const QString &message)
{
    SyncTrace::daemon(QStringLiteral("listingDidFailWithError = %1").arg(message));
    SyncTrace::daemon(QStringLiteral("Listing error (listingDidFailWithError) Error = %1").arg(message));
    reactToAccountError(message);
    // A lost connection is told once, not at every listing until it is back.
    if (message.startsWith(QLatin1String("kvstova: failed to connect")) && !mConnectionLostTold) {
        mConnectionLostTold = true;
        mStatus->showDesktopPushNotification(QStringLiteral("N1030"));
    }
}

bool MainSyncController::AreAllToBeExcluded(const QVariantList &renameRecords)
{
    return SyncServerEventRun::AreAllToBeExcluded(renameRecords);
}

bool MainSyncController::AreAllToBeExcludedDelete(const QStringList &paths)
{
    return SyncServerEventRun::AreAllToBeExcludedDelete(paths);
}

bool MainSyncController::isAbruptNetworkError(const QString &error)
{
    return SyncServerEventRun::isAbruptNetworkError(error);
}

bool MainSyncController::deleteAndBackupOnRenameAbrutFailure(const QString &error,
                                                             const QList<StovaRenameDeleteController::Pair> &pairs)
{
    return mServerEvents.deleteAndBackupOnRenameAbrutFailure(error, pairs);
}

bool MainSyncController::sendMessageToFinder(const QStringList &folders) const
{
    return mServerEvents.sendMessageToFinder(folders);
}

QVariantMap MainSyncController::eventSets()
{
    return mQueues->parseEventsToGetEventSets();
}

void MainSyncController::eventsDone()
{
    mQueues->deleteFileFor(QStringLiteral("daemoneventpath"), true);
}

bool MainSyncController::eventsUnpublished()
{
    return mQueueWriter.daemonEventsUnpublished();
}

QStringList MainSyncController::queuedFolders()
{
    return mQueues->readFileFor(QStringLiteral("6")).toStringList();
}

void MainSyncController::foldersDone()
{
    mQueues->deleteFileFor(QStringLiteral("6"), true);
}

void MainSyncController::forgetUnsentEvents(const QStringList &oldPaths)
{
    mDBManager->deleteRcordFromRDDBFor(oldPaths);
}

void MainSyncController::backUp(const QString &fullPath)
{
    mDBManager->addFileToBackup(fullPath);
}

quint64 MainSyncController::newestListedIndex() const
{
    return std::max(mIndex, mListing.latestIndex());
}

void MainSyncController::tellFileManager(const QVariant &payload, int type)
{
    if (mFinderSender)
        mFinderSender(payload, type);
}

void MainSyncController::reportTransferEnd(const StovaBackupManager &runner, StovaBackupManager::Outcome outcome)
{
    requestQuota(false);
    if (outcome != StovaBackupManager::Outcome::Done)
        mLocalWakesHeld = true;
    mStatus->removeItemFromToolTipFor(runner.isRestore() ? QStringLiteral("Syncing Down") : QStringLiteral("Syncing Up"));
    if (outcome == StovaBackupManager::Outcome::OverQuota) {
        mStatus->setQuotaFull(true);
        mStatus->showOverQuotaNotice();
        mStatus->sendCurrentSyncStatus();
        return;
    }
    if (outcome == StovaBackupManager::Outcome::Done && !runner.isRestore())
        mStatus->setQuotaFull(false);
    if (outcome == StovaBackupManager::Outcome::Failed)
        mAccountReactions.transferFailed(runner.errorCode());
}

// ---- the account's own state (SyncAccountReactions)

void MainSyncController::sendToMonitor(const QString &payload, int type)
{
    if (mMonitorSender)
        mMonitorSender(payload, type);
}

void MainSyncController::takeServer(const QString &server)
{
    // The runners take the server from now on (the quota's on its own thread).
    mAccount.user.setStovaServerIP(server);
    for (User *user : {&mListing.userInfo(), &mUploadRun.runner().userInfo(), &mDownloadRun.runner().userInfo(), &mServerEvents.renameDelete().userInfo(),
                       &mServerEvents.createDir().userInfo(), &mConflicts.versionFetch().userInfo(), &mOutOfBoxRun.runner().userInfo(),
                       &mThumbnails->userInfo(), &mRefIdListing.userInfo(),
                       &mServerEvents.deletionLook().listing().userInfo(), &mSelectiveFolders.search().userInfo()})
        *user = craeteUserInfoObject();
    mDedupRun.setUser(mAccount.user);
    mQuota.setUser(mAccount.user);
}

void MainSyncController::quotaFull(bool full)
{
    mStatus->setQuotaFull(full);
    if (full)
        mStatus->sendCurrentSyncStatus();
}

void MainSyncController::after(int ms, std::function<void()> work)
{
    QTimer::singleShot(ms, this, std::move(work));
}

void MainSyncController::setBandWidthThrottleForObject(StovaBackupManager *runner)
{
    if (!runner)
        return;
    const bool upload = !runner->isRestore();
    if (upload && mPaused) {
        runner->setBandwidthThrottleValue(QStringLiteral("-1"));
        return;
    }
    QString error;
    const QVariantMap preferences = PropertyList::readFile(mPaths.pathForApplicationFile(2), &error).toMap();
    runner->setBandwidthThrottleValue(
        error.isEmpty() ? bandwidthThrottleValue(preferences, upload, QFileInfo::exists(mPaths.pathForApplicationFile(169)))
                        : QStringLiteral("100"));
}

QString MainSyncController::bandwidthThrottleValue(const QVariantMap &preferences, bool upload, bool idle)
{
    QString key = QStringLiteral("BandwidthThrottleKey");
    if (upload && preferences.value(QStringLiteral("EnableBandwidthThrottleKey")).toBool())
        key = idle ? QStringLiteral("BandwidthThrottleForIdleKey") : QStringLiteral("BandwidthThrottleAutoPauseKey");
    const QVariant value = preferences.value(key);
    // A value that is no whole percentage (or none) leaves the tool at full speed.
    bool isNumber = false;
    const int percent = value.toString().trimmed().toInt(&isNumber);
    if (!value.isValid() || !isNumber || percent < 1 || percent > 100)
        return QStringLiteral("100");
    return QString::number(percent);
}

void MainSyncController::PauseSync()
{
    SyncTrace::daemon(QStringLiteral("PauseSync called"));
    mPaused = true;
    // The upload under way holds where it stands (its tool reads the file
    // while it runs); uploads are not cancelled.
    for (StovaBackupManager *upload : {&mUploadRun.runner(), &mOutOfBoxRun.runner()})
        upload->setBandwidthThrottleValue(QStringLiteral("-1"));
    // A cancelled download or listing is listed again after the resume: the
    // index moves only once a listing's files are all here.
    mDownloadRun.runner().CancelBackupProcess();
    mListing.cancel();
    mRefIdListing.cancel();
    mListingAhead.stop();
    mSelectiveFolders.search().cancelSearch();
}

void MainSyncController::ResumeSync()
{
    SyncTrace::daemon(QStringLiteral("ResumeSync called"));
    mPaused = false;
    for (StovaBackupManager *upload : {&mUploadRun.runner(), &mOutOfBoxRun.runner()})
        setBandWidthThrottleForObject(upload);
}

void MainSyncController::startQuotaThread()
{
    mQuota.setFreeSpaceFile(mPaths.pathForApplicationFile(141));
    const QString detailsFile = mPaths.pathForApplicationFile(26);
    const QString loginFile = mPaths.pathForApplicationFile(24);
    mQuota.start({[this, detailsFile, loginFile](const QString &used, const QString &total) {
                      storeQuota(used, total, detailsFile, loginFile);
                  },
                  [this] { answerRecalculation(); }});
}

void MainSyncController::requestQuota(bool freeSpaceCheck)
{
    mQuota.request(freeSpaceCheck);
}

void MainSyncController::RecalculateQuota()
{
    SyncTrace::daemon(QStringLiteral("from RecalculateQuota calculate quota called"));
    mRecalculateQuota = true;
    requestQuota(true);
}

void MainSyncController::answerRecalculation()
{
    if (mRecalculateQuota.exchange(false) && mMonitorSender)
        mMonitorSender(QString(), 508);
}

void MainSyncController::storeQuota(const QString &used, const QString &total, const QString &detailsFile,
                                    const QString &loginFile)
{
    bool evaluate = false;
    bool stored = false;
    {
        // One writer of the details at a time: the server details are
        // stored on the cycle's thread, and sync's end removes the sync
        // details there, after which no reading writes them back.
        const SyncServerDetails::WritesHold detailsWrites(QStringLiteral("Storing the quota reading"));
        evaluate = !mSyncDisabled && QFileInfo::exists(detailsFile);
        stored = SyncQuotaReader::storeReading(detailsFile, loginFile, evaluate, used, total);
    }
    QMetaObject::invokeMethod(this, [this, used, total, evaluate, stored] { quotaStored(used, total, evaluate, stored); });
}

void MainSyncController::quotaStored(const QString &used, const QString &total, bool evaluate, bool stored)
{
    answerRecalculation();
    if (!stored)
        return;
    // Beside the account's reading, what this computer's sync folder makes
    // of it: a large gap is files of other computers or out of sync here.
    SyncTrace::daemon(QStringLiteral("Quota read: %1 of %2 byte(s) used; the sync database's rows hold %3 byte(s)")
                          .arg(used, total)
                          .arg(qint64(mDB.usedQuotaForUser(mDatabaseFolder, mAccount.syncUser))));
    if (evaluate)
        mAccountReactions.quotaRead(std::max<qint64>(0, used.toLongLong()), std::max<qint64>(0, total.toLongLong()));
}

void MainSyncController::cancelAllSyncOperations()
{
    mDownloadRun.runner().CancelBackupProcess();
    mUploadRun.runner().CancelBackupProcess();
    mOutOfBoxRun.runner().CancelBackupProcess();
    mListing.cancel();
    mRefIdListing.cancel();
    mListingAhead.stop();
    mSelectiveFolders.search().cancelSearch();
}

void MainSyncController::ReinitializeSync()
{
    SyncTrace::daemon(QStringLiteral("ReinitializeSync called for %1").arg(mAccount.syncUser));
    mUser.removeInstallerRefForUser();
    mReinitialize = true;
    cancelAllSyncOperations();
    // The cycle's thread rebuilds once the pass under way has ended; before
    // the start, the start rebuilds.
    if (mThread)
        QMetaObject::invokeMethod(this, [this] { DeleteLocalDBAndEnumerate(); });
}

void MainSyncController::DeleteLocalDBAndEnumerate()
{
    if (!mReinitialize.exchange(false))
        return;
    SyncTrace::daemon(QStringLiteral("Reinitialize called For user:%1 inPath:%2").arg(mAccount.syncUser, mAccount.syncRoot));
    // Between two merges, so no journal lands in the old database meanwhile.
    mDBManager->runBetweenTicks([this] {
        mDB.clearSyncTableFromMainDB(mDatabaseFolder, mAccount.syncUser);
        QDir().mkpath(mDatabaseFolder);
    });
    QDir(mPaths.pathForApplicationFile(68)).removeRecursively();
    PropertyList::writeFile(mPaths.pathForApplicationFile(138),
                            QVariantMap{{QStringLiteral("Installed"), QStringLiteral("Installed")}});
    mLedger.clearSyncedStates();
    mSeals.clear();
    mServerMemory.clear();
    mSelectiveFolders.forgetSelectedAgain();
    mDownloadRun.ClearRestoreRelatedFileEntries();
    // The next pass lists everything the account holds.
    saveIndex(0);
    mLastListingMs = -1;
    mReinitializationListing = true;
    if (!QFileInfo(mAccount.syncRoot).isDir())
        return;
    SyncTrace::daemon(QStringLiteral("Folder Enumuration called new func"));
    // Once the walk's files are in the database, it is asked again
    // (askDatabaseAfterRebuild).
    mUser.startFolderEnumeration({mAccount.syncRoot}, false);
}

void MainSyncController::whenDatabaseWritten(std::function<void()> done)
{
    if (mDBManager)
        mDBManager->whenWritten(std::move(done));
    else
        done();
}

void MainSyncController::askDatabaseAfterRebuild()
{
    mQueues->setReinitializeState(true);
}

void MainSyncController::reinitializationEnded(SynListingController::Outcome outcome)
{
    SyncTrace::daemon(outcome == SynListingController::Outcome::Failed
                          ? QStringLiteral("listingDidFailWithError during reinitialize so rest reinitialize to NO.")
                      : outcome == SynListingController::Outcome::Cancelled
                          ? QStringLiteral("reintialization ended  listingDidCancel so rest reinitialize to NO.")
                          : QStringLiteral("mainsyncController calling quiery main db due to reinitialize"));
    // The monitor gives its "Re-initialize" item back.
    if (mMonitorSender)
        mMonitorSender(QString(), kReinitializationEnded);
}

void MainSyncController::sendRecentItemsList()
{
    const QStringList fromCache = mSummary.takeFilesUpdatedFromCache();
    QString waiting;
    for (const QString &file : fromCache)
        waiting = mProgress.sendDataToMonitor({{QStringLiteral("filename"), file}, {QStringLiteral("fileTransferedStatus"), QStringLiteral("Done")}},
                                              SyncTransferProgress::DedupFiles, QDateTime::currentMSecsSinceEpoch() / 1000.0);
    // Each record gives the same line: what waits for upload.
    if (!waiting.isEmpty())
        mStatus->setMonitorToolTip(waiting);
    mSummary.writeRecentItems();
}

void MainSyncController::selectiveSyncModefied()
{
    mSelectiveFolders.modified();
}

void MainSyncController::holdQueuedTransfers(const QSet<QString> &foldersLeaving)
{
    mFoldersLeft = !foldersLeaving.isEmpty();
    mQueueWriter.clearBackupRestoreSyncFiles([&foldersLeaving](const QString &relativePath) {
        for (QString folder = relativePath; !folder.isEmpty() && folder != QLatin1String("/"); folder = QFileInfo(folder).path()) {
            if (foldersLeaving.contains(folder))
                return true;
        }
        return false;
    });
}

void MainSyncController::releaseQueuedTransfers()
{
    mQueueWriter.setShouldWriteSyncFiles(true);
    if (!std::exchange(mFoldersLeft, false))
        return;
    QTimer::singleShot(mTiming.databaseAfterChoiceMs, this, [this] {
        if (!mStopping)
            mUser.queryMainDBForBackupFiles();
    });
}

void MainSyncController::updateIconOverlay()
{
    SyncTrace::daemon(QStringLiteral("updateIconOverlay call"));
    QMetaObject::invokeMethod(this, [this] { refreshIconOverlay(); });
}

void MainSyncController::refreshIconOverlay()
{
    SyncTrace::daemon(QStringLiteral("refreshIconOverlay called "));
    const QStringList notInSync = mUser.queryMainDBForChickInsyncStatus();
    SyncTrace::daemon(QStringLiteral("filesCollection:%1").arg(notInSync.size()));
    if (notInSync.isEmpty()) {
        SyncTrace::daemon(QStringLiteral("No file out of sync for the file manager's overlay"));
        return;
    }
    QStringList fullPaths;
    fullPaths.reserve(notInSync.size());
    for (const QString &path : notInSync)
        fullPaths.append(getFullPathFor(path));
    if (!SyncWaitingNotice::postAll(fullPaths))
        SyncTrace::daemon(QStringLiteral("The overlay's list of %1 files did not reach the session bus").arg(fullPaths.size()));
}

QStringList MainSyncController::getInsyncFilesList() const
{
    return mDBManager ? mDBManager->perfornDBqueryForInsyncFiles() : QStringList();
}

QStringList MainSyncController::getSelectiveSyncList() const
{
    return mSelectiveFolders.fullPaths();
}

void MainSyncController::sendToolTip()
{
    mStatus->sendCurrentSyncStatus();
}

// ---- deduplicated accounts (SyncDedupRun)

void MainSyncController::setUpDedup()
{
    SyncDedupRun::Setup setup;
    setup.files.checksumList = mPaths.pathForApplicationFile(113);
    setup.files.pendingChecksumList = mPaths.pathForApplicationFile(114);
    setup.files.linkList = mPaths.pathForApplicationFile(115);
    setup.files.pendingLinkList = mPaths.pathForApplicationFile(116);
    setup.files.checksumOutput = mPaths.pathForApplicationFile(117);
    setup.files.checksumError = mPaths.pathForApplicationFile(118);
    setup.files.linkOutput = mPaths.pathForApplicationFile(119);
    setup.files.linkError = mPaths.pathForApplicationFile(120);
    setup.files.backupQueueFolder = mPaths.pathForApplicationFile(123);
    setup.files.dedupDatabaseFolder = mPaths.pathForApplicationFile(68);
    setup.listingFiles = {mPaths.pathForApplicationFile(124), mPaths.pathForApplicationFile(125),
                          mPaths.pathForApplicationFile(50) + QStringLiteral("/deDupIndexFile.txt")};
    setup.statusFiles = {mPaths.pathForApplicationFile(126), mPaths.pathForApplicationFile(127)};
    setup.user = mAccount.user;
    setup.executable = mExecutable;
    setup.syncUser = mAccount.syncUser;
    setup.syncRoot = mAccount.syncRoot;
    setup.dedupAccount = mAccount.dedup;
    setup.delegate = this;
    setup.statusEveryMs = mTiming.dedupStatusEveryMs;
    mDedupRun.setUp(setup);
}

void MainSyncController::runDedupListing()
{
    mDedupRun.runDedupListing();
}

void MainSyncController::checkDedupPermission()
{
    mDedupRun.checkDedupPermission();
}

void MainSyncController::dedupFileLinked(const QString &relativePath)
{
    // As for an upload: in sync in the state the pass began with.
    operationDidReceiveData(relativePath, QString(), QString(), true);
}

void MainSyncController::WriteDedupSyncUpLog(const QString &line)
{
    SyncTrace::daemon(line);
}

void MainSyncController::setDedupBackupAlowedStatusNO()
{
    mDedupRun.setDedupBackupAlowedStatusNO();
}

void MainSyncController::updateDedupProgressForCheksum(const QVariantMap &progress)
{
    Q_UNUSED(progress);
    mStatus->setMonitorToolTip(QStringLiteral("Performing Sync Up..."));
}

void MainSyncController::setToolTipForDedup()
{
    double total = 0;
    mDedupRun.setPendingCount(mDB.SlectAllFilesTobackupFrom(mDatabaseFolder, mAccount.syncUser, &total).size());
    mStatus->setMonitorToolTip(QStringLiteral("Performing Sync Up..."));
}

void MainSyncController::updateDedupProgress(const QVariantMap &progress)
{
    const qint64 left = mDedupRun.leftOf(progress.value(QStringLiteral("BackedUpFileCount")).toLongLong());
    if (left > 0)
        mStatus->setMonitorToolTip(QStringLiteral("T1002||%1").arg(left));
}

void MainSyncController::removeToolTipForDedup()
{
    mStatus->removeItemFromToolTipFor(QStringLiteral("Performing Sync Up..."));
}

bool MainSyncController::isBackedUp(const QString &relativePath)
{
    return mDB.getBackupStatusForFile(relativePath, mDatabaseFolder, mAccount.syncUser);
}

bool MainSyncController::dedupHandBackWaiting()
{
    return mQueues->CheckIfDedupBackupFilesPendingBool();
}

QStringList MainSyncController::takeDedupHandBack()
{
    const QStringList lines = mQueues->readFileFor(QStringLiteral("11")).toStringList();
    mQueues->deleteFileFor(QStringLiteral("11"), true);
    return lines;
}

QStringList MainSyncController::takeUploads(const QStringList &lines)
{
    return mUploadRun.takeUploads(lines);
}

void MainSyncController::keepDedupRecord(const QVariantMap &record)
{
    mQueues->addDedupCheksumUpdateList(record);
}

// ---- the listing index

quint64 MainSyncController::loadIndex() const
{
    QFile file(QFileInfo(mPaths.pathForApplicationFile(109)).path() + QStringLiteral("/indexFile.txt"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed().toULongLong() : 0;
}

void MainSyncController::saveIndex(quint64 index)
{
    mIndex = index;
    SyncTrace::daemon(QStringLiteral("writeListingIndexFile called"));
    SyncTrace::daemon(QString::number(index));
    const QString path = QFileInfo(mPaths.pathForApplicationFile(109)).path() + QStringLiteral("/indexFile.txt");
    QDir().mkpath(QFileInfo(path).path());
    // An index moved on comes after the rows of what its listing brought
    // are in a journal on disk (its caller waits for them), so a power loss
    // can only leave an earlier index (or none): that listing runs again,
    // and finds its files in sync. Waiting for the disk once a listing protects nothing. A
    // return to the first index follows a database emptied or rebuilt: an
    // earlier index surviving it would leave the account's older files
    // unlisted, taken for new ones here, so that one waits.
    if (index == 0)
        AtomicFile::write(path, QByteArray::number(index));
    else
        AtomicFile::writeWorkingFile(path, QByteArray::number(index));
}

// ---- push notices

void MainSyncController::startPushThread()
{
    SyncPushChannel::Settings settings;
    settings.server = mAccount.pushServer;
    settings.trustedCertificateFile = mAccount.trustedCertificateFile;
    settings.proxySettingsFile = mAccount.user.ProxySettingsFile();
    settings.syncUser = mAccount.syncUser;
    settings.machineName = TRUtility::machineName();
    settings.retryMs = mTiming.pushRetryMs;
    settings.keepAliveMs = mTiming.pushKeepAliveMs;
    settings.listingEveryMs = mTiming.pushListingEveryMs;
    mPush.startPushThread(settings, {[this](const QVariantMap &message) { parseNotificationMessageData(message); },
                                     [this](bool periodic) {
                                         if (periodic)
                                             mTenMinutesListing = true;
                                         queueListingForNotice();
                                     },
                                     [this] { return mListingRunning.load(); }});
}

void MainSyncController::setEnableListeningNotifications(bool enable)
{
    mPush.setEnableListeningNotifications(enable);
}

void MainSyncController::startPushing(const QString &user, const QString &messageID, const QString &filePath)
{
    mPush.startPushing(user, messageID, filePath);
}

bool MainSyncController::sendLocalChanges()
{
    if (passGoesOn())
        mServerEvents.run();
    // Once the user's folders are made and every notice of the folders this
    // engine made has come, what is left of those would only hide the user's
    // own new folder at such a path.
    if (passGoesOn() && mServerEvents.runCreateFolders() && !mLocal.noticesOnTheirWay())
        mExcluded.clearFolderCreationFilter();
    return passGoesOn() && mUploadRun.run();
}

SyncSetsBeforeListing::Causes MainSyncController::listingCauses(qint64 now, bool fromElsewhere, bool periodic) const
{
    SyncSetsBeforeListing::Causes causes;
    causes.noticeFromElsewhere = fromElsewhere;
    causes.periodic = periodic;
    causes.retryDue = mRetryListingAtMs >= 0 && now >= mRetryListingAtMs;
    causes.neverListed = mLastListingMs < 0;
    causes.intervalDue = !mPush.isSubscribed() && now - mLastListingMs >= mTiming.listingEveryMs;
    causes.downloadsWanted = mDownloadRun.hasWanted();
    causes.deletionsWaiting = mLedger.deletionsWaiting();
    causes.downloadRetryDue = mDownloadRun.runner().hasRetryDue();
    causes.heldDownloadsDue = mDownloadRun.heldSetMayGo(now);
    return causes;
}

SyncSetsBeforeListing::Halts MainSyncController::passHalts() const
{
    return {mStopping, mAccountReactions.isWaiting(), mPaused, mReinitialize, mSyncDisabled};
}

bool MainSyncController::ownNoticeOnly(bool heard, bool otherReason)
{
    return heard && !otherReason && !mStopping && !mReinitialize && !mDedupRun.allowed();
}

bool MainSyncController::waitForUploadAnswer()
{
    // The last run asked the database for the files written meanwhile as it
    // ended; its answer is a few milliseconds away. Without it, the set
    // would wait for the listing after all.
    // The query's end and its entries' writing ring the bell; so does a stop.
    return mUploadAnswerBell.waitUntil(
               [this] { return mStopping || (!mDBManager->uploadQueryUnderWay() && !mQueueWriter.backupEntriesWaiting()); },
               std::chrono::milliseconds(mTiming.uploadAnswerWaitMs))
           && !mStopping;
}

void MainSyncController::queueListingForNotice(bool ownUpload)
{
    mQueues->addNotificationFilesInfo();
    if (!ownUpload) {
        mListingAhead.noticeHeard();
        mNoticeFromElsewhere = true;
    }
    mNoticeArrived = true;
    QMetaObject::invokeMethod(this, [this] {
        if (mTimer && mTimer->isActive())
            mTimer->start(0);
    });
}

void MainSyncController::parseNotificationMessageData(const QVariantMap &message)
{
    // A map has no text of its own: the message is traced as the JSON it came as.
    SyncTrace::daemon(QStringLiteral("parseNotificationMessageData:%1")
                          .arg(QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(message)).toJson(QJsonDocument::Compact))));
    const SyncPushNotice notice = SyncPushNotice::read(message, TRUtility::machineID(), mReinitialize);
    if (notice.keepAlive) {
        SyncTrace::daemon(QStringLiteral("Dummy PNS message Received"));
        mPush.restartPeriodicListening(QStringLiteral("Dummy PNS message Received So Resetting 15 mins PNS periodic timer"),
                                       false);
        return;
    }
    if (notice.unlinked)
        reportComputerUnlinked();
    if (notice.recalculateQuota)
        RecalculateQuota();
    else if (notice.passwordChanged)
        QMetaObject::invokeMethod(this, [this] { passwordChangedFromWeb(); });
    else if (notice.accountCancelled)
        QMetaObject::invokeMethod(this, [this] { accountCancelledFromWeb(); });
    if (!notice.listing)
        return;
    mPush.restartPeriodicListening(QStringLiteral("Valid Pns Got so am resetting 15 mins periodic listing to next 15 mins."), true);
    queueListingForNotice(SyncPushNotice::isOwnUpload(message, TRUtility::machineName()));
    if (!notice.toolTip.isEmpty())
        mStatus->setMonitorToolTip(notice.toolTip);
}
