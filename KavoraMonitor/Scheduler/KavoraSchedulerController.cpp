/*
 * Answers the monitor's questions about stored jobs by reading the archive afresh on every call,
 * so an answer is as new as the file and no job list is kept here. The queries for the running and
 * the next job go through kavoraSchedulerDetailsForAllUsers. The state held between calls is the
 * followed account with its schedule type, which isScheduleBackupInProgress updates from the
 * running job.
 */
#include "KavoraMonitor/Scheduler/KavoraSchedulerController.h"

#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleNextRun.h"
#include "Platform/PerUserRecord.h"

#include <QFileInfo>

using kavora::monitor::KavoraSchedulerController;

QList<KavoraScheduleItem> KavoraSchedulerController::kavoraSchedulerDetailsForAllUsers() const
{
    // An archive that cannot be read gives the same empty list as one without jobs;
    // isArchiveUnreadable tells the two apart.
    return KavoraScheduleArchive::read(PerUserRecord::readablePath(mArchivePath)).value_or(QList<KavoraScheduleItem>());
}

bool KavoraSchedulerController::isArchiveUnreadable() const
{
    // This user's part of the archive, which is root's alone.
    const QString path = PerUserRecord::readablePath(mArchivePath);
    return QFileInfo::exists(path) && !KavoraScheduleArchive::read(path);
}

std::optional<KavoraScheduleItem> KavoraSchedulerController::getRunningSchedule() const
{
    for (const KavoraScheduleItem &job : kavoraSchedulerDetailsForAllUsers()) {
        if (job.status() == KavoraScheduleItem::kInProgress)
            return job;
    }
    return std::nullopt;
}

bool KavoraSchedulerController::isScheduleBackupInProgress()
{
    const auto jobs = kavoraSchedulerDetailsForAllUsers();
    // With jobs listed but none running, the account followed last stays.
    if (jobs.isEmpty())
        mCurrentScheduleUser.clear();
    for (const KavoraScheduleItem &job : jobs) {
        if (job.status() != KavoraScheduleItem::kInProgress)
            continue;
        mCurrentScheduleUser = job.kavoraUserName();
        mCurrentScheduleType = job.scheduleType();
        return true;
    }
    return false;
}

bool KavoraSchedulerController::scheduleOperationType() const
{
    const auto running = getRunningSchedule();
    // False also when nothing runs, so it does not by itself mean that a backup is under way.
    return running && running->scheduleType() != 0;
}

std::optional<KavoraScheduleItem> KavoraSchedulerController::getNextScheduleForUser(const QString &account,
                                                                                   const QString &profile) const
{
    std::optional<KavoraScheduleItem> next;
    const QString user = account + QStringLiteral(": ") + profile;
    for (const KavoraScheduleItem &job : kavoraSchedulerDetailsForAllUsers()) {
        // The strict comparison keeps the job listed first when two share a start time.
        if (job.username() == user && (!next || job.scheduleTime() < next->scheduleTime()))
            next = job;
    }
    return next;
}

QDateTime KavoraSchedulerController::recommendedCalendarDateForSchedule(const QDateTime &now)
{
    return KavoraScheduleNextRun::recommendedCalendarDateForSchedule(now);
}
