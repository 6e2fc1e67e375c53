// The pace of upload runs: the same set of files asked again within the
// wait after its run is held back and handed to the next run that may go.
#include "KavoraSync/Engine/SyncUploadPacing.h"

#include <gtest/gtest.h>

namespace {

// The question also stores: when setSameBackupSetRepeated answers true, the files asked for are
// kept until takeHeld hands them out.
TEST(SyncUploadPacing, TheSameSetWithinTheWaitIsHeldAndGoesOnceTheWaitIsOver)
{
    const QStringList ab{QStringLiteral("/a"), QStringLiteral("/b")};
    const struct
    {
        const char *row;
        QStringList asked;
        // With a wait of 600 the set may go from 1600 on: asked at 1300 it has 300 left, and at
        // 1600 exactly it is no longer held.
        qint64 atMs; // after the run of ab ended at 1000
        bool held;
        // -1 means that nothing is held, as distinct from 0, a held set that may go now.
        qint64 leftMs;
    } cases[] = {
        {"the same set at once", ab, 1000, true, 600},
        {"the same set in another order", {QStringLiteral("/b"), QStringLiteral("/a")}, 1300, true, 300},
        {"the same set, listed twice", {QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/a")}, 1300, true, 300},
        {"the same set the moment the wait ends", ab, 1600, false, -1},
        {"the same set after the wait", ab, 9000, false, -1},
        {"a set with one more file", {QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c")}, 1100, false, -1},
        {"a part of the set", {QStringLiteral("/a")}, 1100, false, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        SyncUploadPacing pacing(600);
        EXPECT_FALSE(pacing.setSameBackupSetRepeated(ab, 0)) << "nothing ran yet";
        pacing.ran(ab, 1000);
        EXPECT_EQ(pacing.setSameBackupSetRepeated(c.asked, c.atMs), c.held);
        EXPECT_EQ(pacing.holdsFiles(), c.held);
        EXPECT_EQ(pacing.msUntilHeldMayGo(c.atMs), c.leftMs);
        // Sets are compared without regard to order or repeats, yet the list comes back just as it
        // was asked, repeats included. Taking it empties the hold, so the checks of the held state
        // come before this.
        EXPECT_EQ(pacing.takeHeld(), c.held ? c.asked : QStringList());
        EXPECT_FALSE(pacing.holdsFiles());
        EXPECT_EQ(pacing.msUntilHeldMayGo(c.atMs), -1);
    }
}

TEST(SyncUploadPacing, TheWaitCountsFromTheLatestRun)
{
    const QStringList a{QStringLiteral("/a")};
    SyncUploadPacing pacing(600);
    pacing.ran(a, 1000);
    pacing.ran({QStringLiteral("/b")}, 1500);
    // The wait after the run of /b lasts until 2100, but it holds back only that run's own set.
    EXPECT_FALSE(pacing.setSameBackupSetRepeated(a, 1600)) << "the last run was another set";
    pacing.ran(a, 2000);
    EXPECT_TRUE(pacing.setSameBackupSetRepeated(a, 2500));
    // The hold ended at 2600; 100 ms later the answer is 0, not a negative number that could be
    // mistaken for nothing held.
    EXPECT_EQ(pacing.msUntilHeldMayGo(2700), 0) << "overdue: may go at once";
}

} // namespace
