#include "FolderWriteWatch.h"
#include "SpinUntil.h"
#include "TempRoot.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// Descriptors of this process that are inotify instances.
int openWatchDescriptors()
{
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &name : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const QByteArray path = QFile::encodeName(fds.filePath(name));
        if (::readlink(path.constData(), target, sizeof target - 1) > 0 && QByteArray(target) == "anon_inode:inotify")
            ++count;
    }
    return count;
}

} // namespace

TEST(FolderWriteWatch, FileWrittenInTheFolderIsReportedOnTheWatchingThread)
{
    TempRoot root;
    int reports = 0;
    const FolderWriteWatch watch(root.path(), [&reports] { ++reports; });
    ASSERT_TRUE(watch.isWatching());
    root.writeFile(QStringLiteral("out.txt"), "line\n");
    EXPECT_TRUE(spinUntil([&] { return reports > 0; }, 5000));
}

TEST(FolderWriteWatch, MissingFolderIsNotWatched)
{
    TempRoot root;
    const FolderWriteWatch watch(root.filePath(QStringLiteral("gone")), [] {});
    EXPECT_FALSE(watch.isWatching());
}

TEST(FolderWriteWatch, DestroyedWatchesGiveTheirDescriptorsBack)
{
    TempRoot root;
    const int before = openWatchDescriptors();
    {
        std::vector<std::unique_ptr<FolderWriteWatch>> watches;
        for (int i = 0; i < 20; ++i)
            watches.push_back(std::make_unique<FolderWriteWatch>(root.path(), [] {}));
        ASSERT_EQ(openWatchDescriptors(), before + 20);
    }
    // Closed off this thread, but closed.
    EXPECT_TRUE(spinUntil([&] { return openWatchDescriptors() == before; }, 5000));
}
