#include "FileDatabaseFixture.h"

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
