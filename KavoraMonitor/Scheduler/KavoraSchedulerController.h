#pragma once
#include "CommonSources/ScheduleArchive/KavoraScheduleItem.h"

#include <QString>
#include <optional>

namespace kavora::monitor {

// What the monitor asks of the schedule archive, the one store the daemon's
// scheduler and the application share: which job runs, whose it is, and
// which comes next. Reads only; the archive changes through its own lock.
class KavoraSchedulerController
{
public:
    explicit KavoraSchedulerController(const QString &archivePath) : mArchivePath(archivePath) {}

    QList<KavoraScheduleItem> kavoraSchedulerDetailsForAllUsers() const;
    // The archive is there but cannot be read as one: its jobs are unknown,
    // which is not the same as having none.
    bool isArchiveUnreadable() const;
    // Whether a job has status 1 (running); it then follows that job's
    // account, and with no job at all it follows nobody.
    bool isScheduleBackupInProgress();
    std::optional<KavoraScheduleItem> getRunningSchedule() const;
    // The running job is a restore (schedule type not 0).
    bool scheduleOperationType() const;
    int currentScheduleType() const { return mCurrentScheduleType; }
    // The earliest job of the account for this desktop profile.
    std::optional<KavoraScheduleItem> getNextScheduleForUser(const QString &account, const QString &profile) const;

    // A start time for a new job: an evening minute (18:01 to 23:59) drawn
    // from the time, today or, when gone already, tomorrow.
    static QDateTime recommendedCalendarDateForSchedule(const QDateTime &now);

    QString currentscheduleuser() const { return mCurrentScheduleUser; }
    void setCurrentScheduleUser() { mCurrentScheduleUser.clear(); }
    // Follows a backup the monitor itself asked the daemon to start now.
    void followAccount(const QString &account)
    {
        mCurrentScheduleUser = account;
        mCurrentScheduleType = 0;
    }

private:
    QString mArchivePath;
    QString mCurrentScheduleUser;
    int mCurrentScheduleType = 0;
};

} // namespace kavora::monitor
