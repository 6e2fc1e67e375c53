// The pool's link-engine flow of a deduplicated online backup, with a
// recording link handler.
#include "KavoraDaemon/FileDatabase/DataBaseAccountInfo.h"
#include "tests/KavoraDaemon/CoreOperation/Engines/EngineTestSupport.h"
#include "KavoraDaemon/CoreOperation/KavoraLinkOperationHandlerInterface.h"

#include <gtest/gtest.h>

namespace {

// Gives the same answers for every user, so the account side stays constant across the tests and
// enumeration never appears to be in progress.
struct DeduplicatedAccount : DataBaseAccountInfo
{
    int typeOfUser(const QString &) override { return 1; }
    QString currentMPCNameForUser(const QString &) override { return QStringLiteral("mac"); }
    bool isEnumerationInProgressForUser(const QString &, const QString &, const QString &) override { return false; }
};

// Starts no process. A start only notes the index and raises launched, while completed moves only
// when the pool sets it. With 3 launched and 2 completed, linkOperationsCount reports 1 engine at
// work.
struct RecordingLinkHandler : KavoraLinkOperationHandlerInterface
{
    void setDelegate(KavoraEngineControllerOperationManagerProtocol *manager) override { delegate = manager; }
    void setLinkEngineDelegate(KavoraLinkEngineOperationControllerProtocol *pool) override { linkDelegate = pool; }
    bool hasLinkEngineDelegate() const override { return linkDelegate; }
    void setEngineArguments(const QMap<QString, QString> &arguments) override { table = arguments; }
    qint64 numberOfEngines() const override { return engines; }
    void setNumberOfEngines(qint64 count) override { engines = count; }
    qint64 numberOfEnginesLaunched() const override { return launched; }
    qint64 numberOfEnginesCompletedProcessing() const override { return completed; }
    void setNumberOfEnginesCompletedProcessing(qint64 count) override { completed = count; }
    int linkOperationsCount() const override { return int(launched - completed); }
    void initializeLinkOperation() override { initialized = true; }
    void startLinkProcessForInputFile(qint64 index) override
    {
        started << index;
        ++launched;
    }
    void killEngineOperations() override { ++kills; }

    KavoraEngineControllerOperationManagerProtocol *delegate = nullptr;
    KavoraLinkEngineOperationControllerProtocol *linkDelegate = nullptr;
    QMap<QString, QString> table;
    qint64 engines = 0;
    qint64 launched = 0;
    qint64 completed = 0;
    bool initialized = false;
    QList<qint64> started;
    int kills = 0;
};

class LinkEnginesTest : public ::testing::Test
{
protected:
    LinkEnginesTest()
    {
        // Installed before the pool is configured, so its account lookups meet the fixed answers
        // from the start.
        DataBaseAccountInfo::install(std::make_shared<DeduplicatedAccount>());
        manager.operation->setServerType(1);
        manager.configure(pool, root.operationFolder(), onlineBackupTable(manager, root.operationFolder()), 2);
        // The factory has to be in place before initializeLinkOperation, which sets the handler
        // up. It returns the fixture's own handler, so the tests inspect the object the pool works
        // with.
        pool.setLinkOperationHandlerFactory([this] { return handler; });
        pool.initializeLinkOperation();
    }
    // The installed account info is set through a static call and would outlive the fixture, so it
    // is removed for later tests.
    ~LinkEnginesTest() override { DataBaseAccountInfo::install(nullptr); }

    void linkListWritten()
    {
        // The creation index runs one ahead of the list that is ready: the first call raises it to
        // 1 and starts list 0.
        pool.setTotalEngineLinkFileCreationIndex(pool.totalEngineLinkFileCreationIndex() + 1);
        pool.startLinkEngineForInputFileIndex(pool.totalEngineLinkFileCreationIndex() - 1);
        pool.didAllLinkBackupEnginesCompletedProcessingAndWaiting();
    }

    void linkEngineDone(qint64 number)
    {
        pool.didCompleteLinkEngineTaskWithEngineNumber(
            {{QStringLiteral("engineNumber"), number}, {QStringLiteral("engineRetryCount"), 0}});
        // The waiting check follows each completion; this is the step at which a list held back by
        // busy engines can start.
        pool.didAllLinkBackupEnginesCompletedProcessingAndWaiting();
    }

    EngineTestRoot root;
    FakeEngineManager manager;
    std::shared_ptr<RecordingLinkHandler> handler = std::make_shared<RecordingLinkHandler>();
    // Declared last and so destroyed first, while the manager it was given as a raw pointer still
    // exists.
    KavoraCoreOperationEnginesController pool;
};

TEST_F(LinkEnginesTest, HandlerIsSetUpWithTwoEnginesAndTheTable)
{
    EXPECT_TRUE(handler->initialized);
    EXPECT_EQ(handler->engines, 2);
    EXPECT_EQ(handler->delegate, &manager);
    EXPECT_EQ(handler->table, pool.engineArguments());
}

TEST_F(LinkEnginesTest, AtMostTwoLinkEnginesAndTheLastOneEndsTheOperation)
{
    linkListWritten();
    linkListWritten();
    linkListWritten(); // both link engines busy: waits
    EXPECT_EQ(handler->started, (QList<qint64>{0, 1}));
    manager.operation->setEngineFileCreationState(4002);
    // Frees one of the two engines, and list 2, which had been waiting, starts on it.
    linkEngineDone(1);
    EXPECT_EQ(handler->started, (QList<qint64>{0, 1, 2}));
    // Three launches against two completions leave one engine working, so the operation must not
    // end yet, although list creation is over.
    linkEngineDone(2);
    EXPECT_EQ(manager.allEnginesDoneCount(), 0);
    linkEngineDone(1);
    EXPECT_EQ(manager.allEnginesDoneCount(), 1);
}

TEST_F(LinkEnginesTest, LinkListsStillBeingWrittenKeepTheOperationOpen)
{
    linkListWritten();
    manager.operation->setEngineFileCreationState(4002);
    // The only launched engine finishes and 4002 is set, which would otherwise end the operation;
    // this link creation state alone holds it open.
    manager.operation->setLinkEngineFileCreationState(5001);
    linkEngineDone(1);
    EXPECT_EQ(manager.allEnginesDoneCount(), 0);
}

// The kill must reach the link handler exactly once, even with a link engine still running.
TEST_F(LinkEnginesTest, KillStopsTheLinkEnginesToo)
{
    linkListWritten();
    pool.killEngineOperations();
    EXPECT_EQ(handler->kills, 1);
}

} // namespace
