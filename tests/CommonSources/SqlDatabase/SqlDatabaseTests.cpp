/*
 * Exercises SqlDatabase and SqlDatabaseQueue against real files in temporary folders. Tests on the
 * fixture start from an open, unkeyed main.db, while the SqlDatabaseFiles tests open their own
 * files because the opening itself is what they check. Where locks, the write-ahead log or a race
 * matter, a second connection, a thread or a forked process plays the other side. Tests that need
 * encryption ask hasCodec() first, so the same source runs with a SQLite build that has no codec.
 * Failures are checked by return value and by lastErrorKind(), which describes the most recent
 * call and so has to be read before the next one.
 */
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "CommonSources/SqlDatabase/SqlDatabaseQueue.h"
#include "tests/Support/TempRoot.h"

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <limits>
#include <gtest/gtest.h>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using Kind = SqlDatabase::ErrorKind;

// Suite names carry the SQLite build the binary links, so the two runs stay apart.
#define KV_CONCAT_(a, b) a##b
// The extra level is needed because operands of ## are not expanded. With a flavour of Plain, this
// gives PlainDatabaseTest; calling KV_CONCAT_ directly would give KAVORA_SQL_FLAVOURDatabaseTest
// in both builds.
#define KV_CONCAT(a, b) KV_CONCAT_(a, b)
// Renames the fixture class as well as the suite, since the class below is declared through the
// same macro. KAVORA_SQL_FLAVOUR must be a bare identifier, not a quoted string, or the pasting
// fails to compile.
#define SqlDatabaseTest KV_CONCAT(KAVORA_SQL_FLAVOUR, DatabaseTest)
#define SqlDatabaseFiles KV_CONCAT(KAVORA_SQL_FLAVOUR, DatabaseFiles)

class SqlDatabaseTest : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests may take an open
    // connection for granted.
    void SetUp() override
    {
        ASSERT_TRUE(db.open(root.filePath("main.db"), &error)) << error.toStdString();
    }

    // Declared before db, so the connection is closed before the folder object goes away.
    TempRoot root;
    SqlDatabase db;
    QString error;
};

TEST_F(SqlDatabaseTest, OpensInWriteAheadLogMode)
{
    EXPECT_TRUE(db.isOpen());
    EXPECT_EQ(db.scalar("PRAGMA journal_mode").toString(), "wal");
    EXPECT_EQ(db.path(), root.filePath("main.db"));
}

// One value to store and what reading it back must give. The two differ where SQLite has fewer
// types than Qt: integers and booleans return as qlonglong, and a typed null returns as an invalid
// QVariant.
struct RoundTrip {
    const char *name;
    QVariant bound;
    QVariant expected;
};

TEST_F(SqlDatabaseTest, BoundValuesComeBackWithTheirTypes)
{
    // The length is given because the data contains a zero byte; without it the array would end
    // after "a".
    const QByteArray blob("a\0b\xff", 4);
    const RoundTrip cases[] = {
        {"null", QVariant(), QVariant()},
        {"int", QVariant(int(-7)), QVariant(qlonglong(-7))},
        {"smallest int", QVariant(std::numeric_limits<int>::min()), QVariant(qlonglong(std::numeric_limits<int>::min()))},
        {"null int", QVariant(QMetaType::fromType<int>()), QVariant()},
        {"large", QVariant(qlonglong(1) << 40), QVariant(qlonglong(1) << 40)},
        {"negative large", QVariant(-(qlonglong(1) << 40) - 3), QVariant(-(qlonglong(1) << 40) - 3)},
        {"null large", QVariant(QMetaType::fromType<qlonglong>()), QVariant()},
        {"bool", QVariant(true), QVariant(qlonglong(1))},
        {"double", QVariant(2.5), QVariant(2.5)},
        {"text", QVariant(QString::fromUtf8("Ünïcode 'quoted' \"x\"")), QVariant(QString::fromUtf8("Ünïcode 'quoted' \"x\""))},
        {"empty text", QVariant(QString("")), QVariant(QString(""))},
        {"blob", QVariant(blob), QVariant(blob)},
    };
    // The value column has no declared type, so SQLite applies no affinity and stores what was
    // bound. A TEXT column would turn the numbers into text.
    ASSERT_TRUE(db.exec("CREATE TABLE t (name TEXT, value)"));
    for (const RoundTrip &c : cases)
        ASSERT_TRUE(db.exec("INSERT INTO t VALUES (?, ?)", {QString(c.name), c.bound}, &error)) << error.toStdString();
    for (const RoundTrip &c : cases) {
        const QVariant got = db.scalar("SELECT value FROM t WHERE name = ?", {QString(c.name)});
        // Validity and type are compared apart from the value, because QVariant's equality
        // converts between number types: an int 1 would pass for a qlonglong 1. Validity also
        // keeps empty text apart from NULL.
        EXPECT_EQ(got.isValid(), c.expected.isValid()) << c.name;
        EXPECT_EQ(got.typeId(), c.expected.typeId()) << c.name;
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

// Texts of one statement share the connection's buffer: each must keep its
// own bytes (UTF-8, as QString::toUtf8 gives them) next to its neighbours,
// and a later run with other lengths must not see the earlier ones.
TEST_F(SqlDatabaseTest, TextsBoundTogetherKeepTheirOwnBytes)
{
    // Half of a surrogate pair, which has no UTF-8 form of its own. The expected bytes come from
    // toUtf8 too, so the test asks for the same replacement and not for a particular one.
    const QString lone = QString(QChar(0xD800)) + QStringLiteral("x");
    // Seven values per run, for columns a to g. Lengths swing between runs, from 300 characters to
    // single ones and then to 5000 characters that take 3 bytes each, 15,000 bytes in all.
    // Leftovers of an earlier run, or a buffer that moved while growing, would show up as wrong
    // bytes.
    const QList<QVariantList> runs = {
        {QString(""), 7, QString::fromUtf8("Ünïcode ✓ 𝄞"), QVariant(), QByteArray("b\0l", 3), QString(300, QChar('p')), lone},
        {QString("short"), QString(""), QString(""), 8, QString::fromUtf8("é"), QString("x"), QString()},
        {QString(5000, QChar(0x4E2D)), 0, QString("a"), QString("b"), QString("c"), QString("d"), QString("e")},
    };
    ASSERT_TRUE(db.exec("CREATE TABLE t (run, a, b, c, d, e, f, g)"));
    for (qsizetype run = 0; run < runs.size(); ++run)
        ASSERT_TRUE(db.exec("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?)", QVariantList{run} + runs[run], &error))
            << error.toStdString();
    for (qsizetype run = 0; run < runs.size(); ++run) {
        // The cast to BLOB returns the stored bytes without decoding them, and typeof tells the
        // storage class. Value n of the run is therefore found at result columns 2n and 2n + 1;
        // column d, number 3, is at 6 and 7.
        const auto stored = db.query("SELECT typeof(a), CAST(a AS BLOB), typeof(b), CAST(b AS BLOB), typeof(c), "
                                     "CAST(c AS BLOB), typeof(d), CAST(d AS BLOB), typeof(e), CAST(e AS BLOB), "
                                     "typeof(f), CAST(f AS BLOB), typeof(g), CAST(g AS BLOB) FROM t WHERE run = ?",
                                     {run});
        ASSERT_EQ(stored.size(), 1);
        for (qsizetype column = 0; column < runs[run].size(); ++column) {
            const QVariant &given = runs[run][column];
            const QString type = stored[0][column * 2].toString();
            const QByteArray bytes = stored[0][column * 2 + 1].toByteArray();
            // Only an invalid QVariant becomes NULL. The null QString that ends the second run is
            // still a valid QVariant holding a string, so it must be stored as empty text.
            if (!given.isValid()) {
                EXPECT_EQ(type, "null") << run << ":" << column;
            } else if (given.typeId() == QMetaType::QByteArray) {
                EXPECT_EQ(type, "blob") << run << ":" << column;
                EXPECT_EQ(bytes, given.toByteArray()) << run << ":" << column;
            } else if (given.typeId() == QMetaType::Int) {
                EXPECT_EQ(type, "integer") << run << ":" << column;
            } else {
                EXPECT_EQ(type, "text") << run << ":" << column;
                EXPECT_EQ(bytes, given.toString().toUtf8()) << run << ":" << column;
            }
        }
    }
    // Read without the cast this time: the zero byte in the middle must not cut the value short on
    // the way out either.
    EXPECT_EQ(db.scalar("SELECT e FROM t WHERE run = 0").toByteArray(), QByteArray("b\0l", 3));
}

// Statements are kept and found again by their text: texts of one length
// run in turn each run their own statement, also after the cache has been
// emptied for being full.
TEST_F(SqlDatabaseTest, EachTextRunsItsOwnKeptStatement)
{
    // The two texts have the same length and differ in their last character only, so a lookup that
    // compared lengths or a prefix would run the wrong statement: 12 instead of 11 for the value
    // 10.
    const QString plusOne = QStringLiteral("SELECT ? + 1");
    const QString plusTwo = QStringLiteral("SELECT ? + 2");
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(db.scalar(plusOne, {10}).toInt(), 11);
        EXPECT_EQ(db.scalar(plusOne, {20}).toInt(), 21);
        EXPECT_EQ(db.scalar(plusTwo, {10}).toInt(), 12);
        EXPECT_EQ(db.scalar(QString(plusOne), {30}).toInt(), 31);
        // Starting at 100 keeps each number at three digits, so these 300 texts share one length
        // as well. The next round then asks for the first two texts again after this crowd.
        for (int other = 0; other < 300; ++other)
            ASSERT_EQ(db.scalar(QStringLiteral("SELECT ? + %1").arg(100 + other), {0}).toInt(), 100 + other);
    }
}

TEST_F(SqlDatabaseTest, ExecRunsSeveralStatementsAndHandsOutBindsInOrder)
{
    // One list of values serves the whole script. The two CREATE statements take none, the first
    // INSERT takes 1 and the second takes 2.
    ASSERT_TRUE(db.exec("CREATE TABLE a (x); CREATE TABLE b (y);"
                        "INSERT INTO a VALUES (?); INSERT INTO b VALUES (?)", {1, 2}, &error))
        << error.toStdString();
    EXPECT_EQ(db.scalar("SELECT x FROM a").toInt(), 1);
    EXPECT_EQ(db.scalar("SELECT y FROM b").toInt(), 2);
    EXPECT_EQ(db.lastInsertRowId(), 1);
    // Counts the last statement alone: two rows were inserted by the script, but the final INSERT
    // changed one.
    EXPECT_EQ(db.changes(), 1);
}

TEST_F(SqlDatabaseTest, BindCountMustMatch)
{
    ASSERT_TRUE(db.exec("CREATE TABLE t (x, y)"));
    // SQLite itself would run this with the missing parameter as NULL, so the count has to be
    // compared before the statement is stepped. The empty table at the end shows that neither call
    // got as far as inserting.
    EXPECT_FALSE(db.exec("INSERT INTO t VALUES (?, ?)", {1}, &error));
    EXPECT_EQ(db.lastErrorKind(), Kind::Misuse);
    EXPECT_FALSE(db.exec("INSERT INTO t VALUES (?, ?)", {1, 2, 3}, &error));
    EXPECT_EQ(db.lastErrorKind(), Kind::Misuse);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(db.scalar("SELECT count(*) FROM t").toInt(), 0);
}

// Rows read one at a time keep their own copy of the values bound: the
// same text run meanwhile, other texts bound in between, and a write of
// another table leave the rows still to come as they were.
TEST_F(SqlDatabaseTest, RowsAreReadOneAtATimeWhileOtherStatementsRun)
{
    ASSERT_TRUE(db.exec("CREATE TABLE t (n, name); CREATE TABLE other (x)"));
    for (int n = 0; n < 6; ++n)
        ASSERT_TRUE(db.exec("INSERT INTO t VALUES (?, ?)", {n, n % 2 ? QStringLiteral("odd-%1").arg(n) : QStringLiteral("even-%1").arg(n)}));
    const QString text = QStringLiteral("SELECT n, name FROM t WHERE name LIKE ? ORDER BY n");
    // Prepares and binds but hands out no row yet, so failed() can be asked before the first
    // next().
    SqlDatabase::Rows rows = db.rows(text, {QStringLiteral("odd%")}, &error);
    ASSERT_FALSE(rows.failed()) << error.toStdString();
    QVariantList row;
    ASSERT_TRUE(rows.next(&row, &error));
    EXPECT_EQ(row, (QVariantList{qlonglong(1), QStringLiteral("odd-1")}));

    // Runs the very text the open cursor is using. Were both to share one prepared statement,
    // binding "eve%" would reset the cursor and its remaining rows would be lost. The pattern
    // matches rows 0, 2 and 4.
    EXPECT_EQ(db.query(text, {QStringLiteral("eve%")}).size(), 3);
    ASSERT_TRUE(db.exec("INSERT INTO other VALUES (?)", {QStringLiteral("eve%")}));
    QList<qlonglong> rest;
    while (rows.next(&row, &error))
        rest << row.value(0).toLongLong();
    // next() returns false at the end of the rows and also on an error, so a loop over it needs
    // this check afterwards to tell the two apart.
    EXPECT_FALSE(rows.failed()) << error.toStdString();
    // Of the odd rows 1, 3 and 5, the first was read before the other statements ran.
    EXPECT_EQ(rest, (QList<qlonglong>{3, 5}));
    EXPECT_FALSE(rows.next(&row)) << "past the end stays at the end";
    EXPECT_EQ(db.scalar("SELECT count(*) FROM other").toInt(), 1);
}

TEST_F(SqlDatabaseTest, RowsOfAStatementThatCannotRunFailAtOnce)
{
    ASSERT_TRUE(db.exec("CREATE TABLE t (x)"));
    // Each of these has to be noticed when the cursor is made, before a row is asked for, so that
    // callers can check for failure once up front.
    const struct
    {
        const char *name;
        const char *sql;
        QVariantList binds;
    } cases[] = {
        {"bad text", "SELEKT x FROM t", {}},
        {"two statements", "SELECT x FROM t; SELECT 1", {}},
        {"too few values", "SELECT x FROM t WHERE x = ? OR x = ?", {1}},
        {"too many values", "SELECT x FROM t WHERE x = ?", {1, 2}},
        {"no such table", "SELECT x FROM missing", {}},
    };
    for (const auto &item : cases) {
        QString failure;
        SqlDatabase::Rows rows = db.rows(QString::fromUtf8(item.sql), item.binds, &failure);
        EXPECT_TRUE(rows.failed()) << item.name;
        EXPECT_FALSE(failure.isEmpty()) << item.name;
        EXPECT_FALSE(rows.next(nullptr)) << item.name;
    }
    db.close();
    QString failure;
    EXPECT_TRUE(db.rows(QStringLiteral("SELECT 1"), {}, &failure).failed());
    EXPECT_EQ(db.lastErrorKind(), Kind::NotOpen);
}

TEST_F(SqlDatabaseTest, QueryTakesOneStatementOnly)
{
    // An empty result alone proves little, as a query without matches gives the same; the error
    // kind tells the refusal apart.
    EXPECT_TRUE(db.query("SELECT 1; SELECT 2", {}, &error).isEmpty());
    EXPECT_EQ(db.lastErrorKind(), Kind::Misuse);
}

TEST_F(SqlDatabaseTest, ConstraintFailureIsReportedAsCode19)
{
    ASSERT_TRUE(db.exec("CREATE TABLE t (x UNIQUE)"));
    ASSERT_TRUE(db.exec("INSERT INTO t VALUES (?)", {"a"}));
    EXPECT_FALSE(db.exec("INSERT INTO t VALUES (?)", {"a"}, &error));
    EXPECT_EQ(db.lastErrorKind(), Kind::Constraint);
    // 19 is SQLite's primary code for a constraint. The extended code for a UNIQUE violation would
    // be 2067 (19 + 8 * 256), so callers can compare with 19 whichever constraint failed.
    EXPECT_EQ(db.lastErrorCode(), 19);
    // The connection stays usable and the error is cleared by the next success.
    EXPECT_TRUE(db.exec("INSERT INTO t VALUES (?)", {"b"}));
    EXPECT_EQ(db.lastErrorKind(), Kind::None);
}

TEST_F(SqlDatabaseTest, TransactionCommitsOrRollsBack)
{
    ASSERT_TRUE(db.exec("CREATE TABLE t (x)"));
    // The block's return value decides: true commits, false rolls back.
    EXPECT_TRUE(db.transaction([&] { return db.exec("INSERT INTO t VALUES (1)"); }));
    EXPECT_FALSE(db.transaction([&] {
        db.exec("INSERT INTO t VALUES (2)");
        return false;
    }, &error));
    // No statement failed here, yet a rollback asked for by the block still has to leave a
    // message, because the caller sees false as for any other failure.
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(db.scalar("SELECT group_concat(x) FROM t").toString(), "1");
}

TEST_F(SqlDatabaseTest, NestedTransactionRollsBackOnlyItsOwnPart)
{
    ASSERT_TRUE(db.exec("CREATE TABLE t (x)"));
    EXPECT_TRUE(db.transaction([&] {
        db.exec("INSERT INTO t VALUES (1)");
        // SQLite refuses a BEGIN inside an open transaction, so the inner call needs a way of its
        // own to undo just its part. Row 1 was written before it and must survive, row 2 goes, and
        // row 3 is added afterwards, which gives "1,3".
        EXPECT_FALSE(db.transaction([&] {
            db.exec("INSERT INTO t VALUES (2)");
            return false;
        }));
        return db.exec("INSERT INTO t VALUES (3)");
    }));
    EXPECT_EQ(db.scalar("SELECT group_concat(x) FROM t").toString(), "1,3");
}

TEST_F(SqlDatabaseTest, AttachTakesTheFilePathAsABoundValue)
{
    // Pasted into the SQL text, the apostrophe would end the string literal and the rest would be
    // read as SQL. Bound as a value, it is just a file name.
    const QString odd = root.filePath("it's a \"db\"; DROP TABLE t.sqlite");
    {
        // The block closes this connection before the file is attached.
        SqlDatabase other;
        ASSERT_TRUE(other.open(odd, &error)) << error.toStdString();
        ASSERT_TRUE(other.exec("CREATE TABLE r (v); INSERT INTO r VALUES ('there')"));
    }
    ASSERT_TRUE(db.exec("CREATE TABLE t (x)"));
    ASSERT_TRUE(db.attach(odd, "other", &error)) << error.toStdString();
    EXPECT_EQ(db.scalar("SELECT v FROM other.r").toString(), "there");
    EXPECT_TRUE(db.tableExists("t"));
    EXPECT_TRUE(db.detach("other", &error)) << error.toStdString();
    // The schema name is held to stricter rules than the path: a name that is not a plain
    // identifier is refused as misuse, and table t is still there afterwards.
    EXPECT_FALSE(db.attach(odd, "x; DROP TABLE t", &error));
    EXPECT_EQ(db.lastErrorKind(), Kind::Misuse);
    EXPECT_TRUE(db.tableExists("t"));
}

TEST_F(SqlDatabaseTest, EscapedLikePatternMatchesOnlyItself)
{
    ASSERT_TRUE(db.exec("CREATE TABLE t (name TEXT)"));
    // Near misses for each wildcard: "50xyoff" would match if both % and _ kept their meaning,
    // "50%aoff" if only _ did, and "50%_offer" if the end were left open.
    const QStringList names = {"50%_off", "50xyoff", "50%aoff", "50%_offer", "a\\b", "axb"};
    for (const QString &n : names)
        ASSERT_TRUE(db.exec("INSERT INTO t VALUES (?)", {n}));
    struct Case { QString pattern; QString expected; };
    const Case cases[] = {
        {SqlDatabase::escapeLike("50%_off"), "50%_off"},
        {SqlDatabase::escapeLike("50%_off") + "%", "50%_off,50%_offer"},
        {SqlDatabase::escapeLike("a\\b"), "a\\b"},
    };
    for (const Case &c : cases) {
        // The C++ literal '\\' reaches SQLite as one backslash. The ESCAPE clause is required,
        // since LIKE has no escape character by default. The inner query sorts the names so that
        // the joined text can be compared.
        const QString got = db.scalar("SELECT group_concat(name) FROM (SELECT name FROM t "
                                      "WHERE name LIKE ? ESCAPE '\\' ORDER BY name)", {c.pattern}).toString();
        EXPECT_EQ(got, c.expected) << c.pattern.toStdString();
    }
    // Three of the seven characters are special and each gains a backslash, so the result has ten.
    // The backslash must be doubled too, or it would escape the letter after it.
    EXPECT_EQ(SqlDatabase::escapeLike("a%b_c\\d"), "a\\%b\\_c\\\\d");
}

TEST_F(SqlDatabaseTest, BackupIsConsistentWhileTheLogHoldsTheRows)
{
    ASSERT_TRUE(db.exec("CREATE TABLE t (x)"));
    ASSERT_TRUE(db.transaction([&] {
        for (int i = 0; i < 200; ++i)
            db.exec("INSERT INTO t VALUES (?)", {i});
        return true;
    }));
    // The rows live in the write-ahead log: a byte copy of the main file alone misses them.
    const QString byteCopy = root.filePath("bytecopy.db");
    // The table itself was created in the log, so the byte copy lacks not just the rows but the
    // table.
    ASSERT_TRUE(QFile::copy(db.path(), byteCopy));
    SqlDatabase naive;
    ASSERT_TRUE(naive.open(byteCopy));
    EXPECT_FALSE(naive.tableExists("t"));

    const QString copy = root.filePath("copy.db");
    // backupTo must not let this file stay beside the new copy, or SQLite would look at a log that
    // belongs to another database.
    root.writeFile("copy.db-wal", QByteArray(4096, 'x')); // stale log of an earlier copy
    ASSERT_TRUE(db.backupTo(copy, &error)) << error.toStdString();
    // The copy is built under this name first. Once the call has succeeded, nothing of it may
    // remain.
    EXPECT_FALSE(QFile::exists(copy + ".partial"));
    SqlDatabase reader;
    ASSERT_TRUE(reader.open(copy, &error)) << error.toStdString();
    EXPECT_EQ(reader.scalar("SELECT count(*) FROM t").toInt(), 200);
    EXPECT_EQ(reader.scalar("PRAGMA journal_mode").toString(), "wal");
}

TEST_F(SqlDatabaseTest, CheckpointEmptiesTheLog)
{
    ASSERT_TRUE(db.exec("CREATE TABLE t (x); INSERT INTO t VALUES (1)"));
    EXPECT_GT(QFileInfo(db.path() + "-wal").size(), 0);
    ASSERT_TRUE(db.checkpoint(&error)) << error.toStdString();
    // A plain checkpoint copies the pages but leaves the log file at its size, so a length of 0
    // shows that it was truncated as well.
    EXPECT_EQ(QFileInfo(db.path() + "-wal").size(), 0);
    EXPECT_TRUE(db.isIntact());
}

// The sync of what was committed takes the log while there is one and the
// file once the log is gone; a database that is not there is no success.
TEST_F(SqlDatabaseTest, CommittedRowsAreSyncedThroughTheLogOrTheFile)
{
    ASSERT_TRUE(db.exec("CREATE TABLE t (x); INSERT INTO t VALUES (1)"));
    ASSERT_TRUE(QFile::exists(db.path() + "-wal"));
    EXPECT_TRUE(SqlDatabase::syncCommitted(db.path()));
    const QString path = db.path();
    // Closing the last connection makes SQLite copy the log into the file and delete it, which
    // sets up the second case: the main file is then the one to sync.
    db.close();
    ASSERT_FALSE(QFile::exists(path + "-wal"));
    EXPECT_TRUE(SqlDatabase::syncCommitted(path));
    EXPECT_FALSE(SqlDatabase::syncCommitted(path + ".none"));
}

// Whether another process sees a lock of this one on the database file,
// where a connection holds its shared lock (a process sees none of its own).
bool anotherProcessSeesALockOn(const QString &path)
{
    // Locks taken with fcntl belong to a process and are not inherited by fork, so the child sees
    // the parent's locks the way a stranger would.
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        // F_GETLK takes no lock; it overwrites this structure with a conflicting one, or sets
        // l_type to F_UNLCK when there is none. The child leaves through _exit so that destructors
        // and exit handlers copied from the parent do not run.
        struct flock asked{};
        // Asks about a write lock because that conflicts with a shared lock. A read lock would
        // not, and the connection's lock would go unnoticed.
        asked.l_type = F_WRLCK;
        asked.l_whence = SEEK_SET;
        asked.l_start = 0x40000002; // the shared bytes, past the pending and reserved ones
        asked.l_len = 510;
        ::_exit(fd >= 0 && ::fcntl(fd, F_GETLK, &asked) == 0 && asked.l_type != F_UNLCK ? 0 : 1);
    }
    int status = 0;
    // Exit status 0 means a lock was seen. A failed fork or a file that could not be opened counts
    // as no lock, so trouble in the helper makes the tests fail and not pass.
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The sync runs beside the connections of this process: their locks on the
// file stay (closing a descriptor of the file would drop them all), however
// often it runs.
TEST_F(SqlDatabaseTest, TheSyncLeavesTheConnectionsLocksOnTheFile)
{
    ASSERT_TRUE(db.exec("CREATE TABLE t (x); INSERT INTO t VALUES (1)"));
    // Establishes the starting point: without a lock at this stage, the checks after each sync
    // would say nothing about the sync.
    ASSERT_TRUE(anotherProcessSeesALockOn(db.path())) << "the open connection holds no lock to lose";
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(SqlDatabase::syncCommitted(db.path()));
        EXPECT_TRUE(anotherProcessSeesALockOn(db.path())) << "after sync " << round;
    }
}

// Commits gather in the log up to 16 MB before they are copied into the
// file (not after SQLite's 1,000 pages), and a log that was copied is cut
// back to 4 MB when it starts over.
TEST_F(SqlDatabaseTest, TheLogIsCopiedOnlyWhenLargeAndCutBackAfterwards)
{
    const QString logPath = root.filePath("main.db-wal");
    const QByteArray row(100 * 1024, 'r');
    ASSERT_TRUE(db.exec("CREATE TABLE t (value BLOB)"));
    // Ten rows of 100 KiB count as a megabyte, and each is a commit of its own, so a checkpoint
    // can happen between any two of them. ASSERT_TRUE needs a function that returns void, which
    // this lambda does.
    const auto commitMegabytes = [&](int megabytes) {
        for (int i = 0; i < megabytes * 10; ++i)
            ASSERT_TRUE(db.exec("INSERT INTO t VALUES (?)", {row}, &error)) << error.toStdString();
    };
    commitMegabytes(12);
    EXPECT_LT(QFileInfo(root.filePath("main.db")).size(), 1024 * 1024);
    // 120 rows hold 12,288,000 bytes, a little under the 12,582,912 compared with. The log gets
    // past that through its page and frame overhead.
    EXPECT_GT(QFileInfo(logPath).size(), 12 * 1024 * 1024);
    // Brings the total to about 18 MB, beyond the 16 MB at which the log is copied, so the main
    // file now has to hold the bulk of the rows.
    commitMegabytes(6);
    EXPECT_GT(QFileInfo(root.filePath("main.db")).size(), 12 * 1024 * 1024);
    // Copying alone does not shrink the log. It takes a further write, which starts the log over,
    // before its size is cut back.
    commitMegabytes(1);
    // What is left of 4 MB and the last megabyte written.
    EXPECT_LE(QFileInfo(logPath).size(), 5 * 1024 * 1024);
}

TEST_F(SqlDatabaseTest, TableColumnsListsTheSchema)
{
    // The space in the name makes quoting necessary, so tableColumns has to quote the name it is
    // given.
    ASSERT_TRUE(db.exec("CREATE TABLE \"odd name\" (a INTEGER, b TEXT)"));
    EXPECT_EQ(db.tableColumns("odd name"), QStringList({"a", "b"}));
    EXPECT_FALSE(db.tableExists("missing"));
}

TEST_F(SqlDatabaseTest, BusyWriterFailsCleanlyAndSucceedsOnceTheLockIsGone)
{
    ASSERT_TRUE(db.exec("CREATE TABLE t (x)"));
    SqlDatabase holder;
    ASSERT_TRUE(holder.open(db.path()));
    // Takes the write lock at once without writing anything, so the other connection is blocked
    // from this line on.
    ASSERT_TRUE(holder.exec("BEGIN IMMEDIATE"));
    db.setBusyTimeout(20, 1);
    EXPECT_FALSE(db.exec("INSERT INTO t VALUES (1)", {}, &error));
    EXPECT_EQ(db.lastErrorKind(), Kind::Busy);

    // With a longer wait the write goes through as soon as the other side commits.
    db.setBusyTimeout(5000, 3);
    // Holds the releaser back until this thread is about to write, so its pause does not run out
    // before the INSERT has begun.
    std::atomic<bool> started{false};
    std::thread releaser([&] {
        while (!started)
            std::this_thread::yield();
        // Long enough for the INSERT to meet the lock, and far below the 5000 allowed for waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        holder.exec("COMMIT");
    });
    started = true;
    EXPECT_TRUE(db.exec("INSERT INTO t VALUES (2)", {}, &error)) << error.toStdString();
    // holder belongs to the releaser thread until this join; only afterwards may the two threads'
    // work be taken as finished.
    releaser.join();
    // Just the row from the second attempt: the write refused as busy left nothing behind.
    EXPECT_EQ(db.scalar("SELECT count(*) FROM t").toInt(), 1);
}

TEST(SqlDatabaseFiles, ForeignFileIsReportedAsCorruptAndCanBeSetAside)
{
    TempRoot root;
    // 7,200 bytes of plain text. An empty file would not do, as SQLite takes one for a new
    // database.
    QByteArray text;
    for (int i = 0; i < 200; ++i)
        text += "this is a text file, not a database\n";
    const QString path = root.writeFile("foreign.db", text);
    SqlDatabase db;
    QString error;
    EXPECT_FALSE(db.open(path, &error));
    EXPECT_FALSE(db.isOpen());
    EXPECT_EQ(db.lastErrorKind(), Kind::Corrupt);
    // 26 is SQLite's code for a file that is not a database. The class reports it under the
    // Corrupt kind.
    EXPECT_EQ(db.lastErrorCode(), 26);
    EXPECT_TRUE(error.contains("foreign.db")) << error.toStdString();

    // Returns the path the file was moved to, or an empty string on failure. The old path is free
    // afterwards, which is why the same open succeeds below.
    const QString aside = SqlDatabase::setAside(path, &error);
    ASSERT_FALSE(aside.isEmpty()) << error.toStdString();
    QFile kept(aside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), text); // nothing was emptied
    EXPECT_TRUE(db.open(path, &error)) << error.toStdString();
    EXPECT_TRUE(db.exec("CREATE TABLE fresh (x)"));
}

// A file made by the opening switches to the log without waiting for the
// disk; whatever the file was before, the connection then waits as usual
// (synchronous 1, NORMAL) and keeps what the file held.
TEST(SqlDatabaseFiles, EveryOpenedFileEndsInTheLogWithNormalSyncs)
{
    struct Case
    {
        const char *what;
        bool existing;   // a file is there before the opening
        bool holdsRows;  // it is a database with a row
        QByteArray key;
    };
    const Case cases[] = {
        {"new file", false, false, {}},
        {"empty file", true, false, {}},
        {"database", true, true, {}},
        {"new keyed file", false, false, "secret"},
        {"keyed database", true, true, "secret"},
    };
    for (const Case &c : cases) {
        // Skips the single case instead of the test, so the three cases without a key still run
        // when there is no codec.
        if (!c.key.isEmpty() && !SqlDatabase::hasCodec())
            continue;
        // A new folder for each case, so that made.db from the previous one is not found in it.
        TempRoot root;
        const QString path = root.filePath("made.db");
        QString error;
        // This connection closes at the end of the block, so the opening under test finds a
        // finished database and no other user of it.
        if (c.holdsRows) {
            SqlDatabase first;
            ASSERT_TRUE(first.open(path, &error, c.key)) << c.what << error.toStdString();
            ASSERT_TRUE(first.exec("CREATE TABLE t (x); INSERT INTO t VALUES ('kept')")) << c.what;
        } else if (c.existing) {
            root.writeFile("made.db", QByteArray());
        }
        SqlDatabase db;
        ASSERT_TRUE(db.open(path, &error, c.key)) << c.what << error.toStdString();
        EXPECT_EQ(db.scalar("PRAGMA journal_mode").toString(), "wal") << c.what;
        EXPECT_EQ(db.scalar("PRAGMA synchronous").toInt(), 1) << c.what;
        if (c.holdsRows)
            EXPECT_EQ(db.scalar("SELECT x FROM t").toString(), "kept") << c.what;
        else
            EXPECT_TRUE(db.exec("CREATE TABLE t (x); INSERT INTO t VALUES ('new')")) << c.what;
    }
}

TEST(SqlDatabaseFiles, MissingFolderCannotBeOpened)
{
    TempRoot root;
    SqlDatabase db;
    // SQLite creates a missing file but not the folders above it.
    EXPECT_FALSE(db.open(root.filePath("no/such/folder/x.db")));
    EXPECT_EQ(db.lastErrorKind(), Kind::CannotOpen);
}

TEST(SqlDatabaseFiles, ClosedConnectionRefusesWork)
{
    SqlDatabase db;
    QString error;
    EXPECT_FALSE(db.exec("SELECT 1", {}, &error));
    EXPECT_EQ(db.lastErrorKind(), Kind::NotOpen);
    EXPECT_TRUE(db.query("SELECT 1").isEmpty());
    // The block would agree to commit, so the false comes from the closed connection.
    EXPECT_FALSE(db.transaction([] { return true; }));
    EXPECT_FALSE(db.backupTo("/nonexistent"));
}

TEST(SqlDatabaseFiles, KeyedOpenNeedsTheSameKey)
{
    TempRoot root;
    const QString path = root.filePath("keyed.db");
    SqlDatabase db;
    QString error;
    // Without a codec, a key has to be refused. Opening the file and ignoring the key would leave
    // the caller with unencrypted data that it takes for encrypted.
    if (!SqlDatabase::hasCodec()) {
        EXPECT_FALSE(db.open(path, &error, "secret"));
        EXPECT_EQ(db.lastErrorKind(), Kind::Misuse);
        return;
    }
    ASSERT_TRUE(db.open(path, &error, "secret")) << error.toStdString();
    ASSERT_TRUE(db.exec("CREATE TABLE t (x); INSERT INTO t VALUES ('hidden')"));
    const QString copy = root.filePath("keyed-copy.db");
    ASSERT_TRUE(db.backupTo(copy, &error)) << error.toStdString();
    // Closing moves the log's content into the main file. Reading the file before that could miss
    // "hidden" merely because the row was still in the log.
    db.close();

    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(raw.readAll().contains("hidden"));
    // Without the key the encrypted header does not look like SQLite's, so the failure is reported
    // the same way as for a foreign file.
    EXPECT_FALSE(db.open(path, &error));
    EXPECT_EQ(db.lastErrorKind(), Kind::Corrupt);
    EXPECT_FALSE(db.open(path, &error, "wrong"));
    // The backup must be readable with the same key, so copying does not change how the data is
    // protected.
    for (const QString &p : {path, copy}) {
        ASSERT_TRUE(db.open(p, &error, "secret")) << error.toStdString();
        EXPECT_EQ(db.scalar("SELECT x FROM t").toString(), "hidden");
    }
}

// A keyed file opens whatever page size it was made with, and a program that
// stopped with committed rows still in the log leaves them readable: the
// reading that tries the other size first must neither copy nor drop the log.
TEST(SqlDatabaseFiles, KeyedFileOfEitherPageSizeOpensWithTheRowsItsLogHeld)
{
    if (!SqlDatabase::hasCodec())
        GTEST_SKIP() << "this build opens no encrypted databases";
    // The page size found at the end must follow "made", the choice at creation. "reopened" is
    // merely a wish and does not alter an existing file.
    struct Case {
        const char *name;
        SqlDatabase::NewFilePages made;
        SqlDatabase::NewFilePages reopened;
        qlonglong pageBytes;
    };
    const Case cases[] = {
        {"library pages", SqlDatabase::NewFilePages::Library, SqlDatabase::NewFilePages::Library, 1024},
        {"library pages, reopened asking for large ones", SqlDatabase::NewFilePages::Library,
         SqlDatabase::NewFilePages::Large, 1024},
        {"large pages", SqlDatabase::NewFilePages::Large, SqlDatabase::NewFilePages::Library,
         SqlDatabase::kLargePageBytes},
        {"large pages, reopened asking for them", SqlDatabase::NewFilePages::Large, SqlDatabase::NewFilePages::Large,
         SqlDatabase::kLargePageBytes},
    };
    TempRoot root;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder, so the file is named after the case with its spaces turned
        // into dashes.
        const QString path = root.filePath(QStringLiteral("%1.db").arg(QString::fromLatin1(c.name).replace(' ', '-')));
        {
            SqlDatabase made;
            QString error;
            ASSERT_TRUE(made.open(path, &error, "secret", c.made)) << error.toStdString();
            ASSERT_TRUE(made.exec("CREATE TABLE t (x)"));
        }
        // A program that commits and stops without closing: the rows are in
        // the log only.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child opens a connection of its own, and the one that made the table was closed
            // before the fork: a SQLite connection must not be carried across a fork.
            SqlDatabase writer;
            // All 500 rows go in as one transaction. The _exit after it runs no destructor, so the
            // connection is never closed and the log is neither copied nor deleted.
            const bool written = writer.open(path, nullptr, "secret") && writer.transaction([&] {
                for (int row = 0; row < 500; ++row) {
                    if (!writer.exec("INSERT INTO t VALUES (?)", {QStringLiteral("row %1").arg(row)}))
                        return false;
                }
                return true;
            });
            ::_exit(written ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // Makes sure that the log really was left behind; otherwise the opening below would be an
        // ordinary one.
        ASSERT_GT(QFileInfo(path + "-wal").size(), 0);

        SqlDatabase db;
        QString error;
        ASSERT_TRUE(db.open(path, &error, "secret", c.reopened)) << error.toStdString();
        EXPECT_EQ(db.scalar("PRAGMA page_size").toLongLong(), c.pageBytes);
        EXPECT_EQ(db.scalar("SELECT count(*) FROM t").toLongLong(), 500);
        EXPECT_TRUE(db.isIntact(&error)) << error.toStdString();
        db.close();
        // Another key reads neither size.
        EXPECT_FALSE(db.open(path, &error, "wrong"));
        // The failed attempt must not touch the rows either, so they are counted once more with
        // the right key.
        EXPECT_EQ(db.lastErrorKind(), Kind::Corrupt);
        EXPECT_FALSE(error.isEmpty());
        ASSERT_TRUE(db.open(path, &error, "secret")) << error.toStdString();
        EXPECT_EQ(db.scalar("SELECT count(*) FROM t").toLongLong(), 500);
    }
}

// Two threads of one process that create the same keyed file at once must
// both end up with the one database: each reads the file's own key material.
TEST(SqlDatabaseFiles, KeyedFileCreatedByTwoThreadsAtOnceOpensForBoth)
{
    if (!SqlDatabase::hasCodec())
        GTEST_SKIP() << "this build opens no encrypted databases";
    TempRoot root;
    // The race exists only while the file is being created, so each round uses a new path, and
    // several rounds give it more chances to occur.
    for (int round = 0; round < 10; ++round) {
        const QString path = root.filePath(QStringLiteral("race-%1.db").arg(round));
        // A starting gate: each thread raises the count and spins until it reads 2, so that both
        // call open at nearly the same moment.
        std::atomic<int> ready{0};
        QString errors[2];
        bool opened[2] = {false, false};
        const auto create = [&](int side) {
            SqlDatabase db;
            ++ready;
            while (ready < 2)
                std::this_thread::yield();
            // Each thread writes to its own array slot, and the slots are read after the joins, so
            // they need no lock. IF NOT EXISTS lets either thread be the first to create the
            // table.
            opened[side] = db.open(path, &errors[side], "secret")
                           && db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS t (x)"), {}, &errors[side]);
        };
        std::thread first(create, 0);
        std::thread second(create, 1);
        first.join();
        second.join();
        ASSERT_TRUE(opened[0]) << "round " << round << ": " << errors[0].toStdString();
        ASSERT_TRUE(opened[1]) << "round " << round << ": " << errors[1].toStdString();
    }
}

// The same race between two programs, as when a test or another of our
// programs opens a mirror the daemon is making.
TEST(SqlDatabaseFiles, KeyedFileCreatedByTwoProgramsAtOnceOpensForBoth)
{
    if (!SqlDatabase::hasCodec())
        GTEST_SKIP() << "this build opens no encrypted databases";
    TempRoot root;
    const auto createAndUse = [](const QString &path, QString *error) {
        SqlDatabase db;
        return db.open(path, error, "secret") && db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS t (x)"), {}, error);
    };
    for (int round = 0; round < 20; ++round) {
        const QString path = root.filePath(QStringLiteral("programs-%1.db").arg(round));
        // The pipe is the starting gate between the processes: the child blocks in read until the
        // parent sends a byte, and both then go for the file together.
        int start[2];
        ASSERT_EQ(::pipe(start), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            char go = 0;
            ::close(start[1]);
            // Yields 1 only if the byte arrived. The child closes its own copy of the write end
            // beforehand, so if the parent ended early, read would return 0 instead of blocking
            // forever.
            const bool read = ::read(start[0], &go, 1) == 1;
            ::_exit(read && createAndUse(path, nullptr) ? 0 : 1);
        }
        ::close(start[0]);
        ASSERT_EQ(::write(start[1], "g", 1), 1);
        ::close(start[1]);
        QString error;
        const bool opened = createAndUse(path, &error);
        int status = 0;
        // The child is collected before the result of this side is asserted, so a failed round
        // does not leave it behind.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(opened) << "round " << round << ": " << error.toStdString();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << ": the other program failed";
        // And both left one file that opens again.
        ASSERT_TRUE(createAndUse(path, &error)) << error.toStdString();
    }
}

TEST(SqlDatabaseFiles, QueueRunsBlocksOneAtATimeAndRefusesNestedAndStoppedWork)
{
    TempRoot root;
    SqlDatabaseQueue queue;
    QString error;
    ASSERT_TRUE(queue.open(root.filePath("queue.db"), &error)) << error.toStdString();
    ASSERT_TRUE(queue.inTransaction([](SqlDatabase &db) { return db.exec("CREATE TABLE t (x INTEGER)"); }));

    // Two threads add 200 rows each through read-then-write blocks: serialised, none is lost.
    auto writer = [&] {
        for (int i = 0; i < 200; ++i) {
            // Reading the count and inserting it must happen in one block. If blocks of the two
            // threads could interleave, both might read the same count, for example 7, and store
            // it twice.
            queue.inDatabase([](SqlDatabase &db) {
                const qlonglong n = db.scalar("SELECT count(*) FROM t").toLongLong();
                db.exec("INSERT INTO t VALUES (?)", {n});
            });
        }
    };
    std::thread a(writer), b(writer);
    a.join();
    b.join();
    // Starts as true, so the check below passes only if the nested call really returned false.
    bool nestedRan = true;
    EXPECT_TRUE(queue.inDatabase([&](SqlDatabase &db) {
        // Counting distinct values finds duplicates as well as lost rows: 400 means that 0 to 399
        // were each stored once.
        EXPECT_EQ(db.scalar("SELECT count(DISTINCT x) FROM t").toInt(), 400);
        // The running block already occupies the queue, so waiting for its turn would never end.
        // The nested call has to return false at once.
        nestedRan = queue.inDatabase([](SqlDatabase &) {});
    }));
    EXPECT_FALSE(nestedRan);

    // A block that asks for a rollback leaves nothing behind.
    EXPECT_FALSE(queue.inTransaction([](SqlDatabase &db) {
        db.exec("DELETE FROM t");
        return false;
    }));
    // After stop, new blocks are turned away without being run, even before the queue is closed.
    queue.stop();
    bool ran = false;
    EXPECT_FALSE(queue.inDatabase([&](SqlDatabase &) { ran = true; }));
    EXPECT_FALSE(ran);
    queue.close();
    EXPECT_FALSE(queue.isOpen());
    // A separate connection reads the file after the queue has closed it, which shows that the
    // rows are stored and that the rolled-back DELETE took none of them.
    SqlDatabase check;
    ASSERT_TRUE(check.open(root.filePath("queue.db")));
    EXPECT_EQ(check.scalar("SELECT count(*) FROM t").toInt(), 400);
}
