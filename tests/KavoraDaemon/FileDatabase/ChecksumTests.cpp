/*
 * Drives the checksum side of `DataBaseController` through a database opened by the fixture, then
 * reads the tables back with plain SQL. Files enter `trfile` first, and most tests then set
 * HASH_VALUE by hand, so that a fetch finds a known mix of rows. Fetches are not pure reads:
 * several set CONSIDERED on what they return, so repeating a call gives different results and the
 * order of calls within a test matters. The last two tests write records back, one creating
 * missing rows and the other leaving them missing.
 */
#include "tests/KavoraDaemon/FileDatabase/FileDatabaseFixture.h"

namespace {

// Both seek ids of the file are built from the checksum, so "c1" gives "seek-c1" and "full-c1" and
// an expectation shows which record a row came from. The folder's seek id stands apart because one
// folder serves many files.
QVariantMap checksumRecord(const QString &path, const QString &checksum, const QString &folderSeekId = "fs")
{
    return {{"CHECKSUM_FILENAME", path}, {"CHECKSUM_VALUE", checksum}, {"CHECKSUM_FILELMD", "01-31-2024 10:00:00"},
            {"CHECKSUM_FILESIZE", 42}, {"CHECKSUM_FILESEEKID", "seek-" + checksum},
            {"CHECKSUM_FULLPATHSEEKID", "full-" + checksum}, {"CHECKSUM_FOLDERSEEKID", folderSeekId},
            {"BACKUP_STATUS", 1}, {"IS_EXCLUDED", 0}, {"CONSIDERED", 0}, {"CDP_CONSIDERED", 0}, {"LINK_CONSIDERED", 0}};
}

} // namespace

TEST_F(FileDatabaseTest, FilesWithoutChecksumArePagedWithTheLastRowId)
{
    DataBaseController &db = open(1);
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/c/1"), fileRecord("/c/2"), fileRecord("/c/3"),
                                                    fileRecord("/c/4")}, kProfile, kOnline));
    // Names are stored with single quotes around them, so the SQL literal '''2''' means the three
    // characters '2'. A literal without the inner quotes would match no row.
    execute("UPDATE trfile SET HASH_VALUE = 'h' WHERE NAME = '''2'''");
    execute("UPDATE trfile SET BACKUP_STATUS = 0 WHERE NAME = '''3'''");
    const QVariantList all = db.fetchFilesFromDBForCheckSumCalculationWithOffSet(0, kProfile, kOnline, false);
    const qint64 lastRowId = value("SELECT max(rowid) FROM trfile").toLongLong();
    // The row id follows the paths as the last element and is the offset for the next page. File 2
    // is missing because it already has a checksum.
    EXPECT_EQ(all, QVariantList({"/c/1", "/c/3", "/c/4", lastRowId}));
    // With the last flag true, file 3 drops out too, as its BACKUP_STATUS is 0.
    EXPECT_EQ(db.fetchFilesFromDBForCheckSumCalculationWithOffSet(0, kProfile, kOnline, true),
              QVariantList({"/c/1", "/c/4", lastRowId}));
    // Past the last row the list is wholly empty, without even a row id, so a paging loop can end
    // on isEmpty().
    EXPECT_TRUE(db.fetchFilesFromDBForCheckSumCalculationWithOffSet(lastRowId, kProfile, kOnline, false).isEmpty());
    const QVariantList cache = db.fetchForCacheDBQuery(0, kProfile, kOnline, false);
    ASSERT_EQ(cache.size(), 2);
    EXPECT_EQ(cache[0].toMap().value("/c/1").toString(), "'1':'/c/':100:01-31-2024 10:00:00");
}

TEST_F(FileDatabaseTest, FetchesByChecksumTakeEachFileOnce)
{
    DataBaseController &db = open(1);
    QVariantList records;
    for (int i = 0; i < 5; ++i)
        records.append(fileRecord(QStringLiteral("/s/f%1").arg(i)));
    records.append(fileRecord("/s/excluded", "01-31-2024 10:00:00", 1, 1));
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails(records, kProfile, kOnline));
    // Three files share "aaa"; f3, f4 and the excluded file share the checksum with quotes and a
    // comma in it.
    execute("UPDATE trfile SET HASH_VALUE = CASE WHEN NAME IN ('''f0''', '''f1''', '''f2''') THEN 'aaa' ELSE 'b\",\"b' END");
    // A checksum is a bound value: quotes and commas in it are data.
    const QVariantMap first = db.fetchSingleFileWithChecksumsInfo({"aaa", "b\",\"b", "zzz"}, kProfile, kOnline);
    // "zzz" belongs to no file and gets no key.
    EXPECT_EQ(first.keys(), QStringList({"aaa", "b\",\"b"}));
    // One file per matched checksum was returned, and just those two rows are marked.
    EXPECT_EQ(value("SELECT count(*) FROM trfile WHERE CONSIDERED = 1").toInt(), 2);
    const QVariantMap second = db.fetchSingleFileWithChecksumsInfo({"aaa", "b\",\"b"}, kProfile, kOnline);
    EXPECT_EQ(second.size(), 2);
    EXPECT_NE(second.value("aaa").toMap().value("FILE_PATH"), first.value("aaa").toMap().value("FILE_PATH"));
    // Two of the three "aaa" files went to the single fetches above, which leaves one.
    const QVariantMap rest = db.fetchAllFilesForChecksum("aaa", kProfile, kOnline);
    EXPECT_EQ(rest.value("aaa").toList().size(), 1);
    EXPECT_EQ(rest.value("aaa").toList().value(0).toMap().value("CHECKSUM_VALUE").toString(), "aaa");
    // A used-up checksum keeps its key with an empty list here, whereas the fetch for several
    // checksums leaves the key out.
    EXPECT_EQ(db.fetchAllFilesForChecksum("aaa", kProfile, kOnline), QVariantMap({{"aaa", QVariantList()}}));
    EXPECT_TRUE(db.fetchAllFilesForMultipleChecksums({"aaa", "b\",\"b"}, kProfile, kOnline).isEmpty());
    // The excluded file is never fetched.
    EXPECT_EQ(value("SELECT CONSIDERED FROM trfile WHERE NAME = '''excluded'''").toInt(), 0);
}

TEST_F(FileDatabaseTest, LongChecksumListsAreBoundInChunks)
{
    DataBaseController &db = open(1);
    QVariantList records;
    QStringList checksums;
    // 1500 is above 999, a common SQLite limit on bound values in one statement, so a list bound
    // in one go could fail.
    for (int i = 0; i < 1500; ++i) {
        records.append(fileRecord(QStringLiteral("/l/f%1").arg(i)));
        checksums.append(QStringLiteral("c%1").arg(i));
    }
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails(records, kProfile, kOnline));
    // Position 3 skips the opening quote and the "f", and the length less 3 also drops the closing
    // quote: 'f12' has five characters, so two are taken and the result is "c12".
    execute("UPDATE trfile SET HASH_VALUE = 'c' || substr(NAME, 3, length(NAME) - 3)");
    EXPECT_EQ(db.fetchAllFilesForMultipleChecksums(checksums, kProfile, kOnline).size(), 1500);
    EXPECT_EQ(value("SELECT count(*) FROM trfile WHERE CONSIDERED = 1").toInt(), 1500);
    EXPECT_TRUE(db.insertBackupHashValuesIntoCheckSumTable(checksums));
    EXPECT_EQ(value("SELECT count(*) FROM trchecksum").toInt(), 1500);
}

TEST_F(FileDatabaseTest, ChecksumTableAndItsConsideredMarks)
{
    DataBaseController &db = open(1);
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/k/a"), fileRecord("/k/b"), fileRecord("/r")}, kProfile, kOnline));
    // Character 2 is the first one after the quote, giving "ha", "hb" and "hr".
    execute("UPDATE trfile SET HASH_VALUE = 'h' || substr(NAME, 2, 1), FULLPATHSEEK_ID = 'fp'");
    EXPECT_TRUE(db.insertChecksumIntrchecksumForProfileName(kProfile, kOnline));
    EXPECT_EQ(rows("SELECT HASH_VALUE, BACKUP_STATUS, FULLPATHSEEK_ID FROM trchecksum ORDER BY HASH_VALUE"),
              QList<QVariantList>({{"ha", 1, "fp"}, {"hb", 1, "fp"}, {"hr", 1, "fp"}}));
    QStringList page = db.fetchCheckSumWithOffSet(0, kProfile, kOnline);
    // The page's order is not part of the contract, so it is sorted before comparing.
    page.sort();
    EXPECT_EQ(page, QStringList({"ha", "hb", "hr"}));
    // The offset is still 0, so it is the marks left by the first fetch that hide the rows.
    EXPECT_TRUE(db.fetchCheckSumWithOffSet(0, kProfile, kOnline).isEmpty());
    // A failed transfer brings the file's checksum up again.
    db.setConsideredInTrchecksumAsValue(false, "/k/b", kProfile, kOnline);
    // The mark is written through the writer queue; without this wait the fetch could run before
    // it.
    drainWriterQueue();
    EXPECT_EQ(db.fetchCheckSumWithOffSet(0, kProfile, kOnline), QStringList({"hb"}));
    EXPECT_EQ(db.fetchCheckSumForFileName("/r", kProfile, kOnline), "hr");
    EXPECT_EQ(db.fetchCheckSumForFileName("/k/none", kProfile, kOnline), "");
    // The rows were added under other names than these, yet the count drops to zero: the delete is
    // not narrowed to the profile it is given.
    EXPECT_TRUE(db.deleteRecordsFromChecksumForProfile("other", "Local"));
    EXPECT_EQ(value("SELECT count(*) FROM trchecksum").toInt(), 0);
}

TEST_F(FileDatabaseTest, ChecksumRecordsAreUpserted)
{
    DataBaseController &db = open(1);
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/A/old.txt")}, kProfile, kOnline));
    const QVariantMap record = checksumRecord("/A/B/new.txt", "c1", "folder-seek");
    ASSERT_TRUE(db.insertChecksumConsideredAndBackupstatusInTrfile({record}, kProfile, kOnline, false, false));
    // Only "/A/" came with the first file; "/A/B/" is created here and takes the record's folder
    // seek id.
    EXPECT_EQ(value("SELECT SEEK_ID FROM trfolder WHERE NAME = '''/A/B/'''").toString(), "folder-seek");
    EXPECT_EQ(rows("SELECT HASH_VALUE, SEEK_ID, FULLPATHSEEK_ID, BKSET_LMD FROM trfile WHERE NAME = '''new.txt'''").value(0),
              QVariantList({"c1", "seek-c1", "full-c1", "NA"}));
    // Again with a new checksum: the row is updated, not doubled.
    QVariantMap again = record;
    again.insert("CHECKSUM_VALUE", "c2");
    ASSERT_TRUE(db.insertChecksumConsideredAndBackupstatusInTrfile({again}, kProfile, kOnline, false, false));
    // group_concat would show a second row as "c1,c2", so this checks the update and the row count
    // at once.
    EXPECT_EQ(value("SELECT group_concat(HASH_VALUE) FROM trfile WHERE NAME = '''new.txt'''").toString(), "c2");
    // Line-break handling: the new folder gets an empty seek id.
    ASSERT_TRUE(db.insertChecksumConsideredAndBackupstatusInTrfile({checksumRecord("/N/f", "c3")}, kProfile, kOnline, true, false));
    EXPECT_EQ(value("SELECT SEEK_ID FROM trfolder WHERE NAME = '''/N/'''").toString(), "");
    // Without a folder seek id the new folder is not made and the record is skipped.
    ASSERT_TRUE(db.insertChecksumConsideredAndBackupstatusInTrfile({checksumRecord("/M/sub/f", "c4", "")}, kProfile, kOnline, false, false));
    EXPECT_EQ(value("SELECT count(*) FROM trfolder WHERE NAME = '''/M/sub/'''").toInt(), 0);
    // The parent folder is still created, although "/M/sub/" is not.
    EXPECT_EQ(value("SELECT count(*) FROM trfolder WHERE NAME = '''/M/'''").toInt(), 1);
    EXPECT_EQ(value("SELECT count(*) FROM trfile WHERE HASH_VALUE = 'c4'").toInt(), 0);
    // A file directly in "/" gives its folder seek id to the root row.
    ASSERT_TRUE(db.insertChecksumConsideredAndBackupstatusInTrfile({checksumRecord("/top", "c5", "root-seek")}, kProfile, kOnline, false, false));
    EXPECT_EQ(value("SELECT SEEK_ID FROM trfolder WHERE NAME = '''/'''").toString(), "root-seek");
}

TEST_F(FileDatabaseTest, UpdateFamilyTouchesOnlyExistingRows)
{
    DataBaseController &db = open(1);
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/u/f")}, kProfile, kOnline));
    // One record matches a row, one names an unknown file and folder, and one has an empty path.
    // The last two are passed over without failing the call.
    const QVariantList records{checksumRecord("/u/f", "cs", "useek"), checksumRecord("/v/missing", "x"),
                               checksumRecord("", "y")};
    EXPECT_TRUE(db.updateChecksumConsideredAndBackupstatusInTrfile(records, kProfile, kOnline));
    // The record carries CONSIDERED 0, but the row ends up at 1: this update sets the mark itself.
    EXPECT_EQ(rows("SELECT HASH_VALUE, CONSIDERED, FILE_SIZE FROM trfile").value(0), QVariantList({"cs", 1, 42}));
    EXPECT_EQ(fileCount(), 1);
    EXPECT_EQ(value("SELECT SEEK_ID FROM trfolder WHERE NAME = '''/u/'''").toString(), "useek");
    QVariantMap seekOnly = checksumRecord("/u/f", "ignored");
    seekOnly.insert("CHECKSUM_FILESEEKID", "s2");
    seekOnly.insert("BACKUP_STATUS", 0);
    EXPECT_TRUE(db.updateSeekIDInTrfile({seekOnly}, kProfile, kOnline));
    // The seek id and the backup status follow the record, while the checksum stays "cs" despite
    // the "ignored" passed in.
    EXPECT_EQ(rows("SELECT HASH_VALUE, SEEK_ID, BACKUP_STATUS FROM trfile").value(0), QVariantList({"cs", "s2", 0}));
}
