#include "KavoraSync/Engine/MainSyncController.h"
#include "KavoraSync/Transfer/OnlineLogController.h"

#include "Platform/AtomicFile.h"
#include "KavoraSync/Database/DBManager.h"
#include "KavoraSync/Database/KVDatabaseWrapper.h"
#include "KavoraSync/Database/KVSDBSyncInputManger.h"
#include "Platform/LockedPropertyList.h"
#include "Platform/PropertyList.h"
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
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <type_traits>
#include <unistd.h>
#include <utility>

using kavora::sync::StovaSearchController;

using kavora::sync::StovaQuotaController;

using kavora::sync::User;

namespace {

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

// The entries at and below a path move to the same places below another,
// each changed by touch on the way.
template <typename Value>
void moveEntries(QHash<QString, Value> &entries, const QString &from, const QString &to,
                 const std::type_identity_t<std::function<void(Value &)>> &touch = {})
{
    const QString below = from + QLatin1Char('/');
    QHash<QString, Value> moved;
    for (auto it = entries.begin(); it != entries.end();) {
        if (it.key() != from && !it.key().startsWith(below)) {
            ++it;
            continue;
        }
        Value value = it.value();
        if (touch)
            touch(value);
        moved.insert(to + it.key().mid(from.size()), value);
        it = entries.erase(it);
    }
    entries.insert(moved);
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
    // The queue manager outlives this cycle.
    mQueues->setQueuesWrittenHandler({});
    stopPushThread();
    stopQuotaThread();
    mListing.cancel();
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
                       &mCreateDir.userInfo(), &mQuota.userInfo(), &mVersionFetch.userInfo(), &mOBUpload.userInfo(),
                       &mThumbnails->userInfo()})
        setUpRunner(*user);
    mComputerName = SyncConflictCopy::computerPart(TRUtility::currentMachineName());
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
    mVersionFetchFolder = userFolder + QStringLiteral("/ReplacedVersions");
    mOverwrittenFile = userFolder + QStringLiteral("/ReplacedVersions.plist");
    const QVariantMap waiting = PropertyList::readFile(mOverwrittenFile).toMap();
    for (auto it = waiting.cbegin(); it != waiting.cend(); ++it)
        mOverwritten.insert(it.key(), it.value().toLongLong());
    QString sealError;
    if (!mSeals.open(userFolder + QStringLiteral("/ContentSeals.db"), &sealError))
        SyncTrace::daemon(QStringLiteral("Content seals kept in memory only: %1").arg(sealError));
    mFetchLedger.setFile(userFolder + QStringLiteral("/DownloadsUnderWay.json"));
    mVersionFetch.setBackupSourceFolder(mVersionFetchFolder);
    mRenameDelete.setExecutorPath(mExecutable);
    mRenameDelete.setWorkFolder(userFolder + QStringLiteral("/Events"));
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

    mSelectiveFile = mPaths.pathForApplicationFile(150);
    mSelectiveFileTime = QFileInfo(mSelectiveFile).lastModified();
    mSelective.setFolders(SelectiveSyncSet::unselectedFolders(mSelectiveFile));
    mOutOfBox = std::make_unique<OutOfBoxUploads>(mDBManager.get(), &mOBUpload, TRUtility::machineName());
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
        mStoredVersions = mDB.getServerVersions(mDatabaseFolder, mAccount.syncUser);
        takeBackFetchesCutShort();
        // What changed while the engine was stopped (or everything, when
        // the cycle starts with a rebuild).
        if (mReinitialize)
            DeleteLocalDBAndEnumerate();
        else
            walk(mAccount.syncRoot, true);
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

void MainSyncController::markDirty(const QString &relativePath, bool dirty)
{
    QMutexLocker lock(&mDirtyLock);
    if (dirty)
        mDirty.insert(relativePath);
    else
        mDirty.remove(relativePath);
}

QStringList MainSyncController::takeDirtyAt(const QString &relativePath)
{
    QMutexLocker lock(&mDirtyLock);
    QStringList taken;
    const QString below = relativePath + QLatin1Char('/');
    for (auto it = mDirty.begin(); it != mDirty.end();) {
        if (*it == relativePath || it->startsWith(below)) {
            taken.append(*it);
            it = mDirty.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

bool MainSyncController::isDirty(const QString &relativePath) const
{
    QMutexLocker lock(&mDirtyLock);
    return mDirty.contains(relativePath);
}

void MainSyncController::noteSynced(const QString &relativePath, const SyncFileRecord &state, const SyncFileRecord *lookedNow)
{
    {
        QMutexLocker lock(&mDirtyLock);
        mSyncedState.insert(relativePath, state);
    }
    mSeals.seal(relativePath, full(relativePath), state, lookedNow);
}

bool MainSyncController::syncedAs(const QString &relativePath, const SyncFileRecord &state)
{
    {
        QMutexLocker lock(&mDirtyLock);
        const auto it = mSyncedState.constFind(relativePath);
        if (it == mSyncedState.cend() || !it->sameState(state))
            return false;
    }
    // Outside the lock: the digest reads the whole file.
    return mSeals.holdsSealedContent(relativePath, full(relativePath), state);
}

void MainSyncController::setLocallyGone(const QString &relativePath, bool gone)
{
    QMutexLocker lock(&mDirtyLock);
    if (gone)
        mLocallyGone.insert(relativePath);
    else
        mLocallyGone.remove(relativePath);
}

void MainSyncController::rememberDeletedCopy(const QString &relativePath)
{
    // Read before the deletion takes the row away.
    const QString stored =
        mDB.getSyncStateForFile(relativePath, mDatabaseFolder, mAccount.syncUser).value(QStringLiteral("ref_id")).toString();
    QMutexLocker lock(&mDirtyLock);
    mDeletedCopies.insert(relativePath, stored == kNotAvailable ? QString() : stored);
    // A new deletion is the user's word over any newer copy kept before.
    forgetOverruledAt(relativePath);
}

void MainSyncController::forgetOverruledAt(const QString &relativePath)
{
    const QString below = relativePath + QLatin1Char('/');
    for (auto it = mDeletionsOverruled.begin(); it != mDeletionsOverruled.end();) {
        if (*it == relativePath || it->startsWith(below))
            it = mDeletionsOverruled.erase(it);
        else
            ++it;
    }
}

bool MainSyncController::deletionsWaiting() const
{
    QMutexLocker lock(&mDirtyLock);
    return !mDeletedCopies.isEmpty();
}

bool MainSyncController::keepsEditOverDeletion(const QString &relativePath, const QVariantMap &item)
{
    const QString refId = item.value(QStringLiteral("ref_id")).toString();
    if (refId.isEmpty())
        return false;
    QString seen;
    bool inDeletedFolder = false;
    {
        QMutexLocker lock(&mDirtyLock);
        const auto deleted = mDeletedCopies.constFind(relativePath);
        if (deleted != mDeletedCopies.cend())
            seen = *deleted;
        for (QString folder = QFileInfo(relativePath).path(); deleted == mDeletedCopies.cend() && folder.size() > 1;
             folder = QFileInfo(folder).path())
            inDeletedFolder = inDeletedFolder || mDeletedCopies.contains(folder);
        if (deleted == mDeletedCopies.cend() && !inDeletedFolder)
            return false;
    }
    // What this engine synced lately is newer than the database row. In a
    // deleted folder, a file this engine knows nothing of came from
    // another computer after it last looked.
    const auto copy = mServerCopies.constFind(relativePath);
    if (copy != mServerCopies.cend() && !copy->renamed)
        seen = copy->ref;
    if (seen == refId || (seen.isEmpty() && !inDeletedFolder) || isUnchangedMove(item)
        || isOwnRenamedCopy(relativePath, item))
        return false;
    QMutexLocker lock(&mDirtyLock);
    mDeletionsOverruled.insert(relativePath);
    return true;
}

bool MainSyncController::isUnchangedMove(const QVariantMap &item) const
{
    QString oldPath = item.value(QStringLiteral("fnameOld")).toString();
    if (oldPath.endsWith(QLatin1Char('/')))
        oldPath.chop(1);
    const auto copy = mServerCopies.constFind(oldPath);
    return !oldPath.isEmpty() && copy != mServerCopies.cend() && isListedAs(*copy, item);
}

bool MainSyncController::isOwnRenamedCopy(const QString &relativePath, const QVariantMap &item) const
{
    // Until this engine lists the echo of its rename, it knows the copy only
    // by its old id, which the rename replaced: deleted here meanwhile, it
    // must not pass for another computer's copy.
    const auto copy = mServerCopies.constFind(relativePath);
    return copy != mServerCopies.cend() && copy->renamed && isListedAs(*copy, item);
}

bool MainSyncController::isListedAs(const ServerCopy &copy, const QVariantMap &item)
{
    // Every edit makes a new version on the server; a rename keeps it.
    return copy.version > 0 && item.value(QStringLiteral("file_ver")).toLongLong() == copy.version
        && holdsServerContent(copy.state, item);
}

QStringList MainSyncController::deletionsToSend(const QStringList &paths)
{
    QStringList send;
    QMutexLocker lock(&mDirtyLock);
    for (const QString &path : paths) {
        // A folder goes on the server with all it holds: one that holds a
        // newer copy stays there, and only the rest of it is deleted (each
        // file by its own deletion, in the same run).
        const QString below = path + QLatin1Char('/');
        const bool kept = std::any_of(mDeletionsOverruled.cbegin(), mDeletionsOverruled.cend(),
                                      [&](const QString &newer) { return newer == path || newer.startsWith(below); });
        if (!kept) {
            send.append(path);
            continue;
        }
        mDeletedCopies.remove(path);
        mLocallyGone.remove(path);
        SyncTrace::daemon(QStringLiteral("The deletion of %1 is not sent: another computer changed it since").arg(path));
    }
    for (const QString &path : paths)
        forgetOverruledAt(path);
    return send;
}

void MainSyncController::renameSent(const QString &newPath)
{
    QMutexLocker lock(&mDirtyLock);
    mRenamesPending.remove(newPath);
}

void MainSyncController::queueRename(const QString &oldPath, const QString &newPath)
{
    // One step for the pass that drops the marks of renames already sent:
    // it never sees the mark without the rename behind it.
    QMutexLocker lock(&mDirtyLock);
    mRenamesPending.insert(newPath);
    mQueues->addRenamedFiles({{QStringLiteral("OriginalPath"), oldPath}, {QStringLiteral("RenamedPath"), newPath}});
}

bool MainSyncController::isUnderPendingRename(const QString &relativePath) const
{
    QMutexLocker lock(&mDirtyLock);
    for (QString path = relativePath; path.size() > 1; path = QFileInfo(path).path()) {
        if (mRenamesPending.contains(path))
            return true;
    }
    return false;
}

bool MainSyncController::isLocallyGone(const QString &relativePath) const
{
    QMutexLocker lock(&mDirtyLock);
    for (QString path = relativePath; path.size() > 1; path = QFileInfo(path).path()) {
        if (mLocallyGone.contains(path))
            return true;
    }
    return false;
}

bool MainSyncController::holdsServerContent(const SyncFileRecord &local, const QVariantMap &item)
{
    // A text the server time reads from is written as the database writes
    // its own times, so the two compare as texts.
    const QString serverTime = item.value(QStringLiteral("mod_time")).toString();
    return local.exists && !local.isFolder && local.size == item.value(QStringLiteral("size")).toLongLong()
        && SyncDateText::serverSeconds(serverTime) >= 0 && local.modified.startsWith(serverTime);
}

bool MainSyncController::holdsFetchedCopy(const SyncFileRecord &local, const QVariantMap &item, bool inSync)
{
    return holdsServerContent(local, item) && (inSync || local.modifiedNs % 1000000000LL == 0);
}

bool MainSyncController::locallyChanged(const QString &relativePath, const SyncFileRecord &local)
{
    if (!local.exists)
        return false;
    if (isDirty(relativePath))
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
        mConflicts.append({relativePath, copy, false});
        handleFileChange(target);
        return copy;
    }
    SyncTrace::daemon(QStringLiteral("The conflict copy of %1 could not be placed").arg(relativePath));
    return QString();
}

void MainSyncController::keepOverwrittenCopies()
{
    if (mOverwritten.isEmpty())
        return;
    const QHash<QString, qint64> overwritten = std::exchange(mOverwritten, {});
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
            mOverwritten.insert(it.key(), it.value());
        } else
            SyncTrace::daemon(QStringLiteral("Version %1 of %2 could not be fetched: %3")
                                  .arg(it.value()).arg(it.key(), mVersionFetch.lastError()));
    }
    QDir(mVersionFetchFolder).removeRecursively();
    saveOverwritten();
}

void MainSyncController::saveOverwritten()
{
    if (mOverwritten.isEmpty()) {
        QFile::remove(mOverwrittenFile);
        return;
    }
    QVariantMap waiting;
    for (auto it = mOverwritten.cbegin(); it != mOverwritten.cend(); ++it)
        waiting.insert(it.key(), QString::number(it.value()));
    if (!PropertyList::writeFile(mOverwrittenFile, waiting))
        SyncTrace::daemon(QStringLiteral("The replaced versions to fetch could not be written to %1").arg(mOverwrittenFile));
}

void MainSyncController::followFolderRename(const QString &from, const QString &to)
{
    moveServerCopies(from, to);
    mSeals.move(from, to);
    const QString below = from + QLatin1Char('/');
    moveSyncedState(from, to);
    QStringList followed = takeDirtyAt(from);
    for (auto it = mStrayUploads.begin(); it != mStrayUploads.end();) {
        if (!it->startsWith(below)) {
            ++it;
            continue;
        }
        // Its copy under the old name goes from the server; here it is
        // already under the new one.
        setLocallyGone(*it, true);
        mQueues->addDeleteFiles(*it);
        if (!followed.contains(*it))
            followed.append(*it);
        it = mStrayUploads.erase(it);
    }
    for (const QString &rel : std::as_const(followed)) {
        const QString moved = to + rel.mid(from.size());
        if (!QFileInfo(full(moved)).isFile())
            continue;
        {
            // Not on the server under the new name yet.
            QMutexLocker lock(&mDirtyLock);
            mSyncedState.remove(moved);
        }
        markDirty(moved, true);
        handleFileChange(full(moved));
        mConflicts.append({rel, moved, true});
    }
}

// What was in sync under the old name is in sync under the new one. An
// upload's result can still wait to reach the database when the file is
// renamed; without this the renamed file would look unsent and go up again,
// and re-make the path on the server if another computer deleted it meanwhile.
void MainSyncController::moveSyncedState(const QString &from, const QString &to)
{
    QMutexLocker lock(&mDirtyLock);
    moveEntries(mSyncedState, from, to);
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
    const QString name = QFileInfo(relativePath).fileName();
    return name.size() >= 39 ? name.left(17) + QStringLiteral("...") + name.right(18) : name;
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
    if (mConflicts.isEmpty())
        return;
    const QList<Meeting> conflicts = std::exchange(mConflicts, {});
    mStatus->showDesktopPushNotification(
        QStringLiteral("N1035||%1||%2").arg(conflicts.size()).arg(noticeName(conflicts.first().file)));
    const QString log = syncSessionLog();
    for (const Meeting &meeting : conflicts) {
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
        if (ExcludedFilesCollections::isExcluded(event.path) || isUnselected(relative(event.path)))
            return;
        const QString rel = relative(event.path);
        walk(event.path, false);
        const bool empty = QDir(event.path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        if (!mExcluded.isInCreateFolderList(rel) && empty && mNameChecker.checkForPathCompatiblityOfFolder(event.path))
            mQueues->addDirectory(rel);
        return;
    }
    case Kind::Deleted: {
        const QString rel = relative(event.path);
        // A name ending in a blank never went to the server.
        if (ExcludedFilesCollections::isExcludedName(event.path) || isUnselected(rel) || mExcluded.isAutoDeleteHapend(rel)
            || !mNameChecker.isCompatible(event.path))
            return;
        // There again (a download put it back, or the user made it anew):
        // the event of its return tells the rest.
        if (QFileInfo::exists(event.path))
            return;
        if (mExcluded.isfileInRestoreSet(rel)) {
            // Its download may still bring it back: decided once the run ends.
            QMutexLocker lock(&mDirtyLock);
            mGoneWhileRestoring.insert(rel);
            return;
        }
        sendLocalDeletion(rel);
        return;
    }
    case Kind::Renamed: {
        // A move into a folder left out of sync leaves sync like a deletion.
        // A name ending in a blank is not on the server: renamed to a name
        // the other platforms can hold, it arrives there like a new one.
        const bool oldExcluded = ExcludedFilesCollections::isExcludedName(event.path) || isUnselected(relative(event.path))
            || !mNameChecker.isCompatible(event.path);
        const bool newExcluded = ExcludedFilesCollections::isExcluded(event.newPath) || isUnselected(relative(event.newPath));
        if (oldExcluded && newExcluded)
            return;
        if (oldExcluded) {
            onWatcherEvent({Kind::Created, event.newPath, QString(), event.isFolder});
            return;
        }
        if (newExcluded) {
            onWatcherEvent({Kind::Deleted, event.path, QString(), event.isFolder});
            return;
        }
        if (!mNameChecker.isCompatible(event.newPath)) {
            // Gone from the server under its old name; back once renamed.
            onWatcherEvent({Kind::Deleted, event.path, QString(), event.isFolder});
            onWatcherEvent({Kind::Created, event.newPath, QString(), event.isFolder});
            return;
        }
        const QString oldRel = relative(event.path);
        const QString newRel = relative(event.newPath);
        if (mExcluded.isAutoRenameHapend(oldRel, newRel))
            return;
        const QStringList edited = takeDirtyAt(oldRel);
        mSeals.move(oldRel, newRel);
        setLocallyGone(oldRel, true);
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
        moveSyncedState(oldRel, newRel);
        return;
    }
    }
}

void MainSyncController::sendLocalDeletion(const QString &relativePath)
{
    markDirty(relativePath, false);
    mSeals.forget(relativePath);
    setLocallyGone(relativePath, true);
    mQueues->addDeleteFiles(relativePath);
    writeSyncedRows();
    rememberDeletedCopy(relativePath);
    mDBManager->addFileToDelete(full(relativePath));
}

void MainSyncController::handleFileChange(const QString &fullPath, const SyncFileRecord *lookedNow)
{
    if (ExcludedFilesCollections::isExcludedName(fullPath))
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
        markDirty(rel, true);
    mDBManager->addFileToBackup(fullPath);
}

void MainSyncController::walk(const QString &folder, bool findDeletions)
{
    const SyncSetQueries::SharedConnection database(mDatabaseFolder, mAccount.syncUser);
    // The iterator passes links over; one look at each file serves the rest.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (ExcludedFilesCollections::isExcludedName(path))
            continue;
        const SyncFileRecord now = SyncFileRecord::ofEntry(path);
        if (locallyChanged(relative(path), now))
            handleFileChange(path, &now);
    }
    if (!findDeletions)
        return;
    queueEmptyFolders(folder);
    for (const QString &rel : syncedFilesGone()) {
        if (!ExcludedFilesCollections::isExcludedName(rel) && !isUnselected(rel)) {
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
        if (!ExcludedFilesCollections::isExcludedName(path) && !isUnselected(relative(path))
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
    const QDateTime choiceTime = QFileInfo(mSelectiveFile).lastModified();
    if (mSelectiveChanged.exchange(false) || choiceTime != mSelectiveFileTime) {
        mSelectiveFileTime = choiceTime;
        applySelectiveSync();
    }
    checkForOBFolders();
    if (mAccountWait) {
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
    if (noticed)
        SyncTrace::daemon(QStringLiteral("Listing for a push notice"));
    // A deletion goes only after a listing of this pass showed what the
    // server holds under its path now.
    mListedThisPass = false;
    const bool due = !mPushSubscribed && now - mLastListingMs >= mTiming.listingEveryMs;
    if (!mStopping
        && (noticed || mLastListingMs < 0 || due || !mDownloads.isEmpty() || deletionsWaiting() || mDownload.hasRetryDue())) {
        mLastListingMs = now;
        isCacheFileMoved = false;
        runListing();
        if (std::exchange(isCacheFileMoved, false))
            deleteCachedFiles();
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
    if (mHeldUploads.isEmpty() || mLocalWakesHeld)
        return mTiming.tickMs;
    const qint64 left = mLastUploadEndMs + mTiming.repeatedUploadWaitMs - QDateTime::currentMSecsSinceEpoch();
    return int(std::clamp<qint64>(left + 1, 0, mTiming.tickMs));
}

void MainSyncController::clearCancels()
{
    mListing.clearCancel();
    for (StovaBackupManager *manager : {&mUpload, &mDownload, &mOBUpload})
        manager->clearCancel();
}

bool MainSyncController::passGoesOn() const
{
    return !mAccountWait && !mStopping;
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

void MainSyncController::runListing()
{
    const quint64 start = mIndex;
    mRebuilding = start == 0;
    mDownloads.clear();
    mDownloadsFailed = false;
    mListingRunning = true;
    mStatus->setMonitorToolTip(QStringLiteral("T1016"));
    const SynListingController::Outcome outcome = mListing.startListingWithIndexNumber(start);
    mListingRunning = false;
    mStatus->removeItemFromToolTipFor(QStringLiteral("T1016"));
    // What a push notice announced is now known by the listing.
    mStatus->removePNSRelatedToolTipsOnMainThread();
    if (outcome == SynListingController::Outcome::Failed || outcome == SynListingController::Outcome::Cancelled)
        return;
    mListedThisPass = true;
    mConnectionLostTold = false;
    runDedupListing();
    // Gone while the listing ran: the server's files are not fetched into a
    // new, empty folder.
    if (!syncFolderThere())
        return;
    applyServerFolders();
    // What the account holds in folders selected again was passed over while
    // they were left out; a listing from the first index has it already.
    const QSet<QString> searched = mRebuilding ? mSelectedAgain : searchSelectedAgain();
    // The index moves on only once everything it listed is here, so a listing
    // cut short (a failed download, a killed engine) is listed again; a folder
    // is searched again until all its files came.
    if (!runDownloads())
        return;
    mSelectedAgain.subtract(searched);
    if (mListing.latestIndex() > start)
        saveIndex(mListing.latestIndex());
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
    if (rel.isEmpty() || ExcludedFilesCollections::isExcludedName(rel) || isUnselected(rel))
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
    const QString refId = item.value(QStringLiteral("ref_id")).toString();
    const SyncFileRecord local = SyncFileRecord::of(full(rel));
    if (operation == QLatin1String("2")) {
        if (!local.exists)
            return;
        // A file that still holds what the server deleted (a listing from the
        // first index meets deletions made while this computer was away)
        // goes into the cache like an unchanged one.
        if (local.isFolder || (locallyChanged(rel, local) && !(mRebuilding && holdsServerContent(local, item)))) {
            // Kept: a changed file goes up again (and a folder keeps what is in it).
            if (!local.isFolder)
                handleFileChange(full(rel));
            return;
        }
        if (!moveToCache(rel).isEmpty()) {
            mDBManager->addFileToDelete(rel);
            removeEmptiedFolders(QFileInfo(rel).path());
        }
        return;
    }
    if (operation == QLatin1String("3")) {
        const QString oldRel = oldName.endsWith(QLatin1Char('/')) ? oldName.chopped(1) : oldName;
        const SyncFileRecord old = isUnselected(oldRel) ? SyncFileRecord() : SyncFileRecord::of(full(oldRel));
        // The old file may be renamed when it has no change of its own, or
        // holds exactly the content the server has under the new name.
        const bool oldEdited = old.exists && !old.isFolder && locallyChanged(oldRel, old);
        if (old.exists && !local.exists && (old.isFolder || !oldEdited || holdsServerContent(old, item))) {
            mTree.makeFolders(QFileInfo(rel).path());
            mExcluded.addToAvoidRename(oldRel, rel);
            const bool renamedHere = mTree.rename(oldRel, rel);
            if (!renamedHere)
                SyncTrace::daemon(QStringLiteral("The server's rename of %1 to %2 was not made here: %3")
                                      .arg(oldRel, rel, QString::fromLocal8Bit(std::strerror(errno))));
            if (renamedHere) {
                mDBManager->addFileToRename({{QStringLiteral("OriginalPath"), oldRel}, {QStringLiteral("RenamedPath"), rel}});
                mThumbnails->resolveForRenameFrom(oldRel, rel);
                if (name.endsWith(QLatin1Char('/'))) {
                    followFolderRename(oldRel, rel);
                    return;
                }
                // In sync under its new name; the server's content may be
                // newer still (edited with the rename, or after it), which the
                // checks below fetch. Size and second alone do not tell an
                // edit of one size written in the second of the old content
                // apart: the copy is the listed one only when the server's
                // version is still the one this engine synced. An edit of the
                // old file stays in sight: the download sets it aside unless
                // it holds the listed content.
                mSeals.move(oldRel, rel);
                const SyncFileRecord renamed = SyncFileRecord::of(full(rel));
                if (oldEdited) {
                    markDirty(oldRel, false);
                    markDirty(rel, true);
                } else {
                    noteSynced(rel, renamed);
                }
                if (!oldEdited && holdsServerContent(renamed, item) && isUnchangedMove(item)) {
                    // The rename gave the server's copy a new id: this is it.
                    mServerCopies.insert(rel, {refId, renamed, item.value(QStringLiteral("file_ver")).toLongLong(), false});
                    return;
                }
                mDownloads.insert(rel, item);
                return;
            }
        } else if (old.exists && local.exists && !old.isFolder && !locallyChanged(oldRel, old)
                   && !moveToCache(oldRel).isEmpty()) {
            // The new name came first (its upload was listed before the
            // rename): the old name is gone on the server and is set aside here.
            mDBManager->addFileToDelete(oldRel);
        }
        if (name.endsWith(QLatin1Char('/')))
            return;
    }
    // Two edits of one size written in the same second look alike by size
    // and time: the reference id tells another computer's copy apart.
    if (holdsServerContent(local, item) && isTakenForListedCopy(rel, local, item, refId)) {
        // Already the server's content (our own upload, or found in place).
        // A listing from the first index builds the database: a file found
        // holding the server's content is in sync, not a new upload. The
        // index is also still the first one when the engine stopped before
        // any listing passed its first upload: a file then edited in the
        // same size and second looks like that upload, and only the
        // database's record of the synced state tells the edit apart.
        if (mRebuilding && !syncedAs(rel, local) && !editedSinceItsSync(rel, local))
            noteServerContent(rel, local, item, refId);
        return;
    }
    if (!local.exists && isLocallyGone(rel)) {
        mAwaitedVanished.remove(rel);
        if (!keepsEditOverDeletion(rel, item))
            return; // deleted or moved here; the server hears of it next
        // Another computer's edit this one never saw: deleted by path, it
        // would go to the account's trash. It comes back here instead.
        SyncTrace::daemon(QStringLiteral("%1 was deleted here and changed on another computer: the change is kept").arg(rel));
        mDownloads.insert(rel, item);
        return;
    }
    // The echo of our own upload, or of our own rename listed before an edit
    // made with it went up: the local file is as new, and a change of it goes
    // up. Fetching the server's copy would set the user's edit aside.
    if (local.exists && isLastSyncedCopy(rel, item, refId)) {
        // A record built again: a file that still holds the content synced
        // last (saved again with a new time, say) is that copy.
        if (mIndex == 0 && knownServerRef(rel).isEmpty() && !syncedAs(rel, local) && unchangedThroughRebuild(rel, local))
            noteServerContent(rel, local, item, refId);
        return;
    }
    // Gone from here while the server holds the very copy this computer
    // synced: most likely a deletion or rename whose event the watcher has
    // not handed over yet. Fetched now, it would come back beside its new
    // name, or against the user's deletion. It waits one pass (the listing
    // is read again), and as long as notices are still on their way: a
    // burst of them takes the watcher a while, and one the kernel dropped
    // is found by the look after the listing. Then it is fetched. A copy
    // this engine renamed itself is known by its content until the listing
    // brought the rename's new id.
    if (!local.exists && !refId.isEmpty() && (knownServerRef(rel) == refId || isOwnRenamedCopy(rel, item))
        && (!mAwaitedVanished.contains(rel) || noticesOnTheirWay())) {
        mAwaitedVanished.insert(rel);
        mDownloadsFailed = true;
        return;
    }
    mAwaitedVanished.remove(rel);
    mDownloads.insert(rel, item);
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
    if (known.isEmpty() && mIndex == 0 && !mServerCopies.contains(relativePath)) {
        const std::optional<SyncContentSeals::Seal> seal = mSeals.find(relativePath);
        const qint64 listedSeconds = SyncDateText::serverSeconds(item.value(QStringLiteral("mod_time")).toString());
        if (seal)
            return listedSeconds >= 0 && seal->size == item.value(QStringLiteral("size")).toLongLong()
                && seal->modifiedNs / 1000000000LL == listedSeconds;
    }
    // A rename gave the server's copy a new id but kept its version, which
    // every edit raises: where both are known they tell another computer's
    // edit of one size and second apart.
    const ServerCopy copy = mServerCopies.value(relativePath);
    const qint64 listed = item.value(QStringLiteral("file_ver")).toLongLong();
    return holdsServerContent(copy.state, item) && (copy.version <= 0 || listed <= 0 || listed == copy.version);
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
    const auto copy = mServerCopies.constFind(relativePath);
    if (copy != mServerCopies.cend())
        return copy->renamed ? QString() : copy->ref;
    // A row recorded before any upload (a walk of the folder) holds "NA":
    // it knows no server copy, so none can be another one.
    const QString stored =
        mDB.getSyncStateForFile(relativePath, mDatabaseFolder, mAccount.syncUser).value(QStringLiteral("ref_id")).toString();
    return stored == kNotAvailable ? QString() : stored;
}

void MainSyncController::moveServerCopies(const QString &from, const QString &to)
{
    moveEntries(mServerCopies, from, to, [](ServerCopy &copy) { copy.renamed = true; });
    moveEntries(mStoredVersions, from, to);
}

qint64 MainSyncController::knownServerVersion(const QString &relativePath) const
{
    const auto copy = mServerCopies.constFind(relativePath);
    return copy != mServerCopies.cend() ? copy->version : mStoredVersions.value(relativePath);
}

void MainSyncController::applyServerFolders()
{
    for (const QVariant &entry : mListing.foldersFromServer()) {
        const QString rel = entry.toMap().value(QStringLiteral("fname")).toString().chopped(1);
        if (!rel.isEmpty() && !isUnselected(rel))
            makeServerFolder(rel);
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

void MainSyncController::makeServerFolder(const QString &relativeFolder)
{
    if (QFileInfo::exists(full(relativeFolder)))
        return;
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
    markDirty(relativePath, false);
    noteSynced(relativePath, now, &now);
    const QVariant ref = item.value(QStringLiteral("ref_id"), refId);
    mServerCopies.insert(relativePath, {ref.toString(), now, item.value(QStringLiteral("file_ver")).toLongLong(), false});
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
        if (same.contains(it.key()) || (!listed.isEmpty() && listed != kNotAvailable) || !holdsFetchedCopy(local, *it, false))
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
                markDirty(rel, false);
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
        mRestoreSessionFilePath = startSessionLog(false);
    mSyncedDown.clear();
    // A download waiting for its retry that the listing no longer asks for
    // is not wanted any more.
    if (wanted.isEmpty())
        mDownload.forgetDueRetries();
    // On disk before the tool puts a file in place: a kill before this run's
    // record is written must not leave the files taken for new ones.
    if (!wanted.isEmpty()) {
        QHash<QString, QVariantMap> fetched;
        for (const QString &rel : wanted)
            fetched.insert(rel, mDownloads.value(rel));
        mFetchLedger.begin(fetched);
    }
    const StovaBackupManager::Outcome outcome = wanted.isEmpty() ? StovaBackupManager::Outcome::Done
                                                                 : startDownload(wanted);
    if (!wanted.isEmpty())
        endSessionLog(mRestoreSessionFilePath, false, int(mSyncedDown.size()));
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
    QSet<QString> gone;
    {
        QMutexLocker lock(&mDirtyLock);
        gone.swap(mGoneWhileRestoring);
    }
    for (const QString &rel : std::as_const(gone)) {
        if (!QFileInfo::exists(full(rel)))
            sendLocalDeletion(rel);
    }
    // A file changed while its download ran (after the tool put it in place)
    // is the user's: it goes up.
    for (const QString &rel : wanted) {
        const SyncFileRecord now = SyncFileRecord::of(full(rel));
        if (now.exists && !holdsFetchedCopy(now, mDownloads.value(rel), false))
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
        if (!holdsFetchedCopy(now, item, inSync)) {
            // Changed, or renamed, since the tool wrote it: an edit of the
            // copy fetched, which goes up after the run. Its upload must
            // still know the server copy it follows, or it cannot tell that
            // the path went away (renamed) or was replaced on the server
            // meanwhile; and once the user's rename has moved that copy on
            // the server (with a new id), the echo of the rename is known as
            // this copy by what the listing said of it.
            mServerCopies.insert(relativePath, {item.value(QStringLiteral("ref_id"), refId).toString(), listedState(item),
                                                item.value(QStringLiteral("file_ver")).toLongLong(), false});
            return;
        }
        mExcluded.addToAvoidBackup(relativePath, now);
        noteServerContent(relativePath, now, item, refId);
        mSyncedDown.append(relativePath);
        logSessionFile(mRestoreSessionFilePath, false, relativePath, now.size);
        return;
    }
    if (!now.exists)
        return;
    const SyncFileRecord started = mUploadStartState.value(relativePath);
    // A file the server held already ("in sync") was not sent.
    if (!inSync) {
        ++mSyncedUpCount;
        logSessionFile(mBackupSessionFilePath, true, relativePath, started.size);
        mThumbnails->add(relativePath);
        if (mVideoCalls)
            mVideoCalls->addFiles(relativePath);
    }
    // The id goes with the result: recorded alone, it would mark an edit
    // made during the upload as sent.
    mQueues->addTransferredFile(relativePath, started, refId, version);
    if (now.sameState(started)) {
        markDirty(relativePath, false);
        noteSynced(relativePath, started, &now);
    }
    // Each upload of a path is the next version of it: a gap means another
    // computer's copy came between this engine's last sync and this upload,
    // and a version that starts again means the path had gone from the
    // server (renamed or deleted there) before the upload re-made it.
    const qint64 known = knownServerVersion(relativePath);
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
        mOverwritten.insert(relativePath, stored - 1);
        saveOverwritten();
    } else if (!inSync && known > 0 && stored > 0 && stored <= known) {
        SyncTrace::daemon(QStringLiteral("The upload of %1 found it gone from the server").arg(relativePath));
        mStrayUploads.insert(relativePath);
    }
    mServerCopies.insert(relativePath, {refId, started, stored, false});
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
    if (!mRefusals.takeAddressStale() || mAccountWait || mSyncDisabled)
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
    QSet<QString> published;
    {
        QMutexLocker lock(&mDirtyLock);
        if (!mQueues->daemonEventsUnpublished())
            published = mRenamesPending;
    }
    const QVariantMap sets = mQueues->parseEventsToGetEventSets();
    if (sets.isEmpty()) {
        QMutexLocker lock(&mDirtyLock);
        mRenamesPending.subtract(published);
        return;
    }
    const QString kind = sets.firstKey();
    const QVariantList entries = sets.first().toList();
    const QString activity = kind == QLatin1String("delete") ? QStringLiteral("Deleting file(s)...")
                                                              : QStringLiteral("Renaming file(s)...");
    mStatus->setMonitorToolTip(activity);
    if (kind == QLatin1String("delete")) {
        QStringList paths;
        for (const QVariant &entry : entries)
            paths.append(entry.toString());
        // A user's deletion waits for the next pass's listing; the engine's
        // own (an old name that went up anew) go at once.
        if (!mListedThisPass && deletionsWaiting()) {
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
        paths = deletionsToSend(paths);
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
                setLocallyGone(path, false);
                QMutexLocker lock(&mDirtyLock);
                mDeletedCopies.remove(path);
            }
            startPushing(mAccount.syncUser, QStringLiteral("1003"), QStringLiteral("Deleted Successfully"));
            putBackCopiesLandedMeanwhile(paths);
            runDedupListing();
        }
    } else if (kind == QLatin1String("rename")) {
        QList<StovaRenameDeleteController::Pair> pairs;
        for (const QVariant &entry : entries) {
            const QVariantMap record = entry.toMap();
            pairs.append({record.value(QStringLiteral("OriginalPath")).toString(),
                          record.value(QStringLiteral("RenamedPath")).toString()});
        }
        const StovaRenameDeleteController::RenameResult result = mRenameDelete.rename(pairs);
        reactToAccountError(result.error);
        if (!result.error.isEmpty()) {
            SyncTrace::daemon(QStringLiteral("Rename failed, kept for the next pass: %1").arg(result.error));
            for (const StovaRenameDeleteController::Pair &pair : std::as_const(pairs))
                mQueues->addRenamedFiles({{QStringLiteral("OriginalPath"), pair.first},
                                          {QStringLiteral("RenamedPath"), pair.second}});
        }
        if (result.error.isEmpty()) {
            for (const StovaRenameDeleteController::Pair &pair : std::as_const(pairs)) {
                setLocallyGone(pair.first, false);
                renameSent(pair.second);
            }
        }
        for (const StovaRenameDeleteController::Pair &pair : std::as_const(result.renamed))
            moveServerCopies(pair.first, pair.second);
        if (!result.renamed.isEmpty())
            startPushing(mAccount.syncUser, QStringLiteral("1005"),
                         result.taken.isEmpty() && result.failed.isEmpty() ? QStringLiteral("Collective rename success")
                                                                          : QStringLiteral("Collective rename - partial success"));
        // What the server could not rename goes up under its new name; the old name goes.
        for (const StovaRenameDeleteController::Pair &pair : result.taken + result.failed) {
            QDirIterator it(full(pair.second), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            if (QFileInfo(full(pair.second)).isFile())
                mDBManager->addFileToBackup(full(pair.second));
            while (it.hasNext())
                mDBManager->addFileToBackup(it.next());
            mQueues->addDeleteFiles(pair.first);
        }
    }
    mQueues->deleteFileFor(QStringLiteral("daemoneventpath"), true);
    mStatus->removeItemFromToolTipFor(activity);
}

bool MainSyncController::lookBeforeDeleting(const QStringList &paths)
{
    // From the newest row this engine listed: what came after it, this
    // engine has not seen.
    if (!mDeletionLook.look(std::max(mIndex, mListing.latestIndex())))
        return false;
    mLookedTo = mDeletionLook.latestIndex();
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
    // A copy's reference id is the row of its upload: one newer than the
    // look was never seen here, and the deletion took it by its path.
    if (!mDeletionLook.look(mLookedTo)) {
        SyncTrace::daemon(QStringLiteral("The server could not be listed after deleting; copies that landed meanwhile stay in the trash"));
        return;
    }
    QStringList back;
    for (const QVariantMap &item : mDeletionLook.trashedAt(paths)) {
        if (item.value(QStringLiteral("ref_id")).toULongLong() > mLookedTo)
            back.append(item.value(QStringLiteral("fname")).toString());
    }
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

void MainSyncController::runCreateFolders()
{
    const KVSDBSyncInputManger::QuietAdds quiet;
    const QStringList folders = mQueues->readFileFor(QStringLiteral("6")).toStringList();
    if (!folders.isEmpty())
        mStatus->setMonitorToolTip(QStringLiteral("Creating Folder..."));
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
    if (runner.errorCode() == StovaBackupManager::Maintenance || runner.errorCode() == StovaBackupManager::Blocked)
        HandleAccountUnderMaintainence();
    else if (runner.errorCode() == StovaBackupManager::AccountEnded)
        accountCancelledFromWeb();
    else if (runner.errorCode() == StovaBackupManager::PasswordMismatch)
        passwordChangedFromWeb();
}

// ---- the account's own state

void MainSyncController::reactToAccountError(const QString &text)
{
    if (text.contains(QLatin1String("password mismatch")))
        passwordChangedFromWeb();
    else if (StovaBackupManager::accountErrorCode(text) == StovaBackupManager::AccountEnded)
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
    if (mAccountWait)
        return;
    SyncTrace::daemon(QStringLiteral("Account under maintenance: sync rests %1 ms, then asks for the account details again")
                          .arg(mTiming.maintenanceWaitMs));
    mAccountWait = true;
    QTimer::singleShot(mTiming.maintenanceWaitMs, this, [this] { getLoginDetailForKavoraSyncUser(); });
}

void MainSyncController::PerformLoginAgainDueToAccountMaintanence()
{
    SyncTrace::daemon(QStringLiteral("## sPerformLoginAgainDueToAccountMaintanence called"));
    if (mAccountWait)
        return;
    mAccountWait = true;
    mDamonRestartDueToAccountMaintanence = true;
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
    QTimer::singleShot(mTiming.maintenanceWaitMs, this, [this] { mAccountWait = false; });
}

void MainSyncController::didScriptControllerFinishedSuccessfully(const QVariantMap &result)
{
    if (mSyncDisabled
        || !SyncServerDetails::store(result, mPaths.pathForApplicationFile(26), mPaths.pathForApplicationFile(24))) {
        SyncTrace::daemon(QStringLiteral("The account details could not be stored"));
        mAccountWait = false;
        return;
    }
    // The runners take the server from now on (the quota's on its own thread).
    mAccount.user.setStovaServerIP(result.value(QStringLiteral("stovasrvr")).toString().trimmed());
    for (User *user : {&mListing.userInfo(), &mUpload.userInfo(), &mDownload.userInfo(), &mRenameDelete.userInfo(),
                       &mCreateDir.userInfo(), &mVersionFetch.userInfo(), &mOBUpload.userInfo(),
                       &mThumbnails->userInfo()})
        setUpRunner(*user);
    if (mQuotaWorker)
        QMetaObject::invokeMethod(mQuotaWorker, [this, user = mAccount.user] { mQuota.userInfo() = user; });
    if (mDamonRestartDueToAccountMaintanence) {
        mDamonRestartDueToAccountMaintanence = false;
        QTimer::singleShot(mTiming.restartWaitMs, this, [this] {
            SyncTrace::daemon(QStringLiteral("setupConnectionForURL: new login details updated so restarting damon "));
            if (mRestart)
                mRestart();
        });
        return;
    }
    SyncTrace::daemon(QStringLiteral("setupConnectionForURL: new login details updated so calling query main DB"));
    mAccountWait = false;
}

void MainSyncController::PauseSync()
{
    SyncTrace::daemon(QStringLiteral("PauseSync called"));
    mPaused = true;
    // A cancelled download or listing is listed again after the resume: the
    // index moves only once a listing's files are all here.
    mDownload.CancelBackupProcess();
    mListing.cancel();
    mSearch.cancelSearch();
}

void MainSyncController::ResumeSync()
{
    SyncTrace::daemon(QStringLiteral("ResumeSync called"));
    mPaused = false;
}

void MainSyncController::startQuotaThread()
{
    mQuotaStop = false;
    mQuotaThread = new QThread;
    mQuotaThread->setObjectName(QStringLiteral("SyncQuota"));
    mQuotaWorker = new QObject;
    mQuotaWorker->moveToThread(mQuotaThread);
    QObject::connect(mQuotaThread, &QThread::started, mQuotaWorker, [this] {
        mQuotaTimer = new QTimer(mQuotaWorker);
        mQuotaTimer->setSingleShot(true);
        QObject::connect(mQuotaTimer, &QTimer::timeout, mQuotaWorker, [this] { readQuota(); });
    });
    mQuotaThread->start(QThread::LowPriority);
}

void MainSyncController::stopQuotaThread()
{
    if (!mQuotaThread)
        return;
    mQuotaStop = true;
    mQuotaThread->quit();
    mQuotaThread->wait();
    delete mQuotaWorker;
    delete mQuotaThread;
    mQuotaWorker = nullptr;
    mQuotaThread = nullptr;
    mQuotaTimer = nullptr;
}

void MainSyncController::requestQuota(bool freeSpaceCheck)
{
    if (freeSpaceCheck)
        mQuotaFreeCheck = true;
    if (!mQuotaWorker)
        return;
    QMetaObject::invokeMethod(mQuotaWorker, [this] {
        if (mQuotaTimer->isActive())
            return; // a request already waits
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const qint64 wait = mLastQuotaMs < 0 ? 0 : std::max<qint64>(0, mLastQuotaMs + mTiming.quotaEveryMs - now);
        if (wait > 0)
            SyncTrace::daemon(QStringLiteral("Calling quota after delay, for called within threshould"));
        mQuotaTimer->start(int(wait));
    });
}

void MainSyncController::RecalculateQuota()
{
    SyncTrace::daemon(QStringLiteral("from RecalculateQuota calculate quota called"));
    mRecalculateQuota = true;
    requestQuota(true);
}

void MainSyncController::readQuota()
{
    const StovaQuotaController::Reading reading = mQuota.calculateQuota([this] { return mQuotaStop.load(); });
    if (reading.state == StovaQuotaController::Reading::State::Unavailable) {
        SyncTrace::daemon(QStringLiteral("Calling quota after delay, due to retrieve quota error"));
        mQuotaTimer->start(mTiming.retryDelayMs);
        return;
    }
    if (reading.state == StovaQuotaController::Reading::State::Failed) {
        SyncTrace::daemon(QStringLiteral("Quota not read: %1").arg(reading.error));
        answerRecalculation();
        return;
    }
    mLastQuotaMs = QDateTime::currentMSecsSinceEpoch();
    SyncTrace::daemon(QStringLiteral("Get-Quota Result:(used %1 of %2)").arg(reading.used, reading.total));
    const qint64 usedMiB = reading.used.toLongLong() / 1024 / 1024;
    const qint64 totalMiB = reading.total.toLongLong() / 1024 / 1024;
    if (mQuotaFreeCheck.exchange(false) && totalMiB - usedMiB >= 200)
        QFile::remove(mPaths.pathForApplicationFile(141));
    // Stored on the cycle's thread, which also removes the sync details when
    // sync ends: a reading never writes them back after that.
    QMetaObject::invokeMethod(this, [this, used = reading.used, total = reading.total] { updateQuotaDetails(used, total); });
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
    const auto addReading = [&](QVariantMap &map) {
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
        read = LockedPropertyList::update(details, addReading, &error);
    } else {
        QVariantMap fromLogin = PropertyList::readFile(login, &error).toMap();
        read = QFileInfo::exists(login) && error.isEmpty() && addReading(fromLogin);
    }
    if (!read) {
        answerRecalculation();
        return;
    }
    QDir().mkpath(QFileInfo(login).path());
    PropertyList::writeFile(login, stored);
    answerRecalculation();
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
    {
        QMutexLocker lock(&mDirtyLock);
        mSyncedState.clear();
    }
    mSeals.clear();
    mServerCopies.clear();
    mStoredVersions.clear();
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
    const QSet<QString> now = SelectiveSyncSet::unselectedFolders(mSelectiveFile);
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
    SyncTrace::daemon(QStringLiteral("%1 left out of sync: %2 synced file(s) go to the cache%3")
                          .arg(relativeFolder)
                          .arg(synced.size())
                          .arg(waiting ? QStringLiteral(", files waiting for upload stay") : QString()));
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
    const bool held = !mHeldUploads.isEmpty();
    const QStringList lines = std::exchange(mHeldUploads, {}) + mQueues->readFileFor(QStringLiteral("1")).toStringList();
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
    if (isRepeatedUploadTooSoon(paths)) {
        if (!held)
            SyncTrace::daemon(QStringLiteral("The %1 file(s) of the last upload changed again: they go up %2 s after it")
                                  .arg(paths.size())
                                  .arg(mTiming.repeatedUploadWaitMs / 1000.0));
        mHeldUploads = paths;
        return;
    }
    SyncTrace::daemon(QStringLiteral("Sync up of %1 file(s) started").arg(paths.size()));
    mStatus->setMonitorToolTip(QStringLiteral("Performing Sync Up..."));
    startProgress(true, paths);
    mBackupSessionFilePath = startSessionLog(true);
    mSyncedUpCount = 0;
    if (mVideoCalls)
        mVideoCalls->setUserDetails(mSyncLogin());
    const StovaBackupManager::Outcome outcome = mUpload.start(paths);
    askServerAddressAgain();
    mLastUploadSet = QSet<QString>(paths.cbegin(), paths.cend());
    mLastUploadEndMs = QDateTime::currentMSecsSinceEpoch();
    endSessionLog(mBackupSessionFilePath, true, mSyncedUpCount);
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
    reportTransferEnd(mUpload, outcome);
    if (outcome == StovaBackupManager::Outcome::Done || outcome == StovaBackupManager::Outcome::PartlyFailed)
        startPushing(mAccount.syncUser, QStringLiteral("1001"), QStringLiteral("%1 files has been syned up").arg(paths.size()));
    if (outcome != StovaBackupManager::Outcome::Done)
        SyncTrace::daemon(QStringLiteral("Sync up ended: %1 (code %2)").arg(mUpload.lastError()).arg(mUpload.errorCode()));
}

bool MainSyncController::isRepeatedUploadTooSoon(const QStringList &paths) const
{
    const qint64 waited = QDateTime::currentMSecsSinceEpoch() - mLastUploadEndMs;
    return waited < mTiming.repeatedUploadWaitMs && QSet<QString>(paths.cbegin(), paths.cend()) == mLastUploadSet;
}

QStringList MainSyncController::takeUploads(const QStringList &lines)
{
    QStringList paths;
    const QSet<QString> recorded = mQueues->resultsOnTheirWay();
    for (const QString &rel : SyncJournalBatch::withoutDuplicates(lines)) {
        // A link shows as not there: sync leaves it alone.
        const SyncFileRecord state = SyncFileRecord::ofEntry(full(rel));
        if (!state.exists || state.isFolder || ExcludedFilesCollections::isExcludedName(full(rel)) || isUnselected(rel)
            || mExcluded.filterversionRestoredFile(rel, state))
            continue;
        // Its folder's rename goes to the server first; the database still
        // holds it as waiting, so a later pass sends it.
        if (isUnderPendingRename(rel))
            continue;
        // Refused by the server as it is now: sent again it would be refused
        // again, at every pass.
        if (mRefusals.stillRefused(rel, state))
            continue;
        if (syncedAs(rel, state)) {
            markDirty(rel, false);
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
