#include "KavoraSync/Engine/FolderEnumerator.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QMutex>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/stat.h>

using kavora::sync::FolderEnumerator;

namespace {

class FolderEnumeratorTest : public ::testing::Test
{
protected:
    FolderEnumeratorTest()
    {
        mRoot.writeFile(QStringLiteral("Work/a.txt"), "a");
        mRoot.writeFile(QStringLiteral("Work/Sub/b.txt"), "b");
        mRoot.writeFile(QStringLiteral("Work/.hidden"), "h");
        mRoot.writeFile(QStringLiteral("Work/skip.DS_Store"), "x");
        mRoot.writeFile(QStringLiteral("Elsewhere/secret.txt"), "s");
        QFile::link(mRoot.filePath(QStringLiteral("Elsewhere/secret.txt")), mRoot.filePath(QStringLiteral("Work/link.txt")));
        QFile::link(mRoot.filePath(QStringLiteral("Elsewhere")), mRoot.filePath(QStringLiteral("Work/link folder")));
        for (int i = 0; i < 300; ++i)
            mRoot.writeFile(QStringLiteral("Big/f%1").arg(i), "x");
    }

    QStringList found() const
    {
        QMutexLocker lock(&mLock);
        QStringList sorted = mFound;
        sorted.sort();
        return sorted;
    }

    QString path(const char *relative) const { return mRoot.filePath(QLatin1String(relative)); }

    TempRoot mRoot;
    mutable QMutex mLock;
    QStringList mFound;
};

// Every file and folder below the walked folder is handed on, by full path,
// off the caller's thread; links and the names that never sync are not, and
// the walked folder leaves the pending list, as does one that is not there.
TEST_F(FolderEnumeratorTest, HandsOnEveryItemButLinksAndNeverSyncedNamesAndEmptiesThePendingList)
{
    FolderEnumerator walker([this](const QString &p) {
        QMutexLocker lock(&mLock);
        mFound.append(p);
    });
    walker.startFolderEnumeration({path("Work"), path("Missing")});
    ASSERT_TRUE(walker.waitUntilIdle(10000));
    EXPECT_EQ(found(), (QStringList{path("Work/.hidden"), path("Work/Sub"), path("Work/Sub/b.txt"), path("Work/a.txt")}));
    EXPECT_TRUE(walker.pendingList().isEmpty());
    EXPECT_FALSE(walker.isOBDataProcessingRunning());
}

// A folder taken out of the pending list during its walk (here by the
// receiver, between two items) hands on nothing after the removal; a walk
// asked while one runs follows it.
TEST_F(FolderEnumeratorTest, AFolderTakenOutOfThePendingListHandsOnNothingMoreAndTheNextWalkFollows)
{
    std::atomic<FolderEnumerator *> self{nullptr};
    std::atomic<bool> queuedWhileWalking{false};
    FolderEnumerator walker([&](const QString &p) {
        if (p.startsWith(path("Big"))) {
            FolderEnumerator *walking = self.load();
            queuedWhileWalking = walking->isOBDataProcessingRunning() && walking->pendingList().contains(path("Work"));
            walking->removeFromPendingList(path("Big"));
        }
        QMutexLocker lock(&mLock);
        mFound.append(p);
    });
    self = &walker;
    walker.startFolderEnumeration({path("Big"), path("Work")});
    ASSERT_TRUE(walker.waitUntilIdle(10000));
    const QStringList all = found();
    EXPECT_EQ(all.filter(path("Big")).size(), 1) << all.filter(path("Big")).join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(queuedWhileWalking);
    EXPECT_TRUE(all.contains(path("Work/Sub/b.txt")));
    EXPECT_TRUE(walker.pendingList().isEmpty());
}

// A stop ends the walk at the next item and keeps its folder pending; the
// walker takes new walks after it.
TEST_F(FolderEnumeratorTest, AStopKeepsTheFolderPendingAndLaterWalksStillRun)
{
    std::atomic<FolderEnumerator *> self{nullptr};
    std::atomic<int> count{0};
    FolderEnumerator walker([&](const QString &p) {
        if (p.startsWith(path("Big")) && ++count == 1)
            self.load()->stopEnumerator();
        QMutexLocker lock(&mLock);
        mFound.append(p);
    });
    self = &walker;
    walker.startFolderEnumeration({path("Big")});
    ASSERT_TRUE(walker.waitUntilIdle(10000));
    EXPECT_LE(count, 2);
    EXPECT_EQ(walker.pendingList(), QSet<QString>{path("Big")});
    walker.startFolderEnumeration({path("Work")});
    ASSERT_TRUE(walker.waitUntilIdle(10000));
    EXPECT_TRUE(found().contains(path("Work/a.txt")));
    EXPECT_EQ(walker.pendingList(), QSet<QString>{path("Big")});
}

} // namespace

// A walk asked for now hands on the same items as a walk of the list, before
// it returns, on the caller's thread; a stop asked of the list's walks, a
// folder that is not on the list and a pipe in it change nothing of that.
TEST_F(FolderEnumeratorTest, AWalkNowHandsOnTheSameItemsAtOnceWhateverTheListHolds)
{
    ASSERT_EQ(::mkfifo(path("Work/Sub/pipe").toLocal8Bit().constData(), 0600), 0);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> elsewhere{false};
    FolderEnumerator walker([&](const QString &p) {
        if (std::this_thread::get_id() != caller)
            elsewhere = true;
        QMutexLocker lock(&mLock);
        mFound.append(p);
    });
    walker.stopEnumerator();
    walker.walkNow(path("Work"));
    EXPECT_FALSE(elsewhere);
    const QStringList now = found();
    EXPECT_EQ(now, (QStringList{path("Work/.hidden"), path("Work/Sub"), path("Work/Sub/b.txt"), path("Work/a.txt")}));
    EXPECT_TRUE(walker.pendingList().isEmpty());

    mFound.clear();
    walker.startFolderEnumeration({path("Work")});
    ASSERT_TRUE(walker.waitUntilIdle(10000));
    EXPECT_EQ(found(), now);

    mFound.clear();
    walker.walkNow(path("Work/link folder"));
    walker.walkNow(path("Missing"));
    EXPECT_TRUE(found().isEmpty());
}
