// A reader waiting for rows is released by the commits after its mark that
// add up to what it waits for, or by a wake after its mark; commits and
// wakes before the mark do not count.
#include "KavoraDaemon/FileDatabase/KVRowArrivals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

using namespace std::chrono_literals;

TEST(RowArrivalsTest, OnlyWhatComesAfterTheMarkEndsTheWait)
{
    const struct Case
    {
        const char *name;
        std::function<void(KVRowArrivals &)> beforeMark;
        std::function<void(KVRowArrivals &)> afterMark;
        bool rows;     // the wait's answer
        bool released; // before its limit
    } cases[] = {
        {"enough rows in commits", {}, [](KVRowArrivals &a) { a.rowsCommitted(60); a.rowsCommitted(40); }, true, true},
        {"too few rows", {}, [](KVRowArrivals &a) { a.rowsCommitted(99); }, false, false},
        {"rows before the mark", [](KVRowArrivals &a) { a.rowsCommitted(500); }, [](KVRowArrivals &a) { a.rowsCommitted(1); }, false, false},
        {"a wake", {}, [](KVRowArrivals &a) { a.wake(); }, false, true},
        {"a wake before the mark", [](KVRowArrivals &a) { a.wake(); }, {}, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KVRowArrivals arrivals;
        if (c.beforeMark)
            c.beforeMark(arrivals);
        const KVRowArrivals::Mark mark = arrivals.mark();
        auto waiting = std::async(std::launch::async, [&] { return arrivals.waitForRows(mark, 100, 400ms); });
        if (c.afterMark)
            c.afterMark(arrivals);
        // A released wait answers long before its limit; the others only at it.
        EXPECT_EQ(waiting.wait_for(200ms) == std::future_status::ready, c.released);
        EXPECT_EQ(waiting.get(), c.rows);
    }
}
