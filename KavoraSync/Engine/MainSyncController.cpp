// The sync cycle of one account. The collaborators own their state and,
// where they have one, their thread: the push channel (SyncPushChannel) and
// the quota reader (SyncQuotaReader) run on threads of their own; the
// ledger of local changes (SyncLocalLedger) is written by the watcher's
// thread and read by the cycle's; the memory of server copies
// (SyncServerMemory), the listing reconciler's decisions
// (SyncListingReconciler), the session logs (SyncSessionLog), the refused
// files (SyncRefusedFiles), the content seals and the downloads under way
// (SyncContentSeals, SyncFetchLedger) serve the cycle's thread. This class
// coordinates them.
//
// One pass (tick), in this order:
//  1. the cancels of the last pass are cleared; a stop ends the pass here;
//  2. the sync folder is looked for (gone: the pass ends, and sync is
//     disabled once it stays gone); the watcher is started if it could not
//     be before; the cache purge runs when due;
//  3. a changed choice of folders left out is applied, and a changed list
//     of out-of-box folders (local work, done while paused too);
//  4. an account waited for, or a pause, ends the pass here;
//  5. the listing, when a notice came, when it is due, or when downloads
//     or deletions wait: each listed entry goes through validateFiles (the
//     reconciler decides, the cycle acts), then the server's folders, the
//     folders selected again, and the downloads;
//  6. the look for what dropped kernel notices hid;
//  7. the server events (local deletions, then renames), the new empty
//     folders, the uploads (deduplicated first where the account is), the
//     previews, the out-of-box uploads, the fetch of copies an upload
//     replaced;
//  8. the notices of conflicts, the renames of names other platforms cannot
//     hold, the seals written, the check whether deduplication is allowed
//     again; the next pass is timed.
#include "KavoraSync/Engine/MainSyncController.h"
#include "KavoraSync/Transfer/OnlineLogController.h"

#include "Platform/AtomicFile.h"
#include "Platform/DistributedNotificationCenter.h"
#include "KavoraSync/Database/DBManager.h"
#include "KavoraSync/Database/KVDatabaseWrapper.h"
#include "KavoraSync/Database/KVSDBSyncInputManger.h"
#include "Platform/LockedPropertyList.h"
#include "Platform/PropertyList.h"
#include "KavoraSync/Engine/FolderEnumuration.h"
#include "KavoraSync/Engine/SyncConflictCopy.h"
#include "KavoraSync/Database/SyncDatabaseRepair.h"
#include "KavoraSync/Database/SyncDateText.h"
#include "KavoraSync/Database/SyncJournalBatch.h"
#include "KavoraSync/Database/SyncJournalFiles.h"
#include "KavoraSync/Engine/SyncServerDetails.h"
#include "KavoraSync/Database/SyncTables.h"
#include "KavoraSync/Transfer/SyncToolInvocation.h"
#include "KavoraSync/Database/SyncSetQueries.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "CommonSources/Utility/TRLogger.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDate>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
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

// Hands each file a folder walk finds to a function.
class FoundFiles : public folderEnumeratorDelegateProtocol1
{
public:
    explicit FoundFiles(std::function<void(const QString &)> found) : mFound(std::move(found)) {}
    void didFoundFile(const QString &path) override { mFound(path); }

private:
    std::function<void(const QString &)> mFound;
};

// How long the sync folder may be missing before sync is disabled.
constexpr qint64 kFolderMissingGraceMs = 2000;

// The copy a listing item describes, as far as the item tells: its size and
// its time to the second.
SyncFileRecord listedState(const QVariantMap &item)
{
    const QString serverTime = item.value(QStringLiteral("mod_time")).toString();
    const qint64 seconds = SyncDateText::serverSeconds(serverTime);
    SyncFileRecord listed;
    if (seconds < 0)
        return listed;
    listed.exists = true;
    listed.size = item.value(QStringLiteral("size")).toLongLong();
    listed.modified = serverTime + QStringLiteral(" +0000"); // the database's form of the same time
    listed.modifiedNs = seconds * 1000000000LL;
    return listed;
}

// The version a listing item gives of the server's copy; null when it gives none.
QVariant serverVersionOf(const QVariantMap &item)
{
    const qint64 version = item.value(QStringLiteral("file_ver")).toLongLong();
    return version > 0 ? QVariant(version) : QVariant();
}

// Moves an entry of the sync folder to the wanted place in it, or beside
// that place when it is taken (all three relative to the folder's top).
bool moveAside(const BeneathFolder &tree, const QString &from, const QString &wanted, QString *placed)
{
    if (!tree.makeFolders(QFileInfo(wanted).path()))
        return false;
    QString target = wanted;
    for (int n = 1; tree.exists(target); ++n)
        target = QStringLiteral("%1.%2").arg(wanted).arg(n);
    if (!tree.rename(from, target))
        return false;
    *placed = tree.top() + target;
    return true;
}


// A notice's path comes form-encoded: "+" stands for a blank and escapes
// are UTF-8. A broken escape makes the whole text nothing, so that a
// garbled path is never taken for another one.
QString urlDecode(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('+', ' ');
    for (qsizetype i = bytes.indexOf('%'); i >= 0; i = bytes.indexOf('%', i + 1)) {
        if (i + 2 >= bytes.size() || !isxdigit(uchar(bytes.at(i + 1))) || !isxdigit(uchar(bytes.at(i + 2))))
            return QString();
    }
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

// A message's id under any of the keys the service may use (0: none).
int idUnder(const QVariantMap &message, const char *key)
{
    return message.value(QLatin1String(key)).toInt();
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
    return timing;
}

MainSyncController::MainSyncController(const Account &account, const SyncCycleTiming &timing)
    : mAccount(account),
      mTiming(timing),
      mQueues(KVSDBSyncInputManger::sharedManager()),
      mQueueWriter(KVSDBSyncInputManger::sharedManager()),
      mNameChecker(account.syncRoot),
      mTree(account.syncRoot)
{
    mPaths.setConsoleUserName(account.consoleUser);
    mPaths.setSyncUserName(account.syncUser);
    mDatabaseFolder = mPaths.pathForApplicationFile(108);
    mExecutable = SyncToolInvocation::executablePath(account.dedup, SyncToolInvocation::hardwareName());
    // Network reachability is not watched yet: the keeper takes the network as there.
    mStatus = std::make_unique<KavoraSyncStatus>(
        [this](const QVariant &payload, int type) {
            if (mMonitorSender)
                mMonitorSender(payload, type);
        },
        KavoraSyncStatus::Cycle{{}, [this] { return mUpload.isRunning() || mDedup.isDedupControllerRunning(); }, [this] { return mDownload.isRunning(); },
                                [this] { return mListingRunning.load(); }},
        mPaths.pathForApplicationFile(25), mPaths.pathForApplicationFile(163));
}

MainSyncController::~MainSyncController()
{
    stopSync();
}

void MainSyncController::setUpRunner(User &user) const
{
    user = mAccount.user;
}

void MainSyncController::setVideoConversion(VideoCGICallController::Sender send, std::function<QVariantMap()> login)
{
    mSyncLogin = std::move(login);
    mVideoCalls = std::make_unique<VideoCGICallController>(std::move(send), [this] {
        return mAccount.user.isDefaultKey() ? QString() : mAccount.user.PrivateKey();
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
    mThread = new QThread;
    mThread->setObjectName(QStringLiteral("SyncCycle"));
    moveToThread(mThread);
    QObject::connect(mThread, &QThread::started, this, [this] { initializeSync(); });
    mThread->start(QThread::LowPriority);
    startQuotaThread();
    startPushThread();
}

void MainSyncController::stopSync()
{
    if (!mThread)
        return;
    // Before the cancels: a pass that clears them at its start sees this
    // and stops there.
    mStopping = true;
    SyncTrace::daemon(QStringLiteral("Sync stops: no transfer starts from now on"));
    mVersionRestoreWatch.reset();
    // The queue manager outlives this cycle.
    mQueues->setQueuesWrittenHandler({});
    mPush.stopPushThread();
    mQuota.stop();
    mListing.cancel();
    mRefIdListing.listing().cancel();
    mSearch.cancelSearch();
    mUpload.CancelBackupProcess();
    mDownload.CancelBackupProcess();
    mOBUpload.CancelBackupProcess();
    QMetaObject::invokeMethod(this, [this] {
        delete mTimer;
        mTimer = nullptr;
        QThread::currentThread()->quit();
    });
    mThread->wait();
    delete mThread;
    mThread = nullptr;
    if (mWatcher)
        mWatcher->stopWatching();
    if (mOutOfBox)
        mOutOfBox->stop();
    // What was queued goes into the database now, while this cycle (whose
    // state the flush reads) still stands; left running, the flush thread
    // met the end of the process when the engine stopped for good, and
    // crashed on the journals' bookkeeping as it went.
    mQueues->stopDBSyncInput(true);
    mSeals.flush();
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
    for (User *user : {&mListing.userInfo(), &mUpload.userInfo(), &mDownload.userInfo(), &mRenameDelete.userInfo(),
                       &mCreateDir.userInfo(), &mVersionFetch.userInfo(), &mOBUpload.userInfo(),
                       &mThumbnails->userInfo()})
        setUpRunner(*user);
    mComputerName = SyncConflictCopy::computerPart(TRUtility::currentMachineName());
    mQuota.setUser(mAccount.user);
    mQuota.setExecutorPath(mExecutable);
    SyncTrace::daemon(QStringLiteral("from start sync calculate quota called"));
    requestQuota(true);
    mListing.setExecutorPath(mExecutable);
    mListing.setDelegate(this);
    mListing.setFiles(mPaths.pathForApplicationFile(109), mPaths.pathForApplicationFile(128),
                      mPaths.pathForApplicationFile(129));
    mListing.setAddressFiles(mPaths.pathForApplicationFile(26), QString());
    setUpRunner(mSearch.userInfo());
    mSearch.setExecutorPath(mExecutable);
    mSearch.setDelegate(this);
    mSearch.setOutputFolder(mPaths.pathForApplicationFile(155));
    for (StovaBackupManager *manager : {&mUpload, &mDownload, &mVersionFetch, &mOBUpload}) {
        manager->setExecutorPath(mExecutable);
        manager->setDelegate(manager == &mVersionFetch ? nullptr : this);
        manager->setBackupSourceFolder(mAccount.syncRoot);
        manager->setApplicationSupportFolder(userFolder);
        manager->setRetryDelayMs(mTiming.retryDelayMs);
    }
    mSessionLog.setFolders(mPaths.pathForApplicationFile(32), mPaths.pathForApplicationFile(167));
    mSummary.setRecentItemsFile(mPaths.pathForApplicationFile(154));
    mSessionLog.setAccount(mAccount.kavoraUser, mAccount.syncRoot);
    mVersionFetchFolder = userFolder + QStringLiteral("/ReplacedVersions");
    mConflictKeeper.setOverwrittenFile(userFolder + QStringLiteral("/ReplacedVersions.plist"));
    QString sealError;
    if (!mSeals.open(userFolder + QStringLiteral("/ContentSeals.db"), &sealError))
        SyncTrace::daemon(QStringLiteral("Content seals kept in memory only: %1").arg(sealError));
    mFetchLedger.setFile(userFolder + QStringLiteral("/DownloadsUnderWay.json"));
    mVersionFetch.setBackupSourceFolder(mVersionFetchFolder);
    mRenameDelete.setExecutorPath(mExecutable);
    mRenameDelete.setWorkFolder(userFolder + QStringLiteral("/Events"));
    setUpRunner(mRefIdListing.listing().userInfo());
    mRefIdListing.listing().setExecutorPath(mExecutable);
    mRefIdListing.setFolder(userFolder + QStringLiteral("/Events/RefIdListing"));
    mRefIdListing.setHandler([this](const QVariantMap &item, const QString &operation) { updateRefID(item, operation); });
    mRecIdFile = mPaths.pathForApplicationFile(153);
    mLocalRecId = QString::fromUtf8(readRecordIdFile(mRecIdFile)).trimmed();
    setUpRunner(mDeletionLook.listing().userInfo());
    mDeletionLook.listing().setExecutorPath(mExecutable);
    mDeletionLook.setFolder(userFolder + QStringLiteral("/Events/DeletionLook"));
    mCreateDir.setExecutorPath(mExecutable);
    setUpDedup();
    OnlineLogController::SharedOnlineLogController()->setAccount(mAccount.user, mExecutable, userFolder + QStringLiteral("/OnlineLogs"));

    mQueues->initializeAppSupportFilePaths(mAccount.consoleUser, mAccount.syncUser);
    mQueues->startDBSyncInput(false);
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
    mQueues->setQueuesWrittenHandler([this] { runPassSoon(kLocalChangeDelayMs); });
    mDBManager->startDBOperation();

    mExclusionFile.setPath(QFileInfo(mPaths.pathForApplicationFile(3)).path() + QStringLiteral("/com.quellarion.KavoraSyncforMac.plist"));
    mExcluded.loadExcludedFileListFor(mAccount.syncUser, mExclusionFile.path());
    mSelectiveFile.setPath(mPaths.pathForApplicationFile(150));
    mSelective.setFolders(SelectiveSyncSet::unselectedFolders(mSelectiveFile.path()));
    mOutOfBox = std::make_unique<OutOfBoxUploads>(mDBManager.get(), &mQueueWriter, mQueues, &mOBUpload, TRUtility::machineName());
    setOBFolderList();
    if (prepareSyncFolder()) {
        mWatcher = std::make_unique<NEWFSEventWatcher>(
            [this](const NEWFSEventWatcher::Event &event) { onWatcherEvent(event); },
            [this](const std::function<void()> &handOver) {
                // A deletion asks the database for the file's row: opened
                // for each, a burst of thousands (a build's scratch files)
                // held back the overflow's look behind it for minutes.
                const SyncSetQueries::SharedConnection database(mDatabaseFolder, mAccount.syncUser);
                handOver();
            });
        mWatching = mWatcher->startWatching(mAccount.syncRoot);
        deleteHalfRestoredFiles({mAccount.syncRoot}, true);
        // The walk compares each file with its row: rows of the last run
        // still waiting in journals (the engine ended before the database
        // took them in) come first. Else a file fetched just before the end
        // passes for the user's edit and goes up again, over any newer copy
        // another computer sent meanwhile.
        mDB.updateMasterDataBase(mDatabaseFolder, mAccount.syncUser);
        mServerMemory.setStoredVersions(mDB.getServerVersions(mDatabaseFolder, mAccount.syncUser));
        takeBackFetchesCutShort();
        // What changed while the engine was stopped (or everything, when
        // the cycle starts with a rebuild).
        if (mReinitialize)
            DeleteLocalDBAndEnumerate();
        else
            walk(mAccount.syncRoot, true);
        sendDeletionsTheQueueLost();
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
        || !mDB.SelectAllBackedUpFilesFrom(mDatabaseFolder, mAccount.syncUser, &total).isEmpty()) {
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
        PropertyList::readFile(mPaths.pathForApplicationFile(112)).toMap().value(mAccount.kavoraUser).toString();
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
    if (mWatcher)
        mWatcher->stopWatching();
    SyncTrace::daemon(QStringLiteral("Sync of %1 in %2 is disabled (%3)")
                          .arg(mAccount.syncUser, mAccount.syncRoot, toolTip.isEmpty() ? notice : toolTip));
    if (!toolTip.isEmpty())
        mStatus->setMonitorToolTip(toolTip);
    mStatus->showDesktopPushNotification(notice);
    for (const int type : types) {
        if (mMonitorSender)
            mMonitorSender(text, type);
    }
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

void MainSyncController::sendDeletionsTheQueueLost()
{
    const QVariantMap unsent = mDBManager->queryRDDB();
    if (unsent.isEmpty())
        return;
    SyncTrace::daemon(QStringLiteral("%1 rename(s) and %2 deletion(s) made here before the engine stopped wait for the server")
                          .arg(unsent.value(QStringLiteral("3")).toMap().size())
                          .arg(unsent.value(QStringLiteral("4")).toMap().size()));
    QStringList stale = sendRenamesTheQueueLost(unsent.value(QStringLiteral("3")).toMap());
    // A deletion whose event did not outlive the engine's end (it waited in
    // memory for its queue file, or was in the run under way) has lost its
    // row too: nothing else would send it, and the next listing would bring
    // the file back. One the server did already is found missing there.
    const QSet<QString> queued = mQueues->queuedDeletions();
    const QVariantMap deletions = unsent.value(QStringLiteral("4")).toMap();
    for (auto it = deletions.cbegin(); it != deletions.cend(); ++it) {
        const QString &rel = it.key();
        if (queued.contains(rel))
            continue;
        const QFileInfo now(full(rel));
        // Made again since, or left out of sync: no deletion waits.
        if (now.exists() || now.isSymLink() || isUnselected(rel)) {
            stale.append(rel);
            continue;
        }
        SyncTrace::daemon(QStringLiteral("%1 was deleted here before the engine stopped: its deletion goes again").arg(rel));
        sendLocalDeletion(rel);
    }
    mDBManager->deleteRcordFromRDDBFor(stale);
}

QStringList MainSyncController::sendRenamesTheQueueLost(const QVariantMap &renames)
{
    // The rename moved the file's row to its new name at once: lost with
    // its event, nothing else sends it, the new name never goes up and the
    // next listing brings the old name back. One the server did already
    // finds the old name missing there and goes up under its new name.
    const QSet<QString> queued = mQueues->queuedRenames();
    QStringList stale;
    for (auto it = renames.cbegin(); it != renames.cend(); ++it) {
        const QString &oldRel = it.key();
        if (queued.contains(oldRel))
            continue;
        const QString newRel = it.value().toMap().value(kColumnRenamedFrom).toString();
        const QFileInfo before(full(oldRel));
        const QFileInfo after(full(newRel));
        // Made again under its old name, renamed or deleted further, or
        // moved out of sync since: what the walk found stands instead.
        if (newRel.isEmpty() || newRel == oldRel || before.exists() || before.isSymLink() || !after.exists()
            || after.isSymLink() || isUnselected(oldRel) || isUnselected(newRel) || mExcluded.shouldExcludeFile(after.filePath())) {
            stale.append(oldRel);
            continue;
        }
        SyncTrace::daemon(
            QStringLiteral("%1 was renamed here to %2 before the engine stopped: its rename goes again").arg(oldRel, newRel));
        mLedger.setLocallyGone(oldRel, true);
        queueRename(oldRel, newRel);
    }
    return stale;
}

void MainSyncController::rememberDeletedCopy(const QString &relativePath)
{
    // Read before the deletion takes the row away.
    const QVariantMap row = mDB.getSyncStateForFile(relativePath, mDatabaseFolder, mAccount.syncUser);
    const QString stored = row.value(QStringLiteral("ref_id")).toString();
    mLedger.rememberDeletedCopy(relativePath, stored == kNotAvailable ? QString() : stored);
    // Until the server deleted it too.
    mDBManager->addDeleteFileEntryIntoRDDB({{relativePath, QVariantList{row.value(QStringLiteral("lmd")).toString(),
                                                                        row.value(QStringLiteral("size")).toString(),
                                                                        QString(), QStringLiteral("4")}}});
}

bool MainSyncController::keepsEditOverDeletion(const QString &relativePath, const QVariantMap &item)
{
    const QString refId = item.value(QStringLiteral("ref_id")).toString();
    if (refId.isEmpty())
        return false;
    bool inDeletedFolder = false;
    const std::optional<QString> deleted = mLedger.deletedCopy(relativePath, &inDeletedFolder);
    if (!deleted)
        return false;
    QString seen = *deleted;
    // What this engine synced lately is newer than the database row. In a
    // deleted folder, a file this engine knows nothing of came from
    // another computer after it last looked.
    const SyncServerMemory::ServerCopy *copy = mServerMemory.find(relativePath);
    if (copy && !copy->renamed)
        seen = copy->ref;
    if (seen == refId || (seen.isEmpty() && !inDeletedFolder) || mServerMemory.isUnchangedMove(item)
        || mServerMemory.isOwnRenamedCopy(relativePath, item))
        return false;
    mLedger.overrule(relativePath);
    return true;
}

void MainSyncController::queueRename(const QString &oldPath, const QString &newPath)
{
    // One step for the pass that drops the marks of renames already sent:
    // it never sees the mark without the rename behind it.
    mLedger.addPendingRename(newPath, [&] {
        mQueues->addRenamedFiles({{QStringLiteral("OriginalPath"), oldPath}, {QStringLiteral("RenamedPath"), newPath}});
    });
    // Until the server renamed it too.
    const SyncFileRecord now = SyncFileRecord::of(full(newPath));
    mDBManager->addRenameFileEntryIntoRDDB(
        {{oldPath, QVariantList{now.modified, QString::number(now.size), newPath, QStringLiteral("3")}}});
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

bool MainSyncController::editedSinceItsSync(const QString &relativePath, const SyncFileRecord &local)
{
    // The seal is what this engine synced (a rebuild clears them all); the
    // database row cannot tell, as the walk at the start already recorded
    // the edit there as waiting for its upload.
    const std::optional<SyncContentSeals::Seal> seal = mSeals.find(relativePath);
    return seal && (seal->size != local.size || SyncContentSeals::digestOf(full(relativePath)) != seal->digest);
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
    QString placed;
    mExcluded.AaddToAvoidAutoDelete(relativePath);
    if (!moveAside(mTree, relativePath, QStringLiteral("/.KVSCache/ConflictData") + relativePath, &placed))
        return QString();
    mSeals.forget(relativePath);
    SyncTrace::daemon(QStringLiteral("Local copy of %1 set aside as %2").arg(relativePath, placed));
    return placed;
}

QString MainSyncController::moveToCache(const QString &relativePath)
{
    QString placed;
    mExcluded.AaddToAvoidAutoDelete(relativePath);
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    if (!moveAside(mTree, relativePath, QStringLiteral("/.KVSCache/") + day + relativePath, &placed))
        return QString();
    mSeals.forget(relativePath);
    isCacheFileMoved = true;
    return placed;
}

// ---- edits that meet

QString MainSyncController::placeConflictCopy(const QString &relativePath, const QString &source, bool keepSource)
{
    const QDateTime now = QDateTime::currentDateTime();
    for (int number = 0; number < 100; ++number) {
        const QString copy = SyncConflictCopy::name(relativePath, mComputerName, now, number);
        const QString target = full(copy);
        if (mTree.exists(copy))
            continue;
        mTree.makeFolders(QFileInfo(copy).path());
        if (!mTree.bringIn(source, copy, keepSource)) {
            if (mTree.exists(copy))
                continue; // taken meanwhile
            break;
        }
        SyncTrace::daemon(QStringLiteral("%1 met another computer's change; the other side is kept as %2").arg(relativePath, copy));
        mConflictKeeper.noteMeeting({relativePath, copy, false});
        handleFileChange(target);
        return copy;
    }
    SyncTrace::daemon(QStringLiteral("The conflict copy of %1 could not be placed").arg(relativePath));
    return QString();
}

void MainSyncController::keepOverwrittenCopies()
{
    if (!mConflictKeeper.hasOverwritten())
        return;
    const QHash<QString, qint64> overwritten = mConflictKeeper.takeOverwritten();
    QDir(mVersionFetchFolder).removeRecursively();
    QDir().mkpath(mVersionFetchFolder);
    const auto versionName = [](const QString &path, qint64 version) {
        return path + QStringLiteral("_TRVER%1").arg(version, 3, 10, QLatin1Char('0'));
    };
    QStringList names;
    for (auto it = overwritten.cbegin(); it != overwritten.cend(); ++it)
        names.append(versionName(it.key(), it.value()));
    mVersionFetch.start(names);
    for (auto it = overwritten.cbegin(); it != overwritten.cend(); ++it) {
        const QString fetched = mVersionFetchFolder + it.key();
        if (QFileInfo(fetched).isFile() && !placeConflictCopy(it.key(), fetched, false).isEmpty())
            continue;
        // The other computer's edit lives only in the server's versions: it
        // is given up only when the tool named that version as missing. Any
        // other miss (a lost connection whose retry is not due yet, a stop,
        // an account failure) fetches it again at the next pass, after a
        // restart too.
        if (!mVersionFetch.failedFiles().contains(versionName(it.key(), it.value()))) {
            SyncTrace::daemon(QStringLiteral("Version %1 of %2 is fetched at the next pass: %3")
                                  .arg(it.value()).arg(it.key(), mVersionFetch.lastError()));
            mConflictKeeper.putBackOverwritten(it.key(), it.value());
        } else
            SyncTrace::daemon(QStringLiteral("Version %1 of %2 could not be fetched: %3")
                                  .arg(it.value()).arg(it.key(), mVersionFetch.lastError()));
    }
    QDir(mVersionFetchFolder).removeRecursively();
    mConflictKeeper.saveOverwritten();
}

void MainSyncController::followFolderRename(const QString &from, const QString &to)
{
    mServerMemory.move(from, to);
    mSeals.move(from, to);
    const QString below = from + QLatin1Char('/');
    mLedger.moveSyncedStates(from, to);
    QStringList followed = mLedger.takeDirtyAt(from);
    for (auto it = mStrayUploads.begin(); it != mStrayUploads.end();) {
        if (!it->startsWith(below)) {
            ++it;
            continue;
        }
        // Its copy under the old name goes from the server; here it is
        // already under the new one.
        mLedger.setLocallyGone(*it, true);
        mQueues->addDeleteFiles(*it);
        if (!followed.contains(*it))
            followed.append(*it);
        it = mStrayUploads.erase(it);
    }
    for (const QString &rel : std::as_const(followed)) {
        const QString moved = to + rel.mid(from.size());
        if (!QFileInfo(full(moved)).isFile())
            continue;
        // Not on the server under the new name yet.
        mLedger.forgetSyncedState(moved);
        mLedger.markDirty(moved, true);
        handleFileChange(full(moved));
        mConflictKeeper.noteMeeting({rel, moved, true});
    }
}

void MainSyncController::removeEmptiedFolders(const QString &relativeFolder)
{
    for (QString folder = relativeFolder; mMadeFolders.contains(folder); folder = QFileInfo(folder).path()) {
        if (!QDir(full(folder)).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            return;
        mExcluded.AaddToAvoidAutoDelete(folder);
        if (!mTree.removeFolder(folder))
            return;
        mMadeFolders.remove(folder);
    }
}

void MainSyncController::removeFoldersOfMissedDownloads(const QStringList &wanted)
{
    // A folder made to hold a download the server no longer had (the
    // listing was stale: the copy went away or was renamed meanwhile) is no
    // folder of the server's: kept, it would stay here alone, never sent.
    // Only a failed run's misses count: a file that landed and that the user
    // moved away at once leaves its folder as the user left it.
    const QSet<QString> landed(mSyncedDown.cbegin(), mSyncedDown.cend());
    for (const QString &rel : wanted) {
        if (!landed.contains(rel) && !QFileInfo::exists(full(rel)))
            removeEmptiedFolders(QFileInfo(rel).path());
    }
}

QString MainSyncController::noticeName(const QString &relativePath)
{
    return SyncListingSummary::shortened(QFileInfo(relativePath).fileName());
}

void MainSyncController::tellDownloaded(const QSet<QString> &existedBefore)
{
    if (mSyncedDown.isEmpty())
        return;
    if (mSyncedDown.size() == 1) {
        const QString rel = mSyncedDown.first();
        mStatus->showDesktopPushNotification(existedBefore.contains(rel)
                                                 ? QStringLiteral("N1003||%1::%2").arg(noticeName(rel), rel)
                                                 : QStringLiteral("N1034||%1||added::%2").arg(noticeName(rel), rel));
        return;
    }
    const bool updated = std::any_of(mSyncedDown.cbegin(), mSyncedDown.cend(),
                                     [&existedBefore](const QString &rel) { return existedBefore.contains(rel); });
    mStatus->showDesktopPushNotification(
        QStringLiteral("N1007||%1||%2").arg(mSyncedDown.size()).arg(updated ? QStringLiteral("updated") : QStringLiteral("added")));
}

void MainSyncController::tellConflicts()
{
    const QList<SyncConflictKeeper::Meeting> conflicts = mConflictKeeper.takeMeetings();
    if (conflicts.isEmpty())
        return;
    mStatus->showDesktopPushNotification(
        QStringLiteral("N1035||%1||%2").arg(conflicts.size()).arg(noticeName(conflicts.first().file)));
    const QString log = syncSessionLog();
    for (const SyncConflictKeeper::Meeting &meeting : conflicts) {
        TRLogger::logWarningToFile(log, meeting.followedRename
                                            ? QStringLiteral("Edited on this computer while its folder was renamed on "
                                                             "another: %1 is now %2")
                                                  .arg(meeting.file, meeting.keptAs)
                                            : QStringLiteral("Changed on this computer and on another at once: %1 keeps "
                                                             "one version, %2 the other")
                                                  .arg(meeting.file, meeting.keptAs));
    }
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
    const QString file = QDir::cleanPath(path.trimmed());
    if (file != path.trimmed() || !file.startsWith(mAccount.syncRoot + QLatin1Char('/')) || !QFileInfo(file).isFile()) {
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

void MainSyncController::onWatcherEvent(const NEWFSEventWatcher::Event &event)
{
    using Kind = NEWFSEventWatcher::Kind;
    switch (event.kind) {
    case Kind::Overflow:
        // The kernel dropped notices: the next pass looks the folder through.
        SyncTrace::daemon(QStringLiteral("File notices were lost: the sync folder is looked through for changes and deletions"));
        mNoticesLost = true;
        runPassSoon(0);
        return;
    case Kind::Changed:
        if (!event.isFolder)
            handleFileChange(event.path);
        return;
    case Kind::Created: {
        // A new file is looked at once, by its handling, which leaves a link
        // and what is not synced alone.
        if (!event.isFolder) {
            handleFileChange(event.path);
            return;
        }
        if (mExcluded.shouldExcludeFile(event.path) || isUnselected(relative(event.path)))
            return;
        const QString rel = relative(event.path);
        walk(event.path, false);
        const bool empty = QDir(event.path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        if (!mExcluded.isInCreateFolderList(rel) && empty && mNameChecker.checkForPathCompatiblityOfFolder(event.path))
            mQueues->addDirectory(rel);
        // Folders made with it in one go (mkdir -p) came before the watch
        // on this one: their own notices never come.
        if (!empty)
            queueEmptyFolders(event.path);
        return;
    }
    case Kind::Deleted: {
        const QString rel = relative(event.path);
        // A folder this engine made is gone: one made again by the user is
        // the user's new folder.
        if (event.isFolder)
            mExcluded.isInCreateFolderList(rel);
        // A name ending in a blank never went to the server.
        if (mExcluded.shouldExcludeFile(event.path) || isUnselected(rel) || mExcluded.isAutoDeleteHapend(rel)
            || !mNameChecker.isCompatible(event.path))
            return;
        // There again (a download put it back, or the user made it anew):
        // the event of its return tells the rest.
        if (QFileInfo::exists(event.path))
            return;
        if (mExcluded.isfileInRestoreSet(rel)) {
            // Its download may still bring it back: decided once the run ends.
            mLedger.addGoneWhileRestoring(rel);
            return;
        }
        sendLocalDeletion(rel);
        return;
    }
    case Kind::Renamed: {
        // A move into a folder left out of sync leaves sync like a deletion.
        // A name ending in a blank is not on the server: renamed to a name
        // the other platforms can hold, it arrives there like a new one.
        const QString oldRel = relative(event.path);
        const QString newRel = relative(event.newPath);
        SyncLocalRenameRule::Facts facts;
        facts.oldLeftOut = mExcluded.shouldExcludeFile(event.path) || isUnselected(oldRel) || !mNameChecker.isCompatible(event.path);
        facts.newLeftOut = mExcluded.shouldExcludeFile(event.newPath) || isUnselected(newRel);
        facts.newCompatible = mNameChecker.isCompatible(event.newPath);
        facts.ownRename = [&] { return mExcluded.isAutoRenameHapend(oldRel, newRel); };
        switch (SyncLocalRenameRule::decide(facts)) {
        case SyncLocalRenameRule::As::Nothing:
            return;
        case SyncLocalRenameRule::As::Created:
            onWatcherEvent({Kind::Created, event.newPath, QString(), event.isFolder});
            return;
        case SyncLocalRenameRule::As::Deleted:
            onWatcherEvent({Kind::Deleted, event.path, QString(), event.isFolder});
            return;
        case SyncLocalRenameRule::As::DeletedAndCreated:
            // Gone from the server under its old name; back once renamed.
            onWatcherEvent({Kind::Deleted, event.path, QString(), event.isFolder});
            onWatcherEvent({Kind::Created, event.newPath, QString(), event.isFolder});
            return;
        case SyncLocalRenameRule::As::Rename:
            break;
        }
        const QStringList edited = mLedger.takeDirtyAt(oldRel);
        mSeals.move(oldRel, newRel);
        mLedger.setLocallyGone(oldRel, true);
        queueRename(oldRel, newRel);
        // A file just downloaded has its row only in memory until the run
        // ends: written now, it is there for the rename to move.
        writeSyncedRows();
        mDBManager->addFileToRename({{QStringLiteral("OriginalPath"), oldRel}, {QStringLiteral("RenamedPath"), newRel}});
        // An edit not yet uploaded follows the file to its new name: the
        // database row the rename moves still describes the older content.
        for (const QString &rel : edited)
            handleFileChange(full(newRel + rel.mid(oldRel.size())));
        // An edit whose own event came after the rename (the file was gone
        // by then) shows only against the row of the old name.
        if (!event.isFolder && !edited.contains(oldRel) && locallyChanged(oldRel, SyncFileRecord::of(event.newPath)))
            handleFileChange(event.newPath);
        mLedger.moveSyncedStates(oldRel, newRel);
        return;
    }
    }
}

void MainSyncController::sendLocalDeletion(const QString &relativePath)
{
    mLedger.markDirty(relativePath, false);
    mSeals.forget(relativePath);
    mLedger.setLocallyGone(relativePath, true);
    mQueues->addDeleteFiles(relativePath);
    writeSyncedRows();
    rememberDeletedCopy(relativePath);
    mDBManager->addFileToDelete(full(relativePath));
}

void MainSyncController::handleFileChange(const QString &fullPath, const SyncFileRecord *lookedNow)
{
    if (mExcluded.shouldExcludeFile(fullPath))
        return;
    const QString rel = relative(fullPath);
    if (rel.isEmpty() || isUnselected(rel) || mExcluded.isfileInRestoreSet(rel))
        return;
    // A link is left alone (it shows as not there).
    const SyncFileRecord now = lookedNow ? *lookedNow : SyncFileRecord::ofEntry(fullPath);
    if (!now.exists || now.isFolder || mExcluded.filterversionRestoredFile(rel, now))
        return;
    if (!mNameChecker.checkPathCompatiblityOfFile(fullPath))
        return; // goes up once renamed
    // A late event of a state already uploaded or downloaded marks no change
    // (the database row still goes through the upload query, which records
    // it as sent).
    if (!syncedAs(rel, now))
        mLedger.markDirty(rel, true);
    mDBManager->addFileToBackup(fullPath);
}

void MainSyncController::walk(const QString &folder, bool findDeletions)
{
    const SyncSetQueries::SharedConnection database(mDatabaseFolder, mAccount.syncUser);
    // The walker passes links over; one look at each file serves the rest.
    FoundFiles found([this](const QString &path) {
        if (mExcluded.shouldExcludeFile(path))
            return;
        const SyncFileRecord now = SyncFileRecord::ofEntry(path);
        if (locallyChanged(relative(path), now))
            handleFileChange(path, &now);
    });
    FolderEnumuration walker;
    walker.setDelegate(&found);
    walker.shouldEnumerateFolder(true);
    walker.getFolderSize({folder});
    if (!findDeletions)
        return;
    queueEmptyFolders(folder);
    for (const QString &rel : syncedFilesGone()) {
        if (!ExcludedFilesCollections::isExcludedName(rel) && !mExcluded.shouldExcludeUserFile(full(rel)) && !isUnselected(rel)) {
            SyncTrace::daemon(QStringLiteral("%1 was deleted while the engine was stopped").arg(rel));
            rememberDeletedCopy(rel);
            mQueues->addDeleteFiles(rel);
            mDBManager->addFileToDelete(rel);
        }
    }
}

void MainSyncController::lookForLostNotices()
{
    // On the cycle's thread, as the look at the start: what changed is found
    // by a walk, and each file the rows hold as synced that is gone is
    // handled as the notice of its deletion would have been.
    walk(mAccount.syncRoot, false);
    for (const QString &rel : syncedFilesGone()) {
        SyncTrace::daemon(QStringLiteral("%1 went without a notice").arg(rel));
        onWatcherEvent({NEWFSEventWatcher::Kind::Deleted, full(rel), QString(), false});
    }
}

QStringList MainSyncController::syncedFilesGone()
{
    QStringList gone;
    double total = 0;
    for (const QString &rel : mDB.SelectAllBackedUpFilesFrom(mDatabaseFolder, mAccount.syncUser, &total)) {
        if (!QFileInfo::exists(full(rel)))
            gone.append(rel);
    }
    return gone;
}

void MainSyncController::queueEmptyFolders(const QString &folder)
{
    // Empty folders are known to the server only by their creation; making
    // one again there is harmless.
    QDirIterator folders(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                         QDirIterator::Subdirectories);
    while (folders.hasNext()) {
        const QString path = folders.next();
        // A folder this engine made for the server's files is the server's
        // already: sent back, each came back to every computer as a new
        // folder, and each of them listed again.
        if (!mExcluded.shouldExcludeFile(path) && !isUnselected(relative(path))
            && !mExcluded.isFolderCreationAvoided(relative(path))
            && QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
            && mNameChecker.checkForPathCompatiblityOfFolder(path))
            mQueues->addDirectory(relative(path));
    }
}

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
    if (mWatcher && !mWatching)
        watchAgain();
    checkCacheClearanceforSevenDays();
    // Leaving folders out is local work and goes on while paused; what comes
    // back into sync waits for the next listing.
    // Both asked: a change of the file is taken as read either way.
    const bool choiceWritten = mSelectiveFile.changed();
    if (mSelectiveChanged.exchange(false) || choiceWritten) {
        applySelectiveSync();
    }
    checkForOBFolders();
    // The user's exclusions hold from their next change on: what they take
    // out stays on the server, and what they give back is walked for.
    if (mExclusionFile.changed()) {
        mExcluded.loadExcludedFileListFor(mAccount.syncUser, mExclusionFile.path());
        walk(mAccount.syncRoot, false);
    }
    for (StovaBackupManager *upload : {&mUpload, &mOBUpload})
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
    const bool queued = !mQueues->readFileFor(QStringLiteral("5")).toList().isEmpty();
    const bool noticed = heard || queued;
    mQueues->deleteFileFor(QStringLiteral("5"), true);
    // A notice's listing that finds nothing is tried again (retryDue); the
    // periodic listing of a subscriber is not.
    const bool periodic = mTenMinutesListing.exchange(false);
    if (noticed)
        SyncTrace::daemon(QStringLiteral("Listing for a push notice"));
    if (noticed && !periodic)
        mListingRetries.reset();
    const bool retryDue = mRetryListingAtMs >= 0 && now >= mRetryListingAtMs;
    // A deletion goes only after a listing of this pass showed what the
    // server holds under its path now.
    mListedThisPass = false;
    const bool due = !mPush.isSubscribed() && now - mLastListingMs >= mTiming.listingEveryMs;
    if (!mStopping
        && (noticed || retryDue || mLastListingMs < 0 || due || !mDownloads.isEmpty() || mLedger.deletionsWaiting()
            || mDownload.hasRetryDue())) {
        mLastListingMs = now;
        isCacheFileMoved = false;
        mRetryListingAtMs = -1;
        if (runListing() == SynListingController::Outcome::NoData && (noticed || retryDue)) {
            const int wait = mListingRetries.RetryListing(periodic && !retryDue);
            if (wait >= 0)
                mRetryListingAtMs = QDateTime::currentMSecsSinceEpoch() + wait;
        }
        if (std::exchange(isCacheFileMoved, false))
            deleteCachedFiles();
        if (std::exchange(mRefIdListingWanted, false) && passGoesOn())
            updateRefIDwithListingIndex(true);
    }
    if (mSyncDisabled)
        return;
    if (mNoticesLost.exchange(false))
        lookForLostNotices();
    if (passGoesOn())
        runServerEvents();
    if (passGoesOn())
        runCreateFolders();
    if (passGoesOn())
        runUploads();
    if (passGoesOn())
        mThumbnails->run();
    if (passGoesOn())
        runOBUploads();
    if (passGoesOn())
        keepOverwrittenCopies();
    tellConflicts();
    mSummary.writeRecentItems();
    renameIncompatibleNames();
    mSeals.flush();
    if (passGoesOn())
        checkDedupPermission();
    if (mTimer)
        mTimer->start(nextPassInMs());
}

int MainSyncController::nextPassInMs() const
{
    // Uploads held back for their wait were the database's answer already:
    // no query, notice or queue file comes to wake a pass for them, and
    // they would wait for the tick. After a run that did not finish well
    // they keep to the tick like every local change.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A listing retried after a notice found nothing comes when it is due.
    const int retry = mRetryListingAtMs < 0 ? mTiming.tickMs : int(std::clamp<qint64>(mRetryListingAtMs - now, 0, mTiming.tickMs));
    const qint64 left = mUploadPacing.msUntilHeldMayGo(now);
    if (left < 0 || mLocalWakesHeld)
        return retry;
    return std::min(retry, int(std::clamp<qint64>(left + 1, 0, mTiming.tickMs)));
}

void MainSyncController::clearCancels()
{
    mListing.clearCancel();
    mRefIdListing.listing().clearCancel();
    for (StovaBackupManager *manager : {&mUpload, &mDownload, &mOBUpload})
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

void MainSyncController::watchAgain()
{
    // inotify instances are shared by all of a user's programs and can run
    // out for a while; unwatched, no local change would ever go up.
    mWatching = mWatcher->startWatching(mAccount.syncRoot);
    if (!mWatching)
        return;
    SyncTrace::daemon(QStringLiteral("The sync folder is watched now; what changed meanwhile is looked for"));
    walk(mAccount.syncRoot, true);
}

SynListingController::Outcome MainSyncController::runListing()
{
    const quint64 start = mIndex;
    mRebuilding = start == 0;
    mDownloads.clear();
    mDownloadsFailed = false;
    mListingRunning = true;
    mStatus->setMonitorToolTip(QStringLiteral("T1016"));
    mSummary.listingStarted();
    const SynListingController::Outcome outcome = mListing.startListingWithIndexNumber(start);
    mListingRunning = false;
    mStatus->removeItemFromToolTipFor(QStringLiteral("T1016"));
    // What a push notice announced is now known by the listing.
    mStatus->removePNSRelatedToolTipsOnMainThread();
    if (outcome == SynListingController::Outcome::Failed || outcome == SynListingController::Outcome::Cancelled)
        return outcome;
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
    const QSet<QString> searched = mRebuilding ? mSelectedAgain : searchSelectedAgain();
    // The index moves on only once everything it listed is here, so a listing
    // cut short (a failed download, a killed engine) is listed again; a folder
    // is searched again until all its files came.
    const bool allHere = runDownloads();
    // What the listing changed here, in one notice.
    const QString notice = mSummary.listingDataProcessedComplete();
    if (!notice.isEmpty())
        mStatus->showDesktopPushNotification(notice);
    // The listing's entries and the downloads' records are gone: what the
    // allocator keeps of them goes back to the system.
    ::malloc_trim(0);
    if (!allHere)
        return outcome;
    mSelectedAgain.subtract(searched);
    if (mListing.latestIndex() > start)
        saveIndex(mListing.latestIndex());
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
    if (!QDir().mkpath(QFileInfo(mRecIdFile).path()) || !AtomicFile::write(mRecIdFile, serverRecID.toUtf8(), &error))
        SyncTrace::daemon(QStringLiteral("The record id could not be written to %1: %2").arg(mRecIdFile, error));
    if (!changed)
        return;
    SyncTrace::daemon(QStringLiteral("The account's record id is now %1: its reference ids are listed again").arg(serverRecID));
    mRefIdListingWanted = true;
}

void MainSyncController::updateRefIDwithListingIndex(bool fromZero)
{
    SyncTrace::daemon(QStringLiteral("listingDidStart [object forRefIDUpdate]: 1"));
    mRefIds.clear();
    const SynListingController::Outcome outcome = mRefIdListing.listing().startListingWithIndexNumber(fromZero ? 0 : mIndex);
    if (outcome == SynListingController::Outcome::Failed || outcome == SynListingController::Outcome::Cancelled) {
        // Asked again after the next listing.
        SyncTrace::daemon(QStringLiteral("The reference-id listing did not end: %1").arg(mRefIdListing.listing().lastError()));
        mRefIdListingWanted = true;
        return;
    }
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

QSet<QString> MainSyncController::searchSelectedAgain()
{
    QSet<QString> searched;
    const QSet<QString> folders = mSelectedAgain;
    for (const QString &folder : folders) {
        if (mPaused || mStopping)
            break;
        mSearch.setPathRoot(folder + QLatin1Char('/'));
        mSearch.setSearchKey(QString());
        if (mSearch.startSearch())
            searched.insert(folder);
    }
    return searched;
}

void MainSyncController::searchDidReceiveData(const QVariantList &hits, StovaSearchController *runner)
{
    const QString root = runner->rootPath();
    for (const QVariant &entry : hits) {
        const QVariantMap hit = entry.toMap();
        const QString name = hit.value(QStringLiteral("FileName")).toString();
        const bool folder = name.endsWith(QLatin1Char('/'));
        const QString rel = folder ? name.chopped(1) : name;
        // Only what lies below the searched folder, named plainly.
        if (!name.startsWith(root) || QDir::cleanPath(rel) != rel || hit.value(QStringLiteral("InTrash")).toString() == QLatin1String("1"))
            continue;
        if (folder) {
            if (!isUnselected(rel))
                makeServerFolder(rel);
            continue;
        }
        static const QList<QPair<QString, QString>> itemKeys = {
            {QStringLiteral("FileModificationDate"), QStringLiteral("mod_time")},
            {QStringLiteral("FileSize"), QStringLiteral("size")},
            {QStringLiteral("VersionInfo"), QStringLiteral("file_ver")},
            {QStringLiteral("ref_id"), QStringLiteral("ref_id")}};
        QVariantMap item{{QStringLiteral("fname"), name}, {QStringLiteral("in_trash"), QStringLiteral("0")}};
        for (const auto &[hitKey, itemKey] : itemKeys) {
            if (hit.contains(hitKey))
                item.insert(itemKey, hit.value(hitKey));
        }
        validateFiles(item, QStringLiteral("4"));
    }
}

void MainSyncController::searchDidFailWithError(const QString &error, StovaSearchController *runner)
{
    SyncTrace::daemon(QStringLiteral("Search of %1 failed, searched again next pass: %2").arg(runner->rootPath(), error));
    reactToAccountError(error);
}

void MainSyncController::validateFiles(const QVariantMap &item, const QString &operation)
{
    const QString name = item.value(QStringLiteral("fname")).toString();
    const QString rel = name.endsWith(QLatin1Char('/')) ? name.chopped(1) : name;
    // What the user keeps out of sync is left as it is here, whatever the
    // server holds under its name.
    if (rel.isEmpty() || ExcludedFilesCollections::isExcludedName(rel) || isUnselected(rel)
        || mExcluded.shouldExcludeUserFile(full(rel)))
        return;
    // Fetched, it would be renamed here and sent back under the new name,
    // and the old name fetched again at the next listing.
    if (!mNameChecker.isCompatible(rel)) {
        SyncTrace::daemon(QStringLiteral("%1 is left on the server: its name ends in a blank").arg(rel));
        return;
    }
    // Nothing below a link of the sync folder is synced (the walk passes
    // links over): a listed entry there would be written, moved or sent up
    // through the link, from wherever it points.
    const QString oldName = item.value(QStringLiteral("fnameOld")).toString();
    for (const QString &way : {rel, oldName}) {
        if (!way.isEmpty() && !mTree.hasPlainFolders(way)) {
            SyncTrace::daemon(QStringLiteral("%1 is left alone: a link in the sync folder lies on its way").arg(way));
            return;
        }
    }
    if (operation == QLatin1String("2") || operation == QLatin1String("4"))
        checkRecordId(item);
    const QString refId = item.value(QStringLiteral("ref_id")).toString();
    const SyncFileRecord local = SyncFileRecord::of(full(rel));
    using Reconciler = SyncListingReconciler;
    const auto holdsListed = [&item](const SyncFileRecord &state) {
        return [&item, &state] { return SyncServerMemory::holdsServerContent(state, item); };
    };
    if (operation == QLatin1String("2")) {
        switch (Reconciler::decide(Reconciler::DeletionFacts{local.exists, local.isFolder, mRebuilding,
                                                              [&] { return locallyChanged(rel, local); }, holdsListed(local)})) {
        case Reconciler::OnDeletion::Nothing:
        case Reconciler::OnDeletion::KeepFolder:
            return;
        case Reconciler::OnDeletion::SendEditAgain:
            handleFileChange(full(rel));
            return;
        case Reconciler::OnDeletion::SetAside:
            if (!moveToCache(rel).isEmpty()) {
                mSummary.fileDeletedLocally(rel);
                mDBManager->addFileToDelete(rel);
                removeEmptiedFolders(QFileInfo(rel).path());
            }
            return;
        }
    }
    if (operation == QLatin1String("3")) {
        const QString oldRel = oldName.endsWith(QLatin1Char('/')) ? oldName.chopped(1) : oldName;
        const SyncFileRecord old = isUnselected(oldRel) ? SyncFileRecord() : SyncFileRecord::of(full(oldRel));
        const bool oldEdited = old.exists && !old.isFolder && locallyChanged(oldRel, old);
        const Reconciler::OnRename onRename = Reconciler::decide(Reconciler::RenameFacts{
            old.exists, old.isFolder, local.exists, oldEdited, SyncServerMemory::holdsServerContent(old, item)});
        if (onRename == Reconciler::OnRename::RenameHere) {
            mTree.makeFolders(QFileInfo(rel).path());
            mExcluded.addToAvoidRename(oldRel, rel);
            const bool renamedHere = mTree.rename(oldRel, rel);
            if (!renamedHere)
                SyncTrace::daemon(QStringLiteral("The server's rename of %1 to %2 was not made here: %3")
                                      .arg(oldRel, rel, QString::fromLocal8Bit(std::strerror(errno))));
            if (renamedHere) {
                mDBManager->addFileToRename({{QStringLiteral("OriginalPath"), oldRel}, {QStringLiteral("RenamedPath"), rel}});
                mThumbnails->resolveForRenameFrom(oldRel, rel);
                mSummary.fileRenamedLocally(oldRel, rel, name.endsWith(QLatin1Char('/')));
                if (name.endsWith(QLatin1Char('/'))) {
                    followFolderRename(oldRel, rel);
                    return;
                }
                // In sync under its new name; the server's content may be
                // newer still (edited with the rename, or after it), which
                // the download fetches. An edit of the old file stays in
                // sight: the download sets it aside unless it holds the
                // listed content.
                mSeals.move(oldRel, rel);
                const SyncFileRecord renamed = SyncFileRecord::of(full(rel));
                if (oldEdited) {
                    mLedger.markDirty(oldRel, false);
                    mLedger.markDirty(rel, true);
                } else {
                    noteSynced(rel, renamed);
                }
                if (Reconciler::decide(Reconciler::RenamedFacts{oldEdited, holdsListed(renamed),
                                                                [&] { return mServerMemory.isUnchangedMove(item); }})
                    == Reconciler::AfterRename::RecordCopy) {
                    // The rename gave the server's copy a new id: this is it.
                    mServerMemory.remember(rel, {refId, renamed, item.value(QStringLiteral("file_ver")).toLongLong(), false});
                    return;
                }
                mDownloads.insert(rel, item);
                return;
            }
        } else if (onRename == Reconciler::OnRename::SetAsideOld && !moveToCache(oldRel).isEmpty()) {
            // The new name came first (its upload was listed before the
            // rename): the old name is gone on the server and is set aside here.
            mDBManager->addFileToDelete(oldRel);
        }
        if (name.endsWith(QLatin1Char('/')))
            return;
    }
    Reconciler::FileFacts facts;
    facts.localExists = local.exists;
    facts.rebuilding = mRebuilding;
    facts.firstIndex = mIndex == 0;
    facts.listedRefGiven = !refId.isEmpty();
    facts.awaitedAPass = mAwaitedVanished.contains(rel);
    facts.holdsServerContent = holdsListed(local);
    facts.takenForListedCopy = [&] { return isTakenForListedCopy(rel, local, item, refId); };
    facts.syncedAsNow = [&] { return syncedAs(rel, local); };
    facts.editedSinceItsSync = [&] { return editedSinceItsSync(rel, local); };
    facts.locallyGone = [&] { return mLedger.isLocallyGone(rel); };
    facts.keepsEditOverDeletion = [&] { return keepsEditOverDeletion(rel, item); };
    facts.isLastSyncedCopy = [&] { return isLastSyncedCopy(rel, item, refId); };
    facts.knowsNoServerRef = [&] { return knownServerRef(rel).isEmpty(); };
    facts.unchangedThroughRebuild = [&] { return unchangedThroughRebuild(rel, local); };
    // A copy this engine renamed itself is known by its content until the
    // listing brought the rename's new id.
    facts.isKnownServerCopy = [&] { return knownServerRef(rel) == refId || mServerMemory.isOwnRenamedCopy(rel, item); };
    facts.noticesOnTheirWay = [this] { return noticesOnTheirWay(); };
    switch (Reconciler::decide(facts)) {
    case Reconciler::OnFile::Nothing:
        return;
    case Reconciler::OnFile::RecordInSync:
        noteServerContent(rel, local, item, refId);
        return;
    case Reconciler::OnFile::KeepDeletion:
        mAwaitedVanished.remove(rel);
        return; // deleted or moved here; the server hears of it next
    case Reconciler::OnFile::FetchOverDeletion:
        // Deleted by path, the other computer's edit would go to the
        // account's trash. It comes back here instead.
        mAwaitedVanished.remove(rel);
        SyncTrace::daemon(QStringLiteral("%1 was deleted here and changed on another computer: the change is kept").arg(rel));
        mDownloads.insert(rel, item);
        return;
    case Reconciler::OnFile::AwaitVanished:
        // The listing is read again at the next pass; a burst of notices
        // takes the watcher a while, and one the kernel dropped is found by
        // the look after the listing.
        mAwaitedVanished.insert(rel);
        mDownloadsFailed = true;
        return;
    case Reconciler::OnFile::Fetch:
        mAwaitedVanished.remove(rel);
        mDownloads.insert(rel, item);
        return;
    }
}

bool MainSyncController::noticesOnTheirWay() const
{
    return mNoticesLost || (mWatcher && mWatching && !mWatcher->isCaughtUp());
}

bool MainSyncController::isLastSyncedCopy(const QString &relativePath, const QVariantMap &item, const QString &refId)
{
    const QString known = knownServerRef(relativePath);
    if (!refId.isEmpty() && !known.isEmpty())
        return known == refId;
    // A record built again from the first index knows no copy of its own
    // yet: the seal of the last sync tells whether the listed copy is the
    // one this computer synced (an edit made here since then goes up), or
    // another computer's newer one.
    if (known.isEmpty() && mIndex == 0 && !mServerMemory.knows(relativePath)) {
        const std::optional<SyncContentSeals::Seal> seal = mSeals.find(relativePath);
        const qint64 listedSeconds = SyncDateText::serverSeconds(item.value(QStringLiteral("mod_time")).toString());
        if (seal)
            return listedSeconds >= 0 && seal->size == item.value(QStringLiteral("size")).toLongLong()
                && seal->modifiedNs / 1000000000LL == listedSeconds;
    }
    // A rename gave the server's copy a new id but kept its version, which
    // every edit raises: where both are known they tell another computer's
    // edit of one size and second apart.
    const SyncServerMemory::ServerCopy copy = mServerMemory.find(relativePath) ? *mServerMemory.find(relativePath)
                                                                                : SyncServerMemory::ServerCopy();
    const qint64 listed = item.value(QStringLiteral("file_ver")).toLongLong();
    return SyncServerMemory::holdsServerContent(copy.state, item) && (copy.version <= 0 || listed <= 0 || listed == copy.version);
}

bool MainSyncController::isTakenForListedCopy(const QString &relativePath, const SyncFileRecord &local,
                                              const QVariantMap &item, const QString &refId)
{
    const QString known = knownServerRef(relativePath);
    if (!refId.isEmpty() && !known.isEmpty())
        return known == refId;
    // No id tells: a listing from the first index knows no copy yet, and a
    // change of the local file (sent, or cut by a kill before its id came
    // back) is taken for its own upload. A file unchanged since its last
    // sync is the listed copy only when the server still holds the version
    // synced; else it is fetched, which loses nothing, and a listed checksum
    // spares the transfer.
    return mRebuilding || isLastSyncedCopy(relativePath, item, refId) || locallyChanged(relativePath, local);
}

QString MainSyncController::knownServerRef(const QString &relativePath)
{
    if (const std::optional<QString> known = mServerMemory.knownRef(relativePath))
        return *known;
    // A row recorded before any upload (a walk of the folder) holds "NA":
    // it knows no server copy, so none can be another one.
    const QString stored =
        mDB.getSyncStateForFile(relativePath, mDatabaseFolder, mAccount.syncUser).value(QStringLiteral("ref_id")).toString();
    return stored == kNotAvailable ? QString() : stored;
}

void MainSyncController::applyServerFolders()
{
    int told = 0;
    for (const QVariant &entry : mListing.foldersFromServer()) {
        const QString rel = entry.toMap().value(QStringLiteral("fname")).toString().chopped(1);
        if (rel.isEmpty() || isUnselected(rel) || !makeServerFolder(rel))
            continue;
        if (++told <= kFolderNoticesPerListing)
            mStatus->showDesktopPushNotification(QStringLiteral("N1034||%1||added::%2").arg(noticeName(rel), rel));
        else
            SyncTrace::daemon(QStringLiteral("Folder added from the server: %1").arg(rel), false);
    }
    for (const QVariant &entry : mListing.deletedFoldersFromServer()) {
        const QString rel = entry.toMap().value(QStringLiteral("fname")).toString().chopped(1);
        if (isUnselected(rel) || !QFileInfo(full(rel)).isDir())
            continue;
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
    if (mWatcher && !top.isEmpty())
        mWatcher->watchTree(full(top));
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

QStringList MainSyncController::keepSameContentHere(const QHash<QString, QVariantMap> &items,
                                                   const QHash<QString, SyncFileRecord> &here)
{
    QHash<QString, SyncFileRecord> before;
    QStringList fullPaths;
    for (auto it = items.cbegin(); it != items.cend(); ++it) {
        const QString listed = it->value(QStringLiteral("chksum")).toString();
        const SyncFileRecord local = here.value(it.key());
        if (listed.isEmpty() || listed == kNotAvailable || !local.exists || local.isFolder
            || local.size != it->value(QStringLiteral("size")).toLongLong())
            continue;
        before.insert(it.key(), local);
        fullPaths.append(full(it.key()));
    }
    QStringList same;
    if (fullPaths.isEmpty())
        return same;
    const QHash<QString, QString> checksums = mDedup.checksumsOf(fullPaths);
    for (auto it = checksums.cbegin(); it != checksums.cend(); ++it) {
        const QVariantMap item = items.value(it.key());
        const SyncFileRecord now = SyncFileRecord::of(full(it.key()));
        // Written while the checksum was taken: the new content decides later.
        if (it.value() != item.value(QStringLiteral("chksum")).toString() || !now.sameState(before.value(it.key())))
            continue;
        SyncTrace::daemon(QStringLiteral("%1 holds the content of the server's newer copy: in sync, no conflict").arg(it.key()));
        noteServerContent(it.key(), now, item, item.value(QStringLiteral("ref_id")).toString());
        same.append(it.key());
    }
    return same;
}

void MainSyncController::takeBackFetchesCutShort()
{
    const QHash<QString, QVariantMap> left = mFetchLedger.left();
    if (left.isEmpty()) {
        mFetchLedger.end();
        return;
    }
    QHash<QString, SyncFileRecord> here;
    for (auto it = left.cbegin(); it != left.cend(); ++it)
        here.insert(it.key(), SyncFileRecord::of(full(it.key())));
    // The listing's checksum decides where it gave one; else the size and
    // the server's time, which the tool gives each file it fetches, tell
    // the fetched copy as they do when a run reports it.
    const QStringList same = keepSameContentHere(left, here);
    int taken = int(same.size());
    for (auto it = left.cbegin(); it != left.cend(); ++it) {
        const QString listed = it->value(QStringLiteral("chksum")).toString();
        const SyncFileRecord local = here.value(it.key());
        if (same.contains(it.key()) || (!listed.isEmpty() && listed != kNotAvailable) || !SyncServerMemory::holdsFetchedCopy(local, *it, false))
            continue;
        noteServerContent(it.key(), local, *it, it->value(QStringLiteral("ref_id")).toString());
        ++taken;
    }
    SyncTrace::daemon(QStringLiteral("%1 of %2 file(s) of a download cut short hold the copy fetched: in sync").arg(taken).arg(left.size()));
    writeSyncedRows();
    mSeals.flush();
    mFetchLedger.end();
}

bool MainSyncController::runDownloads()
{
    if (mDownloads.isEmpty()) {
        writeSyncedRows();
        mStatus->removeItemFromToolTipFor(QStringLiteral("Syncing Down")); // a notice's, with nothing to fetch
        return !mDownloadsFailed;
    }
    const QStringList paths = mDownloads.keys();
    // One look at each file before the run serves every question below: on a
    // run of many small files the looks cost more than the files.
    QHash<QString, SyncFileRecord> here;
    // What the notice calls updated rather than added.
    QSet<QString> existedBefore;
    for (const QString &rel : paths) {
        const SyncFileRecord local = SyncFileRecord::of(full(rel));
        here.insert(rel, local);
        if (local.exists)
            existedBefore.insert(rel);
    }
    for (const QString &rel : keepSameContentHere(mDownloads, here))
        mDownloads.remove(rel);
    // A local file changed since its last sync is set aside, never replaced:
    // kept in the cache, and in sight beside the server's copy.
    for (const QString &rel : mDownloads.keys()) {
        const SyncFileRecord local = here.value(rel);
        if (local.exists && !local.isFolder && locallyChanged(rel, local)) {
            const QString placed = moveToCacheWithoutDate(rel);
            if (placed.isEmpty()) {
                SyncTrace::daemon(QStringLiteral("%1 could not be set aside; its download waits").arg(rel));
                mDownloads.remove(rel);
                mDownloadsFailed = true;
            } else {
                mLedger.markDirty(rel, false);
                placeConflictCopy(rel, placed, true);
            }
        }
        if (local.exists && local.isFolder) {
            mDownloads.remove(rel);
            mDownloadsFailed = true;
        }
    }
    // The tool writes each file by its path: one whose way in the sync
    // folder passes a link (or that is a link itself) would be written
    // wherever the link points, so it is not fetched.
    for (const QString &rel : mDownloads.keys()) {
        if (!mTree.isPlainWay(rel)) {
            SyncTrace::daemon(QStringLiteral("%1 is not downloaded: a link in the sync folder lies on its way").arg(rel));
            mDownloads.remove(rel);
        }
    }
    // On disk before the tool puts a file in place: a kill before this run's
    // record is written must not leave the files taken for new ones. Where
    // the list cannot be written (a full disk), the downloads wait for a
    // pass that can write it, as a download that cannot be set aside waits.
    const bool unrecorded = !mDownloads.isEmpty() && !mFetchLedger.begin(mDownloads);
    if (unrecorded) {
        SyncTrace::daemon(QStringLiteral("%1 download(s) wait: the list of downloads under way could not be written")
                              .arg(mDownloads.size()));
        mDownloads.clear();
        mDownloadsFailed = true;
    }
    const QStringList wanted = mDownloads.keys();
    QSet<QString> folders;
    for (const QString &rel : wanted)
        folders.insert(QFileInfo(rel).path());
    for (const QString &folder : std::as_const(folders))
        makeServerFolder(folder);
    mExcluded.setFilesRestoring(QSet<QString>(wanted.cbegin(), wanted.cend()));
    // A file set aside earlier (a folder left out and selected again, a
    // deletion undone) comes back from the cache instead of over the network.
    const QStringList cached = cacheEntries();
    for (const QString &rel : wanted) {
        if (!cached.isEmpty() && !QFileInfo::exists(full(rel)) && !QFileInfo(full(rel)).isSymLink())
            moveFromCache(rel, mDownloads.value(rel), cached);
    }
    SyncTrace::daemon(QStringLiteral("Sync down of %1 file(s) started").arg(wanted.size()));
    if (!wanted.isEmpty())
        mStatus->setMonitorToolTip(QStringLiteral("Performing Sync Down..."));
    startProgress(false, wanted);
    if (!wanted.isEmpty())
        mRestoreSessionFilePath = mSessionLog.startSessionLog(false);
    mSyncedDown.clear();
    // A download waiting for its retry that the listing no longer asks for
    // is not wanted any more.
    if (wanted.isEmpty() && !unrecorded)
        mDownload.forgetDueRetries();
    const StovaBackupManager::Outcome outcome = wanted.isEmpty() ? StovaBackupManager::Outcome::Done
                                                                 : startDownload(wanted);
    if (!wanted.isEmpty())
        mSessionLog.endSessionLog(mRestoreSessionFilePath, false, int(mSyncedDown.size()));
    tellDownloaded(existedBefore);
    mProgress.ResetCumulativeCountVariablesForRestore();
    if (!wanted.isEmpty())
        reportTransferEnd(mDownload, outcome);
    mExcluded.setFilesRestoring({});
    writeSyncedRows();
    mSeals.flush();
    mFetchLedger.end();
    mQueues->writeResultsSoon();
    // Deleted by the user while the run went on, and not brought back by it.
    const QSet<QString> gone = mLedger.takeGoneWhileRestoring();
    for (const QString &rel : std::as_const(gone)) {
        if (!QFileInfo::exists(full(rel)))
            sendLocalDeletion(rel);
    }
    // A file changed while its download ran (after the tool put it in place)
    // is the user's: it goes up.
    for (const QString &rel : wanted) {
        const SyncFileRecord now = SyncFileRecord::of(full(rel));
        if (now.exists && !SyncServerMemory::holdsFetchedCopy(now, mDownloads.value(rel), false))
            handleFileChange(full(rel));
    }
    if (outcome != StovaBackupManager::Outcome::Done) {
        SyncTrace::daemon(QStringLiteral("Sync down ended: %1").arg(mDownload.lastError()));
        QSet<QString> folders;
        for (const QString &rel : wanted)
            folders.insert(QFileInfo(full(rel)).path());
        deleteHalfRestoredFiles(folders.values(), false);
        removeFoldersOfMissedDownloads(wanted);
    }
    const bool allHere = outcome == StovaBackupManager::Outcome::Done && !mDownloadsFailed;
    mDownloads.clear();
    return allHere;
}

StovaBackupManager::Outcome MainSyncController::startDownload(const QStringList &paths)
{
    QList<std::pair<QString, qint64>> sizes;
    for (const QString &rel : paths)
        sizes.append({rel, mDownloads.value(rel).value(QStringLiteral("size")).toLongLong()});
    qint64 splitPoint = 0;
    const QStringList ordered = splitArraySizeWise(sizes, &splitPoint);
    mDownload.setSplitPoint(splitPoint);
    const StovaBackupManager::Outcome outcome = mDownload.start(ordered);
    askServerAddressAgain();
    return outcome;
}

QStringList MainSyncController::splitArraySizeWise(const QList<std::pair<QString, qint64>> &sizes, qint64 *splitPoint)
{
    QStringList groups[2];
    qint64 totals[2] = {0, 0};
    for (const auto &[path, size] : sizes) {
        const int group = totals[1] > totals[0] ? 0 : 1;
        groups[group].append(path);
        totals[group] += size;
    }
    *splitPoint = groups[0].size();
    return groups[0] + groups[1];
}

void MainSyncController::operationDidReceiveData(const QString &relativePath, const QString &version,
                                                 const QString &refId, bool inSync)
{
    const SyncFileRecord now = SyncFileRecord::of(full(relativePath));
    if (mDownload.isRunning()) {
        const QVariantMap item = mDownloads.value(relativePath);
        if (!SyncServerMemory::holdsFetchedCopy(now, item, inSync)) {
            // Changed, or renamed, since the tool wrote it: an edit of the
            // copy fetched, which goes up after the run. Its upload must
            // still know the server copy it follows, or it cannot tell that
            // the path went away (renamed) or was replaced on the server
            // meanwhile; and once the user's rename has moved that copy on
            // the server (with a new id), the echo of the rename is known as
            // this copy by what the listing said of it.
            mServerMemory.remember(relativePath, {item.value(QStringLiteral("ref_id"), refId).toString(), listedState(item),
                                                item.value(QStringLiteral("file_ver")).toLongLong(), false});
            return;
        }
        mExcluded.addToAvoidBackup(relativePath, now);
        noteServerContent(relativePath, now, item, refId);
        mSyncedDown.append(relativePath);
        mSessionLog.logSessionFile(mRestoreSessionFilePath, false, relativePath, now.size);
        mSummary.setRecentlyModifiedItems(relativePath, QStringLiteral(" - Synced down"));
        return;
    }
    if (!now.exists)
        return;
    const SyncFileRecord started = mUploadStartState.value(relativePath);
    // A file the server held already ("in sync") was not sent.
    if (!inSync) {
        ++mSyncedUpCount;
        mSessionLog.logSessionFile(mBackupSessionFilePath, true, relativePath, started.size);
        mSummary.setRecentlyModifiedItems(relativePath, QStringLiteral(" - Synced up"));
        mThumbnails->add(relativePath);
        if (mVideoCalls)
            mVideoCalls->addFiles(relativePath);
    }
    // The id goes with the result: recorded alone, it would mark an edit
    // made during the upload as sent.
    mQueues->addTransferredFile(relativePath, started, refId, version);
    if (now.sameState(started)) {
        mLedger.markDirty(relativePath, false);
        noteSynced(relativePath, started, &now);
    }
    // Each upload of a path is the next version of it: a gap means another
    // computer's copy came between this engine's last sync and this upload,
    // and a version that starts again means the path had gone from the
    // server (renamed or deleted there) before the upload re-made it.
    const qint64 known = mServerMemory.knownVersion(relativePath);
    const qint64 stored = version.toLongLong();
    // Kept until the run ends: writing the trace per file of a run of many
    // small files cost more than sending them.
    SyncTrace::daemon(QStringLiteral("%1 is version %2 on the server (%3)")
                          .arg(relativePath)
                          .arg(stored)
                          .arg(known > 0 ? QStringLiteral("after %1").arg(known) : QStringLiteral("first seen")),
                      false);
    if (!inSync && known > 0 && stored > known + 1) {
        SyncTrace::daemon(QStringLiteral("The upload of %1 replaced version %2, which this computer had not seen")
                              .arg(relativePath).arg(stored - 1));
        mConflictKeeper.noteOverwritten(relativePath, stored - 1);
    } else if (!inSync && known > 0 && stored > 0 && stored <= known) {
        SyncTrace::daemon(QStringLiteral("The upload of %1 found it gone from the server").arg(relativePath));
        mStrayUploads.insert(relativePath);
    }
    mServerMemory.remember(relativePath, {refId, started, stored, false});
}

void MainSyncController::startProgress(bool upload, const QStringList &paths)
{
    qint64 bytes = 0;
    for (const QString &rel : paths)
        bytes += upload ? mUploadStartState.value(rel).size : mDownloads.value(rel).value(QStringLiteral("size")).toLongLong();
    if (upload) {
        mProgress.SetTotalBackupCount(paths.size());
        mProgress.SetTotalBackupSize(bytes);
        mProgress.ResetNecessaryVariablesForBackup();
        mProgress.SetQueriedForBackup(true);
    } else {
        mProgress.SetTotalRestoreCount(paths.size());
        mProgress.SetTotalRestoreSize(bytes);
        mDownload.setTotalRestoreSize({bytes});
        mProgress.ResetNecessaryVariablesForRestore();
        mProgress.SetQueriedForRestore(true);
    }
    mProgress.setRunStart(upload, QDateTime::currentMSecsSinceEpoch() / 1000.0);
}

void MainSyncController::operationDidReceiveProgress(const QVariantMap &record)
{
    const int kind = mDownload.isRunning() ? SyncTransferProgress::Download : SyncTransferProgress::Upload;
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
    if (mDownload.isRunning())
        mDownloadsFailed = true;
}

void MainSyncController::removeSfErrorFileFromDb(const QString &relativePath, const QString &reason)
{
    // Only the sync folder's own uploads: a refused download is listed
    // again, and out-of-box files keep their own queue.
    if (!mUpload.isRunning())
        return;
    const SyncFileRecord state = mUploadStartState.contains(relativePath) ? mUploadStartState.value(relativePath)
                                                                           : SyncFileRecord::ofEntry(full(relativePath));
    if (mRefusals.refuse(relativePath, state, reason))
        SyncTrace::daemon(QStringLiteral("%1 left the upload queue: the server refused it (%2); it goes up again once it changes")
                              .arg(relativePath, reason));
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
    getLoginDetailForKavoraSyncUser();
}

void MainSyncController::listingDidFailWithError(const QString &message)
{
    SyncTrace::daemon(QStringLiteral("Listing error (listingDidFailWithError) Error = %1").arg(message));
    reactToAccountError(message);
    // A lost connection is told once, not at every listing until it is back.
    if (message.startsWith(QLatin1String("kvstova: failed to connect")) && !mConnectionLostTold) {
        mConnectionLostTold = true;
        mStatus->showDesktopPushNotification(QStringLiteral("N1030"));
    }
}

void MainSyncController::runServerEvents()
{
    // What this pass puts back waits for the next one.
    const KVSDBSyncInputManger::QuietAdds quiet;
    // Renames marked before this point whose events were already in the
    // files: if the files hold nothing now, they were sent or set aside. A
    // rename still in memory, or marked after, keeps holding its uploads
    // back; an upload sent before its folder's rename would take the new
    // name on the server and turn the rename into a deletion.
    const QSet<QString> published = mLedger.pendingRenamesIf([this] { return !mQueues->daemonEventsUnpublished(); });
    const QVariantMap sets = mQueues->parseEventsToGetEventSets();
    if (sets.isEmpty()) {
        mLedger.renamesSent(published);
        return;
    }
    const QString kind = sets.firstKey();
    const QVariantList entries = sets.first().toList();
    if (kind == QLatin1String("rename") && AreAllToBeExcluded(entries)) {
        SyncTrace::daemon(QStringLiteral("%1 rename(s) of lock files only: not sent").arg(entries.size()));
        mQueues->deleteFileFor(QStringLiteral("daemoneventpath"), true);
        return;
    }
    QStringList deleted;
    if (kind == QLatin1String("delete")) {
        for (const QVariant &entry : entries)
            deleted.append(entry.toString());
    }
    const QString activity = kind != QLatin1String("delete") ? QStringLiteral("Renaming file(s)...")
                             : AreAllToBeExcludedDelete(deleted) ? QStringLiteral("T1016")
                                                                 : QStringLiteral("Deleting file(s)...");
    mStatus->setMonitorToolTip(activity);
    if (kind == QLatin1String("delete")) {
        QStringList paths = deleted;
        // A user's deletion waits for the next pass's listing; the engine's
        // own (an old name that went up anew) go at once.
        if (!mListedThisPass && mLedger.deletionsWaiting()) {
            for (const QString &path : std::as_const(paths))
                mQueues->addDeleteFiles(path);
            mQueues->deleteFileFor(QStringLiteral("daemoneventpath"), true);
            mStatus->removeItemFromToolTipFor(activity);
            return;
        }
        if (!lookBeforeDeleting(paths)) {
            SyncTrace::daemon(QStringLiteral("The server could not be listed before deleting; the deletions wait"));
            for (const QString &path : std::as_const(paths))
                mQueues->addDeleteFiles(path);
            mQueues->deleteFileFor(QStringLiteral("daemoneventpath"), true);
            mStatus->removeItemFromToolTipFor(activity);
            return;
        }
        paths = mLedger.deletionsToSend(paths);
        const StovaRenameDeleteController::DeleteResult result =
            paths.isEmpty() ? StovaRenameDeleteController::DeleteResult() : mRenameDelete.remove(paths);
        requestQuota(true);
        reactToAccountError(result.error);
        if (!result.error.isEmpty()) {
            SyncTrace::daemon(QStringLiteral("Delete failed, kept for the next pass: %1").arg(result.error));
            for (const QString &path : std::as_const(paths))
                mQueues->addDeleteFiles(path);
        } else if (!paths.isEmpty()) {
            for (const QString &path : std::as_const(paths)) {
                mLedger.setLocallyGone(path, false);
                mLedger.forgetDeletedCopy(path);
            }
            startPushing(mAccount.syncUser, QStringLiteral("1003"), QStringLiteral("Deleted Successfully"));
            putBackCopiesLandedMeanwhile(paths);
            runDedupListing();
        }
        // Sent, or fetched back for another computer's change: none waits.
        if (result.error.isEmpty())
            mDBManager->deleteRcordFromRDDBFor(deleted);
    } else if (kind == QLatin1String("rename")) {
        QList<StovaRenameDeleteController::Pair> pairs;
        for (const QVariant &entry : entries) {
            const QVariantMap record = entry.toMap();
            pairs.append({record.value(QStringLiteral("OriginalPath")).toString(),
                          record.value(QStringLiteral("RenamedPath")).toString()});
        }
        const StovaRenameDeleteController::RenameResult result = mRenameDelete.rename(pairs);
        reactToAccountError(result.error);
        const bool replaced = !result.error.isEmpty() && deleteAndBackupOnRenameAbrutFailure(result.error, pairs);
        if (!result.error.isEmpty() && !replaced) {
            SyncTrace::daemon(QStringLiteral("Rename failed, kept for the next pass: %1").arg(result.error));
            for (const StovaRenameDeleteController::Pair &pair : std::as_const(pairs))
                mQueues->addRenamedFiles({{QStringLiteral("OriginalPath"), pair.first},
                                          {QStringLiteral("RenamedPath"), pair.second}});
        }
        // Done, or replaced by uploads and deletions: the uploads it held
        // back may go.
        if (result.error.isEmpty() || replaced) {
            QStringList done;
            for (const StovaRenameDeleteController::Pair &pair : std::as_const(pairs)) {
                mLedger.setLocallyGone(pair.first, false);
                mLedger.renameSent(pair.second);
                done.append(pair.first);
            }
            mDBManager->deleteRcordFromRDDBFor(done);
        }
        for (const StovaRenameDeleteController::Pair &pair : std::as_const(result.renamed))
            mServerMemory.move(pair.first, pair.second);
        if (!result.renamed.isEmpty())
            startPushing(mAccount.syncUser, QStringLiteral("1005"),
                         result.taken.isEmpty() && result.failed.isEmpty() ? QStringLiteral("Collective rename success")
                                                                          : QStringLiteral("Collective rename - partial success"));
        // What the server could not rename goes up under its new name; the old name goes.
        for (const StovaRenameDeleteController::Pair &pair : result.taken + result.failed)
            uploadUnderNewName(pair, false);
    }
    mQueues->deleteFileFor(QStringLiteral("daemoneventpath"), true);
    mStatus->removeItemFromToolTipFor(activity);
}

void MainSyncController::uploadUnderNewName(const StovaRenameDeleteController::Pair &pair, bool cutOff)
{
    // The previews of an image are the engine's own and follow the image.
    static const QStringList previews = {QStringLiteral("_THINT"), QStringLiteral("_THSML"), QStringLiteral("_THTIN"),
                                         QStringLiteral("_THVID")};
    const auto upload = [&](const QString &path) {
        if (std::any_of(previews.cbegin(), previews.cend(), [&](const QString &end) { return path.endsWith(end); }))
            return;
        if (!cutOff) {
            mDBManager->addFileToBackup(path);
            return;
        }
        // The watcher's rename moved the file's row to the new name as
        // synced: not on the server under that name yet.
        mLedger.forgetSyncedState(relative(path));
        mLedger.markDirty(relative(path), true);
        handleFileChange(path);
    };
    if (QFileInfo(full(pair.second)).isFile())
        upload(full(pair.second));
    QDirIterator it(full(pair.second), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        upload(it.next());
    mQueues->addDeleteFiles(pair.first);
}

namespace {
bool isLockFileName(const QString &path)
{
    const QString name = path.endsWith(QLatin1Char('/')) ? QString() : QFileInfo(path).fileName();
    return name.startsWith(QLatin1String("~$"));
}
} // namespace

bool MainSyncController::AreAllToBeExcluded(const QVariantList &renameRecords)
{
    return std::all_of(renameRecords.cbegin(), renameRecords.cend(), [](const QVariant &entry) {
        const QVariantMap record = entry.toMap();
        return isLockFileName(record.value(QStringLiteral("OriginalPath")).toString())
            && isLockFileName(record.value(QStringLiteral("RenamedPath")).toString());
    });
}

bool MainSyncController::AreAllToBeExcludedDelete(const QStringList &paths)
{
    return std::none_of(paths.cbegin(), paths.cend(), [](const QString &path) {
        return !isLockFileName(path) && (path.endsWith(QLatin1Char('/')) || !QFileInfo(path).suffix().isEmpty());
    });
}

bool MainSyncController::isAbruptNetworkError(const QString &error)
{
    static const QStringList cutOff = {QStringLiteral("connection unexpectedly closed"), QStringLiteral("reset by peer"),
                                       QStringLiteral("timed out"), QStringLiteral("kvstova error: timeout"),
                                       QStringLiteral("error in kvstova protocol data stream")};
    return std::any_of(cutOff.cbegin(), cutOff.cend(), [&](const QString &text) { return error.contains(text); });
}

bool MainSyncController::deleteAndBackupOnRenameAbrutFailure(const QString &error,
                                                             const QList<StovaRenameDeleteController::Pair> &pairs)
{
    if (!isAbruptNetworkError(error))
        return false;
    QStringList shown;
    for (const StovaRenameDeleteController::Pair &pair : pairs) {
        uploadUnderNewName(pair, true);
        for (QString folder = pair.second; folder.size() > 1 && folder.startsWith(QLatin1Char('/')); folder = QFileInfo(folder).path()) {
            if (!shown.contains(full(folder)))
                shown.append(full(folder));
        }
    }
    SyncTrace::daemon(QStringLiteral("Sending RemoveFromRenameSet from deleteAndBackupOnRenameAbruptFailure=%1\n")
                          .arg(shown.join(QLatin1Char(','))));
    if (mFinderSender)
        mFinderSender(shown, kRemoveFromRenameSet);
    return true;
}

bool MainSyncController::lookBeforeDeleting(const QStringList &paths)
{
    // From the newest row this engine listed: what came after it, this
    // engine has not seen.
    if (!mDeletionLook.lookBefore(std::max(mIndex, mListing.latestIndex())))
        return false;
    bool overruled = false;
    for (const QVariantMap &item : mDeletionLook.presentAt(paths)) {
        const QString path = item.value(QStringLiteral("fname")).toString();
        if (!keepsEditOverDeletion(path, item))
            continue;
        SyncTrace::daemon(QStringLiteral("%1 got a copy from another computer just before its deletion: the copy is kept").arg(path));
        overruled = true;
    }
    // The kept copies come down at the next pass's listing.
    if (overruled)
        mNoticeArrived = true;
    return true;
}

void MainSyncController::putBackCopiesLandedMeanwhile(const QStringList &paths)
{
    // A copy newer than the look before was never seen here, and the
    // deletion took it by its path.
    if (!mDeletionLook.lookAfter()) {
        SyncTrace::daemon(QStringLiteral("The server could not be listed after deleting; copies that landed meanwhile stay in the trash"));
        return;
    }
    const QStringList back = mDeletionLook.landedSinceLookBefore(paths);
    if (back.isEmpty())
        return;
    const StovaRenameDeleteController::DeleteResult result = mRenameDelete.putBack(back);
    for (const QString &path : std::as_const(result.deleted))
        SyncTrace::daemon(QStringLiteral("%1 landed from another computer as it was deleted here: put back from the trash").arg(path));
    if (!result.error.isEmpty())
        SyncTrace::daemon(QStringLiteral("Putting back from the trash failed: %1").arg(result.error));
    // The copies put back come down at the next pass's listing.
    mNoticeArrived = true;
}

bool MainSyncController::sendMessageToFinder(const QStringList &folders) const
{
    // Many folders at once are a bulk change the file manager finds by itself.
    if (folders.isEmpty() || folders.size() > 9)
        return false;
    QStringList syncList;
    for (const QString &rel : folders) {
        for (QString folder = rel; folder.size() > 1 && folder.startsWith(QLatin1Char('/')); folder = QFileInfo(folder).path()) {
            if (!syncList.contains(full(folder)))
                syncList.append(full(folder));
        }
    }
    SyncTrace::daemon(QStringLiteral("Insync sending message to finder writing to downloads commented4."), false);
    return DistributedNotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("FilessyncListGot"), QString(), {{QStringLiteral("syncList"), syncList}});
}

void MainSyncController::runCreateFolders()
{
    const KVSDBSyncInputManger::QuietAdds quiet;
    const QStringList folders = mQueues->readFileFor(QStringLiteral("6")).toStringList();
    if (!folders.isEmpty())
        mStatus->setMonitorToolTip(QStringLiteral("Creating Folder..."));
    sendMessageToFinder(folders);
    for (const QString &rel : folders) {
        QString error;
        if (!QFileInfo(full(rel)).isDir())
            continue;
        if (mCreateDir.startCraeteDir(rel, &error)) {
            SyncTrace::daemon(QStringLiteral("Created Folder Successfully: %1").arg(rel));
            startPushing(mAccount.syncUser, QStringLiteral("1008"), QStringLiteral("Created Folder Successfully"));
        } else {
            SyncTrace::daemon(QStringLiteral("Create folder %1 failed: %2").arg(rel, error));
            reactToAccountError(error);
            if (StovaBackupManager::isConnectionError(error))
                mQueues->addDirectory(rel);
        }
    }
    mQueues->deleteFileFor(QStringLiteral("6"), true);
    if (!folders.isEmpty())
        mStatus->removeItemFromToolTipFor(QStringLiteral("Creating Folder..."));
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
    static const QHash<int, QString> accountCodes = {{StovaBackupManager::Maintenance, QStringLiteral("T1017")},
                                                     {StovaBackupManager::AccountEnded, QStringLiteral("T1018")},
                                                     {StovaBackupManager::Blocked, QStringLiteral("T1022")}};
    if (outcome == StovaBackupManager::Outcome::Failed && accountCodes.contains(runner.errorCode()))
        mStatus->setMonitorToolTip(accountCodes.value(runner.errorCode()));
    if (outcome != StovaBackupManager::Outcome::Failed)
        return;
    switch (SyncAccountReactions::toTransferError(runner.errorCode())) {
    case SyncAccountReactions::Reaction::WaitForAccount:
        HandleAccountUnderMaintainence();
        break;
    case SyncAccountReactions::Reaction::AccountCancelled:
        accountCancelledFromWeb();
        break;
    case SyncAccountReactions::Reaction::PasswordChanged:
        passwordChangedFromWeb();
        break;
    case SyncAccountReactions::Reaction::None:
        break;
    }
}

// ---- the account's own state

void MainSyncController::reactToAccountError(const QString &text)
{
    const SyncAccountReactions::Reaction reaction = SyncAccountReactions::toErrorText(text);
    if (reaction == SyncAccountReactions::Reaction::PasswordChanged)
        passwordChangedFromWeb();
    else if (reaction == SyncAccountReactions::Reaction::AccountCancelled)
        accountCancelledFromWeb();
}

void MainSyncController::passwordChangedFromWeb()
{
    SyncTrace::daemon(QStringLiteral("The password of %1 was changed on the web").arg(mAccount.syncUser));
    disableSync(QString(), QStringLiteral("N1012"), {kPasswordChanged}, QString());
}

void MainSyncController::accountCancelledFromWeb()
{
    SyncTrace::daemon(QStringLiteral("The account has been cancelld so sending unlink message to monitor"));
    disableSync(QStringLiteral("T1018"), QStringLiteral("N1023"), {kComputerUnlinked},
                QStringLiteral("The account has been cancelled"));
}

void MainSyncController::HandleAccountUnderMaintainence()
{
    if (!mAccountReactions.beginWait(false))
        return;
    SyncTrace::daemon(QStringLiteral("Account under maintenance: sync rests %1 ms, then asks for the account details again")
                          .arg(mTiming.maintenanceWaitMs));
    QTimer::singleShot(mTiming.maintenanceWaitMs, this, [this] { getLoginDetailForKavoraSyncUser(); });
}

void MainSyncController::PerformLoginAgainDueToAccountMaintanence()
{
    SyncTrace::daemon(QStringLiteral("## sPerformLoginAgainDueToAccountMaintanence called"));
    if (!mAccountReactions.beginWait(true))
        return;
    // Once the listing under way has ended.
    QMetaObject::invokeMethod(this, [this] { getLoginDetailForKavoraSyncUser(); }, Qt::QueuedConnection);
}

void MainSyncController::getLoginDetailForKavoraSyncUser()
{
    SyncTrace::daemon(QStringLiteral("getLoginDetailForKavoraSyncUser called for %1").arg(mAccount.syncUser));
    const QVariantMap reply = mDetailsRequester ? mDetailsRequester() : QVariantMap();
    if (SyncServerDetails::usable(reply)) {
        didScriptControllerFinishedSuccessfully(reply);
        return;
    }
    // No retry at once: sync rests once more before it tries the account again.
    SyncTrace::daemon(QStringLiteral("No account details came; sync goes on after the maintenance wait"));
    QTimer::singleShot(mTiming.maintenanceWaitMs, this, [this] { mAccountReactions.endWait(); });
}

void MainSyncController::didScriptControllerFinishedSuccessfully(const QVariantMap &result)
{
    if (mSyncDisabled
        || !SyncServerDetails::store(result, mPaths.pathForApplicationFile(26), mPaths.pathForApplicationFile(24))) {
        SyncTrace::daemon(QStringLiteral("The account details could not be stored"));
        mAccountReactions.endWait();
        return;
    }
    // The runners take the server from now on (the quota's on its own thread).
    mAccount.user.setStovaServerIP(result.value(QStringLiteral("stovasrvr")).toString().trimmed());
    for (User *user : {&mListing.userInfo(), &mUpload.userInfo(), &mDownload.userInfo(), &mRenameDelete.userInfo(),
                       &mCreateDir.userInfo(), &mVersionFetch.userInfo(), &mOBUpload.userInfo(),
                       &mThumbnails->userInfo(), &mRefIdListing.listing().userInfo()})
        setUpRunner(*user);
    mQuota.setUser(mAccount.user);
    if (mAccountReactions.detailsIn()) {
        QTimer::singleShot(mTiming.restartWaitMs, this, [this] {
            SyncTrace::daemon(QStringLiteral("setupConnectionForURL: new login details updated so restarting damon "));
            if (mRestart)
                mRestart();
        });
        return;
    }
    SyncTrace::daemon(QStringLiteral("setupConnectionForURL: new login details updated so calling query main DB"));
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
    for (StovaBackupManager *upload : {&mUpload, &mOBUpload})
        upload->setBandwidthThrottleValue(QStringLiteral("-1"));
    // A cancelled download or listing is listed again after the resume: the
    // index moves only once a listing's files are all here.
    mDownload.CancelBackupProcess();
    mListing.cancel();
    mRefIdListing.listing().cancel();
    mSearch.cancelSearch();
}

void MainSyncController::ResumeSync()
{
    SyncTrace::daemon(QStringLiteral("ResumeSync called"));
    mPaused = false;
    for (StovaBackupManager *upload : {&mUpload, &mOBUpload})
        setBandWidthThrottleForObject(upload);
}

void MainSyncController::startQuotaThread()
{
    mQuota.setFreeSpaceFile(mPaths.pathForApplicationFile(141));
    mQuota.start({[this](const QString &used, const QString &total) {
                      // Stored on the cycle's thread, which also removes the sync
                      // details when sync ends: a reading never writes them back
                      // after that.
                      QMetaObject::invokeMethod(this, [this, used, total] { updateQuotaDetails(used, total); });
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

void MainSyncController::updateQuotaDetails(const QString &used, const QString &total)
{
    const QString details = mPaths.pathForApplicationFile(26);
    const QString login = mPaths.pathForApplicationFile(24);
    const bool evaluate = !mSyncDisabled && QFileInfo::exists(details);
    QVariantMap stored;
    // Read after every transfer run and mostly the same: an unchanged
    // reading is not written again (each write waits for the disk).
    bool looked = false;
    bool changed = false;
    const auto addReading = [&](QVariantMap &map) {
        looked = true;
        changed = map.value(QStringLiteral("USEDQUOTASIZE")) != used || map.value(QStringLiteral("TOTALQUOTASIZE")) != total;
        map.insert(QStringLiteral("USEDQUOTASIZE"), used);
        map.insert(QStringLiteral("TOTALQUOTASIZE"), total);
        stored = map;
        return true;
    };
    // The application writes the sync details too: the reading goes in under
    // the lock both take, so neither loses the other's change.
    QString error;
    bool read = false;
    if (evaluate) {
        read = LockedPropertyList::update(
                   details,
                   [&](QVariantMap &map) {
                       addReading(map);
                       return changed;
                   },
                   &error)
            || (looked && !changed);
    } else {
        QVariantMap fromLogin = PropertyList::readFile(login, &error).toMap();
        read = QFileInfo::exists(login) && error.isEmpty() && addReading(fromLogin);
    }
    if (!read) {
        answerRecalculation();
        return;
    }
    QDir().mkpath(QFileInfo(login).path());
    if (changed || PropertyList::readFile(login).toMap() != stored)
        PropertyList::writeFile(login, stored);
    answerRecalculation();
    // Beside the account's reading, what this computer's sync folder makes
    // of it: a large gap is files of other computers or out of sync here.
    SyncTrace::daemon(QStringLiteral("Quota read: %1 of %2 byte(s) used; the sync database's rows hold %3 byte(s)")
                          .arg(used, total)
                          .arg(qint64(mDB.usedQuotaForUser(mDatabaseFolder, mAccount.syncUser))));
    const qint64 usedBytes = std::max<qint64>(0, used.toLongLong());
    const qint64 totalBytes = std::max<qint64>(0, total.toLongLong());
    if (!evaluate || totalBytes <= 0)
        return;
    if (qRound64(double(usedBytes) * 100.0 / double(totalBytes)) >= 100) {
        SyncTrace::daemon(QStringLiteral("Quota is full"));
        mSyncQuotaFull = true;
        mStatus->setQuotaFull(true);
        mStatus->sendCurrentSyncStatus();
    } else if (mSyncQuotaFull) {
        SyncTrace::daemon(QStringLiteral("Quota was full now not"));
        mSyncQuotaFull = false;
        mStatus->setQuotaFull(false);
    }
}

void MainSyncController::reportComputerUnlinked()
{
    SyncTrace::daemon(QStringLiteral("Device is unlinked state got from script"));
    mStatus->setMonitorToolTip(QStringLiteral("T1019"));
    mStatus->showDesktopPushNotification(QStringLiteral("N1022"));
    if (!mMonitorSender)
        return;
    mMonitorSender(QStringLiteral("This computer is no longer linked to Devar Ereze"), 501);
    mMonitorSender(QStringLiteral("Device is in Unlinked State"), kComputerUnlinked);
}

void MainSyncController::cancelAllSyncOperations()
{
    mDownload.CancelBackupProcess();
    mUpload.CancelBackupProcess();
    mOBUpload.CancelBackupProcess();
    mListing.cancel();
    mRefIdListing.listing().cancel();
    mSearch.cancelSearch();
}

void MainSyncController::ReinitializeSync()
{
    SyncTrace::daemon(QStringLiteral("ReinitializeSync called for %1").arg(mAccount.syncUser));
    QFile::remove(mPaths.pathForApplicationFile(138));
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
    mSelectedAgain.clear();
    mDownloads.clear();
    // The next pass lists everything the account holds.
    saveIndex(0);
    mLastListingMs = -1;
    if (!QFileInfo(mAccount.syncRoot).isDir())
        return;
    SyncTrace::daemon(QStringLiteral("Folder Enumuration called new func"));
    walk(mAccount.syncRoot, false);
    queueEmptyFolders(mAccount.syncRoot);
}

void MainSyncController::selectiveSyncModefied()
{
    mSelectiveChanged = true;
}

QStringList MainSyncController::getSelectiveSyncList() const
{
    QStringList folders;
    for (const QString &folder : mSelective.folders())
        folders.append(full(folder));
    return folders;
}

void MainSyncController::applySelectiveSync()
{
    const QSet<QString> before = mSelective.folders();
    const QSet<QString> now = SelectiveSyncSet::unselectedFolders(mSelectiveFile.path());
    if (now == before)
        return;
    SyncTrace::daemon(QStringLiteral("selectiveSyncModefied sArray:%1 sSyncSet:%2")
                          .arg(QStringList(now.cbegin(), now.cend()).join(QLatin1Char(',')),
                               QStringList(before.cbegin(), before.cend()).join(QLatin1Char(','))));
    mStatus->setMonitorToolTip(QStringLiteral("T1014"));
    const QSet<QString> selectedAgain = before - now;
    // Moved aside while still left out, so the watcher passes the move over.
    for (const QString &folder : selectedAgain)
        moveAsideSelectedAgain(folder);
    mSelective.setFolders(now);
    for (const QString &folder : now - before)
        takeAwayUnselectedFolder(folder);
    for (auto it = mSelectedAgain.begin(); it != mSelectedAgain.end();)
        it = isUnselected(*it) ? mSelectedAgain.erase(it) : std::next(it);
    if (!selectedAgain.isEmpty()) {
        mSelectedAgain.unite(selectedAgain);
        mLastListingMs = -1;
    }
    mStatus->removeItemFromToolTipFor(QStringLiteral("T1014"));
}

void MainSyncController::takeAwayUnselectedFolder(const QString &relativeFolder)
{
    const QString below = relativeFolder + QLatin1Char('/');
    double total = 0;
    QStringList rows;
    for (const QString &rel : mDB.SelectAllBackedUpFilesFrom(mDatabaseFolder, mAccount.syncUser, &total)) {
        if (rel.startsWith(below))
            rows.append(rel);
    }
    // Files that wait for upload stay on disk; what the account holds goes
    // into the cache (never deleted).
    QStringList synced;
    bool waiting = false;
    QDirIterator it(full(relativeFolder), QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = relative(path);
        if (ExcludedFilesCollections::isExcluded(path))
            continue;
        if (locallyChanged(rel, SyncFileRecord::of(path)))
            waiting = true;
        else
            synced.append(rel);
    }
    qint64 recorded = 0;
    const double recordedBytes = mDB.getFolderSize(mDatabaseFolder, relativeFolder, &recorded, mAccount.syncUser);
    SyncTrace::daemon(QStringLiteral("%1 left out of sync: %2 synced file(s) go to the cache%3 (%4 row(s) of %5 byte(s) leave the database)")
                          .arg(relativeFolder)
                          .arg(synced.size())
                          .arg(waiting ? QStringLiteral(", files waiting for upload stay") : QString())
                          .arg(recorded)
                          .arg(qint64(recordedBytes)));
    if (!waiting && QFileInfo(full(relativeFolder)).isDir()) {
        if (!moveToCache(relativeFolder).isEmpty()) {
            for (const QString &rel : std::as_const(rows))
                mDBManager->addFileToDelete(rel);
        }
        return;
    }
    for (const QString &rel : std::as_const(synced)) {
        if (!moveToCache(rel).isEmpty())
            mDBManager->addFileToDelete(rel);
    }
}

void MainSyncController::moveAsideSelectedAgain(const QString &relativeFolder)
{
    const QString folder = full(relativeFolder);
    if (!QFileInfo(folder).isDir()
        || QDirIterator(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories).hasNext() == false)
        return;
    QString target = folder + QStringLiteral(" (Selective Sync Conflict)");
    for (int n = 1; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = QStringLiteral("%1 (Selective Sync Conflict %2)").arg(folder).arg(n);
    mExcluded.addToAvoidRename(relativeFolder, relative(target));
    if (!mTree.rename(relativeFolder, relative(target))) {
        SyncTrace::daemon(QStringLiteral("%1 could not be moved aside; its files stay out of sync").arg(relativeFolder));
        return;
    }
    SyncTrace::daemon(QStringLiteral("Local %1 moved aside as %2 and goes up").arg(relativeFolder, relative(target)));
    walk(target, false);
    queueEmptyFolders(target);
}

void MainSyncController::sendToolTip()
{
    mStatus->sendCurrentSyncStatus();
}

void MainSyncController::askUploadQuery()
{
    // Entries of the last query still on their way to the queue files are
    // its answer: asked again, the database would give the same files again.
    if (!mQueues->CheckIfBackupFilesPendingBool() && !mQueues->backupEntriesWaiting())
        mDBManager->generateBackupFileListFromLDB();
}

void MainSyncController::runUploads()
{
    askUploadQuery();
    const bool held = mUploadPacing.holdsFiles();
    const QStringList lines = mUploadPacing.takeHeld() + mQueues->readFileFor(QStringLiteral("1")).toStringList();
    mQueues->deleteFileFor(QStringLiteral("1"), true);
    mUploadStartState.clear();
    QStringList paths = takeUploads(lines);
    if (mDedupAllowed)
        paths = handOverToDedup(paths);
    // A file whose upload waits for its retry stays waiting in the database;
    // a later pass asks for it again.
    paths = mUpload.notWaiting(paths);
    if (paths.isEmpty())
        return;
    if (mUploadPacing.holdsBack(paths, QDateTime::currentMSecsSinceEpoch())) {
        if (!held)
            SyncTrace::daemon(QStringLiteral("The %1 file(s) of the last upload changed again: they go up %2 s after it")
                                  .arg(paths.size())
                                  .arg(mTiming.repeatedUploadWaitMs / 1000.0));
        return;
    }
    SyncTrace::daemon(QStringLiteral("Sync up of %1 file(s) started").arg(paths.size()));
    mStatus->setMonitorToolTip(QStringLiteral("Performing Sync Up..."));
    startProgress(true, paths);
    mBackupSessionFilePath = mSessionLog.startSessionLog(true);
    mSyncedUpCount = 0;
    if (mVideoCalls)
        mVideoCalls->setUserDetails(mSyncLogin());
    const StovaBackupManager::Outcome outcome = mUpload.start(paths);
    // The other computers hear of the files as soon as the server holds
    // them: what follows here is this computer's own keeping (the session
    // log, the seals, the results), and a large file's seal alone takes a
    // read of the whole file.
    if (outcome == StovaBackupManager::Outcome::Done || outcome == StovaBackupManager::Outcome::PartlyFailed)
        startPushing(mAccount.syncUser, QStringLiteral("1001"), QStringLiteral("%1 files has been syned up").arg(paths.size()));
    askServerAddressAgain();
    mUploadPacing.ran(paths, QDateTime::currentMSecsSinceEpoch());
    mSessionLog.endSessionLog(mBackupSessionFilePath, true, mSyncedUpCount);
    SyncTrace::flush();
    // Whatever the run's end, the videos it sent are worth converting.
    if (mVideoCalls)
        mVideoCalls->makeVideoCGICall();
    // Kept at once: a stop before the pass ends must not lose what was sent.
    mSeals.flush();
    mQueues->writeResultsSoon();
    // The files written meanwhile are asked for now, while the pass goes on
    // (the listing the run's push notice brings): the next pass finds them
    // waiting.
    askUploadQuery();
    mProgress.ResetCumulativeCountVariablesForBackup();
    ::malloc_trim(0);
    reportTransferEnd(mUpload, outcome);
    if (outcome != StovaBackupManager::Outcome::Done)
        SyncTrace::daemon(QStringLiteral("Sync up ended: %1 (code %2)").arg(mUpload.lastError()).arg(mUpload.errorCode()));
}

QStringList MainSyncController::takeUploads(const QStringList &lines)
{
    QStringList paths;
    const QSet<QString> recorded = mQueues->resultsOnTheirWay();
    for (const QString &rel : SyncJournalBatch::withoutDuplicates(lines)) {
        // A link shows as not there: sync leaves it alone.
        const SyncFileRecord state = SyncFileRecord::ofEntry(full(rel));
        if (!state.exists || state.isFolder || mExcluded.shouldExcludeFile(full(rel)) || isUnselected(rel)
            || mExcluded.filterversionRestoredFile(rel, state))
            continue;
        // Its folder's rename goes to the server first; the database still
        // holds it as waiting, so a later pass sends it.
        if (mLedger.isUnderPendingRename(rel))
            continue;
        // Refused by the server as it is now: sent again it would be refused
        // again, at every pass.
        if (mRefusals.stillRefused(rel, state))
            continue;
        if (syncedAs(rel, state)) {
            mLedger.markDirty(rel, false);
            // Already sent in this very state. While its result is on its
            // way the row still asks for the upload; once the result is in,
            // the row was marked to go up again after it (a late event of
            // the same change): it is recorded once more instead of waiting
            // forever.
            if (!recorded.contains(rel))
                mQueues->addTransferredFile(rel, state);
            continue;
        }
        mUploadStartState.insert(rel, state);
        paths.append(rel);
    }
    return paths;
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
    const QString path = QFileInfo(mPaths.pathForApplicationFile(109)).path() + QStringLiteral("/indexFile.txt");
    QDir().mkpath(QFileInfo(path).path());
    AtomicFile::write(path, QByteArray::number(index));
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

void MainSyncController::queueListingForNotice()
{
    mQueues->addNotificationFilesInfo();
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
    const QString path = urlDecode(message.value(QStringLiteral("path")).toString()).toLower();
    const bool outOfBox = path.contains(QLatin1String("out of box"));
    const QList<int> ids = {idUnder(message, "id"), idUnder(message, "Id"), idUnder(message, "ID")};
    const int id = idUnder(message, "id");
    const auto any = [&ids](std::initializer_list<int> wanted) {
        return std::any_of(wanted.begin(), wanted.end(), [&ids](int w) { return ids.contains(w); });
    };
    const bool rebuilding = mReinitialize;
    if (any({1})) {
        SyncTrace::daemon(QStringLiteral("Dummy PNS message Received"));
        mPush.restartPeriodicListening(QStringLiteral("Dummy PNS message Received So Resetting 15 mins PNS periodic timer"),
                                       false);
        return;
    }
    if (id == 1203 && message.value(QStringLiteral("path")).toString() == TRUtility::machineID() && !rebuilding)
        reportComputerUnlinked();
    QString toolTip;
    if ((id == 1002 || any({1008})) && !rebuilding)
        toolTip = QStringLiteral("Creating Folder..");
    if (!outOfBox && !rebuilding) {
        if (any({1003, 1004}))
            toolTip = QStringLiteral("Deleting file(s)..");
        else if (any({1001}))
            toolTip = QStringLiteral("Performing Sync Down...");
        else if (any({1005, 1006}))
            toolTip = QStringLiteral("Renaming file(s)..");
        else if (any({1016, 1017}))
            toolTip = QStringLiteral("T1008");
        else if (any({1013}))
            toolTip = QStringLiteral("T1016");
    }
    bool passwordChange = false;
    if (id == 1205 && !rebuilding)
        RecalculateQuota();
    else if (id == 1202) {
        passwordChange = true;
        QMetaObject::invokeMethod(this, [this] { passwordChangedFromWeb(); });
    } else if (id == 1201) {
        QMetaObject::invokeMethod(this, [this] { accountCancelledFromWeb(); });
    }
    if (message.value(QStringLiteral("UID")).toString().isEmpty() && message.value(QStringLiteral("TOPIC")).toString().isEmpty())
        return;
    if (!passwordChange && !rebuilding) {
        mPush.restartPeriodicListening(
            QStringLiteral("Valid Pns Got so am resetting 15 mins periodic listing to next 15 mins."), true);
        queueListingForNotice();
        if (!toolTip.isEmpty())
            mStatus->setMonitorToolTip(toolTip);
    }
}
