/*
 * Checks how cleanup finds, marks and removes rows in a listing database whose paths are kept in a
 * Windows-like form. The fixture fills ann.tr through connections of its own, then the listing
 * class opens the same file by folder and name, which must succeed before rows are read or
 * changed. Callers pass and receive local paths while the table holds stored ones, so the fixture
 * converts with the class's own function. The first test pins that conversion against literal
 * text, which the others build on.
 */
#include "KavoraDaemon/Scheduler/KavoraOldListingDatabase.h"

#include "CommonSources/SqlDatabase/SqlDatabase.h"

#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kMpc = QStringLiteral("mac");

// A listing with the table's columns that cleanup uses; each row is
// {stored path, BKSET_LMD, SYNC_DATE (invalid: NULL)}.
class OldListing : public ::testing::Test
{
protected:
    // A failed ASSERT in here keeps the test body from running, so no test works on a listing
    // without its table.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        SqlDatabase db;
        ASSERT_TRUE(db.open(folder.filePath(QStringLiteral("ann.tr"))));
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE FILE_TABLE(FILEPATH char(1024) primary key, FILE_LMD char(256), "
                                           "BKSET_LMD char(50), SYNC_DATE char(50))")));
    }

    // A null stamp is stored as NULL, an empty but non-null one would be stored as text. The
    // values are bound, not pasted into the statement, so the doubled quote of a stored path such
    // as it''s.txt stands doubled in the column as well.
    void addRow(const QString &stored, const QVariant &syncDate = QStringLiteral("NA"), const QString &stamp = QString())
    {
        SqlDatabase db;
        ASSERT_TRUE(db.open(folder.filePath(QStringLiteral("ann.tr"))));
        ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO FILE_TABLE (FILEPATH, BKSET_LMD, SYNC_DATE) VALUES (?, ?, ?)"),
                            {stored, stamp.isNull() ? QVariant() : QVariant(stamp), syncDate}));
    }

    // Reads the table directly, keyed by stored path, so the tests judge what reached the file and
    // not what the listing class reports. EXPECT is used because ASSERT cannot stand in a function
    // that returns a value.
    QHash<QString, QVariant> storedMarks()
    {
        SqlDatabase db;
        EXPECT_TRUE(db.open(folder.filePath(QStringLiteral("ann.tr"))));
        QHash<QString, QVariant> marks;
        for (const QVariantList &row : db.query(QStringLiteral("SELECT FILEPATH, SYNC_DATE FROM FILE_TABLE")))
            marks.insert(row.value(0).toString(), row.value(1));
        return marks;
    }

    static QString stored(const QString &local) { return KavoraOldListingDatabase::ldbWindowsPathWithString(kMpc, local); }

    // Each test gets its own fixture object and so its own folder, which is deleted with it.
    QTemporaryDir folder;
};

} // namespace

TEST(OldListingForms, LocalPathsTakeTheStoredFormAndComeBack)
{
    struct Case
    {
        const char *mpc;
        const char *local;
        const char *stored;
        const char *back; // the local path read back
    };
    // Separators turn into backslashes, so a backslash within a name has to become something else:
    // a\b.txt is stored as a!%b.txt. A quote is doubled. Trailing and repeated slashes are dropped
    // for good, which is why the path read back differs from the local one in the second and fifth
    // rows.
    const QList<Case> cases = {
        {"mac", "/home/ann/Photos/a.txt", R"(\\mac\home\ann\Photos\a.txt)", "/home/ann/Photos/a.txt"},
        {"mac", "/home/ann/Photos/", R"(\\mac\home\ann\Photos)", "/home/ann/Photos"},
        {"mac", "/home/ann/it's.txt", R"(\\mac\home\ann\it''s.txt)", "/home/ann/it's.txt"},
        {"mac", R"(/home/ann/a\b.txt)", R"(\\mac\home\ann\a!%b.txt)", R"(/home/ann/a\b.txt)"},
        {"my mac", "/home//ann/x", R"(\\my mac\home\ann\x)", "/home/ann/x"},
        {"mac", "/", R"(\\mac)", "/"},
    };
    for (const Case &c : cases) {
        const QString stored = KavoraOldListingDatabase::ldbWindowsPathWithString(QString::fromUtf8(c.mpc), QString::fromUtf8(c.local));
        EXPECT_EQ(stored, QString::fromUtf8(c.stored)) << c.local;
        EXPECT_EQ(KavoraOldListingDatabase::LDBPathByRemovingMultiplePCName(KavoraOldListingDatabase::ldbMacPathForString(stored)), QString::fromUtf8(c.back)) << c.local;
    }
}

TEST_F(OldListing, AFolderEntryCoversItsContentButNeverASiblingOrAnotherComputer)
{
    // Serves as the stamp of the current run: a row whose BKSET_LMD equals it is left out of the
    // result, as seen.txt shows, while rows with NULL there are returned.
    const QString stamp = QStringLiteral("2026-03-10 12:00:00 +0000");
    addRow(stored(QStringLiteral("/home/ann/Photos")));
    addRow(stored(QStringLiteral("/home/ann/Photos/a.txt")), QVariant());
    addRow(stored(QStringLiteral("/home/ann/Photos/sub/it's.txt")), QStringLiteral("2026-01-01 00:00:00 +0000"));
    // This name and the next two begin with "Photos" as well, so comparing beginnings without the
    // separator would take them for the folder's content.
    addRow(stored(QStringLiteral("/home/ann/Photos Old/old.txt")));
    addRow(stored(QStringLiteral("/home/ann/Photos_x/y.txt")));
    // In the stored form the separator is a backslash, 0x5C, and ] is 0x5D, the very next
    // character. A range over the folder's content that ended one character too late would take in
    // this row.
    addRow(stored(QStringLiteral("/home/ann/Photos]/z.txt")));
    addRow(KavoraOldListingDatabase::ldbWindowsPathWithString(QStringLiteral("other"), QStringLiteral("/home/ann/Photos/b.txt")));
    addRow(stored(QStringLiteral("/home/ann/Photos/seen.txt")), QStringLiteral("NA"), stamp);
    addRow(stored(QStringLiteral("/home/ann/notes.txt")));
    // A file entry covers its own row alone, not a longer name that starts the same.
    addRow(stored(QStringLiteral("/home/ann/notes.txt.bak")));

    KavoraOldListingDatabase listing(folder.path(), QStringLiteral("ann"), kMpc);
    QString error;
    ASSERT_TRUE(listing.open(&error)) << error.toStdString();
    const QVariantList rows =
        listing.rowsUnder({QStringLiteral("/home/ann/Photos/"), QStringLiteral("/home/ann/notes.txt")}, stamp);
    QHash<QString, QVariantMap> found;
    // Rows are keyed by their local path and compared as a set, so no order is asked of the
    // listing.
    for (const QVariant &row : rows)
        found.insert(row.toMap().value(QStringLiteral("FILEPATH")).toString(), row.toMap());
    EXPECT_EQ(QSet<QString>(found.keyBegin(), found.keyEnd()),
              (QSet<QString>{QStringLiteral("/home/ann/Photos"), QStringLiteral("/home/ann/Photos/a.txt"),
                             QStringLiteral("/home/ann/Photos/sub/it's.txt"), QStringLiteral("/home/ann/notes.txt")}));
    // A NULL date leaves the key out of the map instead of giving an empty value, so a reader has
    // to ask whether it is there.
    EXPECT_FALSE(found.value(QStringLiteral("/home/ann/Photos/a.txt")).contains(QStringLiteral("SYNC_DATE")));
    EXPECT_EQ(found.value(QStringLiteral("/home/ann/Photos/sub/it's.txt")).value(QStringLiteral("SYNC_DATE")).toString(),
              QStringLiteral("2026-01-01 00:00:00 +0000"));
}

TEST_F(OldListing, MarksAndRemovalsReachOnlyTheNamedRows)
{
    // The quote and the backslash are the characters that the stored form rewrites, so these names
    // match a row only if they are converted the same way as when it was added. The third row is
    // never named and must stay as it is.
    const QStringList locals = {QStringLiteral("/home/ann/it's.txt"), QStringLiteral(R"(/home/ann/a\b.txt)"),
                                QStringLiteral("/home/ann/kept.txt")};
    for (const QString &local : locals)
        addRow(stored(local));
    KavoraOldListingDatabase listing(folder.path(), QStringLiteral("ann"), kMpc);
    QString error;
    ASSERT_TRUE(listing.open(&error)) << error.toStdString();

    const QString mark = QStringLiteral("2026-03-10 12:00:00 +0000");
    ASSERT_TRUE(listing.updateSyncDates({QVariantMap{{QStringLiteral("fileName"), locals.at(0)}, {QStringLiteral("syncStatus"), mark}},
                                         QVariantMap{{QStringLiteral("fileName"), locals.at(1)}, {QStringLiteral("syncStatus"), mark}}}));
    QHash<QString, QVariant> marks = storedMarks();
    EXPECT_EQ(marks.value(stored(locals.at(0))).toString(), mark);
    EXPECT_EQ(marks.value(stored(locals.at(1))).toString(), mark);
    EXPECT_EQ(marks.value(stored(locals.at(2))).toString(), QStringLiteral("NA"));

    // A path without a row is no failure: the call still returns true and the other two rows go.
    ASSERT_TRUE(listing.removeFiles({locals.at(0), locals.at(1), QStringLiteral("/home/ann/never.txt")}));
    marks = storedMarks();
    EXPECT_EQ(marks.keys(), QStringList{stored(locals.at(2))});
}

TEST_F(OldListing, AMissingFileOrAFileWithoutTheTableIsNotOpened)
{
    QString error;
    EXPECT_FALSE(KavoraOldListingDatabase(folder.path(), QStringLiteral("bob"), kMpc).open(&error));
    // Opening a database commonly creates a file that is not there; asking for a missing listing
    // must not leave an empty bob.tr behind.
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("bob.tr")))) << "nothing is created";
    {
        SqlDatabase db;
        ASSERT_TRUE(db.open(folder.filePath(QStringLiteral("carl.tr"))));
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE OTHER(X)")));
    }
    // Cleared so that the text checked below can come only from this second attempt.
    error.clear();
    EXPECT_FALSE(KavoraOldListingDatabase(folder.path(), QStringLiteral("carl"), kMpc).open(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("FILE_TABLE"))) << error.toStdString();
}
