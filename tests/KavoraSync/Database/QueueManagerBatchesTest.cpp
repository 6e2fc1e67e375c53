#include "tests/KavoraSync/Database/SyncDatabaseTestSupport.h"

#include "KavoraSync/Database/DataBaseWrapper.h"
#include "KavoraSync/Database/KVDeDupDataBaseWraper.h"
#include "KavoraSync/Database/KVSDBSyncInputManger.h"
#include "tests/Support/SpinUntil.h"
#include "KavoraSync/Database/SyncFileRecord.h"
#include "tests/Support/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

using kavora::sync::DataBaseWrapper;

namespace {

class QueueManagerBatches : public SyncDatabaseTest
{
protected:
    void SetUp() override
    {
        SyncDatabaseTest::SetUp();
        mRoot.writeFile("etc/passwd", "alice:x:1000:1000::/home/alice:/bin/sh\n");
        mSyncRoot = mRoot.filePath("home/alice/Devar Ereze");
        QDir().mkpath(mSyncRoot);
        mCycle = std::make_unique<FakeSyncCycle>(mSyncRoot, mUser);
        mManager.initializeAppSupportFilePaths("alice", mUser);
        mManager.startDBSyncInput();
        mManager.stopDBSyncInput(true);
        mDatabase = mRoot.filePath("home/alice/.local/share/kavora/Sync/bob/Database");
    }

    void writeFile(const QString &relative, const QByteArray &content) { TestFiles::write(mSyncRoot + relative, content); }
    // A later save: new content with a modification time seconds later.
    void editFile(const QString &relative, const QByteArray &content)
    {
        writeFile(relative, content);
        QFile file(mSyncRoot + relative);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    }

    QMap<QString, QVariantMap> mergedRows()
    {
        mManager.flushPass();
        DataBaseWrapper().updateMasterDataBase(mDatabase, mUser);
        return masterRows(mDatabase, mUser);
    }

    QString mSyncRoot;
    QString mDatabase;
    std::unique_ptr<FakeSyncCycle> mCycle;
    KVSDBSyncInputManger mManager{0.01};
};

} // namespace

TEST_F(QueueManagerBatches, TransferResultMarksInSyncOnlyWhenFileIsUnchanged)
{
    writeFile("/same.txt", "uploaded");
    writeFile("/edited.txt", "uploaded");
    mManager.addFileToBackup(mSyncRoot + "/same.txt");
    mManager.addFileToBackup(mSyncRoot + "/edited.txt");
    mergedRows();
    mManager.addFileToUpdate({{"/same.txt", "Backup"}, {"/edited.txt", "Backup"}, {"/vanished.txt", "Backup"}});
    // The user saves a new version while the result waits for the next pass.
    editFile("/edited.txt", "a newer local edit");
    const QMap<QString, QVariantMap> rows = mergedRows();
    EXPECT_EQ(rows.value("/same.txt").value("BACKUP_STATUS").toString(), "1");
    EXPECT_EQ(rows.value("/edited.txt").value("BACKUP_STATUS").toString(), "0");
    EXPECT_EQ(rows.value("/edited.txt").value("FILE_SIZE").toString(), "18");
    EXPECT_FALSE(rows.contains("/vanished.txt"));
}

// Until the merge has taken its journal, a sent file's result has not
// reached the database, whose row still asks for the upload: the cycle knows
// it from this, not by recording the file once more.
TEST_F(QueueManagerBatches, ASentFilesResultIsOnItsWayUntilTheMergeHasTakenItsJournal)
{
    writeFile("/sent.txt", "uploaded");
    mManager.addFileToBackup(mSyncRoot + "/sent.txt");
    mergedRows();
    mManager.addTransferredFile("/sent.txt", SyncFileRecord::of(mSyncRoot + "/sent.txt"), "REF", "1");
    mManager.addFileToUpdate({{"/fetched.txt", "REF2"}});
    EXPECT_EQ(mManager.resultsOnTheirWay(), QSet<QString>{"/sent.txt"});
    EXPECT_FALSE(mManager.resultJournalsWaiting());
    mManager.flushPass();
    ASSERT_EQ(closedJournals(mDatabase).size(), 1);
    EXPECT_EQ(mManager.resultsOnTheirWay(), QSet<QString>{"/sent.txt"});
    EXPECT_TRUE(mManager.resultJournalsWaiting());
    ASSERT_TRUE(DataBaseWrapper().updateMasterDataBase(mDatabase, mUser));
    EXPECT_TRUE(mManager.resultsOnTheirWay().isEmpty());
    EXPECT_FALSE(mManager.resultJournalsWaiting());
    EXPECT_EQ(masterRows(mDatabase, mUser).value("/sent.txt").value("BACKUP_STATUS").toString(), "1");
}

TEST_F(QueueManagerBatches, TransferredStateFromTheStartOfAnUpload)
{
    writeFile("/big.bin", "version one");
    const SyncFileRecord atStart = SyncFileRecord::of(mSyncRoot + "/big.bin");
    editFile("/big.bin", "version two!");
    mManager.addTransferredFile("/big.bin", atStart);
    EXPECT_EQ(mergedRows().value("/big.bin").value("BACKUP_STATUS").toString(), "0");
}

// The server's id and version of an upload come with its result: the row
// takes them, and an edit made while the upload ran still waits to go up.
TEST_F(QueueManagerBatches, AnUploadsReferenceIdDoesNotMarkALaterEditInSync)
{
    writeFile("/big.bin", "version one");
    const SyncFileRecord atStart = SyncFileRecord::of(mSyncRoot + "/big.bin");
    editFile("/big.bin", "version two!");
    mManager.addTransferredFile("/big.bin", atStart, "R9", "6");
    const QVariantMap row = mergedRows().value("/big.bin");
    EXPECT_EQ(row.value("BACKUP_STATUS").toString(), "0");
    EXPECT_EQ(row.value("REF_ID").toString(), "R9");
    EXPECT_EQ(row.value("FILE_VER").toString(), "6");
}

// A sent file recorded again before its upload's result was written (the
// row still asked for the upload) keeps the id and version of that upload,
// and a later upload brings its own.
TEST_F(QueueManagerBatches, ASentFileRecordedAgainKeepsItsUploadsIdAndVersion)
{
    writeFile("/sent.txt", "sent once");
    const SyncFileRecord sent = SyncFileRecord::of(mSyncRoot + "/sent.txt");
    mManager.addTransferredFile("/sent.txt", sent, "R4", "1");
    mManager.addTransferredFile("/sent.txt", sent);
    QVariantMap row = mergedRows().value("/sent.txt");
    EXPECT_EQ(row.value("BACKUP_STATUS").toString(), "1");
    EXPECT_EQ(row.value("REF_ID").toString(), "R4");
    EXPECT_EQ(row.value("FILE_VER").toString(), "1");

    editFile("/sent.txt", "sent twice");
    const SyncFileRecord again = SyncFileRecord::of(mSyncRoot + "/sent.txt");
    mManager.addTransferredFile("/sent.txt", again, "R7", "2");
    mManager.addTransferredFile("/sent.txt", again);
    row = mergedRows().value("/sent.txt");
    EXPECT_EQ(row.value("REF_ID").toString(), "R7");
    EXPECT_EQ(row.value("FILE_VER").toString(), "2");
}

// The results of a transfer run are written when the run ends, not a pass
// later: an engine stopped in between would forget the copy it sent.
TEST_F(QueueManagerBatches, ATransferRunsResultsAreWrittenWhenItEndsNotAtTheNextPass)
{
    writeFile("/sent.txt", "sent once");
    KVSDBSyncInputManger resting(600);
    resting.initializeAppSupportFilePaths("alice", mUser);
    resting.startDBSyncInput();
    // Its first pass, at the start, has found nothing to write.
    QThread::msleep(200);
    resting.addTransferredFile("/sent.txt", SyncFileRecord::of(mSyncRoot + "/sent.txt"), "R4", "1");
    resting.writeResultsSoon();
    EXPECT_TRUE(spinUntil([this] {
        DataBaseWrapper().updateMasterDataBase(mDatabase, mUser);
        return masterRows(mDatabase, mUser).value("/sent.txt").value("REF_ID").toString() == "R4";
    }));
    resting.stopDBSyncInput(true);
}

// A listing's index moves on only once the rows of what it fetched are in
// a journal: the barrier returns after a pass begun since it was called,
// and without a flush thread it says the results are still waiting.
TEST_F(QueueManagerBatches, ResultsAreInAJournalWhenTheBarrierReturns)
{
    writeFile("/fetched.txt", "fetched");
    KVSDBSyncInputManger resting(600);
    resting.initializeAppSupportFilePaths("alice", mUser);
    EXPECT_TRUE(resting.writeResultsNow()) << "nothing waits";
    resting.addTransferredFile("/fetched.txt", SyncFileRecord::of(mSyncRoot + "/fetched.txt"), "R8", "1");
    resting.addToUpdateRefID({{"/fetched.txt", "R8"}});
    EXPECT_FALSE(resting.writeResultsNow()) << "no flush thread runs";
    EXPECT_EQ(resting.resultsOnTheirWay(), QSet<QString>{"/fetched.txt"});
    EXPECT_TRUE(closedJournals(mDatabase).isEmpty());

    resting.startDBSyncInput();
    resting.addTransferredFile("/fetched.txt", SyncFileRecord::of(mSyncRoot + "/fetched.txt"), "R8", "1");
    resting.addToUpdateRefID({{"/fetched.txt", "R8"}});
    ASSERT_TRUE(resting.writeResultsNow());
    EXPECT_TRUE(resting.resultJournalsWaiting());
    EXPECT_FALSE(closedJournals(mDatabase).isEmpty());
    ASSERT_TRUE(DataBaseWrapper().updateMasterDataBase(mDatabase, mUser));
    EXPECT_EQ(masterRows(mDatabase, mUser).value("/fetched.txt").value("REF_ID").toString(), "R8");
    resting.stopDBSyncInput(true);
}

// A rebuild's walk queues its entries with the queue writer, so nothing else
// wakes the flush thread: the mark does, and the database is asked again
// long before the next timed pass.
TEST_F(QueueManagerBatches, ARebuildsMarkHasTheDatabaseAskedAgainAtOnce)
{
    KVSDBSyncInputManger resting(600);
    resting.initializeAppSupportFilePaths("alice", mUser);
    resting.startDBSyncInput();
    // Its first pass, at the start, has found nothing to write.
    QThread::msleep(200);
    EXPECT_EQ(mCycle->mainDBQueries, 0);
    resting.setReinitializeState(true);
    EXPECT_TRUE(spinUntil([this] { return mCycle->mainDBQueries > 0; }, 5000));
    // Asked once per mark.
    QThread::msleep(200);
    EXPECT_EQ(mCycle->mainDBQueries, 1);
    resting.stopDBSyncInput(true);
}

TEST_F(QueueManagerBatches, ReferenceIdsForPresentAndAbsentFiles)
{
    writeFile("/here.txt", "x");
    mCycle->restoreRunning = true;
    mManager.addToUpdateRefID({{"/here.txt", "R1"}, {"/there.txt", "R2"}});
    mManager.addFileToUpdate({{"/queued.txt", "R3"}});
    const QMap<QString, QVariantMap> rows = mergedRows();
    EXPECT_EQ(rows.value("/here.txt").value("RESTORE_STATUS").toString(), "1");
    EXPECT_EQ(rows.value("/here.txt").value("REF_ID").toString(), "R1");
    EXPECT_EQ(rows.value("/there.txt").value("RESTORE_STATUS").toString(), "0");
    EXPECT_EQ(rows.value("/there.txt").value("BACKUP_STATUS").toString(), "1");
    EXPECT_EQ(rows.value("/queued.txt").value("REF_ID").toString(), "R3");
    EXPECT_GE(mCycle->restoreRecounts, 1);
}

// A path of the sync folder that also names a file of the system is the
// sync folder's: the system's file is never taken for it.
TEST_F(QueueManagerBatches, ARelativePathIsNeverTakenForTheSystemsFileOfTheSameName)
{
    ASSERT_TRUE(QFile::exists("/etc/passwd"));
    mCycle->restoreRunning = true;
    mManager.addToUpdateRefID({{"/etc/passwd", "R5"}});
    mManager.addFileToUpdate({{"/etc/passwd", "Backup"}});
    const QVariantMap row = mergedRows().value("/etc/passwd");
    EXPECT_EQ(row.value("RESTORE_STATUS").toString(), "0") << "still to come down";
    EXPECT_NE(row.value("FILE_SIZE").toString(), QString::number(QFileInfo("/etc/passwd").size()));
    EXPECT_EQ(row.value("REF_ID").toString(), "R5");
}

TEST_F(QueueManagerBatches, DeletionsCommitEveryFiftyAndRenamesMoveRows)
{
    QDir().mkpath(mSyncRoot + "/NewDir");
    writeFile("/keep.txt", "k");
    for (int i = 0; i < 120; ++i)
        mManager.addFileToBackup(mSyncRoot + "/keep.txt");
    mergedRows();
    for (int i = 0; i < 120; ++i)
        mManager.addFileToDelete(QStringLiteral("/d%1").arg(i));
    mManager.addFileToRename({{"OriginalPath", "/keep.txt"}, {"RenamedPath", "/NewDir"}});
    mPauses.clear();
    mManager.flushPass();
    // 120 deletions: commits after the 50th and the 100th, each with a pause.
    EXPECT_EQ(mPauses.count(0.5), 2);
    const QMap<QString, QVariantMap> rows = mergedRows();
    EXPECT_EQ(rows.value("/NewDir").value("FILE_OR_FOLDER").toString(), "1");
    EXPECT_FALSE(rows.contains("/keep.txt"));
}

TEST_F(QueueManagerBatches, DeletionsOfADeduplicatedAccountReachTheChecksumDatabase)
{
    mCycle->dedup = true;
    const QString checksumFolder = mRoot.filePath("home/alice/.local/share/kavora/Sync/bob/DedupDatabase");
    {
        KVDeDupDataBaseWraper master;
        ASSERT_TRUE(master.initializeDatabaseAtPath(checksumFolder, mUser, true));
        master.insertRecord({"/plain.bin", "C1", "1", "-1", "NA", "0", "NA", "NA"}, true);
        master.insertRecord({"/linked.bin", "C2", "1", "-1", "NA", "1", "NA", "NA"}, true);
    }
    mManager.addFileToDelete("/plain.bin");
    mManager.addFileToDelete("/linked.bin");
    mManager.flushPass();
    for (const QString &name : QDir(checksumFolder).entryList({"*.trt"}, QDir::Files)) {
        KVDeDupDataBaseWraper merger;
        merger.openDatabaseAtPath(checksumFolder, name);
        ASSERT_TRUE(merger.updateMasterDatabaseWorker(checksumFolder, mUser));
    }
    EXPECT_EQ(KVDeDupDataBaseWraper::queryFileNameForGivenCheckSum("C1", checksumFolder, mUser).value("file").toString(), "");
    EXPECT_EQ(KVDeDupDataBaseWraper::queryFileNameForGivenCheckSum("C2", checksumFolder, mUser).value("file").toString(),
              "/linked.bin");
    EXPECT_TRUE(traced("KVSDBInputManager:Blink from repostore is 1(softlink) for the deletefile so Dedup DB delete not calling"));
}
