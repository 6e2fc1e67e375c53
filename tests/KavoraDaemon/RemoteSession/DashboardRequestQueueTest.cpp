// The hub's request queue for the dashboard's store: one item on the wire
// at a time, in the order made; a newer picture of a kind replaces the
// waiting one; an item the dashboard did not take waits (retried at the
// pace, held while the network is away) and is never sent again once taken.
#include "KavoraDaemon/RemoteSession/DashboardRequestQueue.h"

#include "tests/Support/SpinUntil.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A dashboard whose answers the test gives by hand: each send waits until
// the test says whether it was taken.
struct ManualDashboard
{
    struct Sent
    {
        DashboardRequestQueue::Item item;
        DashboardRequestQueue::Delivered delivered;
        qint64 atMs = 0;
    };
    QList<Sent> sent;
    QElapsedTimer clock;
    int roundsFailed = 0;
    std::unique_ptr<DashboardRequestQueue> queue;

    explicit ManualDashboard(DashboardRequestQueue::Pace pace)
    {
        clock.start();
        queue = std::make_unique<DashboardRequestQueue>(
            [this](const DashboardRequestQueue::Item &item, const DashboardRequestQueue::Delivered &delivered) {
                sent.append({item, delivered, clock.elapsed()});
            },
            pace, nullptr, [this](const QString &, int) { ++roundsFailed; });
    }
    QString data(qsizetype index) const { return sent.at(index).item.data.toString(); }
    void answer(bool taken) { sent.last().delivered(taken); }
};

DashboardRequestQueue::Pace pace(int attempts, int retryMs, int heldBackMs)
{
    DashboardRequestQueue::Pace pace;
    pace.attempts = attempts;
    pace.retryPauseMs = retryMs;
    pace.heldBackMs = heldBackMs;
    return pace;
}

} // namespace

TEST(DashboardRequestQueue, ItemsGoOneAtATimeInTheOrderMadeAndNewerPicturesReplaceWaitingOnes)
{
    ManualDashboard dashboard(pace(3, 10, 10));
    dashboard.queue->enqueue({QStringLiteral("Log"), QStringLiteral("log 1")});
    dashboard.queue->enqueue({QStringLiteral("AccountStatus"), QStringLiteral("status 1")});
    // The first log is on the wire and stays the one sent; the second
    // replaces the third-in-line log it finds waiting, behind the status.
    dashboard.queue->enqueue({QStringLiteral("Log"), QStringLiteral("log 2")});
    dashboard.queue->enqueue({QStringLiteral("Log"), QStringLiteral("log 3")});
    ASSERT_EQ(dashboard.sent.size(), 1);
    EXPECT_EQ(dashboard.data(0), QStringLiteral("log 1"));
    EXPECT_EQ(dashboard.queue->waiting(), 3);

    dashboard.answer(true);
    ASSERT_EQ(dashboard.sent.size(), 2);
    EXPECT_EQ(dashboard.data(1), QStringLiteral("status 1"));
    dashboard.answer(true);
    ASSERT_EQ(dashboard.sent.size(), 3);
    EXPECT_EQ(dashboard.data(2), QStringLiteral("log 3"));
    dashboard.answer(true);
    // Taken items never go again.
    dashboard.queue->updatePersistentStorage();
    spinUntil([] { return false; }, 100);
    EXPECT_EQ(dashboard.sent.size(), 3);
    EXPECT_EQ(dashboard.queue->waiting(), 0);
}

TEST(DashboardRequestQueue, AnItemNotTakenIsRetriedAtThePaceAndWaitsAfterARoundInsteadOfBeingDropped)
{
    ManualDashboard dashboard(pace(3, 50, 400));
    dashboard.queue->enqueue({QStringLiteral("Log"), QStringLiteral("log 1")});
    dashboard.queue->enqueue({QStringLiteral("AccountStatus"), QStringLiteral("status 1")});
    for (int attempt = 1; attempt <= 4; ++attempt) {
        ASSERT_TRUE(spinUntil([&] { return dashboard.sent.size() == attempt; }, 5000)) << attempt;
        EXPECT_EQ(dashboard.data(attempt - 1), QStringLiteral("log 1")) << "the head goes first, again";
        // Nothing behind it overtakes it, and a drain asked for meanwhile
        // does not cut the pause short.
        dashboard.queue->updatePersistentStorage();
        EXPECT_EQ(dashboard.sent.size(), attempt);
        dashboard.answer(false);
    }
    // (Timers may fire up to 5 % early.)
    const auto gap = [&](int later) { return dashboard.sent.at(later).atMs - dashboard.sent.at(later - 1).atMs; };
    EXPECT_GE(gap(1), 45);
    EXPECT_GE(gap(2), 45);
    EXPECT_GE(gap(3), 375) << "a failed round waits the held-back pause";
    EXPECT_EQ(dashboard.roundsFailed, 1);
    EXPECT_EQ(dashboard.queue->waiting(), 2);

    ASSERT_TRUE(spinUntil([&] { return dashboard.sent.size() == 5; }, 5000));
    dashboard.answer(true);
    ASSERT_EQ(dashboard.sent.size(), 6);
    EXPECT_EQ(dashboard.data(5), QStringLiteral("status 1"));
}

TEST(DashboardRequestQueue, ANewerPictureThatCameWhileTheHeadWasOnTheWireTakesItsPlaceWhenItFails)
{
    ManualDashboard dashboard(pace(3, 10, 1000));
    dashboard.queue->enqueue({QStringLiteral("Log"), QStringLiteral("log 1")});
    dashboard.queue->enqueue({QStringLiteral("Log"), QStringLiteral("log 2")});
    EXPECT_EQ(dashboard.queue->waiting(), 2);
    dashboard.answer(false);
    EXPECT_EQ(dashboard.queue->waiting(), 1);
    ASSERT_TRUE(spinUntil([&] { return dashboard.sent.size() == 2; }, 5000));
    EXPECT_EQ(dashboard.data(1), QStringLiteral("log 2"));
    dashboard.answer(true);
    EXPECT_EQ(dashboard.queue->waiting(), 0);
}

TEST(DashboardRequestQueue, WhileHeldNothingIsSentAndTheReleaseSendsAtOnce)
{
    ManualDashboard dashboard(pace(3, 10, 60000));
    dashboard.queue->setHeld(true);
    dashboard.queue->enqueue({QStringLiteral("Log"), QStringLiteral("log 1")});
    spinUntil([] { return false; }, 100);
    EXPECT_TRUE(dashboard.sent.isEmpty());
    dashboard.queue->setHeld(false);
    ASSERT_EQ(dashboard.sent.size(), 1);

    // A round failed: the held-back pause is long, the network's return
    // does not wait for it.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        ASSERT_TRUE(spinUntil([&] { return dashboard.sent.size() == attempt; }, 5000));
        dashboard.answer(false);
    }
    dashboard.queue->setHeld(true);
    dashboard.queue->setHeld(false);
    ASSERT_EQ(dashboard.sent.size(), 4);
    dashboard.answer(true);
    EXPECT_EQ(dashboard.queue->waiting(), 0);
}

TEST(DashboardRequestQueue, ClearedItemsAndLateAnswersCountForNothing)
{
    ManualDashboard dashboard(pace(3, 10, 10));
    dashboard.queue->enqueue({QStringLiteral("Log"), QStringLiteral("log 1")});
    dashboard.queue->enqueue({QStringLiteral("AccountStatus"), QStringLiteral("status 1")});
    const DashboardRequestQueue::Delivered late = dashboard.sent.last().delivered;
    dashboard.queue->clear();
    late(true);
    late(false);
    spinUntil([] { return false; }, 100);
    EXPECT_EQ(dashboard.sent.size(), 1);
    EXPECT_EQ(dashboard.queue->waiting(), 0);
    dashboard.queue->enqueue({QStringLiteral("Log"), QStringLiteral("log 2")});
    ASSERT_EQ(dashboard.sent.size(), 2);
    EXPECT_EQ(dashboard.data(1), QStringLiteral("log 2"));
}
