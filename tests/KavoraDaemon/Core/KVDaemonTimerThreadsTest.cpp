#include "KavoraDaemon/Core/KVDaemonTimerThreads.h"

#include "tests/Support/SpinUntil.h"

#include <QThread>
#include <gtest/gtest.h>

#include <atomic>

// Each thread runs its body and its ticks on itself, never on the caller's;
// work handed to a thread that runs waits for it there, and to one that does
// not runs at once; after the stop nothing more ticks.
TEST(KVDaemonTimerThreads, EachThreadRunsItsOwnWorkUntilTheStop)
{
    KVDaemonTimerThreads threads;
    std::atomic<QThread *> bodyThread{nullptr};
    std::atomic<int> ticks{0};
    threads.start(KVDaemonTimerThreads::UpdateCheck, QStringLiteral("updateCheck"), [&] {
        bodyThread = QThread::currentThread();
        threads.repeat(KVDaemonTimerThreads::UpdateCheck, 5, [&] { ++ticks; });
    });
    ASSERT_TRUE(spinUntil([&] { return ticks >= 2; }));
    EXPECT_NE(bodyThread.load(), QThread::currentThread());
    EXPECT_TRUE(threads.isRunning(KVDaemonTimerThreads::UpdateCheck));

    QThread *ranOn = nullptr;
    threads.performAndWaitOrNow(KVDaemonTimerThreads::UpdateCheck, [&] { ranOn = QThread::currentThread(); });
    EXPECT_EQ(ranOn, bodyThread.load()) << "on the running thread, and waited for";
    EXPECT_FALSE(threads.isRunning(KVDaemonTimerThreads::ConsoleUser));
    threads.performAndWaitOrNow(KVDaemonTimerThreads::ConsoleUser, [&] { ranOn = QThread::currentThread(); });
    EXPECT_EQ(ranOn, QThread::currentThread()) << "a thread not started: at once";

    threads.stopAll();
    EXPECT_FALSE(threads.isRunning(KVDaemonTimerThreads::UpdateCheck));
    const int stopped = ticks;
    threads.repeat(KVDaemonTimerThreads::UpdateCheck, 5, [&] { ++ticks; });
    spinUntil([] { return false; }, 50);
    EXPECT_EQ(ticks, stopped);
}
