// A writer queue given a limit holds its producer back: the piece of work
// that would exceed it is queued only once an earlier one has finished, and
// the pieces still run in the order given.
#include "KavoraDaemon/FileDatabase/KVWriterQueue.h"
#include "tests/KavoraDaemon/FileDatabase/QueueBlocker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

using namespace std::chrono_literals;

TEST(WriterQueueTest, AddWithALimitWaitsForRoomAndKeepsTheOrder)
{
    KVWriterQueue queue(QStringLiteral("test.limit"));
    std::vector<int> order; // touched by the queue's thread only, read after it is done
    QueueBlocker blocker(queue);
    queue.add([&] { order.push_back(1); }, 2);
    auto third = std::async(std::launch::async, [&] { return queue.add([&] { order.push_back(2); }, 2); });
    EXPECT_EQ(third.wait_for(200ms), std::future_status::timeout);
    EXPECT_EQ(queue.operationCount(), 2);
    blocker.release();
    EXPECT_TRUE(third.get()->wait());
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// Cancelled work makes room as finished work does.
TEST(WriterQueueTest, CancellingMakesRoomForAWaitingProducer)
{
    KVWriterQueue queue(QStringLiteral("test.limit"));
    QueueBlocker blocker(queue);
    const auto cancelled = queue.add([] {}, 2);
    auto waiting = std::async(std::launch::async, [&] { return queue.add([] {}, 2); });
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
    queue.cancelAllOperations();
    EXPECT_EQ(waiting.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(cancelled->isCancelled());
    blocker.release();
    EXPECT_TRUE(waiting.get()->wait());
}
