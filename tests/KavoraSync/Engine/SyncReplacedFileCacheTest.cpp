// The cache of replaced files: where a local file is set aside, and which
// cached copy comes back before a download.
#include "KavoraSync/Engine/SyncReplacedFileCache.h"

#include "KavoraSync/Database/SyncContentSeals.h"
#include "KavoraSync/Engine/ExcludedFilesCollections.h"
#include "KavoraSync/Engine/SyncListingSummary.h"
#include "Platform/BeneathFolder.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "tests/Support/TestFiles.h"

#include <gtest/gtest.h>

namespace {

class ReplacedFileCache : public ::testing::Test
{
public:
    ReplacedFileCache() : tree(root()) { QDir().mkpath(root()); }
    QString root() const { return dir.filePath(QStringLiteral("sync")); }
    // A file of the sync folder with its bytes and modification time.
    void write(const QString &relativePath, const QByteArray &bytes, qint64 seconds = 1767323045)
    {
        QDir().mkpath(QFileInfo(root() + relativePath).path());
        QFile file(root() + relativePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Written out first: the write would set the time again.
        file.flush();
        file.setFileTime(QDateTime::fromSecsSinceEpoch(seconds), QFileDevice::FileModificationTime);
    }

    QTemporaryDir dir;
    BeneathFolder tree;
    ExcludedFilesCollections excluded;
    SyncContentSeals seals;
    SyncListingSummary summary;
    SyncReplacedFileCache cache{{tree, excluded, seals, summary}, root()};
};

// A file the server replaced goes to ConflictData, one it deleted or moved
// to today's folder; a place taken gets the next free name; only the dated
// folder counts as filling the cache.
TEST_F(ReplacedFileCache, AFileSetAsideTakesAFreePlaceInItsFolderOfTheCache)
{
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    const struct
    {
        bool dated;
        QString placed;
        QByteArray content;
    } cases[] = {
        {false, QStringLiteral("/.KVSCache/ConflictData/Docs/a.txt"), "first"},
        {false, QStringLiteral("/.KVSCache/ConflictData/Docs/a.txt.1"), "second"},
        {true, QStringLiteral("/.KVSCache/") + today + QStringLiteral("/Docs/a.txt"), "third"},
        {true, QStringLiteral("/.KVSCache/") + today + QStringLiteral("/Docs/a.txt.1"), "fourth"},
    };
    cache.listingStarted();
    for (const auto &c : cases) {
        write(QStringLiteral("/Docs/a.txt"), c.content);
        const QString placed = c.dated ? cache.moveToCache(QStringLiteral("/Docs/a.txt"))
                                       : cache.moveToCacheWithoutDate(QStringLiteral("/Docs/a.txt"));
        EXPECT_EQ(placed, root() + c.placed);
        EXPECT_EQ(TestFiles::read(root() + c.placed), c.content);
        EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/Docs/a.txt")));
        EXPECT_EQ(cache.takeFileMoved(), c.dated) << c.placed.toStdString();
        EXPECT_FALSE(cache.takeFileMoved());
    }
    // Nothing to set aside: nothing placed.
    EXPECT_TRUE(cache.moveToCache(QStringLiteral("/Docs/missing.txt")).isEmpty());
}

// Before a download, the newest cached copy of the path comes back when it
// holds the listed size and second; a link in the cache is never followed.
TEST_F(ReplacedFileCache, OnlyACachedCopyOfTheListedContentComesBack)
{
    const QVariantMap item{{QStringLiteral("size"), 6}, {QStringLiteral("mod_time"), QStringLiteral("2026-01-02 03:04:05")}};
    const struct
    {
        const char *row;
        std::function<void(ReplacedFileCache &)> cached;
        QByteArray back; // empty: nothing comes back
    } cases[] = {
        {"nothing cached", [](ReplacedFileCache &) {}, {}},
        {"the listed copy",
         [](ReplacedFileCache &t) { t.write(QStringLiteral("/.KVSCache/2026-01-01/Docs/a.txt"), "listed"); }, "listed"},
        {"another content of another size",
         [](ReplacedFileCache &t) { t.write(QStringLiteral("/.KVSCache/2026-01-01/Docs/a.txt"), "an older one"); }, {}},
        {"the newest of two copies decides",
         [](ReplacedFileCache &t) {
             t.write(QStringLiteral("/.KVSCache/2026-01-01/Docs/a.txt"), "listed");
             t.write(QStringLiteral("/.KVSCache/ConflictData/Docs/a.txt"), "newer!", 1767323045 + 60);
         },
         {}},
        {"a link in the cache",
         [](ReplacedFileCache &t) {
             t.write(QStringLiteral("/outside.txt"), "listed");
             QDir().mkpath(t.root() + QStringLiteral("/.KVSCache/2026-01-01/Docs"));
             QFile::link(t.root() + QStringLiteral("/outside.txt"), t.root() + QStringLiteral("/.KVSCache/2026-01-01/Docs/a.txt"));
         },
         {}},
    };
    for (const auto &c : cases) {
        QDir(root()).removeRecursively();
        // The download run makes the file's folder first.
        QDir().mkpath(root() + QStringLiteral("/Docs"));
        c.cached(*this);
        const bool back = cache.moveFromCache(QStringLiteral("/Docs/a.txt"), item, cache.cacheEntries());
        EXPECT_EQ(back, !c.back.isEmpty()) << c.row;
        EXPECT_EQ(TestFiles::read(root() + QStringLiteral("/Docs/a.txt")), c.back) << c.row;
    }
}

} // namespace
