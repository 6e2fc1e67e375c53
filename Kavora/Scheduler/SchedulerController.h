#pragma once
#include "CommonSources/ScheduleArchive/KavoraScheduleItem.h"
#include "Kavora/Scheduler/SchedulerView.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <optional>

class QTimer;


// The scheduler page's logic. The schedule archive is root's, so the page
// never reads or writes it: it asks the daemon ("ScheduleDetails") for the
// schedules of the signed-in account on this computer and sends each save
// and removal there; the daemon answers with the schedules as they are
// after the change. The page shows one schedule at a time, the kind chosen
// in the backup-type menu (online only for an account of the older kind).
//
// The list is asked for again every five seconds, so that the next-event
// display and the tab list's summary follow the daemon's runs; the form
// itself is refilled only when it holds no unsaved change.
// Window's thread only.
class SchedulerController : public QObject
{
    Q_OBJECT
public:
    using Sender = std::function<void(const QVariantMap &message)>;
    // Asks the user a yes-or-no question (true for yes); a modal alert by
    // default.
    using Ask = std::function<bool(const QString &question)>;
    static constexpr int kDisplayRefreshMsecs = 5000;

    // The restore folder panel (starting folder, parent): the folder
    // chosen, "" for Cancel.
    using ChooseFolder = std::function<QString(const QString &start, QWidget *parent)>;

    SchedulerController(Sender send, const QString &account, bool isStovaUser, QObject *parent = nullptr);
    ~SchedulerController() override;

    // The restore tab chooses its folder with the restore page's panel.
    void setRestoreFolderChooser(ChooseFolder choose) { mChooseRestoreFolder = std::move(choose); }
    // The drive of the local backup the restore page shows ("" online): a
    // restore schedule saved restores from there.
    void setRestoreSource(std::function<QString()> source) { mRestoreSource = std::move(source); }
    // Stops the account's scheduled local backup through the local backup
    // page, which shows the stop; without it the page's own request goes.
    void setLocalBackupStop(std::function<void(const QString &account)> stop) { mLocalBackupStop = std::move(stop); }
    // The form on the local backup's schedule (a computer whose account
    // backs up to drives).
    void setLocalTag();
    // The start-immediately box cleared without asking anything: a backup
    // asked for while another of the account runs is to be scheduled, and a
    // form that would start it now on saving would start it beside that one.
    void clearStartImmediately();

    SchedulerView *view() const { return mView; }
    QList<KavoraScheduleItem> schedules() const { return mSchedules; }
    bool isDirtyWindow() const { return mIsDirtyWindow; }
    // The form shows the account's schedules as the daemon last listed them
    // (no newer list on its way), so its notice choices are the stored ones
    // or the user's saved changes, not the widgets' defaults.
    bool holdsDaemonChoices() const { return mFilledFromDaemon && mListsInFlight == 0; }
    // The kind the form edits: 0 online, 1 local, 2 network drive, or 3
    // for the restore schedule (which backs nothing up).
    int backupTypeTag() const;
    // The type menu shows the restore schedule.
    bool isRestoreTab() const;
    // Shows the restore tab (true) without the backup-type choice, which
    // comes back with the first backup tab (false).
    void setIsRestoreTab(bool restore);

    void loadSchedules();
    // The administrator's lock of the shown kind's schedule (its days or
    // time): the form cannot be saved or removed while it holds.
    void lockSchedulerDetails();
    bool isLocked() const { return mIsLocked; }
    // The daemon's answer to a request of the page.
    void didReceiveScheduleDetails(const QVariantMap &answer);
    // The form shows the schedule of the chosen kind, or an empty form.
    void setSchedulerUI();
    // Sends the form's schedule; with neither the daily nor the
    // start-immediately box on, the schedule of the kind is removed.
    void saveChanges();
    void removeSchedule();
    void setAsk(Ask ask) { mAsk = std::move(ask); }
    // After the account's first sign-in on this computer: a daily online
    // backup at an evening minute, unless the account already has a
    // schedule here (asked of the daemon first).
    void createDefaultSchedule();
    // That schedule as it is made at now: the recommended evening time on
    // this month's calendar, or three hours from now when that has passed.
    static KavoraScheduleItem defaultSchedule(const QDateTime &now);

    // The first of the account's schedules on this computer that the
    // daemon's scheduler runs now, as the last list showed it.
    std::optional<KavoraScheduleItem> getRunningScheduleOfCurrentUser() const;
    // Asks the daemon to stop the operation of a scheduled job; the
    // scheduler then moves the job on (a one-time job goes).
    void stopScheduleOperation(const KavoraScheduleItem &job);
    // The request that stops the operation of an account's scheduled job.
    static QVariantMap stopRequest(const QString &account, const KavoraScheduleItem &job);
    // What takes every schedule of an account on this computer, given the
    // daemon's list of them on a connection bound to that account: a stop
    // of each job that runs, in the list's order, then the removal of each
    // schedule, by its kind alone (a record the page could not show goes too).
    static QList<QVariantMap> removeAllScheduleJobsOfUser(const QString &account, const QVariantList &schedules);
    // The request of the page's schedules ("ScheduleDetails") of the action.
    static QVariantMap scheduleRequest(const QString &action, const QVariantMap &schedule = {}, const QVariantMap &cutoff = {});
    // The start-immediately box: on, the form becomes a job that starts
    // now once saved (the daily box off, the time now and fixed); a running
    // job of the same kind is stopped first when the user agrees.
    void ImmidiatelyRunSchedule(bool on);
    // The account's notice choices for the kind the form shows, in the
    // user's own file that the daemon reads when a scheduled job runs or
    // was missed; false with *reason when the file could not be written.
    bool writeNotificationDetails(QString *reason) const;
    static QString notificationDetailsPath(const QString &account);

    // When a schedule runs next, on the local calendar: today at the
    // schedule's time of day, moved on by its period when that has passed
    // (hourly, daily, every seven days, monthly), the next selected weekday
    // for weekday schedules, and today's time as it is for the others.
    static QDateTime nextTransferDate(const KavoraScheduleItem &job, const QDateTime &now);
    // The first of the next seven days, from today, that is a selected
    // weekday and not a minute or more past; today plus seven days when
    // none is.
    static std::optional<QDateTime> nextScheduleDateForSelectedDays(const KavoraScheduleItem *job, const QDateTime &now);
    // The schedule with the earliest time; among equal times the later one
    // in the list.
    static std::optional<KavoraScheduleItem> getNextSchedule(const QList<KavoraScheduleItem> &jobs);
    // The text of the next-event display.
    QString nextEventText() const;
    // Shows the next event, and the tab list's summary of it, as the last
    // list of the daemon gave the schedules.
    void displayNextSchedule();

signals:
    // The daemon answered a save or a removal; with its reason when it refused.
    void saveFinished(bool succeeded, const QString &reason);
    // The summary for the tab list, after each list: the heading, the text
    // and, for a running job, the account it runs for.
    void schedulerSummaryChanged(const QString &heading, const QString &text, const QString &jobOwner);

private:
    void send(const QString &action, const QVariantMap &schedule = {}, const QVariantMap &cutoff = {});
    std::optional<KavoraScheduleItem> scheduleOfEditedKind() const;
    int editedScheduleType() const;
    // The "scheduleType" and "backupType" of the kind the form edits.
    QVariantMap editedKind() const;
    // Titles and controls of the kind the form edits.
    void showEditedKind();
    // Before a restore schedule is saved: the files to restore exist and
    // the chosen folder is stored for the daemon.
    bool prepareScheduledRestore(QString *reason) const;
    KavoraScheduleItem createNewScheduleFromUI(int frequency) const;
    QList<int> getDaysFromUI() const;
    void setDaysUI(const QList<int> &days);
    void showSchedules(const QVariantList &schedules, bool afterChange);
    void fillTable();
    void markDirty();
    void showMessage(const QString &text, bool failure);
    bool isOfEditedKind(const KavoraScheduleItem &job) const;
    void askToStopRunningSchedule();
    // Before an edit that would change the kind's running job: nothing when
    // none runs (or its stop was sent); true once the user agreed and the
    // stop was sent; false when the user declined, the stored schedule
    // then shown again.
    std::optional<bool> interruptRunningJob(const char *question,
                                            const std::function<bool(const KavoraScheduleItem &)> &concerns);

    Sender mSend;
    Ask mAsk;
    QString mAccount;
    bool mIsStovaUser;
    ChooseFolder mChooseRestoreFolder;
    std::function<QString()> mRestoreSource;
    std::function<void(const QString &account)> mLocalBackupStop;
    QPointer<SchedulerView> mView;
    QTimer *mDisplayNextScheduleTimer;
    QList<KavoraScheduleItem> mSchedules;
    bool mRestoreTabOnly = false; // opened from the restore page
    // The account's cut-off of each backup type, as the daemon keeps it.
    QVariantMap mCutoffs;
    bool mIsDirtyWindow = false;
    bool mFilledFromDaemon = false;
    bool mIsLocked = false;
    bool mFilling = false;
    // The default schedule waits for the daemon's list of the account's.
    bool mCreateDefaultPending = false;
    int mDefaultSavesInFlight = 0;
    // A stop of the running job was sent; no question until it has ended.
    bool mStopSent = false;
    int mPendingSaves = 0;
    int mListsInFlight = 0;
    int mScheduleChangedObserver = 0;
};
