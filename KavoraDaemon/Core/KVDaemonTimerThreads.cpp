/*
 * Keeps one RunLoopThread per enum slot, where an empty slot means not started or already stopped.
 * start fills a slot, the timer and waiting calls look into it first, and stopAll, which the
 * destructor also calls, empties them all.
 */
#include "KavoraDaemon/Core/KVDaemonTimerThreads.h"

#include "Platform/RunLoopThread.h"

KVDaemonTimerThreads::KVDaemonTimerThreads() = default;

KVDaemonTimerThreads::~KVDaemonTimerThreads()
{
    stopAll();
}

void KVDaemonTimerThreads::start(Thread which, const QString &name, std::function<void()> body)
{
    auto &thread = mThreads.at(which);
    // Assigning over a filled slot destroys the thread that was there.
    thread = std::make_unique<RunLoopThread>(name);
    thread->start();
    thread->perform(std::move(body));
}

void KVDaemonTimerThreads::repeat(Thread which, int intervalMs, std::function<void()> tick)
{
    if (const auto &thread = mThreads.at(which))
        thread->startTimer(intervalMs, std::move(tick));
}

void KVDaemonTimerThreads::performAndWaitOrNow(Thread which, const std::function<void()> &work)
{
    if (isRunning(which))
        mThreads.at(which)->performAndWait(work);
    else
        work();
}

bool KVDaemonTimerThreads::isRunning(Thread which) const
{
    const auto &thread = mThreads.at(which);
    return thread && thread->isRunning();
}

void KVDaemonTimerThreads::stopAll()
{
    for (auto &thread : mThreads)
        thread.reset();
}
