#include "OperationQueue.h"
#include "SerialQueue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

// Holds operations until released, and counts how many run at once.
class Gate
{
public:
    void enter()
    {
        std::unique_lock lock(mMutex);
        ++mStarted;
        ++mActive;
        mMaxActive = std::max(mMaxActive, mActive);
        mChanged.notify_all();
        mChanged.wait(lock, [this] { return mOpen; });
        --mActive;
    }
    void waitForStarted(int count)
    {
        std::unique_lock lock(mMutex);
        mChanged.wait(lock, [&] { return mStarted >= count; });
    }
    void open()
    {
        std::lock_guard lock(mMutex);
        mOpen = true;
        mChanged.notify_all();
    }
    int started()
    {
        std::lock_guard lock(mMutex);
        return mStarted;
    }
    int active()
    {
        std::lock_guard lock(mMutex);
        return mActive;
    }
    int maxActive()
    {
        std::lock_guard lock(mMutex);
        return mMaxActive;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mOpen = false;
    int mStarted = 0;
    int mActive = 0;
    int mMaxActive = 0;
};

} // namespace

TEST(SerialQueue, RunsItemsInOrderOnOneThreadOfItsOwn)
{
    SerialQueue queue("test_queue");
    EXPECT_EQ(queue.label(), "test_queue");
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 500; ++i) {
        queue.async([&, i] {
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    }
    bool current = false;
    queue.sync([&] { current = queue.isCurrent(); });
    EXPECT_TRUE(current);
    EXPECT_FALSE(queue.isCurrent());
    ASSERT_EQ(order.size(), 500u);
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ(order[size_t(i)], i);
    EXPECT_EQ(std::count(threads.begin(), threads.end(), threads.front()), 500);
    EXPECT_NE(threads.front(), std::this_thread::get_id());
}

TEST(SerialQueue, SyncFromInsideRunsInline)
{
    SerialQueue queue("nested");
    QStringList steps;
    queue.sync([&] {
        steps << "outer";
        queue.sync([&] {
            steps << "inner";
            queue.sync([&] { steps << "innermost"; });
        });
        steps << "after";
    });
    queue.async([&] { queue.sync([&] { steps << "from async"; }); });
    queue.sync([] {});
    EXPECT_EQ(steps, (QStringList{"outer", "inner", "innermost", "after", "from async"}));
}

TEST(SerialQueue, FailuresReachSyncCallersAndTheQueueGoesOn)
{
    SerialQueue queue("failing");
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("broken"); }), std::runtime_error);
    queue.async([] { throw std::runtime_error("ignored"); });
    bool ran = false;
    queue.sync([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(SerialQueue, DestructionRunsWhatIsQueued)
{
    Gate gate;
    int ran = 0;
    {
        SerialQueue queue("draining");
        queue.async([&] { gate.enter(); });
        for (int i = 0; i < 10; ++i)
            queue.async([&] { ++ran; });
        gate.waitForStarted(1);
        gate.open();
    }
    EXPECT_EQ(ran, 10);
}

TEST(OperationQueue, WidthBoundsConcurrency)
{
    Gate gate;
    OperationQueue queue(3, "bounded");
    for (int i = 0; i < 10; ++i)
        queue.addOperation([&] { gate.enter(); });
    gate.waitForStarted(3);
    EXPECT_EQ(gate.active(), 3);
    EXPECT_EQ(queue.operationCount(), 10);
    gate.open();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(gate.started(), 10);
    EXPECT_EQ(gate.maxActive(), 3);
    EXPECT_EQ(queue.operationCount(), 0);
}

TEST(OperationQueue, WidthOneKeepsOrderAndCancelDropsPending)
{
    Gate gate;
    std::vector<int> order;
    OperationQueue queue;
    EXPECT_EQ(queue.maxConcurrentOperationCount(), 1);
    queue.addOperation([&] {
        gate.enter();
        order.push_back(0);
    });
    for (int i = 1; i <= 5; ++i)
        queue.addOperation([&, i] { order.push_back(i); });
    gate.waitForStarted(1);
    queue.cancelAllOperations();
    EXPECT_EQ(queue.operationCount(), 1);
    gate.open();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(order, std::vector<int>{0});

    for (int i = 1; i <= 5; ++i)
        queue.addOperation([&, i] { order.push_back(i); });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(OperationQueue, WideningLetsWaitingOperationsStart)
{
    Gate gate;
    OperationQueue queue(1);
    for (int i = 0; i < 4; ++i)
        queue.addOperation([&] { gate.enter(); });
    gate.waitForStarted(1);
    queue.setMaxConcurrentOperationCount(4);
    gate.waitForStarted(4);
    EXPECT_EQ(gate.active(), 4);
    gate.open();
    queue.waitUntilAllOperationsAreFinished();
    queue.setMaxConcurrentOperationCount(0);
    EXPECT_EQ(queue.maxConcurrentOperationCount(), 1);
}
