#include "tests/KavoraDaemon/OperationInputs/InputsTestSupport.h"
#include "KavoraDaemon/Enumeration/FolderEnumerator.h"
#include "Platform/BackgroundPriority.h"
#include "Platform/PropertyList.h"
#include "tests/Support/QtPrinters.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

using kavora::daemon::FolderEnumerator;

namespace {

// Records every callback as a line ("found <path>", "size <path>=<bytes>", ...).
class Recorder : public kavora::daemon::folderEnumeratorDelegateProtocol
{
public:
    QStringList excluded;
    std::function<void(const QString &)> onFound;

    using folderEnumeratorDelegateProtocol::didFoundFile;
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
    void willStartSizeCalculationForFolder(const QString &path) override { add(QStringLiteral("start ") + path); }
    void didCalculateSizeofFolder(const QVariantMap &sizes) override
    {
        add(QStringLiteral("size %1=%2").arg(sizes.firstKey()).arg(sizes.first().toULongLong()));
    }
    void didEndCalculation() override { add(QStringLiteral("end")); }

    QStringList lines() const
    {
        std::lock_guard lock(mutex);
        return events;
    }
    QStringList withPrefix(const QString &prefix) const
    {
        QStringList found;
        for (const QString &event : lines()) {
            if (event.startsWith(prefix))
                found << event.mid(prefix.size());
        }
        return found;
    }

private:
    void add(const QString &line)
    {
        std::lock_guard lock(mutex);
        events << line;
    }

    mutable std::mutex mutex;
    QStringList events;
};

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
             makeFile(t.at(QStringLiteral("set/a.txt")), "abc");
             makeFile(t.at(QStringLiteral("set/deep/er/b.txt")), "12345");
             makeFile(t.at(QStringLiteral("set/.Trash/gone.txt")), "trash");
             makeFile(t.at(QStringLiteral("set/.Trashes/501/gone.txt")), "trash");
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
             makeFile(t.at(QStringLiteral("left out/x.txt")), "xyz");
             return t.at(QStringLiteral("left out"));
         },
         {}, 0, false, true},
        {"a link item is never followed",
         [](FolderEnumeratorTest &t) {
             makeFile(t.at(QStringLiteral("target/x.txt")), "xyz");
             ::symlink(QFile::encodeName(t.at(QStringLiteral("target"))).constData(),
                       QFile::encodeName(t.at(QStringLiteral("link"))).constData());
             return t.at(QStringLiteral("link"));
         },
         {}, 0},
    };
    for (const SizeCase &row : cases) {
        SCOPED_TRACE(row.name);
        QDir(tree).removeRecursively();
        QDir().mkpath(tree);
        Recorder fresh;
        enumerator = std::make_shared<FolderEnumerator>();
        enumerator->setDelegate(&fresh);
        enumerator->setProfileAccess(KVProfileAccess::forUser(user.name));
        enumerator->shouldEnumerateFolder(true);
        const QString item = row.make(*this);
        if (row.excluded)
            fresh.excluded << item;

        enumerator->getFolderSize({item});

        QStringList found = fresh.withPrefix(QStringLiteral("found "));
        found.sort();
        QStringList expected;
        for (const QString &relative : row.found)
            expected << at(relative);
        EXPECT_EQ(found, expected);
        EXPECT_EQ(fresh.withPrefix(QStringLiteral("size ")), QStringList{QStringLiteral("%1=%2").arg(item).arg(row.itemSize)});
        EXPECT_EQ(fresh.withPrefix(QStringLiteral("missing ")), row.missing ? QStringList{item} : QStringList{});
        EXPECT_EQ(fresh.lines().first(), QStringLiteral("start ") + item);
        EXPECT_EQ(fresh.lines().last(), QStringLiteral("end"));
        EXPECT_EQ(enumerator->folderSize(), row.itemSize);
        EXPECT_EQ(enumerator->folderCount(), quint64(expected.size()));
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
    for (int index = 0; index < 30; ++index)
        makeFile(at(QStringLiteral("many/%1.txt").arg(index)));
    const QString second = makeFile(at(QStringLiteral("second.txt")));

    // Without the go flag: nothing measured, the end still told.
    enumerator->shouldEnumerateFolder(false);
    enumerator->getFolderSize({at(QStringLiteral("many"))});
    EXPECT_EQ(recorder.lines(), QStringList{QStringLiteral("end")});
    enumerator->getFolderSizeForDedup({at(QStringLiteral("many"))});
    EXPECT_EQ(recorder.lines(), (QStringList{QStringLiteral("end"), QStringLiteral("end")}));

    // A stop at the first file: no second file, no second item, the lists emptied.
    Recorder stopping;
    enumerator->setDelegate(&stopping);
    enumerator->shouldEnumerateFolder(true);
    stopping.onFound = [this](const QString &) { enumerator->stopEnumeration(); };
    enumerator->getFolderSize({at(QStringLiteral("many")), second});
    EXPECT_EQ(stopping.withPrefix(QStringLiteral("found ")).size(), 1);
    EXPECT_FALSE(stopping.lines().contains(QStringLiteral("start ") + second));
    EXPECT_EQ(stopping.lines().last(), QStringLiteral("end"));
    EXPECT_EQ(stopping.lines().count(QStringLiteral("end")), 1);
    EXPECT_TRUE(enumerator->fileListWithSize().isEmpty());

    // The owner's own stop source ends it the same way.
    Recorder owned;
    bool ownerStopped = false;
    enumerator->setDelegate(&owned);
    enumerator->shouldEnumerateFolder(true);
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

    EXPECT_EQ(sortedFound(), (QStringList{inFolder, file}));
    EXPECT_EQ(recorder.withPrefix(QStringLiteral("size ")),
              (QStringList{file + QStringLiteral("=0"), folder + QStringLiteral("=0")}));
    EXPECT_EQ(recorder.withPrefix(QStringLiteral("write ")), (QStringList{file, folder}));
    EXPECT_EQ(recorder.lines().count(QStringLiteral("reset")), 2);
    EXPECT_EQ(recorder.lines().last(), QStringLiteral("end"));

    Recorder empty;
    enumerator->setDelegate(&empty);
    enumerator->getFolderSizeForDedup({});
    EXPECT_EQ(empty.lines(), QStringList{QStringLiteral("end")});
}

TEST_F(FolderEnumeratorTest, TheSizeWalksReadWithTheProfileUsersRights)
{
    if (!runningAsRoot())
        GTEST_SKIP() << "needs root to act as another user";
    makeFile(at(QStringLiteral("set/open.txt")), "12");
    const QString closed = at(QStringLiteral("set/closed"));
    makeFile(closed + QStringLiteral("/inside.txt"), "123456789");
    ::chmod(QFile::encodeName(closed).constData(), 0700);

    enumerator->getFolderSize({at(QStringLiteral("set"))});
    EXPECT_EQ(sortedFound(), QStringList{at(QStringLiteral("set/open.txt"))});
    EXPECT_EQ(enumerator->folderSize(), 2u);
    EXPECT_FALSE(enumerator->walkWasRefused());

    Recorder unknown;
    enumerator->setDelegate(&unknown);
    enumerator->setProfileAccess(KVProfileAccess::forUser(QStringLiteral("nobody-here")));
    enumerator->getFolderSize({at(QStringLiteral("set"))});
    EXPECT_TRUE(enumerator->walkWasRefused());
    EXPECT_EQ(unknown.lines(), QStringList{QStringLiteral("end")});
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
        QFile::remove(file);
        if (!row.settings.isEmpty())
            ASSERT_TRUE(PropertyList::writeFile(file, row.settings));
        const FolderEnumerator made;
        EXPECT_DOUBLE_EQ(made.sleepForFileEnum(), row.fileDelay);
        EXPECT_DOUBLE_EQ(made.sleepForFolderEnum(), row.folderDelay);
        EXPECT_EQ(made.fileCount(), row.multiple);
        EXPECT_EQ(made.fileMultiplesInSubFolder(), row.withinSubFolder);
        EXPECT_FALSE(made.mIsWifiDeviceDelete());
    }
}

// The size walk runs at background priority, and the thread that ran it (a
// pool's, on the classic roads) is back at its own priority afterwards.
TEST_F(FolderEnumeratorTest, TheSizeWalkYieldsWhileItRunsAndGivesItsThreadBack)
{
    makeFile(at(QStringLiteral("set/a.txt")), "abc");
    bool before = true;
    bool during = false;
    bool after = true;
    recorder.onFound = [&during](const QString &) { during = BackgroundPriority::isCurrentThreadLowered(); };
    std::thread([&] {
        before = BackgroundPriority::isCurrentThreadLowered();
        enumerator->getFolderSize({at(QStringLiteral("set"))});
        after = BackgroundPriority::isCurrentThreadLowered();
    }).join();
    if (before)
        GTEST_SKIP() << "the test's threads start at background priority";
    EXPECT_EQ(recorder.withPrefix(QStringLiteral("found ")), QStringList{at(QStringLiteral("set/a.txt"))});
    EXPECT_TRUE(during);
    EXPECT_FALSE(after);
}
