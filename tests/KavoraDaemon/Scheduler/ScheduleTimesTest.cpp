/*
 * Checks the date arithmetic that gives a scheduled job its next time after a run or a missed
 * start, plus its start window and its status once it has run. Each case builds a job from
 * wall-clock text, hands it over with a chosen "now", and compares the result as a local time.
 * Nothing reads the real clock, but the results depend on the zone, which is set before any test
 * runs. In the tables frequency 0 is a one-time job, 1 hourly, 2 daily, 4 monthly and 5 chosen
 * weekdays.
 */
#include "KavoraDaemon/Scheduler/KavoraScheduleTimes.h"

#include <QTimeZone>
#include <gtest/gtest.h>

#include <ctime>

namespace {

// The rules work on local wall-clock time: the tests run in a zone with
// daylight-saving changes (last Sundays of March and October).
const bool kZoneSet = [] {
    // Done while the program's static variables are set up, so it comes before the first test. The
    // variable belongs to the process, so other tests in the same program run in this zone too;
    // tzset makes the C library read it again.
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    return true;
}();

// The text names no zone, so it is read as local time. It must match the pattern exactly; anything
// else gives an invalid date, not an error.
QDateTime at(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The days matter to frequency 5 only. They count from Monday as 1: 4 May 2026 is a Monday, and
// {1, 3} leads from it to Wednesday the 6th.
KavoraScheduleItem job(int frequency, const char *time, QList<int> days = {})
{
    KavoraScheduleItem item;
    item.setFrequency(frequency);
    item.setScheduleTime(at(time));
    item.setSelectedDaysForSchedule(days);
    return item;
}

// Shared by both tables: "now" is the moment the run has ended in the first one, and the moment
// the missed job is noticed in the second.
struct Case
{
    const char *name;
    int frequency;
    const char *time;
    QList<int> days;
    const char *now;
    const char *expected;
};

} // namespace

// The time a job gets after its run.
TEST(ScheduleTimesTest, TimeAfterRun)
{
    ASSERT_TRUE(kZoneSet);
    // The next time is stepped from the job's own time, not from the end of the run: a 22:00 job
    // that ends at 01:30 gets 22:00 that same day. Days and months keep the wall clock over a
    // clock change, while hours are real hours, so 01:30 plus one hour is 03:30 on 29 March.
    // Months are counted from the original day: the 31st becomes 28 February, but 31 March once
    // February has been passed.
    const Case cases[] = {
        {"daily moves one day", 2, "2026-05-04 10:00:00", {}, "2026-05-04 10:05:00", "2026-05-05 10:00:00"},
        {"daily that ran late", 2, "2026-05-04 22:00:00", {}, "2026-05-05 01:30:00", "2026-05-05 22:00:00"},
        {"daily long overdue", 2, "2026-01-01 08:00:00", {}, "2026-05-04 09:00:00", "2026-05-05 08:00:00"},
        {"daily into summer time", 2, "2026-03-28 10:00:00", {}, "2026-03-28 10:30:00", "2026-03-29 10:00:00"},
        {"daily out of summer time", 2, "2026-10-24 23:30:00", {}, "2026-10-24 23:45:00", "2026-10-25 23:30:00"},
        {"hourly moves one hour", 1, "2026-05-04 10:00:00", {}, "2026-05-04 10:20:00", "2026-05-04 11:00:00"},
        {"hourly that ran long", 1, "2026-05-04 10:00:00", {}, "2026-05-04 12:20:00", "2026-05-04 13:00:00"},
        {"hourly across the clock change", 1, "2026-03-29 01:30:00", {}, "2026-03-29 01:40:00", "2026-03-29 03:30:00"},
        {"monthly moves one month", 4, "2026-05-04 10:00:00", {}, "2026-05-04 10:20:00", "2026-06-04 10:00:00"},
        {"monthly end of January", 4, "2026-01-31 10:00:00", {}, "2026-01-31 11:00:00", "2026-02-28 10:00:00"},
        {"monthly end of a leap February", 4, "2028-01-31 10:00:00", {}, "2028-01-31 11:00:00", "2028-02-29 10:00:00"},
        {"monthly of the 31st after a short month", 4, "2026-01-31 10:00:00", {}, "2026-03-01 09:00:00",
         "2026-03-31 10:00:00"},
        {"weekdays Monday to Wednesday", 5, "2026-05-04 09:00:00", {1, 3}, "2026-05-04 09:30:00",
         "2026-05-06 09:00:00"},
        {"weekdays Friday to Monday", 5, "2026-05-08 09:00:00", {1, 2, 3, 4, 5}, "2026-05-08 10:00:00",
         "2026-05-11 09:00:00"},
        {"weekdays without days", 5, "2026-05-04 09:00:00", {}, "2026-05-04 09:30:00", "2026-05-12 09:00:00"},
        {"one-time keeps its time", 0, "2026-05-04 09:00:00", {}, "2026-05-04 09:30:00", "2026-05-04 09:00:00"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(KavoraScheduleTimes::setScheduleTimeForItem(job(c.frequency, c.time, c.days), at(c.now)), at(c.expected))
            << c.name;
    }
}

// A repeating job whose time passed without a run goes to the first time of
// its period that is not earlier than now.
TEST(ScheduleTimesTest, TimeAfterMissedRun)
{
    // Weekday jobs have a tolerance of under a minute: at 09:00:40 the time 09:00:00 of that day
    // is still given, at 09:01:00 it is the next chosen day, Monday the 11th. The monthly job of
    // 31 January, looked at on 15 April, lands on the 30th, April's last day.
    const Case cases[] = {
        {"daily later today", 2, "2026-05-01 08:00:00", {}, "2026-05-04 07:00:00", "2026-05-04 08:00:00"},
        {"daily tomorrow", 2, "2026-05-01 08:00:00", {}, "2026-05-04 09:00:00", "2026-05-05 08:00:00"},
        {"daily across the clock change", 2, "2026-03-27 08:00:00", {}, "2026-03-29 09:00:00", "2026-03-30 08:00:00"},
        {"hourly", 1, "2026-05-04 08:15:00", {}, "2026-05-04 10:20:00", "2026-05-04 11:15:00"},
        {"monthly", 4, "2026-01-31 08:00:00", {}, "2026-04-15 09:00:00", "2026-04-30 08:00:00"},
        {"weekday less than a minute ago", 5, "2026-04-27 09:00:00", {1, 3}, "2026-05-06 09:00:40",
         "2026-05-06 09:00:00"},
        {"weekday a minute ago", 5, "2026-04-27 09:00:00", {1, 3}, "2026-05-06 09:01:00", "2026-05-11 09:00:00"},
    };
    for (const Case &c : cases) {
        const auto next = KavoraScheduleTimes::timeAfterMissedRun(job(c.frequency, c.time, c.days), at(c.now));
        // The result is optional, so it must hold a value before it is read below.
        ASSERT_TRUE(next.has_value()) << c.name;
        EXPECT_EQ(*next, at(c.expected)) << c.name;
    }
    // A one-time job has no period to step by, so there is no next time to give.
    EXPECT_FALSE(KavoraScheduleTimes::timeAfterMissedRun(job(0, "2026-05-04 08:00:00"), at("2026-05-04 10:00:00")));
}

TEST(ScheduleTimesTest, WindowAndStatus)
{
    // The window opens at the very second of the job's time and closes 61 minutes later: 11:00:59
    // is the last second inside it.
    const KavoraScheduleItem daily = job(2, "2026-05-04 10:00:00");
    EXPECT_FALSE(KavoraScheduleTimes::isInWindow(daily, at("2026-05-04 09:59:59")));
    EXPECT_TRUE(KavoraScheduleTimes::isInWindow(daily, at("2026-05-04 10:00:00")));
    EXPECT_TRUE(KavoraScheduleTimes::isInWindow(daily, at("2026-05-04 11:00:59")));
    EXPECT_FALSE(KavoraScheduleTimes::isInWindow(daily, at("2026-05-04 11:01:00")));
    // Frequencies 0 and 6 are finished after one run; a repeating job goes back to waiting, so
    // that its next time can start it.
    EXPECT_EQ(KavoraScheduleTimes::statusAfterRun(job(0, "2026-05-04 10:00:00")), KavoraScheduleItem::kCompleted);
    EXPECT_EQ(KavoraScheduleTimes::statusAfterRun(job(6, "2026-05-04 10:00:00")), KavoraScheduleItem::kCompleted);
    EXPECT_EQ(KavoraScheduleTimes::statusAfterRun(daily), KavoraScheduleItem::kWaiting);
}
