// The scheduler page's form against a recording daemon link: which request
// each form state sends, and how answers refill the form.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleWire.h"
#include "Kavora/Scheduler/SchedulerController.h"
#include "Platform/DistributedNotificationCenter.h"
#include "tests/Support/SpinUntil.h"
#include "tests/Support/QtPrinters.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

namespace {

class SchedulerControllerTest : public ::testing::Test
{
protected:
    QVariantMap lastData() const { return sent.isEmpty() ? QVariantMap() : sent.last().value(QStringLiteral("data")).toMap(); }
    QVariantMap lastSchedule() const { return lastData().value(QStringLiteral("Schedule")).toMap(); }

    static QVariantMap answer(const QString &action, const QList<KavoraScheduleItem> &jobs)
    {
        QVariantList list;
        for (const KavoraScheduleItem &job : jobs)
            list << KavoraScheduleWire::toWire(job);
        return {{QStringLiteral("Action"), action}, {QStringLiteral("Status"), QStringLiteral("Success")}, {QStringLiteral("Schedules"), list}};
    }

    // The page's questions are kept and answered with `yes`.
    void recordQuestions()
    {
        scheduler.setAsk([this](const QString &text) {
            questions << text;
            return yes;
        });
    }

    // The daemon lists the job as running; the requests so far are forgotten.
    void listRunning(KavoraScheduleItem job)
    {
        job.setStatus(KavoraScheduleItem::kInProgress);
        scheduler.didReceiveScheduleDetails(answer(QStringLiteral("List"), {job}));
        sent.clear();
    }

    AppTestEnvironment environment;
    QStringList questions;
    bool yes = false;
    QList<QVariantMap> sent;
    SchedulerController scheduler{[this](const QVariantMap &message) { sent << message; }, QStringLiteral("acc"), true};
    SchedulerView *page = scheduler.view();
};

TEST_F(SchedulerControllerTest, TheFormDecidesFrequencyOrRemoval)
{
    const struct
    {
        const char *what;
        bool daily;
        QList<int> days;
        bool immediate;
        QString action;
        int frequency;
    } cases[] = {
        {"all seven days", true, {0, 1, 2, 3, 4, 5, 6}, false, QStringLiteral("Save"), KavoraScheduleItem::kDaily},
        {"six days", true, {1, 2, 3, 4, 5, 6}, false, QStringLiteral("Save"), KavoraScheduleItem::kSelectedDays},
        {"start immediately", false, {}, true, QStringLiteral("Save"), KavoraScheduleItem::kImmediate},
        {"neither box", false, {}, false, QStringLiteral("Delete"), -1},
    };
    for (const auto &c : cases) {
        sent.clear();
        page->dailyScheduleJobButton->setChecked(c.daily);
        for (int day = 0; day < 7; ++day)
            page->mDayMatrix.at(day)->setChecked(c.days.contains(day));
        page->startImmediateJobButton->setChecked(c.immediate);
        scheduler.saveChanges();
        ASSERT_EQ(sent.size(), 1) << c.what;
        EXPECT_EQ(lastData().value(QStringLiteral("Action")).toString(), c.action) << c.what;
        if (c.frequency >= 0)
            EXPECT_EQ(lastSchedule().value(QStringLiteral("frequency")).toInt(), c.frequency) << c.what;
        EXPECT_FALSE(lastSchedule().contains(QStringLiteral("username"))) << "the daemon names the owner";
        scheduler.didReceiveScheduleDetails(answer(c.action, {}));
    }
}

TEST_F(SchedulerControllerTest, ARefusedFormSendsNothing)
{
    page->dailyScheduleJobButton->setChecked(true);
    for (QCheckBox *day : std::as_const(page->mDayMatrix))
        day->setChecked(false);
    scheduler.saveChanges();
    EXPECT_TRUE(sent.isEmpty()) << "a weekday schedule needs a day";
    EXPECT_FALSE(page->mMessageLabel->text().isEmpty());
    page->mDayMatrix.at(2)->setChecked(true);
    page->emailNotificationButton->setChecked(true);
    page->emailIdsField->setText(QStringLiteral("a@b.c;;  d@e.f"));
    scheduler.saveChanges();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(lastSchedule().value(QStringLiteral("emailids")).toString(), QStringLiteral("a@b.c,d@e.f"));
    scheduler.didReceiveScheduleDetails(answer(QStringLiteral("Save"), {}));
    page->emailIdsField->setText(QStringLiteral("not-an-address"));
    scheduler.saveChanges();
    EXPECT_EQ(sent.size(), 1);
}

// A list that comes while the form holds an edit leaves the edit; the
// kind menu shows each kind's schedule.
TEST_F(SchedulerControllerTest, AnswersRefillTheFormOnlyWithoutUnsavedEdits)
{
    KavoraScheduleItem local;
    local.setBackupType(KavoraScheduleItem::kLocalBackup);
    local.setFrequency(KavoraScheduleItem::kSelectedDays);
    local.setSelectedDaysForSchedule({1, 3});
    local.setScheduleTime(QDateTime(QDate(2026, 12, 16), QTime(7, 45)));
    page->scheduleTimeField->setTime(QTime(10, 0));
    EXPECT_TRUE(scheduler.isDirtyWindow());
    scheduler.didReceiveScheduleDetails(answer(QStringLiteral("List"), {local}));
    EXPECT_EQ(page->scheduleTimeField->time(), QTime(10, 0));
    EXPECT_EQ(page->mSchedulesTable->rowCount(), 1);
    EXPECT_TRUE(page->mNextEventLabel->text().startsWith(QLatin1String("Dec 16, 2026"))) << qPrintable(page->mNextEventLabel->text());

    page->mBackupTypePopUpButton->setCurrentIndex(1);
    EXPECT_FALSE(scheduler.isDirtyWindow());
    EXPECT_EQ(page->scheduleTimeField->time(), QTime(7, 45));
    EXPECT_TRUE(page->dailyScheduleJobButton->isChecked());
    EXPECT_TRUE(page->mDayMatrix.at(1)->isChecked());
    EXPECT_FALSE(page->mDayMatrix.at(2)->isChecked());
    EXPECT_TRUE(page->mRemoveScheduleButton->isEnabled());
    page->mBackupTypePopUpButton->setCurrentIndex(0);
    EXPECT_FALSE(page->dailyScheduleJobButton->isChecked()) << "no online schedule";
    EXPECT_FALSE(page->mRemoveScheduleButton->isEnabled());
}

// The e-mail choice speaks of the kind the form shows.
TEST_F(SchedulerControllerTest, TheEmailChoiceNamesTheKindShown)
{
    QComboBox *menu = page->mBackupTypePopUpButton;
    const struct {
        int tag;
        const char *always;
        const char *onFailure;
        const char *missed;
    } cases[] = {{SchedulerView::kRestoreTag, "after every restore", "only when a restore fails",
                  "Start the missed scheduled restore when computer is turned on"},
                 {KavoraScheduleItem::kLocalBackup, "after every backup", "only when a backup fails",
                  "Start the missed scheduled backup when computer is turned on"},
                 {SchedulerView::kRestoreTag, "after every restore", "only when a restore fails",
                  "Start the missed scheduled restore when computer is turned on"},
                 {KavoraScheduleItem::kOnlineBackup, "after every backup", "only when a backup fails",
                  "Start the missed scheduled backup when computer is turned on"}};
    for (const auto &c : cases) {
        menu->setCurrentIndex(menu->findData(c.tag));
        EXPECT_EQ(page->notifyMe->itemText(0), QLatin1String(c.always)) << c.tag;
        EXPECT_EQ(page->notifyMe->itemText(1), QLatin1String(c.onFailure)) << c.tag;
        // The missed-job box says which runs it starts, as the schedule manager's does.
        EXPECT_EQ(page->startMissedJobButton->text(), QLatin1String(c.missed)) << c.tag;
    }
}

// The monitor's schedule manager announces a change it saved; the page
// asks the daemon for the list at once rather than at its next refresh.
TEST_F(SchedulerControllerTest, TheMonitorsChangeNoticeReloadsTheSchedules)
{
    QTimer *refresh = scheduler.findChild<QTimer *>();
    ASSERT_TRUE(refresh);
    refresh->stop();
    sent.clear();
    const auto lists = [this] {
        return std::count_if(sent.cbegin(), sent.cend(), [](const QVariantMap &message) {
            return message.value(QStringLiteral("data")).toMap().value(QStringLiteral("Action")).toString() == QLatin1String("List");
        });
    };
    DistributedNotificationCenter::defaultCenter()->postNotificationName(TRLocalizedString(QStringLiteral("updateSchedularUI")));
    ASSERT_TRUE(spinUntil([&] { return lists() == 1; }));
    // The list the daemon sends back fills the form and the table.
    KavoraScheduleItem job;
    job.setFrequency(KavoraScheduleItem::kDaily);
    job.setScheduleTime(QDateTime(QDate(2026, 12, 16), QTime(6, 30)));
    scheduler.didReceiveScheduleDetails(answer(QStringLiteral("List"), {job}));
    EXPECT_EQ(page->scheduleTimeField->time(), QTime(6, 30));
    EXPECT_EQ(page->mSchedulesTable->rowCount(), 1);
}

// An older account backs up online only; it may schedule a restore too.
TEST(SchedulerControllerAccountKind, AnOlderAccountHasTheOnlineBackupAndRestoreSchedulesOnly)
{
    AppTestEnvironment environment;
    SchedulerController scheduler([](const QVariantMap &) {}, QStringLiteral("acc"), false);
    QComboBox *menu = scheduler.view()->mBackupTypePopUpButton;
    ASSERT_EQ(menu->count(), 2);
    EXPECT_EQ(menu->itemData(0).toInt(), KavoraScheduleItem::kOnlineBackup);
    EXPECT_EQ(menu->itemData(1).toInt(), SchedulerView::kRestoreTag);
    EXPECT_EQ(scheduler.backupTypeTag(), KavoraScheduleItem::kOnlineBackup);
    EXPECT_FALSE(scheduler.isRestoreTab());
    menu->setCurrentIndex(1);
    EXPECT_TRUE(scheduler.isRestoreTab());
    EXPECT_EQ(scheduler.backupTypeTag(), KavoraScheduleItem::kNoBackup);
}

} // namespace

namespace {

// The first schedule of a new account: every day at an evening minute of
// today or tomorrow, or in three hours where the proposal's day, taken in
// this month, has passed (tomorrow is the 1st).
TEST(SchedulerDefaultSchedule, IsADailyEveningBackupOrThreeHoursOn)
{
    const QDateTime morning(QDate(2026, 12, 16), QTime(10, 0));
    const KavoraScheduleItem job = SchedulerController::defaultSchedule(morning);
    EXPECT_EQ(job.scheduleType(), KavoraScheduleItem::kBackupJob);
    EXPECT_EQ(job.backupType(), KavoraScheduleItem::kOnlineBackup);
    EXPECT_EQ(job.frequency(), KavoraScheduleItem::kDaily);
    EXPECT_TRUE(job.displayDesktopNotification());
    EXPECT_TRUE(job.shouldStartMissedScheduleBackup());
    EXPECT_EQ(job.scheduleTime().date(), morning.date());
    EXPECT_GE(job.scheduleTime().time().hour(), 18);
    EXPECT_NE(job.scheduleTime().time().minute(), 0);

    const QDateTime lastMinuteOfNovember(QDate(2026, 11, 30), QTime(23, 59, 50));
    EXPECT_EQ(SchedulerController::defaultSchedule(lastMinuteOfNovember).scheduleTime(),
              QDateTime(QDate(2026, 12, 1), QTime(2, 59, 50)));
}

// Asked after a first sign-in, the page saves the default only when the
// daemon lists no schedule of the account.
TEST_F(SchedulerControllerTest, TheDefaultScheduleIsSavedOnlyWhereNoneIs)
{
    scheduler.createDefaultSchedule();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(lastData().value(QStringLiteral("Action")).toString(), QStringLiteral("List"));
    KavoraScheduleItem mine;
    mine.setFrequency(KavoraScheduleItem::kSelectedDays);
    mine.setSelectedDaysForSchedule({2});
    scheduler.didReceiveScheduleDetails(answer(QStringLiteral("List"), {mine}));
    EXPECT_EQ(sent.size(), 1) << "the account's own schedule stays as it is";

    scheduler.createDefaultSchedule();
    scheduler.didReceiveScheduleDetails(answer(QStringLiteral("List"), {}));
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(lastData().value(QStringLiteral("Action")).toString(), QStringLiteral("Save"));
    EXPECT_EQ(lastSchedule().value(QStringLiteral("frequency")).toInt(), KavoraScheduleItem::kDaily);
    EXPECT_FALSE(lastData().value(QStringLiteral("Cutoff")).toMap().value(QStringLiteral("Enabled")).toBool());
    scheduler.didReceiveScheduleDetails(answer(QStringLiteral("List"), {}));
    EXPECT_EQ(sent.size(), 3) << "one default per request";
}

} // namespace

namespace {

// Stopping the running scheduled local backup goes through the local backup
// page, which shows the stop and sends it for the account; without the page
// the scheduler's own request goes. The scheduler can show the local
// backup's schedule.
TEST_F(SchedulerControllerTest, StoppingAScheduledLocalBackupGoesThroughTheLocalPage)
{
    recordQuestions();
    yes = true;
    KavoraScheduleItem running;
    running.setFrequency(KavoraScheduleItem::kDaily);
    running.setBackupType(KavoraScheduleItem::kLocalBackup);
    running.setScheduleTime(QDateTime(QDate::currentDate(), QTime(6, 0)));
    listRunning(running);
    ASSERT_FALSE(page->mStopScheduleButton->isHidden());
    QStringList stoppedFor;
    scheduler.setLocalBackupStop([&](const QString &account) { stoppedFor << account; });
    page->mStopScheduleButton->click();
    EXPECT_EQ(stoppedFor, QStringList{QStringLiteral("acc")});
    EXPECT_TRUE(sent.isEmpty()) << "the page sends the stop";
    EXPECT_FALSE(page->mStopScheduleButton->isEnabled()) << "one stop at a time";

    scheduler.setLocalTag();
    EXPECT_EQ(page->mBackupTypePopUpButton->currentData().toInt(), int(KavoraScheduleItem::kLocalBackup));
}

// Ticking "start immediately" while the scheduler runs this kind's job asks
// to stop it first: "No" leaves the form and the job, "Yes" sends the stop
// of the scheduled operation. A running job of another kind is not asked
// about.
TEST_F(SchedulerControllerTest, StartingNowAsksBeforeStoppingARunningJobOfTheKind)
{
    recordQuestions();
    KavoraScheduleItem running;
    running.setFrequency(KavoraScheduleItem::kDaily);
    running.setScheduleTime(QDateTime(QDate::currentDate(), QTime(6, 0)));
    listRunning(running);
    EXPECT_FALSE(page->mStopScheduleButton->isHidden());

    page->startImmediateJobButton->setChecked(true);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions.first(), QStringLiteral("Scheduled job is in progress. Would you like to stop it and start an immediate backup?"));
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_FALSE(page->startImmediateJobButton->isChecked());
    EXPECT_TRUE(page->dailyScheduleJobButton->isChecked());
    EXPECT_EQ(page->scheduleTimeField->time(), QTime(6, 0));

    yes = true;
    page->startImmediateJobButton->setChecked(true);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().value(QStringLiteral("type")).toString(), QStringLiteral("clientCoreOperation"));
    const QVariantMap stop = lastData();
    EXPECT_EQ(stop.value(QStringLiteral("actionType")).toInt(), 3);
    EXPECT_EQ(stop.value(QStringLiteral("operationStartType")).toInt(), 1);
    EXPECT_EQ(stop.value(QStringLiteral("operationType")).toInt(), 0);
    EXPECT_EQ(stop.value(QStringLiteral("userName")).toString(), QStringLiteral("acc"));
    EXPECT_FALSE(page->dailyScheduleJobButton->isChecked());
    EXPECT_FALSE(page->scheduleTimeField->isEnabled());
    EXPECT_FALSE(page->mStopScheduleButton->isEnabled()) << "one stop at a time";

    // The stopped job ended; now the local kind's job runs, which is not
    // this form's.
    scheduler.didReceiveScheduleDetails(answer(QStringLiteral("List"), {}));
    running.setBackupType(KavoraScheduleItem::kLocalBackup);
    listRunning(running);
    page->startImmediateJobButton->setChecked(false);
    sent.clear();
    questions.clear();
    page->startImmediateJobButton->setChecked(true);
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_TRUE(sent.isEmpty());
}

} // namespace

namespace {

// The tab list's summary shows the next job in local time, also on the
// day summer time begins (the stored instant is read in the zone of that
// day, not of today); with the daemon's jobs switched off it says so, and
// a running job's summary names its account.
TEST_F(SchedulerControllerTest, TheSummaryShowsTheNextRunAcrossADaylightSavingChangeOrWhyNone)
{
    const QByteArray previous = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    QStringList summary;
    QObject::connect(&scheduler, &SchedulerController::schedulerSummaryChanged,
                     [&](const QString &heading, const QString &text, const QString &owner) { summary = {heading, text, owner}; });
    KavoraScheduleItem daily;
    daily.setFrequency(KavoraScheduleItem::kDaily);
    // Summer time starts on Sunday 29 March 2026 at 02:00.
    daily.setScheduleTime(QDateTime(QDate(2026, 3, 29), QTime(9, 0)));
    scheduler.didReceiveScheduleDetails(answer(QStringLiteral("List"), {daily}));
    EXPECT_EQ(summary, (QStringList{QStringLiteral("Next Scheduled Event"), QStringLiteral("Mar 29, 2026 9:00 AM"), QString()}));

    environment.root.writeFile(QStringLiteral("var/lib/kavora/SchedulerStatus.txt"), "0");
    scheduler.didReceiveScheduleDetails(answer(QStringLiteral("List"), {daily}));
    EXPECT_EQ(summary.value(1), QStringLiteral("Backup status : Disabled"));
    environment.root.writeFile(QStringLiteral("var/lib/kavora/SchedulerStatus.txt"), "1");

    daily.setStatus(KavoraScheduleItem::kInProgress);
    scheduler.didReceiveScheduleDetails(answer(QStringLiteral("List"), {daily}));
    EXPECT_EQ(summary, (QStringList{QStringLiteral("Scheduled backup is in progress..."), QString(), QStringLiteral("acc")}));
    scheduler.didReceiveScheduleDetails(answer(QStringLiteral("List"), {}));
    EXPECT_EQ(summary, (QStringList{QStringLiteral("Next Scheduled Event"), QStringLiteral("No Event"), QString()}));
    if (previous.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", previous);
    tzset();
}

} // namespace

namespace {

// Edits that would change the kind's running repeating job ask first: a
// new time, or the daily box turned off. "No" puts the stored schedule
// back; "Yes" sends one stop, after which further edits ask nothing until
// the job has ended.
TEST_F(SchedulerControllerTest, EditingARunningRepeatingJobAsksOnceBeforeStoppingIt)
{
    recordQuestions();
    KavoraScheduleItem running;
    running.setFrequency(KavoraScheduleItem::kSelectedDays);
    running.setSelectedDaysForSchedule({1, 3});
    running.setScheduleTime(QDateTime(QDate::currentDate(), QTime(6, 0)));
    listRunning(running);

    const struct
    {
        const char *what;
        std::function<void()> edit;
        QString question;
    } edits[] = {
        {"a new time", [&] { page->scheduleTimeField->setTime(QTime(7, 15)); },
         QStringLiteral("Scheduled job is in progress. Modifying the Scheduler parameters will interrupt the job and it will "
                        "restart only at the modified time.\n\nWould you like to proceed?")},
        {"the daily box off", [&] { page->dailyScheduleJobButton->setChecked(false); },
         QStringLiteral("Scheduled job is in progress. Would you like to stop it and delete the job?")},
    };
    for (const auto &e : edits) {
        questions.clear();
        e.edit();
        ASSERT_EQ(questions.size(), 1) << e.what;
        EXPECT_EQ(questions.first(), e.question) << e.what;
        EXPECT_TRUE(sent.isEmpty()) << e.what;
        EXPECT_EQ(page->scheduleTimeField->time(), QTime(6, 0)) << e.what;
        EXPECT_TRUE(page->dailyScheduleJobButton->isChecked()) << e.what;
        EXPECT_TRUE(page->mDayMatrix.at(3)->isChecked()) << e.what;
        EXPECT_FALSE(scheduler.isDirtyWindow()) << e.what;
    }

    yes = true;
    questions.clear();
    page->scheduleTimeField->setTime(QTime(7, 15));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(lastData().value(QStringLiteral("actionType")).toInt(), 3);
    EXPECT_EQ(page->scheduleTimeField->time(), QTime(7, 15)) << "the new time waits for Save";
    EXPECT_TRUE(scheduler.isDirtyWindow());
    page->scheduleTimeField->setTime(QTime(7, 20));
    page->dailyScheduleJobButton->setChecked(false);
    EXPECT_EQ(questions.size(), 1) << "asked once";
    EXPECT_EQ(sent.size(), 1) << "stopped once";
}

} // namespace

namespace {

// Leaving an account takes all its schedules on this computer: a job that
// runs is stopped first (for that account), then every schedule is removed
// by its kind; a record the page could not show is still stopped and removed.
TEST(SchedulerRemoveAllScheduleJobs, RunningJobsAreStoppedBeforeEveryScheduleGoes)
{
    AppTestEnvironment environment;
    const auto job = [](int scheduleType, int backupType, int status) {
        KavoraScheduleItem item;
        item.setScheduleType(scheduleType);
        item.setBackupType(backupType);
        item.setFrequency(KavoraScheduleItem::kDaily);
        item.setScheduleTime(QDateTime(QDate(2026, 12, 16), QTime(21, 30)));
        QVariantMap wire = KavoraScheduleWire::toWire(item);
        wire.insert(QStringLiteral("status"), status);
        return QVariant(wire);
    };
    const QVariant unreadable(QVariantMap{{QStringLiteral("scheduleType"), 0}, {QStringLiteral("backupType"), 2},
                                          {QStringLiteral("status"), KavoraScheduleItem::kInProgress}});
    using Step = std::pair<QString, int>; // request type, and the backup type stopped or removed
    struct Case
    {
        const char *name;
        QVariantList schedules;
        QList<Step> expected;
    };
    const int running = KavoraScheduleItem::kInProgress;
    const Case cases[] = {
        {"none", {}, {}},
        {"none runs",
         {job(0, 0, 0), job(0, 1, 0)},
         {{QStringLiteral("ScheduleDetails"), 0}, {QStringLiteral("ScheduleDetails"), 1}}},
        {"the local backup runs",
         {job(0, 0, 0), job(0, 1, running)},
         {{QStringLiteral("clientCoreOperation"), 1}, {QStringLiteral("ScheduleDetails"), 0}, {QStringLiteral("ScheduleDetails"), 1}}},
        {"a restore runs",
         {job(1, 0, running)},
         {{QStringLiteral("clientCoreOperation"), 2}, {QStringLiteral("ScheduleDetails"), 0}}},
        {"an unreadable record", {unreadable}, {{QStringLiteral("clientCoreOperation"), 0}, {QStringLiteral("ScheduleDetails"), 2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<QVariantMap> requests = SchedulerController::removeAllScheduleJobsOfUser(QStringLiteral("old"), c.schedules);
        QList<Step> steps;
        for (const QVariantMap &request : requests) {
            const QString type = request.value(QStringLiteral("type")).toString();
            const QVariantMap data = request.value(QStringLiteral("data")).toMap();
            if (type == QLatin1String("clientCoreOperation")) {
                EXPECT_EQ(data.value(QStringLiteral("userName")).toString(), QStringLiteral("old"));
                EXPECT_EQ(data.value(QStringLiteral("actionType")).toInt(), 3);
                steps.append({type, data.value(QStringLiteral("operationType")).toInt()});
            } else {
                EXPECT_EQ(data.value(QStringLiteral("Action")).toString(), QStringLiteral("Delete"));
                steps.append({type, data.value(QStringLiteral("Schedule")).toMap().value(QStringLiteral("backupType")).toInt()});
            }
        }
        EXPECT_EQ(steps, c.expected);
    }
}

} // namespace
