#pragma once
#include <QDateTime>
#include <QString>

#include "CommonSources/ScheduleArchive/KavoraScheduleItem.h"

#include <optional>

// The schedule job a timer-started classic run belongs to. The machine's
// schedule archive is the daemon's own (root-owned), so what it says may
// decide how the account's failure days are counted.
namespace KVClassicSchedule {

// The schedule time of the account's and profile's online backup job: the
// job in progress, else the one that came due last, else the first one.
// started (the run's start) when the archive holds no such job: a timer
// starts a run at its job's time.
QDateTime scheduleTimeFor(const QString &account, const QString &profile, const QString &archivePath,
                          const QDateTime &started);
// That job itself; none when the archive holds no such job.
std::optional<KavoraScheduleItem> jobFor(const QString &account, const QString &profile, const QString &archivePath,
                                         const QDateTime &started);

} // namespace KVClassicSchedule
