#pragma once
#include <functional>

// What the cycle does with one entry of the server's listing, decided from
// what the entry meets here: the local file, the ledger of local changes and
// the memory of server copies. The cycle answers each question when the
// decision asks it (some read the database or the whole file), and carries
// the action out; the decision itself touches nothing.
class SyncListingReconciler
{
public:
    using Ask = std::function<bool()>;

    // A file the server deleted (operation "2").
    struct DeletionFacts
    {
        bool localExists = false;
        bool localIsFolder = false;
        // The listing starts from the first index (the record is built again).
        bool rebuilding = false;
        Ask locallyChanged;
        Ask holdsServerContent; // the file's size and second are the listed ones
    };
    enum class OnDeletion {
        Nothing,        // not here
        KeepFolder,     // a folder keeps what is in it
        SendEditAgain,  // changed here since its sync: it goes up again
        SetAside,       // into the dated cache folder, its row goes
    };
    static OnDeletion decide(const DeletionFacts &facts);

    // The old name of a server rename (operation "3"), before the new name
    // is looked at like any listed file.
    struct RenameFacts
    {
        bool oldExists = false; // the old name is here (and in sync)
        bool oldIsFolder = false;
        bool newExists = false;
        bool oldEdited = false; // the old file changed since its sync
        bool oldHoldsListedContent = false;
    };
    enum class OnRename {
        Nothing,      // the new name is looked at like any listed file
        RenameHere,   // the old file takes the new name here
        SetAsideOld,  // the new name came first: the old one goes into the cache
    };
    static OnRename decide(const RenameFacts &facts);

    // A server deletion or rename that meets a download: the listed name
    // (a rename's old name) in the download under way or waiting in the
    // download queue, or a renamed copy known by its reference id under a
    // path that is. Fetched on, the download would put back the deleted
    // file, or the old name (or a second copy) beside the rename.
    struct OverDownloadFacts
    {
        bool rename = false;
        Ask listedUnderDownload;     // the deleted name, or the old name, is being (or waits to be) downloaded
        Ask newUnderDownload;        // a rename's new name is too
        Ask refDownloadedElsewhere;  // the listed id names another path, one being downloaded
    };
    enum class OverDownload {
        GoOn,              // no download in the way: the entry is handled at once
        StopDownloadFirst, // the download stops and its queue goes, then the entry
    };
    static OverDownload decide(const OverDownloadFacts &facts);

    // The file renamed here after the server's rename.
    struct RenamedFacts
    {
        bool oldEdited = false;
        Ask holdsListedContent;
        Ask isUnchangedMove; // the listed copy is the one synced, moved elsewhere
    };
    enum class AfterRename {
        RecordCopy, // the rename's new server id is this copy's
        Fetch,      // the server's content may be newer: the download decides
    };
    static AfterRename decide(const RenamedFacts &facts);

    // A listed file (operation "1", a listing; "4", a search) at its path.
    struct FileFacts
    {
        bool localExists = false;
        bool rebuilding = false;     // the listing starts from the first index
        bool firstIndex = false;     // no listing has passed the first index yet
        bool listedRefGiven = false; // the entry names its reference id
        bool awaitedAPass = false;   // missing here at the last listing already
        Ask holdsServerContent;      // the file's size and second are the listed ones
        Ask takenForListedCopy;      // no id tells it apart from the listed copy
        Ask syncedAsNow;             // in the ledger as synced in this state
        Ask editedSinceItsSync;      // its content is not the sealed one
        Ask locallyGone;             // deleted or renamed away here, not sent yet
        Ask keepsEditOverDeletion;   // the server's copy is one this computer never saw
        Ask isLastSyncedCopy;        // the listed copy is what this engine synced last
        Ask knowsNoServerRef;        // neither this run nor the database knows its id
        Ask unchangedThroughRebuild; // the content sealed at its last sync, unchanged
        Ask isKnownServerCopy;       // the listed id (or own rename) is the copy known
        Ask noticesOnTheirWay;       // the watcher has not handed over all the kernel said
    };
    enum class OnFile {
        Nothing,            // in sync already, or a local change that goes up
        RecordInSync,       // holds the listed content: in sync, recorded so
        KeepDeletion,       // deleted here; the server hears of it next
        FetchOverDeletion,  // another computer's edit outlives the deletion made here
        AwaitVanished,      // gone without a notice yet: waits a pass
        Fetch,              // the server's copy comes down
    };
    static OnFile decide(const FileFacts &facts);
};
