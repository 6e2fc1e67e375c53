#include "Platform/StoppablePool.h"

StoppablePool::StoppablePool(int maxThreads)
{
    mPool.setMaxThreadCount(maxThreads);
}

StoppablePool::~StoppablePool()
{
    stopAndWait(-1);
}

bool StoppablePool::start(std::function<void()> task)
{
    // Under the lock: a task is either refused or in the pool before a stop
    // looks at what is there.
    std::lock_guard<std::mutex> locker(mLock);
    if (mStopping)
        return false;
    mPool.start(std::move(task));
    return true;
}

bool StoppablePool::pause(std::chrono::milliseconds duration)
{
    std::unique_lock<std::mutex> locker(mLock);
    return !mStopped.wait_for(locker, duration, [this] { return mStopping; });
}

bool StoppablePool::stopping() const
{
    std::lock_guard<std::mutex> locker(mLock);
    return mStopping;
}

bool StoppablePool::stopAndWait(int timeoutMsecs)
{
    {
        // The queue is emptied before a pause can end: a task leaving its
        // pause would otherwise hand its thread to one that had not begun.
        std::lock_guard<std::mutex> locker(mLock);
        mPool.clear();
        mStopping = true;
    }
    mStopped.notify_all();
    return mPool.waitForDone(timeoutMsecs);
}
