/*
 * Checks what KVDatabaseWrapper leaves on disk and what it accepts: the name of a journal while
 * open and once closed, the columns of the journal and master tables, the record lengths its
 * writers take, the search cursor and the path scrambler. The number passed on initialising
 * chooses the kind of database, 0 for a time-stamped journal and 1 for the user's master. A
 * journal made here ends either with unInitializeDatabase, which closes it under its .trt name, or
 * with removeDataBase. Folder and user come from the shared fixture.
 */
#include "tests/KavoraSync/Database/SyncDatabaseTestSupport.h"

#include "KavoraSync/Database/KVDatabaseWrapper.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "KavoraSync/Database/SyncTables.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using JournalFormat = SyncDatabaseTest;

TEST_F(JournalFormat, JournalIsStampedProgressFileThatClosesToTrt)
{
    KVDatabaseWrapper journal;
    ASSERT_TRUE(journal.initializeDatabaseAtPath(mFolder, mUser, 0, nullptr));
    const QString open = journal.currentPath();
    const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d-\\d{3}\\.trt\\.progress$"));
    EXPECT_TRUE(stamp.match(QFileInfo(open).fileName()).hasMatch()) << open.toStdString();
    EXPECT_TRUE(closedJournals(mFolder).isEmpty());
    journal.unInitializeDatabase();
    EXPECT_FALSE(QFileInfo::exists(open));
    // ".progress" is nine characters long, so chopping nine turns a name ending in .trt.progress
    // into the same stamp ending in .trt: closing may change the suffix but not the stamp.
    EXPECT_EQ(closedJournals(mFolder), QStringList{QFileInfo(open).fileName().chopped(9)});
    EXPECT_EQ(QFileInfo(mFolder).permissions() & (QFile::ReadOther | QFile::WriteOther), QFile::Permissions());
}

TEST_F(JournalFormat, TablesHaveTheExactColumns)
{
    KVDatabaseWrapper journal;
    journal.initializeDatabaseAtPath(mFolder, mUser, 0);
    // The lists are compared in order, not as sets, because records are handed to the writers as
    // plain values by position. The journal has 15 columns; the master has 13, being the same list
    // without OPERATION_TYPE and CDP.
    EXPECT_EQ(journal.dataBaseHandle()->tableColumns(kTempTable),
              (QStringList{"FILEPATH", "FILE_LMD", "FILE_SIZE", "ENC_METHOD", "ENC_PSWD", "FILE_OR_FOLDER",
                           "OPERATION_TYPE", "BKSET_LMD", "SYNC_DATE", "BACKUP_STATUS", "CDP", "RESTORE_STATUS",
                           "REF_ID", "FILE_LMD_NS", "FILE_VER"}));
    journal.removeDataBase();

    KVDatabaseWrapper master;
    QString error;
    ASSERT_TRUE(master.initializeDatabaseAtPath(mFolder, mUser, 1, &error)) << error.toStdString();
    EXPECT_EQ(master.dataBaseHandle()->tableColumns(kMainTable),
              (QStringList{"FILEPATH", "FILE_LMD", "FILE_SIZE", "ENC_METHOD", "ENC_PSWD", "FILE_OR_FOLDER",
                           "BKSET_LMD", "SYNC_DATE", "BACKUP_STATUS", "RESTORE_STATUS", "REF_ID", "FILE_LMD_NS",
                           "FILE_VER"}));
    EXPECT_TRUE(QFileInfo::exists(mFolder + QStringLiteral("/bob.tr")));
    master.closeDatabase();

    // A second initialise of the existing master reports the table and stays usable.
    KVDatabaseWrapper again;
    // False here means that the table was already there, not that the object is unusable: the
    // insert below goes through this same object and must succeed.
    EXPECT_FALSE(again.initializeDatabaseAtPath(mFolder, mUser, 1, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(again.insertRecord({"/a", "NA", 1, "NA", "NA", 0, "NA", "NA", "0", "1", "NA"}, false, 1));
}

TEST_F(JournalFormat, WritersTagRowsAndRefuseWrongLengths)
{
    KVDatabaseWrapper journal;
    journal.initializeDatabaseAtPath(mFolder, mUser, 0);
    QString error;
    EXPECT_TRUE(journal.insertRecord(journalRecord("/new"), false, 0));
    EXPECT_TRUE(journal.updateRecord(journalRecord("/changed"), false, 0));
    EXPECT_TRUE(journal.renameRecord(journalRecord("/old", "/renamed"), false, 0));
    EXPECT_TRUE(journal.deleteRecord("/gone", false, 0));
    // The last argument is 1, as for a master, while this object holds a journal. The call is
    // refused, and /gone2 must not turn up among the rows read back.
    EXPECT_FALSE(journal.deleteRecord("/gone2", false, 1));
    // A journal record has 12 values before the optional time and version, so lengths 12, 13 and
    // 14 are taken, while 11 here and 15 further down are refused.
    EXPECT_FALSE(journal.insertRecord(journalRecord("/short").mid(0, 11), false, 0));
    // The 13th value is the time in nanoseconds, the 14th the server's
    // version; nothing comes after them.
    EXPECT_TRUE(journal.insertRecord(journalRecord("/with time") + QVariantList{qint64(7)}, false, 0));
    EXPECT_TRUE(journal.insertRecord(journalRecord("/with version") + QVariantList{qint64(7), qint64(3)}, false, 0));
    EXPECT_FALSE(journal.insertRecord(journalRecord("/long") + QVariantList{qint64(7), qint64(3), "x"}, false, 0));
    // One row per path: a second row for the same path is refused by the key.
    EXPECT_FALSE(journal.insertRecord(journalRecord("/new"), false, 0, &error));
    EXPECT_FALSE(error.isEmpty());

    // Each row is flattened to operation, FILE_LMD and then the time and version if they are not
    // null, so "INSERT:NA:7:v3" has both and "INSERT:NA" shows that neither was stored. A rename
    // carries its new name in FILE_LMD.
    QMap<QString, QString> operations;
    for (const QVariantList &row :
         journal.performQuery("SELECT FILEPATH, OPERATION_TYPE, FILE_LMD, FILE_LMD_NS, FILE_VER FROM FILE_TABLE_TEMP")) {
        const QString ns = row.value(3).isNull() ? QString() : ":" + row.value(3).toString();
        const QString version = row.value(4).isNull() ? QString() : ":v" + row.value(4).toString();
        operations.insert(row.value(0).toString(), row.value(1).toString() + ":" + row.value(2).toString() + ns + version);
    }
    EXPECT_EQ(operations.value("/new"), "INSERT:NA");
    // The row written by updateRecord is tagged INSERT as well, so the tag does not tell it from a
    // new file.
    EXPECT_EQ(operations.value("/changed"), "INSERT:NA");
    EXPECT_EQ(operations.value("/old"), "RENAME:/renamed");
    EXPECT_EQ(operations.value("/gone"), "DELETE:NA");
    EXPECT_EQ(operations.value("/with time"), "INSERT:NA:7");
    EXPECT_EQ(operations.value("/with version"), "INSERT:NA:7:v3");
    // Six calls were accepted. A seventh entry would mean that a refused record had still left a
    // row.
    EXPECT_EQ(operations.size(), 6);
    journal.removeDataBase();
}

TEST_F(JournalFormat, ConcurrentWritersNeverShareAJournalName)
{
    // The writers are opened one after another but stay open together. The stamp goes down to
    // milliseconds, and two quick opens can fall within the same one, so the names must be kept
    // apart by more than the clock.
    QList<KVDatabaseWrapper *> writers;
    QSet<QString> names;
    for (int i = 0; i < 20; ++i) {
        auto *writer = new KVDatabaseWrapper;
        writer->initializeDatabaseAtPath(mFolder, mUser, 0);
        names.insert(writer->currentPath());
        writers.append(writer);
    }
    EXPECT_EQ(names.size(), 20);
    for (KVDatabaseWrapper *writer : writers) {
        writer->unInitializeDatabase();
        delete writer;
    }
    QStringList closed = closedJournals(mFolder);
    // Twenty closed files also show that no journal replaced another when it lost its suffix.
    EXPECT_EQ(closed.size(), 20);
}

TEST_F(JournalFormat, SearchCursorAndScrambler)
{
    writeMaster(mFolder, mUser, {{"/b", "NA", 2, "NA", "NA", 0, "NA", "NA", "1", "1", "NA"},
                                 {"/a", "NA", 1, "NA", "NA", 1, "NA", "NA", "1", "1", "NA"}});
    KVDatabaseWrapper layer;
    layer.openDatabaseAtPath(mFolder, "bob.tr");
    QString path, lmd, size, error;
    bool folder = false;
    ASSERT_TRUE(layer.findFirst("*", QString(), &path, &lmd, &size, &folder, false));
    // The master was written with /b first, yet /a is found first: the cursor goes by path, not by
    // order of insertion.
    EXPECT_EQ(path, "/a");
    EXPECT_TRUE(folder);
    ASSERT_TRUE(layer.findNext("*", QString(), &path, &lmd, &size, &folder, false));
    EXPECT_EQ(path, "/b");
    EXPECT_EQ(size, "2");
    EXPECT_FALSE(layer.findNext("*", QString(), &path, &lmd, &size, &folder, false, &error));
    EXPECT_EQ(error, "No Records");

    const QString original = QStringLiteral("/Docs/it's\\here.txt");
    const QString scrambled = KVDatabaseWrapper::encryptPath(original);
    EXPECT_NE(scrambled, original);
    EXPECT_EQ(scrambled.size(), original.size());
    EXPECT_EQ(KVDatabaseWrapper::decryptPath(scrambled), original);
    // Quotes and separators must stay at their own index. In this path of 19 characters those are
    // 0, 5, 8 and 10; the rest may change.
    for (int i = 0; i < original.size(); ++i) {
        if (QStringLiteral("'/\\").contains(original.at(i)))
            EXPECT_EQ(scrambled.at(i), original.at(i));
    }
}

TEST_F(JournalFormat, DirectoryHierarchyIsCreatedStepByStep)
{
    const QString deep = mRoot.filePath("one/two/three");
    QDir().mkpath(mRoot.filePath("one"));
    KVDatabaseWrapper::createDirectoryHierarchyAtPath(deep);
    EXPECT_TRUE(QFileInfo(deep).isDir());
    // The first call had to add two levels below an existing one; this one finds the whole path in
    // place and must leave it usable.
    KVDatabaseWrapper::createDirectoryHierarchyAtPath(deep);
    EXPECT_TRUE(QFileInfo(deep).isDir());
}
