/*
 * Exercises the local mirrors of a server account through their public calls, then reads the
 * database files directly to see what those calls left. Most tests share a fixture with a
 * temporary root and an opened account mirror, while a second controller for the same user serves
 * as repository mirror where one is needed. Records go in as maps, removals and look-ups work on
 * the rows they make, and the repository's look-up also depends on the seek ids in the account
 * mirror, so the account has to be filled first. The last tests need no database and feed tool
 * output as text to the parsers.
 */
#include "KavoraDaemon/FileDatabase/KVDatabaseKey.h"
#include "KavoraDaemon/Enumeration/KVServerDatabaseController.h"
#include "KavoraDaemon/Enumeration/KVServerDatabaseDownloader.h"
#include "KavoraDaemon/Enumeration/KVServerIndexCheck.h"
#include "tests/Support/QtPrinters.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <sys/stat.h>

namespace {

// Builds one record in the map form that the update calls and writePage take. The version is
// stored as text, as parseDedupSearchData also delivers it.
QVariantMap record(const QString &path, const QString &checksum, const QString &seekId, int version = 1,
                   const QVariantMap &extra = {})
{
    QVariantMap map{{QStringLiteral("FILE_PATH"), path},
                    {QStringLiteral("CHECKSUM"), checksum},
                    {QStringLiteral("FULLPATH_SEEKID"), seekId},
                    {QStringLiteral("VERSION"), QString::number(version)}};
    // The extra entries go in last, so a key given there replaces the default of the same name.
    // Keys in neither place stay absent, which is how the tests reach the mirror's own defaults
    // for REF_ID, REPO_NUMBER and the size.
    map.insert(extra);
    return map;
}

// Gives each test its own temporary root and a freshly opened account mirror. The helpers read the
// file on disk through a connection of their own, so a comparison shows what was stored and not
// what the controller remembers.
class MirrorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The temporary root member already exists when this runs. A failed ASSERT in SetUp keeps
        // the test body from running, so the tests can use the account without checking it first.
        account = std::make_shared<KVServerDatabaseController>(QStringLiteral("ann"), QStringLiteral("alice"));
        ASSERT_TRUE(account->initializeAccountServerDatabase(true));
    }

    // Rows of a mirror as "folder|name|checksum|version|seek|ref|repo|link|size|status".
    static QStringList rows(const QString &path, const QString &sql)
    {
        SqlDatabase db;
        // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot stand in a
        // function that returns a list. After a failed opening the query is still tried, and the
        // comparison in the caller then shows the difference.
        EXPECT_TRUE(db.open(path, nullptr, KVDatabaseKey::databaseKey()));
        QStringList lines;
        for (const QVariantList &row : db.query(sql)) {
            QStringList fields;
            // An invalid value is written as NULL and an empty one as nothing, so the two cannot
            // be confused. In "R9|||1" the link mark and the size are both empty, between
            // repository R9 and status 1.
            for (const QVariant &value : row)
                fields << (value.isValid() ? value.toString() : QStringLiteral("NULL"));
            lines << fields.join(QLatin1Char('|'));
        }
        return lines;
    }
    QStringList fileRows() const
    {
        // The inner join shows a file only together with its folder row, so a file whose folder is
        // gone would be missing from this list. Ordering by FILEID lets the tests expect the rows
        // in the order in which their records were given.
        return rows(account->accountDBPath(),
                    QStringLiteral("SELECT d.NAME, f.NAME, f.HASH_VALUE, f.VERSION, f.FULLPATHSEEK_ID, f.REF_ID, "
                                   "f.REPO_NUMBER, f.SOFT_LINK, f.FILE_SIZE, f.BACKUP_STATUS FROM trfile f JOIN trfolder "
                                   "d ON d.DIRID = f.DIRID ORDER BY f.FILEID"));
    }
    QStringList folderRows() const
    {
        return rows(account->accountDBPath(), QStringLiteral("SELECT NAME FROM trfolder ORDER BY NAME"));
    }

    // Members are destroyed in reverse order, so the fixture lets go of the controller before the
    // temporary root goes. Keep this order, since the mirror's file is used for as long as the
    // controller lives.
    TempRoot root;
    std::shared_ptr<KVServerDatabaseController> account;
};

TEST_F(MirrorTest, TheMirrorIsAPrivateKeyedFileWithItsRootFolder)
{
    // stat fills this structure only when it succeeds, hence the ASSERT before each reading of the
    // mode. The mask 0777 cuts off the file type bits, so that a regular file and a folder can
    // both be compared by permissions alone.
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(account->accountDBPath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(account->accountDBPath()).path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(account->accountDBPath().endsWith(QStringLiteral("/ann_account.tr")));
    EXPECT_EQ(folderRows(), QStringList{QStringLiteral("'/'")});
    // Only a build with a codec can encrypt the file. Without one, an opening that gives no key
    // would find the table, and the check would fail for no reason in the mirror. The result of
    // open is not tested, since what counts is that the table cannot be seen.
    if (SqlDatabase::hasCodec()) {
        SqlDatabase plain;
        plain.open(account->accountDBPath());
        EXPECT_FALSE(plain.tableExists(QStringLiteral("trfile")));
    }
    // A second opening keeps what is there.
    KVServerDatabaseController again(QStringLiteral("ann"), QStringLiteral("alice"));
    // The first controller is still alive here, so this also covers two controllers on one file.
    // The folder list must hold the root once: setting up a mirror that exists must neither empty
    // it nor add a second root.
    ASSERT_TRUE(again.initializeAccountServerDatabase(true));
    EXPECT_EQ(folderRows(), QStringList{QStringLiteral("'/'")});
}

TEST_F(MirrorTest, RecordsMakeTheirFoldersAndAWrittenFileIsUpdatedInPlace)
{
    // The five bytes written here are the source of the size 5 expected for this record below, as
    // the record itself names no size.
    const QString local = root.writeFile(QStringLiteral("here/local.txt"), "12345");
    // An empty list is reported as false, so a caller cannot read false only as a failed write.
    EXPECT_FALSE(account->updateDataIntoAccountDB({}));
    // The three records cover the three sources of a size: none for a path that does not exist
    // here, the record's own fileSize of 42, and the size of an existing local file.
    ASSERT_TRUE(account->updateDataIntoAccountDB(
        {record(QStringLiteral("/a/b/c/f.txt"), QStringLiteral("c1"), QStringLiteral("s1"), 2,
                {{QStringLiteral("REF_ID"), QStringLiteral("7")}, {QStringLiteral("REPO_NUMBER"), QStringLiteral("R9")}}),
         record(QStringLiteral("/top.txt"), QStringLiteral("c2"), QStringLiteral("s2"), 1, {{QStringLiteral("fileSize"), 42}}),
         record(local, QStringLiteral("c3"), QStringLiteral("s3"))}));
    // Names are stored inside single quotes, and folders with a closing slash. Expected values
    // must carry both, as in '/a/b/c/' for the file /a/b/c/f.txt.
    const QString localFolder = QStringLiteral("'%1/'").arg(QFileInfo(local).path());
    // One file three levels deep must make a row for each folder above it, not just for the one
    // that holds it.
    EXPECT_TRUE(folderRows().contains(QStringLiteral("'/a/b/c/'")));
    EXPECT_TRUE(folderRows().contains(QStringLiteral("'/a/b/'")));
    EXPECT_TRUE(folderRows().contains(QStringLiteral("'/a/'")));
    // The second and third rows show the defaults for what a record leaves out: reference 0 and
    // repository NA. The first has an empty size.
    EXPECT_EQ(fileRows(), (QStringList{QStringLiteral("'/a/b/c/'|'f.txt'|c1|2|s1|7|R9|||1"),
                                       QStringLiteral("'/'|'top.txt'|c2|1|s2|0|NA||42|1"),
                                       localFolder + QStringLiteral("|'local.txt'|c3|1|s3|0|NA||5|1")}));

    // The same file again: status, version, checksum and link mark change; the rest stays.
    ASSERT_TRUE(account->updateDataIntoAccountDB({record(QStringLiteral("/a/b/c/f.txt"), QStringLiteral("c9"),
                                                         QStringLiteral("other"), 5,
                                                         {{QStringLiteral("REF_ID"), QStringLiteral("99")},
                                                          {QStringLiteral("SOFT_LINK"), QStringLiteral("1")}})}));
    // The second record also brought seek id "other" and reference 99, yet s1 and 7 remain. The
    // row is found by its path, so a changed seek id does not make a new file.
    EXPECT_EQ(fileRows().first(), QStringLiteral("'/a/b/c/'|'f.txt'|c9|5|s1|7|R9|1||1"));
    EXPECT_EQ(account->fileRowCount(), 3);
}

TEST_F(MirrorTest, LookUpsBindTheirChecksumsAndLeaveLinksOut)
{
    // The quotes, the bracket and the comment mark would change the statement if this text were
    // pasted into the SQL. Bound as a value, it is an ordinary checksum that matches just its own
    // row.
    const QString quoted = QStringLiteral("we\"ird') OR 1=1 --");
    ASSERT_TRUE(account->updateDataIntoAccountDB(
        {record(QStringLiteral("/d/one.txt"), QStringLiteral("k1"), QStringLiteral("s1")),
         record(QStringLiteral("/d/two.txt"), QStringLiteral("k1"), QStringLiteral("s2"), 3),
         record(QStringLiteral("/d/link.txt"), QStringLiteral("k2"), QStringLiteral("s3"), 1, {{QStringLiteral("SOFT_LINK"), QStringLiteral("1")}}),
         record(QStringLiteral("/d/odd.txt"), quoted, QStringLiteral("s4"))}));

    const QVariantMap found = account->fetchRecordsFromAccountDBForChecksums(
        {QStringLiteral("k1"), QStringLiteral("k2"), quoted, QStringLiteral("absent")}, QStringLiteral("alice"), QStringLiteral("Online"));
    // k2 is missing because its only row is a link, and "absent" because no row has it: a checksum
    // without a usable row gets no entry at all, not an empty one. The order is that of the map's
    // sorted keys, not of the request.
    EXPECT_EQ(found.keys(), (QStringList{QStringLiteral("k1"), quoted}));
    // Two rows share k1, but a checksum has room for one answer. It is /d/two.txt, which has the
    // higher version, 3 against 1, and was also recorded later.
    EXPECT_EQ(found.value(QStringLiteral("k1")).toMap(),
              (QVariantMap{{QStringLiteral("FILE_PATH"), QStringLiteral("/d/two.txt")},
                           {QStringLiteral("CHECKSUM_VALUE"), QStringLiteral("k1")},
                           {QStringLiteral("VERSION"), 3}}));

    // The repository counts a row only when the account holds its seek id.
    KVServerDatabaseController repository(QStringLiteral("ann"), QStringLiteral("alice"));
    ASSERT_TRUE(repository.initializeRepoServerDatabase(true));
    // The same path comes twice with different checksums, and both rows stay, as the look-up below
    // finds k1 and k5. The repository mirror thus keeps several contents of one path, where the
    // account mirror updates its single row.
    ASSERT_TRUE(repository.addFilesToServerDBWithFilePathDetails(
        {record(QStringLiteral("/r/x.txt"), QStringLiteral("k1"), QStringLiteral("s1"), 1, {{QStringLiteral("REPO_NUMBER"), QStringLiteral("R1")}}),
         record(QStringLiteral("/r/x.txt"), QStringLiteral("k5"), QStringLiteral("s1"), 2, {{QStringLiteral("REPO_NUMBER"), QStringLiteral("R1")}}),
         record(QStringLiteral("/r/y.txt"), QStringLiteral("k6"), QStringLiteral("unknown"))},
        QStringLiteral("alice"), QStringLiteral("Online"), KVServerDatabaseController::RepositoryDatabase));
    const QVariantMap matched = repository.fetchMatchedRecordsFromAccountDBAndRepoDBForChecksums(
        {QStringLiteral("k1"), QStringLiteral("k5"), QStringLiteral("k6")}, QStringLiteral("alice"), QStringLiteral("Online"));
    // k5 counts although the account has no row with that checksum, because its seek id s1 is
    // known there. k6 has the seek id "unknown", which the account does not hold, and is left out.
    EXPECT_EQ(matched.keys(), (QStringList{QStringLiteral("k1"), QStringLiteral("k5")}));
    EXPECT_EQ(matched.value(QStringLiteral("k5")).toMap().value(QStringLiteral("REPO_NUMBER")), QStringLiteral("R1"));
    // The last argument selects the mirror. A number such as 7 that stands for no mirror is
    // refused with false.
    EXPECT_FALSE(repository.addFilesToServerDBWithFilePathDetails({record(QStringLiteral("/r/z"), QStringLiteral("k"), QStringLiteral("s"))},
                                                                  QStringLiteral("alice"), QStringLiteral("Online"), 7));
}

TEST_F(MirrorTest, TheSyncCheckMarksOnlyFilesWhoseChecksumAndSeekIdTheAccountHolds)
{
    // The second row really holds the pair NA and s9, so the last case below would match if NA
    // were compared like any other checksum.
    ASSERT_TRUE(account->updateDataIntoAccountDB({record(QStringLiteral("/srv/a.txt"), QStringLiteral("k1"), QStringLiteral("s1")),
                                                  record(QStringLiteral("/srv/n.txt"), QStringLiteral("NA"), QStringLiteral("s9"))}));
    struct Case {
        const char *path;
        const char *checksum;
        const char *seekId;
        bool marked;
    };
    const Case cases[] = {
        {"/home/a.txt", "k1", "s1", true},      // content and place held
        {"/home/same.txt", "k1", "s1", true},   // a second file with the same pair is marked too
        {"/home/moved.txt", "k1", "s2", false}, // same content elsewhere
        {"/home/other.txt", "k2", "s1", false}, // other content at that place
        {"/home/n.txt", "NA", "s9", false},     // no checksum is never a match
    };
    // Each entry starts with CONSIDERED 0 and BACKUP_STATUS 1, the opposite of what a match sets,
    // so that an entry left alone can be told from a marked one.
    QVariantList batch;
    for (const Case &c : cases)
        batch.append(QVariantMap{{QStringLiteral("CHECKSUM_FILENAME"), QString::fromUtf8(c.path)},
                                 {QStringLiteral("CHECKSUM_VALUE"), QString::fromUtf8(c.checksum)},
                                 {QStringLiteral("CHECKSUM_FULLPATHSEEKID"), QString::fromUtf8(c.seekId)},
                                 {QStringLiteral("CONSIDERED"), 0},
                                 {QStringLiteral("BACKUP_STATUS"), 1}});
    // The call answers in two ways: it returns the matched paths and changes the batch it was
    // given. A caller has to go on with this same list, as the marks are in it.
    const QStringList matched = account->fetchMatchedFilesFromDBWith(QStringLiteral("alice"), batch, QStringLiteral("Online"));
    EXPECT_EQ(matched, (QStringList{QStringLiteral("/home/a.txt"), QStringLiteral("/home/same.txt")}));
    // The loop below pairs entries with cases by index, so the batch must keep its length and
    // order. A shorter or longer list stops the test here, before an index could run past the
    // cases.
    ASSERT_EQ(batch.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < batch.size(); ++i) {
        const QVariantMap entry = batch.at(i).toMap();
        EXPECT_EQ(entry.value(QStringLiteral("CONSIDERED")).toInt(), cases[i].marked ? 1 : 0) << cases[i].path;
        EXPECT_EQ(entry.value(QStringLiteral("BACKUP_STATUS")).toInt(), cases[i].marked ? 0 : 1) << cases[i].path;
    }
}

TEST_F(MirrorTest, RemovalsTakeOnlyWhatTheyName)
{
    // OldX begins like the folder Old, and the underscore in Ol_ is a wildcard in an SQL LIKE
    // pattern. The two files directly under /u show that a single file can go without its
    // neighbour.
    ASSERT_TRUE(account->updateDataIntoAccountDB({record(QStringLiteral("/u/Old/a.txt"), QStringLiteral("k1"), QStringLiteral("s1")),
                                                  record(QStringLiteral("/u/Old/deep/b.txt"), QStringLiteral("k2"), QStringLiteral("s2")),
                                                  record(QStringLiteral("/u/OldX/c.txt"), QStringLiteral("k3"), QStringLiteral("s3")),
                                                  record(QStringLiteral("/u/Ol_/d.txt"), QStringLiteral("k4"), QStringLiteral("s4")),
                                                  record(QStringLiteral("/u/e.txt"), QStringLiteral("k5"), QStringLiteral("s5")),
                                                  record(QStringLiteral("/u/f.txt"), QStringLiteral("k6"), QStringLiteral("s6"))}));
    // A closing slash marks a folder, whose files go at every depth; a name without one is a
    // single file. The empty name in front must take nothing, although as a path prefix it would
    // fit every row.
    ASSERT_TRUE(account->removeDeletedFilesFromAccountDBTrfile_cleanup(
        {QString(), QStringLiteral("/u/Old/"), QStringLiteral("/u/Ol_/"), QStringLiteral("/u/e.txt")}, QStringLiteral("alice"),
        QStringLiteral("Online")));
    QStringList names;
    for (const QString &row : fileRows())
        names << row.section(QLatin1Char('|'), 1, 1);
    EXPECT_EQ(names, (QStringList{QStringLiteral("'c.txt'"), QStringLiteral("'f.txt'")}));
    // This removal takes file rows and leaves the folder rows, even for a folder that is now
    // empty. The removal of lost folders, updateRecordsInTrfolderAndTrfileForFolderPaths, takes
    // both.
    EXPECT_TRUE(folderRows().contains(QStringLiteral("'/u/Old/deep/'")));

    // Here a file is named by its seek id and not by its path: s6 belongs to f.txt, so of the two
    // files left only c.txt remains.
    ASSERT_TRUE(account->updateRecordsAccountDBForIndexingWithFiles({QVariantMap{{QStringLiteral("fullPathSeekID"), QStringLiteral("s6")}}},
                                                                    QStringLiteral("alice"), QStringLiteral("Online")));
    EXPECT_EQ(account->fileRowCount(), 1);
}

// A download asks the service for a page before it writes the page: each
// kind of removal that lands while the tool runs keeps its rows out of the
// page, on either mirror, and takes nothing else with it. A page opened
// after the removal writes what the service still lists.
TEST_F(MirrorTest, ARemovalWhileAPageIsReadHoldsAgainstThePage)
{
    KVServerDatabaseController repository(QStringLiteral("ann"), QStringLiteral("alice"));
    ASSERT_TRUE(repository.initializeRepoServerDatabase(true));
    // The rows are chosen to sit close together: two files share checksum k2 under different seek
    // ids, and /u/bb begins like /u/b. A removal that matched by checksum or by bare prefix would
    // take one too many.
    const QVariantList page{record(QStringLiteral("/u/a/single.bin"), QStringLiteral("k1"), QStringLiteral("s1")),
                            record(QStringLiteral("/u/b/deep/below.bin"), QStringLiteral("k2"), QStringLiteral("s2")),
                            record(QStringLiteral("/u/b/twin.bin"), QStringLiteral("k2"), QStringLiteral("s3")),
                            record(QStringLiteral("/u/bb/stays.bin"), QStringLiteral("k4"), QStringLiteral("s4"))};
    const QStringList all{QStringLiteral("'single.bin'"), QStringLiteral("'below.bin'"), QStringLiteral("'twin.bin'"),
                          QStringLiteral("'stays.bin'")};
    const QString alice = QStringLiteral("alice"), online = QStringLiteral("Online");
    struct Case
    {
        // Name for the trace, the removal to run, and the file names that must be left once the
        // page has been written after it.
        const char *name;
        std::function<bool(KVServerDatabaseController &)> remove;
        QStringList left;
    };
    const std::vector<Case> cases{
        {"files and a folder deleted from a restore window",
         [&](KVServerDatabaseController &m) {
             // The file is given in other letter case than the page has it, /U/A/Single.bin
             // against /u/a/single.bin, and must still be kept out. The comparison of removed
             // paths with page rows therefore ignores case.
             return m.removeDeletedFilesFromAccountDBTrfile_cleanup({QStringLiteral("/U/A/Single.bin"), QStringLiteral("/u/b/")},
                                                                    alice, online);
         },
         {QStringLiteral("'stays.bin'")}},
        {"a folder the account lost",
         [&](KVServerDatabaseController &m) { return m.updateRecordsInTrfolderAndTrfileForFolderPaths({QStringLiteral("/u/b")}, alice, online); },
         {QStringLiteral("'single.bin'"), QStringLiteral("'stays.bin'")}},
        {"files the index no longer holds",
         [&](KVServerDatabaseController &m) {
             // s3 is twin.bin alone. below.bin has the same checksum under s2 and must be written.
             return m.updateRecordsAccountDBForIndexingWithFiles({QVariantMap{{QStringLiteral("fullPathSeekID"), QStringLiteral("s3")}}},
                                                                 alice, online);
         },
         {QStringLiteral("'single.bin'"), QStringLiteral("'below.bin'"), QStringLiteral("'stays.bin'")}},
    };
    // The mirrors are not emptied between cases. They are empty for the first removal; each later
    // one meets the four rows that the previous case brought back, so it must delete stored rows
    // as well as hold against the page.
    for (const Case &c : cases) {
        for (const auto &[mirror, type] : {std::pair{account.get(), int(KVServerDatabaseController::AccountDatabase)},
                                           std::pair{&repository, int(KVServerDatabaseController::RepositoryDatabase)}}) {
            SCOPED_TRACE(std::string(c.name) + (mirror == account.get() ? " (account)" : " (repository)"));
            const QString path = mirror == account.get() ? account->accountDBPath() : repository.repoDBPath();
            // Reads the names anew on each call, sorted by name, so that neither the order of
            // writing nor rows kept from earlier cases matter. The expected lists are sorted
            // before they are compared.
            const auto names = [&] {
                QStringList found;
                for (const QString &row : rows(path, QStringLiteral("SELECT NAME FROM trfile ORDER BY NAME")))
                    found << row;
                return found;
            };
            // The number marks the moment before the removal, and writePage needs it to tell which
            // removals came after the page was asked for. Taken after the removal, it would let
            // the removed rows back in, as the second page below shows.
            const quint64 opened = mirror->openPage();
            ASSERT_TRUE(c.remove(*mirror));
            mirror->writePage(page, opened, type);
            mirror->closePage();
            QStringList left = c.left;
            left.sort(Qt::CaseInsensitive);
            EXPECT_EQ(names(), left);
            // The service still lists them: a later page brings them back.
            mirror->writePage(page, mirror->openPage(), type);
            mirror->closePage();
            QStringList every = all;
            every.sort(Qt::CaseInsensitive);
            // This page was opened after the removal, so nothing is held back and all four names
            // return. Each stands there once, though some rows were still present: writing a page
            // again does not double them, in the repository mirror either.
            EXPECT_EQ(names(), every);
        }
    }
}

// A folder the account lost takes its files and every folder below it; a
// folder whose name only begins the same way, or that a wildcard in the
// lost folder's name would match, stays, and so does the root.
TEST_F(MirrorTest, AFolderTheAccountLostTakesEverythingBelowItAndNothingBeside)
{
    // As a LIKE pattern, /u/O_d/ would also match /u/Oxd/, so e.txt tells whether the underscore
    // is taken literally. OldX does the same for a prefix compared without its closing slash.
    ASSERT_TRUE(account->updateDataIntoAccountDB({record(QStringLiteral("/u/Old/a.txt"), QStringLiteral("k1"), QStringLiteral("s1")),
                                                  record(QStringLiteral("/u/Old/deep/b.txt"), QStringLiteral("k2"), QStringLiteral("s2")),
                                                  record(QStringLiteral("/u/OldX/c.txt"), QStringLiteral("k3"), QStringLiteral("s3")),
                                                  record(QStringLiteral("/u/O_d/d.txt"), QStringLiteral("k4"), QStringLiteral("s4")),
                                                  record(QStringLiteral("/u/Oxd/e.txt"), QStringLiteral("k7"), QStringLiteral("s7")),
                                                  record(QStringLiteral("/top.txt"), QStringLiteral("k5"), QStringLiteral("s5"))}));
    // Folder names as the index search gives them: without the closing slash.
    ASSERT_TRUE(account->updateRecordsInTrfolderAndTrfileForFolderPaths(
        {QString(), QStringLiteral("/"), QStringLiteral("/u/Old"), QStringLiteral("/u/O_d/")}, QStringLiteral("alice"), QStringLiteral("Online")));
    QStringList names;
    for (const QString &row : fileRows())
        names << row.section(QLatin1Char('|'), 1, 1);
    // The list of lost folders also held an empty name and "/". Had either been taken as a folder
    // to clear, top.txt and all the others would be gone.
    EXPECT_EQ(names, (QStringList{QStringLiteral("'c.txt'"), QStringLiteral("'e.txt'"), QStringLiteral("'top.txt'")}));
    const QStringList folders = folderRows();
    EXPECT_FALSE(folders.contains(QStringLiteral("'/u/Old/'")));
    EXPECT_FALSE(folders.contains(QStringLiteral("'/u/Old/deep/'")));
    EXPECT_FALSE(folders.contains(QStringLiteral("'/u/O_d/'")));
    EXPECT_TRUE(folders.contains(QStringLiteral("'/u/OldX/'")) && folders.contains(QStringLiteral("'/u/Oxd/'"))
                && folders.contains(QStringLiteral("'/'")));

    // A folder the account holds again is written anew.
    ASSERT_TRUE(account->updateDataIntoAccountDB({record(QStringLiteral("/u/Old/a.txt"), QStringLiteral("k6"), QStringLiteral("s6"))}));
    // Three files were left, and the one recorded again makes four. Its folder row had been
    // removed too, so the update has to create it before the file can belong to it.
    EXPECT_EQ(account->fileRowCount(), 4);
}

// The sync check's removals work on the repository mirror as well: a path
// the account lost and holds again with new content must not bring its old
// repository rows back into the link look-up.
TEST_F(MirrorTest, TheRepositoryMirrorForgetsWhatTheAccountLost)
{
    KVServerDatabaseController repository(QStringLiteral("ann"), QStringLiteral("alice"));
    ASSERT_TRUE(repository.initializeRepoServerDatabase(true));
    // x.txt has two contents under one seek id, so a removal by s1 has to take both rows.
    ASSERT_TRUE(repository.addFilesToServerDBWithFilePathDetails(
        {record(QStringLiteral("/r/x.txt"), QStringLiteral("k1"), QStringLiteral("s1")),
         record(QStringLiteral("/r/x.txt"), QStringLiteral("k2"), QStringLiteral("s1")),
         record(QStringLiteral("/r/old/y.txt"), QStringLiteral("k3"), QStringLiteral("s3")),
         record(QStringLiteral("/r/z.txt"), QStringLiteral("k4"), QStringLiteral("s4"))},
        QStringLiteral("alice"), QStringLiteral("Online"), KVServerDatabaseController::RepositoryDatabase));
    ASSERT_TRUE(repository.updateRecordsAccountDBForIndexingWithFiles({QVariantMap{{QStringLiteral("fullPathSeekID"), QStringLiteral("s1")}}},
                                                                      QStringLiteral("alice"), QStringLiteral("Online")));
    ASSERT_TRUE(repository.updateRecordsInTrfolderAndTrfileForFolderPaths({QStringLiteral("/r/old")}, QStringLiteral("alice"),
                                                                          QStringLiteral("Online")));
    // Four rows less the two of s1 and the one below /r/old leave z.txt.
    EXPECT_EQ(repository.fileRowCount(), 1);

    // The account holds the lost path again, with other content.
    ASSERT_TRUE(account->updateDataIntoAccountDB({record(QStringLiteral("/r/x.txt"), QStringLiteral("k9"), QStringLiteral("s1")),
                                                  record(QStringLiteral("/r/z.txt"), QStringLiteral("k4"), QStringLiteral("s4"))}));
    const QVariantMap matched = repository.fetchMatchedRecordsFromAccountDBAndRepoDBForChecksums(
        {QStringLiteral("k1"), QStringLiteral("k2"), QStringLiteral("k3"), QStringLiteral("k4")}, QStringLiteral("alice"),
        QStringLiteral("Online"));
    // The account holds s1 again, now with k9. Since the repository look-up asks only whether the
    // seek id is held, leftover rows for k1 and k2 would match here and offer content that the
    // path no longer has.
    EXPECT_EQ(matched.keys(), QStringList{QStringLiteral("k4")});
}

TEST(DedupSearchLines, OnlyLongLinesWithANameAndAChecksumBecomeRecords)
{
    // Adds 67 characters, which brings the line without a checksum to 118 and the one without a
    // name to 101. Both are then long enough to be read, so they are dropped for the missing value
    // and not for their length.
    const QString padding = QStringLiteral(" pad=\"%1\"").arg(QString(60, QLatin1Char('p')));
    const QString good = QStringLiteral("<item fname=\"/Docs/a &amp; b.txt\" checksum=\"abc\" version=\"2\" repo_number=\"NA\" "
                                        "soft_link=\"0\" ref_id=\"17\" fullpath_seekid=\"fs1\"/>");
    const QString noChecksum = QStringLiteral("<item fname=\"/Docs/x.txt\" checksum=\"\" ref_id=\"18\"%1/>").arg(padding);
    const QString noName = QStringLiteral("<item checksum=\"abc\" ref_id=\"19\"%1/>").arg(padding);
    // This line has both a name and a checksum, so its 31 characters are the only reason to drop
    // it.
    const QString shortLine = QStringLiteral("<item fname=\"/s\" checksum=\"c\"/>");
    ASSERT_GE(good.size(), 101);
    const QVariantList records = KVServerDatabaseDownloader::parseDedupSearchData(
        QStringList{QStringLiteral("connection established"), good, noChecksum, noName, shortLine}.join(QLatin1Char('\n')));
    // ASSERT, because first() on an empty list is not allowed.
    ASSERT_EQ(records.size(), 1);
    // The keys are those that a mirror update takes, so parsed records can be written as they are.
    // The entity &amp; in the name is decoded to a plain ampersand; left as it was, the path would
    // not match the real file.
    EXPECT_EQ(records.first().toMap(), (QVariantMap{{QStringLiteral("FILE_PATH"), QStringLiteral("/Docs/a & b.txt")},
                                                    {QStringLiteral("CHECKSUM"), QStringLiteral("abc")},
                                                    {QStringLiteral("VERSION"), QStringLiteral("2")},
                                                    {QStringLiteral("REPO_NUMBER"), QStringLiteral("NA")},
                                                    {QStringLiteral("SOFT_LINK"), QStringLiteral("0")},
                                                    {QStringLiteral("REF_ID"), QStringLiteral("17")},
                                                    {QStringLiteral("FULLPATH_SEEKID"), QStringLiteral("fs1")}}));
}

} // namespace

namespace {

TEST(ServerIndexLines, TheLastLineWithARecreateTimeWinsAndShortLinesAreNeverRead)
{
    const QString early = QStringLiteral("<item restype=\"F\" fname=\"/a\" index=\"4\" last_recreate_time=\"111\"/>");
    const QString late = QStringLiteral("<item index=\"9\" last_recreate_time=\"222\" files_found=\"2\"/>");
    // It stands last in the joined text, so its value 3 would win over 222 if lines of this
    // length, 27 characters, were read.
    const QString shortLine = QStringLiteral("<i last_recreate_time=\"3\"/>");
    ASSERT_LT(shortLine.size(), 31);
    EXPECT_EQ(KVServerIndexCheck::lastRecreateTimeFromIndexOutput(QStringList{early, late, shortLine}.join(u'\n')),
              QStringLiteral("222"));
    // With no line long enough the answer is an empty string, which a caller has to expect in
    // place of a time.
    EXPECT_EQ(KVServerIndexCheck::lastRecreateTimeFromIndexOutput(shortLine), QString());

    // The item is found although a blank line and a message stand before it and a line break
    // follows it, so the last piece of the split text, which is empty, must not count as the last
    // item.
    const QVariantMap item =
        KVServerIndexCheck::lastIndexItem(QStringLiteral("\nconnection established\n<item index=\"42\" last_recreate_time=\"7\"/>\n"));
    EXPECT_EQ(item.value(QStringLiteral("index")), QStringLiteral("42"));
    EXPECT_EQ(item.value(QStringLiteral("last_recreate_time")), QStringLiteral("7"));
}

} // namespace
