// The file-database updater of online backups: paths queued by the engines
// reach the file database as backed-up (status 0) in batches of 2000 (a
// full queue at once), the completion flush writes the rest, and
// update-retain failures go back to pending (status 1).
#include "FileDatabaseFixture.h"
#include "KavoraDBManager.h"
#include "KavoraUserData.h"
#include "QueueBlocker.h"
#include "SpinUntil.h"

namespace {

class KavoraDBManagerTest : public FileDatabaseTest
{
protected:
    // The set's rows as an enumeration leaves them: every file pending.
    void seed(int count)
    {
        DataBaseController &db = open(0);
        QVariantList records;
        for (int i = 0; i < count; ++i)
            records.append(fileRecord(path(i)));
        ASSERT_TRUE(db.addFilestoDBWithFilePathDetails(records, kProfile, kOnline));
        auto user = std::make_shared<KavoraUserData>();
        user->setUserName(QStringLiteral("acct"));
        manager->setCoreOperationUserObject(user, kProfile, [this] {
            return std::shared_ptr<DataBaseController>(controller.get(), [](DataBaseController *) {});
        });
    }

    static QString path(int i) { return QStringLiteral("/home/ann/set/f%1.txt").arg(i); }

    qint64 countWithStatus(int status)
    {
        return value(QStringLiteral("SELECT count(*) FROM trfile WHERE BACKUP_STATUS = ?"), {status}).toLongLong();
    }
    qint64 backedUpCount() { return countWithStatus(0); }

    // Its tick stops before the database goes.
    void TearDown() override
    {
        manager.reset();
        FileDatabaseTest::TearDown();
    }

    std::unique_ptr<KavoraDBManager> manager = std::make_unique<KavoraDBManager>();
};

TEST_F(KavoraDBManagerTest, BatchesOf2000ThenTheCompletionFlushWritesTheRest)
{
    seed(2005);
    for (int i = 0; i < 1999; ++i)
        manager->addBackedUpFile(path(i));
    // Reported twice, nothing, and a system path: none adds to the batch.
    manager->addBackedUpFile(path(0));
    manager->addBackedUpFile(QString());
    manager->addBackedUpFile(QStringLiteral("/private/tmp/x"));
    manager->updateDBinBackground();
    EXPECT_EQ(backedUpCount(), 0);

    manager->addBackedUpFile(path(1999));
    manager->updateDBinBackground();
    EXPECT_EQ(backedUpCount(), 2000);

    for (int i = 2000; i < 2004; ++i)
        manager->addBackedUpFile(path(i));
    manager->updateDBinBackground();
    EXPECT_EQ(backedUpCount(), 2000);
    manager->setIsOperationFinished(true);
    manager->updateDataIntoMainDB();
    EXPECT_EQ(backedUpCount(), 2004);
    EXPECT_FALSE(manager->isOperationFinished());
    EXPECT_EQ(countWithStatus(1), 1);
}

// Engines report faster than the 3-second tick: a queue that fills up is
// written by the updater at once, so the completion does not inherit it.
// Nobody calls the updater here, and its first tick is 3 s away.
TEST_F(KavoraDBManagerTest, AFullQueueIsWrittenWithoutWaitingForTheTick)
{
    seed(2001);
    for (int i = 0; i < 2000; ++i)
        manager->addBackedUpFile(path(i));
    EXPECT_TRUE(spinUntil([this] { return backedUpCount() == 2000; }, 1500));
}

TEST_F(KavoraDBManagerTest, AFullListOfWithdrawnFilesIsWrittenWithoutWaitingForTheTick)
{
    seed(2001);
    execute("UPDATE trfile SET BACKUP_STATUS = 0");
    QStringList withdrawn;
    for (int i = 0; i < 2000; ++i)
        withdrawn.append(path(i));
    manager->addUpdateRetainFiles(withdrawn);
    EXPECT_TRUE(spinUntil([this] { return countWithStatus(1) == 2000; }, 1500));
}

// The files an engine backed up are on the account: when the completion's
// flush returns, their rows are in the cleanup file as well as marked. A
// file withdrawn again gets no row of its own.
TEST_F(KavoraDBManagerTest, UpdateRetainFailuresArePendingAgain)
{
    seed(4);
    for (int i = 0; i < 3; ++i)
        manager->addBackedUpFile(path(i));
    manager->updateDBinBackground();
    manager->updateDataIntoMainDB();
    ASSERT_EQ(backedUpCount(), 3);
    const QString cleanup = controller->cleanupDBPath();
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM trfile_cleanup"), {}, cleanup).toLongLong(), 3);

    manager->addUpdateRetainFiles({path(1), path(2), path(3)});
    manager->updateDBinBackground();
    manager->resetUpdateRetainFileStatus();
    EXPECT_EQ(backedUpCount(), 1);
    EXPECT_EQ(countWithStatus(1), 3);
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM trfile_cleanup WHERE NAME = ?"), {QStringLiteral("'f3.txt'")},
                    cleanup)
                  .toLongLong(),
              0);
}

// The tick leaves the cleanup rows of its batches to the cleanup writer and
// goes on; the completion's flush, with no batch of its own left to write,
// still returns only once they are written.
TEST_F(KavoraDBManagerTest, TheCompletionFlushWaitsForTheCleanupRowsOfTheTicksBatches)
{
    seed(2000);
    const QString cleanup = controller->cleanupDBPath();
    QueueBlocker cleanupWriter(*controller->cleanupBackgroundQueue(), 3); // itself, the tick's rows, the flush's wait
    for (int i = 0; i < 2000; ++i)
        manager->addBackedUpFile(path(i));
    ASSERT_TRUE(spinUntil([this] { return backedUpCount() == 2000; }, 5000));
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM trfile_cleanup"), {}, cleanup).toLongLong(), 0);
    manager->setIsOperationFinished(true);
    manager->updateDBinBackground();
    manager->updateDataIntoMainDB();
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM trfile_cleanup"), {}, cleanup).toLongLong(), 2000);
}

} // namespace

// A batch whose write fails (here a row that makes its statement fail) is
// rolled back whole and kept: the flush answers false, and the next flush,
// once the fault is gone, writes the batch with the paths queued since.
TEST_F(KavoraDBManagerTest, AFailedBatchIsKeptAndWrittenByTheNextFlush)
{
    seed(4);
    execute("CREATE TRIGGER fail_f1 BEFORE UPDATE ON trfile WHEN instr(NEW.NAME, 'f1.txt') > 0 "
            "BEGIN SELECT abs(-9223372036854775807 - 1); END");
    for (int i = 0; i < 3; ++i)
        manager->addBackedUpFile(path(i));
    manager->updateDBinBackground();
    EXPECT_FALSE(manager->updateDataIntoMainDB());
    EXPECT_EQ(backedUpCount(), 0);

    execute("DROP TRIGGER fail_f1");
    manager->addBackedUpFile(path(3));
    manager->updateDBinBackground();
    EXPECT_TRUE(manager->updateDataIntoMainDB());
    EXPECT_EQ(backedUpCount(), 4);
}
