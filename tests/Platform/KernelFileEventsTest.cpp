/*
 * Makes real file changes in a temporary folder and checks what the kernel event source reports
 * for them, once asking for fanotify and once for inotify. The fixture opens the source, a log
 * object runs it on a second thread and collects the events under a mutex, and the test thread
 * waits on that log for the events it expects. Filters and ignored folders are set before the log
 * starts the reader. Where a test must show that something was not reported, it makes a later
 * marker change and waits for that first, so the absence is not just a matter of timing.
 */
#include "Platform/KernelFileEvents.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <future>
#include <sys/wait.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

// Runs a source on a thread of its own and keeps what it reports.
class EventLog
{
public:
    EventLog(KernelFileEvents &events)
        : mEvents(events)
        , mReader([this] { mEvents.run([this](const KernelFileEvent &event) { add(event); }); })
    {
    }
    // stop() has to come before join(), because run() goes on until it is told to end. A reader
    // held in add() must have been released by then, as only release() ends that wait.
    ~EventLog()
    {
        mEvents.stop();
        mReader.join();
    }

    // Waits (at most 10 s) for an event that matches.
    bool waitFor(const std::function<bool(const KernelFileEvent &)> &match)
    {
        std::unique_lock lock(mMutex);
        // The whole list is searched before the first wait and after each wake-up, so an event
        // that arrived before the call counts too. False means that the time ran out.
        return mChanged.wait_for(lock, std::chrono::seconds(10), [&] {
            return std::any_of(mSeen.cbegin(), mSeen.cend(), match);
        });
    }
    // Returns a copy taken under the lock, so the caller can loop over it while the reader goes on
    // adding.
    QList<KernelFileEvent> seen()
    {
        std::lock_guard lock(mMutex);
        return mSeen;
    }
    // The reader stops after handing on the first event that matches, until
    // release(): what happens meanwhile waits in the kernel's queue.
    void holdAfter(std::function<bool(const KernelFileEvent &)> match)
    {
        std::lock_guard lock(mMutex);
        mHoldAfter = std::move(match);
    }
    bool waitUntilHeld()
    {
        std::unique_lock lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::seconds(10), [&] { return mHeld; });
    }
    // The condition is cleared along with the hold, otherwise the next matching event would stop
    // the reader again.
    void release()
    {
        std::lock_guard lock(mMutex);
        mHoldAfter = nullptr;
        mHeld = false;
        mChanged.notify_all();
    }

private:
    // Runs on the reader's thread, inside the source's callback, so waiting here keeps the source
    // from handing on further events. The event is stored and announced before the wait, and the
    // wait gives up the mutex, so waitFor(), seen() and waitUntilHeld() work while the reader is
    // held.
    void add(const KernelFileEvent &event)
    {
        std::unique_lock lock(mMutex);
        mSeen.append(event);
        mHeld = mHoldAfter && mHoldAfter(event);
        mChanged.notify_all();
        mChanged.wait(lock, [&] { return !mHeld; });
    }

    KernelFileEvents &mEvents;
    std::mutex mMutex;
    std::condition_variable mChanged;
    QList<KernelFileEvent> mSeen;
    std::function<bool(const KernelFileEvent &)> mHoldAfter;
    bool mHeld = false;
    // Declared last because members are initialised in this order: the thread may call add() at
    // once and needs the mutex, the list and the hold state ready.
    std::thread mReader;
};

QByteArray bytes(const QString &path)
{
    return QFile::encodeName(path);
}

// Appends, and makes the file if it is missing, so a first call on a path is a creation and a
// second one a change. The content reaches the kernel at the latest when the file object closes on
// return.
void write(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write(content);
}

// Another process makes the file: its events pass a filter of this one's.
void createFromChild(const QByteArray &path)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // Only open and _exit are called in the child: the parent may have a reader thread, and
        // after a fork other calls could hang on a lock that thread held. The path was encoded
        // before the fork for the same reason.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT, 0644);
        ::_exit(fd >= 0 ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace

// The parameter is true to ask for fanotify and false for inotify.
class KernelFileEventsTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(watched()));
        ASSERT_TRUE(QDir().mkpath(outside()));
        QString error;
        if (!events.open({watched()}, &error, GetParam()))
            GTEST_SKIP() << "the kernel refuses both sources: " << error.toStdString();
        // open() can succeed with another source than the one asked for; the fanotify expectations
        // would then be wrong, so the case is skipped.
        if (GetParam() && events.source() != KernelFileEvents::Source::Fanotify)
            GTEST_SKIP() << "fanotify is refused here (not root?): the inotify case covers the fallback";
    }

    QString watched() const { return dir.filePath(QStringLiteral("watched")); }
    // Not given to open(), but in the same temporary directory, so a plain rename can move files
    // between the two.
    QString outside() const { return dir.filePath(QStringLiteral("outside")); }

    QTemporaryDir dir;
    KernelFileEvents events;
};

TEST_P(KernelFileEventsTest, ReportsCreationChangeRenamesAndDeletionWithTheirPaths)
{
    EventLog log(events);
    const QString file = watched() + QStringLiteral("/a.txt");
    const QString renamed = watched() + QStringLiteral("/b.txt");
    const QString folder = watched() + QStringLiteral("/sub");
    const QString away = outside() + QStringLiteral("/b.txt");
    const QString incoming = outside() + QStringLiteral("/in.txt");
    write(file, "1");
    write(file, "2");
    ASSERT_TRUE(QDir().mkdir(folder));
    write(folder + QStringLiteral("/deep.txt"), "x");
    ASSERT_EQ(::rename(bytes(file).constData(), bytes(renamed).constData()), 0);
    ASSERT_EQ(::rename(bytes(renamed).constData(), bytes(away).constData()), 0);
    write(incoming, "i");
    ASSERT_EQ(::rename(bytes(incoming).constData(), bytes(watched() + QStringLiteral("/in.txt")).constData()), 0);
    ASSERT_TRUE(QFile::remove(watched() + QStringLiteral("/in.txt")));

    using K = KernelFileEvent;
    // An empty path here demands an empty path in the event. The file moved in, for example, has
    // both paths with fanotify, but with inotify an empty path1 and only its new name in path2.
    const struct
    {
        int kind;
        QString path1;
        QString path2;
        bool folder;
    } expected[] = {
        {K::Created, file, {}, false},
        {K::Modified, file, {}, false},
        {K::FolderCreated, folder, {}, true},
        {K::Created, folder + QStringLiteral("/deep.txt"), {}, false}, // a new folder is watched at once
        {K::Renamed, file, renamed, false},
        {K::Renamed, renamed, GetParam() ? away : QString(), false}, // inotify cannot see where it went
        {K::Renamed, GetParam() ? incoming : QString(), watched() + QStringLiteral("/in.txt"), false},
        {K::Deleted, watched() + QStringLiteral("/in.txt"), {}, false},
    };
    for (const auto &entry : expected) {
        // Each entry is looked for in the whole log, so the table checks that the events came, not
        // their order.
        EXPECT_TRUE(log.waitFor([&](const KernelFileEvent &event) {
            return event.kind == entry.kind && event.path1 == bytes(entry.path1) && event.path2 == bytes(entry.path2)
                   && event.isFolder == entry.folder;
        })) << "kind " << entry.kind << " " << entry.path1.toStdString() << " -> " << entry.path2.toStdString();
    }
    if (GetParam()) {
        for (const KernelFileEvent &event : log.seen())
            if (event.path1 == bytes(file))
                EXPECT_EQ(event.pid, ::getpid()) << "fanotify names the writer";
    }
}

TEST_P(KernelFileEventsTest, AFolderRenamedInsideKeepsReportingUnderItsNewName)
{
    EventLog log(events);
    const QString before = watched() + QStringLiteral("/old");
    const QString after = watched() + QStringLiteral("/new");
    ASSERT_TRUE(QDir().mkpath(before + QStringLiteral("/inner")));
    // The kernel folds a change into an older unread change of the same
    // entry, which can sit before the folder's rename in the queue: the
    // reader waits here so that the change after the rename is folded so.
    log.holdAfter([&](const KernelFileEvent &event) { return event.path1 == bytes(before + "/inner/f"); });
    write(before + QStringLiteral("/inner/f"), "1");
    ASSERT_TRUE(log.waitUntilHeld());
    // Made while the reader is held, this is the unread change under the old name that the write
    // after the rename can be folded into.
    write(before + QStringLiteral("/inner/f"), "1");
    ASSERT_EQ(::rename(bytes(before).constData(), bytes(after).constData()), 0);
    write(after + QStringLiteral("/inner/f"), "2");
    log.release();
    EXPECT_TRUE(log.waitFor([&](const KernelFileEvent &event) {
        return event.kind == KernelFileEvent::Renamed && event.isFolder && event.path1 == bytes(before)
               && event.path2 == bytes(after);
    }));
    // The last write must be reported under the new name, even if its event was read from the
    // queue ahead of the rename.
    EXPECT_TRUE(log.waitFor([&](const KernelFileEvent &event) {
        return event.kind == KernelFileEvent::Modified && event.path1 == bytes(after + "/inner/f");
    }));
}

TEST_P(KernelFileEventsTest, EventsOfIgnoredProcessesAreDroppedBeforeLookUp)
{
    if (!GetParam())
        GTEST_SKIP() << "inotify does not tell the writer";
    events.setProcessFilter([](pid_t pid) { return pid == ::getpid(); });
    EventLog log(events);
    write(watched() + QStringLiteral("/mine"), "1");
    // A child writes the marker: only its events come through.
    const QByteArray marker = bytes(watched() + QStringLiteral("/theirs"));
    createFromChild(marker);
    ASSERT_TRUE(log.waitFor([&](const KernelFileEvent &event) { return event.path1 == marker; }));
    // The filtered file was written before the marker, so with the marker in the log its events
    // would be there as well.
    for (const KernelFileEvent &event : log.seen())
        EXPECT_NE(event.path1, bytes(watched() + QStringLiteral("/mine")));
}

TEST_P(KernelFileEventsTest, AnIgnoredFolderGivesNoEventsWhileItsNeighboursDo)
{
    // The ignored folder lies inside the watched one, as the daemon's data
    // folder lies inside a backup set of the whole disk.
    const QString own = watched() + QStringLiteral("/own");
    ASSERT_TRUE(QDir().mkpath(own + QStringLiteral("/deep")));
    // SetUp() has already opened the source without ignored folders, so it is opened again with
    // the list in place.
    events.setIgnoredFolders({own});
    ASSERT_TRUE(events.open({watched()}, nullptr, GetParam()));
    EventLog log(events);
    write(own + QStringLiteral("/db"), "1");
    write(own + QStringLiteral("/deep/log"), "1");
    ASSERT_TRUE(QDir().mkdir(own + QStringLiteral("/new")));
    write(own + QStringLiteral("/new/db"), "1");
    ASSERT_EQ(::rename(bytes(own + "/db").constData(), bytes(own + "/db2").constData()), 0);
    write(watched() + QStringLiteral("/user.txt"), "1");
    // Moved out to a watched folder: the arrival is a change to back up.
    ASSERT_EQ(::rename(bytes(own + "/db2").constData(), bytes(watched() + "/out").constData()), 0);
    write(watched() + QStringLiteral("/last"), "1");

    ASSERT_TRUE(log.waitFor([&](const KernelFileEvent &event) { return event.path1 == bytes(watched() + "/last"); }));
    EXPECT_TRUE(log.waitFor([&](const KernelFileEvent &event) { return event.path1 == bytes(watched() + "/user.txt"); }));
    EXPECT_TRUE(log.waitFor([&](const KernelFileEvent &event) {
        return event.kind == KernelFileEvent::Renamed && event.path2 == bytes(watched() + "/out");
    }));
    for (const KernelFileEvent &event : log.seen()) {
        // A fanotify mark covers the whole file system: other programs' changes come too.
        if (!event.path1.startsWith(bytes(own)) && !event.path2.startsWith(bytes(own)))
            continue;
        // One event may name the ignored folder: the rename from own/db2 to watched/out. The
        // rename from own/db to own/db2 would fail here, since its path2 is not watched/out.
        if (event.kind != KernelFileEvent::Renamed)
            EXPECT_FALSE(event.path1.startsWith(bytes(own))) << event.kind << " " << event.path1.constData();
        else
            EXPECT_EQ(event.path2, bytes(watched() + "/out")) << event.path1.constData();
    }
}

// The kernel itself queues nothing for an ignored folder's entries, also in
// a folder made there after the start: the process filter, which sees every
// event read, sees none of this process's writes there.
TEST_P(KernelFileEventsTest, TheKernelQueuesNothingForAnIgnoredFolder)
{
    if (!GetParam())
        GTEST_SKIP() << "inotify does not watch an ignored folder at all";
    const QString own = watched() + QStringLiteral("/own");
    ASSERT_TRUE(QDir().mkpath(own + QStringLiteral("/deep")));
    // Atomic, because the filter counts on the reader's thread while the test compares on its own.
    std::atomic<int> ownEventsRead{0};
    events.setProcessFilter([&](pid_t pid) {
        if (pid != ::getpid())
            return false;
        // Counted and then dropped, so this process's events show up in the number but not in the
        // log.
        ++ownEventsRead;
        return true;
    });
    events.setIgnoredFolders({own});
    ASSERT_TRUE(events.open({watched()}, nullptr, true));
    EventLog log(events);
    // Markers from a child: once one is read, all that came before it is.
    auto readUpTo = [&](const char *name) {
        // The marker comes from the child's pid, so it passes the filter and leaves the count
        // alone.
        const QByteArray marker = bytes(watched() + QLatin1Char('/') + QLatin1String(name));
        createFromChild(marker);
        return log.waitFor([&](const KernelFileEvent &event) { return event.path1 == marker; });
    };
    write(own + QStringLiteral("/db"), "1");
    write(own + QStringLiteral("/deep/log"), "1");
    ASSERT_TRUE(readUpTo("first"));
    EXPECT_EQ(ownEventsRead, 0) << "writes in the ignored tree were queued";

    ASSERT_TRUE(QDir().mkdir(own + QStringLiteral("/new")));
    ASSERT_TRUE(readUpTo("second"));
    EXPECT_EQ(ownEventsRead, 1) << "the new folder itself comes through, to be marked";
    // The count stands at 1 from making the folder, and neither of these two writes may raise it.
    write(own + QStringLiteral("/new/db"), "1");
    write(own + QStringLiteral("/db"), "2");
    ASSERT_TRUE(readUpTo("third"));
    EXPECT_EQ(ownEventsRead, 1) << "writes in a folder made after the start were queued";

    // The counter-check: without it, a filter that was hardly called would also satisfy the low
    // counts above.
    write(watched() + QStringLiteral("/user.txt"), "1");
    ASSERT_TRUE(readUpTo("fourth"));
    EXPECT_GT(ownEventsRead, 1) << "a watched folder's writes must still be queued";
}

TEST_P(KernelFileEventsTest, StopEndsTheReaderWithoutAnEvent)
{
    // The task has a thread of its own, so stop() may come before or after run() has begun, and
    // the reader must end in both orders.
    auto reader = std::async(std::launch::async, [&] { events.run([](const KernelFileEvent &) {}); });
    events.stop();
    EXPECT_EQ(reader.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "stop must not wait for the next event";
}

INSTANTIATE_TEST_SUITE_P(Sources, KernelFileEventsTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             // Becomes the end of the test's name, as in
                             // Sources/KernelFileEventsTest.StopEndsTheReaderWithoutAnEvent/Fanotify.
                             return info.param ? std::string("Fanotify") : std::string("Inotify");
                         });
