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
    return std::this_thread::get_id() == mWorker.get_id();
}

void SerialQueue::run()
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mMutex);
            mWake.wait(lock, [this] { return mStopping || !mItems.empty(); });
            if (mItems.empty())
                return;
            work = std::move(mItems.front());
            mItems.pop_front();
        }
        try {
            work();
        } catch (const std::exception &error) {
            qWarning("queue %s: a work item failed: %s", qPrintable(mLabel), error.what());
        } catch (...) {
            qWarning("queue %s: a work item failed", qPrintable(mLabel));
        }
    }
}
