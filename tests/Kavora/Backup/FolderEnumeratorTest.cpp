// The background size of chosen folders leaves out what the backup leaves
// out: hidden entries when asked, and the paths the settings exclude, at
// whole path components only.
#include "Kavora/Backup/FolderEnumerator.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

void writeBytes(const QString &path, int size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
}

} // namespace

TEST(FolderEnumerator, SizesLeaveOutHiddenEntriesAndExcludedPaths)
{
    TempRoot root;
    const QString top = root.filePath(QStringLiteral("data"));
    writeBytes(top + QStringLiteral("/kept.txt"), 100);
    writeBytes(top + QStringLiteral("/.hidden"), 1);
    writeBytes(top + QStringLiteral("/Build/a.o"), 10);
    writeBytes(top + QStringLiteral("/Build/deep/b.o"), 20);
    writeBytes(top + QStringLiteral("/Builder/c.txt"), 1000);
    writeBytes(top + QStringLiteral("/notes.log"), 5);

    FolderEnumerator sizes;
    sizes.shouldEnumerateFolder(true);
    EXPECT_EQ(sizes.getFolderSize(top), 1136u);
    sizes.setSkipsHiddenEntries(true);
    EXPECT_EQ(sizes.getFolderSize(top), 1135u);
    sizes.setExcludedPaths({top + QStringLiteral("/Build"), top + QStringLiteral("/notes.log")});
    EXPECT_EQ(sizes.getFolderSize(top), 1100u) << "Builder is not below Build";
    EXPECT_EQ(sizes.getFolderSize(top + QStringLiteral("/Build")), 0u);
}
