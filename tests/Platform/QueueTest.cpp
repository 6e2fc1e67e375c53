#include "Platform/OperationQueue.h"
#include "Platform/SerialQueue.h"
#include "tests/Support/OperationGate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

using Gate = OperationGate;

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

// An item may hold the last owner of its own queue (a controller whose
// queued event keeps it alive): the queue then ends on its own worker.
TEST(SerialQueue, AnItemHoldingTheLastOwnerEndsTheQueueOnItsWorker)
{
    struct Owner
    {
        SerialQueue queue{QStringLiteral("owned")};
    };
    Gate gate;
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool laterRan = false;
    auto owner = std::make_shared<Owner>();
    std::weak_ptr<Owner> watched = owner;
    owner->queue.async([keep = owner, &gate] { gate.enter(); });
    owner->queue.async([&] {
        std::lock_guard lock(doneMutex);
        laterRan = true;
        doneSignal.notify_one();
    });
    gate.waitForStarted(1);
    owner.reset();
    gate.open();
    std::unique_lock lock(doneMutex);
    EXPECT_TRUE(doneSignal.wait_for(lock, std::chrono::seconds(10), [&] { return laterRan; }));
    EXPECT_TRUE(watched.expired());
}

// Which thread runs a sync item given to an idle queue, by how it was made.
TEST(SerialQueue, ASyncItemOnAnIdleQueueRunsOnTheCallerOnlyWhenTheQueueAllowsIt)
{
    const struct
    {
        SerialQueue::SyncRuns runs;
        bool onCaller;
    } cases[] = {{SerialQueue::SyncRuns::OnWorker, false}, {SerialQueue::SyncRuns::OnIdleCaller, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.onCaller);
        SerialQueue queue("idle", c.runs);
        std::thread::id ran;
        bool current = false;
        QStringList steps;
        queue.sync([&] {
            ran = std::this_thread::get_id();
            current = queue.isCurrent();
            // A nested sync runs at once wherever the outer item runs.
            queue.sync([&] { steps << "inner"; });
            steps << "outer";
        });
        EXPECT_EQ(ran == std::this_thread::get_id(), c.onCaller);
        EXPECT_TRUE(current);
        EXPECT_FALSE(queue.isCurrent());
        EXPECT_EQ(steps, (QStringList{"inner", "outer"}));
    }
}

// Several threads give items at once, some only sync items, some an async
// item before each sync one: items never overlap, whichever thread runs
// them, and each thread's items run in the order it gave them (a sync item
// never passes an async item queued before it).
TEST(SerialQueue, ItemsRunAloneAndInOrderWhoeverRunsThem)
{
    SerialQueue queue("shared", SerialQueue::SyncRuns::OnIdleCaller);
    constexpr int kThreads = 4;
    constexpr int kRounds = 1500;
    std::atomic<int> active = 0;
    std::atomic<int> overlaps = 0;
    std::vector<std::vector<int>> seen(kThreads);
    const auto item = [&](int thread, int step) {
        return [&, thread, step] {
            if (++active != 1)
                ++overlaps;
            seen[size_t(thread)].push_back(step);
            std::this_thread::yield(); // widens the window an overlap needs
            --active;
        };
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                if (t % 2 == 0)
                    queue.async(item(t, 2 * i));
                queue.sync(item(t, 2 * i + 1));
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    queue.sync([] {});
    EXPECT_EQ(overlaps.load(), 0);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[size_t(t)].size(), size_t(t % 2 == 0 ? 2 * kRounds : kRounds)) << t;
        EXPECT_TRUE(std::is_sorted(seen[size_t(t)].begin(), seen[size_t(t)].end())) << t;
    }
    // The point of the mode: once the queue is idle, a sync item runs on its
    // caller, without the worker. Whether any of the contended ones above
    // did depends on the machine's load, so that is not asked; and the
    // worker marks itself idle just after its last item ends, so a few
    // tries are allowed.
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id ranOn;
    for (int attempt = 0; attempt < 1000 && ranOn != self; ++attempt) {
        queue.sync([&] { ranOn = std::this_thread::get_id(); });
        std::this_thread::yield();
    }
    EXPECT_EQ(ranOn, self);
}

// A thread acting with other file-system rights (a user's, while the daemon
// works on their files) leaves its item to the worker: daemon logs written
// on that thread would fail, or be made as that user.
TEST(SerialQueue, ACallerWithOtherFileRightsLeavesItsSyncItemToTheWorker)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "changing a thread's file-system identity needs root";
    SerialQueue queue("rights", SerialQueue::SyncRuns::OnIdleCaller);
    const auto fsuid = [] { return uid_t(syscall(SYS_setfsuid, uid_t(-1))); };
    const uid_t daemon = fsuid();
    const uid_t other = 65534;
    struct Seen
    {
        std::thread::id thread;
        uid_t uid;
    } inItem{}, atOther{};
    std::thread caller([&] {
        queue.sync([&] { inItem = {std::this_thread::get_id(), fsuid()}; });
        syscall(SYS_setfsuid, other);
        queue.sync([&] { atOther = {std::this_thread::get_id(), fsuid()}; });
        syscall(SYS_setfsuid, daemon);
    });
    const std::thread::id callerId = caller.get_id();
    caller.join();
    EXPECT_EQ(inItem.thread, callerId);
    EXPECT_EQ(inItem.uid, daemon);
    EXPECT_NE(atOther.thread, callerId);
    EXPECT_EQ(atOther.uid, daemon);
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

// The waiter is let go only once the count is below its limit, and by
// finishes and cancellation alike: it sees the count that released it.
TEST(OperationQueue, WaitingForFewerOperationsReturnsOnceTheCountIsBelowTheLimit)
{
    struct Case
    {
        const char *name;
        bool cancel; // the pending operations are dropped instead of run
        int expectedCount;
    };
    const Case cases[] = {{"finishes", false, 2}, {"cancellation", true, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex mutex;
        std::condition_variable changed;
        int released = 0;
        int started = 0;
        int finished = 0;
        OperationQueue queue(1);
        for (int i = 1; i <= 5; ++i)
            queue.addOperation([&, i] {
                std::unique_lock lock(mutex);
                ++started;
                changed.notify_all();
                changed.wait(lock, [&] { return released >= i; });
                ++finished;
                changed.notify_all();
            });
        std::atomic<bool> waiting = false;
        int seenCount = -1;
        std::thread waiter([&] {
            waiting = true;
            queue.waitUntilOperationCountIsBelow(3);
            seenCount = queue.operationCount();
        });
        while (!waiting)
            std::this_thread::yield();
        const auto releaseOne = [&] {
            std::unique_lock lock(mutex);
            const int target = ++released;
            changed.notify_all();
            changed.wait(lock, [&] { return finished >= target; });
        };
        releaseOne();
        if (c.cancel) {
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return started >= 2; });
            }
            queue.cancelAllOperations(); // one left: the running second one
        } else {
            releaseOne();
            releaseOne();
        }
        waiter.join();
        EXPECT_EQ(seenCount, c.expectedCount);
        {
            std::lock_guard lock(mutex);
            released = 5;
            changed.notify_all();
        }
        queue.waitUntilAllOperationsAreFinished();
    }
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
