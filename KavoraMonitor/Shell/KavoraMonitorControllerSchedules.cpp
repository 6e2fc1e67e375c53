// Changing and deleting jobs from the schedule manager. The schedule
// archive is root's and holds every user's jobs: the monitor never writes
// it, it asks the daemon ("ScheduleDetails") on its own connection, where
// the daemon takes the owner from the connection and so changes only this
// desktop user's own account's jobs. Other users' jobs are refused here
// first, so that nobody is led to think they could be changed.
#include "KavoraMonitor/DaemonLink/KVMonitorDaemonRequest.h"
#include "KavoraMonitor/Shell/KVMonitorFiles.h"
#include "KavoraMonitor/Shell/KVMonitorTrace.h"
#include "KavoraMonitor/Scheduler/KVScheduleEditSheet.h"
#include "KavoraMonitor/Shell/KavoraMonitorController.h"

#include "Platform/DistributedNotificationCenter.h"
#include "CommonSources/ScheduleArchive/KavoraNotificationDetails.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleWire.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

using kavora::monitor::KavoraSchedulerController;

namespace {

// Changing, deleting and listing jobs all go to the daemon under this one request name; the
// "Action" entry of the request (List, Save or Delete) tells them apart.
const QString kScheduleDetails = QStringLiteral("ScheduleDetails");

// A Delete request carries only these two numbers, not the whole job: with one backup schedule of
// each type per account, they are enough to pick the job out.
QVariantMap kindOf(const KavoraScheduleItem &job)
{
    return {{QStringLiteral("scheduleType"), job.scheduleType()}, {QStringLiteral("backupType"), job.backupType()}};
}

// An unanswered request has no "Reason" to read, so the text for that case is made here. Use it
// only after a failed request.
QString failureReason(bool answered, const QVariantMap &answer)
{
    return answered ? answer.value(QStringLiteral("Reason")).toString()
                    : TRLocalizedString(QStringLiteral("The Kavora service did not answer; the job was not changed."));
}

} // namespace

// A job's owner is kept as one string, account, colon, space, profile: account "user1" in profile
// "default" gives "user1: default". The comparison is exact, so newSchedule builds the name in the
// same form. With no account logged in, no job counts as owned.
bool KavoraMonitorController::isOwnSchedule(const KavoraScheduleItem &job) const
{
    return !mAccount.isEmpty() && job.username() == mAccount + QStringLiteral(": ") + mEnvironment.profile;
}

// The common path of List, Save and Delete. It returns at once; the answer arrives later,
// refreshes the scheduler window if there is one, and then goes to done. Callers check mLink
// first, and done must hold a callable, since it is called without a test after success and
// failure alike.
void KavoraMonitorController::sendScheduleRequest(const QString &action, const QVariantMap &details,
                                                  std::function<void(bool, const QString &)> done)
{
    QVariantMap request = details;
    request.insert(QStringLiteral("Action"), action);
    KVMonitorDaemonRequest::send(mLink.get(), kScheduleDetails, request, this,
                                 [this, action, done](bool answered, const QVariantMap &answer) {
                                     const bool stored = KVMonitorDaemonRequest::succeeded(answered, answer);
                                     // The reason is empty exactly when the request succeeded, so
                                     // callers can show it as it is after a failure.
                                     const QString reason = stored ? QString() : failureReason(answered, answer);
                                     // The three values go in through one arg() call, so a percent
                                     // sign in the daemon's reason is not taken for a place
                                     // marker.
                                     KVMonitorTrace::log(QStringLiteral("Schedule %1 %2 %3")
                                                             .arg(action, stored ? QStringLiteral("done") : QStringLiteral("failed:"), reason));
                                     // Cut-offs are taken only from a successful answer; a failed
                                     // one would replace those in the window with an empty map.
                                     if (mSchedulerWindow && stored)
                                         mSchedulerWindow->setCutoffs(answer.value(QStringLiteral("Cutoffs")).toMap());
                                     // The list is reloaded after a failure too, unlike the
                                     // cut-offs above.
                                     if (mSchedulerWindow)
                                         mSchedulerWindow->ReloadSchedules();
                                     // The application's scheduler pane shows the change too.
                                     if (stored && action != QLatin1String("List"))
                                         DistributedNotificationCenter::defaultCenter()->postNotificationName(
                                             TRLocalizedString(QStringLiteral("updateSchedularUI")));
                                     // Called last, when the window has already been told to
                                     // reload, so a caller's message or closing sheet comes after
                                     // the refresh.
                                     done(stored, reason);
                                 });
}

// The sheet opens with the cut-off the daemon keeps for the job's backup
// type, so that saving it keeps that cut-off rather than a default.
void KavoraMonitorController::editSchedule(const KavoraScheduleItem &job)
{
    KVMonitorTrace::log(QStringLiteral("Start of editSchedule In SchedulerController"));
    // The link is tested along with the owner because the request below uses it; both cases show
    // the same message.
    if (!isOwnSchedule(job) || !mLink) {
        alert(TRLocalizedString(QStringLiteral("Only the jobs of your own account can be changed from here.")));
        return;
    }
    // A running job is refused before anything is asked of the daemon. The status is the one
    // carried by the job passed in.
    if (job.status() == KavoraScheduleItem::kInProgress) {
        alert(TRLocalizedString(QStringLiteral("You cannot edit a scheduled job which is currently in progress.")));
        return;
    }
    // The job is captured by value, since the answer comes after this method has returned and the
    // caller's reference may be gone by then.
    KVMonitorDaemonRequest::send(mLink.get(), kScheduleDetails, {{QStringLiteral("Action"), QStringLiteral("List")}}, this,
                                 [this, job](bool answered, const QVariantMap &answer) {
                                     if (!KVMonitorDaemonRequest::succeeded(answered, answer)) {
                                         alert(failureReason(answered, answer));
                                         return;
                                     }
                                     const QVariantMap cutoffs = answer.value(QStringLiteral("Cutoffs")).toMap();
                                     // The daemon's cut-offs are keyed by the backup type's number
                                     // written as text. A type without an entry gives an empty
                                     // map, and the sheet opens with that.
                                     openEditSheet(job, cutoffs.value(QString::number(job.backupType())).toMap());
                                 });
}

// The account keeps one backup schedule of each backup type: a new one is
// of a type it has none of yet.
void KavoraMonitorController::newSchedule()
{
    KVMonitorTrace::log(QStringLiteral("Start of newSchedule In SchedulerController"));
    // Without an account there is no owner name to give the new job, and without a link the types
    // in use cannot be asked for.
    if (mAccount.isEmpty() || !mLink) {
        alert(TRLocalizedString(QStringLiteral("Please login to the %1 to schedule a backup."))
                  .arg(TRLocalizedString(QStringLiteral("ApplicationFullName"))));
        return;
    }
    KVMonitorDaemonRequest::send(
        mLink.get(), kScheduleDetails, {{QStringLiteral("Action"), QStringLiteral("List")}}, this,
        [this](bool answered, const QVariantMap &answer) {
            if (!KVMonitorDaemonRequest::succeeded(answered, answer)) {
                alert(failureReason(answered, answer));
                return;
            }
            // Starts with the three backup types and strikes out each one the daemon reports. If
            // the account has an online and a local backup, only kNetworkDriveBackup is left to
            // offer; the order of this list is kept.
            QList<int> free = {KavoraScheduleItem::kOnlineBackup, KavoraScheduleItem::kLocalBackup,
                               KavoraScheduleItem::kNetworkDriveBackup};
            for (const QVariant &wire : answer.value(QStringLiteral("Schedules")).toList()) {
                const QVariantMap schedule = wire.toMap();
                // Jobs that are not backups use up no type, so their backupType is not looked at.
                if (schedule.value(QStringLiteral("scheduleType")).toInt() == KavoraScheduleItem::kBackupJob)
                    free.removeAll(schedule.value(QStringLiteral("backupType")).toInt());
            }
            if (free.isEmpty()) {
                alert(TRLocalizedString(
                    QStringLiteral("Your account has a backup schedule of every kind already; select one to change it.")));
                return;
            }
            // The owner must be set in the form isOwnSchedule compares with, or storeSchedule
            // would refuse the job when the sheet is saved.
            KavoraScheduleItem job;
            job.setUsername(mAccount + QStringLiteral(": ") + mEnvironment.profile);
            job.setKavoraUserName(mAccount);
            job.setProfileName(mEnvironment.profile);
            job.setFrequency(KavoraScheduleItem::kDaily);
            job.setDisplayDesktopNotification(true);
            job.setScheduleTime(KavoraSchedulerController::recommendedCalendarDateForSchedule(QDateTime::currentDateTime()));
            // All the cut-offs are handed over, not one as in openEditSheet, because the user has
            // yet to choose among the free types.
            createEditSheet()->setNewScheduleFields(job, free, answer.value(QStringLiteral("Cutoffs")).toMap());
            mEditSheet->open();
        });
}

// Makes the sheet and wires its saving, but leaves it empty and unopened: the caller fills in the
// fields first and then opens it through mEditSheet.
KVScheduleEditSheet *KavoraMonitorController::createEditSheet()
{
    // One sheet is open at a time. The earlier one is closed before the member is pointed at the
    // new one, and its delete-on-close attribute frees it.
    if (mEditSheet)
        mEditSheet->close();
    mEditSheet = new KVScheduleEditSheet(mSchedulerWindow);
    mEditSheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(mEditSheet, &KVScheduleEditSheet::saveRequested, this, [this](const KVScheduleSettingsPanel::Result &result) {
        // The user may close the sheet, or open another, before the daemon answers. The guarded
        // pointer becomes null when its sheet is deleted, and holding this sheet rather than
        // reading mEditSheet later keeps the answer from reaching a different one.
        const QPointer<KVScheduleEditSheet> sheet = mEditSheet;
        storeSchedule(result, [sheet](bool stored, const QString &reason) {
            if (sheet)
                sheet->saveFinished(stored, reason);
        });
    });
    return mEditSheet;
}

void KavoraMonitorController::openEditSheet(const KavoraScheduleItem &job, const QVariantMap &cutoff)
{
    createEditSheet()->setScheduledJobFields(job, cutoff);
    mEditSheet->open();
    KVMonitorTrace::log(QStringLiteral("Exit of editSchedule In SchedulerController"));
}

// The job as edited in the sheet or the window's panel, or its removal
// when no timing is left in it.
void KavoraMonitorController::storeSchedule(const KVScheduleSettingsPanel::Result &result,
                                            std::function<void(bool, const QString &)> done)
{
    // The owner is checked again here because the result can also come from the window's panel,
    // which does not pass through editSchedule. The refusal is told through done, so the sheet or
    // panel that is waiting still gets its answer.
    if (!isOwnSchedule(result.job) || !mLink) {
        done(false, TRLocalizedString(QStringLiteral("Only the jobs of your own account can be changed from here.")));
        return;
    }
    // The stop goes first on the same connection; the daemon's end of the
    // stopped run then moves the job on by the timing stored here, so it
    // starts again only at its new time.
    if (result.stopRunning) {
        KVMonitorTrace::log(QStringLiteral("Stopping the running scheduled job before its change"));
        // The account is followed before the stop is sent, in the same order as in deleteSchedule.
        mScheduler.followAccount(mAccount);
        sendDataToDaemonForCoreOperationWithDetails({}, 3);
    }
    // A removal ends here: neither the cut-off preference nor the notification file is written for
    // it.
    if (result.remove) {
        sendScheduleRequest(QStringLiteral("Delete"), {{QStringLiteral("Schedule"), kindOf(result.job)}}, std::move(done));
        return;
    }
    // The whole job is sent in its wire form, unlike a removal. The cut-off is added only when the
    // result has one, so a request without the entry carries no cut-off at all.
    QVariantMap details{{QStringLiteral("Schedule"), KavoraScheduleWire::toWire(result.job)}};
    if (!result.cutoff.isEmpty())
        details.insert(QStringLiteral("Cutoff"), result.cutoff);
    // The daemon mails and shows notices by the account's notification file
    // in the user's home, the monitor's to write as the user; it follows the
    // job only once the daemon took it (an administrator's lock may refuse).
    const QString notifications = TRLocalizedPath(QStringLiteral("NotificationDetailsFilePath"), {mEnvironment.home, mAccount});
    // The path above and the copies captured here belong to the account that asked for the save;
    // mAccount may have changed by the time the answer comes. The local files are touched only
    // after the daemon has stored the job.
    sendScheduleRequest(QStringLiteral("Save"), details,
                        [this, job = result.job, cutoff = result.cutoff, notifications, done = std::move(done)](bool stored, const QString &reason) {
                            // Only the online backup's cut-off is copied into the user's
                            // preferences, where triggerCutOffBackup reads it to announce the
                            // stop.
                            if (stored && job.backupType() == KavoraScheduleItem::kOnlineBackup && !cutoff.isEmpty())
                                writeCutoffPreference(job.kavoraUserName(), cutoff);
                            QString writeReason;
                            // The write is tried only when the job was stored. If it fails, done
                            // gets the writer's reason; otherwise it gets the daemon's result
                            // unchanged.
                            if (stored && !KavoraNotificationDetails::write(notifications, job, &writeReason))
                                done(false, writeReason);
                            else
                                done(stored, reason);
                        });
}

// The window's panel shows the account's cut-offs, which only the daemon
// reads; they are asked for each time the window opens.
void KavoraMonitorController::listSchedulesForWindow()
{
    if (!mLink || !mSchedulerWindow)
        return;
    // With nobody logged in the owner is empty rather than ": " and the profile name.
    mSchedulerWindow->setOwner(mAccount.isEmpty() ? QString() : mAccount + QStringLiteral(": ") + mEnvironment.profile);
    // The callback does nothing because sendScheduleRequest itself hands the cut-offs to the
    // window and reloads the list. A List changes no job, so it posts no notification to the
    // application either.
    sendScheduleRequest(QStringLiteral("List"), {}, [](bool, const QString &) {});
}

// Returns while the question is still on screen; the caller connects to finished for the answer.
// Connecting after open() loses nothing, as the user can only answer once control is back in the
// event loop. The box deletes itself when closed, so its pointer must not be kept.
QMessageBox *KavoraMonitorController::askAboutSchedule(const QString &name, const QString &text)
{
    auto *question = new QMessageBox(QMessageBox::Question, TRLocalizedString(QStringLiteral("ApplicationFullName")), text,
                                     QMessageBox::Yes | QMessageBox::No, mSchedulerWindow);
    question->setObjectName(name);
    // No is the default, so pressing Enter without reading deletes nothing.
    question->setDefaultButton(QMessageBox::No);
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->open();
    return question;
}

// A running job is stopped before it is deleted, once its owner agreed.
void KavoraMonitorController::deleteSchedule(const KavoraScheduleItem &job)
{
    KVMonitorTrace::log(QStringLiteral("Start of deleteSchedule In SchedulerController"));
    if (!isOwnSchedule(job) || !mLink) {
        alert(TRLocalizedString(QStringLiteral("Only the jobs of your own account can be deleted from here.")));
        return;
    }
    // The job is copied because the questions, and then the daemon's answer, come long after this
    // method has returned. Both paths below, for an idle and a running job, end in this one step.
    const auto remove = [this, job] {
        sendScheduleRequest(QStringLiteral("Delete"), {{QStringLiteral("Schedule"), kindOf(job)}},
                            [this](bool stored, const QString &reason) {
                                if (!stored)
                                    alert(reason);
                                KVMonitorTrace::log(QStringLiteral("Exit of deleteSchedule In SchedulerController"));
                            });
    };
    QMessageBox *question = askAboutSchedule(QStringLiteral("deleteScheduleQuestion"),
                                             TRLocalizedString(QStringLiteral("Are you sure you wish to delete the Scheduled job?")));
    connect(question, &QMessageBox::finished, this, [this, job, remove](int answer) {
        // Anything but Yes, including closing the box, leaves the job alone.
        if (answer != QMessageBox::Yes)
            return;
        if (job.status() != KavoraScheduleItem::kInProgress) {
            remove();
            return;
        }
        // A running job needs a second agreement, since it means ending a backup and not just
        // dropping its schedule. No to this question keeps both the run and the job.
        QMessageBox *stop = askAboutSchedule(
            QStringLiteral("stopAndDeleteScheduleQuestion"),
            TRLocalizedString(QStringLiteral("Scheduled job is in progress. Would you like to stop it and delete the job?")));
        connect(stop, &QMessageBox::finished, this, [this, remove](int stopAnswer) {
            if (stopAnswer != QMessageBox::Yes)
                return;
            // The stop is sent before the deletion, so the daemon gets the two in that order.
            mScheduler.followAccount(mAccount);
            sendDataToDaemonForCoreOperationWithDetails({}, 3);
            remove();
        });
    });
}

// The scheduler status file is root's and holds for every user of the
// computer: the daemon switches it, for an administrator only, and says
// why when it does not. The item's title follows the file as it stands.
void KavoraMonitorController::removeAllSchedules()
{
    if (!mLink)
        return;
    // Only the text "0" means disabled; any other, an empty one included, counts as enabled. So
    // "0" in the file makes this false and asks for "1", while "1" asks for "0".
    const bool disabling = schedulerStatus() != QLatin1String("0");
    KVMonitorTrace::log(QStringLiteral("Asking to %1 all scheduled jobs").arg(disabling ? QStringLiteral("disable") : QStringLiteral("enable")));
    KVMonitorDaemonRequest::send(mLink.get(), QStringLiteral("SchedulerStatus"),
                                 {{QStringLiteral("Status"), disabling ? QStringLiteral("0") : QStringLiteral("1")}}, this,
                                 [this](bool answered, const QVariantMap &answer) {
                                     // The title is set again before the result is looked at, so
                                     // after a refusal it still matches what the file says.
                                     updateAllSchedulesItem();
                                     if (KVMonitorDaemonRequest::succeeded(answered, answer))
                                         return;
                                     // failureReason is not used here because its text speaks of a
                                     // single job.
                                     const QString reason = answered ? answer.value(QStringLiteral("Reason")).toString()
                                                                     : QStringLiteral("The Kavora service did not answer; "
                                                                                      "the scheduled jobs were not changed.");
                                     KVMonitorTrace::log(QStringLiteral("Scheduler status not changed: %1").arg(reason));
                                     alert(reason);
                                 });
}

// Read from the file on each call and not kept, since the daemon changes the file and the monitor
// must see its present state.
QString KavoraMonitorController::schedulerStatus() const
{
    return KVMonitorFiles::text(TRLocalizedString(QStringLiteral("SchedulerStatusFilePath")));
}

void KavoraMonitorController::updateAllSchedulesItem()
{
    // The title names what a click will do, the opposite of the present state: status "0" shows
    // the offer to enable. The item must be in mItems before this runs, as a missing key would
    // yield a null pointer.
    mItems.value(kTagAllScheduledJobs)
        ->setText(schedulerStatus() == QLatin1String("0") ? TRLocalizedString(QStringLiteral("Enable all scheduled jobs"))
                                                          : TRLocalizedString(QStringLiteral("Disable all scheduled jobs")));
}

// The writer and the reader of the cut-off preference both take the path from here, so they cannot
// drift apart.
QString KavoraMonitorController::schedulerPreferencesPath() const
{
    return QDir::cleanPath(TRLocalizedPath(QStringLiteral("ApplicationPreferenceFile"), {mEnvironment.home}));
}

void KavoraMonitorController::writeCutoffPreference(const QString &account, const QVariantMap &cutoff) const
{
    const QString path = schedulerPreferencesPath();
    // The file is read, changed and written back whole, so the other accounts and this account's
    // other settings survive.
    QVariantMap preferences = PropertyList::readFile(path).toMap();
    QVariantMap entry = preferences.value(account).toMap();
    entry.insert(QStringLiteral("EnableCutoffTimeKey"), cutoff.value(QStringLiteral("Enabled")).toBool());
    // The daemon's form counts seconds since 1970, the preference holds a date and time. A value
    // of 72000 becomes 1 January 1970, 20:00 UTC, of which triggerCutOffBackup uses only the hour
    // and minute.
    entry.insert(QStringLiteral("CutoffTimeKey"), QDateTime::fromSecsSinceEpoch(cutoff.value(QStringLiteral("Time")).toLongLong()));
    preferences.insert(account, entry);
    // Writing needs the folder, which may not exist yet in this user's home.
    QDir().mkpath(QFileInfo(path).path());
    if (!PropertyList::writeFile(path, preferences))
        KVMonitorTrace::log(QStringLiteral("Could not write %1").arg(path));
}

// Announces the cut-off and stops nothing itself. It compares whole minutes, so it has to be
// called at least once in every minute for the announcement not to be missed.
void KavoraMonitorController::triggerCutOffBackup()
{
    const QString account = mScheduler.currentscheduleuser();
    if (!mScheduleBackupRunning || account.isEmpty())
        return;
    const QVariantMap entry = PropertyList::readFile(schedulerPreferencesPath()).toMap().value(account).toMap();
    if (!entry.value(QStringLiteral("EnableCutoffTimeKey")).toBool())
        return;
    // Hour and minute as both times read in UTC.
    const QString format = QStringLiteral("HH:mm");
    const QString cutoff = entry.value(QStringLiteral("CutoffTimeKey")).toDateTime().toUTC().toString(format);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // With a cut-off of 20:00, a call at 20:00:05 announces it and one at 20:00:35 finds the same
    // minute already noted. The noted text includes the date, so the next day's 20:00 is announced
    // again.
    if (cutoff != now.toString(format) || mAnnouncedCutoffMinute == now.toString(QStringLiteral("yyyy-MM-dd HH:mm")))
        return;
    mAnnouncedCutoffMinute = now.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    KVMonitorTrace::log(QStringLiteral("Cut-off time reached for the scheduled job of %1: the daemon's scheduler stops it").arg(account));
    setStatusMenuToolTipWithMessage(TRLocalizedString(QStringLiteral("The scheduled backup stops at its cut-off time.")), QString());
}

// Works in two steps: "Set" has the daemon note the wish to see the details, and
// displayScheduleDetails then takes the wish back and opens the schedule manager.
void KavoraMonitorController::viewScheduleDetails()
{
    if (!mLink)
        return;
    KVMonitorDaemonRequest::send(mLink.get(), QStringLiteral("ViewScheduleDetails"), {{QStringLiteral("Action"), QStringLiteral("Set")}}, this,
                                 [this](bool answered, const QVariantMap &answer) {
                                     if (KVMonitorDaemonRequest::succeeded(answered, answer))
                                         displayScheduleDetails();
                                     else
                                         KVMonitorTrace::log(QStringLiteral("Schedule details not noted: %1")
                                                                 .arg(answer.value(QStringLiteral("Reason")).toString()));
                                 });
}

void KavoraMonitorController::displayScheduleDetails()
{
    if (!mLink || mAccount.isEmpty())
        return;
    // The record is root's: the daemon takes the choice back, so that
    // the details open once.
    const QVariantMap record = PropertyList::readFile(TRLocalizedPath(QStringLiteral("BackupFailCountFilePath"), {mAccount})).toMap();
    // The record is looked at first, so that without a noted wish no request is sent.
    if (!record.value(QStringLiteral("ViewScheduleDetails")).toBool())
        return;
    KVMonitorDaemonRequest::send(mLink.get(), QStringLiteral("ViewScheduleDetails"), {{QStringLiteral("Action"), QStringLiteral("Take")}}, this,
                                 [this](bool answered, const QVariantMap &answer) {
                                     // A successful answer is not enough: it must itself carry the
                                     // wish. The window thus depends on what the daemon handed
                                     // back, not on the file read above, which may have changed in
                                     // between.
                                     if (KVMonitorDaemonRequest::succeeded(answered, answer)
                                         && answer.value(QStringLiteral("ViewScheduleDetails")).toBool())
                                         manageSchedules();
                                 });
}
