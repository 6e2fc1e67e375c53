// The out-of-box folders of a pass: a folder that leaves the list takes its
// rows along, nothing is asked of the database while there is nothing to
// send or sync is paused, and a walk leaves nothing queued.
#include "KavoraSync/Engine/SyncOutOfBoxRun.h"

#include "KavoraSync/Database/DBManager.h"
#include "KavoraSync/Database/KVSDBSyncInputManger.h"
#include "KavoraSync/Database/SyncFilesController.h"
#include "Platform/PropertyList.h"
#include "tests/Support/TempRoot.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class OutOfBoxRecorder : public SyncOutOfBoxRun::Cycle
{
public:
    QStringList outOfBoxRowsWaiting() override
    {
        ++asked;
        return {};
    }
    void forgetOutOfBoxRows(const QString &folder) override { forgotten.append(folder); }
    bool isPaused() const override { return paused; }
    void reactToAccountError(const QString &) override {}
    void outOfBoxRowsWritten() override {}

    int asked = 0;
    bool paused = false;
    QStringList forgotten;
};

class OutOfBoxRun : public ::testing::Test
{
public:
    OutOfBoxRun()
    {
        for (const char *name : {"sync", "A", "B"})
            QDir().mkpath(dir.filePath(QLatin1String(name)));
        run.start(nullptr, nullptr, nullptr, QStringLiteral("laptop"));
    }
    ~OutOfBoxRun() override { run.stop(); }
    QString list() const { return dir.filePath(QStringLiteral("SyncFolderPath.plist")); }
    // The sync root list names these folders, with a time of its own.
    void name(const QStringList &folders)
    {
        QVariantList entries;
        for (const QString &folder : folders)
            entries.append(dir.filePath(folder));
        ASSERT_TRUE(PropertyList::writeFile(list(), QVariantMap{{QStringLiteral("syncer_OBFolderList"), entries}}));
        QFile touched(list());
        ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
        static int step = 0;
        ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTime().addSecs(++step), QFileDevice::FileModificationTime));
    }

    QTemporaryDir dir;
    OutOfBoxRecorder cycle;
    SyncOutOfBoxRun run{cycle, QStringLiteral("alice"), QStringLiteral("syncer")};
};

TEST_F(OutOfBoxRun, AFolderThatLeavesTheListTakesItsRowsAlong)
{
    name({QStringLiteral("A"), QStringLiteral("B")});
    run.setOBFolderList(list(), dir.filePath(QStringLiteral("sync")));
    // Unchanged: nothing goes.
    run.checkForOBFolders(dir.filePath(QStringLiteral("sync")));
    EXPECT_TRUE(cycle.forgotten.isEmpty());
    name({QStringLiteral("A")});
    run.checkForOBFolders(dir.filePath(QStringLiteral("sync")));
    EXPECT_EQ(cycle.forgotten, QStringList{dir.filePath(QStringLiteral("B"))});
}

TEST_F(OutOfBoxRun, NothingIsAskedWithoutFoldersOrWhilePaused)
{
    const struct
    {
        const char *row;
        QStringList folders;
        bool paused;
    } cases[] = {
        {"no folder listed", {}, false},
        {"paused", {QStringLiteral("A")}, true},
    };
    for (const auto &c : cases) {
        name(c.folders);
        run.setOBFolderList(list(), dir.filePath(QStringLiteral("sync")));
        cycle.paused = c.paused;
        cycle.asked = 0;
        run.runOBUploads();
        EXPECT_EQ(cycle.asked, 0) << c.row;
    }
}

// An out-of-box walk hands its files to the rows only: nothing of it waits
// in the writer's memory or in the queue files, so the next pass, which
// takes the queues in, has no second copy of a walked file to look at and
// write again.
TEST(OutOfBoxWalk, LeavesNoQueueEntry)
{
    TempRoot root;
    root.writeFile(QStringLiteral("etc/passwd"), "alice:x:1000:1000::/home/alice:/bin/sh\n");
    for (const char *name : {"a.txt", "b.txt", "Sub/c.txt"})
        root.writeFile(QStringLiteral("home/alice/Projects/") + QLatin1String(name), "x");
    const QString projects = root.filePath(QStringLiteral("home/alice/Projects"));
    KVSDBSyncInputManger queues(0.01);
    SyncFilesController writer(&queues, 0.01);
    queues.initializeAppSupportFilePaths(QStringLiteral("alice"), QStringLiteral("bob"));
    queues.startDBSyncInput();
    queues.stopDBSyncInput(true);
    // Started and stopped: its folders are made and no thread of it runs.
    writer.initWithConsoleUser(QStringLiteral("alice"), QStringLiteral("bob"));
    writer.stopSyncFilesOperationWithReset(true);
    writer.stopSyncFilesOperationWithReset(false);
    writer.setOBFileWritingFlag(true);

    DBManager rows({}, false, DBManager::Links{});
    StovaBackupManager runner(false);
    OutOfBoxUploads outOfBox(&rows, &writer, &queues, &runner, QStringLiteral("laptop"));
    outOfBox.enumerate({{QStringLiteral("Kavora username"), QStringLiteral("bob")},
                        {QStringLiteral("backupsetArray"), QStringList{projects}},
                        {QStringLiteral("isDBAvailable"), true}},
                       nullptr);
    ASSERT_TRUE(outOfBox.waitForWalks(10000));
    writer.timerFireMethod();
    for (const char *code : {"7", "8", "9", "10"})
        EXPECT_TRUE(queues.readFileFor(QLatin1String(code)).toList().isEmpty()) << code;
    EXPECT_TRUE(writer.clearOBSyncFiles([](const QString &) { return true; }).isEmpty());
}

} // namespace
