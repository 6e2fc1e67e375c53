// The one notice a listing's local changes make, and the recent items.
#include "KavoraSync/Engine/SyncListingSummary.h"
#include "Platform/PropertyList.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One deletion outranks everything else. With several, a single rename is told in their place, two
// or more other changes are added as a second number, and a single file put back is left out: {3,
// 0, 1} still gives "N1006||3".
TEST(SyncListingSummary, OneNoticeTellsWhatAListingDeletedRenamedOrPutBack)
{
    // The name is cut to its first 17 and last 18 characters around three dots, 38 in all. The
    // slash put before it in the row is not part of the name.
    const QString fifty = QStringLiteral("a-name-of-exactly-fifty-characters-for-the-notices");
    ASSERT_EQ(fifty.size(), 50);
    const struct
    {
        const char *row;
        // Filled by position: deletions, renames, files put back, the deleted path, the rename's
        // old and new path, whether it is a folder, and the path put back. Values a row leaves out
        // stay empty. Renames and files put back are added up, so {0, 2, 1} gives "N1005||3".
        SyncListingSummary::Counts counts;
        // A null string stands for no notice. QString compares null and empty as equal, so the
        // rows do not tell the two apart.
        QString notice;
    } cases[] = {
        {"nothing changed", {}, QString()},
        {"one deletion names the file", {1, 0, 0, QStringLiteral("/Docs/old.txt")}, QStringLiteral("N1025||old.txt")},
        {"one deletion, whatever else", {1, 3, 2, QStringLiteral("/x.txt")}, QStringLiteral("N1025||x.txt")},
        {"a long name is shortened", {1, 0, 0, QLatin1Char('/') + fifty},
         QStringLiteral("N1025||") + fifty.left(17) + QStringLiteral("...") + fifty.right(18)},
        {"three deletions and one put back", {3, 0, 1, QStringLiteral("/c"), {}, {}, false, QStringLiteral("/r.txt")},
         QStringLiteral("N1006||3")},
        {"three deletions", {3, 0, 0, QStringLiteral("/c")}, QStringLiteral("N1006||3")},
        {"deletions and renames", {2, 2, 0, QStringLiteral("/c")}, QStringLiteral("N1024||2||2")},
        {"deletions and files put back", {2, 0, 2, QStringLiteral("/c")}, QStringLiteral("N1024||2||2")},
        {"deletions and one rename", {2, 1, 0, QStringLiteral("/c"), QStringLiteral("/a.txt"), QStringLiteral("/b.txt")},
         QStringLiteral("N1033||a.txt||renamed||b.txt")},
        {"renames", {0, 2, 1}, QStringLiteral("N1005||3")},
        {"a file renamed in its folder", {0, 1, 0, {}, QStringLiteral("/Docs/a.txt"), QStringLiteral("/Docs/b.txt")},
         QStringLiteral("N1033||a.txt||renamed||b.txt")},
        {"a file moved to another folder", {0, 1, 0, {}, QStringLiteral("/Docs/a.txt"), QStringLiteral("/Old/a.txt")},
         QStringLiteral("N1033||a.txt||moved||a.txt")},
        {"a folder renamed in place", {0, 1, 0, {}, QStringLiteral("/Docs"), QStringLiteral("/Papers"), true},
         QStringLiteral("N1032||Docs||renamed||Papers")},
        {"a folder moved", {0, 1, 0, {}, QStringLiteral("/Docs"), QStringLiteral("/Work/Docs"), true},
         QStringLiteral("N1033||Docs||moved||Docs")},
        {"a move that adds no name of its own", {0, 1, 0, {}, QStringLiteral("/A/B/f"), QStringLiteral("/A/f")}, QString()},
        {"one file put back", {0, 0, 1, {}, {}, {}, false, QStringLiteral("/Docs/r.txt")},
         QStringLiteral("N1031||r.txt::/Docs/r.txt")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SyncListingSummary::noticeFor(c.counts), c.notice) << c.row;
}

// The counts end in two ways: telling the notice clears them, and so does the start of a listing.
TEST(SyncListingSummary, AListingsCountsAreUsedUpByItsNotice)
{
    SyncListingSummary summary;
    summary.listingStarted();
    summary.fileDeletedLocally(QStringLiteral("/a.txt"));
    summary.fileDeletedLocally(QStringLiteral("/b.txt"));
    EXPECT_EQ(summary.listingDataProcessedComplete(), QStringLiteral("N1006||2"));
    EXPECT_EQ(summary.listingDataProcessedComplete(), QString());
    // Noted before listingStarted(), so it must be dropped: a rename left over here would
    // otherwise be told as the next listing's.
    summary.fileRenamedLocally(QStringLiteral("/x"), QStringLiteral("/y"), false);
    summary.listingStarted();
    EXPECT_EQ(summary.listingDataProcessedComplete(), QString()) << "a new listing starts from nothing";
}

// Files put back are kept twice, as a list of paths and as a count. Taking the list empties only
// the list, so the notice afterwards still tells two.
TEST(SyncListingSummary, TheFilesPutBackFromTheCacheAreReportedOnce)
{
    SyncListingSummary summary;
    summary.listingStarted();
    summary.fileUpdatedFromCache(QStringLiteral("/a.txt"));
    summary.fileUpdatedFromCache(QStringLiteral("/Docs/b.txt"));
    EXPECT_EQ(summary.takeFilesUpdatedFromCache(), (QStringList{QStringLiteral("/a.txt"), QStringLiteral("/Docs/b.txt")}));
    EXPECT_TRUE(summary.takeFilesUpdatedFromCache().isEmpty()) << "a file is reported once";
    // The listing's notice still counts them.
    EXPECT_EQ(summary.listingDataProcessedComplete(), QStringLiteral("N1005||2"));
}

TEST(SyncListingSummary, TheRecentItemsKeepFiveNewestFirstAndNoEqualItemTwice)
{
    QTemporaryDir dir;
    // Neither folder of this path exists in the new temporary directory, so they have to be made
    // before the first read can find an item.
    const QString file = dir.filePath(QStringLiteral("Sync/syncer/RecentItems.plist"));
    SyncListingSummary summary;
    summary.setRecentItemsFile(file);
    summary.setRecentlyModifiedItems(QStringLiteral("/a"), QStringLiteral(" - Synced up"));
    summary.writeRecentItems();
    ASSERT_EQ(PropertyList::readFile(file).toList().size(), 1);
    // The second "/a" is equal to the first and adds no item. With the two operations on "/a"
    // counted apart, the expected list fits only if that repeat keeps its old place: /e, /d, /c,
    // /b, /a stand before "Auto Deleted" comes in front and pushes out the oldest, "/a - Synced
    // up".
    for (const char *name : {"/b", "/c", "/a", "/d", "/e"})
        summary.setRecentlyModifiedItems(QLatin1String(name), QStringLiteral(" - Synced up"));
    // The same file with another operation is another item.
    summary.setRecentlyModifiedItems(QStringLiteral("/a"), QStringLiteral(" - Auto Deleted"));
    EXPECT_EQ(PropertyList::readFile(file).toList().size(), 1) << "written once a pass, not per file";
    summary.writeRecentItems();
    QStringList got;
    // The operation text begins with its own " - ", so name and operation join into one readable
    // string, and a single comparison checks order, number and both fields.
    for (const QVariant &item : PropertyList::readFile(file).toList())
        got.append(item.toMap().value(QStringLiteral("filename")).toString() + item.toMap().value(QStringLiteral("operation")).toString());
    EXPECT_EQ(got, (QStringList{QStringLiteral("/a - Auto Deleted"), QStringLiteral("/e - Synced up"), QStringLiteral("/d - Synced up"),
                                QStringLiteral("/c - Synced up"), QStringLiteral("/b - Synced up")}));
    // A rename sent from here is an item of its own and no part of the
    // next listing's notice.
    summary.listingStarted();
    // Unlike fileRenamedLocally(), this adds nothing to the listing's counts; it only makes a
    // recent item, under the new path.
    summary.renameSent(QStringLiteral("/e"), QStringLiteral("/f"));
    EXPECT_EQ(summary.listingDataProcessedComplete(), QString());
    summary.writeRecentItems();
    // value(0) on an empty list gives an empty value instead of failing hard, so a missing item
    // shows up as a plain mismatch.
    EXPECT_EQ(PropertyList::readFile(file).toList().value(0).toMap().value(QStringLiteral("operation")).toString(),
              QStringLiteral(" - Renamed"));
    EXPECT_EQ(PropertyList::readFile(file).toList().value(0).toMap().value(QStringLiteral("filename")).toString(),
              QStringLiteral("/f"));
    // A new engine reads the list it left.
    SyncListingSummary next;
    next.setRecentItemsFile(file);
    // "/e - Synced up" is already among the five items left in the file, so the number stays at
    // five. Had the list not been read, the write would leave just this one.
    next.setRecentlyModifiedItems(QStringLiteral("/e"), QStringLiteral(" - Synced up"));
    next.writeRecentItems();
    EXPECT_EQ(PropertyList::readFile(file).toList().size(), 5);
}

} // namespace
