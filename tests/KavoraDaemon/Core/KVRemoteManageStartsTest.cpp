#include "KavoraDaemon/Core/KVRemoteManageStarts.h"

#include "tests/Support/SpinUntil.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

// A hold asked from a start's thread runs its work on the main thread once
// its time is up; the starts' tasks run off the main thread.
TEST(KVRemoteManageStarts, AHoldRunsItsWorkOnTheMainThreadAfterItsTime)
{
    KVRemoteManageStarts starts;
    std::atomic<QThread *> taskThread{nullptr};
    QThread *heldWorkThread = nullptr;
    ASSERT_TRUE(starts.start([&] {
        taskThread = QThread::currentThread();
        starts.holdBack(0, [&] { heldWorkThread = QThread::currentThread(); });
    }));
    ASSERT_TRUE(spinUntil([&] { return heldWorkThread != nullptr; }));
    EXPECT_NE(taskThread.load(), QCoreApplication::instance()->thread());
    EXPECT_EQ(heldWorkThread, QCoreApplication::instance()->thread());
    EXPECT_FALSE(starts.isHeldBack());
}

// The exit ends a pause at once, cancels a waiting hold, and starts nothing
// more; a task waiting out a long pause gives up instead of holding the exit.
TEST(KVRemoteManageStarts, TheStopEndsPausesAndTheHoldAndStartsNothingMore)
{
    KVRemoteManageStarts starts;
    std::atomic<int> pauseEnded{-1};
    ASSERT_TRUE(starts.start([&] { pauseEnded = starts.pause(3600) ? 1 : 0; }));
    bool heldWorkRan = false;
    starts.holdBack(3600, [&] { heldWorkRan = true; });
    ASSERT_TRUE(spinUntil([&] { return starts.isHeldBack(); }));

    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(starts.stopAndWait(30000));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
    EXPECT_EQ(pauseEnded, 0) << "the pause says the task is to give up";
    EXPECT_TRUE(starts.stopping());
    EXPECT_FALSE(starts.isHeldBack());
    EXPECT_FALSE(starts.start([] {}));
    EXPECT_FALSE(starts.pause(1));

    starts.holdBack(0, [&] { heldWorkRan = true; });
    spinUntil([] { return false; }, 100);
    EXPECT_FALSE(heldWorkRan) << "a stopped daemon holds nothing back";
}

// Restarts of hubs take one lock that a restart may take again inside.
TEST(KVRemoteManageStarts, TheRestartLockIsTakenAgainByItsHolder)
{
    KVRemoteManageStarts starts;
    QMutexLocker outer(&starts.restartLock());
    EXPECT_TRUE(starts.restartLock().tryLock());
    starts.restartLock().unlock();
    std::atomic<int> otherGotIt{-1};
    ASSERT_TRUE(starts.start([&] { otherGotIt = starts.restartLock().tryLock() ? 1 : 0; }));
    ASSERT_TRUE(spinUntil([&] { return otherGotIt != -1; }));
    EXPECT_EQ(otherGotIt, 0) << "another thread waits for the restart that runs";
}
