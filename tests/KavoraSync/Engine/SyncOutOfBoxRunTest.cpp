// The out-of-box folders of a pass: a folder that leaves the list takes its
// rows along, and its queued changes go with the last folder listed;
// nothing is asked of the database while there is nothing to send or sync
// is paused, and a walk leaves nothing queued.
#include "KavoraSync/Engine/SyncOutOfBoxRun.h"

#include "KavoraSync/Database/DBManager.h"
#include "KavoraSync/Database/KVSDBSyncInputManger.h"
#include "KavoraSync/Database/SyncFilesController.h"
#include "KavoraSync/Database/SyncQueueEntryFile.h"
#include "KavoraSync/Shell/SupportFilePaths.h"
#include "Platform/PropertyList.h"
#include "tests/Support/SpinUntil.h"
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
    // The last one leaves (an uploader without queues has none to empty).
    name({});
    run.checkForOBFolders(dir.filePath(QStringLiteral("sync")));
    EXPECT_EQ(cycle.forgotten, (QStringList{dir.filePath(QStringLiteral("B")), dir.filePath(QStringLiteral("A"))}));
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

// A user's out-of-box queues in a tree of their own, made on the disk, and
// their writer (its thread not started).
struct QueuesOnDisk
{
    QueuesOnDisk()
    {
        root.writeFile(QStringLiteral("etc/passwd"), "alice:x:1000:1000::/home/alice:/bin/sh\n");
        queues.initializeAppSupportFilePaths(QStringLiteral("alice"), QStringLiteral("bob"));
        queues.startDBSyncInput();
        queues.stopDBSyncInput(true);
        // Started and stopped: its folders are made and no thread of it runs.
        writer.initWithConsoleUser(QStringLiteral("alice"), QStringLiteral("bob"));
        writer.stopSyncFilesOperationWithReset(true);
        writer.stopSyncFilesOperationWithReset(false);
        writer.setOBFileWritingFlag(true);
    }
    // Every path the out-of-box queue files on the disk hold now (both
    // names of a rename), read as they lie: a reader's look marks what it
    // took, which would change the next one.
    QSet<QString> queued() const
    {
        SupportFilePaths paths;
        paths.setConsoleUserName(QStringLiteral("alice"));
        paths.setSyncUserName(QStringLiteral("bob"));
        QSet<QString> held;
        for (const int folder : {142, 143, 145}) {
            const QString queue = paths.pathForApplicationFile(folder);
            for (const QString &name : SyncQueueEntryFile::allNames(queue)) {
                const std::optional<QStringList> lines = SyncQueueEntryFile::readLines(queue + QLatin1Char('/') + name);
                if (lines)
                    held.unite(QSet<QString>(lines->cbegin(), lines->cend()));
            }
        }
        const QString renames = paths.pathForApplicationFile(144);
        for (const QString &name : SyncQueueEntryFile::allNames(renames)) {
            for (const QVariant &record : SyncQueueEntryFile::readRenameList(renames + QLatin1Char('/') + name).value_or(QVariantList()))
                held << record.toMap().value(QStringLiteral("OriginalPath")).toString() << record.toMap().value(QStringLiteral("RenamedPath")).toString();
        }
        return held;
    }

    TempRoot root;
    KVSDBSyncInputManger queues{0.01};
    SyncFilesController writer{&queues, 0.01};
};

// An out-of-box walk hands its files to the rows only: nothing of it waits
// in the writer's memory or in the queue files, so the next pass, which
// takes the queues in, has no second copy of a walked file to look at and
// write again.
TEST(OutOfBoxWalk, LeavesNoQueueEntry)
{
    QueuesOnDisk disk;
    for (const char *name : {"a.txt", "b.txt", "Sub/c.txt"})
        disk.root.writeFile(QStringLiteral("home/alice/Projects/") + QLatin1String(name), "x");
    const QString projects = disk.root.filePath(QStringLiteral("home/alice/Projects"));

    DBManager rows({}, false, DBManager::Links{});
    StovaBackupManager runner(false);
    OutOfBoxUploads outOfBox(&rows, &disk.writer, &disk.queues, &runner, QStringLiteral("laptop"));
    outOfBox.enumerate({{QStringLiteral("Kavora username"), QStringLiteral("bob")},
                        {QStringLiteral("backupsetArray"), QStringList{projects}},
                        {QStringLiteral("isDBAvailable"), true}},
                       nullptr);
    ASSERT_TRUE(outOfBox.waitForWalks(10000));
    disk.writer.timerFireMethod();
    EXPECT_TRUE(disk.queued().isEmpty());
    EXPECT_TRUE(disk.writer.clearOBSyncFiles([](const QString &) { return true; }).isEmpty());
}

// Folders leave the list while their changes lie in the queue files on the
// disk and the writer runs: a folder still listed keeps its entries there
// for the next pass; once the last folder has left, no pass takes the
// queues in any more, and nothing of the folders gone stays queued.
TEST(OutOfBoxRemoval, TheQueuesKeepAListedFoldersChangesAndNothingOnceTheLastFolderLeft)
{
    QueuesOnDisk disk;
    const QString a = disk.root.filePath(QStringLiteral("home/alice/A"));
    const QString b = disk.root.filePath(QStringLiteral("home/alice/B"));
    const QString sync = disk.root.filePath(QStringLiteral("home/alice/Sync"));
    for (const QString &folder : {a, b, sync})
        ASSERT_TRUE(QDir().mkpath(folder));
    disk.root.writeFile(QStringLiteral("home/alice/A/a.txt"), "a");
    disk.root.writeFile(QStringLiteral("home/alice/B/b.txt"), "b");
    const QString list = disk.root.filePath(QStringLiteral("SyncFolderPath.plist"));
    const auto name = [&](const QStringList &folders) {
        ASSERT_TRUE(PropertyList::writeFile(list, QVariantMap{{QStringLiteral("syncer_OBFolderList"), QVariantList(folders.cbegin(), folders.cend())}}));
        QFile touched(list);
        ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
        static int step = 0;
        ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTime().addSecs(++step), QFileDevice::FileModificationTime));
    };

    DBManager rows({}, false, DBManager::Links{});
    OutOfBoxRecorder cycle;
    SyncOutOfBoxRun run(cycle, QStringLiteral("alice"), QStringLiteral("syncer"));
    run.start(&rows, &disk.writer, &disk.queues, QStringLiteral("laptop"));
    name({a, b});
    run.setOBFolderList(list, sync);
    disk.writer.stopSyncFilesOperationWithReset(true); // its thread runs from here
    const QSet<QString> ofA{a + QStringLiteral("/a.txt"), a + QStringLiteral("/New"), a + QStringLiteral("/gone.txt")};
    const QSet<QString> ofB{b + QStringLiteral("/b.txt"), b + QStringLiteral("/c.txt"), b + QStringLiteral("/d.txt")};
    disk.writer.addOBBackupFiles(a + QStringLiteral("/a.txt"));
    disk.writer.addOBDirectory(a + QStringLiteral("/New"));
    disk.writer.addOBFilesToDelete(a + QStringLiteral("/gone.txt"));
    disk.writer.addOBBackupFiles(b + QStringLiteral("/b.txt"));
    disk.writer.addOBRenamedFiles({{QStringLiteral("OriginalPath"), b + QStringLiteral("/c.txt")}, {QStringLiteral("RenamedPath"), b + QStringLiteral("/d.txt")}});
    ASSERT_TRUE(spinUntil([&] { return disk.queued() == (ofA | ofB); })) << "the writer did not write the queue files";

    name({a});
    run.checkForOBFolders(sync);
    EXPECT_EQ(cycle.forgotten, QStringList{b});
    EXPECT_EQ(disk.queued(), ofA | ofB) << "the next pass judges what the files hold";

    name({});
    run.checkForOBFolders(sync);
    EXPECT_EQ(cycle.forgotten, (QStringList{b, a}));
    EXPECT_TRUE(disk.queued().isEmpty()) << "left queued with no folder listed";
    EXPECT_EQ(cycle.asked, 0) << "no upload was asked for";
    run.stop();
    disk.writer.stopSyncFilesOperationWithReset(false);
}

} // namespace
