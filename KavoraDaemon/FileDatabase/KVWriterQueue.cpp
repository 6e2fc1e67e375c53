/*
 * Runs pieces of work one at a time on a serial queue and gives each caller a handle to wait on.
 * add() puts the handle on a shared list of unfinished work, then queues a task that starts the
 * handle, runs the work, finishes the handle and takes it off the list. start() and cancel() both
 * need the Pending state under the handle's own mutex, so just one of them can win. The list has a
 * separate mutex, which is not held while work runs.
 */
#include "KavoraDaemon/FileDatabase/KVWriterQueue.h"

#include "Platform/SerialQueue.h"

namespace {

// A piece of work that throws still counts as run, so the caller waiting
// for it is released.
void runWork(const std::function<void()> &work)
{
    try {
        work();
    } catch (...) {
    }
}

} // namespace

bool KVQueuedWork::wait()
{
    std::unique_lock<std::mutex> lock(mMutex);
    mChanged.wait(lock, [this] { return mState == State::Finished || mState == State::Cancelled; });
    return mState == State::Finished;
}

bool KVQueuedWork::isFinished() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mState == State::Finished;
}

bool KVQueuedWork::isCancelled() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mState == State::Cancelled;
}

bool KVQueuedWork::start()
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (mState != State::Pending)
        return false;
    mState = State::Running;
    return true;
}

void KVQueuedWork::finish()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mState = State::Finished;
    }
    mChanged.notify_all();
}

bool KVQueuedWork::cancel()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mState != State::Pending)
            return false;
        mState = State::Cancelled;
    }
    mChanged.notify_all();
    return true;
}

// State the queued tasks share with the queue; it outlives the queue object
// when the serial queue still holds (cancelled) tasks.
struct KVWriterQueue::Shared {
    mutable std::mutex mutex;
    std::condition_variable room; // a piece of work left the list
    QList<std::shared_ptr<KVQueuedWork>> unfinished;

    void remove(const std::shared_ptr<KVQueuedWork> &work)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            unfinished.removeOne(work);
        }
        room.notify_all();
    }
};

KVWriterQueue::KVWriterQueue(const QString &label)
    : mShared(std::make_shared<Shared>()), mQueue(std::make_unique<SerialQueue>(label))
{
}

KVWriterQueue::~KVWriterQueue()
{
    // Work still listed after this had already started, so the first entry is the one to wait for.
    cancelAllOperations();
    std::shared_ptr<KVQueuedWork> running;
    {
        std::lock_guard<std::mutex> lock(mShared->mutex);
        if (!mShared->unfinished.isEmpty())
            running = mShared->unfinished.first();
    }
    // On the queue's own thread the running work is the caller itself, and waiting for it would
    // never end.
    if (running && !isCurrent())
        running->wait();
    mQueue.reset();
}

std::shared_ptr<KVQueuedWork> KVWriterQueue::add(std::function<void()> work, int mostUnfinished)
{
    auto handle = std::make_shared<KVQueuedWork>();
    // Nested work never enters the list, so it is neither counted nor limited. Waiting for room
    // here could block the very thread that makes room.
    if (isCurrent()) {
        handle->start();
        runWork(work);
        handle->finish();
        return handle;
    }
    {
        std::unique_lock<std::mutex> lock(mShared->mutex);
        // The limit must be at least 1, as the list's size is never below 0. With 2, a third
        // caller waits until one of the two listed pieces is removed.
        mShared->room.wait(lock, [&] { return mShared->unfinished.size() < mostUnfinished; });
        mShared->unfinished.append(handle);
    }
    mQueue->async([shared = mShared, handle, work = std::move(work)] {
        if (handle->start()) {
            runWork(work);
            handle->finish();
        }
        // Cancelled work comes here too, perhaps already off the list; removing it again changes
        // nothing.
        shared->remove(handle);
    });
    return handle;
}

void KVWriterQueue::cancelAllOperations()
{
    QList<std::shared_ptr<KVQueuedWork>> pending;
    {
        std::lock_guard<std::mutex> lock(mShared->mutex);
        pending = mShared->unfinished;
    }
    // Loops over a copy with the list unlocked, because remove() locks the same non-recursive
    // mutex and alters the list.
    for (const auto &work : pending) {
        if (work->cancel())
            mShared->remove(work);
    }
}

int KVWriterQueue::operationCount() const
{
    std::lock_guard<std::mutex> lock(mShared->mutex);
    return int(mShared->unfinished.size());
}

bool KVWriterQueue::isCurrent() const
{
    return mQueue && mQueue->isCurrent();
}
