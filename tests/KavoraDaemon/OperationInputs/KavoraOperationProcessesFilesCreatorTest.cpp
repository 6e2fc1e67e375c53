/*
 * Runs a list creator against a recording manager and checks both the list files it writes into a
 * temporary operation folder and the backup items it finds missing. The fixture installs a user,
 * makes the folder and joins creator and manager before a test body runs. The list tests call the
 * write directly and compare the file with what the manager was told. The missing-content tests
 * first go through prepare; the check then fills one list for files and one for folders and may
 * report keys to the manager.
 */
#include "tests/KavoraDaemon/OperationInputs/InputsTestSupport.h"
#include "KavoraDaemon/OperationInputs/KavoraOperationProcessesFilesCreator.h"
#include "Platform/PropertyList.h"
#include "tests/Support/QtPrinters.h"
#include "tests/KavoraDaemon/OperationInputs/RecordingManager.h"

#include <QDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class CreatorBaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        user = installTestUser(root);
        folder = makeOperationFolder(root, user, QStringLiteral("operation"));
        creator.setDelegate(&manager);
        creator.setUserName(QStringLiteral("acct1"));
        creator.setProfileName(user.name);
        creator.setPathForOperationFolder(folder);
    }
    // The types and the set go in before the exclude controller is initialised. A test may call
    // this again on the same creator to switch to another kind of operation.
    void prepare(int operationType, int detailedType, const QStringList &set)
    {
        manager.operation->setOperationType(operationType);
        manager.operation->setOperationDetailedType(detailedType);
        creator.setOperationSet(set);
        creator.initializeExcludeController();
    }

    // Members are destroyed in reverse order: the creator goes before the manager it points to,
    // and the temporary root goes last.
    TempRoot root;
    TestUser user;
    QString folder;
    RecordingManager manager;
    KavoraOperationProcessesFilesCreator creator;
};

TEST_F(CreatorBaseTest, AListFileHoldsThePathsJoinedByLineFeedsInUtf8)
{
    // 12 and 3456 match nothing in the three paths, so finding them in the report shows that they
    // come from these setters and are not counted from the list.
    creator.setTotalFilesConsidered(12);
    creator.setTotalFileSizeConsidered(3456);
    creator.writeFileForEngineWithFileList({QStringLiteral("/a/one"), QStringLiteral("/a/two words"),
                                            QStringLiteral("/a/Ünï 日本")},
                                           7, QStringLiteral("File"));

    EXPECT_EQ(fileBytes(folder + QStringLiteral("/File_7")), QByteArray("/a/one\n/a/two words\n/a/\xC3\x9Cn\xC3\xAF "
                                                                        "\xE6\x97\xA5\xE6\x9C\xAC"));
    EXPECT_EQ(creator.totalFilesWriteIntoInputFile(), 3u);
    ASSERT_EQ(manager.lists.size(), 1);
    EXPECT_EQ(manager.lists[0].index, 7u);
    EXPECT_EQ(manager.lists[0].name, QStringLiteral("File"));
    EXPECT_EQ(manager.lists[0].filesConsidered, 12u);
    EXPECT_EQ(manager.lists[0].bytesConsidered, 3456u);
}

TEST_F(CreatorBaseTest, WritingTheSameListAgainLeavesOnlyTheSecondContent)
{
    creator.writeFileForEngineWithFileList({QStringLiteral("/first/a"), QStringLiteral("/first/b")}, 0,
                                           QStringLiteral("Wifi_File"));
    creator.writeFileForEngineWithFileList({QStringLiteral("/second")}, 0, QStringLiteral("Wifi_File"));

    EXPECT_EQ(fileBytes(folder + QStringLiteral("/Wifi_File_0")), QByteArray("/second"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("Wifi_File_0")});
    // The total adds up over the writes, 2 + 1, even though the second write replaced the first
    // file.
    EXPECT_EQ(creator.totalFilesWriteIntoInputFile(), 3u);
}

TEST_F(CreatorBaseTest, AListThatCannotBeWrittenIsStillReported)
{
    // The folder does not exist and the write does not make it, yet the manager still hears of the
    // list; a report is therefore no proof that the file is there.
    creator.setPathForOperationFolder(root.filePath(QStringLiteral("no such folder")));
    creator.writeFileForEngineWithFileList({QStringLiteral("/a")}, 2, QStringLiteral("File"));

    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("no such folder/File_2"))));
    EXPECT_EQ(manager.events, QStringList{QStringLiteral("list File_2")});
}

TEST_F(CreatorBaseTest, OnlineBackupsCheckTheBackupSetSizeList)
{
    const QString present = makeFile(user.home + QStringLiteral("/present.txt"));
    const QString sizeList = user.home + QStringLiteral("/.local/share/kavora/acct1/DedupBackupsetSize.plist");
    QDir().mkpath(QFileInfo(sizeList).path());
    // The IsFile flag decides the kind here: /gone/notes has no extension and still counts as a
    // file.
    const QVariantMap file{{QStringLiteral("IsFile"), QStringLiteral("1")}};
    const QVariantMap folderEntry{{QStringLiteral("IsFile"), QStringLiteral("0")}};
    PropertyList::writeFile(sizeList, QVariantMap{{present, file},
                                                  {QStringLiteral("/gone/Pictures"), folderEntry},
                                                  {QStringLiteral("/gone/notes"), file}});
    prepare(0, 0, {});
    creator.checkForMissingBackupsetContent();
    EXPECT_EQ(creator.missingFolderBackupsetContent(), QStringList{QStringLiteral("/gone/Pictures")});
    EXPECT_EQ(creator.missingFileBackupsetContent(), QStringList{QStringLiteral("/gone/notes")});
    EXPECT_EQ(manager.extraKeys, QStringList{QStringLiteral("EDMissingBackupsetContent")});

    PropertyList::writeFile(sizeList, QVariantMap{{QStringLiteral("/gone/notes"), file}});
    // Cleared so that the last check speaks of the second run alone: the folder is gone from the
    // result, the file is still missing, and no key is sent.
    manager.extraKeys.clear();
    creator.checkForMissingBackupsetContent();
    EXPECT_TRUE(creator.missingFolderBackupsetContent().isEmpty());
    EXPECT_EQ(creator.missingFileBackupsetContent(), QStringList{QStringLiteral("/gone/notes")});
    EXPECT_TRUE(manager.extraKeys.isEmpty());
}

TEST_F(CreatorBaseTest, LocalBackupsCheckTheOperationSetByExtension)
{
    const QString present = makeFile(user.home + QStringLiteral("/kept.txt"));
    // With these types the set itself is checked and the name decides: report.pdf has an extension
    // and is a file, Projects has none and is a folder, and the path through .hidden lands in
    // neither list.
    prepare(1, 2, {present, QStringLiteral("/gone/report.pdf"), QStringLiteral("/gone/Projects"),
                   QStringLiteral("/gone/.hidden/x")});
    creator.checkForMissingBackupsetContent();

    EXPECT_EQ(creator.missingFileBackupsetContent(), QStringList{QStringLiteral("/gone/report.pdf")});
    EXPECT_EQ(creator.missingFolderBackupsetContent(), QStringList{QStringLiteral("/gone/Projects")});
    // The excluded one is only marked.
    EXPECT_EQ(manager.extraKeys, (QStringList{QStringLiteral("EDExcludeDuringEnumeration"),
                                              QStringLiteral("EDMissingBackupsetContent")}));
}

TEST_F(CreatorBaseTest, NetworkDriveBackupsCheckTheSetAndRestoresNothing)
{
    prepare(0, 1, {QStringLiteral("/gone/share.doc")});
    creator.checkForMissingBackupsetContent();
    EXPECT_EQ(creator.missingFileBackupsetContent(), QStringList{QStringLiteral("/gone/share.doc")});

    // The same creator now holds a missing path under type 2; both lists end empty, so the earlier
    // share.doc is dropped as well.
    prepare(2, 0, {QStringLiteral("/gone/Projects")});
    creator.checkForMissingBackupsetContent();
    EXPECT_TRUE(creator.missingFileBackupsetContent().isEmpty());
    EXPECT_TRUE(creator.missingFolderBackupsetContent().isEmpty());
}

TEST_F(CreatorBaseTest, AnItemTheUserCannotReachIsNotMissing)
{
    if (!runningAsRoot())
        GTEST_SKIP() << "needs root to act as another user";
    // Mode 0700 keeps other users out of the folder, so the user's look at Projects fails for lack
    // of rights. Projects exists, and that failure must not be read as absence.
    const QString closed = root.filePath(QStringLiteral("closed"));
    makeFile(closed + QStringLiteral("/Projects/a.txt"));
    ::chmod(QFile::encodeName(closed).constData(), 0700);
    prepare(1, 2, {closed + QStringLiteral("/Projects")});
    creator.checkForMissingBackupsetContent();
    EXPECT_TRUE(creator.missingFolderBackupsetContent().isEmpty());
}

} // namespace
