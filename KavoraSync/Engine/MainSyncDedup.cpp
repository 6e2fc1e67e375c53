// The sync cycle's side of deduplicated accounts: large files go to the dedup
// runner, the account's dedup records are listed after each listing and each
// deletion on the server.
#include "KavoraSync/Database/KVSDBSyncInputManger.h"
#include "KavoraSync/Engine/MainSyncController.h"
#include "KavoraSync/Database/SyncTrace.h"

#include <QDateTime>

void MainSyncController::setUpDedup()
{
    SyncTrace::daemon(QStringLiteral("initializeSync : acount is %1").arg(mAccount.dedup ? QStringLiteral("dedup account")
                                                                                         : QStringLiteral("NON dedup account")));
    mDedupAllowed = mAccount.dedup;
    StovaSyncDedupController::Files files;
    files.checksumList = mPaths.pathForApplicationFile(113);
    files.pendingChecksumList = mPaths.pathForApplicationFile(114);
    files.linkList = mPaths.pathForApplicationFile(115);
    files.pendingLinkList = mPaths.pathForApplicationFile(116);
    files.checksumOutput = mPaths.pathForApplicationFile(117);
    files.checksumError = mPaths.pathForApplicationFile(118);
    files.linkOutput = mPaths.pathForApplicationFile(119);
    files.linkError = mPaths.pathForApplicationFile(120);
    files.backupQueueFolder = mPaths.pathForApplicationFile(123);
    files.dedupDatabaseFolder = mPaths.pathForApplicationFile(68);
    mDedup.setFiles(files);
    mDedup.clearDedupRelatedFiles();
    setUpRunner(mDedup.userInfo());
    mDedup.setExecutorPath(mExecutable);
    mDedup.setKavoraUser(mAccount.syncUser);
    mDedup.setMContainerpath(mAccount.syncRoot);
    mDedup.setDelegate(this);
    mDedup.setBackupStatusLookup(
        [this](const QString &rel) { return mDB.getBackupStatusForFile(rel, mDatabaseFolder, mAccount.syncUser); });

    setUpRunner(mDedupListing.userInfo());
    mDedupListing.setExecutorPath(mExecutable);
    mDedupListing.setFiles({mPaths.pathForApplicationFile(124), mPaths.pathForApplicationFile(125),
                            mPaths.pathForApplicationFile(50) + QStringLiteral("/deDupIndexFile.txt")});
    mDedupListing.setRecordSink([this](const QVariantMap &record) { mQueues->addDedupCheksumUpdateList(record); });

    setUpRunner(mDedupStatus.userInfo());
    mDedupStatus.setExecutorPath(mExecutable);
    mDedupStatus.setFiles({mPaths.pathForApplicationFile(126), mPaths.pathForApplicationFile(127)});
}

QStringList MainSyncController::handOverToDedup(const QStringList &paths)
{
    if (paths.isEmpty() && !mQueues->CheckIfDedupBackupFilesPendingBool())
        return paths;
    const StovaSyncDedupController::Split split = StovaSyncDedupController::splitBySizeBand(
        paths, mAccount.syncRoot,
        [this](const QString &rel) { return mDB.getBackupStatusForFile(rel, mDatabaseFolder, mAccount.syncUser); });
    if (!split.dedup.isEmpty()) {
        SyncTrace::daemon(QStringLiteral("Need to send for dudup controller"));
        mDedup.setCalculateChksumList(split.dedup);
        mDedup.calculateCheckSumForTheList();
    }
    // What the runner handed back (now or in an earlier pass) goes up too.
    QStringList list = split.direct;
    const QStringList handedBack = mUploadRun.takeUploads(mQueues->readFileFor(QStringLiteral("11")).toStringList());
    mQueues->deleteFileFor(QStringLiteral("11"), true);
    for (const QString &rel : handedBack) {
        if (!list.contains(rel))
            list.append(rel);
    }
    SyncTrace::daemon(QStringLiteral("by adding dedupfiles also backupFiles:%1").arg(list.size()));
    return list;
}

void MainSyncController::runDedupListing()
{
    if (!mAccount.dedup)
        return;
    if (!mDedupAllowed) {
        SyncTrace::daemon(QStringLiteral("listingDidFinishSuccessfully: But Dedeup search2 not called account not dedup "
                                         "account or it may be refernce id listing was done not normal listing."));
        return;
    }
    if (mDedupListing.isDedupListingRunning()) {
        SyncTrace::daemon(QStringLiteral("mSyncDedupListingController is already running so not started new dedup listing"));
        return;
    }
    // Records of earlier listings are journals by now.
    mDedup.updateMasterDataBase();
    mDedupListing.startDedupListingWithRowId(
        StovaSyncDedupListingController::readRowId(mPaths.pathForApplicationFile(50) + QStringLiteral("/deDupIndexFile.txt")));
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
    mDedupAllowed = false;
    mDedupBlockedMs = QDateTime::currentMSecsSinceEpoch();
}

void MainSyncController::updateDedupProgressForCheksum(const QVariantMap &progress)
{
    Q_UNUSED(progress);
    mStatus->setMonitorToolTip(QStringLiteral("Performing Sync Up..."));
}

void MainSyncController::setToolTipForDedup()
{
    double total = 0;
    mDedupPendingCount = mDB.SlectAllFilesTobackupFrom(mDatabaseFolder, mAccount.syncUser, &total).size();
    mStatus->setMonitorToolTip(QStringLiteral("Performing Sync Up..."));
}

void MainSyncController::updateDedupProgress(const QVariantMap &progress)
{
    const qint64 left = mDedupPendingCount - progress.value(QStringLiteral("BackedUpFileCount")).toLongLong();
    if (left > 0)
        mStatus->setMonitorToolTip(QStringLiteral("T1002||%1").arg(left));
}

void MainSyncController::removeToolTipForDedup()
{
    mStatus->removeItemFromToolTipFor(QStringLiteral("Performing Sync Up..."));
}

void MainSyncController::checkDedupPermission()
{
    if (!mAccount.dedup || mDedupAllowed || mDedupStatus.isDedupGetStatusRunning())
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (mDedupBlockedMs >= 0 && now - mDedupBlockedMs < mTiming.dedupStatusEveryMs)
        return;
    mDedupBlockedMs = now;
    if (mDedupStatus.CheckDedupBackupAllowedorNot()) {
        SyncTrace::daemon(QStringLiteral("Dedup uploads are allowed again"));
        mDedupAllowed = true;
    }
}
