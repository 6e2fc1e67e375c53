// The background size of chosen folders leaves out what the backup leaves
// out: hidden entries when asked, and the paths the settings exclude, at
// whole path components only.
#include "Kavora/Backup/FolderEnumerator.h"
#include "tests/Support/TempRoot.h"
#include "Platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSemaphore>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include <unistd.h>

namespace {

void writeBytes(const QString &path, int size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
}

// A folder of 100 bytes in two files, a file of 12 bytes and a name of
// nothing, below root.
struct SampleTree
{
    QString tree;
    QString single;
    QString missing;
};

SampleTree sampleTree(const TempRoot &root)
{
    SampleTree made{root.filePath(QStringLiteral("tree")), root.filePath(QStringLiteral("single.bin")),
                    root.filePath(QStringLiteral("missing"))};
    writeBytes(made.tree + QStringLiteral("/a.txt"), 30);
    writeBytes(made.tree + QStringLiteral("/sub/b.txt"), 70);
    writeBytes(made.single, 12);
    return made;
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

namespace {

struct Reports
{
    QStringList started;
    QStringList found;
    QList<QPair<QString, quint64>> sizes;
    int ends = 0;

    void follow(FolderEnumerator &walker)
    {
        QObject::connect(&walker, &FolderEnumerator::willStartSizeCalculationForFolder, [this](const QString &path) { started << path; });
        QObject::connect(&walker, &FolderEnumerator::didFoundFile, [this](const QString &path) { found << path; });
        QObject::connect(&walker, &FolderEnumerator::didCalculateSizeofFolder,
                         [this](const QString &path, quint64 size) { sizes.append({path, size}); });
        QObject::connect(&walker, &FolderEnumerator::didEndCalculation, [this] { ++ends; });
    }
};

struct SetItem
{
    QString path;
    quint64 size;
    qint64 files;
    bool operator==(const SetItem &) const = default;
};

void PrintTo(const SetItem &item, std::ostream *out)
{
    *out << item.path.toStdString() << " " << item.size << " bytes, " << item.files << " files";
}

// What a set walk tells of each item, once its run has ended.
QList<SetItem> walkedSet(FolderEnumerator &walker, const std::function<void()> &start)
{
    QMutex lock;
    QList<SetItem> items;
    QSemaphore ended;
    const auto item = QObject::connect(&walker, &FolderEnumerator::didWriteBackupSetItem,
                                       [&](const QString &path, quint64 size, qint64 files) {
                                           QMutexLocker locked(&lock);
                                           items.append({path, size, files});
                                       });
    const auto end = QObject::connect(&walker, &FolderEnumerator::didEndCalculation, [&] { ended.release(); });
    start();
    const bool done = ended.tryAcquire(1, 30000);
    QObject::disconnect(item);
    QObject::disconnect(end);
    EXPECT_TRUE(done);
    QMutexLocker locked(&lock);
    return items;
}

QList<SetItem> expandedSet(FolderEnumerator &walker, const QStringList &paths)
{
    return walkedSet(walker, [&] { walker.writeBackupSet(paths); });
}

} // namespace

TEST(FolderEnumerator, TheListWalkReportsEveryItemAndKeepsEachFileWithItsSize)
{
    TempRoot root;
    const SampleTree sample = sampleTree(root);
    const QString tree = sample.tree, single = sample.single, missing = sample.missing;
    const QString empty = root.filePath(QStringLiteral("empty"));
    QDir().mkpath(empty);

    // Nothing is measured before the walk is allowed, yet the end is told;
    // files are kept only when asked.
    {
        FolderEnumerator unasked;
        Reports reports;
        reports.follow(unasked);
        unasked.getFolderSize(QStringList{tree});
        EXPECT_TRUE(reports.started.isEmpty());
        EXPECT_TRUE(reports.sizes.isEmpty());
        EXPECT_EQ(reports.ends, 1);
        unasked.shouldEnumerateFolder(true);
        unasked.getFolderSize(QStringList{single});
        EXPECT_EQ(reports.found, QStringList{single});
        EXPECT_TRUE(unasked.fileListWithSize().isEmpty());
    }

    FolderEnumerator walker;
    Reports reports;
    reports.follow(walker);
    walker.shouldEnumerateFolder(true);
    walker.setKeepsFileList(true);
    walker.getFolderSize(QStringList{tree, single, empty, missing});
    EXPECT_EQ(reports.started, (QStringList{tree, single, empty, missing}));
    EXPECT_EQ(reports.sizes, (QList<QPair<QString, quint64>>{{tree, 100}, {single, 12}, {empty, 0}, {missing, 0}}));
    EXPECT_EQ(reports.ends, 1);
    reports.found.sort();
    EXPECT_EQ(reports.found, (QStringList{single, tree + QStringLiteral("/a.txt"), tree + QStringLiteral("/sub/b.txt")}));
    const QHash<QString, quint64> expected{{single, 12}, {tree + QStringLiteral("/a.txt"), 30}, {tree + QStringLiteral("/sub/b.txt"), 70}};
    EXPECT_EQ(walker.fileListWithSize(), expected);
    EXPECT_TRUE(QFileInfo::exists(tree)) << "measuring alone removes nothing";

    walker.stopEnumeration();
    EXPECT_TRUE(walker.fileListWithSize().isEmpty());

    // The set's expansion: each item's size and file count from its one
    // walk; a name that only begins like an item is not below it, and the
    // expansion keeps no file.
    writeBytes(root.filePath(QStringLiteral("tree2/c.txt")), 5);
    const QString tree2 = root.filePath(QStringLiteral("tree2"));
    FolderEnumerator expanding;
    expanding.shouldEnumerateFolder(true);
    EXPECT_EQ(expandedSet(expanding, {tree, single, empty, missing, tree2}),
              (QList<SetItem>{{tree, 100, 2}, {single, 12, 1}, {empty, 0, 0}, {missing, 0, 0}, {tree2, 5, 1}}));
    EXPECT_TRUE(expanding.fileListWithSize().isEmpty());
}

TEST(FolderEnumerator, TheWirelessDeleteRemovesEachItemAfterItsSizeIsReported)
{
    TempRoot root;
    const QString folder = root.filePath(QStringLiteral("copied"));
    writeBytes(folder + QStringLiteral("/deep/x.jpg"), 40);
    const QString file = root.filePath(QStringLiteral("y.jpg"));
    writeBytes(file, 8);
    // A link inside goes with its folder; what it points at stays.
    const QString outside = root.filePath(QStringLiteral("kept/z.jpg"));
    writeBytes(outside, 3);
    ASSERT_TRUE(QFile::link(QFileInfo(outside).path(), folder + QStringLiteral("/link")));

    FolderEnumerator walker;
    walker.shouldEnumerateFolder(true);
    walker.setMIsWifiDeviceDelete(true);
    EXPECT_TRUE(walker.mIsWifiDeviceDelete());
    QStringList presentWhenMeasured;
    QObject::connect(&walker, &FolderEnumerator::didCalculateSizeofFolder, [&](const QString &path, quint64) {
        if (QFileInfo::exists(path))
            presentWhenMeasured << path;
    });
    Reports reports;
    reports.follow(walker);
    walker.getFolderSize(QStringList{folder, file});
    // The link inside is measured as the small file it is.
    const auto linkSize = quint64(QFile::encodeName(QFileInfo(outside).path()).size());
    EXPECT_EQ(reports.sizes, (QList<QPair<QString, quint64>>{{folder, 40 + linkSize}, {file, 8}}));
    EXPECT_EQ(presentWhenMeasured, (QStringList{folder, file}));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(QFileInfo::exists(outside));
}

// A link is never followed and counts as a small file of its own size
// (the length of the name it holds), wherever it stands and whatever it
// points at; an excluded link is left out like an excluded file.
TEST(FolderEnumerator, ALinkCountsAsTheSmallFileItIsAndIsNeverFollowed)
{
    TempRoot root;
    const QString target = root.filePath(QStringLiteral("elsewhere"));
    writeBytes(target + QStringLiteral("/big.bin"), 5000);
    const QString set = root.filePath(QStringLiteral("set"));
    writeBytes(set + QStringLiteral("/plain.txt"), 7);

    struct Case
    {
        const char *name;
        QString pointsAt;
    };
    const QList<Case> cases{{"toFolder", target},
                            {"toFile", target + QStringLiteral("/big.bin")},
                            {"dangling", root.filePath(QStringLiteral("gone/nothing"))},
                            {"relative", QStringLiteral("plain.txt")}};
    quint64 linkBytes = 0;
    QStringList links;
    for (const Case &row : cases) {
        const QString link = set + QLatin1Char('/') + QLatin1String(row.name);
        ASSERT_EQ(::symlink(QFile::encodeName(row.pointsAt).constData(), QFile::encodeName(link).constData()), 0) << row.name;
        linkBytes += quint64(QFile::encodeName(row.pointsAt).size());
        links << link;
    }

    FolderEnumerator walker;
    walker.shouldEnumerateFolder(true);
    walker.setKeepsFileList(true);
    Reports reports;
    reports.follow(walker);
    walker.getFolderSize(QStringList{set});
    ASSERT_EQ(reports.sizes.size(), 1);
    EXPECT_EQ(reports.sizes.first().second, 7 + linkBytes) << "the target's 5000 bytes are never counted";
    for (int index = 0; index < cases.size(); ++index) {
        EXPECT_TRUE(reports.found.contains(links[index])) << cases[index].name;
        EXPECT_EQ(walker.fileListWithSize().value(links[index]), quint64(QFile::encodeName(cases[index].pointsAt).size()))
            << cases[index].name;
    }
    FolderEnumerator expanding;
    expanding.shouldEnumerateFolder(true);
    EXPECT_EQ(expandedSet(expanding, {set}), (QList<SetItem>{{set, 7 + linkBytes, 1 + qint64(cases.size())}}));

    // A link handed over by itself is measured, not followed.
    EXPECT_EQ(walker.getFolderSize(links.first()), quint64(QFile::encodeName(target).size()));
    // An excluded link adds nothing.
    walker.setExcludedPaths({links.first()});
    EXPECT_EQ(walker.getFolderSize(set), 7 + linkBytes - quint64(QFile::encodeName(target).size()));
}

TEST(FolderEnumerator, AStopDuringADeepWalkReportsThePartialItemAndMeasuresNoMore)
{
    TempRoot root;
    const QString deep = root.filePath(QStringLiteral("deep"));
    for (int index = 0; index < 50; ++index)
        writeBytes(deep + QStringLiteral("/level%1/f.txt").arg(index), 10);
    const QString next = root.filePath(QStringLiteral("next.txt"));
    writeBytes(next, 1);

    FolderEnumerator walker;
    walker.shouldEnumerateFolder(true);
    Reports reports;
    reports.follow(walker);
    QObject::connect(&walker, &FolderEnumerator::didFoundFile, [&] { walker.stopEnumeration(); });
    walker.getFolderSize(QStringList{deep, next});
    EXPECT_EQ(reports.found.size(), 1);
    EXPECT_EQ(reports.sizes, (QList<QPair<QString, quint64>>{{deep, 10}}));
    EXPECT_EQ(reports.ends, 1);
}

// A set read from its list file is walked as the set handed over: each
// path of the list in order, as the set's tree reads it, with its size and
// file count; a name that names nothing, and a file that is not a list at
// all, measure nothing, and the run still ends.
TEST(FolderEnumerator, ASetReadFromItsListFileIsSizedAsTheSetHandedOver)
{
    TempRoot root;
    const SampleTree sample = sampleTree(root);
    const QString tree = sample.tree, single = sample.single, missing = sample.missing;

    struct Case
    {
        const char *name;
        QVariant list; // invalid: no file at all
        QList<SetItem> expected;
    };
    const QList<Case> cases{
        {"a list of paths", QVariantList{tree, single, missing}, {{tree, 100, 2}, {single, 12, 1}, {missing, 0, 0}}},
        {"an older list's relative names rooted at the top, names of nothing left out",
         QVariantList{tree.mid(1), QString(), 7, QStringLiteral("."), QStringLiteral("../x"), single},
         {{tree, 100, 2}, {QStringLiteral("/7"), 0, 0}, {single, 12, 1}}},
        {"a dictionary", QVariantMap{{tree, QStringLiteral("--")}}, {}},
        {"no file", QVariant(), {}},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        const QString listFile = root.filePath(QStringLiteral("set-%1.plist").arg(QString::fromLatin1(each.name).replace(QLatin1Char(' '), QLatin1Char('-'))));
        if (each.list.isValid())
            ASSERT_TRUE(PropertyList::writeFile(listFile, each.list));
        FolderEnumerator walker;
        walker.shouldEnumerateFolder(true);
        EXPECT_EQ(walkedSet(walker, [&] { walker.startEnumeratorForBackupSetPath(listFile); }), each.expected);
        // The same list handed over gives the same items.
        if (!each.expected.isEmpty()) {
            QStringList handed;
            for (const SetItem &item : each.expected)
                handed << item.path;
            EXPECT_EQ(expandedSet(walker, handed), each.expected);
        }
    }

    // A garbled file is no list either.
    const QString garbled = root.filePath(QStringLiteral("garbled.plist"));
    {
        QFile file(garbled);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\"?><plist><array><string>");
    }
    FolderEnumerator walker;
    walker.shouldEnumerateFolder(true);
    EXPECT_TRUE(walkedSet(walker, [&] { walker.startEnumeratorForBackupSetPath(garbled); }).isEmpty());
}
