#pragma once
#include "KavoraDaemon/FileDatabase/KVWriterQueue.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

// Holds a writer queue busy until released, so work queued behind it waits
// (and can be cancelled). Given a count, it also lets go by itself once that
// many pieces of work are unfinished on the queue, itself included: a call
// that queues work of its own and waits for it is let through, while one
// that does not wait returns while the queue is still held. The time limit
// only bounds a failing test.
class QueueBlocker
{
public:
    explicit QueueBlocker(KVWriterQueue &queue, int openAtUnfinished = 0)
    {
        mWork = queue.add([this, &queue, openAtUnfinished] {
            std::unique_lock<std::mutex> lock(mMutex);
            mStarted = true;
            mChanged.notify_all();
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            const auto open = [&] {
                return mReleased || (openAtUnfinished > 0 && queue.operationCount() >= openAtUnfinished);
            };
            while (!open() && (openAtUnfinished == 0 || std::chrono::steady_clock::now() < limit))
                mChanged.wait_for(lock, std::chrono::milliseconds(1));
        });
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait(lock, [this] { return mStarted; });
    }
    ~QueueBlocker() { release(); }
    QueueBlocker(const QueueBlocker &) = delete;
    QueueBlocker &operator=(const QueueBlocker &) = delete;

    void release()
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mReleased = true;
        }
        mChanged.notify_all();
        mWork->wait();
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mStarted = false;
    bool mReleased = false;
    std::shared_ptr<KVQueuedWork> mWork;
};
