/*
 * Feeds upload and link records to a KVServerDatabaseUpdater and reads back from real databases
 * where they ended up: in the account's mirror (trfile) or in the run's checksum table
 * (trchecksum). The fixture gives the updater callbacks for both databases and for the mirror's
 * presence, so a test can take the mirror away or make it unreachable by flipping a flag. Records
 * wait in the updater until a batch is full or a settling call is made, and the counting helpers
 * wait for its updates before they query.
 */
#include "KavoraDaemon/FileDatabase/DataBaseAccountInfo.h"
#include "KavoraDaemon/FileDatabase/DataBaseController.h"
#include "KavoraDaemon/Enumeration/KVServerDatabaseController.h"
#include "KavoraDaemon/Enumeration/KVServerDatabaseUpdater.h"
#include "KavoraDaemon/FileDatabase/KVDatabaseKey.h"
#include "tests/Support/QtPrinters.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "tests/Support/TempRoot.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

class DedupAccountInfo : public DataBaseAccountInfo
{
public:
    int typeOfUser(const QString &) override { return 1; }
    QString currentMPCNameForUser(const QString &) override { return QStringLiteral("mac1"); }
    bool isEnumerationInProgressForUser(const QString &, const QString &, const QString &) override { return false; }
};

const QString kProfile = QStringLiteral("alice");

// Path, checksum and seek id all derive from the one number, so upload(7) is found again as
// "sum7". Links pass 1 as softLink and go in through addLinkRecords.
QVariantMap upload(int i, int softLink = 0)
{
    return {{QStringLiteral("FILE_PATH"), QStringLiteral("/home/alice/set/f%1.bin").arg(i)},
            {QStringLiteral("CHECKSUM"), QStringLiteral("sum%1").arg(i)},
            {QStringLiteral("FULLPATH_SEEKID"), QStringLiteral("seek%1").arg(i)},
            {QStringLiteral("VERSION"), QStringLiteral("1")},
            {QStringLiteral("SOFT_LINK"), softLink}};
}

// The end is exclusive: sums(0, 99) is sum0 to sum98, the 99 checksums a loop of upload(0) to
// upload(98) produces.
QStringList sums(int from, int to)
{
    QStringList list;
    for (int i = from; i < to; ++i)
        list << QStringLiteral("sum%1").arg(i);
    return list;
}

class ServerDatabaseUpdaterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Installed before the databases are created, so that they get these fixed answers from
        // the start; TearDown takes it out again, because the installed object is shared beyond
        // this fixture.
        DataBaseAccountInfo::install(std::make_shared<DedupAccountInfo>());
        database = std::make_shared<DataBaseController>(QStringLiteral("ann"), kProfile);
        database->initializeMainDataBase(true);
        mirror = std::make_shared<KVServerDatabaseController>(QStringLiteral("ann"), kProfile);
        ASSERT_TRUE(mirror->initializeAccountServerDatabase(true));
        // The callbacks read the flags when they are called, not now, so a test may still change
        // them after the updater is built and its watcher started.
        updater = std::make_unique<KVServerDatabaseUpdater>(
            QStringLiteral("ann"), kProfile, [this] { return mirrorReachable ? mirror : nullptr; },
            [this] { return database; }, [this] { return mirrorPresent.load(); });
        updater->startServerDBWatcher();
    }
    void TearDown() override
    {
        // The updater goes first, since its callbacks capture this fixture and hand out the
        // databases.
        updater.reset();
        database.reset();
        DataBaseAccountInfo::install(nullptr);
    }

    // This run is to upload these contents: their rows wait in the checksum table.
    void queueUploads(const QStringList &checksums)
    {
        SqlDatabase db;
        ASSERT_TRUE(db.open(database->dbPath(), nullptr, KVDatabaseKey::databaseKey()));
        for (const QString &checksum : checksums)
            ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO trchecksum (HASH_VALUE) VALUES (?)"), {checksum}));
    }
    // Contents the mirror holds among the given ones, uploads and links alike.
    int inMirror(const QStringList &checksums)
    {
        updater->waitForAllUpdates();
        SqlDatabase db;
        EXPECT_TRUE(db.open(mirror->accountDBPath(), nullptr, KVDatabaseKey::databaseKey()));
        int found = 0;
        // Rows are counted, not distinct checksums, so a record written twice raises the total.
        for (const QString &checksum : checksums)
            found += db.scalar(QStringLiteral("SELECT count(*) FROM trfile WHERE HASH_VALUE = ?"), {checksum}).toInt();
        return found;
    }
    // Contents the checksum table holds as uploaded among the given ones.
    int uploadedInChecksumTable(const QStringList &checksums)
    {
        updater->waitForAllUpdates();
        return int(database->fetchMatchingBackedUpFilesInChecksumTableForChecksums(checksums)
                       .value(QStringLiteral("checksumTableBackedUpFiles"))
                       .toMap()
                       .size());
    }

    TempRoot root;
    std::shared_ptr<DataBaseController> database;
    std::shared_ptr<KVServerDatabaseController> mirror;
    // Not present means the updater is told there is no mirror; not reachable means it is told
    // there is one but gets null when it asks for it. Both are atomic so that a callback may read
    // them off the test's thread.
    std::atomic<bool> mirrorPresent{true};
    std::atomic<bool> mirrorReachable{true};
    std::unique_ptr<KVServerDatabaseUpdater> updater;
};

TEST_F(ServerDatabaseUpdaterTest, RecordsReachTheMirrorAHundredAtATimeAndTheRestWhenAsked)
{
    for (int i = 0; i < 99; ++i)
        updater->addBackupRecords(upload(i));
    EXPECT_TRUE(updater->hasPendingBackupRecords());
    EXPECT_EQ(inMirror(sums(0, 99)), 0);
    // The hundredth record completes the batch, and all hundred go out without a settling call.
    updater->addBackupRecords(upload(99));
    EXPECT_FALSE(updater->hasPendingBackupRecords());
    EXPECT_EQ(inMirror(sums(0, 100)), 100);

    for (int i = 100; i < 150; ++i)
        updater->addBackupRecords(upload(i));
    EXPECT_EQ(inMirror(sums(100, 150)), 0);
    updater->settleBackupUpdates();
    EXPECT_EQ(inMirror(sums(100, 150)), 50);
    // The mirror was there: the checksum table was left alone.
    EXPECT_EQ(uploadedInChecksumTable(sums(0, 150)), 0);
}

TEST_F(ServerDatabaseUpdaterTest, WithoutTheMirrorUploadsKeepToTheChecksumTableUntilTheRunEnds)
{
    mirrorPresent = false;
    queueUploads(sums(0, 4));
    updater->addBackupRecords(upload(0));
    updater->addLinkRecords(upload(1, 1));
    updater->settleBackupUpdates();
    // Only sum0 counts: sum1 was queued as well but came in as a link.
    EXPECT_EQ(uploadedInChecksumTable(sums(0, 4)), 1);

    updater->addLinkRecords(upload(2, 1));
    updater->setCompletionStatus();
    updater->addBackupRecords(upload(3));
    updater->completePedingBackupRecordsUpdates();
    // A link has no place without a mirror; an upload after the run's end
    // would only reach a table about to be emptied.
    EXPECT_EQ(uploadedInChecksumTable(sums(0, 4)), 1);
    EXPECT_EQ(inMirror(sums(0, 4)), 0);
}

TEST_F(ServerDatabaseUpdaterTest, AMirrorThatCannotBeWrittenLeavesTheUploadsInTheChecksumTable)
{
    // mirrorPresent stays true, so the fallback has to come from the null controller, not from the
    // presence check.
    mirrorReachable = false;
    queueUploads(sums(0, 2));
    updater->addBackupRecords(upload(0));
    updater->settleBackupUpdates();
    EXPECT_EQ(uploadedInChecksumTable(sums(0, 2)), 1);

    // After the run's end the fallback is gone.
    updater->setCompletionStatus();
    updater->addBackupRecords(upload(1));
    updater->completePedingBackupRecordsUpdates();
    EXPECT_EQ(uploadedInChecksumTable(sums(0, 2)), 1);
}

TEST_F(ServerDatabaseUpdaterTest, LinksGoToTheMirrorAndTheRunsEndEmptiesTheChecksumTable)
{
    queueUploads(sums(0, 3));
    for (int i = 0; i < 3; ++i)
        updater->addLinkRecords(upload(i, 1));
    // Three links are far below a full batch, so they wait until setCompletionStatus sends them.
    EXPECT_EQ(inMirror(sums(0, 3)), 0);
    updater->setCompletionStatus();
    EXPECT_EQ(inMirror(sums(0, 3)), 3);

    updater->updateMasterDBOnBackupCompletion();
    updater->waitForAllUpdates();
    EXPECT_FALSE(updater->isDBUpdateRunning());
    // The three queued rows matched before the completion update; an empty answer shows they were
    // removed.
    EXPECT_TRUE(database->fetchMatchedCheckSums(sums(0, 3)).isEmpty());
}

} // namespace
