// The engine pool against the stand-in storage tool: parallel engines,
// retries, pause, resume and stop through the operation's files.
#include "tests/KavoraDaemon/CoreOperation/Engines/EngineTestSupport.h"
#include "KavoraDaemon/CoreOperation/KavoraBandwidthThrottle.h"
#include "KavoraDaemon/CoreOperation/KavoraBackupArgumentTable.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/SpinUntil.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QThread>

#include <atomic>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

class EnginePoolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        throttle.setBandwidthThrottleEngineFilePath(root.operationFolder() + QStringLiteral("TRThrottle"));
        throttle.setUserName(QStringLiteral("alice"));
        throttle.inititalizeBandwidthThrottle();
        writeCancelFile("1");
    }

    void writeCancelFile(const QByteArray &value) const
    {
        QFile file(KavoraBackupArgumentTable::cancelFilePath(root.operationFolder()));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(value);
    }

    // Writes n lists of files of the given sizes; returns the files.
    QStringList writeLists(int lists, int filesPerList, int size = 2000)
    {
        QStringList all;
        for (int list = 0; list < lists; ++list) {
            QStringList entries;
            for (int i = 0; i < filesPerList; ++i)
                entries << root.writeSourceFile(QStringLiteral("set %1/file %2 é.txt").arg(list).arg(i),
                                                QByteArray(size + i, char('a' + list)));
            root.writeList(list, entries);
            all += entries;
        }
        return all;
    }

    void start(qint64 engines, int lists, int filesPerList, bool complete = true)
    {
        manager.configure(pool, root.operationFolder(), onlineBackupTable(manager, root.operationFolder()), engines);
        for (int list = 0; list < lists; ++list)
            manager.listWritten(filesPerList);
        if (complete)
            manager.listsComplete();
    }

    // Waits until the given number of tool runs wait on the pause (each
    // marks itself held in the storage's state folder).
    bool waitUntilHeld(int runs) const
    {
        const QDir state(root.storage() + QStringLiteral("/.standin-state"));
        return spinUntil([&] { return state.entryList({QStringLiteral("held-*")}, QDir::Files).size() >= runs; }, 20000);
    }

    bool allStored(const QStringList &files) const
    {
        for (const QString &file : files)
            if (!QFile::exists(root.storedPath(file)))
                return false;
        return true;
    }

    void expectCountsAddUp()
    {
        const KavoraCoreOperationStatsModel &s = manager.statistics.progressStatsModel();
        EXPECT_EQ(s.fileCountConsideredForEngine,
                  s.fileCountSuccessForEngine + s.fileCountSyncForEngine + s.fileCountFailureForEngine);
    }

    EngineTestRoot root;
    FakeEngineManager manager;
    KavoraBandwidthThrottle throttle;
    KavoraCoreOperationEnginesController pool;
};

TEST_F(EnginePoolTest, TwoEnginesRunFourListsAndEveryFileArrives)
{
    const QStringList files = writeLists(4, 3);
    start(2, 4, 3);
    ASSERT_TRUE(manager.waitForAllEnginesDone());

    EXPECT_TRUE(allStored(files));
    EXPECT_EQ(pool.numberOfEnginesLaunched(), 4);
    EXPECT_EQ(pool.numberOfEnginesCompletedProcessing(), 4);
    // Lists are handed to engines 1 and 2 only: never more than two ran.
    QSet<qint64> numbers;
    for (const QVariantMap &completion : manager.engineCompletions())
        numbers << completion.value(QStringLiteral("engineNumber")).toLongLong();
    EXPECT_EQ(numbers, (QSet<qint64>{1, 2}));
    EXPECT_EQ(manager.statistics.progressStatsModel().fileCountSuccessForEngine, 12u);
    expectCountsAddUp();
    EXPECT_FALSE(manager.statistics.progressStatsModel().didFailureCountMismatchOccur);
    EXPECT_EQ(pool.totalFilesOutputFromEngine(), 12u);
    EXPECT_EQ(manager.allEnginesDoneCount(), 1);
    // The work files of finished lists are gone, secrets included.
    EXPECT_FALSE(QFile::exists(pool.inputArgFilePath(0)));
    EXPECT_FALSE(QFile::exists(pool.inputArgFilePath(0) + QStringLiteral(".pwd")));
    EXPECT_FALSE(QFile::exists(pool.inputFilePath(0)));
}

TEST_F(EnginePoolTest, ListsRunOnTheQueuesWorkersNamedForTheirEngine)
{
    // A thread started per list would cost every list a thread start:
    // the pool's workers take the lists one after another instead, at most
    // two per engine (one running its tool, one finishing an ended tool's
    // output).
    const QStringList files = writeLists(10, 1);
    start(2, 10, 1);
    ASSERT_TRUE(manager.waitForAllEnginesDone());
    ASSERT_TRUE(allStored(files));

    const QList<QVariantMap> completions = manager.engineCompletions();
    const QList<FakeEngineManager::EngineThread> threads = manager.completionThreads();
    ASSERT_EQ(threads.size(), 10);
    QSet<qint64> ids;
    for (qsizetype i = 0; i < threads.size(); ++i) {
        ids << threads.at(i).id;
        // Named for the engine it runs, as the kernel's traces show it.
        EXPECT_EQ(threads.at(i).name,
                  QStringLiteral("Engine %1").arg(completions.at(i).value(QStringLiteral("engineNumber")).toLongLong()));
    }
    EXPECT_LE(ids.size(), 4);
}

TEST_F(EnginePoolTest, TheNextListRunsWhileAnEngineStillCountsItsEndedTool)
{
    // One engine: the second list can run while the first engine is held
    // at its counters only if the first gave its slot up when its tool
    // ended, not at its completion.
    const QStringList files = writeLists(2, 1);
    std::atomic<int> counted{0};
    std::atomic<bool> secondRanMeanwhile{false};
    manager.onEngineCounters = [&] {
        if (counted++ == 0)
            secondRanMeanwhile = spinUntil([&] { return QFile::exists(root.storedPath(files.at(1))); }, 10000);
    };
    start(1, 2, 1);
    ASSERT_TRUE(manager.waitForAllEnginesDone(30000));

    EXPECT_TRUE(secondRanMeanwhile);
    EXPECT_TRUE(allStored(files));
    EXPECT_EQ(manager.statistics.progressStatsModel().fileCountSuccessForEngine, 2u);
    expectCountsAddUp();
    EXPECT_EQ(pool.numberOfEnginesCompletedProcessing(), 2);
    EXPECT_EQ(manager.allEnginesDoneCount(), 1);
    // The second took the number the first gave up with its slot.
    for (const QVariantMap &completion : manager.engineCompletions())
        EXPECT_EQ(completion.value(QStringLiteral("engineNumber")).toLongLong(), 1);
}

TEST_F(EnginePoolTest, EnginesFinishingTheirOutputNeverLetMoreToolsRunThanEngines)
{
    // Each run takes one of two slot folders for its life; a third tool
    // at once finds both taken. Engines are held a while at their counters,
    // so they finish beside the next runs.
    const QString slotFolder = root.path(QStringLiteral("slots"));
    ASSERT_TRUE(QDir().mkpath(slotFolder));
    const QString tool = root.writeScript(QStringLiteral("slot-taker"), QStringLiteral(R"(d='%1'
if mkdir "$d/a" 2>/dev/null; then s=a; elif mkdir "$d/b" 2>/dev/null; then s=b; else echo over >> "$d/overlaps"; s=; fi
echo run >> "$d/runs"
sleep 0.05
[ -n "$s" ] && rmdir "$d/$s"
exit 0
)").arg(slotFolder).toUtf8());
    KavoraEngineArguments table = onlineBackupTable(manager, root.operationFolder());
    table.insert(QStringLiteral("MCluPath"), tool);
    manager.onEngineCounters = [] { QThread::msleep(80); };
    manager.configure(pool, root.operationFolder(), table, 2);
    writeLists(8, 1);
    for (int list = 0; list < 8; ++list)
        manager.listWritten(1);
    manager.listsComplete();
    ASSERT_TRUE(manager.waitForAllEnginesDone(30000));

    EXPECT_FALSE(QFile::exists(slotFolder + QStringLiteral("/overlaps")));
    EXPECT_EQ(root.readFile(slotFolder + QStringLiteral("/runs")).count(QStringLiteral("run")), 8);
    EXPECT_EQ(pool.numberOfEnginesLaunched(), 8);
    EXPECT_EQ(pool.numberOfEnginesCompletedProcessing(), 8);
    EXPECT_EQ(manager.allEnginesDoneCount(), 1);
}

TEST_F(EnginePoolTest, SecondBackupFindsEverythingInSync)
{
    const QStringList files = writeLists(2, 2);
    start(2, 2, 2);
    ASSERT_TRUE(manager.waitForAllEnginesDone());
    ASSERT_TRUE(allStored(files));

    // The same set again: nothing new is uploaded, everything is in sync.
    root.writeList(0, files.mid(0, 2));
    root.writeList(1, files.mid(2, 2));
    FakeEngineManager again;
    KavoraCoreOperationEnginesController secondPool;
    again.configure(secondPool, root.operationFolder(), onlineBackupTable(again, root.operationFolder()), 2);
    again.listWritten(2);
    again.listWritten(2);
    again.listsComplete();
    ASSERT_TRUE(again.waitForAllEnginesDone());
    EXPECT_EQ(again.statistics.progressStatsModel().fileCountSuccessForEngine, 0u);
    EXPECT_EQ(again.statistics.progressStatsModel().fileCountSyncForEngine, 4u);
}

TEST_F(EnginePoolTest, RefusedConnectionIsRetriedOnTheOtherPortAndNothingIsLost)
{
    root.setRetainWorkFiles(true);
    root.setFaultPlan(R"([{"run": 1, "op": "upload", "error": "refused"}])");
    const QStringList files = writeLists(1, 3);
    start(2, 1, 3);
    ASSERT_TRUE(manager.waitForAllEnginesDone());

    EXPECT_TRUE(allStored(files));
    EXPECT_EQ(pool.totalRetryCountofEngines(), 1);
    EXPECT_EQ(manager.retryNotices(), 1);
    const QStringList lines = root.readFile(pool.inputArgFilePath(0)).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.at(lines.size() - 2), QStringLiteral("--port=4437"));
    EXPECT_EQ(manager.engineCompletions().value(0).value(QStringLiteral("engineNumber")).toLongLong(), 1);
    expectCountsAddUp();
}

TEST_F(EnginePoolTest, PauseHoldsTheTransferUntilResume)
{
    const QStringList files = writeLists(1, 2);
    throttle.pauseBandwidthThrottle();
    start(2, 1, 2);
    ASSERT_TRUE(waitUntilHeld(1));
    EXPECT_EQ(manager.allEnginesDoneCount(), 0);
    EXPECT_EQ(manager.statistics.progressStatsModel().fileCountSuccessForEngine, 0u);

    throttle.resetBandwidthThrottle(0);
    ASSERT_TRUE(manager.waitForAllEnginesDone());
    EXPECT_TRUE(allStored(files));
    EXPECT_EQ(manager.statistics.progressStatsModel().fileCountSuccessForEngine, 2u);
}

TEST_F(EnginePoolTest, StopThroughTheCancelFileEndsEveryEngine)
{
    writeLists(3, 2);
    throttle.pauseBandwidthThrottle();
    start(2, 3, 2);
    ASSERT_TRUE(waitUntilHeld(2));
    manager.stopOperation(KavoraBackupArgumentTable::cancelFilePath(root.operationFolder()));
    ASSERT_TRUE(manager.waitForAllEnginesDone());

    EXPECT_EQ(manager.allEnginesDoneCount(), 1);
    EXPECT_EQ(pool.numberOfEnginesLaunched(), 2);
    EXPECT_EQ(pool.numberOfEnginesCompletedProcessing(), 2);
    EXPECT_EQ(manager.statistics.progressStatsModel().fileCountSuccessForEngine, 0u);
    // Stopped engines keep their lists and the third list never started.
    EXPECT_TRUE(QFile::exists(pool.inputFilePath(0)));
    EXPECT_EQ(pool.currentEnginefileIndex(), 1);
    EXPECT_EQ(manager.statistics.completionReport().status, 3);
}

// A manager that cannot make a list safe to run (a restore whose local
// files could not be kept aside) fails the operation and refuses the list:
// no engine takes it or any list after it, and the operation still ends
// once, whether an engine was running then or none.
class RefusedListTest : public EnginePoolTest, public ::testing::WithParamInterface<qint64>
{
};

TEST_P(RefusedListTest, ARefusedListStartsNoEngineAndTheOperationEnds)
{
    const qint64 refused = GetParam();
    const QStringList files = writeLists(3, 1);
    manager.onListStart = [this, refused](qint64 index) {
        if (index != refused)
            return true;
        manager.operation->setOperationCurrentState(KavoraOperationDataModel::Failed);
        return false;
    };
    start(1, 3, 1);
    ASSERT_TRUE(manager.waitForAllEnginesDone());

    EXPECT_EQ(manager.allEnginesDoneCount(), 1);
    EXPECT_EQ(pool.numberOfEnginesLaunched(), refused);
    EXPECT_EQ(pool.numberOfEnginesCompletedProcessing(), refused);
    for (qint64 list = 0; list < files.size(); ++list)
        EXPECT_EQ(QFile::exists(root.storedPath(files.at(list))), list < refused) << list;
}

INSTANTIATE_TEST_SUITE_P(FirstOrLaterList, RefusedListTest, ::testing::Values(qint64(0), qint64(1)));

TEST_F(EnginePoolTest, ListsWrittenWhileEnginesRunAreTakenInOrder)
{
    const QStringList files = writeLists(3, 1);
    start(2, 2, 1, false);
    manager.listWritten(1); // the queue is full: list 2 waits for a completion
    manager.listsComplete();
    ASSERT_TRUE(manager.waitForAllEnginesDone());
    EXPECT_TRUE(allStored(files));
    EXPECT_EQ(pool.currentEnginefileIndex(), 2);
    EXPECT_EQ(pool.numberOfEnginesLaunched(), 3);
}

// A Wi-Fi device backup writes its small-file lists while it walks and its
// regular lists at the end of the walk. An engine that ends between two
// regular lists must not start the small-file lists: they switch the pool's
// list names and its manager for good, and the regular list written next
// would never run.
TEST_F(EnginePoolTest, SmallFileListsWaitForTheRegularListsWrittenAfterAnEngineEnded)
{
    const QString first = root.writeSourceFile(QStringLiteral("large/first.bin"), QByteArray(4000, 'f'));
    const QString second = root.writeSourceFile(QStringLiteral("large/second.bin"), QByteArray(4000, 's'));
    const QString small = root.writeSourceFile(QStringLiteral("small/one.txt"), "small");
    root.writeList(0, {small}, QStringLiteral("Wifi_File"));
    root.writeList(0, {first});
    start(2, 0, 0, false);
    pool.setTotalEnginefileLessThan3mbIndex(0);
    pool.startEngineForInputFileIndex(0);
    manager.listWritten(1);
    // The end of the first engine has been taken on the pool's queue: what
    // is asked of the pool now comes after it.
    ASSERT_TRUE(spinUntil([&] { return pool.numberOfEnginesCompletedProcessing() == 1; }, 20000));

    root.writeList(1, {second});
    manager.listWritten(1);
    manager.listsComplete();
    ASSERT_TRUE(manager.waitForAllEnginesDone());

    EXPECT_TRUE(allStored({first, second, small}));
    // Both regular files reached the manager; the small-file list ran once.
    EXPECT_EQ(manager.progressPaths().size(), 2) << manager.progressPaths().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(pool.currentEnginefileIndex(), 1);
    EXPECT_EQ(pool.currentEnginefileLessThan3mbIndex(), 0);
    EXPECT_EQ(pool.numberOfEnginesLaunched(), 3);
    EXPECT_EQ(manager.allEnginesDoneCount(), 1);
}

TEST_F(EnginePoolTest, TheProfilesUserIsLookedUpOncePerOperation)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "engines take the profile's user only in a root daemon";
    // Every list runs as the user the operation started with; the user
    // database is not read again for each list.
    const QStringList files = writeLists(2, 1);
    start(1, 1, 1, false);
    ASSERT_TRUE(spinUntil([&] { return manager.engineCompletions().size() == 1; }, 20000));
    QFile passwd(root.path(QStringLiteral("etc/passwd")));
    ASSERT_TRUE(passwd.open(QIODevice::WriteOnly | QIODevice::Truncate));
    passwd.close();

    manager.listWritten(1);
    manager.listsComplete();
    ASSERT_TRUE(manager.waitForAllEnginesDone());
    EXPECT_TRUE(allStored(files));
    EXPECT_TRUE(manager.errors().isEmpty());
    EXPECT_EQ(manager.statistics.progressStatsModel().fileCountSuccessForEngine, 2u);
}

} // namespace
