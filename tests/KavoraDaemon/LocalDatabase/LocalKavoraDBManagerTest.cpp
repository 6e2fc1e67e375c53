// The updater of a local backup's drive database: files reported by the
// engines reach the drive's database in batches, and a database on the drive
// that is not ours is left as it was, with the reason.
#include "KavoraDaemon/FileDatabase/KVDatabaseKey.h"
#include "KavoraDaemon/LocalDatabase/LocalKVDatabaseWrapper.h"
#include "KavoraDaemon/LocalDatabase/LocalKavoraDBManager.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {

class LocalKavoraDBManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { manager.setCoreOperationUserObject(QStringLiteral("acc"), profile(), folder(), QStringLiteral("Mac1")); }

    // The profile is the user running the test, whose rights are used on
    // the drive.
    static QString profile() { return QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name); }

    QString folder() const { return root.filePath(QStringLiteral("drive/KavoraLocal/acc/LDB")); }
    QString master() const { return folder() + QStringLiteral("/acc.trenc"); }

    // A source file and the engine's details record of it.
    QVariantMap sourceFile(const QString &name, const QByteArray &content, const QString &version = QStringLiteral("1"))
    {
        root.writeFile(QStringLiteral("home/") + name, content);
        const QString path = root.filePath(QStringLiteral("home/") + name);
        return {{QStringLiteral("filename"), path}, {QStringLiteral("VersionNumber"), version},
                {QStringLiteral("folderID"), QStringLiteral("F7")}, {QStringLiteral("mpcName"), QStringLiteral("Mac1")},
                {QStringLiteral("encFilename"), QStringLiteral("enc-") + name.section('/', -1)}};
    }

    // Stored path -> {size, version, encoded name}.
    QMap<QString, QVariantList> storedFiles() const
    {
        SqlDatabase database;
        EXPECT_TRUE(database.open(master(), nullptr, KVDatabaseKey::databaseKey()));
        QMap<QString, QVariantList> files;
        for (const QVariantList &row : database.query(QStringLiteral(
                 "SELECT trfolder.NAME, trfile.NAME, trfile.FILE_SIZE, FILE_OR_FOLDER, ENC_NAME FROM trfile JOIN trfolder USING (DIRID)")))
            files.insert(row.at(0).toString().mid(1).chopped(1) + row.at(1).toString().mid(1).chopped(1),
                         {row.at(2).toLongLong(), row.at(3).toLongLong(), row.at(4).toString()});
        return files;
    }

    TempRoot root;
    LocalKavoraDBManager manager;
};

} // namespace

TEST_F(LocalKavoraDBManagerTest, StoredPathsLieBelowTheComputersFolder)
{
    EXPECT_EQ(manager.ldbWindowsPathWithString(QStringLiteral("/home/a/x.txt"), true), QStringLiteral("/Mac1/home/a/x.txt"));
    manager.setCoreOperationUserObject(QStringLiteral("acc"), profile(), folder(), QStringLiteral("/Mac1"));
    EXPECT_EQ(manager.ldbWindowsPathWithString(QStringLiteral("/Mac1/a"), true), QStringLiteral("/Mac1/a"));
    EXPECT_EQ(manager.ldbWindowsPathWithString(QStringLiteral("Mac1/a"), true), QStringLiteral("/Mac1/a"));
    EXPECT_EQ(manager.ldbWindowsPathWithString(QStringLiteral("/Users/a"), true), QStringLiteral("/Mac1/Users/a"));
}

// The 1001st waiting file starts a batch; the rest wait for the completion
// call. A file reported twice is written once, with its last version; files
// of the system's private area, folders and files that are gone never reach
// the drive's database.
TEST_F(LocalKavoraDBManagerTest, FilesReachTheDrivesDatabaseInBatchesOnePerFile)
{
    QMap<QString, QByteArray> contents;
    for (int i = 0; i < 1000; ++i) {
        const QString name = QStringLiteral("d%1/f %2.txt").arg(i % 7).arg(i);
        contents.insert(name, QByteArray::number(i));
        manager.addBackedUpFile(sourceFile(name, contents.value(name)));
    }
    manager.addBackedUpFile(sourceFile(QStringLiteral("d0/f 0.txt"), "again", QStringLiteral("3")));
    EXPECT_EQ(manager.waitingFileCount(), 1000);
    EXPECT_TRUE(manager.waitForBatches().isEmpty());
    EXPECT_FALSE(QFile::exists(master()));

    manager.addBackedUpFile(sourceFile(QStringLiteral("first of the next.txt"), "1"));
    EXPECT_EQ(manager.waitingFileCount(), 0);
    EXPECT_TRUE(manager.waitForBatches().isEmpty());
    EXPECT_EQ(storedFiles().size(), 1001);

    QVariantMap gone = sourceFile(QStringLiteral("gone.txt"), "x");
    QFile::remove(gone.value(QStringLiteral("filename")).toString());
    manager.addBackedUpFile(gone);
    QVariantMap folderRecord = sourceFile(QStringLiteral("sub/inner.txt"), "x");
    folderRecord.insert(QStringLiteral("filename"), root.filePath(QStringLiteral("home/sub")));
    manager.addBackedUpFile(folderRecord);
    manager.addBackedUpFile({{QStringLiteral("filename"), QStringLiteral("/private/tmp/x")},
                             {QStringLiteral("folderID"), QStringLiteral("F")}, {QStringLiteral("mpcName"), QStringLiteral("Mac1")},
                             {QStringLiteral("encFilename"), QStringLiteral("x")}});
    QVariantMap noPlace = sourceFile(QStringLiteral("noplace.txt"), "x");
    noPlace.remove(QStringLiteral("encFilename"));
    manager.addBackedUpFile(noPlace);
    manager.addBackedUpFile(sourceFile(QStringLiteral("last.txt"), "last one"));
    manager.addFilesToDB();
    const QStringList reasons = manager.waitForBatches();
    EXPECT_TRUE(reasons.isEmpty()) << reasons.join('\n').toStdString();

    const QMap<QString, QVariantList> stored = storedFiles();
    EXPECT_EQ(stored.size(), 1002);
    const QString home = QStringLiteral("Mac1") + root.filePath(QStringLiteral("home/"));
    const QVariantList again = stored.value(QLatin1Char('/') + home + QStringLiteral("d0/f 0.txt"));
    ASSERT_EQ(again.size(), 3);
    EXPECT_EQ(again.at(0).toLongLong(), 5);
    EXPECT_EQ(again.at(1).toLongLong(), 3);
    EXPECT_EQ(stored.value(QLatin1Char('/') + home + QStringLiteral("last.txt")).value(2).toString(), QStringLiteral("enc-last.txt"));
    for (const QString &left : {QStringLiteral("gone.txt"), QStringLiteral("sub"), QStringLiteral("noplace.txt")})
        EXPECT_FALSE(stored.contains(QLatin1Char('/') + home + left)) << left.toStdString();
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        EXPECT_FALSE(it.key().contains(QLatin1String("private"))) << it.key().toStdString();
}

// A file on the drive where the database should be that is no database of
// ours: the batch says why, and the file keeps every byte.
TEST_F(LocalKavoraDBManagerTest, ACorruptDrivesDatabaseIsLeftAsItWasWithTheReason)
{
    QDir().mkpath(folder());
    const QByteArray garbage = QByteArray("not a database at all ") + QByteArray(5000, '\x5a');
    QFile file(master());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(garbage);
    file.close();

    manager.addBackedUpFile(sourceFile(QStringLiteral("a.txt"), "a"));
    manager.addFilesToDB();
    const QStringList reasons = manager.waitForBatches();
    ASSERT_EQ(reasons.size(), 1);
    EXPECT_TRUE(reasons.first().contains(master())) << reasons.first().toStdString();
    EXPECT_TRUE(reasons.first().contains(QLatin1String("file is encrypted or is not a database")))
        << reasons.first().toStdString();
    QFile again(master());
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), garbage);
    // The reasons are handed over once.
    EXPECT_TRUE(manager.waitForBatches().isEmpty());
}

// The daemon's writer takes every batch for the drive's database file, and
// its refusal is the batch's reason; nothing is written beside it.
TEST_F(LocalKavoraDBManagerTest, TheDaemonsWriterTakesTheBatchesAndItsRefusalIsTheReason)
{
    struct Call
    {
        QString path;
        int operation;
        qsizetype records;
    };
    QList<Call> calls;
    LocalKavoraDBManager::setDatabaseWriter([&calls](const QString &path, bool, const QVariantList &records, int operation,
                                                     QString *error) {
        calls.append({path, operation, records.size()});
        *error = QStringLiteral("the queue refused the batch");
        return false;
    });
    manager.addBackedUpFile(sourceFile(QStringLiteral("a.txt"), "a"));
    manager.addBackedUpFile(sourceFile(QStringLiteral("b/c.txt"), "c"));
    manager.addFilesToDB();
    const QStringList reasons = manager.waitForBatches();
    LocalKavoraDBManager::setDatabaseWriter({});
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.first().path, master());
    EXPECT_EQ(calls.first().operation, 0);
    EXPECT_EQ(calls.first().records, 2);
    ASSERT_EQ(reasons.size(), 1);
    EXPECT_TRUE(reasons.first().contains(QLatin1String("the queue refused the batch"))) << reasons.first().toStdString();
    EXPECT_FALSE(QFile::exists(master()));
}

// The direct update of a deduplicated account keeps the record's checksum;
// a delete takes a folder and all below it, and nothing beside it.
// What the bound drive's database holds of a stored path: below a folder
// everything (files folder by folder, then the folders), a file only itself, and nothing of a path it lacks or once the
// backup is no longer bound.
TEST_F(LocalKavoraDBManagerTest, EntriesOfAPathComeFromTheBoundDrivesDatabase)
{
    const auto record = [](const QString &path) {
        return QVariant(QVariantList{path, QStringLiteral("01/31/2024 10:00:00"), 9, QStringLiteral("NA"), QStringLiteral("NA"), 0,
                                     QStringLiteral("NA"), QStringLiteral("NA"), QStringLiteral("1"), QStringLiteral("F"),
                                     QStringLiteral("Mac1"), QStringLiteral("e")});
    };
    LocalKVDatabaseWrapper writer;
    QString error;
    ASSERT_TRUE(writer.updateMasterDatabaseTable(folder(), QStringLiteral("acc"),
                                                 {record(QStringLiteral("/Mac1/A/x")), record(QStringLiteral("/Mac1/A/B/y")),
                                                  record(QStringLiteral("/Mac1/AB/z"))},
                                                 QStringLiteral("Insert"), &error))
        << error.toStdString();
    struct Case { QString path; QStringList entries; };
    const Case cases[] = {
        {QStringLiteral("/Mac1/A/"), {QStringLiteral("/Mac1/A/x"), QStringLiteral("/Mac1/A/B/y"), QStringLiteral("/Mac1/A/"),
                                      QStringLiteral("/Mac1/A/B/")}},
        {QStringLiteral("/Mac1/A/x"), {QStringLiteral("/Mac1/A/x")}},
        {QStringLiteral("/Mac1/A/none"), {}},
        {QStringLiteral("/Mac1/A"), {}},
        {QStringLiteral("/Mac1/Q/"), {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(manager.getAllEntriesFromMainDBWithPathLike(c.path), c.entries) << c.path.toStdString();
        EXPECT_EQ(LocalKavoraDBManager::getAllEntriesFromMainDBWithPathLike(master(), c.path), c.entries) << c.path.toStdString();
    }
    manager.backupOperationFinished();
    EXPECT_TRUE(manager.getAllEntriesFromMainDBWithPathLike(QStringLiteral("/Mac1/A/x")).isEmpty());
}

TEST(LocalKVDatabaseWrapperDirect, InsertsKeepChecksumsAndDeletesTakeWholeFolders)
{
    TempRoot root;
    const QString folder = root.filePath(QStringLiteral("LDBNEW/Mac1/"));
    LocalKVDatabaseWrapper database;
    database.setIsDedupServer(true);
    const auto record = [](const QString &path, const QString &checksum) {
        return QVariant(QVariantList{path, checksum, QStringLiteral("01/31/2024 10:00:00"), 9, QStringLiteral("NA"),
                                     QStringLiteral("NA"), 0, QStringLiteral("NA"), QStringLiteral("NA"), QStringLiteral("2"),
                                     QStringLiteral("F"), QStringLiteral("Mac1"), QStringLiteral("e")});
    };
    QString error;
    ASSERT_TRUE(database.updateMasterDatabaseTable(folder, QStringLiteral("acc"),
                                                   {record(QStringLiteral("/Mac1/A/x"), QStringLiteral("c1")),
                                                    record(QStringLiteral("/Mac1/A/B/y"), QStringLiteral("c2")),
                                                    record(QStringLiteral("/Mac1/AB/z"), QStringLiteral("c3")),
                                                    QVariant(QVariantList{QStringLiteral("/short")})},
                                                   QStringLiteral("Insert"), &error))
        << error.toStdString();
    ASSERT_TRUE(database.updateMasterDatabaseTable(folder, QStringLiteral("acc"), {QStringLiteral("/Mac1/A/")},
                                                   QStringLiteral("Delete"), &error))
        << error.toStdString();
    SqlDatabase master;
    ASSERT_TRUE(master.open(folder + QStringLiteral("acc.trenc"), nullptr, KVDatabaseKey::databaseKey()));
    const QList<QVariantList> rows = master.query(QStringLiteral("SELECT NAME, CHECKSUM FROM trfile"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().at(0).toString(), QStringLiteral("'z'"));
    EXPECT_EQ(rows.first().at(1).toString(), QStringLiteral("c3"));
}
