#include "Platform/DetachedThreads.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// A gate a detached thread waits at until the test opens it.
struct Gate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    void pass()
    {
        std::unique_lock<std::mutex> locker(lock);
        opened.wait(locker, [this] { return open; });
    }
    void release()
    {
        std::lock_guard<std::mutex> locker(lock);
        open = true;
        opened.notify_all();
    }
};

} // namespace

TEST(DetachedThreads, WaitEndsWhenTheThreadsEndOrTheTimeRunsOut)
{
    Gate gate;
    DetachedThreads::start([&gate] { gate.pass(); });
    EXPECT_EQ(DetachedThreads::running(), 1);
    EXPECT_FALSE(DetachedThreads::waitForAll(50));
    gate.release();
    EXPECT_TRUE(DetachedThreads::waitForAll(5000));
    EXPECT_EQ(DetachedThreads::running(), 0);
}

TEST(DetachedThreads, WaitAlsoHoldsOutForTheCondition)
{
    std::atomic<int> checks{0};
    EXPECT_FALSE(DetachedThreads::waitForAll(50, [&checks] { return ++checks < 0; }));
    EXPECT_GT(checks.load(), 1) << "the condition is asked again while waiting";
    EXPECT_TRUE(DetachedThreads::waitForAll(50, [] { return true; }));
}

// Work a thread hands to the application's thread still runs while that
// thread waits, so a thread that waits for it can end.
TEST(DetachedThreads, WaitOnTheApplicationThreadKeepsItsEventsGoing)
{
    std::atomic<bool> ran{false};
    DetachedThreads::start([&ran] {
        Gate handedOver;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { ran = true; handedOver.release(); }, Qt::QueuedConnection);
        handedOver.pass();
    });
    EXPECT_TRUE(DetachedThreads::waitForAll(5000));
    EXPECT_TRUE(ran);
}
