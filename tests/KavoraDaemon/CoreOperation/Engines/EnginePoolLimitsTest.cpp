// The pool's retry limits and stop paths, fed with records directly.
#include "tests/KavoraDaemon/CoreOperation/Engines/EngineTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Tests call the pool's callbacks themselves, in place of running engines. Completions and cancels
// are handled on the pool's serial queue, so a test drains it before checking what the manager
// heard.
class EnginePoolLimitsTest : public ::testing::Test
{
protected:
    void configure(int operationType)
    {
        manager.operation->setOperationType(operationType);
        manager.configure(pool, root.operationFolder(), onlineBackupTable(manager, root.operationFolder()), 2);
    }

    // Waits until the pool's serial queue has run what is queued.
    void drain() { pool.didAllEnginesCompletedProcessingAndWaiting(); }

    // Reports engine 1 as ended after the given number of retries, and returns once the pool has
    // handled it.
    void complete(qint64 retries)
    {
        pool.didCompleteEngineTaskWithEngineNumber(
            {{QStringLiteral("engineNumber"), 1}, {QStringLiteral("engineRetryCount"), retries}});
        drain();
    }

    // Members are destroyed in reverse order, so the pool goes first, while the manager and the
    // folder it was configured with still exist.
    EngineTestRoot root;
    FakeEngineManager manager;
    KavoraCoreOperationEnginesController pool;
};

TEST_F(EnginePoolLimitsTest, PerEngineLimitByOperationType)
{
    // Each limit is the last count allowed: type 0 passes at 100 and stops at 101, type 2 passes
    // at 15 and stops at 16.
    struct Case
    {
        int operationType;
        qint64 retries;
        int stops;
    } cases[] = {{0, 100, 0}, {0, 101, 1}, {2, 15, 0}, {2, 16, 1}};
    for (const Case &c : cases) {
        // A new manager and pool for each case, so a stop or failed state from one cannot carry
        // into the next.
        FakeEngineManager fresh;
        KavoraCoreOperationEnginesController freshPool;
        fresh.operation->setOperationType(c.operationType);
        fresh.configure(freshPool, root.operationFolder(), {}, 2);
        freshPool.didCompleteEngineTaskWithEngineNumber(
            {{QStringLiteral("engineNumber"), 1}, {QStringLiteral("engineRetryCount"), c.retries}});
        freshPool.didAllEnginesCompletedProcessingAndWaiting();
        EXPECT_EQ(fresh.retryLimitStops(), c.stops) << c.operationType << " " << c.retries;
        EXPECT_EQ(fresh.operation->operationCurrentState(), c.stops ? 3 : 0);
    }
}

TEST_F(EnginePoolLimitsTest, OnlyOnlineOperationsRetry)
{
    for (int type : {0, 1, 2, 3}) {
        FakeEngineManager fresh;
        KavoraCoreOperationEnginesController freshPool;
        fresh.operation->setOperationType(type);
        fresh.configure(freshPool, root.operationFolder(), {}, 2);
        EXPECT_EQ(freshPool.shouldEngineRetry(), type == 0 || type == 2) << type;
    }
}

TEST_F(EnginePoolLimitsTest, CumulativeLimitCountsBackupAndLinkRetries)
{
    configure(0);
    const QVariantMap retry = {{QStringLiteral("engineNumber"), 1}, {QStringLiteral("retry"), true}};
    // Both kinds of retry add to one total: 299 backup retries and one link retry make 300, which
    // is still allowed. The next one, the 301st, stops the operation. Nothing is drained here, so
    // the stop must have been reported when the call returns.
    for (int i = 0; i < 299; ++i)
        pool.engineDidReceiveRetryWithEngineNumber(retry);
    pool.linkEngineDidReceiveRetryWithEngineNumber(retry);
    EXPECT_EQ(pool.totalRetryCountofEngines(), 300);
    EXPECT_EQ(manager.retryLimitStops(), 0);
    pool.engineDidReceiveRetryWithEngineNumber(retry);
    EXPECT_EQ(manager.retryLimitStops(), 1);
    EXPECT_EQ(manager.operation->operationCurrentState(), 3);
}

TEST_F(EnginePoolLimitsTest, CancelWithNothingLaunchedEndsAtOnce)
{
    configure(0);
    pool.cancelEngineOperations();
    drain();
    EXPECT_EQ(manager.allEnginesDoneCount(), 1);
}

TEST_F(EnginePoolLimitsTest, CancelBeforeTheManagerIsSetDoesNothing)
{
    // The pool is deliberately not configured, so the cancel has no manager to report to and must
    // still return.
    pool.cancelEngineOperations();
    pool.didAllEnginesCompletedProcessingAndWaiting();
    EXPECT_EQ(manager.allEnginesDoneCount(), 0);
}

TEST_F(EnginePoolLimitsTest, AllEnginesDoneIsReportedOnce)
{
    configure(0);
    manager.operation->setEngineFileCreationState(4002);
    // With no engine running, either call could end the operation; together they must report the
    // end once.
    pool.killEngineOperations();
    pool.cancelEngineOperations();
    drain();
    EXPECT_EQ(manager.allEnginesDoneCount(), 1);
}

TEST_F(EnginePoolLimitsTest, CompletionOfAnEngineTheRelaunchReplacedIsNotCounted)
{
    configure(0);
    // No engine was launched with this serial, so the pool drops the record although its engine
    // number is valid.
    pool.didCompleteEngineTaskWithEngineNumber({{QStringLiteral("engineNumber"), 1},
                                                {QStringLiteral("engineRetryCount"), 0},
                                                {QStringLiteral("engineSerial"), quint64(987654321)}});
    drain();
    EXPECT_EQ(pool.numberOfEnginesCompletedProcessing(), 0);
}

TEST_F(EnginePoolLimitsTest, DetachedManagerHearsNothingMore)
{
    configure(0);
    manager.operation->setEngineFileCreationState(4002);
    pool.clearDelegateReferenceOnComplteOperation();
    complete(0);
    // The same cancel reports an end while the manager is attached; here the count stays 0.
    pool.cancelEngineOperations();
    drain();
    EXPECT_EQ(manager.allEnginesDoneCount(), 0);
}

} // namespace
