/*
 * Tests how file changes noted during a backup are kept in the cdp_temp journal and later merged
 * into the main tables trfile and trfolder. Changes go in through
 * updateCDPChangesDuringBackupWithDetails and reach the main tables by a replay or a merge, or are
 * handed back as records. Merges that go through the writer queue need drainWriterQueue() before
 * their result is checked. Other tests call the merge, delete and look-up methods directly on the
 * main tables.
 */
#include "tests/KavoraDaemon/FileDatabase/FileDatabaseFixture.h"
#include "CommonSources/SqlDatabase/SqlDatabaseQueue.h"

#include <QDateTime>
#include <QTimeZone>

namespace {

// Sorted by path, so this shows what the journal holds but not the order in which it was recorded.
// The lambda fills a local by reference, which relies on inDatabase() returning only after the
// block has run.
QList<QVariantList> journalRows(DataBaseController &db)
{
    QList<QVariantList> result;
    db.cdpDbQ()->inDatabase([&](SqlDatabase &journal) {
        result = journal.query("SELECT FILE_PATH, FILE_LMD, FILE_SIZE, UPDATED_NAME, UPDATE_TYPE FROM cdp_temp ORDER BY FILE_PATH");
    });
    return result;
}

} // namespace

// The codes seen here are 1 for Rename, 2 for Parent_Rename, 3 for Content_Modified and 4 for
// Delete; later tests use 0 for Creation.
TEST_F(FileDatabaseTest, JournalKeepsChangesInOrderAndFoldsRewritesOfAFile)
{
    DataBaseController &db = open(2);
    EXPECT_TRUE(db.updateCDPChangesDuringBackupWithDetails(
        {change("Creation", "/a/x.txt", false, {}, "07-31-2024 09:00:00", 1),
         change("Content_Modified", "/a/x.txt", false, {}, "07-31-2024 09:15:00", 2),
         change("Delete", "/a/b", true),
         change("Creation", "/a/folder", true),
         change("Rename", "/a/r.txt", false, "/a/s.txt"),
         change("Parent_Rename", "/p/old", true, "/p/new")},
        kProfile, kOnline));
    // Six changes give four rows. The creation and the rewrite of x.txt fold into one row with the
    // later date, size 2 and code 3, and the created folder leaves no row. Folder paths gain a
    // trailing slash, and folder rows carry no date or size.
    EXPECT_EQ(journalRows(db), QList<QVariantList>({{"'/a/b/'", "", "", "", 4},
                                                    {"'/a/r.txt'", "07-31-2024 09:15:00", 10, "'/a/s.txt'", 1},
                                                    {"'/a/x.txt'", "07-31-2024 09:15:00", 2, "", 3},
                                                    {"'/p/old/'", "", "", "'/p/new/'", 2}}));
    EXPECT_TRUE(db.updateCDPChangesDuringBackupWithDetails({change("Rename", "/a/r.txt", false, "/a/z.txt", "08-01-2024 10:00:00")},
                                                           kProfile, kOnline));
    // A second rename of the same path is a change of its own.
    const QVariantList renames = db.fetchCdp_tempDataForUpdateType(1, kProfile, kOnline);
    ASSERT_EQ(renames.size(), 2);
    // Fetched records come without the stored quotes, and the two renames of r.txt keep the order
    // in which they were recorded.
    EXPECT_EQ(renames[0].toMap().value("UPDATED_NAME").toString(), "/a/s.txt");
    const QVariantMap rename = renames[1].toMap();
    EXPECT_EQ(rename.value("PATH").toString(), "/a/r.txt");
    EXPECT_EQ(rename.value("UPDATED_NAME").toString(), "/a/z.txt");
    // The stored text is read as local time, since fromString() without a zone gives local time.
    EXPECT_EQ(rename.value("LMD").toDateTime(), QDateTime::fromString("08-01-2024 10:00:00", "MM-dd-yyyy HH:mm:ss"));
    const QVariantMap deleted = db.fetchCdp_tempDataForUpdateType(4, kProfile, kOnline).value(0).toMap();
    EXPECT_EQ(deleted.value("PATH").toString(), "/a/b/");
    // A row with an empty date comes back as the epoch, not as an invalid date.
    EXPECT_EQ(deleted.value("LMD").toDateTime(), QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc()));
    EXPECT_TRUE(db.removeCdpTempRecordsForUpdateType(4, kProfile, kOnline));
    // Four rows and the second rename made five; removing the one deletion leaves four.
    EXPECT_EQ(journalRows(db).size(), 4);
    EXPECT_TRUE(db.removeCdpAllTempRecordsForProfileName(kProfile, kOnline));
    EXPECT_TRUE(journalRows(db).isEmpty());
}

TEST_F(FileDatabaseTest, AccountsWithoutJournalRecordNothing)
{
    // Account type 0 has no journal queue. Recording then reports false and fetching gives an
    // empty list, so callers must not take cdpDbQ() to be non-null for every account.
    DataBaseController &db = open(0);
    EXPECT_FALSE(db.cdpDbQ());
    EXPECT_FALSE(db.updateCDPChangesDuringBackupWithDetails({change("Creation", "/a/x.txt")}, kProfile, kOnline));
    EXPECT_TRUE(db.fetchCdp_tempDataForUpdateType(0, kProfile, kOnline).isEmpty());
}

TEST_F(FileDatabaseTest, JournalLeftByACrashIsReplayedInOrder)
{
    open(2);
    ASSERT_TRUE(controller->addFilestoDBWithFilePathDetails({fileRecord("/a/keep.txt"), fileRecord("/a/old.txt"),
                                                             fileRecord("/a/gone.txt")}, kProfile, kOnline));
    // Marks the files as already backed up with a content hash, so that a reset made by the replay
    // shows.
    execute("UPDATE trfile SET BACKUP_STATUS = 0, HASH_VALUE = 'h'");
    ASSERT_TRUE(controller->updateCDPChangesDuringBackupWithDetails(
        {change("Creation", "/a/new.txt"), change("Creation", "/b/made.txt"),
         change("Content_Modified", "/b/made.txt", false, {}, "07-31-2024 10:00:00", 77),
         change("Content_Modified", "/a/keep.txt", false, {}, "07-31-2024 11:00:00", 5),
         change("Rename", "/a/old.txt", false, "/a/renamed.txt"), change("Delete", "/a/gone.txt")},
        kProfile, kOnline));
    // The daemon stops before the backup ends: nothing is merged yet.
    dropController();
    open(2);
    EXPECT_EQ(filePaths(), QStringList({"/a/gone.txt", "/a/keep.txt", "/a/old.txt"}));
    // The replay asks this callback about paths; only new.txt is to end up with EXCLUDED set to 1.
    auto excluded = [](const QString &path) { return path.endsWith("new.txt"); };
    ASSERT_TRUE(controller->replayCdpChangesForProfileName(kProfile, kOnline, excluded));
    // made.txt was created and then modified, which the journal folds into a row with code 3. The
    // replay must therefore add a file that the main table does not know, even for a content
    // change.
    EXPECT_EQ(filePaths(), QStringList({"/a/keep.txt", "/a/new.txt", "/a/renamed.txt", "/b/made.txt"}));
    // The rewritten file is pending again: status back to 1, hash cleared, new size 5. Names are
    // stored with their quotes, so the SQL literal '''keep.txt''' stands for the text 'keep.txt',
    // quotes included.
    EXPECT_EQ(rows("SELECT BACKUP_STATUS, HASH_VALUE, FILE_SIZE FROM trfile WHERE NAME = '''keep.txt'''").value(0),
              QVariantList({1, "", 5}));
    // 77 is the size from the later modification, not the default 10 of the creation record.
    EXPECT_EQ(value("SELECT FILE_SIZE FROM trfile WHERE NAME = '''made.txt'''").toInt(), 77);
    EXPECT_EQ(value("SELECT EXCLUDED FROM trfile WHERE NAME = '''new.txt'''").toInt(), 1);
    EXPECT_TRUE(journalRows(*controller).isEmpty());
    // A second replay (as after a crash right after the merge) changes nothing.
    ASSERT_TRUE(controller->replayCdpChangesForProfileName(kProfile, kOnline, excluded));
    EXPECT_EQ(filePaths(), QStringList({"/a/keep.txt", "/a/new.txt", "/a/renamed.txt", "/b/made.txt"}));
}

TEST_F(FileDatabaseTest, QueuedReplayRemovesTheJournalRowsOnlyAfterTheMerge)
{
    DataBaseController &db = open(2);
    ASSERT_TRUE(db.updateCDPChangesDuringBackupWithDetails({change("Creation", "/q/a.txt")}, kProfile, kOnline));
    const QVariantList rowsOfCode = db.fetchCdp_tempDataForUpdateType(0, kProfile, kOnline);
    ASSERT_EQ(rowsOfCode.size(), 1);
    // The journal rows are not removed by the test: the merge for code 0 clears them itself. It
    // runs on the writer queue, so both checks below need the drain first.
    EXPECT_TRUE(db.mergeCdpChangesIntoDbWithUpdateType(0, {change("Creation", "/q/a.txt")}, kProfile, kOnline));
    drainWriterQueue();
    EXPECT_EQ(filePaths(), QStringList({"/q/a.txt"}));
    EXPECT_TRUE(db.fetchCdp_tempDataForUpdateType(0, kProfile, kOnline).isEmpty());
}

TEST_F(FileDatabaseTest, LiveMergeSkipsUnknownTypes)
{
    DataBaseController &db = open(2);
    // An unknown type such as 7 is passed over without failing the call, and the entries after it
    // are still merged. The created folder adds no file row.
    EXPECT_TRUE(db.mergeCdpChangesIntoMainDbForFileDetails(
        {QVariantMap{{"type", 7}, {"data", change("Creation", "/m/seven.txt")}},
         QVariantMap{{"type", 0}, {"data", change("Creation", "/m/zero.txt")}},
         QVariantMap{{"type", 0}, {"data", change("Creation", "/m/folder", true)}}},
        kProfile, kOnline));
    drainWriterQueue();
    EXPECT_EQ(filePaths(), QStringList({"/m/zero.txt"}));
}

TEST_F(FileDatabaseTest, ContentChangesAndDeletions)
{
    DataBaseController &db = open(2);
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/a/x.txt", "01-31-2024 10:00:00", 1, 1),
                                                    fileRecord("/a/b/y.txt"), fileRecord("/a/b/c/z.txt"),
                                                    fileRecord("/ab/w.txt")}, kProfile, kOnline));
    // Sets each column to a value that tells a reset from a column left alone.
    execute("UPDATE trfile SET HASH_VALUE = 'h', BACKUP_STATUS = 0, CONSIDERED = 1, SEEK_ID = 's'");
    // The merge works on the connection it is handed, so it belongs to this transaction; returning
    // true commits it.
    db.dbq()->inTransaction([&](SqlDatabase &main) {
        db.mergeCdpContentModifiedChangesforFileDetails({change("Content_Modified", "/a/x.txt", false, {}, "07-31-2024 09:15:00", 9),
                                                         change("Content_Modified", "/n/none.txt")},
                                                        kProfile, main, kOnline);
        return true;
    });
    // Only hash, status, date and size change. EXCLUDED stays 1 although the change record says
    // isExcluded false, and CONSIDERED and SEEK_ID are kept as well.
    EXPECT_EQ(rows("SELECT HASH_VALUE, BACKUP_STATUS, FILE_LMD, FILE_SIZE, EXCLUDED, CONSIDERED, SEEK_ID FROM trfile "
                   "WHERE NAME = '''x.txt'''").value(0),
              QVariantList({"", 1, "07-31-2024 09:15:00", 9, 1, 1, "s"}));
    // A content change for a file not in the table still adds its folder row. The file itself gets
    // no row, as the path list after the deletion shows.
    EXPECT_EQ(value("SELECT count(*) FROM trfolder WHERE NAME = '''/n/'''").toInt(), 1);
    // Deleting /a/b takes y.txt and also z.txt one level deeper, but not /ab/w.txt. Only file rows
    // go; the row of the folder /a/b/c/ stays.
    EXPECT_TRUE(db.mergeDedupCDPDeleteChangesforFileDetails({change("Delete", "/a/b", true)}, kProfile, kOnline));
    EXPECT_EQ(filePaths(), QStringList({"/a/x.txt", "/ab/w.txt"}));
    EXPECT_EQ(value("SELECT count(*) FROM trfolder WHERE NAME = '''/a/b/c/'''").toInt(), 1);
    EXPECT_TRUE(db.checkIfFileExistsByName("/a/x.txt", kProfile, kOnline));
    EXPECT_FALSE(db.checkIfFileExistsByName("/zz/x.txt", kProfile, kOnline));
    // Looking up a path in an unknown folder must not add that folder.
    EXPECT_EQ(value("SELECT count(*) FROM trfolder WHERE NAME = '''/zz/'''").toInt(), 0);
    EXPECT_TRUE(db.deleteFileWithDetails("/a/x.txt", kProfile, kOnline));
    EXPECT_EQ(filePaths(), QStringList({"/ab/w.txt"}));
}

TEST_F(FileDatabaseTest, SameDataCheckComparesDateAndSizeUpToOneMebibyte)
{
    DataBaseController &db = open(1);
    // One file is exactly 1 MiB (1048576 bytes) and the other is 2 MiB, one on each side of the
    // limit.
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/d/big", "01-31-2024 10:00:00", 2097152),
                                                    fileRecord("/d/small", "01-31-2024 10:00:00", 1048576)},
                                                   kProfile, kOnline));
    execute("UPDATE trfile SET HASH_VALUE = 'h', SEEK_ID = 's', FULLPATHSEEK_ID = 'f'");
    auto record = [](const QString &path, qint64 size) {
        // The date differs from the stored one for both files, while hash and seek ids match.
        return QVariantMap{{"CHECKSUM_FILENAME", path}, {"CHECKSUM_VALUE", "h"}, {"CHECKSUM_FILESEEKID", "s"},
                           {"CHECKSUM_FULLPATHSEEKID", "f"}, {"CHECKSUM_FILELMD", "02-01-2024 10:00:00"},
                           {"CHECKSUM_FILESIZE", size}};
    };
    // Above 1 MiB the differing date does not matter. At exactly 1 MiB it does, so the small file
    // fails although its size matches, which puts the limit itself on the strict side.
    EXPECT_TRUE(db.checkIfFileWithSameDataExists(record("/d/big", 2097152), kProfile, kOnline));
    EXPECT_FALSE(db.checkIfFileWithSameDataExists(record("/d/small", 1048576), kProfile, kOnline));
    // checkIfFileExists() accepts the same file despite another date and a size of 1.
    EXPECT_TRUE(db.checkIfFileExists(record("/d/small", 1), kProfile, kOnline));
}

TEST_F(FileDatabaseTest, JournalOfTheOlderFormStillReplays)
{
    open(2);
    ASSERT_TRUE(controller->addFilestoDBWithFilePathDetails({fileRecord("/o/old.txt"), fileRecord("/o/gone.txt")},
                                                            kProfile, kOnline));
    execute("UPDATE trfile SET BACKUP_STATUS = 0, HASH_VALUE = 'h'");
    // Swaps the journal table for the older form, where FILE_PATH is the primary key and a path
    // can have only one row. Each entry of rowsToWrite must list seven values in column order.
    auto olderForm = [&](const QVariantList &rowsToWrite) {
        controller->cdpDbQ()->inTransaction([&](SqlDatabase &journal) {
            journal.exec("DROP TABLE cdp_temp");
            journal.exec("CREATE table if not exists cdp_temp (FILE_PATH char(1024) primary key, FILE_LMD char(256), "
                         "FILE_SIZE __int64, BKSET_NAME char(50), THUMB integer DEFAULT 0, UPDATED_NAME char(256), "
                         "UPDATE_TYPE integer )");
            for (const QVariant &row : rowsToWrite)
                journal.exec("INSERT INTO cdp_temp VALUES(?,?,?,?,?,?,?)", row.toList());
            return true;
        });
    };
    // Reads the table's CREATE statement from the journal file, where the words "primary key" mark
    // the older form.
    auto tableDefinition = [&] {
        return value("SELECT sql FROM sqlite_master WHERE name = 'cdp_temp'", {}, controller->cdpDbPath()).toString();
    };
    // An empty journal of the older form is replaced when the files open.
    olderForm({});
    // The form is checked when the controller opens its files, so the test has to reopen to see
    // the table replaced.
    dropController();
    open(2);
    EXPECT_FALSE(tableDefinition().contains("primary key"));
    // One that holds changes stays as it is and replays type by type.
    olderForm({QVariantList{"'/o/new.txt'", "07-31-2024 10:00:00", 20, kSet, 0, "", 3},
               QVariantList{"'/o/old.txt'", "", "", kSet, 0, "'/o/renamed.txt'", 1},
               QVariantList{"'/o/gone.txt'", "", "", kSet, 0, "", 4}});
    dropController();
    open(2);
    ASSERT_TRUE(tableDefinition().contains("primary key"));
    ASSERT_TRUE(controller->updateCDPChangesDuringBackupWithDetails(
        {change("Content_Modified", "/o/new.txt", false, {}, "07-31-2024 11:00:00", 30)}, kProfile, kOnline));
    // The path of new.txt is already journalled, so its row is updated in place and the count
    // stays at three.
    EXPECT_EQ(journalRows(*controller).size(), 3);
    ASSERT_TRUE(controller->replayCdpChangesForProfileName(kProfile, kOnline, {}));
    // new.txt has no row in trfile and code 3 in the journal, yet the replay adds it, here from
    // the older form too.
    EXPECT_EQ(filePaths(), QStringList({"/o/new.txt", "/o/renamed.txt"}));
    // Date and size come from the update made after reopening (11:00, 30), not from the row first
    // written (10:00, 20).
    EXPECT_EQ(rows("SELECT BACKUP_STATUS, FILE_LMD, FILE_SIZE FROM trfile WHERE NAME = '''new.txt'''").value(0),
              QVariantList({1, "07-31-2024 11:00:00", 30}));
    EXPECT_TRUE(journalRows(*controller).isEmpty());
    // Once its changes are merged, the older table gives way to the newer form without another
    // reopen.
    EXPECT_FALSE(tableDefinition().contains("primary key"));
}

// An account deduplicated by its setting checksums journalled changes itself:
// they come back as change records in the order they happened.
TEST_F(FileDatabaseTest, JournalHandsItsChangesBackInOrderForTheChecksumFlow)
{
    // Account type 1 has a journal too, but its changes are handed back and not replayed.
    DataBaseController &db = open(1);
    EXPECT_TRUE(db.updateCDPChangesDuringBackupWithDetails(
        {change("Rename", "/a/r.txt", false, "/a/s.txt"), change("Delete", "/a/gone.txt"),
         change("Creation", "/a/new.txt", false, {}, "07-31-2024 09:00:00", 1)},
        kProfile, kOnline));
    // The callback sets isExcluded in each returned record; here it is true for /a/new.txt.
    const QVariantList records =
        db.cdpJournalChangesInRecordedOrder(kProfile, kOnline, [](const QString &path) { return path == "/a/new.txt"; });
    QList<QPair<int, QString>> seen;
    for (const QVariant &record : records)
        seen.append({record.toMap().value("type").toInt(), record.toMap().value("data").toMap().value("filePath").toString()});
    // The codes come out as 1, 4, 0, the order of recording; sorting by type would put the
    // creation first.
    EXPECT_EQ(seen, (QList<QPair<int, QString>>{{1, "/a/r.txt"}, {4, "/a/gone.txt"}, {0, "/a/new.txt"}}));
    EXPECT_EQ(records.value(0).toMap().value("data").toMap().value("newPath").toString(), "/a/s.txt");
    EXPECT_TRUE(records.value(2).toMap().value("data").toMap().value("isExcluded").toBool());
    EXPECT_FALSE(db.replayCdpChangesForProfileName(kProfile, kOnline, {})) << "this account does not replay by itself";
    EXPECT_EQ(journalRows(db).size(), 3) << "reading hands over; removing is the caller's";
}
