#include "Platform/SerialQueue.h"

#include <QtGlobal>

#include <exception>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

SerialQueue::SerialQueue(const QString &label, SyncRuns syncRuns)
    : mSyncRuns(syncRuns), mWorkerRights(FileRights::ofCallingThread()), mState(std::make_shared<State>(label)),
      mWorker(&SerialQueue::run, mState)
{
    // Thread names are limited to 15 bytes.
    pthread_setname_np(mWorker.native_handle(), label.toUtf8().left(15).constData());
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(mState->mutex);
        mState->stopping = true;
    }
    mState->wake.notify_one();
    // Joining from the worker itself would wait for ever (the runtime
    // throws instead); the worker holds the state it still needs.
    if (mWorker.get_id() == std::this_thread::get_id())
        mWorker.detach();
    else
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
        std::lock_guard lock(mState->mutex);
        mState->items.push_back(std::move(work));
    }
    mState->wake.notify_one();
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
    std::lock_guard lock(mState->mutex);
    if (mState->busy || !mState->items.empty())
        return false;
    mState->busy = true;
    mState->caller = std::this_thread::get_id();
    return true;
}

void SerialQueue::releaseFromCaller()
{
    {
        std::lock_guard lock(mState->mutex);
        mState->busy = false;
        mState->caller = {};
    }
    // Items given meanwhile waited for the queue to be free.
    mState->wake.notify_one();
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
    std::lock_guard lock(mState->mutex);
    return mState->busy && mState->caller == self;
}

void SerialQueue::run(const std::shared_ptr<State> &state)
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(state->mutex);
            // An item running on a caller's thread holds the queue; what is
            // queued meanwhile waits until it ends.
            state->wake.wait(lock, [&] { return !state->items.empty() ? !state->busy : state->stopping; });
            if (state->items.empty())
                return;
            work = std::move(state->items.front());
            state->items.pop_front();
            state->busy = true;
        }
        try {
            work();
        } catch (const std::exception &error) {
            qWarning("queue %s: a work item failed: %s", qPrintable(state->label), error.what());
        } catch (...) {
            qWarning("queue %s: a work item failed", qPrintable(state->label));
        }
        {
            std::lock_guard lock(state->mutex);
            state->busy = false;
        }
        // The item may hold the queue's last owner: let it go outside the lock.
        work = nullptr;
    }
}
