#pragma once
#include <QDateTime>
#include <QString>

#include "CommonSources/ScheduleArchive/KavoraScheduleItem.h"

#include <optional>

// The schedule job a timer-started classic run belongs to. The machine's
// schedule archive is the daemon's own (root-owned), so what it says may
// decide how the account's failure days are counted.
namespace KVClassicSchedule {

// The account's and profile's online backup job: the job in progress, else
// the one that came due last by started (the run's start), else the first
// one; none when the archive holds no such job.
std::optional<KavoraScheduleItem> jobFor(const QString &account, const QString &profile, const QString &archivePath,
                                         const QDateTime &started);
// The schedule time of that job, or started when there is none: a timer
// starts a run at its job's time.
QDateTime scheduleTimeOf(const std::optional<KavoraScheduleItem> &job, const QDateTime &started);

} // namespace KVClassicSchedule
