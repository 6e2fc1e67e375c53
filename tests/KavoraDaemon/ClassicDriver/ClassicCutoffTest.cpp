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
