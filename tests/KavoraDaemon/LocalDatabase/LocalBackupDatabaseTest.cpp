// The local backup database of a destination: journals written by a backup,
// and their merge into the account's master database.
#include "KavoraDaemon/LocalDatabase/DataBaseWrapper.h"
#include "KavoraDaemon/FileDatabase/KVDatabaseKey.h"
#include "KavoraDaemon/LocalDatabase/LocalKVDatabaseWrapper.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "tests/Support/TempRoot.h"
#include "tests/Support/TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

using kavora::daemon::DataBaseWrapper;

namespace {

const QString kUser = QStringLiteral("acc");

// The 12 values of a journal row of a backed-up file.
QVariantList fileRow(const QString &path, const QString &version = QStringLiteral("1"),
                     const QString &date = QStringLiteral("2024/01/31 10:00:00"))
{
    return {path, date, 42, QStringLiteral("NA"), QStringLiteral("NA"), false, QStringLiteral("NA"),
            QStringLiteral("NA"), version, QStringLiteral("F1"), QStringLiteral("mac"), QStringLiteral("enc-") + path.section('/', -1)};
}

class LocalBackupDatabase : public ::testing::Test
{
protected:
    QString folder() const { return root.filePath(QStringLiteral("drive/KavoraLocal/acc/LDB")); }

    // A closed journal of the given rows; with a batch number it is named
    // for it, as a Wi-Fi device batch's journal is until the batch arrived.
    QString writeJournal(const QList<QVariantList> &rows, int batch = LocalKVDatabaseWrapper::kNoWifiIndex)
    {
        LocalKVDatabaseWrapper journal;
        journal.setWifzAravevIndex(batch);
        QString error;
        EXPECT_TRUE(journal.initializeDatabaseAtPath(folder(), kUser, false, &error)) << error.toStdString();
        const QString open = journal.tempFilePath();
        for (const QVariantList &row : rows)
            EXPECT_TRUE(journal.insertRecord(row, &error)) << error.toStdString();
        journal.unInitializeDatabase();
        EXPECT_FALSE(QFile::exists(open));
        return open.chopped(9);
    }

    // Every file row of the master: full path -> {date, size, version}.
    QMap<QString, QVariantList> masterFiles() const
    {
        SqlDatabase master;
        EXPECT_TRUE(master.open(folder() + QStringLiteral("/acc.trenc"), nullptr, KVDatabaseKey::databaseKey()));
        QMap<QString, QVariantList> files;
        for (const QVariantList &row :
             master.query(QStringLiteral("SELECT trfolder.NAME, trfile.NAME, trfile.FILE_LMD, trfile.FILE_SIZE, FILE_OR_FOLDER, "
                                         "MPC, ENC_NAME FROM trfile JOIN trfolder USING (DIRID)"))) {
            const QString folderName = row.at(0).toString().mid(1).chopped(1);
            files.insert(folderName + row.at(1).toString().mid(1).chopped(1), row.mid(2));
        }
        return files;
    }

    bool merge() { return DataBaseWrapper().updateMasterDataBase(folder() + QLatin1Char('/'), kUser); }

    TempRoot root;
};

} // namespace

TEST_F(LocalBackupDatabase, JournalsAreNamedForTheirBatchAndMergeWithTheFoldersOnTheirWay)
{
    const QString batch = writeJournal({fileRow(QStringLiteral("/mac/home/a/Docs/x_y.txt")),
                                        fileRow(QStringLiteral("/mac/home/a/Docs/it's 100%.txt")),
                                        fileRow(QStringLiteral("/mac/home/a/Photos/deep/p.jpg"))},
                                       12);
    EXPECT_TRUE(batch.endsWith(QLatin1String(".trt.wifi_12"))) << batch.toStdString();
    // A batch journal is not merged until it loses its batch mark.
    EXPECT_FALSE(merge());
    EXPECT_TRUE(QFile::exists(batch));
    ASSERT_TRUE(QFile::rename(batch, batch.chopped(8)));
    EXPECT_TRUE(merge());
    EXPECT_FALSE(QFile::exists(batch.chopped(8)));

    const QMap<QString, QVariantList> files = masterFiles();
    EXPECT_EQ(files.keys(), (QStringList{QStringLiteral("/mac/home/a/Docs/it's 100%.txt"), QStringLiteral("/mac/home/a/Docs/x_y.txt"),
                                         QStringLiteral("/mac/home/a/Photos/deep/p.jpg")}));
    EXPECT_EQ(files.value(QStringLiteral("/mac/home/a/Docs/x_y.txt")),
              (QVariantList{QStringLiteral("2024/01/31 10:00:00"), 42, 1, QStringLiteral("mac"), QStringLiteral("enc-x_y.txt")}));
    SqlDatabase master;
    ASSERT_TRUE(master.open(folder() + QStringLiteral("/acc.trenc"), nullptr, KVDatabaseKey::databaseKey()));
    EXPECT_EQ(master.scalar(QStringLiteral("SELECT COUNT(*) FROM trfolder")).toInt(), 7) << "root and six folders";
    EXPECT_EQ(master.scalar(QStringLiteral("SELECT THUMB FROM trfile WHERE NAME = ?"), {QStringLiteral("'p.jpg'")}).toInt(), 1);
}

// A row the master holds already is brought up to date; a version of 1
// keeps the version stored.
TEST_F(LocalBackupDatabase, ALaterJournalUpdatesTheRowsTheMasterHolds)
{
    writeJournal({fileRow(QStringLiteral("/mac/a/kept.txt"), QStringLiteral("4")),
                  fileRow(QStringLiteral("/mac/a/moved.txt"), QStringLiteral("4"))});
    ASSERT_TRUE(merge());
    writeJournal({fileRow(QStringLiteral("/mac/a/kept.txt"), QStringLiteral("1"), QStringLiteral("2024/02/01 09:00:00")),
                  fileRow(QStringLiteral("/mac/a/moved.txt"), QStringLiteral("5"), QStringLiteral("2024/02/01 09:00:00"))});
    ASSERT_TRUE(merge());
    const QMap<QString, QVariantList> files = masterFiles();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files.value(QStringLiteral("/mac/a/kept.txt")).mid(0, 3), (QVariantList{QStringLiteral("2024/02/01 09:00:00"), 42, 4}));
    EXPECT_EQ(files.value(QStringLiteral("/mac/a/moved.txt")).mid(0, 3), (QVariantList{QStringLiteral("2024/02/01 09:00:00"), 42, 5}));
}

// The full-row writers put the 13 values in as given (the path scrambled
// when asked) and write nothing of another count; the merge brings the file's
// row up to date from an "UPDATE" row as from an "INSERT" one.
TEST_F(LocalBackupDatabase, UpdateAndRenameRowsAreWrittenAsGivenAndAnUpdateRefreshesTheMasterRow)
{
    writeJournal({fileRow(QStringLiteral("/mac/a/doc.txt"), QStringLiteral("2"))});
    ASSERT_TRUE(merge());
    QVariantList update = fileRow(QStringLiteral("/mac/a/doc.txt"), QStringLiteral("3"), QStringLiteral("2024/03/01 10:00:00"));
    update.insert(6, QStringLiteral("UPDATE"));
    QVariantList rename = fileRow(QStringLiteral("/mac/a/new name.txt"));
    rename.insert(6, QStringLiteral("RENAME"));
    LocalKVDatabaseWrapper journal;
    QString error;
    ASSERT_TRUE(journal.initializeDatabaseAtPath(folder(), kUser, false, &error)) << error.toStdString();
    EXPECT_FALSE(journal.updateRecord(update.mid(1), false));
    EXPECT_FALSE(journal.renameRecord(rename + QVariantList{QStringLiteral("extra")}, false));
    ASSERT_TRUE(journal.updateRecord(update, false, &error)) << error.toStdString();
    ASSERT_TRUE(journal.renameRecord(rename, true, &error)) << error.toStdString();
    const QList<QVariantList> rows = journal.dataBaseHandle()->query(
        QStringLiteral("SELECT * FROM FILE_TABLE_TEMP ORDER BY OPERATION_TYPE DESC"));
    const auto texts = [](const QVariantList &row) {
        QStringList values;
        for (const QVariant &value : row)
            values << (value.typeId() == QMetaType::Bool ? QString::number(value.toInt()) : value.toString());
        return values;
    };
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(texts(rows.at(0)), texts(update));
    QVariantList scrambled = rename;
    scrambled[0] = LocalKVDatabaseWrapper::encryptPath(rename.at(0).toString());
    EXPECT_EQ(texts(rows.at(1)), texts(scrambled));
    // Only the update row goes into the merge.
    ASSERT_TRUE(journal.dataBaseHandle()->exec(QStringLiteral("DELETE FROM FILE_TABLE_TEMP WHERE OPERATION_TYPE = 'RENAME'")));
    journal.unInitializeDatabase();
    ASSERT_TRUE(merge());
    const QMap<QString, QVariantList> files = masterFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.value(QStringLiteral("/mac/a/doc.txt")).mid(0, 3), (QVariantList{QStringLiteral("2024/03/01 10:00:00"), 42, 3}));
}

TEST_F(LocalBackupDatabase, OnlyJournalFilesOfTheJournalLayoutAreMerged)
{
    const QString first = writeJournal({fileRow(QStringLiteral("/mac/one.txt"))});
    QDir().mkpath(folder());
    const QString text = folder() + QStringLiteral("/b.txt");
    QFile(text).open(QIODevice::WriteOnly);
    // Another layout: one column short.
    const QString other = folder() + QStringLiteral("/c.trt");
    {
        SqlDatabase db;
        ASSERT_TRUE(db.open(other, nullptr, KVDatabaseKey::databaseKey()));
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE FILE_TABLE_TEMP(FILEPATH, FILE_LMD, FILE_SIZE, ENC_METHOD, "
                                           "ENC_PSWD, FILE_OR_FOLDER, OPERATION_TYPE, BKSET_LMD, SYNC_DATE, VERSION, "
                                           "FOLDER_ID, MPC)")));
    }
    EXPECT_TRUE(merge());
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_TRUE(QFile::exists(text));
    EXPECT_TRUE(QFile::exists(other));
    EXPECT_EQ(masterFiles().keys(), QStringList{QStringLiteral("/mac/one.txt")});
    // Nothing left to merge.
    EXPECT_FALSE(merge());

    LocalKVDatabaseWrapper journal;
    ASSERT_TRUE(journal.initializeDatabaseAtPath(folder(), kUser, false));
    EXPECT_FALSE(journal.insertRecord(fileRow(QStringLiteral("/mac/two.txt")).mid(1)));
}

TEST_F(LocalBackupDatabase, ASecondMergeWhileOneRunsReturnsAtOnce)
{
    writeJournal({fileRow(QStringLiteral("/mac/a.txt")), fileRow(QStringLiteral("/mac/b.txt"))});
    int answered = 0;
    bool secondResult = true;
    LocalKVDatabaseWrapper::setRowObserver([&](qint64) {
        if (answered++ == 0)
            secondResult = merge();
    });
    const bool firstResult = merge();
    LocalKVDatabaseWrapper::setRowObserver({});
    EXPECT_TRUE(firstResult);
    EXPECT_FALSE(secondResult);
    EXPECT_EQ(masterFiles().size(), 2);
}

// Killed in the middle of a merge, the master keeps none of the journal's
// rows and the journal stays; the next merge takes every row.
TEST_F(LocalBackupDatabase, AMergeKilledMidwayAndRunAgainLosesNoRow)
{
    writeJournal({fileRow(QStringLiteral("/mac/old.txt"))});
    ASSERT_TRUE(merge());
    QList<QVariantList> rows;
    for (int i = 0; i < 40; ++i)
        rows << fileRow(QStringLiteral("/mac/f%1/n%2.txt").arg(i % 4).arg(i));
    const QString journal = writeJournal(rows);

    QProcess child;
    child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/LocalMergeCrashChild"),
                {folder() + QLatin1Char('/'), kUser, QStringLiteral("25")});
    ASSERT_TRUE(child.waitForFinished(20000)) << child.errorString().toStdString();
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(journal));
    EXPECT_EQ(masterFiles().keys(), QStringList{QStringLiteral("/mac/old.txt")});

    EXPECT_TRUE(merge());
    EXPECT_FALSE(QFile::exists(journal));
    EXPECT_EQ(masterFiles().size(), 41);
}

// What a restore from the destination finds: the files below a folder (and
// only there: another folder that merely starts alike, or a name with
// pattern characters, is no match) and named files of one folder.
TEST_F(LocalBackupDatabase, RestoreSearchesFindTheFilesBelowAFolderAndNamedFiles)
{
    writeJournal({fileRow(QStringLiteral("/mac/a/Docs/x_y.txt"), QStringLiteral("3")),
                  fileRow(QStringLiteral("/mac/a/Docs/deep/z.txt")), fileRow(QStringLiteral("/mac/a/Docs2/n.txt")),
                  fileRow(QStringLiteral("/mac/a/D_cs/w.txt")), fileRow(QStringLiteral("/mac/a/Docs/xay.txt")),
                  fileRow(QStringLiteral("/mac/a/Docs/never.txt"), QStringLiteral("1"), QStringLiteral("0000/00/00 00:00:00"))});
    ASSERT_TRUE(merge());
    const QString master = folder() + QStringLiteral("/acc.trenc");
    const auto names = [](const QVariantList &records) {
        QStringList found;
        for (const QVariant &record : records)
            found << record.toMap().value(QStringLiteral("encFilename")).toString();
        return found;
    };

    QVariantList below;
    QString error;
    ASSERT_TRUE(LocalKVDatabaseWrapper::searchEncryptedNameInsidePath(master, QStringLiteral("/mac/a/Docs/"), &below, &error))
        << error.toStdString();
    EXPECT_EQ(names(below), (QStringList{QStringLiteral("enc-x_y.txt"), QStringLiteral("enc-xay.txt"), QStringLiteral("enc-z.txt")}));

    QVariantList named;
    ASSERT_TRUE(LocalKVDatabaseWrapper::searchEncryptedNameForPaths(
        master, {{QStringLiteral("/mac/a/Docs"), QStringList{QStringLiteral("x_y.txt"), QStringLiteral("gone.txt")}}}, &named, &error));
    ASSERT_EQ(named.size(), 1);
    EXPECT_EQ(named.first().toMap(), (QVariantMap{{QStringLiteral("FileModificationDate"), QStringLiteral("2024/01/31 10:00:00")},
                                                  {QStringLiteral("FileSize"), 42},
                                                  {QStringLiteral("VersionInfo"), 3},
                                                  {QStringLiteral("folderID"), QStringLiteral("F1")},
                                                  {QStringLiteral("mpcName"), QStringLiteral("mac")},
                                                  {QStringLiteral("encFilename"), QStringLiteral("enc-x_y.txt")},
                                                  {QStringLiteral("FileName"), QStringLiteral("/mac/a/Docs/x_y.txt")}}));

    // The stored bytes below a folder (42 a file), the row never backed up
    // left out.
    EXPECT_EQ(LocalKVDatabaseWrapper::storedSizeInsidePath(master, QStringLiteral("/"), &error), 5 * 42);
    EXPECT_EQ(LocalKVDatabaseWrapper::storedSizeInsidePath(master, QStringLiteral("/mac/a/Docs/"), &error), 3 * 42);

    // A destination without a master answers with a reason and gets none.
    const QString missing = root.filePath(QStringLiteral("other/acc.trenc"));
    EXPECT_EQ(LocalKVDatabaseWrapper::storedSizeInsidePath(missing, QStringLiteral("/"), &error), std::nullopt);
    QVariantList none;
    EXPECT_FALSE(LocalKVDatabaseWrapper::searchEncryptedNameInsidePath(missing, QStringLiteral("/"), &none, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(missing));
}

// The files directly in named folders: never those of a folder below, of a
// sibling of a like name, nor a row never backed up; a folder named twice
// (bare and with slashes) gives its files once. No more than the bound is
// taken, over all the folders: a folder of the drive's database (her file)
// holding any number of files costs root no more than the answer holds.
TEST_F(LocalBackupDatabase, TheFilesDirectlyInNamedFoldersAreFoundOnce)
{
    writeJournal({fileRow(QStringLiteral("/mac/a/Docs/x.txt")), fileRow(QStringLiteral("/mac/a/Docs/deep/z.txt")),
                  fileRow(QStringLiteral("/mac/a/Docs2/n.txt")), fileRow(QStringLiteral("/mac/a/D_cs/w.txt")),
                  fileRow(QStringLiteral("/mac/b/it's.txt")), fileRow(QStringLiteral("/mac/c/1.txt")),
                  fileRow(QStringLiteral("/mac/c/2.txt")), fileRow(QStringLiteral("/mac/c/3.txt")),
                  fileRow(QStringLiteral("/mac/a/Docs/never.txt"), QStringLiteral("1"), QStringLiteral("0000/00/00 00:00:00"))});
    ASSERT_TRUE(merge());
    const QString master = folder() + QStringLiteral("/acc.trenc");
    constexpr qsizetype kAll = 100;
    struct Case { QStringList folders; qsizetype atMost; QStringList paths; };
    const Case cases[] = {
        {{QStringLiteral("mac/a/Docs")}, kAll, {QStringLiteral("/mac/a/Docs/x.txt")}},
        {{QStringLiteral("mac/a/Docs"), QStringLiteral("/mac/a/Docs/")}, kAll, {QStringLiteral("/mac/a/Docs/x.txt")}},
        {{QStringLiteral("mac/a/D_cs"), QStringLiteral("mac/b")}, kAll, {QStringLiteral("/mac/a/D_cs/w.txt"), QStringLiteral("/mac/b/it's.txt")}},
        {{QStringLiteral("mac/a/D%")}, kAll, {}},
        {{QStringLiteral("mac/a")}, kAll, {}},
        {{}, kAll, {}},
        {{QStringLiteral("mac/c")}, 2, {QStringLiteral("/mac/c/1.txt"), QStringLiteral("/mac/c/2.txt")}},
        {{QStringLiteral("mac/b"), QStringLiteral("mac/c")}, 2, {QStringLiteral("/mac/b/it's.txt"), QStringLiteral("/mac/c/1.txt")}},
        {{QStringLiteral("mac/c"), QStringLiteral("mac/b")}, 3,
         {QStringLiteral("/mac/c/1.txt"), QStringLiteral("/mac/c/2.txt"), QStringLiteral("/mac/c/3.txt")}},
        {{QStringLiteral("mac/c")}, 0, {}},
    };
    for (const Case &c : cases) {
        QVariantList records;
        QString error;
        ASSERT_TRUE(LocalKVDatabaseWrapper::searchEncryptedNameInsidePaths(master, c.folders, c.atMost, &records, &error))
            << error.toStdString();
        QStringList paths;
        for (const QVariant &record : records)
            paths << record.toMap().value(QStringLiteral("FileName")).toString();
        EXPECT_EQ(paths, c.paths) << c.folders.join(QLatin1Char(',')).toStdString() << " at most " << c.atMost;
    }
    QVariantList none;
    QString error;
    EXPECT_FALSE(LocalKVDatabaseWrapper::searchEncryptedNameInsidePaths(root.filePath(QStringLiteral("other/acc.trenc")),
                                                                        {QStringLiteral("mac")}, kAll, &none, &error));
    EXPECT_FALSE(error.isEmpty());
}

// A folder-version restore takes the files below its folder newer than the
// version asked for; a search key finds files by name
// or by the path below the root, and a key or root holding pattern
// characters matches only itself.
TEST_F(LocalBackupDatabase, FolderVersionAndSearchKeyFindTheirFilesBelowTheRoot)
{
    writeJournal({fileRow(QStringLiteral("/mac/a/Docs/v3.txt"), QStringLiteral("3")),
                  fileRow(QStringLiteral("/mac/a/Docs/v1.txt"), QStringLiteral("1")),
                  fileRow(QStringLiteral("/mac/a/Docs/deep/v2.txt"), QStringLiteral("2")),
                  fileRow(QStringLiteral("/mac/a/Docs/Report_2024/plain.txt"), QStringLiteral("5")),
                  fileRow(QStringLiteral("/mac/a/Docs/report-x.TXT"), QStringLiteral("4")),
                  fileRow(QStringLiteral("/mac/a/Docs2/v9.txt"), QStringLiteral("9")),
                  fileRow(QStringLiteral("/mac/a/Other/report.txt"), QStringLiteral("9")),
                  fileRow(QStringLiteral("/mac/a/Docs/never.txt"), QStringLiteral("9"), QStringLiteral("0000/00/00 00:00:00"))});
    ASSERT_TRUE(merge());
    const QString master = folder() + QStringLiteral("/acc.trenc");
    const auto values = [](const QVariantList &records, const QString &key) {
        QStringList found;
        for (const QVariant &record : records)
            found << record.toMap().value(key).toString();
        found.sort();
        return found;
    };

    const struct
    {
        qint64 version;
        QStringList names;
    } versions[] = {
        {0, {QStringLiteral("enc-plain.txt"), QStringLiteral("enc-report-x.TXT"), QStringLiteral("enc-v1.txt"),
             QStringLiteral("enc-v2.txt"), QStringLiteral("enc-v3.txt")}},
        {1, {QStringLiteral("enc-plain.txt"), QStringLiteral("enc-report-x.TXT"), QStringLiteral("enc-v2.txt"),
             QStringLiteral("enc-v3.txt")}},
        {3, {QStringLiteral("enc-plain.txt"), QStringLiteral("enc-report-x.TXT")}},
        {5, {}},
    };
    for (const auto &row : versions) {
        QVariantList records;
        QString error;
        ASSERT_TRUE(LocalKVDatabaseWrapper::searchEncryptedNameInsidePathForFolderVersion(master, QStringLiteral("/mac/a/Docs"),
                                                                                        row.version, &records, &error))
            << error.toStdString();
        EXPECT_EQ(values(records, QStringLiteral("encFilename")), row.names) << row.version;
    }

    const struct
    {
        QString key;
        QString root;
        QStringList paths;
    } searches[] = {
        // By name, letter case aside, only below the root.
        {QStringLiteral("report"), QStringLiteral("/mac/a/Docs"),
         {QStringLiteral("/mac/a/Docs/Report_2024/plain.txt"), QStringLiteral("/mac/a/Docs/report-x.TXT")}},
        // By the folder path below the root, not above it.
        {QStringLiteral("deep"), QStringLiteral("/mac/a/Docs/"), {QStringLiteral("/mac/a/Docs/deep/v2.txt")}},
        {QStringLiteral("mac"), QStringLiteral("/mac/a/Docs"), {}},
        // Pattern characters are plain letters.
        {QStringLiteral("t_2"), QStringLiteral("/mac/a/Docs"), {QStringLiteral("/mac/a/Docs/Report_2024/plain.txt")}},
        {QStringLiteral("%"), QStringLiteral("/"), {}},
        {QStringLiteral("v9"), QStringLiteral("/mac/a/Docs"), {}},
        {QStringLiteral("v9"), QStringLiteral("/"), {QStringLiteral("/mac/a/Docs2/v9.txt")}},
    };
    for (const auto &row : searches) {
        QVariantList records;
        QString error;
        ASSERT_TRUE(LocalKVDatabaseWrapper::searchForKeyInsidePath(master, row.key, row.root, &records, &error))
            << error.toStdString();
        EXPECT_EQ(values(records, QStringLiteral("FileName")), row.paths) << row.key.toStdString() << " in " << row.root.toStdString();
    }

    QVariantList none;
    QString error;
    EXPECT_FALSE(LocalKVDatabaseWrapper::searchForKeyInsidePath(root.filePath(QStringLiteral("none.trenc")), QStringLiteral("a"),
                                                                QStringLiteral("/"), &none, &error));
    EXPECT_FALSE(error.isEmpty());
}

// Get Info of a local backup: a file's size and date come from its own
// folder (a namesake elsewhere does not count), a folder's total and count
// from every file below it; a missing file or master says so.
TEST_F(LocalBackupDatabase, PropertiesOfAFileComeFromItsOwnFolderAndOfAFolderFromAllBelowIt)
{
    QVariantList namesake = fileRow(QStringLiteral("/mac/a/Other/x.txt"), QStringLiteral("1"), QStringLiteral("02/02/2024 09:00:00"));
    namesake[2] = 7;
    writeJournal({fileRow(QStringLiteral("/mac/a/Docs/x.txt"), QStringLiteral("1"), QStringLiteral("01/31/2024 10:00:00")),
                  fileRow(QStringLiteral("/mac/a/Docs/deep/z.txt")), namesake,
                  fileRow(QStringLiteral("/mac/a/Docs2/n.txt")),
                  fileRow(QStringLiteral("/mac/a/Docs/never.txt"), QStringLiteral("1"), QStringLiteral("0000/00/00 00:00:00"))});
    ASSERT_TRUE(merge());
    const QString master = folder() + QStringLiteral("/acc.trenc");
    const QVariantMap success{{QStringLiteral("Status"), QStringLiteral("Success")}};
    const auto with = [&success](QVariantMap values) {
        values.insert(success);
        return values;
    };
    const struct
    {
        QString path;
        bool isFile;
        QVariantMap answer;
    } cases[] = {
        {QStringLiteral("/mac/a/Docs/x.txt"), true,
         with({{QStringLiteral("fileSize"), 42}, {QStringLiteral("lastModifiedDate"), QStringLiteral("01/31/2024 10:00:00")}})},
        {QStringLiteral("/mac/a/Other/x.txt"), true,
         with({{QStringLiteral("fileSize"), 7}, {QStringLiteral("lastModifiedDate"), QStringLiteral("02/02/2024 09:00:00")}})},
        // Two files below it, the row never backed up left out, Docs2 not
        // inside Docs.
        {QStringLiteral("/mac/a/Docs"), false, with({{QStringLiteral("fileSize"), 84}, {QStringLiteral("FileCount"), 2}})},
        {QStringLiteral("/mac"), false, with({{QStringLiteral("fileSize"), 3 * 42 + 7}, {QStringLiteral("FileCount"), 4}})},
        {QStringLiteral("/mac/a/Empty"), false, with({{QStringLiteral("fileSize"), 0}, {QStringLiteral("FileCount"), 0}})},
    };
    for (const auto &row : cases) {
        QVariantMap answer = LocalKVDatabaseWrapper::getProperties(master, row.path, row.isFile);
        // Numbers compare as numbers, whatever type the query gave.
        for (const char *key : {"fileSize", "FileCount"})
            if (answer.contains(QLatin1String(key)))
                answer.insert(QLatin1String(key), answer.value(QLatin1String(key)).toLongLong());
        QVariantMap expected = row.answer;
        for (const char *key : {"fileSize", "FileCount"})
            if (expected.contains(QLatin1String(key)))
                expected.insert(QLatin1String(key), expected.value(QLatin1String(key)).toLongLong());
        EXPECT_EQ(answer, expected) << row.path.toStdString();
    }

    for (const QString &missing : {QStringLiteral("/mac/a/Docs/gone.txt"), QStringLiteral("/mac/a/Docs/never.txt")}) {
        const QVariantMap answer = LocalKVDatabaseWrapper::getProperties(master, missing, true);
        EXPECT_EQ(answer.value(QStringLiteral("Status")).toString(), QStringLiteral("Failure")) << missing.toStdString();
        EXPECT_FALSE(answer.value(QStringLiteral("ErrorMssg")).toString().isEmpty());
    }
    // No master, or a damaged one: the reader's own message, nothing made.
    const QString absent = root.filePath(QStringLiteral("other/acc.trenc"));
    const QString damaged = root.filePath(QStringLiteral("damaged.trenc"));
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, '\x11'));
    file.close();
    for (const QString &path : {absent, damaged}) {
        for (const bool isFile : {true, false}) {
            const QVariantMap answer = LocalKVDatabaseWrapper::getProperties(path, QStringLiteral("/mac/a/Docs"), isFile);
            EXPECT_EQ(answer, (QVariantMap{{QStringLiteral("Status"), QStringLiteral("Failure")},
                                           {QStringLiteral("ErrorMssg"), QStringLiteral("LDB cannot be accessed")}}))
                << path.toStdString() << isFile;
        }
    }
    EXPECT_FALSE(QFile::exists(absent));
}

// A database of the older name takes the current one when the folder is
// initialized, rows and all, and the destination's index names it so; a
// database under the current name is never replaced by the older one.
TEST_F(LocalBackupDatabase, AnOlderNamedDatabaseTakesTheCurrentNameAndNeverReplacesOne)
{
    const QString computerFolder = root.filePath(QStringLiteral("drive/KavoraLocal/acc/LDBNEW/mac/"));
    const QString index = root.filePath(QStringLiteral("drive/KavoraLocal/acc/dbpaths.xml"));
    {
        LocalKVDatabaseWrapper older;
        ASSERT_TRUE(older.initializeDatabaseAtPath(computerFolder, QStringLiteral("acc_Dedup"), true));
    }
    ASSERT_TRUE(QFile::exists(computerFolder + QStringLiteral("acc_Dedup.trenc")));
    root.writeFile(QStringLiteral("drive/KavoraLocal/acc/dbpaths.xml"),
                   "<dbpaths>\n<dbpathinfo serverroot=\"mac\" deviceid=\"d\" dbpath=\"/LDBNEW/mac/acc_Dedup.trenc\" nickname=\"n\"/>\n"
                   "</dbpaths>\n");
    const QByteArray olderBytes = TestFiles::readOrMissing(computerFolder + QStringLiteral("acc_Dedup.trenc"));

    LocalKVDatabaseWrapper current;
    ASSERT_TRUE(current.initializeDatabaseAtPath(computerFolder, kUser, true));
    EXPECT_FALSE(QFile::exists(computerFolder + QStringLiteral("acc_Dedup.trenc")));
    EXPECT_EQ(TestFiles::readOrMissing(computerFolder + QStringLiteral("acc.trenc")), olderBytes);
    const QByteArray rewritten = TestFiles::readOrMissing(index);
    EXPECT_FALSE(rewritten.contains("_Dedup.trenc")) << rewritten.toStdString();
    EXPECT_TRUE(rewritten.contains("dbpath=\"/LDBNEW/mac/acc.trenc\"")) << rewritten.toStdString();

    // Both names there: the current database stays, the older one too.
    root.writeFile(QStringLiteral("drive/KavoraLocal/acc/LDBNEW/mac/acc_Dedup.trenc"), "an older copy");
    const QByteArray currentBytes = TestFiles::readOrMissing(computerFolder + QStringLiteral("acc.trenc"));
    ASSERT_TRUE(current.initializeDatabaseAtPath(computerFolder, kUser, true));
    EXPECT_EQ(TestFiles::readOrMissing(computerFolder + QStringLiteral("acc.trenc")), currentBytes);
    EXPECT_EQ(TestFiles::readOrMissing(computerFolder + QStringLiteral("acc_Dedup.trenc")), QByteArray("an older copy"));
}

// A journal's delete rows take a file, or a folder with all below it, out
// of the master when merged; a path asked scrambled is stored scrambled.
TEST_F(LocalBackupDatabase, DeleteRowsOfAJournalTakeFilesAndFoldersOut)
{
    writeJournal({fileRow(QStringLiteral("/mac/home/a/keep.txt")), fileRow(QStringLiteral("/mac/home/a/gone.txt")),
                  fileRow(QStringLiteral("/mac/home/a/Old/one.txt")), fileRow(QStringLiteral("/mac/home/a/Old/deep/two.txt"))});
    ASSERT_TRUE(merge());
    LocalKVDatabaseWrapper journal;
    QString error;
    ASSERT_TRUE(journal.initializeDatabaseAtPath(folder(), kUser, false, &error)) << error.toStdString();
    EXPECT_TRUE(journal.deleteRecord(QStringLiteral("/mac/home/a/gone.txt"), false, &error)) << error.toStdString();
    EXPECT_TRUE(journal.deleteRecord(QStringLiteral("/mac/home/a/Old/"), false, &error)) << error.toStdString();
    EXPECT_FALSE(journal.deleteRecord(QString(), false, &error));
    journal.unInitializeDatabase();
    ASSERT_TRUE(merge());
    EXPECT_EQ(masterFiles().keys(), QStringList{QStringLiteral("/mac/home/a/keep.txt")});

    LocalKVDatabaseWrapper scrambled;
    ASSERT_TRUE(scrambled.initializeDatabaseAtPath(folder(), kUser, false, &error)) << error.toStdString();
    const QString open = scrambled.tempFilePath();
    ASSERT_TRUE(scrambled.deleteRecord(QStringLiteral("/mac/it's here.txt"), true, &error)) << error.toStdString();
    scrambled.closeDatabase();
    SqlDatabase stored;
    ASSERT_TRUE(stored.open(open, nullptr, KVDatabaseKey::databaseKey()));
    EXPECT_EQ(stored.scalar(QStringLiteral("SELECT FILEPATH FROM FILE_TABLE_TEMP")).toString(),
              LocalKVDatabaseWrapper::encryptPath(QStringLiteral("/mac/it's here.txt")));
    EXPECT_EQ(stored.scalar(QStringLiteral("SELECT OPERATION_TYPE FROM FILE_TABLE_TEMP")).toString(), QStringLiteral("DELETE"));
}

// Scrambling keeps the length, the apostrophe, slashes and backslashes and
// never makes one of those three or a surrogate; unscrambling gives the
// text back, at both ends of the moved range too.
TEST(LocalPathScrambler, ScramblingIsUndoneAndKeepsItsThreeCharacters)
{
    const QString cases[] = {QStringLiteral("/Users/a/it's \\ here.txt"), QStringLiteral("Ünïcødé/фото №1"),
                             QString(QChar(0xD7FF)) + QChar(0x20) + QChar(0x26) + QChar(0x28) + QChar(0x5B),
                             QStringLiteral("emoji \U0001F600 and\ttab"), QString()};
    for (const QString &text : cases) {
        SCOPED_TRACE(text.toStdString());
        const QString stored = LocalKVDatabaseWrapper::encryptPath(text);
        EXPECT_EQ(stored.size(), text.size());
        EXPECT_EQ(LocalKVDatabaseWrapper::decryptPath(stored), text);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            const bool kept = c == u'\'' || c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.isSurrogate();
            EXPECT_EQ(stored.at(i) == c, kept) << "at " << i;
            if (!kept) {
                EXPECT_FALSE(stored.at(i) == u'\'' || stored.at(i) == u'/' || stored.at(i) == u'\\' || stored.at(i).isSurrogate());
            }
        }
    }
    EXPECT_NE(LocalKVDatabaseWrapper::encryptPath(QStringLiteral("abc")), QStringLiteral("abc"));
}

// Everything below a folder, files first, then the folders; a folder whose
// name only begins like it, or a pattern character in a name, matches
// nothing else. A file is found by its path. (The drive's tables compare
// names without case, as their format fixes.)
TEST_F(LocalBackupDatabase, AllFilesInsideAFolderAndWhetherAFileIsOnTheDrive)
{
    writeJournal({fileRow(QStringLiteral("/mac/a/Docs/x.txt")), fileRow(QStringLiteral("/mac/a/Docs/deep/y.txt")),
                  fileRow(QStringLiteral("/mac/a/DocsOld/z.txt")), fileRow(QStringLiteral("/mac/a/D_cs/under.txt"))});
    ASSERT_TRUE(merge());
    const QString master = folder() + QStringLiteral("/acc.trenc");
    EXPECT_EQ(LocalKVDatabaseWrapper::getAllFilesInside(master, QStringLiteral("/mac/a/Docs")),
              (QStringList{QStringLiteral("/mac/a/Docs/x.txt"), QStringLiteral("/mac/a/Docs/deep/y.txt"),
                           QStringLiteral("/mac/a/Docs/"), QStringLiteral("/mac/a/Docs/deep/")}));
    EXPECT_EQ(LocalKVDatabaseWrapper::getAllFilesInside(master, QStringLiteral("/mac/a/D_cs")),
              (QStringList{QStringLiteral("/mac/a/D_cs/under.txt"), QStringLiteral("/mac/a/D_cs/")}));
    EXPECT_TRUE(LocalKVDatabaseWrapper::getAllFilesInside(master + QStringLiteral(".missing"), QStringLiteral("/")).isEmpty());

    const struct
    {
        const char *path;
        bool found;
    } cases[] = {{"/mac/a/Docs/x.txt", true}, {"/mac/a/Docs/deep/y.txt", true}, {"/mac/a/Docs/y.txt", false}, {"/mac/a/Docs", false}, {"/mac/a/D%cs/under.txt", false}, {"", false}};
    for (const auto &entry : cases)
        EXPECT_EQ(LocalKVDatabaseWrapper::doesFileExistOnPortable(master, QLatin1String(entry.path)), entry.found) << entry.path;
    EXPECT_FALSE(LocalKVDatabaseWrapper::doesFileExistOnPortable(master + QStringLiteral(".missing"), QStringLiteral("/mac/a/Docs/x.txt")));

    // The folder id stored with a folder's first file; a folder holding
    // only folders, or named like one only in part, has none.
    const struct
    {
        const char *folder;
        QString id;
    } folders[] = {{"/mac/a/Docs", QStringLiteral("/F1")}, {"/mac/a/Docs/deep", QStringLiteral("/F1")},
                   {"/mac/a", QString()}, {"/mac/a/Doc", QString()}, {"/mac/a/D%cs", QString()}};
    for (const auto &entry : folders)
        EXPECT_EQ(LocalKVDatabaseWrapper::searchTimeMachineFolderForPath(master, QLatin1String(entry.folder)), entry.id) << entry.folder;
    EXPECT_TRUE(LocalKVDatabaseWrapper::searchTimeMachineFolderForPath(master + QStringLiteral(".missing"), QStringLiteral("/mac/a/Docs")).isEmpty());
}

// The row-by-row search: a star is any text, every other character stands
// for itself (a "_" or "%" in the pattern matches only that character), the
// whole name must match, letter case aside, and only files below the folder
// asked are read, by path; at the end the search answers "No Records".
TEST_F(LocalBackupDatabase, TheRowByRowSearchMatchesWholeNamesBelowAFolder)
{
    writeJournal({fileRow(QStringLiteral("/mac/a/Docs/report.pdf")), fileRow(QStringLiteral("/mac/a/Docs/deep/Old Report.PDF")),
                  fileRow(QStringLiteral("/mac/a/Docs/report.pdf.txt")), fileRow(QStringLiteral("/mac/a/Other/r_1.pdf")),
                  fileRow(QStringLiteral("/mac/a/Other/rx1.pdf")), fileRow(QStringLiteral("/mac/a/Docs/never.pdf"), QStringLiteral("1"),
                                                                          QStringLiteral("0000/00/00 00:00:00"))});
    ASSERT_TRUE(merge());
    LocalKVDatabaseWrapper database;
    QString path;
    EXPECT_FALSE(database.findFirst(QStringLiteral("*"), QStringLiteral("/"), &path, nullptr, nullptr, nullptr, false))
        << "no handle";
    ASSERT_TRUE(database.openDatabaseAtPath(folder(), QStringLiteral("acc.trenc")));
    const auto found = [&](const QString &pattern, const QString &below) {
        QStringList paths;
        QString date, size, why;
        bool isFolder = true;
        for (bool more = database.findFirst(pattern, below, &path, &date, &size, &isFolder, false, &why); more;
             more = database.findNext(pattern, below, &path, &date, &size, &isFolder, false, &why)) {
            EXPECT_EQ(database.currentSearchRecord().value(QStringLiteral("FileName")).toString(), path);
            EXPECT_EQ(size, QStringLiteral("42"));
            EXPECT_FALSE(isFolder);
            paths << path;
        }
        EXPECT_EQ(why, QStringLiteral("No Records"));
        return paths;
    };
    const struct
    {
        const char *pattern;
        const char *below;
        QStringList paths;
    } cases[] = {
        {"*.pdf", "/", {"/mac/a/Docs/report.pdf", "/mac/a/Docs/deep/Old Report.PDF", "/mac/a/Other/r_1.pdf", "/mac/a/Other/rx1.pdf"}},
        {"*report*", "/mac/a/Docs", {"/mac/a/Docs/report.pdf", "/mac/a/Docs/report.pdf.txt", "/mac/a/Docs/deep/Old Report.PDF"}},
        {"r_1.pdf", "/", {"/mac/a/Other/r_1.pdf"}},
        {"r%1.pdf", "/", {}},
        {"*.pdf", "/mac/a/Doc", {}},
        {"never*", "/", {}},
    };
    for (const auto &entry : cases)
        EXPECT_EQ(found(QLatin1String(entry.pattern), QLatin1String(entry.below)), entry.paths) << entry.pattern << " below " << entry.below;
    EXPECT_TRUE(database.currentSearchRecord().isEmpty());
}

// Journals begun in one millisecond get names of their own, in the order
// they were begun; two writers' journals open at once are two files whose
// rows all reach the master.
TEST_F(LocalBackupDatabase, JournalsBegunInOneMillisecondGetNamesOfTheirOwnInOrder)
{
    QDir().mkpath(folder());
    const QDateTime stamp = QDateTime::fromMSecsSinceEpoch(1735689600123, Qt::UTC);
    QStringList claimed;
    QString error;
    for (int n = 0; n < 3; ++n)
        claimed << LocalKVDatabaseWrapper::claimJournalName(folder(), LocalKVDatabaseWrapper::kNoWifiIndex, stamp, &error);
    EXPECT_EQ(claimed.first(), folder() + QStringLiteral("/2025-01-01 00-00-00-123 +0000.trt.progress"));
    EXPECT_EQ(claimed.at(1), LocalKVDatabaseWrapper::journalName(folder(), LocalKVDatabaseWrapper::kNoWifiIndex, stamp.addMSecs(1)));
    QStringList sorted = claimed;
    sorted.sort();
    EXPECT_EQ(sorted, claimed) << "the names keep the order of their beginning";
    EXPECT_EQ(QSet<QString>(claimed.cbegin(), claimed.cend()).size(), 3);
    EXPECT_EQ(LocalKVDatabaseWrapper::journalName(folder(), 3, stamp),
              folder() + QStringLiteral("/2025-01-01 00-00-00-123 +0000.trt.wifi_3.progress"));
    for (const QString &path : claimed)
        QFile::remove(path);

    // Begun one right after the other, within a millisecond most times.
    std::vector<std::unique_ptr<LocalKVDatabaseWrapper>> writers;
    QStringList paths;
    for (int n = 0; n < 20; ++n) {
        writers.push_back(std::make_unique<LocalKVDatabaseWrapper>());
        ASSERT_TRUE(writers.back()->initializeDatabaseAtPath(folder(), kUser, false, &error)) << error.toStdString();
        ASSERT_TRUE(writers.back()->insertRecord(fileRow(QStringLiteral("/mac/f%1.txt").arg(n)), &error)) << error.toStdString();
        paths << writers.back()->tempFilePath();
    }
    EXPECT_EQ(QSet<QString>(paths.cbegin(), paths.cend()).size(), 20);
    for (auto &journal : writers)
        journal->unInitializeDatabase();
    ASSERT_TRUE(merge());
    EXPECT_EQ(masterFiles().size(), 20) << "no journal took another's place";
}

// A backup's direct writes into a folder that holds only the older name
// go on in that database (now under its current name), never into a new
// empty one beside it.
TEST_F(LocalBackupDatabase, DirectWritesGoOnInADatabaseOfTheOlderName)
{
    writeJournal({fileRow(QStringLiteral("/mac/first.txt"))});
    ASSERT_TRUE(merge());
    ASSERT_TRUE(QFile::rename(folder() + QStringLiteral("/acc.trenc"), folder() + QStringLiteral("/acc_Dedup.trenc")));
    LocalKVDatabaseWrapper writer;
    QString error;
    ASSERT_TRUE(writer.updateMasterDatabaseTable(folder(), kUser, QVariantList{QVariant(fileRow(QStringLiteral("/mac/second.txt")))},
                                                 QStringLiteral("Insert"), &error))
        << error.toStdString();
    EXPECT_FALSE(QFile::exists(folder() + QStringLiteral("/acc_Dedup.trenc")));
    EXPECT_EQ(masterFiles().keys(), (QStringList{QStringLiteral("/mac/first.txt"), QStringLiteral("/mac/second.txt")}));
}

// A re-index writes the drive's new database in one transaction: nothing of
// it is seen until it is concluded, and a rebuild given up half way (its
// handle closed first) leaves no table or row. The file table is the
// account's kind: a deduplicated account keeps a checksum in place of the
// hash.
TEST_F(LocalBackupDatabase, AReIndexIsSeenWholeOnceConcludedAndNotAtAllBefore)
{
    const QString rebuilt = QStringLiteral("acc_reindex");
    const QString path = folder() + QStringLiteral("/acc_reindex.trenc");
    const auto tables = [&] {
        SqlDatabase reader;
        EXPECT_TRUE(reader.open(path, nullptr, KVDatabaseKey::databaseKey()));
        return QStringList{reader.tableExists(QStringLiteral("trfolder")) ? QStringLiteral("trfolder") : QString(),
                           reader.tableExists(QStringLiteral("trfile")) ? QStringLiteral("trfile") : QString()}
            .join(QLatin1Char(' '))
            .trimmed();
    };
    const struct {
        bool dedup;
        bool concluded;
        QString hashColumn;
    } cases[] = {{false, true, QStringLiteral("HASH_VALUE")}, {true, true, QStringLiteral("CHECKSUM")}, {false, false, QString()}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "dedup " << c.dedup << ", concluded " << c.concluded);
        QFile::remove(path);
        LocalKVDatabaseWrapper database;
        database.setIsDedupServer(c.dedup);
        QVariantList records;
        for (const QString &file : {QStringLiteral("/mac/home/a/x.txt"), QStringLiteral("/mac/home/a/b/y.txt")}) {
            QVariantList record = fileRow(file);
            if (c.dedup)
                record.insert(1, QStringLiteral("sum-") + file.section(QLatin1Char('/'), -1));
            records.append(QVariant(record));
        }
        QString error;
        ASSERT_TRUE(database.initializeReIndex(folder(), rebuilt, &error)) << error.toStdString();
        ASSERT_TRUE(database.addReIndexRecords(records, &error)) << error.toStdString();
        EXPECT_EQ(tables(), QString()) << "a rebuild under way is seen";
        if (!c.concluded) {
            database.closeDatabase();
            EXPECT_EQ(tables(), QString());
            EXPECT_FALSE(database.concludeReIndex(&error));
            continue;
        }
        ASSERT_TRUE(database.concludeReIndex(&error)) << error.toStdString();
        EXPECT_FALSE(database.addReIndexRecords(records, &error)) << "rows after the rebuild was concluded";

        SqlDatabase master;
        ASSERT_TRUE(master.open(path, nullptr, KVDatabaseKey::databaseKey()));
        EXPECT_EQ(master.query(QStringLiteral("SELECT NAME FROM trfolder ORDER BY NAME")),
                  (QList<QVariantList>{{QStringLiteral("'/'")}, {QStringLiteral("'/mac/'")}, {QStringLiteral("'/mac/home/'")},
                                       {QStringLiteral("'/mac/home/a/'")}, {QStringLiteral("'/mac/home/a/b/'")}}));
        EXPECT_EQ(master.query(QStringLiteral("SELECT NAME, %1 FROM trfile ORDER BY NAME").arg(c.hashColumn)),
                  (QList<QVariantList>{{QStringLiteral("'x.txt'"), c.dedup ? QStringLiteral("sum-x.txt") : LocalKVDatabaseWrapper::kHashPlaceholder},
                                       {QStringLiteral("'y.txt'"), c.dedup ? QStringLiteral("sum-y.txt") : LocalKVDatabaseWrapper::kHashPlaceholder}}));
    }
}
