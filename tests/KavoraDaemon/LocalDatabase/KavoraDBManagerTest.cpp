// The file-database updater of online backups: paths queued by the engines
// reach the file database as backed-up (status 0) in batches of 2000 (a
// full queue at once), the completion flush writes the rest, and
// update-retain failures go back to pending (status 1).
#include "tests/KavoraDaemon/FileDatabase/FileDatabaseFixture.h"
#include "KavoraDaemon/LocalDatabase/KVLDBDetails.h"
#include "KavoraDaemon/LocalDatabase/KVDatabaseWrapper.h"
#include "KavoraDaemon/LocalDatabase/KavoraDBManager.h"
#include "KavoraDaemon/LocalDatabase/KVServerListingParser.h"
#include "KavoraDaemon/Foundations/KVQuotaRecord.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/PropertyList.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"
#include "tests/KavoraDaemon/FileDatabase/QueueBlocker.h"
#include "tests/Support/SpinUntil.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "tests/Support/TempRoot.h"
#include "Platform/UserDatabase.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <sys/stat.h>
#include <unistd.h>

using kavora::daemon::KVDatabaseWrapper;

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
// Nobody calls the updater here, and its tick is put beyond the wait, so
// only the full queue can have brought the write; the wait itself only
// bounds a failing test.
class AFullQueue : public KavoraDBManagerTest
{
protected:
    void SetUp() override
    {
        KavoraDBManagerTest::SetUp();
        manager->setTickInterval(kNoTickWithinTheWait);
    }
    static constexpr int kWaitMsecs = 60 * 1000;
    static constexpr int kNoTickWithinTheWait = 60 * 60 * 1000;
};

TEST_F(AFullQueue, OfBackedUpFilesIsWrittenWithoutWaitingForTheTick)
{
    seed(2001);
    for (int i = 0; i < 2000; ++i)
        manager->addBackedUpFile(path(i));
    EXPECT_TRUE(spinUntil([this] { return backedUpCount() == 2000; }, kWaitMsecs));
}

TEST_F(AFullQueue, OfWithdrawnFilesIsWrittenWithoutWaitingForTheTick)
{
    seed(2001);
    execute("UPDATE trfile SET BACKUP_STATUS = 0");
    QStringList withdrawn;
    for (int i = 0; i < 2000; ++i)
        withdrawn.append(path(i));
    manager->addUpdateRetainFiles(withdrawn);
    EXPECT_TRUE(spinUntil([this] { return countWithStatus(1) == 2000; }, kWaitMsecs));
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

// The older account type: the files its backups report done go into a
// journal of the account's listing database, which the listing job merges.
class KavoraDBManagerOlderAccountTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(home())); }

    QString home() const { return root.filePath(QStringLiteral("home/ann")); }
    QString ldbFolder() const { return root.filePath(QStringLiteral("var/lib/kavora/LDB/acct")); }

    // Bound as a core operation binds it; the profile is this process's own
    // user, whose rights the manager can take without being root.
    void bind(bool dedup, const QString &account = QStringLiteral("acct"))
    {
        auto user = std::make_shared<KavoraUserData>();
        user->setUserName(account);
        user->setServerType(3);
        user->setMpcName(QStringLiteral("Mac1"));
        manager->setIsDedupServer(dedup);
        manager->setCoreOperationUserObject(user, UserDatabase::userNameForUid(geteuid()), [] { return nullptr; });
    }

    // Stops the updater once its queue is written, then waits for it.
    void drain()
    {
        manager->stopDBOperation();
        ASSERT_TRUE(spinUntil([this] { return manager->isDBOperationDone(); }, 20000));
    }

    QStringList journals() const { return QDir(ldbFolder()).entryList({QStringLiteral("*.trt*")}, QDir::Files); }

    // "stored path|size|date|backup-set date" of every row after a merge.
    QStringList mergedRows() const
    {
        KVDatabaseWrapper::cleanupDatabaseAtPath(ldbFolder(), QStringLiteral("acct"));
        SqlDatabase db;
        if (!db.open(KVDatabaseWrapper::masterPath(ldbFolder(), QStringLiteral("acct"))))
            return {QStringLiteral("<no listing>")};
        QStringList rows;
        for (const QVariantList &row :
             db.query(QStringLiteral("SELECT FILEPATH, FILE_SIZE, FILE_LMD, BKSET_LMD FROM FILE_TABLE ORDER BY FILEPATH")))
            rows.append(row.value(0).toString() + QLatin1Char('|') + row.value(1).toString() + QLatin1Char('|')
                        + row.value(2).toString() + QLatin1Char('|') + row.value(3).toString());
        return rows;
    }

    void TearDown() override { manager.reset(); }

    TempRoot root;
    std::unique_ptr<KavoraDBManager> manager = std::make_unique<KavoraDBManager>();
};

// Files give rows in the stored form; a folder, a vanished file and a link
// (to a file the profile could read) give none. The backup-set date is the
// details list's "BKPTimestamp".
TEST_F(KavoraDBManagerOlderAccountTest, BackedUpFilesReachTheListingThroughAJournal)
{
    const QString quoted = root.writeFile(QStringLiteral("home/ann/it's.txt"), "12345");
    const QString plain = root.writeFile(QStringLiteral("home/ann/docs/a.txt"), "ab");
    QFile dated(quoted);
    ASSERT_TRUE(dated.open(QIODevice::ReadWrite));
    ASSERT_TRUE(dated.setFileTime(QDateTime(QDate(2026, 1, 31), QTime(10, 0), QTimeZone::utc()), QFileDevice::FileModificationTime));
    dated.close();
    const QString elsewhere = root.writeFile(QStringLiteral("secret"), "not the profile's file");
    const QString link = home() + QStringLiteral("/link.txt");
    ASSERT_TRUE(QFile::link(elsewhere, link));
    bind(false);
    ASSERT_TRUE(KVLDBDetails::setLDBDetails(QStringLiteral("acct"), {{QStringLiteral("BKPTimestamp"), QStringLiteral("run-7")}}));

    for (const QString &path : {quoted, plain, link, home() + QStringLiteral("/docs"), home() + QStringLiteral("/gone.txt")})
        manager->addBackedUpFile(path);
    drain();

    // Closed journals only (a tick may have come between the reports).
    const QStringList journalFiles = journals();
    ASSERT_FALSE(journalFiles.isEmpty());
    for (const QString &name : journalFiles)
        EXPECT_TRUE(name.endsWith(QLatin1String(".trt"))) << name.toStdString();
    const QString stored = QStringLiteral("\\\\Mac1") + QString(home()).replace(QLatin1Char('/'), QLatin1Char('\\'));
    const QStringList rows = mergedRows();
    ASSERT_EQ(rows.size(), 2) << rows.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(rows.at(0), stored + QStringLiteral("\\docs\\a.txt|2|") + rows.at(0).section(QLatin1Char('|'), 2, 2)
                              + QStringLiteral("|run-7"));
    EXPECT_EQ(rows.at(1), stored + QStringLiteral("\\it''s.txt|5|2026-01-31 10:00:00 +0000|run-7"));
}

// A deduplicated account keeps no older listing: its queue is drained and
// nothing is written. An account name that would lead out of the listing
// folders (it comes from login details a user can write) writes nothing
// either.
TEST_F(KavoraDBManagerOlderAccountTest, NoJournalIsWrittenForADeduplicatedAccountOrAForeignName)
{
    const struct {
        bool dedup;
        const char *account;
    } cases[] = {{true, "acct"}, {false, ".."}};
    const QString file = root.writeFile(QStringLiteral("home/ann/a.txt"), "a");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.account);
        manager = std::make_unique<KavoraDBManager>();
        bind(c.dedup, QString::fromUtf8(c.account));
        manager->addBackedUpFile(file);
        drain();
        QDirIterator journal(root.filePath(QStringLiteral("var")), {QStringLiteral("*.trt*")}, QDir::Files,
                             QDirIterator::Subdirectories);
        EXPECT_FALSE(journal.hasNext()) << journal.next().toStdString();
    }
}

// The bound account's listing answers the deletion checks: all of it, a
// local folder of this computer (never a sibling of a like name), or this
// computer's part; without a listing or a usable name there is no answer.
TEST_F(KavoraDBManagerOlderAccountTest, TheListingReadsAnswerForTheBoundAccountsComputer)
{
    ASSERT_TRUE(QDir().mkpath(ldbFolder()));
    QList<QVariantList> rows;
    for (const auto &[mpc, path] : {std::pair{"Mac1", "/home/ann/Photos/a.jpg"}, std::pair{"Mac1", "/home/ann/Photos Old/b.jpg"},
                                    std::pair{"Mac1", "/home/ann/it's.txt"}, std::pair{"Mac2", "/home/ann/Photos/c.jpg"}})
        rows << QVariantList{KVDatabaseWrapper::ldbWindowsPathWithString(QString::fromUtf8(mpc), QString::fromUtf8(path)),
                             QStringLiteral("d"), 1, QStringLiteral("NA"), QStringLiteral("NA"), false, QStringLiteral("NA"),
                             QStringLiteral("NA")};
    EXPECT_FALSE(manager->getAllEntriesFromMainDB().has_value()) << "no account bound";
    bind(false);
    EXPECT_FALSE(manager->getAllEntriesFromMainDB().has_value()) << "no listing yet";
    QString error;
    ASSERT_TRUE(KVDatabaseWrapper::insertRows(KVDatabaseWrapper::masterPath(ldbFolder(), QStringLiteral("acct")), rows, &error))
        << error.toStdString();
    struct Case { const char *what; std::optional<QStringList> got; QStringList want; };
    const Case cases[] = {
        {"all", manager->getAllEntriesFromMainDB(),
         {QStringLiteral("Mac1/home/ann/Photos Old/b.jpg"), QStringLiteral("Mac1/home/ann/Photos/a.jpg"),
          QStringLiteral("Mac1/home/ann/it's.txt"), QStringLiteral("Mac2/home/ann/Photos/c.jpg")}},
        {"folder", manager->getAllEntriesFromMainDBForRsyncWithPathLike(QStringLiteral("/home/ann/Photos")),
         {QStringLiteral("Mac1/home/ann/Photos/a.jpg")}},
        {"computer", manager->getAllEntriesFromMainDBForMPC(),
         {QStringLiteral("Mac1/home/ann/Photos Old/b.jpg"), QStringLiteral("Mac1/home/ann/Photos/a.jpg"),
          QStringLiteral("Mac1/home/ann/it's.txt")}},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(c.got.has_value()) << c.what;
        EXPECT_EQ(*c.got, c.want) << c.what;
    }
    bind(false, QStringLiteral(".."));
    EXPECT_FALSE(manager->getAllEntriesFromMainDBForMPC().has_value()) << "a name that leads out of the listing folders";
    // The archive cleanup's read for a named account: a set's file is its
    // own row, not one whose name merely begins the same.
    EXPECT_EQ(KavoraDBManager::getAllEntriesFromMainDBForRsyncWithPathLike(QStringLiteral("acct"), QStringLiteral("Mac1"),
                                                                          QStringLiteral("/home/ann/it's.txt")),
              std::optional<QStringList>(QStringList{QStringLiteral("Mac1/home/ann/it's.txt")}));
    EXPECT_EQ(KavoraDBManager::getAllEntriesFromMainDBForRsyncWithPathLike(QStringLiteral("acct"), QStringLiteral("Mac1"),
                                                                          QStringLiteral("/home/ann/Photos")),
              std::optional<QStringList>(QStringList{})) << "a file named as the folder is";
}

// A listing journal's rows are seen only once it is closed: openTempDB
// begins its transaction and closeTempDB commits it and gives the journal
// its merge name; a journal whose rows were rolled back is removed whole.
TEST_F(KavoraDBManagerOlderAccountTest, AJournalsRowsAreTakenWholeOrNotAtAll)
{
    const QVariantList row{QStringLiteral("\\\\Mac1\\a"), QStringLiteral("d"), 1, QStringLiteral("NA"), QStringLiteral("NA"), false,
                           QStringLiteral("INSERT"), QStringLiteral("NA"), QStringLiteral("NA")};
    QString error;
    std::unique_ptr<KVDatabaseWrapper> journal = KavoraDBManager::openTempDB(ldbFolder(), &error);
    ASSERT_NE(journal, nullptr) << error.toStdString();
    ASSERT_TRUE(journal->insertValues(row, QStringLiteral("FILE_TABLE_TEMP"), &error)) << error.toStdString();
    const QString open = journal->tempFilePath();
    {
        SqlDatabase reader;
        ASSERT_TRUE(reader.open(open));
        EXPECT_TRUE(reader.query(QStringLiteral("SELECT FILEPATH FROM FILE_TABLE_TEMP")).isEmpty()) << "not yet committed";
    }
    ASSERT_TRUE(KavoraDBManager::closeTempDB(std::move(journal), &error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(open));
    ASSERT_EQ(journals(), QStringList{QFileInfo(open).fileName().chopped(QStringLiteral(".progress").size())});
    EXPECT_EQ(mergedRows(), QStringList{QStringLiteral("\\\\Mac1\\a|1|d|NA")});

    journal = KavoraDBManager::openTempDB(ldbFolder(), &error);
    ASSERT_NE(journal, nullptr);
    ASSERT_TRUE(journal->insertValues(row, QStringLiteral("FILE_TABLE_TEMP"), &error));
    journal->rollbackTransaction();
    EXPECT_FALSE(KavoraDBManager::closeTempDB(std::move(journal), &error));
    EXPECT_TRUE(journals().isEmpty()) << "nothing of a rolled-back journal waits for the merge";
}

// Files deleted from an older account's server leave its listing, and the
// stored used quota follows at once (updateQuotaAfterBackupUsingLDB): the
// sum of what is still listed. While the details list marks a local-database
// operation in progress, or there is no details list, the stored figure
// stays for the listing job to set; a storage-service account's figure is
// the server's and stays too.
TEST_F(KavoraDBManagerOlderAccountTest, FilesDeletedFromTheListingLeaveTheStoredUsedQuota)
{
    const QString account = QStringLiteral("acct");
    const QString gone = QStringLiteral("/Mac1/docs/gone.bin"), kept = QStringLiteral("/Mac1/docs/kept.bin");
    const auto row = [](const QString &serverPath, qint64 size) {
        return QVariantList{KVServerListingParser::ldbAutosyncPathWithString(serverPath), QStringLiteral("d"), size,
                            QStringLiteral("NA"), QStringLiteral("NA"), 0, QStringLiteral("NA"), QStringLiteral("NA")};
    };
    const QString quotaFile = root.filePath(QStringLiteral("var/lib/kavora/acct/UserDetails.plist"));
    const struct {
        const char *what;
        std::optional<QVariant> inProgress; // none: no details list at all
        bool storageService;
        double used;
    } cases[] = {
        {"details list, no operation running", QVariant(false), false, 1},
        {"an operation marked running", QVariant(QStringLiteral("YES")), false, 77},
        {"a storage-service account", QVariant(false), true, 77},
        {"no details list", std::nullopt, false, 77},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(ldbFolder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(ldbFolder()));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(quotaFile).path()));
        ASSERT_TRUE(PropertyList::writeFile(
            quotaFile, QVariantMap{{QStringLiteral("TOTALQUOTASIZE"), KVStringExtensions::encryptedString(QStringLiteral("500.000000"))},
                                   {QStringLiteral("USEDQUOTASIZE"), KVStringExtensions::encryptedString(QStringLiteral("77.000000"))}}));
        QString error;
        ASSERT_TRUE(KVDatabaseWrapper::insertRows(KVDatabaseWrapper::masterPath(ldbFolder(), account),
                                                  {row(gone, 2 * 1048576), row(kept, 1048576)}, &error))
            << error.toStdString();
        if (c.inProgress)
            ASSERT_TRUE(KVLDBDetails::setLDBDetailsPList(account, {{QStringLiteral("isLDBOperationInProgress"), *c.inProgress},
                                                                   {QStringLiteral("Account Type"), c.storageService}}));

        ASSERT_TRUE(KavoraDBManager::deleteFilesFromListing(account, {gone}, &error)) << error.toStdString();

        EXPECT_EQ(mergedRows().size(), 1);
        const QVariantMap quota = KVQuotaRecord::getQuotaDetailsForUser(account);
        EXPECT_DOUBLE_EQ(quota.value(QStringLiteral("USEDQUOTASIZE")).toDouble(), c.used);
        EXPECT_DOUBLE_EQ(quota.value(QStringLiteral("TOTALQUOTASIZE")).toDouble(), 500);
    }
}

// Stored paths: a backslash inside a name never becomes a separator, the
// computer folder is put in front once.
TEST(ListingStoredPath, NamesKeepTheirBackslashesAndQuotes)
{
    EXPECT_EQ(KVDatabaseWrapper::ldbWindowsPathWithString(QStringLiteral("/Mac1"), QStringLiteral("/home/a\\b/it's")),
              QStringLiteral("\\\\Mac1\\home\\a!%b\\it''s"));
    EXPECT_EQ(KVDatabaseWrapper::ldbWindowsPathWithString(QStringLiteral("Mac1"), QStringLiteral("/x.txt")),
              QStringLiteral("\\\\Mac1\\x.txt"));
}

} // namespace

// Each backup's start binds the account's details again: a list that holds
// them already stays the same file (not replaced), and a change, or a list
// that is not there, is written.
TEST(LDBDetailsList, ABindingThatChangesNothingLeavesTheListAsItIs)
{
    TempRoot root;
    const QString user = QStringLiteral("acct");
    const auto inode = [&] {
        struct stat info = {};
        return ::stat(QFile::encodeName(KVLDBDetails::path(user)).constData(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    const QVariantMap details{{QStringLiteral("User Name"), user}, {QStringLiteral("Account Type"), true}};
    ASSERT_TRUE(KVLDBDetails::setLDBDetailsPList(user, details));
    const ino_t made = inode();
    ASSERT_NE(made, ino_t(0));

    EXPECT_TRUE(KVLDBDetails::setLDBDetailsPList(user, details));
    EXPECT_EQ(inode(), made) << "the same details were written again";

    EXPECT_TRUE(KVLDBDetails::setLDBDetailsPList(user, {{QStringLiteral("Server IP"), QStringLiteral("10.0.0.1")}}));
    EXPECT_NE(inode(), made) << "a change was not written";
    EXPECT_EQ(KVLDBDetails::ldbDetailForKey(user, QStringLiteral("Server IP")).toString(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(KVLDBDetails::ldbDetailForKey(user, QStringLiteral("User Name")).toString(), user);
    QFileInfo list(KVLDBDetails::path(user));
    EXPECT_EQ(list.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
}
