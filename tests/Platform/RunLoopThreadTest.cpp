/*
 * Checks a thread that runs work handed to it: at once, after a delay or on a repeating timer. The
 * test either blocks in performAndWait until the work has run, or waits on a semaphore that the
 * later work releases.
 */
#include "Platform/RunLoopThread.h"

#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

TEST(RunLoopThread, RunsWorkOnItsOwnThread)
{
    RunLoopThread thread("worker");
    thread.start();
    ASSERT_TRUE(thread.isRunning());
    EXPECT_EQ(thread.thread()->objectName(), "worker");

    QThread *ranOn = nullptr;
    bool nestedInline = false;
    thread.performAndWait([&] {
        ranOn = QThread::currentThread();
        // Asked from the thread itself, the work must run in place: queued, it would wait for a
        // thread that is waiting for it.
        thread.performAndWait([&] { nestedInline = QThread::currentThread() == thread.thread(); });
    });
    EXPECT_EQ(ranOn, thread.thread());
    EXPECT_TRUE(nestedInline);
    EXPECT_FALSE(thread.isCurrent());
    EXPECT_EQ(thread.context()->thread(), thread.thread());

    QSemaphore done;
    QThread *laterOn = nullptr;
    thread.performAfter(1, [&] {
        laterOn = QThread::currentThread();
        done.release();
    });
    ASSERT_TRUE(done.tryAcquire(1, 5000));
    EXPECT_EQ(laterOn, thread.thread());
}

TEST(RunLoopThread, RepeatingTimerTicksUntilStopped)
{
    RunLoopThread thread("timers");
    thread.start();
    QSemaphore ticks;
    std::atomic<int> count = 0;
    std::atomic<bool> onThread = true;
    const int id = thread.startTimer(1, [&] {
        onThread = onThread && QThread::currentThread() == thread.thread();
        ++count;
        ticks.release();
    });
    ASSERT_TRUE(ticks.tryAcquire(3, 5000));
    thread.stopTimer(id);
    // An empty piece of work as a barrier: a tick already under way has ended before the count is
    // read.
    thread.performAndWait([] {});
    const int stoppedAt = count;
    QSemaphore later;
    thread.performAfter(20, [&] { later.release(); });
    ASSERT_TRUE(later.tryAcquire(1, 5000));
    EXPECT_EQ(count, stoppedAt);
    EXPECT_TRUE(onThread);
}

TEST(RunLoopThread, StopJoinsAndRefusesLaterWork)
{
    RunLoopThread thread("stopping");
    thread.start();
    std::atomic<int> ticks = 0;
    thread.startTimer(1, [&] { ++ticks; });
    thread.stop();
    EXPECT_FALSE(thread.isRunning());
    bool ran = false;
    // On a stopped thread the call returns without running the work, instead of waiting for ever.
    // A new start makes the same object usable again.
    thread.performAndWait([&] { ran = true; });
    EXPECT_FALSE(ran);
    thread.start();
    thread.performAndWait([&] { ran = true; });
    EXPECT_TRUE(ran);
}
