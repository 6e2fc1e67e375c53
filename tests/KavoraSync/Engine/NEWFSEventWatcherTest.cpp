// The sync folder watcher reports what happens below the folder, renames as
// pairs, and folders made after it started.
#include "KavoraSync/Engine/NEWFSEventWatcher.h"
#include "tests/Support/SpinUntil.h"
#include "tests/Support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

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

    // A new file is told as created, or changed once written.
    bool hasNewFile(const QString &path)
    {
        return has(NEWFSEventWatcher::Kind::Created, path) || has(NEWFSEventWatcher::Kind::Changed, path);
    }
    qsizetype countFor(const QString &path)
    {
        QMutexLocker lock(&mLock);
        return std::count_if(mEvents.cbegin(), mEvents.cend(),
                             [&](const NEWFSEventWatcher::Event &event) { return event.path == path; });
    }

    bool hasBelow(const QString &folder)
    {
        QMutexLocker lock(&mLock);
        return std::any_of(mEvents.cbegin(), mEvents.cend(), [&](const NEWFSEventWatcher::Event &event) {
            return event.path.startsWith(folder + QLatin1Char('/')) || event.newPath.startsWith(folder + QLatin1Char('/'));
        });
    }

private:
    QMutex mLock;
    QList<NEWFSEventWatcher::Event> mEvents;
};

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
    TestFiles::write(folder + QStringLiteral("/a.txt"), "a");
    ASSERT_TRUE(spinUntil([&] { return recorder.hasNewFile(folder + QStringLiteral("/a.txt")); }));

    ASSERT_TRUE(QFile::rename(folder + QStringLiteral("/a.txt"), root.filePath(QStringLiteral("b é.txt"))));
    EXPECT_TRUE(spinUntil([&] {
        return recorder.has(Kind::Renamed, folder + QStringLiteral("/a.txt"), root.filePath(QStringLiteral("b é.txt")));
    }));
    ASSERT_TRUE(QFile::remove(root.filePath(QStringLiteral("b é.txt"))));
    EXPECT_TRUE(spinUntil([&] { return recorder.has(Kind::Deleted, root.filePath(QStringLiteral("b é.txt"))); }));

    // Moved out of the watched folder: a deletion.
    QTemporaryDir outside;
    TestFiles::write(root.filePath(QStringLiteral("c.txt")), "c");
    ASSERT_TRUE(QFile::rename(root.filePath(QStringLiteral("c.txt")), outside.filePath(QStringLiteral("c.txt"))));
    EXPECT_TRUE(spinUntil([&] { return recorder.has(Kind::Deleted, root.filePath(QStringLiteral("c.txt"))); }));
    watcher.stopWatching();
}

// A folder moved out of the sync folder is a deletion, and then no part of
// it: what the user does in it later (a new file, an edit, a rename) is not
// reported under its old path, where the engine would take it for a change
// of the sync folder.
TEST(NEWFSEventWatcherTest, AFolderMovedOutIsNoLongerReportedUnderItsOldPath)
{
    QTemporaryDir root;
    QTemporaryDir outside;
    const QString docs = root.filePath(QStringLiteral("Docs"));
    ASSERT_TRUE(QDir().mkpath(docs + QStringLiteral("/Sub")));
    TestFiles::write(docs + QStringLiteral("/Sub/a.txt"), "a");
    Recorder recorder;
    NEWFSEventWatcher watcher([&recorder](const NEWFSEventWatcher::Event &event) { recorder.add(event); });
    ASSERT_TRUE(watcher.startWatching(root.path()));
    using Kind = NEWFSEventWatcher::Kind;

    const QString moved = outside.filePath(QStringLiteral("Docs"));
    ASSERT_TRUE(QFile::rename(docs, moved));
    ASSERT_TRUE(spinUntil([&] { return recorder.has(Kind::Deleted, docs); }));
    TestFiles::write(moved + QStringLiteral("/Sub/new.txt"), "new");
    TestFiles::write(moved + QStringLiteral("/Sub/a.txt"), "edited");
    ASSERT_TRUE(QFile::rename(moved + QStringLiteral("/Sub/a.txt"), moved + QStringLiteral("/b.txt")));
    // The kernel reports in order: once this is heard, the above would be too.
    TestFiles::write(root.filePath(QStringLiteral("marker.txt")), "m");
    ASSERT_TRUE(spinUntil([&] { return recorder.hasNewFile(root.filePath(QStringLiteral("marker.txt"))); }));
    EXPECT_FALSE(recorder.hasBelow(docs));
    watcher.stopWatching();
}

// Whether an inotify instance of this process watches the folder's inode
// (the kernel lists each watch under the instance's descriptor).
bool inotifyWatches(const QString &folder)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    const QString wanted = QStringLiteral(" ino:%1 ").arg(quint64(info.st_ino), 0, 16);
    for (const QString &fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[256] = {};
        const QByteArray link = QFile::encodeName(QStringLiteral("/proc/self/fd/") + fd);
        if (::readlink(link.constData(), target, sizeof target - 1) <= 0 || !QByteArray(target).contains("inotify"))
            continue;
        QFile details(QStringLiteral("/proc/self/fdinfo/") + fd);
        if (details.open(QIODevice::ReadOnly) && QString::fromLatin1(details.readAll()).contains(wanted))
            return true;
    }
    return false;
}

// Holds the owner's hand on the first event until released.
class Gate
{
public:
    void waitOpen()
    {
        std::unique_lock lock(mLock);
        mWake.wait(lock, [this] { return mOpen; });
    }
    void open()
    {
        {
            std::lock_guard lock(mLock);
            mOpen = true;
        }
        mWake.notify_all();
    }
    ~Gate() { open(); }

private:
    std::mutex mLock;
    std::condition_variable mWake;
    bool mOpen = false;
};

// Declared after the watcher: the gate opens before the watcher stops.
struct GateOpener
{
    Gate &gate;
    ~GateOpener() { gate.open(); }
};

TEST(NEWFSEventWatcherTest, ABusyOwnerDoesNotHoldUpWatchingNewFolders)
{
    QTemporaryDir root;
    Recorder recorder;
    std::atomic<bool> first{true};
    std::atomic<bool> holding{false};
    Gate gate;
    NEWFSEventWatcher watcher([&](const NEWFSEventWatcher::Event &event) {
        if (first.exchange(false)) {
            holding = true;
            gate.waitOpen();
        }
        recorder.add(event);
    });
    const GateOpener opener{gate};
    ASSERT_TRUE(watcher.startWatching(root.path()));
    using Kind = NEWFSEventWatcher::Kind;

    TestFiles::write(root.filePath(QStringLiteral("first.txt")), "1");
    ASSERT_TRUE(spinUntil([&] { return holding.load(); }));
    // While the owner is busy, a folder appears and a file in it is renamed.
    const QString folder = root.filePath(QStringLiteral("fresh"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(spinUntil([&] { return inotifyWatches(folder); }));
    TestFiles::write(folder + QStringLiteral("/a.txt"), "a");
    ASSERT_TRUE(QFile::rename(folder + QStringLiteral("/a.txt"), folder + QStringLiteral("/b.txt")));
    // A folder the owner makes and hands over is watched before the call returns.
    const QString made = root.filePath(QStringLiteral("made/deeper"));
    ASSERT_TRUE(QDir().mkpath(made));
    watcher.watchTree(root.filePath(QStringLiteral("made")));
    EXPECT_TRUE(inotifyWatches(made));
    TestFiles::write(made + QStringLiteral("/c.txt"), "c");
    ASSERT_TRUE(QFile::rename(made + QStringLiteral("/c.txt"), folder + QStringLiteral("/c.txt")));

    gate.open();
    EXPECT_TRUE(spinUntil([&] {
        return recorder.has(Kind::Renamed, folder + QStringLiteral("/a.txt"), folder + QStringLiteral("/b.txt"));
    }));
    EXPECT_TRUE(spinUntil([&] {
        return recorder.has(Kind::Renamed, made + QStringLiteral("/c.txt"), folder + QStringLiteral("/c.txt"));
    }));
    EXPECT_TRUE(recorder.hasNewFile(root.filePath(QStringLiteral("first.txt"))));
}

TEST(NEWFSEventWatcherTest, EventsQueuedTogetherAreHandedOverInOneRunOfTheOwnersScope)
{
    QTemporaryDir root;
    Recorder recorder;
    Gate gate;
    std::atomic<bool> holding{false};
    std::atomic<int> runs{0};
    std::atomic<bool> inRun{false};
    std::atomic<int> outsideRun{0};
    NEWFSEventWatcher watcher(
        [&](const NEWFSEventWatcher::Event &event) {
            if (!inRun)
                ++outsideRun;
            if (!holding.exchange(true))
                gate.waitOpen();
            recorder.add(event);
        },
        [&](const std::function<void()> &handOver) {
            ++runs;
            inRun = true;
            handOver();
            inRun = false;
        });
    const GateOpener opener{gate};
    ASSERT_TRUE(watcher.startWatching(root.path()));
    using Kind = NEWFSEventWatcher::Kind;

    TestFiles::write(root.filePath(QStringLiteral("first.txt")), "1");
    ASSERT_TRUE(spinUntil([&] { return holding.load(); }));
    // While the owner is busy with the first run, many more queue up.
    for (int i = 0; i < 50; ++i)
        TestFiles::write(root.filePath(QStringLiteral("f%1.txt").arg(i)), "x");
    ASSERT_TRUE(QFile::remove(root.filePath(QStringLiteral("f49.txt"))));
    gate.open();
    EXPECT_TRUE(spinUntil([&] { return recorder.has(Kind::Deleted, root.filePath(QStringLiteral("f49.txt"))); }));
    EXPECT_TRUE(recorder.hasNewFile(root.filePath(QStringLiteral("f0.txt"))));
    EXPECT_EQ(outsideRun.load(), 0);
    // The first run, then what waited behind it together: not a run (and a
    // scope) per event.
    EXPECT_GE(runs.load(), 2);
    EXPECT_LT(runs.load(), 10);
}

// A watcher whose owner holds on to its first event until the gate opens:
// what happens meanwhile waits in the watcher's queue. The opener is the
// last member, so the gate opens before the watcher stops.
class OwnerHeldAtFirstEvent : public ::testing::Test
{
protected:
    QTemporaryDir root;
    Recorder recorder;
    Gate gate;
    std::atomic<bool> holding{false};
    NEWFSEventWatcher watcher{[this](const NEWFSEventWatcher::Event &event) {
        if (!holding.exchange(true))
            gate.waitOpen();
        recorder.add(event);
    }};
    const GateOpener opener{gate};
};

// A new file raises its creation and, once written, its close: while the
// creation waits for the owner, the changes after it are not told again (the
// owner finds the file as it is when it takes the creation). A change that
// comes once the owner took the file's events is told; so is one of a path
// that something else happened to in between.
TEST_F(OwnerHeldAtFirstEvent, AChangeOfAFileWhoseNoticeStillWaitsIsNotToldAgain)
{
    ASSERT_TRUE(watcher.startWatching(root.path()));
    using Kind = NEWFSEventWatcher::Kind;
    const auto append = [](const QString &path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("+");
    };

    TestFiles::write(root.filePath(QStringLiteral("first.txt")), "1");
    ASSERT_TRUE(spinUntil([&] { return holding.load(); }));
    const QString a = root.filePath(QStringLiteral("a.txt"));
    TestFiles::write(a, "a");
    append(a);
    append(a);
    const QString b = root.filePath(QStringLiteral("b.txt"));
    const QString c = root.filePath(QStringLiteral("c.txt"));
    TestFiles::write(b, "b");
    ASSERT_TRUE(QFile::rename(b, c));
    append(c);
    const QString d = root.filePath(QStringLiteral("d.txt"));
    TestFiles::write(d, "d");
    ASSERT_TRUE(QFile::remove(d));
    TestFiles::write(d, "d again");
    // All of it waits in the queue before the owner takes it: a notice the
    // reading thread queued only after the owner's next take is told anew.
    ASSERT_TRUE(spinUntil([&] { return watcher.hasQueuedAllTold(); }));

    gate.open();
    ASSERT_TRUE(spinUntil([&] { return recorder.has(Kind::Changed, c) && watcher.isCaughtUp(); }));
    EXPECT_EQ(recorder.countFor(a), 1);
    EXPECT_TRUE(recorder.has(Kind::Created, a));
    EXPECT_TRUE(recorder.has(Kind::Renamed, b, c));
    EXPECT_TRUE(recorder.has(Kind::Deleted, d));
    EXPECT_EQ(recorder.countFor(d), 3);

    append(a);
    EXPECT_TRUE(spinUntil([&] { return recorder.has(Kind::Changed, a); }));
}

// Caught up means the owner holds every notice told before the ask: a
// deletion made while the owner was busy is known to it by then.
TEST_F(OwnerHeldAtFirstEvent, IsCaughtUpOnlyOnceTheOwnerTookEveryNoticeToldBeforeTheAsk)
{
    ASSERT_TRUE(watcher.startWatching(root.path()));
    EXPECT_TRUE(watcher.isCaughtUp());
    using Kind = NEWFSEventWatcher::Kind;

    TestFiles::write(root.filePath(QStringLiteral("first.txt")), "1");
    ASSERT_TRUE(spinUntil([&] { return holding.load(); }));
    for (int i = 0; i < 200; ++i)
        TestFiles::write(root.filePath(QStringLiteral("f%1.txt").arg(i)), "x");
    ASSERT_TRUE(QFile::remove(root.filePath(QStringLiteral("f199.txt"))));
    EXPECT_FALSE(watcher.isCaughtUp());
    EXPECT_FALSE(recorder.has(Kind::Deleted, root.filePath(QStringLiteral("f199.txt"))));

    gate.open();
    ASSERT_TRUE(spinUntil([&] { return watcher.isCaughtUp(); }));
    EXPECT_TRUE(recorder.has(Kind::Deleted, root.filePath(QStringLiteral("f199.txt"))));
}

} // namespace
