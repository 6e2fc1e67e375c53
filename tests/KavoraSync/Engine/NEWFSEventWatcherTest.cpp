// The sync folder watcher reports what happens below the folder, renames as
// pairs, and folders made after it started.
#include "NEWFSEventWatcher.h"
#include "SpinUntil.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class Recorder
{
public:
    void add(const NEWFSEventWatcher::Event &event)
    {
        QMutexLocker lock(&mLock);
        mEvents.append(event);
    }
    bool has(NEWFSEventWatcher::Kind kind, const QString &path, const QString &newPath = QString())
    {
        QMutexLocker lock(&mLock);
        return std::any_of(mEvents.cbegin(), mEvents.cend(), [&](const NEWFSEventWatcher::Event &event) {
            return event.kind == kind && event.path == path && event.newPath == newPath;
        });
    }

private:
    QMutex mLock;
    QList<NEWFSEventWatcher::Event> mEvents;
};

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

TEST(NEWFSEventWatcherTest, ReportsChangesRenamesAndDeletionsBelowTheFolder)
{
    QTemporaryDir root;
    Recorder recorder;
    NEWFSEventWatcher watcher([&recorder](const NEWFSEventWatcher::Event &event) { recorder.add(event); });
    ASSERT_TRUE(watcher.startWatching(root.path()));
    using Kind = NEWFSEventWatcher::Kind;

    const QString folder = root.filePath(QStringLiteral("new folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(spinUntil([&] { return recorder.has(Kind::Created, folder); }));
    // A file in the folder made after the start is seen too.
    writeFile(folder + QStringLiteral("/a.txt"), "a");
    ASSERT_TRUE(spinUntil([&] { return recorder.has(Kind::Changed, folder + QStringLiteral("/a.txt")); }));

    ASSERT_TRUE(QFile::rename(folder + QStringLiteral("/a.txt"), root.filePath(QStringLiteral("b é.txt"))));
    EXPECT_TRUE(spinUntil([&] {
        return recorder.has(Kind::Renamed, folder + QStringLiteral("/a.txt"), root.filePath(QStringLiteral("b é.txt")));
    }));
    ASSERT_TRUE(QFile::remove(root.filePath(QStringLiteral("b é.txt"))));
    EXPECT_TRUE(spinUntil([&] { return recorder.has(Kind::Deleted, root.filePath(QStringLiteral("b é.txt"))); }));

    // Moved out of the watched folder: a deletion.
    QTemporaryDir outside;
    writeFile(root.filePath(QStringLiteral("c.txt")), "c");
    ASSERT_TRUE(QFile::rename(root.filePath(QStringLiteral("c.txt")), outside.filePath(QStringLiteral("c.txt"))));
    EXPECT_TRUE(spinUntil([&] { return recorder.has(Kind::Deleted, root.filePath(QStringLiteral("c.txt"))); }));
    watcher.stopWatching();
}

} // namespace
