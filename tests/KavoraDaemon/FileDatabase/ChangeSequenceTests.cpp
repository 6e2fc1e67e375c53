/*
 * Replays journaled file changes into a database of backed-up files and compares the resulting
 * rows with a table of expected outcomes. Each sequence stores its files, marks them as backed up,
 * records the changes in the journal and then replays them. A separate test takes the name swap
 * from the same table and puts it through a failing replay, a restored journal and a newly
 * recorded journal. Status 0 is set before the replay, so a 1 afterwards marks a row that the
 * replay touched.
 */
#include "tests/KavoraDaemon/FileDatabase/FileDatabaseFixture.h"
#include "KavoraDaemon/FileDatabase/KVStoredForms.h"

#include <QFile>

namespace {

// Earlier than the two change times below, so a row's date tells whether it still describes the
// backed-up file or a later change.
const QString kBackedUp = QStringLiteral("01-31-2024 10:00:00");
const QString kFirst = QStringLiteral("07-31-2024 09:00:00");
const QString kSecond = QStringLiteral("07-31-2024 09:15:00");

// Changes that editors, shells and file managers make while a backup runs,
// recorded in the journal and replayed afterwards into a backed-up set.
struct ChangeSequence {
    const char *name;
    QVariantList backedUp;               // file records, backed up before the changes
    QVariantList changes;                // change records, in the order they happened
    // Compared as a whole list with filePaths(), so the order counts as well as the contents.
    QStringList after;                   // the file rows after the replay
    // The values after the path must keep the column order of the SELECT in row(), because the two
    // lists are compared directly.
    QList<QVariantList> rows;            // {path, BACKUP_STATUS, FILE_LMD, FILE_SIZE} of some of them
};

// The fixture's record makers, for the table below.
struct Records : FileDatabaseTest {
    using FileDatabaseTest::change;
    using FileDatabaseTest::fileRecord;
};

QVariantMap file(const QString &path, qint64 size = 100)
{
    return Records::fileRecord(path, kBackedUp, size);
}

QVariantMap changeOf(const char *type, const QString &path, const QString &lmd, qint64 size)
{
    return Records::change(QString::fromLatin1(type), path, false, QString(), lmd, size);
}

// A folder rename carries an empty date, whatever the caller passes in lmd.
QVariantMap renameOf(const QString &from, const QString &to, const QString &lmd, qint64 size, bool isFolder = false)
{
    return Records::change(QStringLiteral("Rename"), from, isFolder, to, isFolder ? QString() : lmd, size);
}

QVariantMap deleteOf(const QString &path, bool isFolder = false)
{
    return Records::change(QStringLiteral("Delete"), path, isFolder, QString(), QString(), 0);
}

// Position matters: the swap is also fetched by index 8, so an entry added before it shifts that
// index. In the swap, p starts with size 100 and q with 200. Renaming p to t, q to p and t to q
// leaves p with 200 and q with 100, which holds only if the changes are applied in recorded order.
const ChangeSequence kSequences[] = {
    {"SaveThroughATemporaryFile",
     {file("/d/final")},
     {changeOf("Creation", "/d/final.tmp", kFirst, 10), changeOf("Content_Modified", "/d/final.tmp", kSecond, 20),
      renameOf("/d/final.tmp", "/d/final", kSecond, 20)},
     {"/d/final"},
     {{"/d/final", 1, kSecond, 20}}},
    {"RenameAwayThenCreateTheOldName",
     {file("/d/x")},
     {renameOf("/d/x", "/d/y", kBackedUp, 100), changeOf("Creation", "/d/x", kSecond, 20)},
     {"/d/x", "/d/y"},
     {{"/d/x", 1, kSecond, 20}, {"/d/y", 1, kBackedUp, 100}}},
    {"WriteTildeFileAndRenameOver",
     {file("/d/doc")},
     {changeOf("Creation", "/d/doc~", kFirst, 10), renameOf("/d/doc~", "/d/doc", kFirst, 10)},
     {"/d/doc"},
     {{"/d/doc", 1, kFirst, 10}}},
    {"KeepOldCopyAsTildeFile",
     {file("/d/doc")},
     {renameOf("/d/doc", "/d/doc~", kBackedUp, 100), changeOf("Creation", "/d/doc", kSecond, 20), deleteOf("/d/doc~")},
     {"/d/doc"},
     {{"/d/doc", 1, kSecond, 20}}},
    {"DeleteAndRecreate",
     {file("/d/z")},
     {deleteOf("/d/z"), changeOf("Creation", "/d/z", kSecond, 20)},
     {"/d/z"},
     {{"/d/z", 1, kSecond, 20}}},
    {"CreatedAndDeletedDuringTheBackup",
     {file("/d/keep")},
     {changeOf("Creation", "/d/scratch", kFirst, 10), changeOf("Content_Modified", "/d/scratch", kSecond, 20),
      deleteOf("/d/scratch")},
     {"/d/keep"},
     {{"/d/keep", 0, kBackedUp, 100}}},
    {"RenameChain",
     {file("/d/a")},
     {renameOf("/d/a", "/d/b", kBackedUp, 100), renameOf("/d/b", "/d/c", kBackedUp, 100)},
     {"/d/c"},
     {{"/d/c", 1, kBackedUp, 100}}},
    {"RenameBack",
     {file("/d/a")},
     {renameOf("/d/a", "/d/b", kBackedUp, 100), renameOf("/d/b", "/d/a", kBackedUp, 100)},
     {"/d/a"},
     {{"/d/a", 1, kBackedUp, 100}}},
    {"SwapThroughAThirdName",
     {file("/d/p", 100), file("/d/q", 200)},
     {renameOf("/d/p", "/d/t", kBackedUp, 100), renameOf("/d/q", "/d/p", kBackedUp, 200),
      renameOf("/d/t", "/d/q", kBackedUp, 100)},
     {"/d/p", "/d/q"},
     {{"/d/p", 1, kBackedUp, 200}, {"/d/q", 1, kBackedUp, 100}}},
    {"NewFileWhereARenamedFolderWas",
     {file("/f/old/a")},
     {renameOf("/f/old", "/f/new", QString(), 0, true), changeOf("Creation", "/f/old/b", kSecond, 20)},
     {"/f/new/a", "/f/old/b"},
     {{"/f/old/b", 1, kSecond, 20}}},
    {"FolderDeletedAndFilledAgain",
     {file("/g/dir/old"), file("/g/other")},
     {deleteOf("/g/dir", true), changeOf("Creation", "/g/dir/new", kSecond, 20)},
     {"/g/dir/new", "/g/other"},
     {{"/g/dir/new", 1, kSecond, 20}, {"/g/other", 0, kBackedUp, 100}}},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// ChangeSequence. Failure messages then show the sequence's name.
void PrintTo(const ChangeSequence &sequence, std::ostream *os)
{
    *os << sequence.name;
}

class ReplayTest : public FileDatabaseTest
{
protected:
    QVariantList row(const QString &path)
    {
        // Folder and file name are stored in quoted form, so the path is split and quoted the same
        // way before it is bound. If no row matches, value(0) yields an empty list and the
        // comparison fails cleanly instead of reading out of range.
        return rows(QStringLiteral("SELECT trfile.BACKUP_STATUS, trfile.FILE_LMD, trfile.FILE_SIZE FROM trfile JOIN "
                                   "trfolder ON trfile.DIRID = trfolder.DIRID WHERE trfolder.NAME = ? AND "
                                   "trfile.NAME = ? AND BKSET_NAME = ?"),
                    {KVStoredForms::quotedParentFolder(path), KVStoredForms::quotedName(path), kSet})
            .value(0);
    }

    // The journal's file and its companions, copied aside or back.
    void copyJournal(const QString &from, const QString &to)
    {
        // SQLite may keep recent commits in the -wal file, so the three files travel together. The
        // target is removed first because QFile::copy does not overwrite, and also when the source
        // lacks that companion, so that no stale one stays beside the copied database.
        for (const char *suffix : {"", "-wal", "-shm"}) {
            QFile::remove(to + QLatin1String(suffix));
            if (QFile::exists(from + QLatin1String(suffix)))
                ASSERT_TRUE(QFile::copy(from + QLatin1String(suffix), to + QLatin1String(suffix)));
        }
    }
};

// Adds the parameter to the shared helpers. ReplayTest stays free of it so that the crash test can
// use it with plain TEST_F.
class ChangeSequenceTest : public ReplayTest, public ::testing::WithParamInterface<ChangeSequence>
{
};

} // namespace

TEST_P(ChangeSequenceTest, ReplayKeepsEveryChangeThatMatters)
{
    const ChangeSequence &sequence = GetParam();
    open(2);
    ASSERT_TRUE(controller->addFilestoDBWithFilePathDetails(sequence.backedUp, kProfile, kOnline));
    // Makes the inserted rows look finished. Without the 0, a row the replay left alone, such as
    // /d/keep, could not be told from a changed one.
    execute("UPDATE trfile SET BACKUP_STATUS = 0, HASH_VALUE = 'h'");
    ASSERT_TRUE(controller->updateCDPChangesDuringBackupWithDetails(sequence.changes, kProfile, kOnline));
    ASSERT_TRUE(controller->replayCdpChangesForProfileName(kProfile, kOnline, {}));
    EXPECT_EQ(filePaths(), sequence.after);
    for (const QVariantList &expected : sequence.rows)
        EXPECT_EQ(row(expected.value(0).toString()), expected.mid(1)) << expected.value(0).toString().toStdString();
    EXPECT_TRUE(controller->fetchCdp_tempDataForUpdateType(1, kProfile, kOnline).isEmpty());
}

// The sequence name becomes part of the test name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(EditorSaves, ChangeSequenceTest, ::testing::ValuesIn(kSequences),
                         [](const auto &info) { return std::string(info.param.name); });

// Replaying is idempotent. A crash after the replay's commit but before the
// journal is emptied leaves the journal as it was: replayed again at the
// next start, the swap of two names must not be undone. A replay that fails
// part-way keeps nothing and leaves the journal for the next one.
TEST_F(ReplayTest, AReplayRunAgainAfterACrashChangesNothingMore)
{
    // Guarded by the name check below, so a reordered table stops the test instead of replaying
    // another sequence.
    const ChangeSequence &swap = kSequences[8];
    ASSERT_STREQ(swap.name, "SwapThroughAThirdName");
    open(2);
    ASSERT_TRUE(controller->addFilestoDBWithFilePathDetails(swap.backedUp, kProfile, kOnline));
    execute("UPDATE trfile SET BACKUP_STATUS = 0, HASH_VALUE = 'h'");
    ASSERT_TRUE(controller->updateCDPChangesDuringBackupWithDetails(swap.changes, kProfile, kOnline));
    // Read while there is still a controller to ask; the files are copied only after it has been
    // dropped.
    const QString journal = controller->cdpDbPath();
    const QString aside = root.filePath(QStringLiteral("journal-before-replay"));
    dropController();
    copyJournal(journal, aside);
    const auto expectSwapped = [&] {
        EXPECT_EQ(filePaths(), swap.after);
        for (const QVariantList &expected : swap.rows)
            EXPECT_EQ(row(expected.value(0).toString()), expected.mid(1)) << expected.value(0).toString().toStdString();
    };

    // A replay that fails part-way (the rename of q fails) keeps nothing.
    open(2);
    // The argument is the smallest 64-bit integer, whose absolute value does not fit, so SQLite
    // raises an overflow error and the UPDATE fails. Only rows with a q in their old name are hit,
    // so an update of p's row gets through first.
    execute("CREATE TRIGGER fail_q BEFORE UPDATE ON trfile WHEN instr(OLD.NAME, 'q') > 0 "
            "BEGIN SELECT abs(-9223372036854775807 - 1); END");
    EXPECT_FALSE(controller->replayCdpChangesForProfileName(kProfile, kOnline, {}));
    // Status 0 and size 100 under the old name show that p's part of the swap was rolled back
    // along with the failed step.
    EXPECT_EQ(row(QStringLiteral("/d/p")), (QVariantList{0, kBackedUp, 100}));
    EXPECT_EQ(controller->cdpJournalChangesInRecordedOrder(kProfile, kOnline, {}).size(), 3) << "the journal is kept";
    execute("DROP TRIGGER fail_q");

    // Replayed whole; then the crash brings the journal back.
    ASSERT_TRUE(controller->replayCdpChangesForProfileName(kProfile, kOnline, {}));
    expectSwapped();
    dropController();
    // The file database keeps the swapped rows while the journal again holds its three changes,
    // which is the state a crash between commit and emptying leaves.
    copyJournal(aside, journal);
    open(2);
    ASSERT_EQ(controller->cdpJournalChangesInRecordedOrder(kProfile, kOnline, {}).size(), 3);
    // Has to succeed without applying the changes again: a second swap would give p size 100 and q
    // size 200.
    ASSERT_TRUE(controller->replayCdpChangesForProfileName(kProfile, kOnline, {}));
    expectSwapped();
    EXPECT_TRUE(controller->cdpJournalChangesInRecordedOrder(kProfile, kOnline, {}).isEmpty());

    // A new journal after the emptying is replayed in full: the same swap
    // again swaps the names back.
    ASSERT_TRUE(controller->updateCDPChangesDuringBackupWithDetails(swap.changes, kProfile, kOnline));
    ASSERT_TRUE(controller->replayCdpChangesForProfileName(kProfile, kOnline, {}));
    // Starting from p with 200 and q with 100, the swap now has to take effect. Identical changes
    // must therefore not be skipped merely because they were replayed before; what counts is that
    // they were recorded anew.
    EXPECT_EQ(row(QStringLiteral("/d/p")), (QVariantList{1, kBackedUp, 100}));
    EXPECT_EQ(row(QStringLiteral("/d/q")), (QVariantList{1, kBackedUp, 200}));
}
