/*
 * Sizes real files below a temporary tree and compares the results with known byte counts.
 * sizeOfFolder answers for one item directly, while calculateSIzeInBackground and
 * calculateSizeForFilePaths report to a delegate whose lines are compared in order; the second of
 * them works on another thread, so its tests wait for the expected number of lines. Exclusions
 * come from a settings file that must be written before the exclude controller is initialised
 * again. Several tests interrupt a run from inside the delegate's size report, which makes the
 * moment of the interruption exact.
 */
#include "Platform/DetachedThreads.h"
#include "tests/KavoraDaemon/OperationInputs/InputsTestSupport.h"
#include "KavoraDaemon/Enumeration/KVSizeCalculator.h"
#include "Platform/PropertyList.h"
#include "tests/Support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Records every report as a line ("start 0", "size <path> <size> <count> <canBackup>", ...).
class RecordingSizeDelegate : public KVSizeCalculatorDelegate
{
public:
    void sizeCalculationDidStart(int type) override { add(QStringLiteral("start %1").arg(type)); }
    void didCalculateSize(qint64 size, qint64 count, const QString &folder, int type, bool canBackup) override
    {
        // The type stands between the count and the answer: "size /t/a 1 1 0 yes" is one byte in
        // one file, type 0, can be backed up.
        add(QStringLiteral("size %1 %2 %3 %4 %5").arg(folder).arg(size).arg(count).arg(type).arg(canBackup ? "yes" : "no"));
        // Runs after the line is recorded and the mutex released, so a hook may stop the
        // calculation or read lines() without a deadlock, and the report that triggered it is
        // still in the list.
        if (onSize)
            onSize(folder);
    }
    void didFinishSizeCalculation(int type) override { add(QStringLiteral("finish %1").arg(type)); }
    void Cancel() override { add(QStringLiteral("cancel")); }

    QStringList lines() const
    {
        // Reports can arrive from a detached thread while the test polls, so the list is copied
        // out under the lock.
        QMutexLocker lock(&mutex);
        return events;
    }
    std::function<void(const QString &)> onSize;

private:
    void add(const QString &line)
    {
        QMutexLocker lock(&mutex);
        events << line;
    }
    mutable QMutex mutex;
    QStringList events;
};

class SizeCalculatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        user = installTestUser(root);
        tree = root.filePath(QStringLiteral("tree"));
        QDir().mkpath(tree);
        calculator = std::make_shared<KVSizeCalculator>(&delegate);
        calculator->setConsoleUserLookup([this] { return user.name; });
        // Loads the exclusions as they are now. A test that writes its own settings has to call
        // this again afterwards, or the calculator keeps working with the earlier rules.
        calculator->initializeExcludeControllerWithUserName(QStringLiteral("acct"), user.name);
    }

    QString at(const QString &relative) const { return tree + QLatin1Char('/') + relative; }

    // Truncates, so an empty text leaves a file that exists but holds nothing, which is a
    // different case from no file at all.
    void writeFlag(const QByteArray &text)
    {
        const QString path = calculator->sizeFlagFilePath();
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    TempRoot root;
    TestUser user;
    QString tree;
    // Declared before the calculator, which is given a plain pointer to it: members are destroyed
    // in reverse order, so the fixture lets go of the calculator first.
    RecordingSizeDelegate delegate;
    std::shared_ptr<KVSizeCalculator> calculator;
};

TEST_F(SizeCalculatorTest, ItemsAreSizedByTheRegularFilesTheyHold)
{
    makeFile(at(QStringLiteral("set/a.txt")), QByteArray(1000, 'a'));
    makeFile(at(QStringLiteral("set/deep/er/still/b c.txt")), QByteArray(234, 'b'));
    makeFile(at(QStringLiteral("set/Ünïcødé/ファイル\nline.txt")), QByteArray(66, 'c'));
    // Larger than 32 bits can hold, and almost without allocated blocks: the expected size is the
    // file's length, not the disk space it uses.
    makeSparseFile(at(QStringLiteral("set/sparse.bin")), 5'000'000'000LL);
    makeFile(at(QStringLiteral("outside.txt")), QByteArray(4096, 'o'));
    ASSERT_TRUE(QFile::link(at(QStringLiteral("outside.txt")), at(QStringLiteral("set/link"))));
    ASSERT_EQ(::mkfifo(QFile::encodeName(at(QStringLiteral("set/fifo"))).constData(), 0644), 0);
    QDir().mkpath(at(QStringLiteral("set/empty")));
    makeFile(at(QStringLiteral("set/locked/hidden.txt")), QByteArray(50, 'h'));
    ::chmod(QFile::encodeName(at(QStringLiteral("set/locked"))).constData(), 0700);
    // Without root, the folder belongs to the account that runs the test, and 0700 would still let
    // it in; mode 0 shuts out the owner too.
    if (!runningAsRoot())
        ::chmod(QFile::encodeName(at(QStringLiteral("set/locked"))).constData(), 0);
    // A file's size can be read without the right to open it, so this one is expected with its 10
    // bytes and count 1, yet as not fit for backup.
    makeFile(at(QStringLiteral("secret.txt")), QByteArray(10, 's'));
    ::chmod(QFile::encodeName(at(QStringLiteral("secret.txt"))).constData(), 0);
    makeFile(at(QStringLiteral("closed/inner.txt")), QByteArray(10, 'i'));
    ::chmod(QFile::encodeName(at(QStringLiteral("closed"))).constData(), 0);

    // The folder "set" comes to 5,000,001,300 bytes in 4 files: a.txt, "b c.txt", the one with a
    // line break in its name, and sparse.bin. A path that does not exist gives -1 for both
    // numbers, an empty path gives 0, and neither gets a backup answer.
    const struct
    {
        QString item;
        qint64 size;
        qint64 count;
        std::optional<bool> canBackup;
    } cases[] = {
        // links, FIFOs and folders add nothing; the unreadable folder adds what could be walked
        {at(QStringLiteral("set")), 1000 + 234 + 66 + 5'000'000'000LL, 4, true},
        {at(QStringLiteral("set/a.txt")), 1000, 1, true},
        {at(QStringLiteral("set/empty")), 0, 0, true},
        {at(QStringLiteral("set/locked")), 0, 0, false},
        {at(QStringLiteral("closed")), 0, 0, false},
        {at(QStringLiteral("secret.txt")), 10, 1, false},
        {at(QStringLiteral("missing")), -1, -1, std::nullopt},
        {QString(), 0, 0, std::nullopt},
    };
    for (const auto &item : cases) {
        const KVItemSize result = calculator->sizeOfFolder(item.item);
        EXPECT_EQ(result.size, item.size) << item.item.toStdString();
        EXPECT_EQ(result.count, item.count) << item.item.toStdString();
        EXPECT_EQ(result.fileStatus, item.canBackup) << item.item.toStdString();
    }
    ::chmod(QFile::encodeName(at(QStringLiteral("set/locked"))).constData(), 0700);
    ::chmod(QFile::encodeName(at(QStringLiteral("closed"))).constData(), 0700);
}

// What find says of the regular files below a folder: their count and total size.
QPair<qint64, qint64> findRegularFiles(const QString &folder)
{
    QProcess find;
    // Only sizes are printed, one per line, so a line break in a file name cannot upset the count.
    // find does not follow links by default, which matches what the calculator is held to.
    find.start(QStringLiteral("find"), {folder, QStringLiteral("-type"), QStringLiteral("f"), QStringLiteral("-printf"),
                                        QStringLiteral("%s\\n")});
    find.waitForFinished(60000);
    qint64 count = 0;
    qint64 total = 0;
    for (const QByteArray &line : find.readAllStandardOutput().split('\n')) {
        // The output ends with a line break, so the split leaves an empty last piece that is not a
        // file.
        if (!line.isEmpty()) {
            ++count;
            total += line.toLongLong();
        }
    }
    return {count, total};
}

TEST_F(SizeCalculatorTest, AFolderMatchesWhatFindCountsInIt)
{
    // Folder d0 gets 1 file and d19 gets 20, which makes 1 + 2 + ... + 20 = 210. The very first
    // file is 0 bytes long: it adds to the count but not to the size.
    for (int folder = 0; folder < 20; ++folder) {
        for (int file = 0; file <= folder; ++file)
            makeFile(at(QStringLiteral("set/d%1/sub %2/f%3").arg(folder).arg(folder % 3).arg(file)),
                     QByteArray(folder * 997 + file * 13, 'z'));
    }
    // Following this link would count the two files of d1 a second time and give 212.
    ASSERT_TRUE(QFile::link(at(QStringLiteral("set/d1")), at(QStringLiteral("set/loop"))));

    const KVItemSize result = calculator->sizeOfFolder(at(QStringLiteral("set")));
    const auto [count, total] = findRegularFiles(at(QStringLiteral("set")));

    // Checked first, so that a find that failed or timed out is not taken as the measure.
    ASSERT_EQ(count, 210);
    EXPECT_EQ(result.count, count);
    EXPECT_EQ(result.size, total);
}

TEST_F(SizeCalculatorTest, ItemsAreSizedFromTheLastToTheFirstEachOnce)
{
    const QString a = makeFile(at(QStringLiteral("a")), "1");
    const QString b = makeFile(at(QStringLiteral("b")), "22");
    const QString c = makeFile(at(QStringLiteral("c")), "333");
    const QString gone = at(QStringLiteral("gone"));

    // Taken from the end: c (3 bytes), a (1), then gone, which yields no line, then b (2). The
    // first a in the list was already sized and is not reported again.
    calculator->calculateSIzeInBackground({a, b, gone, a, c});

    EXPECT_EQ(delegate.lines(), (QStringList{QStringLiteral("start 0"), QStringLiteral("size %1 3 1 0 yes").arg(c),
                                             QStringLiteral("size %1 1 1 0 yes").arg(a),
                                             QStringLiteral("size %1 2 1 0 yes").arg(b), QStringLiteral("finish 0")}));
    EXPECT_FALSE(calculator->isCalculatingSize());
    EXPECT_FALSE(calculator->isBackupSetSizeCalculationGoingOn());
}

TEST_F(SizeCalculatorTest, ExcludedItemsAreReportedWithSizeZero)
{
    const QString settings = user.home + QStringLiteral("/.config/kavora/Kavora.plist");
    QDir().mkpath(QFileInfo(settings).path());
    const QString excluded = makeFile(at(QStringLiteral("skip me/file")), "12345");
    PropertyList::writeFile(settings, QVariantMap{{QStringLiteral("acct"),
                                                   QVariantMap{{QStringLiteral("User specified Exclusion"),
                                                                QVariantMap{{at(QStringLiteral("skip me")), true}}}}}});
    // SetUp initialised the controller before this settings file existed, so the rules have to be
    // loaded again.
    calculator->initializeExcludeControllerWithUserName(QStringLiteral("acct"), user.name);
    // Its path begins with the excluded path as text but is no part of that folder, so it must
    // keep its 5 bytes.
    makeFile(at(QStringLiteral("skip me too/file")), "12345");

    calculator->calculateSIzeInBackground({at(QStringLiteral("skip me")), excluded, at(QStringLiteral("skip me too"))});

    // An excluded item still gets its line, with size 0 and count 0, and the answer stays "yes".
    // This holds for the excluded folder itself as well as for a file inside it.
    EXPECT_EQ(delegate.lines(), (QStringList{QStringLiteral("start 0"),
                                             QStringLiteral("size %1 5 1 0 yes").arg(at(QStringLiteral("skip me too"))),
                                             QStringLiteral("size %1 0 0 0 yes").arg(excluded),
                                             QStringLiteral("size %1 0 0 0 yes").arg(at(QStringLiteral("skip me"))),
                                             QStringLiteral("finish 0")}));
}

// The size of a chosen folder is what its backup takes: the hidden files
// and the excluded folders inside it, which the backup leaves out, are not
// counted.
using NewUserWalk = SizeCalculatorTest;

TEST_F(NewUserWalk, AFoldersSizeLeavesOutWhatItsBackupLeavesOut)
{
    const QString settings = user.home + QStringLiteral("/.config/kavora/Kavora.plist");
    QDir().mkpath(QFileInfo(settings).path());
    PropertyList::writeFile(settings, QVariantMap{{QStringLiteral("acct"),
                                                   QVariantMap{{QStringLiteral("User specified Exclusion"),
                                                                QVariantMap{{at(QStringLiteral("home/drafts")), true}}}}}});
    calculator->initializeExcludeControllerWithUserName(QStringLiteral("acct"), user.name);
    makeFile(at(QStringLiteral("home/letter.txt")), "12345");
    makeFile(at(QStringLiteral("home/photos/a.jpg")), "1234567");
    makeFile(at(QStringLiteral("home/.profile")), "hidden");
    makeFile(at(QStringLiteral("home/.cache/big")), QByteArray(4000, 'c'));
    makeFile(at(QStringLiteral("home/photos/.thumbs/a")), "tiny");
    makeFile(at(QStringLiteral("home/drafts/d.txt")), "excluded");

    // What remains is letter.txt with 5 bytes and photos/a.jpg with 7, so 2 files and 12 bytes.
    // The hidden .thumbs lies a level deeper than .cache, so hidden folders must be left out at
    // each level, not just at the top.
    const KVItemSize result = calculator->sizeOfFolder(at(QStringLiteral("home")));
    EXPECT_EQ(result.count, 2);
    EXPECT_EQ(result.size, 12);
}

// "/" is not walked: it is its file system's used space less what each
// selected default and user exclusion on that file system takes; a
// mounted volume is its used space alone.
TEST_F(SizeCalculatorTest, TheRootIsItsUsedSpaceLessTheSelectedExclusionsOnIt)
{
    static constexpr quint64 kRootUsed = 1000000;
    static constexpr quint64 kVolumeUsed = 5000;
    const QString volume = at(QStringLiteral("vol"));
    // Fixed figures replace the real disk's, whose used space could change between two calls.
    calculator->setVolumeUsedSpaceLookup([volume](const QString &path) -> std::optional<quint64> {
        if (path == QLatin1String("/"))
            return kRootUsed;
        if (path == volume)
            return kVolumeUsed;
        return std::nullopt;
    });
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/kavora-size-XXXXXX"));
    ASSERT_TRUE(elsewhere.isValid());
    // QTemporaryDir makes its folder for the owner alone. Opened to others, the folder can be
    // expected to take nothing only because of its file system, not because she cannot read it.
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere.path()).constData(), 0755), 0);
    struct stat rootInfo, elsewhereInfo;
    ASSERT_EQ(::stat("/", &rootInfo), 0);
    ASSERT_EQ(::stat(QFile::encodeName(elsewhere.path()).constData(), &elsewhereInfo), 0);

    const QString kDefault = QStringLiteral("Default Exclusion");
    const QString kUser = QStringLiteral("User specified Exclusion");
    makeFile(at(QStringLiteral("cache/a")), QByteArray(300, 'a'));
    makeFile(at(QStringLiteral("cache/deep/b")), QByteArray(20, 'b'));
    // A sub-folder's own entry counts towards what an exclusion takes, and its size depends on the
    // file system, so it is read here instead of written down.
    const quint64 deepFolder = quint64(QFileInfo(at(QStringLiteral("cache/deep"))).size());
    makeFile(at(QStringLiteral("big.iso")), QByteArray(1000, 'i'));
    makeFile(at(QStringLiteral("drafts/d")), QByteArray(50, 'd'));
    makeFile(at(QStringLiteral("notes.txt")), QByteArray(7, 'n'));
    makeFile(at(QStringLiteral("kept/k")), QByteArray(9, 'k'));
    makeFile(elsewhere.filePath(QStringLiteral("e")), QByteArray(400, 'e'));
    makeFile(volume + QStringLiteral("/inside"), QByteArray(60, 'v'));
    // Sized with her rights: what she cannot read takes nothing off.
    makeFile(at(QStringLiteral("locked/l")), QByteArray(80, 'l'));
    // If the test runs as the same user, 0700 does not lock her out, and the case expects the
    // folder's 80 bytes to be taken off.
    const bool lockedFromHer = user.uid != getuid();
    if (lockedFromHer)
        ASSERT_EQ(::chmod(QFile::encodeName(at(QStringLiteral("locked"))).constData(), 0700), 0);
    struct Case
    {
        const char *what;
        QString kind;
        QString path;
        bool selected;
        quint64 takes;
        // Inside another case's exclusion: nothing more with the others.
        bool alreadyCounted = false;
    };
    // Each case is first tried alone, then all together. Alone, cache/a takes 300 and big.iso 1000
    // through either list; together, cache/a is already within cache and big.iso is named twice,
    // so their last two entries must add nothing. The folder in /dev/shm is expected to take 400
    // only if it shares the file system of "/".
    const Case cases[] = {
        {"a default folder, with what its sub-folders hold", kDefault, at(QStringLiteral("cache")), true, 320 + deepFolder},
        {"a default file", kDefault, at(QStringLiteral("big.iso")), true, 1000},
        {"a user folder", kUser, at(QStringLiteral("drafts")), true, 50},
        {"a user file", kUser, at(QStringLiteral("notes.txt")), true, 7},
        {"a folder not selected", kUser, at(QStringLiteral("kept")), false, 0},
        {"a path that is not there", kDefault, at(QStringLiteral("gone")), true, 0},
        {"a folder on another file system", kUser, elsewhere.path(), true,
         rootInfo.st_dev == elsewhereInfo.st_dev ? 400u : 0u},
        {"a folder she cannot read", kUser, at(QStringLiteral("locked")), true, lockedFromHer ? 0u : 80u},
        {"a file inside a default folder", kUser, at(QStringLiteral("cache/a")), true, 300, true},
        {"a default file named by the user list too", kUser, at(QStringLiteral("big.iso")), true, 1000, true},
    };
    const QString settings = user.home + QStringLiteral("/.config/kavora/Kavora.plist");
    QDir().mkpath(QFileInfo(settings).path());
    // Replaces the account's whole set of rules, so nothing from the previous case remains when
    // "/" is sized.
    const auto sizeOfRootWith = [&](const QVariantMap &rules) {
        PropertyList::writeFile(settings, QVariantMap{{QStringLiteral("acct"), rules}});
        calculator->initializeExcludeControllerWithUserName(QStringLiteral("acct"), user.name);
        return calculator->sizeOfFolder(QStringLiteral("/"));
    };
    QVariantMap all;
    quint64 allTake = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // For notes.txt this gives 1000000 - 7 = 999993. The count stays 0, since no files are
        // walked for "/".
        const KVItemSize alone = sizeOfRootWith({{c.kind, QVariantMap{{c.path, c.selected}}}});
        EXPECT_EQ(alone.size, qint64(kRootUsed - c.takes));
        EXPECT_EQ(alone.count, 0);
        // toMap() returns a copy, so the extended map has to be put back under its kind; otherwise
        // earlier paths of the same kind would be lost.
        QVariantMap kind = all.value(c.kind).toMap();
        kind.insert(c.path, c.selected);
        all.insert(c.kind, kind);
        if (!c.alreadyCounted)
            allTake += c.takes;
    }
    EXPECT_EQ(sizeOfRootWith(all).size, qint64(kRootUsed - allTake));
    // A volume's own exclusions are not taken off it.
    sizeOfRootWith({{kUser, QVariantMap{{volume + QStringLiteral("/inside"), true}}}});
    // The call before this one serves to load the rule for the 60-byte file on the volume; its
    // result is not used. The volume still reports its full 5000.
    EXPECT_EQ(calculator->sizeOfFolder(volume).size, qint64(kVolumeUsed));

    // Exclusions larger than the used space leave nothing, not a wrapped
    // count.
    calculator->setVolumeUsedSpaceLookup([](const QString &path) -> std::optional<quint64> {
        // The exclusions add up to at least 1377 bytes, more than the 100 used here, and an
        // unsigned subtraction would wrap to a huge number.
        return path == QLatin1String("/") ? std::optional<quint64>(100) : std::nullopt;
    });
    EXPECT_EQ(sizeOfRootWith(all).size, 0);
}

TEST_F(SizeCalculatorTest, ABackupSetChangeEndsTheCalculationAndIsForgottenAfterIt)
{
    makeFile(at(QStringLiteral("a/file")), "1");
    makeFile(at(QStringLiteral("b/file")), "22");
    // Sizing starts at the end of the list, so the change is raised during the report for b, and a
    // is never reached. The run still finishes, and unlike a stop it sends no "cancel".
    delegate.onSize = [this](const QString &) { calculator->setShouldOnlineBackupsetChanged(true); };

    calculator->calculateSIzeInBackground({at(QStringLiteral("a")), at(QStringLiteral("b"))});

    EXPECT_EQ(delegate.lines(), (QStringList{QStringLiteral("start 0"),
                                             QStringLiteral("size %1 2 1 0 yes").arg(at(QStringLiteral("b"))),
                                             QStringLiteral("finish 0")}));
    EXPECT_FALSE(calculator->shouldOnlineBackupsetChanged());
    EXPECT_FALSE(calculator->isCalculatingSize());

    // A folder walked after the change is not reported at all.
    calculator->setShouldOnlineBackupsetChanged(true);
    // A change raised outside a run is still in force here, and the walk answers -1, the same
    // value as for a path that does not exist.
    EXPECT_EQ(calculator->sizeOfFolder(at(QStringLiteral("a"))).size, -1);
}

TEST_F(SizeCalculatorTest, ABackgroundCalculatorRunsOnlyWhileItsFlagFileHoldsText)
{
    const QString a = makeFile(at(QStringLiteral("a")), "1");
    calculator->setIsBackground(true);
    calculator->setMIsLocalBackup(true);

    // Without the flag file the run is cancelled before any item is sized: start, cancel, finish.
    // The empty file below must lead to the same three lines.
    calculator->calculateSIzeInBackground({a}); // no flag file
    writeFlag("");
    calculator->calculateSizeForFilePaths({a});
    // calculateSizeForFilePaths returns before its reports are in, so the test waits for both
    // runs' 3 + 3 lines.
    ASSERT_TRUE(DetachedThreads::waitForAll(10000, [this] { return delegate.lines().size() == 6; }));
    EXPECT_EQ(delegate.lines(), (QStringList{QStringLiteral("start 1"), QStringLiteral("cancel"), QStringLiteral("finish 1"),
                                             QStringLiteral("start 1"), QStringLiteral("cancel"), QStringLiteral("finish 1")}));
    EXPECT_TRUE(calculator->sizeFlagFilePath().endsWith(QStringLiteral("LocalBackupsetSizeFlag.plist")));

    // The stop stays until the next start clears it.
    writeFlag("acct.progress");
    // The flag file holds text now, yet this adds only start and finish, because the earlier stop
    // still stands. calculateSizeForFilePaths clears it, so its run adds three lines with the size
    // of a, which makes 6 + 2 + 3 = 11.
    calculator->calculateSIzeInBackground({a});
    EXPECT_EQ(delegate.lines().size(), 8);
    calculator->calculateSizeForFilePaths({a});
    ASSERT_TRUE(DetachedThreads::waitForAll(10000, [this] { return delegate.lines().size() == 11; }));
    EXPECT_EQ(delegate.lines().mid(6), (QStringList{QStringLiteral("start 1"), QStringLiteral("finish 1"), QStringLiteral("start 1"),
                                                    QStringLiteral("size %1 1 1 1 yes").arg(a), QStringLiteral("finish 1")}));
}

TEST_F(SizeCalculatorTest, AStopEndsAFolderWalkAtItsNextEntry)
{
    for (int i = 0; i < 50; ++i)
        makeFile(at(QStringLiteral("big/%1").arg(i)), "x");
    const QString small = makeFile(at(QStringLiteral("small")), "1");
    // small is last in the list and therefore sized first; its report raises the stop before big
    // is begun, so none of the 50 files appears in a line.
    delegate.onSize = [this](const QString &) { calculator->setShouldStopSizeCalculation(true); };

    calculator->calculateSIzeInBackground({at(QStringLiteral("big")), small});

    EXPECT_EQ(delegate.lines(), (QStringList{QStringLiteral("start 0"), QStringLiteral("size %1 1 1 0 yes").arg(small),
                                             QStringLiteral("cancel"), QStringLiteral("finish 0")}));
    // The stop outlasts the run. A stopped walk gives 0, whereas one ended by a backup set change
    // gives -1.
    EXPECT_EQ(calculator->sizeOfFolder(at(QStringLiteral("big"))).size, 0); // stopped: not walked
}

} // namespace
