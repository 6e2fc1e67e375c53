#pragma once
#include "CommonSources/ScheduleArchive/KavoraScheduleItem.h"

#include <QDateTime>

// When a job runs next, worked out alike by every program that edits a
// schedule (the application's scheduler page and the monitor's schedule
// manager), so that a job saved from either starts at the same time.
namespace KavoraScheduleNextRun {

// On the local calendar: today at the job's time of day, moved on by its
// period when that has passed (hourly, daily, every seven days, monthly),
// the next selected weekday for weekday jobs, and today's time as it is
// for the others.
QDateTime nextTransferDate(const KavoraScheduleItem &job, const QDateTime &now);

// The first of the next seven days, from today, that is a selected weekday
// and not a minute or more past; today plus seven days when none is.
QDateTime nextScheduleDateForSelectedDays(const KavoraScheduleItem &job, const QDateTime &now);

// A start time for a new job: an evening minute (18:01 to 23:59) drawn
// from the time, today or, when gone already, tomorrow. Spread so that the
// computers of one account do not all send at the same minute.
QDateTime recommendedCalendarDateForSchedule(const QDateTime &now);

} // namespace KavoraScheduleNextRun
