/*
 * Runs queued callables on threads that are started on demand and kept until destruction. One
 * mutex guards the pending list, the running count and the width; workers sleep on mWake until
 * they may start something, and callers sleep on mIdle until the count has fallen. An operation
 * runs with the mutex released, so it may add further operations.
 */
#include "Platform/OperationQueue.h"

#include <QtGlobal>

#include <algorithm>
#include <exception>

OperationQueue::OperationQueue(int maxConcurrentOperationCount, const QString &name)
    : mName(name), mWidth(std::max(1, maxConcurrentOperationCount))
{
}

OperationQueue::~OperationQueue()
{
    {
        std::lock_guard lock(mMutex);
        mPending.clear();
        mStopping = true;
    }
    mWake.notify_all();
    // Joined with the mutex released, because a worker must take it again to finish its operation
    // and see mStopping.
    for (std::thread &worker : mWorkers)
        worker.join();
}

int OperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard lock(mMutex);
    return mWidth;
}

void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    {
        std::lock_guard lock(mMutex);
        mWidth = std::max(1, count);
        growWorkers();
    }
    mWake.notify_all();
}

void OperationQueue::addOperation(std::function<void()> operation)
{
    {
        std::lock_guard lock(mMutex);
        mPending.push_back(std::move(operation));
        growWorkers();
    }
    mWake.notify_one();
}

void OperationQueue::cancelAllOperations()
{
    std::lock_guard lock(mMutex);
    mPending.clear();
    // Clearing the list can satisfy a waiter without any operation finishing: with 2 running and 5
    // pending, a wait for fewer than 3 ends here.
    mIdle.notify_all();
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    std::unique_lock lock(mMutex);
    mIdle.wait(lock, [this] { return mPending.empty() && mRunning == 0; });
}

void OperationQueue::waitUntilOperationCountIsBelow(int count)
{
    // The count never falls below 0, so a limit of 0 would wait forever.
    const int limit = std::max(count, 1);
    std::unique_lock lock(mMutex);
    mIdle.wait(lock, [&] { return int(mPending.size()) + mRunning < limit; });
}

int OperationQueue::operationCount() const
{
    std::lock_guard lock(mMutex);
    return int(mPending.size()) + mRunning;
}

// One worker per unit of width, started when first needed. Called locked.
void OperationQueue::growWorkers()
{
    // Running operations occupy workers, so they count too: with width 4, 2 running on 2 workers
    // and 1 pending, a third thread starts.
    while (int(mWorkers.size()) < mWidth && int(mWorkers.size()) < int(mPending.size()) + mRunning)
        mWorkers.emplace_back(&OperationQueue::run, this);
}

void OperationQueue::run()
{
    std::unique_lock lock(mMutex);
    for (;;) {
        mWake.wait(lock, [this] { return mStopping || (!mPending.empty() && mRunning < mWidth); });
        if (mStopping)
            return;
        std::function<void()> operation = std::move(mPending.front());
        mPending.pop_front();
        ++mRunning;
        lock.unlock();
        // An exception leaving the thread's function would end the program.
        try {
            operation();
        } catch (const std::exception &error) {
            qWarning("operation queue %s: an operation failed: %s", qPrintable(mName), error.what());
        } catch (...) {
            qWarning("operation queue %s: an operation failed", qPrintable(mName));
        }
        lock.lock();
        --mRunning;
        // Every finish wakes the waiters: some wait for idleness, others
        // only for fewer operations.
        mIdle.notify_all();
        // A slot is free: another worker may start the next operation.
        mWake.notify_one();
    }
}
