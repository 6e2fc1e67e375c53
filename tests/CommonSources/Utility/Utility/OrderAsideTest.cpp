// An order made on a worker lands on its owner's thread unless a later
// ticket overtook it; an order made and then overtaken hands what it made to
// the owner's `dropped`, on the owner's thread, and is never placed.
#include "CommonSources/Utility/OrderAside.h"
#include "tests/Support/SpinUntil.h"

#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

TEST(OrderAside, AnOrderOvertakenAfterItWasMadeIsDroppedOnTheOwnersThreadAndNeverPlaced)
{
    struct Case
    {
        const char *name;
        bool overtaken;
        bool withDropped;
    };
    for (const Case &c : {Case{"placed", false, true}, Case{"overtaken", true, true}, Case{"overtaken, nothing to drop", true, false}}) {
        SCOPED_TRACE(c.name);
        QObject owner;
        std::atomic<quint64> tickets{0};
        const quint64 ticket = ++tickets;
        std::thread worker;
        auto made = std::make_shared<int>(0);
        int placed = 0;
        int dropped = 0;
        QThread *droppedOn = nullptr;
        std::function<void()> drop;
        if (c.withDropped)
            drop = [&, made] {
                ++dropped;
                droppedOn = QThread::currentThread();
            };
        orderAside(
            &owner, tickets, ticket, [&](std::function<void()> work) { worker = std::thread(std::move(work)); },
            [made] { *made = 1; }, [&] { ++placed; }, drop);
        worker.join();
        ASSERT_EQ(*made, 1);
        // The order is made and its answer posted: a rebuild now overtakes it.
        if (c.overtaken)
            ++tickets;
        spinUntil([&] { return placed + dropped > 0; }, c.overtaken && !c.withDropped ? 100 : 5000);
        EXPECT_EQ(placed, c.overtaken ? 0 : 1);
        EXPECT_EQ(dropped, c.overtaken && c.withDropped ? 1 : 0);
        if (dropped)
            EXPECT_EQ(droppedOn, owner.thread());
    }
}
