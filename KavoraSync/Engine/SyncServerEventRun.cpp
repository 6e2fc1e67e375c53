// One pass of the server events, in this order:
//  1. renames already in the queue files (and sent, or set aside, once the
//     files are empty) stop holding their uploads back;
//  2. the oldest set of events is taken: a set of lock-file renames alone
//     goes nowhere;
//  3. a deleted file that is there again is not deleted on the server (it
//     goes up anew); the other deletions wait for a listing of the pass and
//     for a look at the server right before them (a path that got a copy
//     this computer never saw keeps it); after them, copies that landed
//     meanwhile come back from the trash;
//  4. renames go as one run; one the network cut off becomes uploads under
//     the new names and deletions of the old; what the server could not
//     rename goes up under its new name;
//  5. the set's files go.
// The new empty folders are made on the server by runCreateFolders.
#include "KavoraSync/Engine/SyncServerEventRun.h"

#include "KavoraSync/Database/SyncFilesController.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "KavoraSync/Engine/ExcludedFilesCollections.h"
#include "KavoraSync/Engine/SyncListingSummary.h"
#include "KavoraSync/Engine/SyncLocalLedger.h"
#include "KavoraSync/Engine/SyncServerMemory.h"
#include "Platform/DistributedNotificationCenter.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {

bool isLockFileName(const QString &path)
{
    const QString name = path.endsWith(QLatin1Char('/')) ? QString() : QFileInfo(path).fileName();
    return name.startsWith(QLatin1String("~$"));
}

} // namespace

SyncServerEventRun::SyncServerEventRun(Cycle &cycle, const Links &links, QString syncRoot, QString syncUser)
    : mCycle(cycle), mLinks(links), mSyncRoot(std::move(syncRoot)), mSyncUser(std::move(syncUser))
{
}

QString SyncServerEventRun::relative(const QString &fullPath) const
{
    return SyncFileRecord::relativePath(QDir::cleanPath(fullPath), mSyncRoot);
}

void SyncServerEventRun::run()
{
    // What this pass puts back waits for the next one.
    const SyncFilesController::QuietAdds quiet;
    // Renames marked before this point whose events were already in the
    // files: if the files hold nothing now, they were sent or set aside. A
    // rename still in memory, or marked after, keeps holding its uploads
    // back; an upload sent before its folder's rename would take the new
    // name on the server and turn the rename into a deletion.
    const QSet<QString> published = mLinks.ledger.pendingRenamesIf([this] { return !mCycle.eventsUnpublished(); });
    const QVariantMap sets = mCycle.eventSets();
    if (sets.isEmpty()) {
        mLinks.ledger.renamesSent(published);
        return;
    }
    const QString kind = sets.firstKey();
    const QVariantList entries = sets.first().toList();
    if (kind == QLatin1String("rename") && AreAllToBeExcluded(entries)) {
        SyncTrace::daemon(QStringLiteral("%1 rename(s) of lock files only: not sent").arg(entries.size()));
        mCycle.eventsDone();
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
    mCycle.showActivity(activity);
    if (kind == QLatin1String("delete"))
        runDeletions(deleted);
    else if (kind == QLatin1String("rename"))
        runRenames(entries);
    mCycle.eventsDone();
    mCycle.endActivity(activity);
}

void SyncServerEventRun::runDeletions(const QStringList &deleted)
{
    QStringList paths = ExcludedFilesCollections::filterDeletedFolderToavoid(deleted, mSyncRoot);
    const QSet<QString> still(paths.cbegin(), paths.cend());
    for (const QString &path : deleted) {
        if (still.contains(path))
            continue;
        SyncTrace::daemon(QStringLiteral("The deletion of %1 is not sent: the file is there again").arg(path));
        mLinks.ledger.setLocallyGone(path, false);
        mLinks.ledger.forgetDeletedCopy(path);
    }
    if (paths.isEmpty()) {
        mCycle.forgetUnsentEvents(deleted);
        return;
    }
    // A user's deletion waits for the next pass's listing; the engine's
    // own (an old name that went up anew) go at once.
    if (!mCycle.listedThisPass() && mLinks.ledger.deletionsWaiting()) {
        for (const QString &path : std::as_const(paths))
            mCycle.queueDeletion(path);
        return;
    }
    if (!lookBeforeDeleting(paths)) {
        SyncTrace::daemon(QStringLiteral("The server could not be listed before deleting; the deletions wait"));
        for (const QString &path : std::as_const(paths))
            mCycle.queueDeletion(path);
        return;
    }
    paths = mLinks.ledger.deletionsToSend(paths);
    // On record before they go: the listing that tells them back may come
    // only after a restart.
    if (!paths.isEmpty())
        mLinks.ledger.sentDeletions().sending(paths, mCycle.newestListedIndex());
    const StovaRenameDeleteController::DeleteResult result =
        paths.isEmpty() ? StovaRenameDeleteController::DeleteResult() : mRenameDelete.remove(paths);
    mCycle.requestQuota(true);
    mCycle.reactToAccountError(result.error);
    if (!result.error.isEmpty()) {
        SyncTrace::daemon(QStringLiteral("Delete failed, kept for the next pass: %1").arg(result.error));
        for (const QString &path : std::as_const(paths))
            mCycle.queueDeletion(path);
    } else if (!paths.isEmpty()) {
        for (const QString &path : std::as_const(paths)) {
            mLinks.ledger.setLocallyGone(path, false);
            mLinks.ledger.forgetDeletedCopy(path);
        }
        mCycle.startPushing(mSyncUser, QStringLiteral("1003"), QStringLiteral("Deleted Successfully"));
        putBackCopiesLandedMeanwhile(paths);
        mCycle.runDedupListing();
    }
    // Sent, or fetched back for another computer's change: none waits.
    if (result.error.isEmpty())
        mCycle.forgetUnsentEvents(deleted);
}

void SyncServerEventRun::runRenames(const QVariantList &entries)
{
    // The engine's own renames never reach this queue: the watcher's notice
    // of each takes its record (SyncLocalRenameRule) and sends nothing.
    QList<StovaRenameDeleteController::Pair> pairs;
    for (const QVariant &entry : entries) {
        const QVariantMap record = entry.toMap();
        pairs.append({record.value(QStringLiteral("OriginalPath")).toString(),
                      record.value(QStringLiteral("RenamedPath")).toString()});
    }
    const StovaRenameDeleteController::RenameResult result = mRenameDelete.rename(pairs);
    mCycle.reactToAccountError(result.error);
    const bool replaced = !result.error.isEmpty() && deleteAndBackupOnRenameAbrutFailure(result.error, pairs);
    if (!result.error.isEmpty() && !replaced) {
        SyncTrace::daemon(QStringLiteral("Rename failed, kept for the next pass: %1").arg(result.error));
        for (const StovaRenameDeleteController::Pair &pair : std::as_const(pairs))
            mCycle.queueRenameEvent(pair.first, pair.second);
    }
    // Done, or replaced by uploads and deletions: the uploads it held
    // back may go.
    if (result.error.isEmpty() || replaced) {
        QStringList done;
        for (const StovaRenameDeleteController::Pair &pair : std::as_const(pairs)) {
            mLinks.ledger.setLocallyGone(pair.first, false);
            mLinks.ledger.renameSent(pair.second);
            done.append(pair.first);
        }
        mCycle.forgetUnsentEvents(done);
    }
    for (const StovaRenameDeleteController::Pair &pair : std::as_const(result.renamed)) {
        mLinks.serverMemory.move(pair.first, pair.second);
        mLinks.summary.renameSent(pair.first, pair.second);
    }
    if (!result.renamed.isEmpty())
        mCycle.startPushing(mSyncUser, QStringLiteral("1005"),
                            result.taken.isEmpty() && result.failed.isEmpty() ? QStringLiteral("Collective rename success")
                                                                             : QStringLiteral("Collective rename - partial success"));
    // What the server could not rename goes up under its new name; the old name goes.
    for (const StovaRenameDeleteController::Pair &pair : result.taken + result.failed)
        uploadUnderNewName(pair, false);
}

void SyncServerEventRun::uploadUnderNewName(const StovaRenameDeleteController::Pair &pair, bool cutOff)
{
    // The previews of an image are the engine's own and follow the image.
    static const QStringList previews = {QStringLiteral("_THINT"), QStringLiteral("_THSML"), QStringLiteral("_THTIN"),
                                         QStringLiteral("_THVID")};
    const auto upload = [&](const QString &path) {
        if (std::any_of(previews.cbegin(), previews.cend(), [&](const QString &end) { return path.endsWith(end); }))
            return;
        if (!cutOff) {
            mCycle.backUp(path);
            return;
        }
        // The watcher's rename moved the file's row to the new name as
        // synced: not on the server under that name yet.
        mLinks.ledger.forgetSyncedState(relative(path));
        mLinks.ledger.markDirty(relative(path), true);
        mCycle.handleFileChange(path, nullptr);
    };
    if (QFileInfo(full(pair.second)).isFile())
        upload(full(pair.second));
    QDirIterator it(full(pair.second), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        upload(it.next());
    mCycle.queueDeletion(pair.first);
}

bool SyncServerEventRun::AreAllToBeExcluded(const QVariantList &renameRecords)
{
    return std::all_of(renameRecords.cbegin(), renameRecords.cend(), [](const QVariant &entry) {
        const QVariantMap record = entry.toMap();
        return isLockFileName(record.value(QStringLiteral("OriginalPath")).toString())
            && isLockFileName(record.value(QStringLiteral("RenamedPath")).toString());
    });
}

bool SyncServerEventRun::AreAllToBeExcludedDelete(const QStringList &paths)
{
    return std::none_of(paths.cbegin(), paths.cend(), [](const QString &path) {
        return !isLockFileName(path) && (path.endsWith(QLatin1Char('/')) || !QFileInfo(path).suffix().isEmpty());
    });
}

bool SyncServerEventRun::isAbruptNetworkError(const QString &error)
{
    static const QStringList cutOff = {QStringLiteral("connection unexpectedly closed"), QStringLiteral("reset by peer"),
                                       QStringLiteral("timed out"), QStringLiteral("kvstova error: timeout"),
                                       QStringLiteral("error in kvstova protocol data stream")};
    return std::any_of(cutOff.cbegin(), cutOff.cend(), [&](const QString &text) { return error.contains(text); });
}

bool SyncServerEventRun::deleteAndBackupOnRenameAbrutFailure(const QString &error,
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
    mCycle.tellFileManager(shown, kRemoveFromRenameSet);
    return true;
}

bool SyncServerEventRun::lookBeforeDeleting(const QStringList &paths)
{
    // From the newest row this engine listed: what came after it, this
    // engine has not seen.
    if (!mDeletionLook.lookBefore(mCycle.newestListedIndex()))
        return false;
    bool overruled = false;
    for (const QVariantMap &item : mDeletionLook.presentAt(paths)) {
        const QString path = item.value(QStringLiteral("fname")).toString();
        if (!mCycle.keepsEditOverDeletion(path, item))
            continue;
        SyncTrace::daemon(QStringLiteral("%1 got a copy from another computer just before its deletion: the copy is kept").arg(path));
        overruled = true;
    }
    // The kept copies come down at the next pass's listing.
    if (overruled)
        mCycle.listAtNextPass();
    return true;
}

void SyncServerEventRun::putBackCopiesLandedMeanwhile(const QStringList &paths)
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
    mCycle.listAtNextPass();
}

bool SyncServerEventRun::sendMessageToFinder(const QStringList &folders) const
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

bool SyncServerEventRun::runCreateFolders()
{
    const SyncFilesController::QuietAdds quiet;
    const QStringList folders = mCycle.queuedFolders();
    bool allMade = !folders.isEmpty();
    if (!folders.isEmpty())
        mCycle.showActivity(QStringLiteral("Creating Folder..."));
    sendMessageToFinder(folders);
    for (const QString &rel : folders) {
        QString error;
        if (!QFileInfo(full(rel)).isDir())
            continue;
        if (mCreateDir.startCraeteDir(rel, &error)) {
            SyncTrace::daemon(QStringLiteral("Created Folder Successfully: %1").arg(rel));
            mCycle.startPushing(mSyncUser, QStringLiteral("1008"), QStringLiteral("Created Folder Successfully"));
        } else {
            allMade = false;
            SyncTrace::daemon(QStringLiteral("Create folder %1 failed: %2").arg(rel, error));
            mCycle.reactToAccountError(error);
            if (StovaBackupManager::isConnectionError(error))
                mCycle.queueFolder(rel);
        }
    }
    mCycle.foldersDone();
    if (!folders.isEmpty())
        mCycle.endActivity(QStringLiteral("Creating Folder..."));
    return allMade;
}
