#include "KavoraDaemon/ClassicDriver/KVClassicCutoff.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <ctime>
#include <utility>
#include <span>
#include <vector>

namespace {

// A check, the one before it, and whether the run stops at it.
struct LateCheck
{
    const char *what;
    QDateTime previous;
    QDateTime now;
    bool due;
};

void expectDue(const QDateTime &cutoff, std::span<const LateCheck> cases)
{
    for (const auto &c : cases)
        EXPECT_EQ(KVClassicCutoff::isDue(cutoff, c.now, c.previous), c.due) << c.what;
}

} // namespace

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
// previous check; one that passed before it, or a clock set back over it
// (the clock shows the cut-off again later, and the run stops then), does
// not.
TEST(ClassicCutoff, ACutoffPassedSinceThePreviousCheckStopsTheRun)
{
    const QDate day(2026, 5, 4);
    const QDateTime cutoff(day.addDays(-10), QTime(10, 16, 0));
    const LateCheck cases[] = {
        {"a check a few seconds late", QDateTime(day, QTime(10, 15, 58)), QDateTime(day, QTime(10, 16, 3)), true},
        {"a check that skipped the minute", QDateTime(day, QTime(10, 15, 10)), QDateTime(day, QTime(10, 17, 40)), true},
        {"hours asleep", QDateTime(day, QTime(8, 0)), QDateTime(day, QTime(13, 0)), true},
        {"across midnight", QDateTime(day, QTime(23, 59, 59)), QDateTime(day.addDays(1), QTime(10, 16, 5)), true},
        {"passed before the previous check", QDateTime(day, QTime(10, 16, 1)), QDateTime(day, QTime(10, 16, 3)), false},
        {"not yet come", QDateTime(day, QTime(10, 14, 0)), QDateTime(day, QTime(10, 15, 20)), false},
        {"the clock set back across the cut-off", QDateTime(day, QTime(10, 17, 0)), QDateTime(day, QTime(10, 15, 30)), false},
        {"the first check", QDateTime(), QDateTime(day, QTime(10, 16, 3)), false},
    };
    expectDue(cutoff, cases);
}

// The run's own checks, as the driver makes them every second from the
// run's start: each looks back to the one before, the first to the start.
TEST(ClassicCutoff, ARunsChecksStopItOnceTheCutoffCameSinceTheOneBefore)
{
    const QDate day(2026, 5, 4);
    const QDateTime cutoff(day.addDays(-3), QTime(10, 16, 0));
    const struct
    {
        const char *what;
        QTime start;
        std::vector<std::pair<QTime, bool>> checks; // when, and whether the run stops
    } runs[] = {
        {"the first check long after the start, the cut-off between", QTime(8, 0), {{QTime(13, 0), true}}},
        {"a check that skipped the cut-off's minute",
         QTime(10, 15, 9),
         {{QTime(10, 15, 10), false}, {QTime(10, 17, 40), true}}},
        {"a run started after the cut-off", QTime(10, 16, 30), {{QTime(10, 16, 31), false}, {QTime(12, 0), false}}},
        {"the clock set back before the cut-off, then running on to it",
         QTime(10, 14, 0),
         {{QTime(10, 15, 0), false}, {QTime(9, 0), false}, {QTime(9, 0, 1), false}, {QTime(10, 16, 5), true}}},
    };
    for (const auto &run : runs) {
        SCOPED_TRACE(run.what);
        KVClassicCutoff::Checks checks;
        checks.start(QDateTime(day, run.start));
        for (const auto &[at, due] : run.checks)
            EXPECT_EQ(checks.isDue(cutoff, QDateTime(day, at)), due) << at.toString().toStdString();
    }
}

namespace {

// Runs the test in a zone that puts its clock forward from 02:00 to 03:00
// on 2026-03-29; the zone the process had is restored after.
class ClassicCutoffInBerlinTime : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mHad = qEnvironmentVariableIsSet("TZ");
        mWas = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        ::tzset();
    }
    void TearDown() override
    {
        if (mHad)
            qputenv("TZ", mWas);
        else
            qunsetenv("TZ");
        ::tzset();
    }

private:
    bool mHad = false;
    QByteArray mWas;
};

} // namespace

// A cut-off at a time the clock skips that day came when the clock skipped
// past it: the first check after the skip stops the run, and no check later
// that day does.
TEST_F(ClassicCutoffInBerlinTime, ACutoffTheClockSkipsStopsTheRunAtTheFirstCheckAfterTheSkip)
{
    const QDate gap(2026, 3, 29);
    ASSERT_FALSE(QDateTime(gap, QTime(2, 30)).isValid()) << "02:30 is not skipped on the day in this zone";
    const QDateTime cutoff(QDate(2026, 3, 1), QTime(2, 30));
    const LateCheck cases[] = {
        {"the check just after the skip", QDateTime(gap, QTime(1, 59, 59)), QDateTime(gap, QTime(3, 0, 0)), true},
        {"a check a second late", QDateTime(gap, QTime(1, 59, 59)), QDateTime(gap, QTime(3, 0, 1)), true},
        {"asleep across the skip", QDateTime(gap, QTime(1, 0)), QDateTime(gap, QTime(6, 0)), true},
        {"from the evening before", QDateTime(gap.addDays(-1), QTime(23, 0)), QDateTime(gap, QTime(3, 0, 5)), true},
        {"before the skip", QDateTime(gap.addDays(-1), QTime(23, 0)), QDateTime(gap, QTime(1, 59, 59)), false},
        {"after the skip", QDateTime(gap, QTime(3, 0, 0)), QDateTime(gap, QTime(3, 0, 1)), false},
        {"in the evening", QDateTime(gap, QTime(20, 0, 0)), QDateTime(gap, QTime(20, 0, 1)), false},
        {"the next day's cut-off", QDateTime(gap, QTime(20, 0)), QDateTime(gap.addDays(1), QTime(2, 30, 1)), true},
    };
    expectDue(cutoff, cases);
}
