#include "SerialQueue.h"

#include <QtGlobal>

#include <exception>
#include <pthread.h>

SerialQueue::SerialQueue(const QString &label)
    : mLabel(label), mWorker(&SerialQueue::run, this)
{
    // Thread names are limited to 15 bytes.
    pthread_setname_np(mWorker.native_handle(), label.toUtf8().left(15).constData());
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(mMutex);
        mStopping = true;
    }
    mWake.notify_one();
    mWorker.join();
}

void SerialQueue::async(std::function<void()> work)
{
    {
        std::lock_guard lock(mMutex);
        mItems.push_back(std::move(work));
    }
    mWake.notify_one();
}

void SerialQueue::sync(const std::function<void()> &work)
{
    if (isCurrent()) {
        work();
        return;
    }
    if (!claimForCaller()) {
        runOnWorker(work);
        return;
    }
    struct Release
    {
        SerialQueue *queue;
        ~Release() { queue->releaseFromCaller(); }
    } release{this};
    work();
}

bool SerialQueue::claimForCaller()
{
    std::lock_guard lock(mMutex);
    if (mBusy || !mItems.empty())
        return false;
    mBusy = true;
    mCaller = std::this_thread::get_id();
    return true;
}

void SerialQueue::releaseFromCaller()
{
    {
        std::lock_guard lock(mMutex);
        mBusy = false;
        mCaller = {};
    }
    // Items given meanwhile wait for the worker.
    mWake.notify_one();
}

void SerialQueue::runOnWorker(const std::function<void()> &work)
{
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    std::exception_ptr failure;
    async([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(doneMutex);
        done = true;
        doneSignal.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
    if (failure)
        std::rethrow_exception(failure);
}

bool SerialQueue::isCurrent() const
{
    const std::thread::id self = std::this_thread::get_id();
    if (self == mWorker.get_id())
        return true;
    std::lock_guard lock(mMutex);
    return mBusy && mCaller == self;
}

void SerialQueue::run()
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mMutex);
            mWake.wait(lock, [this] { return (mStopping && mItems.empty()) || (!mBusy && !mItems.empty()); });
            if (mItems.empty())
                return;
            work = std::move(mItems.front());
            mItems.pop_front();
            mBusy = true;
        }
        try {
            work();
        } catch (const std::exception &error) {
            qWarning("queue %s: a work item failed: %s", qPrintable(mLabel), error.what());
        } catch (...) {
            qWarning("queue %s: a work item failed", qPrintable(mLabel));
        }
        std::lock_guard lock(mMutex);
        mBusy = false;
    }
}
