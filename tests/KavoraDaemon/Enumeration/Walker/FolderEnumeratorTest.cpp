/*
 * Runs FolderEnumerator over real folder trees and checks which delegate calls arrive, in what
 * order and with what byte counts. Recorder is the delegate: it turns calls into lines of text, so
 * a test can compare a whole sequence, and its hooks let a test stop a walk from inside a
 * callback. The fixture gives an enumerator its delegate, the profile user's access and the go
 * flag, which have to be in place before a walk. The walks are getFolderSize,
 * getFolderSizeForDedup and FolderSize, and they differ in their reports, their counters and in
 * what a stop leaves unsaid. startFolderSizeCalculation gives the same reports as FolderSize, from
 * a thread of its own.
 */
#include "tests/KavoraDaemon/OperationInputs/InputsTestSupport.h"
#include "KavoraDaemon/Enumeration/FolderEnumerator.h"
#include "Platform/BackgroundPriority.h"
#include "Platform/PropertyList.h"
#include "tests/Support/QtPrinters.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using kavora::daemon::FolderEnumerator;

namespace {

// Records every callback as a line ("found <path>", "size <path>=<bytes>", ...).
class Recorder : public kavora::daemon::folderEnumeratorDelegateProtocol
{
public:
    // Matched by the exact path; a path below an excluded folder is not itself in the list.
    QStringList excluded;
    // Both hooks run on the walking thread after the line is recorded and with the mutex free, so
    // they may call the recorder or the enumerator.
    std::function<void(const QString &)> onFound;
    std::function<void()> onBareSize;
    // The owner's hold on a folder-size walk's enumerator, let go of in its
    // last word on a folder.
    std::shared_ptr<FolderEnumerator> held;
    bool lastWordNamedTheHeldEnumerator = false;
    std::thread::id startedOn;

    using folderEnumeratorDelegateProtocol::didFoundFile;
    // Declaring this overload alone would hide the base's other didFoundFile overloads; the using
    // line above keeps them visible.
    void didFoundFile(const QString &path) override
    {
        add(QStringLiteral("found ") + path);
        if (onFound)
            onFound(path);
    }
    bool shouldExcludeFromEnumerationForFolder(const QString &path) override { return excluded.contains(path); }
    void backupsetFileFolderDoesNotExistDuringEnumeration(const QString &path) override
    {
        add(QStringLiteral("missing ") + path);
    }
    void resetFileSizeCount() override { add(QStringLiteral("reset")); }
    void writeSizeInPlist(const QString &path) override { add(QStringLiteral("write ") + path); }
    void willStartSizeCalculationForFolder(const QString &path) override
    {
        add(QStringLiteral("start ") + path);
        startedOn = std::this_thread::get_id();
    }
    void didCalculateSizeofFolder(const QVariantMap &sizes) override
    {
        // The map is read as a single pair of path and size. The three size callbacks get
        // different words, "size", "bytes" and "sized", so a test can tell which of them was
        // called.
        add(QStringLiteral("size %1=%2").arg(sizes.firstKey()).arg(sizes.first().toULongLong()));
    }
    void didCalculateSizeofFolder(quint64 size) override
    {
        add(QStringLiteral("bytes %1").arg(size));
        if (onBareSize)
            onBareSize();
    }
    void didCalculateSizeofFolder(quint64 size, const QString &path, FolderEnumerator &enumerator) override
    {
        add(QStringLiteral("sized %1=%2").arg(path).arg(size));
        if (held) {
            // Compared before the reset, which empties the pointer. The reset may drop the last
            // hold from outside while the enumerator is still in this very call; the thread test
            // relies on that.
            lastWordNamedTheHeldEnumerator = held.get() == &enumerator;
            held.reset();
        }
    }
    void didEndCalculation() override
    {
        // Recorded before "ended" is set, so whoever wakes in waitForEnd finds the "end" line
        // there. It must also come before the lock, because add() takes the same mutex, which
        // can't be locked twice by one thread.
        add(QStringLiteral("end"));
        std::lock_guard lock(mutex);
        ended = true;
        endedChanged.notify_all();
    }

    // Returns a copy made under the lock, so a test can read the events while a walk on another
    // thread still adds to them.
    QStringList lines() const
    {
        std::lock_guard lock(mutex);
        return events;
    }
    // Returns the rest of each matching line. Callers pass the prefix with its blank: "size " does
    // not match a "sized ..." line.
    QStringList withPrefix(const QString &prefix) const
    {
        QStringList found;
        for (const QString &event : lines()) {
            if (event.startsWith(prefix))
                found << event.mid(prefix.size());
        }
        return found;
    }
    // The calls that are not a file's, in order.
    QStringList steps() const
    {
        QStringList kept;
        for (const QString &line : lines()) {
            // The order in which a folder's files turn up is the file system's affair, so a fixed
            // sequence can be expected only without them.
            if (!line.startsWith(QStringLiteral("found ")))
                kept << line;
        }
        return kept;
    }
    // False means the limit passed without an end. The condition is checked before waiting, so an
    // end that came earlier is not missed. "ended" is never lowered again, so a recorder can wait
    // for one walk only.
    bool waitForEnd(std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        std::unique_lock lock(mutex);
        return endedChanged.wait_for(lock, limit, [this] { return ended; });
    }

private:
    void add(const QString &line)
    {
        std::lock_guard lock(mutex);
        events << line;
    }

    // Mutable, because the const readers lock it too.
    mutable std::mutex mutex;
    std::condition_variable endedChanged;
    bool ended = false;
    QStringList events;
};

// The members are public, not protected, because the builders in SizeCase get the fixture by
// reference and call at() from outside the class.
class FolderEnumeratorTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        user = installTestUser(root);
        tree = root.filePath(QStringLiteral("tree"));
        QDir().mkpath(tree);
        enumerator = std::make_shared<FolderEnumerator>();
        enumerator->setDelegate(&recorder);
        enumerator->setProfileAccess(KVProfileAccess::forUser(user.name));
        // The go flag; without it getFolderSize would measure nothing and only tell its end.
        enumerator->shouldEnumerateFolder(true);
    }

    QString at(const QString &relative) const { return tree + QLatin1Char('/') + relative; }
    QStringList sortedFound() const
    {
        QStringList found = recorder.withPrefix(QStringLiteral("found "));
        found.sort();
        return found;
    }

    TempRoot root;
    TestUser user;
    QString tree;
    // The enumerator gets a plain pointer to this, so the recorder stays declared before it and is
    // destroyed after it.
    Recorder recorder;
    std::shared_ptr<FolderEnumerator> enumerator;
};

// What the size walk makes of one kind of item.
struct SizeCase
{
    const char *name;
    // Builds the item under the tree and returns it.
    std::function<QString(FolderEnumeratorTest &)> make;
    QStringList found;     // relative to the tree, sorted
    quint64 itemSize;      // the size reported for the item
    bool missing = false;  // reported as not there
    bool excluded = false; // the delegate leaves it out
};

} // namespace

TEST_F(FolderEnumeratorTest, TheSizeWalkReportsEachKindOfItemWithItsBytes)
{
    const SizeCase cases[] = {
        {"a folder: regular files below it, links and trash left out",
         [](FolderEnumeratorTest &t) {
             // 3 bytes here and 5 in the nested file make the expected 8; either trash file would
             // add 5 more.
             makeFile(t.at(QStringLiteral("set/a.txt")), "abc");
             makeFile(t.at(QStringLiteral("set/deep/er/b.txt")), "12345");
             makeFile(t.at(QStringLiteral("set/.Trash/gone.txt")), "trash");
             makeFile(t.at(QStringLiteral("set/.Trashes/501/gone.txt")), "trash");
             // Both links lead to these 100 bytes, so following either one would give 108 instead
             // of 8.
             makeFile(t.at(QStringLiteral("outside/big.txt")), QByteArray(100, 'x'));
             ::symlink(QFile::encodeName(t.at(QStringLiteral("outside"))).constData(),
                       QFile::encodeName(t.at(QStringLiteral("set/link to folder"))).constData());
             ::symlink(QFile::encodeName(t.at(QStringLiteral("outside/big.txt"))).constData(),
                       QFile::encodeName(t.at(QStringLiteral("set/link to file"))).constData());
             return t.at(QStringLiteral("set"));
         },
         {QStringLiteral("set/a.txt"), QStringLiteral("set/deep/er/b.txt")},
         8},
        {"a file item is its own size", [](FolderEnumeratorTest &t) { return makeFile(t.at(QStringLiteral("one.bin")), "123456"); },
         {QStringLiteral("one.bin")}, 6},
        {"a missing item is reported and sized 0", [](FolderEnumeratorTest &t) { return t.at(QStringLiteral("not there")); },
         {}, 0, true},
        {"an excluded folder is not walked",
         [](FolderEnumeratorTest &t) {
             // The folder does hold 3 bytes, so the expected size of 0 shows that it was not
             // walked.
             makeFile(t.at(QStringLiteral("left out/x.txt")), "xyz");
             return t.at(QStringLiteral("left out"));
         },
         {}, 0, false, true},
        {"a link item is never followed",
         [](FolderEnumeratorTest &t) {
             // As with the excluded folder, the 3 bytes behind the link would show up if it were
             // followed.
             makeFile(t.at(QStringLiteral("target/x.txt")), "xyz");
             ::symlink(QFile::encodeName(t.at(QStringLiteral("target"))).constData(),
                       QFile::encodeName(t.at(QStringLiteral("link"))).constData());
             return t.at(QStringLiteral("link"));
         },
         {}, 0},
    };
    for (const SizeCase &row : cases) {
        SCOPED_TRACE(row.name);
        // Each row starts with an empty tree, a new recorder and a new enumerator, so the counters
        // and the file list checked below belong to its one item.
        QDir(tree).removeRecursively();
        QDir().mkpath(tree);
        Recorder fresh;
        enumerator = std::make_shared<FolderEnumerator>();
        enumerator->setDelegate(&fresh);
        enumerator->setProfileAccess(KVProfileAccess::forUser(user.name));
        enumerator->shouldEnumerateFolder(true);
        const QString item = row.make(*this);
        // Only now is the item's path known, and the walk asks about exclusion by that path.
        if (row.excluded)
            fresh.excluded << item;

        enumerator->getFolderSize({item});

        QStringList found = fresh.withPrefix(QStringLiteral("found "));
        found.sort();
        QStringList expected;
        for (const QString &relative : row.found)
            expected << at(relative);
        EXPECT_EQ(found, expected);
        // Exactly one size line for the item, even if it is missing, excluded or a link; those are
        // reported with 0.
        EXPECT_EQ(fresh.withPrefix(QStringLiteral("size ")), QStringList{QStringLiteral("%1=%2").arg(item).arg(row.itemSize)});
        EXPECT_EQ(fresh.withPrefix(QStringLiteral("missing ")), row.missing ? QStringList{item} : QStringList{});
        // The start and the end frame the walk for each kind of item, the missing one included.
        EXPECT_EQ(fresh.lines().first(), QStringLiteral("start ") + item);
        EXPECT_EQ(fresh.lines().last(), QStringLiteral("end"));
        EXPECT_EQ(enumerator->folderSize(), row.itemSize);
        EXPECT_EQ(enumerator->folderCount(), quint64(expected.size()));
        // The keys come out of a hash in no fixed order, hence the sort.
        QStringList listed = enumerator->fileListWithSize().keys();
        listed.sort();
        EXPECT_EQ(listed, expected);
    }
}

TEST_F(FolderEnumeratorTest, TheCountersStartAgainAtEachItemAndTheFileListKeepsEveryFile)
{
    const QString first = makeFile(at(QStringLiteral("first/a")), "1234");
    const QString second = makeFile(at(QStringLiteral("second/b")), "12");

    enumerator->getFolderSize({at(QStringLiteral("first")), at(QStringLiteral("second"))});

    // The first item gave 4 bytes and the second 2. The counters show 2 bytes and 1 file, the last
    // item's figures, and not 6 and 2; the file list holds both files.
    EXPECT_EQ(enumerator->folderSize(), 2u);
    EXPECT_EQ(enumerator->folderCount(), 1u);
    const QHash<QString, quint64> list = enumerator->fileListWithSize();
    EXPECT_EQ(list.value(first), 4u);
    EXPECT_EQ(list.value(second), 2u);
    enumerator->clearData();
    EXPECT_TRUE(enumerator->fileListWithSize().isEmpty());
}

TEST_F(FolderEnumeratorTest, NoWalkRunsWithoutTheGoFlagAndAStopEndsTheWalkAtTheNextEntry)
{
    // Enough files that a walk which went on after the stop would be seen reporting a second one.
    for (int index = 0; index < 30; ++index)
        makeFile(at(QStringLiteral("many/%1.txt").arg(index)));
    const QString second = makeFile(at(QStringLiteral("second.txt")));

    // Without the go flag: nothing measured, the end still told.
    enumerator->shouldEnumerateFolder(false);
    enumerator->getFolderSize({at(QStringLiteral("many"))});
    // Not even a start line comes, only the end, which an owner waiting for the walk still needs.
    EXPECT_EQ(recorder.lines(), QStringList{QStringLiteral("end")});
    enumerator->getFolderSizeForDedup({at(QStringLiteral("many"))});
    EXPECT_EQ(recorder.lines(), (QStringList{QStringLiteral("end"), QStringLiteral("end")}));

    // A stop at the first file: no second file, no second item, the lists emptied.
    Recorder stopping;
    enumerator->setDelegate(&stopping);
    enumerator->shouldEnumerateFolder(true);
    // The stop is asked for on the walking thread, from inside the callback for the first file.
    stopping.onFound = [this](const QString &) { enumerator->stopEnumeration(); };
    enumerator->getFolderSize({at(QStringLiteral("many")), second});
    EXPECT_EQ(stopping.withPrefix(QStringLiteral("found ")).size(), 1);
    EXPECT_FALSE(stopping.lines().contains(QStringLiteral("start ") + second));
    EXPECT_EQ(stopping.lines().last(), QStringLiteral("end"));
    // Being stopped must not make the walk tell its end twice.
    EXPECT_EQ(stopping.lines().count(QStringLiteral("end")), 1);
    EXPECT_TRUE(enumerator->fileListWithSize().isEmpty());

    // The owner's own stop source ends it the same way.
    Recorder owned;
    bool ownerStopped = false;
    enumerator->setDelegate(&owned);
    // The flag is raised anew after the stop above, before the same enumerator walks again.
    enumerator->shouldEnumerateFolder(true);
    // The condition refers to a local variable, so it may be asked only while this test body runs.
    // Nothing calls stopEnumeration here: the walk has to ask the condition by itself.
    enumerator->setStopCondition([&ownerStopped] { return ownerStopped; });
    owned.onFound = [&ownerStopped](const QString &) { ownerStopped = true; };
    enumerator->getFolderSize({at(QStringLiteral("many")), second});
    EXPECT_EQ(owned.withPrefix(QStringLiteral("found ")).size(), 1);
}

TEST_F(FolderEnumeratorTest, TheDeduplicationWalkReportsEachItemWithSizeZeroAndWritesItsSize)
{
    const QString file = makeFile(at(QStringLiteral("single.txt")), "abcdef");
    const QString inFolder = makeFile(at(QStringLiteral("folder/inside.txt")), "abc");
    makeFile(at(QStringLiteral("folder/.Trash/old.txt")));
    const QString folder = at(QStringLiteral("folder"));

    enumerator->getFolderSizeForDedup({file, folder});

    // Both files are still reported one by one, and the one in the trash is left out as in the
    // other walks.
    EXPECT_EQ(sortedFound(), (QStringList{inFolder, file}));
    // The items hold 6 and 3 bytes, yet this walk reports 0 for both. Reports and writes follow
    // the order of the list, unlike the files found.
    EXPECT_EQ(recorder.withPrefix(QStringLiteral("size ")),
              (QStringList{file + QStringLiteral("=0"), folder + QStringLiteral("=0")}));
    EXPECT_EQ(recorder.withPrefix(QStringLiteral("write ")), (QStringList{file, folder}));
    // One reset for each item, so the count kept on the delegate's side starts again before the
    // next one.
    EXPECT_EQ(recorder.lines().count(QStringLiteral("reset")), 2);
    EXPECT_EQ(recorder.lines().last(), QStringLiteral("end"));

    Recorder empty;
    enumerator->setDelegate(&empty);
    // An empty list still gives the end, and nothing else.
    enumerator->getFolderSizeForDedup({});
    EXPECT_EQ(empty.lines(), QStringList{QStringLiteral("end")});
}

// Each folder's bytes come as a bare number and then with the folder's
// path; the counters and the file list add up over the folders.
TEST_F(FolderEnumeratorTest, TheFolderSizeWalkReportsEachFoldersBareBytesAndAddsUpOverTheFolders)
{
    // The folder counts 5 + 3 = 8 bytes; the trash file's 5 and the 100 behind the link stay out.
    makeFile(at(QStringLiteral("full/a")), "12345");
    makeFile(at(QStringLiteral("full/sub/b")), "123");
    makeFile(at(QStringLiteral("full/.Trash/old")), "trash");
    makeFile(at(QStringLiteral("outside/big")), QByteArray(100, 'x'));
    ::symlink(QFile::encodeName(at(QStringLiteral("outside"))).constData(),
              QFile::encodeName(at(QStringLiteral("full/link"))).constData());
    makeFile(at(QStringLiteral("second/c")), "12");
    QDir().mkpath(at(QStringLiteral("empty")));
    const QString full = at(QStringLiteral("full"));
    const QString second = at(QStringLiteral("second"));
    const QString empty = at(QStringLiteral("empty"));
    const QString missing = at(QStringLiteral("not there"));

    enumerator->FolderSize({full, second, empty, missing});

    // A folder has three steps: start, bare bytes, bytes with its path. The missing folder goes
    // through the same three with 0 and gets no "missing" line, unlike in getFolderSize.
    EXPECT_EQ(recorder.steps(),
              (QStringList{QStringLiteral("start ") + full, QStringLiteral("bytes 8"), QStringLiteral("sized %1=8").arg(full),
                           QStringLiteral("start ") + second, QStringLiteral("bytes 2"), QStringLiteral("sized %1=2").arg(second),
                           QStringLiteral("start ") + empty, QStringLiteral("bytes 0"), QStringLiteral("sized %1=0").arg(empty),
                           QStringLiteral("start ") + missing, QStringLiteral("bytes 0"), QStringLiteral("sized %1=0").arg(missing),
                           QStringLiteral("end")}));
    const QStringList files{at(QStringLiteral("full/a")), at(QStringLiteral("full/sub/b")), at(QStringLiteral("second/c"))};
    EXPECT_EQ(sortedFound(), files);
    // 8 + 2 + 0 + 0 = 10 bytes in 3 files. Here the counters run on over the folders, whereas
    // getFolderSize leaves those of the last item.
    EXPECT_EQ(enumerator->folderSize(), 10u);
    EXPECT_EQ(enumerator->folderCount(), 3u);
    QStringList listed = enumerator->fileListWithSize().keys();
    listed.sort();
    EXPECT_EQ(listed, files);
    // Measured for this one folder, without the 2 bytes of the second, and with the same trash and
    // link left out.
    EXPECT_EQ(enumerator->fastFolderSizeAtFSRef(full), 8u);
}

// The walk runs on a thread of its own that keeps the enumerator alive: the
// owner lets go of it in its last word on the folder, and the enumerator
// goes when the walk is over.
TEST_F(FolderEnumeratorTest, TheFolderSizeWalkRunsOnItsOwnThreadAndKeepsItsEnumeratorUntilItEnds)
{
    makeFile(at(QStringLiteral("full/a")), "12345");
    const QString full = at(QStringLiteral("full"));
    // The recorder becomes a second owner, which lets go in the "sized" callback. Together with
    // the fixture's reset below, that leaves the walk's own thread as the only holder before "end"
    // is told.
    recorder.held = enumerator;
    // A weak pointer watches the enumerator without keeping it alive.
    const std::weak_ptr<FolderEnumerator> watched = enumerator;

    enumerator->startFolderSizeCalculation({full});
    enumerator.reset();
    ASSERT_TRUE(recorder.waitForEnd());

    EXPECT_EQ(recorder.steps(), (QStringList{QStringLiteral("start ") + full, QStringLiteral("bytes 5"),
                                             QStringLiteral("sized %1=5").arg(full), QStringLiteral("end")}));
    // The start was told from another thread than the one that asked for the walk.
    EXPECT_NE(recorder.startedOn, std::this_thread::get_id());
    EXPECT_TRUE(recorder.lastWordNamedTheHeldEnumerator);
    // The thread lets go of the enumerator only some time after telling the end, so the expiry is
    // waited for, up to 10 seconds, and not expected at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!watched.expired() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(watched.expired());

    // An enumerator nobody holds by a shared pointer starts no thread that
    // could outlive it.
    FolderEnumerator unowned;
    Recorder quiet;
    unowned.setDelegate(&quiet);
    // The go flag is up, so the silence below can't be put down to a missing flag.
    unowned.shouldEnumerateFolder(true);
    unowned.startFolderSizeCalculation({full});
    // A walk of one file would have ended well within this.
    EXPECT_FALSE(quiet.waitForEnd(std::chrono::milliseconds(500)));
    EXPECT_TRUE(quiet.lines().isEmpty());
}

// A stop ends the walk after the folder's bare report, with neither the
// folder's last word nor the end.
TEST_F(FolderEnumeratorTest, AFolderSizeWalkStoppedEndsWithoutItsLastWords)
{
    struct Row
    {
        const char *name;
        bool goFlagAtStart;
        bool stopAtFirstFile;
        bool stopAtBareReport;
        QStringList bytes; // the bare reports
        int found;
    };
    // The first row lets all 30 files through and stops at the total, the second has counted 1
    // byte when it stops, and the third counts nothing. In all three the start and the bare bytes
    // still come, even without the go flag, where getFolderSize would tell only its end.
    const Row rows[] = {
        {"stopped at the folder's bare report", true, false, true, {QStringLiteral("30")}, 30},
        {"stopped at the first file", true, true, false, {QStringLiteral("1")}, 1},
        {"no go flag at the start", false, false, false, {QStringLiteral("0")}, 0},
    };
    // Called without content, makeFile writes one byte, so 30 files make the 30 bytes of the first
    // row.
    for (int index = 0; index < 30; ++index)
        makeFile(at(QStringLiteral("one/%1").arg(index)));
    // Had the walk gone on to this folder, it would show as a second bare report and a 31st file.
    makeFile(at(QStringLiteral("two/b")));
    const QString one = at(QStringLiteral("one"));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Recorder stopped;
        enumerator->setDelegate(&stopped);
        // Set again for each row, because the same enumerator was stopped in the row before.
        enumerator->shouldEnumerateFolder(row.goFlagAtStart);
        if (row.stopAtFirstFile)
            stopped.onFound = [this](const QString &) { enumerator->stopEnumeration(); };
        if (row.stopAtBareReport)
            stopped.onBareSize = [this] { enumerator->stopEnumeration(); };

        enumerator->FolderSize({one, at(QStringLiteral("two"))});

        EXPECT_EQ(stopped.steps().first(), QStringLiteral("start ") + one);
        EXPECT_EQ(stopped.withPrefix(QStringLiteral("bytes ")), row.bytes);
        EXPECT_EQ(stopped.withPrefix(QStringLiteral("found ")).size(), row.found);
        // An owner that waits for the folder's last word or for the end hears neither after a
        // stop, so it can't rely on them to clean up.
        EXPECT_TRUE(stopped.withPrefix(QStringLiteral("sized ")).isEmpty());
        EXPECT_FALSE(stopped.lines().contains(QStringLiteral("end")));
        EXPECT_TRUE(enumerator->fileListWithSize().isEmpty());
    }
}

TEST_F(FolderEnumeratorTest, TheSizeWalksReadWithTheProfileUsersRights)
{
    // Without root the walk can't change to another user, and the closed folder would belong to
    // the very user who reads it.
    if (!runningAsRoot())
        GTEST_SKIP() << "needs root to act as another user";
    makeFile(at(QStringLiteral("set/open.txt")), "12");
    const QString closed = at(QStringLiteral("set/closed"));
    // These 9 bytes belong to root and are closed to others by the 0700 below. A walk with the
    // daemon's own rights would count 11 bytes, one with the user's rights counts 2.
    makeFile(closed + QStringLiteral("/inside.txt"), "123456789");
    ::chmod(QFile::encodeName(closed).constData(), 0700);

    enumerator->getFolderSize({at(QStringLiteral("set"))});
    EXPECT_EQ(sortedFound(), QStringList{at(QStringLiteral("set/open.txt"))});
    EXPECT_EQ(enumerator->folderSize(), 2u);
    // A sub-folder she can't read is passed over and is no refusal; walkWasRefused stands for a
    // user whose rights could not be taken on at all.
    EXPECT_FALSE(enumerator->walkWasRefused());

    Recorder sized;
    enumerator->setDelegate(&sized);
    // The folder-size walk has to keep to the same rights: again 2 bytes, and not refused.
    enumerator->FolderSize({at(QStringLiteral("set"))});
    EXPECT_EQ(sized.withPrefix(QStringLiteral("found ")), QStringList{at(QStringLiteral("set/open.txt"))});
    EXPECT_EQ(sized.withPrefix(QStringLiteral("bytes ")), QStringList{QStringLiteral("2")});
    EXPECT_FALSE(enumerator->walkWasRefused());

    Recorder unknown;
    enumerator->setDelegate(&unknown);
    // No such account exists, so there are no rights to take on. The access stays set for the
    // folder-size walk further down.
    enumerator->setProfileAccess(KVProfileAccess::forUser(QStringLiteral("nobody-here")));
    enumerator->getFolderSize({at(QStringLiteral("set"))});
    EXPECT_TRUE(enumerator->walkWasRefused());
    // A refused size walk tells the end alone: no start, and no size of 0 that could be taken for
    // a measured one.
    EXPECT_EQ(unknown.lines(), QStringList{QStringLiteral("end")});

    // The folder-size walk of a user the daemon cannot act as measures
    // nothing, but still gives the owner its last word on the folder.
    Recorder refused;
    enumerator->setDelegate(&refused);
    enumerator->FolderSize({at(QStringLiteral("set"))});
    // The reports are the same as for an empty folder, so only walkWasRefused tells the two apart.
    EXPECT_TRUE(enumerator->walkWasRefused());
    EXPECT_TRUE(refused.withPrefix(QStringLiteral("found ")).isEmpty());
    EXPECT_EQ(refused.steps(), (QStringList{QStringLiteral("start ") + at(QStringLiteral("set")), QStringLiteral("bytes 0"),
                                            QStringLiteral("sized %1=0").arg(at(QStringLiteral("set"))), QStringLiteral("end")}));
}

TEST_F(FolderEnumeratorTest, ThePauseSettingsAreReadWithTheirDefaultsAndAFloorForTheMultiple)
{
    struct Row
    {
        const char *name;
        QVariantMap settings;
        double fileDelay;
        double folderDelay;
        qint64 multiple;
        bool withinSubFolder;
    };
    // Multiples of 0 and -3 both come out as 1, the smallest value allowed. A key that is absent
    // takes its own default, whatever the other keys say.
    const Row rows[] = {
        {"no file", {}, 0.02, 0.005, 50, true},
        {"every key",
         {{QStringLiteral("filedelay"), 0.5},
          {QStringLiteral("folderdelay"), 0.25},
          {QStringLiteral("FileMultiple"), 7},
          {QStringLiteral("FileMultiplesWithinSubFolder"), false}},
         0.5, 0.25, 7, false},
        {"a multiple of 0", {{QStringLiteral("FileMultiple"), 0}}, 0.02, 0.005, 1, true},
        {"a negative multiple", {{QStringLiteral("FileMultiple"), -3}}, 0.02, 0.005, 1, true},
    };
    const QString file = root.filePath(QStringLiteral("var/lib/kavora/FileEnumerationSettings.plist"));
    QDir().mkpath(root.filePath(QStringLiteral("var/lib/kavora")));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts without the file of the row before; otherwise the row "no file" would
        // not be one if the order changed.
        QFile::remove(file);
        // Empty settings mean no file at all, not a file with nothing in it.
        if (!row.settings.isEmpty())
            ASSERT_TRUE(PropertyList::writeFile(file, row.settings));
        // Made only after the file is in place, so that it can pick up the row's settings. It
        // needs no delegate or profile, as no walk is run.
        const FolderEnumerator made;
        EXPECT_DOUBLE_EQ(made.sleepForFileEnum(), row.fileDelay);
        EXPECT_DOUBLE_EQ(made.sleepForFolderEnum(), row.folderDelay);
        EXPECT_EQ(made.fileCount(), row.multiple);
        EXPECT_EQ(made.fileMultiplesInSubFolder(), row.withinSubFolder);
        EXPECT_FALSE(made.mIsWifiDeviceDelete());
    }
}

// The size walk and the folder-size walk run at background priority, and
// the thread that ran them (a pool's, on the classic roads) is back at its
// own priority afterwards.
TEST_F(FolderEnumeratorTest, TheSizeWalksYieldWhileTheyRunAndGiveTheirThreadBack)
{
    makeFile(at(QStringLiteral("set/a.txt")), "abc");
    const QString set = at(QStringLiteral("set"));
    // Each walk is run through the same checks; the deduplication walk is not among them.
    const std::pair<const char *, std::function<void(FolderEnumerator &)>> walks[] = {
        {"the size walk", [&set](FolderEnumerator &walk) { walk.getFolderSize({set}); }},
        {"the folder-size walk", [&set](FolderEnumerator &walk) { walk.FolderSize({set}); }},
    };
    for (const auto &[name, walk] : walks) {
        SCOPED_TRACE(name);
        Recorder watching;
        enumerator->setDelegate(&watching);
        // "during" and "after" start with the values that fail, so a walk that reports no file, or
        // a thread that never gets to its last line, can't pass.
        bool before = true;
        bool during = false;
        bool after = true;
        // Read inside the callback, because that runs on the walking thread in the middle of the
        // walk.
        watching.onFound = [&during](const QString &) { during = BackgroundPriority::isCurrentThreadLowered(); };
        // A thread of its own for each walk, so a priority left lowered would not reach the next
        // walk or the test's own thread. The join makes sure the three values are written before
        // they are read.
        std::thread([&] {
            before = BackgroundPriority::isCurrentThreadLowered();
            walk(*enumerator);
            after = BackgroundPriority::isCurrentThreadLowered();
        }).join();
        // If the thread is already low when it starts, the walk's own lowering can't be told from
        // it, so there is nothing to check.
        if (before)
            GTEST_SKIP() << "the test's threads start at background priority";
        EXPECT_EQ(watching.withPrefix(QStringLiteral("found ")), QStringList{at(QStringLiteral("set/a.txt"))});
        EXPECT_TRUE(during);
        EXPECT_FALSE(after);
    }
}
