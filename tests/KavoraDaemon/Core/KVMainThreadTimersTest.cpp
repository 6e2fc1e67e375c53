#include "KavoraDaemon/Core/KVMainThreadTimers.h"

#include "tests/Support/SpinUntil.h"

#include <gtest/gtest.h>

// Each timer ticks on its own until it is stopped; a start again replaces
// the running one (its tick and interval), also from inside its own tick;
// one timer's stop leaves the other ticking; the owner's end stops all.
TEST(KVMainThreadTimers, EachTimerTicksOnItsOwnUntilItIsStoppedOrReplaced)
{
    auto timers = std::make_unique<KVMainThreadTimers>();
    int mirror = 0;
    int quota = 0;
    EXPECT_FALSE(timers->isActive(KVMainThreadTimers::AccountMirrorRetry));
    EXPECT_EQ(timers->interval(KVMainThreadTimers::AccountMirrorRetry), 0);
    timers->start(KVMainThreadTimers::AccountMirrorRetry, 5, [&] { ++mirror; });
    timers->start(KVMainThreadTimers::LocalBackupQuota, 5, [&] { ++quota; });
    ASSERT_TRUE(spinUntil([&] { return mirror >= 2 && quota >= 2; }));

    timers->stop(KVMainThreadTimers::AccountMirrorRetry);
    EXPECT_FALSE(timers->isActive(KVMainThreadTimers::AccountMirrorRetry));
    const int mirrorStopped = mirror;
    const int quotaBefore = quota;
    ASSERT_TRUE(spinUntil([&] { return quota >= quotaBefore + 3; }));
    EXPECT_EQ(mirror, mirrorStopped) << "a stopped timer ticked";

    // Started again from its own tick: the old tick runs no more, the new
    // one ticks with its own interval.
    int replaced = 0;
    int replacement = 0;
    timers->start(KVMainThreadTimers::AccountMirrorRetry, 5, [&] {
        if (++replaced == 1)
            timers->start(KVMainThreadTimers::AccountMirrorRetry, 7, [&] { ++replacement; });
    });
    ASSERT_TRUE(spinUntil([&] { return replacement >= 3; }));
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(timers->interval(KVMainThreadTimers::AccountMirrorRetry), 7);
    EXPECT_TRUE(timers->isActive(KVMainThreadTimers::AccountMirrorRetry));

    // The owner's end: nothing ticks after it.
    timers.reset();
    const int mirrorAtEnd = replacement;
    const int quotaAtEnd = quota;
    spinUntil([] { return false; }, 50);
    EXPECT_EQ(replacement, mirrorAtEnd);
    EXPECT_EQ(quota, quotaAtEnd);
}
