#include "KavoraDaemon/Scheduler/KavoraScheduleTimes.h"

namespace {

constexpr qint64 kDay = 86400;
constexpr qint64 kHour = 3600;
constexpr qint64 kWindowSeconds = 60 * 60 + 59;

int weekdayOf(const QDateTime &time)
{
    return time.date().dayOfWeek() % 7; // Qt: Monday 1 .. Sunday 7
}

QDateTime atTimeOfDay(const QDate &date, const QDateTime &model)
{
    return QDateTime(date, model.time());
}

// The first whole number of months after the job's date whose time is
// later than now; counted from the job's own date, so a job of the 31st
// comes back to the 31st after a short month.
QDateTime nextMonth(const QDateTime &time, const QDateTime &now, bool allowSame)
{
    for (int months = allowSame ? 0 : 1;; ++months) {
        const QDateTime candidate = atTimeOfDay(time.date().addMonths(months), time);
        if (candidate > now || (allowSame && candidate == now))
            return candidate;
    }
}

QDateTime nextHour(const QDateTime &time, const QDateTime &now, bool allowSame)
{
    const qint64 behind = time.secsTo(now);
    if (behind < 0 || (allowSame && behind == 0))
        return allowSame ? time : time.addSecs(kHour);
    qint64 hours = behind / kHour + 1;
    if (allowSame && behind % kHour == 0)
        hours = behind / kHour;
    return time.addSecs(hours * kHour);
}

} // namespace

namespace KavoraScheduleTimes {

QDateTime nextScheduleDateForSelectedDays(const KavoraScheduleItem &job, const QDateTime &now)
{
    const QDateTime time = job.scheduleTime();
    const qint64 days = time.secsTo(now) / kDay;
    const QDateTime start = days <= 0 ? time.addDays(1) : atTimeOfDay(now.date(), time);
    const QList<int> selected = job.selectedDaysForSchedule();
    QDateTime candidate = start;
    for (int tries = 0; tries < 7; ++tries, candidate = candidate.addDays(1)) {
        if (selected.contains(weekdayOf(candidate)) && candidate.secsTo(now) < 60)
            return candidate;
    }
    return start.addDays(7);
}

QDateTime setScheduleTimeForItem(const KavoraScheduleItem &job, const QDateTime &now)
{
    const QDateTime time = job.scheduleTime();
    switch (job.frequency()) {
    case KavoraScheduleItem::kDaily: {
        QDateTime next = time.addDays(1);
        if (next <= now) {
            next = atTimeOfDay(now.date(), time);
            if (next <= now)
                next = next.addDays(1);
        }
        return next;
    }
    case KavoraScheduleItem::kHourly:
        return nextHour(time, now, false);
    case KavoraScheduleItem::kMonthly:
        return nextMonth(time, now, false);
    case KavoraScheduleItem::kSelectedDays:
        return nextScheduleDateForSelectedDays(job, now);
    default:
        return time;
    }
}

int statusAfterRun(const KavoraScheduleItem &job)
{
    const int frequency = job.frequency();
    return frequency == KavoraScheduleItem::kImmediate || frequency == KavoraScheduleItem::kOnce
               ? KavoraScheduleItem::kCompleted
               : KavoraScheduleItem::kWaiting;
}

std::optional<QDateTime> timeAfterMissedRun(const KavoraScheduleItem &job, const QDateTime &now)
{
    const QDateTime time = job.scheduleTime();
    switch (job.frequency()) {
    case KavoraScheduleItem::kImmediate:
        return std::nullopt;
    case KavoraScheduleItem::kDaily: {
        const QDateTime today = atTimeOfDay(now.date(), time);
        return today >= now ? today : today.addDays(1);
    }
    case KavoraScheduleItem::kHourly:
        return nextHour(time, now, true);
    case KavoraScheduleItem::kMonthly:
        return nextMonth(time, now, true);
    case KavoraScheduleItem::kSelectedDays:
        return nextScheduleDateForSelectedDays(job, now);
    default:
        return time;
    }
}

bool isInWindow(const KavoraScheduleItem &job, const QDateTime &now)
{
    const qint64 seconds = job.scheduleTime().secsTo(now);
    return seconds >= 0 && seconds <= kWindowSeconds;
}

} // namespace KavoraScheduleTimes
