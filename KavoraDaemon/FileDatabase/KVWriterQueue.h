#pragma once
#include <QList>
#include <QString>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>

class SerialQueue;

// One piece of work handed to a writer queue. It either runs once or is
// cancelled before it starts; wait() returns in both cases, so a caller that
// waits for queued work is always released.
class KVQueuedWork
{
public:
    // Blocks until the work has run (true) or was cancelled before running (false).
    bool wait();
    bool isFinished() const;
    bool isCancelled() const;

private:
    friend class KVWriterQueue;
    enum class State { Pending, Running, Finished, Cancelled };
    bool start();
    void finish();
    bool cancel();

    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    State mState = State::Pending;
};

// A queue of width 1: the writes of one database file run one after the
// other, in the order given, on the queue's own thread.
class KVWriterQueue
{
public:
    static constexpr int kNoLimit = std::numeric_limits<int>::max();

    explicit KVWriterQueue(const QString &label);
    // Cancels the work that has not started and waits for the running one.
    ~KVWriterQueue();
    KVWriterQueue(const KVWriterQueue &) = delete;
    KVWriterQueue &operator=(const KVWriterQueue &) = delete;

    // Queues the work. Work handed over from the queue's own thread (a
    // running block) runs at once instead of waiting behind itself. With a
    // limit, the caller first waits until fewer than mostUnfinished pieces
    // are unfinished: a producer faster than the queue is held back instead
    // of piling up work (and its memory) behind it.
    std::shared_ptr<KVQueuedWork> add(std::function<void()> work, int mostUnfinished = kNoLimit);
    // Cancels every piece of work that has not started.
    void cancelAllOperations();
    // Pieces of work that have not finished (queued or running).
    int operationCount() const;
    // True on the queue's own thread while it runs a piece of work.
    bool isCurrent() const;

private:
    struct Shared;
    std::shared_ptr<Shared> mShared;
    std::unique_ptr<SerialQueue> mQueue;
};
