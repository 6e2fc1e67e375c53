/*
 * Shares uploads out between the direct way and the dedup runner, and decides when the account's
 * dedup records are listed and its permission is asked for. setUp comes first, as it gives the
 * three runners their files and user. The flag mAllowed links the parts: a block clears it, which
 * holds back the listing, and checkDedupPermission sets it again once the server agrees.
 */
#include "KavoraSync/Engine/SyncDedupRun.h"

#include "KavoraSync/Database/SyncTrace.h"

#include <QDateTime>

void SyncDedupRun::setUp(const Setup &setup)
{
    mSetup = setup;
    SyncTrace::daemon(QStringLiteral("initializeSync : acount is %1").arg(setup.dedupAccount ? QStringLiteral("dedup account")
                                                                                             : QStringLiteral("NON dedup account")));
    mAllowed = setup.dedupAccount;
    mDedup.setFiles(setup.files);
    mDedup.clearDedupRelatedFiles();
    mDedup.userInfo() = setup.user;
    mDedup.setExecutorPath(setup.executable);
    mDedup.setKavoraUser(setup.syncUser);
    mDedup.setMContainerpath(setup.syncRoot);
    mDedup.setDelegate(setup.delegate);
    // The callbacks hold this object's address, so it must not move while its runners can call
    // them.
    mDedup.setBackupStatusLookup([this](const QString &rel) { return mCycle.isBackedUp(rel); });
    mDedupListing.userInfo() = setup.user;
    mDedupListing.setExecutorPath(setup.executable);
    mDedupListing.setFiles(setup.listingFiles);
    mDedupListing.setRecordSink([this](const QVariantMap &record) { mCycle.keepDedupRecord(record); });
    mDedupStatus.userInfo() = setup.user;
    mDedupStatus.setExecutorPath(setup.executable);
    mDedupStatus.setFiles(setup.statusFiles);
}

void SyncDedupRun::setUser(const kavora::sync::User &user)
{
    // Each runner has user details of its own, so a change has to reach all three.
    mSetup.user = user;
    mDedup.userInfo() = user;
    mDedupListing.userInfo() = user;
    mDedupStatus.userInfo() = user;
}

QStringList SyncDedupRun::ReturnMoreThan4GBAndLessThan5MBFilesToBackupFROMSTOVA(const QStringList &paths)
{
    // Even with no new paths the work goes on while handed-back files wait, or they would stay
    // queued until some other file changed.
    if (paths.isEmpty() && !mCycle.dedupHandBackWaiting())
        return paths;
    // A 1 MiB file goes up directly, a 100 MiB one to the runner. Whether deduplication is allowed
    // is not checked here.
    const StovaSyncDedupController::Split split = StovaSyncDedupController::splitBySizeBand(
        paths, mSetup.syncRoot, [this](const QString &rel) { return mCycle.isBackedUp(rel); });
    if (!split.dedup.isEmpty()) {
        SyncTrace::daemon(QStringLiteral("Need to send for dudup controller"));
        mDedup.setCalculateChksumList(split.dedup);
        mDedup.calculateCheckSumForTheList();
    }
    // What the runner handed back (now or in an earlier pass) goes up too.
    QStringList list = split.direct;
    // Taken after the runner's turn, so that files it has just handed back can join this list. The
    // cycle then drops those that no longer need to go up.
    const QStringList handedBack = mCycle.takeUploads(mCycle.takeDedupHandBack());
    for (const QString &rel : handedBack) {
        // A path may be both new and handed back; it must go up once.
        if (!list.contains(rel))
            list.append(rel);
    }
    SyncTrace::daemon(QStringLiteral("by adding dedupfiles also backupFiles:%1").arg(list.size()));
    return list;
}

void SyncDedupRun::runDedupListing()
{
    if (!mSetup.dedupAccount)
        return;
    // Here the account is a deduplicated one, but the server has blocked it; the listing waits
    // until the block is lifted.
    if (!mAllowed) {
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
    // The listing goes on from the row id kept in the index file instead of starting from the
    // beginning.
    mDedupListing.startDedupListingWithRowId(StovaSyncDedupListingController::readRowId(mSetup.listingFiles.indexFile));
}

void SyncDedupRun::setDedupBackupAlowedStatusNO()
{
    mAllowed = false;
    // Starts the interval, so the first question comes a full wait after the block.
    mBlockedMs = QDateTime::currentMSecsSinceEpoch();
}

void SyncDedupRun::checkDedupPermission()
{
    // Asked at every pass: only a check that is due (or held by one under
    // way) is traced, not every pass of an account whose uploads are allowed.
    if (!mSetup.dedupAccount || mAllowed)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // With the default of 900000 ms, a block at 10:00 makes passes before 10:15 return here.
    if (mBlockedMs >= 0 && now - mBlockedMs < mSetup.statusEveryMs)
        return;
    SyncTrace::daemon(QStringLiteral("checkIsDedupAllowed called"));
    if (mDedupStatus.isDedupGetStatusRunning()) {
        SyncTrace::daemon(QStringLiteral("get-dedup-status already running so no need to call one more time "));
    } else {
        SyncTrace::daemon(QStringLiteral("isDedupBackupAllowed is NO so need to check get-dedup-status  "));
        // Stamped before asking, so a refusal or a failed check also waits a whole interval. The
        // branch above leaves the stamp alone, and the next pass tries again.
        mBlockedMs = now;
        if (mDedupStatus.CheckDedupBackupAllowedorNot()) {
            SyncTrace::daemon(QStringLiteral("Dedup uploads are allowed again"));
            mAllowed = true;
        }
    }
    SyncTrace::daemon(QStringLiteral("checkIsDedupAllowed END"));
}
