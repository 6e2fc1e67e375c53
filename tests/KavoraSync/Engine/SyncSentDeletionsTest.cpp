// The deletions this computer sent: which listed deletion is their echo,
// what a new engine (after a kill) still knows of them, and which listing
// takes them off the record.
#include "KavoraSync/Engine/SyncSentDeletions.h"

#include "tests/Support/TempRoot.h"
#include "tests/Support/TestFiles.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// A deletion sent when the newest row listed was 40: a listed deletion of
// its path is its echo only at a later row (or an unknown one).
TEST(SyncSentDeletions, AListedDeletionIsTheEchoOfOneSentOnlyAtALaterRow)
{
    SyncSentDeletions sent;
    sent.sending({QStringLiteral("/Trip/Day 2"), QStringLiteral("/Old.txt")}, 40);
    const struct
    {
        const char *row;
        QString path;
        quint64 listedRow;
        bool echo;
    } cases[] = {
        {"the row after the send", QStringLiteral("/Trip/Day 2"), 41, true},
        {"a row of the listing the deletion was sent after", QStringLiteral("/Trip/Day 2"), 40, false},
        {"an older row", QStringLiteral("/Trip/Day 2"), 12, false},
        {"a row the listing gives no number", QStringLiteral("/Trip/Day 2"), 0, true},
        {"another path sent with it", QStringLiteral("/Old.txt"), 44, true},
        {"a path never sent", QStringLiteral("/Trip"), 41, false},
        {"a path below one sent", QStringLiteral("/Trip/Day 2/Evening"), 41, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sent.isEcho(c.path, c.listedRow), c.echo) << c.row;
}

// The record is on disk before the deletion goes: an engine started after a
// kill reads it, until a listing that started after the send and brought
// everything it listed here has gone past it. A listing cut short, or one
// under way when a deletion went, leaves it.
TEST(SyncSentDeletions, TheRecordOutlivesAKillUntilAWholeListingAfterItPassed)
{
    TempRoot root;
    const QString file = root.filePath(QStringLiteral("Sync/syncer/DeletionsSent.json"));
    const QString folder = QStringLiteral("/Trip/Day 2");
    {
        SyncSentDeletions sent;
        sent.setFile(file);
        EXPECT_TRUE(sent.paths().isEmpty());
        ASSERT_TRUE(sent.sending({folder}, 7));
        ASSERT_TRUE(QFileInfo::exists(file));
    } // killed here: nothing else was written

    const struct
    {
        const char *row;
        bool listingComplete;   // everything the listing listed is here
        bool sentDuringListing; // another deletion went while it ran
        QSet<QString> kept;
    } cases[] = {
        {"a listing cut short", false, false, {folder}},
        {"a whole listing", true, false, {}},
        {"a whole listing with a deletion sent while it ran", true, true, {QStringLiteral("/Late")}},
    };
    for (const auto &c : cases) {
        SyncSentDeletions restarted;
        restarted.setFile(file);
        EXPECT_TRUE(restarted.isEcho(folder, 8)) << c.row;
        restarted.listingStarted();
        if (c.sentDuringListing)
            ASSERT_TRUE(restarted.sending({QStringLiteral("/Late")}, 9));
        if (c.listingComplete)
            restarted.listingPassed();
        EXPECT_EQ(restarted.paths(), c.kept) << c.row;
        SyncSentDeletions next;
        next.setFile(file);
        EXPECT_EQ(next.paths(), c.kept) << c.row;
        EXPECT_EQ(QFileInfo::exists(file), !c.kept.isEmpty()) << c.row;
        // The next row starts from the folder's record alone.
        restarted.listingStarted();
        restarted.listingPassed();
        ASSERT_TRUE(restarted.sending({folder}, 7));
    }
}

// The file is the engine's own, but it lies in the user's reach: only names
// the listing itself would take (no way out of the folder, no control
// character, none longer than a file system holds), each with a row
// number, are read back, and a file that is not a record at all is none.
TEST(SyncSentDeletions, OnlyPlainPathsWithARowAreReadBack)
{
    TempRoot root;
    const QString file = root.filePath(QStringLiteral("DeletionsSent.json"));
    const struct
    {
        const char *row;
        QByteArray stored;
        QSet<QString> read;
    } cases[] = {
        {"a plain path", R"({"/A": "3"})", {QStringLiteral("/A")}},
        {"a way out", R"({"/A/../../etc": "3", "../x": "3", "/./y": "3"})", {}},
        {"no leading slash", R"({"A": "3"})", {}},
        {"control characters", R"({"/a\nb": "3", "/c\u0000d": "3", "/e\u001b[2J": "3", "/F": "3"})", {QStringLiteral("/F")}},
        {"the top alone, or a folder's form", R"({"/": "3", "/G/": "3"})", {}},
        {"an overlong component", "{\"/" + QByteArray(256, 'x') + "\": \"3\"}", {}},
        {"no row number", R"({"/A": "three", "/B": {"row": 3}})", {}},
        {"not a record", "garbage", {}},
    };
    for (const auto &c : cases) {
        TestFiles::write(file, c.stored);
        SyncSentDeletions sent;
        sent.setFile(file);
        EXPECT_EQ(sent.paths(), c.read) << c.row;
    }
}

} // namespace
