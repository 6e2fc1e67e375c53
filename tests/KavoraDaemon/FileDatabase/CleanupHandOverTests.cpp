// The cleanup rows of files marked backed up are written by the cleanup
// file's own writer, after the marks: the marking returns without them, the
// lists follow one another in the order they were marked, the writer holds
// only a few of them, and whatever reads the cleanup file sees the rows of
// every list marked before it.
#include "tests/KavoraDaemon/FileDatabase/FileDatabaseFixture.h"
#include "tests/KavoraDaemon/FileDatabase/QueueBlocker.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

class CleanupHandOverTest : public FileDatabaseTest
{
protected:
    qint64 cleanupRowCount(const QString &path = QString())
    {
        return value("SELECT count(*) FROM trfile_cleanup", {}, path.isEmpty() ? controller->cleanupDBPath() : path)
            .toLongLong();
    }
    bool markBackedUp(const QStringList &paths)
    {
        return controller->updateStatusinDBForFilePaths(paths, kProfile, kOnline, false);
    }
};

// Bounds a failing test only.
bool eventually(const std::function<bool()> &condition)
{
    const auto limit = std::chrono::steady_clock::now() + 5s;
    while (!condition() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(1ms);
    return condition();
}

} // namespace

TEST_F(CleanupHandOverTest, TheMarkingReturnsFirstAndTheListsFollowInTheirOrder)
{
    DataBaseController &db = open(2);
    const QStringList first{"/b/2.txt", "/b/1.txt"};
    const QStringList second{"/a/3.txt"};
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord(first[0]), fileRecord(first[1]), fileRecord(second[0])},
                                                   kProfile, kOnline));
    {
        QueueBlocker cleanupWriter(*db.cleanupBackgroundQueue());
        EXPECT_TRUE(markBackedUp(first));
        EXPECT_TRUE(markBackedUp(second));
        EXPECT_EQ(value("SELECT count(*) FROM trfile WHERE BACKUP_STATUS = 0").toInt(), 3);
        EXPECT_EQ(cleanupRowCount(), 0);
    }
    db.waitForQueuedCleanupWrites();
    EXPECT_EQ(rows("SELECT NAME FROM trfile_cleanup ORDER BY FILEID", {}, db.cleanupDBPath()),
              (QList<QVariantList>{{"'2.txt'"}, {"'1.txt'"}, {"'3.txt'"}}));
}

// A marking that finds four lists unfinished on the cleanup writer waits
// until one is done: the rows in flight stay a few lists, however many files
// the backup has.
TEST_F(CleanupHandOverTest, AMarkingWaitsWhileTheCleanupWriterHoldsFourLists)
{
    DataBaseController &db = open(2);
    const auto writer = db.cleanupBackgroundQueue();
    QueueBlocker cleanupWriter(*writer);
    std::atomic<int> marked{0};
    auto producer = std::async(std::launch::async, [&] {
        for (int list = 0; list < 5; ++list) {
            markBackedUp({QStringLiteral("/l/%1.txt").arg(list)});
            ++marked;
        }
    });
    ASSERT_TRUE(eventually([&] { return marked >= 3; }));
    EXPECT_EQ(producer.wait_for(200ms), std::future_status::timeout);
    EXPECT_EQ(marked, 3);
    EXPECT_EQ(writer->operationCount(), 4);
    cleanupWriter.release();
    producer.get();
    db.waitForQueuedCleanupWrites();
    EXPECT_EQ(cleanupRowCount(), 5);
}

// Every reader of the cleanup file waits for the rows queued before it. The
// cleanup writer is held until the reader has queued its wait, so a reader
// that reads at once finds no row.
struct ReaderCase {
    const char *name;
    std::function<qint64(DataBaseController &, const QString &listFolder)> read;
};

void PrintTo(const ReaderCase &readerCase, std::ostream *os)
{
    *os << readerCase.name;
}

class CleanupReaderTest : public CleanupHandOverTest, public ::testing::WithParamInterface<ReaderCase>
{
};

TEST_P(CleanupReaderTest, SeesTheRowsOfListsMarkedBeforeIt)
{
    root.writeFile(QStringLiteral("etc/passwd"), "ann:x:1000:1000::/home/ann:/bin/sh\n");
    const QString listFolder = root.filePath(QStringLiteral("home/ann/.local/share/kavora/acct"));
    ASSERT_TRUE(QDir().mkpath(listFolder));
    DataBaseController &db = open(2);
    QueueBlocker cleanupWriter(*db.cleanupBackgroundQueue(), 3); // itself, the rows, the reader's wait
    ASSERT_TRUE(markBackedUp({"/a/x.txt", "/a/b/y.txt"}));
    EXPECT_EQ(GetParam().read(db, listFolder), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Readers, CleanupReaderTest,
    ::testing::Values(
        ReaderCase{"FileCount",
                   [](DataBaseController &db, const QString &) {
                       return db.fetchTotalFileCountFromTrfiles_cleanupforProfile("ann", "Online");
                   }},
        ReaderCase{"PeriodicCleanup",
                   [](DataBaseController &db, const QString &) {
                       return qint64(db.fetchFilesForPeriodicCleanupFromDBWithBackupset({"/a/"}, "ann", "Online", "stamp")
                                         .size());
                   }},
        ReaderCase{"CleanupList",
                   [](DataBaseController &db, const QString &listFolder) {
                       if (!db.fetchAndWriteFilesForCleanupForProfile("ann", "Online", {"/a/"}))
                           return qint64(-1);
                       QFile list(listFolder + QStringLiteral("/ArchiveCleanupFileList.txt"));
                       return list.open(QIODevice::ReadOnly) ? qint64(list.readAll().count('\n')) : qint64(0);
                   }}),
    [](const ::testing::TestParamInfo<ReaderCase> &info) { return std::string(info.param.name); });

// Rows that wait while the cleanup file is stopped for emptying never reach
// it, nor the file that takes its place; lists marked once it is open again
// do. A new bucket drops them with the old file's writer queue; the stop
// flag, set while they wait, skips them.
struct StopCase {
    const char *name;
    std::function<void(DataBaseController &)> stop;
    std::function<void(DataBaseController &)> reopen;
};

void PrintTo(const StopCase &stopCase, std::ostream *os)
{
    *os << stopCase.name;
}

class CleanupStopTest : public CleanupHandOverTest, public ::testing::WithParamInterface<StopCase>
{
};

TEST_P(CleanupStopTest, RowsWaitingForAStoppedFileNeverReachIt)
{
    DataBaseController &db = open(2);
    const auto writer = db.cleanupBackgroundQueue(); // held here, so a stop that drops it does not wait for the blocker
    {
        QueueBlocker cleanupWriter(*writer);
        ASSERT_TRUE(markBackedUp({"/s/before.txt"}));
        GetParam().stop(db);
    }
    db.waitForQueuedCleanupWrites();
    GetParam().reopen(db);
    ASSERT_TRUE(markBackedUp({"/s/after.txt"}));
    db.waitForQueuedCleanupWrites();
    EXPECT_EQ(rows("SELECT NAME FROM trfile_cleanup", {}, db.cleanupDBPath()), (QList<QVariantList>{{"'after.txt'"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Stops, CleanupStopTest,
    ::testing::Values(
        StopCase{"NewBucket",
                 [](DataBaseController &db) {
                     EXPECT_TRUE(db.stopDBOperationAndDeleteAllRecordsFromMainTableWithNewBucketOrAdoptionFlag(true, false));
                 },
                 [](DataBaseController &) {}},
        StopCase{"StopFlag", [](DataBaseController &db) { db.setShouldStopCleanupDBOperation(true); },
                 [](DataBaseController &db) { db.setShouldStopCleanupDBOperation(false); }}),
    [](const ::testing::TestParamInfo<StopCase> &info) { return std::string(info.param.name); });

// The marks are committed before their rows are queued: a controller that
// goes with rows still queued writes them first.
TEST_F(CleanupHandOverTest, RowsQueuedWhenTheControllerGoesAreWritten)
{
    DataBaseController &db = open(2);
    const QString cleanup = db.cleanupDBPath();
    const auto writer = db.cleanupBackgroundQueue();
    QueueBlocker cleanupWriter(*writer, 3); // itself, the rows, the release's wait
    ASSERT_TRUE(markBackedUp({"/q/x.txt"}));
    dropController();
    EXPECT_EQ(cleanupRowCount(cleanup), 1);
}
