#pragma once
#include "CommonSources/ScheduleArchive/KavoraScheduleItem.h"

#include <QDateTime>

#include <optional>

// How scheduled jobs move in time. Times are local wall-clock times: one day
// later is the same clock time on the next calendar day, also across a
// change to or from daylight-saving time; one hour later is sixty minutes
// of real time. Every rule takes the current time as an argument.
namespace KavoraScheduleTimes {

// The next date on one of the job's selected weekdays (0 Sunday to 6
// Saturday) that lies ahead of now or at most 59 seconds behind it; a job
// without a valid selected day gets its start date plus 7 days.
QDateTime nextScheduleDateForSelectedDays(const KavoraScheduleItem &job, const QDateTime &now);

// The time a job gets after a run: a one-time job keeps its time; a daily,
// hourly or monthly job moves by whole periods to the first time later than
// now (at least one period); a weekday job goes to its next selected day.
QDateTime setScheduleTimeForItem(const KavoraScheduleItem &job, const QDateTime &now);

// The status after a run: completed for one-time jobs (frequencies 0 and 6),
// waiting for the others.
int statusAfterRun(const KavoraScheduleItem &job);

// The time a repeating job gets when its time passed without a run: the
// first time of its period that is not earlier than now. A one-time job has
// no such time (nothing; the caller removes it).
std::optional<QDateTime> timeAfterMissedRun(const KavoraScheduleItem &job, const QDateTime &now);

// From the scheduled time up to 60 minutes and 59 seconds after it.
bool isInWindow(const KavoraScheduleItem &job, const QDateTime &now);

} // namespace KavoraScheduleTimes
