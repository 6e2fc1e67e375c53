/*
 * Picks, in one pass over the archive, the job that a run belongs to, and turns that pick into a
 * schedule time. An archive that cannot be read counts as an empty one: no job is found, and the
 * run's start stands in for its time.
 */
#include "KavoraDaemon/ClassicDriver/KVClassicSchedule.h"

#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"

#include <optional>

namespace KVClassicSchedule {

std::optional<KavoraScheduleItem> jobFor(const QString &account, const QString &profile, const QString &archivePath,
                                         const QDateTime &started)
{
    std::optional<KavoraScheduleItem> inProgress;
    std::optional<KavoraScheduleItem> lastDue;
    std::optional<KavoraScheduleItem> first;
    for (const KavoraScheduleItem &job : KavoraScheduleArchive::read(archivePath).value_or(QList<KavoraScheduleItem>())) {
        if (job.accountName() != account || job.profileName() != profile || job.scheduleType() != KavoraScheduleItem::kBackupJob
            || job.backupType() != KavoraScheduleItem::kOnlineBackup)
            continue;
        if (job.status() == KavoraScheduleItem::kInProgress && !inProgress)
            inProgress = job;
        // The strict comparison keeps the earlier entry when two jobs share a time. With started
        // at 10:00, jobs at 08:00, 09:30 and 11:00 give the one at 09:30.
        if (job.scheduleTime() <= started && (!lastDue || lastDue->scheduleTime() < job.scheduleTime()))
            lastDue = job;
        if (!first)
            first = job;
    }
    return inProgress ? inProgress : lastDue ? lastDue : first;
}

QDateTime scheduleTimeOf(const std::optional<KavoraScheduleItem> &job, const QDateTime &started)
{
    // A job without a valid time falls back to started too.
    return job && job->scheduleTime().isValid() ? job->scheduleTime() : started;
}

} // namespace KVClassicSchedule
