/*
 * Runs each rename scenario twice, once through the merges that take a database inside a queue
 * transaction and once through the dedup merges, which get none from the helpers. A test opens the
 * database, seeds rows with fill, merges a list of changes and reads the tables back. Where the
 * two flows leave different values behind, dedup() picks the expected one.
 */
#include "tests/KavoraDaemon/FileDatabase/FileDatabaseFixture.h"
#include "CommonSources/SqlDatabase/SqlDatabaseQueue.h"

class RenameMergeTest : public FileDatabaseTest, public ::testing::WithParamInterface<bool>
{
protected:
    // Runs a merge the way the journal replay (plain) or the deduplicating flow does.
    void renames(const QVariantList &changes)
    {
        if (GetParam()) {
            controller->mergeDedupCDPRenamingChangesforFileDetails(changes, kProfile, kOnline);
            return;
        }
        // The `|| true` runs the merge and then hands true to the queue whatever the merge
        // returned, so the tests judge the rows and not the return value.
        controller->dbq()->inTransaction([&](SqlDatabase &db) {
            return controller->mergeCdpRenamingChangesforFileDetails(changes, kProfile, db, kOnline) || true;
        });
    }
    void parentRenames(const QVariantList &changes)
    {
        if (GetParam()) {
            controller->mergeDedupCdpParentRenamingChangesforFileDetails(changes, kProfile, kOnline);
            return;
        }
        controller->dbq()->inTransaction([&](SqlDatabase &db) {
            return controller->mergeCdpParentRenamingChangesforFileDetails(changes, kProfile, db, kOnline) || true;
        });
    }
    void fill(const QStringList &paths)
    {
        QVariantList records;
        for (const QString &path : paths)
            records.append(fileRecord(path));
        ASSERT_TRUE(controller->addFilestoDBWithFilePathDetails(records, kProfile, kOnline));
        // Gives the rows a hash, status 0 and CONSIDERED 1, so that a merge which resets any of
        // these shows up as a change.
        execute("UPDATE trfile SET HASH_VALUE = 'h', BACKUP_STATUS = 0, CONSIDERED = 1, SEEK_ID = 's'");
    }
    bool dedup() const { return GetParam(); }
};

TEST_P(RenameMergeTest, FileRenameKeepsTheRow)
{
    open(dedup() ? 1 : 2);
    fill({"/a/x.txt"});
    renames({change("Rename", "/a/x.txt", false, "/a/y.txt")});
    // The single quotes are part of the stored name. Both flows turn status 0 into 1, but the
    // plain one empties the hash while the deduplicating one keeps 'h' and sets CDP_CONSIDERED.
    EXPECT_EQ(rows("SELECT NAME, HASH_VALUE, BACKUP_STATUS, CONSIDERED, CDP_CONSIDERED, SEEK_ID FROM trfile").value(0),
              QVariantList({"'y.txt'", dedup() ? "h" : "", 1, 1, dedup() ? 1 : 0, "s"}));
}

TEST_P(RenameMergeTest, RenameOntoAnExistingName)
{
    open(dedup() ? 1 : 2);
    fill({"/a/x.txt", "/a/y.txt"});
    renames({change("Rename", "/a/x.txt", false, "/a/y.txt", "08-01-2024 10:00:00", 33)});
    // Two rows go in and one comes out, with the date and the size 33 taken from the change.
    EXPECT_EQ(rows("SELECT NAME, HASH_VALUE, BACKUP_STATUS, FILE_LMD, FILE_SIZE FROM trfile"),
              QList<QVariantList>({{"'y.txt'", dedup() ? "h" : "", 1, "08-01-2024 10:00:00", 33}}));
}

TEST_P(RenameMergeTest, FolderRenameMovesTheFilesBelowByPrefixOnly)
{
    open(dedup() ? 1 : 2);
    fill({"/a/b/f1", "/a/b/d/f2", "/a/bc/f3", "/x/sub/x/f4"});
    renames({change("Rename", "/a/b", true, "/a/c"), change("Rename", "/x", true, "/y")});
    // "/a/bc/f3" begins with the text "/a/b" but lies in another folder, so it stays. In
    // "/x/sub/x/f4" just the leading "/x" is replaced, not the inner one.
    EXPECT_EQ(filePaths(), QStringList({"/a/bc/f3", "/a/c/d/f2", "/a/c/f1", "/y/sub/x/f4"}));
    // The rows of the old folders stay in trfolder after their files have moved.
    EXPECT_EQ(value("SELECT count(*) FROM trfolder WHERE NAME IN ('''/a/b/''', '''/a/b/d/''')").toInt(), 2);
    EXPECT_EQ(value("SELECT count(*) FROM trfile WHERE NAME = '''f1''' AND BACKUP_STATUS = 1 AND CONSIDERED = 0").toInt(), 1);
    EXPECT_EQ(value("SELECT BACKUP_STATUS FROM trfile WHERE NAME = '''f3'''").toInt(), 0);
}

TEST_P(RenameMergeTest, ParentRenamesMoveRows)
{
    open(dedup() ? 1 : 2);
    fill({"/old/p/f.txt", "/old/q/g.txt", "/m/dir/h.txt"});
    parentRenames({change("Parent_Rename", "/old/p/f.txt", false, "/new/p/f.txt"),
                   change("Parent_Rename", "/old/q/g.txt", false, "/new/q/renamed.txt"),
                   change("Parent_Rename", "/m/dir", true, "/n/dir")});
    // The change for g.txt also alters the last part of the path, and its row is expected under
    // neither the old nor the new name.
    EXPECT_EQ(filePaths(), QStringList({"/n/dir/h.txt", "/new/p/f.txt"}));
    EXPECT_EQ(rows("SELECT BACKUP_STATUS, CONSIDERED FROM trfile WHERE NAME = '''f.txt'''").value(0), QVariantList({1, 0}));
}

TEST_P(RenameMergeTest, FolderNamesWithWildcardsMatchOnlyThemselves)
{
    open(dedup() ? 1 : 2);
    // Read as a LIKE pattern, "50%_off" would also match "50X_off": % matches nothing and _
    // matches the X.
    fill({"/t/50%_off/sub/a", "/t/50X_off/sub/b"});
    renames({change("Rename", "/t/50%_off", true, "/t/sale")});
    EXPECT_EQ(filePaths(), QStringList({"/t/50X_off/sub/b", "/t/sale/sub/a"}));
}

INSTANTIATE_TEST_SUITE_P(Families, RenameMergeTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Deduplicating" : "Plain"; });
