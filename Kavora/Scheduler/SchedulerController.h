#pragma once
#include "KavoraScheduleItem.h"
#include "SchedulerView.h"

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
// While the page is in view the list is asked for again every five
// seconds, so that the next-event display follows the daemon's runs; the
// form itself is refilled only when it holds no unsaved change.
// Window's thread only.
class SchedulerController : public QObject
{
    Q_OBJECT
public:
    using Sender = std::function<void(const QVariantMap &message)>;
    static constexpr int kDisplayRefreshMsecs = 5000;

    SchedulerController(Sender send, const QString &account, bool isStovaUser, QObject *parent = nullptr);
    ~SchedulerController() override;

    SchedulerView *view() const { return mView; }
    QList<KavoraScheduleItem> schedules() const { return mSchedules; }
    bool isDirtyWindow() const { return mIsDirtyWindow; }
    // The kind the form edits: 0 online, 1 local, 2 network drive.
    int backupTypeTag() const;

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

signals:
    // The daemon answered a save or a removal; with its reason when it refused.
    void saveFinished(bool succeeded, const QString &reason);
    // The next-event text changed (the tab list's summary repeats it).
    void nextEventShown(const QString &text);

private:
    void send(const QString &action, const QVariantMap &schedule = {}, const QVariantMap &cutoff = {});
    std::optional<KavoraScheduleItem> scheduleOfKind(int backupType) const;
    KavoraScheduleItem createNewScheduleFromUI(int frequency) const;
    QList<int> getDaysFromUI() const;
    void setDaysUI(const QList<int> &days);
    void showSchedules(const QVariantList &schedules, bool afterChange);
    void fillTable();
    void displayNextSchedule();
    void markDirty();
    void showMessage(const QString &text, bool failure);

    Sender mSend;
    QString mAccount;
    bool mIsStovaUser;
    QPointer<SchedulerView> mView;
    QTimer *mDisplayNextScheduleTimer;
    QList<KavoraScheduleItem> mSchedules;
    // The account's cut-off of each backup type, as the daemon keeps it.
    QVariantMap mCutoffs;
    bool mIsDirtyWindow = false;
    bool mIsLocked = false;
    bool mFilling = false;
    int mPendingSaves = 0;
    int mListsInFlight = 0;
};
