#include "KavoraDaemon/Enumeration/KVRowBatchPipeline.h"
#include "tests/Support/OperationGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <thread>

namespace {

KVPreparedFileRows rowsNamed(int batch)
{
    KVPreparedFileRow row;
    row.quotedName = QStringLiteral("'%1'").arg(batch);
    return {row};
}

} // namespace

// Batches are written in the order they were added, each with the rows made
// ready for it, and the wait returns only once the last one is written.
TEST(KVRowBatchPipeline, WritesEveryBatchInItsOrderWithItsOwnRows)
{
    QStringList written;
    {
        KVRowBatchPipeline pipeline(2, QStringLiteral("test"));
        for (int batch = 0; batch < 40; ++batch) {
            pipeline.add([batch] { return rowsNamed(batch); },
                         [&written](const KVPreparedFileRows &rows) { written.append(rows.value(0).quotedName); });
        }
        pipeline.waitUntilAllOperationsAreFinished();
        ASSERT_EQ(written.size(), 40);
    }
    for (int batch = 0; batch < 40; ++batch)
        EXPECT_EQ(written[batch], QStringLiteral("'%1'").arg(batch));
}

// While the writer is held, the walk hands over at most ahead batches to
// each stage and then waits in add(): rows never pile up in memory, and a
// batch is made ready only when at most ahead others wait to be written.
TEST(KVRowBatchPipeline, AHeldWriterStopsTheWalkAfterABoundedNumberOfBatches)
{
    for (const int ahead : {1, 3}) {
        SCOPED_TRACE(ahead);
        OperationGate writer;
        std::mutex mutex;
        std::condition_variable changed;
        int added = 0;
        std::atomic<int> written{0};
        std::atomic<int> overrun{0};
        KVRowBatchPipeline pipeline(ahead);
        std::thread walk([&] {
            for (int batch = 0; batch < 20; ++batch) {
                pipeline.add(
                    [&, batch] {
                        if (batch - written.load() > ahead)
                            ++overrun;
                        return rowsNamed(batch);
                    },
                    [&](const KVPreparedFileRows &) {
                        writer.enter();
                        ++written;
                    });
                std::lock_guard lock(mutex);
                if (++added - written.load() > 2 * ahead)
                    ++overrun;
                changed.notify_all();
            }
        });
        {
            // Both stages fill while the first batch's write is held.
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return added == 2 * ahead; }));
        }
        writer.waitForStarted(1);
        writer.open();
        walk.join();
        pipeline.waitUntilAllOperationsAreFinished();
        EXPECT_EQ(written.load(), 20);
        EXPECT_EQ(overrun.load(), 0);
    }
}

// Ending the pipeline while its writer is held finishes the batch being
// written and drops the ones that wait; it does not hang on a batch that
// was being made ready.
TEST(KVRowBatchPipeline, EndingItFinishesTheBatchBeingWrittenAndDropsTheRest)
{
    OperationGate writer;
    std::atomic<int> written{0};
    auto pipeline = std::make_unique<KVRowBatchPipeline>(1);
    const auto write = [&](const KVPreparedFileRows &) {
        writer.enter();
        ++written;
    };
    pipeline->add([] { return rowsNamed(0); }, write);
    writer.waitForStarted(1);
    pipeline->add([] { return rowsNamed(1); }, write);
    std::thread ender([&] { pipeline.reset(); });
    writer.open();
    ender.join();
    EXPECT_GE(written.load(), 1);
    EXPECT_LE(written.load(), 2);
}
