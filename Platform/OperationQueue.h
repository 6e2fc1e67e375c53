#pragma once
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Runs operations on worker threads of its own, at most a given number at
// a time, taking them in the order they were added.
//
// Lowering the width lets running operations finish; no new one starts
// until fewer than the new width run. Destroying the queue drops the
// operations that have not started and waits for the running ones.
class OperationQueue
{
public:
    explicit OperationQueue(int maxConcurrentOperationCount = 1, const QString &name = QString());
    ~OperationQueue();
    OperationQueue(const OperationQueue &) = delete;
    OperationQueue &operator=(const OperationQueue &) = delete;

    QString name() const { return mName; }
    int maxConcurrentOperationCount() const;
    void setMaxConcurrentOperationCount(int count); // at least 1

    void addOperation(std::function<void()> operation);
    // Drops the operations that have not started; running ones go on.
    void cancelAllOperations();
    // Blocks until nothing is queued or running. Not to be called from an
    // operation of the same queue.
    void waitUntilAllOperationsAreFinished();
    // Blocks until fewer than count operations are queued or running; a
    // count below 1 is taken as 1. Not to be called from an operation of
    // the same queue.
    void waitUntilOperationCountIsBelow(int count);
    // Queued plus running operations.
    int operationCount() const;

private:
    void growWorkers();
    void run();

    const QString mName;
    mutable std::mutex mMutex;
    std::condition_variable mWake;
    std::condition_variable mIdle;
    std::deque<std::function<void()>> mPending;
    int mWidth = 1;
    int mRunning = 0;
    bool mStopping = false;
    std::vector<std::thread> mWorkers;
};
