// The change capture of continuous backup without the daemon: the folder
// test, the watcher's classification over a real kernel source, the change
// records of the watch lists and the collecting controller's rules.
#include "KavoraDaemon/Enumeration/CDPController.h"
#include "Platform/ChildProcess.h"
#include "KavoraDaemon/Enumeration/DataFilter.h"
#include "KavoraDaemon/Enumeration/FSWatcher.h"
#include "KavoraDaemon/CoreOperation/KavoraBandwidthThrottle.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "KavoraDaemon/Enumeration/KavoraStovaCDPBackupController.h"
#include "Platform/PropertyList.h"
#include "tests/Support/TempRoot.h"
#include "tests/Support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Puts one path through a fresh filter that holds nothing but the watch list, so the answer
// depends on that list alone: 1 lets the change through, -1 drops it. The length is passed beside
// the pointer, which also lets the empty path be asked about.
int folderTest(const QStringList &folders, const QByteArray &path)
{
    DataFilter filter;
    filter.SetFolderWatchList(folders);
    FileRef file;
    file.File(path.constData(), int(path.size()));
    return filter.FileChangeEvent(file, 0);
}

// The watch runs on a thread of its own while the test waits on another, so one mutex guards both
// the list and the open flag, and each change to either wakes the waiters. Nothing is ever taken
// out of the list: a test can look for a change long after it came.
class RecordingWatcherDelegate : public FSWatcherDelegate
{
public:
    void eventOccured(const FSData &data) override
    {
        std::lock_guard lock(mMutex);
        mSeen.append(data);
        mChanged.notify_all();
    }
    // Which source was opened does not matter here, only that one was. Tests wait for this before
    // they touch a file, because inotify does not report what happened before its watch was set.
    void watchingWith(KernelFileEvents::Source) override
    {
        std::lock_guard lock(mMutex);
        mOpen = true;
        mChanged.notify_all();
    }
    // The condition is checked before sleeping, so a watch that opened earlier is seen at once.
    // False means that ten seconds went by without one.
    bool waitUntilWatching()
    {
        std::unique_lock lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::seconds(10), [&] { return mOpen; });
    }
    // Searches everything recorded so far and again after each new change, so the order of the
    // calls need not follow the order of the changes. The match runs with the mutex held and must
    // not call seen(), which would lock it a second time. Each call has ten seconds of its own.
    bool waitFor(const std::function<bool(const FSData &)> &match)
    {
        std::unique_lock lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return std::any_of(mSeen.cbegin(), mSeen.cend(), match); });
    }
    // Hands out a copy, so that a test can walk through it while the watcher may still be
    // appending.
    QList<FSData> seen()
    {
        std::lock_guard lock(mMutex);
        return mSeen;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    QList<FSData> mSeen;
    bool mOpen = false;
};

// Watches on a thread of its own until it goes.
class WatchingThread
{
public:
    // A thread is forced with std::launch::async: a deferred call would run only when its result
    // is asked for, and the test would wait in vain for the watch to open. The future keeps the
    // answer of startMonitoring() for stop().
    explicit WatchingThread(FSWatcher &watcher)
        : mWatcher(watcher)
        , mResult(std::async(std::launch::async, [&watcher] { return watcher.startMonitoring(); }))
    {
    }
    // The stop has to come before the wait, which otherwise lasts as long as the watch does. After
    // a successful stop() the future is empty and there is nothing left to wait for. As a local of
    // the test, this object goes before the fixture's watcher and delegate, which the thread uses.
    ~WatchingThread()
    {
        mWatcher.stopMonitoring();
        if (mResult.valid())
            mResult.wait();
    }
    // Stops and tells whether the watch ended at once and had been open.
    bool stop()
    {
        mWatcher.stopMonitoring();
        // The result is taken only when it is ready, so a watch that does not end gives false
        // after five seconds and no endless wait here. Taking it empties the future, so a test may
        // call this once only.
        return mResult.wait_for(std::chrono::seconds(5)) == std::future_status::ready && mResult.get();
    }

private:
    FSWatcher &mWatcher;
    std::future<bool> mResult;
};

// Stands in for the daemon behind the controller: two fields are the answers it gives, and the
// others note what the controller asked for. It can be assigned as a whole, which resets it while
// the controller's pointer to it stays good.
class FakeDaemon : public KavoraStovaCDPBackupControllerDelegate
{
public:
    int typeOfUser(const QString &) override { return accountType; }
    bool isBackupRunning(const QString &, const QString &, bool) override { return backupRunning; }
    void startCDPBackupOperationWithDetails(const QVariantMap &details) override { starts.append(details); }
    void updateCDPForDedupAccount(const QVariantMap &record, const QString &, const QString &) override
    {
        records.append(record);
    }
    void replayChangeJournal(const QString &, const QString &) override { ++replays; }
    void initiateCDPTimerBackup(const QString &, const QString &) override { ++timerBackups; }
    // Counted when the backup starts after it.
    void runChecksumPassForMergedChanges(const QString &, const QString &) override { passesBefore.append(starts.size()); }

    // The tests use 0, 1 and 2. With 1 and 2 the change records are expected at
    // updateCDPForDedupAccount; with 0 and 2 the controller collects changed paths for the
    // backup's request. Set it before the controller is initialized.
    int accountType = 0;
    bool backupRunning = false;
    QList<QVariantMap> starts;
    QList<QVariantMap> records;
    int replays = 0;
    int timerBackups = 0;
    QList<qsizetype> passesBefore; // for each pass, the backups started before it
};

} // namespace

TEST(ContinuousBackupFolderTest, APathIsWatchedWhenItIsOrLiesBelowAWatchedEntryWithItsExactSpelling)
{
    // One entry ends in a slash and one does not, and neither form may matter: "/w/Docs" itself
    // passes as well as what lies below it. "/w/Docs2/x" begins with the same characters but goes
    // on with a "2" where a slash or the end must stand, so it is dropped, as "/w/file.txt.bak"
    // is.
    const QStringList folders{QStringLiteral("/w/Docs/"), QStringLiteral("/w/file.txt")};
    const struct
    {
        const char *path;
        int expected;
    } cases[] = {
        {"/w/Docs", 1},          {"/w/Docs/", 1},     {"/w/Docs/a/b.txt", 1}, {"/w/Docs2/x", -1},
        {"/w/docs/x", -1},       {"/w/file.txt", 1},  {"/w/file.txt.bak", -1}, {"/w", -1},
        {"/w/Doc", -1},          {"", -1},
    };
    for (const auto &entry : cases)
        EXPECT_EQ(folderTest(folders, entry.path), entry.expected) << entry.path;
    // The root is the one entry that already ends where its children's names begin: no further
    // slash follows it in "/anything/at/all", so the rule for the other entries would not fit it.
    EXPECT_EQ(folderTest({QStringLiteral("/")}, "/anything/at/all"), 1);
    EXPECT_EQ(folderTest({}, "/w/Docs/x"), -1) << "an empty list lets nothing through";
}

// The position counts from the start of the whole path and is that of the last dot. In
// "/a/c.tar.gz" the dots stand at 4 and 8, and 8 is the answer. A leading dot counts too (3 in
// "/a/.hidden"), while the dot in "/a.b/c" belongs to a folder and gives -1.
TEST(ContinuousBackupFolderTest, TheSuffixPositionIsThatOfTheLastComponent)
{
    const struct
    {
        const char *path;
        int expected;
    } cases[] = {{"/a.b/c", -1}, {"/a/c.txt", 4}, {"/a/c.tar.gz", 8}, {"/a/.hidden", 3}};
    for (const auto &entry : cases) {
        FileRef file;
        file.File(entry.path, int(std::strlen(entry.path)));
        EXPECT_EQ(file.fileTypeLocation(), entry.expected) << entry.path;
    }
}

// A watcher over the inotify source (it names no writer, so the test's own
// changes come through) of one folder.
class InotifyWatcherTest : public ::testing::Test
{
protected:
    // Everything is set before a test starts its watching thread. The folder has to exist by then,
    // since inotify can watch only what is there, and the delegate has to be in place to hear that
    // the watch has opened.
    void SetUp() override
    {
        QDir().mkpath(watched);
        watcher.setAllowFanotify(false);
        watcher.setDelegate(&delegate);
        watcher.addPaths({watched});
    }

    // The order of these members matters: the folder's path is made from the root above it, and
    // the watcher, declared last, is destroyed first, before the delegate it was given.
    TempRoot dir;
    const QString watched = dir.filePath(QStringLiteral("watched"));
    RecordingWatcherDelegate delegate;
    FSWatcher watcher;
};

TEST_F(InotifyWatcherTest, RenamesAreToldApartByWhichEndIsWatchedAndOtherFoldersAreIgnored)
{
    // The name begins with that of the watched folder, so a comparison of bare prefixes would take
    // this folder's changes for watched ones.
    const QString other = dir.filePath(QStringLiteral("watched2"));
    QDir().mkpath(other);
    WatchingThread watching(watcher);
    ASSERT_TRUE(delegate.waitUntilWatching());
    TestFiles::write(other + QStringLiteral("/ignored.txt"), "x");
    TestFiles::write(watched + QStringLiteral("/a.txt"), "x");
    // The three renames differ in which end is watched: both, only the old name, only the new one.
    // Each uses the file the one before left behind or the ignored file, so their order cannot be
    // changed.
    ASSERT_EQ(::rename(QFile::encodeName(watched + "/a.txt"), QFile::encodeName(watched + "/b.txt")), 0);
    ASSERT_EQ(::rename(QFile::encodeName(watched + "/b.txt"), QFile::encodeName(other + "/b.txt")), 0);
    ASSERT_EQ(::rename(QFile::encodeName(other + "/ignored.txt"), QFile::encodeName(watched + "/in.txt")), 0);
    ASSERT_TRUE(QDir().mkdir(watched + QStringLiteral("/sub")));
    ASSERT_TRUE(QFile::remove(watched + QStringLiteral("/in.txt")));

    // A rename with both ends in the folder is one change with two paths. For in.txt the first
    // path is empty, because the folder it came from is not watched and inotify tells only of the
    // arrival.
    const struct
    {
        int type;
        QString path1;
        QString path2;
    } expected[] = {
        {FSData::Created, watched + "/a.txt", {}},
        {FSData::Renamed, watched + "/a.txt", watched + "/b.txt"},
        {FSData::MovedOutOfWatchList, watched + "/b.txt", {}}, // inotify cannot see where it went
        {FSData::MovedIntoWatchList, {}, watched + "/in.txt"},
        {FSData::FolderCreated, watched + "/sub", {}},
        {FSData::Deleted, watched + "/in.txt", {}},
    };
    for (const auto &entry : expected) {
        EXPECT_TRUE(delegate.waitFor([&](const FSData &data) {
            return data.type == entry.type && data.path1 == entry.path1 && data.path2 == entry.path2;
        })) << entry.type << " " << entry.path1.toStdString() << " -> " << entry.path2.toStdString();
    }
    EXPECT_TRUE(watching.stop());
    // Read after the stop, when the list is complete. Only a change that has its sole path in the
    // other folder is wrong; one with a second path may name the outside end of a move.
    for (const FSData &data : delegate.seen())
        EXPECT_FALSE(data.path1.startsWith(other + "/") && data.path2.isEmpty()) << data.path1.toStdString();
}

TEST_F(InotifyWatcherTest, ANameThatIsNotUtf8ComesFlaggedInItsReadableForm)
{
    WatchingThread watching(watcher);
    ASSERT_TRUE(delegate.waitUntilWatching());
    const QByteArray folder = QFile::encodeName(watched);
    // The byte E9 opens a sequence of three bytes in UTF-8, but a dot follows it, so the name is
    // not valid. The file is made with open() on the raw bytes, because a name that went through a
    // QString would be encoded as UTF-8 again.
    const QByteArray badName = folder + "/caf\xE9.txt";
    const int fd = ::open(badName.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // The first rename has the unreadable name at its old end, the second at its new end, so that
    // the flag of each path is tested apart from the other. FF occurs nowhere in valid UTF-8.
    ASSERT_EQ(::rename(badName.constData(), (folder + "/cafe.txt").constData()), 0);
    ASSERT_EQ(::rename((folder + "/cafe.txt").constData(), (folder + "/\xFF").constData()), 0);

    // The backslash is doubled: the readable form holds the four characters \xE9 in place of the
    // one byte. An ordinary name could look just the same, which is why the flag is checked along
    // with it.
    const QString readable = watched + QStringLiteral("/caf\\xE9.txt");
    EXPECT_TRUE(delegate.waitFor([&](const FSData &data) {
        return data.type == FSData::Created && data.path1 == readable && data.path1NotUtf8;
    }));
    EXPECT_TRUE(delegate.waitFor([&](const FSData &data) {
        return data.type == FSData::Renamed && data.path1 == readable && data.path1NotUtf8
               && data.path2 == watched + "/cafe.txt" && !data.path2NotUtf8;
    }));
    EXPECT_TRUE(delegate.waitFor([&](const FSData &data) {
        return data.type == FSData::Renamed && !data.path1NotUtf8 && data.path2 == watched + "/\\xFF" && data.path2NotUtf8;
    }));
    EXPECT_TRUE(watching.stop());
}

// The process itself counts as own traffic, process 1 and the number 0 do not. For the child the
// question is asked only after it has finished, since a change is read some time after it was
// written.
TEST(ContinuousBackupWatcherTest, OwnTrafficIsTheDaemonItsChildrenAndChildrenThatJustEnded)
{
    EXPECT_TRUE(FSWatcher::isOwnProcess(::getpid()));
    EXPECT_FALSE(FSWatcher::isOwnProcess(1));
    EXPECT_FALSE(FSWatcher::isOwnProcess(0));
    ChildProcess child;
    child.setArguments({QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("exit 0")});
    ASSERT_TRUE(child.start());
    // The number is noted while the child is still held as started; what is asked below is about
    // this number after its process has ended.
    const pid_t pid = child.pid();
    ASSERT_TRUE(child.waitForFinished(5000));
    EXPECT_TRUE(FSWatcher::isOwnProcess(pid)) << "its last writes may be read after its end";
}

// ================= change records and the collecting controller

class ContinuousBackupControllerTest : public ::testing::Test
{
protected:
    // Lays out what the controller reads when it is initialized: alice's entry in the user list,
    // the backup set with her Data folder as its one entry, and the settings with continuous
    // backup on. Tests that need another set or other settings write the file anew before they
    // initialize the controller. The folder outside() is deliberately not part of the set.
    void SetUp() override
    {
        root.writeFile(QStringLiteral("etc/passwd"), "alice:x:1000:1000:Alice:/home/alice:/bin/sh\n");
        root.writeFile(QStringLiteral("etc/group"), "alice:x:1000:\n");
        // Changes are looked at with alice's rights: she can reach her home.
        ::chmod(QFile::encodeName(root.path()).constData(), 0755);
        QDir().mkpath(data());
        QDir().mkpath(outside());
        QDir().mkpath(root.filePath(QStringLiteral("home/alice/.local/share/kavora/acc")));
        ASSERT_TRUE(PropertyList::writeFile(root.filePath(QStringLiteral("home/alice/.local/share/kavora/acc/Backupset.plist")),
                                            QStringList{data()}));
        QDir().mkpath(root.filePath(QStringLiteral("var/lib/kavora/acc")));
        // Frequency 10 stands for an interval of 600 seconds, so no tick of the timer is to be
        // expected while a test runs; the tests make their ticks themselves by calling the
        // controller.
        ASSERT_TRUE(PropertyList::writeFile(root.filePath(QStringLiteral("var/lib/kavora/acc/CDP.plist")),
                                            QVariantMap{{QStringLiteral("Enabled"), QStringLiteral("1")},
                                                        {QStringLiteral("Frequency"), QStringLiteral("10")},
                                                        {QStringLiteral("Username"), QStringLiteral("acc")}}));
    }
    // The controller is stopped before the fixture's members go. Some tests have stopped it
    // already, so a second stop has to do no harm.
    void TearDown() override { controller.stopCDPController(); }

    // The account type and the delegate come before the initialization, since what the controller
    // does with changes depends on the type the delegate answers. It expects continuous backup to
    // be on; a test with it off initializes the controller itself. A failed assertion here leaves
    // only this helper, and the test goes on.
    void start(int accountType)
    {
        daemon.accountType = accountType;
        controller.setDelegate(&daemon);
        controller.initializeCDPControllerForUser(QStringLiteral("acc"), QStringLiteral("alice"));
        ASSERT_TRUE(controller.isCDPRunning());
    }
    // Classifies one change and waits for the record it makes.
    // notUtf8At1, notUtf8At2: the path is the readable form of a name that
    // is not UTF-8.
    void classify(int type, const QString &path1, const QString &path2 = {}, bool isFolder = false,
                  bool notUtf8At1 = false, bool notUtf8At2 = false)
    {
        auto manager = controller.cdpController();
        ASSERT_TRUE(manager);
        FSData data;
        data.type = type;
        data.path1 = path1;
        data.path2 = path2;
        data.isFolder = isFolder;
        data.path1NotUtf8 = notUtf8At1;
        data.path2NotUtf8 = notUtf8At2;
        // The change goes the way a watcher would hand it over, and the drain then waits until it
        // has been worked through. Without the drain a check for "no record" could pass simply
        // because it came too early.
        manager->eventOccured(data);
        manager->drainEvents();
    }
    // The file that takes the collected paths when too many gather in memory. A second list beside
    // it, with ".pending" added to the name, holds the paths that must survive the end of the
    // daemon.
    QString changeList() const { return root.filePath(QStringLiteral("var/lib/kavora/acc/CDPTemp.txt")); }

    QString data() const { return root.filePath(QStringLiteral("home/alice/Data")); }
    QString outside() const { return root.filePath(QStringLiteral("outside")); }

    // Destroyed in reverse order: the controller goes first, then the daemon it calls, and the
    // folder with the files of both last.
    TempRoot root;
    FakeDaemon daemon;
    KavoraStovaCDPBackupController controller;
};

TEST_F(ContinuousBackupControllerTest, EachKindOfChangeMakesItsRecord)
{
    start(2); // a deduplicating account: every record reaches its file database
    // What is on the disk decides several cases below, so the items that are to be found are made
    // first. old.txt, gone.txt and deleted.txt are missing on purpose.
    TestFiles::write(data() + "/new.txt", "x");
    TestFiles::write(data() + "/renamed.txt", "x");
    TestFiles::write(data() + "/still-here.txt", "x");
    TestFiles::write(data() + "/arrived.txt", "x");
    QDir().mkpath(data() + "/folder-in");
    ASSERT_TRUE(QFile::link(data() + "/new.txt", data() + "/link"));
    // The same kind of change can end differently. Moved out of the set, gone.txt makes a Delete,
    // but still-here.txt makes nothing, because an item still stands at its path. Moved in, a file
    // is a Creation and a folder a FolderMove, although isFolder stays false in each of these
    // calls. The link and the mere change of status make no record.
    const struct
    {
        int type;
        QString path1;
        QString path2;
        const char *record; // nullptr: no record
    } cases[] = {
        {FSData::Created, data() + "/new.txt", {}, "Creation"},
        {FSData::FolderCreated, data() + "/folder-in", {}, "Creation"},
        {FSData::ContentModified, data() + "/new.txt", {}, "Content_Modified"},
        {FSData::Renamed, data() + "/old.txt", data() + "/renamed.txt", "Rename"},
        {FSData::MovedIntoWatchList, outside() + "/arrived.txt", data() + "/arrived.txt", "Creation"},
        {FSData::MovedIntoWatchList, outside() + "/folder-in", data() + "/folder-in", "FolderMove"},
        {FSData::MovedOutOfWatchList, data() + "/gone.txt", outside() + "/gone.txt", "Delete"},
        {FSData::MovedOutOfWatchList, data() + "/still-here.txt", outside() + "/still-here.txt", nullptr},
        {FSData::Deleted, data() + "/deleted.txt", {}, "Delete"},
        {FSData::Created, data() + "/link", {}, nullptr},
        {FSData::StatusChanged, data() + "/new.txt", {}, nullptr},
    };
    for (const auto &entry : cases) {
        // Emptied before each case, so that the size of one below means one record for this change
        // and not a sum over the table.
        daemon.records.clear();
        classify(entry.type, entry.path1, entry.path2);
        if (!entry.record) {
            EXPECT_TRUE(daemon.records.isEmpty()) << entry.path1.toStdString();
            continue;
        }
        ASSERT_EQ(daemon.records.size(), 1) << entry.record << " " << entry.path1.toStdString();
        const QVariantMap record = daemon.records.first();
        EXPECT_EQ(record.value("Type").toString(), QLatin1String(entry.record)) << entry.path1.toStdString();
        EXPECT_EQ(record.value("backUpType").toString(), QLatin1String("Online"));
        const QVariantMap details = record.value("data").toMap();
        EXPECT_TRUE(details.contains("isExcluded"));
        // A record for an item with two paths carries the second as newPath, the Delete of an item
        // moved out included. Creations are left out of this check, since a file that arrived is
        // simply new where it now stands.
        if (!entry.path2.isEmpty() && QLatin1String(entry.record) != QLatin1String("Creation"))
            EXPECT_EQ(details.value("newPath").toString(), entry.path2);
    }
}

// The kernel's changes are read a moment after they happen: an item that
// came in may have moved on already, and its later renames must not pass
// for renames of rows it never had.
TEST_F(ContinuousBackupControllerTest, AnItemThatCameInAndMovedOnBeforeItsChangeWasReadIsNewWhereItStays)
{
    start(2);
    // Only the last places exist. Nothing stands at "came" or "went", just as if the item had
    // moved on before the kernel's changes were read.
    QDir().mkpath(data() + "/kept/folder");
    TestFiles::write(data() + "/kept/note.txt", "x");
    const struct
    {
        QString last;
        const char *type;
        bool isFolder;
    } cases[] = {{data() + "/kept/folder", "FolderMove", true}, {data() + "/kept/note.txt", "Creation", false}};
    for (const auto &entry : cases) {
        daemon.records.clear();
        // The arrival finds nothing at "came" and the first rename finds nothing at "went", so
        // neither makes a record. The second rename leads to an item that exists, and the one
        // record expected is an arrival there, not a Rename from a path the rows never had.
        classify(FSData::MovedIntoWatchList, outside() + "/came", data() + "/came", entry.isFolder);
        classify(FSData::Renamed, data() + "/came", data() + "/went", entry.isFolder);
        classify(FSData::Renamed, data() + "/went", entry.last, entry.isFolder);
        ASSERT_EQ(daemon.records.size(), 1) << entry.type;
        const QVariantMap record = daemon.records.first();
        EXPECT_EQ(record.value("Type").toString(), QLatin1String(entry.type));
        const QVariantMap details = record.value("data").toMap();
        // The place is under newPath in a folder's record and under filePath in a file's.
        EXPECT_EQ(details.value(entry.isFolder ? "newPath" : "filePath").toString(), entry.last);
        EXPECT_EQ(details.value("isFolder").toBool(), entry.isFolder);
    }
    // Once found, the item's next rename is a rename again.
    daemon.records.clear();
    // The very same rename as the last one of the folder's case above, and now it is a Rename:
    // what was remembered about the arriving item is used up once the item has been found.
    classify(FSData::Renamed, data() + "/went", data() + "/kept/folder", true);
    ASSERT_EQ(daemon.records.size(), 1);
    EXPECT_EQ(daemon.records.first().value("Type").toString(), QLatin1String("Rename"));
}

TEST_F(ContinuousBackupControllerTest, ADeduplicatingAccountsJournalIsReplayedAndItsRowsChecksummedBeforeItsBackup)
{
    start(2);
    const QString changed = data() + "/changed.txt";
    TestFiles::write(changed, "x");
    classify(FSData::Created, changed);
    // A running backup holds back the replay and the checksum pass together. The next tick after
    // its end does both and then starts the backup. The pass notes how many backups had started by
    // then, so a list of a single 0 proves that it ran once and first.
    daemon.backupRunning = true;
    controller.checkCDP();
    EXPECT_EQ(daemon.replays, 0) << "the rows are still being worked on";
    EXPECT_TRUE(daemon.passesBefore.isEmpty());
    daemon.backupRunning = false;
    controller.checkCDP();
    EXPECT_EQ(daemon.replays, 1);
    ASSERT_EQ(daemon.starts.size(), 1);
    EXPECT_EQ(daemon.passesBefore, QList<qsizetype>{0}) << "the pass runs before the backup starts";
}

TEST_F(ContinuousBackupControllerTest, AnAccountOfType1LeavesItsChangesToItsRowsAndBacksUpWithoutPaths)
{
    start(1);
    const QString changed = data() + "/changed.txt";
    TestFiles::write(changed, "x");
    classify(FSData::Created, changed);
    ASSERT_EQ(daemon.records.size(), 1) << "the change goes to the file rows";
    // Neither memory nor the pending list holds the path: for this type the record just counted is
    // the only trace of the change.
    EXPECT_TRUE(controller.pendingChanges().isEmpty());
    EXPECT_FALSE(QFile::exists(changeList() + QStringLiteral(".pending")));

    // The tick replays the journal unless a backup works on the rows, and
    // leaves the rest to the daemon's look at the rows.
    daemon.backupRunning = true;
    // This tick comes while a backup runs: it skips the replay but still reaches the daemon, which
    // is why two timer calls are counted below against one replay.
    controller.intitiateCDPTimerBackup();
    EXPECT_EQ(daemon.replays, 0);
    daemon.backupRunning = false;
    controller.intitiateCDPTimerBackup();
    EXPECT_EQ(daemon.replays, 1);
    EXPECT_EQ(daemon.timerBackups, 2);
    EXPECT_TRUE(daemon.starts.isEmpty()) << "the tick itself starts nothing";

    // The backup the daemon starts carries no path, only the failed items.
    const QString bad = data() + "/bad\xFF.txt";
    // The last argument marks the name as not UTF-8. Such an item becomes a failure to report,
    // with the path as its key.
    classify(FSData::Created, bad, {}, false, true);
    // Started twice without a change in between, to show that the first request takes the failed
    // items with it and the second has none.
    controller.startDedupCDPBackup();
    controller.startDedupCDPBackup();
    ASSERT_EQ(daemon.starts.size(), 2);
    for (const QVariantMap &request : std::as_const(daemon.starts)) {
        EXPECT_EQ(request.value("operationStartType").toInt(), 2);
        EXPECT_EQ(request.value("serverType").toInt(), 1);
        EXPECT_TRUE(request.value("stovaCDPBackupSet").toStringList().isEmpty());
    }
    EXPECT_EQ(daemon.starts.first().value("stovaCDPFailedItems").toMap().keys(), QStringList{bad});
    EXPECT_TRUE(daemon.starts.last().value("stovaCDPFailedItems").toMap().isEmpty()) << "reported once";

    // With the controller stopped, the tick does not even ask the daemon: the count stays at the
    // two calls from before.
    controller.stopCDPController();
    controller.intitiateCDPTimerBackup();
    EXPECT_EQ(daemon.timerBackups, 2) << "a stopped controller's tick does nothing";
}

// A deduplicating account is watched with continuous backup off too: each
// record still reaches its file database, where its other backups take
// their lists from, but no path is collected, no timer runs and a tick
// starts nothing. With continuous backup on, the same records do both.
TEST_F(ContinuousBackupControllerTest, ADeduplicatingAccountsRecordsReachItsFileDatabaseWithContinuousBackupOffToo)
{
    // The pairs are account type and the Enabled setting. Type 1 with continuous backup on is
    // missing here because a test above covers it.
    const struct
    {
        int accountType;
        const char *enabled;
    } cases[] = {{1, "0"}, {2, "0"}, {2, "1"}};
    const QString traceFile = root.filePath(QStringLiteral("var/log/kavora/DaemonTrace.log"));
    QDir().mkpath(QFileInfo(traceFile).path()); // the trace is written where its folder exists
    const QString changed = data() + "/changed.txt";
    TestFiles::write(changed, "x");
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.accountType << " enabled " << c.enabled);
        const bool on = QLatin1String(c.enabled) == QLatin1String("1");
        ASSERT_TRUE(PropertyList::writeFile(root.filePath(QStringLiteral("var/lib/kavora/acc/CDP.plist")),
                                            QVariantMap{{QStringLiteral("Enabled"), QLatin1String(c.enabled)},
                                                        {QStringLiteral("Frequency"), QStringLiteral("10")},
                                                        {QStringLiteral("Username"), QStringLiteral("acc")}}));
        // A new value in the same object: the counters start at zero for each case and the pointer
        // given to the controller stays valid.
        daemon = FakeDaemon();
        daemon.accountType = c.accountType;
        controller.setDelegate(&daemon);
        // The number of timer lines is taken before and after the initialization, because the
        // trace may hold lines of earlier cases: only the difference belongs to this one.
        const qsizetype timersBefore = TestFiles::read(traceFile).count("Stova CDP Timer started");
        controller.initializeCDPControllerForUser(QStringLiteral("acc"), QStringLiteral("alice"));
        EXPECT_EQ(controller.isCDPRunning(), on);
        EXPECT_EQ(TestFiles::read(traceFile).count("Stova CDP Timer started") - timersBefore, on ? 1 : 0);

        classify(FSData::ContentModified, changed);
        classify(FSData::Deleted, data() + "/gone.txt");
        ASSERT_EQ(daemon.records.size(), 2) << "each record goes to the file database";
        EXPECT_EQ(daemon.records.at(0).value("Type").toString(), QStringLiteral("Content_Modified"));
        EXPECT_EQ(daemon.records.at(1).value("Type").toString(), QStringLiteral("Delete"));
        // Only an account of type 2 collects paths, and only while on.
        const bool collects = on && c.accountType == 2;
        // Two changes came in, but only the modified file can be expected here, since a deletion
        // leaves nothing to back up. For type 1, and for type 2 while off, the list stays empty
        // although both records were delivered.
        EXPECT_EQ(controller.pendingChanges(), collects ? QStringList{changed} : QStringList());

        // The first call starts a backup if paths were collected, the second only passes the tick
        // on to the daemon. For type 2 while on this gives one start and one timer call; while off
        // neither happens, whatever the type.
        controller.checkCDP();
        controller.intitiateCDPTimerBackup();
        EXPECT_EQ(daemon.starts.size(), collects ? 1 : 0);
        EXPECT_EQ(daemon.timerBackups, on ? 1 : 0);
        controller.stopCDPController();
    }
}

// A set of the whole disk holds the daemon's data and log folders and the
// account's work folder, written all through every backup: their changes
// are never read. inotify, which
// cannot tell this process's writes apart, shows that they are not watched.
TEST_F(ContinuousBackupControllerTest, TheDaemonsOwnFoldersAreLeftOutOfTheWatch)
{
    // The set is the root itself, so the daemon's data, its logs and the account's work folder all
    // lie below a watched entry and stay out only if they are taken out of the watch.
    ASSERT_TRUE(PropertyList::writeFile(root.filePath(QStringLiteral("home/alice/.local/share/kavora/acc/Backupset.plist")),
                                        QStringList{root.path()}));
    ASSERT_TRUE(PropertyList::writeFile(KavoraBandwidthThrottle::daemonPreferencePath(),
                                        QVariantMap{{QStringLiteral("FileEventSource"), QStringLiteral("inotify")}}));
    const QString logs = root.filePath(QStringLiteral("var/log/kavora"));
    const QString work = root.filePath(QStringLiteral("home/alice/.local/share/kavora/acc/Operation"));
    QDir().mkpath(logs);
    QDir().mkpath(work);
    start(0);
    auto manager = controller.cdpController();
    ASSERT_TRUE(manager);
    // One limit of ten seconds for both waits below, the one for the source to open and the one
    // for the marker to arrive.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The source is None until the watcher has opened one on its own thread. Files written before
    // that would go unreported, and the test would pass without having shown anything.
    while (manager->source() == KernelFileEvents::Source::None && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(manager->source(), KernelFileEvents::Source::Inotify);

    TestFiles::write(root.filePath(QStringLiteral("var/lib/kavora/acc/Files.db")), "x");
    // A folder that is new below an excluded one has to stay out as well; a watch that adds each
    // new folder as it appears must not take it up.
    TestFiles::write(root.filePath(QStringLiteral("var/lib/kavora/NewFolder/Files.db")), "x");
    TestFiles::write(logs + QStringLiteral("/DaemonTrace.log"), "x");
    TestFiles::write(work + QStringLiteral("/Backup/List.txt"), "x");
    // Written last. inotify delivers its events in the order they happened, so once the marker is
    // among the changes, a write to one of the folders above would have been read before it. That
    // makes its absence below a result.
    const QString marker = data() + QStringLiteral("/marker.txt");
    TestFiles::write(marker, "x");
    QStringList changes;
    while (!changes.contains(marker) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        manager->drainEvents();
        changes = controller.pendingChanges();
    }
    ASSERT_TRUE(changes.contains(marker));
    for (const QString &path : changes) {
        EXPECT_FALSE(path.startsWith(root.filePath(QStringLiteral("var/lib/kavora")))) << path.toStdString();
        EXPECT_FALSE(path.startsWith(logs)) << path.toStdString();
        EXPECT_FALSE(path.startsWith(work)) << path.toStdString();
    }
}

TEST_F(ContinuousBackupControllerTest, LostKernelEventsBringTheWholeSetBack)
{
    start(0);
    // The change names no path, since what was lost cannot be known. Every entry of the set then
    // counts as changed, which here is the one Data folder.
    classify(FSData::DroppedEvents, {}, {});
    EXPECT_EQ(controller.pendingChanges(), QStringList{data()});
}

TEST_F(ContinuousBackupControllerTest, OnlyPathsOfTheSetThatAreNotDeletionsAreCollected)
{
    start(0);
    TestFiles::write(data() + "/kept.txt", "x");
    TestFiles::write(data() + "/renamed.txt", "x");
    TestFiles::write(outside() + "/elsewhere.txt", "x");
    classify(FSData::Created, data() + "/kept.txt");
    classify(FSData::Renamed, data() + "/before.txt", data() + "/renamed.txt");
    classify(FSData::Deleted, data() + "/deleted.txt");
    classify(FSData::Created, data() + "/kept.txt"); // once only
    // The list keeps the order of arrival, names a renamed file by its new name only and holds
    // kept.txt once although it was reported twice.
    EXPECT_EQ(controller.pendingChanges(), (QStringList{data() + "/kept.txt", data() + "/renamed.txt"}));
    EXPECT_FALSE(controller.doesExistInBackupSet(outside() + "/elsewhere.txt"));
    EXPECT_FALSE(controller.doesExistInBackupSet(data() + "2/x.txt")) << "a sibling with the set's name as prefix";
    EXPECT_TRUE(controller.doesExistInBackupSet(data() + "/deep/x.txt"));
}

TEST_F(ContinuousBackupControllerTest, WhileABackupRunsAThousandPathsMoveToTheChangeListAndTheNextBackupTakesThem)
{
    start(0);
    daemon.backupRunning = true;
    QStringList paths;
    // One short of the limit: with 999 paths the tick during a backup leaves everything in memory.
    // The next loop adds a single path, and at 1000 the tick moves them all to the file.
    for (int i = 0; i < 999; ++i) {
        paths << data() + QStringLiteral("/f%1").arg(i);
        TestFiles::write(paths.last(), "x");
        classify(FSData::Created, paths.last());
    }
    controller.checkCDP();
    EXPECT_FALSE(QFileInfo::exists(changeList())) << "999 paths stay in memory";
    for (int i = 999; i < 1000; ++i) {
        paths << data() + QStringLiteral("/f%1").arg(i);
        TestFiles::write(paths.last(), "x");
        classify(FSData::Created, paths.last());
    }
    controller.checkCDP();
    ASSERT_TRUE(QFileInfo::exists(changeList()));
    EXPECT_TRUE(controller.pendingChanges().isEmpty());
    // The list names the user's files, so neither the group nor others may read it.
    EXPECT_EQ(QFileInfo(changeList()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    // A second spill goes on after a line feed: no two paths run together.
    for (int i = 1000; i < 2000; ++i) {
        paths << data() + QStringLiteral("/f%1").arg(i);
        TestFiles::write(paths.last(), "x");
        classify(FSData::Created, paths.last());
    }
    controller.checkCDP();
    QFile list(changeList());
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    // The split keeps empty parts on purpose. A missing line feed between the two batches would
    // join path 1000 to path 1001, and a doubled or trailing one would give an empty entry; either
    // way the list would differ from the 2000 paths.
    EXPECT_EQ(QString::fromUtf8(list.readAll()).split(QLatin1Char('\n')), paths);
    EXPECT_TRUE(daemon.starts.isEmpty());

    // Once no backup runs, the next tick sends the paths of the list in their order and removes
    // the file. The memory was empty by then, so all 2000 come from the file, and one more tick
    // finds nothing to start.
    daemon.backupRunning = false;
    controller.checkCDP();
    ASSERT_EQ(daemon.starts.size(), 1);
    const QVariantMap request = daemon.starts.first();
    EXPECT_EQ(request.value("operationStartType").toInt(), 2);
    EXPECT_EQ(request.value("operationType").toInt(), 0);
    EXPECT_EQ(request.value("serverType").toInt(), 0);
    EXPECT_EQ(request.value("userName").toString(), QLatin1String("acc"));
    EXPECT_EQ(request.value("profileName").toString(), QLatin1String("alice"));
    EXPECT_EQ(request.value("stovaCDPBackupSet").toStringList(), paths);
    EXPECT_FALSE(QFileInfo::exists(changeList()));
    controller.checkCDP();
    EXPECT_EQ(daemon.starts.size(), 1) << "nothing left for a second backup";
}

TEST_F(ContinuousBackupControllerTest, ItemsWhoseNameIsNotUtf8AreReportedAsFailedAndNeverCollected)
{
    start(0);
    TestFiles::write(data() + "/fixed.txt", "x");
    TestFiles::write(data() + "/left.txt", "x");
    const QString bad = data() + "/bad\\xFF.txt"; // the readable form: no item on disk has that name
    const QString badFolder = data() + "/dir\\xFE";
    // A name that cannot be read fails at the end where the item now is: the first path of a
    // creation, the second of a rename or an arrival. Renamed from a bad name to a good one, the
    // item is collected like any other and no failure remains. Deletions, changes of status and
    // items outside the set report nothing.
    const struct
    {
        int type;
        QString path1;
        QString path2;
        bool notUtf8At1;
        bool notUtf8At2;
        bool isFolder;
        const char *collected; // nullptr: none
        QString failed;        // empty: none
    } cases[] = {
        {FSData::Created, bad, {}, true, false, false, nullptr, bad},
        {FSData::ContentModified, bad, {}, true, false, false, nullptr, bad},
        {FSData::FolderCreated, badFolder, {}, true, false, true, nullptr, badFolder},
        {FSData::Renamed, bad, data() + "/fixed.txt", true, false, false, "/fixed.txt", {}},
        {FSData::MovedIntoWatchList, outside() + "/x\\xFF", bad, false, true, false, nullptr, bad},
        {FSData::Renamed, data() + "/left.txt", bad, false, true, false, nullptr, bad},
        {FSData::Deleted, bad, {}, true, false, false, nullptr, {}},
        {FSData::StatusChanged, bad, {}, true, false, false, nullptr, {}},
        {FSData::Created, outside() + "/\\xFF", {}, true, false, false, nullptr, {}}, // outside the set
    };
    for (const auto &entry : cases) {
        classify(entry.type, entry.path1, entry.path2, entry.isFolder, entry.notUtf8At1, entry.notUtf8At2);
        // Both lists are read before the tick below, which hands them to a backup and leaves them
        // empty.
        const QStringList collected = controller.pendingChanges();
        const QVariantMap failed = controller.pendingFailures();
        const std::string label = std::to_string(entry.type) + " " + entry.path1.toStdString();
        EXPECT_EQ(collected, entry.collected ? QStringList{data() + QLatin1String(entry.collected)} : QStringList())
            << label;
        EXPECT_EQ(failed.keys(), entry.failed.isEmpty() ? QStringList() : QStringList{entry.failed}) << label;
        if (!entry.failed.isEmpty())
            EXPECT_TRUE(failed.value(entry.failed).toString().contains("not valid UTF-8")) << label;
        // Each case on its own: the tick hands everything to a backup.
        controller.checkCDP();
        // The end is reported as a success, so that nothing of this case comes back into the next
        // one.
        controller.cdpBackupEnded(false);
    }

    // The failed item travels with the next backup's request.
    classify(FSData::Created, bad, {}, false, true);
    // The starts of the cases above are forgotten first, so the single one expected below is the
    // one that carries this failure.
    daemon.starts.clear();
    controller.checkCDP();
    ASSERT_EQ(daemon.starts.size(), 1) << "a failed item alone is still reported";
    const QVariantMap items = daemon.starts.first().value("stovaCDPFailedItems").toMap();
    EXPECT_EQ(items.keys(), QStringList{bad});
    EXPECT_TRUE(daemon.starts.first().value("stovaCDPBackupSet").toStringList().isEmpty());
    EXPECT_TRUE(controller.pendingFailures().isEmpty());
}

TEST_F(ContinuousBackupControllerTest, PathsOfAFailedBackupGoToTheNextOneAndStayListedUntilTheEndIsKnown)
{
    start(0);
    const QString pendingList = changeList() + QStringLiteral(".pending");
    // A missing file and an empty one both read as an empty list, so the checks do not depend on
    // whether the controller deletes the file or empties it.
    const auto listed = [&] {
        QFile file(pendingList);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                                              : QStringList();
    };
    const QString first = data() + "/first.txt";
    TestFiles::write(first, "x");
    classify(FSData::Created, first);
    // The path leaves memory with the request but stays in the pending list, since the backup's
    // outcome is still open.
    controller.checkCDP();
    ASSERT_EQ(daemon.starts.size(), 1);
    EXPECT_TRUE(controller.pendingChanges().isEmpty());
    EXPECT_EQ(listed(), QStringList{first}) << "a daemon killed during the backup finds it again";

    // A change during the backup; the backup fails.
    const QString second = data() + "/second.txt";
    TestFiles::write(second, "x");
    classify(FSData::Created, second);
    // True means the backup failed. Its paths are put behind those that came meanwhile: memory
    // held second.txt, first.txt returns, and both the memory and the file then read second,
    // first.
    controller.cdpBackupEnded(true);
    EXPECT_EQ(controller.pendingChanges(), (QStringList{second, first}));
    EXPECT_EQ(listed(), (QStringList{second, first}));
    controller.checkCDP();
    ASSERT_EQ(daemon.starts.size(), 2);
    EXPECT_EQ(daemon.starts.last().value("stovaCDPBackupSet").toStringList(), (QStringList{second, first}));

    // Completed (or stopped by the user): nothing comes back.
    controller.cdpBackupEnded(false);
    EXPECT_TRUE(controller.pendingChanges().isEmpty());
    EXPECT_TRUE(listed().isEmpty());
    controller.checkCDP();
    EXPECT_EQ(daemon.starts.size(), 2);
}

TEST(ContinuousBackupRulesTest, RequestsDropPathsCarriedByTheirFolderAndPathsGone)
{
    QTemporaryDir dir;
    const QString base = dir.path();
    TestFiles::write(base + "/folder/inside.txt", "x");
    TestFiles::write(base + "/alone.txt", "x");
    TestFiles::write(base + "/folder2/x.txt", "x");
    // inside.txt goes because its folder is in the list too, even though the folder comes later,
    // and gone.txt because it is not on the disk. The file in folder2 stays: that name only begins
    // like "folder" and does not lie below it. What remains keeps its order.
    const QStringList kept = KavoraStovaCDPBackupController::filterBackupSetForCDP(
        {base + "/alone.txt", base + "/folder/inside.txt", base + "/gone.txt", base + "/folder", base + "/folder2/x.txt"});
    EXPECT_EQ(kept, (QStringList{base + "/alone.txt", base + "/folder", base + "/folder2/x.txt"}));
}

TEST(ContinuousBackupRulesTest, TheIntervalFollowsTheFrequency)
{
    // The interval is the frequency times 60, so 10 gives 600 seconds. The frequency 1 is the
    // exception with 30 seconds, and zero or less gives 0.
    const struct
    {
        int frequency;
        int seconds;
    } cases[] = {{1, 30}, {10, 600}, {30, 1800}, {60, 3600}, {0, 0}, {-1, 0}};
    for (const auto &entry : cases)
        EXPECT_EQ(KavoraStovaCDPBackupController::intervalForFrequency(entry.frequency), entry.seconds) << entry.frequency;
}

TEST(ContinuousBackupRulesTest, OnlyABackupScheduleDueInOneToFourMinutesOrRunningHoldsTheBackupBack)
{
    TempRoot root;
    QDir().mkpath(root.filePath(QStringLiteral("var/lib/kavora")));
    const QString archive = root.filePath(QStringLiteral("var/lib/kavora/SchedulerSettings.plist"));
    KavoraStovaCDPBackupController controller;
    EXPECT_FALSE(controller.checkAnyScheduleJobNow()) << "no archive";
    // The ten seconds added to the minutes keep the cases away from the limits: a job at exactly
    // five minutes would be a moment under five when it is looked at, and could count as due in
    // four. A job in progress holds the backup back whatever its time, here an hour ago; a waiting
    // one that is past does not.
    const struct
    {
        int secondsAhead;
        int scheduleType;
        int status;
        bool holds;
    } cases[] = {
        {3 * 60 + 10, KavoraScheduleItem::kBackupJob, KavoraScheduleItem::kWaiting, true},
        {5 * 60 + 10, KavoraScheduleItem::kBackupJob, KavoraScheduleItem::kWaiting, false},
        {-60, KavoraScheduleItem::kBackupJob, KavoraScheduleItem::kWaiting, false},
        {3 * 60 + 10, KavoraScheduleItem::kRestoreJob, KavoraScheduleItem::kWaiting, false},
        {-3600, KavoraScheduleItem::kBackupJob, KavoraScheduleItem::kInProgress, true},
    };
    for (const auto &entry : cases) {
        KavoraScheduleItem job;
        job.setScheduleType(entry.scheduleType);
        job.setStatus(entry.status);
        job.setScheduleTime(QDateTime::currentDateTime().addSecs(entry.secondsAhead));
        // Each case writes an archive that holds its one job alone, so the job of the case before
        // cannot decide the answer.
        ASSERT_TRUE(KavoraScheduleArchive::write(archive, {job}));
        EXPECT_EQ(controller.checkAnyScheduleJobNow(), entry.holds) << entry.secondsAhead << " s, type " << entry.scheduleType;
    }
}

// A set that names another user's private folder gets nothing of it: the
// changes are looked at with the profile's user's rights, so its names,
// sizes and times never reach a record or the change list.
TEST_F(ContinuousBackupControllerTest, ChangesInAFolderTheProfileCannotEnterMakeNoRecord)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's private folder takes root to make";
    const QString privateFolder = root.filePath(QStringLiteral("home/bob/private"));
    // The folder is made and filled first and only then given to another user's number and closed
    // with mode 0700, which leaves alice no way in.
    QDir().mkpath(privateFolder);
    TestFiles::write(privateFolder + QStringLiteral("/salary.txt"), "x");
    ::chown(QFile::encodeName(privateFolder).constData(), 1001, 1001);
    ::chmod(QFile::encodeName(privateFolder).constData(), 0700);
    ASSERT_TRUE(PropertyList::writeFile(root.filePath(QStringLiteral("home/alice/.local/share/kavora/acc/Backupset.plist")),
                                        QStringList{data(), privateFolder}));
    TestFiles::write(data() + QStringLiteral("/mine.txt"), "x");
    start(2);
    // The deletion is the telling case. With alice's rights the file cannot be seen, and an item
    // that cannot be seen must not be recorded as one that is gone.
    for (const int type : {int(FSData::Created), int(FSData::ContentModified), int(FSData::Deleted)}) {
        daemon.records.clear();
        classify(type, privateFolder + QStringLiteral("/salary.txt"));
        EXPECT_TRUE(daemon.records.isEmpty()) << type;
    }
    daemon.records.clear();
    // One end of this rename lies in her own folder, yet no record may come of it, since it would
    // carry the private name as the new path.
    classify(FSData::Renamed, data() + QStringLiteral("/old.txt"), privateFolder + QStringLiteral("/salary.txt"));
    EXPECT_TRUE(daemon.records.isEmpty());
    classify(FSData::Created, data() + QStringLiteral("/mine.txt"));
    ASSERT_EQ(daemon.records.size(), 1) << "the profile's own changes still count";
    // Both files are searched, and one that was never written passes, since it then holds no name
    // at all.
    for (const QString &list : {changeList(), changeList() + QStringLiteral(".pending")}) {
        QFile file(list);
        if (file.open(QIODevice::ReadOnly))
            EXPECT_FALSE(file.readAll().contains("salary")) << list.toStdString();
    }
}

namespace {

// The lists of one filter; empty means the list is not set.
struct FilterLists
{
    // The tables below fill these fields by position: {w, {"txt"}} sets watch and includeTypes.
    // Their order must therefore stay as it is, for the types are alike and a field that moved
    // would compile and test another list.
    QStringList watch;
    QStringList includeTypes;
    QStringList excludeTypes;
    QStringList excludeFolders;
    QStringList namePatterns;
    QStringList pathPatterns;
};

// Sets all six lists on a fresh filter, the empty ones too, and returns its answer: 1 keeps the
// change, -1 drops it.
int filterAnswer(const FilterLists &lists, const QByteArray &path)
{
    DataFilter filter;
    filter.SetFolderWatchList(lists.watch);
    filter.SetIncludeFileTypes(lists.includeTypes);
    filter.SetExcludeFiles(lists.excludeTypes);
    filter.SetExcludeAbsPathList(lists.excludeFolders);
    filter.SetExcludeFileNamePattern(lists.namePatterns);
    filter.SetExcludeFolderPattern(lists.pathPatterns);
    FileRef file;
    file.File(path.constData(), int(path.size()));
    return filter.FileChangeEvent(file, 0);
}

// Asks isExcluded() directly. FileChangeEvent() would be no help here, since a filter without
// lists drops every change and would hide what the name rule says.
bool continuousBackupLeavesOut(bool excludeHidden, const QByteArray &path)
{
    DataFilter filter;
    filter.SetContinuousBackupExclusions(excludeHidden);
    FileRef file;
    file.File(path.constData(), int(path.size()));
    return filter.isExcluded(file);
}

} // namespace

TEST(DataFilterTest, EachListKeepsOrDropsAChangeAndNoListAtAllDropsIt)
{
    const QStringList w{QStringLiteral("/w")};
    // Types compare the suffix of the last component and mind case, with or without a dot in the
    // list: "txt" keeps a.txt but not a.TXT. Name patterns ignore case and see only the last
    // component, even before a closing slash, while path patterns see the whole path. A pattern
    // that does not compile counts as not set, so alone it leaves a filter without lists, which
    // drops everything.
    const struct
    {
        const char *what;
        FilterLists lists;
        const char *path;
        int expected;
    } cases[] = {
        {"no list", {}, "/w/a.txt", -1},
        {"excluded folders only", {{}, {}, {}, {"/x"}}, "/w/a.txt", 1},
        {"excluded folders only", {{}, {}, {}, {"/x"}}, "/x/a.txt", -1},
        {"excluded folders only", {{}, {}, {}, {"/x"}}, "/x", -1},
        {"excluded folders only", {{}, {}, {}, {"/x"}}, "/xy/a.txt", 1},
        {"excluded types only", {{}, {}, {"tmp"}}, "/any/a.txt", 1},
        {"watch list", {w}, "/w/a.txt", 1},
        {"watch list", {w}, "/o/a.txt", -1},
        {"watch and include", {w, {"txt"}}, "/w/a.txt", 1},
        {"watch and include", {w, {".txt"}}, "/w/a.txt", 1},
        {"watch and include", {w, {"txt"}}, "/w/a.pdf", -1},
        {"watch and include", {w, {"txt"}}, "/w/noType", -1},
        {"watch and include", {w, {"txt"}}, "/w/a.TXT", -1},
        {"watch and include", {w, {"txt"}}, "/o/a.txt", -1},
        {"include only", {{}, {"txt"}}, "/any/a.txt", 1},
        {"excluded type", {w, {}, {"tmp"}}, "/w/a.tmp", -1},
        {"excluded type", {w, {}, {"tmp"}}, "/w/a.tmp.txt", 1},
        {"excluded type", {w, {}, {"tmp"}}, "/w/a.tmp/b", 1},
        {"included and excluded folder", {w, {"txt"}, {}, {"/w/skip"}}, "/w/skip/a.txt", -1},
        {"name pattern", {w, {}, {}, {}, {"^core$"}}, "/w/core", -1},
        {"name pattern", {w, {}, {}, {}, {"^core$"}}, "/w/CORE", -1},
        {"name pattern", {w, {}, {}, {}, {"^core$"}}, "/w/core/", -1},
        {"name pattern", {w, {}, {}, {}, {"^core$"}}, "/w/core/a.txt", 1},
        {"name pattern", {w, {}, {}, {}, {"^w$"}}, "/w/a.txt", 1},
        {"path pattern", {w, {}, {}, {}, {}, {"^/w/cache/"}}, "/w/cache/a.txt", -1},
        {"path pattern", {w, {}, {}, {}, {}, {"^/w/cache/"}}, "/w/cachex", 1},
        {"path pattern", {w, {}, {}, {}, {}, {"^cache"}}, "/w/cache/a.txt", 1},
        {"invalid pattern", {w, {}, {}, {}, {"("}}, "/w/(", 1},
        {"invalid pattern only", {{}, {}, {}, {}, {"("}}, "/w/(", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(filterAnswer(c.lists, c.path), c.expected) << c.what << ": " << c.path;
}

TEST(DataFilterTest, AnEmptyListClearsItsPredecessor)
{
    // The path a.tmp is hit by two lists at once, the type and the name pattern. Clearing the
    // types leaves the pattern to drop it, and only when that is cleared as well does the watch
    // list let it through.
    DataFilter filter;
    filter.SetFolderWatchList({QStringLiteral("/w")});
    filter.SetExcludeFiles({QStringLiteral("tmp")});
    filter.SetExcludeFileNamePattern({QStringLiteral("^a")});
    const QByteArray path = "/w/a.tmp";
    FileRef file;
    file.File(path.constData(), int(path.size()));
    EXPECT_EQ(filter.FileChangeEvent(file, 0), -1);
    filter.SetExcludeFiles({});
    EXPECT_EQ(filter.FileChangeEvent(file, 0), -1) << "the name pattern still drops it";
    filter.SetExcludeFileNamePattern({});
    EXPECT_EQ(filter.FileChangeEvent(file, 0), 1);
    EXPECT_FALSE(filter.isExcluded(file));
}

TEST(DataFilterTest, UpperCasedPatternsCompareWithCaseAndOthersIgnoreIt)
{
    const auto matches = [](const std::vector<QRegularExpression> &patterns, const QString &text) {
        return std::any_of(patterns.cbegin(), patterns.cend(),
                           [&](const QRegularExpression &p) { return p.match(text).hasMatch(); });
    };
    // With true the pattern itself is turned to upper case and then compared exactly: "^core$"
    // finds "CORE" and no longer "core". The text therefore has to be upper-cased by whoever
    // compares it. With false the pattern keeps its spelling and ignores case.
    const auto exact = DataFilter::ExcludePathBasic({QStringLiteral("^core$"), QStringLiteral("(")}, true);
    ASSERT_EQ(exact.size(), 1u) << "an invalid pattern is left out";
    EXPECT_TRUE(matches(exact, QStringLiteral("CORE")));
    EXPECT_FALSE(matches(exact, QStringLiteral("core")));
    const auto folded = DataFilter::ExcludePathBasic({QStringLiteral("^core$")}, false);
    EXPECT_TRUE(matches(folded, QStringLiteral("CORE")));
    EXPECT_TRUE(matches(folded, QStringLiteral("core")));
}

TEST(DataFilterTest, TheContinuousBackupNameRuleFollowsTheHiddenSetting)
{
    // The two settings are two rules, and neither contains the other: x.DS_Store is left out only
    // with the hidden setting off, .profile only with it on. A hidden folder is left out itself,
    // but not the config file inside it. Case counts in ".sb-" and "Spotlight", and a line feed
    // after the name makes it another name.
    const struct
    {
        const char *path;
        bool hiddenOn;
        bool hiddenOff;
    } cases[] = {
        {"/s/.profile", true, false},
        {"/s/.~lock.odt#", true, true},
        {"/s/folder/.DS_Store", true, true},
        {"/s/folder/x.DS_Store", false, true},
        {"/s/x/..namedfork/rsrc", false, true},
        {"/s/doc.sb-1234-x", true, true},
        {"/s/doc.SB-1234-x", false, false},
        {"/s/Icon\r", true, true},
        {"/s/.Spotlight", true, true},
        {"/s/Spotlight", true, true},
        {"/s/spotlight", false, false},
        {"/s/Spotlight\n", false, false},
        {"/s/.git/", true, false},
        {"/s/.git/config", false, false},
        {"/s/plain.txt", false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(continuousBackupLeavesOut(true, c.path), c.hiddenOn) << c.path;
        EXPECT_EQ(continuousBackupLeavesOut(false, c.path), c.hiddenOff) << c.path;
    }
}

TEST_F(InotifyWatcherTest, ExcludedNamesAreDroppedBeforeTheyAreHandedOn)
{
    // Set before the watching thread starts, so that the first change already meets the rule.
    watcher.setContinuousBackupExclusions(true);
    WatchingThread watching(watcher);
    ASSERT_TRUE(delegate.waitUntilWatching());
    TestFiles::write(watched + QStringLiteral("/.hidden"), "x");
    TestFiles::write(watched + QStringLiteral("/doc.sb-1-x"), "x");
    // A save through a sandbox file: its end under the kept name arrives.
    ASSERT_EQ(::rename(QFile::encodeName(watched + "/doc.sb-1-x"), QFile::encodeName(watched + "/doc.txt")), 0);
    // A plain file made last marks the end: once it has been handed on, the changes before it have
    // been dealt with, and an excluded name missing from the list has really been dropped.
    TestFiles::write(watched + QStringLiteral("/last.txt"), "x");
    // The old name is excluded and counts as outside, so the rename arrives as a move into the
    // watch and not as a Renamed. If it were dropped with its old name, the saved document would
    // be missed.
    EXPECT_TRUE(delegate.waitFor([&](const FSData &data) {
        return data.type == FSData::MovedIntoWatchList && data.path2 == watched + "/doc.txt";
    }));
    ASSERT_TRUE(delegate.waitFor([&](const FSData &data) { return data.path1 == watched + "/last.txt"; }));
    // The move names where the item came from; every other change is of a kept name.
    for (const FSData &data : delegate.seen()) {
        if (data.type == FSData::MovedIntoWatchList)
            continue;
        EXPECT_FALSE(data.path1.contains(QLatin1String("/.hidden")) || data.path1.contains(QLatin1String(".sb-")))
            << data.type << " " << data.path1.toStdString();
    }
}
