#include "KavoraDaemon/ClassicDriver/KVClassicCutoff.h"

#include <gtest/gtest.h>

TEST(ClassicCutoff, StopsWithinHalfAMinuteBeforeTheCutoffInItsMinute)
{
    const QDate day(2026, 5, 4);
    const QDateTime cutoff(day, QTime(10, 15, 59));
    const struct
    {
        QTime now;
        bool due;
    } cases[] = {
        {QTime(10, 15, 40), true},  {QTime(10, 15, 29), true},  {QTime(10, 15, 59), true},
        {QTime(10, 15, 20), false}, {QTime(10, 14, 59), false}, {QTime(11, 15, 45), false},
    };
    for (const auto &row : cases)
        EXPECT_EQ(KVClassicCutoff::isDue(cutoff, QDateTime(day, row.now)), row.due) << row.now.toString().toStdString();
    // Only the time of day counts.
    EXPECT_TRUE(KVClassicCutoff::isDue(cutoff, QDateTime(day.addDays(3), QTime(10, 15, 50))));
    EXPECT_FALSE(KVClassicCutoff::isDue(QDateTime(), QDateTime(day, QTime(10, 15, 50))));
}

// A check that comes late, past the cut-off (the daemon was busy, the
// computer asleep), still stops the run when the cut-off came after the
// previous check; one that passed before it, or a clock set back, does not.
TEST(ClassicCutoff, ACutoffPassedSinceThePreviousCheckStopsTheRun)
{
    const QDate day(2026, 5, 4);
    const QDateTime cutoff(day.addDays(-10), QTime(10, 16, 0));
    const struct
    {
        const char *what;
        QDateTime previous;
        QDateTime now;
        bool due;
    } cases[] = {
        {"a check a few seconds late", QDateTime(day, QTime(10, 15, 58)), QDateTime(day, QTime(10, 16, 3)), true},
        {"a check that skipped the minute", QDateTime(day, QTime(10, 15, 10)), QDateTime(day, QTime(10, 17, 40)), true},
        {"hours asleep", QDateTime(day, QTime(8, 0)), QDateTime(day, QTime(13, 0)), true},
        {"across midnight", QDateTime(day, QTime(23, 59, 59)), QDateTime(day.addDays(1), QTime(10, 16, 5)), true},
        {"passed before the previous check", QDateTime(day, QTime(10, 16, 1)), QDateTime(day, QTime(10, 16, 3)), false},
        {"not yet come", QDateTime(day, QTime(10, 14, 0)), QDateTime(day, QTime(10, 15, 20)), false},
        {"the clock set back", QDateTime(day, QTime(10, 17, 0)), QDateTime(day, QTime(10, 16, 40)), false},
        {"the first check", QDateTime(), QDateTime(day, QTime(10, 16, 3)), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KVClassicCutoff::isDue(cutoff, c.now, c.previous), c.due) << c.what;
}
