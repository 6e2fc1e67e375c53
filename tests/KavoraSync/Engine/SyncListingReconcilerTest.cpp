// What the cycle does with a listed entry, case by case: each row is a
// situation the two-computer conflict and deletion tests bring about. A
// fact written '-' must not be asked at all: some read the database or
// the whole file, and a listing of many files asks them of each.
#include "KavoraSync/Engine/SyncListingReconciler.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using R = SyncListingReconciler;

// '1' true, '0' false, '-' not to be asked.
R::Ask fact(char value, const std::string &row, const char *name)
{
    // The closure copies row, so it outlives the loop's string. It copies name only as a pointer,
    // which holds because the callers pass string literals.
    return [value, row, name] {
        // ADD_FAILURE records the failure and goes on, so a forbidden question is still answered,
        // with false, and decide() runs to its end. One wrong question can therefore show up
        // twice: here, and as a wrong outcome.
        if (value == '-')
            ADD_FAILURE() << row << ": asked " << name;
        return value == '1';
    };
}

// The check works one way: asking a '-' fails, but a question written '0' or '1' that decide()
// never asks goes unnoticed. The strings limit what may be asked, not what must be.
TEST(SyncListingReconciler, AListedFileIsFetchedKeptOrRecordedAsItsCaseSays)
{
    // Several rows share the same facts under another story, such as the four deletions with
    // "0---10-----". They name separate situations that have to end alike, so a changed rule shows
    // each one it touches.
    const struct
    {
        const char *row;
        // The rows fill these by position, and two swapped booleans still compile. rebuilding and
        // firstIndex are equal in every row, so no row tells what either does alone.
        bool exists, rebuilding, firstIndex, refGiven, awaited;
        // holds, taken, syncedAs, edited, gone, keepsEdit, lastSynced, noRef, unchanged, knownCopy, notices
        const char *asks;
        R::OnFile expected;
    } cases[] = {
        {"the echo of this computer's own upload", true, false, false, true, false, "11---------", R::OnFile::Nothing},
        {"a rebuild finds the server's content in place", true, true, true, true, false, "1100-------", R::OnFile::RecordInSync},
        {"a rebuild meets an edit of one size and second made while stopped", true, true, true, true, false, "1101-------",
         R::OnFile::Nothing},
        {"a rebuild meets a file already in sync", true, true, true, true, false, "111--------", R::OnFile::Nothing},
        {"deleted here, the server holds the copy deleted", false, false, false, true, false, "0---10-----",
         R::OnFile::KeepDeletion},
        {"deleted here, the server holds an edit this computer never saw", false, false, false, true, false, "0---11-----",
         R::OnFile::FetchOverDeletion},
        {"edits of different sizes on both computers", true, false, false, true, false, "0-----0----", R::OnFile::Fetch},
        {"edits of one size in one second: the id tells them apart", true, false, false, true, false, "10----0----",
         R::OnFile::Fetch},
        {"the echo of this computer's rename before the edit made with it went up", true, false, false, true, false,
         "0-----1----", R::OnFile::Nothing},
        {"a reinitialization meets a file saved again unchanged", true, true, true, true, false, "0-0---111--",
         R::OnFile::RecordInSync},
        {"a reinitialization meets a file edited since its last sync", true, true, true, true, false, "0-0---110--",
         R::OnFile::Nothing},
        {"a reinitialization meets a file whose server id is known", true, true, true, true, false, "0-----10---",
         R::OnFile::Nothing},
        {"a reinitialization meets a file the ledger holds as synced in this state", true, true, true, true, false,
         "0-1---11---", R::OnFile::Nothing},
        {"after a restart, an edit made while stopped meets a copy this computer never saw", true, false, false, true, false,
         "0-----0----", R::OnFile::Fetch},
        {"after a restart, the listed copy is the file's own upload whose result a kill took", true, false, false, true, false,
         "11---------", R::OnFile::Nothing},
        {"a file renamed elsewhere into a folder deleted here, not edited there", false, false, false, true, false,
         "0---10-----", R::OnFile::KeepDeletion},
        {"a file edited elsewhere in a folder deleted here", false, false, false, true, false, "0---11-----",
         R::OnFile::FetchOverDeletion},
        {"missing, no notice yet, the copy this computer synced", false, false, false, true, false, "0---0----1-",
         R::OnFile::AwaitVanished},
        {"missing for a pass, notices still on their way", false, false, false, true, true, "0---0----11",
         R::OnFile::AwaitVanished},
        {"missing for a pass, every notice handed over", false, false, false, true, true, "0---0----10", R::OnFile::Fetch},
        {"missing, the listing names no id", false, false, false, false, false, "0---0------", R::OnFile::Fetch},
        {"a new file of another computer", false, false, false, true, false, "0---0----0-", R::OnFile::Fetch},
        {"another computer's copy over a file missing here", false, false, false, true, true, "0---0----0-", R::OnFile::Fetch},
        {"renamed here and then deleted before the echo of the rename was listed", false, false, false, true, false,
         "0---10-----", R::OnFile::KeepDeletion},
        {"a deletion whose event a stop lost, sent again at the start, meets its listed file", false, false, false, true,
         false, "0---10-----", R::OnFile::KeepDeletion},
        {"a rename whose event a stop lost, sent again at the start: the old name is listed", false, false, false, true,
         false, "0---10-----", R::OnFile::KeepDeletion},
        {"after a restart, an edit of one size and second made while stopped meets its own last upload", true, false, false,
         true, false, "11---------", R::OnFile::Nothing},
        {"an edit that kept the size and both times meets the copy this computer sent", true, false, false, true, false,
         "11---------", R::OnFile::Nothing},
        {"another computer's edit of one size and second after a rename made here", true, false, false, true, false,
         "10----0----", R::OnFile::Fetch},
        {"an edit made here as a download landed, under a rename made at once", true, false, false, true, false,
         "0-----1----", R::OnFile::Nothing},
        {"the whole account listed again after sync was enabled again: a file that never changed", true, true, true, true,
         false, "1100-------", R::OnFile::RecordInSync},
        {"a deletion the kernel's dropped notice hid, at the listing before the look for it", false, false, false, true, false,
         "0---0----11", R::OnFile::AwaitVanished},
    };
    for (const auto &c : cases) {
        const std::string row = c.row;
        // A lost mark would shift every later answer to the question before it, and asks[10] of a
        // ten-mark string is the closing NUL, which fact() answers with false. ASSERT ends the
        // whole test at such a row, so the rows after it do not run.
        ASSERT_EQ(std::string(c.asks).size(), 11u) << row;
        R::FileFacts facts;
        // These five are handed over as values, not as questions, so nothing here notices whether
        // decide() reads them.
        facts.localExists = c.exists;
        facts.rebuilding = c.rebuilding;
        facts.firstIndex = c.firstIndex;
        // Without an id from the listing there is no copy to recognise: the missing file with
        // "0---0------" is fetched and isKnownServerCopy stays unasked.
        facts.listedRefGiven = c.refGiven;
        // This ends the wait for a vanished file. For a known copy, false waits without asking
        // about notices ("0---0----1-"), while true lets noticesOnTheirWay choose.
        facts.awaitedAPass = c.awaited;
        facts.holdsServerContent = fact(c.asks[0], row, "holdsServerContent");
        // Allowed only where the content matched. Outside a rebuild a 1 settles the case as
        // Nothing, while a 0 goes on to isLastSyncedCopy, as in "10----0----", which ends in
        // Fetch.
        facts.takenForListedCopy = fact(c.asks[1], row, "takenForListedCopy");
        // Only rebuild rows allow this one, and there a 1 ends in Nothing: the state is already
        // held as synced, so there is nothing to record.
        facts.syncedAsNow = fact(c.asks[2], row, "syncedAsNow");
        // The last word in a rebuild on a file that seems to match: "1100" is recorded as in sync,
        // "1101" is left alone. Without it an edit of the same size and second would be recorded
        // as synced.
        facts.editedSinceItsSync = fact(c.asks[3], row, "editedSinceItsSync");
        // Every row of a missing file answers this, and no row of an existing one allows it. A 1
        // means a known deletion, a 0 leads on to whether the listed copy is a known one.
        facts.locallyGone = fact(c.asks[4], row, "locallyGone");
        // Asked only after locallyGone said yes. It picks between FetchOverDeletion for a 1 and
        // KeepDeletion for a 0, so a deletion made here does not swallow an edit made elsewhere.
        facts.keepsEditOverDeletion = fact(c.asks[5], row, "keepsEditOverDeletion");
        // For an existing file a 0 ends in Fetch. A 1 outside a rebuild ends in Nothing, so the
        // echo of an older state does not overwrite a newer edit; in a rebuild it leads on to
        // knowsNoServerRef.
        facts.isLastSyncedCopy = fact(c.asks[6], row, "isLastSyncedCopy");
        // The places in the string are not the order of asking. In "0-----10---" a 0 here must end
        // the case before syncedAsNow, which stands earlier in the string, is asked.
        facts.knowsNoServerRef = fact(c.asks[7], row, "knowsNoServerRef");
        // Reached when the id is unknown and the state is not held as synced: "0-0---111--" gives
        // RecordInSync, "0-0---110--" gives Nothing, because the file was edited.
        facts.unchangedThroughRebuild = fact(c.asks[8], row, "unchangedThroughRebuild");
        facts.isKnownServerCopy = fact(c.asks[9], row, "isKnownServerCopy");
        // Asked only of a known copy that has already waited a pass. "0---0----11" waits on, since
        // the deletion's notice may still come; "0---0----10" fetches, since none is left to
        // explain the missing file.
        facts.noticesOnTheirWay = fact(c.asks[10], row, "noticesOnTheirWay");
        // The type of the facts picks the overload of decide(), and with it the rules and the
        // result enum; the tests below use four more such types.
        EXPECT_EQ(R::decide(facts), c.expected) << row;
    }
}

// A missing path and a folder are settled without a question. Outside a rebuild locallyChanged
// decides alone. In a rebuild both rows answer it with 1, so it cannot tell an edit from an
// untouched file, and the content decides: "11" is set aside, "10" goes up again.
TEST(SyncListingReconciler, AServerDeletionSetsAsideOnlyWhatHoldsNoEdit)
{
    const struct
    {
        const char *row;
        bool exists, isFolder, rebuilding;
        const char *asks; // locallyChanged, holdsServerContent
        R::OnDeletion expected;
    } cases[] = {
        {"not here", false, false, false, "--", R::OnDeletion::Nothing},
        {"a folder keeps what is in it", true, true, false, "--", R::OnDeletion::KeepFolder},
        {"unchanged since its sync", true, false, false, "0-", R::OnDeletion::SetAside},
        {"edited here: it goes up again", true, false, false, "1-", R::OnDeletion::SendEditAgain},
        {"a rebuild meets a deletion made while away, file unchanged", true, false, true, "11", R::OnDeletion::SetAside},
        {"a rebuild meets a deletion of a file edited here", true, false, true, "10", R::OnDeletion::SendEditAgain},
        {"a file deleted elsewhere in a folder deleted there, unchanged here", true, false, false, "0-", R::OnDeletion::SetAside},
        {"a file edited here while another computer deleted its folder", true, false, false, "1-", R::OnDeletion::SendEditAgain},
        {"a deletion listed again after this computer deleted the file too", false, false, false, "--", R::OnDeletion::Nothing},
    };
    for (const auto &c : cases) {
        const std::string row = c.row;
        EXPECT_EQ(R::decide(R::DeletionFacts{c.exists, c.isFolder, c.rebuilding, fact(c.asks[0], row, "locallyChanged"),
                                             fact(c.asks[1], row, "holdsServerContent")}),
                  c.expected)
            << row;
    }
}

// A rename is judged in two steps: first what becomes of the old file, then, in the second table,
// whether the file under its new name can be recorded as the listed copy or has to be fetched.
TEST(SyncListingReconciler, AServerRenameMovesTheOldFileUnlessItHoldsAnEditOfItsOwn)
{
    const struct
    {
        const char *row;
        // In the order the rows use them: the old path is here, it is a folder, the new path is
        // here, the old one was edited, it holds the listed content. An edit blocks the rename
        // only while the last value is false.
        R::RenameFacts facts;
        // With both names here, an unchanged file gives SetAsideOld but a folder gives Nothing, so
        // a folder's contents are not set aside with it.
        R::OnRename expected;
    } cases[] = {
        {"an unchanged file takes the new name", {true, false, false, false, false}, R::OnRename::RenameHere},
        {"a folder takes the new name with what it holds", {true, true, false, false, false}, R::OnRename::RenameHere},
        {"an edit holding the listed content takes the new name", {true, false, false, true, true}, R::OnRename::RenameHere},
        {"an edit of its own stays and the new name comes down", {true, false, false, true, false}, R::OnRename::Nothing},
        {"the new name came first: the unchanged old one goes", {true, false, true, false, false}, R::OnRename::SetAsideOld},
        {"the new name came first: an edited old one stays", {true, false, true, true, false}, R::OnRename::Nothing},
        {"the old name is not here", {false, false, false, false, false}, R::OnRename::Nothing},
        {"the old name is not here, the new one is", {false, false, true, false, false}, R::OnRename::Nothing},
        {"a folder whose new name came first: both stay", {true, true, true, false, false}, R::OnRename::Nothing},
        {"a folder renamed elsewhere that holds an edit made here goes with the edit", {true, true, false, false, false},
         R::OnRename::RenameHere},
        {"the echo of this computer's own rename: the old name is gone, the new one here", {false, false, true, false, false},
         R::OnRename::Nothing},
        {"an edit of one size and second meeting another computer's rename", {true, false, false, true, true},
         R::OnRename::RenameHere},
    };
    for (const auto &c : cases)
        EXPECT_EQ(R::decide(c.facts), c.expected) << c.row;

    // RecordCopy needs both answers to be 1. "10" shows why matching content is not enough: an
    // edit of the same size and second passes the first question, and only isUnchangedMove sends
    // it to Fetch.
    const struct
    {
        const char *row;
        // An edit known from before the rename settles on Fetch by itself, so neither question may
        // be asked.
        bool oldEdited;
        const char *asks; // holdsListedContent, isUnchangedMove
        R::AfterRename expected;
    } after[] = {
        {"moved on another computer, not edited", false, "11", R::AfterRename::RecordCopy},
        {"edited here before the rename", true, "--", R::AfterRename::Fetch},
        {"edited with the rename on the other computer", false, "0-", R::AfterRename::Fetch},
        {"an edit of one size and second listed with the rename", false, "10", R::AfterRename::Fetch},
        {"an edit of one size and second made here before the other computer's rename", true, "--", R::AfterRename::Fetch},
    };
    for (const auto &c : after) {
        const std::string row = c.row;
        // RenamedFacts, not the RenameFacts of the table above: one letter picks the rules for
        // after the rename.
        EXPECT_EQ(R::decide(R::RenamedFacts{c.oldEdited, fact(c.asks[0], row, "holdsListedContent"),
                                            fact(c.asks[1], row, "isUnchangedMove")}),
                  c.expected)
            << row;
    }
}

// A server deletion or rename listed while a download holds its file: the
// download stops before the entry is handled, else it would put the deleted
// file back, or the old name (or a second copy) beside the new one.
TEST(SyncListingReconciler, AServerDeletionOrRenameMeetingADownloadStopsItFirst)
{
    const struct
    {
        const char *row;
        // A deletion has only one name to look at, so its rows forbid the last two questions.
        bool rename;
        // For a rename the order matters. "01-" goes on without asking for the id, because the
        // download under the new name is the wanted one. Only when neither name is under download
        // does the id decide: "001" stops the download, "000" goes on.
        const char *asks; // listedUnderDownload, newUnderDownload, refDownloadedElsewhere
        R::OverDownload expected;
    } cases[] = {
        {"a deleted file being downloaded", false, "1--", R::OverDownload::StopDownloadFirst},
        {"a deleted file no download holds", false, "0--", R::OverDownload::GoOn},
        {"the old name is being downloaded", true, "1--", R::OverDownload::StopDownloadFirst},
        {"the old name waits in the download queue", true, "1--", R::OverDownload::StopDownloadFirst},
        {"the copy's id is downloading under another path", true, "001", R::OverDownload::StopDownloadFirst},
        {"the new name is the download under way: that copy's own", true, "01-", R::OverDownload::GoOn},
        {"no download holds either name or the copy", true, "000", R::OverDownload::GoOn},
    };
    for (const auto &c : cases) {
        const std::string row = c.row;
        EXPECT_EQ(R::decide(R::OverDownloadFacts{c.rename, fact(c.asks[0], row, "listedUnderDownload"),
                                                 fact(c.asks[1], row, "newUnderDownload"),
                                                 fact(c.asks[2], row, "refDownloadedElsewhere")}),
                  c.expected)
            << row;
    }
}

} // namespace
