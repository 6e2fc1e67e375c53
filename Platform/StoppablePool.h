#pragma once
#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// Threads for tasks that wait out long pauses (a restart's pause, minutes
// for a service to answer again) and lock what the program's statics own.
// A program that ends must neither wait those pauses out nor leave the
// tasks running while its objects are torn down: stopAndWait() ends every
// pause at once, starts nothing more and waits for the running tasks to
// return.
class StoppablePool
{
public:
    explicit StoppablePool(int maxThreads);
    // Stops, and waits for the tasks however long they take.
    ~StoppablePool();
    StoppablePool(const StoppablePool &) = delete;
    StoppablePool &operator=(const StoppablePool &) = delete;

    // Runs the task on one of the pool's threads; false, and nothing runs,
    // once the pool stops.
    bool start(std::function<void()> task);
    // Waits for the time, or less when the pool stops meanwhile: true when
    // the whole pause passed, false when the task is to give up.
    bool pause(std::chrono::milliseconds duration);
    bool stopping() const;
    // Ends the pauses, drops the tasks that have not begun and waits at most
    // the time for the others; true when none runs any more.
    bool stopAndWait(int timeoutMsecs);

private:
    QThreadPool mPool;
    mutable std::mutex mLock;
    std::condition_variable mStopped;
    bool mStopping = false;
};
