#include "tests/KavoraDaemon/FileDatabase/FileDatabaseFixture.h"

// The checksum table of one backup run and the link marks of deduplicated
// accounts.
TEST_F(FileDatabaseTest, ChecksumTableKeepsTheFirstConfirmedUploadAndSortsPendingFromUploaded)
{
    DataBaseController &db = open(1);
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/A/one"), fileRecord("/A/two"), fileRecord("/A/three")},
                                                   kProfile, kOnline));
    execute("UPDATE trfile SET HASH_VALUE = 'c-' || NAME");
    const QString c1 = "c-'one'", c2 = "c-'two'", c3 = "c-'three'";
    // Only content ids some file of the set has are entered.
    ASSERT_TRUE(db.insertBackupHashValuesIntoCheckSumTable({c1, c2, "unknown"}));
    EXPECT_EQ(db.fetchMatchedCheckSums({c1, c2, c3, "unknown"}), QStringList({c1, c2}));

    ASSERT_TRUE(db.updateBackupDetailsInChekcksumTable({{"FILE_PATH", "/A/two"}, {"VERSION", "3"}, {"CHECKSUM_VALUE", c2}}));
    // A second confirmation of the same content leaves the first in place.
    db.updateBackupDetailsInChekcksumTable({{"FILE_PATH", "/B/other"}, {"VERSION", 9}, {"CHECKSUM_VALUE", c2}});

    const QVariantMap matches = db.fetchMatchingFilesInChecksumTableForChecksums({c1, c2, c3});
    EXPECT_EQ(matches.value("checksumTableNonBackedUpFiles").toList(), QVariantList{c1});
    const QVariantMap uploaded = matches.value("checksumTableBackedUpFiles").toMap();
    ASSERT_EQ(uploaded.keys(), QStringList{c2});
    EXPECT_EQ(uploaded.value(c2).toMap().value("FILE_PATH"), "/A/two");
    EXPECT_EQ(uploaded.value(c2).toMap().value("VERSION").toLongLong(), 3);
    EXPECT_EQ(db.fetchMatchingBackedUpFilesInChecksumTableForChecksums({c1, c2}).keys(),
              QStringList{"checksumTableBackedUpFiles"});
    EXPECT_TRUE(db.fetchMatchingBackedUpFilesInChecksumTableForChecksums({c1, c3}).isEmpty());

    // A changed content enters as uploaded; an existing row is not touched.
    ASSERT_TRUE(db.insertChangedChecksumIntoChekcksumTable(
        {{"FILE_PATH", "/A/three"}, {"VERSION", 2}, {"CHECKSUM_VALUE", c3}, {"FULLPATH_SEEKID", "p3"}}));
    db.insertChangedChecksumIntoChekcksumTable({{"FILE_PATH", "/A/x"}, {"VERSION", 7}, {"CHECKSUM_VALUE", c1}});
    EXPECT_EQ(db.fetchMatchingBackedUpFilesInChecksumTableForChecksums({c1, c3})
                  .value("checksumTableBackedUpFiles").toMap().keys(),
              QStringList{c3});

    ASSERT_TRUE(db.deleteAllHashValuesFromTrChecksumTable());
    EXPECT_TRUE(db.fetchMatchedCheckSums({c1, c2, c3}).isEmpty());
}

// Pending pages for linking take only pending, unlisted, linkable files and
// group them by content id; a mark takes a file out until the run resets it.
TEST_F(FileDatabaseTest, PendingLinkPagesGroupUnlistedFilesAndMarksTakeThemOut)
{
    DataBaseController &db = open(1);
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/A/a1"), fileRecord("/A/a2"), fileRecord("/A/b1"),
                                                    fileRecord("/A/done"), fileRecord("/A/co:lon"), fileRecord("/A/na"),
                                                    fileRecord("/A/big", "01-31-2024 10:00:00", 5'000'000'000)},
                                                   kProfile, kOnline));
    execute("UPDATE trfile SET HASH_VALUE = 'a', FULLPATHSEEK_ID = 'p-' || NAME");
    execute("UPDATE trfile SET HASH_VALUE = 'b' WHERE NAME IN ('''b1''', '''big''')");
    execute("UPDATE trfile SET HASH_VALUE = 'NA' WHERE NAME = '''na'''");
    execute("UPDATE trfile SET BACKUP_STATUS = 0 WHERE NAME = '''done'''");

    const auto grouped = [](const QVariantMap &page) {
        QMap<QString, QStringList> paths;
        const QVariantMap groups = page.value("duplicaterecords").toMap();
        for (auto it = groups.cbegin(); it != groups.cend(); ++it)
            for (const QVariant &record : it.value().toList())
                paths[it.key()] << record.toMap().value("FILE_PATH").toString();
        return paths;
    };
    const QVariantMap page = db.fetchPendingRecordsFromMasterDB(0, 0, kProfile, 0, 0);
    // The path with ":" cannot be linked; it still counts as a row of the page.
    EXPECT_EQ(grouped(page), (QMap<QString, QStringList>{{"a", {"/A/a1", "/A/a2"}}, {"b", {"/A/b1", "/A/big"}}}));
    EXPECT_EQ(page.value("TOTAL_FILE_COUNT").toULongLong(), 5u);
    EXPECT_EQ(page.value("TOTAL_FILE_SIZE").toULongLong(), 5'000'000'400u);

    // Up to a row id only.
    const qint64 b1Row = value("SELECT rowid FROM trfile WHERE NAME = '''b1'''").toLongLong();
    EXPECT_EQ(grouped(db.fetchPendingRecordsFromMasterDB(0, quint64(b1Row), kProfile, 0, 0)),
              (QMap<QString, QStringList>{{"a", {"/A/a1", "/A/a2"}}, {"b", {"/A/b1"}}}));

    ASSERT_TRUE(db.updateLinkConsideredForSeekIds({"p-'a1'", "p-'big'"}, 1));
    EXPECT_EQ(grouped(db.fetchPendingRecordsFromMasterDB(0, 0, kProfile, 0, 0)),
              (QMap<QString, QStringList>{{"a", {"/A/a2"}}, {"b", {"/A/b1"}}}));

    // The second match leaves out the excluded and the listed files.
    QVariantMap second = db.fetchSecondMatchinFileFromMainDBWithChecksums({"a", "b"}, {"p-'b1'"}, kProfile, 0);
    ASSERT_EQ(second.keys(), QStringList{"a"});
    EXPECT_EQ(second.value("a").toMap().value("FILE_PATH"), "/A/a2");

    ASSERT_TRUE(db.resetLinkConsideredForNonBackedUpFiles());
    EXPECT_EQ(grouped(db.fetchPendingRecordsFromMasterDB(0, 0, kProfile, 0, 0)),
              (QMap<QString, QStringList>{{"a", {"/A/a1", "/A/a2"}}, {"b", {"/A/b1", "/A/big"}}}));
}

// A file whose upload failed is marked -1 only when both its content id and
// its seek id are among the failed ones; marked, it is neither pending nor
// a second match; the reset makes it pending again for the next backup.
TEST_F(FileDatabaseTest, FailedFilesLeaveTheRunsPendingRowsAndComeBackForTheNextBackup)
{
    struct Row
    {
        const char *name;
        QStringList checksums;
        QSet<QString> seekIds;
        QStringList marked; // the NAME column of the rows that get -1, sorted
    };
    const Row rows[] = {
        {"content id and seek id of one file", {"a"}, {"p-'a1'"}, {"'a1'"}},
        {"two failed files", {"a", "b"}, {"p-'a1'", "p-'b1'"}, {"'a1'", "'b1'"}},
        {"a seek id whose file now has another content id", {"a"}, {"p-'b1'"}, {}},
        {"a seek id no file has", {"a"}, {"p-'none'"}, {}},
        {"no seek ids", {"a"}, {}, {}},
    };
    DataBaseController &db = open(1);
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/A/a1"), fileRecord("/A/a2"), fileRecord("/A/b1"),
                                                    fileRecord("/A/b2")},
                                                   kProfile, kOnline));
    execute("UPDATE trfile SET HASH_VALUE = 'a', FULLPATHSEEK_ID = 'p-' || NAME");
    execute("UPDATE trfile SET HASH_VALUE = 'b' WHERE NAME IN ('''b1''', '''b2''')");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        db.updateMasterDBBackupStatusForFailedBackup(kProfile, row.checksums, row.seekIds);
        const QString names =
            value("SELECT group_concat(NAME, '|') FROM (SELECT NAME FROM trfile WHERE BACKUP_STATUS = -1 ORDER BY NAME)")
                .toString();
        EXPECT_EQ(names.isEmpty() ? QStringList() : names.split(u'|'), row.marked);
        if (!row.marked.isEmpty()) {
            // A marked file is no second match of its content any more.
            const QVariantMap second = db.fetchSecondMatchinFileFromMainDBWithChecksums({"a"}, {}, kProfile, 0);
            EXPECT_EQ(second.value("a").toMap().value("FILE_PATH"), "/A/a2");
        }
        execute("UPDATE trfile SET LINK_CONSIDERED = -1 WHERE BACKUP_STATUS = -1");
        ASSERT_TRUE(db.resetBackupStatusOfFailedFiles());
        EXPECT_EQ(value("SELECT COUNT(*) FROM trfile WHERE BACKUP_STATUS = 1 AND LINK_CONSIDERED = 0").toInt(), 4);
    }
}
