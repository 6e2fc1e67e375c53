// Which folders outside the sync folder the sync root list names for the
// sync user.
#include "KavoraSync/Engine/OutOfBoxFolders.h"
#include "Platform/PropertyList.h"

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

TEST(OutOfBoxFoldersTest, AMissingFileOrListOrAListOfAnotherKindGivesNoFolder)
{
    EXPECT_TRUE(OutOfBoxFolders::read(QStringLiteral("/nonexistent/SyncFolderPath.plist"), QStringLiteral("syncer"), kRoot)
                    .isEmpty());
    EXPECT_TRUE(readFrom({{QStringLiteral("alice"), kRoot}}).isEmpty());
    EXPECT_TRUE(readFrom({{QStringLiteral("syncer_OBFolderList"), QStringLiteral("/home/alice/Projects")}}).isEmpty());
}

} // namespace
