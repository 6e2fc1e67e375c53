#include "KavoraSync/Database/SyncContentSeals.h"
#include "tests/Support/TempRoot.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

class ContentSeals : public ::testing::Test
{
protected:
    QString file(const QString &name) const { return QDir(mRoot.path()).filePath(name); }
    QString store() const { return file(QStringLiteral("seals.db")); }

    static void write(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(content);
    }
    // Writes in place and puts the modification time back to the nanosecond.
    static void writeKeepingTimes(const QString &path, const QByteArray &content)
    {
        struct stat before;
        const QByteArray name = QFile::encodeName(path);
        ASSERT_EQ(::stat(name.constData(), &before), 0);
        write(path, content);
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
    }

    // Writes count large files, prefix-N, each of its own content, and seals
    // each aside as its transfer's end does; after(n) runs after each seal.
    // Their contents, in order.
    QList<QByteArray> sealLargeAside(SyncContentSeals &seals, const QString &prefix, int count,
                                     const std::function<void(int)> &after = {}) const
    {
        QList<QByteArray> contents;
        for (int n = 0; n < count; ++n) {
            QByteArray content(SyncContentSeals::kDigestAsideBytes + n, char('a' + n));
            content[n] = 'z';
            contents.append(content);
            const QString path = file(QStringLiteral("%1-%2").arg(prefix).arg(n));
            write(path, content);
            seals.sealSoon(QStringLiteral("/%1-%2").arg(prefix).arg(n), path, SyncFileRecord::of(path));
            if (after)
                after(n);
        }
        return contents;
    }

    TempRoot mRoot;
};

TEST_F(ContentSeals, AMovedChangeTimeIsSettledByTheContent)
{
    SyncContentSeals seals;
    ASSERT_TRUE(seals.open(store()));
    const QString path = file(QStringLiteral("a.txt"));
    write(path, "first version");
    ASSERT_TRUE(seals.seal(QStringLiteral("/a.txt"), path, SyncFileRecord::of(path)));
    EXPECT_TRUE(seals.holdsSealedContent(QStringLiteral("/a.txt"), path, SyncFileRecord::of(path)));

    // Same bytes written again: the change time moves, the content does not.
    writeKeepingTimes(path, "first version");
    EXPECT_TRUE(seals.holdsSealedContent(QStringLiteral("/a.txt"), path, SyncFileRecord::of(path)));
    // Other bytes of the same size behind the same times.
    writeKeepingTimes(path, "other version");
    const SyncFileRecord edited = SyncFileRecord::of(path);
    EXPECT_FALSE(seals.holdsSealedContent(QStringLiteral("/a.txt"), path, edited));
    // A new size or time is the database's to see; the seal has no say.
    write(path, "longer version");
    EXPECT_TRUE(seals.holdsSealedContent(QStringLiteral("/a.txt"), path, SyncFileRecord::of(path)));
    // Without a seal there is nothing to compare with.
    EXPECT_TRUE(seals.holdsSealedContent(QStringLiteral("/unsealed.txt"), path, edited));
}

TEST_F(ContentSeals, SealsOutliveAReopenAndAFileChangedSinceItsSyncIsNotSealed)
{
    const QString path = file(QStringLiteral("b.txt"));
    write(path, "synced");
    const SyncFileRecord synced = SyncFileRecord::of(path);
    {
        SyncContentSeals seals;
        ASSERT_TRUE(seals.open(store()));
        ASSERT_TRUE(seals.seal(QStringLiteral("/b.txt"), path, synced));
        ASSERT_TRUE(seals.flush());
    }
    writeKeepingTimes(path, "edited");
    SyncContentSeals reopened;
    ASSERT_TRUE(reopened.open(store()));
    ASSERT_TRUE(reopened.find(QStringLiteral("/b.txt")).has_value());
    EXPECT_FALSE(reopened.holdsSealedContent(QStringLiteral("/b.txt"), path, SyncFileRecord::of(path)));
    // The state the transfer saw is gone: its digest would be of the edit.
    EXPECT_FALSE(reopened.seal(QStringLiteral("/b.txt"), path, synced));
    EXPECT_FALSE(reopened.find(QStringLiteral("/b.txt")).has_value());
}

TEST_F(ContentSeals, RenamesAndRemovalsTakeThePathAndWhatLiesBelowItOnly)
{
    SyncContentSeals seals;
    ASSERT_TRUE(seals.open(store()));
    const QString path = file(QStringLiteral("c.txt"));
    write(path, "content");
    const SyncFileRecord state = SyncFileRecord::of(path);
    for (const char *name : {"/dir/one", "/dir/sub/two", "/dirt", "/Dir/three", "/other"})
        ASSERT_TRUE(seals.seal(QString::fromUtf8(name), path, state));
    // Half waiting in memory, half in the file: both move alike.
    ASSERT_TRUE(seals.flush());
    ASSERT_TRUE(seals.seal(QStringLiteral("/dir/late"), path, state));
    seals.move(QStringLiteral("/dir"), QStringLiteral("/moved"));
    for (const char *name : {"/moved/one", "/moved/sub/two", "/moved/late", "/dirt", "/Dir/three", "/other"})
        EXPECT_TRUE(seals.find(QString::fromUtf8(name)).has_value()) << name;
    for (const char *name : {"/dir/one", "/dir/sub/two", "/dir/late"})
        EXPECT_FALSE(seals.find(QString::fromUtf8(name)).has_value()) << name;
    seals.forget(QStringLiteral("/moved"));
    EXPECT_FALSE(seals.find(QStringLiteral("/moved/sub/two")).has_value());
    EXPECT_TRUE(seals.find(QStringLiteral("/Dir/three")).has_value());
    seals.clear();
    EXPECT_FALSE(seals.find(QStringLiteral("/other")).has_value());
}

// The stored seals (after a flush, so the file answers, not the memory) of
// folders whose names hold characters beyond the 16-bit range, or lie next to
// the folder's name byte by byte ('.' before '/', '0' right after it).
TEST_F(ContentSeals, StoredSealsBelowAnyFolderNameMoveAndGoWithItAlone)
{
    const QString path = file(QStringLiteral("d.txt"));
    write(path, "content");
    const SyncFileRecord state = SyncFileRecord::of(path);
    struct Case
    {
        const char *folder;
        std::vector<const char *> below;
        std::vector<const char *> beside;
    };
    const QList<Case> cases = {
        {"/\U0001F600", {"/\U0001F600/a", "/\U0001F600/sub/\U0001F601"}, {"/\U0001F600x", "/\U0001F600.b", "/\U0001F6000"}},
        {"/d\u00E9j\u00E0", {"/d\u00E9j\u00E0/one"}, {"/d\u00E9j\u00E00", "/d\u00E9j\u00E0.txt", "/D\u00E9j\u00E0/one"}},
        {"/dir", {"/dir/a", "/dir//b", "/dir/0"}, {"/dir.x", "/dir0", "/dir0/a", "/dir-", "/di"}},
    };
    for (const Case &c : cases) {
        const QString folder = QString::fromUtf8(c.folder);
        SCOPED_TRACE(folder.toStdString());
        SyncContentSeals seals;
        ASSERT_TRUE(seals.open(file(QStringLiteral("seals-%1.db").arg(&c - cases.constData()))));
        QStringList below;
        QStringList beside;
        for (const char *name : c.below)
            below.append(QString::fromUtf8(name));
        for (const char *name : c.beside)
            beside.append(QString::fromUtf8(name));
        for (const QString &name : below + beside)
            ASSERT_TRUE(seals.seal(name, path, state));
        ASSERT_TRUE(seals.flush());
        const QString moved = QStringLiteral("/m\U0001F602");
        seals.move(folder, moved);
        for (const QString &name : below) {
            EXPECT_FALSE(seals.find(name).has_value()) << name.toStdString();
            EXPECT_TRUE(seals.find(moved + name.mid(folder.size())).has_value()) << name.toStdString();
        }
        for (const QString &name : beside)
            EXPECT_TRUE(seals.find(name).has_value()) << name.toStdString();
        seals.forget(moved);
        for (const QString &name : below)
            EXPECT_FALSE(seals.find(moved + name.mid(folder.size())).has_value()) << name.toStdString();
        for (const QString &name : beside)
            EXPECT_TRUE(seals.find(name).has_value()) << name.toStdString();
    }
}

TEST_F(ContentSeals, ADamagedStoreIsSetAsideAndANewOneServes)
{
    write(store(), QByteArray(8192, 'x'));
    SyncContentSeals seals;
    ASSERT_TRUE(seals.open(store()));
    const QString path = file(QStringLiteral("d.txt"));
    write(path, "content");
    ASSERT_TRUE(seals.seal(QStringLiteral("/d.txt"), path, SyncFileRecord::of(path)));
    EXPECT_TRUE(seals.flush());
    QStringList aside = QDir(mRoot.path()).entryList({QStringLiteral("seals.db.corrupt-*")});
    aside.removeIf([](const QString &name) { return name.endsWith(QLatin1String("-wal")) || name.endsWith(QLatin1String("-shm")); });
    ASSERT_EQ(aside.size(), 1);
    // The damaged bytes are kept as they were.
    QFile kept(QDir(mRoot.path()).filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray(8192, 'x'));
}


// Seals stay in their store across restarts and versions: a file's digest is
// the Blake2b-256 of its whole content however it is read, whatever its size
// (past one read too), and a folder has none.
TEST_F(ContentSeals, TheDigestIsTheHashOfTheWholeContent)
{
    QByteArray large(200 * 1024 + 7, '\0');
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char(i * 31 % 251);
    for (const QByteArray &content : {QByteArray(), QByteArray("small"), large}) {
        const QString path = file(QStringLiteral("content-%1").arg(content.size()));
        write(path, content);
        EXPECT_EQ(SyncContentSeals::digestOf(path), QCryptographicHash::hash(content, QCryptographicHash::Blake2b_256))
            << content.size();
    }
    ASSERT_TRUE(QDir().mkpath(file(QStringLiteral("folder"))));
    EXPECT_TRUE(SyncContentSeals::digestOf(file(QStringLiteral("folder"))).isEmpty());
    EXPECT_TRUE(SyncContentSeals::digestOf(file(QStringLiteral("missing"))).isEmpty());
}

// A large file's digest is taken aside: whatever asks the seals afterwards
// (a look, a rename, the write to the store) finds the seal made, of the
// content synced, and a file written since its transfer gets none.
TEST_F(ContentSeals, LargeFilesAreSealedAsideAndSeenByEveryLaterCall)
{
    SyncContentSeals seals;
    ASSERT_TRUE(seals.open(store()));
    const QList<QByteArray> contents = sealLargeAside(seals, QStringLiteral("large"), 3);
    // Written again after its transfer, before its digest was asked for.
    const QString edited = file(QStringLiteral("edited"));
    write(edited, QByteArray(SyncContentSeals::kDigestAsideBytes, 'e'));
    const SyncFileRecord synced = SyncFileRecord::of(edited);
    write(edited, QByteArray(SyncContentSeals::kDigestAsideBytes + 1, 'f'));
    seals.sealSoon(QStringLiteral("/edited"), edited, synced);
    // Renamed at once: the seal under way follows the name.
    seals.move(QStringLiteral("/large-2"), QStringLiteral("/renamed"));

    for (int n = 0; n < 2; ++n) {
        const std::optional<SyncContentSeals::Seal> seal = seals.find(QStringLiteral("/large-%1").arg(n));
        ASSERT_TRUE(seal.has_value()) << n;
        EXPECT_EQ(seal->digest, QCryptographicHash::hash(contents.at(n), QCryptographicHash::Blake2b_256)) << n;
    }
    const std::optional<SyncContentSeals::Seal> renamed = seals.find(QStringLiteral("/renamed"));
    ASSERT_TRUE(renamed.has_value());
    EXPECT_EQ(renamed->digest, QCryptographicHash::hash(contents.at(2), QCryptographicHash::Blake2b_256));
    EXPECT_FALSE(seals.find(QStringLiteral("/large-2")).has_value());
    EXPECT_FALSE(seals.find(QStringLiteral("/edited")).has_value());

    // In the store once written, as the seals taken on the caller's thread.
    seals.sealSoon(QStringLiteral("/large-0"), file(QStringLiteral("large-0")),
                   SyncFileRecord::of(file(QStringLiteral("large-0"))));
    seals.close();
    SyncContentSeals reopened;
    ASSERT_TRUE(reopened.open(store()));
    const std::optional<SyncContentSeals::Seal> kept = reopened.find(QStringLiteral("/large-0"));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->digest, QCryptographicHash::hash(contents.at(0), QCryptographicHash::Blake2b_256));
}

// A flush right after large files' transfers writes the seals already made
// and loses none of those still under way: each later look at a path sees
// its own seal, and the close writes the rest, so that a reopened store
// holds every one.
TEST_F(ContentSeals, AFlushDuringLargeDigestsLosesNoneOfThem)
{
    SyncContentSeals seals;
    ASSERT_TRUE(seals.open(store()));
    // Flushed after every file, as a run's end flushes while the digests of
    // its last files are still being taken.
    const QList<QByteArray> contents
        = sealLargeAside(seals, QStringLiteral("run"), 6, [&seals](int n) { EXPECT_TRUE(seals.flush()) << n; });
    const std::optional<SyncContentSeals::Seal> last = seals.find(QStringLiteral("/run-5"));
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->digest, QCryptographicHash::hash(contents.at(5), QCryptographicHash::Blake2b_256));
    seals.close();

    SyncContentSeals reopened;
    ASSERT_TRUE(reopened.open(store()));
    for (int n = 0; n < 6; ++n) {
        const std::optional<SyncContentSeals::Seal> kept = reopened.find(QStringLiteral("/run-%1").arg(n));
        ASSERT_TRUE(kept.has_value()) << n;
        EXPECT_EQ(kept->digest, QCryptographicHash::hash(contents.at(n), QCryptographicHash::Blake2b_256)) << n;
    }
}

} // namespace
