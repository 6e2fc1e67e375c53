#include "KavoraSync/Engine/SyncListingReconciler.h"

SyncListingReconciler::OnDeletion SyncListingReconciler::decide(const DeletionFacts &facts)
{
    if (!facts.localExists)
        return OnDeletion::Nothing;
    if (facts.localIsFolder)
        return OnDeletion::KeepFolder;
    // A file that still holds what the server deleted (a listing from the
    // first index meets deletions made while this computer was away) goes
    // into the cache like an unchanged one.
    if (facts.locallyChanged() && !(facts.rebuilding && facts.holdsServerContent()))
        return OnDeletion::SendEditAgain;
    return OnDeletion::SetAside;
}

SyncListingReconciler::OnRename SyncListingReconciler::decide(const RenameFacts &facts)
{
    // The old file may be renamed when it has no change of its own, or holds
    // exactly the content the server has under the new name.
    if (facts.oldExists && !facts.newExists
        && (facts.oldIsFolder || !facts.oldEdited || facts.oldHoldsListedContent))
        return OnRename::RenameHere;
    if (facts.oldExists && facts.newExists && !facts.oldIsFolder && !facts.oldEdited)
        return OnRename::SetAsideOld;
    return OnRename::Nothing;
}

SyncListingReconciler::OverDownload SyncListingReconciler::decide(const OverDownloadFacts &facts)
{
    if (facts.listedUnderDownload())
        return OverDownload::StopDownloadFirst;
    if (!facts.rename)
        return OverDownload::GoOn;
    // A new name already on its way down is that copy's own download: the
    // id of the copy is asked only when it is not.
    if (!facts.newUnderDownload() && facts.refDownloadedElsewhere())
        return OverDownload::StopDownloadFirst;
    return OverDownload::GoOn;
}

SyncListingReconciler::AfterRename SyncListingReconciler::decide(const RenamedFacts &facts)
{
    // Size and second alone do not tell an edit of one size written in the
    // second of the old content apart: the copy is the listed one only when
    // the server's version is still the one this engine synced.
    if (!facts.oldEdited && facts.holdsListedContent() && facts.isUnchangedMove())
        return AfterRename::RecordCopy;
    return AfterRename::Fetch;
}

SyncListingReconciler::OnFile SyncListingReconciler::decide(const FileFacts &facts)
{
    // Two edits of one size written in the same second look alike by size
    // and time: the reference id tells another computer's copy apart.
    if (facts.localExists && facts.holdsServerContent() && facts.takenForListedCopy()) {
        // A listing from the first index builds the database: a file found
        // holding the server's content is in sync, not a new upload. The
        // index is also still the first one when the engine stopped before
        // any listing passed its first upload: a file then edited in the same
        // size and second looks like that upload, and only the record of the
        // synced state tells the edit apart.
        if (facts.rebuilding && !facts.syncedAsNow() && !facts.editedSinceItsSync())
            return OnFile::RecordInSync;
        return OnFile::Nothing;
    }
    if (!facts.localExists && facts.locallyGone())
        return facts.keepsEditOverDeletion() ? OnFile::FetchOverDeletion : OnFile::KeepDeletion;
    // The echo of our own upload, or of our own rename listed before an edit
    // made with it went up: the local file is as new, and a change of it
    // goes up. Fetching the server's copy would set the user's edit aside.
    if (facts.localExists && facts.isLastSyncedCopy()) {
        // A record built again: a file that still holds the content synced
        // last (saved again with a new time, say) is that copy.
        if (facts.firstIndex && facts.knowsNoServerRef() && !facts.syncedAsNow() && facts.unchangedThroughRebuild())
            return OnFile::RecordInSync;
        return OnFile::Nothing;
    }
    // Gone from here while the server holds the very copy this computer
    // synced: most likely a deletion or rename whose event the watcher has
    // not handed over yet. Fetched now, it would come back beside its new
    // name, or against the user's deletion. It waits one pass, and as long
    // as notices are still on their way.
    if (!facts.localExists && facts.listedRefGiven && facts.isKnownServerCopy()
        && (!facts.awaitedAPass || facts.noticesOnTheirWay()))
        return OnFile::AwaitVanished;
    return OnFile::Fetch;
}
