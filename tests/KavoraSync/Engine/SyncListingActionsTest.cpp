// What the cycle does with a listed entry once the reconciler has decided:
// the file set aside, sent up again, renamed here, waited for or wanted
// from the download run, and what is left alone before any decision.
#include "KavoraSync/Engine/SyncListingActions.h"

#include "KavoraSync/Database/SyncContentSeals.h"
#include "KavoraSync/Engine/ExcludedFilesCollections.h"
#include "KavoraSync/Engine/MultiplePlatFilePathManager.h"
#include "KavoraSync/Engine/SyncConflictKeeper.h"
#include "KavoraSync/Engine/SyncListingSummary.h"
#include "KavoraSync/Engine/SyncLocalLedger.h"
#include "KavoraSync/Engine/SyncServerMemory.h"
#include "Platform/BeneathFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include "KavoraSync/Database/SyncTrace.h"
#include "tests/Support/TestFiles.h"

#include <gtest/gtest.h>

namespace {

// Stands in for the engine around the actions under test. Calls that would change something append
// one line to `said`, so a case compares what was asked for and in which order. Questions are
// answered from the sets and flags a case fills beforehand, and nothing here touches the disk.
class ActionRecorder : public SyncListingActions::Cycle
{
public:
    // The closing slash is part of the match: `/Out/new.txt` is left out, while a name such as
    // `/Outside.txt` is not.
    bool isUnselected(const QString &relativePath) const override { return relativePath.startsWith(QLatin1String("/Out/")); }
    bool locallyChanged(const QString &relativePath, const SyncFileRecord &local) override
    {
        // A path in `edited` counts as changed only while the record says the file exists; a
        // missing file is never reported as an edit.
        return local.exists && edited.contains(relativePath);
    }
    // This answer and the next are a fixed no, so within this recorder only `edited` can say that
    // a local copy differs from the synced one.
    bool syncedAs(const QString &, const SyncFileRecord &) override { return false; }
    bool unchangedThroughRebuild(const QString &, const SyncFileRecord &) override { return false; }
    void noteSynced(const QString &relativePath, const SyncFileRecord &, const SyncFileRecord *) override
    {
        said.append(QStringLiteral("synced ") + relativePath);
    }
    void noteServerContent(const QString &relativePath, const SyncFileRecord &, const QVariantMap &, const QString &) override
    {
        // No expected list holds this line, so a call to it fails the case that compares `said`.
        said.append(QStringLiteral("in sync ") + relativePath);
    }
    QString moveToCache(const QString &relativePath) override
    {
        said.append(QStringLiteral("cache ") + relativePath);
        // No file is moved: the returned path is made up, and the local copy stays on disk. An
        // empty string stands for a copy that could not be set aside.
        return cacheFails ? QString() : QStringLiteral("/cache") + relativePath;
    }
    // The full path is cut down to the form the tables use: with a root of `/tmp/x/sync`,
    // `/tmp/x/sync/Docs/a.txt` is recorded as `up /Docs/a.txt`. This needs `root` set before the
    // first call.
    void handleFileChange(const QString &fullPath, const SyncFileRecord *) override { said.append(QStringLiteral("up ") + fullPath.mid(root.size())); }
    void removeEmptiedFolders(const QString &relativeFolder) override { said.append(QStringLiteral("emptied ") + relativeFolder); }
    void forgetRow(const QString &path) override { said.append(QStringLiteral("row goes ") + path); }
    void recordRename(const QString &oldPath, const QString &newPath) override
    {
        said.append(QStringLiteral("row renamed %1 %2").arg(oldPath, newPath));
    }
    void queueDeletion(const QString &relativePath) override { said.append(QStringLiteral("delete ") + relativePath); }
    void updateThumbnailController(const QString &, const QString &) override {}
    void checkRecordId(const QVariantMap &) override {}
    bool rebuilding() const override { return false; }
    bool firstIndex() const override { return false; }
    bool noticesOnTheirWay() const override { return notices; }
    QVariantMap syncRow(const QString &) override { return {}; }
    void wantDownload(const QString &relativePath, const QVariantMap &) override { said.append(QStringLiteral("fetch ") + relativePath); }
    void listingIncomplete() override { said.append(QStringLiteral("list again")); }
    QStringList takeStrayUploadsBelow(const QString &) override { return {}; }
    bool checkFileisUnderRestoreSet(const QString &relativePath) override { return downloading.contains(relativePath); }
    // Says yes only if the reference id is known under a different path and that path is
    // downloading. With ref2 known as `/elsewhere.txt`, a question for `/Moved/new.txt` gets a yes
    // while `/elsewhere.txt` is in `downloading`. An unknown id gives an empty path and so a no.
    bool checkRefIDExistInDatabase(const QString &refId, const QString &relativePath) override
    {
        const QString known = pathsOfRefs.value(refId);
        return !known.isEmpty() && known != relativePath && downloading.contains(known);
    }
    void StopRestoreManagerForNewListing() override
    {
        said.append(QStringLiteral("download stops"));
        // The stop is not immediate: the next three questions whether the download still runs get
        // a yes, the fourth a no. A caller has to keep asking before it may go on.
        stopWaits = 3;
    }
    // The decrement yields the old value, so counts of 3, 2 and 1 each answer yes and leave 0,
    // which answers no. The test for more than zero keeps the count from going negative, and the
    // count is mutable because the question is const.
    bool isrestorManagerRunning() const override { return stopWaits > 0 && stopWaits--; }
    void removeDotRestoreFilesFolderContent() override
    {
        // The wording shows whether the caller waited: with questions still to be answered yes,
        // the line reads "too early", which no table expects. Emptying `downloading` makes later
        // questions about the same entry find no download under way.
        said.append(QString::fromLatin1(stopWaits == 0 ? "download queue goes after the stop" : "download queue goes too early"));
        downloading.clear();
    }

    QString root;
    QSet<QString> edited;
    bool notices = false;
    bool cacheFails = false;
    QStringList said;
    // The download under way (and waiting): its paths; the database's path of a reference id.
    QSet<QString> downloading;
    QHash<QString, QString> pathsOfRefs;
    mutable int stopWaits = 0;
};

// Builds one entry of the server's listing. The reference id is ref2 for every entry, which is
// what the cases put into `serverMemory` and `pathsOfRefs` to make an entry known. The listed size
// of 4 differs from the 12 bytes `write()` puts on disk, so a written file does not match its
// entry by size.
QVariantMap listed(const QString &name, const QString &oldName = QString())
{
    QVariantMap item{{QStringLiteral("fname"), name},
                     {QStringLiteral("size"), 4},
                     {QStringLiteral("mod_time"), QStringLiteral("2026-01-02 03:04:05")},
                     {QStringLiteral("ref_id"), QStringLiteral("ref2")}};
    // The old name is left out altogether unless the entry is a rename, so other entries carry no
    // such key.
    if (!oldName.isEmpty())
        item.insert(QStringLiteral("fnameOld"), oldName);
    return item;
}

// Members are built in the order they are declared, and that order matters: `root()` reads `dir`,
// so `dir` comes before `nameChecker` and `tree`, and `actions` comes last because its initialiser
// names the others.
class ListingActions : public ::testing::Test
{
public:
    ListingActions() : nameChecker(root()), tree(root())
    {
        // The folder is made only after the members are built, so `nameChecker` and `tree` are
        // given its path before it exists.
        QDir().mkpath(root());
        cycle.root = root();
    }
    QString root() const { return dir.filePath(QStringLiteral("sync")); }
    void write(const QString &relativePath) { TestFiles::write(root() + relativePath, "mine, longer"); }

    QTemporaryDir dir;
    ActionRecorder cycle;
    ExcludedFilesCollections excluded;
    MultiplePlatFilePathManager nameChecker;
    BeneathFolder tree;
    SyncLocalLedger ledger;
    SyncContentSeals seals;
    SyncServerMemory serverMemory;
    SyncListingSummary summary;
    SyncConflictKeeper conflictKeeper;
    SyncListingActions actions{cycle, {excluded, nameChecker, tree, ledger, seals, serverMemory, summary, conflictKeeper}, root()};
};

// All rows run on one fixture. The loop renews the folder and the recorder's sets, but the ledger,
// server memory, exclusions and conflict keeper keep what earlier rows left. A new row therefore
// needs names that no earlier row has marked, and the checks after the loop see the sum of all
// rows.
TEST_F(ListingActions, EachListedEntryIsCarriedOutAsItsCaseSays)
{
    const struct
    {
        const char *row;
        // Sets up this computer's side just before the entry is handled: files on disk, edits,
        // downloads, or what the ledger and server memory hold.
        std::function<void(ListingActions &)> here;
        QVariantMap item;
        QString operation;
        // The exact calls in their order; an empty list means the entry is left alone.
        QStringList said;
    } cases[] = {
        {"deleted on the server, unchanged here", [](ListingActions &t) { t.write(QStringLiteral("/Docs/a.txt")); },
         listed(QStringLiteral("/Docs/a.txt")), QStringLiteral("2"),
         {QStringLiteral("cache /Docs/a.txt"), QStringLiteral("row goes /Docs/a.txt"), QStringLiteral("emptied /Docs")}},
        {"deleted on the server, edited here",
         [](ListingActions &t) {
             t.write(QStringLiteral("/Docs/a.txt"));
             // The edit turns the deletion into an upload: the copy is not set aside and its row
             // does not go.
             t.cycle.edited.insert(QStringLiteral("/Docs/a.txt"));
         },
         listed(QStringLiteral("/Docs/a.txt")), QStringLiteral("2"), {QStringLiteral("up /Docs/a.txt")}},
        {"deleted on the server while it is downloading",
         [](ListingActions &t) {
             t.write(QStringLiteral("/Docs/a.txt"));
             t.cycle.downloading.insert(QStringLiteral("/Docs/a.txt"));
         },
         listed(QStringLiteral("/Docs/a.txt")), QStringLiteral("2"),
         {QStringLiteral("download stops"), QStringLiteral("download queue goes after the stop"),
          QStringLiteral("cache /Docs/a.txt"), QStringLiteral("row goes /Docs/a.txt"), QStringLiteral("emptied /Docs")}},
        {"deleted on the server while another file downloads: that download goes on",
         [](ListingActions &t) {
             t.write(QStringLiteral("/Docs/a.txt"));
             // The other file lies in the same folder, so this row also shows that the download is
             // matched by file and not by folder.
             t.cycle.downloading.insert(QStringLiteral("/Docs/b.txt"));
         },
         listed(QStringLiteral("/Docs/a.txt")), QStringLiteral("2"),
         {QStringLiteral("cache /Docs/a.txt"), QStringLiteral("row goes /Docs/a.txt"), QStringLiteral("emptied /Docs")}},
        {"a new file of another computer", [](ListingActions &) {}, listed(QStringLiteral("/new.txt")), QStringLiteral("1"),
         {QStringLiteral("fetch /new.txt")}},
        {"in a folder left out", [](ListingActions &) {}, listed(QStringLiteral("/Out/new.txt")), QStringLiteral("1"), {}},
        {"a name other platforms cannot hold", [](ListingActions &) {}, listed(QStringLiteral("/ends in a blank ")),
         QStringLiteral("1"), {}},
        {"a link on its way",
         [](ListingActions &t) {
             // The link's target lies beside the sync folder, not in it, so a fetch to
             // `/linked/new.txt` would write outside the folder.
             QDir().mkpath(t.dir.filePath(QStringLiteral("elsewhere")));
             QFile::link(t.dir.filePath(QStringLiteral("elsewhere")), t.root() + QStringLiteral("/linked"));
         },
         listed(QStringLiteral("/linked/new.txt")), QStringLiteral("1"), {}},
        {"deleted here, not sent yet",
         [](ListingActions &t) { t.ledger.setLocallyGone(QStringLiteral("/gone.txt"), true); },
         listed(QStringLiteral("/gone.txt")), QStringLiteral("1"), {}},
        {"missing here, the copy this computer synced: waits a pass",
         [](ListingActions &t) {
             // The remembered id is the one `listed()` gives, which makes the entry the copy
             // already synced here; the file itself is not on disk.
             t.serverMemory.remember(QStringLiteral("/vanished.txt"), {QStringLiteral("ref2"), SyncFileRecord(), 1, false});
         },
         listed(QStringLiteral("/vanished.txt")), QStringLiteral("1"), {QStringLiteral("list again")}},
        {"renamed on the server, unchanged here",
         [](ListingActions &t) { t.write(QStringLiteral("/old.txt")); },
         listed(QStringLiteral("/Moved/new.txt"), QStringLiteral("/old.txt")), QStringLiteral("3"),
         {QStringLiteral("row renamed /old.txt /Moved/new.txt"), QStringLiteral("synced /Moved/new.txt"),
          QStringLiteral("fetch /Moved/new.txt")}},
        {"renamed on the server while its old name is downloading",
         [](ListingActions &t) {
             t.write(QStringLiteral("/old.txt"));
             t.cycle.downloading.insert(QStringLiteral("/old.txt"));
         },
         listed(QStringLiteral("/Moved/new.txt"), QStringLiteral("/old.txt")), QStringLiteral("3"),
         {QStringLiteral("download stops"), QStringLiteral("download queue goes after the stop"),
          QStringLiteral("row renamed /old.txt /Moved/new.txt"), QStringLiteral("synced /Moved/new.txt"),
          QStringLiteral("fetch /Moved/new.txt")}},
        {"renamed on the server while its copy downloads under a path the database holds",
         [](ListingActions &t) {
             // Nothing is written at `/old.txt`, so no row is renamed. The download is found
             // through the reference id alone, since neither the old nor the new name is in
             // `downloading`.
             t.cycle.downloading.insert(QStringLiteral("/elsewhere.txt"));
             t.cycle.pathsOfRefs.insert(QStringLiteral("ref2"), QStringLiteral("/elsewhere.txt"));
         },
         listed(QStringLiteral("/Moved/new.txt"), QStringLiteral("/old.txt")), QStringLiteral("3"),
         {QStringLiteral("download stops"), QStringLiteral("download queue goes after the stop"),
          QStringLiteral("fetch /Moved/new.txt")}},
        {"renamed on the server while its new name downloads: that download goes on",
         [](ListingActions &t) {
             // Both the new name and the path known for ref2 are downloading. The new name
             // outweighs the other, so the run is not stopped.
             t.cycle.downloading.insert(QStringLiteral("/Moved/new.txt"));
             t.cycle.pathsOfRefs.insert(QStringLiteral("ref2"), QStringLiteral("/elsewhere.txt"));
             t.cycle.downloading.insert(QStringLiteral("/elsewhere.txt"));
         },
         listed(QStringLiteral("/Moved/new.txt"), QStringLiteral("/old.txt")), QStringLiteral("3"),
         {QStringLiteral("fetch /Moved/new.txt")}},
        {"a folder renamed on the server with an edit inside",
         [](ListingActions &t) {
             t.write(QStringLiteral("/Old/a.txt"));
             // The dirty mark is set under the old path, yet the upload is expected under
             // `/New/a.txt`: the edit has to follow its folder. The listed folder names end in a
             // slash, the recorded row names do not.
             t.ledger.markDirty(QStringLiteral("/Old/a.txt"), true);
         },
         listed(QStringLiteral("/New/"), QStringLiteral("/Old/")), QStringLiteral("3"),
         {QStringLiteral("row renamed /Old /New"), QStringLiteral("up /New/a.txt")}},
    };
    for (const auto &c : cases) {
        // Needed because the recorder's `moveToCache` leaves files in place: without it, the first
        // row's `/Docs/a.txt` would still be there for later rows.
        QDir(root()).removeRecursively();
        QDir().mkpath(root());
        cycle.said.clear();
        cycle.edited.clear();
        cycle.downloading.clear();
        cycle.pathsOfRefs.clear();
        // Runs after the clearing, since it fills the same sets again.
        c.here(*this);
        actions.validateFiles(c.item, c.operation);
        EXPECT_EQ(cycle.said, c.said) << c.row << "\n" << cycle.said.join('\n').toStdString();
    }
    // The renames happened here.
    EXPECT_TRUE(QFileInfo::exists(root() + QStringLiteral("/New/a.txt")));
    // These two checks rely on the folder rename being the last row; a row after it would wipe
    // `/New` before they run.
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/Old")));
    // The old end of the last is the engine's own move for two seconds (by
    // full path); the new end is not, so the user's deletion of it is sent.
    // Each new name is among the items it changed before the next listing.
    EXPECT_FALSE(excluded.isInRestoreList(root() + QStringLiteral("/New")));
    EXPECT_TRUE(excluded.isInRestoreList(root() + QStringLiteral("/Old")));
    QStringList changed = excluded.mFileInfoChangedList();
    // Sorted so that the comparison does not depend on the order the list is given in. Two rows
    // rename `/old.txt` to `/Moved/new.txt`, and the name is expected once.
    changed.sort();
    EXPECT_EQ(changed, (QStringList{root() + QStringLiteral("/Moved/new.txt"), root() + QStringLiteral("/New")}));
    // The edit that followed its folder's rename is told as a meeting.
    const QList<SyncConflictKeeper::Meeting> meetings = conflictKeeper.takeMeetings();
    // Ends the test here if the count is wrong, because `first()` must not be called on an empty
    // list. One meeting for the whole table also means that the edited file deleted on the server
    // made none.
    ASSERT_EQ(meetings.size(), 1);
    EXPECT_EQ(meetings.first().file, QStringLiteral("/Old/a.txt"));
    EXPECT_EQ(meetings.first().keptAs, QStringLiteral("/New/a.txt"));
    EXPECT_TRUE(meetings.first().followedRename);
}

// A server rename that cannot be made here (a folder into itself) leaves no
// mark of the engine's own: the user's deletion of the old name, or a rename
// of it with the same names, is the user's.
TEST_F(ListingActions, AServerRenameNotMadeHereLeavesNoOwnMark)
{
    write(QStringLiteral("/Old/a.txt"));
    actions.validateFiles(listed(QStringLiteral("/Old/In/"), QStringLiteral("/Old/")), QStringLiteral("3"));
    // Checked first, because the missing marks below tell something only if the rename was really
    // not made.
    ASSERT_TRUE(QFileInfo::exists(root() + QStringLiteral("/Old/a.txt")));
    EXPECT_FALSE(excluded.isInRestoreList(root() + QStringLiteral("/Old")));
    EXPECT_FALSE(excluded.isAutoRenameHapend(QStringLiteral("/Old"), QStringLiteral("/Old/In")));
}

// A server deletion that leaves the local copy in place says why in the
// trace: the copy could not be set aside, or it is not the copy deleted.
TEST_F(ListingActions, AServerDeletionThatKeepsTheLocalCopyIsTraced)
{
    const struct
    {
        const char *row;
        bool edited;
        bool cacheFails;
        QStringList said;
        // The failure line expected in the trace, or null where there must be none.
        const char *line;
    } cases[] = {
        {"set aside", false, false,
         {QStringLiteral("cache /a.txt"), QStringLiteral("row goes /a.txt"), QStringLiteral("emptied /")}, nullptr},
        {"could not be set aside: its row stays", false, true, {QStringLiteral("cache /a.txt")}, "fileDeletedLocally failed"},
        {"edited here", true, false, {QStringLiteral("up /a.txt")}, "fileDeletedLocally failed1"},
    };
    QStringList traced;
    // The writer is shared beyond this test and holds a reference to the local `traced`, so it has
    // to be taken away again before the function returns.
    SyncTrace::setWriter([&traced](SyncTrace::Kind, const QString &line, bool) { traced.append(line); });
    for (const auto &c : cases) {
        traced.clear();
        cycle.said.clear();
        cycle.edited.clear();
        write(QStringLiteral("/a.txt"));
        if (c.edited)
            cycle.edited.insert(QStringLiteral("/a.txt"));
        // Set on every turn, so that the failing row does not carry over into the next one.
        cycle.cacheFails = c.cacheFails;
        actions.validateFiles(listed(QStringLiteral("/a.txt")), QStringLiteral("2"));
        EXPECT_EQ(cycle.said, c.said) << c.row;
        // The filter matches part of a line, so it keeps both "failed" and "failed1" and drops
        // other trace output. The exact comparison that follows tells the two apart.
        const QStringList failures = traced.filter(QStringLiteral("fileDeletedLocally failed"));
        EXPECT_EQ(failures, c.line ? QStringList{QString::fromLatin1(c.line)} : QStringList()) << c.row;
    }
    SyncTrace::setWriter({});
}

// A file missing here whose listed copy is the one synced waits one pass,
// and longer while notices are still on their way; then it is fetched.
TEST_F(ListingActions, AVanishedFileWaitsForTheWatcherOnlyAsLongAsNoticesAreOnTheirWay)
{
    // Remembered once, before the loop: the three passes are one story, and each depends on what
    // the pass before it left in the fixture.
    serverMemory.remember(QStringLiteral("/vanished.txt"), {QStringLiteral("ref2"), SyncFileRecord(), 1, false});
    const struct
    {
        bool notices;
        QString said;
    } passes[] = {
        {false, QStringLiteral("list again")}, // the first pass waits
        {true, QStringLiteral("list again")},  // notices still on their way
        {false, QStringLiteral("fetch /vanished.txt")},
    };
    for (const auto &pass : passes) {
        cycle.said.clear();
        cycle.notices = pass.notices;
        // The entry is the same each time. The first and third pass also have the same `notices`,
        // so their different results come from the wait already spent.
        actions.validateFiles(listed(QStringLiteral("/vanished.txt")), QStringLiteral("1"));
        EXPECT_EQ(cycle.said, QStringList{pass.said}) << pass.said.toStdString();
    }
}

} // namespace
