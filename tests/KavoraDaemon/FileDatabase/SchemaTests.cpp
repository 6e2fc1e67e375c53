#include "tests/KavoraDaemon/FileDatabase/FileDatabaseFixture.h"
#include "KavoraDaemon/FileDatabase/KVDatabaseKey.h"
#include "KavoraDaemon/FileDatabase/KVFileDatabaseSchema.h"
#include "KavoraDaemon/FileDatabase/KVWriterQueue.h"
#include "CommonSources/SqlDatabase/SqlDatabaseQueue.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

QStringList tableNames(SqlDatabase &db)
{
    QStringList names;
    for (const QVariantList &row : db.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"))
        names.append(row.value(0).toString());
    names.sort();
    return names;
}

} // namespace

struct SchemaCase {
    int accountType;
    QStringList mainTables;
    bool singleComputer;
    bool journal;
    const char *folderKey;
};

class SchemaTest : public FileDatabaseTest, public ::testing::WithParamInterface<SchemaCase>
{
};

TEST_P(SchemaTest, CreatesTheTablesOfTheAccountType)
{
    const SchemaCase c = GetParam();
    DataBaseController &db = open(c.accountType);
    EXPECT_TRUE(db.dbPath().contains(c.folderKey)) << db.dbPath().toStdString();
    EXPECT_TRUE(db.dbPath().endsWith("/acct.tr"));
    EXPECT_TRUE(db.cleanupDBPath().endsWith("/acct_ac.tr"));
    SqlDatabase main;
    ASSERT_TRUE(main.open(db.dbPath(), nullptr, KVDatabaseKey::databaseKey()));
    EXPECT_EQ(tableNames(main), c.mainTables);
    EXPECT_EQ(main.tableColumns("trfolder"),
              QStringList({"DIRID", "NAME", "FILE_LMD", "FILE_SIZE", "LEVEL_NO", "SEEK_ID", "SYNC_DATE", "MPC_NAME"}));
    EXPECT_EQ(main.tableColumns("trfile").size(), 18);
    EXPECT_EQ(main.tableColumns("trfile_cleanup").size(), 16);
    EXPECT_EQ(main.scalar("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN ('trfolder_indx', 'trfile_indx')").toInt(), 2);
    const QString folderSql = main.scalar("SELECT sql FROM sqlite_master WHERE name = 'trfolder'").toString();
    EXPECT_EQ(folderSql.contains("UNIQUE(NAME))"), c.singleComputer) << folderSql.toStdString();
    EXPECT_EQ(folderSql.contains("UNIQUE(NAME,MPC_NAME)"), !c.singleComputer);
    const auto root = main.query("SELECT NAME, FILE_LMD, FILE_SIZE, LEVEL_NO FROM trfolder");
    if (c.singleComputer) {
        ASSERT_EQ(root.size(), 1);
        EXPECT_EQ(root[0], QVariantList({"'/'", "", 1024, 0}));
    } else {
        EXPECT_TRUE(root.isEmpty());
    }
    EXPECT_EQ(QFile::exists(db.cdpDbPath()) && !db.cdpDbPath().isEmpty(), c.journal);
    SqlDatabase cleanup;
    ASSERT_TRUE(cleanup.open(db.cleanupDBPath(), nullptr, KVDatabaseKey::databaseKey()));
    EXPECT_EQ(tableNames(cleanup), c.mainTables);
    EXPECT_EQ(QFileInfo(db.dbPath()).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup), 0);
}

INSTANTIATE_TEST_SUITE_P(
    AccountTypes, SchemaTest,
    ::testing::Values(
        SchemaCase{0, {"trfile", "trfile_cleanup", "trfolder"}, false, false, "LDB_PROD"},
        SchemaCase{1, {"trchecksum", "trchecksum_mark", "trfile", "trfile_cleanup", "trfolder"}, true, true, "LDB_NEW"},
        SchemaCase{2, {"trfile", "trfile_cleanup", "trfolder"}, true, true, "LDB_NEW"},
        SchemaCase{3, {"trfile", "trfile_cleanup", "trfolder"}, false, false, "LDB_PROD"}));

namespace {

// PRAGMA synchronous and cache_size of a writer's connection.
QVariantList writerSettings(const std::shared_ptr<SqlDatabaseQueue> &queue)
{
    QVariantList settings;
    queue->inDatabase([&](SqlDatabase &db) {
        settings = {db.scalar("PRAGMA synchronous").toInt(), db.scalar("PRAGMA cache_size").toInt()};
    });
    return settings;
}

} // namespace

// The main file that every backup of an account without deduplication
// writes anew is written without waiting for the disk, also once a backup
// has made it again; a deduplicating account's main file and every cleanup
// file wait (synchronous NORMAL). The cleanup file, and the main file
// written anew (kept between its batches), have smaller caches.
TEST_F(FileDatabaseTest, OnlyTheMainFileWrittenAnewAtEachBackupSkipsWaitingForTheDisk)
{
    const struct {
        int accountType;
        int mainSynchronous;
        int mainCache;
    } cases[] = {{0, 0, -4096}, {1, 1, -16384}, {2, 1, -16384}, {3, 0, -4096}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.accountType);
        DataBaseController &db = open(c.accountType);
        ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/a/kept.txt")}, kProfile, kOnline));
        EXPECT_EQ(writerSettings(db.dbq()), QVariantList({c.mainSynchronous, c.mainCache}));
        EXPECT_EQ(writerSettings(db.cleanupDbQ()), QVariantList({1, -4096}));
        ASSERT_TRUE(db.stopDBOperationAndDeleteAllRecordsFromMainTableWithNewBucketOrAdoptionFlag(true, false));
        EXPECT_EQ(writerSettings(db.dbq()), QVariantList({c.mainSynchronous, c.mainCache}));
        EXPECT_EQ(writerSettings(db.cleanupDbQ()), QVariantList({1, -4096}));
        dropController();
    }
}

// The main file written anew at each backup is made with large pages; it
// opens again after a stop that closed nothing (rows in its log), and so does
// a file an earlier version made with the library's pages: neither is taken
// for a damaged file. The other files keep the library's pages.
TEST_F(FileDatabaseTest, TheMainFileWrittenAnewHasLargePagesAndEveryFileOpensAgainWithItsRows)
{
    if (!SqlDatabase::hasCodec())
        GTEST_SKIP() << "this build opens no encrypted databases";
    const struct {
        int accountType;
        bool earlierVersionsFile;
        qlonglong mainPageBytes;
    } cases[] = {{0, false, SqlDatabase::kLargePageBytes}, {3, false, SqlDatabase::kLargePageBytes},
                 {0, true, 1024}, {1, false, 1024}, {2, false, 1024}};
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("account type %1%2").arg(c.accountType).arg(c.earlierVersionsFile ? ", earlier version's file" : "").toStdString());
        open(c.accountType);
        const QString mainPath = controller->dbPath();
        const QString cleanupPath = controller->cleanupDBPath();
        if (c.earlierVersionsFile) {
            dropController();
            for (const QString &suffix : {"", "-wal", "-shm"})
                QFile::remove(mainPath + suffix);
            SqlDatabase earlier;
            ASSERT_TRUE(earlier.open(mainPath, nullptr, KVDatabaseKey::databaseKey()));
            earlier.close();
            open(c.accountType);
        }
        ASSERT_TRUE(controller->addFilestoDBWithFilePathDetails({fileRecord("/a/kept.txt"), fileRecord("/a/b/also.txt")},
                                                                kProfile, kOnline));
        // Stopped as a crash leaves it: nothing closed, nothing replayed.
        dropController();
        open(c.accountType);
        EXPECT_EQ(filePaths(), QStringList({"/a/b/also.txt", "/a/kept.txt"}));
        EXPECT_EQ(value("PRAGMA page_size").toLongLong(), c.mainPageBytes);
        EXPECT_EQ(value("PRAGMA page_size", {}, cleanupPath).toLongLong(), 1024);
        EXPECT_TRUE(QDir(QFileInfo(mainPath).path()).entryList({"*.corrupt-*"}, QDir::Files).isEmpty());
        // A new backup's file, made anew, is again of the same size.
        ASSERT_TRUE(controller->stopDBOperationAndDeleteAllRecordsFromMainTableWithNewBucketOrAdoptionFlag(true, false));
        ASSERT_TRUE(controller->addFilestoDBWithFilePathDetails({fileRecord("/a/new.txt")}, kProfile, kOnline));
        EXPECT_EQ(filePaths(), QStringList({"/a/new.txt"}));
        EXPECT_EQ(value("PRAGMA page_size").toLongLong(),
                  c.earlierVersionsFile ? SqlDatabase::kLargePageBytes : c.mainPageBytes);
        dropController();
        for (const QString &path : {mainPath, cleanupPath})
            for (const QString &suffix : {"", "-wal", "-shm"})
                QFile::remove(path + suffix);
    }
}

TEST_F(FileDatabaseTest, NamesCompareExactly)
{
    DataBaseController &db = open(2);
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails(
        {fileRecord("/Data/A.txt"), fileRecord("/Data/a.txt"), fileRecord("/data/A.txt")}, kProfile, kOnline));
    EXPECT_EQ(filePaths(), QStringList({"/Data/A.txt", "/Data/a.txt", "/data/A.txt"}));
    EXPECT_EQ(value("SELECT count(*) FROM trfolder WHERE NAME IN ('''/Data/''', '''/data/''')").toInt(), 2);
    // LIKE follows the same rule: deleting /data leaves /Data alone.
    QDir().mkpath(root.filePath("x"));
    const QString data = root.filePath("x/data");
    const QString upper = root.filePath("x/Data");
    QDir().mkpath(data);
    QDir().mkpath(upper);
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord(data + "/f"), fileRecord(upper + "/f")}, kProfile, kOnline));
    EXPECT_TRUE(db.deleteRecordswithFilePaths({data}, kProfile, kOnline));
    EXPECT_FALSE(filePaths().contains(data + "/f"));
    EXPECT_TRUE(filePaths().contains(upper + "/f"));
}

TEST_F(FileDatabaseTest, OldMainFileWithoutCleanupFileBecomesTheCleanupFile)
{
    open(2);
    ASSERT_TRUE(controller->addFilestoDBWithFilePathDetails({fileRecord("/a/kept.txt")}, kProfile, kOnline));
    const QString cleanupPath = controller->cleanupDBPath();
    dropController();
    ASSERT_TRUE(QFile::remove(cleanupPath));
    open(2);
    EXPECT_EQ(fileCount(), 0);
    EXPECT_EQ(value("SELECT NAME FROM trfile", {}, cleanupPath).toString(), "'kept.txt'");
}

TEST_F(FileDatabaseTest, ReopeningKeepsRowsAndCreatesNothing)
{
    open(1);
    ASSERT_TRUE(controller->addFilestoDBWithFilePathDetails({fileRecord("/a/b.txt")}, kProfile, kOnline));
    dropController();
    open(1);
    EXPECT_EQ(filePaths(), QStringList({"/a/b.txt"}));
    EXPECT_EQ(value("SELECT count(*) FROM trfolder WHERE NAME = '''/'''").toInt(), 1);
}

// A file database an earlier version wrote without a key keeps its rows and
// is keyed in place when it is next opened.
TEST_F(FileDatabaseTest, AFileWrittenWithoutAKeyIsKeyedInPlaceWithItsRows)
{
    open(1);
    ASSERT_TRUE(controller->addFilestoDBWithFilePathDetails({fileRecord("/a/b.txt")}, kProfile, kOnline));
    const QString path = controller->dbPath();
    dropController();
    {
        SqlDatabase keyed;
        ASSERT_TRUE(keyed.open(path, nullptr, KVDatabaseKey::databaseKey()));
        ASSERT_TRUE(keyed.exec(QStringLiteral("ATTACH DATABASE ? AS plain KEY ''"), {path + ".plain"}));
        ASSERT_TRUE(keyed.exec(QStringLiteral("SELECT sqlcipher_export('plain')")));
    }
    for (const QString &suffix : {"", "-wal", "-shm"})
        QFile::remove(path + suffix);
    ASSERT_TRUE(QFile::rename(path + ".plain", path));
    SqlDatabase before;
    ASSERT_TRUE(before.open(path));
    before.close();

    open(1);
    EXPECT_EQ(filePaths(), QStringList({"/a/b.txt"}));
    SqlDatabase after;
    EXPECT_FALSE(after.open(path));
    EXPECT_FALSE(QFile::exists(path + ".keyed"));
    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(raw.readAll().contains("b.txt"));
}

TEST_F(FileDatabaseTest, EmptyingRenamesTheFileTableAndOldTablesAreDropped)
{
    DataBaseController &db = open(2);
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/a/1.txt")}, kProfile, kOnline));
    EXPECT_TRUE(db.deleteAllRecordsforProfileName(kProfile, kOnline));
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/a/2.txt")}, kProfile, kOnline));
    EXPECT_TRUE(db.deleteAllRecordsforProfileName(kProfile, kOnline));
    EXPECT_EQ(db.oldtableCount(), 2);
    EXPECT_EQ(value("SELECT count(*) FROM trfile_old0").toInt(), 1);
    EXPECT_EQ(value("SELECT count(*) FROM trfile_old1").toInt(), 1);
    EXPECT_EQ(fileCount(), 0);
    db.deleteOldTables();
    drainWriterQueue();
    EXPECT_EQ(value("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'trf%' ORDER BY name)").toString(),
              "trfile,trfile_cleanup,trfolder");
    EXPECT_EQ(value("SELECT count(*) FROM trfolder WHERE NAME = '''/a/'''").toInt(), 1);
}

TEST_F(FileDatabaseTest, StopAndDeleteWithNewBucketRecreatesBothFiles)
{
    DataBaseController &db = open(1);
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/a/1.txt")}, kProfile, kOnline));
    db.cleanupDbQ()->inTransaction([](SqlDatabase &d) { return d.exec("INSERT INTO trfolder (NAME) VALUES ('''/old/''')"); });
    EXPECT_TRUE(db.stopDBOperationAndDeleteAllRecordsFromMainTableWithNewBucketOrAdoptionFlag(true, false));
    EXPECT_FALSE(db.shouldStopDBOperation());
    EXPECT_FALSE(db.shouldStopCleanupDBOperation());
    EXPECT_EQ(fileCount(), 0);
    EXPECT_EQ(value("SELECT count(*) FROM trfolder", {}, db.cleanupDBPath()).toInt(), 1); // only the root row
    // The new queues work.
    EXPECT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/a/2.txt")}, kProfile, kOnline));
    EXPECT_EQ(filePaths(), QStringList({"/a/2.txt"}));
}

TEST_F(FileDatabaseTest, StopAndDeleteWithoutMainFileTouchesNothing)
{
    DataBaseController &db = open(2);
    db.dbq()->close();
    ASSERT_TRUE(QFile::remove(db.dbPath()));
    const auto queue = db.backgroundQueue();
    EXPECT_TRUE(db.stopDBOperationAndDeleteAllRecordsFromMainTableWithNewBucketOrAdoptionFlag(false, false));
    EXPECT_EQ(db.backgroundQueue(), queue);
    EXPECT_FALSE(db.shouldStopDBOperation());
    db.cancelOperationQueue(kProfile, kOnline); // idle: nothing to cancel
    EXPECT_EQ(db.backgroundQueue()->operationCount(), 0);
}

class DamagedFileTest : public FileDatabaseTest, public ::testing::WithParamInterface<bool>
{
protected:
    // A foreign file (text), or a database whose pages after the first were overwritten.
    QByteArray damage(const QString &path)
    {
        for (const QString &suffix : {"", "-wal", "-shm"})
            QFile::remove(path + suffix);
        if (!GetParam()) {
            QByteArray text;
            for (int i = 0; i < 300; ++i)
                text += "not a database at all\n";
            writeAll(path, text, 0);
            return text;
        }
        {
            SqlDatabase db;
            EXPECT_TRUE(db.open(path));
            db.exec("CREATE TABLE filler (x); CREATE TABLE trfolder (NAME)");
            db.transaction([&] {
                for (int i = 0; i < 2000; ++i)
                    db.exec("INSERT INTO filler VALUES (?)", {QString(200, QChar('a' + i % 26))});
                return true;
            });
            db.checkpoint();
        }
        writeAll(path, QByteArray(3 * 4096, char(0x55)), 4096);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    static void writeAll(const QString &path, const QByteArray &bytes, qint64 at)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek(at);
        file.write(bytes);
    }
};

TEST_P(DamagedFileTest, IsSetAsideAndAFreshOneIsCreated)
{
    open(2);
    const QString mainPath = controller->dbPath();
    dropController();
    const QByteArray before = damage(mainPath);
    // The cleanup file exists, so the damaged main file is not taken for an old main file.
    open(2);
    ASSERT_TRUE(controller->addFilestoDBWithFilePathDetails({fileRecord("/a/new.txt")}, kProfile, kOnline));
    EXPECT_EQ(filePaths(), QStringList({"/a/new.txt"}));
    const QStringList aside = QDir(QFileInfo(mainPath).path()).entryList({"acct.tr.corrupt-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QFileInfo(mainPath).path() + "/" + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), before); // nothing was emptied
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedFileTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "DamagedPages" : "ForeignFile"; });

// Earlier builds dropped the name index for a first walk and built it at the
// walk's end: a walk cut off then left a file without it. The walk now keeps
// it (building it at the end sorted every name in memory), and opening such a
// file builds it again. A file that has it, and a first walk's rows, keep it.
TEST_F(FileDatabaseTest, TheNameIndexIsKeptByAWalkAndComesBackToAFileLeftWithoutIt)
{
    const QString indexCount = QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = 'trfile_indx'");
    for (const bool leftWithout : {false, true}) {
        SCOPED_TRACE(leftWithout ? "left without it" : "with it");
        DataBaseController &db = open(0);
        db.stopDBOperationAndDeleteAllRecordsFromMainTableWithNewBucketOrAdoptionFlag(false, false);
        ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/home/ann/b.txt")}, kProfile, kOnline));
        EXPECT_EQ(value(indexCount).toInt(), 1);
        if (leftWithout) {
            ASSERT_TRUE(execute(QStringLiteral("DROP INDEX trfile_indx")));
            ASSERT_EQ(value(indexCount).toInt(), 0);
            dropController();
        }
        open(0);
        EXPECT_EQ(value(indexCount).toInt(), 1);
        EXPECT_EQ(value("SELECT COUNT(*) FROM trfile WHERE NAME = '''b.txt'''").toInt(), 1);
    }
}

// An account name that is not one path component names no folder: it gets
// no database, and root's own folders keep their modes (an empty name made
// the folder of every account's databases, and the state folder above it,
// the account's own and restricted them).
TEST_F(FileDatabaseTest, AnAccountThatIsNotOnePathComponentGetsNoDatabase)
{
    const QString state = root.filePath(QStringLiteral("var/lib/kavora"));
    ASSERT_TRUE(QDir().mkpath(state + QStringLiteral("/LDB_NEW")));
    for (const QString &folder : {state, state + QStringLiteral("/LDB_NEW")})
        ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                      | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    const auto tree = [&] {
        QStringList items;
        for (QDirIterator walk(root.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
             walk.hasNext();) {
            const QFileInfo item(walk.next());
            items << item.filePath() + QLatin1Char(' ') + QString::number(int(item.permissions()), 16);
        }
        items.sort();
        return items;
    };
    const QStringList before = tree();
    for (const QString &name : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("../../x")}) {
        for (const bool dedupLayout : {true, false}) {
            EXPECT_EQ(DataBaseController::databaseFolderFor(kProfile, name, dedupLayout), QString()) << qPrintable(name);
            DataBaseController controller(name, kProfile);
            EXPECT_FALSE(controller.initializeMainDataBase(dedupLayout)) << qPrintable(name);
        }
        EXPECT_EQ(tree(), before) << "after account \"" << qPrintable(name) << '"';
    }
    // One of root's own names is refused where the path is filled: the path
    // stays below the device file, never below the test's root prefix.
    for (const bool dedupLayout : {true, false}) {
        const QString refused = DataBaseController::databaseFolderFor(kProfile, QStringLiteral("LDB"), dedupLayout);
        EXPECT_TRUE(refused.startsWith(QStringLiteral("/dev/null/"))) << qPrintable(refused);
        DataBaseController controller(QStringLiteral("LDB"), kProfile);
        controller.initializeMainDataBase(dedupLayout);
    }
    EXPECT_EQ(tree(), before) << "after account \"LDB\"";
    EXPECT_FALSE(DataBaseController::databaseFolderFor(kProfile, QStringLiteral("acct"), true).isEmpty());
}
