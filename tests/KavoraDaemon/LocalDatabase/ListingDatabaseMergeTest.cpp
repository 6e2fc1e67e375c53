/*
 * Builds a listing database and journals of changes on disk, merges the journals, and compares the
 * rows left in the listing with the expected ones. A test lays down the listing with raw SQL, puts
 * journals beside it in the same folder, then calls mergeDatabase for one named journal or
 * cleanupDatabaseAtPath for the folder as a whole. The listing must be in place before the merge
 * and is read back through a fresh handle afterwards. Two further tests follow backup marks from
 * an old listing into a new one, and paths that a delete journal takes out.
 */
#include "KavoraDaemon/LocalDatabase/KVDatabaseWrapper.h"
#include "tests/KavoraDaemon/LocalDatabase/ListingJournal.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using kavora::daemon::KVDatabaseWrapper;

namespace {

using JournalRow = ListingJournalRow;

// GoogleTest makes a new fixture object for each test, so every test has a TempRoot of its own.
// Within one test the folder is shared, and a second listing needs the first cleared away.
class ListingDatabaseMergeTest : public ::testing::Test
{
protected:
    // Just a path: the helpers and tests that write there call mkpath first.
    QString folder() const { return root.filePath(QStringLiteral("LDB/ann")); }
    // Asks the wrapper for the file name, so the tests open the same file the merge works on,
    // whatever the naming rule is.
    QString master() const { return KVDatabaseWrapper::masterPath(folder(), QStringLiteral("ann")); }

    // The listing with these paths, each of size 1, in the full layout or
    // the older six-column one.
    void writeMaster(const QStringList &paths, bool olderLayout = false)
    {
        // SQLite creates a missing file but not missing directories. mkpath also succeeds when the
        // folder is already there, so repeated calls do no harm.
        QDir().mkpath(folder());
        SqlDatabase db;
        // A failed ASSERT leaves this helper only; the test is marked as failed, but the caller
        // goes on.
        ASSERT_TRUE(db.open(master()));
        // The older layout lacks BKSET_LMD and SYNC_DATE. There is no IF NOT EXISTS, so calling
        // this on a listing that already has the table fails.
        ASSERT_TRUE(db.exec(olderLayout ? QStringLiteral("CREATE TABLE FILE_TABLE(FILEPATH char(1024) primary key,FILE_LMD "
                                                         "char(256),FILE_SIZE __int64, ENC_METHOD char(3), ENC_PSWD "
                                                         "char(300), FILE_OR_FOLDER bool)")
                                        : QStringLiteral("CREATE TABLE FILE_TABLE(FILEPATH char(1024) primary key,FILE_LMD "
                                                         "char(256),FILE_SIZE __int64, ENC_METHOD char(3), ENC_PSWD "
                                                         "char(300), FILE_OR_FOLDER bool, BKSET_LMD char(50), SYNC_DATE "
                                                         "char(50))")));
        // The columns not named here stay NULL. Size 1 marks an untouched row: "=1" in an expected
        // list means that the merge left the size alone. Paths are bound, so quotes and percent
        // signs need no escaping.
        for (const QString &path : paths)
            ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO FILE_TABLE (FILEPATH, FILE_LMD, FILE_SIZE) VALUES (?, 'then', 1)"),
                                {path}));
    }

    // The name is relative to the listing's folder, where cleanupDatabaseAtPath is pointed as
    // well.
    void writeJournal(const QString &name, const QList<JournalRow> &rows)
    {
        QDir().mkpath(folder());
        writeListingJournal(folder() + QLatin1Char('/') + name, rows);
    }

    // "path=size" of every row, by path.
    QStringList listed() const
    {
        // A listing that cannot be opened yields a marker row instead of an empty list, so a case
        // that expects no rows cannot pass by accident.
        SqlDatabase db;
        if (!db.open(master()))
            return {QStringLiteral("<no listing>")};
        QStringList rows;
        // SQLite compares text byte by byte by default, and expected lists must follow that order:
        // "\gg" comes before "\h".
        for (const QVariantList &row : db.query(QStringLiteral("SELECT FILEPATH, FILE_SIZE FROM FILE_TABLE ORDER BY FILEPATH")))
            rows.append(row.value(0).toString() + QLatin1Char('=') + row.value(1).toString());
        return rows;
    }

    TempRoot root;
};

// Each kind of journal row against a small listing. Paths use the stored
// form's backslashes; "%" and "_" in names are plain characters.
TEST_F(ListingDatabaseMergeTest, EachKindOfRowChangesOnlyThePathsItNames)
{
    // "before" holds bare paths, each written with size 1; "after" holds what listed() returns,
    // "path=size" sorted by path.
    struct Case
    {
        const char *name;
        QStringList before;
        QList<JournalRow> rows;
        QStringList after;
    };
    // A trailing backslash makes a row speak of a folder. Deleting "\d\" takes "\d\x" and "\d\y\z"
    // but leaves "\d" and "\dd\x", which do not begin with "\d\". Renaming "\r\" to "\s\" swaps
    // the leading part alone, so "\r\r\x" becomes "\s\r\x". In the last case the journal's own
    // order would leave "\n=3"; an empty result shows that the insert was applied first.
    const Case cases[] = {
        {"an insert adds a path and refreshes one listed",
         {QStringLiteral("\\a")},
         {{QStringLiteral("INSERT"), QStringLiteral("\\a"), QStringLiteral("now"), 5},
          {QStringLiteral("INSERT"), QStringLiteral("\\b"), QStringLiteral("now"), 7}},
         {QStringLiteral("\\a=5"), QStringLiteral("\\b=7")}},
        {"a folder delete takes the folder and what is below it, not a sibling it begins",
         {QStringLiteral("\\d\\x"), QStringLiteral("\\d\\y\\z"), QStringLiteral("\\dd\\x"), QStringLiteral("\\d")},
         {{QStringLiteral("DELETE"), QStringLiteral("\\d\\")}},
         {QStringLiteral("\\d=1"), QStringLiteral("\\dd\\x=1")}},
        {"wildcard characters in a deleted folder's name match only themselves",
         {QStringLiteral("\\5%_\\x"), QStringLiteral("\\5ab\\x")},
         {{QStringLiteral("DELETE"), QStringLiteral("\\5%_\\")}},
         {QStringLiteral("\\5ab\\x=1")}},
        {"a file delete takes that path alone",
         {QStringLiteral("\\f"), QStringLiteral("\\f2")},
         {{QStringLiteral("DELETE"), QStringLiteral("\\f")}},
         {QStringLiteral("\\f2=1")}},
        {"an update changes a listed path and adds one not listed",
         {QStringLiteral("\\u")},
         {{QStringLiteral("UPDATE"), QStringLiteral("\\u"), QStringLiteral("now"), 9},
          {QStringLiteral("UPDATE"), QStringLiteral("\\v"), QStringLiteral("now"), 4}},
         {QStringLiteral("\\u=9"), QStringLiteral("\\v=4")}},
        {"a folder rename moves what is below it and keeps a deeper repeat of its name",
         {QStringLiteral("\\r\\r\\x"), QStringLiteral("\\rr\\x")},
         {{QStringLiteral("RENAME"), QStringLiteral("\\r\\"), QStringLiteral("\\s\\"), 0, true}},
         {QStringLiteral("\\rr\\x=1"), QStringLiteral("\\s\\r\\x=1")}},
        {"a file rename moves that path alone",
         {QStringLiteral("\\g"), QStringLiteral("\\gg")},
         {{QStringLiteral("RENAME"), QStringLiteral("\\g"), QStringLiteral("\\h")}},
         {QStringLiteral("\\gg=1"), QStringLiteral("\\h=1")}},
        {"inserts come before deletes whatever the journal's order",
         {},
         {{QStringLiteral("DELETE"), QStringLiteral("\\n")}, {QStringLiteral("INSERT"), QStringLiteral("\\n"), QStringLiteral("now"), 3}},
         {}},
    };
    for (const Case &c : cases) {
        // Clears the last case's listing and journal. Without this the CREATE TABLE in writeMaster
        // would fail from the second case on.
        QDir(folder()).removeRecursively();
        writeMaster(c.before);
        writeJournal(QStringLiteral("j.trt"), c.rows);
        QString error;
        // EXPECT rather than ASSERT, so one failing case does not hide the results of those after
        // it.
        EXPECT_EQ(KVDatabaseWrapper::mergeDatabase(folder() + QStringLiteral("/j.trt"), folder(), QStringLiteral("ann"), &error),
                  KVDatabaseWrapper::MergeResult::Merged)
            << c.name << error.toStdString();
        EXPECT_EQ(listed(), c.after) << c.name;
    }
}

// Two starting points for a merge: a listing in the six-column layout, then no listing file at
// all. Both must end with a usable table that holds the journal's row.
TEST_F(ListingDatabaseMergeTest, AnOlderSixColumnListingIsWidenedAndAMissingTableCreated)
{
    writeMaster({QStringLiteral("\\old")}, true);
    writeJournal(QStringLiteral("j.trt"), {{QStringLiteral("INSERT"), QStringLiteral("\\new"), QStringLiteral("now"), 2}});
    ASSERT_EQ(KVDatabaseWrapper::mergeDatabase(folder() + QStringLiteral("/j.trt"), folder(), QStringLiteral("ann")),
              KVDatabaseWrapper::MergeResult::Merged);
    SqlDatabase db;
    ASSERT_TRUE(db.open(master()));
    // Six older columns plus BKSET_LMD and SYNC_DATE.
    EXPECT_EQ(db.tableColumns(QStringLiteral("FILE_TABLE")).size(), 8);
    // The row that was there before the widening gets "NA" in the new column, not NULL. The
    // doubled backslash is C++ escaping; SQL sees '\old'.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT BKSET_LMD FROM FILE_TABLE WHERE FILEPATH = '\\old'")).toString(), QStringLiteral("NA"));
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("\\new=2"), QStringLiteral("\\old=1")}));
    // Closed before the file is removed, since an open handle would go on referring to the removed
    // file.
    db.close();

    // Removes the whole file and not just the table, so the rows expected below can come from the
    // second journal alone.
    QFile::remove(master());
    writeJournal(QStringLiteral("k.trt"), {{QStringLiteral("INSERT"), QStringLiteral("\\x"), QStringLiteral("now"), 6}});
    ASSERT_EQ(KVDatabaseWrapper::mergeDatabase(folder() + QStringLiteral("/k.trt"), folder(), QStringLiteral("ann")),
              KVDatabaseWrapper::MergeResult::Merged);
    EXPECT_EQ(listed(), QStringList{QStringLiteral("\\x=6")});
}

// A journal that is no database is kept aside, byte for byte, and does not
// hold back the journals after it.
TEST_F(ListingDatabaseMergeTest, AnUnreadableJournalIsSetAsideAndTheNextOnesAreMerged)
{
    // The listing is valid but empty, so a row found later must have come from the second journal.
    writeMaster({});
    QDir().mkpath(folder());
    {
        // The inner scope closes the file, and so flushes it, before the cleanup reads it.
        QFile broken(folder() + QStringLiteral("/1.trt"));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        // An SQLite file begins with a fixed header text, so a run of one letter cannot be opened
        // as a database.
        broken.write(QByteArray(2048, 'x'));
    }
    writeJournal(QStringLiteral("2.trt"), {{QStringLiteral("INSERT"), QStringLiteral("\\a"), QStringLiteral("now"), 1}});
    // One unreadable journal does not turn the result to false.
    EXPECT_TRUE(KVDatabaseWrapper::cleanupDatabaseAtPath(folder(), QStringLiteral("ann")));
    EXPECT_EQ(listed(), QStringList{QStringLiteral("\\a=1")});
    // What follows "corrupt-" in the name is not fixed, hence the wildcard and the check for
    // exactly one match.
    const QStringList aside = QDir(folder()).entryList({QStringLiteral("1.trt.corrupt-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(folder() + QLatin1Char('/') + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray(2048, 'x'));
    // A merged journal is removed, in contrast to the broken one, whose bytes stay on disk.
    EXPECT_FALSE(QFileInfo::exists(folder() + QStringLiteral("/2.trt")));
}

// A listing that cannot be written keeps every journal for a later pass.
TEST_F(ListingDatabaseMergeTest, AListingThatCannotBeWrittenKeepsTheJournals)
{
    // Here the listing is the broken file and both journals are good, the reverse of the test
    // above.
    QDir().mkpath(folder());
    {
        QFile broken(master());
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write(QByteArray(4096, 'y'));
    }
    writeJournal(QStringLiteral("1.trt"), {{QStringLiteral("INSERT"), QStringLiteral("\\a"), QStringLiteral("now"), 1}});
    writeJournal(QStringLiteral("2.trt"), {{QStringLiteral("INSERT"), QStringLiteral("\\b"), QStringLiteral("now"), 1}});
    QString error;
    // The return value is true even though nothing could be merged; the error text is what tells
    // the caller.
    EXPECT_TRUE(KVDatabaseWrapper::cleanupDatabaseAtPath(folder(), QStringLiteral("ann"), &error));
    EXPECT_FALSE(error.isEmpty());
    // Checked under the exact names: the journals are neither consumed nor renamed aside, so a
    // later cleanup can still find them.
    EXPECT_TRUE(QFileInfo::exists(folder() + QStringLiteral("/1.trt")));
    EXPECT_TRUE(QFileInfo::exists(folder() + QStringLiteral("/2.trt")));
}

} // namespace

namespace {

// A new listing takes the old one's date, size and marks for the paths the
// old one has backup information of; a path the old listing held plainly,
// or that the new listing does not hold, brings nothing over.
TEST_F(ListingDatabaseMergeTest, ANewListingKeepsTheBackupMarksOfTheOldOne)
{
    // Four old rows, one for each situation: "marked" has a BKSET_LMD, "missing" has a SYNC_DATE,
    // "plain" has neither, and "gone" is marked but absent from the new listing.
    writeMaster({});
    {
        SqlDatabase db;
        ASSERT_TRUE(db.open(master()));
        const QList<QVariantList> rows = {
            {QStringLiteral("\\\\m\\marked"), QStringLiteral("old date"), 7, QStringLiteral("NA"), QStringLiteral("2026/11/01"), QStringLiteral("NA")},
            {QStringLiteral("\\\\m\\missing"), QStringLiteral("old date"), 8, QStringLiteral("NA"), QStringLiteral("NA"), QStringLiteral("2026-11-02 10:00:00 +0000")},
            {QStringLiteral("\\\\m\\plain"), QStringLiteral("old date"), 9, QStringLiteral("NA"), QStringLiteral("NA"), QStringLiteral("NA")},
            {QStringLiteral("\\\\m\\gone"), QStringLiteral("old date"), 10, QStringLiteral("NA"), QStringLiteral("2026/11/01"), QStringLiteral("NA")}};
        for (const QVariantList &row : rows)
            ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO FILE_TABLE (FILEPATH, FILE_LMD, FILE_SIZE, ENC_PSWD, BKSET_LMD, "
                                               "SYNC_DATE) VALUES (?,?,?,?,?,?)"),
                                row));
    }
    // Lies outside the listing's folder and does not exist yet; insertRows makes the file and its
    // table.
    const QString fresh = root.filePath(QStringLiteral("new.tr"));
    // This local hides the fixture's listed(), which reads the master anyway; the new listing gets
    // its own query below.
    QList<QVariantList> listed;
    for (const char *name : {"marked", "missing", "plain", "new"})
        listed.append({QStringLiteral("\\\\m\\") + QLatin1String(name), QStringLiteral("new date"), 1, QStringLiteral("NA"),
                       QStringLiteral("NA"), false, QStringLiteral("NA"), QStringLiteral("NA")});
    // A path listed twice is written once.
    listed.append(listed.first());
    ASSERT_TRUE(KVDatabaseWrapper::insertRows(fresh, listed));
    // The old listing comes first and is the source; the new one is changed in place.
    ASSERT_TRUE(KVDatabaseWrapper::carryOverBackupInformation(master(), fresh));

    SqlDatabase db;
    ASSERT_TRUE(db.open(fresh));
    QStringList rows;
    for (const QVariantList &row :
         db.query(QStringLiteral("SELECT FILEPATH, FILE_LMD, FILE_SIZE, BKSET_LMD, SYNC_DATE FROM FILE_TABLE ORDER BY FILEPATH")))
        rows.append(row.value(0).toString() + QLatin1Char('|') + row.value(1).toString() + QLatin1Char('|') + row.value(2).toString()
                    + QLatin1Char('|') + row.value(3).toString() + QLatin1Char('|') + row.value(4).toString());
    // "marked" goes from size 1 back to 7 with the old date, while "plain" keeps size 1 although
    // the old listing said 9. Four rows from five values show the repeated path stored once.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("\\\\m\\marked|old date|7|2026/11/01|NA"),
                                 QStringLiteral("\\\\m\\missing|old date|8|NA|2026-11-02 10:00:00 +0000"),
                                 QStringLiteral("\\\\m\\new|new date|1|NA|NA"), QStringLiteral("\\\\m\\plain|new date|1|NA|NA")}));
}

// The journal that takes paths out is closed under its ".trt" name and its
// rows leave the listing at the next merge; a path holding a quote or a
// percent sign is taken as it is.
TEST_F(ListingDatabaseMergeTest, ADeleteJournalTakesItsPathsOutAtTheNextMerge)
{
    // The first path holds two quote characters, the form in which a stored path carries one quote
    // of the local name.
    writeMaster({QStringLiteral("\\\\m\\a''b"), QStringLiteral("\\\\m\\100%"), QStringLiteral("\\\\m\\kept")});
    ASSERT_TRUE(KVDatabaseWrapper::writeDeleteJournal(folder(), {QStringLiteral("\\\\m\\a''b"), QStringLiteral("\\\\m\\100%")}));
    // The pattern ends in a wildcard so that it would also catch a journal still bearing a longer,
    // unfinished name.
    const QStringList journals = QDir(folder()).entryList({QStringLiteral("*.trt*")}, QDir::Files);
    ASSERT_EQ(journals.size(), 1);
    EXPECT_TRUE(journals.first().endsWith(QLatin1String(".trt")));
    ASSERT_TRUE(KVDatabaseWrapper::cleanupDatabaseAtPath(folder(), QStringLiteral("ann")));
    EXPECT_EQ(listed(), QStringList{QStringLiteral("\\\\m\\kept=1")});
    // The same wide pattern would match a journal set aside as corrupt, so this shows that the
    // journal was consumed.
    EXPECT_TRUE(QDir(folder()).entryList({QStringLiteral("*.trt*")}, QDir::Files).isEmpty());
}

} // namespace
