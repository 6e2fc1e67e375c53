// The schedule manager's job settings, in its edit sheet and its panel:
// what a job becomes from the choices made in them, at a fixed "now".
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "KavoraMonitor/Scheduler/KVDayControl.h"
#include "KavoraMonitor/Scheduler/KVScheduleSettingsPanel.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimeEdit>
#include <QToolButton>
#include <QCoreApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

// Loads jobs into a KVScheduleSettingsPanel, works its widgets as a user would and checks what a
// save makes of them. The save is handed its "now", so the next run can be compared to the second.
// From the job's stored time the panel takes the time of day, and a day where the timing needs
// one; the date of the next run is worked out from "now". Rows, days and time fields switch one
// another, and some tests go on with the same panel, so the order of their steps matters.
QDateTime at(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

// Leaving out the days gives a job that has none chosen, and the panel then decides which ones to
// show. The user name has no field checked here; it is set to see that a save carries it over.
KavoraScheduleItem job(int frequency, const QDateTime &time, const QList<int> &days = {})
{
    KavoraScheduleItem item;
    item.setUsername(QStringLiteral("acc: alice"));
    item.setFrequency(frequency);
    item.setScheduleTime(time);
    item.setSelectedDaysForSchedule(days);
    return item;
}

// For saves that must succeed. A refusal is recorded with its message and an empty result is
// returned, so the test goes on without reading a value that is not there. Tests that expect a
// refusal call updateSchedulerEditWindow themselves.
KVScheduleSettingsPanel::Result saved(const KVScheduleSettingsPanel &panel, const QDateTime &now)
{
    QString problem;
    const auto result = panel.updateSchedulerEditWindow(now, &problem);
    EXPECT_TRUE(result.has_value()) << qPrintable(problem);
    return result.value_or(KVScheduleSettingsPanel::Result());
}

// Wednesday 16 December 2026, 10:00.
const QDateTime kNow = at(2026, 12, 16, 10, 0);

TEST(MonitorScheduleSettingsPanel, AJobIsShownAndStoredWithItsTiming)
{
    struct Case
    {
        const char *name;
        KavoraScheduleItem job;
        const char *rowTitle;
        // The only row that may be on once the job is loaded.
        int row;
        // Days count from 0 for Sunday to 6 for Saturday. The hourly, once and monthly rows show
        // none.
        QList<int> shownDays;
        // May differ from the frequency that was loaded: a weekly job comes back as one of
        // selected days.
        int frequency;
        // A daily job stores no days. The hourly, once and monthly jobs get {3}, the Wednesday of
        // "now", even where the next run falls on another weekday, as with the monthly one on
        // Sunday 20 December.
        QList<int> storedDays;
        QDateTime next;
    };
    // At Wednesday 10:00, a Monday and Friday job of 08:00 next runs on Friday the 18th, while the
    // working week has missed today's 08:00 and runs on Thursday the 17th. The hourly job keeps
    // only the minute of its 07:40, which gives 10:40 today.
    const QList<Case> cases = {
        {"daily, time passed today", job(KavoraScheduleItem::kDaily, at(2026, 1, 1, 9, 15)), "Daily schedule",
         KVScheduleSettingsPanel::kDailyRow, {0, 1, 2, 3, 4, 5, 6}, KavoraScheduleItem::kDaily, {}, at(2026, 12, 17, 9, 15)},
        {"daily, later today", job(KavoraScheduleItem::kDaily, at(2026, 1, 1, 22, 0)), "Daily schedule",
         KVScheduleSettingsPanel::kDailyRow, {0, 1, 2, 3, 4, 5, 6}, KavoraScheduleItem::kDaily, {}, at(2026, 12, 16, 22, 0)},
        {"Monday and Friday", job(KavoraScheduleItem::kSelectedDays, at(2026, 1, 1, 8, 0), {1, 5}), "Week-Day(s)",
         KVScheduleSettingsPanel::kDailyRow, {1, 5}, KavoraScheduleItem::kSelectedDays, {1, 5}, at(2026, 12, 18, 8, 0)},
        {"week days without days: the working week", job(KavoraScheduleItem::kSelectedDays, at(2026, 1, 1, 8, 0)),
         "Week-Day(s)", KVScheduleSettingsPanel::kDailyRow, {1, 2, 3, 4, 5}, KavoraScheduleItem::kSelectedDays, {1, 2, 3, 4, 5},
         at(2026, 12, 17, 8, 0)},
        // 4 January 2026 is a Sunday.
        {"weekly without days: the day of its time", job(KavoraScheduleItem::kWeekly, at(2026, 1, 4, 11, 0)), "Week-Day(s)",
         KVScheduleSettingsPanel::kDailyRow, {0}, KavoraScheduleItem::kSelectedDays, {0}, at(2026, 12, 20, 11, 0)},
        {"hourly", job(KavoraScheduleItem::kHourly, at(2026, 1, 1, 7, 40)), "Daily schedule", KVScheduleSettingsPanel::kHourlyRow,
         {}, KavoraScheduleItem::kHourly, {3}, at(2026, 12, 16, 10, 40)},
        {"once runs half a minute from now", job(KavoraScheduleItem::kImmediate, at(2026, 1, 1, 7, 40)), "Daily schedule",
         KVScheduleSettingsPanel::kOnceRow, {}, KavoraScheduleItem::kImmediate, {3}, kNow.addSecs(30)},
        {"monthly, day still ahead", job(KavoraScheduleItem::kMonthly, at(2026, 3, 20, 6, 30)), "Daily schedule",
         KVScheduleSettingsPanel::kMonthlyRow, {}, KavoraScheduleItem::kMonthly, {3}, at(2026, 12, 20, 6, 30)},
        {"monthly, day passed: next month", job(KavoraScheduleItem::kMonthly, at(2026, 3, 2, 6, 30)), "Daily schedule",
         KVScheduleSettingsPanel::kMonthlyRow, {}, KavoraScheduleItem::kMonthly, {3}, at(2027, 1, 2, 6, 30)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KVScheduleSettingsPanel panel;
        panel.setScheduledJobFields(c.job, {});
        // Goes through all the rows, so a second one left on is noticed as well as the right one
        // being off.
        for (QAbstractButton *row : panel.timeSettingsMatrix->buttons())
            EXPECT_EQ(row->isChecked(), panel.timeSettingsMatrix->id(row) == c.row) << qPrintable(row->text());
        // The daily row's title is looked at whichever row is on: it reads "Week-Day(s)" only when
        // some but not all days are shown.
        EXPECT_EQ(panel.timeSettingsMatrix->button(KVScheduleSettingsPanel::kDailyRow)->text(), QLatin1String(c.rowTitle));
        EXPECT_EQ(panel.dayControlClassInstance->selectedDays(), c.shownDays);
        // A job run once takes its time from the moment of the save, here 10:00:30, so there is no
        // time to enter.
        EXPECT_EQ(panel.scheduleTimeField->isEnabled(), c.row != KVScheduleSettingsPanel::kOnceRow);
        const KVScheduleSettingsPanel::Result result = saved(panel, kNow);
        EXPECT_FALSE(result.remove);
        EXPECT_EQ(result.job.frequency(), c.frequency);
        EXPECT_EQ(result.job.selectedDaysForSchedule(), c.storedDays);
        EXPECT_EQ(result.job.scheduleTime(), c.next) << qPrintable(result.job.scheduleTime().toString());
        EXPECT_EQ(result.job.username(), QStringLiteral("acc: alice"));
    }
}

// A month-day past the end of the month falls on the month's last day; a
// day already gone moves to the next month.
TEST(MonitorScheduleSettingsPanel, AMonthlyDayIsTheNextOneThatComes)
{
    struct Case
    {
        QDateTime now;
        int day;
        QDateTime next;
    };
    // On 31 January at 10:00 the 09:00 run of day 31 is over; February 2027 has 28 days, so the
    // next is on the 28th. On 31 May at 08:00 the same day's 09:00 is still ahead and stays.
    const QList<Case> cases = {{at(2027, 5, 31, 10, 0), 30, at(2027, 6, 30, 9, 0)},
                               {at(2027, 4, 10, 10, 0), 31, at(2027, 4, 30, 9, 0)},
                               {at(2027, 1, 31, 10, 0), 31, at(2027, 2, 28, 9, 0)},
                               {at(2027, 5, 31, 8, 0), 31, at(2027, 5, 31, 9, 0)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.now.toString(Qt::ISODate).toStdString() + " day " + std::to_string(c.day));
        KVScheduleSettingsPanel panel;
        panel.setScheduledJobFields(job(KavoraScheduleItem::kMonthly, at(2026, 3, 1, 9, 0)), {});
        // The list counts from 0, so day 31 is entry 30. The loaded job has already switched the
        // monthly row on; only its day, the 1st, is replaced here.
        panel.dayPopupButton->setCurrentIndex(c.day - 1);
        EXPECT_EQ(saved(panel, c.now).job.scheduleTime(), c.next);
    }
}

// Switching the row that is on off, or the last day off, leaves no timing:
// the save removes the job.
TEST(MonitorScheduleSettingsPanel, NoTimingLeftRemovesTheJob)
{
    KVScheduleSettingsPanel panel;
    panel.setScheduledJobFields(job(KavoraScheduleItem::kSelectedDays, at(2026, 1, 1, 8, 0), {2}), {});
    // Tuesday is the only day of this job, so one click leaves none.
    panel.dayControlClassInstance->dayButton(2)->click();
    // The state is 1 when no day is on and, further down, 0 when all seven are. The daily row and
    // the time field have to follow the days without being clicked themselves.
    EXPECT_EQ(panel.dayControlClassInstance->dayState(), 1);
    EXPECT_FALSE(panel.timeSettingsMatrix->button(KVScheduleSettingsPanel::kDailyRow)->isChecked());
    EXPECT_FALSE(panel.scheduleTimeField->isEnabled());
    EXPECT_TRUE(saved(panel, kNow).remove);

    // Back on: every day, then one day less makes a week-day job.
    panel.timeSettingsMatrix->button(KVScheduleSettingsPanel::kDailyRow)->click();
    EXPECT_EQ(panel.dayControlClassInstance->dayState(), 0);
    // Takes Sunday out of the full week. The six days left no longer make a daily job, so both the
    // row's title and the stored frequency change.
    panel.dayControlClassInstance->dayButton(0)->click();
    EXPECT_EQ(panel.timeSettingsMatrix->button(KVScheduleSettingsPanel::kDailyRow)->text(), QStringLiteral("Week-Day(s)"));
    KVScheduleSettingsPanel::Result result = saved(panel, kNow);
    EXPECT_FALSE(result.remove);
    EXPECT_EQ(result.job.frequency(), KavoraScheduleItem::kSelectedDays);
    EXPECT_EQ(result.job.selectedDaysForSchedule(), (QList<int>{1, 2, 3, 4, 5, 6}));

    // Hourly replaces the days; clicking it again leaves no row.
    panel.timeSettingsMatrix->button(KVScheduleSettingsPanel::kHourlyRow)->click();
    EXPECT_EQ(panel.dayControlClassInstance->dayState(), 1);
    EXPECT_FALSE(panel.timeSettingsMatrix->button(KVScheduleSettingsPanel::kDailyRow)->isChecked());
    EXPECT_EQ(saved(panel, kNow).job.frequency(), KavoraScheduleItem::kHourly);
    // A row that is on can be clicked off, which an exclusive button group would not allow. No
    // other row steps in, so the job has no timing left.
    panel.timeSettingsMatrix->button(KVScheduleSettingsPanel::kHourlyRow)->click();
    EXPECT_TRUE(saved(panel, kNow).remove);

    // Choosing a day of the month picks the monthly row.
    panel.dayPopupButton->setCurrentIndex(27);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the test sends it itself. Entry 27 is the 28th, still ahead of 16 December.
    emit panel.dayPopupButton->activated(27);
    EXPECT_TRUE(panel.timeSettingsMatrix->button(KVScheduleSettingsPanel::kMonthlyRow)->isChecked());
    EXPECT_EQ(saved(panel, kNow).job.scheduleTime().date(), QDate(2026, 12, 28));
}

TEST(MonitorScheduleSettingsPanel, EmailAddressesAreCheckedOnlyWhileTheReportIsOn)
{
    struct Case
    {
        bool on;
        const char *addresses;
        const char *problem; // empty: stored
        const char *stored;
    };
    // A list of nothing but commas and blanks counts as empty, and one bad address refuses the
    // whole list. Blanks around a comma are dropped and the case of letters is kept. With the
    // report off the text is stored unchecked.
    const QList<Case> cases = {
        {true, "", "Enter an email address to receive the email notification", ""},
        {true, " , ", "Enter an email address to receive the email notification", ""},
        {true, "a@b.com, word", "Provide a valid email address", ""},
        {true, "a@@b.com", "Provide a valid email address", ""},
        {true, "a@.com", "Provide a valid email address", ""},
        {true, "a@localhost", "Provide a valid email address", ""},
        {true, "@b.com", "Provide a valid email address", ""},
        {true, "a b@c.com", "Provide a valid email address", ""},
        {true, "<a@b.com>", "Provide a valid email address", ""},
        {true, "first.last+tag@b.com", "", "first.last+tag@b.com"},
        {true, "A@B.COM , c@d.org", "", "A@B.COM,c@d.org"},
        {false, "not an address", "", "not an address"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.addresses);
        KVScheduleSettingsPanel panel;
        panel.setScheduledJobFields(job(KavoraScheduleItem::kDaily, at(2026, 1, 1, 9, 0)), {});
        panel.enableEmailIDNotificationForScheduleJobPreferenceButton->setChecked(c.on);
        panel.emailIDField->setText(QString::fromUtf8(c.addresses));
        QString problem;
        // Called directly, not through saved, because a refusal is the expected end of most cases.
        const auto result = panel.updateSchedulerEditWindow(kNow, &problem);
        EXPECT_EQ(problem, QString::fromUtf8(c.problem));
        // Either there is a result or there is a message, never both and never neither.
        EXPECT_EQ(result.has_value(), problem.isEmpty());
        if (result) {
            EXPECT_EQ(result->job.sendEmailNotification(), c.on);
            EXPECT_EQ(result->job.emailids(), QString::fromUtf8(c.stored));
        }
    }
}

// The cut-off the daemon keeps is shown and sent back as it was unless it
// is changed; a restore has none.
TEST(MonitorScheduleSettingsPanel, TheBackupsCutoffIsKeptAndARestoreHasNone)
{
    KVScheduleSettingsPanel panel;
    // The time is stored as seconds since the epoch, but only its time of day counts: the February
    // date is not expected back, just 04:45.
    const QVariantMap stored{{QStringLiteral("Enabled"), true}, {QStringLiteral("Time"), at(2026, 2, 3, 4, 45).toSecsSinceEpoch()}};
    panel.setScheduledJobFields(job(KavoraScheduleItem::kDaily, at(2026, 1, 1, 9, 0)), stored);
    EXPECT_TRUE(panel.enableCutoffForScheduleJobPreferenceButton->isChecked());
    EXPECT_TRUE(panel.cutoffTime->isEnabled());
    EXPECT_EQ(panel.cutoffTime->time(), QTime(4, 45));
    QVariantMap cutoff = saved(panel, kNow).cutoff;
    EXPECT_TRUE(cutoff.value(QStringLiteral("Enabled")).toBool());
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(cutoff.value(QStringLiteral("Time")).toLongLong()).time(), QTime(4, 45));

    // The same panel is loaded again, so the 04:45 and the tick of the job before must not linger.
    // With nothing stored the field shows 05:00.
    panel.setScheduledJobFields(job(KavoraScheduleItem::kDaily, at(2026, 1, 1, 9, 0)), {});
    EXPECT_FALSE(panel.enableCutoffForScheduleJobPreferenceButton->isChecked());
    EXPECT_FALSE(panel.cutoffTime->isEnabled());
    EXPECT_EQ(panel.cutoffTime->time(), QTime(5, 0));
    cutoff = saved(panel, kNow).cutoff;
    EXPECT_FALSE(cutoff.value(QStringLiteral("Enabled")).toBool());

    KavoraScheduleItem restore = job(KavoraScheduleItem::kDaily, at(2026, 1, 1, 9, 0));
    restore.setScheduleType(KavoraScheduleItem::kRestoreJob);
    restore.setBackupType(KavoraScheduleItem::kNoBackup);
    // The stored cut-off is switched on and handed over all the same, to see that the panel
    // disregards it for a restore.
    panel.setScheduledJobFields(restore, stored);
    EXPECT_FALSE(panel.enableCutoffForScheduleJobPreferenceButton->isEnabled());
    // An empty map, unlike a backup without a cut-off, which sends back "Enabled" as false.
    EXPECT_TRUE(saved(panel, kNow).cutoff.isEmpty());
}

// The application's scheduler page shows a stored cut-off that is switched
// off at its stored minute: the manager shows the same minute, not 05:00.
TEST(MonitorScheduleSettingsPanel, AStoredCutoffSwitchedOffShowsItsOwnMinute)
{
    KVScheduleSettingsPanel panel;
    // Midnight is the telling value: 00:00 is a real stored time and must not be taken for a
    // missing one, which would show 05:00.
    const QVariantMap off{{QStringLiteral("Enabled"), false}, {QStringLiteral("Time"), at(2026, 2, 3, 0, 0).toSecsSinceEpoch()}};
    panel.setScheduledJobFields(job(KavoraScheduleItem::kDaily, at(2026, 1, 1, 9, 0)), off);
    EXPECT_FALSE(panel.enableCutoffForScheduleJobPreferenceButton->isChecked());
    EXPECT_EQ(panel.cutoffTime->time(), QTime(0, 0));
}

// A time field takes the hour typed at once, reached by the keyboard or by
// a click on its hour.
TEST(MonitorScheduleSettingsPanel, TheStartHourIsTypedAsSoonAsTheFieldIsReached)
{
    KVScheduleSettingsPanel panel;
    panel.setScheduledJobFields(job(KavoraScheduleItem::kDaily, at(2026, 1, 1, 9, 30)), {});
    // Keyboard focus goes to a widget only in an active window, so the panel has to be shown
    // first.
    ASSERT_TRUE(showActive(&panel));
    for (QTimeEdit *field : {panel.scheduleTimeField, panel.cutoffTime}) {
        // No cut-off was stored, so its field starts disabled and could not take the focus.
        field->setEnabled(true);
        for (const bool byClick : {false, true}) {
            // Each way of reaching the field starts from 09:30 and with the focus elsewhere;
            // otherwise the second round would find the field already focused and holding 07:30.
            field->setTime(QTime(9, 30));
            panel.setFocus();
            QCoreApplication::processEvents();
            if (byClick) {
                // The text of a QTimeEdit is drawn by a line edit inside it, and that is the
                // widget a real click would hit.
                QLineEdit *text = field->findChild<QLineEdit *>();
                ASSERT_NE(text, nullptr);
                // On the hour's second digit.
                const QPoint onHour(text->contentsRect().left() + text->fontMetrics().horizontalAdvance(QStringLiteral("0")) + 3,
                                    text->height() / 2);
                for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                    // The pressed buttons are those after the event, so the release reports none.
                    QMouseEvent click(type, onHour, text->mapToGlobal(onHour), Qt::LeftButton,
                                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
                    QCoreApplication::sendEvent(text, &click);
                }
            } else {
                field->setFocus(Qt::OtherFocusReason);
            }
            // Lets work queued by the focus change or the click run before the first key arrives.
            QCoreApplication::processEvents();
            typeText(QStringLiteral("07"), field);
            // The two digits replace the hour and leave the minute alone: 09:30 becomes 07:30.
            EXPECT_EQ(field->time().toString(QStringLiteral("HH:mm")), QStringLiteral("07:30"))
                << field->objectName().toStdString() << (byClick ? " clicked" : " focused");
        }
    }
}

} // namespace
