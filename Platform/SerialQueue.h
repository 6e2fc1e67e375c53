#pragma once
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// A named queue that runs its work items one after another, in the order
// they were given, on one worker thread of its own.
//
// sync() waits for its item (and every item queued before it); called from
// the queue's own thread it runs the item at once instead of waiting for
// itself. An exception thrown by a sync item reaches the caller; one thrown
// by an async item is reported and the queue goes on. Destroying the queue
// runs what is still queued, then ends the worker.
class SerialQueue
{
public:
    explicit SerialQueue(const QString &label);
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    QString label() const { return mLabel; }
    void async(std::function<void()> work);
    void sync(const std::function<void()> &work);
    // True when called from a work item of this queue.
    bool isCurrent() const;

private:
    void run();

    const QString mLabel;
    mutable std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<std::function<void()>> mItems;
    bool mStopping = false;
    std::thread mWorker;
};
