#include "StandIns/common/StandInCatalog.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <latch>
#include <thread>

// Two tool runs often start together on an account that has no catalogue
// yet (the engines of a first backup). Both must open it; before, one of
// them could be told "database is locked" and the engine waited two minutes
// to try again.
TEST(StandInCatalogTest, TwoRunsMeetingOnANewCatalogueBothOpenIt)
{
    for (int round = 0; round < 300; ++round) {
        QTemporaryDir account;
        ASSERT_TRUE(account.isValid());
        std::latch start(2);
        std::string errors[2];
        bool opened[2] = {false, false};
        auto openOne = [&](int which) {
            StandInCatalog catalog;
            start.arrive_and_wait();
            opened[which] = catalog.open(account.path().toStdString(), StandInCatalog::Place::ServiceAccount, &errors[which]);
        };
        std::thread first(openOne, 0);
        std::thread second(openOne, 1);
        first.join();
        second.join();
        ASSERT_TRUE(opened[0] && opened[1]) << "round " << round << ": " << errors[0] << " / " << errors[1];
    }
}

// A run reuses what a lookup found only while the view's number says no
// other run has committed since: the number holds over the run's own
// commits (else a first backup would look every file up twice) and moves
// with another run's; outside a batch it is not known.
TEST(StandInCatalogTest, TheViewNumberMovesOnlyWithAnotherRunsCommits)
{
    QTemporaryDir account;
    ASSERT_TRUE(account.isValid());
    std::string error;
    StandInCatalog run;
    StandInCatalog other;
    ASSERT_TRUE(run.open(account.path().toStdString(), StandInCatalog::Place::ServiceAccount, &error)) << error;
    ASSERT_TRUE(other.open(account.path().toStdString(), StandInCatalog::Place::ServiceAccount, &error)) << error;
    EXPECT_EQ(run.viewVersion(), -1);

    run.beginBatch();
    EXPECT_FALSE(run.entry("/a", false));
    const int64_t first = run.viewVersion();
    EXPECT_GE(first, 0);
    StandInEntry a;
    a.path = "/a";
    ASSERT_TRUE(run.transaction([&] { return run.putEntry(a); }));
    EXPECT_EQ(run.viewVersion(), first) << "inside the run's own write";
    ASSERT_TRUE(run.commitBatchOlderThan(0));
    EXPECT_EQ(run.viewVersion(), -1) << "between the run's transactions";
    EXPECT_TRUE(run.entry("/a", false));
    EXPECT_EQ(run.viewVersion(), first) << "after the run's own commit";
    ASSERT_TRUE(run.commitBatchOlderThan(0));

    StandInEntry b;
    b.path = "/b";
    ASSERT_TRUE(other.putEntry(b));
    EXPECT_TRUE(run.entry("/b", false));
    EXPECT_NE(run.viewVersion(), first) << "after another run's commit";
    ASSERT_TRUE(run.commitBatch());
    EXPECT_EQ(run.viewVersion(), -1);
}

// A tool run's end used to fold the account's log into the catalogue and
// delete the log; the deletion waited for the disk's journal while large
// files were being stored (0.2-0.7 s before the run could end). The service's
// catalogue now keeps its log for the next run; a drive's catalogue still
// ends whole in its one file. In both the next run reads every row.
TEST(StandInCatalogTest, ARunsRowsReachTheNextRunWhetherOrNotItsLogStays)
{
    struct Case
    {
        StandInCatalog::Place place;
        bool logStays;
    };
    for (const Case &c : {Case{StandInCatalog::Place::ServiceAccount, true}, Case{StandInCatalog::Place::LocalDevice, false}}) {
        SCOPED_TRACE(c.place == StandInCatalog::Place::ServiceAccount ? "service account" : "local device");
        QTemporaryDir account;
        ASSERT_TRUE(account.isValid());
        std::string error;
        {
            StandInCatalog run;
            ASSERT_TRUE(run.open(account.path().toStdString(), c.place, &error)) << error;
            StandInEntry stored;
            stored.path = "/large/file0.bin";
            stored.size = 268435456;
            stored.checksum = "0123456789abcdef0123456789abcdef";
            ASSERT_TRUE(run.putEntry(stored));
        }
        EXPECT_EQ(QFile::exists(account.filePath(QStringLiteral("catalog.db-wal"))), c.logStays);
        StandInCatalog next;
        ASSERT_TRUE(next.open(account.path().toStdString(), c.place, &error)) << error;
        const std::optional<StandInEntry> found = next.entry("/large/file0.bin", false);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->size, 268435456);
        EXPECT_EQ(found->checksum, "0123456789abcdef0123456789abcdef");
    }
}
