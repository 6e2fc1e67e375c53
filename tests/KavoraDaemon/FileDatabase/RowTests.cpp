/*
 * Checks how file records become rows of trfile and trfolder, and how later adds, deletes, renames
 * and queries treat those rows. The database tests open a controller for an account type (0, 1 or
 * 2), add a batch, often adjust columns with direct SQL, and then compare what SQL or the
 * controller's own queries return. The account type decides the layout, which shows in the sync
 * texts and in whether dates are compared. Names are stored with single quotes as part of the
 * text, so SQL literals carry tripled quotes. The last tests cover the step before the write,
 * where preparedRows turns records into rows.
 */
#include "tests/KavoraDaemon/FileDatabase/FileDatabaseFixture.h"

#include <QDir>

TEST_F(FileDatabaseTest, DeepFileCreatesEveryAncestorOnce)
{
    DataBaseController &db = open(2);
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/home/ann/Documents/a/b.txt")}, kProfile, kOnline));
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/home/ann/Documents/a/c.png"),
                                                    fileRecord("/home/ann/Documents/d.txt")}, kProfile, kOnline));
    QStringList folders;
    for (const QVariantList &row : rows("SELECT NAME FROM trfolder ORDER BY DIRID"))
        folders.append(row.value(0).toString());
    // In DIRID order the root comes first, then the file's own folder and its parents going
    // upward. The second call brings files for two folders that are already stored, so the list
    // stays at five.
    EXPECT_EQ(folders, QStringList({"'/'", "'/home/ann/Documents/a/'", "'/home/ann/Documents/'", "'/home/ann/'",
                                    "'/home/'"}));
    const auto file = rows("SELECT NAME, BACKUP_STATUS, HASH_VALUE, BKSET_NAME, BKSET_LMD, SYNC_DATE, THUMB, FILE_SIZE, "
                           "EXCLUDED, CONSIDERED FROM trfile WHERE NAME = '''b.txt'''");
    ASSERT_EQ(file.size(), 1);
    // A new row is pending (status 1) with an empty hash. The two "NA" texts belong to this
    // layout; account type 0 leaves them empty.
    EXPECT_EQ(file[0], QVariantList({"'b.txt'", 1, "", kSet, "NA", "NA", 0, 100, 0, 0}));
    EXPECT_EQ(value("SELECT THUMB FROM trfile WHERE NAME = '''c.png'''").toInt(), 1);
    // Folders missing on disk get the current date and size 1024.
    EXPECT_EQ(value("SELECT FILE_SIZE FROM trfolder WHERE NAME = '''/home/ann/Documents/a/'''").toInt(), 1024);
    // The date itself depends on when the test runs, so just its UTC offset is checked.
    EXPECT_TRUE(value("SELECT FILE_LMD FROM trfolder WHERE NAME = '''/home/'''").toString().endsWith("+0000"));
}

// One offer of a file already stored with the date 05-10-2024 12:00:00 and status 0. Status and
// date are expected to change together or not at all.
struct ReinsertCase {
    const char *name;
    const char *lmd;
    int expectedStatus;
    const char *expectedDate;
};

class ReinsertTest : public FileDatabaseTest, public ::testing::WithParamInterface<ReinsertCase>
{
};

TEST_P(ReinsertTest, SameFileAgainIsPendingOnlyWhenItIsNewer)
{
    const ReinsertCase c = GetParam();
    DataBaseController &db = open(2);
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/a/x.txt", "05-10-2024 12:00:00")}, kProfile, kOnline));
    // Marks the row as backed up, so that a status of 1 afterwards can come only from the second
    // add.
    execute("UPDATE trfile SET BACKUP_STATUS = 0, HASH_VALUE = 'abc'");
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/a/x.txt", c.lmd)}, kProfile, kOnline));
    const auto row = rows("SELECT BACKUP_STATUS, FILE_LMD, HASH_VALUE FROM trfile");
    ASSERT_EQ(row.size(), 1);
    // The hash survives even when the newer date makes the row pending again.
    EXPECT_EQ(row[0], QVariantList({c.expectedStatus, c.expectedDate, "abc"}));
}

// Dates are written month first, so "05-11-2024" is one day later than the stored one. A text that
// is no date leaves the row as it was.
INSTANTIATE_TEST_SUITE_P(Dates, ReinsertTest,
                         ::testing::Values(ReinsertCase{"same", "05-10-2024 12:00:00", 0, "05-10-2024 12:00:00"},
                                           ReinsertCase{"later", "05-11-2024 08:00:00", 1, "05-11-2024 08:00:00"},
                                           ReinsertCase{"earlier", "01-01-2023 00:00:00", 0, "05-10-2024 12:00:00"},
                                           ReinsertCase{"garbled", "not a date", 0, "05-10-2024 12:00:00"}));

// One walk's batch mixes known and new files in every order: each known
// file keeps its row (pending again only when later, and only in the layout
// that compares dates) and each new file gets its row, whichever of the two
// came before it.
class MixedBatchTest : public FileDatabaseTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(MixedBatchTest, KnownAndNewFilesInOneBatch)
{
    const int accountType = GetParam();
    // With account type 0 a known row keeps its status and date whatever date is offered, so b, c
    // and d are expected to stay at 0 with the old date.
    const bool comparesDates = accountType != 0;
    DataBaseController &db = open(accountType);
    const QString was = QStringLiteral("05-10-2024 12:00:00");
    const QString later = QStringLiteral("05-11-2024 08:00:00");
    const QString earlier = QStringLiteral("01-01-2023 00:00:00");
    QVariantList known;
    for (const char *name : {"a", "b", "c", "d", "e"})
        known.append(fileRecord(QStringLiteral("/m/") + QLatin1String(name), was));
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails(known, kProfile, kOnline));
    // Clears the pending mark of the five known files, so a 1 found on them later comes from the
    // mixed batch.
    execute("UPDATE trfile SET BACKUP_STATUS = 0");
    struct Offer {
        const char *name;
        QString lmd;
        int expectedStatus;
        QString expectedDate;
    };
    // The order covers the four neighbour pairs: known after known (a, b), new after known (b,
    // n1), known after new (n1, c) and new after new (n2, n3). State carried over from one row to
    // the next would show up in one of them.
    const Offer offers[] = {
        {"a", was, 0, was},
        {"b", later, comparesDates ? 1 : 0, comparesDates ? later : was},
        {"n1", was, 1, was},
        {"c", later, comparesDates ? 1 : 0, comparesDates ? later : was},
        {"d", later, comparesDates ? 1 : 0, comparesDates ? later : was},
        {"n2", later, 1, later},
        {"n3", was, 1, was},
        {"e", earlier, 0, was},
    };
    QVariantList batch;
    for (const Offer &offer : offers)
        batch.append(fileRecord(QStringLiteral("/m/") + QLatin1String(offer.name), offer.lmd));
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails(batch, kProfile, kOnline));
    // Five known files and three new ones make eight rows; a known file inserted again would raise
    // the count.
    EXPECT_EQ(fileCount(), 8);
    for (const Offer &offer : offers) {
        // The name is bound as a parameter, so it needs only the one pair of quotes that is stored
        // with it, not the doubled ones of an SQL literal.
        const auto row = rows("SELECT BACKUP_STATUS, FILE_LMD FROM trfile WHERE NAME = ?",
                              {QStringLiteral("'%1'").arg(QLatin1String(offer.name))});
        ASSERT_EQ(row.size(), 1) << offer.name;
        EXPECT_EQ(row[0], QVariantList({offer.expectedStatus, offer.expectedDate})) << offer.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, MixedBatchTest, ::testing::Values(0, 2));

TEST_F(FileDatabaseTest, ComputersKeepTheirOwnFolderRows)
{
    DataBaseController &db = open(0);
    db.addRootToStovaUserFolderforProfileName(kProfile, kOnline);
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/a/one.txt")}, kProfile, kOnline));
    // Changing the name between two adds makes the same controller write for a second computer.
    // The folder "/a/" must then get a row of its own and not reuse the one of the first computer.
    info->mpcName = "mac2";
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/a/two.txt"), fileRecord("/a/three.txt")}, kProfile, kOnline));
    EXPECT_EQ(value("SELECT count(*) FROM trfolder WHERE NAME = '''/a/'''").toInt(), 2);
    // Both files of the second batch hang below the folder row of mac2. A lookup by folder name
    // alone could have attached them to the row of mac1.
    EXPECT_EQ(value("SELECT count(*) FROM trfile f JOIN trfolder d ON f.DIRID = d.DIRID WHERE d.MPC_NAME = 'mac2'").toInt(), 2);
    EXPECT_EQ(value("SELECT BKSET_LMD FROM trfile LIMIT 1").toString(), "");
    EXPECT_EQ(value("SELECT count(*) FROM trfolder WHERE NAME = '''/''' AND MPC_NAME = 'mac1'").toInt(), 1);
    // The root row is expected in the cleanup database as well as in the main one.
    EXPECT_EQ(value("SELECT count(*) FROM trfolder WHERE NAME = '''/''' AND MPC_NAME = 'mac1'", {}, db.cleanupDBPath()).toInt(), 1);
}

TEST_F(FileDatabaseTest, DeletingAFolderRemovesItsFilesBelowButNotLookAlikes)
{
    DataBaseController &db = open(2);
    // The folders are created on disk because the delete treats a path that does not exist as a
    // file. The names are chosen to catch loose matching: as a LIKE pattern "50%_off" also fits
    // "50X_off" and "50%Yoff", and as a bare text prefix it also fits "50%_offer".
    const QString base = root.filePath("t");
    for (const char *folder : {"50%_off/sub", "50X_off", "50%Yoff", "50%_offer"})
        QDir().mkpath(base + "/" + folder);
    QVariantList records;
    for (const char *file : {"50%_off/a", "50%_off/sub/b", "50X_off/c", "50%Yoff/d", "50%_offer/e", "top"})
        records.append(fileRecord(base + "/" + file));
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails(records, kProfile, kOnline));
    const qint64 folders = value("SELECT count(*) FROM trfolder").toLongLong();
    // The second path has neither a file on disk nor a row, and the call still returns true.
    EXPECT_TRUE(db.deleteRecordswithFilePaths({base + "/50%_off", base + "/gone.txt"}, kProfile, kOnline));
    EXPECT_EQ(filePaths(), QStringList({base + "/50%Yoff/d", base + "/50%_offer/e", base + "/50X_off/c", base + "/top"}));
    // Deleting the files leaves the count of folder rows unchanged.
    EXPECT_EQ(value("SELECT count(*) FROM trfolder").toLongLong(), folders);
    // A path that no longer exists is a file: just its row goes.
    EXPECT_TRUE(db.deleteRecordswithFilePaths({base + "/top"}, kProfile, kOnline));
    EXPECT_FALSE(filePaths().contains(base + "/top"));
}

TEST_F(FileDatabaseTest, RenamedFileKeepsItsRowUnderTheNewName)
{
    DataBaseController &db = open(2);
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/a/x.txt", "01-31-2024 10:00:00", 5, 1)}, kProfile, kOnline));
    execute("UPDATE trfile SET BACKUP_STATUS = 0, HASH_VALUE = 'abc', SEEK_ID = 's1'");
    EXPECT_FALSE(db.renameFilePathInDBWithPath("/a/x.txt", "/a/y.txt", kProfile, kOnline));
    // The rows are read only after the writer queue has been drained, so that queued work cannot
    // still be outstanding.
    drainWriterQueue();
    const auto row = rows("SELECT NAME, HASH_VALUE, BACKUP_STATUS, EXCLUDED, SEEK_ID FROM trfile");
    ASSERT_EQ(row.size(), 1);
    // The new name makes the row pending again and empties the hash, while the excluded mark and
    // the seek id stay with it.
    EXPECT_EQ(row[0], QVariantList({"'y.txt'", "", 1, 1, "s1"}));
}

TEST_F(FileDatabaseTest, PendingFilesArePagedByRowId)
{
    DataBaseController &db = open(2);
    QVariantList records;
    // The files spread over seven folders by i % 7, so f0 lies in /p/0, and f1 in /p/1. 4100 is
    // chosen to be more than one page of 4000.
    for (int i = 0; i < 4100; ++i)
        records.append(fileRecord(QStringLiteral("/p/%1/f%2").arg(i % 7).arg(i)));
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails(records, kProfile, kOnline));
    execute("UPDATE trfile SET HASH_VALUE = 'h'");
    // An empty hash takes f0 out of the paged result, which leaves 4099 files to fetch.
    execute("UPDATE trfile SET HASH_VALUE = '' WHERE NAME = '''f0'''");
    // This size does not fit in 32 bits, so the check below fails if it is narrowed on its way
    // through the query.
    execute("UPDATE trfile SET FILE_SIZE = 5000000000 WHERE NAME = '''f1'''");
    const QVariantMap first = db.fetchFilesFromDBwithOffSet(0, kProfile, kOnline);
    // A full page holds 4000 files keyed by path, plus two further entries. One of these is
    // ROW_ID, which is passed back as the offset of the next call.
    EXPECT_EQ(first.size(), 4000 + 2);
    const qint64 lastRowId = first.value("ROW_ID").toLongLong();
    EXPECT_EQ(first.value("/p/1/f1").toMap().value("FILE_SIZE").toLongLong(), 5000000000LL);
    EXPECT_FALSE(first.contains("/p/0/f0"));
    const QVariantMap second = db.fetchFilesFromDBwithOffSet(lastRowId, kProfile, kOnline);
    // The second page holds the remaining 99 files and again the two further entries, 101 in all.
    EXPECT_EQ(second.size(), 4099 - 4000 + 2);
    const QVariantMap last = db.fetchFilesFromDBwithOffSet(second.value("ROW_ID").toLongLong(), kProfile, kOnline);
    // Past the last row the map is empty, without even the two further entries, so a caller can
    // page until it gets an empty map.
    EXPECT_TRUE(last.isEmpty());
    // Any other backup type reads the local set name with its own page size.
    EXPECT_TRUE(db.fetchFilesFromDBwithOffSet(0, kProfile, "Local").isEmpty());
}

TEST_F(FileDatabaseTest, CountsAndSizes)
{
    DataBaseController &db = open(1);
    // With no rows stored, counts and sizes are expected as zeros and not as missing values.
    EXPECT_EQ(db.getTotalFileCountForProfile(kProfile, kOnline), 0);
    EXPECT_EQ(db.getSyncCountAndFileSizeForProfile(kProfile, kOnline),
              QVariantMap({{"fileCount", 0LL}, {"fileSize", 0LL}}));
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/A/x", "01-31-2024 10:00:00", 5000000000LL),
                                                    fileRecord("/A/y", "01-31-2024 10:00:00", 3000000000LL),
                                                    fileRecord("/A/ex", "01-31-2024 10:00:00", 7, 1),
                                                    fileRecord("/A/z", "01-31-2024 10:00:00", 1)},
                                                   kProfile, kOnline));
    // After these updates x has a hash and is pending; y has no hash and is backed up; z has no
    // hash, is pending and considered; ex has a hash, is backed up and excluded. The counts below
    // follow from these four rows.
    execute("UPDATE trfile SET HASH_VALUE = 'abc' WHERE NAME IN ('''x''', '''ex''')");
    execute("UPDATE trfile SET BACKUP_STATUS = 0 WHERE NAME IN ('''y''', '''ex''')");
    execute("UPDATE trfile SET CONSIDERED = 1 WHERE NAME = '''z'''");
    EXPECT_EQ(db.getTotalFileCountForProfile(kProfile, kOnline), 3);
    // The sizes of x, y and z add up to 5000000000 + 3000000000 + 1. The 7 bytes of ex are left
    // out because it is excluded, and the sum needs 64 bits.
    EXPECT_EQ(db.getFileCountAndFileSizeForProfile(kProfile, kOnline),
              QVariantMap({{"fileCount", 3LL}, {"fileSize", 8000000001LL}}));
    // Only y counts: ex also has status 0 but is excluded.
    EXPECT_EQ(db.getSyncCountForProfile(kProfile, kOnline), 1);
    // The pending files are x and z, which gives 5000000000 + 1.
    EXPECT_EQ(db.getNonSyncCountAndFileSizeForProfile(kProfile, kOnline).value("fileSize").toLongLong(), 5000000001LL);
    EXPECT_EQ(db.getSyncCountAndFileSizeFromSyncModuleForProfile(kProfile, kOnline).value("fileCount").toLongLong(), 0);
    EXPECT_EQ(db.getEmptyChecksumTotalFileCountForDedupUserForProfile(kProfile, kOnline), 2); // y, z
    EXPECT_EQ(db.getEmptyChecksumTotalFileCountForProfile(kProfile, kOnline), 3);            // x not considered too
    // x and y are counted, while z is considered and ex is excluded.
    EXPECT_EQ(db.getTotalFileCountNotConsideredForProfile(kProfile, kOnline), 2);
    EXPECT_EQ(db.getExcludedFileCountForProfile(kProfile, kOnline), 1u);
    QStringList failed = db.fetchFilesfailedToBackupForProfile(kProfile);
    // Sorting makes the comparison independent of the order in which the query returns the rows.
    failed.sort();
    // The list holds the pending files x and z. The hash of z is empty, which leaves two spaces in
    // its text.
    EXPECT_EQ(failed, QStringList({"/A/x Hash value abc considered 0", "/A/z Hash value  considered 1"}));
    EXPECT_EQ(db.getSyncFileDetailsForProfile(kProfile, kOnline),
              QVariantList({QVariantMap({{"filePath", "/A/y"}, {"fileSize", 3000000000LL}})}));
    EXPECT_EQ(db.getFileCountAfterUpdate(kProfile, kOnline).value("fileCount").toLongLong(), 3);
}

// Every column of the rows of one batch whose files alternate between
// folders, with a file at the root, a path that needs cleaning, an image,
// an excluded file and names with quotes and accents: the values a batch
// keeps from row to row must never leak into the next row.
struct RowValues {
    // Folder and name are given as they are stored: inside single quotes, and the folder with a
    // trailing slash.
    const char *folder;
    QString name;
    QString lmd;
    qint64 size;
    int excluded;
    int thumb;
};

class RowValuesTest : public FileDatabaseTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(RowValuesTest, EachRowHoldsItsOwnValues)
{
    const int accountType = GetParam();
    DataBaseController &db = open(accountType);
    if (accountType == 0)
        db.addRootToStovaUserFolderforProfileName(kProfile, kOnline);
    struct Offer {
        QString path;
        RowValues row;
    };
    // The quote inside the name is kept as a single character; storing only adds the outer pair,
    // giving 'it's été.txt'.
    const QString accented = QStringLiteral("it's \u00e9t\u00e9.txt");
    // Neighbouring rows differ in folder, date and size, so a value kept from the row before is
    // noticed. "/p/./r/../r/d.txt" must be cleaned to "/p/r/d.txt" and join the folder row of
    // b.txt. The last file, "q", has the same name as a folder used earlier in the batch.
    const Offer offers[] = {
        {"/p/q/a.png", {"'/p/q/'", "'a.png'", "01-31-2024 10:00:00", 10, 1, 1}},
        {"/p/r/b.txt", {"'/p/r/'", "'b.txt'", "02-01-2024 11:00:00", 20, 0, 0}},
        {"/p/q/c", {"'/p/q/'", "'c'", "03-01-2024 12:00:00", 30, 0, 0}},
        {"/top.JPG", {"'/'", "'top.JPG'", "04-01-2024 13:00:00", 40, 0, 1}},
        {"/p/./r/../r/d.txt", {"'/p/r/'", "'d.txt'", "05-01-2024 14:00:00", 50, 1, 0}},
        {"/p/q/" + accented, {"'/p/q/'", "'" + accented + "'", "06-01-2024 15:00:00", 60, 0, 0}},
        {"/p/r/q", {"'/p/r/'", "'q'", "07-01-2024 16:00:00", 70, 0, 0}},
    };
    QVariantList batch;
    for (const Offer &offer : offers)
        batch.append(fileRecord(offer.path, offer.row.lmd, offer.row.size, offer.row.excluded));
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails(batch, kProfile, kOnline));
    const QString syncText = accountType != 0 ? QStringLiteral("NA") : QStringLiteral("");
    // Joining through DIRID checks that each file is attached to the right folder, and sorting by
    // FILEID lines the rows up with the order of the offers.
    const QList<QVariantList> stored = rows(
        "SELECT d.NAME, f.NAME, f.FILE_LMD, f.FILE_SIZE, f.FILE_OR_FOLDER, f.BKSET_LMD, f.SYNC_DATE, f.BACKUP_STATUS, "
        "f.BKSET_NAME, f.HASH_VALUE, f.THUMB, f.SEEK_ID, f.FULLPATHSEEK_ID, f.EXCLUDED FROM trfile f "
        "JOIN trfolder d ON f.DIRID = d.DIRID ORDER BY f.FILEID");
    // The loop uses one index for both lists, so the sizes must agree before it starts; a surplus
    // row would read past the end of offers.
    ASSERT_EQ(stored.size(), qsizetype(std::size(offers)));
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const RowValues &row = offers[i].row;
        // The QString() entries match empty text, because Qt treats a null and an empty string as
        // equal.
        const QVariantList expected{QString::fromLatin1(row.folder), row.name, row.lmd, row.size, QString(), syncText,
                                    syncText, 1, kSet, QString(), row.thumb, QString(), QString(), row.excluded};
        EXPECT_EQ(stored[i], expected) << offers[i].path.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, RowValuesTest, ::testing::Values(0, 1, 2));

// A batch is made ready off the writer's thread: each path's folder and
// stored name come out as the writer used to work them out itself, paths
// it never wrote have no row, and rows of one folder share its text.
TEST(PreparedFileRows, EachPathGivesItsFolderAndStoredNameOrNoRow)
{
    const struct {
        const char *path;
        // Unlike the name in trfolder, the prepared folder has no quotes and no trailing slash:
        // "/home/ann" here, '/home/ann/' there. Only the root keeps its slash.
        const char *folder; // nullptr: no row
        const char *quotedName;
        const char *thumb;
    } cases[] = {
        {"/home/ann/a.txt", "/home/ann", "'a.txt'", "0"},
        {"/home/ann/./b/../c.JPG", "/home/ann", "'c.JPG'", "1"},
        {"/home/ann//d", "/home/ann", "'d'", "0"},
        {"/top.png", "/", "'top.png'", "1"},
        {"/home/ann/it's.txt", "/home/ann", "'it's.txt'", "0"},
        {"relative/e.txt", nullptr, nullptr, nullptr},
        {"/", nullptr, nullptr, nullptr},
        {"", nullptr, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const KVPreparedFileRows rows =
            KVFileRowWriter::preparedRows({{QString::fromUtf8(c.path), QStringLiteral("01-31-2024 10:00:00"), 7, 1}});
        // A path without a row gives an empty list, so the checks on rows[0] below must be
        // skipped.
        if (!c.folder) {
            EXPECT_TRUE(rows.isEmpty());
            continue;
        }
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].folder, QString::fromUtf8(c.folder));
        EXPECT_EQ(rows[0].quotedName, QString::fromUtf8(c.quotedName));
        EXPECT_EQ(rows[0].thumb, QString::fromUtf8(c.thumb));
        EXPECT_EQ(rows[0].lmd, QStringLiteral("01-31-2024 10:00:00"));
        EXPECT_EQ(rows[0].fileSize, 7);
        EXPECT_EQ(rows[0].isExcluded, 1);
    }
    const KVPreparedFileRows batch = KVFileRowWriter::preparedRows(
        {{QStringLiteral("/s/x/1"), {}, 0, 0}, {QStringLiteral("/s/x/2"), {}, 0, 0}, {QStringLiteral("/s/y/3"), {}, 0, 0}});
    ASSERT_EQ(batch.size(), 3);
    // Equal text would not be enough here: isSharedWith is true only if both strings use the same
    // buffer, so the folder text is held once for neighbouring rows.
    EXPECT_TRUE(batch[0].folder.isSharedWith(batch[1].folder));
    EXPECT_EQ(batch[2].folder, QStringLiteral("/s/y"));
}

// The rows made ready by the caller are the rows written, and the batch's
// records are counted for the list reader once committed.
TEST_P(RowValuesTest, PreparedRowsAreWrittenAsTheRecordsWouldBe)
{
    DataBaseController &db = open(GetParam());
    if (GetParam() == 0)
        db.addRootToStovaUserFolderforProfileName(kProfile, kOnline);
    // The mark must be taken before the add, because commits made before a mark are not counted
    // for it.
    const KVRowArrivals::Mark before = db.rowArrivals().mark();
    const QList<KVFileRecord> records{{QStringLiteral("/p/q/one.txt"), QStringLiteral("01-31-2024 10:00:00"), 11, 0},
                                      {QStringLiteral("/p/q/two.gif"), QStringLiteral("02-01-2024 09:30:00"), 22, 1},
                                      {QStringLiteral("not/absolute"), QStringLiteral(""), 1, 0}};
    // The 3 is the number of records in the batch, not of rows: "not/absolute" yields no row, so
    // only two are written.
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails(KVFileRowWriter::preparedRows(records), 3, kProfile, kOnline));
    const auto written = rows("SELECT NAME, FILE_LMD, FILE_SIZE, THUMB, EXCLUDED FROM trfile ORDER BY FILEID");
    EXPECT_EQ(written, (QList<QVariantList>{{"'one.txt'", "01-31-2024 10:00:00", 11, 0, 0},
                                            {"'two.gif'", "02-01-2024 09:30:00", 22, 1, 1}}));
    // A limit of zero asks what has arrived so far without waiting. Since the mark it is exactly
    // 3, so the record without a row counts too, and asking for 4 fails.
    EXPECT_TRUE(db.rowArrivals().waitForRows(before, 3, std::chrono::milliseconds(0)));
    EXPECT_FALSE(db.rowArrivals().waitForRows(before, 4, std::chrono::milliseconds(0)));
}
