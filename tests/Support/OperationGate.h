/*
 * Blocks each caller of enter() on one condition variable until open() is called, while a test
 * thread waits for a number of arrivals and reads the counters. One mutex guards all the state.
 * The gate never closes again, so later callers pass straight through.
 */
#pragma once
#include <algorithm>
#include <condition_variable>
#include <mutex>

// Holds operations until released, and counts how many run at once.
class OperationGate
{
public:
    void enter()
    {
        std::unique_lock lock(mMutex);
        ++mStarted;
        ++mActive;
        mMaxActive = std::max(mMaxActive, mActive);
        mChanged.notify_all();
        mChanged.wait(lock, [this] { return mOpen; });
        // Three callers held together give started, active and maxActive 3; once all are released,
        // only active falls back to 0.
        --mActive;
    }
    void waitForStarted(int count)
    {
        std::unique_lock lock(mMutex);
        mChanged.wait(lock, [&] { return mStarted >= count; });
    }
    void open()
    {
        std::lock_guard lock(mMutex);
        mOpen = true;
        mChanged.notify_all();
    }
    int started()
    {
        std::lock_guard lock(mMutex);
        return mStarted;
    }
    int active()
    {
        std::lock_guard lock(mMutex);
        return mActive;
    }
    int maxActive()
    {
        std::lock_guard lock(mMutex);
        return mMaxActive;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mOpen = false;
    int mStarted = 0;
    int mActive = 0;
    int mMaxActive = 0;
};
