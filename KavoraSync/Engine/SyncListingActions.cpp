// What is done for each decision of the listing reconciler, in this order:
// an entry the user keeps out of sync, whose name other platforms cannot
// hold or whose way passes a link is left alone; a deletion sets the
// unchanged file aside (an edit goes up again); a rename moves the old file
// here when it holds no edit of its own (a folder's rename takes the edits
// inside along); then the listed file itself is recorded in sync, kept as
// deleted, waited for, or fetched.
#include "KavoraSync/Engine/SyncListingActions.h"

#include "KavoraSync/Database/SyncContentSeals.h"
#include "KavoraSync/Database/SyncDateText.h"
#include "KavoraSync/Database/SyncTables.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "KavoraSync/Engine/ExcludedFilesCollections.h"
#include "KavoraSync/Engine/MultiplePlatFilePathManager.h"
#include "KavoraSync/Engine/SyncConflictKeeper.h"
#include "KavoraSync/Engine/SyncListingSummary.h"
#include "KavoraSync/Engine/SyncLocalLedger.h"
#include "KavoraSync/Engine/SyncServerMemory.h"
#include "Platform/BeneathFolder.h"

#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstring>

SyncListingActions::SyncListingActions(Cycle &cycle, const Links &links, QString syncRoot)
    : mCycle(cycle), mLinks(links), mSyncRoot(std::move(syncRoot))
{
}

void SyncListingActions::validateFiles(const QVariantMap &item, const QString &operation)
{
    const QString name = item.value(QStringLiteral("fname")).toString();
    const QString rel = name.endsWith(QLatin1Char('/')) ? name.chopped(1) : name;
    // What the user keeps out of sync is left as it is here, whatever the
    // server holds under its name.
    if (rel.isEmpty() || ExcludedFilesCollections::isExcludedName(rel) || mCycle.isUnselected(rel)
        || mLinks.excluded.shouldExcludeUserFile(full(rel)))
        return;
    // Fetched, it would be renamed here and sent back under the new name,
    // and the old name fetched again at the next listing.
    if (!mLinks.nameChecker.isCompatible(rel)) {
        SyncTrace::daemon(QStringLiteral("%1 is left on the server: its name ends in a blank").arg(rel));
        return;
    }
    // Nothing below a link of the sync folder is synced (the walk passes
    // links over): a listed entry there would be written, moved or sent up
    // through the link, from wherever it points.
    const QString oldName = item.value(QStringLiteral("fnameOld")).toString();
    for (const QString &way : {rel, oldName}) {
        if (!way.isEmpty() && !mLinks.tree.hasPlainFolders(way)) {
            SyncTrace::daemon(QStringLiteral("%1 is left alone: a link in the sync folder lies on its way").arg(way));
            return;
        }
    }
    if (operation == QLatin1String("2") || operation == QLatin1String("4"))
        mCycle.checkRecordId(item);
    const QString refId = item.value(QStringLiteral("ref_id")).toString();
    const SyncFileRecord local = SyncFileRecord::of(full(rel));
    using Reconciler = SyncListingReconciler;
    const auto holdsListed = [&item](const SyncFileRecord &state) {
        return [&item, &state] { return SyncServerMemory::holdsServerContent(state, item); };
    };
    if (operation == QLatin1String("2")) {
        stopDownloadInTheWay({false, [&] { return mCycle.checkFileisUnderRestoreSet(name); }, {}, {}},
                             QStringLiteral("The server's deletion of %1 meets a download: the download stops first").arg(name));
        switch (Reconciler::decide(Reconciler::DeletionFacts{local.exists, local.isFolder, mCycle.rebuilding(),
                                                              [&] { return mCycle.locallyChanged(rel, local); }, holdsListed(local)})) {
        case Reconciler::OnDeletion::Nothing:
        case Reconciler::OnDeletion::KeepFolder:
            return;
        case Reconciler::OnDeletion::SendEditAgain:
            // Not the copy the server deleted: it stays, and goes up again.
            SyncTrace::daemon(QStringLiteral("fileDeletedLocally failed1"), false);
            mCycle.handleFileChange(full(rel), nullptr);
            return;
        case Reconciler::OnDeletion::SetAside:
            if (mCycle.moveToCache(rel).isEmpty()) {
                SyncTrace::daemon(QStringLiteral("fileDeletedLocally failed"), false);
                return;
            }
            mLinks.summary.fileDeletedLocally(rel);
            mCycle.forgetRow(rel);
            mCycle.removeEmptiedFolders(QFileInfo(rel).path());
            return;
        }
    }
    if (operation == QLatin1String("3")) {
        stopDownloadInTheWay({true, [&] { return mCycle.checkFileisUnderRestoreSet(oldName); },
                              [&] { return mCycle.checkFileisUnderRestoreSet(name); },
                              [&] { return mCycle.checkRefIDExistInDatabase(refId, name); }},
                             QStringLiteral("The server's rename of %1 to %2 meets a download: the download stops first").arg(oldName, name));
        const QString oldRel = oldName.endsWith(QLatin1Char('/')) ? oldName.chopped(1) : oldName;
        const SyncFileRecord old = mCycle.isUnselected(oldRel) ? SyncFileRecord() : SyncFileRecord::of(full(oldRel));
        const bool oldEdited = old.exists && !old.isFolder && mCycle.locallyChanged(oldRel, old);
        const Reconciler::OnRename onRename = Reconciler::decide(Reconciler::RenameFacts{
            old.exists, old.isFolder, local.exists, oldEdited, SyncServerMemory::holdsServerContent(old, item)});
        if (onRename == Reconciler::OnRename::RenameHere) {
            mLinks.tree.makeFolders(QFileInfo(rel).path());
            mLinks.excluded.addToAvoidRename(oldRel, rel);
            const bool renamedHere = mLinks.tree.rename(oldRel, rel);
            if (!renamedHere) {
                SyncTrace::daemon(QStringLiteral("The server's rename of %1 to %2 was not made here: %3")
                                      .arg(oldRel, rel, QString::fromLocal8Bit(std::strerror(errno))));
                // No notice will take the record: a user's rename with the
                // same names is the user's.
                mLinks.excluded.isAutoRenameHapend(oldRel, rel);
            }
            if (renamedHere) {
                // Only the move's start can be told as a deletion (its far end
                // in a folder not watched yet); a deletion of the new name is
                // the user's.
                mLinks.excluded.addToExclude(full(oldRel));
                mLinks.excluded.addTomFileInfoChangedManualyList(full(rel));
                mCycle.recordRename(oldRel, rel);
                mCycle.updateThumbnailController(oldRel, rel);
                mLinks.summary.fileRenamedLocally(oldRel, rel, name.endsWith(QLatin1Char('/')));
                if (name.endsWith(QLatin1Char('/'))) {
                    followFolderRename(oldRel, rel);
                    return;
                }
                // In sync under its new name; the server's content may be
                // newer still (edited with the rename, or after it), which
                // the download fetches. An edit of the old file stays in
                // sight: the download sets it aside unless it holds the
                // listed content.
                mLinks.seals.move(oldRel, rel);
                const SyncFileRecord renamed = SyncFileRecord::of(full(rel));
                if (oldEdited) {
                    mLinks.ledger.markDirty(oldRel, false);
                    mLinks.ledger.markDirty(rel, true);
                } else {
                    mCycle.noteSynced(rel, renamed, nullptr);
                }
                if (Reconciler::decide(Reconciler::RenamedFacts{oldEdited, holdsListed(renamed),
                                                                [&] { return mLinks.serverMemory.isUnchangedMove(item); }})
                    == Reconciler::AfterRename::RecordCopy) {
                    // The rename gave the server's copy a new id: this is it.
                    mLinks.serverMemory.remember(rel, {refId, renamed, item.value(QStringLiteral("file_ver")).toLongLong(), false});
                    return;
                }
                mCycle.wantDownload(rel, item);
                return;
            }
        } else if (onRename == Reconciler::OnRename::SetAsideOld && !mCycle.moveToCache(oldRel).isEmpty()) {
            // The new name came first (its upload was listed before the
            // rename): the old name is gone on the server and is set aside here.
            mCycle.forgetRow(oldRel);
        }
        if (name.endsWith(QLatin1Char('/')))
            return;
    }
    Reconciler::FileFacts facts;
    facts.localExists = local.exists;
    facts.rebuilding = mCycle.rebuilding();
    facts.firstIndex = mCycle.firstIndex();
    facts.listedRefGiven = !refId.isEmpty();
    facts.awaitedAPass = mAwaitedVanished.contains(rel);
    facts.holdsServerContent = holdsListed(local);
    facts.takenForListedCopy = [&] { return isTakenForListedCopy(rel, local, item, refId); };
    facts.syncedAsNow = [&] { return mCycle.syncedAs(rel, local); };
    facts.editedSinceItsSync = [&] { return editedSinceItsSync(rel, local); };
    facts.locallyGone = [&] { return mLinks.ledger.isLocallyGone(rel); };
    facts.keepsEditOverDeletion = [&] { return keepsEditOverDeletion(rel, item); };
    facts.isLastSyncedCopy = [&] { return isLastSyncedCopy(rel, item, refId); };
    facts.knowsNoServerRef = [&] { return knownServerRef(rel).isEmpty(); };
    facts.unchangedThroughRebuild = [&] { return mCycle.unchangedThroughRebuild(rel, local); };
    // A copy this engine renamed itself is known by its content until the
    // listing brought the rename's new id.
    facts.isKnownServerCopy = [&] { return knownServerRef(rel) == refId || mLinks.serverMemory.isOwnRenamedCopy(rel, item); };
    facts.noticesOnTheirWay = [this] { return mCycle.noticesOnTheirWay(); };
    switch (Reconciler::decide(facts)) {
    case Reconciler::OnFile::Nothing:
        return;
    case Reconciler::OnFile::RecordInSync:
        mCycle.noteServerContent(rel, local, item, refId);
        return;
    case Reconciler::OnFile::KeepDeletion:
        mAwaitedVanished.remove(rel);
        return; // deleted or moved here; the server hears of it next
    case Reconciler::OnFile::FetchOverDeletion:
        // Deleted by path, the other computer's edit would go to the
        // account's trash. It comes back here instead.
        mAwaitedVanished.remove(rel);
        SyncTrace::daemon(QStringLiteral("%1 was deleted here and changed on another computer: the change is kept").arg(rel));
        mCycle.wantDownload(rel, item);
        return;
    case Reconciler::OnFile::AwaitVanished:
        // The listing is read again at the next pass; a burst of notices
        // takes the watcher a while, and one the kernel dropped is found by
        // the look after the listing.
        mAwaitedVanished.insert(rel);
        mCycle.listingIncomplete();
        return;
    case Reconciler::OnFile::Fetch:
        mAwaitedVanished.remove(rel);
        mCycle.wantDownload(rel, item);
        return;
    }
}

bool SyncListingActions::isLastSyncedCopy(const QString &relativePath, const QVariantMap &item, const QString &refId)
{
    const QString known = knownServerRef(relativePath);
    if (!refId.isEmpty() && !known.isEmpty())
        return known == refId;
    // A record built again from the first index knows no copy of its own
    // yet: the seal of the last sync tells whether the listed copy is the
    // one this computer synced (an edit made here since then goes up), or
    // another computer's newer one.
    if (known.isEmpty() && mCycle.firstIndex() && !mLinks.serverMemory.knows(relativePath)) {
        const std::optional<SyncContentSeals::Seal> seal = mLinks.seals.find(relativePath);
        const qint64 listedSeconds = SyncDateText::serverSeconds(item.value(QStringLiteral("mod_time")).toString());
        if (seal)
            return listedSeconds >= 0 && seal->size == item.value(QStringLiteral("size")).toLongLong()
                && seal->modifiedNs / 1000000000LL == listedSeconds;
    }
    // A rename gave the server's copy a new id but kept its version, which
    // every edit raises: where both are known they tell another computer's
    // edit of one size and second apart.
    const SyncServerMemory::ServerCopy copy = mLinks.serverMemory.find(relativePath) ? *mLinks.serverMemory.find(relativePath)
                                                                                : SyncServerMemory::ServerCopy();
    const qint64 listed = item.value(QStringLiteral("file_ver")).toLongLong();
    return SyncServerMemory::holdsServerContent(copy.state, item) && (copy.version <= 0 || listed <= 0 || listed == copy.version);
}

bool SyncListingActions::isTakenForListedCopy(const QString &relativePath, const SyncFileRecord &local,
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
    return mCycle.rebuilding() || isLastSyncedCopy(relativePath, item, refId) || mCycle.locallyChanged(relativePath, local);
}

QString SyncListingActions::knownServerRef(const QString &relativePath)
{
    if (const std::optional<QString> known = mLinks.serverMemory.knownRef(relativePath))
        return *known;
    // A row recorded before any upload (a walk of the folder) holds "NA":
    // it knows no server copy, so none can be another one.
    const QString stored = mCycle.syncRow(relativePath).value(QStringLiteral("ref_id")).toString();
    return stored == kNotAvailable ? QString() : stored;
}

bool SyncListingActions::editedSinceItsSync(const QString &relativePath, const SyncFileRecord &local)
{
    // The seal is what this engine synced (a rebuild clears them all); the
    // database row cannot tell, as the walk at the start already recorded
    // the edit there as waiting for its upload.
    const std::optional<SyncContentSeals::Seal> seal = mLinks.seals.find(relativePath);
    return seal && (seal->size != local.size || SyncContentSeals::digestOf(full(relativePath)) != seal->digest);
}

bool SyncListingActions::keepsEditOverDeletion(const QString &relativePath, const QVariantMap &item)
{
    const QString refId = item.value(QStringLiteral("ref_id")).toString();
    if (refId.isEmpty())
        return false;
    bool inDeletedFolder = false;
    const std::optional<QString> deleted = mLinks.ledger.deletedCopy(relativePath, &inDeletedFolder);
    if (!deleted)
        return false;
    QString seen = *deleted;
    // What this engine synced lately is newer than the database row. In a
    // deleted folder, a file this engine knows nothing of came from
    // another computer after it last looked.
    const SyncServerMemory::ServerCopy *copy = mLinks.serverMemory.find(relativePath);
    if (copy && !copy->renamed)
        seen = copy->ref;
    if (seen == refId || (seen.isEmpty() && !inDeletedFolder) || mLinks.serverMemory.isUnchangedMove(item)
        || mLinks.serverMemory.isOwnRenamedCopy(relativePath, item))
        return false;
    mLinks.ledger.overrule(relativePath);
    return true;
}

void SyncListingActions::stopDownloadInTheWay(const SyncListingReconciler::OverDownloadFacts &facts, const QString &trace)
{
    if (SyncListingReconciler::decide(facts) == SyncListingReconciler::OverDownload::GoOn)
        return;
    SyncTrace::daemon(trace);
    mCycle.StopRestoreManagerForNewListing();
    // The stop ends the tool's runs; the download's end tidies what they wrote.
    while (mCycle.isrestorManagerRunning())
        QThread::msleep(10);
    mCycle.removeDotRestoreFilesFolderContent();
}

void SyncListingActions::followFolderRename(const QString &from, const QString &to)
{
    mLinks.serverMemory.move(from, to);
    mLinks.seals.move(from, to);
    mLinks.ledger.moveSyncedStates(from, to);
    QStringList followed = mLinks.ledger.takeDirtyAt(from);
    for (const QString &stray : mCycle.takeStrayUploadsBelow(from)) {
        // Its copy under the old name goes from the server; here it is
        // already under the new one.
        mLinks.ledger.setLocallyGone(stray, true);
        mCycle.queueDeletion(stray);
        if (!followed.contains(stray))
            followed.append(stray);
    }
    for (const QString &rel : std::as_const(followed)) {
        const QString moved = to + rel.mid(from.size());
        if (!QFileInfo(full(moved)).isFile())
            continue;
        // Not on the server under the new name yet.
        mLinks.ledger.forgetSyncedState(moved);
        mLinks.ledger.markDirty(moved, true);
        mCycle.handleFileChange(full(moved), nullptr);
        mLinks.conflictKeeper.noteMeeting({rel, moved, true});
    }
}
