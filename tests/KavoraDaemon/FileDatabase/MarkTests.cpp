#include "tests/KavoraDaemon/FileDatabase/FileDatabaseFixture.h"
#include "KavoraDaemon/FileDatabase/KVMarkWriter.h"
#include "KavoraDaemon/FileDatabase/KVStoredForms.h"

#include <QFile>
#include <QFileInfo>

struct StatusCase {
    int accountType;
    bool status;
    QVariantList expected; // BACKUP_STATUS, CONSIDERED, LINK_CONSIDERED
};

class StatusTest : public FileDatabaseTest, public ::testing::WithParamInterface<StatusCase>
{
};

TEST_P(StatusTest, BackupStatusOfPaths)
{
    const StatusCase c = GetParam();
    DataBaseController &db = open(c.accountType);
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/a/x.txt")}, kProfile, kOnline));
    execute("UPDATE trfile SET BACKUP_STATUS = 7, CONSIDERED = 1, LINK_CONSIDERED = 1");
    EXPECT_TRUE(db.updateStatusinDBForFilePaths({"/a/x.txt", "", "/a/none.txt"}, kProfile, kOnline, c.status));
    EXPECT_EQ(rows("SELECT BACKUP_STATUS, CONSIDERED, LINK_CONSIDERED FROM trfile").value(0), c.expected);
}

INSTANTIATE_TEST_SUITE_P(AccountTypes, StatusTest,
                         ::testing::Values(StatusCase{1, false, {0, 0, 0}}, StatusCase{1, true, {1, 0, 0}},
                                           StatusCase{2, false, {0, 1, 1}}, StatusCase{2, true, {1, 1, 1}}));

// A marking that finds a row already holding its marks leaves the row's page
// alone (nothing reaches the write-ahead log); one that changes any mark
// writes it.
struct RewriteCase {
    int accountType;
    bool continuous; // the continuous-backup marking instead of the plain one
    bool status;
    QVariantList before; // BACKUP_STATUS, CONSIDERED, LINK_CONSIDERED, CDP_CONSIDERED
    QVariantList after;
    bool written;
};

class RewriteTest : public FileDatabaseTest, public ::testing::WithParamInterface<RewriteCase>
{
};

TEST_P(RewriteTest, OnlyRowsWhoseMarksChangeAreWritten)
{
    const RewriteCase c = GetParam();
    DataBaseController &db = open(c.accountType);
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/a/x.txt")}, kProfile, kOnline));
    execute("UPDATE trfile SET BACKUP_STATUS = ?, CONSIDERED = ?, LINK_CONSIDERED = ?, CDP_CONSIDERED = ?", c.before);
    execute("PRAGMA wal_checkpoint(TRUNCATE)");
    const QString log = db.dbPath() + "-wal";
    ASSERT_EQ(QFileInfo(log).size(), 0);
    if (c.continuous)
        EXPECT_TRUE(db.updateCDPStatusinDBForFilePaths({"/a/x.txt"}, kProfile, kOnline, c.status));
    else
        EXPECT_TRUE(db.updateStatusinDBForFilePaths({"/a/x.txt"}, kProfile, kOnline, c.status));
    EXPECT_EQ(rows("SELECT BACKUP_STATUS, CONSIDERED, LINK_CONSIDERED, CDP_CONSIDERED FROM trfile").value(0), c.after);
    EXPECT_EQ(QFileInfo(log).size() > 0, c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Marks, RewriteTest,
    ::testing::Values(RewriteCase{1, false, false, {0, 0, 0, 0}, {0, 0, 0, 0}, false},
                      RewriteCase{1, false, false, {0, 1, 0, 1}, {0, 0, 0, 1}, true},
                      RewriteCase{1, false, true, {1, 0, 1, 0}, {1, 0, 0, 0}, true},
                      RewriteCase{2, false, false, {0, 1, 1, 1}, {0, 1, 1, 1}, false},
                      RewriteCase{2, false, true, {0, 1, 1, 0}, {1, 1, 1, 0}, true},
                      RewriteCase{2, true, true, {1, 0, 0, 1}, {1, 0, 0, 1}, false},
                      RewriteCase{2, true, true, {1, 0, 0, 0}, {1, 0, 0, 1}, true},
                      RewriteCase{2, true, false, {1, 1, 1, 0}, {0, 1, 1, 0}, true}));

// A list is marked a folder's names at a time: a folder with more files
// than one statement takes, a folder the list comes back to, files listed
// twice, missing files, an empty path and names with quotes, non-ASCII and
// a newline each get exactly their own marks, and no other file does.
struct ListCase {
    int accountType;
    bool continuous; // the continuous-backup marking instead of the plain one
    bool status;
    QVariantList marked;   // BACKUP_STATUS, CDP_CONSIDERED of a listed file
    QVariantList unmarked; // the same of every other file
};

class ListMarkTest : public FileDatabaseTest, public ::testing::WithParamInterface<ListCase>
{
};

TEST_P(ListMarkTest, EveryListedFileAndNoOtherIsMarked)
{
    const ListCase c = GetParam();
    DataBaseController &db = open(c.accountType);
    QStringList files;
    for (int file = 0; file < 130; ++file)
        files.append(QStringLiteral("/a/f%1").arg(file));
    files += {QStringLiteral("/b/it's \"x\""), QString::fromUtf8("/b/\u00e9 \u4e2d"), QStringLiteral("/b/line\nbreak"),
              QStringLiteral("/b/plain"), QStringLiteral("/c/only")};
    QVariantList records;
    for (const QString &file : std::as_const(files))
        records.append(fileRecord(file));
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails(records, kProfile, kOnline));
    ASSERT_TRUE(execute("UPDATE trfile SET BACKUP_STATUS = 7, CDP_CONSIDERED = 7"));
    QStringList listed;
    for (int file = 0; file < 130; file += 2)
        listed.append(QStringLiteral("/a/f%1").arg(file));
    listed += {QStringLiteral("/b/it's \"x\""), QStringLiteral("/b/line\nbreak"), QStringLiteral("/a/f1"),
               QStringLiteral("/a/f0"), QStringLiteral("/a/none"), QString(), QString::fromUtf8("/b/\u00e9 \u4e2d"),
               QStringLiteral("/c/only"), QStringLiteral("/a/f129")};
    if (c.continuous)
        EXPECT_TRUE(db.updateCDPStatusinDBForFilePaths(listed, kProfile, kOnline, c.status));
    else
        EXPECT_TRUE(db.updateStatusinDBForFilePaths(listed, kProfile, kOnline, c.status));
    const auto stored = rows("SELECT d.NAME, f.NAME, f.BACKUP_STATUS, f.CDP_CONSIDERED FROM trfile f "
                             "JOIN trfolder d ON d.DIRID = f.DIRID");
    ASSERT_EQ(stored.size(), files.size());
    for (const QVariantList &row : stored) {
        const QString file = KVStoredForms::fullPath(row[0].toString(), row[1].toString());
        EXPECT_EQ(row.mid(2), listed.contains(file) ? c.marked : c.unmarked) << file.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, ListMarkTest,
                         ::testing::Values(ListCase{0, false, false, {0, 7}, {7, 7}},
                                           ListCase{1, false, false, {0, 7}, {7, 7}},
                                           ListCase{2, false, true, {1, 7}, {7, 7}},
                                           ListCase{2, true, false, {0, 0}, {7, 7}}));

// A list made ready for marking off the writer: each path gives its
// folder and stored name, as the writer looked them up before; marks of one
// folder come together, in the order listed, and a standard path is the
// caller's own text.
TEST(PreparedMarks, EachPathGivesItsFolderAndStoredNameGroupedByFolder)
{
    const struct {
        const char *path;
        const char *folder; // nullptr: no mark
        const char *quotedName;
    } cases[] = {
        {"/home/ann/a.txt", "/home/ann", "'a.txt'"},
        {"/home/ann/./b/../c.JPG", "/home/ann", "'c.JPG'"},
        {"/home/ann//d", "/home/ann", "'d'"},
        {"/top.png", "/", "'top.png'"},
        {"/home/ann/it's.txt", "/home/ann", "'it's.txt'"},
        {"", nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const KVPreparedMarks marks = KVMarkWriter::preparedMarks({QString::fromUtf8(c.path)});
        if (!c.folder) {
            EXPECT_TRUE(marks.isEmpty());
            continue;
        }
        ASSERT_EQ(marks.size(), 1);
        EXPECT_EQ(marks[0].folder(), QString::fromUtf8(c.folder));
        EXPECT_EQ(marks[0].quotedName(), QString::fromUtf8(c.quotedName));
    }
    const QStringList given{"/s/y/3", "/s/x/1", "", "/s/y/4", "/s/x/2", "/s/x/1", "/s/x//5"};
    const KVPreparedMarks list = KVMarkWriter::preparedMarks(given);
    QStringList seen;
    for (const KVPreparedMark &mark : list)
        seen.append(mark.folder().toString() + QLatin1Char(' ') + mark.quotedName());
    EXPECT_EQ(seen, QStringList({"/s/x '1'", "/s/x '2'", "/s/x '1'", "/s/x '5'", "/s/y '3'", "/s/y '4'"}));
    EXPECT_TRUE(list[0].path.isSharedWith(given[1]));
    EXPECT_FALSE(list[3].path.isSharedWith(given[6]));
}

// A file marked backed up (status NO) is on the account: once the cleanup
// writes queued by the marking are waited for, its row is in the cleanup
// file too. A file marked pending again gets none.
struct CleanupFollowCase {
    int accountType;
    bool continuous; // the continuous-backup marking instead of the plain one
    bool status;
    qint64 cleanupRows;
};

class CleanupFollowTest : public FileDatabaseTest, public ::testing::WithParamInterface<CleanupFollowCase>
{
};

TEST_P(CleanupFollowTest, CleanupRowsFollowOnlyTheBackedUpMark)
{
    const CleanupFollowCase c = GetParam();
    DataBaseController &db = open(c.accountType);
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/a/x.txt"), fileRecord("/a/b/y.jpg")}, kProfile, kOnline));
    execute("UPDATE trfile SET BACKUP_STATUS = ?", {c.status ? 0 : 1});
    const QStringList paths{"/a/x.txt", "/a/b/y.jpg"};
    EXPECT_TRUE(c.continuous ? db.updateCDPStatusinDBForFilePaths(paths, kProfile, kOnline, c.status)
                             : db.updateStatusinDBForFilePaths(paths, kProfile, kOnline, c.status));
    EXPECT_EQ(value("SELECT count(*) FROM trfile WHERE BACKUP_STATUS = ?", {c.status ? 1 : 0}).toLongLong(), 2);
    db.waitForQueuedCleanupWrites();
    const QString cleanup = db.cleanupDBPath();
    EXPECT_EQ(value("SELECT count(*) FROM trfile_cleanup", {}, cleanup).toLongLong(), c.cleanupRows);
    if (c.cleanupRows > 0) {
        EXPECT_EQ(rows("SELECT trfolder.NAME, trfile_cleanup.NAME, THUMB, BACKUP_STATUS FROM trfile_cleanup JOIN trfolder "
                       "ON trfile_cleanup.DIRID = trfolder.DIRID ORDER BY FILEID",
                       {}, cleanup),
                  (QList<QVariantList>{{"'/a/'", "'x.txt'", "0", 0}, {"'/a/b/'", "'y.jpg'", "1", 0}}));
    }
}

INSTANTIATE_TEST_SUITE_P(Markings, CleanupFollowTest,
                         ::testing::Values(CleanupFollowCase{2, false, false, 2}, CleanupFollowCase{2, false, true, 0},
                                           CleanupFollowCase{2, true, false, 2}, CleanupFollowCase{2, true, true, 0},
                                           CleanupFollowCase{0, false, false, 2}, CleanupFollowCase{0, false, true, 0}));

TEST_F(FileDatabaseTest, StatusOfAFileInAnUnknownFolderAddsTheFolderOnlyWhereOneComputerIsKept)
{
    open(2);
    EXPECT_TRUE(controller->updateStatusinDBForFilePaths({"/new/dir/f.txt"}, kProfile, kOnline, true));
    EXPECT_EQ(value("SELECT count(*) FROM trfolder WHERE NAME = '''/new/dir/'''").toInt(), 1);
    EXPECT_EQ(fileCount(), 0);
    open(0);
    EXPECT_TRUE(controller->updateStatusinDBForFilePaths({"/new/dir/f.txt"}, kProfile, kOnline, true));
    EXPECT_EQ(value("SELECT count(*) FROM trfolder").toInt(), 0);
}

TEST_F(FileDatabaseTest, ContinuousBackupStatusAndItsMark)
{
    DataBaseController &db = open(2);
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/a/x.txt"), fileRecord("/a/y.txt")}, kProfile, kOnline));
    execute("UPDATE trfile SET BACKUP_STATUS = 0");
    EXPECT_TRUE(db.updateCDPStatusinDBForFilePaths({"/a/x.txt"}, kProfile, kOnline, true));
    EXPECT_EQ(rows("SELECT BACKUP_STATUS, CDP_CONSIDERED FROM trfile WHERE NAME = '''x.txt'''").value(0), QVariantList({1, 1}));
    EXPECT_TRUE(db.checkCDPChangesAvailablity(kProfile, kOnline));
    execute("UPDATE trfile SET EXCLUDED = 1 WHERE NAME = '''x.txt'''");
    EXPECT_FALSE(db.checkCDPChangesAvailablity(kProfile, kOnline));
    // The mark goes from backed-up rows and rows without checksum, not from pending rows with one.
    execute("UPDATE trfile SET CDP_CONSIDERED = 1, EXCLUDED = 0");
    execute("UPDATE trfile SET BACKUP_STATUS = 1, HASH_VALUE = 'h' WHERE NAME = '''y.txt'''");
    EXPECT_TRUE(db.resetCDPConsideredState(kProfile, kOnline));
    EXPECT_EQ(rows("SELECT NAME, CDP_CONSIDERED FROM trfile ORDER BY NAME"),
              QList<QVariantList>({{"'x.txt'", 0}, {"'y.txt'", 1}}));
}

TEST_F(FileDatabaseTest, ExclusionOfPathsAndTheExclusionPage)
{
    DataBaseController &db = open(2);
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/a.txt"), fileRecord("/home/ann/a.txt")}, kProfile, kOnline));
    EXPECT_EQ(db.getExcludedFileCountForProfile(kProfile, kOnline), 0u);
    EXPECT_FALSE(db.updateExcludeStateinDBForFilePaths({{"/home/ann/a.txt", 1}, {"/a.txt", 1}, {"", 1}}, kProfile, kOnline));
    drainWriterQueue();
    EXPECT_EQ(db.getExcludedFileCountForProfile(kProfile, kOnline), 2u);
    EXPECT_EQ(db.fetchFilesFromDBwithOffSetForExclude(0, kProfile, kOnline),
              QVariantMap({{"/a.txt", 1}, {"/home/ann/a.txt", 1}}));
    EXPECT_TRUE(db.fetchFilesFromDBwithOffSetForExclude(5000, kProfile, kOnline).isEmpty());
}

TEST_F(FileDatabaseTest, ConsideredMarksFollowTheBackupStatus)
{
    DataBaseController &db = open(1);
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/A/pending"), fileRecord("/A/done"),
                                                    fileRecord("/A/excluded", "01-31-2024 10:00:00", 1, 1),
                                                    fileRecord("/A/B/deep")},
                                                   kProfile, kOnline));
    execute("UPDATE trfile SET HASH_VALUE = 'h', CONSIDERED = 1, LINK_CONSIDERED = 1");
    execute("UPDATE trfile SET BACKUP_STATUS = 0, CONSIDERED = 0 WHERE NAME IN ('''done''', '''excluded''')");
    EXPECT_TRUE(db.updateConsideredInTrfileBasedOnBackupStatusForProfile(kProfile, kOnline));
    EXPECT_EQ(rows("SELECT NAME, CONSIDERED FROM trfile ORDER BY NAME"),
              QList<QVariantList>({{"'deep'", 0}, {"'done'", 1}, {"'excluded'", 0}, {"'pending'", 0}}));
    // Pages of considered files split pending from backed-up ones.
    execute("UPDATE trfile SET CONSIDERED = 1");
    const QVariantMap all = db.fetchConsideredFilesFromDBwithOffSet(0, kProfile, kOnline, false);
    EXPECT_EQ(all.value("AllFiles").toList().size(), 2);
    EXPECT_EQ(all.value("SYNC_TOTAL_FILE_COUNT").toList().size(), 1);
    const QVariantMap pendingOnly = db.fetchConsideredFilesFromDBwithOffSet(0, kProfile, kOnline, true);
    EXPECT_FALSE(pendingOnly.contains("SYNC_TOTAL_FILE_COUNT"));
    const QVariantMap past = db.fetchConsideredFilesFromDBwithOffSet(999, kProfile, kOnline, false);
    EXPECT_EQ(past, QVariantMap({{"ROW_ID", 999ULL}}));
    // Folder paths with their trailing slash reset the files directly in them only.
    execute("UPDATE trfile SET BACKUP_STATUS = 0");
    EXPECT_TRUE(db.updateBackupStatusInTrfileForFolderPaths({"/A"}, kProfile, kOnline));
    EXPECT_EQ(value("SELECT count(*) FROM trfile WHERE BACKUP_STATUS = 1").toInt(), 0);
    EXPECT_TRUE(db.updateBackupStatusInTrfileForFolderPaths({"/A/"}, kProfile, kOnline));
    EXPECT_EQ(rows("SELECT NAME, BACKUP_STATUS, CONSIDERED, LINK_CONSIDERED FROM trfile WHERE BACKUP_STATUS = 1 ORDER BY NAME"),
              QList<QVariantList>({{"'done'", 1, 0, 0}, {"'excluded'", 1, 0, 0}, {"'pending'", 1, 0, 0}}));
    EXPECT_TRUE(db.resetBackupStatusForAllFilesInTrfileForProfile(kProfile, kOnline));
    EXPECT_EQ(value("SELECT count(*) FROM trfile WHERE BACKUP_STATUS = 1").toInt(), 4);
}

TEST_F(FileDatabaseTest, PreviousCopyIsAConsistentCopyOfTheLoggedDatabase)
{
    open(2);
    ASSERT_TRUE(controller->addFilestoDBWithFilePathDetails({fileRecord("/a/1.txt"), fileRecord("/a/2.txt")}, kProfile, kOnline));
    // The rows are still in the write-ahead log of the open file.
    ASSERT_GT(QFileInfo(controller->dbPath() + "-wal").size(), 0);
    controller->copyMainDBToCacheDB();
    ASSERT_TRUE(controller->isCacheDBExists());
    EXPECT_EQ(value("SELECT count(*) FROM trfile", {}, controller->dbPath_Prev()).toInt(), 2);
    EXPECT_EQ(QFileInfo(controller->dbPath_Prev()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    ASSERT_TRUE(controller->dbq_prev());
    // Status work on the copy leaves the main file alone.
    EXPECT_TRUE(controller->updateStatusinCacheDBForFilePaths({"/a/1.txt"}, kProfile, kOnline, false));
    EXPECT_EQ(value("SELECT BACKUP_STATUS FROM trfile WHERE NAME = '''1.txt'''", {}, controller->dbPath_Prev()).toInt(), 0);
    EXPECT_EQ(value("SELECT BACKUP_STATUS FROM trfile WHERE NAME = '''1.txt'''").toInt(), 1);
    EXPECT_TRUE(controller->updateBackupStatusInCacheDBTrfileForFolderPaths({"/a/"}, kProfile, kOnline));
    EXPECT_EQ(value("SELECT BACKUP_STATUS FROM trfile WHERE NAME = '''1.txt'''", {}, controller->dbPath_Prev()).toInt(), 1);
    controller->removeCacheDB();
    EXPECT_FALSE(controller->isCacheDBExists());
    EXPECT_FALSE(controller->dbq_prev());
    // Without a copy the status work answers yes.
    EXPECT_TRUE(controller->updateStatusinCacheDBForFilePaths({"/a/1.txt"}, kProfile, kOnline, true));
    EXPECT_TRUE(controller->updateBackupStatusInCacheDBTrfileForFolderPaths({"/a/"}, kProfile, kOnline));
    // Opening a deduplicating account's existing database makes a fresh copy.
    dropController();
    open(2);
    EXPECT_EQ(value("SELECT count(*) FROM trfile", {}, controller->dbPath_Prev()).toInt(), 2);
}

TEST_F(FileDatabaseTest, AccountsWithoutDeduplicationKeepNoCopy)
{
    open(0);
    QFile stale(controller->dbPath_Prev());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    controller->copyMainDBToCacheDB();
    EXPECT_FALSE(controller->isCacheDBExists());
    EXPECT_FALSE(controller->dbq_prev());
}

// One marking whose paths alternate between folders that hold files of the
// same names: each path marks its own folder's row and no other, whatever
// folder the path before it was in. Paths that need cleaning, a file at the
// root, a repeated path, a file without a row and a folder without a row
// are in the same list.
class MarkBatchTest : public FileDatabaseTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(MarkBatchTest, EachPathMarksOnlyItsOwnRow)
{
    const int accountType = GetParam();
    DataBaseController &db = open(accountType);
    if (accountType == 0)
        db.addRootToStovaUserFolderforProfileName(kProfile, kOnline);
    QVariantList records;
    for (const char *path : {"/a/same.txt", "/b/same.txt", "/a/b/same.txt", "/a/one.txt", "/b/two.txt", "/top.txt",
                             "/lone.txt", "/b/kept.txt"})
        records.append(fileRecord(QLatin1String(path)));
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails(records, kProfile, kOnline));
    const QStringList marked{"/a/same.txt", "/b/two.txt", "/a/one.txt", "/nowhere/same.txt", "/b/./x/../same.txt",
                             "/top.txt", "/a/none.txt", "/a/same.txt", "/a/b/same.txt"};
    ASSERT_TRUE(db.updateStatusinDBForFilePaths(marked, kProfile, kOnline, false));
    const QStringList backedUp = [&] {
        QStringList paths;
        for (const QVariantList &row : rows("SELECT d.NAME, f.NAME FROM trfile f JOIN trfolder d ON f.DIRID = d.DIRID "
                                            "WHERE f.BACKUP_STATUS = 0"))
            paths.append(KVStoredForms::fullPath(row.value(0).toString(), row.value(1).toString()));
        paths.sort();
        return paths;
    }();
    EXPECT_EQ(backedUp, QStringList({"/a/b/same.txt", "/a/one.txt", "/a/same.txt", "/b/same.txt", "/b/two.txt",
                                     "/top.txt"}));
    EXPECT_EQ(fileCount(), 8);
}

INSTANTIATE_TEST_SUITE_P(Layouts, MarkBatchTest, ::testing::Values(0, 1, 2));

// A batch whose marking fails part-way (here a trigger that makes the row of
// y.jpg fail, as a full disk or an I/O error would) writes none of its
// marks, answers false and queues no cleanup rows; once the fault is gone
// the same batch is written whole.
TEST_F(FileDatabaseTest, AMarkingThatFailsPartWayWritesNothingAndQueuesNoCleanupRows)
{
    DataBaseController &db = open(2);
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/a/x.txt"), fileRecord("/a/b/y.jpg"), fileRecord("/a/z.txt")},
                                                   kProfile, kOnline));
    execute("UPDATE trfile SET BACKUP_STATUS = 1");
    // An integer overflow is a run-time error of that row only.
    execute("CREATE TRIGGER fail_y BEFORE UPDATE ON trfile WHEN instr(NEW.NAME, 'y.jpg') > 0 "
            "BEGIN SELECT abs(-9223372036854775807 - 1); END");
    const QStringList paths{"/a/x.txt", "/a/b/y.jpg", "/a/z.txt"};
    EXPECT_FALSE(db.updateStatusinDBForFilePaths(paths, kProfile, kOnline, false));
    EXPECT_EQ(value("SELECT count(*) FROM trfile WHERE BACKUP_STATUS = 0").toLongLong(), 0);
    db.waitForQueuedCleanupWrites();
    EXPECT_EQ(value("SELECT count(*) FROM trfile_cleanup", {}, db.cleanupDBPath()).toLongLong(), 0);

    execute("DROP TRIGGER fail_y");
    EXPECT_TRUE(db.updateStatusinDBForFilePaths(paths, kProfile, kOnline, false));
    EXPECT_EQ(value("SELECT count(*) FROM trfile WHERE BACKUP_STATUS = 0").toLongLong(), 3);
    db.waitForQueuedCleanupWrites();
    EXPECT_EQ(value("SELECT count(*) FROM trfile_cleanup", {}, db.cleanupDBPath()).toLongLong(), 3);
}
