#include "KavoraSchedulerController.h"

#include "KavoraScheduleArchive.h"

#include <QFileInfo>

#include <cstdlib>
#include <random>

QList<KavoraScheduleItem> KavoraSchedulerController::kavoraSchedulerDetailsForAllUsers() const
{
    return KavoraScheduleArchive::read(mArchivePath).value_or(QList<KavoraScheduleItem>());
}

bool KavoraSchedulerController::isArchiveUnreadable() const
{
    return QFileInfo::exists(mArchivePath) && !KavoraScheduleArchive::read(mArchivePath);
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
    return running && running->scheduleType() != 0;
}

std::optional<KavoraScheduleItem> KavoraSchedulerController::getNextScheduleForUser(const QString &account,
                                                                                   const QString &profile) const
{
    std::optional<KavoraScheduleItem> next;
    const QString user = account + QStringLiteral(": ") + profile;
    for (const KavoraScheduleItem &job : kavoraSchedulerDetailsForAllUsers()) {
        if (job.username() == user && (!next || job.scheduleTime() < next->scheduleTime()))
            next = job;
    }
    return next;
}

// Spread over the evening so that the computers of one account do not all
// send at the same minute.
QDateTime KavoraSchedulerController::recommendedCalendarDateForSchedule(const QDateTime &now)
{
    const qint64 minutes = QDateTime(QDate(2000, 1, 1), QTime(1, 1, 1)).secsTo(now) / 60;
    const unsigned seed = unsigned(std::abs(qint64(qint32(minutes)))) % 13;
    std::minstd_rand generator(seed);
    int minute = int(generator() % 60);
    if (minute == 0)
        minute = 10;
    generator.seed(seed);
    int hour = int(generator() % 24);
    while (hour < 18)
        hour = int(generator() % 24);
    const QDateTime today(now.date(), QTime(hour, minute));
    return today < now ? today.addDays(1) : today;
}
