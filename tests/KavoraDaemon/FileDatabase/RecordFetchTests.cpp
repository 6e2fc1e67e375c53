#include <QFileInfo>
#include "tests/KavoraDaemon/FileDatabase/FileDatabaseFixture.h"
#include "KavoraDaemon/FileDatabase/KVDatabaseKey.h"

#include <future>
#include <thread>

// Pages of the backup set for database-fetch backups: sorted into unique
// content ids, later files sharing one, files that cannot be linked and
// files already backed up.
TEST_F(FileDatabaseTest, MasterPagesSortPendingRowsByContentId)
{
    DataBaseController &db = open(1);
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/A/one"), fileRecord("/A/two"), fileRecord("/A/three"),
                                                    fileRecord("/A/co:lon"), fileRecord("/A/none"), fileRecord("/A/done"),
                                                    fileRecord("/A/excluded", "01-31-2024 10:00:00", 100, 1),
                                                    fileRecord("/A/unmade")},
                                                   kProfile, kOnline));
    execute("UPDATE trfile SET HASH_VALUE = 'same'");
    execute("UPDATE trfile SET HASH_VALUE = 'NA' WHERE NAME = '''none'''");
    execute("UPDATE trfile SET HASH_VALUE = '' WHERE NAME = '''unmade'''");
    execute("UPDATE trfile SET BACKUP_STATUS = 0, HASH_VALUE = 'other' WHERE NAME = '''done'''");
    execute("UPDATE trfolder SET SEEK_ID = NULL");

    const QVariantMap page = db.fetchRecordsFromMasterDB(0, kProfile, kOnline, 0, 0, false);
    EXPECT_EQ(page.value("TOTAL_FILE_COUNT").toULongLong(), 6u);
    EXPECT_EQ(page.value("TOTAL_FILE_SIZE").toULongLong(), 600u);
    const QVariantMap unique = page.value("uniqueRecords").toMap();
    ASSERT_EQ(unique.keys(), QStringList{"same"});
    EXPECT_EQ(unique.value("same").toMap().value("FILE_PATH"), "/A/one");
    EXPECT_EQ(unique.value("same").toMap().value("CHECKSUM_FOLDERSEEKID"), "NA");
    QStringList later;
    for (const QVariant &record : page.value("duplicaterecords").toMap().value("same").toList())
        later << record.toMap().value("FILE_PATH").toString();
    EXPECT_EQ(later, QStringList({"/A/two", "/A/three"}));
    QStringList unlinkable;
    for (const QVariant &record : page.value("recordsWithNAChecksum").toList())
        unlinkable << record.toMap().value("FILE_PATH").toString();
    EXPECT_EQ(unlinkable, QStringList({"/A/co:lon", "/A/none"}));
    ASSERT_EQ(page.value("SYNC_TOTAL_FILE_COUNT").toList().size(), 1);
    EXPECT_EQ(page.value("SYNC_TOTAL_FILE_COUNT").toList().first().toMap().value("FILE_PATH"), "/A/done");

    // Pending only leaves the backed-up row out; past the last row nothing comes.
    EXPECT_FALSE(db.fetchRecordsFromMasterDB(0, kProfile, kOnline, 0, 0, true).contains("SYNC_TOTAL_FILE_COUNT"));
    const quint64 last = page.value("ROW_ID").toULongLong();
    EXPECT_EQ(db.fetchRecordsFromMasterDB(last, kProfile, kOnline, 0, 0, false),
              QVariantMap({{"TOTAL_FILE_COUNT", 0ULL}, {"ROW_ID", last}}));
    // The row without a content id is the one a backup must report by name.
    EXPECT_EQ(db.fetchFilesWithoutChecksum(kProfile, kOnline), QStringList{"/A/unmade"});
}

// Before a backup: set items gone from the disk lose their rows (their
// status is read first), and files whose content id and path the account
// mirror holds count as backed up.
TEST_F(FileDatabaseTest, MissingSetFilesGoAndFilesTheAccountHoldsCountAsBackedUp)
{
    DataBaseController &db = open(1);
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/A/gone"), fileRecord("/rootfile"), fileRecord("/A/held"),
                                                    fileRecord("/A/moved"), fileRecord("/A/unmade")},
                                                   kProfile, kOnline));
    execute("UPDATE trfile SET HASH_VALUE = 'h-' || NAME, FULLPATHSEEK_ID = 'p-' || NAME");
    execute("UPDATE trfile SET HASH_VALUE = '' WHERE NAME = '''unmade'''");
    execute("UPDATE trfile SET BACKUP_STATUS = 0 WHERE NAME = '''rootfile'''");

    EXPECT_EQ(db.getSyncStatusForMissingFilePaths({"/A/gone", "/rootfile", "/A/never"}, kProfile, kOnline),
              QVariantList({QVariantMap{{"FILE_PATH", "/A/gone"}, {"BACKUP_STATUS", 1}},
                            QVariantMap{{"FILE_PATH", "/rootfile"}, {"BACKUP_STATUS", 0}}}));
    EXPECT_TRUE(db.deleteMissingFilePathsBeforeBackup({"/A/gone", "/rootfile"}, kProfile, kOnline));
    EXPECT_EQ(filePaths(), QStringList({"/A/held", "/A/moved", "/A/unmade"}));

    // The mirror holds "held" at its path, "moved" only under another path.
    const QString mirror = root.filePath("acc_account.tr");
    EXPECT_EQ(db.fetchConsideredFilesFromDBwithOffSetForDedup(0, kProfile, mirror), QVariantMap({{"ROW_ID", 0ULL}}));
    {
        SqlDatabase account;
        QString error;
        ASSERT_TRUE(account.open(mirror, &error, KVDatabaseKey::databaseKey())) << error.toStdString();
        ASSERT_TRUE(account.exec("CREATE TABLE trfile (HASH_VALUE char(50), FULLPATHSEEK_ID char(50))"));
        ASSERT_TRUE(account.exec("INSERT INTO trfile VALUES ('h-''held''', 'p-''held'''), ('h-''moved''', 'p-elsewhere'), "
                                 "('', 'p-''unmade''')"));
    }
    const QVariantMap page = db.fetchConsideredFilesFromDBwithOffSetForDedup(0, kProfile, mirror);
    const QVariantList ids = page.value("Dedup_Sync_Row_Ids").toList();
    ASSERT_EQ(ids.size(), 1);
    EXPECT_EQ(page.value("ROW_ID"), ids.first());
    EXPECT_TRUE(db.updateMasterDB(kProfile, kOnline, ids));
    EXPECT_EQ(rows("SELECT NAME, BACKUP_STATUS, CONSIDERED FROM trfile ORDER BY NAME"),
              QList<QVariantList>({{"'held'", 0, 1}, {"'moved'", 1, 0}, {"'unmade'", 1, 0}}));
    EXPECT_FALSE(db.fetchConsideredFilesFromDBwithOffSetForDedup(0, kProfile, mirror).contains("Dedup_Sync_Row_Ids"));
}

// The list maker reads the rows the walk has committed while the writer has
// its next batch open: the read neither waits for that batch nor sees it.
TEST_F(FileDatabaseTest, PagesAreReadWhileTheWriterHoldsABatchOpen)
{
    DataBaseController &db = open(0);
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/A/one"), fileRecord("/A/two")}, kProfile, kOnline));
    std::promise<void> held;
    std::promise<void> release;
    std::thread writer([&] {
        db.dbq()->inTransaction([&](SqlDatabase &sql) {
            sql.exec(QStringLiteral("UPDATE trfile SET FILE_SIZE = 7"));
            held.set_value();
            release.get_future().wait();
            return true;
        });
    });
    held.get_future().wait();
    auto page = std::async(std::launch::async, [&] { return db.fetchEnumeratedFilesFromDBwithOffSet(0, kProfile, kOnline); });
    const bool readDuringBatch = page.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    release.set_value();
    writer.join();
    ASSERT_TRUE(readDuringBatch);
    const QVariantMap result = page.get();
    EXPECT_EQ(result.value("TOTAL_FILE_COUNT").toULongLong(), 2u);
    EXPECT_EQ(result.value("TOTAL_FILE_SIZE").toULongLong(), 200u);
}

// Each plain backup starts the main file anew at the same path. The pages of
// the new file are read from the new file, and reading them leaves the new
// file's log alone.
TEST_F(FileDatabaseTest, PagesFollowTheMainFileWhenItStartsAnew)
{
    DataBaseController &db = open(0);
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/A/old")}, kProfile, kOnline));
    ASSERT_EQ(db.fetchEnumeratedFilesFromDBwithOffSet(0, kProfile, kOnline).value("TOTAL_FILE_COUNT"), 1u);
    db.stopDBOperationAndDeleteAllRecordsFromMainTableWithNewBucketOrAdoptionFlag(false, false);
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/B/one"), fileRecord("/B/two")}, kProfile, kOnline));

    const QVariantMap page = db.fetchEnumeratedFilesFromDBwithOffSet(0, kProfile, kOnline);
    // The new rows are still in the file's log on disk, not only in a log
    // the writer holds open after its name was removed.
    EXPECT_GT(QFileInfo(db.dbPath() + "-wal").size(), 0);
    EXPECT_TRUE(QFileInfo::exists(db.dbPath() + "-shm"));
    QStringList listed;
    for (const QVariant &record : page.value("AllFiles").toList())
        listed << record.toMap().value("FILE_PATH").toString();
    EXPECT_EQ(listed, QStringList({"/B/one", "/B/two"}));
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/B/three")}, kProfile, kOnline));
    EXPECT_EQ(db.fetchEnumeratedFilesFromDBwithOffSet(page.value("ROW_ID").toULongLong(), kProfile, kOnline)
                  .value("TOTAL_FILE_COUNT"),
              1u);
    const QString path = db.dbPath();
    dropController();
    EXPECT_EQ(value("SELECT count(*) FROM trfile", {}, path).toInt(), 3);
}
