/*
 * Writes master rows and journals, merges them with DataBaseWrapper::updateMasterDataBase and
 * reads the master back to see how the rows were combined. The table in cases() covers single
 * journals and runs through JournalMerge, one test for each entry; the MergeBehaviour tests cover
 * older table layouts, state carried over several merges, pauses, and the signal to a running
 * upload. The order is the same throughout: any master rows are written first, then the journal,
 * then the merge runs. A merge uses up the closed journals, so the next one needs a new journal to
 * have work.
 */
#include "tests/KavoraSync/Database/SyncDatabaseTestSupport.h"

#include "KavoraSync/Database/DataBaseWrapper.h"
#include "KavoraSync/Database/KVDatabaseWrapper.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "KavoraSync/Database/SyncTables.h"

using kavora::sync::DataBaseWrapper;

namespace {

// The cases treat T2 as later than T1 and T0 as earlier. The merge decides by this order, so
// changing one of the values can turn a case into a different one.
const QString T2 = QStringLiteral("2024-03-01 10:00:05 +0000");
const QString T0 = QStringLiteral("2024-03-01 09:59:00 +0000");

// Builds the first 11 master columns in table order, up to REF_ID, leaving out the nanoseconds and
// the version. The defaults describe a file in sync, with both statuses 1. The folder flag is the
// last parameter but the sixth value, and the checksum goes into BKSET_LMD.
QVariantList masterRow(const QString &path, const QString &lmd = T1, qint64 size = 10, const QString &backup = "1",
                       const QString &restore = "1", const QString &refId = "REF", const QString &checksum = "NA",
                       int folder = 0)
{
    return {path, lmd, size, "NA", "NA", folder, checksum, "NA", backup, restore, refId};
}

// One case: master before, one journal, the master's rows after (listed
// columns only; a path mapped to an empty map must be absent).
struct MergeCase
{
    const char *name;
    QList<QVariantList> before;
    QList<JournalRow> journal;
    // The columns named here are compared as text, so a stored number 10 matches "10". A column
    // that is not named is not checked.
    QMap<QString, QVariantMap> expected;
    // Paths that must have no row after the merge. A path listed in expected has to exist, even if
    // its map is empty.
    QStringList absent;
};

JournalRow ins(const QVariantList &record)
{
    return {kOperationTypeInsert, record};
}

// A deletion carries the path alone; whether it was a file or a folder is left for the merge to
// work out from the master's rows.
JournalRow del(const QString &path)
{
    return {kOperationTypeDelete, {path}};
}

// The new name travels in the place of the modification time, the second value of the record. A
// folder rename has to pass 1 for the flag, as the cases that move /A and /it's do.
JournalRow ren(const QString &from, const QString &to, int folder = 0)
{
    return {kOperationTypeRename, journalRecord(from, to, "NA", "1", "1", "1", "NA", "NA", folder)};
}

JournalRow upd(const QVariantList &record)
{
    return {kOperationTypeUpdate, record};
}

// After the path, journalRecord takes time, size, backup status, CDP, restore status, reference id
// and checksum. With CDP 1 the journal's state is taken as it stands, except that a blank or NA id
// keeps the stored one. With CDP 0 the merge decides the statuses itself: a row at T2 with size 12
// and statuses 1 and 0, over a master row at T1 with size 10, ends as T2, 12, backup 0 and restore
// 1. If such a row has a checksum and is not earlier, just BKSET_LMD changes.
const QList<MergeCase> &cases()
{
    // Folder cases test that paths match by whole components and by case: deleting /dir takes
    // /dir/a and /dir/sub/b but leaves /dirx and /Dir/b. A rename replaces the leading part alone,
    // so /A/deep/A/y becomes /B/deep/A/y. The list is static because the tests keep a reference
    // into it.
    static const QList<MergeCase> all = {
        {"insert of a new path; NA size stored as 0",
         {},
         {ins(journalRecord("/new.txt", T1, "NA", "0", "1", "1", " "))},
         {{"/new.txt", {{"FILE_SIZE", "0"}, {"BACKUP_STATUS", "0"}, {"FILE_LMD", T1}, {"REF_ID", "NA"}}}},
         {}},
        {"CDP 1 replaces the state but NA keeps the reference id",
         {masterRow("/a", T1, 10, "1", "1", "REF9")},
         {ins(journalRecord("/a", T0, 20, "0", "1", "1", "NA"))},
         {{"/a", {{"FILE_LMD", T0}, {"FILE_SIZE", "20"}, {"BACKUP_STATUS", "0"}, {"REF_ID", "REF9"}}}},
         {}},
        {"a blank reference id never replaces a stored one",
         {masterRow("/a", T1, 10, "1", "1", "REF9"), masterRow("/b", T1, 10, "1", "1", "REF8")},
         {ins(journalRecord("/a", T2, 11, "0", "1", "1", " ")), ins(journalRecord("/b", T2, 11, "0", "1", "1", ""))},
         {{"/a", {{"REF_ID", "REF9"}, {"FILE_SIZE", "11"}}}, {"/b", {{"REF_ID", "REF8"}}}},
         {}},
        {"CDP 1 with a new reference id takes it",
         {masterRow("/a", T1, 10, "1", "0", "OLD")},
         {ins(journalRecord("/a", T1, 10, "1", "1", "1", "NEW"))},
         {{"/a", {{"REF_ID", "NEW"}, {"RESTORE_STATUS", "1"}}}},
         {}},
        {"CDP 0, later time, no checksum: marked to upload",
         {masterRow("/a", T1, 10, "1", "0")},
         {ins(journalRecord("/a", T2, 12, "1", "0", "0"))},
         {{"/a", {{"FILE_LMD", T2}, {"FILE_SIZE", "12"}, {"BACKUP_STATUS", "0"}, {"RESTORE_STATUS", "1"}}}},
         {}},
        {"CDP 0, later time with a checksum: only the checksum changes",
         {masterRow("/a", T1, 10, "1")},
         {ins(journalRecord("/a", T2, 12, "0", "0", "1", "NA", "CHK"))},
         {{"/a", {{"FILE_LMD", T1}, {"FILE_SIZE", "10"}, {"BKSET_LMD", "CHK"}, {"BACKUP_STATUS", "1"}}}},
         {}},
        // Times are kept to the second: a change in the second of the last sync is still a change.
        {"CDP 0, same second: a change all the same, or a checksum only",
         {masterRow("/a", T1, 10, "1"), masterRow("/b", T1, 10, "1")},
         {ins(journalRecord("/a", T1, 99, "0", "0", "1", "NA", "CHK")), ins(journalRecord("/b", T1, 99, "0", "0"))},
         {{"/a", {{"BKSET_LMD", "CHK"}, {"FILE_SIZE", "10"}}},
          {"/b", {{"BKSET_LMD", "NA"}, {"FILE_SIZE", "99"}, {"BACKUP_STATUS", "0"}}}},
         {}},
        {"CDP 0, earlier time with a checksum: nothing",
         {masterRow("/a", T1, 10, "1")},
         {ins(journalRecord("/a", T0, 5, "0", "0", "1", "NA", "CHK"))},
         {{"/a", {{"FILE_LMD", T1}, {"BKSET_LMD", "NA"}, {"BACKUP_STATUS", "1"}}}},
         {}},
        // A version put back, a copy that kept its own time, a file moved in over it.
        {"CDP 0, a time moved back, with or without a new size: marked to upload",
         {masterRow("/restored", T1, 10, "1", "1", "REF1"), masterRow("/touched", T1, 10, "1", "1", "REF2")},
         {ins(journalRecord("/restored", T0, 5, "0", "0", "1", " ")), ins(journalRecord("/touched", T0, 10, "0", "0"))},
         {{"/restored", {{"FILE_LMD", T0}, {"FILE_SIZE", "5"}, {"BACKUP_STATUS", "0"}, {"RESTORE_STATUS", "1"}, {"REF_ID", "REF1"}}},
          {"/touched", {{"FILE_LMD", T0}, {"FILE_SIZE", "10"}, {"BACKUP_STATUS", "0"}, {"REF_ID", "REF2"}}}},
         {}},
        {"CDP 0, a time moved back over a row waiting for its download: the copy it replaces, nothing",
         {masterRow("/a", T1, 10, "1", "0", "REF")},
         {ins(journalRecord("/a", T0, 5, "0", "0", "1", " "))},
         {{"/a", {{"FILE_LMD", T1}, {"FILE_SIZE", "10"}, {"BACKUP_STATUS", "1"}, {"RESTORE_STATUS", "0"}}}},
         {}},
        {"a download's own record of an older copy: in sync as it stands, nothing to send",
         {masterRow("/a", T1, 10, "1", "1", "OLD")},
         {ins(journalRecord("/a", T0, 5, "1", "1", "1", "NEW"))},
         {{"/a", {{"FILE_LMD", T0}, {"FILE_SIZE", "5"}, {"BACKUP_STATUS", "1"}, {"RESTORE_STATUS", "1"}, {"REF_ID", "NEW"}}}},
         {}},
        {"delete of a file; a sibling with the same leading characters stays",
         {masterRow("/docs"), masterRow("/docs2/x")},
         {del("/docs")},
         {{"/docs2/x", {{"FILE_SIZE", "10"}}}},
         {"/docs"}},
        {"delete of a folder row removes what lies below it",
         {masterRow("/dir", T1, 0, "1", "1", "R", "NA", 1), masterRow("/dir/a"), masterRow("/dir/sub/b"), masterRow("/dirx")},
         {del("/dir")},
         {{"/dirx", {{"FILE_SIZE", "10"}}}},
         {"/dir", "/dir/a", "/dir/sub/b"}},
        {"delete of a folder without a row of its own",
         {masterRow("/dir/a"), masterRow("/Dir/b")},
         {del("/dir")},
         {{"/Dir/b", {{"FILE_SIZE", "10"}}}},
         {"/dir/a"}},
        {"update of an unknown path inserts nothing; of a known one keeps its reference id",
         {masterRow("/a", T1, 10, "1", "1", "KEEP")},
         {upd(journalRecord("/nothere", T1, 3)), upd(journalRecord("/a", T2, 3, "0", "1", "1", "NA"))},
         {{"/a", {{"FILE_SIZE", "3"}, {"REF_ID", "KEEP"}, {"BACKUP_STATUS", "0"}}}},
         {"/nothere"}},
        {"rename of an unknown file records the new name to upload",
         {},
         {ren("/old.txt", "/new.txt")},
         {{"/new.txt", {{"FILE_LMD", "NA"}, {"FILE_SIZE", "0"}, {"BACKUP_STATUS", "0"}, {"RESTORE_STATUS", "1"}}}},
         {"/old.txt"}},
        {"rename onto an existing row: the moved row replaces it",
         {masterRow("/a.txt", T1, 10, "1", "1", "RA"), masterRow("/b.txt", T0, 99, "0", "1", "RB")},
         {ren("/a.txt", "/b.txt")},
         {{"/b.txt", {{"FILE_LMD", T1}, {"FILE_SIZE", "10"}, {"REF_ID", "RA"}, {"BACKUP_STATUS", "1"}}}},
         {"/a.txt"}},
        {"rename of a folder moves its rows and nothing else",
         {masterRow("/A", T1, 0, "1", "1", "R", "NA", 1), masterRow("/A/x"), masterRow("/A/deep/A/y"), masterRow("/A2/z")},
         {ren("/A", "/B", 1)},
         {{"/B", {{"FILE_OR_FOLDER", "1"}}}, {"/B/x", {{"FILE_SIZE", "10"}}}, {"/B/deep/A/y", {{"FILE_SIZE", "10"}}},
          {"/A2/z", {{"FILE_SIZE", "10"}}}},
         {"/A", "/A/x", "/A/deep/A/y"}},
        {"paths with an apostrophe in every kind of row",
         {masterRow("/it's/a"), masterRow("/don't")},
         {ins(journalRecord("/it's/new", T1, 1)), ren("/it's", "/its", 1), del("/don't")},
         {{"/its/a", {{"FILE_SIZE", "10"}}}, {"/its/new", {{"FILE_SIZE", "1"}}}},
         {"/don't", "/it's/a"}},
        {"rows apply in the order they were written",
         {masterRow("/A/x")},
         {ren("/A", "/B", 1), ins(journalRecord("/B/x", T2, 77, "0", "1"))},
         {{"/B/x", {{"FILE_SIZE", "77"}}}},
         {"/A/x"}},
    };
    return all;
}

// The parameter is an index into cases(), so a failing test is named by number: 3 is the fourth
// entry, the one about a new reference id. Inserting a case in the middle renumbers those after
// it.
class JournalMerge : public SyncDatabaseTest, public ::testing::WithParamInterface<int>
{
};

} // namespace

TEST_P(JournalMerge, AppliesJournalToMaster)
{
    const MergeCase &c = cases().at(GetParam());
    // Puts the case's own words into a failure message, since the test name holds just the index.
    SCOPED_TRACE(c.name);
    // With no rows listed, no master is written and the merge has to create it, as in the cases
    // for a new path and for the rename of an unknown file.
    if (!c.before.isEmpty())
        writeMaster(mFolder, mUser, c.before);
    writeJournal(mFolder, c.journal);
    DataBaseWrapper facade;
    ASSERT_TRUE(facade.updateMasterDataBase(mFolder, mUser));
    // The merge must have used up the journal; one left behind would be applied again by the next
    // merge.
    EXPECT_TRUE(closedJournals(mFolder).isEmpty());
    const QMap<QString, QVariantMap> rows = masterRows(mFolder, mUser);
    for (auto it = c.expected.cbegin(); it != c.expected.cend(); ++it) {
        // Stops the test when the row is missing. Otherwise value() would give an empty map, and
        // the loop below would report one misleading mismatch for each column.
        ASSERT_TRUE(rows.contains(it.key())) << it.key().toStdString();
        for (auto column = it.value().cbegin(); column != it.value().cend(); ++column)
            EXPECT_EQ(rows.value(it.key()).value(column.key()).toString(), column.value().toString())
                << it.key().toStdString() << " " << column.key().toStdString();
    }
    for (const QString &path : c.absent)
        EXPECT_FALSE(rows.contains(path)) << path.toStdString();
}

// Range leaves out its upper end, so the indices run from 0 to size - 1 and a new case is picked
// up without a change here.
INSTANTIATE_TEST_SUITE_P(Cases, JournalMerge, ::testing::Range(0, int(cases().size())));

using MergeBehaviour = SyncDatabaseTest;

// A journal without rows still counts as a merge: the call succeeds and leaves a master with the
// full 13 columns. The second call returns false because the first one took the only journal.
TEST_F(MergeBehaviour, EmptyJournalCreatesTheMaster)
{
    writeJournal(mFolder, {});
    DataBaseWrapper facade;
    EXPECT_TRUE(facade.updateMasterDataBase(mFolder, mUser));
    SqlDatabase db;
    ASSERT_TRUE(db.open(KVDatabaseWrapper::masterPath(mFolder, mUser)));
    EXPECT_EQ(db.tableColumns(kMainTable).size(), 13);
    EXPECT_FALSE(facade.updateMasterDataBase(mFolder, mUser));
}

TEST_F(MergeBehaviour, OlderLayoutsGainEveryMissingColumnInOneMerge)
{
    struct Layout
    {
        QString create;
        // Number of columns the old layout has. It also names the user, sets how many values are
        // inserted, and decides which restore status is expected.
        int columns;
    };
    // Three of the layouts are cut or extended from the schema texts by string replacement. If the
    // wording of a schema changes and a replacement no longer matches, the table gets a different
    // number of columns and the insert below fails, rather than the test quietly checking the
    // wrong layout.
    const QList<Layout> layouts = {
        {"CREATE TABLE FILE_TABLE(FILEPATH char(1024) primary key,FILE_LMD char(256),FILE_SIZE __int64, ENC_METHOD "
         "char(3), ENC_PSWD char(300), FILE_OR_FOLDER bool)", 6},
        {SyncSchema::kCreateMaster1000, 9},
        {QString(SyncSchema::kCreateMaster1000).replace("BACKUP_STATUS bool)", "BACKUP_STATUS bool,RESTORE_STATUS bool)"), 10},
        {QString(SyncSchema::kCreateMaster).remove(",FILE_LMD_NS __int64,FILE_VER __int64"), 11},
        {QString(SyncSchema::kCreateMaster).remove(",FILE_VER __int64"), 12},
    };
    for (const Layout &layout : layouts) {
        // Gives each layout its own master, u6 to u12, in the one shared folder.
        const QString user = QStringLiteral("u%1").arg(layout.columns);
        {
            // The handle lives in its own block so that it is gone before the merge opens the same
            // file.
            SqlDatabase db;
            ASSERT_TRUE(db.open(KVDatabaseWrapper::masterPath(mFolder, user)));
            db.exec(layout.create);
            // One value for each of the first 12 columns, cut to the layout's length. This works
            // because the older layouts have the same columns in the same order and just stop
            // sooner: nine values end with the backup status "1", ten add the restore status "0".
            QVariantList values = {"/kept", T1, 5, "NA", "NA", 0, "NA", "NA", "1", "0", "NA", QVariant()};
            values = values.mid(0, layout.columns);
            QStringList marks;
            for (int i = 0; i < layout.columns; ++i)
                marks << "?";
            ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO FILE_TABLE VALUES(%1)").arg(marks.join(',')), values));
        }
        writeJournal(mFolder, {ins(journalRecord("/new", T1, 1, "0", "1", "1", "R1"))});
        DataBaseWrapper facade;
        ASSERT_TRUE(facade.updateMasterDataBase(mFolder, user));
        SqlDatabase db;
        ASSERT_TRUE(db.open(KVDatabaseWrapper::masterPath(mFolder, user)));
        EXPECT_EQ(db.tableColumns(kMainTable).size(), 13) << layout.columns;
        const QMap<QString, QVariantMap> rows = masterRows(mFolder, user);
        EXPECT_EQ(rows.value("/kept").value("REF_ID").toString(), "NA");
        // A layout of 10 or more columns stored "0" itself, and the merge must keep it. With 6 or
        // 9 columns the merge adds the column, and the old row has to read "1".
        EXPECT_EQ(rows.value("/kept").value("RESTORE_STATUS").toString(), layout.columns >= 10 ? "0" : "1");
        EXPECT_EQ(rows.value("/kept").value("FILE_SIZE").toString(), "5");
        EXPECT_EQ(rows.value("/new").value("REF_ID").toString(), "R1");
    }
}

// The master keeps each file's modification time in nanoseconds beside the
// second; a master from before reads as it is (no nanoseconds) until a merge
// adds the column, and a state written without them leaves none behind.
TEST_F(MergeBehaviour, TheModificationTimeInNanosecondsIsKeptAndAnOlderMasterGainsItsColumn)
{
    {
        SqlDatabase db;
        ASSERT_TRUE(db.open(KVDatabaseWrapper::masterPath(mFolder, mUser)));
        ASSERT_TRUE(db.exec(QString(SyncSchema::kCreateMaster).remove(",FILE_LMD_NS __int64,FILE_VER __int64")));
    }
    writeMaster(mFolder, mUser, {masterRow("/kept")});
    DataBaseWrapper facade;
    QVariantMap state = facade.getSyncStateForFile("/kept", mFolder, mUser);
    EXPECT_EQ(state.value("lmd").toString(), T1);
    EXPECT_EQ(state.value("backupStatus").toString(), "1");
    // The key is left out rather than set to 0, so a caller can tell an unknown time from a real
    // one.
    EXPECT_FALSE(state.contains("lmdNs"));

    // The first ten digits are whole seconds and the last nine the fraction. The value is odd and
    // far above 2 to the 53rd, so a detour through a double would change it and fail the
    // comparison.
    const qint64 keptNs = 1709287200123456789LL;
    // The time is appended as the 13th value of the record. One row updates a known path and the
    // other adds a new one, so both ways of writing it are covered.
    writeJournal(mFolder, {upd(journalRecord("/kept", T1, 10, "1", "1", "1", "REF") << keptNs),
                           ins(journalRecord("/new", T1, 1, "0", "1", "1", "R1") << qint64(42))});
    ASSERT_TRUE(facade.updateMasterDataBase(mFolder, mUser));
    QMap<QString, QVariantMap> rows = masterRows(mFolder, mUser);
    EXPECT_EQ(rows.value("/kept").value("FILE_LMD_NS").toLongLong(), keptNs);
    EXPECT_EQ(rows.value("/new").value("FILE_LMD_NS").toLongLong(), 42);
    state = facade.getSyncStateForFile("/kept", mFolder, mUser);
    EXPECT_EQ(state.value("lmdNs").toLongLong(), keptNs);

    // This record has a new time but no nanoseconds. Keeping the stored ones would pair the
    // fraction of the old time with the new second, so the merge has to clear them.
    writeJournal(mFolder, {upd(journalRecord("/kept", T2, 10, "1", "1", "1", "REF"))});
    ASSERT_TRUE(facade.updateMasterDataBase(mFolder, mUser));
    EXPECT_FALSE(facade.getSyncStateForFile("/kept", mFolder, mUser).contains("lmdNs"));
    EXPECT_EQ(masterRows(mFolder, mUser).value("/kept").value("FILE_LMD", T1).toString(), T2);
}

// The server's version of each file's copy is kept with its reference id,
// so that an engine started again still knows the last version it saw: a
// row of a transfer sets it, a local change (no version) keeps it, a rename
// carries it, a deletion takes it away, and it is read back by path.
TEST_F(MergeBehaviour, TheServersVersionOfACopyIsKeptUntilATransferBringsAnother)
{
    DataBaseWrapper facade;
    // The two appended values are the nanoseconds and then the version, so /sent starts with
    // version 4. /walked has neither, and getServerVersions must leave it out instead of reporting
    // 0.
    writeJournal(mFolder, {ins(journalRecord("/sent", T1, 10, "1", "1", "1", "R1") << qint64(1) << qint64(4)),
                           ins(journalRecord("/moved", T1, 10, "1", "1", "1", "R2") << qint64(1) << qint64(2)),
                           ins(journalRecord("/gone", T1, 10, "1", "1", "1", "R3") << qint64(1) << qint64(7)),
                           ins(journalRecord("/walked", T1, 10, "0", "1", "1", " "))});
    ASSERT_TRUE(facade.updateMasterDataBase(mFolder, mUser));
    EXPECT_EQ(facade.getServerVersions(mFolder, mUser),
              (QHash<QString, qint64>{{"/sent", 4}, {"/moved", 2}, {"/gone", 7}}));

    // A local edit of /sent (CDP 0, a later time, no id, no version), a
    // rename of /moved, a deletion of /gone.
    writeJournal(mFolder, {ins(journalRecord("/sent", T2, 12, "0", "0", "1", " ") << qint64(2)),
                           ren("/moved", "/renamed"), del("/gone")});
    ASSERT_TRUE(facade.updateMasterDataBase(mFolder, mUser));
    EXPECT_EQ(masterRows(mFolder, mUser).value("/sent").value("BACKUP_STATUS").toString(), "0");
    // The edit of /sent brought nanoseconds but no version, so it is marked to upload and still
    // has 4. The 2 of /moved is now found under /renamed, and /gone has left the map with its row.
    EXPECT_EQ(facade.getServerVersions(mFolder, mUser), (QHash<QString, qint64>{{"/sent", 4}, {"/renamed", 2}}));

    // The edit's upload: the server's next version with its new id.
    writeJournal(mFolder, {upd(journalRecord("/sent", T2, 12, "1", "1", "1", "R9") << qint64(2) << qint64(5))});
    ASSERT_TRUE(facade.updateMasterDataBase(mFolder, mUser));
    EXPECT_EQ(facade.getServerVersions(mFolder, mUser).value("/sent"), 5);
    EXPECT_EQ(masterRows(mFolder, mUser).value("/sent").value("REF_ID").toString(), "R9");
}

// 149 rows give two pauses, after row 50 and after row 100; the third would come with row 150. One
// row fewer than a full pass makes a pause at the end of the journal show up as a wrong count.
TEST_F(MergeBehaviour, PassesPauseAfterEveryFiftyRows)
{
    QList<JournalRow> rows;
    for (int i = 0; i < 149; ++i)
        rows.append(ins(journalRecord(QStringLiteral("/f%1").arg(i), T1, 1)));
    writeJournal(mFolder, rows);
    // Forgets pauses recorded while the journal was being written, so that the count below belongs
    // to the merge.
    mPauses.clear();
    DataBaseWrapper facade;
    ASSERT_TRUE(facade.updateMasterDataBase(mFolder, mUser));
    EXPECT_EQ(mPauses.count(0.5), 2);
}

// Only a file marked to go up again makes the running upload count its set anew.
TEST_F(MergeBehaviour, UploadSetRecountIsAskedWhenAnUploadRunsAndAFileIsMarked)
{
    const struct
    {
        const char *name;
        QVariantList master;
        QVariantList journal;
        // Recounts expected from one merge. The first two rows end up marked to upload and ask for
        // one each. The third has CDP 1 and is in sync as it stands, and the fourth lies under a
        // row still waiting for its download, so neither asks.
        int recounts;
    } cases[] = {
        {"a later time", masterRow("/a", T1, 10, "1"), journalRecord("/a", T2, 11, "1", "0"), 1},
        {"a time moved back", masterRow("/a", T1, 10, "1"), journalRecord("/a", T0, 10, "0", "0"), 1},
        {"a download's own record of an older copy", masterRow("/a", T1, 10, "1"),
         journalRecord("/a", T0, 4, "1", "1", "1", "NEW"), 0},
        {"an older copy under a row waiting for its download", masterRow("/a", T1, 10, "1", "0"),
         journalRecord("/a", T0, 4, "0", "0"), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case keeps its master and journal apart from the others, as the user
        // is the same in each.
        const QString folder = mRoot.filePath(QString::fromLatin1(c.name));
        QDir().mkpath(folder);
        // The merge is not handed this object, so it has to exist, with backupRunning set, before
        // updateMasterDataBase is called. A new one for each case starts its own count.
        FakeSyncCycle cycle(mRoot.filePath("sync"), mUser);
        cycle.backupRunning = true;
        writeMaster(folder, mUser, {c.master});
        writeJournal(folder, {ins(c.journal)});
        DataBaseWrapper facade;
        ASSERT_TRUE(facade.updateMasterDataBase(folder, mUser));
        EXPECT_EQ(cycle.backupRecounts, c.recounts);
    }
}
