/*
 * Works out start times from a job's local time of day and the caller's current time.
 * nextTransferDate picks the rule by frequency and hands weekday jobs to
 * nextScheduleDateForSelectedDays, while recommendedCalendarDateForSchedule needs no job. The date
 * is taken from now as given, so now should be in local time.
 */
#include "CommonSources/ScheduleArchive/KavoraScheduleNextRun.h"

#include <cstdlib>
#include <random>

namespace {

constexpr int kWeekDays = 7;

int weekday(const QDate &date)
{
    // Qt numbers Monday 1 to Sunday 7, so only Sunday changes.
    return date.dayOfWeek() % kWeekDays; // Sunday is 0
}

QTime wholeTimeOfDay(const KavoraScheduleItem &job)
{
    const QTime time = job.scheduleTime().toLocalTime().time();
    return QTime(time.hour(), time.minute(), time.second());
}

} // namespace

namespace KavoraScheduleNextRun {

QDateTime nextTransferDate(const KavoraScheduleItem &job, const QDateTime &now)
{
    const QTime wholeTime = wholeTimeOfDay(job);
    const QDateTime today(now.date(), wholeTime);
    switch (job.frequency()) {
    case KavoraScheduleItem::kHourly: {
        const QDateTime thisHour(now.date(), QTime(now.time().hour(), wholeTime.minute(), wholeTime.second()));
        // With minute 15, 10:20 gives 11:15, and 23:20 gives 00:15 on the next day.
        return thisHour >= now ? thisHour : thisHour.addSecs(3600);
    }
    case KavoraScheduleItem::kDaily:
        return today >= now ? today : today.addDays(1);
    case KavoraScheduleItem::kWeekly:
        return today >= now ? today : today.addDays(7);
    case KavoraScheduleItem::kMonthly:
        // addMonths shortens to the month's last day, so 31 January leads to the end of February.
        return today >= now ? today : today.addMonths(1);
    case KavoraScheduleItem::kSelectedDays:
        return nextScheduleDateForSelectedDays(job, now);
    default:
        return today;
    }
}

QDateTime nextScheduleDateForSelectedDays(const KavoraScheduleItem &job, const QDateTime &now)
{
    QDateTime candidate(now.date(), wholeTimeOfDay(job));
    for (int pass = 0; pass < kWeekDays; ++pass) {
        // Division truncates, so a candidate 59 seconds past still counts and one 60 seconds past
        // does not.
        for (int day : job.selectedDaysForSchedule())
            if (weekday(candidate.date()) == day && candidate.secsTo(now) / 60 < 1)
                return candidate;
        candidate = candidate.addDays(1);
    }
    return candidate;
}

QDateTime recommendedCalendarDateForSchedule(const QDateTime &now)
{
    const qint64 minutes = QDateTime(QDate(2000, 1, 1), QTime(1, 1, 1)).secsTo(now) / 60;
    const unsigned seed = unsigned(std::abs(qint64(qint32(minutes)))) % 13;
    std::minstd_rand generator(seed);
    int minute = int(generator() % 60);
    if (minute == 0)
        minute = 10;
    // Reseeding restarts the sequence. Seed 1 first yields 48271, giving minute 31 but hour 7; the
    // next number gives hour 18, so the result is 18:31.
    generator.seed(seed);
    int hour = int(generator() % 24);
    while (hour < 18)
        hour = int(generator() % 24);
    const QDateTime today(now.date(), QTime(hour, minute));
    return today < now ? today.addDays(1) : today;
}

} // namespace KavoraScheduleNextRun
