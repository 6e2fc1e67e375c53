// When a schedule of the scheduler page runs next, on the local calendar.
#include "Kavora/Scheduler/SchedulerController.h"

#include <gtest/gtest.h>

namespace {

// Weekdays count from Monday as 1, so 5 is Friday. Leaving out the days gives an empty list, which
// the "weekday list empty" case relies on.
KavoraScheduleItem schedule(int frequency, const QTime &at, const QList<int> &days = {})
{
    KavoraScheduleItem job;
    job.setFrequency(frequency);
    // The stored date plays no part, only the time of day.
    job.setScheduleTime(QDateTime(QDate(2020, 3, 3), at));
    job.setSelectedDaysForSchedule(days);
    return job;
}

// The result carries no zone of its own: it is local time, so the instant it stands for follows
// the TZ in force.
QDateTime at(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

// Daily jobs compare to the second: at 9:00:30 a 9:00 job moves to the 17th, at 9:00:00 it stays.
// Selected days allow the whole minute: 9:00:30 still gives today, and 9:01 gives Friday the 18th,
// whatever the order of the list. An empty list moves on a full week. Hourly jobs use only the
// stored minute, so 3:10 seen at 14:20 gives 15:10.
TEST(SchedulerNextRun, EachFrequencyMovesOnByItsPeriodOnlyWhenTodaysTimeHasPassed)
{
    using S = KavoraScheduleItem;
    // Wednesday 16 December 2026 is weekday 3.
    const struct
    {
        const char *what;
        KavoraScheduleItem job;
        QDateTime now;
        // May lie before `now`, as in the immediate case and the weekday case half a minute late.
        QDateTime expected;
    } cases[] = {
        {"daily, half a minute late", schedule(S::kDaily, QTime(9, 0)), at(2026, 12, 16, 9, 0, 30), at(2026, 12, 17, 9, 0)},
        {"daily, ahead", schedule(S::kDaily, QTime(21, 0)), at(2026, 12, 16, 9, 0), at(2026, 12, 16, 21, 0)},
        {"daily, at the second", schedule(S::kDaily, QTime(9, 0)), at(2026, 12, 16, 9, 0), at(2026, 12, 16, 9, 0)},
        {"weekday today, half a minute late", schedule(S::kSelectedDays, QTime(9, 0), {3}), at(2026, 12, 16, 9, 0, 30),
         at(2026, 12, 16, 9, 0)},
        {"weekday today, a minute late", schedule(S::kSelectedDays, QTime(9, 0), {5, 3}), at(2026, 12, 16, 9, 1),
         at(2026, 12, 18, 9, 0)},
        {"weekday list empty", schedule(S::kSelectedDays, QTime(9, 0)), at(2026, 12, 16, 10, 0), at(2026, 12, 23, 9, 0)},
        {"weekday search into the next year", schedule(S::kSelectedDays, QTime(8, 0), {1}), at(2022, 12, 31, 9, 0),
         at(2023, 1, 2, 8, 0)},
        {"hourly, later this hour", schedule(S::kHourly, QTime(3, 10)), at(2026, 12, 16, 14, 5), at(2026, 12, 16, 14, 10)},
        {"hourly, next hour", schedule(S::kHourly, QTime(3, 10)), at(2026, 12, 16, 14, 20), at(2026, 12, 16, 15, 10)},
        {"hourly, past midnight", schedule(S::kHourly, QTime(3, 10)), at(2026, 12, 16, 23, 20), at(2026, 12, 17, 0, 10)},
        {"every seven days ignores the stored weekday", schedule(S::kWeekly, QTime(9, 0)), at(2026, 12, 16, 10, 0),
         at(2026, 12, 23, 9, 0)},
        {"monthly", schedule(S::kMonthly, QTime(9, 0)), at(2026, 12, 16, 10, 0), at(2027, 1, 16, 9, 0)},
        {"immediate keeps today's time even when past", schedule(S::kImmediate, QTime(9, 0)), at(2026, 12, 16, 10, 0),
         at(2026, 12, 16, 9, 0)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SchedulerController::nextTransferDate(c.job, c.now), c.expected) << c.what;
    // Null in place of a schedule gives a result that tests false, so callers check it before use.
    EXPECT_FALSE(SchedulerController::nextScheduleDateForSelectedDays(nullptr, at(2026, 12, 16, 9, 0)));
}

// A day later is the same clock time on the next calendar day, across a
// change to summer time in the local zone.
TEST(SchedulerNextRun, ADailyScheduleKeepsItsClockTimeAcrossADaylightSavingChange)
{
    // TZ belongs to the whole process; the old value is kept so that later tests run in their own
    // zone.
    const QByteArray previous = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    // Makes the C library read the changed TZ.
    tzset();
    // Summer time starts on Sunday 29 March 2026 at 02:00.
    const QDateTime next = SchedulerController::nextTransferDate(schedule(KavoraScheduleItem::kDaily, QTime(9, 0)),
                                                                 at(2026, 3, 28, 10, 0));
    // EXPECT rather than ASSERT: a failure must still reach the lines that restore TZ. Adding 24
    // hours would give 10:00 here.
    EXPECT_EQ(next, at(2026, 3, 29, 9, 0)) << qPrintable(next.toString(Qt::ISODate));
    EXPECT_EQ(at(2026, 3, 28, 9, 0).secsTo(next), 23 * 3600) << "the day of the change is an hour short";
    // An unset variable also reads as empty; writing that back would leave TZ set but empty, which
    // means UTC.
    if (previous.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", previous);
    tzset();
}

// No current time is passed, and 8:00 is expected at whatever hour the test runs, so stored times
// decide, not next runs.
TEST(SchedulerNextRun, TheNextScheduleIsTheEarliestAndTheLaterOfTwoEqualOnes)
{
    KavoraScheduleItem late = schedule(KavoraScheduleItem::kDaily, QTime(22, 0));
    KavoraScheduleItem early = schedule(KavoraScheduleItem::kDaily, QTime(8, 0));
    KavoraScheduleItem sameAsEarly = early;
    // The only difference from `early`, so it shows which of the two equal times won.
    sameAsEarly.setBackupType(KavoraScheduleItem::kLocalBackup);
    EXPECT_FALSE(SchedulerController::getNextSchedule({}));
    EXPECT_EQ(SchedulerController::getNextSchedule({late, early})->scheduleTime().time(), QTime(8, 0));
    // On a tie the later entry replaces the earlier one, so the order of the list matters.
    EXPECT_EQ(SchedulerController::getNextSchedule({late, early, sameAsEarly})->backupType(), KavoraScheduleItem::kLocalBackup);
}

} // namespace
