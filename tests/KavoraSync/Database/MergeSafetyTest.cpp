#include "tests/KavoraSync/Database/SyncDatabaseTestSupport.h"

#include "KavoraSync/Database/DataBaseWrapper.h"
#include "KavoraSync/Database/KVDatabaseWrapper.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "KavoraSync/Database/SyncJournalFiles.h"
#include "KavoraSync/Database/SyncTables.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

using kavora::sync::DataBaseWrapper;

namespace {


JournalRow insertRow(const QString &path, qint64 size, const QString &cdp = QStringLiteral("1"))
{
    return {kOperationTypeInsert, journalRecord(path, T1, size, "0", cdp)};
}

QList<JournalRow> manyRows(int count, const QString &prefix)
{
    QList<JournalRow> rows;
    for (int i = 0; i < count; ++i)
        rows.append(insertRow(QStringLiteral("/%1%2").arg(prefix).arg(i), i));
    return rows;
}

// Runs the crash helper and tells whether it died by SIGKILL.
bool runKilledChild(const QStringList &arguments)
{
    QProcess child;
    // Built beside this test program.
    child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/SyncMergeCrashChild"), arguments);
    if (!child.waitForFinished(20000)) {
        ADD_FAILURE() << "helper did not finish: " << child.errorString().toStdString();
        return false;
    }
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardError().toStdString();
    return child.exitStatus() == QProcess::CrashExit;
}

void addFailingTrigger(const QString &folder, const QString &user, const QString &path)
{
    SqlDatabase db;
    ASSERT_TRUE(db.open(KVDatabaseWrapper::masterPath(folder, user)));
    if (!db.tableExists(kMainTable))
        ASSERT_TRUE(db.exec(SyncSchema::kCreateMaster));
    ASSERT_TRUE(db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON FILE_TABLE WHEN NEW.FILEPATH = '%1' "
                                       "BEGIN SELECT RAISE(ABORT, 'disk says no'); END").arg(path)));
}

void dropTrigger(const QString &folder, const QString &user)
{
    SqlDatabase db;
    ASSERT_TRUE(db.open(KVDatabaseWrapper::masterPath(folder, user)));
    ASSERT_TRUE(db.exec(QStringLiteral("DROP TRIGGER refuse")));
}

} // namespace

using MergeSafety = SyncDatabaseTest;

TEST_F(MergeSafety, JournalsMergeInTimeStampOrderWhateverTheirCreationOrder)
{
    // The later stamp is created first, so a folder listing would likely give it first.
    writeNamedJournal(mFolder, "2024-03-01 10-00-00-002.trt", {insertRow("/a", 2)});
    writeNamedJournal(mFolder, "2024-03-01 10-00-00-001.trt", {insertRow("/a", 1)});
    writeNamedJournal(mFolder, "2024-03-01 10-00-00-003.trt", {{kOperationTypeRename, journalRecord("/a", "/b")}});
    DataBaseWrapper facade;
    ASSERT_TRUE(facade.updateMasterDataBase(mFolder, mUser));
    const QMap<QString, QVariantMap> rows = masterRows(mFolder, mUser);
    ASSERT_TRUE(rows.contains("/b"));
    EXPECT_EQ(rows.value("/b").value("FILE_SIZE").toString(), "2");
    EXPECT_FALSE(rows.contains("/a"));
}

TEST_F(MergeSafety, FailedRowRollsBackTheWholeJournalAndKeepsIt)
{
    addFailingTrigger(mFolder, mUser, "/bad");
    const QString first = writeJournal(mFolder, {insertRow("/good", 1), insertRow("/bad", 2)});
    const QString second = writeJournal(mFolder, {insertRow("/later", 3)});
    DataBaseWrapper facade;
    EXPECT_FALSE(facade.updateMasterDataBase(mFolder, mUser));
    EXPECT_TRUE(masterRows(mFolder, mUser).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(first));
    // The later journal waits behind it, so order is kept.
    EXPECT_TRUE(QFileInfo::exists(second));
    EXPECT_TRUE(traced("disk says no"));

    dropTrigger(mFolder, mUser);
    EXPECT_TRUE(facade.updateMasterDataBase(mFolder, mUser));
    EXPECT_EQ(masterRows(mFolder, mUser).keys(), (QStringList{"/bad", "/good", "/later"}));
    EXPECT_TRUE(closedJournals(mFolder).isEmpty());
}

TEST_F(MergeSafety, JournalThatKeepsFailingIsSetAsideSoOthersGoOn)
{
    addFailingTrigger(mFolder, mUser, "/bad");
    const QString stuck = writeJournal(mFolder, {insertRow("/bad", 2)});
    writeJournal(mFolder, {insertRow("/later", 3)});
    DataBaseWrapper facade;
    for (int attempt = 1; attempt < DataBaseWrapper::kMaxJournalAttempts; ++attempt)
        EXPECT_FALSE(facade.updateMasterDataBase(mFolder, mUser));
    EXPECT_TRUE(facade.updateMasterDataBase(mFolder, mUser));
    EXPECT_TRUE(QFileInfo::exists(stuck + ".failed"));
    EXPECT_TRUE(masterRows(mFolder, mUser).contains("/later"));
    EXPECT_TRUE(traced("set aside"));
}

TEST_F(MergeSafety, UnreadableJournalIsSetAsideAtOnce)
{
    QFile garbage(mFolder + "/2024-01-01 00-00-00-000.trt");
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();
    writeJournal(mFolder, {insertRow("/ok", 1)});
    DataBaseWrapper facade;
    EXPECT_TRUE(facade.updateMasterDataBase(mFolder, mUser));
    EXPECT_TRUE(masterRows(mFolder, mUser).contains("/ok"));
    EXPECT_TRUE(QFileInfo::exists(garbage.fileName() + ".failed"));
}

TEST_F(MergeSafety, OpenJournalOfThisProcessHoldsBackLaterOnes)
{
    KVDatabaseWrapper writer;
    writer.initializeDatabaseAtPath(mFolder, mUser, 0);
    writer.insertRecord(journalRecord("/a", T1, 1, "0", "1"), false, 0);
    writeJournal(mFolder, {insertRow("/a", 2)});
    DataBaseWrapper facade;
    EXPECT_FALSE(facade.updateMasterDataBase(mFolder, mUser));
    EXPECT_TRUE(masterRows(mFolder, mUser).isEmpty());
    writer.unInitializeDatabase();
    EXPECT_TRUE(facade.updateMasterDataBase(mFolder, mUser));
    EXPECT_EQ(masterRows(mFolder, mUser).value("/a").value("FILE_SIZE").toString(), "2");
}

TEST_F(MergeSafety, StaleProgressJournalsAreRecoveredOrRemoved)
{
    // Left by a writer that died: one with committed rows, one empty.
    const QString withRows = writeNamedJournal(mFolder, "2024-03-01 10-00-00-001.trt.progress", {insertRow("/kept", 7)});
    const QString empty = writeNamedJournal(mFolder, "2024-03-01 10-00-00-002.trt.progress", {});
    DataBaseWrapper facade;
    EXPECT_TRUE(facade.updateMasterDataBase(mFolder, mUser));
    EXPECT_EQ(masterRows(mFolder, mUser).value("/kept").value("FILE_SIZE").toString(), "7");
    EXPECT_FALSE(QFileInfo::exists(withRows));
    EXPECT_FALSE(QFileInfo::exists(empty));
    EXPECT_TRUE(QDir(mFolder).entryList({"*.trt*"}, QDir::Files).isEmpty());
}

TEST_F(MergeSafety, JournalWhoseFileOutlivedItsMergeIsNotAppliedTwice)
{
    writeMaster(mFolder, mUser, {{"/a", T1, 10, "NA", "NA", 0, "NA", "NA", "1", "1", "REF"}});
    const QString journal = writeJournal(mFolder, {{kOperationTypeRename, journalRecord("/a", "/b")}});
    {
        // Merged and committed, but the process died before the journal was deleted.
        KVDatabaseWrapper layer;
        layer.openDatabaseAtPath(mFolder, QFileInfo(journal).fileName());
        QString error;
        layer.updateMasterDatabaseWorker(mFolder, mUser, &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }
    ASSERT_TRUE(QFileInfo::exists(journal));
    DataBaseWrapper facade;
    facade.updateMasterDataBase(mFolder, mUser);
    const QMap<QString, QVariantMap> rows = masterRows(mFolder, mUser);
    EXPECT_EQ(rows.value("/b").value("REF_ID").toString(), "REF");
    EXPECT_EQ(rows.value("/b").value("FILE_SIZE").toString(), "10");
    EXPECT_FALSE(QFileInfo::exists(journal));
}

// The facade keeps its connection to the master from one pass to the next;
// a master removed meanwhile (a damaged one set aside, a rebuild) must not
// go on taking journals through it, out of sight at a path that is gone.
TEST_F(MergeSafety, JournalsMergedAfterTheMasterWasRemovedMakeANewOne)
{
    DataBaseWrapper facade;
    writeJournal(mFolder, {insertRow("/before", 1)});
    ASSERT_TRUE(facade.updateMasterDataBase(mFolder, mUser));
    ASSERT_TRUE(masterRows(mFolder, mUser).contains("/before"));
    SyncJournalFiles::removeDatabaseFile(KVDatabaseWrapper::masterPath(mFolder, mUser));
    writeJournal(mFolder, {insertRow("/after", 2)});
    ASSERT_TRUE(facade.updateMasterDataBase(mFolder, mUser));
    EXPECT_EQ(masterRows(mFolder, mUser).keys(), QStringList{"/after"});
    EXPECT_TRUE(closedJournals(mFolder).isEmpty());
}

TEST_F(MergeSafety, ProcessKilledMidMergeLosesNothing)
{
    writeMaster(mFolder, mUser, {{"/before", T1, 1, "NA", "NA", 0, "NA", "NA", "1", "1", "NA"}});
    const QString journal = writeJournal(mFolder, manyRows(300, "k"));
    ASSERT_TRUE(runKilledChild({"merge", mFolder, mUser, "170"}));
    // The master is as it was and the journal is still there.
    EXPECT_EQ(masterRows(mFolder, mUser).keys(), QStringList{"/before"});
    EXPECT_TRUE(QFileInfo::exists(journal));
    SqlDatabase db;
    ASSERT_TRUE(db.open(KVDatabaseWrapper::masterPath(mFolder, mUser)));
    EXPECT_TRUE(db.isIntact());
    db.close();

    DataBaseWrapper facade;
    ASSERT_TRUE(facade.updateMasterDataBase(mFolder, mUser));
    EXPECT_EQ(masterRows(mFolder, mUser).size(), 301);
    EXPECT_TRUE(closedJournals(mFolder).isEmpty());
}

TEST_F(MergeSafety, WriterKilledMidJournalKeepsItsCommittedRows)
{
    ASSERT_TRUE(runKilledChild({"write", mFolder, mUser, "120", "300"}));
    const QStringList left = QDir(mFolder).entryList({"*.trt.progress"}, QDir::Files);
    ASSERT_EQ(left.size(), 1);
    DataBaseWrapper facade;
    ASSERT_TRUE(facade.updateMasterDataBase(mFolder, mUser));
    // Rows committed before the kill (two commits of 50) are all there; none after.
    EXPECT_EQ(masterRows(mFolder, mUser).size(), 100);
    EXPECT_TRUE(QDir(mFolder).entryList({"*.trt*"}, QDir::Files).isEmpty());
}
