// One upload run, in this order:
//  1. the database is asked for the files waiting (unless its last answer
//     is still on its way), and the queue's lines (with the files held back
//     by the last pass) are taken;
//  2. each file that still needs to go is kept with its state at the start;
//     deduplicated accounts hand their large files to the dedup runner;
//     files waiting for a retry stay waiting;
//  3. the set of the last run asked again too soon is held back;
//  4. the tool runs; the other computers hear of the files at once;
//  5. the seals, the results and the next question to the database follow
//     (its answer is the next set, which may go before the listing the
//     notice brings), then the session log, and the run's end is reported.
#include "KavoraSync/Engine/SyncUploadRun.h"

#include "KavoraSync/Database/SyncContentSeals.h"
#include "KavoraSync/Database/SyncJournalBatch.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "KavoraSync/Engine/ExcludedFilesCollections.h"
#include "KavoraSync/Engine/SyncConflictKeeper.h"
#include "KavoraSync/Engine/SyncFilesInWriting.h"
#include "KavoraSync/Engine/SyncListingSummary.h"
#include "KavoraSync/Engine/SyncLocalLedger.h"
#include "KavoraSync/Engine/SyncRefusedFiles.h"
#include "KavoraSync/Engine/SyncServerMemory.h"
#include "KavoraSync/Engine/SyncSessionLog.h"
#include "KavoraSync/Engine/SyncTransferProgress.h"

#include <QDateTime>
#include <QFile>

#include <malloc.h>

SyncUploadRun::SyncUploadRun(Cycle &cycle, const Links &links, QString syncRoot, QString syncUser, qint64 repeatedWaitMs)
    : mCycle(cycle),
      mLinks(links),
      mSyncRoot(std::move(syncRoot)),
      mSyncUser(std::move(syncUser)),
      mRepeatedWaitMs(repeatedWaitMs),
      mUploadPacing(repeatedWaitMs)
{
    // The upload's set is filtered by the engine's own lists and rules.
    mUpload.setExclusionRules(mLinks.excluded);
    mUpload.setBackupSourceFolder(mSyncRoot);
}

void SyncUploadRun::askUploadQuery()
{
    // Entries of the last query still on their way to the queue files are
    // its answer: asked again, the database would give the same files again.
    if (!mCycle.uploadAnswerOnItsWay())
        mCycle.askDatabaseForUploads();
}

bool SyncUploadRun::run()
{
    askUploadQuery();
    const bool held = mUploadPacing.holdsFiles();
    const QStringList lines = mUploadPacing.takeHeld() + takeLeftAfterDeletion() + mCycle.takeUploadQueue();
    mUploadStartState.clear();
    QStringList paths = mCycle.takeDedupShare(takeUploads(lines));
    // A file whose upload waits for its retry stays waiting in the database;
    // a later pass asks for it again.
    paths = mUpload.notWaiting(paths);
    if (paths.isEmpty())
        return false;
    if (mUploadPacing.setSameBackupSetRepeated(paths, QDateTime::currentMSecsSinceEpoch())) {
        if (!held)
            SyncTrace::daemon(QStringLiteral("The %1 file(s) of the last upload changed again: they go up %2 s after it")
                                  .arg(paths.size())
                                  .arg(mRepeatedWaitMs / 1000.0));
        return false;
    }
    SyncTrace::daemon(QStringLiteral("Sync up of %1 file(s) started").arg(paths.size()));
    mCycle.showActivity(QStringLiteral("Performing Sync Up..."));
    startProgress(paths);
    mBackupSessionFilePath = mLinks.sessionLog.startSessionLog(true);
    mSyncedUpCount = 0;
    mCycle.uploadsStarting();
    mLinks.refusals.uploadStarted(paths, mUploadStartState);
    // A deletion made while it runs looks at this list to see whether the
    // run sends what was deleted.
    {
        QStringList sorted = paths;
        sorted.sort();
        QMutexLocker lock(&mRunningLock);
        mRunningList = std::move(sorted);
        mStopAsked = false;
    }
    // The other computers hear of the files as soon as the server holds
    // them: before the run's working files are removed (a removal waits for
    // the disk's journal, which the large files just sent keep busy), and
    // before this computer's own keeping (the session log, the seals, the
    // results; a large file's seal alone takes a read of the whole file).
    const auto serverHolds = [](StovaBackupManager::Outcome outcome) {
        return outcome == StovaBackupManager::Outcome::Done || outcome == StovaBackupManager::Outcome::PartlyFailed;
    };
    // The sizes of takeUploads' own looks share the files out between the
    // tool's runs; what is sent is still the file as it is then.
    QHash<QString, qint64> sizes;
    sizes.reserve(paths.size());
    for (const QString &rel : std::as_const(paths))
        sizes.insert(rel, mUploadStartState.value(rel).size);
    mUpload.setLookedSizes(std::move(sizes));
    const StovaBackupManager::Outcome outcome = mUpload.start(paths, [&](StovaBackupManager::Outcome settled) {
        if (serverHolds(settled))
            mCycle.startPushing(mSyncUser, QStringLiteral("1001"), QStringLiteral("%1 files has been syned up").arg(paths.size()));
    });
    {
        QMutexLocker lock(&mRunningLock);
        mRunningList.clear();
    }
    mLinks.refusals.uploadEnded(outcome == StovaBackupManager::Outcome::Failed
                                    && mUpload.lastError().contains(QLatin1String("Reason: Connection Failed")),
                                mUpload.lastError());
    const bool serverHoldsSet = serverHolds(outcome);
    mCycle.askServerAddressAgain();
    mUploadPacing.ran(paths, QDateTime::currentMSecsSinceEpoch());
    // Kept at once: a stop before the pass ends must not lose what was sent.
    mLinks.seals.flush();
    mCycle.writeResultsSoon();
    // The files written meanwhile are asked for now, while the pass goes on:
    // the next pass finds them waiting.
    askUploadQuery();
    mLinks.sessionLog.endSessionLog(mBackupSessionFilePath, true, mSyncedUpCount);
    SyncTrace::flush();
    // Whatever the run's end, the videos it sent are worth converting.
    mCycle.uploadsEnded();
    mLinks.progress.ResetCumulativeCountVariablesForBackup();
    ::malloc_trim(0);
    mCycle.reportTransferEnd(mUpload, outcome);
    if (outcome != StovaBackupManager::Outcome::Done)
        SyncTrace::daemon(QStringLiteral("Sync up ended: %1 (code %2)").arg(mUpload.lastError()).arg(mUpload.errorCode()));
    // A run that failed, was cancelled or met a full account is no reason
    // to start the next set at once: through an outage, files being
    // written would run the tool set after set without a pause.
    return serverHoldsSet;
}

bool SyncUploadRun::stopIfDeletionTouches(const QStringList &deletedPaths)
{
    {
        QMutexLocker lock(&mRunningLock);
        const QString &afterDelete = pathForBackupFileEntyAfterDelete();
        if (afterDelete.isEmpty() || mRunningList.isEmpty() || mStopAsked || !mUpload.isRunning()
            || !ExcludedFilesCollections::isInBackupList(deletedPaths, mRunningList, afterDelete))
            return false;
        mStopAsked = true;
    }
    SyncTrace::daemon(QStringLiteral("Deleted file which was under backup. so backup stoped, again we are calling query main db."));
    // The rest of the set goes at the next pass, with the files the
    // database gives then (asked for once the run has ended).
    mUpload.CancelBackupProcess();
    return true;
}

QStringList SyncUploadRun::takeLeftAfterDeletion()
{
    QFile file(pathForBackupFileEntyAfterDelete());
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    const QStringList left = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    file.remove();
    if (!left.isEmpty())
        SyncTrace::daemon(QStringLiteral("%1 file(s) of an upload a deletion stopped go up again").arg(left.size()));
    return left;
}

void SyncUploadRun::startProgress(const QStringList &paths)
{
    qint64 bytes = 0;
    for (const QString &rel : paths)
        bytes += mUploadStartState.value(rel).size;
    mLinks.progress.SetTotalBackupCount(paths.size());
    mLinks.progress.SetTotalBackupSize(bytes);
    mLinks.progress.ResetNecessaryVariablesForBackup();
    mLinks.progress.SetQueriedForBackup(true);
    mLinks.progress.setRunStart(true, QDateTime::currentMSecsSinceEpoch() / 1000.0);
}

QStringList SyncUploadRun::takeUploads(const QStringList &lines)
{
    QStringList paths;
    const QSet<QString> recorded = mCycle.resultsOnTheirWay();
    // Each file is looked at once, without following links; that look is
    // also the filter's link check.
    const QStringList queued = SyncJournalBatch::withoutDuplicates(lines);
    QHash<QString, SyncFileRecord> looked;
    looked.reserve(queued.size());
    for (const QString &rel : queued)
        looked.insert(rel, SyncFileRecord::ofEntry(full(rel)));
    // What the user's lists and the engine's rules leave out stays out: the
    // upload manager's filter says which (below the sync folder).
    const auto isLink = [&looked](const QString &rel) { return looked.value(rel).isLink; };
    for (const QString &rel : mUpload.getBackupSetAfterFiltration(queued, isLink)) {
        // A link shows as not there: sync leaves it alone.
        const SyncFileRecord state = looked.value(rel);
        if (!state.exists || state.isFolder || mCycle.isUnselected(rel)
            || mLinks.excluded.filterversionRestoredFile(rel, state))
            continue;
        // Its folder's rename goes to the server first; the database still
        // holds it as waiting, so a later pass sends it.
        if (mLinks.ledger.isUnderPendingRename(rel))
            continue;
        // Refused by the server as it is now: sent again it would be refused
        // again, at every pass.
        if (mLinks.refusals.stillRefused(rel, state))
            continue;
        if (mCycle.syncedAs(rel, state)) {
            mLinks.ledger.markDirty(rel, false);
            // Already sent in this very state. While its result is on its
            // way the row still asks for the upload; once the result is in,
            // the row was marked to go up again after it (a late event of
            // the same change): it is recorded once more instead of waiting
            // forever.
            if (!recorded.contains(rel))
                mCycle.addTransferredFile(rel, state, QString(), QString());
            continue;
        }
        // Still being written: sent now, a part of it would go up, and come
        // down on the other computers, before the whole file follows. The
        // database holds it as waiting; the notice of its close brings the
        // pass that sends it. Looked at last: the look opens the file and
        // takes a lease on it, which a synced or refused file kept open
        // would cost at every pass.
        if (mLinks.inWriting.holdsBack(full(rel), state.size)) {
            SyncTrace::daemon(QStringLiteral("%1 is still being written (%2 bytes so far): it goes up once it is whole")
                                  .arg(rel)
                                  .arg(state.size));
            continue;
        }
        mUploadStartState.insert(rel, state);
        paths.append(rel);
    }
    return paths;
}

void SyncUploadRun::fileSent(const QString &relativePath, const QString &version, const QString &refId, bool inSync)
{
    mLinks.refusals.uploadSent(relativePath);
    const SyncFileRecord now = SyncFileRecord::of(full(relativePath));
    if (!now.exists)
        return;
    const SyncFileRecord started = mUploadStartState.value(relativePath);
    // A file the server held already ("in sync") was not sent.
    if (!inSync) {
        ++mSyncedUpCount;
        mLinks.sessionLog.logSessionFile(mBackupSessionFilePath, true, relativePath, started.size);
        mLinks.summary.setRecentlyModifiedItems(relativePath, QStringLiteral(" - Synced up"));
        mCycle.fileWentUp(relativePath);
    }
    // The id goes with the result: recorded alone, it would mark an edit
    // made during the upload as sent.
    mCycle.addTransferredFile(relativePath, started, refId, version);
    if (now.sameState(started)) {
        mLinks.ledger.markDirty(relativePath, false);
        mCycle.noteSynced(relativePath, started, &now);
    }
    // Each upload of a path is the next version of it: a gap means another
    // computer's copy came between this engine's last sync and this upload,
    // and a version that starts again means the path had gone from the
    // server (renamed or deleted there) before the upload re-made it.
    const qint64 known = mLinks.serverMemory.knownVersion(relativePath);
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
                              .arg(relativePath)
                              .arg(stored - 1));
        mLinks.conflictKeeper.noteOverwritten(relativePath, stored - 1);
    } else if (!inSync && known > 0 && stored > 0 && stored <= known) {
        SyncTrace::daemon(QStringLiteral("The upload of %1 found it gone from the server").arg(relativePath));
        mStrayUploads.insert(relativePath);
    }
    mLinks.serverMemory.remember(relativePath, {refId, started, stored, false});
}

void SyncUploadRun::fileRefused(const QString &relativePath, const QString &reason)
{
    // Only the sync folder's own uploads: a refused download is listed
    // again, and out-of-box files keep their own queue.
    if (!mUpload.isRunning())
        return;
    const SyncFileRecord state = mUploadStartState.contains(relativePath) ? mUploadStartState.value(relativePath)
                                                                           : SyncFileRecord::ofEntry(full(relativePath));
    if (mLinks.refusals.refuse(relativePath, state, reason))
        SyncTrace::daemon(QStringLiteral("%1 left the upload queue: the server refused it (%2); it goes up again once it changes")
                              .arg(relativePath, reason));
}

QStringList SyncUploadRun::takeStraysBelow(const QString &folder)
{
    const QString below = folder + QLatin1Char('/');
    QStringList taken;
    for (auto it = mStrayUploads.begin(); it != mStrayUploads.end();) {
        if (!it->startsWith(below)) {
            ++it;
            continue;
        }
        taken.append(*it);
        it = mStrayUploads.erase(it);
    }
    return taken;
}
