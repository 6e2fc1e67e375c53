// The pace of transfer runs: an upload's set asked again within the wait
// after its run is held back and handed to the next run that may go; a
// download's only after a run that failed, and it stops after the limit.
#include "KavoraSync/Engine/SyncRunPacing.h"

#include <functional>

#include <gtest/gtest.h>

namespace {

TEST(SyncRunPacing, TheSameSetWithinTheWaitIsHeldAndGoesOnceTheWaitIsOver)
{
    const QStringList ab{QStringLiteral("/a"), QStringLiteral("/b")};
    const struct
    {
        const char *row;
        QStringList asked;
        qint64 atMs; // after the run of ab ended at 1000
        bool held;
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
        SyncRunPacing pacing(600);
        EXPECT_FALSE(pacing.setSameBackupSetRepeated(ab, 0)) << "nothing ran yet";
        pacing.ran(ab, 1000);
        EXPECT_EQ(pacing.setSameBackupSetRepeated(c.asked, c.atMs), c.held);
        EXPECT_EQ(pacing.holdsFiles(), c.held);
        EXPECT_EQ(pacing.msUntilHeldMayGo(c.atMs), c.leftMs);
        EXPECT_EQ(pacing.takeHeld(), c.held ? c.asked : QStringList());
        EXPECT_FALSE(pacing.holdsFiles());
        EXPECT_EQ(pacing.msUntilHeldMayGo(c.atMs), -1);
    }
}

TEST(SyncRunPacing, TheWaitCountsFromTheLatestRun)
{
    const QStringList a{QStringLiteral("/a")};
    SyncRunPacing pacing(600);
    pacing.ran(a, 1000);
    pacing.ran({QStringLiteral("/b")}, 1500);
    EXPECT_FALSE(pacing.setSameBackupSetRepeated(a, 1600)) << "the last run was another set";
    pacing.ran(a, 2000);
    EXPECT_TRUE(pacing.setSameBackupSetRepeated(a, 2500));
    EXPECT_EQ(pacing.msUntilHeldMayGo(2700), 0) << "overdue: may go at once";
}

// A download set waits only after a run that failed: the same set after a
// run that brought it all is a new change on the server.
TEST(SyncRunPacing, ADownloadSetWaitsOnlyAfterARunThatFailed)
{
    using Repeat = SyncRunPacing::Repeat;
    const QStringList ab{QStringLiteral("/a"), QStringLiteral("/b")};
    const struct
    {
        const char *row;
        bool lastFailed; // the run of ab that ended at 1000
        QStringList asked;
        qint64 atMs;
        Repeat repeat;
        qint64 leftMs;
    } cases[] = {
        {"after a run that ended well, at once", false, ab, 1000, Repeat::Go, -1},
        {"after a failed run, at once", true, ab, 1000, Repeat::Held, 600},
        {"after a failed run, in another order", true, {QStringLiteral("/b"), QStringLiteral("/a")}, 1300, Repeat::Held, 300},
        {"after a failed run, the moment the wait ends", true, ab, 1600, Repeat::Go, -1},
        {"after a failed run, one more file", true, {QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c")}, 1100,
         Repeat::Go, -1},
        {"after a failed run, a part of the set", true, {QStringLiteral("/a")}, 1100, Repeat::Go, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        SyncRunPacing pacing(600);
        EXPECT_EQ(pacing.setSameRestoreSetRepeated(ab, 0), Repeat::Go) << "nothing ran yet";
        pacing.ran(ab, 1000, c.lastFailed);
        EXPECT_EQ(pacing.setSameRestoreSetRepeated(c.asked, c.atMs), c.repeat);
        EXPECT_EQ(pacing.msUntilHeldMayGo(c.atMs), c.leftMs);
        EXPECT_EQ(pacing.takeHeld(), c.repeat == Repeat::Held ? c.asked : QStringList());
    }
}

// The first failed run of a set and its repeats: the limit's repeats go,
// the next one stops the set for the back-off, after which it tries once
// more; a run that ends well, or a run of another set, starts the count
// again.
TEST(SyncRunPacing, ADownloadSetThatKeepsFailingStopsAfterTheRepeatLimit)
{
    using Repeat = SyncRunPacing::Repeat;
    constexpr qint64 kBackOffMs = SyncRunPacing::kStopBackOff * 100;
    const QStringList a{QStringLiteral("/a")};
    const struct
    {
        const char *row;
        std::function<void(SyncRunPacing &, qint64 &)> between; // after the limit's repeats failed
        Repeat next;
        qint64 leftMs; // until a listing is due for the stopped set
    } cases[] = {
        {"nothing between", [](SyncRunPacing &, qint64 &) {}, Repeat::Stopped, kBackOffMs - 100},
        {"a wait short of the back-off", [](SyncRunPacing &, qint64 &now) { now += kBackOffMs - 200; }, Repeat::Stopped, 100},
        {"the back-off over: one more try", [](SyncRunPacing &, qint64 &now) { now += kBackOffMs - 100; }, Repeat::Go, -1},
        {"that try failed too: another back-off",
         [&a](SyncRunPacing &p, qint64 &now) {
             now += kBackOffMs;
             p.ran(a, now, true);
         },
         Repeat::Stopped, kBackOffMs - 100},
        {"another set ran", [](SyncRunPacing &p, qint64 &now) { p.ran({QStringLiteral("/b")}, now += 1000, true); }, Repeat::Go, -1},
        {"a run of the set ended well", [&a](SyncRunPacing &p, qint64 &now) { p.ran(a, now += 1000, false); }, Repeat::Go, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        SyncRunPacing pacing(100);
        qint64 now = 0;
        pacing.ran(a, now, true);
        for (int repeat = 1; repeat <= SyncRunPacing::kRepeatLimit; ++repeat) {
            now += 100;
            ASSERT_EQ(pacing.setSameRestoreSetRepeated(a, now), Repeat::Go) << repeat;
            pacing.ran(a, now, true);
        }
        EXPECT_EQ(pacing.failedRuns(), SyncRunPacing::kRepeatLimit + 1);
        c.between(pacing, now);
        EXPECT_EQ(pacing.setSameRestoreSetRepeated(a, now + 100), c.next);
        EXPECT_EQ(pacing.msUntilHeldMayGo(now + 100), c.leftMs) << "a stopped set asks for a listing only when its back-off ends";
    }
}

} // namespace
