// The reads of an account's listing database: stored paths read back, the
// path selections and the sizes below a folder, on a real listing file.
#include "KavoraDaemon/LocalDatabase/KVDatabaseWrapper.h"
#include "tests/Support/TempRoot.h"
#include "Platform/UserDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sqlcipher/sqlite3.h>

#include <unistd.h>

using kavora::daemon::KVDatabaseWrapper;

namespace {

// Used for writing and reading alike, because the listing's file name is derived from it; a
// different name would lead to another file.
const QString kListingName = QStringLiteral("ann");

// Writes a real listing through insertRows and reads it back through the wrapper's static
// selections or its cleanup walk. Each test has its own root, so the counts and lists of one
// cannot reach another.
class ListingDatabaseRead : public ::testing::Test
{
protected:
    QString folder() const { return root.filePath(QStringLiteral("LDB/ann")); }

    // Joins a computer's name and a local path into the form kept in FILEPATH: "Mac1" and
    // "/gone/f0" give "\\Mac1\gone\f0". Tests add a trailing backslash when they need a prefix
    // that ends at a whole component.
    static QString stored(const QString &mpc, const QString &local)
    {
        return KVDatabaseWrapper::ldbWindowsPathWithString(mpc, local);
    }

    // Rows {local path under the computer, size}.
    void writeListing(const QString &mpc, const QList<std::pair<QString, qint64>> &rows)
    {
        // Must come before insertRows, which is given a file path inside this folder. A second
        // call adds to the same listing, which is how a test gets rows of two computers.
        ASSERT_TRUE(QDir().mkpath(folder()));
        // Eight values per row, in the column order of FILE_TABLE. A local path with a trailing
        // slash is flagged as a folder.
        QList<QVariantList> values;
        for (const auto &[path, size] : rows)
            values << QVariantList{stored(mpc, path), QStringLiteral("2024/01/31 10:00:00"), size, QStringLiteral("NA"),
                                   QStringLiteral("NA"), path.endsWith(QLatin1Char('/')), QStringLiteral("NA"),
                                   QStringLiteral("NA")};
        QString error;
        ASSERT_TRUE(KVDatabaseWrapper::insertRows(KVDatabaseWrapper::masterPath(folder(), kListingName), values, &error))
            << error.toStdString();
    }

    // Kept apart from the listing's folder, so the lists never lie among the database and its
    // journals.
    QString listsFolder() const { return root.filePath(QStringLiteral("lists")); }

    // The computer's folder, and the cleanup lists in a folder of the test's.
    void prepareCleanup(KVDatabaseWrapper &wrapper)
    {
        // To be called before the cleanup walk. The computer's name has a leading slash here,
        // unlike the plain name given to stored(), because it is taken off the front of paths that
        // begin with a slash.
        ASSERT_TRUE(QDir().mkpath(listsFolder()));
        wrapper.setMpcName(QStringLiteral("/Mac1"));
        wrapper.setCleanupListPaths(listsFolder() + QStringLiteral("/deleted.txt"), listsFolder() + QStringLiteral("/considered.txt"),
                                    listsFolder() + QStringLiteral("/thumbs.txt"));
    }

    TempRoot root;
};

} // namespace

// Checks the reader on fixed stored forms, then sends local paths through the writer and back. The
// round trip passes true as the second argument, which a name with a backslash in it, such as
// "/a\b/c d", relies on.
TEST(ListingStoredPath, StoredPathsReadBackAsTheLocalPathsTheyName)
{
    struct Case { QString stored; bool stova; QString local; };
    // The two leading backslashes go, the others become slashes, a doubled quote becomes one, and
    // a trailing backslash is dropped. "!%" turns into a backslash inside a name when the flag is
    // true and stays as it is when false. Stored text with no name in it gives an empty path.
    const Case cases[] = {
        {QStringLiteral("\\\\Users\\ann\\it''s.txt"), false, QStringLiteral("Users/ann/it's.txt")},
        {QStringLiteral("\\\\"), false, QString()},
        {QStringLiteral("\\"), true, QString()},
        {QString(), false, QString()},
        {QStringLiteral("\\\\x"), false, QStringLiteral("x")},
        {QStringLiteral("\\\\Mac\\a!%b.txt"), true, QStringLiteral("Mac/a\\b.txt")},
        {QStringLiteral("\\\\Mac\\a!%b.txt"), false, QStringLiteral("Mac/a!%b.txt")},
        {QStringLiteral("\\\\Mac\\Docs\\"), false, QStringLiteral("Mac/Docs")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KVDatabaseWrapper::ldbMacPathForString(c.stored, c.stova), c.local) << c.stored.toStdString();
    // What the daemon's writer stores, the reader gives back.
    for (const QString &local : {QStringLiteral("/Users/ann/it's.txt"), QStringLiteral("/a\\b/c d"), QStringLiteral("/x_%y")})
        EXPECT_EQ(KVDatabaseWrapper::ldbMacPathForString(KVDatabaseWrapper::ldbWindowsPathWithString(QStringLiteral("Mac"), local), true),
                  QStringLiteral("Mac") + local);
}

TEST_F(ListingDatabaseRead, SelectionsTakeThePathsTheirPrefixNamesAndNoPatternMatches)
{
    // Names chosen to expose pattern matching: were "an_" used in a LIKE, its underscore would
    // match the last letter of "ann" and bring those rows in too.
    writeListing(QStringLiteral("Mac"), {{QStringLiteral("/Users/ann/a.txt"), 1},
                                         {QStringLiteral("/Users/ann/b's.txt"), 2},
                                         {QStringLiteral("/Users/an_/c.txt"), 3},
                                         {QStringLiteral("/Users/ann%/d.txt"), 4}});
    // The same local path under a second computer, so a selection that ignored the computer would
    // return one row too many.
    writeListing(QStringLiteral("Other"), {{QStringLiteral("/Users/ann/a.txt"), 5}});
    const QString mac = stored(QStringLiteral("Mac"), QString());
    // The optional separates a read that failed from one that found nothing; the last case expects
    // an empty list, not a missing one.
    struct Case { const char *what; std::optional<QStringList> got; QStringList want; };
    QString error;
    // The selections run while this array is built, and they share one error string. Results are
    // compared unsorted, in byte order: "%" comes before the backslash, so "ann%" precedes what is
    // inside "ann", and "_" comes before "n", so "an_" leads.
    const Case cases[] = {
        {"all", KVDatabaseWrapper::SelectAllFiles(folder(), kListingName, &error),
         {QStringLiteral("Mac/Users/an_/c.txt"), QStringLiteral("Mac/Users/ann%/d.txt"), QStringLiteral("Mac/Users/ann/a.txt"),
          QStringLiteral("Mac/Users/ann/b's.txt"), QStringLiteral("Other/Users/ann/a.txt")}},
        {"computer", KVDatabaseWrapper::SelectAllFilesForMPC(folder(), kListingName, mac + QLatin1Char('\\'), &error),
         {QStringLiteral("Mac/Users/an_/c.txt"), QStringLiteral("Mac/Users/ann%/d.txt"), QStringLiteral("Mac/Users/ann/a.txt"),
          QStringLiteral("Mac/Users/ann/b's.txt")}},
        {"folder", KVDatabaseWrapper::SelectAllFilesForRsync(folder(), kListingName,
                                                             stored(QStringLiteral("Mac"), QStringLiteral("/Users/ann")) + QLatin1Char('\\'), &error),
         {QStringLiteral("Mac/Users/ann/a.txt"), QStringLiteral("Mac/Users/ann/b's.txt")}},
        {"underscore is no wildcard", KVDatabaseWrapper::SelectAllFilesForRsync(folder(), kListingName,
                                                             stored(QStringLiteral("Mac"), QStringLiteral("/Users/an_")), &error),
         {QStringLiteral("Mac/Users/an_/c.txt")}},
        {"nothing under", KVDatabaseWrapper::SelectAllFilesForRsync(folder(), kListingName, QStringLiteral("\\\\None"), &error), {}},
    };
    for (const Case &c : cases) {
        // Stops before the dereference below, which needs a value.
        ASSERT_TRUE(c.got.has_value()) << c.what << ": " << error.toStdString();
        EXPECT_EQ(*c.got, c.want) << c.what;
    }
}

// Two sums over the same rows with different rules: getFolderSize skips the folder's own row,
// usedQuotaForUser includes it.
TEST_F(ListingDatabaseRead, AFolderCountsOnlyWhatIsInsideItAndTheQuotaEveryRow)
{
    // "/Photos/" is a folder row with a size of its own. "/Photos Old" and "/Photosx" begin with
    // the same letters but are siblings, and their sizes differ so that a wrongly included row
    // shows in the sum.
    writeListing(QStringLiteral("Mac"), {{QStringLiteral("/Photos/"), 100},
                                         {QStringLiteral("/Photos/a.jpg"), 10},
                                         {QStringLiteral("/Photos/trip/b.jpg"), 20},
                                         {QStringLiteral("/Photos Old/c.jpg"), 40},
                                         {QStringLiteral("/Photosx/d.jpg"), 80}});
    struct Case { QString folderPath; double size; qint64 count; };
    // "/Photos" gives 10 + 20 = 30 from two files: the 100 of its own row is left out, and so are
    // the siblings' 40 and 80. The file in "trip" counts, so the sum reaches below the first
    // level.
    const Case cases[] = {
        {QStringLiteral("/Photos"), 30, 2},
        {QStringLiteral("/Photos Old"), 40, 1},
        {QStringLiteral("/Photos/trip"), 20, 1},
        {QStringLiteral("/Missing"), 0, 0},
    };
    for (const Case &c : cases) {
        // Starts at a value no count can have, so a call that left it unwritten would fail even
        // where 0 is expected.
        qint64 count = -1;
        QString error;
        const QString folderPath = stored(QStringLiteral("Mac"), c.folderPath);
        EXPECT_EQ(KVDatabaseWrapper::getFolderSize(folder(), folderPath, &count, kListingName, &error), c.size)
            << c.folderPath.toStdString() << error.toStdString();
        EXPECT_EQ(count, c.count) << c.folderPath.toStdString();
    }
    QString error;
    // 100 + 10 + 20 + 40 + 80, the folder's own row included.
    EXPECT_EQ(KVDatabaseWrapper::usedQuotaForUser(folder(), kListingName, &error), 250) << error.toStdString();
}

// Nothing is written first, so neither the folder nor the listing exists.
TEST_F(ListingDatabaseRead, AMissingListingIsAnErrorAndIsNotMade)
{
    QString error;
    EXPECT_FALSE(KVDatabaseWrapper::SelectAllFiles(folder(), kListingName, &error).has_value());
    EXPECT_FALSE(error.isEmpty());
    qint64 count = -1;
    // Emptied between the calls; otherwise the message of the call before would satisfy the next
    // check.
    error.clear();
    // A size of 0 is also the answer for an empty folder, so callers have to look at the error to
    // tell the two apart.
    EXPECT_EQ(KVDatabaseWrapper::getFolderSize(folder(), QStringLiteral("\\\\Mac"), &count, kListingName, &error), 0);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(error.isEmpty());
    error.clear();
    EXPECT_EQ(KVDatabaseWrapper::usedQuotaForUser(folder(), kListingName, &error), 0);
    EXPECT_FALSE(error.isEmpty());
    // SQLite's default way of opening creates a missing file, so a read that used it would leave
    // an empty listing behind.
    EXPECT_FALSE(QFileInfo::exists(KVDatabaseWrapper::masterPath(folder(), kListingName)));
}

namespace {

// Gives the lines of a written list. A list that cannot be opened yields a marker line, so it is
// not mistaken for an empty one.
QStringList linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<no list>")};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // The text after a final newline is an empty piece and not a line. An empty file also splits
    // into one empty piece, so last() has something to look at and the result is an empty list.
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

// The older listing's archive cleanup: every listed file under the prefix is
// considered, the gone ones are deleted with their thumbnail names, and the
// computer's folder is taken off each path.
TEST_F(ListingDatabaseRead, TheOldListingsCleanupListsNameWhatIsGoneFromTheDisk)
{
    // The one listed file that really exists; the other rows name paths with nothing on disk.
    const QString kept = root.writeFile(QStringLiteral("home/ann/kept.jpg"), "x");
    const QString home = root.filePath(QStringLiteral("home/ann"));
    // The last row is gone as well but lies outside the prefix, so it must not show up in any of
    // the lists.
    const QList<std::pair<QString, qint64>> rows = {{kept, 1},
                                                    {home + QStringLiteral("/gone.jpg"), 1},
                                                    {home + QStringLiteral("/gone.mov"), 1},
                                                    {home + QStringLiteral("/gone's.txt"), 1},
                                                    {root.filePath(QStringLiteral("elsewhere/gone.txt")), 1}};
    writeListing(QStringLiteral("Mac1"), rows);
    const QString lists = listsFolder();
    KVDatabaseWrapper wrapper;
    prepareCleanup(wrapper);
    QString error;
    // The trailing backslash ends the prefix at the folder's own name. The user passed is the one
    // the test runs as.
    ASSERT_TRUE(wrapper.SelectAllFilesWithPathLike(folder(), kListingName, stored(QStringLiteral("Mac1"), home) + QLatin1Char('\\'),
                                                   UserDatabase::userNameForUid(::geteuid()), &error))
        << error.toStdString();
    struct Case { const char *list; QStringList lines; };
    // Four files are considered, and the three without a file on disk are listed as deleted. A
    // gone picture yields three thumbnail names, a gone film yields the same three and "_THVID",
    // and the text file yields none: 3 + 4 = 7 lines.
    const Case cases[] = {
        {"considered.txt", {home + QStringLiteral("/gone's.txt"), home + QStringLiteral("/gone.jpg"), home + QStringLiteral("/gone.mov"), kept}},
        {"deleted.txt", {home + QStringLiteral("/gone's.txt"), home + QStringLiteral("/gone.jpg"), home + QStringLiteral("/gone.mov")}},
        {"thumbs.txt", {home + QStringLiteral("/gone.jpg_THINT"), home + QStringLiteral("/gone.jpg_THSML"), home + QStringLiteral("/gone.jpg_THTIN"),
                        home + QStringLiteral("/gone.mov_THINT"), home + QStringLiteral("/gone.mov_THSML"), home + QStringLiteral("/gone.mov_THTIN"),
                        home + QStringLiteral("/gone.mov_THVID")}},
    };
    for (const Case &c : cases) {
        QStringList got = linesOf(lists + QLatin1Char('/') + QLatin1String(c.list));
        // The thumbnail names are compared in the order they were written; for the other two lists
        // the order does not matter here.
        if (QLatin1String(c.list) != QLatin1String("thumbs.txt"))
            got.sort();
        QStringList want = c.lines;
        if (QLatin1String(c.list) != QLatin1String("thumbs.txt"))
            want.sort();
        EXPECT_EQ(got, want) << c.list;
    }
    // A second fetch appends: the lists are the account's to consume.
    ASSERT_TRUE(wrapper.SelectAllFilesWithPathLike(folder(), kListingName, stored(QStringLiteral("Mac1"), home) + QLatin1Char('\\'),
                                                   UserDatabase::userNameForUid(::geteuid()), &error));
    // Four lines from the first fetch and four from the second.
    EXPECT_EQ(linesOf(lists + QStringLiteral("/considered.txt")).size(), 8);
    // A stop asked for part way ends the walk at the next file: nothing of
    // the unfinished page is written, and the fetch says it was stopped.
    int asked = 0;
    // The callback answers true at its third call, so the walk passes two files before it stops.
    EXPECT_FALSE(wrapper.SelectAllFilesWithPathLike(folder(), kListingName, stored(QStringLiteral("Mac1"), home) + QLatin1Char('\\'),
                                                    UserDatabase::userNameForUid(::geteuid()), &error, [&] { return ++asked > 2; }));
    EXPECT_EQ(error, QStringLiteral("stopped"));
    // Exactly three calls: the walk does not ask again once it has been told to stop.
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(linesOf(lists + QStringLiteral("/considered.txt")).size(), 8);
    // What the stopped walk had gathered is not written by the next one.
    ASSERT_TRUE(wrapper.SelectAllFilesWithPathLike(folder(), kListingName, stored(QStringLiteral("Mac1"), home) + QLatin1Char('\\'),
                                                   UserDatabase::userNameForUid(::geteuid()), &error));
    // 8 + 4. A larger number would mean that files gathered by the stopped walk had stayed in the
    // wrapper, which is the same object throughout.
    EXPECT_EQ(linesOf(lists + QStringLiteral("/considered.txt")).size(), 12);
    // The folder exists, but no listing in it goes by this name, so the fetch fails instead of
    // reporting an empty result.
    EXPECT_FALSE(KVDatabaseWrapper().SelectAllFilesWithPathLike(folder(), QStringLiteral("nobody"), QStringLiteral("\\\\Mac1\\"),
                                                               UserDatabase::userNameForUid(::geteuid()), &error))
        << "no listing, no lists";
}

// The computer's folder leaves a listed path only as a whole component: a
// computer named "/Mac" keeps the rows of "/MacBook" as they are.
TEST_F(ListingDatabaseRead, TheComputersFolderLeavesAPathOnlyAsAWholeComponent)
{
    // Two computers hold the same local path, so the results can differ only by what is done with
    // the computer's part.
    ASSERT_TRUE(QDir().mkpath(folder()));
    const QString mine = root.filePath(QStringLiteral("home/ann/gone.txt"));
    const QList<QVariantList> values = {
        {stored(QStringLiteral("Mac"), mine), QStringLiteral("NA"), 1, QStringLiteral("NA"), QStringLiteral("NA"), false,
         QStringLiteral("NA"), QStringLiteral("NA")},
        {stored(QStringLiteral("MacBook"), mine), QStringLiteral("NA"), 1, QStringLiteral("NA"), QStringLiteral("NA"), false,
         QStringLiteral("NA"), QStringLiteral("NA")}};
    QString error;
    ASSERT_TRUE(KVDatabaseWrapper::insertRows(KVDatabaseWrapper::masterPath(folder(), kListingName), values, &error));
    KVDatabaseWrapper wrapper;
    prepareCleanup(wrapper);
    // Replaces the "/Mac1" that prepareCleanup has just set.
    wrapper.setMpcName(QStringLiteral("/Mac"));
    // The prefix of both computers' rows: every listed row is read.
    ASSERT_TRUE(wrapper.SelectAllFilesWithPathLike(folder(), kListingName, QStringLiteral("\\\\Mac"),
                                                   UserDatabase::userNameForUid(::geteuid()), &error))
        << error.toStdString();
    QStringList considered = linesOf(listsFolder() + QStringLiteral("/considered.txt"));
    considered.sort();
    // The first row reads back as "/Mac" followed by the path and loses "/Mac". The second begins
    // with the same four characters, but the component goes on, so it stays whole; cutting by
    // characters alone would leave "Book" at its front.
    EXPECT_EQ(considered, (QStringList{QStringLiteral("/MacBook") + mine, mine}));
}

// Pages of the old listing: a page holds at most its row count, and the
// fetch goes on from the running offset until a page is empty.
TEST_F(ListingDatabaseRead, TheOldListingIsReadInPagesUntilOneIsEmpty)
{
    QList<std::pair<QString, qint64>> rows;
    // Ten rows more than one page: the first page is full, the second holds ten, and the third is
    // empty and ends the fetch.
    for (int n = 0; n < KVDatabaseWrapper::kOldDbPageRows + 10; ++n)
        rows.append({QStringLiteral("/gone/f%1").arg(n), 1});
    writeListing(QStringLiteral("Mac1"), rows);
    const QString lists = listsFolder();
    KVDatabaseWrapper wrapper;
    prepareCleanup(wrapper);
    QString error;
    ASSERT_TRUE(wrapper.SelectAllFilesWithPathLike(folder(), kListingName, QStringLiteral("\\\\Mac1\\"),
                                                   UserDatabase::userNameForUid(::geteuid()), &error))
        << error.toStdString();
    const QStringList considered = linesOf(lists + QStringLiteral("/considered.txt"));
    // The count alone would miss a row read twice while another was skipped; the set of distinct
    // lines below closes that gap.
    EXPECT_EQ(considered.size(), rows.size());
    EXPECT_EQ(QSet<QString>(considered.cbegin(), considered.cend()).size(), rows.size()) << "no row read twice";
    // None of the "/gone" files exists, so the deleted list is as long as the considered one,
    // across the page boundary too.
    EXPECT_EQ(linesOf(lists + QStringLiteral("/deleted.txt")).size(), rows.size());
}

// What one page of the old listing costs SQLite, in virtual-machine steps,
// for each of the first pages of a statement read page after page: the
// wrapper's page statement, and the same rows read by their offset.
static QList<int> stepsPerPage(const QString &listingPath, const QString &sql, bool byRowId, const QString &prefix, int pages)
{
    sqlite3 *db = nullptr;
    QList<int> steps;
    // SQLite usually hands back a handle even when opening fails, and that handle has to be closed
    // as well. The caller then sees an empty list.
    if (sqlite3_open_v2(QFile::encodeName(listingPath).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return steps;
    }
    sqlite3_stmt *statement = nullptr;
    const QByteArray text = sql.toUtf8();
    // If preparing fails, the statement stays null, and finalizing null does nothing.
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &statement, nullptr) == SQLITE_OK) {
        const QByteArray bound = prefix.toUtf8();
        // SQLite normally numbers rows from 1, so 0 stands before the first row.
        qint64 key = 0;
        for (int page = 0; page < pages; ++page) {
            // A statement that has been stepped must be reset before new values can be bound to
            // it.
            sqlite3_reset(statement);
            // The last argument sets the counter back to zero, so the reading after the page
            // covers that page alone.
            sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_VM_STEP, 1);
            // The two statements take their parameters in different orders: key, prefix, prefix,
            // row count for the one; prefix, prefix, row count, offset for the other. The running
            // index serves both.
            int at = 1;
            if (byRowId)
                sqlite3_bind_int64(statement, at++, key);
            // Bound twice, once to measure the prefix's length and once to compare with it.
            sqlite3_bind_text(statement, at++, bound.constData(), int(bound.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(statement, at++, bound.constData(), int(bound.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int(statement, at++, KVDatabaseWrapper::kOldDbPageRows);
            if (!byRowId)
                sqlite3_bind_int64(statement, at++, qint64(page) * KVDatabaseWrapper::kOldDbPageRows);
            int rows = 0;
            while (sqlite3_step(statement) == SQLITE_ROW) {
                ++rows;
                // The key of the last row read is where the next page goes on, so this statement
                // must return the row's number in its first column.
                if (byRowId)
                    key = sqlite3_column_int64(statement, 0);
            }
            // A short page is not measured, and neither is one cut off by an error. The list then
            // has fewer entries than pages asked for, which the caller checks.
            if (rows != KVDatabaseWrapper::kOldDbPageRows)
                break;
            steps << sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_VM_STEP, 1);
        }
    }
    // Finalized before closing, since sqlite3_close refuses to close a connection that still has a
    // statement.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return steps;
}

// A listing of many pages is read once: each page of the wrapper's costs
// what the first does, where a page found by its offset costs all the rows
// before it as well (the second statement shows that the measure sees it).
TEST_F(ListingDatabaseRead, EachPageOfTheOldListingCostsWhatTheFirstDoes)
{
    constexpr int kPages = 4;
    QList<std::pair<QString, qint64>> rows;
    // Exactly four full pages under "/set", so no measured page is short. After every third number
    // comes a row under "/other", so the pages also have to pass over rows outside the prefix.
    for (int n = 0; n < KVDatabaseWrapper::kOldDbPageRows * kPages; ++n) {
        rows.append({QStringLiteral("/set/f%1").arg(n), 1});
        if (n % 3 == 0)
            rows.append({QStringLiteral("/other/f%1").arg(n), 1});
    }
    writeListing(QStringLiteral("Mac1"), rows);
    const QString prefix = stored(QStringLiteral("Mac1"), QStringLiteral("/set")) + QLatin1Char('\\');
    // LIMIT with OFFSET produces the skipped matching rows and throws them away, so the cost rises
    // with the page number.
    const QString byOffset =
        QStringLiteral("SELECT FILEPATH FROM FILE_TABLE WHERE substr(FILEPATH, 1, length(?)) = ? ORDER BY 1 LIMIT ? OFFSET ?");
    struct Case { const char *name; QString sql; bool byRowId; bool flat; };
    const Case cases[] = {
        {"the wrapper's pages", KVDatabaseWrapper::oldDbPageQuery(), true, true},
        {"pages by their offset", byOffset, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<int> steps = stepsPerPage(KVDatabaseWrapper::masterPath(folder(), kListingName), c.sql, c.byRowId, prefix, kPages);
        // Guards the division below: with four readings, both first() and last() exist.
        ASSERT_EQ(steps.size(), kPages);
        // The last page's steps over the first's. By offset, the fourth page goes past three pages
        // of matching rows before its own. The bounds 1.2 and 2.0 leave room between flat and
        // growing costs.
        const double growth = double(steps.last()) / double(steps.first());
        if (c.flat)
            EXPECT_LT(growth, 1.2) << steps.first() << " steps, then " << steps.last();
        else
            EXPECT_GT(growth, 2.0) << steps.first() << " steps, then " << steps.last();
    }
}

namespace {

// Eight values, the count FILE_TABLE takes.
QVariantList masterRow(const QString &stored)
{
    return {stored, QStringLiteral("d"), 3, QStringLiteral("NA"), QStringLiteral("NA"), false, QStringLiteral("NA"),
            QStringLiteral("NA")};
}

// Nine values: the operation stands at index 6, ahead of the last two. The second value is a date
// for inserts and updates but the new stored path for a rename.
QVariantList journalRow(const QString &operation, const QString &stored, const QString &second = QStringLiteral("d"))
{
    return {stored, second, 3, QStringLiteral("NA"), QStringLiteral("NA"), false, operation, QStringLiteral("NA"),
            QStringLiteral("NA")};
}

} // namespace

// Rows go only into the two tables of the listing, each with its own count
// of values; a table name from elsewhere writes nothing.
TEST_F(ListingDatabaseRead, RowsGoIntoTheListingsTablesOnlyWithTheirOwnCounts)
{
    // Two wrappers on the same folder and name: true opens the master listing, false begins a
    // journal.
    KVDatabaseWrapper master;
    QString error;
    ASSERT_TRUE(master.initializeDatabaseAtPath(folder(), kListingName, true, &error)) << error.toStdString();
    KVDatabaseWrapper journal;
    ASSERT_TRUE(journal.initializeDatabaseAtPath(folder(), kListingName, false, &error)) << error.toStdString();
    struct Case { KVDatabaseWrapper *into; QVariantList values; QString table; bool written; };
    QVariantList nine = journalRow(QStringLiteral("INSERT"), QStringLiteral("\\\\M\\b"));
    // Each table takes its own row and refuses the other's count, nine for eight and eight for
    // nine. The last two names are refused although the count fits a journal row, including one
    // that begins with a valid table name.
    const Case cases[] = {
        {&master, masterRow(QStringLiteral("\\\\M\\a")), QStringLiteral("FILE_TABLE"), true},
        {&master, nine, QStringLiteral("FILE_TABLE"), false},
        {&journal, nine, QStringLiteral("FILE_TABLE_TEMP"), true},
        {&journal, masterRow(QStringLiteral("\\\\M\\c")), QStringLiteral("FILE_TABLE_TEMP"), false},
        {&journal, nine, QStringLiteral("sqlite_master"), false},
        {&journal, nine, QStringLiteral("FILE_TABLE_TEMP; DROP TABLE FILE_TABLE_TEMP"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.into->insertValues(c.values, c.table), c.written) << c.table.toStdString() << " " << c.values.size();
    // One row in each table: the refused calls left nothing behind, and the journal's table still
    // exists after the name with DROP TABLE in it.
    EXPECT_EQ(master.dataBaseHandle()->scalar(QStringLiteral("SELECT COUNT(*) FROM FILE_TABLE")).toInt(), 1);
    EXPECT_EQ(journal.dataBaseHandle()->scalar(QStringLiteral("SELECT COUNT(*) FROM FILE_TABLE_TEMP")).toInt(), 1);
    // Opening the master again keeps what it holds.
    KVDatabaseWrapper again;
    ASSERT_TRUE(again.initializeDatabaseAtPath(folder(), kListingName, true, &error)) << error.toStdString();
    EXPECT_EQ(again.dataBaseHandle()->scalar(QStringLiteral("SELECT COUNT(*) FROM FILE_TABLE")).toInt(), 1);
}

// A journal written through the wrapper's own handle: its rename and update
// rows reach the master at the next merge once it is closed, and journals
// begun one after the other never share a name.
TEST_F(ListingDatabaseRead, AJournalsRenameAndUpdateRowsReachTheMasterOnceItIsClosed)
{
    // Both rows start with size 1, which the sum at the end depends on.
    writeListing(QStringLiteral("M"), {{QStringLiteral("/old.txt"), 1}, {QStringLiteral("/kept.txt"), 1}});
    KVDatabaseWrapper journal;
    QString error;
    ASSERT_TRUE(journal.initializeDatabaseAtPath(folder(), kListingName, false, &error)) << error.toStdString();
    // Noted while the journal is open, because closing it changes the file's name.
    const QString first = journal.tempFilePath();
    // The old path is the row's key and the new one takes the place of the date.
    ASSERT_TRUE(journal.renameRecord(journalRow(QStringLiteral("RENAME"), stored(QStringLiteral("M"), QStringLiteral("/old.txt")),
                                                stored(QStringLiteral("M"), QStringLiteral("/new.txt"))),
                                     false, false, &error))
        << error.toStdString();
    QVariantList update = journalRow(QStringLiteral("UPDATE"), stored(QStringLiteral("M"), QStringLiteral("/kept.txt")),
                                     QStringLiteral("later"));
    // Index 2 is the size; 99 replaces the 3 that journalRow fills in.
    update[2] = 99;
    ASSERT_TRUE(journal.updateRecord(update, false, false, &error)) << error.toStdString();
    EXPECT_FALSE(KVDatabaseWrapper::cleanupDatabaseAtPath(folder(), kListingName)) << "an open journal is not merged";
    ASSERT_TRUE(journal.unInitializeDatabase(&error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(first));
    // The closed journal's name is the open one without its last nine characters.
    EXPECT_TRUE(QFileInfo::exists(first.chopped(9)));

    KVDatabaseWrapper second;
    ASSERT_TRUE(second.initializeDatabaseAtPath(folder(), kListingName, false, &error));
    // The first journal is already closed here, so its open name is free again, yet the second
    // must still get a different one.
    EXPECT_NE(second.tempFilePath(), first);
    second.closeDatabase();
    // Takes the second journal's file away, so that the merge below has the first journal to work
    // on.
    QFile::remove(second.tempFilePath());

    EXPECT_TRUE(KVDatabaseWrapper::cleanupDatabaseAtPath(folder(), kListingName));
    EXPECT_EQ(KVDatabaseWrapper::SelectAllFiles(folder(), kListingName).value_or(QStringList{}),
              (QStringList{QStringLiteral("M/kept.txt"), QStringLiteral("M/new.txt")}));
    qint64 count = 0;
    // 99 for the updated file plus 1 for the renamed one. The rename row carries a size of 3, but
    // the renamed file keeps the size it had in the listing.
    EXPECT_EQ(KVDatabaseWrapper::getFolderSize(folder(), stored(QStringLiteral("M"), QString()), &count, kListingName), 100);
}
