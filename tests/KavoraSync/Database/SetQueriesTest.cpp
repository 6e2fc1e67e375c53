#include "tests/KavoraSync/Database/SyncDatabaseTestSupport.h"

#include "KavoraSync/Database/DataBaseWrapper.h"
#include "KavoraSync/Database/KVDatabaseWrapper.h"
#include "KavoraSync/Database/SyncSetQueries.h"

#include "CommonSources/SqlDatabase/SqlDatabase.h"

#include <QDir>
#include <QFile>

using kavora::sync::DataBaseWrapper;

namespace {

QVariantList row(const QString &path, const QString &backup, const QString &restore, qint64 size = 10,
                 const QString &refId = "NA", const QString &checksum = "NA")
{
    return {path, "2024-03-01 10:00:00 +0000", size, "NA", "NA", 0, checksum, "NA", backup, restore, refId};
}

} // namespace

using SetQueries = SyncDatabaseTest;

TEST_F(SetQueries, StatusQuestionsOfOnePath)
{
    writeMaster(mFolder, mUser, {row("/up", "1", "1", 10, "R1"), row("/out", "2", "1"), row("/na", "NA", "NA"),
                                 row("/down", "1", "0", 10, "R2", "CHK")});
    struct Case
    {
        QString path;
        int mismatch;
        bool backup;
        bool restore;
    };
    const QList<Case> cases = {{"/up", 1, true, true}, {"/out", 2, true, true}, {"/na", 0, false, false},
                               {"/missing", 2, false, false}};
    DataBaseWrapper facade;
    for (const Case &c : cases) {
        EXPECT_EQ(facade.getBackupStatusForFileDuringLMDMismatch(c.path, mFolder, mUser), c.mismatch) << c.path.toStdString();
        EXPECT_EQ(facade.getBackupStatusForFile(c.path, mFolder, mUser), c.backup) << c.path.toStdString();
        EXPECT_EQ(facade.getRestoreStatusForFile(c.path, mFolder, mUser), c.restore) << c.path.toStdString();
    }
    EXPECT_TRUE(facade.getBackupStatusAndRef_idForFile("/missing", mFolder, mUser).isEmpty());
    EXPECT_EQ(facade.getBackupStatusAndRef_idForFile("/up", mFolder, mUser),
              (QVariantMap{{"backupStatus", "1"}, {"ref_id", "R1"}}));
    // Only rows waiting for download answer the reference-id question.
    EXPECT_EQ(facade.getFileNameForGivenReferenceID("R2", mFolder, mUser), "/down");
    EXPECT_EQ(facade.getFileNameForGivenReferenceID("R1", mFolder, mUser), "");
    EXPECT_EQ(facade.queryFilePathforRefID("R1", mFolder, mUser), "/up");
    EXPECT_EQ(facade.getFileNameForGivenChecksum("CHK", mFolder, mUser), "/down");
}

TEST_F(SetQueries, ListsTotalsAndHandOver)
{
    FakeSyncCycle cycle(mRoot.filePath("sync"), mUser);
    writeMaster(mFolder, mUser, {row("/a", "0", "1", 100), row("/b", "0", "0", 50), row("/c", "1", "0", 7),
                                 row("/d", "2", "1"), row("/e", "1", "1", 3)});
    DataBaseWrapper facade;
    double total = -1;
    QStringList up = facade.SlectAllFilesTobackupFrom(mFolder, mUser, &total);
    up.sort();
    EXPECT_EQ(up, (QStringList{"/a", "/b"}));
    EXPECT_EQ(total, 150);
    EXPECT_EQ(facade.SelectAllFilesToRestore(mFolder, mUser, &total).size(), 2);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(facade.SelectAllFilesInSSync(mFolder, mUser, &total), QStringList{"/d"});
    EXPECT_EQ(facade.SlectAllBackedUpFilesFrom(mFolder, mUser, &total).size(), 2);
    EXPECT_EQ(total, 10);
    EXPECT_EQ(facade.SelectAllFilesTobackupAndRestoreFrom(mFolder, mUser).size(), 3);
    EXPECT_EQ(facade.selectAllFileswhichAreNotInsync(mFolder, mUser), QStringList{"/b"});
    EXPECT_EQ(facade.getFileshavingBackupStatusOneAndRestoreStatusZero(mFolder, mUser),
              (QVariantList{QVariantMap{{"/c", "7"}}}));
    EXPECT_EQ(facade.numberOfFilesToBackup(mFolder, mUser), 2);
    facade.TotalCountAndSizeBackup(mFolder, mUser);
    EXPECT_EQ(cycle.totalBackupCount, 2);
    EXPECT_EQ(cycle.totalBackupSize, 150);
    EXPECT_TRUE(cycle.queriedForBackup);
}

TEST_F(SetQueries, LongListsPauseAtTheirCounterMarks)
{
    QList<QVariantList> rows;
    for (int i = 0; i < 250; ++i)
        rows.append(row(QStringLiteral("/f%1").arg(i), "0", "1"));
    writeMaster(mFolder, mUser, rows);
    double total = 0;
    mPauses.clear();
    DataBaseWrapper().SlectAllFilesTobackupFrom(mFolder, mUser, &total);
    EXPECT_EQ(mPauses.count(0.1), 2);
}

TEST_F(SetQueries, FolderPrefixIsTakenLiterally)
{
    writeMaster(mFolder, mUser, {row("/it's 50%_x/a", "0", "1"), row("/it's 50%_x/b", "1", "1"),
                                 row("/its 50%ax/c", "1", "1"), row("/IT'S 50%_X/d", "1", "1")});
    DataBaseWrapper facade;
    facade.updateAsSelectiveSyncPartFor("/it's 50%_x/", mFolder, mUser);
    const QMap<QString, QVariantMap> rows = masterRows(mFolder, mUser);
    EXPECT_EQ(rows.value("/it's 50%_x/a").value("BACKUP_STATUS").toString(), "2");
    EXPECT_EQ(rows.value("/it's 50%_x/b").value("BACKUP_STATUS").toString(), "2");
    EXPECT_EQ(rows.value("/its 50%ax/c").value("BACKUP_STATUS").toString(), "1");
    EXPECT_EQ(rows.value("/IT'S 50%_X/d").value("BACKUP_STATUS").toString(), "1");
    EXPECT_EQ(facade.getBackedUpFilesFromtheFolder("/its", mFolder, mUser), QStringList{"/its 50%ax/c"});
    EXPECT_FALSE(facade.doesFolderContainsNonBackedUpFiles("/its 50%ax/", mFolder, mUser));
}

TEST_F(SetQueries, MissingMasterGivesEmptyResultsAndError)
{
    QString error;
    double total = 5;
    EXPECT_TRUE(SyncSetQueries::SelectAllFilesTobackupFrom(mFolder, mUser, &total, &error).isEmpty());
    EXPECT_EQ(total, 0);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(SyncSetQueries::queryBackupStatusForFileDuringLmdMismatch("/x", mFolder, mUser), 2);
}

// A listing holds one connection for its questions; the rebuild removes the
// master and makes it anew meanwhile, and a shared connection must then read
// the new file, not the removed one it still holds.
TEST_F(SetQueries, SharedConnectionReadsTheMasterThatIsThereNow)
{
    writeMaster(mFolder, mUser, {row("/a", "1", "1", 10, "R1")});
    writeMaster(mFolder, "other", {row("/a", "1", "1", 10, "OTHER")});
    const QString master = KVDatabaseWrapper::masterPath(mFolder, mUser);
    const auto removeMaster = [&] {
        for (const QString &suffix : {"", "-wal", "-shm"})
            QFile::remove(master + suffix);
    };
    const auto refOf = [&](const QString &user) {
        return SyncSetQueries::querySyncStateForFile("/a", mFolder, user).value("ref_id").toString();
    };
    {
        const SyncSetQueries::SharedConnection shared(mFolder, mUser);
        EXPECT_EQ(refOf(mUser), "R1");
        {
            // A walk within a tick makes one of its own.
            const SyncSetQueries::SharedConnection inner(mFolder, mUser);
            EXPECT_EQ(refOf(mUser), "R1");
        }
        // Another master is not read through the shared connection.
        EXPECT_EQ(refOf("other"), "OTHER");
        removeMaster();
        EXPECT_EQ(refOf(mUser), "");
        writeMaster(mFolder, mUser, {row("/a", "1", "1", 10, "R2")});
        EXPECT_EQ(refOf(mUser), "R2");
        removeMaster();
        writeMaster(mFolder, mUser, {row("/a", "1", "1", 10, "R3")});
        EXPECT_EQ(refOf(mUser), "R3");
    }
    // Without one, each question opens the master itself.
    EXPECT_EQ(refOf(mUser), "R3");
}

// A second computer's first listing asks of every path before the first
// merge has made the table of files. Whatever the connection learnt of the
// missing table must end with the table's making (by another connection)
// and with a master made anew in its place.
TEST_F(SetQueries, AMasterWithoutItsTableAnswersNoRowUntilTheTableComes)
{
    const QString master = KVDatabaseWrapper::masterPath(mFolder, mUser);
    QDir().mkpath(mFolder);
    const auto withoutTable = [&] {
        for (const QString &suffix : {"", "-wal", "-shm"})
            QFile::remove(master + suffix);
        SqlDatabase other;
        ASSERT_TRUE(other.open(master));
        ASSERT_TRUE(other.exec(QStringLiteral("CREATE TABLE SIDE(X)")));
    };
    const auto stateOf = [&](const QString &path) { return SyncSetQueries::querySyncStateForFile(path, mFolder, mUser); };
    enum class Step { TableMadeByAnother, MasterMadeAnew, TableMadeInTheNewFile };
    struct Case
    {
        const char *what;
        Step step;
    };
    const QList<Case> cases = {{"the table made by another connection", Step::TableMadeByAnother},
                               {"a master made anew with its table", Step::MasterMadeAnew},
                               {"the table made in a master made anew without it", Step::TableMadeInTheNewFile}};
    for (const Case &c : cases) {
        withoutTable();
        const SyncSetQueries::SharedConnection shared(mFolder, mUser);
        for (int ask = 0; ask < 3; ++ask)
            EXPECT_TRUE(stateOf("/a").isEmpty()) << c.what;
        switch (c.step) {
        case Step::TableMadeByAnother:
            writeMaster(mFolder, mUser, {row("/a", "1", "1", 10, "R1")});
            break;
        case Step::MasterMadeAnew:
            for (const QString &suffix : {"", "-wal", "-shm"})
                QFile::remove(master + suffix);
            writeMaster(mFolder, mUser, {row("/a", "1", "1", 10, "R1")});
            break;
        case Step::TableMadeInTheNewFile:
            withoutTable();
            EXPECT_TRUE(stateOf("/a").isEmpty()) << c.what;
            writeMaster(mFolder, mUser, {row("/a", "1", "1", 10, "R1")});
            break;
        }
        EXPECT_EQ(stateOf("/a").value("ref_id").toString(), "R1") << c.what;
        EXPECT_TRUE(stateOf("/b").isEmpty()) << c.what;
    }
}

TEST_F(SetQueries, AfterUnInitializeTheFacadeAnswersEmpty)
{
    writeMaster(mFolder, mUser, {row("/a", "0", "1")});
    DataBaseWrapper facade;
    facade.unInitializeDatabase();
    double total = 0;
    EXPECT_TRUE(facade.SlectAllFilesTobackupFrom(mFolder, mUser, &total).isEmpty());
    EXPECT_FALSE(facade.insert(journalRecord("/x")));
    EXPECT_EQ(facade.queryFilePathforRefID("NA", mFolder, mUser), "/a");
}

TEST_F(SetQueries, FolderSizeAndUsedQuota)
{
    writeMaster(mFolder, mUser, {row("/Photos", "1", "1", 0), row("/Photos/a.jpg", "1", "1", 100),
                                 row("/Photos/x/b.jpg", "1", "1", 50), row("/Photos2/c.jpg", "1", "1", 7)});
    KVDatabaseWrapper layer;
    qint64 count = 0;
    EXPECT_EQ(layer.getFolderSize(mFolder + "/", "/Photos", &count, mUser, false), 150);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(layer.getFolderSize(mFolder, "/Nothing", &count, mUser, false), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(layer.usedQuotaForUser(QVariant(), mFolder, mUser, QString(), false), 157);
    EXPECT_EQ(layer.usedQuotaForUser(QVariant(), mFolder, "nobody", QString(), false), 0);
}

TEST_F(SetQueries, PathFormsOfOtherDatabases)
{
    EXPECT_EQ(DataBaseWrapper::ldbWindowsPathWithString("/Users/me/it's.txt", true), "\\\\Users\\me\\it''s.txt");
    EXPECT_EQ(DataBaseWrapper::ldbWindowsPathWithString("a/b", false), "\\a\\b");
    EXPECT_EQ(DataBaseWrapper::ldbMacPathForString("\\\\Users\\me\\a.txt"), "Users/me/a.txt");
    EXPECT_EQ(DataBaseWrapper::ldbMacPathForString("\\a"), "");
    EXPECT_EQ(DataBaseWrapper::ldbMacPathForString(QString()), "");
}
