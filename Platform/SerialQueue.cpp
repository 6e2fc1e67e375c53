#include "SerialQueue.h"

#include <QtGlobal>

#include <exception>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

SerialQueue::SerialQueue(const QString &label, SyncRuns syncRuns)
    : mLabel(label), mSyncRuns(syncRuns), mWorkerRights(FileRights::ofCallingThread()),
      mWorker(&SerialQueue::run, this)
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

// The raw calls read the calling thread's own identity (an argument of -1
// changes nothing and returns the current value).
SerialQueue::FileRights SerialQueue::FileRights::ofCallingThread()
{
    return {uid_t(syscall(SYS_setfsuid, uid_t(-1))), gid_t(syscall(SYS_setfsgid, gid_t(-1)))};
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
    if (mSyncRuns != SyncRuns::OnIdleCaller || !(FileRights::ofCallingThread() == mWorkerRights))
        return false;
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
    // Items given meanwhile waited for the queue to be free.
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
    if (mSyncRuns != SyncRuns::OnIdleCaller)
        return false;
    std::lock_guard lock(mMutex);
    return mBusy && mCaller == self;
}

void SerialQueue::run()
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mMutex);
            // An item running on a caller's thread holds the queue; what is
            // queued meanwhile waits until it ends.
            mWake.wait(lock, [this] { return !mItems.empty() ? !mBusy : mStopping; });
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
