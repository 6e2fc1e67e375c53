// The local-backup facade: its wrapped reader's life, and the numbered list
// files of the files to back up and backed up, read from a real master.
#include "KavoraDaemon/LocalDatabase/DataBaseWrapper.h"
#include "KavoraDaemon/FileDatabase/KVDatabaseKey.h"
#include "KavoraDaemon/LocalDatabase/LocalKVDatabaseWrapper.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using kavora::daemon::DataBaseWrapper;

namespace {

// Has to agree with the "acc" written out in folder() and in the "acc.trenc" that runSql opens.
const QString kFacadeUser = QStringLiteral("acc");

// The size of 10 is what the size totals further down are built from. No backup mark is set here,
// and a row written this way counts as backed up until a test changes it with runSql.
QVariantList facadeFileRecord(const QString &path)
{
    return {path, QStringLiteral("2024/01/31 10:00:00"), 10, QStringLiteral("NA"), QStringLiteral("NA"), false,
            QStringLiteral("NA"), QStringLiteral("NA"), QStringLiteral("1"), QStringLiteral("F1"), QStringLiteral("mac"),
            QStringLiteral("enc")};
}

// Both folders are derived from mCase, so switching the case moves the master and the list files
// together, and a table's cases never see each other's rows or numbered files.
class LocalFacade : public ::testing::Test
{
protected:
    QString folder() const { return root.filePath(QStringLiteral("drive/%1/KavoraLocal/acc/LDB").arg(mCase)); }
    QString setFolder() const { return root.filePath(QStringLiteral("sets/%1").arg(mCase)); }

    // A case of a table gets a destination and a set folder of its own.
    void startCase(const QString &name)
    {
        // Set first because setFolder() reads it. Just the set folder is made here; the
        // destination is left to the code that writes the master.
        mCase = name;
        ASSERT_TRUE(QDir().mkpath(setFolder()));
    }

    void SetUp() override { startCase(QStringLiteral("one")); }

    // count files "/mac/d/f<n>.txt" written straight into the master.
    void writeMaster(int count)
    {
        QVariantList records;
        // Five digits with leading zeros make path order equal number order; without them "f10"
        // would sort before "f2" and the order checks would fail.
        for (int n = 0; n < count; ++n)
            records << QVariant(facadeFileRecord(QStringLiteral("/mac/d/f%1.txt").arg(n, 5, 10, QLatin1Char('0'))));
        LocalKVDatabaseWrapper writer;
        QString error;
        ASSERT_TRUE(writer.updateMasterDatabaseTable(folder(), kFacadeUser, records, QStringLiteral("Insert"), &error))
            << error.toStdString();
    }

    // Changes rows behind the facade's back, to give them marks that writeMaster does not. The
    // master is encrypted, so it opens only with the database key. A failed ASSERT in this helper
    // leaves the helper, not the calling test.
    void runSql(const QString &statement, const QVariantList &values = {})
    {
        SqlDatabase master;
        ASSERT_TRUE(master.open(folder() + QStringLiteral("/acc.trenc"), nullptr, KVDatabaseKey::databaseKey()));
        QString error;
        ASSERT_TRUE(master.exec(statement, values, &error)) << error.toStdString();
    }

    // The lines of list file n, or nothing with *exists false.
    QStringList listFile(qint64 n, bool *exists) const
    {
        QFile file(QDir(setFolder()).filePath(QStringLiteral("%1.txt").arg(n)));
        *exists = file.open(QIODevice::ReadOnly);
        const QByteArray text = file.readAll();
        if (!text.isEmpty())
            EXPECT_TRUE(text.endsWith('\n')) << "every line ends with its newline";
        // Splitting "a\nb\n" gives "a", "b" and an empty piece, which is dropped. An empty text
        // splits into one empty piece, so the same step leaves no lines at all.
        QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
        lines.removeLast();
        return lines;
    }

    TempRoot root;
    QString mCase;
};

} // namespace

TEST_F(LocalFacade, FileSetsAreCutIntoFullChunksAndOneMoreFileForTheRest)
{
    // The position in lines is the file's number and the value its line count. The number of files
    // is files / 1000 + 1: 1000 paths fill 0.txt and still get an empty 1.txt, and no paths at all
    // get an empty 0.txt.
    struct Case { int files; QList<qsizetype> lines; };
    const Case cases[] = {
        {0, {0}},
        {999, {999}},
        {1000, {1000, 0}},
        {2000, {1000, 1000, 0}},
        {2500, {1000, 1000, 500}},
    };
    for (const Case &c : cases) {
        startCase(QString::number(c.files));
        writeMaster(c.files);
        // In this master 0 means still to be backed up, unlike the online file database, where 0
        // marks a file as done.
        runSql(QStringLiteral("UPDATE trfile SET BACKUP_STATUS = 0"));
        // A new facade for each case, since file numbers go on from call to call within one
        // facade.
        DataBaseWrapper facade;
        facade.setFileSetFolder(setFolder());
        ASSERT_TRUE(facade.generateBackupFileSetFor(folder(), kFacadeUser)) << c.files;
        EXPECT_EQ(facade.backupsetFileCount(), c.lines.size()) << c.files;
        QStringList all;
        for (qsizetype n = 0; n < c.lines.size(); ++n) {
            bool exists = false;
            const QStringList lines = listFile(n, &exists);
            EXPECT_TRUE(exists) << c.files << " file " << n;
            EXPECT_EQ(lines.size(), c.lines.at(n)) << c.files << " file " << n;
            all << lines;
        }
        bool exists = true;
        listFile(c.lines.size(), &exists);
        EXPECT_FALSE(exists) << c.files << ": no file after the last";
        // Has to hold before the loop below, which indexes the collected lines by file number.
        ASSERT_EQ(all.size(), c.files);
        for (int n = 0; n < c.files; ++n)
            ASSERT_EQ(all.at(n), QStringLiteral("/mac/d/f%1.txt").arg(n, 5, 10, QLatin1Char('0'))) << "in path order";
    }
}

TEST_F(LocalFacade, TheBackedUpSetTakesTenThousandAFileAndNumbersGoOnFromTheLastCall)
{
    // The rows keep the state they were written in, which counts as backed up. The first call
    // therefore writes just an empty 0.txt, and the second goes on with 1.txt (10000 lines) and
    // 2.txt (500). The file count covers both calls.
    writeMaster(10500);
    DataBaseWrapper facade;
    facade.setFileSetFolder(setFolder());
    ASSERT_TRUE(facade.generateBackupFileSetFor(folder(), kFacadeUser));
    ASSERT_EQ(facade.backupsetFileCount(), 1) << "nothing to back up: one empty file";
    ASSERT_TRUE(facade.generateBackedupFilesetFor(folder(), kFacadeUser));
    EXPECT_EQ(facade.backupsetFileCount(), 3);
    bool exists = false;
    EXPECT_TRUE(listFile(0, &exists).isEmpty());
    EXPECT_EQ(listFile(1, &exists).size(), 10000);
    EXPECT_EQ(listFile(2, &exists).size(), 500);
}

// Which rows go to which set: a row the backup has marked done goes to the
// backed-up set, unless its date says it was never backed up.
TEST_F(LocalFacade, EachRowGoesToTheSetItsMarksSay)
{
    writeMaster(4);
    // Names are stored with single quotes around them, so the value to match needs them too; a
    // bare f00001.txt would match no row and the update would change nothing.
    runSql(QStringLiteral("UPDATE trfile SET BACKUP_STATUS = 0 WHERE NAME = ?"), {QStringLiteral("'f00001.txt'")});
    // This row keeps its done mark; the zero date alone moves it to the files still to be backed
    // up.
    runSql(QStringLiteral("UPDATE trfile SET FILE_LMD = '0000/00/00 00:00:00' WHERE NAME = ?"),
           {QStringLiteral("'f00002.txt'")});
    // A size of its own shows that the totals are summed from the rows: 7 + 10 = 17 for the
    // pending files, 10 + 10 = 20 for the backed-up ones.
    runSql(QStringLiteral("UPDATE trfile SET FILE_SIZE = 7 WHERE NAME = ?"), {QStringLiteral("'f00001.txt'")});
    struct Case { bool backedUp; QStringList files; double size; };
    const Case cases[] = {
        {false, {QStringLiteral("/mac/d/f00001.txt"), QStringLiteral("/mac/d/f00002.txt")}, 17},
        {true, {QStringLiteral("/mac/d/f00000.txt"), QStringLiteral("/mac/d/f00003.txt")}, 20},
    };
    for (const Case &c : cases) {
        QStringList files;
        // Neither expected total is -1, so a read that leaves the size unset fails the comparison.
        double size = -1;
        QString error;
        const bool read = c.backedUp ? LocalKVDatabaseWrapper::SlectAllBackedUpFilesFrom(folder(), kFacadeUser, &files, &size, &error)
                                     : LocalKVDatabaseWrapper::SlectAllFilesTobackupFrom(folder(), kFacadeUser, &files, &size, &error);
        ASSERT_TRUE(read) << error.toStdString();
        EXPECT_EQ(files, c.files) << c.backedUp;
        EXPECT_EQ(size, c.size) << c.backedUp;
    }
    QStringList files;
    QString error;
    // The size may be left out by passing null.
    EXPECT_FALSE(LocalKVDatabaseWrapper::SlectAllBackedUpFilesFrom(folder(), QStringLiteral("other"), &files, nullptr, &error))
        << "a missing master is an error, not an empty set";
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(LocalFacade, NoFolderForTheSetsWritesNothing)
{
    // With a readable master in place, the set folder is the only reason left for the calls to
    // fail.
    writeMaster(3);
    DataBaseWrapper facade;
    EXPECT_FALSE(facade.generateBackedupFilesetFor(folder(), kFacadeUser));
    EXPECT_EQ(facade.backupsetFileCount(), 0);
    // A folder that is named but does not exist is refused, not created.
    facade.setFileSetFolder(root.filePath(QStringLiteral("missing")));
    EXPECT_FALSE(facade.generateBackedupFilesetFor(folder(), kFacadeUser));
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("missing/0.txt"))));
}

// Giving the wrapped reader up: uninitialising closes its open journal for
// the next merge, removing deletes it; either way later calls do nothing.
TEST_F(LocalFacade, TheWrappedReadersJournalIsClosedOrRemovedAndTheFacadeHoldsNoneAfter)
{
    struct Case { bool remove; bool closedJournalStays; };
    const Case cases[] = {{false, true}, {true, false}};
    for (const Case &c : cases) {
        startCase(c.remove ? QStringLiteral("remove") : QStringLiteral("close"));
        writeMaster(2);
        DataBaseWrapper facade;
        facade.setFileSetFolder(setFolder());
        ASSERT_NE(facade.databaseInterface(), nullptr);
        QString error;
        ASSERT_TRUE(facade.databaseInterface()->initializeDatabaseAtPath(folder(), kFacadeUser, false, &error)) << error.toStdString();
        // Taken while the reader is still there, because databaseInterface() is null once the
        // facade has given it up.
        const QString open = facade.databaseInterface()->tempFilePath();
        ASSERT_TRUE(facade.databaseInterface()->insertRecord(facadeFileRecord(QStringLiteral("/mac/new.txt")), &error));
        ASSERT_TRUE(QFile::exists(open));
        if (c.remove)
            facade.removeDataBase();
        else
            facade.unInitializeDatabase();
        EXPECT_EQ(facade.databaseInterface(), nullptr);
        EXPECT_FALSE(QFile::exists(open));
        // An open journal carries ".progress" at the end of its name; closing it takes that ending
        // off, and the merge picks it up under the shorter name.
        const QString closed = open.chopped(QStringLiteral(".progress").size());
        EXPECT_EQ(QFile::exists(closed), c.closedJournalStays) << c.remove;
        // The merge is given the folder with a trailing slash, unlike the other calls here. It
        // answers true only if there was a journal to merge.
        EXPECT_EQ(facade.updateMasterDataBase(folder() + QLatin1Char('/'), kFacadeUser), c.closedJournalStays)
            << "the closed journal merges; a removed one left nothing to merge";
        // Fails although the set folder and the master both exist: without its wrapped reader the
        // facade generates no sets and the count stays 0.
        EXPECT_FALSE(facade.generateBackedupFilesetFor(folder(), kFacadeUser));
        EXPECT_EQ(facade.backupsetFileCount(), 0);
        // Giving up a reader that is already gone has to be harmless, in either order of the two
        // calls.
        facade.unInitializeDatabase();
        facade.removeDataBase();
    }
}
