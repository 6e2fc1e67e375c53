/*
 * Runs the databases kept beside the sync master through their wrappers: rename and delete lists,
 * shared folders, file checksums and out-of-box files. The first two are written and read back
 * directly. The other two are written as journals, and queries see their rows only after a merge,
 * so the order there is write, close, merge, query. Much of the data is a near miss, such as Docs2
 * beside Docs, so that a loose path match shows up as a wrong answer.
 */
#include "tests/KavoraSync/Database/SyncDatabaseTestSupport.h"

#include "KavoraSync/Database/DataBaseWrapper.h"
#include "KavoraSync/Database/KVDatabaseWrapper.h"
#include "KavoraSync/Database/KVDeDupDataBaseWraper.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"

#include <QDir>
#include <QFileInfo>

using kavora::sync::DataBaseWrapper;

using SideDatabases = SyncDatabaseTest;

TEST_F(SideDatabases, RenameDeleteEntries)
{
    DataBaseWrapper facade;
    const QString name = QStringLiteral("RDDataBase");
    EXPECT_TRUE(facade.queryRDDBAtPath(mFolder, name).isEmpty());
    // The fourth value is the key the result is grouped by, and the third comes back as
    // RENAMED_TO. So /a lands under "3", and /b and /c under "4". /short has no fourth value and
    // is left out, /other with its key "9" does not come back, and the second /a under "3" does
    // not replace the first.
    facade.updateRDDataBaseAtPath(mFolder, name,
                                  {QVariantMap{{"/a", QVariantList{"t", "1", "/a2", "3"}}},
                                   QVariantMap{{"/b", QVariantList{"t", "2", "/b2", "4"}}},
                                   QVariantMap{{"/c", QVariantList{"t", "2", "/c2", "4"}}},
                                   QVariantMap{{"/short", QVariantList{"t", "2", "4"}}},
                                   QVariantMap{{"/other", QVariantList{"t", "2", "/o", "9"}}},
                                   QVariantMap{{"/a", QVariantList{"t2", "9", "/changed", "3"}}}});
    QVariantMap result = facade.queryRDDBAtPath(mFolder, name);
    EXPECT_EQ(result.keys(), (QStringList{"3", "4"}));
    EXPECT_EQ(result.value("3").toMap().value("/a").toMap().value("RENAMED_TO").toString(), "/a2");
    EXPECT_EQ(result.value("4").toMap().size(), 2);
    // Removing /b and /c empties group "4", so its key must go too. The name with a quote matches
    // no row and must not spoil the deletion of the others.
    facade.deleteEntryFromRDDataBaseAtPath(mFolder, name, {"/b", "/c", "it's"});
    result = facade.queryRDDBAtPath(mFolder, name);
    EXPECT_EQ(result.keys(), QStringList{"3"});
}

TEST_F(SideDatabases, SharedFolderDatabase)
{
    KVDatabaseWrapper layer;
    QString error;
    EXPECT_TRUE(layer.initializeSharedDbAtPath(mFolder, &error));
    // Values go in by position, without column names: display path, path, sub-account, owner,
    // permission, status. A change in the table's column order breaks these inserts.
    ASSERT_TRUE(layer.performUpdate("INSERT INTO SHAREDFILE_TABLE VALUES('/s1','p1','sub1','me',1,2)"));
    ASSERT_TRUE(layer.performUpdate("INSERT INTO SHAREDFILE_TABLE VALUES('/s2','p2',NULL,'you',3,4)"));
    ASSERT_TRUE(layer.performUpdate("INSERT INTO SHAREDFILE_TABLE VALUES('/s3','p3','sub3',NULL,3,4)"));
    KVDatabaseWrapper second;
    // The table exists by now, so a second initialization answers false and fills the error text.
    EXPECT_FALSE(second.initializeSharedDbAtPath(mFolder, &error));
    EXPECT_FALSE(error.isEmpty());
    // The NULL sub-account leaves its key out of the map altogether, so five keys are expected for
    // six columns.
    EXPECT_EQ(layer.getRowFromSharedDbAtPath(mFolder, "/s2"),
              (QVariantMap{{"DisplayPath", "/s2"}, {"Path", "p2"}, {"Owner", "you"}, {"Permission", "3"}, {"Status", "4"}}));
    EXPECT_TRUE(layer.getRowFromSharedDbAtPath(mFolder, "/none").isEmpty());
    EXPECT_TRUE(layer.getStatusFromSharedDbAtPath(mFolder, "/none").isNull());
    EXPECT_EQ(layer.getPermisionFromSharedDbAtPath(mFolder, "/s1"), "1");
    EXPECT_EQ(layer.getSubbaccountFromSharedDbAtPath(mFolder, "/s1"), "sub1");
    EXPECT_EQ(layer.getAllDisplayPathsFromSharedDbAtPath(mFolder, "me"), QStringList{"/s1"});
    // /s3 has no owner and is missing from both lists: in SQL a comparison with NULL is not true,
    // whether it asks for equal or different.
    EXPECT_EQ(layer.getAllDisplayPathsFromSharedDbSharedByOthersAtPath(mFolder, "me"), QStringList{"/s2"});
    // The only row of "you" is /s2, whose sub-account is NULL, so there is no pair to return.
    EXPECT_EQ(layer.getAllDisplayPathsAndSubAccountFromSharedDbAtPath(mFolder, "you"), QVariantMap());
}

// The engine's writer of the shared-folder database: a second row of one
// display path replaces the first, a column left out stays NULL, a quote in
// a name is a name, and a row without a display path is refused.
TEST_F(SideDatabases, SharedFolderRowsWrittenByTheEngine)
{
    KVDatabaseWrapper layer;
    EXPECT_TRUE(layer.addRowToSharedDbAtPath(mFolder, {{"DisplayPath", "/it's"}, {"Path", "/p/it's"}, {"Owner", "me"},
                                                       {"Permission", "1"}, {"Status", "1"}}));
    EXPECT_TRUE(layer.addRowToSharedDbAtPath(mFolder, {{"DisplayPath", "/it's"}, {"Path", "/p/it's"}, {"Owner", "me"},
                                                       {"Permission", "2"}, {"Status", "1"}}));
    EXPECT_TRUE(layer.addRowToSharedDbAtPath(mFolder, {{"DisplayPath", "/b"}, {"Owner", "you"}, {"subAccount", "s"}}));
    EXPECT_FALSE(layer.addRowToSharedDbAtPath(mFolder, {{"Owner", "me"}}));
    EXPECT_EQ(layer.getRowFromSharedDbAtPath(mFolder, "/it's"),
              (QVariantMap{{"DisplayPath", "/it's"}, {"Path", "/p/it's"}, {"Owner", "me"}, {"Permission", "2"}, {"Status", "1"}}));
    EXPECT_EQ(layer.getAllDisplayPathsFromSharedDbAtPath(mFolder, "me"), QStringList{"/it's"});
    EXPECT_EQ(layer.getAllDisplayPathsFromSharedDbSharedByOthersAtPath(mFolder, "me"), QStringList{"/b"});
    EXPECT_EQ(layer.getAllDisplayPathsAndSubAccountFromSharedDbAtPath(mFolder, "you"), (QVariantMap{{"/b", "s"}}));
    // The engine's own handle opens the same file afterwards, its table there.
    QString error;
    EXPECT_FALSE(KVDatabaseWrapper().initializeSharedDbAtPath(mFolder, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(SideDatabases, ChecksumDatabaseMerge)
{
    // A folder apart from mFolder, so that the *.trt pattern below finds checksum journals only.
    const QString folder = mRoot.filePath("dedup");
    auto writeChecksumJournal = [&](const std::function<void(KVDeDupDataBaseWraper &)> &rows) {
        KVDeDupDataBaseWraper journal;
        // A failed ASSERT leaves only this lambda; the test itself goes on.
        ASSERT_TRUE(journal.initializeDatabaseAtPath(folder, mUser, false));
        journal.beginTransaction();
        rows(journal);
        journal.commitTransaction();
        journal.unInitializeDatabase();
    };
    auto mergeAll = [&] {
        // Takes the closed journals in name order. Each is removed after its merge, so the next
        // round sees only journals written since; a failed merge returns before the removal and
        // leaves its journal in place.
        for (const QString &name : QDir(folder).entryList({"*.trt"}, QDir::Files, QDir::Name)) {
            KVDeDupDataBaseWraper merger;
            merger.openDatabaseAtPath(folder, name);
            ASSERT_TRUE(merger.updateMasterDatabaseWorker(folder, mUser));
            merger.removeDataBaseAtPath(folder + "/" + name);
        }
    };
    writeChecksumJournal([](KVDeDupDataBaseWraper &j) {
        EXPECT_TRUE(j.insertRecord({"Docs/a.pdf", "C1", "1", "-1", "NA", "0", "NA", "NA"}, false));
        // The sixth value is the status asked for after the merge: "1" here answers true, "0" for
        // Docs/a.pdf answers false.
        EXPECT_TRUE(j.insertRecord({"Docs/x/b.pdf", "C2", "1", "-1", "NA", "1", "NA", "NA"}, false));
        // Docs2 and Older only share their first letters with the folders deleted and renamed
        // later, and must come through both untouched.
        EXPECT_TRUE(j.insertRecord({"Docs2/c.pdf", "C3", "1", "-1", "NA", "0", "NA", "NA"}, false));
        EXPECT_TRUE(j.insertRecord({"Old/d.pdf", "C4", "1", "-1", "NA", "0", "NA", "NA"}, false));
        EXPECT_TRUE(j.insertRecord({"Older/e.pdf", "C5", "1", "-1", "NA", "0", "NA", "NA"}, false));
        EXPECT_FALSE(j.insertRecord({"short"}, false));
    });
    mergeAll();
    // The first merge meets a master without its table, notes that in the trace and still stores
    // the rows, as the next queries show.
    EXPECT_TRUE(traced("kDedupMainTable Not exist"));
    EXPECT_TRUE(KVDeDupDataBaseWraper::isBlinkRepoStoreOFDedupFileStatusIsOne("Docs/x/b.pdf", folder, mUser));
    EXPECT_FALSE(KVDeDupDataBaseWraper::isBlinkRepoStoreOFDedupFileStatusIsOne("Docs/a.pdf", folder, mUser));

    writeChecksumJournal([](KVDeDupDataBaseWraper &j) {
        j.insertRecord({"Local/a.pdf", "C1", "2", "-1", "NA", "0", "NA", "NA"}, false);
        // In a rename the second value is the new path, where an insert has the checksum. Renaming
        // the folder moves what is below it: Old/d.pdf becomes New/d.pdf.
        j.renameRecord({"Old", "New", "1", "NA", "NA", "NA", "NA", "NA"}, false);
    });
    writeChecksumJournal([](KVDeDupDataBaseWraper &j) {
        j.insertRecord({"Listed/a.pdf", "C1", "3", "3", "R7", "0", "NA", "NA"}, false);
        j.deleteRecord("Docs", false);
        // This deletion is refused, and the C3 query below confirms that Docs2/c.pdf stays.
        EXPECT_FALSE(j.deleteRecord("Docs2", false));
    });
    mergeAll();
    // Three paths were recorded with C1: Docs/a.pdf, Local/a.pdf and Listed/a.pdf. The one with
    // repository number R7 is the answer.
    EXPECT_EQ(KVDeDupDataBaseWraper::queryFileNameForGivenCheckSum("C1", folder, mUser),
              (QVariantMap{{"file", "Listed/a.pdf"}, {"ver", "3"}, {"repoNum", "R7"}}));
    EXPECT_EQ(KVDeDupDataBaseWraper::queryFileNameForGivenCheckSum("C2", folder, mUser).value("file").toString(), "");
    EXPECT_EQ(KVDeDupDataBaseWraper::queryFileNameForGivenCheckSum("C3", folder, mUser).value("file").toString(), "Docs2/c.pdf");
    EXPECT_EQ(KVDeDupDataBaseWraper::queryFileNameForGivenCheckSum("C4", folder, mUser).value("file").toString(), "New/d.pdf");
    EXPECT_EQ(KVDeDupDataBaseWraper::queryFileNameForGivenCheckSum("C5", folder, mUser).value("file").toString(), "Older/e.pdf");
}

TEST_F(SideDatabases, OutOfBoxJournalsMergeIntoTheirOwnTable)
{
    auto writeOB = [&](const QList<QVariantList> &records, const QStringList &deletions) {
        DataBaseWrapper journal;
        ASSERT_TRUE(journal.initializeOBDatabase(mFolder, mUser));
        journal.beginTransaction();
        for (const QVariantList &record : records)
            EXPECT_TRUE(journal.insertOBRecord(record));
        for (const QString &path : deletions)
            EXPECT_TRUE(journal.deleteOBRecord(path));
        // An out-of-box record has eleven values, which is why the callers cut journalRecord's
        // twelve with mid(0, 11). The refusal must not undo the rows already in the transaction.
        EXPECT_FALSE(journal.insertOBRecord(journalRecord("/twelve")));
        journal.commitTransaction();
        journal.unInitializeDatabase();
    };
    const QString earliest = "2024-03-01 09:00:00 +0000";
    const QString earlier = "2024-03-01 10:00:00 +0000";
    const QString later = "2024-03-01 11:00:00 +0000";
    writeOB({journalRecord("/ext/a", earlier, 5, "1", "1").mid(0, 11), journalRecord("/ext/dir/b", earlier, 6, "1", "1").mid(0, 11),
             journalRecord("/ext2/c", earlier, 7, "1", "1").mid(0, 11), journalRecord("/ext/put-back", earlier, 8, "1", "1").mid(0, 11)},
            {});
    // An edit, and an older copy put back in place with its own time: both go up.
    writeOB({journalRecord("/ext/a", later, 9, "1", "0").mid(0, 11), journalRecord("/ext/put-back", earliest, 3, "0", "0").mid(0, 11)},
            {"/ext/dir"});
    DataBaseWrapper facade;
    EXPECT_TRUE(facade.updateOBMasterDataBase(mFolder, mUser));
    double total = 0;
    // One call has merged both journals. /ext/dir/b went with its folder, and /ext2/c, written
    // once with "1", "1", is not waiting. The total is 9 + 3 = 12, from the second journal's
    // sizes, not the 5 and 8 of the first.
    EXPECT_EQ(facade.SlectAllOBFilesTobackupFrom(mFolder, mUser, &total), (QStringList{"/ext/a", "/ext/put-back"}));
    EXPECT_EQ(total, 12);
    EXPECT_TRUE(facade.SelectOBFilesTobackupFORSET("/ext2/", mFolder, mUser, &total).isEmpty());
    // Out-of-box rows must not leak into FILE_TABLE, which is what masterRows reads.
    EXPECT_TRUE(masterRows(mFolder, mUser).isEmpty());
    // The trailing star also catches names with a further suffix, so neither closed nor open
    // journals may remain.
    EXPECT_TRUE(QDir(mFolder).entryList({"*.obt*"}, QDir::Files).isEmpty());
}
