#include "KavoraSync/Engine/FolderEnumerator.h"
#include "tests/Support/SpinUntil.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/stat.h>

using kavora::sync::FolderEnumerator;
using kavora::sync::folderEnumeratorDelegateProtocol;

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
// walker takes new walks after it, and goes on with the pending folder too.
TEST_F(FolderEnumeratorTest, AStopKeepsTheFolderPendingAndTheNextWalkGoesOnWithIt)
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
    const QStringList big = found().filter(path("Big/"));
    EXPECT_EQ(QSet<QString>(big.cbegin(), big.cend()).size(), 300) << "every file of the folder the stop cut short";
    EXPECT_TRUE(walker.pendingList().isEmpty());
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

namespace {

// Records what the enumerator says at each notice.
class NoticeRecorder : public folderEnumeratorDelegateProtocol
{
public:
    void didEnumeratorStoped(FolderEnumerator *enumerator) override
    {
        notices.append({enumerator->isenumRunning(), enumerator->isDBUpdating()});
    }
    QList<std::pair<bool, bool>> notices; // (running, updater busy)
};

} // namespace

// idle -> running -> walk ended (told) -> updater done (told again); the
// updater's answer after the enumerator is gone is dropped.
TEST_F(FolderEnumeratorTest, TheDelegateHearsTheWalksEndAndThenTheUpdatersEnd)
{
    std::function<void()> answer;
    NoticeRecorder delegate;
    std::pair<bool, bool> duringWalk{false, false};
    std::unique_ptr<FolderEnumerator> walker;
    walker = std::make_unique<FolderEnumerator>(
        [&](const QString &p) {
            duringWalk = {walker->isenumRunning(), walker->isDBUpdating()};
            QMutexLocker lock(&mLock);
            mFound.append(p);
            return true;
        },
        [&](std::function<void()> written) { answer = std::move(written); });
    walker->initWithUserDetails({{"Kavora username", "syncer"},
                                 {"backupsetArray", QStringList{path("Work/")}},
                                 {"ConsoleUserName", "alice"},
                                 {"isDBAvailable", false}});
    walker->setDelegate(&delegate);
    EXPECT_EQ(walker->pathsToEnumerate(), QStringList{path("Work")});
    EXPECT_FALSE(walker->isDBAvailable());
    EXPECT_FALSE(walker->isenumRunning());
    EXPECT_FALSE(walker->isDBUpdating());
    const std::thread::id caller = std::this_thread::get_id();
    walker->enumerateOnThisThread();
    EXPECT_EQ(std::this_thread::get_id(), caller);
    EXPECT_EQ(duringWalk, std::make_pair(true, true));
    EXPECT_EQ(found().size(), 4);
    EXPECT_TRUE(walker->pendingList().isEmpty()) << "made from the details: no pending list";
    ASSERT_EQ(delegate.notices, (QList<std::pair<bool, bool>>{{false, true}}));
    EXPECT_TRUE(walker->isOBDataProcessingRunning());
    ASSERT_TRUE(answer);
    answer();
    EXPECT_EQ(delegate.notices, (QList<std::pair<bool, bool>>{{false, true}, {false, false}}));
    EXPECT_FALSE(walker->isOBDataProcessingRunning());

    // A walk on the thread: the same two notices, there.
    walker->setDetails({{"backupsetArray", QStringList{path("Work")}}, {"isDBAvailable", true}});
    EXPECT_TRUE(walker->isDBAvailable());
    EXPECT_EQ(walker->pendingList(), QSet<QString>{path("Work")});
    answer = nullptr;
    walker->startFolderEnumeration();
    ASSERT_TRUE(walker->waitUntilIdle(10000));
    ASSERT_TRUE(spinUntil([&] { return delegate.notices.size() == 3 && answer; }));
    EXPECT_TRUE(walker->isDBUpdating());
    walker.reset();
    answer(); // the enumerator is gone: nobody is told
    EXPECT_EQ(delegate.notices.size(), 3);
}

// Every kind of walk hands each item it keeps to the updater exactly once,
// and nowhere else: the pass sends from the updater's rows, so a second
// hand-over (an upload queue entry beside the row) had it look at the same
// file twice. Links stay out without a look of their own.
TEST_F(FolderEnumeratorTest, EachWalkHandsEveryItemOnOnceAndLinksNever)
{
    enum class Kind { ListOnItsThread, ListHere, FolderNow };
    const struct
    {
        const char *row;
        Kind kind;
    } cases[] = {
        {"the list, on the enumerator's thread", Kind::ListOnItsThread},
        {"the list, on the caller's thread", Kind::ListHere},
        {"one folder at once", Kind::FolderNow},
    };
    for (const auto &c : cases) {
        QHash<QString, int> looks;
        FolderEnumerator walker(
            [&](const QString &p) {
                QMutexLocker lock(&mLock);
                ++looks[p];
                return true;
            },
            {});
        const QVariantMap details{{"backupsetArray", QStringList{path("Work")}}};
        switch (c.kind) {
        case Kind::ListOnItsThread:
            walker.setDetails(details);
            walker.startFolderEnumeration();
            ASSERT_TRUE(walker.waitUntilIdle(10000)) << c.row;
            break;
        case Kind::ListHere:
            walker.initWithUserDetails(details);
            walker.enumerateOnThisThread();
            break;
        case Kind::FolderNow:
            walker.walkNow(path("Work"));
            break;
        }
        QMutexLocker lock(&mLock);
        QStringList seen = looks.keys();
        seen.sort();
        EXPECT_EQ(seen, (QStringList{path("Work/.hidden"), path("Work/Sub"), path("Work/Sub/b.txt"), path("Work/a.txt")})) << c.row;
        for (auto it = looks.cbegin(); it != looks.cend(); ++it)
            EXPECT_EQ(it.value(), 1) << c.row << ": " << it.key().toStdString();
    }
}

// A stop asked before the walk on the caller's thread begins ends it
// before its first item.
TEST_F(FolderEnumeratorTest, AStopBeforeAWalkHereEndsItBeforeItsFirstItem)
{
    FolderEnumerator walker([this](const QString &p) {
        QMutexLocker lock(&mLock);
        mFound.append(p);
    });
    walker.initWithUserDetails({{"backupsetArray", QStringList{path("Work"), path("Big")}}});
    walker.stopEnumerator();
    walker.enumerateOnThisThread();
    EXPECT_TRUE(found().isEmpty());
}

// A folder taken off the list and put back on it while the walker is between
// two items (a slow directory read): the caller dropped what was handed on
// from it at the removal, so the walk of it runs again.
TEST_F(FolderEnumeratorTest, ARemovalAndReAddBetweenTwoItemsWalksTheFolderAgain)
{
    std::atomic<bool> done{false};
    FolderEnumerator *self = nullptr;
    QSet<QString> rows; // what the caller holds; the removal drops Big's
    FolderEnumerator walker(
        [&](const QString &p) {
            QMutexLocker lock(&mLock);
            rows.insert(p);
            if (!done.exchange(true)) {
                // As the cycle does on two passes, while this walk waits:
                self->removeFromPendingList(path("Big"));
                rows.clear(); // forgetOutOfBoxRows(Big)
                self->setDetails({{"backupsetArray", QStringList{path("Big")}}});
                self->startFolderEnumeration();
            }
            return true;
        },
        {});
    self = &walker;
    walker.setDetails({{"backupsetArray", QStringList{path("Big")}}});
    walker.startFolderEnumeration();
    ASSERT_TRUE(spinUntil([&] { return done.load(); }));
    ASSERT_TRUE(walker.waitUntilIdle(10000));
    QMutexLocker lock(&mLock);
    EXPECT_EQ(rows.size(), 300) << "files of Big whose rows went at the removal and were never handed on again";
    EXPECT_TRUE(walker.pendingList().isEmpty());
}

namespace {
thread_local bool tInAnswer = false;
class FirstNoticeRecorder : public folderEnumeratorDelegateProtocol
{
public:
    void didEnumeratorStoped(FolderEnumerator *enumerator) override
    {
        std::lock_guard<std::mutex> lock(m);
        if (!tInAnswer)
            seen.push_back(enumerator->isDBUpdating());
    }
    std::mutex m;
    std::vector<bool> seen;
    size_t size() { std::lock_guard<std::mutex> lock(m); return seen.size(); }
};
} // namespace

// The updater's answer for the last walk, racing a new start, must not make
// the new walk's first notice say its rows are written already.
TEST_F(FolderEnumeratorTest, AnUpdaterAnswerRacingANewStartLeavesTheNewWalkBusy)
{
    QDir().mkpath(path("Empty"));
    std::mutex slotLock;
    std::function<void()> slot;
    FirstNoticeRecorder delegate;
    FolderEnumerator walker([](const QString &) { return true; }, [&](std::function<void()> written) {
        std::lock_guard<std::mutex> lock(slotLock);
        slot = std::move(written);
    });
    walker.setDelegate(&delegate);
    const QVariantMap details{{"backupsetArray", QStringList{path("Empty")}}};
    int wrong = 0, rounds = 0;
    for (; rounds < 20000; ++rounds) {
        walker.setDetails(details);
        const size_t before = delegate.size();
        std::function<void()> answer;
        if (rounds > 0) {
            std::lock_guard<std::mutex> lock(slotLock);
            answer = std::exchange(slot, nullptr);
        }
        std::atomic<bool> go{false};
        std::thread other([&] { tInAnswer = true; while (!go) {} if (answer) answer(); });
        go = true;
        walker.startFolderEnumeration();
        other.join();
        // the walk's end and (for a first-notice count) its notice
        ASSERT_TRUE(spinUntil([&] { std::lock_guard<std::mutex> lock(slotLock); return bool(slot); }));
        ASSERT_TRUE(walker.waitUntilIdle(10000));
        std::lock_guard<std::mutex> lock(delegate.m);
        for (size_t i = before; i < delegate.seen.size(); ++i)
            wrong += delegate.seen[i] ? 0 : 1;
    }
    EXPECT_EQ(wrong, 0) << "of " << rounds << " walks, first notices that said the rows were written already";
}
