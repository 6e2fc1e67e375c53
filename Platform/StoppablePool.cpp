#include "StoppablePool.h"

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
        std::lock_guard<std::mutex> locker(mLock);
        mStopping = true;
    }
    mStopped.notify_all();
    mPool.clear();
    return mPool.waitForDone(timeoutMsecs);
}
