#include "Platform/StoppablePool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

using namespace std::chrono_literals;

namespace {

// How long a call took.
template <typename Call>
std::chrono::milliseconds timed(Call call)
{
    const auto started = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
}

} // namespace

TEST(StoppablePool, APauseOfARunningPoolLastsItsWholeTime)
{
    StoppablePool pool(1);
    std::promise<bool> passed;
    std::chrono::milliseconds took{};
    ASSERT_TRUE(pool.start([&] { took = timed([&] { passed.set_value(pool.pause(150ms)); }); }));
    EXPECT_TRUE(passed.get_future().get());
    EXPECT_TRUE(pool.stopAndWait(5000));
    EXPECT_GE(took, 150ms);
}

// A task in a pause of a minute, a second one waiting for the only thread:
// the stop ends the pause at once, the task learns it is to give up, the
// second never begins, and nothing starts afterwards.
TEST(StoppablePool, AStopEndsThePausesDropsWhatHasNotBegunAndStartsNothingMore)
{
    StoppablePool pool(1);
    std::promise<void> pausing;
    std::atomic<int> pauseResult{-1};
    std::atomic<bool> secondRan{false};
    ASSERT_TRUE(pool.start([&] {
        pausing.set_value();
        pauseResult = pool.pause(60s) ? 1 : 0;
    }));
    ASSERT_TRUE(pool.start([&] { secondRan = true; }));
    pausing.get_future().wait();
    EXPECT_FALSE(pool.stopping());

    bool stopped = false;
    EXPECT_LT(timed([&] { stopped = pool.stopAndWait(10000); }), 10s);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(pauseResult, 0);
    EXPECT_FALSE(secondRan);
    EXPECT_TRUE(pool.stopping());
    std::atomic<bool> lateRan{false};
    EXPECT_FALSE(pool.start([&] { lateRan = true; }));
    EXPECT_FALSE(pool.pause(60s)) << "a pause after the stop gives up at once";
    EXPECT_TRUE(pool.stopAndWait(5000));
    EXPECT_FALSE(lateRan);
}

// A task held by something else than a pause outlasts the wait: the stop
// says so, and the pool's end still waits for it.
TEST(StoppablePool, AStopSaysWhenATaskOutlastsItsWait)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> ended{false};
    {
        StoppablePool pool(2);
        std::promise<void> running;
        ASSERT_TRUE(pool.start([&, released] {
            running.set_value();
            released.wait();
            ended = true;
        }));
        running.get_future().wait();
        EXPECT_FALSE(pool.stopAndWait(50));
        EXPECT_FALSE(ended);
        release.set_value();
    }
    EXPECT_TRUE(ended);
}
