// Which folders outside the sync folder the sync root list names for the
// sync user.
#include "KavoraSync/Engine/OutOfBoxFolders.h"
#include "Platform/PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kRoot = QStringLiteral("/home/alice/Devar Ereze");

QSet<QString> readFrom(const QVariantMap &rootList)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("SyncFolderPath.plist"));
    PropertyList::writeFile(file, rootList);
    return OutOfBoxFolders::read(file, QStringLiteral("syncer"), kRoot);
}

TEST(OutOfBoxFoldersTest, TakesTheSyncUsersAbsoluteFoldersOutsideTheSyncFolder)
{
    const QVariantList entries{
        QStringLiteral("/home/alice/Projects"),
        QStringLiteral("/home/alice/Mail/../Notes/"),   // cleaned
        QStringLiteral("relative/folder"),              // not absolute
        QStringLiteral("/"),                            // the whole disk
        kRoot,                                          // the sync folder itself
        kRoot + QStringLiteral("/Photos"),              // inside it
        QStringLiteral("/home/alice"),                  // holds it
        QStringLiteral("/home/alice/Devar Ereze old"),  // a neighbour named alike
    };
    EXPECT_EQ(readFrom({{QStringLiteral("alice"), kRoot},
                        {QStringLiteral("syncer_OBFolderList"), entries},
                        {QStringLiteral("other_OBFolderList"), QVariantList{QStringLiteral("/srv/other")}}}),
              (QSet<QString>{QStringLiteral("/home/alice/Projects"), QStringLiteral("/home/alice/Notes"),
                             QStringLiteral("/home/alice/Devar Ereze old")}));
}

// A sync folder at the top of the disk holds every folder the list can
// name: none of them is out of the box, however the root is written.
TEST(OutOfBoxFoldersTest, ASyncFolderAtTheTopOfTheDiskLeavesNoFolderOutside)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("SyncFolderPath.plist"));
    ASSERT_TRUE(PropertyList::writeFile(
        file, QVariantMap{{QStringLiteral("syncer_OBFolderList"),
                           QVariantList{QStringLiteral("/home/alice/Projects"), QStringLiteral("/srv"), QStringLiteral("/")}}}));
    for (const char *root : {"/", "//", "/.", "/home/.."})
        EXPECT_TRUE(OutOfBoxFolders::read(file, QStringLiteral("syncer"), QString::fromUtf8(root)).isEmpty()) << root;
}

TEST(OutOfBoxFoldersTest, AMissingFileOrListOrAListOfAnotherKindGivesNoFolder)
{
    EXPECT_TRUE(OutOfBoxFolders::read(QStringLiteral("/nonexistent/SyncFolderPath.plist"), QStringLiteral("syncer"), kRoot)
                    .isEmpty());
    EXPECT_TRUE(readFrom({{QStringLiteral("alice"), kRoot}}).isEmpty());
    EXPECT_TRUE(readFrom({{QStringLiteral("syncer_OBFolderList"), QStringLiteral("/home/alice/Projects")}}).isEmpty());
}

// The list as last read: a file left alone brings no change; a rewritten one
// gives the folders that joined and left, judged against the sync folder's
// place at that moment; a removed file empties the list.
TEST(OutOfBoxFoldersTest, AChangedListGivesTheFoldersThatJoinedAndLeftIt)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("SyncFolderPath.plist"));
    const auto list = [&](const QStringList &folders) {
        QFile::remove(file);
        QVariantList entries(folders.cbegin(), folders.cend());
        ASSERT_TRUE(PropertyList::writeFile(file, QVariantMap{{QStringLiteral("syncer_OBFolderList"), entries}}));
        // A modification time of its own, whatever the file system's tick.
        QFile touched(file);
        ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
        static int step = 0;
        ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTime().addSecs(++step), QFileDevice::FileModificationTime));
    };
    ASSERT_NO_FATAL_FAILURE(list({QStringLiteral("/home/alice/A"), QStringLiteral("/home/alice/B")}));
    OutOfBoxFolders folders;
    folders.load(file, QStringLiteral("syncer"), kRoot);
    EXPECT_EQ(folders.folders(), (QSet<QString>{QStringLiteral("/home/alice/A"), QStringLiteral("/home/alice/B")}));
    QSet<QString> added, removed;
    EXPECT_FALSE(folders.takeChanges(kRoot, &added, &removed));

    ASSERT_NO_FATAL_FAILURE(list({QStringLiteral("/home/alice/B"), QStringLiteral("/home/alice/C"), QStringLiteral("/srv/Sync/D")}));
    // The sync folder moved to /srv/Sync meanwhile: D lies inside it now.
    ASSERT_TRUE(folders.takeChanges(QStringLiteral("/srv/Sync"), &added, &removed));
    EXPECT_EQ(added, QSet<QString>{QStringLiteral("/home/alice/C")});
    EXPECT_EQ(removed, QSet<QString>{QStringLiteral("/home/alice/A")});
    EXPECT_EQ(folders.folders(), (QSet<QString>{QStringLiteral("/home/alice/B"), QStringLiteral("/home/alice/C")}));
    EXPECT_FALSE(folders.takeChanges(QStringLiteral("/srv/Sync"), &added, &removed));

    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(folders.takeChanges(kRoot, &added, &removed));
    EXPECT_TRUE(added.isEmpty());
    EXPECT_EQ(removed, (QSet<QString>{QStringLiteral("/home/alice/B"), QStringLiteral("/home/alice/C")}));
    EXPECT_TRUE(folders.folders().isEmpty());
}

} // namespace
