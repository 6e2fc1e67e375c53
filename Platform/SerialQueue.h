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
// itself. When nothing is queued or running, the caller runs its sync item
// itself, holding the queue meanwhile: the order and exclusion are the same,
// without waking the worker and waiting for it (two thread switches per
// item, which per-file log lines add up to). An exception thrown by a sync item reaches the caller; one thrown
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
    bool claimForCaller();
    void releaseFromCaller();
    void runOnWorker(const std::function<void()> &work);

    const QString mLabel;
    mutable std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<std::function<void()>> mItems;
    bool mStopping = false;
    // An item is running, on the worker or on a sync caller's thread.
    bool mBusy = false;
    // The sync caller running an item in place of the worker, if any.
    std::thread::id mCaller;
    std::thread mWorker;
};
