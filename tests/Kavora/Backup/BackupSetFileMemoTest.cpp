// The set store's memo of the set's files: it answers from memory only for a
// file as it saw it, and anyone else's write of the file is read again.
#include "Kavora/Backup/BackupSetFileMemo.h"
#include "Kavora/Backup/BackupSetListReader.h"
#include "Kavora/Backup/BackupSetStore.h"
#include "CommonSources/Utility/PathKinds.h"
#include "SpinUntil.h"
#include "Platform/AtomicFile.h"
#include "Platform/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>
#include <future>
#include <vector>
#include <sys/stat.h>

namespace {

ino_t inodeOf(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

class BackupSetFileMemoTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QTemporaryDir dir;
    QString sizes = dir.filePath(QStringLiteral("sizes.plist"));
    QString set = dir.filePath(QStringLiteral("set.plist"));
    BackupSetFileMemo memo;
};

// What another writer put there, after the memo read or wrote the file: a
// value of the same length, another length, a file taken away, a file of
// another kind (each writer of the set's files replaces the file whole). The memo reads it, and writes its own value again.
TEST_F(BackupSetFileMemoTest, AFileWrittenByAnotherIsReadAgainAndWrittenOver)
{
    const QVariantMap mine{{"/a", "10"}, {"/b", "--"}};
    struct Case
    {
        const char *what;
        std::function<void()> other;
        QVariantMap seen;
    };
    const QList<Case> cases = {
        {"the same length", [&] { PropertyList::writeFile(sizes, QVariantMap{{"/a", "10"}, {"/b", "77"}}); },
         QVariantMap{{"/a", "10"}, {"/b", "77"}}},
        {"another length", [&] { PropertyList::writeFile(sizes, QVariantMap{{"/a", "1234"}}); }, QVariantMap{{"/a", "1234"}}},
        {"taken away", [&] { QFile::remove(sizes); }, QVariantMap()},
        {"an array", [&] { PropertyList::writeFile(sizes, QStringList{"/a"}); }, QVariantMap()},
    };
    for (const Case &c : cases) {
        for (const bool byWrite : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (byWrite ? ", after the memo's write" : ", after the memo's read"));
            ASSERT_TRUE(PropertyList::writeFile(sizes, byWrite ? QVariantMap() : mine));
            if (byWrite) {
                bool written = false;
                ASSERT_TRUE(memo.writeIfChanged(sizes, mine, &written));
                EXPECT_TRUE(written);
            } else {
                ASSERT_EQ(memo.readDictionary(sizes), mine);
            }
            c.other();
            EXPECT_EQ(memo.readDictionary(sizes), c.seen);
            bool written = false;
            ASSERT_TRUE(memo.writeIfChanged(sizes, mine, &written));
            EXPECT_TRUE(written);
            EXPECT_EQ(PropertyList::readFile(sizes).toMap(), mine);
        }
    }
}

// The same value again leaves the file as it is (the same inode), also when
// the memo never saw it; an array and a dictionary at two paths are kept
// apart, and a cleared memo reads the files again.
TEST_F(BackupSetFileMemoTest, TheSameValueLeavesTheFileAndEachPathKeepsItsOwn)
{
    const QStringList paths{"/a", "/b"};
    const QVariantMap values{{"/a", "1"}};
    bool written = false;
    ASSERT_TRUE(memo.writeIfChanged(set, paths, &written));
    EXPECT_TRUE(written);
    ASSERT_TRUE(memo.writeIfChanged(sizes, values, &written));
    const ino_t setInode = inodeOf(set);
    ASSERT_TRUE(memo.writeIfChanged(set, paths, &written));
    EXPECT_FALSE(written);
    EXPECT_EQ(inodeOf(set), setInode);
    EXPECT_EQ(memo.readArray(set), paths);
    EXPECT_EQ(memo.readDictionary(sizes), values);
    EXPECT_TRUE(memo.readDictionary(set).isEmpty()) << "an array is no dictionary";
    BackupSetFileMemo fresh;
    ASSERT_TRUE(fresh.writeIfChanged(set, paths, &written));
    EXPECT_FALSE(written) << "the bytes on the disk are the same";
    EXPECT_EQ(inodeOf(set), setInode);
    memo.clear();
    EXPECT_EQ(memo.readArray(set), paths);
    ASSERT_TRUE(memo.writeIfChanged(set, QStringList{"/a"}, &written));
    EXPECT_TRUE(written);
    EXPECT_EQ(PropertyList::readFile(set).toStringList(), QStringList{"/a"});
}

// Another writer replaces the file between the memo's write (or its finding
// the bytes equal) and its look at the name: the daemon rewrites the sizes
// during a pass. The memo answers what the file then holds, not the value
// it wrote.
TEST_F(BackupSetFileMemoTest, AFileReplacedJustAfterTheWriteIsReadAgain)
{
    const QVariantMap mine{{"/a", "10"}};
    const QVariantMap theirs{{"/a", "--"}, {"/b", "--"}};
    // Also for a write that does not wait for the disk (the set's sizes,
    // order and records): it knows the file it wrote just as well.
    for (const auto sync : {BackupSetFileMemo::Sync::Wait, BackupSetFileMemo::Sync::NoWait})
    for (const bool equal : {false, true}) {
        SCOPED_TRACE(equal ? "the bytes were equal" : "the file was written");
        SCOPED_TRACE(sync == BackupSetFileMemo::Sync::Wait ? "synced" : "not synced");
        memo.clear();
        ASSERT_TRUE(PropertyList::writeFile(sizes, equal ? mine : QVariantMap{{"/c", "1"}}));
        int calls = 0;
        memo.setAfterWrite([&](const QString &path) {
            ++calls;
            ASSERT_EQ(path, sizes);
            ASSERT_TRUE(PropertyList::writeFile(sizes, theirs));
        });
        bool written = !equal;
        ASSERT_TRUE(memo.writeIfChanged(sizes, mine, &written, nullptr, sync));
        memo.setAfterWrite({});
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(written, !equal);
        EXPECT_EQ(memo.readDictionary(sizes), theirs);
        ASSERT_TRUE(memo.writeIfChanged(sizes, mine, &written, nullptr, sync));
        EXPECT_TRUE(written) << "the memo took the other's file for its own";
        EXPECT_EQ(PropertyList::readFile(sizes).toMap(), mine);
        // Its own file, as it wrote it, is known without a read.
        ASSERT_TRUE(memo.writeIfChanged(sizes, mine, &written, nullptr, sync));
        EXPECT_FALSE(written);
    }
}

// A file that does not hold what is asked for (corrupt, or of the other
// kind) reads as the empty value, but is not kept as it: writing the empty
// value then makes the file a valid one.
TEST_F(BackupSetFileMemoTest, ACorruptFileReadAsEmptyIsWrittenWithTheEmptyValue)
{
    struct Case
    {
        const char *what;
        QByteArray bytes;
        bool array; // read and written as the set's array, else a dictionary
    };
    const QList<Case> cases = {
        {"corrupt, as a dictionary", "<?xml version=\"1.0\"?><plist><dict><key>/a", false},
        {"corrupt, as an array", "not a list at all", true},
        {"an array, as a dictionary", PropertyList::toXml(QStringList{"/a"}), false},
        {"a dictionary, as an array", PropertyList::toXml(QVariantMap{{"/a", "1"}}), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        memo.clear();
        QFile file(sizes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(c.bytes), c.bytes.size());
        file.close();
        bool written = false;
        if (c.array) {
            EXPECT_TRUE(memo.readArray(sizes).isEmpty());
            ASSERT_TRUE(memo.writeIfChanged(sizes, QStringList(), &written));
            EXPECT_EQ(PropertyList::readFile(sizes).typeId(), QMetaType::QVariantList);
        } else {
            EXPECT_TRUE(memo.readDictionary(sizes).isEmpty());
            ASSERT_TRUE(memo.writeIfChanged(sizes, QVariantMap(), &written));
            EXPECT_EQ(PropertyList::readFile(sizes).typeId(), QMetaType::QVariantMap);
        }
        EXPECT_TRUE(written);
    }
}

// A link at the name, or anything but a plain file, is never kept: it
// reads as the list reader reads it, each time, and a write replaces it.
TEST_F(BackupSetFileMemoTest, ALinkAtTheNameIsNeverKept)
{
    const QString target = dir.filePath(QStringLiteral("elsewhere.plist"));
    ASSERT_TRUE(PropertyList::writeFile(target, QVariantMap{{"/a", "1"}}));
    ASSERT_TRUE(QFile::link(target, sizes));
    EXPECT_EQ(memo.readDictionary(sizes), PropertyList::readFile(sizes).toMap());
    EXPECT_EQ(memo.size(), 0);
    bool written = false;
    ASSERT_TRUE(memo.writeIfChanged(sizes, QVariantMap{{"/a", "1"}}, &written));
    EXPECT_TRUE(written);
    EXPECT_FALSE(QFileInfo(sizes).isSymLink());
    EXPECT_EQ(memo.size(), 1);
    EXPECT_EQ(PropertyList::readFile(target).toMap(), (QVariantMap{{"/a", "1"}}));
}

// A run of work queued back to back asks the disk about an entry once; the
// next run, after the worker ran out of work, asks again and sees what
// changed in between. A save in a run looks afresh.
TEST(BackupSetStoreLookups, ARunLooksAtEachEntryOnceAndTheNextRunLooksAgain)
{
    for (const bool saveBetween : {false, true}) {
        SCOPED_TRACE(saveBetween ? "a save between the looks" : "two looks");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString entry = dir.filePath(QStringLiteral("entry.txt"));
        ASSERT_TRUE(QFile(entry).open(QIODevice::WriteOnly));
        BackupSetStore store;
        BackupSetStore::Save save;
        save.files.set = dir.filePath(QStringLiteral("set.plist"));
        save.sizes = false;
        save.set = QStringList{entry};
        std::promise<void> go;
        std::shared_future<void> started = go.get_future().share();
        QList<PathKinds::Kind> seen;
        const auto look = [&](bool removeFirst) {
            store.run([&, removeFirst, kinds = store.kinds()]() -> std::function<void()> {
                if (removeFirst)
                    QFile::remove(entry);
                const PathKinds::Kind kind = kinds->of(entry);
                return [&, kind] { seen << kind; };
            });
        };
        // The first piece waits until the others are queued behind it.
        store.run([started, kinds = store.kinds(), &entry]() -> std::function<void()> {
            started.wait();
            kinds->of(entry);
            return {};
        });
        if (saveBetween) {
            store.run([&]() -> std::function<void()> {
                QFile::remove(entry);
                return {};
            });
            store.save(save, {});
        }
        look(!saveBetween);
        go.set_value();
        store.drain();
        look(false);
        store.drain();
        QCoreApplication::sendPostedEvents(&store);
        EXPECT_EQ(seen, (QList<PathKinds::Kind>{saveBetween ? PathKinds::Missing : PathKinds::File, PathKinds::Missing}));
    }
}

// A run that never runs dry (the list refreshing all through the daemon's
// size pass) takes its looks again once they are older than it keeps them.
TEST(BackupSetStoreLookups, ARunLongerThanTheLooksAreKeptLooksAgain)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString entry = dir.filePath(QStringLiteral("entry.txt"));
    ASSERT_TRUE(QFile(entry).open(QIODevice::WriteOnly));
    BackupSetStore store;
    store.setLookupsKept(1);
    std::promise<void> go;
    std::shared_future<void> queuedBehind = go.get_future().share();
    QList<PathKinds::Kind> seen;
    // The run's first piece looks, and holds the run open until the next
    // piece is queued and the looks have outlived what is kept.
    store.run([&, queuedBehind, kinds = store.kinds()]() -> std::function<void()> {
        const PathKinds::Kind kind = kinds->of(entry);
        queuedBehind.wait();
        QElapsedTimer held;
        held.start();
        while (held.elapsed() <= 2)
            QThread::yieldCurrentThread();
        return [&, kind] { seen << kind; };
    });
    store.run([&, kinds = store.kinds()]() -> std::function<void()> {
        QFile::remove(entry);
        const PathKinds::Kind kind = kinds->of(entry);
        return [&, kind] { seen << kind; };
    });
    go.set_value();
    store.drain();
    QCoreApplication::sendPostedEvents(&store);
    EXPECT_EQ(seen, (QList<PathKinds::Kind>{PathKinds::File, PathKinds::Missing}));
}

namespace {
QMap<QString, bool> replaced;
void noteReplacement(const QString &path, bool synced)
{
    replaced.insert(path, synced);
}
} // namespace

// A deduplicating account's walk backs up the ordered set as it finds it,
// also after a power loss: that file waits for the disk as the set does.
TEST_F(BackupSetFileMemoTest, TheSetAndItsOrderWaitForTheDisk)
{
    const QString entry = dir.filePath(QStringLiteral("entry.txt"));
    ASSERT_TRUE(QFile(entry).open(QIODevice::WriteOnly));
    BackupSetStore::Save save;
    save.files = {set, QString(), sizes, dir.filePath(QStringLiteral("companion.plist")),
                  dir.filePath(QStringLiteral("flag")), dir.filePath(QStringLiteral("records.plist")),
                  dir.filePath(QStringLiteral("order.plist"))};
    save.userName = QStringLiteral("someone");
    save.set = QStringList{entry};
    save.dedup = true;
    PathKinds kinds;
    replaced.clear();
    AtomicFile::setReplacementWatcherForTests(&noteReplacement);
    const bool written = BackupSetStore::write(save, memo, kinds);
    AtomicFile::setReplacementWatcherForTests(nullptr);
    ASSERT_TRUE(written);
    for (const QString &path : {save.files.set, save.files.dedupOrder}) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(replaced.contains(path));
        EXPECT_TRUE(replaced.value(path));
    }
    EXPECT_EQ(PropertyList::readFile(save.files.dedupOrder).toMap(), (QVariantMap{{QStringLiteral("0"), entry}}));
}

// The stored set as the tree takes it in: a relative name of an older list
// is rooted at "/", but a name that points at nothing (empty, ".", or above
// the top once cleaned) is left out instead of becoming the whole disk.
TEST_F(BackupSetFileMemoTest, TheStoredSetRootsARelativeNameButNotOneThatNamesNothing)
{
    struct Case
    {
        const char *name;
        QStringList list;
        QSet<QString> stored;
    };
    const std::vector<Case> cases = {
        {"names that name nothing", {"", ".", "..", "Docs", "/a"}, {"/Docs", "/a"}},
        {"names that clean to nothing or above", {"a/..", "../x", "a/../..", "./", "Music/Live", "..notes"}, {"/Music/Live", "/..notes"}},
        {"absolute names as they are", {"/", "/b/../c"}, {"/", "/b/../c"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(PropertyList::writeFile(set, c.list));
        BackupSetStore::Files files;
        files.set = set;
        EXPECT_EQ(BackupSetStore::readStored(files, memo), c.stored);
    }
}

// The set's tree and its list read a stored set the same way: an older
// list's relative name is rooted at "/" by both, and one that names nothing
// is left out by both, so that the list neither drops an item the tree
// shows ticked nor shows one the tree does not.
TEST_F(BackupSetFileMemoTest, TheTreeAndTheListReadAStoredSetAlike)
{
    const QString docs = dir.filePath(QStringLiteral("Docs"));
    const QString gone = dir.filePath(QStringLiteral("gone"));
    ASSERT_TRUE(QDir().mkpath(docs));
    ASSERT_TRUE(docs.startsWith(QLatin1Char('/')));
    ASSERT_TRUE(PropertyList::writeFile(set, QStringList{docs.mid(1), QString(), QStringLiteral("."), QStringLiteral("../x"), gone}));
    const QSet<QString> expected{docs, gone};

    BackupSetStore::Files stored;
    stored.set = set;
    EXPECT_EQ(BackupSetStore::readStored(stored, memo), expected) << "the tree";

    BackupSetListReader::Files listed{set, sizes, dir.filePath(QStringLiteral("records.plist")), dir.filePath(QStringLiteral("dedup.plist")),
                                      dir.filePath(QStringLiteral("order.plist"))};
    BackupSetListReader reader;
    PathKinds kinds;
    const BackupSetListReader::Refresh refresh = reader.refresh(listed, false, true, 0, memo, kinds);
    QSet<QString> rows;
    for (const BackupSetListReader::Row &row : refresh.rows)
        rows.insert(row.path);
    EXPECT_EQ(rows, expected) << "the list";
}

// Whether the file holds a dictionary at all, told apart from an empty one,
// also when the value comes from the memo.
TEST_F(BackupSetFileMemoTest, ADictionaryIsToldFromAFileThatHoldsNone)
{
    struct Case
    {
        const char *name;
        QByteArray content; // empty: no file
        bool dictionary;
    };
    const std::vector<Case> cases = {
        {"no file", {}, false},
        {"an empty dictionary", PropertyList::toXml(QVariantMap()), true},
        {"a dictionary", PropertyList::toXml(QVariantMap{{"/a", "1"}}), true},
        {"an array", PropertyList::toXml(QStringList{"/a"}), false},
        {"a corrupt file", "<plist><dict><key>", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(sizes);
        if (!c.content.isEmpty()) {
            QFile file(sizes);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
        }
        for (int look = 0; look < 2; ++look) { // read, then from the memo
            bool dictionary = !c.dictionary;
            memo.readDictionary(sizes, &dictionary);
            EXPECT_EQ(dictionary, c.dictionary) << "look " << look;
        }
    }
    bool dictionary = false;
    ASSERT_TRUE(memo.writeIfChanged(sizes, QVariantMap{{"/b", "2"}}));
    EXPECT_EQ(memo.readDictionary(sizes, &dictionary), (QVariantMap{{"/b", "2"}}));
    EXPECT_TRUE(dictionary) << "the memo's own write";
}

// The store keeps the memo while saves and asked-for reads come, and drops
// it once they stop, however often the list's timer looks at the files
// meanwhile; those looks keep nothing until the next asked-for read.
TEST(BackupSetStoreMemo, TheMemoIsDroppedWhileOnlyTheTimerLooks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    BackupSetStore::Files files;
    files.set = dir.filePath(QStringLiteral("set.plist"));
    ASSERT_TRUE(PropertyList::writeFile(files.set, QStringList{"/a", "/b"}));
    BackupSetStore store;
    store.setIdleDrop(200);
    const auto held = [&] {
        store.drain();
        return store.memo()->size();
    };
    ASSERT_EQ(store.readNow(files).size(), 2);
    ASSERT_EQ(held(), 1);
    int looks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        store.run([&, memo = store.memo()]() -> std::function<void()> {
            memo->readArray(files.set);
            return [&] { ++looks; };
        });
    });
    timer.start(20);
    EXPECT_TRUE(spinUntil([&] { return looks > 0 && held() == 0; }, 8000)) << "the timer's looks kept the memo";
    const int before = looks;
    ASSERT_TRUE(spinUntil([&] { return looks >= before + 3; }));
    EXPECT_EQ(held(), 0) << "a timer's look filled the dropped memo";
    timer.stop();
    bool read = false;
    store.read(files, [&](QSet<QString> stored) { read = stored.size() == 2; });
    ASSERT_TRUE(spinUntil([&] { return read; }));
    EXPECT_EQ(held(), 1);
}

} // namespace
