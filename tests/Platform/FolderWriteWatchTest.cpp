#include "Platform/FolderWriteWatch.h"
#include "tests/Support/SpinUntil.h"
#include "tests/Support/TempRoot.h"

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
    const FolderWriteWatch watch(root.path(), QStringLiteral("out.txt"), [&reports] { ++reports; });
    ASSERT_TRUE(watch.isWatching());
    root.writeFile(QStringLiteral("out.txt"), "line\n");
    EXPECT_TRUE(spinUntil([&] { return reports > 0; }, 5000));
}

// The file is watched from the moment it exists: created before the watch,
// or after it, its later writes are reported too.
TEST(FolderWriteWatch, WritesAfterTheFileAppearsAreReported)
{
    for (const bool existsFirst : {true, false}) {
        SCOPED_TRACE(existsFirst ? "file made before the watch" : "file made after the watch");
        TempRoot root;
        if (existsFirst)
            root.writeFile(QStringLiteral("out.txt"), "");
        int reports = 0;
        const FolderWriteWatch watch(root.path(), QStringLiteral("out.txt"), [&reports] { ++reports; });
        QFile file(root.filePath(QStringLiteral("out.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered));
        ASSERT_TRUE(spinUntil([&] { return reports > 0 || existsFirst; }, 5000));
        for (int line = 0; line < 3; ++line) {
            const int before = reports;
            ASSERT_EQ(file.write("line\n"), 5);
            EXPECT_TRUE(spinUntil([&] { return reports > before; }, 5000)) << "write " << line;
        }
    }
}

// Two engines, the lists and the argument files share one folder: a reader
// woken by the others' writes takes a processor from the tool for nothing.
TEST(FolderWriteWatch, OtherFilesOfTheFolderAreNotReported)
{
    TempRoot root;
    root.writeFile(QStringLiteral("out.txt"), "");
    int reports = 0;
    const FolderWriteWatch watch(root.path(), QStringLiteral("out.txt"), [&reports] { ++reports; });
    QFile other(root.filePath(QStringLiteral("OutData_2.txt")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    ASSERT_EQ(other.write("line\n"), 5);
    other.close();
    root.writeFile(QStringLiteral("File_3"), "list\n");
    // The kernel queued the events at the writes; one turn of the loop
    // takes them.
    spinUntil([] { return false; }, 200);
    EXPECT_EQ(reports, 0);
    root.writeFile(QStringLiteral("out.txt"), "line\n");
    EXPECT_TRUE(spinUntil([&] { return reports > 0; }, 5000));
}

TEST(FolderWriteWatch, MissingFolderIsNotWatched)
{
    TempRoot root;
    const FolderWriteWatch watch(root.filePath(QStringLiteral("gone")), QStringLiteral("out.txt"), [] {});
    EXPECT_FALSE(watch.isWatching());
}

TEST(FolderWriteWatch, DestroyedWatchesGiveTheirDescriptorsBack)
{
    TempRoot root;
    const int before = openWatchDescriptors();
    {
        std::vector<std::unique_ptr<FolderWriteWatch>> watches;
        for (int i = 0; i < 20; ++i)
            watches.push_back(std::make_unique<FolderWriteWatch>(root.path(), QStringLiteral("out.txt"), [] {}));
        ASSERT_EQ(openWatchDescriptors(), before + 20);
    }
    // Closed off this thread, but closed.
    EXPECT_TRUE(spinUntil([&] { return openWatchDescriptors() == before; }, 5000));
}
