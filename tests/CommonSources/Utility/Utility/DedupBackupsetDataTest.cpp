#include "CommonSources/Utility/DedupBackupsetData.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Volumes first, then folders (a gone one known as a folder among them),
// then files, each group by name in any letter case; known records stay,
// new ones say whether the path is a file, and a gone path that was never
// seen has an empty record.
TEST(DedupBackupsetDataTest, TheOrderPutsVolumesFoldersAndFilesEachByNameAndKeepsKnownRecords)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString base = dir.path();
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/beta")));
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/Alpha")));
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/volume")));
    for (const char *name : {"/a.txt", "/Z.txt"}) {
        QFile file(base + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString goneFolder = base + QStringLiteral("/gone-folder");
    const QString goneUnknown = base + QStringLiteral("/never-seen");
    const QVariantMap known{{base + QStringLiteral("/beta"), QVariantMap{{"IsFile", "0"}, {"fileSize", 42}, {"fileCount", 3}}},
                            {goneFolder, QVariantMap{{"IsFile", "0"}}},
                            {base + QStringLiteral("/dropped"), QVariantMap{{"IsFile", "1"}}}};
    const DedupBackupsetData data = DedupBackupsetData::of(
        {base + QStringLiteral("/Z.txt"), goneUnknown, base + QStringLiteral("/beta"), goneFolder, base + QStringLiteral("/a.txt"),
         base + QStringLiteral("/volume"), base + QStringLiteral("/Alpha")},
        known, {base + QStringLiteral("/volume")});

    QStringList ordered;
    for (int index = 0; index < data.order.size(); ++index)
        ordered << data.order.value(QString::number(index)).toString();
    EXPECT_EQ(ordered, (QStringList{base + QStringLiteral("/volume"), base + QStringLiteral("/Alpha"), base + QStringLiteral("/beta"), goneFolder,
                                    base + QStringLiteral("/a.txt"), goneUnknown, base + QStringLiteral("/Z.txt")}));
    EXPECT_EQ(data.records.value(base + QStringLiteral("/beta")), known.value(base + QStringLiteral("/beta")));
    EXPECT_EQ(data.records.value(base + QStringLiteral("/Alpha")).toMap(), (QVariantMap{{"IsFile", "0"}}));
    EXPECT_EQ(data.records.value(base + QStringLiteral("/a.txt")).toMap(), (QVariantMap{{"IsFile", "1"}}));
    EXPECT_EQ(data.records.value(goneFolder).toMap(), (QVariantMap{{"IsFile", "0"}}));
    EXPECT_TRUE(data.records.contains(goneUnknown));
    EXPECT_TRUE(data.records.value(goneUnknown).toMap().isEmpty());
    EXPECT_FALSE(data.records.contains(base + QStringLiteral("/dropped"))) << "a path no longer in the set";
}

} // namespace
