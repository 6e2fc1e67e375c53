/*
 * Checks that callers of the database controller get an answer when their work is cancelled,
 * skipped by the stop flag, refused by a closed database or queued from the writer queue itself.
 * The tests share the fixture's database and look at both the returned value and what was stored.
 * A caller left waiting shows up as a hang, since nothing here has a timeout.
 */
#include "tests/KavoraDaemon/FileDatabase/FileDatabaseFixture.h"
#include "KavoraDaemon/FileDatabase/KVWriterQueue.h"
#include "tests/KavoraDaemon/FileDatabase/QueueBlocker.h"
#include "CommonSources/SqlDatabase/SqlDatabaseQueue.h"

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace {

// Spins until the queue reports at least this many operations. A count that is never reached keeps
// the test here forever.
void waitForQueuedWork(KVWriterQueue &queue, int count)
{
    while (queue.operationCount() < count)
        std::this_thread::yield();
}

} // namespace

TEST_F(FileDatabaseTest, CancelledQueuedWorkReleasesItsCallers)
{
    DataBaseController &db = open(2);
    QueueBlocker blocker(*db.backgroundQueue());
    auto insert = std::async(std::launch::async, [&] {
        return db.addFilestoDBWithFilePathDetails({fileRecord("/c/never.txt")}, kProfile, kOnline);
    });
    auto status = std::async(std::launch::async, [&] {
        return db.updateStatusinDBForFilePaths({"/c/never.txt"}, kProfile, kOnline, false);
    });
    // Both calls must be queued behind the blocker before the cancel. One that arrived later would
    // wait for the blocker, which is released only after both get() calls.
    waitForQueuedWork(*db.backgroundQueue(), 3);
    db.cancelOperationQueue(kProfile, kOnline);
    EXPECT_FALSE(insert.get());  // pattern W: skipped
    EXPECT_FALSE(status.get());  // pattern P: did not run
    blocker.release();
    EXPECT_EQ(fileCount(), 0);
}

TEST_F(FileDatabaseTest, StopFlagSkipsQueuedWorkAndReleasesTheCaller)
{
    DataBaseController &db = open(2);
    db.setShouldStopDBOperation(true);
    EXPECT_FALSE(db.addFilestoDBWithFilePathDetails({fileRecord("/s/x.txt")}, kProfile, kOnline));
    EXPECT_TRUE(db.resetBackupStatusForAllFilesInTrfileForProfile(kProfile, kOnline));
    EXPECT_EQ(db.fetchDiridForParentFolderName("/"), -1);
    EXPECT_FALSE(db.fetchFilesWithDIRID(1, kProfile, kOnline).has_value());
    db.setShouldStopDBOperation(false);
    EXPECT_EQ(fileCount(), 0);
    // The same lookup gave -1 while the flag was set, so clearing it is enough to make the
    // controller usable again.
    EXPECT_GT(db.fetchDiridForParentFolderName("/"), 0);
}

TEST_F(FileDatabaseTest, ClosedDatabaseReleasesEveryPattern)
{
    DataBaseController &db = open(2);
    db.dbq()->close();
    EXPECT_FALSE(db.addFilestoDBWithFilePathDetails({fileRecord("/c/x.txt")}, kProfile, kOnline)); // W
    EXPECT_FALSE(db.setConsideredForFilePaths({"/c/x.txt"}, kProfile, kOnline));                  // P: ran, could not write
    EXPECT_EQ(db.getTotalFileCountForProfile(kProfile, kOnline), 0);                                // R
    EXPECT_TRUE(db.fetchFilesFromDBwithOffSet(0, kProfile, kOnline).isEmpty());
}

TEST_F(FileDatabaseTest, WritersFromSeveralThreadsRunOneAtATime)
{
    DataBaseController &db = open(2);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int batch = 0; batch < 5; ++batch) {
                QVariantList records;
                for (int i = 0; i < 50; ++i)
                    records.append(fileRecord(QStringLiteral("/w/%1/%2/f%3").arg(t).arg(batch).arg(i)));
                db.addFilestoDBWithFilePathDetails(records, kProfile, kOnline);
                db.getTotalFileCountForProfile(kProfile, kOnline);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(fileCount(), 4 * 5 * 50);
    // The tripled quotes are SQL escapes: the stored name itself includes single quotes. All four
    // threads need this folder, yet it may have only one row.
    EXPECT_EQ(value("SELECT count(*) FROM trfolder WHERE NAME = '''/w/'''").toInt(), 1);
}

TEST_F(FileDatabaseTest, WorkQueuedFromTheWriterQueueRunsInsteadOfWaitingForItself)
{
    DataBaseController &db = open(2);
    bool ran = false;
    db.backgroundQueue()->add([&] {
        ran = db.addFilestoDBWithFilePathDetails({fileRecord("/n/x.txt")}, kProfile, kOnline);
    })->wait();
    EXPECT_TRUE(ran);
    EXPECT_EQ(fileCount(), 1);
}
