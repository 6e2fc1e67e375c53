// The scheduler page with the real daemon: a daily schedule made on the
// page is kept in root's archive by the daemon, whose scheduler runs it at
// its time and moves it on a day; the page shows the next run, edits the
// schedule to chosen weekdays and removes it, and refuses addresses that
// are not addresses without asking the daemon.
#include "CommonSources/AlertPanel/AlertPaneWindowController.h"
#include "tests/e2e/Support/ApplicationRoadFixture.h"
#include "Platform/DistributedNotificationCenter.h"
#include "CommonSources/Utility/KVDisplayFormat.h"
#include "Kavora/Shell/KVMainController.h"
#include "Kavora/Shell/KVMainWindow.h"
#include "CommonSources/AppModels/KVRestoreDestination.h"
#include "Kavora/Shell/KVTabViewController.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "Platform/PropertyList.h"
#include "Kavora/Restore/RemoteViewController.h"
#include "Kavora/Scheduler/SchedulerController.h"
#include "Kavora/Scheduler/SchedulerView.h"
#include "tests/Support/SpinUntil.h"
#include "Kavora/Shell/TabView.h"

#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimeEdit>

#include <ctime>

namespace {

class SchedulerPage : public ApplicationRoadFixture
{
protected:
    QString archive() const { return root.filePath(QStringLiteral("var/lib/kavora/SchedulerSettings.plist")); }
    QList<KavoraScheduleItem> jobs() const { return KavoraScheduleArchive::read(archive()).value_or(QList<KavoraScheduleItem>()); }

    // Signs in through the application, links it to the daemon and opens
    // the scheduler page.
    SchedulerView *openPage(KVMainController &controller)
    {
        controller.awakeFromNib();
        controller.mainWindow()->show();
        if (!spinUntil([&] { return controller.isLoginCompleted() && controller.connected(); }, 30000)) {
            ADD_FAILURE() << "not signed in";
            return nullptr;
        }
        const int row = int(controller.tabViewController()->rowTitles().indexOf(QStringLiteral("Scheduler")));
        controller.tabViewController()->selectRow(row);
        SchedulerView *page = controller.schedulerController()->view();
        EXPECT_EQ(controller.tabViewController()->currentPage(), page);
        return page;
    }

    // The account signed in as before, the daemon started, and the page
    // open showing no schedule.
    SchedulerView *openEmptyPage(KVMainController &controller)
    {
        signIn();
        startDaemon();
        SchedulerView *page = openPage(controller);
        if (page && !spinUntil([&] { return page->mNextEventLabel->text() == QLatin1String("No Event"); }, 10000))
            ADD_FAILURE() << "the page did not show the empty list";
        return page;
    }

    // Clicks Save and waits for the daemon's answer.
    static bool save(SchedulerController *scheduler)
    {
        bool answered = false;
        const auto connection = QObject::connect(scheduler, &SchedulerController::saveFinished, [&] { answered = true; });
        scheduler->view()->SaveChangesButton->click();
        const bool ok = spinUntil([&] { return answered; }, 20000);
        QObject::disconnect(connection);
        return ok;
    }

    // The storage tool sends at 128 KiB a second, so that a backup lasts
    // long enough to be stopped.
    void slowStorage()
    {
        const QString configPath = root.filePath(QStringLiteral("etc/kavora/standins.json"));
        QJsonObject config = QJsonDocument::fromJson(readAll(configPath)).object();
        config.insert(QStringLiteral("maxRateBytesPerSecond"), 128 * 1024);
        root.writeFile(QStringLiteral("etc/kavora/standins.json"), QJsonDocument(config).toJson());
    }
};

// Answers the page's next question with yes or no once it shows; keeps its
// texts (title, then message).
class QuestionAnswer
{
public:
    QuestionAnswer(bool yes, QString *question)
    {
        QObject::connect(&mPoll, &QTimer::timeout, [this, yes, question] {
            AlertPaneWindowController *panel = AlertPaneWindowController::mostRecentPanel();
            if (!panel || !panel->isVisible() || panel->objectName() != QLatin1String("scheduleQuestion"))
                return;
            for (const QLabel *label : panel->findChildren<QLabel *>())
                *question += label->text();
            mPoll.stop();
            (yes ? panel->mOkButton() : panel->mCancelButton())->click();
        });
        mPoll.start(20);
    }

private:
    QTimer mPoll;
};

// Closes any panel of the application that the test did not ask for and
// keeps its text. A modal question nobody answers would hold the test in
// its event loop until the test's time-out, with nothing said of why.
class UnexpectedPanels
{
public:
    UnexpectedPanels()
    {
        QObject::connect(&mPoll, &QTimer::timeout, [this] {
            AlertPaneWindowController *panel = AlertPaneWindowController::mostRecentPanel();
            if (!panel || !panel->isVisible())
                return;
            QString text = panel->objectName();
            for (const QLabel *label : panel->findChildren<QLabel *>())
                text += QLatin1Char(' ') + label->text();
            mShown << text;
            if (QPushButton *no = panel->mCancelButton())
                no->click();
            else
                panel->close();
        });
        mPoll.start(100);
    }
    QString shown() const { return mShown.join(QLatin1Char('\n')); }

private:
    QTimer mPoll;
    QStringList mShown;
};

TEST_F(SchedulerPage, ADailyScheduleMadeOnThePageRunsAtItsTimeAndIsEditedAndRemoved)
{
    UnexpectedPanels panels;
    writeDaemonPreferences({{QStringLiteral("SchedulerTickSeconds"), 1}});
    addFile(QStringLiteral("notes.txt"), QByteArray(4096, 'n'));
    KVMainController controller;
    SchedulerView *page = openEmptyPage(controller);
    ASSERT_TRUE(page);
    SchedulerController *scheduler = controller.schedulerController();
    EXPECT_EQ(page->mBackupTypePopUpButton->count(), 4) << "a storage-service account has three backup kinds and the restore";
    EXPECT_TRUE(saveScreenshot(controller.mainWindow(), QStringLiteral("scheduler-empty")));

    // An address that is not one stops the save before the daemon is asked.
    page->emailNotificationButton->setChecked(true);
    page->emailIdsField->setText(QStringLiteral("someone at home"));
    page->SaveChangesButton->click();
    EXPECT_TRUE(page->mMessageLabel->text().contains(QLatin1String("valid e-mail"))) << qPrintable(page->mMessageLabel->text());
    EXPECT_TRUE(jobs().isEmpty());
    EXPECT_TRUE(saveScreenshot(controller.mainWindow(), QStringLiteral("scheduler-bad-address")));
    page->emailIdsField->setText(QStringLiteral("me@example.com ; boss@example.com"));

    // Every day, a little ahead of now.
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime time = QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch() + 15);
    page->scheduleTimeField->setTime(time.time());
    page->dailyScheduleJobButton->setChecked(true);
    for (QCheckBox *day : std::as_const(page->mDayMatrix))
        EXPECT_TRUE(day->isChecked()) << "a daily schedule starts with every day";
    ASSERT_TRUE(save(scheduler));
    EXPECT_EQ(page->emailIdsField->text(), QStringLiteral("me@example.com,boss@example.com"));
    ASSERT_EQ(jobs().size(), 1);
    const KavoraScheduleItem saved = jobs().first();
    EXPECT_EQ(saved.username(), kAccount + QStringLiteral(": ") + kProfile);
    EXPECT_EQ(saved.frequency(), KavoraScheduleItem::kDaily);
    EXPECT_EQ(saved.scheduleTime(), time);
    EXPECT_TRUE(saved.sendEmailNotification());
    // The notice choices the daemon reads when a job runs or was missed.
    const QVariantMap notices = PropertyList::readFile(SchedulerController::notificationDetailsPath(kAccount)).toMap();
    EXPECT_EQ(notices.value(QStringLiteral("emailEnableState")).toInt(), 1);
    EXPECT_EQ(notices.value(QStringLiteral("emailIDs")).toString(), QStringLiteral("me@example.com,boss@example.com"));
    EXPECT_EQ(notices.value(QStringLiteral("startMissedJobState")).toInt(), 1);
    EXPECT_EQ(notices.value(QStringLiteral("emailEnableStateOfLocal")).toInt(), 0) << "a new file starts with the defaults";
    EXPECT_EQ(page->mSchedulesTable->rowCount(), 1);
    EXPECT_EQ(page->mSchedulesTable->item(0, 0)->text(), QStringLiteral("Online Backup"));
    EXPECT_TRUE(page->mNextEventLabel->text().startsWith(KVDisplayFormat::date(time)))
        << qPrintable(page->mNextEventLabel->text());
    EXPECT_FALSE(scheduler->isDirtyWindow());
    EXPECT_TRUE(saveScreenshot(controller.mainWindow(), QStringLiteral("scheduler-daily-saved")));

    // The daemon's scheduler runs it and moves it on a day; the page follows.
    const QDateTime tomorrow = time.addDays(1);
    ASSERT_TRUE(spinUntil([&] {
        const auto list = jobs();
        return list.size() == 1 && list.first().scheduleTime() == tomorrow && list.first().status() == KavoraScheduleItem::kWaiting;
    }, 120000)) << qPrintable(trace("ScheduleTrace.log"));
    EXPECT_TRUE(trace("ScheduleTrace.log").contains(QLatin1String("Starting Schedule operation")));
    EXPECT_FALSE(QDir(storage() + QStringLiteral("/acc")).isEmpty()) << "the scheduled backup sent the files";
    const QString tomorrowsDate = KVDisplayFormat::date(tomorrow);
    ASSERT_TRUE(spinUntil([&] { return page->mNextEventLabel->text().startsWith(tomorrowsDate); }, 15000))
        << qPrintable(page->mNextEventLabel->text());

    // Weekdays only, Monday to Friday.
    page->mDayMatrix.at(0)->setChecked(false);
    page->mDayMatrix.at(6)->setChecked(false);
    EXPECT_TRUE(scheduler->isDirtyWindow());
    // And stopped at a cut-off, which the daemon keeps where its scheduler reads it.
    EXPECT_FALSE(page->cutoffTime->isEnabled());
    EXPECT_EQ(page->cutoffTime->time(), QTime(5, 0));
    page->enableCutoffForScheduleJobPreferenceButton->setChecked(true);
    page->cutoffTime->setTime(QTime(6, 30));
    ASSERT_TRUE(save(scheduler));
    ASSERT_EQ(jobs().size(), 1);
    EXPECT_EQ(jobs().first().frequency(), KavoraScheduleItem::kSelectedDays);
    EXPECT_EQ(jobs().first().selectedDaysForSchedule(), (QList<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(page->mSchedulesTable->item(0, 1)->text(), QStringLiteral("Monday,Tuesday,Wednesday,Thursday,Friday"));
    const QVariantMap cutoff = PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/acc/NotificationDetails.plist"))).toMap();
    EXPECT_TRUE(cutoff.value(QStringLiteral("EnableCutoffTimeKey")).toBool());
    EXPECT_EQ(cutoff.value(QStringLiteral("CutoffTimeKey")).toDateTime().toLocalTime().time(), QTime(6, 30));
    EXPECT_TRUE(page->cutoffTime->isEnabled()) << "the form shows the stored cut-off again";
    EXPECT_TRUE(saveScreenshot(controller.mainWindow(), QStringLiteral("scheduler-weekdays")));

    // A second kind is a schedule of its own.
    page->mBackupTypePopUpButton->setCurrentIndex(2);
    EXPECT_FALSE(page->dailyScheduleJobButton->isChecked()) << "no network-drive schedule yet";
    page->startImmediateJobButton->setChecked(true);
    page->startMissedJobButton->setChecked(false);
    page->emailNotificationButton->setChecked(true);
    page->emailIdsField->setText(QStringLiteral("ops@example.com"));
    page->notifyMe->setCurrentIndex(1);
    ASSERT_TRUE(save(scheduler));
    const QVariantMap drive = PropertyList::readFile(SchedulerController::notificationDetailsPath(kAccount)).toMap();
    EXPECT_EQ(drive.value(QStringLiteral("emailIDsOfNetworkDrive")).toString(), QStringLiteral("ops@example.com"));
    EXPECT_EQ(drive.value(QStringLiteral("notifyMeOfNetworkDrive")).toInt(), 1);
    EXPECT_EQ(drive.value(QStringLiteral("emailIDs")).toString(), QStringLiteral("me@example.com,boss@example.com"))
        << "the online choices stay";
    EXPECT_EQ(drive.value(QStringLiteral("startMissedJobState")).toInt(), 0);
    EXPECT_EQ(jobs().size(), 2);
    EXPECT_EQ(page->mSchedulesTable->rowCount(), 2);

    // Removing takes the kind shown, and only it.
    ASSERT_TRUE(spinUntil([&] { return page->mRemoveScheduleButton->isEnabled(); }, 20000));
    bool removed = false;
    QObject::connect(scheduler, &SchedulerController::saveFinished, [&](bool succeeded) { removed = succeeded; });
    page->mRemoveScheduleButton->click();
    ASSERT_TRUE(spinUntil([&] { return removed; }, 20000));
    EXPECT_EQ(page->mSchedulesTable->rowCount(), 1);
    ASSERT_EQ(jobs().size(), 1);
    EXPECT_EQ(jobs().first().backupType(), KavoraScheduleItem::kOnlineBackup);
    // Both boxes off and saved: the online schedule goes too.
    page->mBackupTypePopUpButton->setCurrentIndex(0);
    EXPECT_TRUE(page->dailyScheduleJobButton->isChecked());
    page->dailyScheduleJobButton->setChecked(false);
    ASSERT_TRUE(save(scheduler));
    EXPECT_TRUE(jobs().isEmpty());
    EXPECT_EQ(page->mSchedulesTable->rowCount(), 0);
    EXPECT_EQ(page->mNextEventLabel->text(), QStringLiteral("No Event"));
    EXPECT_TRUE(panels.shown().isEmpty()) << qPrintable(panels.shown()) << "\n" << qPrintable(trace("ScheduleTrace.log"));
}

} // namespace

namespace {

// The time zone of the test and of the programs it starts, put back when
// the test ends.
class LocalTimeZone
{
public:
    explicit LocalTimeZone(const char *zone) : mKept(qgetenv("TZ")), mWasSet(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        ::tzset();
    }
    ~LocalTimeZone()
    {
        if (mWasSet)
            qputenv("TZ", mKept);
        else
            qunsetenv("TZ");
        ::tzset();
    }

private:
    QByteArray mKept;
    bool mWasSet;
};

// The first day after today whose noon has another offset from UTC than
// the noon before it: the day of the next daylight-saving change.
QDate nextClockChange()
{
    for (QDate day = QDate::currentDate().addDays(1); day < QDate::currentDate().addYears(1); day = day.addDays(1))
        if (QDateTime(day, QTime(12, 0)).offsetFromUtc() != QDateTime(day.addDays(-1), QTime(12, 0)).offsetFromUtc())
            return day;
    return QDate();
}

} // namespace

// In a zone with daylight saving, a daily 10:00 schedule made on the page
// keeps 10:00 on the wall clock across the change: the daemon's scheduler
// (its clock moved to the eve of the change, then to the day after it)
// runs it at 10:00 on both days, and the page and the tab list's summary
// show the next 10:00, not 09:00 or 11:00.
TEST_F(SchedulerPage, ADailyScheduleKeepsItsWallClockTimeAcrossADaylightSavingChange)
{
    const LocalTimeZone berlin("Europe/Berlin");
    const QDate change = nextClockChange();
    ASSERT_TRUE(change.isValid()) << "Europe/Berlin has a change within a year";
    writeDaemonPreferences({{QStringLiteral("SchedulerTickSeconds"), 1}});
    addFile(QStringLiteral("notes.txt"), QByteArray(4096, 'n'));
    KVMainController controller;
    SchedulerView *page = openEmptyPage(controller);
    ASSERT_TRUE(page);
    page->scheduleTimeField->setTime(QTime(10, 0));
    page->dailyScheduleJobButton->setChecked(true);
    // A job the moved clock finds long past is carried to its next time,
    // not run at once.
    page->startMissedJobButton->setChecked(false);
    ASSERT_TRUE(save(controller.schedulerController()));
    ASSERT_EQ(jobs().size(), 1);

    const auto runs = [&] { return trace("ScheduleTrace.log").count(QLatin1String("Starting Schedule operation")); };
    const auto summary = [&] { return controller.tabViewController()->view()->mSchedulerMiniText->text(); };
    // The daemon's clock ten seconds before 10:00 of the day; the job then
    // runs and waits for 10:00 of the next day, which the page shows.
    const auto runOn = [&](const QDate &day, qsizetype run) {
        const QDateTime next(day.addDays(1), QTime(10, 0));
        writeDaemonPreferences({{QStringLiteral("SchedulerTickSeconds"), 1},
                                {QStringLiteral("SchedulerClockOffsetSeconds"),
                                 QDateTime::currentDateTime().secsTo(QDateTime(day, QTime(9, 59, 50)))}});
        ASSERT_TRUE(spinUntil([&] {
            const auto list = jobs();
            return list.size() == 1 && list.first().scheduleTime() == next && list.first().status() == KavoraScheduleItem::kWaiting;
        }, 120000)) << qPrintable(trace("ScheduleTrace.log").right(4000));
        EXPECT_EQ(runs(), run) << "one run on " << qPrintable(day.toString(Qt::ISODate));
        const QString shown = KVDisplayFormat::dateTime(next);
        EXPECT_TRUE(spinUntil([&] { return page->mNextEventLabel->text().startsWith(shown); }, 15000))
            << qPrintable(page->mNextEventLabel->text()) << " instead of " << qPrintable(shown);
        EXPECT_TRUE(spinUntil([&] { return summary() == page->mNextEventLabel->text(); }, 15000)) << qPrintable(summary());
    };
    runOn(change.addDays(-1), 1);
    // The next 10:00 is 23 or 25 hours after the last one.
    EXPECT_NE(QDateTime(change.addDays(-1), QTime(10, 0)).secsTo(jobs().first().scheduleTime()), 86400);
    EXPECT_TRUE(saveScreenshot(controller.mainWindow(), QStringLiteral("scheduler-daylight-saving-change")));
    runOn(change, 2);
}

namespace {

// Ticking "start immediately" makes the form a job that starts when saved;
// the daemon's scheduler runs it and the page offers to stop it. Unticking
// the box of the running job asks first and "No" keeps it; the stop button
// stops the operation through the daemon, which drops the one-time job.
TEST_F(SchedulerPage, RunNowStartsTheJobAtOnceAndTheStopButtonEndsIt)
{
    slowStorage();
    writeDaemonPreferences({{QStringLiteral("SchedulerTickSeconds"), 1}, {QStringLiteral("BandwidthThrottleKey"), 50}});
    QByteArray content(8 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char((i * 7919) >> 8);
    addFile(QStringLiteral("large.bin"), content);
    KVMainController controller;
    SchedulerView *page = openEmptyPage(controller);
    ASSERT_TRUE(page);
    SchedulerController *scheduler = controller.schedulerController();

    // A daily schedule far off; ticking the box turns it into a job of now.
    page->scheduleTimeField->setTime(QTime::currentTime().addSecs(-3600));
    page->dailyScheduleJobButton->setChecked(true);
    page->startImmediateJobButton->setChecked(true);
    EXPECT_FALSE(page->dailyScheduleJobButton->isChecked()) << "a job of now repeats on no day";
    for (QCheckBox *day : std::as_const(page->mDayMatrix))
        EXPECT_FALSE(day->isChecked());
    EXPECT_FALSE(page->scheduleTimeField->isEnabled()) << "the time is when it is saved";
    EXPECT_LE(std::abs(page->scheduleTimeField->time().secsTo(QTime::currentTime())), 5);
    EXPECT_TRUE(saveScreenshot(controller.mainWindow(), QStringLiteral("scheduler-run-now")));
    const QDateTime savedAt = QDateTime::currentDateTime();
    ASSERT_TRUE(save(scheduler));
    ASSERT_EQ(jobs().size(), 1);
    EXPECT_EQ(jobs().first().frequency(), KavoraScheduleItem::kImmediate);
    EXPECT_LE(std::abs(jobs().first().scheduleTime().secsTo(savedAt)), 5);

    // The scheduler starts it; the page follows within its refresh.
    ASSERT_TRUE(spinUntil([&] { return !page->mStopScheduleButton->isHidden(); }, 60000))
        << qPrintable(trace("ScheduleTrace.log"));
    ASSERT_TRUE(spinUntil([&] { return hasJobRecord(); }, 30000));
    EXPECT_EQ(page->mNextEventLabel->text(), QStringLiteral("Scheduled backup is in progress..."));
    // The tab list's summary says so too, naming the account.
    const TabView *tabs = controller.tabViewController()->view();
    EXPECT_EQ(tabs->mSchedulerMiniHeadingText->text(), QStringLiteral("Scheduled backup is in progress..."));
    EXPECT_EQ(tabs->mSchedulerMiniHeadingText->toolTip(), QStringLiteral("Scheduled backup is in progress for the account 'acc'."));
    EXPECT_TRUE(saveScreenshot(controller.mainWindow(), QStringLiteral("scheduler-running")));
    // A click on the summary asks the monitor for the job's progress window.
    int progressAsked = 0;
    const int observer = DistributedNotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("ShowSchedulerProgress"), [&](const QString &, const QString &, const QVariantMap &) { ++progressAsked; });
    ASSERT_NE(observer, 0);
    tabs->mSchedulerScreenShowButton->click();
    EXPECT_TRUE(spinUntil([&] { return progressAsked == 1; }, 10000)) << progressAsked;
    DistributedNotificationCenter::defaultCenter()->removeObserver(observer);

    // Unticking the box of the running job asks; "No" leaves it running.
    QString question;
    {
        QuestionAnswer no(false, &question);
        page->startImmediateJobButton->setChecked(false);
    }
    EXPECT_TRUE(question.endsWith(QLatin1String("Scheduled job is in progress. Would you like to stop it and delete the job?")))
        << qPrintable(question);
    EXPECT_TRUE(page->startImmediateJobButton->isChecked()) << "the form shows the stored job again";
    EXPECT_FALSE(scheduler->isDirtyWindow());
    EXPECT_TRUE(hasJobRecord());

    // The stop button asks, then the daemon stops the operation and the
    // scheduler drops the job.
    question.clear();
    {
        QuestionAnswer yes(true, &question);
        page->mStopScheduleButton->click();
    }
    EXPECT_TRUE(question.endsWith(QLatin1String("Are you sure you wish to stop the scheduled job operation?"))) << qPrintable(question);
    ASSERT_TRUE(spinUntil([&] { return operationsLeft() && jobs().isEmpty(); }, 60000))
        << qPrintable(trace("ScheduleTrace.log"));
    EXPECT_TRUE(trace("InteractiveTrace.log").contains(QLatin1String("Perform action: Stop for operation")))
        << qPrintable(trace("InteractiveTrace.log"));
    EXPECT_LT(QFileInfo(storedCopy(QStringLiteral("large.bin"))).size(), content.size()) << "the backup did not finish";
    ASSERT_TRUE(spinUntil([&] { return page->mStopScheduleButton->isHidden(); }, 15000));
    EXPECT_EQ(page->mNextEventLabel->text(), QStringLiteral("No Event"));
}

} // namespace

namespace {

// The account's first sign-in on this computer gives it a daily online
// backup at an evening minute, kept by the daemon and shown on the page.
TEST_F(SchedulerPage, AFirstSignInGetsADailyEveningSchedule)
{
    appSettings.insert(QStringLiteral("ProposeDefaultSchedule"), true);
    writeAppSettings(home(), service.port(), service.caCertificate(), appSettings);
    startDaemon();
    KVMainController controller;
    ASSERT_TRUE(signInThroughTheForm(controller));
    ASSERT_TRUE(spinUntil([&] { return jobs().size() == 1; }, 30000)) << qPrintable(trace("DaemonTrace.log"));
    const KavoraScheduleItem job = jobs().first();
    EXPECT_EQ(job.username(), kAccount + QStringLiteral(": ") + kProfile);
    EXPECT_EQ(job.scheduleType(), KavoraScheduleItem::kBackupJob);
    EXPECT_EQ(job.backupType(), KavoraScheduleItem::kOnlineBackup);
    EXPECT_EQ(job.frequency(), KavoraScheduleItem::kDaily);
    EXPECT_TRUE(job.shouldStartMissedScheduleBackup());
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_GT(job.scheduleTime(), now.addSecs(-60));
    EXPECT_TRUE(job.scheduleTime().time().hour() >= 18 || job.scheduleTime() <= now.addSecs(3 * 3600))
        << qPrintable(job.scheduleTime().toString(Qt::ISODate));

    // The tab list's summary shows it from the backup page, and opens the
    // scheduler page.
    const TabView *tabs = controller.tabViewController()->view();
    const QString when = KVDisplayFormat::dateTime(job.scheduleTime());
    ASSERT_TRUE(spinUntil([&] { return tabs->mSchedulerMiniText->text() == when; }, 15000))
        << qPrintable(tabs->mSchedulerMiniText->text());
    EXPECT_EQ(tabs->mSchedulerMiniHeadingText->text(), QStringLiteral("Next Scheduled Event"));
    EXPECT_TRUE(saveScreenshot(controller.mainWindow(), QStringLiteral("scheduler-summary")));
    tabs->mSchedulerScreenShowButton->click();
    SchedulerView *page = controller.schedulerController()->view();
    EXPECT_EQ(controller.tabViewController()->currentPage(), page);
    ASSERT_TRUE(spinUntil([&] { return page->mSchedulesTable->rowCount() == 1; }, 15000));
    EXPECT_TRUE(page->dailyScheduleJobButton->isChecked());
    EXPECT_EQ(page->scheduleTimeField->time(), job.scheduleTime().time());
    EXPECT_TRUE(page->mMessageLabel->text().isEmpty()) << "the user saved nothing: " << qPrintable(page->mMessageLabel->text());
    EXPECT_TRUE(saveScreenshot(controller.mainWindow(), QStringLiteral("scheduler-default")));
}

} // namespace

namespace {

// Every scheduled job of the computer switched off: the tab list's summary
// says so, and a click on it offers to switch them on again, which the
// daemon does for root (the test's user) and the summary follows.
TEST_F(SchedulerPage, AllScheduledJobsSwitchedOffAreSwitchedOnFromTheSummary)
{
    const QString status = root.filePath(QStringLiteral("var/lib/kavora/SchedulerStatus.txt"));
    root.writeFile(QStringLiteral("var/lib/kavora/SchedulerStatus.txt"), "0");
    KVMainController controller;
    ASSERT_TRUE(openEmptyPage(controller));
    KVTabViewController *tabs = controller.tabViewController();
    TabView *view = tabs->view();
    ASSERT_TRUE(spinUntil([&] { return view->mSchedulerMiniText->text() == QLatin1String("Backup status : Disabled"); }, 15000))
        << qPrintable(view->mSchedulerMiniText->text());
    EXPECT_FALSE(tabs->isEnableScheduledJobsButtonVisible());

    // A second click closes it; a third opens it again.
    view->mSchedulerScreenShowButton->click();
    EXPECT_TRUE(tabs->isEnableScheduledJobsButtonVisible());
    view->mSchedulerScreenShowButton->click();
    EXPECT_FALSE(tabs->isEnableScheduledJobsButtonVisible());
    view->mSchedulerScreenShowButton->click();
    ASSERT_TRUE(tabs->isEnableScheduledJobsButtonVisible());
    EXPECT_EQ(tabs->currentPage(), controller.schedulerController()->view());
    // Opened in the side bar, it covers nothing of the page, and every row
    // of the list above it stays whole.
    controller.mainWindow()->grab();
    QCoreApplication::processEvents();
    const QWidget *popover = view->mEnableAllScheduledJobsPopover;
    const QRect popoverInView(popover->mapTo(view, QPoint(0, 0)), popover->size());
    const QRect pageInView(view->mTabView->mapTo(view, QPoint(0, 0)), view->mTabView->size());
    EXPECT_FALSE(popoverInView.intersects(pageInView));
    QListWidget *list = view->mTableView;
    for (int row = 0; row < list->count(); ++row)
        EXPECT_TRUE(list->viewport()->rect().contains(list->visualItemRect(list->item(row))))
            << qPrintable(list->item(row)->text()) << " is cut";
    EXPECT_TRUE(saveScreenshot(controller.mainWindow(), QStringLiteral("scheduler-enable-all")));

    // A press elsewhere, on the quota line or on the page, closes it and
    // switches nothing on; a press inside it keeps it open.
    const auto press = [](QWidget *widget) {
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(4, 4), widget->mapToGlobal(QPointF(4, 4)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    };
    press(view->mEnableAllScheduledJobsPopover);
    EXPECT_TRUE(tabs->isEnableScheduledJobsButtonVisible());
    for (QWidget *elsewhere : {static_cast<QWidget *>(view->mQuotaLable), view->mTabView->currentWidget()}) {
        press(elsewhere);
        EXPECT_FALSE(tabs->isEnableScheduledJobsButtonVisible()) << qPrintable(elsewhere->objectName());
        EXPECT_EQ(readAll(status), "0");
        view->mSchedulerScreenShowButton->click();
        ASSERT_TRUE(tabs->isEnableScheduledJobsButtonVisible());
    }

    view->showEnableAllScheduledJobsButton->click();
    ASSERT_TRUE(spinUntil([&] { return !tabs->isEnableScheduledJobsButtonVisible(); }, 15000))
        << qPrintable(view->mEnableAllScheduledJobsMessage->text());
    EXPECT_EQ(readAll(status), "1");
    EXPECT_TRUE(spinUntil([&] { return view->mSchedulerMiniText->text() == QLatin1String("No Event"); }, 15000))
        << qPrintable(view->mSchedulerMiniText->text());
}

// The account's first sign-in on this computer points at the side bar's
// Scheduler row a second later. The page's visual help takes its place,
// and a click anywhere ends it.
TEST_F(SchedulerPage, AFirstSignInPointsAtTheSchedulerRowUntilTheNextClick)
{
    startDaemon();
    KVMainController controller;
    ASSERT_TRUE(signInThroughTheForm(controller));
    KVTabViewController *tabs = controller.tabViewController();
    TabView *view = tabs->view();
    ASSERT_TRUE(spinUntil([&] { return tabs->isShowingScheduleGuide(); }, 10000));
    // The monitor points at its status item once after this sign-in.
    EXPECT_TRUE(QFile::exists(home() + QStringLiteral("/.local/share/kavora/InstallForTrayInfo")));
    // Drawing the window lays its side bar out anew; the guide follows the row.
    controller.mainWindow()->grab();
    QCoreApplication::processEvents();
    QListWidget *list = view->mTableView;
    const QRect row = list->visualItemRect(list->item(int(tabs->rowTitles().indexOf(QStringLiteral("Scheduler")))));
    const QRect rowInView(list->viewport()->mapTo(view, row.topLeft()), row.size());
    const QRect guide = view->mImgView1->geometry();
    EXPECT_GE(guide.left(), list->mapTo(view, QPoint(list->width(), 0)).x()) << "beside the list, not over it";
    EXPECT_TRUE(rowInView.top() <= guide.center().y() && guide.center().y() <= rowInView.bottom())
        << "row " << rowInView.top() << "-" << rowInView.bottom() << ", guide's middle " << guide.center().y();
    EXPECT_TRUE(view->rect().contains(guide));
    EXPECT_TRUE(saveScreenshot(controller.mainWindow(), QStringLiteral("scheduler-side-bar-guide")));

    view->visualHelpButton->click();
    EXPECT_TRUE(tabs->isDisplayingVisualHelp());
    EXPECT_FALSE(tabs->isShowingScheduleGuide());
    view->visualHelpButton->click();

    tabs->displayScheduleGuide(false);
    ASSERT_TRUE(tabs->isShowingScheduleGuide());
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(4, 4), view->mAccountLabel->mapToGlobal(QPointF(4, 4)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->mAccountLabel, &press);
    EXPECT_TRUE(spinUntil([&] { return !tabs->isShowingScheduleGuide(); }, 5000));
}

} // namespace

namespace {

// The restore schedule: the page refuses one while there is nothing to
// restore or nowhere to put it; saved, the daemon's scheduler restores the
// files of the last restore into the chosen folder at its time and moves
// the job on a day; removing it leaves the backup schedules alone.
TEST_F(SchedulerPage, ARestoreScheduleRestoresTheLastRestoreSetAtItsTime)
{
    const QString report = addFile(QStringLiteral("Docs/report.txt"), "the words of the report");
    writeDaemonPreferences({{QStringLiteral("SchedulerTickSeconds"), 1}});
    signIn();
    startDaemon();
    ASSERT_EQ(backUp(), 0);
    const QString base = storage() + QStringLiteral("/acc/home");
    const QString copy = stored(QStringLiteral("/Docs/report.txt"));
    ASSERT_FALSE(copy.isEmpty());
    const QString into = home() + QStringLiteral("/Restored");
    QDir().mkpath(into);
    giveTree(home());

    KVMainController controller;
    SchedulerView *page = openPage(controller);
    ASSERT_TRUE(page);
    SchedulerController *scheduler = controller.schedulerController();
    page->mBackupTypePopUpButton->setCurrentIndex(page->mBackupTypePopUpButton->findData(SchedulerView::kRestoreTag));
    ASSERT_TRUE(scheduler->isRestoreTab());
    EXPECT_EQ(page->mScheduleTypeTextField->text(), QStringLiteral("Schedule restore"));
    EXPECT_EQ(page->startImmediateJobButton->text(), QStringLiteral("Start the Restore immediately"));
    EXPECT_EQ(page->notifyMe->itemText(0), QStringLiteral("after every restore"));
    EXPECT_TRUE(page->enableCutoffForScheduleJobPreferenceButton->isHidden()) << "a restore is never cut off";
    EXPECT_FALSE(page->mRestoreDestinationField->isHidden());

    const QDateTime time = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + 20);
    page->scheduleTimeField->setTime(time.time());
    page->dailyScheduleJobButton->setChecked(true);
    // The folder comes from the restore page's panel, starting at the
    // field's folder; it is kept when the schedule is saved.
    QString panelStart;
    controller.remoteViewController()->setFolderChooser([&](const QString &start) {
        panelStart = start;
        return into;
    });
    page->mRestoreDestinationField->setText(home());
    page->mChooseRestoreDestinationButton->click();
    EXPECT_EQ(panelStart, home());
    EXPECT_EQ(page->mRestoreDestinationField->text(), into);
    // Nothing restored yet: nothing to schedule.
    page->SaveChangesButton->click();
    EXPECT_TRUE(page->mMessageLabel->text().contains(QLatin1String("Restore page"))) << qPrintable(page->mMessageLabel->text());
    EXPECT_TRUE(jobs().isEmpty());

    // The files of a restore, as the restore page leaves them.
    writePlist(QStringLiteral("home/alice/.local/share/kavora/acc/RestoreSetSize.plist"),
               QVariantList{QVariantMap{{QStringLiteral("FileName"), copy.mid(base.size())},
                                        {QStringLiteral("FileType"), QStringLiteral("File")},
                                        {QStringLiteral("fileSize"), QFileInfo(report).size()}}});
    giveTree(home() + QStringLiteral("/.local"));
    // A folder that is not there is no place to restore into.
    page->mRestoreDestinationField->setText(home() + QStringLiteral("/Nowhere"));
    page->SaveChangesButton->click();
    EXPECT_TRUE(page->mMessageLabel->text().contains(QLatin1String("Choose a folder"))) << qPrintable(page->mMessageLabel->text());
    EXPECT_TRUE(jobs().isEmpty());

    page->mRestoreDestinationField->setText(into);
    page->scheduleTimeField->setTime(time.time());
    ASSERT_TRUE(save(scheduler));
    ASSERT_EQ(jobs().size(), 1);
    const KavoraScheduleItem saved = jobs().first();
    EXPECT_EQ(saved.scheduleType(), KavoraScheduleItem::kRestoreJob);
    EXPECT_EQ(saved.backupType(), KavoraScheduleItem::kNoBackup);
    EXPECT_EQ(saved.frequency(), KavoraScheduleItem::kDaily);
    EXPECT_EQ(readAll(KVRestoreDestination::filePath(kAccount)), into.toUtf8());
    EXPECT_EQ(page->mSchedulesTable->item(0, 0)->text(), QStringLiteral("Restore"));
    EXPECT_TRUE(saveScreenshot(controller.mainWindow(), QStringLiteral("scheduler-restore")));

    // The daemon's scheduler restores the file at its time and moves the job on.
    ASSERT_TRUE(spinUntil([&] { return readAll(into + QStringLiteral("/report.txt")) == "the words of the report"; }, 120000))
        << qPrintable(trace("ScheduleTrace.log"));
    ASSERT_TRUE(spinUntil([&] {
        const auto list = jobs();
        return list.size() == 1 && list.first().scheduleTime() == time.addDays(1) && list.first().status() == KavoraScheduleItem::kWaiting;
    }, 60000)) << qPrintable(trace("ScheduleTrace.log"));

    // Switching kinds keeps each form apart; removing takes the restore only.
    page->mBackupTypePopUpButton->setCurrentIndex(0);
    EXPECT_FALSE(page->dailyScheduleJobButton->isChecked()) << "no online schedule";
    EXPECT_FALSE(page->enableCutoffForScheduleJobPreferenceButton->isHidden());
    EXPECT_TRUE(page->mRestoreDestinationField->isHidden());
    page->mBackupTypePopUpButton->setCurrentIndex(page->mBackupTypePopUpButton->findData(SchedulerView::kRestoreTag));
    EXPECT_TRUE(page->dailyScheduleJobButton->isChecked());
    EXPECT_EQ(page->mRestoreDestinationField->text(), into);
    bool removed = false;
    QObject::connect(scheduler, &SchedulerController::saveFinished, [&](bool succeeded) { removed = succeeded; });
    ASSERT_TRUE(spinUntil([&] { return page->mRemoveScheduleButton->isEnabled(); }, 5000));
    page->mRemoveScheduleButton->click();
    ASSERT_TRUE(spinUntil([&] { return removed; }, 20000));
    EXPECT_TRUE(jobs().isEmpty());
}

} // namespace
