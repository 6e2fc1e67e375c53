// Moving jobs on after a scheduled operation ended or was refused, the
// framework's completion calls and the removal of an account's jobs.
#include "KavoraDaemon/Scheduler/KavoraSchedulerController.h"

#include "KavoraDaemon/Scheduler/KavoraSchedulerText.h"

#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "KavoraDaemon/Scheduler/KavoraScheduleTimes.h"
#include "KavoraDaemon/Scheduler/KavoraSchedulerDaemonLink.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QFileInfo>

#include <functional>

using kavora::daemon::KavoraSchedulerController;

namespace {

// Lets edit change each session entry of the logout-state list; the list is
// written back when an entry changed. A missing list is left missing.
void editLogoutStates(const std::function<bool(QVariantMap &)> &edit)
{
    // The path is looked up again at each call and the file is tested first, so nobody having been
    // recorded yet simply means there is nothing to edit.
    const QString path = TRLocalizedString(QStringLiteral("LogoutStatePath"));
    if (!QFileInfo::exists(path))
        return;
    QVariantList sessions = PropertyList::readFile(path).toList();
    bool changed = false;
    for (QVariant &entry : sessions) {
        // toMap() gives a copy, so edit works on that and the list keeps its old entry until the
        // copy is assigned back below. An entry that is not a map arrives as an empty one, which
        // both callers decline, so it stays in the list as it was read.
        QVariantMap session = entry.toMap();
        if (!edit(session))
            continue;
        entry = session;
        changed = true;
    }
    // One write covers all the edited sessions, and a pass that changed nothing leaves the file
    // untouched.
    if (changed)
        PropertyList::writeFile(path, sessions);
}

// Both halves must hold. A cancelled daily job stays because its frequency repeats, and a waiting
// one-time job stays because it has not ended; a completed immediate job is a match.
bool isFinishedOneTimeJob(const KavoraScheduleItem &job)
{
    return (job.status() == KavoraScheduleItem::kCancelled || job.status() == KavoraScheduleItem::kCompleted)
           && (job.frequency() == KavoraScheduleItem::kImmediate || job.frequency() == KavoraScheduleItem::kOnce);
}

} // namespace

// The user and profile serve the trace alone. The reset itself is not limited to them: it goes
// through the whole archive and moves on each job that is in progress, and it runs even when no
// job is current and both names are empty.
void KavoraSchedulerController::resetSchedulerPlistAfterScheduleOperationWithDetails(const QVariantMap &details)
{
    QString user;
    QString profile;
    {
        // The lock covers just the copying of the two names, and is released before the tracing
        // and the archive work below.
        QMutexLocker locker(&mLock);
        if (mCurrent) {
            user = mCurrent->user;
            profile = mCurrent->profile;
        }
    }
    trace(QStringLiteral("Resetting Scheduler Plist After Schedule Operation With Details user : %1 profile %2").arg(user, profile));
    resetTimeAndSettingAfterScheduleOperation(details);
}

void KavoraSchedulerController::resetSchedulerFlagOnScheduleOperationCompletion()
{
    trace(QStringLiteral("------------------------------Resetting Is Any Schedule Operation In Progress After Schedule "
                         "Operation------------------------------"));
    // Both flags change under one lock, so a thread that takes mLock to read them cannot find the
    // progress flag cleared with an old stop request still standing.
    QMutexLocker locker(&mLock);
    mInProgress = false;
    mStopRequested = false;
}

// The account's pause file is put back to 0 first, then the power request is settled. That order
// matters because the shutdown branch returns early: a reset placed after it would be skipped for
// a job that ends in a shutdown.
void KavoraSchedulerController::scheduleOperationCompletedWithDetails(const QVariantMap &details)
{
    QString user;
    {
        QMutexLocker locker(&mLock);
        if (mCurrent)
            user = mCurrent->user;
    }
    // The dashboard hears of the change once the remote-management
    // connection exists; nothing is sent yet.
    if (!user.isEmpty())
        KVStringExtensions::saveToFile(QStringLiteral("0"),
                                       TRLocalizedPath(QStringLiteral("RootUserFolder"), {user}) + QStringLiteral("/pause.txt"));
    // A shutdown wins over going back to sleep. With shouldShutDown true and the wake flag set,
    // only the power-off is requested; a missing key counts as false.
    if (details.value(text("shouldShutDown")).toBool()) {
        shutDownSystem();
        return;
    }
    // The flag is set when a wake request was accepted, so a machine that was not woken for a job
    // is not sent to sleep after it.
    if (mDidWakeUpSystemFromSleepDuringBackup)
        putSystemToSleepPostScheduleOperation();
}

// Every job in progress moves on: to its next time and status, or, when
// the framework asks for a restart, back to waiting with its time kept and
// the restart mark set. Finished one-time jobs then leave the archive.
void KavoraSchedulerController::resetTimeAndSettingAfterScheduleOperation(const QVariantMap &details)
{
    // The clock is read once, so all jobs moved on in this pass are reckoned from the same moment.
    const QDateTime now = mLink->now();
    // The number 1 or a true value asks for the restart. A missing key converts to 0 and takes the
    // normal path.
    const bool restart = details.value(text("shouldRestartSchedule")).toInt() == 1;
    // Trace lines are gathered while the jobs are edited and written out after update has
    // returned, so no tracing happens inside the archive callback.
    QStringList lines;
    KavoraScheduleArchive::update(mSchedulerPlistPath, [&](QList<KavoraScheduleItem> &jobs, bool exists) {
        for (KavoraScheduleItem &job : jobs) {
            // This comes before the status test, so jobs that are not in progress are also
            // replaced by what the call returns.
            job = setUserNameAndProcessReferenceFile(job);
            if (job.status() != KavoraScheduleItem::kInProgress)
                continue;
            lines << QStringLiteral("Schedule Time Before Resetting %1 ").arg(job.scheduleTime().toString(Qt::ISODate));
            if (restart) {
                job.setStatus(KavoraScheduleItem::kWaiting);
                job.setScheduleBackupWillRestart(true);
                lines << QStringLiteral("Reset Time And Status After Schedule Operation for Schedule Item with Inprogress "
                                        ": Restarting schedule due to cancellation of Previous Operation user : %1 "
                                        "profile %2 backupType %3")
                             .arg(job.kavoraUserName(), job.profileName(), job.backupTypeString());
            } else {
                // The status is worked out while the job still has the time of the run that ended.
                // The next line then hands over the job with its new status, so swapping the two
                // would change what each calculation sees.
                job.setStatus(KavoraScheduleTimes::statusAfterRun(job));
                job.setScheduleTime(KavoraScheduleTimes::setScheduleTimeForItem(job, now));
                lines << QStringLiteral("Reset Time And Status After Schedule Operation for Schedule Item with Inprogress "
                                        "user : %1 profile %2 backupType %3 Time %4")
                             .arg(job.kavoraUserName(), job.profileName(), job.backupTypeString(),
                                  job.scheduleTime().toString(Qt::ISODate));
            }
        }
        // Running after the loop lets a one-time job that has just become completed leave in the
        // same pass, together with finished ones from before. A job set to restart is waiting by
        // now and therefore stays.
        jobs.removeIf(isFinishedOneTimeJob);
        return exists;
    });
    for (const QString &line : std::as_const(lines))
        trace(line);
    writeSchedulerState();
    writeInLogoutStatePath();
}

// The text is a fixed 0, whatever the jobs look like. Both callers write it after their archive
// update, so the file is touched only when the new job list has been dealt with.
void KavoraSchedulerController::writeSchedulerState()
{
    KVStringExtensions::saveToFile(QStringLiteral("0"), TRLocalizedString(QStringLiteral("SchedulerState")));
}

// Pending backup-progress windows of the sessions are dropped.
void KavoraSchedulerController::writeInLogoutStatePath()
{
    // Returning false for a session whose mark is already off keeps the file from being rewritten
    // when no window is pending.
    editLogoutStates([](QVariantMap &session) {
        if (!session.value(text("BackupProgressState")).toBool())
            return false;
        session.insert(text("BackupProgressState"), false);
        return true;
    });
}

// An entry must name this user and also hold a session mark. One that names the user without a
// session keeps its KavoraUser key, and the other keys of a matching entry survive the removal.
void KavoraSchedulerController::clearSessionMarksForUser(const QString &user)
{
    editLogoutStates([&user](QVariantMap &session) {
        if (session.value(text("KavoraUser")).toString() != user || !session.contains(text("Session")))
            return false;
        session.remove(text("KavoraUser"));
        session.remove(text("Session"));
        return true;
    });
}

// An empty profile ends the call at once; otherwise the comparison below would match the user's
// jobs that have no profile name.
void KavoraSchedulerController::removeAllSchJobFromAllProfileForAUserFromPlist(const QString &user, const QString &profile)
{
    if (profile.isEmpty())
        return;
    KavoraScheduleArchive::update(mSchedulerPlistPath, [&](QList<KavoraScheduleItem> &jobs, bool exists) {
        jobs.removeIf([&](const KavoraScheduleItem &job) {
            // The range test depends on the numeric order of the status values, so a status added
            // between kWaiting and kCompleted is included and one outside them is kept. User and
            // profile must both match: the same account under another profile keeps its jobs.
            return job.status() >= KavoraScheduleItem::kWaiting && job.status() <= KavoraScheduleItem::kCompleted
                   && job.kavoraUserName() == user && job.profileName() == profile;
        });
        return exists;
    });
    writeSchedulerState();
    trace(QStringLiteral("Removed all scheduled jobs from daemon for user:%1, beacuse this machine is adopted by other machine.")
              .arg(user));
}
