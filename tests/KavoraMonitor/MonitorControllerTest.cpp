// The monitor's controller: what the daemon's and the sync engine's
// messages do to the status item, and what the menu sends back.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "Platform/DistributedNotificationCenter.h"
#include "tests/Kavora/Support/FakeDaemon.h"
#include "KavoraMonitor/DaemonLink/KVMonitorDaemonLink.h"
#include "KavoraMonitor/StatusItem/KVMonitorIcons.h"
#include "KavoraMonitor/Shell/KavoraMonitorController.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "KavoraMonitor/Scheduler/KVScheduleSettingsPanel.h"
#include "KavoraMonitor/Shell/KVStatusPopup.h"
#include "KavoraMonitor/Shell/KVTrayPopOverController.h"
#include "KavoraMonitor/Shell/KVPromotionWindow.h"
#include "KavoraMonitor/PushNote/DisplayController_PushNote.h"
#include "KavoraMonitor/PushNote/DisplayWindow_PushNote.h"
#include "KavoraMonitor/SyncLink/KVMonitorSyncLink.h"
#include "CommonSources/MessageSending/MessageSendingDelegate.h"
#include "CommonSources/MessageSending/MessageSendingModule.h"
#include "KavoraMonitor/Shell/KVMonitorTrace.h"
#include "KavoraMonitor/Shell/KVMonitorNotices.h"
#include "KavoraMonitor/StatusItem/MenuIconAnimation.h"
#include "tests/Kavora/Support/OpenedUrls.h"
#include "Platform/PropertyList.h"
#include "tests/Support/QtPrinters.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "tests/Support/SpinUntil.h"
#include "CommonSources/Utility/KVStringExtensions.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMenu>
#include <QMessageBox>
#include <QMutex>
#include <QProgressBar>
#include <QPushButton>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QLabel>
#include <QScreen>
#include <QTableWidget>
#include <QToolTip>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Saves the widget at its own size as <build>/screenshots/<name>.png.
void saveMonitorScreenshot(QWidget *widget, const QString &name)
{
    // A widget that has not been shown has no style or layout applied yet, so both are forced
    // before grab() draws it off screen. The save is an EXPECT, so a folder that cannot be written
    // marks the test failed but lets its other checks run.
    widget->ensurePolished();
    widget->adjustSize();
    const QString folder = builtProgram(QStringLiteral("screenshots"));
    QDir().mkpath(folder);
    EXPECT_TRUE(widget->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")))) << qPrintable(name);
}

// Plays everything around one controller: a home and a root folder of its own, a daemon that
// records the frames it gets, and the account "acc" signed in for the desktop user "alice". A test
// writes the files it needs, calls start(), then hands messages straight to the controller and
// looks at the tool tip, the icon, the menu items, the files or the daemon's frames.
class MonitorController : public ::testing::Test
{
protected:
    // Writes what has to be there before a controller starts: the two folders and the sign-in of
    // "acc". Tests that need another sign-in, or none, overwrite or remove the details file before
    // they start the controller.
    void SetUp() override
    {
        QDir().mkpath(home() + QStringLiteral("/.local/share/kavora"));
        QDir().mkpath(env.root.filePath(QStringLiteral("var/lib/kavora/acc")));
        ASSERT_TRUE(PropertyList::writeFile(home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist"),
                                            QVariantMap{{QStringLiteral("KavoraUsername"), QStringLiteral("acc")}}));
        // The daemon listens before any controller exists, so the ping that start() waits for has
        // someone to reach.
        ASSERT_TRUE(daemon.listen());
    }

    QString home() const { return env.home(); }

    // Starts the controller and waits for its ping to the daemon.
    void start(bool syncOn = false)
    {
        // Sync is switched per account in this file. It has to be written before the controller
        // starts; without syncOn no file is written, and the account starts with sync off.
        if (syncOn)
            ASSERT_TRUE(PropertyList::writeFile(home() + QStringLiteral("/.local/share/kavora/SyncState.plist"),
                                                QVariantMap{{QStringLiteral("acc"), true}}));
        // The assignment destroys a controller left from an earlier start(), but only after the
        // new one has been constructed. Tests where the two must not overlap, or where the old one
        // has to leave its state on disk first, call reset() themselves.
        controller = std::make_unique<KavoraMonitorController>(
            KavoraMonitorController::Environment{home(), QStringLiteral("alice"), QStringLiteral("m1"), false, false});
        controller->start();
        // Both waits are needed before a test goes on: the ping shows that the link to the daemon
        // stands, so frames sent later arrive, and the icon name is empty until the first state
        // has been applied.
        ASSERT_TRUE(spinUntil([&] { return daemon.types().contains(QStringLiteral("PingFromMonitor")); }));
        ASSERT_TRUE(spinUntil([&] { return !controller->iconName().isEmpty(); }));
    }

    // A storage-service account signed in; its web-access item.
    QAction *startStovaAccount()
    {
        // Replaces the details SetUp wrote, with the account's kind added. The check is an EXPECT
        // because ASSERT cannot be used in a function that returns a value; the callers that use
        // the item check it for null instead.
        EXPECT_TRUE(PropertyList::writeFile(home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist"),
                                            QVariantMap{{QStringLiteral("KavoraUsername"), QStringLiteral("acc")}, {QStringLiteral("isStova"), true}}));
        start();
        return controller ? controller->itemWithTag(KavoraMonitorController::kTagWebManagement) : nullptr;
    }

    // A progress report as the daemon words it. The tests use progress type 0 for a start, 1 for
    // figures, 4 for paused, 5 for resumed and 6 for the end, where a completion status of 1 is a
    // failure. Operation type 0 is a backup; the restore test puts 2 over it.
    QVariantMap report(int progressType, const QVariantMap &data = {}, const QString &user = QStringLiteral("acc")) const
    {
        return {{QStringLiteral("type"), QStringLiteral("operationProgress")},
                {QStringLiteral("userName"), user},
                {QStringLiteral("operationType"), 0},
                {QStringLiteral("progressType"), progressType},
                {QStringLiteral("operationData"), data}};
    }

    // Looks from the newest frame back, so it answers with the last order sent. With none sent the
    // map is empty and its action type reads as 0, which is none of the orders the tests wait for:
    // 1 pauses, 2 resumes, 3 stops.
    QVariantMap lastCoreOperation() const
    {
        const QList<QVariantMap> frames = daemon.frames();
        for (auto it = frames.crbegin(); it != frames.crend(); ++it) {
            if (it->value(QStringLiteral("type")) == QLatin1String("clientCoreOperation"))
                return it->value(QStringLiteral("data")).toMap();
        }
        return {};
    }

    // The daemon's scheduler runs the account's job: it marks it running in
    // the schedule archive before it starts it.
    void markScheduledJobRunning() const
    {
        // The record has to carry the account, the profile and the running status together.
        // write() is handed a list with this one job, so the archive holds nothing else, and a
        // test calls this before its first report so that the texts say "scheduled".
        KavoraScheduleItem job;
        job.setFrequency(KavoraScheduleItem::kDaily);
        job.setScheduleTime(QDateTime::currentDateTime());
        job.setUsername(QStringLiteral("acc: alice"));
        job.setKavoraUserName(QStringLiteral("acc"));
        job.setProfileName(QStringLiteral("alice"));
        job.setStatus(KavoraScheduleItem::kInProgress);
        ASSERT_TRUE(KavoraScheduleArchive::write(env.root.filePath(QStringLiteral("var/lib/kavora/SchedulerSettings.plist")), {job}));
    }

    // The start type 1 does not prove a job of the schedule: a Backup Now reports with it as well,
    // as the test of backups started by hand shows. What tells them apart is the record that
    // markScheduledJobRunning() writes.
    QVariantMap scheduledReport(int progressType, const QVariantMap &data = {}) const
    {
        QVariantMap message = report(progressType, data);
        message.insert(QStringLiteral("operationStartType"), 1);
        return message;
    }

    // The icon may change a little after the call that asks for it, so the name is waited for, up
    // to five seconds, and not compared at once.
    bool iconIs(const char *name) const
    {
        return spinUntil([&] { return controller->iconName() == QLatin1String(name); }, 5000);
    }

    // Members are destroyed in reverse order, so the controller goes first, then the daemon it
    // talks to, and the folders they both use last.
    AppTestEnvironment env;
    FakeDaemon daemon{env.root.filePath(QStringLiteral("run/kavora/DaemonPort.plist"))};
    std::unique_ptr<KavoraMonitorController> controller;
};

} // namespace

TEST_F(MonitorController, AScheduledJobIsFollowedFromStartThroughPauseToItsOutcome)
{
    start();
    EXPECT_EQ(controller->toolTip(), QStringLiteral("Kavora"));
    EXPECT_EQ(controller->iconName(), QStringLiteral("kavora-monitor"));
    // Must come before the first report: the controller tells a scheduled job from a backup
    // started by hand by this record, and without it the tool tip would not say "Scheduled".
    markScheduledJobRunning();
    controller->didReceiveIPCMessageOperationForProgress(scheduledReport(0));
    EXPECT_EQ(controller->toolTip(), QStringLiteral("Scheduled Backup is in progress."));
    // Another account's job is not this monitor's.
    controller->didReceiveIPCMessageOperationForProgress(
        report(1, {{QStringLiteral("progressData"), QVariantMap{{QStringLiteral("percentage"), 90}}}}, QStringLiteral("bob")));
    EXPECT_EQ(controller->toolTip(), QStringLiteral("Scheduled Backup is in progress."));
    // Opening the menu keeps following the job started from it.
    emit controller->ibMenu()->aboutToShow();
    // The menu has just been opened, which refreshes the items; the job is still the followed one,
    // so it can be paused.
    EXPECT_TRUE(controller->itemWithTag(KavoraMonitorController::kTagPauseScheduledJob)->isEnabled());
    controller->didReceiveIPCMessageOperationForProgress(
        scheduledReport(1, {{QStringLiteral("progressData"), QVariantMap{{QStringLiteral("percentage"), 41.6}}}}));
    EXPECT_EQ(controller->toolTip(), QStringLiteral("Scheduled Backup is in progress. 42 %"));

    // The same item and the same call do both. The first call pauses and sends action 1, the
    // second resumes and sends action 2, and the item's text changes with the state. The frames
    // are waited for because they travel over the link, while the tool tip changes with the call
    // itself.
    QAction *pause = controller->itemWithTag(KavoraMonitorController::kTagPauseScheduledJob);
    controller->pauseResume(pause);
    ASSERT_TRUE(spinUntil([&] { return lastCoreOperation().value(QStringLiteral("actionType")).toInt() == 1; }));
    // The order carries the start type of the job it is meant for, here 1, as in the reports.
    EXPECT_EQ(lastCoreOperation().value(QStringLiteral("operationStartType")).toInt(), 1);
    EXPECT_TRUE(iconIs("kavora-monitor-paused"));
    EXPECT_EQ(controller->toolTip(), QStringLiteral("Your scheduled job is paused."));
    EXPECT_EQ(pause->text(), QStringLiteral("Resume the scheduled job"));
    // The daemon's own pause report changes nothing more.
    controller->didReceiveIPCMessage({QStringLiteral("SetPauseState"), QStringLiteral("")});
    EXPECT_TRUE(controller->isSchedulePaused());

    controller->pauseResume(pause);
    ASSERT_TRUE(spinUntil([&] { return lastCoreOperation().value(QStringLiteral("actionType")).toInt() == 2; }));
    EXPECT_TRUE(iconIs("kavora-monitor"));
    // The 41.6 percent reported before the pause, rounded to 42, come back with the resume; no new
    // report is needed for the text.
    EXPECT_EQ(controller->toolTip(), QStringLiteral("Scheduled Backup is in progress. 42 %"));

    // Connected this late on purpose: the list then holds what the end of the job brings and
    // nothing from the pause before it.
    QList<bool> attention;
    QObject::connect(controller.get(), &KavoraMonitorController::attentionChanged,
                     [&](bool needsAttention) { attention.append(needsAttention); });
    // Completion status 1 ends the job as failed. The failure stays readable through
    // lastJobFailed() and the tool tip, although nothing is running any more.
    controller->didReceiveIPCMessageOperationForProgress(scheduledReport(6, {{QStringLiteral("completionStatus"), 1}}));
    EXPECT_EQ(controller->toolTip(), QStringLiteral("The last scheduled backup failed."));
    EXPECT_TRUE(controller->lastJobFailed());
    ASSERT_FALSE(attention.isEmpty());
    EXPECT_TRUE(attention.last());
    EXPECT_FALSE(controller->scheduleBackupRunning());
}

TEST_F(MonitorController, OnlyThePauseItemPausesAndTheDaemonsMessagesAreHandledByName)
{
    start();
    // Has the very text of the pause item but is not the controller's own action. The item is
    // known by its identity, not by its text, which also changes with state and language.
    QAction other(QStringLiteral("Pause the scheduled job"));
    controller->pauseResume(&other);
    controller->didReceiveIPCMessage({QStringLiteral("Progress"), QStringLiteral("")});
    controller->didReceiveIPCMessage(
        {QStringLiteral("SetToolTip"), QVariantMap{{QStringLiteral("message"), QStringLiteral("Backup is in progress.")}}});
    EXPECT_EQ(controller->toolTip(), QStringLiteral("Backup is in progress."));
    // Neither the foreign action nor the two messages made the monitor send an order.
    EXPECT_TRUE(lastCoreOperation().isEmpty());
    // Here the daemon tells of the pause, with no click before it. State and icon must follow the
    // message alone, and the resume message must undo both.
    controller->didReceiveIPCMessage({QStringLiteral("SetPauseState"), QStringLiteral("")});
    EXPECT_TRUE(controller->isSchedulePaused());
    EXPECT_TRUE(iconIs("kavora-monitor-paused"));
    controller->didReceiveIPCMessage({QStringLiteral("SetResumeState"), QStringLiteral("")});
    EXPECT_FALSE(controller->isSchedulePaused());
    EXPECT_TRUE(iconIs("kavora-monitor"));
    // A device deleted from the account empties the tool tip.
    controller->didReceiveIPCMessage({QStringLiteral("ShowDesktopNotification"),
                                      QVariantMap{{QStringLiteral("ErrorMessage"),
                                                   QStringLiteral("Device deleted from account by the administrator")}}});
    EXPECT_EQ(controller->toolTip(), QString());
}

// The dashboard's install order, which the daemon hands on, starts the
// update check (whose package the daemon installs only when signed and
// newer); the dashboard's other notices do not.
TEST_F(MonitorController, TheDashboardsInstallOrderStartsTheUpdateCheck)
{
    start();
    // The update check is seen through the trace file, by counting the line written when a check
    // starts. A trace that cannot be opened, such as one not yet written, counts as 0.
    const auto checks = [] {
        QFile trace(KVMonitorTrace::path());
        return trace.open(QIODevice::ReadOnly) ? int(trace.readAll().count("Start of checkforupdatewithscript")) : 0;
    };
    // Taken after start(), so checks traced earlier do not matter and the test looks at the
    // difference alone.
    const int before = checks();
    controller->didReceiveIPCMessage({QStringLiteral("RemoteManage"), QVariantMap{{QStringLiteral("ChannelType"), QStringLiteral("StartStop")}}});
    EXPECT_EQ(checks(), before);
    controller->didReceiveIPCMessage({QStringLiteral("RemoteManage"), QVariantMap{{QStringLiteral("ChannelType"), QStringLiteral("remoteInstall")},
                                                                                 {QStringLiteral("opType"), QStringLiteral("remoteInstall")}}});
    // Exactly one more, although the order names the install twice, as channel type and as
    // operation type. The trace is read right after the call, so the check has to be started
    // within it.
    EXPECT_EQ(checks(), before + 1);
}

// The dashboard's web-access switch, handed on by the daemon, is followed
// by the item, the keep-alive marker and the user's choice; its update
// order is told to the user.
TEST_F(MonitorController, TheDashboardsWebAccessSwitchAndUpdateOrderReachTheMenu)
{
    const QString folder = home() + QStringLiteral("/.local/share/kavora/");
    QAction *item = startStovaAccount();
    ASSERT_NE(item, nullptr);
    // The stored choice is a text, "1" for on and "0" for off. An account without an entry gives
    // an empty text, which matches neither.
    const auto choice = [&] { return PropertyList::readFile(folder + QStringLiteral("WebManagement.plist")).toMap().value(QStringLiteral("acc")).toString(); };
    const auto order = [&](const QVariantMap &data) { controller->didReceiveIPCMessage({QStringLiteral("RemoteManage"), data}); };
    // The marker has to be there to begin with, or its absence after the switch would prove
    // nothing.
    ASSERT_TRUE(QFile::exists(folder + QStringLiteral("KeepAlive")));

    // With "disable" true the item offers the opposite, "Enable Web Access", the marker goes and
    // the choice turns to "0". The order back leaves out "block", so "disable" alone decides
    // there.
    order({{QStringLiteral("ChannelType"), QStringLiteral("StartStop")}, {QStringLiteral("disable"), true}, {QStringLiteral("block"), false}});
    EXPECT_EQ(item->text(), QStringLiteral("Enable Web Access"));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("KeepAlive")));
    EXPECT_EQ(choice(), QStringLiteral("0"));
    order({{QStringLiteral("ChannelType"), QStringLiteral("StartStop")}, {QStringLiteral("disable"), false}});
    EXPECT_EQ(item->text(), QStringLiteral("Disable Web Access"));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("KeepAlive")));
    EXPECT_EQ(choice(), QStringLiteral("1"));

    // Collected from here on, so that notices of the start or of the two switches cannot be among
    // them.
    QStringList notices;
    QObject::connect(controller.get(), &KavoraMonitorController::noticeRequested,
                     [&](const QString &, const QString &text, const QString &) { notices << text; });
    order({{QStringLiteral("ChannelType"), QStringLiteral("updateprogress")}, {QStringLiteral("opType"), QStringLiteral("updateprogress")}});
    EXPECT_EQ(notices, QStringList{QStringLiteral("Kavora is updating")});
    EXPECT_TRUE(controller->toolTip().startsWith(QStringLiteral("Kavora is updating"))) << controller->toolTip().toStdString();
}

// An account whose last successful backup lies days back is told once the
// days reach its threshold, from the daemon's record; an account with a
// scheduled online backup is left to the daemon's scheduler, which tells it
// after its failed runs, so the notice never comes twice.
TEST_F(MonitorController, AnAccountWithoutAScheduleIsToldOfItsDaysWithoutASuccessfulBackup)
{
    // The files the check reads: the record of the last success, the schedule archive, the user's
    // threshold, the administrator's switch and the marker of a cancelled account. The controller
    // is started once for all the cases, so each check has to read them anew.
    const QString record = env.root.filePath(QStringLiteral("var/lib/kavora/acc/BackupFailCount.plist"));
    const QString archive = env.root.filePath(QStringLiteral("var/lib/kavora/SchedulerSettings.plist"));
    const QString settings = TRLocalizedPath(QStringLiteral("AppDefaultSettings"), {home()});
    const QString admin = env.root.filePath(QStringLiteral("var/lib/kavora/acc/NotificationDetails.plist"));
    const QString cancelled = home() + QStringLiteral("/.local/share/kavora/acc/CancelledAccount");
    struct Case
    {
        const char *what;
        int daysBack;         // of the last success; -1: no record
        int threshold;        // "BackupFailTextFieldValue"; 0: not set
        int scheduledBackupType; // the account's job: -1 none, 0 online, 1 local
        bool adminSwitch;
        bool accountCancelled;
        const char *notice;   // nullptr: none
    };
    // The days count once they reach the threshold: 3 against 2 tells, 3 against 5 does not.
    // Without a threshold one day is enough and a success today is not. The last four cases have 9
    // days against 2, which would be told, so what silences or rewords the notice there is the
    // job, the switch or the cancelled account.
    const Case cases[] = {
        {"three days, threshold two", 3, 2, -1, false, false,
         "The backup has been unsuccessful for the past 3 day(s) for the account 'acc'."},
        {"below the threshold", 3, 5, -1, false, false, nullptr},
        {"no threshold: a day is enough", 1, 0, -1, false, false,
         "The backup has been unsuccessful for the past 1 day(s) for the account 'acc'."},
        {"a success today", 0, 0, -1, false, false, nullptr},
        {"no record", -1, 0, -1, false, false, nullptr},
        {"a scheduled online backup: the daemon tells", 9, 2, 0, false, false, nullptr},
        {"only a scheduled local backup", 9, 2, 1, false, false,
         "The backup has been unsuccessful for the past 9 day(s) for the account 'acc'."},
        {"notices switched off by the administrator", 9, 2, -1, true, false, nullptr},
        {"a cancelled account", 9, 2, -1, false, true, "Your account has been cancelled"},
    };
    start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one root, so whatever an earlier case wrote has to go before this one
        // writes its own.
        for (const QString &path : {record, archive, settings, admin, cancelled})
            QFile::remove(path);
        if (c.daysBack >= 0)
            ASSERT_TRUE(PropertyList::writeFile(
                record, QVariantMap{{QStringLiteral("BackupSuccessTime"), QDateTime::currentDateTime().addDays(-c.daysBack)},
                                    {QStringLiteral("BackupFailUser"), QStringLiteral("acc")}}));
        if (c.threshold) {
            QDir().mkpath(QFileInfo(settings).path());
            ASSERT_TRUE(PropertyList::writeFile(
                settings, QVariantMap{{QStringLiteral("acc"), QVariantMap{{QStringLiteral("BackupFailTextFieldValue"), c.threshold}}}}));
        }
        // The job is built in each case but goes into the archive only for a backup type of 0 or
        // more. For -1 an empty list is written, so the archive exists and holds no job.
        KavoraScheduleItem job;
        job.setFrequency(KavoraScheduleItem::kDaily);
        // Tomorrow, so the job lies ahead and is not one that is due while the test runs.
        job.setScheduleTime(QDateTime::currentDateTime().addDays(1));
        job.setUsername(QStringLiteral("acc: alice"));
        job.setKavoraUserName(QStringLiteral("acc"));
        job.setProfileName(QStringLiteral("alice"));
        job.setBackupType(c.scheduledBackupType);
        ASSERT_TRUE(KavoraScheduleArchive::write(archive, c.scheduledBackupType >= 0 ? QList<KavoraScheduleItem>{job} : QList<KavoraScheduleItem>{}));
        if (c.adminSwitch)
            ASSERT_TRUE(PropertyList::writeFile(admin, QVariantMap{{QStringLiteral("adminNotificationEnableState"), true}}));
        if (c.accountCancelled) {
            QDir().mkpath(QFileInfo(cancelled).path());
            QFile marker(cancelled);
            ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        }
        // The popup is the same object in each case. It is hidden and its line emptied first, or a
        // notice from the case before would pass for this one.
        KVStatusPopup *popup = controller->statusPopup();
        popup->hide();
        auto *line = popup->findChild<QLabel *>(QStringLiteral("mNextJobLabel"));
        ASSERT_NE(line, nullptr);
        line->clear();
        // Called directly, so the test does not have to wait for the controller to check by
        // itself. The result is looked at without a wait, so the popup has to be up when the call
        // returns.
        controller->checkForBackupFailedDays();
        EXPECT_EQ(popup->isVisible(), c.notice != nullptr);
        EXPECT_EQ(line->text(), c.notice ? QLatin1String(c.notice) : QString());
    }
}

TEST_F(MonitorController, TheToolTipCarriesBothHalvesAndTheSyncStatusItemIsCut)
{
    start(true);
    ASSERT_TRUE(controller->isSyncEnabled());
    EXPECT_TRUE(controller->itemWithTag(KavoraMonitorController::kTagSync)->isVisible());
    // The engine sends a code and its values separated by "||", and the monitor makes the
    // sentence: T1002 with 3 and report.pdf becomes "Uploading 3 file(s): report.pdf". T1001 is
    // the state of rest and T1005 a download.
    controller->didReceiveSyncMessage(KVMonitorSyncLink::kToolTip, QStringLiteral("T1002||3||report.pdf"));
    // With sync on, the tool tip has a line for backup and one for sync. With sync off it is a
    // single text with no "Backup:" before it, as the tests without sync show.
    EXPECT_EQ(controller->toolTip(), QStringLiteral("Backup: You have no scheduled jobs\nSync: Uploading 3 file(s): report.pdf"));
    QAction *status = controller->itemWithTag(KavoraMonitorController::kTagSyncStatus);
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->text(), QStringLiteral("Uploading 3 file(s): report.pdf"));
    controller->didReceiveSyncMessage(KVMonitorSyncLink::kToolTip, QStringLiteral("T1002||12||a-name-of-nineteen.txt"));
    // The menu item keeps the first 13 characters of this 22-character name and adds three dots,
    // while the 10 characters of report.pdf above stay whole.
    EXPECT_EQ(status->text(), QStringLiteral("Uploading 12 file(s): a-name-of-nin..."));
    controller->didReceiveSyncMessage(KVMonitorSyncLink::kQuotaFull, QString());
    EXPECT_TRUE(controller->toolTip().contains(QLatin1String("You have exceeded the allocated quota limit")));
    EXPECT_TRUE(controller->toolTip().endsWith(QLatin1String("upgrade your Kavora account")));
    // Room in the quota is reported first; after it the normal sync texts have to get through
    // again in place of the warning.
    controller->didReceiveSyncMessage(KVMonitorSyncLink::kQuotaAvailable, QStringLiteral("T1001"));
    controller->didReceiveSyncMessage(KVMonitorSyncLink::kToolTip, QStringLiteral("T1001"));
    EXPECT_EQ(controller->toolTip(), QStringLiteral("Backup: You have no scheduled jobs\nSync: All files are up to date"));
    EXPECT_FALSE(status->isVisible());
    saveMonitorScreenshot(controller->ibMenu(), QStringLiteral("monitor-menu"));
    QMenu *sync = controller->itemWithTag(KavoraMonitorController::kTagSync)->menu();
    // Brings a status back before the picture is taken, since the report of rest above has hidden
    // the status line.
    controller->didReceiveSyncMessage(KVMonitorSyncLink::kToolTip, QStringLiteral("T1005||2"));
    saveMonitorScreenshot(sync, QStringLiteral("monitor-menu-sync"));
}

// The engine's recent items are the sync menu's submenu, read when the menu
// opens: newest first, each named by its file and what happened to it,
// revealing the file in the file viewer; a deleted file's item does nothing,
// and a name that leads out of the sync folder reveals nothing either.
TEST_F(MonitorController, TheRecentItemsOfTheEngineAreASubmenuOfTheSyncMenu)
{
    const QString sync = home() + QStringLiteral("/.local/share/kavora/Sync/");
    ASSERT_TRUE(QDir().mkpath(sync + QStringLiteral("syncer")));
    // Two names are in play. The list of recent items lies in the folder of the engine's own user,
    // "syncer", while the sync folder is looked up under the account "acc". Both files are written
    // before the start.
    ASSERT_TRUE(PropertyList::writeFile(sync + QStringLiteral("LoggedSyncDetails.plist"),
                                        QVariantMap{{QStringLiteral("KavoraSync username"), QStringLiteral("syncer")}}));
    ASSERT_TRUE(PropertyList::writeFile(sync + QStringLiteral("SyncFolderPath.plist"),
                                        QVariantMap{{QStringLiteral("acc"), home() + QStringLiteral("/Devar Ereze")}}));
    start(true);
    QAction *recent = controller->itemWithTag(KavoraMonitorController::kTagSyncRecentItems);
    ASSERT_NE(recent, nullptr);
    QMenu *menu = controller->itemWithTag(KavoraMonitorController::kTagSync)->menu();
    // The list is read as the status menu opens.
    emit controller->ibMenu()->aboutToShow();
    EXPECT_FALSE(recent->isVisible()) << "no list yet";
    // The item hidden is the list's own, never another item of the menu.
    QAction *stopSync = controller->itemWithTag(KavoraMonitorController::kTagStopSync);
    // Two tags that gave the same action would make the check below meaningless.
    ASSERT_NE(stopSync, recent);
    EXPECT_TRUE(stopSync->isVisible());

    const auto item = [](const char *file, const char *operation) {
        return QVariantMap{{QStringLiteral("filename"), QLatin1String(file)}, {QStringLiteral("operation"), QLatin1String(operation)}};
    };
    // One row for each outcome: a file that can be revealed, a deleted one, a renamed one, and a
    // name that climbs out of the sync folder. The engine's text starts with its own blank and
    // dash, so the item is the bare file name with that text set behind it.
    ASSERT_TRUE(PropertyList::writeFile(sync + QStringLiteral("syncer/RecentItems.plist"),
                                        QVariantList{item("/Docs/report.pdf", " - Synced down"), item("/old notes.txt", " - Auto Deleted"),
                                                     item("/Docs/plan.txt", " - Auto Renamed"), item("/../../etc/passwd", " - Synced down")}));
    // The file alone changes nothing in the menu; it is read again when the menu is about to open,
    // so the signal is sent once more.
    emit controller->ibMenu()->aboutToShow();
    ASSERT_TRUE(recent->isVisible());
    EXPECT_EQ(recent->text(), QStringLiteral("Recently modified items"));
    EXPECT_EQ(recent->toolTip(), QStringLiteral("View files that have been recently modified"));
    // Between Pause and the sync status, as the user meets it in the menu.
    const QList<QAction *> syncItems = menu->actions();
    const qsizetype place = syncItems.indexOf(recent);
    // Must be more than 0, as the item before it is read with at(), which does not allow -1. The
    // item after it is read with value(), which gives null past the end and so fails the
    // comparison instead of the program.
    ASSERT_GT(place, 0);
    EXPECT_EQ(syncItems.at(place - 1), controller->itemWithTag(KavoraMonitorController::kTagSyncPause));
    EXPECT_EQ(syncItems.value(place + 1), controller->itemWithTag(KavoraMonitorController::kTagSyncStatus));
    QMenu *recentMenu = menu->findChild<QMenu *>(QStringLiteral("recentItemsMenu"));
    ASSERT_NE(recentMenu, nullptr);
    const QList<QAction *> files = recentMenu->actions();
    // An ASSERT, because the lines below index the list up to 3. The order is that of the file.
    ASSERT_EQ(files.size(), 4);
    EXPECT_EQ(files.at(0)->text(), QStringLiteral("report.pdf - Synced down"));
    // The tool tip is the full path, made of the account's sync folder and the name from the list.
    EXPECT_EQ(files.at(0)->toolTip(), home() + QStringLiteral("/Devar Ereze/Docs/report.pdf"));
    EXPECT_TRUE(files.at(0)->isEnabled());
    EXPECT_EQ(files.at(1)->text(), QStringLiteral("old notes.txt - Auto Deleted"));
    EXPECT_FALSE(files.at(1)->isEnabled());
    EXPECT_EQ(files.at(2)->text(), QStringLiteral("plan.txt - Auto Renamed"));
    EXPECT_FALSE(files.at(3)->isEnabled());
    saveMonitorScreenshot(recentMenu, QStringLiteral("monitor-menu-recent-items"));
}

// The sync status the scheduler's window shows is kept in a file that the
// window (and the tests) read while the engine's next status comes in: the
// file is replaced whole, so a reader holds the old text or the new one,
// never the empty file of a rewrite under way.
TEST_F(MonitorController, TheSyncStatusFileIsReplacedWholeNotRewrittenInPlace)
{
    start(true);
    const QString path = home() + QStringLiteral("/.local/share/kavora/acc/SyncStatusMessage.txt");
    controller->didReceiveSyncMessage(KVMonitorSyncLink::kToolTip, QStringLiteral("T1002||3||report.pdf"));
    // Opened before the next status comes in and read after it. When a file is replaced by a new
    // one, an open handle keeps the old content, so the old text must still come out. Had the file
    // been rewritten in place, this handle would see the new text.
    QFile before(path);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    controller->didReceiveSyncMessage(KVMonitorSyncLink::kToolTip, QStringLiteral("T1001"));
    EXPECT_EQ(QString::fromUtf8(before.readAll()), QStringLiteral("Uploading 3 file(s): report.pdf"));
    // Opened anew by its path, so this one finds the replacement.
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(after.readAll()), QStringLiteral("All files are up to date"));
}

// While the sync engine reports work the item steps through the sync
// frames in order; an idle report, or the quota running out, stops it on
// the plain or the upgrade image.
TEST_F(MonitorController, TheItemAnimatesWhileSyncWorksAndStopsWhenItRests)
{
    start(true);
    // Connected after start(), so the resting icon set at the start is not in the list and the
    // first entry is the first frame.
    QStringList shown;
    QObject::connect(controller.get(), &KavoraMonitorController::iconChanged,
                     [&](const QString &name, int, bool) { shown.append(name); });
    controller->didReceiveSyncMessage(KVMonitorSyncLink::kToolTip, QStringLiteral("T1002||3||report.pdf"));
    // Seven names are waited for although six are compared. Frames 1 to 5 and then 1 again show
    // both the order and the return to the beginning.
    ASSERT_TRUE(spinUntil([&] { return shown.size() >= 7; }, 10000)) << qPrintable(shown.join(QLatin1Char(',')));
    EXPECT_TRUE(controller->isSyncAnimating());
    const QStringList frames = {QStringLiteral("kavora-monitor-sync-1"), QStringLiteral("kavora-monitor-sync-2"),
                                QStringLiteral("kavora-monitor-sync-3"), QStringLiteral("kavora-monitor-sync-4"),
                                QStringLiteral("kavora-monitor-sync-5"), QStringLiteral("kavora-monitor-sync-1")};
    EXPECT_EQ(shown.mid(0, 6), frames);
    // A second report of work does not start it over.
    controller->didReceiveSyncMessage(KVMonitorSyncLink::kToolTip, QStringLiteral("T1002||4||report.pdf"));
    // With seven names shown the last was frame 2, so the next one is frame 3. An animation
    // started over by the second report would show frame 1 here instead.
    const qsizetype before = shown.size();
    ASSERT_TRUE(spinUntil([&] { return shown.size() >= before + 2; }, 10000));
    EXPECT_NE(shown.at(before), QStringLiteral("kavora-monitor-sync-1")) << qPrintable(shown.join(QLatin1Char(',')));

    controller->didReceiveSyncMessage(KVMonitorSyncLink::kToolTip, QStringLiteral("T1001"));
    EXPECT_TRUE(iconIs("kavora-monitor"));
    EXPECT_FALSE(controller->isSyncAnimating());
    // The list is emptied after the stop and must stay empty for three times the animation's own
    // time, so a step still due after the stop would be caught.
    shown.clear();
    spinUntil([] { return false; }, 3 * MenuIconAnimation::kAnimationMs);
    EXPECT_TRUE(shown.isEmpty()) << qPrintable(shown.join(QLatin1Char(',')));

    // The animation has to be running again, or the quota state below would have nothing to stop.
    controller->didReceiveSyncMessage(KVMonitorSyncLink::kToolTip, QStringLiteral("T1002||1||a.txt"));
    ASSERT_TRUE(spinUntil([&] { return controller->isSyncAnimating(); }, 5000));
    controller->setStatusMenuIconForState(KavoraMonitorController::kIconQuotaExceeded);
    EXPECT_TRUE(iconIs("kavora-monitor-upgrade"));
    EXPECT_FALSE(controller->isSyncAnimating());
    // Work reported over the upgrade image leaves it standing.
    controller->didReceiveSyncMessage(KVMonitorSyncLink::kToolTip, QStringLiteral("T1002||2||b.txt"));
    spinUntil([] { return false; }, 3 * MenuIconAnimation::kAnimationMs);
    // Waiting has to come before this check, because an animation wrongly begun would show its
    // first frame only after a while.
    EXPECT_EQ(controller->iconName(), QStringLiteral("kavora-monitor-upgrade"));
}

TEST_F(MonitorController, PausingSyncPersistsInBothFilesAndOnlyTheMenuTellsTheDaemon)
{
    start(true);
    const QString logged = home() + QStringLiteral("/.local/share/kavora/Sync/LoggedSyncDetails.plist");
    const QString details = home() + QStringLiteral("/.local/share/kavora/Sync/LastSyncUserLoginDetails.plist");
    // Gives the sync half a known text before the pause. The same text has to come back on
    // resuming, although the engine does not send it again.
    controller->didReceiveSyncMessage(KVMonitorSyncLink::kToolTip, QStringLiteral("T1005||2"));
    QAction *item = controller->itemWithTag(KavoraMonitorController::kTagSyncPause);
    ASSERT_EQ(item->text(), QStringLiteral("Pause"));
    // The pause goes into both files as the text "1", turns the item into "Resume" and puts
    // "Paused" into the sync half of the tool tip.
    controller->pauseResumeSync(item);
    EXPECT_EQ(PropertyList::readFile(logged).toMap().value(QStringLiteral("Pause")).toString(), QStringLiteral("1"));
    EXPECT_EQ(PropertyList::readFile(details).toMap().value(QStringLiteral("Pause")).toString(), QStringLiteral("1"));
    EXPECT_EQ(item->text(), QStringLiteral("Resume"));
    EXPECT_TRUE(controller->toolTip().endsWith(QLatin1String("Sync: Paused")));
    // The daemon hears of a pause made in the menu as a frame of type 6000. It is waited for here
    // also so that it is in the count taken next.
    ASSERT_TRUE(spinUntil([&] { return daemon.types().contains(QStringLiteral("6000")); }));
    // The engine's own toggle resumes without a word to the daemon.
    const int frames = daemon.frames().size();
    controller->didReceiveSyncMessage(KVMonitorSyncLink::kTogglePause, QString());
    EXPECT_EQ(PropertyList::readFile(logged).toMap().value(QStringLiteral("Pause")).toString(), QStringLiteral("0"));
    EXPECT_EQ(item->text(), QStringLiteral("Pause"));
    EXPECT_TRUE(controller->toolTip().endsWith(QLatin1String("Sync: Downloading 2 file(s)")));
    // An unwanted frame would need a moment to arrive, so the count is compared after a short wait
    // and not at once.
    spinUntil([] { return false; }, 100);
    EXPECT_EQ(daemon.frames().size(), frames);
}

// The language the application stored is the one the menu and the sync
// engine's texts read in; pausing from the translated item still pauses.
TEST_F(MonitorController, TheMenuAndSyncTextsReadInTheStoredLanguage)
{
    QDir().mkpath(home() + QStringLiteral("/.config/kavora"));
    // The first entry of the list decides, here "fr". The file is written before the start, since
    // the menu is built with its texts then.
    ASSERT_TRUE(PropertyList::writeFile(home() + QStringLiteral("/.config/kavora/GlobalPreferences.plist"),
                                        QVariantMap{{QStringLiteral("AppleLanguages"), QVariantList{"fr", "en", "es", "de"}}}));
    start(true);
    EXPECT_EQ(TRLocalizedStringResource::language(), QStringLiteral("fr"));
    // The engine sends the same codes whatever the language is. The sentence is made in the
    // monitor, so it can come out in French.
    controller->didReceiveSyncMessage(KVMonitorSyncLink::kToolTip, QStringLiteral("T1002||3||report.pdf"));
    QAction *status = controller->itemWithTag(KavoraMonitorController::kTagSyncStatus);
    EXPECT_EQ(status->text(), QStringLiteral("Envoi de 3 fichier(s) : report.pdf"));
    EXPECT_TRUE(controller->toolTip().endsWith(QLatin1String("Envoi de 3 fichier(s) : report.pdf"))) << qPrintable(controller->toolTip());
    QStringList titles;
    for (QAction *action : controller->ibMenu()->actions())
        titles << action->text();
    EXPECT_TRUE(titles.contains(QStringLiteral("Sauvegarder maintenant"))) << qPrintable(titles.join('|'));
    EXPECT_TRUE(titles.contains(QStringLiteral("Quitter Kavora Monitor"))) << qPrintable(titles.join('|'));
    saveMonitorScreenshot(controller->ibMenu(), QStringLiteral("monitor-menu-fr"));
    QMenu *sync = controller->itemWithTag(KavoraMonitorController::kTagSync)->menu();
    saveMonitorScreenshot(sync, QStringLiteral("monitor-menu-sync-fr"));

    // The engine at rest, in French too, stops the animation and hides the
    // status line.
    EXPECT_TRUE(spinUntil([&] { return controller->isSyncAnimating(); }, 5000));
    controller->didReceiveSyncMessage(KVMonitorSyncLink::kToolTip, QStringLiteral("T1001"));
    EXPECT_TRUE(spinUntil([&] { return !controller->isSyncAnimating(); }, 5000));
    EXPECT_FALSE(status->isVisible());
    EXPECT_TRUE(controller->toolTip().endsWith(QStringLiteral("Tous les fichiers sont à jour"))) << qPrintable(controller->toolTip());

    QAction *pause = controller->itemWithTag(KavoraMonitorController::kTagSyncPause);
    ASSERT_EQ(pause->text(), QStringLiteral("Suspendre"));
    // Works although the item reads "Suspendre": what the call does must depend on the state and
    // not on an English title. The second call finds "Reprendre" and resumes.
    controller->pauseResumeSync(pause);
    const QString logged = home() + QStringLiteral("/.local/share/kavora/Sync/LoggedSyncDetails.plist");
    EXPECT_EQ(PropertyList::readFile(logged).toMap().value(QStringLiteral("Pause")).toString(), QStringLiteral("1"));
    EXPECT_EQ(pause->text(), QStringLiteral("Reprendre"));
    controller->pauseResumeSync(pause);
    EXPECT_EQ(PropertyList::readFile(logged).toMap().value(QStringLiteral("Pause")).toString(), QStringLiteral("0"));

    // A Backup Now in French: its items name the backup, and each does
    // what it says.
    controller->backupNow();
    controller->didReceiveIPCMessageOperationForProgress(report(0));
    QAction *jobPause = controller->itemWithTag(KavoraMonitorController::kTagPauseScheduledJob);
    EXPECT_EQ(jobPause->text(), QStringLiteral("Suspendre la sauvegarde"));
    EXPECT_EQ(controller->itemWithTag(KavoraMonitorController::kTagStopScheduledJob)->text(), QStringLiteral("Arrêter la sauvegarde"));
    controller->pauseResume(jobPause);
    ASSERT_TRUE(spinUntil([&] { return lastCoreOperation().value(QStringLiteral("actionType")).toInt() == 1; }));
    EXPECT_TRUE(controller->isSchedulePaused());
    EXPECT_EQ(jobPause->text(), QStringLiteral("Reprendre la sauvegarde"));
    controller->pauseResume(jobPause);
    ASSERT_TRUE(spinUntil([&] { return lastCoreOperation().value(QStringLiteral("actionType")).toInt() == 2; }));
    EXPECT_FALSE(controller->isSchedulePaused());
    // The language is shared by the whole program and outlives this fixture, so the tests that
    // come after would otherwise read French texts.
    TRLocalizedStringResource::setLanguage(QStringLiteral("en"));
}

// An engine on an installation prepared for internal support use asks
// before it syncs the account: the monitor shows the question (one at a
// time) and sends the user's answer back over the sync link.
TEST_F(MonitorController, TheSupportInstallationsQuestionBeforeSyncGoesBackToTheEngineWithTheAnswer)
{
    // The far end of the sync link, so the answer is checked as the engine would get it and not as
    // the monitor meant it. The lock lets messages come in on another thread while the test polls
    // answers().
    struct EngineSide : MessageSendingDelegate
    {
        QMutex lock;
        QList<QVariantList> heard;
        void didReceiveIPCMessage(const QVariantList &message) override
        {
            QMutexLocker locked(&lock);
            heard.append(message);
        }
        QStringList answers()
        {
            QMutexLocker locked(&lock);
            QStringList given;
            // Picks the messages whose second entry is the answer's type. The first entry is a
            // list of the account and the answer, joined here to a text such as "syncer:No". A
            // message that is too short gives 0 for its type instead of failing.
            for (const QVariantList &message : std::as_const(heard))
                if (message.value(1).toString().toInt() == KVMonitorSyncLink::kVerifySyncAnswer)
                    given << message.value(0).toStringList().join(QLatin1Char(':'));
            return given;
        }
    } engine;
    // A machine id of its own: other tests' links share the session bus.
    const QString machine = QStringLiteral("m-verify-%1").arg(QCoreApplication::applicationPid());
    MessageSendingModule engineLink;
    engineLink.setDelegate(&engine);
    // The names of both ends are made from the machine id and the desktop user, so the controller
    // below has to be given the same two values or the ends do not meet.
    engineLink.setupConnection(KVMonitorSyncLink::remoteName(machine, QStringLiteral("alice")),
                               KVMonitorSyncLink::localName(machine, QStringLiteral("alice")));
    ASSERT_TRUE(PropertyList::writeFile(home() + QStringLiteral("/.local/share/kavora/SyncState.plist"),
                                        QVariantMap{{QStringLiteral("acc"), true}}));
    // Built by hand and not with start(), because the machine id and the fourth value of the
    // environment differ from what start() passes.
    controller = std::make_unique<KavoraMonitorController>(
        KavoraMonitorController::Environment{home(), QStringLiteral("alice"), machine, true, false});
    controller->start();
    // Checked before any question is sent: the test is about an engine that asks before syncing,
    // so sync has to be on for the account.
    ASSERT_TRUE(controller->isSyncEnabled());
    const struct {
        const char *row;
        int button; // in the order shown
        // The account of the first question; the engine then asks about
        // "syncer" while the box is open.
        QString firstAsked;
        QString answer;
    } cases[] = {
        {"No, the first button", 0, QStringLiteral("syncer"), QStringLiteral("syncer:No")},
        // An engine started for another account while the box is open.
        {"Yes, asked for another account first", 1, QStringLiteral("old"), QStringLiteral("syncer:Yes")},
    };
    // Grows with each case, because the engine side keeps all it has heard: after the second case
    // it has to be "syncer:No" and "syncer:Yes", in this order. An answer sent twice would show up
    // too.
    QStringList expected;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        controller->didReceiveSyncMessage(KVMonitorSyncLink::kVerifySyncForUser, c.firstAsked);
        QMessageBox *question = nullptr;
        // The assignment inside the condition is meant: the box is fetched anew on each turn until
        // it exists and is visible.
        ASSERT_TRUE(spinUntil([&] { return (question = controller->syncVerificationQuestion()) && question->isVisible(); }));
        // The same box must stay and take over the new account. In the second case it was opened
        // for "old" and now has to ask about "syncer", so that the answer names the account the
        // user read.
        controller->didReceiveSyncMessage(KVMonitorSyncLink::kVerifySyncForUser, QStringLiteral("syncer"));
        EXPECT_EQ(controller->syncVerificationQuestion(), question) << "asked again while open: the same box";
        EXPECT_EQ(question->text(), QStringLiteral("VERIFICATION TO AVOID ACCIDENTAL SYNC OPERATION TO USER ACCOUNT"));
        EXPECT_EQ(question->informativeText(),
                  QStringLiteral("Would you like to proceed with the sync opertaion for the user - 'syncer'?"));
        EXPECT_EQ(question->windowTitle(), TRLocalizedString(QStringLiteral("ApplicationName")));
        EXPECT_EQ(question->icon(), QMessageBox::Critical);
        const QList<QAbstractButton *> buttons = question->buttons();
        ASSERT_EQ(buttons.size(), 2);
        QStringList shown;
        for (QAbstractButton *button : buttons)
            shown << button->text();
        EXPECT_EQ(shown, (QStringList{QStringLiteral("No"), QStringLiteral("Yes")}));
        // "No" is the default, so a careless Enter does not let the sync begin.
        EXPECT_EQ(question->defaultButton(), buttons.at(0));
        if (c.button == 0)
            saveMonitorScreenshot(question, QStringLiteral("monitor-sync-verification"));
        buttons.at(c.button)->click();
        expected << c.answer;
        ASSERT_TRUE(spinUntil([&] { return engine.answers() == expected; }, 5000)) << qPrintable(engine.answers().join(','));
        // The next case must not start while this box is still known to the controller, or its
        // question would be put into the box that is closing.
        EXPECT_TRUE(spinUntil([&] { return !controller->syncVerificationQuestion(); }));
    }
    // The engine's end is local to this test and would be gone before the fixture's controller.
    // Resetting it here closes the monitor's end while the other one still stands.
    controller.reset();
}

TEST_F(MonitorController, TheEngineStoppingSyncHidesTheMenuAndMarksTheAccountOff)
{
    start(true);
    const QString state = home() + QStringLiteral("/.local/share/kavora/SyncState.plist");
    // A sync folder that is gone ends sync for the account. The menu entry goes, the account's
    // entry in the state file turns false so that a later start stays off, and the tool tip loses
    // its two halves.
    controller->didReceiveSyncMessage(KVMonitorSyncLink::kFolderDeleted, QString());
    EXPECT_FALSE(controller->isSyncEnabled());
    EXPECT_FALSE(controller->itemWithTag(KavoraMonitorController::kTagSync)->isVisible());
    EXPECT_FALSE(PropertyList::readFile(state).toMap().value(QStringLiteral("acc")).toBool());
    EXPECT_EQ(controller->toolTip(), QStringLiteral("Kavora"));
}

// An unlink or a password changed on the web leaves its mark for the
// account in a file of the user's own, beside stopping sync; a folder gone
// marks neither.
TEST_F(MonitorController, TheEnginesUnlinkAndPasswordChangeMarkTheAccountInTheirFile)
{
    const QString unlinkFile = home() + QStringLiteral("/.local/share/kavora/Sync/SyncUnlink.plist");
    const QString passwordFile = home() + QStringLiteral("/.local/share/kavora/Sync/SyncPasswordChange.plist");
    // Made here because the unlink file is written into it before the controller has run.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(unlinkFile).path()));
    const struct
    {
        const char *row;
        int type;
        bool unlinkMarked;
        bool passwordMarked;
    } cases[] = {
        {"unlinked", KVMonitorSyncLink::kUnlinked, true, false},
        {"password changed", KVMonitorSyncLink::kPasswordChanged, false, true},
        {"folder gone", KVMonitorSyncLink::kFolderDeleted, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        QFile::remove(unlinkFile);
        QFile::remove(passwordFile);
        // An earlier mark of another account stays.
        ASSERT_TRUE(PropertyList::writeFile(unlinkFile, QVariantMap{{QStringLiteral("other"), true}}));
        // The controller of the case before has to be gone before the files are written again.
        // start(true) also puts back the account's switch, which the stop in that case had turned
        // off.
        controller.reset();
        start(true);
        ASSERT_TRUE(controller->isSyncEnabled());
        controller->didReceiveSyncMessage(c.type, QStringLiteral("reason"));
        EXPECT_FALSE(controller->isSyncEnabled());
        EXPECT_FALSE(controller->itemWithTag(KavoraMonitorController::kTagSync)->isVisible());
        const QVariantMap unlinked = PropertyList::readFile(unlinkFile).toMap();
        // A missing entry reads as false, so the check covers both no file and no mark.
        EXPECT_EQ(unlinked.value(QStringLiteral("acc")).toBool(), c.unlinkMarked);
        // The mark is added to what the file holds; another account's entry must survive it.
        EXPECT_TRUE(unlinked.value(QStringLiteral("other")).toBool());
        // Each message marks its own file and leaves the other without an entry for the account.
        EXPECT_EQ(PropertyList::readFile(passwordFile).toMap().value(QStringLiteral("acc")).toBool(), c.passwordMarked);
        // Looked at only where the file was written. The mask takes reading by group and others
        // and writing by others out of the permissions, and none of these may be set.
        if (c.passwordMarked)
            EXPECT_EQ(QFileInfo(passwordFile).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup | QFileDevice::WriteOther),
                      QFileDevice::Permissions());
    }
}

// Sync enabled leaves the keep-alive marker (empty, the user's alone); the
// "Re-initialize" item asks the engine for a rebuild and stays off until
// the engine says it is over, holding the sync texts meanwhile.
TEST_F(MonitorController, ReInitializeAsksTheEngineAndComesBackWhenTheEngineIsDone)
{
    const QString keepAlive = home() + QStringLiteral("/.local/share/kavora/Sync/KeepSDAlive");
    start(true);
    // An ASSERT, since the size and permissions below would say nothing about a file that does not
    // exist.
    ASSERT_TRUE(QFileInfo::exists(keepAlive));
    EXPECT_EQ(QFileInfo(keepAlive).size(), 0);
    EXPECT_EQ(QFileInfo(keepAlive).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
    const QString logged = home() + QStringLiteral("/.local/share/kavora/Sync/LoggedSyncDetails.plist");
    QAction *item = controller->itemWithTag(KavoraMonitorController::kTagSyncReinitialize);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());
    EXPECT_EQ(item->text(), QStringLiteral("Re-initialize"));

    // The request turns the item off, is noted beside the engine's login details and takes over
    // the sync half of the tool tip until the engine says it is done.
    controller->reInitializeSync(item);
    EXPECT_FALSE(item->isEnabled());
    EXPECT_TRUE(PropertyList::readFile(logged).toMap().value(QStringLiteral("Re-initialize")).toBool());
    EXPECT_TRUE(controller->toolTip().endsWith(QLatin1String("Sync: Re-initializing"))) << qPrintable(controller->toolTip());
    // What the engine reports meanwhile waits.
    controller->didReceiveSyncMessage(KVMonitorSyncLink::kToolTip, QStringLiteral("T1005||2"));
    EXPECT_TRUE(controller->toolTip().endsWith(QLatin1String("Sync: Re-initializing"))) << qPrintable(controller->toolTip());
    // A restart of the monitor meanwhile keeps the item off.
    controller.reset();
    // The note in the file is what the new controller goes by, so the item is off again without a
    // new request.
    start(true);
    // The old action died with the old controller, so it has to be looked up again; the earlier
    // pointer must not be used.
    item = controller->itemWithTag(KavoraMonitorController::kTagSyncReinitialize);
    EXPECT_FALSE(item->isEnabled());
    controller->didReceiveSyncMessage(KVMonitorSyncLink::kToolTip, QStringLiteral("T1005||2"));

    // The end of the rebuild clears the note and turns the item on. The download reported
    // meanwhile was held back and not lost, so its text shows at once.
    controller->didReceiveSyncMessage(KVMonitorSyncLink::kReinitializationEnded, QString());
    EXPECT_TRUE(item->isEnabled());
    EXPECT_FALSE(PropertyList::readFile(logged).toMap().value(QStringLiteral("Re-initialize")).toBool());
    EXPECT_TRUE(controller->toolTip().endsWith(QLatin1String("Sync: Downloading 2 file(s)"))) << qPrintable(controller->toolTip());
    // Texts go through again.
    controller->didReceiveSyncMessage(KVMonitorSyncLink::kToolTip, QStringLiteral("T1002||3"));
    EXPECT_TRUE(controller->toolTip().endsWith(QLatin1String("Sync: Uploading 3 file(s)"))) << qPrintable(controller->toolTip());
}

TEST_F(MonitorController, WithoutASignInNoLinkIsMadeAndTheSchedulerItemIsOff)
{
    // Takes away the sign-in that SetUp wrote. start() cannot be used here, as it waits for a ping
    // and without an account there is no link to send one.
    QFile::remove(home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist"));
    controller = std::make_unique<KavoraMonitorController>(
        KavoraMonitorController::Environment{home(), QStringLiteral("alice"), QStringLiteral("m1"), false, false});
    controller->start();
    EXPECT_EQ(controller->daemonLink(), nullptr);
    EXPECT_FALSE(controller->itemWithTag(KavoraMonitorController::kTagScheduler)->isEnabled());
}

TEST_F(MonitorController, TheStatusWindowShowsTheAccountsQuotaAndNextJob)
{
    // The total of 10240 is in order and the figure in use is negative, so it is that figure which
    // decides how the quota is shown.
    ASSERT_TRUE(PropertyList::writeFile(env.root.filePath(QStringLiteral("var/lib/kavora/acc/UserDetails.plist")),
                                        QVariantMap{{QStringLiteral("TOTALQUOTASIZE"), 10240},
                                                    {QStringLiteral("USEDQUOTASIZE"), -5}}));
    start();
    // No sign of a job has come from the daemon in this test, so the window has the account, the
    // quota and the next job to show and must leave the view with the counts hidden.
    controller->showStatusWindow();
    KVStatusPopup *window = controller->statusPopup();
    ASSERT_TRUE(window->isVisible());
    // A negative stored figure counts as nothing used: the quota is offered
    // to be counted. Without login details no count can start, and no
    // spinner turns for one.
    EXPECT_FALSE(window->findChild<QLabel *>(QStringLiteral("mQuotaLabel"))->isVisibleTo(window));
    EXPECT_TRUE(window->findChild<QLabel *>(QStringLiteral("fetchQuotaButton"))->isVisibleTo(window));
    EXPECT_FALSE(window->findChild<QProgressBar *>(QStringLiteral("quotaCalculationIndicator"))->isVisibleTo(window));
    EXPECT_EQ(window->username(), QStringLiteral("acc"));
    EXPECT_EQ(window->findChild<QLabel *>(QStringLiteral("mNextJobLabel"))->text(), QStringLiteral("You have no scheduled jobs"));
    EXPECT_FALSE(window->findChild<QWidget *>(QStringLiteral("backupStatusView"))->isVisibleTo(window))
        << "a status request shows no job's counts";
    saveMonitorScreenshot(window, QStringLiteral("monitor-status-window"));
}

TEST_F(MonitorController, TheProgressWindowShowsTheJobAndItsButtonsPauseAndStopIt)
{
    start();
    // The run is the monitor's own, so it is followed and the progress window has a job to show.
    controller->backupNow();
    KVScheduleProgressWindow *window = controller->progressWindow();
    ASSERT_NE(window, nullptr);
    // Finds a label by its object name, without a check for null, so a name that is misspelt here
    // ends the test program.
    const auto text = [&](const char *name) { return window->findChild<QLabel *>(QLatin1String(name))->text(); };
    // A start report fills the window but must not open it; the user opens it with
    // showOngoingProgress().
    controller->didReceiveIPCMessageOperationForProgress(report(0));
    EXPECT_FALSE(window->isVisible());
    controller->showOngoingProgress();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(text("scProceesStatus"), QStringLiteral("Preparing file list..."));
    // Progress type 2 moves the window on from the file list to the transfer.
    controller->didReceiveIPCMessageOperationForProgress(report(2));
    EXPECT_EQ(text("scProceesStatus"), QStringLiteral("Backup progress")) << "Backup Now is no scheduled job";
    // A zero moves the bar and leaves the figure empty.
    controller->didReceiveIPCMessageOperationForProgress(
        report(1, {{QStringLiteral("progressData"), QVariantMap{{QStringLiteral("percentage"), 0}}}}));
    EXPECT_EQ(text("scPercentageText"), QString());
    // One report with all the figures the window shows. The keys are spelt as the messages spell
    // them, "tansferMode" included; a corrected key would not be found.
    const QVariantMap progress = {{QStringLiteral("percentage"), 37.4},
                                  {QStringLiteral("elapsedtime"), QStringLiteral("00:01:10")},
                                  {QStringLiteral("estimatedTime"), QStringLiteral("00:02:00")},
                                  {QStringLiteral("transferSpeed"), QStringLiteral("1.2 MB/s")},
                                  {QStringLiteral("filename"), QStringLiteral("/home/alice/Data/report.pdf")},
                                  {QStringLiteral("filesize"), QStringLiteral("20 KB")},
                                  {QStringLiteral("tansferMode"), QStringLiteral("Full Backup")},
                                  {QStringLiteral("dedupRemainingFiles"), 8},
                                  {QStringLiteral("dedupCompletedFiles"), 4}};
    controller->didReceiveIPCMessageOperationForProgress(report(1, {{QStringLiteral("progressData"), progress}}));
    // 37.4 is shown as 37, in the text and on the bar alike. Zero above was the exception that
    // left the text empty.
    EXPECT_EQ(text("scPercentageText"), QStringLiteral("37 %"));
    EXPECT_EQ(window->findChild<QProgressBar *>(QStringLiteral("scLevelIndicator"))->value(), 37);
    // Made of the mode, the path, two blanks and the size in brackets. The mode is left out when
    // it says sync, as the next report shows.
    EXPECT_EQ(text("scFilePath"), QStringLiteral("Full Backup /home/alice/Data/report.pdf  (20 KB)"));
    EXPECT_EQ(text("scElapsedTime"), QStringLiteral("Elapsed Time: 00:01:10"));
    EXPECT_EQ(text("scEstimatedTime"), QStringLiteral("Estimated Time: 00:02:00"));
    EXPECT_EQ(text("scRemaingFiles_Dedup"), QStringLiteral("Remaining Files: 8"));
    saveMonitorScreenshot(window, QStringLiteral("monitor-progress-window"));
    // A mode that says sync shows the file alone.
    QVariantMap synced = progress;
    synced.insert(QStringLiteral("tansferMode"), QStringLiteral("Sync"));
    controller->didReceiveIPCMessageOperationForProgress(report(1, {{QStringLiteral("progressData"), synced}}));
    EXPECT_EQ(text("scFilePath"), QStringLiteral("/home/alice/Data/report.pdf  (20 KB)"));

    // The window's button goes the same way as the menu's item: action 1 to the daemon, the paused
    // state in the controller and a new text on the button.
    QPushButton *pause = window->findChild<QPushButton *>(QStringLiteral("scPauseButton"));
    pause->click();
    ASSERT_TRUE(spinUntil([&] { return lastCoreOperation().value(QStringLiteral("actionType")).toInt() == 1; }));
    EXPECT_EQ(pause->text(), QStringLiteral("Resume"));
    EXPECT_TRUE(controller->isSchedulePaused());
    saveMonitorScreenshot(window, QStringLiteral("monitor-progress-window-paused"));

    // Stopping asks first. The question is a child of the window and is found by its name, and the
    // stop order, action 3, goes out after "Yes".
    window->findChild<QPushButton *>(QStringLiteral("scStopButton"))->click();
    auto *question = window->findChild<QMessageBox *>(QStringLiteral("stopScheduleQuestion"));
    ASSERT_NE(question, nullptr);
    saveMonitorScreenshot(question, QStringLiteral("monitor-stop-question"));
    question->button(QMessageBox::Yes)->click();
    ASSERT_TRUE(spinUntil([&] { return lastCoreOperation().value(QStringLiteral("actionType")).toInt() == 3; }));
    // The stop order does not close the window; the report of the job's end does, here with
    // completion status 2.
    controller->didReceiveIPCMessageOperationForProgress(report(6, {{QStringLiteral("completionStatus"), 2}}));
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MonitorController, ARestoreCannotBePausedFromItsWindow)
{
    start();
    // Makes the monitor wait for a run, so that the restore report for the account is taken as the
    // one to follow and gets its window.
    controller->backupNow();
    // Only the operation type tells this report from a backup's start. With 2 the pause button is
    // hidden, the menu's pause item is off and the heading speaks of a restore.
    QVariantMap restore = report(0, {{QStringLiteral("showPercentage"), true}});
    restore.insert(QStringLiteral("operationType"), 2);
    controller->didReceiveIPCMessageOperationForProgress(restore);
    controller->showOngoingProgress();
    KVScheduleProgressWindow *window = controller->progressWindow();
    // The window has been opened just before, so a button that is not visible is hidden itself and
    // not merely inside a closed window.
    EXPECT_FALSE(window->findChild<QPushButton *>(QStringLiteral("scPauseButton"))->isVisible());
    EXPECT_EQ(window->findChild<QLabel *>(QStringLiteral("scProceesStatus"))->text(), QStringLiteral("Restore progress"));
    EXPECT_FALSE(controller->itemWithTag(KavoraMonitorController::kTagPauseScheduledJob)->isEnabled());
}

TEST_F(MonitorController, IconStatesFollowTheAccountsSetAndThePauseFile)
{
    QDir().mkpath(home() + QStringLiteral("/.config/kavora"));
    // The choice of the one-coloured icons is stored under the account. It is written before the
    // start, and from then on the names in this test end in "-symbolic".
    ASSERT_TRUE(PropertyList::writeFile(home() + QStringLiteral("/.config/kavora/Kavora.plist"),
                                        QVariantMap{{QStringLiteral("acc"),
                                                     QVariantMap{{QStringLiteral("MonochromeMenuIcon"), true}}}}));
    start();
    EXPECT_EQ(controller->iconName(), QStringLiteral("kavora-monitor-symbolic"));
    controller->setStatusMenuIconForState(KavoraMonitorController::kIconQuotaExceeded);
    EXPECT_TRUE(iconIs("kavora-monitor-upgrade-symbolic"));
    // The quota stays exceeded through a reset to the normal state.
    controller->setStatusMenuIconForState(KavoraMonitorController::kIconNormal);
    // An icon may change shortly after the call, so a short wait gives a wrong reset the time to
    // show itself.
    spinUntil([] { return false; }, 50);
    EXPECT_EQ(controller->iconName(), QStringLiteral("kavora-monitor-upgrade-symbolic"));
    // The followed job's pause file says paused.
    controller->backupNow();
    env.root.writeFile(QStringLiteral("var/lib/kavora/acc/pause.txt"), "1");
    // Asks for the normal state, yet the icon becomes the paused one: the state asked for is
    // weighed against the followed job's pause file, which here also wins over the exceeded quota.
    controller->setStatusMenuIconForState(KavoraMonitorController::kIconNormal);
    EXPECT_TRUE(iconIs("kavora-monitor-paused-symbolic"));
    // This text comes from the pause file and is written with a capital S. The one after a pause
    // from the menu reads "Your scheduled job is paused.", so the two must not be mixed up in
    // checks.
    EXPECT_EQ(controller->toolTip(), QStringLiteral("Your Scheduled job is paused."));
}

TEST_F(MonitorController, BackupNowWaitsForTheApplicationsBackupAndForTheRunningJob)
{
    start();
    QStringList alerts;
    QObject::connect(controller.get(), &KavoraMonitorController::noticeRequested,
                     [&](const QString &, const QString &text, const QString &) { alerts.append(text); });
    // The application notes its own running backup here under "Interactive", with the account's
    // name. While that stands, a Backup Now is refused with a notice.
    ASSERT_TRUE(PropertyList::writeFile(env.root.filePath(QStringLiteral("var/lib/kavora/ApplicationStatus.plist")),
                                        QVariantMap{{QStringLiteral("Interactive"), QStringLiteral("acc")}}));
    controller->backupNow();
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Backup is in progress. Wait till it is complete to begin the backup on this machine.")});
    QFile::remove(env.root.filePath(QStringLiteral("var/lib/kavora/ApplicationStatus.plist")));
    // With the note gone the same call is accepted. The report that follows makes the run a known
    // one, so the third call meets the other refusal.
    controller->backupNow();
    controller->didReceiveIPCMessageOperationForProgress(report(0));
    controller->backupNow();
    EXPECT_EQ(alerts.last(), QStringLiteral("Immediate schedule has already been scheduled. Please try after it completes."));
    // Of three calls one may reach the daemon. The first wait is for that one, the short one after
    // it would let a second arrive, and then the count is taken again.
    const auto requests = [&] { return daemon.types().count(QStringLiteral("clientCoreOperation")); };
    ASSERT_TRUE(spinUntil([&] { return requests() == 1; }));
    spinUntil([] { return false; }, 100);
    EXPECT_EQ(requests(), 1);
}

// The daemon refused the monitor's start: the account's backup or restore
// runs already, asked for elsewhere. The user reads why in the monitor's
// note, and the monitor no longer waits for its run: the other run's
// reports are not taken for its own (its Stop would stop the other run).
TEST_F(MonitorController, AStartTheDaemonRefusedIsToldAndTheOtherRunIsNotTakenForIt)
{
    start();
    QStringList alerts;
    QObject::connect(controller.get(), &KavoraMonitorController::noticeRequested,
                     [&](const QString &, const QString &text, const QString &) { alerts.append(text); });
    // The notes go where the monitor's shell sends them.
    KVMonitorNotices notices;
    // The same signal feeds both the list above and the real notices, so the text that is checked
    // and the note that is shown come from one message.
    QObject::connect(controller.get(), &KavoraMonitorController::noticeRequested, &notices, &KVMonitorNotices::show);
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // When a notification service is on the bus the note goes there, and without a bus the test
    // does not look for a window. So the check of the monitor's own window is made only with a bus
    // that has no such service.
    const bool windowShowsNotes =
        bus.isConnected() && !bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications"));
    const struct
    {
        const char *kind;
        QString text;
        const char *screenshot;
    } cases[] = {
        {"Backup", QStringLiteral("Unable to proceed as the backup operation is underway."), "monitor-backup-refused-note"},
        {"Restore", QStringLiteral("Unable to proceed as another instance of the restore operation is underway."), "monitor-restore-refused-note"},
    };
    // Requests add up over the cases, so the number wanted grows with each. The request has to
    // have arrived before the refusal is played, as a refusal answers it.
    int asked = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        controller->backupNow();
        ++asked;
        ASSERT_TRUE(spinUntil([&] { return daemon.types().count(QStringLiteral("clientCoreOperation")) == asked; }));
        // Emptied after the request, so that exactly the refusal's own notice is expected next.
        alerts.clear();
        controller->didReceiveIPCMessage({QStringLiteral("OperationUnderway"),
                                          QVariantMap{{QStringLiteral("UserName"), QStringLiteral("acc")},
                                                      {QStringLiteral("operationKind"), QLatin1String(c.kind)}}});
        ASSERT_EQ(alerts, QStringList{c.text}) << "the refusal was not told";
        // The application's run of the account reports on.
        controller->didReceiveIPCMessageOperationForProgress(report(0));
        // The report above is a start for the same account and would have been followed after the
        // request. Since the refusal withdrew that wait, the stop item has to stay off.
        EXPECT_FALSE(controller->itemWithTag(KavoraMonitorController::kTagStopScheduledJob)->isEnabled())
            << "the other run was taken for the refused one";
        // Where no notice server runs, the monitor's own window shows it, as
        // it shows, at the size it shows in.
        if (!windowShowsNotes)
            continue;
        // The window shows the notes of both cases one after the other, so its message is compared
        // too; a visible window could still hold the note before.
        ASSERT_TRUE(spinUntil([&] {
            const DisplayWindow_PushNote *window = notices.noteWindow().currentWindow();
            return window && window->isVisible() && window->message() == c.text;
        })) << "the note was not shown";
        const QString screenshots = builtProgram(QStringLiteral("screenshots"));
        QDir().mkpath(screenshots);
        EXPECT_TRUE(notices.noteWindow().currentWindow()->grab().save(
            QDir(screenshots).filePath(QLatin1String(c.screenshot) + QStringLiteral(".png"))));
    }
    // Another account's refusal is not this monitor's.
    alerts.clear();
    // The kind is one that was told above; the account's name is the one thing that makes the
    // monitor ignore it.
    controller->didReceiveIPCMessage({QStringLiteral("OperationUnderway"),
                                      QVariantMap{{QStringLiteral("UserName"), QStringLiteral("mallory")},
                                                  {QStringLiteral("operationKind"), QStringLiteral("Backup")}}});
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(MonitorController, ASyncNoteAboutAFileNamesItsFolderAndNotifyZeroSilencesNotes)
{
    QDir().mkpath(home() + QStringLiteral("/.local/share/kavora/Sync"));
    // The note carries a path inside the sync folder, and this file gives the folder that path is
    // joined to.
    ASSERT_TRUE(PropertyList::writeFile(home() + QStringLiteral("/.local/share/kavora/Sync/SyncFolderPath.plist"),
                                        QVariantMap{{QStringLiteral("acc"), QStringLiteral("/home/alice/Devar Ereze")}}));
    start(true);
    QList<QStringList> notes;
    QObject::connect(controller.get(), &KavoraMonitorController::noticeRequested,
                     [&](const QString &title, const QString &text, const QString &folder) {
                         notes.append({title, text, folder});
                     });
    // The part behind "::" is the file's path in the sync folder. With /docs/a.txt the note reads
    // "a.txt was added" and names the folder holding the file, the sync folder with /docs behind
    // it.
    controller->didReceiveSyncMessage(KVMonitorSyncLink::kNotice, QStringLiteral("N1034||a.txt||added::/docs/a.txt"));
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes.first(), (QStringList{QStringLiteral("KavoraSync"), QStringLiteral("a.txt was added"),
                                          QStringLiteral("/home/alice/Devar Ereze/docs")}));
    // A notice without a code is passed on as well. It has no path, so the folder is empty.
    controller->didReceiveSyncMessage(KVMonitorSyncLink::kNotice, QStringLiteral("A plain sentence"));
    ASSERT_EQ(notes.size(), 2);
    EXPECT_EQ(notes.last().at(2), QString());
    QDir().mkpath(home() + QStringLiteral("/.local/share/kavora/Sync/acc"));
    // Written while the controller runs, so the setting has to be read when a note comes in and
    // not just at the start. "0" silences the notes.
    ASSERT_TRUE(PropertyList::writeFile(home() + QStringLiteral("/.local/share/kavora/Sync/acc/InProcess.plist"),
                                        QVariantMap{{QStringLiteral("Notify"), QStringLiteral("0")}}));
    controller->didReceiveSyncMessage(KVMonitorSyncLink::kNotice, QStringLiteral("N1029"));
    EXPECT_EQ(notes.size(), 2);
}

TEST_F(MonitorController, TheLoginItemFollowsTheSettingAndTheApplicationSwitchesSync)
{
    const QString entry = home() + QStringLiteral("/.config/autostart/KavoraMonitor.desktop");
    start();
    // By default the monitor starts with the session, as this program.
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_TRUE(written.contains("[Desktop Entry]"));
    // The program's path stands in quotes in Exec, which is a command line where a blank would
    // split it. TryExec is a plain path and must be without them, so its line is checked up to the
    // line's end.
    EXPECT_TRUE(written.contains("Exec=\"" + QCoreApplication::applicationFilePath().toUtf8() + "\""));
    EXPECT_TRUE(written.contains("\nTryExec=" + QCoreApplication::applicationFilePath().toUtf8() + "\n")) << written.toStdString();
    QDir().mkpath(home() + QStringLiteral("/.config/kavora"));
    // The setting is stored under the account. Writing it changes nothing yet; the application's
    // message below makes the monitor look again and remove the entry.
    ASSERT_TRUE(PropertyList::writeFile(home() + QStringLiteral("/.config/kavora/Kavora.plist"),
                                        QVariantMap{{QStringLiteral("acc"), QVariantMap{{QStringLiteral("launchOnStartup"), 0}}}}));
    controller->didReceiveIPCMessage({QStringLiteral("UpdateLoginItem"), QStringLiteral("")});
    EXPECT_FALSE(QFile::exists(entry));

    // Placed in the middle so that the part about the login item is checked even without a bus;
    // only what follows needs one.
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    // Off at first, since start() was called without sync, so the change below is the work of the
    // application's message.
    EXPECT_FALSE(controller->isSyncEnabled());
    DistributedNotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("EnableDisableSync"), QString(), {{QStringLiteral("Operation"), QStringLiteral("EnableSync")}});
    ASSERT_TRUE(spinUntil([&] { return controller->isSyncEnabled(); }));
    // A machine deleted from the account stops sync without asking.
    controller->didReceiveIPCMessage({QStringLiteral("logoutOnMachineDelete"), QVariantMap()});
    EXPECT_FALSE(controller->isSyncEnabled());
}

TEST_F(MonitorController, StoppingSyncFromTheMenuAsksFirst)
{
    start(true);
    // Triggers the menu's stop item and answers the question it opens. The question is searched
    // for by name among the top-level windows, and only a visible one counts, so that the second
    // round does not pick up the box answered in the first.
    const auto answer = [&](QMessageBox::StandardButton button) {
        controller->itemWithTag(KavoraMonitorController::kTagStopSync)->trigger();
        QMessageBox *question = nullptr;
        EXPECT_TRUE(spinUntil([&] {
            const auto widgets = QApplication::topLevelWidgets();
            for (QWidget *widget : widgets) {
                if (widget->objectName() == QLatin1String("stopSyncQuestion") && widget->isVisible())
                    question = qobject_cast<QMessageBox *>(widget);
            }
            return question != nullptr;
        }));
        // The failed wait has been reported by the EXPECT above; leaving here keeps the null
        // pointer from being used.
        if (!question)
            return;
        if (button == QMessageBox::Yes)
            saveMonitorScreenshot(question, QStringLiteral("monitor-stop-sync-question"));
        question->button(button)->click();
    };
    answer(QMessageBox::No);
    // Sync would go off a moment after a wrong answer, so the test waits shortly before it says
    // that "No" changed nothing.
    spinUntil([] { return false; }, 50);
    EXPECT_TRUE(controller->isSyncEnabled());
    answer(QMessageBox::Yes);
    EXPECT_TRUE(spinUntil([&] { return !controller->isSyncEnabled(); }));
}

TEST_F(MonitorController, TheAccountsScheduledJobIsFollowedBeforeTheArchiveMarksItRunning)
{
    start();
    // Neither a Backup Now nor a running record comes before this report. The account's name and
    // the start type 1 have to be enough for it to be followed.
    QVariantMap scheduled = report(0);
    scheduled.insert(QStringLiteral("operationStartType"), 1);
    // Another account's job, and this account's job started by the application, are not followed.
    QVariantMap other = scheduled;
    other.insert(QStringLiteral("userName"), QStringLiteral("bob"));
    controller->didReceiveIPCMessageOperationForProgress(other);
    QVariantMap interactive = report(0);
    interactive.insert(QStringLiteral("operationStartType"), 0);
    controller->didReceiveIPCMessageOperationForProgress(interactive);
    EXPECT_FALSE(controller->scheduleBackupRunning());
    controller->didReceiveIPCMessageOperationForProgress(scheduled);
    EXPECT_TRUE(controller->scheduleBackupRunning());
    // Completion status 1, a failure, with the start type of the job being followed.
    QVariantMap failed = report(6, {{QStringLiteral("completionStatus"), 1}});
    failed.insert(QStringLiteral("operationStartType"), 1);
    controller->didReceiveIPCMessageOperationForProgress(failed);
    // Without a running record of the schedule it reads as a backup started
    // by hand (the menu's Backup Now reports just the same).
    EXPECT_EQ(controller->toolTip(), QStringLiteral("The last backup failed."));
}

// The quota check by the daemon's stored figures (megabytes): 10 MB or less
// left shows the upgrade image and says why, except on a business plan; 11
// MB is enough; room again brings the resting state back.
TEST_F(MonitorController, TheQuotaCheckShowsTheUpgradeImageWithTenMegabytesOrLessLeft)
{
    const QString details = env.root.filePath(QStringLiteral("var/lib/kavora/acc/UserDetails.plist"));
    const QString accountType = env.root.filePath(QStringLiteral("var/lib/kavora/acc/AccountType.txt"));
    // Names are asked from the icon code instead of being written out, so the test holds if the
    // image files are renamed.
    const QString normal = KVMonitorIcons::name(KVMonitorIcons::Glyph::Normal, false);
    const QString upgrade = KVMonitorIcons::name(KVMonitorIcons::Glyph::Upgrade, false);
    // The total is 1024 MB in each case. 1014 used leaves 10 and warns, 1013 leaves 11 and does
    // not, and 1024 leaves none; a business plan is not warned even then.
    const struct {
        const char *what;
        double used;
        bool business;
        bool warned;
    } cases[] = {
        {"exactly 10 MB left", 1014, false, true},
        {"11 MB left", 1013, false, false},
        {"nothing left", 1024, false, true},
        {"a business plan with nothing left", 1024, true, false},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(PropertyList::writeFile(details, QVariantMap{{QStringLiteral("TOTALQUOTASIZE"), 1024},
                                                                 {QStringLiteral("USEDQUOTASIZE"), c.used}}));
        QFile::remove(accountType);
        // The plan is told by a file with the word "true" in it. It is removed for each case, so a
        // case without it is an ordinary plan.
        if (c.business) {
            QFile type(accountType);
            ASSERT_TRUE(type.open(QIODevice::WriteOnly));
            type.write("true");
        }
        // Each case starts a controller of its own, so a warning from the case before does not
        // carry over into this one.
        start();
        controller->checkForTotalQuota();
        ASSERT_TRUE(spinUntil([&] { return controller->iconName() == (c.warned ? upgrade : normal); })) << c.what;
        EXPECT_EQ(controller->toolTip().startsWith(QLatin1String("You have exceeded the allocated quota limit.")), c.warned)
            << c.what << ": " << qPrintable(controller->toolTip());
        // The cases that were warned go on with 100 MB used, which leaves 924, to see the warning
        // go away. The others have nothing to take back.
        if (!c.warned)
            continue;
        ASSERT_TRUE(PropertyList::writeFile(details, QVariantMap{{QStringLiteral("TOTALQUOTASIZE"), 1024},
                                                                 {QStringLiteral("USEDQUOTASIZE"), 100}}));
        controller->checkForTotalQuota();
        EXPECT_TRUE(spinUntil([&] { return controller->iconName() == normal; })) << c.what;
        EXPECT_EQ(controller->toolTip(), QStringLiteral("Kavora")) << c.what;
    }
}

// Running out of space blinks the upgrade image and asks for attention
// until the user opens the menu; then it stays still, also through later
// checks. Room again brings the resting state, and a new shortage blinks
// again.
TEST_F(MonitorController, AQuotaShortageBlinksUntilTheMenuIsOpened)
{
    const QString details = env.root.filePath(QStringLiteral("var/lib/kavora/acc/UserDetails.plist"));
    const QString normal = KVMonitorIcons::name(KVMonitorIcons::Glyph::Normal, false);
    const QString upgrade = KVMonitorIcons::name(KVMonitorIcons::Glyph::Upgrade, false);
    const auto used = [&](double megabytes) {
        ASSERT_TRUE(PropertyList::writeFile(details, QVariantMap{{QStringLiteral("TOTALQUOTASIZE"), 1024},
                                                                 {QStringLiteral("USEDQUOTASIZE"), megabytes}}));
    };
    // The full quota is on file before the start, and the check is called by hand below, so the
    // test does not depend on when the monitor checks by itself.
    used(1024);
    start();
    QList<bool> attention;
    QObject::connect(controller.get(), &KavoraMonitorController::attentionChanged, [&](bool on) { attention << on; });
    controller->checkForTotalQuota();
    EXPECT_TRUE(controller->isQuotaBlinking());
    EXPECT_TRUE(controller->needsAttention());
    // A blink is seen as both images turning up in the list, the upgrade image and the normal one
    // in turn.
    QStringList shown;
    QObject::connect(controller.get(), &KavoraMonitorController::iconChanged, [&](const QString &name) { shown << name; });
    ASSERT_TRUE(spinUntil([&] { return shown.contains(normal) && shown.contains(upgrade); }, 5000)) << qPrintable(shown.join('|'));

    // Opening the menu counts as having seen the warning: the blinking and the call for attention
    // end, but the upgrade image stays, as the space is still short.
    emit controller->ibMenu()->aboutToShow();
    EXPECT_FALSE(controller->isQuotaBlinking());
    EXPECT_FALSE(controller->needsAttention());
    // With an empty list the index is -1 and the default true comes back, so the check also fails
    // when no change was signalled.
    EXPECT_EQ(attention.value(attention.size() - 1, true), false);
    EXPECT_EQ(controller->iconName(), upgrade);
    controller->checkForTotalQuota();
    shown.clear();
    // A blink that had gone on, or was started again by the second check, would show the normal
    // image within three of its periods.
    spinUntil([] { return false; }, 3 * KavoraMonitorController::kQuotaBlinkMs);
    EXPECT_FALSE(shown.contains(normal)) << qPrintable(shown.join('|'));
    EXPECT_EQ(controller->iconName(), upgrade);
    EXPECT_TRUE(controller->toolTip().startsWith(QLatin1String("You have exceeded the allocated quota limit.")));

    used(100);
    controller->checkForTotalQuota();
    EXPECT_TRUE(spinUntil([&] { return controller->iconName() == normal; }));
    EXPECT_FALSE(controller->isQuotaBlinking());
    // The shortage was seen once, but room came in between. So this one is a new shortage and has
    // to blink and ask for attention again.
    used(1024);
    controller->checkForTotalQuota();
    EXPECT_TRUE(controller->isQuotaBlinking());
    EXPECT_TRUE(controller->needsAttention());
}

// The account's web pages open signed in only for a computer that keeps the
// sign-in, or while the main application runs for a connected account.
TEST_F(MonitorController, TheAccountsPagesOpenSignedInOnlyWhereTheSignInIsKept)
{
    start();
    const QString details = home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist");
    const QString disconnected = home() + QStringLiteral("/.local/share/kavora/acc/Disconnect.txt");
    // The application's name on a program of the test's own, in a folder
    // every user may enter: another user may run it too.
    QTemporaryDir programs(QDir::tempPath() + QStringLiteral("/monitor-app-XXXXXX"));
    ASSERT_TRUE(programs.isValid());
    // A temporary folder is made for its owner alone. The process of the other user has to enter
    // it and run the program in it, hence the rights for others.
    ASSERT_TRUE(QFile::setPermissions(programs.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                           | QFileDevice::ReadOther | QFileDevice::ExeOther));
    const QString application = programs.filePath(QStringLiteral("Kavora"));
    // A copy of sleep under the application's name gives a process that looks like the application
    // by its file and does nothing but wait.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), application));
    QProcess running;
    QProcess othersRunning;
    // A user of no account of the machine's.
    constexpr uid_t kOtherUid = 61235;
    // Runs in the child between fork and exec, where just a few plain system calls are allowed.
    // The group is changed first, since after giving up the user id the right to do so is gone. If
    // either call fails the child ends, so the program does not run as the test's own user.
    othersRunning.setChildProcessModifier([] {
        if (::setgid(kOtherUid) != 0 || ::setuid(kOtherUid) != 0)
            ::_exit(125);
    });
    // The user's application of another installation (another root prefix).
    QProcess elsewhereRunning;
    // The user's own application, told apart by nothing but the root in its environment, which
    // names another installation.
    QProcessEnvironment elsewhere = QProcessEnvironment::systemEnvironment();
    elsewhere.insert(QStringLiteral("KAVORA_ROOT"), QStringLiteral("/elsewhere"));
    elsewhereRunning.setProcessEnvironment(elsewhere);
    // The order matters: a program once started keeps running through the cases after it, so the
    // cases without one come first.
    const struct {
        const char *what;
        int remember;
        bool applicationRuns;
        bool othersRuns;
        bool isDisconnected;
        bool shown;
    } cases[] = {
        {"the sign-in kept", 1, false, false, false, true},
        {"not kept, the application not running", 0, false, false, false, false},
        {"not kept, only another user's and another installation's application running", 0, false, true, false, false},
        {"not kept, the application running", 0, true, true, false, true},
        {"not kept, running but disconnected", 0, true, true, true, false},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(PropertyList::writeFile(details, QVariantMap{{QStringLiteral("KavoraUsername"), QStringLiteral("acc")},
                                                                 {QStringLiteral("RememberDetails"), c.remember}}));
        QFile::remove(disconnected);
        if (c.isDisconnected) {
            QDir().mkpath(QFileInfo(disconnected).path());
            QFile marker(disconnected);
            ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        }
        // One start serves this case and the later ones. The state check keeps a program that runs
        // already from being started a second time.
        if (c.othersRuns && othersRunning.state() == QProcess::NotRunning) {
            for (QProcess *program : {&othersRunning, &elsewhereRunning}) {
                program->start(application, {QStringLiteral("60")});
                ASSERT_TRUE(program->waitForStarted());
                // Just after the start the process may still be the copy of the test program; it
                // counts once /proc shows that it runs the application's file.
                ASSERT_TRUE(spinUntil([&] { return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(program->processId())) == application; }));
            }
        }
        if (c.applicationRuns && running.state() == QProcess::NotRunning) {
            running.start(application, {QStringLiteral("60")});
            ASSERT_TRUE(running.waitForStarted());
        }
        EXPECT_EQ(controller->shouldShowWebFiles(), c.shown) << c.what;
    }
    // The programs would sleep for a minute, so they are ended here. waitForFinished() collects
    // them before the folder with their file is removed.
    for (QProcess *program : {&running, &othersRunning, &elsewhereRunning}) {
        program->kill();
        program->waitForFinished();
    }
    // Without any details there is no account to open pages for, whatever else was true in the
    // cases above.
    QFile::remove(details);
    EXPECT_FALSE(controller->shouldShowWebFiles()) << "no sign-in";
}

// The periodic check of web access: a new account starts on, the marker
// of the account's kind follows the user's choice, and the application's
// notes, a disconnected account, a support installation and a mobile-only
// plan hold it back.
TEST_F(MonitorController, WebAccessFollowsTheUsersChoiceForTheAccountsKind)
{
    const QString folder = home() + QStringLiteral("/.local/share/kavora/");
    // The two kinds of account show the switch in different ways. The storage-service kind changes
    // its title between "Enable Web Access" and "Disable Web Access" and has no check mark; the
    // older kind keeps "Remote Manage" and is checked or not.
    const struct {
        const char *what;
        bool stova;
        QVariantMap states;      // the user's choices before the start
        QString temporaryState;  // the application's note for the account
        const char *extraFile;   // a file below the root that exists
        QString planType;
        QString choice;          // the account's choice afterwards
        bool marker;             // the marker of the account's kind exists
        QString title;
        bool checked;
    } cases[] = {
        {"a new storage-service account", true, {}, {}, nullptr, {}, QStringLiteral("1"), true, QStringLiteral("Disable Web Access"), false},
        {"a new older-kind account", false, {}, {}, nullptr, {}, QStringLiteral("1"), true, QStringLiteral("Remote Manage"), true},
        {"switched off by the user", true, {{QStringLiteral("acc"), QStringLiteral("0")}}, {}, nullptr, {}, QStringLiteral("0"), false,
         QStringLiteral("Enable Web Access"), false},
        {"switched off by the application", true, {}, QStringLiteral("4"), nullptr, {}, QStringLiteral("0"), false,
         QStringLiteral("Enable Web Access"), false},
        {"credentials changed", false, {}, QStringLiteral("2"), nullptr, {}, QStringLiteral("0"), false, QStringLiteral("Remote Manage"), false},
        {"a disconnected older-kind account", false, {}, {}, "home/alice/.local/share/kavora/acc/Disconnect.txt", {}, QStringLiteral("1"),
         false, QStringLiteral("Remote Manage"), true},
        {"a support installation", true, {}, {}, "var/lib/kavora/MagicFile", {}, QStringLiteral("1"), false,
         QStringLiteral("Enable Web Access"), false},
        {"a mobile-only plan", true, {}, {}, nullptr, QStringLiteral("MobileOnly"), QStringLiteral("1"), false,
         QStringLiteral("Enable Web Access"), false},
    };
    for (const auto &c : cases) {
        // Both kinds' markers and both files of choices go before each case, since the kind
        // changes between cases and a left marker of the other kind would fail the check below.
        for (const char *name : {"WebManagement.plist", "WebManagementTemp.plist", "KeepAlive", "RsyncKeepAlive"})
            QFile::remove(folder + QLatin1String(name));
        QFile::remove(env.root.filePath(QStringLiteral("var/lib/kavora/MagicFile")));
        QFile::remove(folder + QStringLiteral("acc/Disconnect.txt"));
        ASSERT_TRUE(PropertyList::writeFile(folder + QStringLiteral("LastUserLoginDetails.plist"),
                                            QVariantMap{{QStringLiteral("KavoraUsername"), QStringLiteral("acc")},
                                                        {QStringLiteral("isStova"), c.stova}}));
        // The plan is written in each case, empty for an ordinary one, so the mobile-only plan of
        // one case cannot stay for another.
        ASSERT_TRUE(PropertyList::writeFile(env.root.filePath(QStringLiteral("var/lib/kavora/acc/UserInfo.plist")),
                                            QVariantMap{{QStringLiteral("plan_type"), c.planType}}));
        if (!c.states.isEmpty())
            ASSERT_TRUE(PropertyList::writeFile(folder + QStringLiteral("WebManagement.plist"), c.states));
        // The choice is first set to on. When it reads "0" afterwards, the application's note must
        // have switched it off, and not a default.
        if (!c.temporaryState.isEmpty()) {
            ASSERT_TRUE(PropertyList::writeFile(folder + QStringLiteral("WebManagement.plist"), QVariantMap{{QStringLiteral("acc"), QStringLiteral("1")}}));
            ASSERT_TRUE(PropertyList::writeFile(folder + QStringLiteral("WebManagementTemp.plist"),
                                                QVariantMap{{QStringLiteral("acc"), QVariantMap{{QStringLiteral("User_State"), c.temporaryState}}}}));
        }
        // An empty file is enough: both the disconnect marker and the support marker count by
        // being there.
        if (c.extraFile)
            env.root.writeFile(QLatin1String(c.extraFile), QByteArray());
        // The old controller must be gone before the new one reads the files, so that it cannot
        // write its own state over them.
        controller.reset();
        start();
        QAction *item = controller->itemWithTag(KavoraMonitorController::kTagWebManagement);
        // The user's choice and the marker are separate things. A disconnected account, a support
        // installation and a mobile-only plan leave the choice at "1" and only keep the marker
        // away, so web access can return without asking the user again.
        EXPECT_EQ(PropertyList::readFile(folder + QStringLiteral("WebManagement.plist")).toMap().value(QStringLiteral("acc")).toString(), c.choice)
            << c.what;
        // The marker's name depends on the kind of account, and the other kind's marker must not
        // exist beside it.
        EXPECT_EQ(QFile::exists(folder + (c.stova ? QStringLiteral("KeepAlive") : QStringLiteral("RsyncKeepAlive"))), c.marker) << c.what;
        EXPECT_FALSE(QFile::exists(folder + (c.stova ? QStringLiteral("RsyncKeepAlive") : QStringLiteral("KeepAlive")))) << c.what;
        EXPECT_EQ(item->text(), c.title) << c.what;
        EXPECT_EQ(item->isChecked(), c.checked) << c.what;
    }
}

// The menu's switch: off asks first and "No" changes nothing; "Yes" and
// the switch back on each tell the daemon, for the signed-in account and
// the desktop user.
TEST_F(MonitorController, TheWebAccessSwitchAsksBeforeOffAndTellsTheDaemon)
{
    const QString folder = home() + QStringLiteral("/.local/share/kavora/");
    QAction *item = startStovaAccount();
    ASSERT_NE(item, nullptr);
    // The orders about web access that the daemon has got so far, oldest first. They add up, so
    // their number also shows when one was sent that should not have been.
    const auto switches = [&] {
        QList<QVariantMap> sent;
        for (const QVariantMap &frame : daemon.frames())
            if (frame.value(QStringLiteral("type")) == QLatin1String("RemoteManage"))
                sent << frame.value(QStringLiteral("data")).toMap();
        return sent;
    };
    // Button 0 confirms and button 1 declines, as the two calls below use them. The question is
    // waited for, since it opens after the item was triggered.
    const auto answer = [&](int button) {
        QMessageBox *question = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (question = controller->webAccessQuestion()) && question->isVisible(); }));
        EXPECT_EQ(question->objectName(), QStringLiteral("disableWebAccessQuestion"));
        question->buttons().at(button)->click();
    };
    item->trigger();
    answer(1);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("KeepAlive")));
    EXPECT_EQ(item->text(), QStringLiteral("Disable Web Access"));
    item->trigger();
    answer(0);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("KeepAlive")));
    // One order after two rounds of the question: the declined one has sent nothing.
    ASSERT_TRUE(spinUntil([&] { return switches().size() == 1; }));
    // Switching on asks nothing, so the marker is back when the call returns and no answer is
    // given.
    item->trigger();
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("KeepAlive")));
    ASSERT_TRUE(spinUntil([&] { return switches().size() == 2; }));
    const QList<QVariantMap> sent = switches();
    // The first order is the switch off and the second the switch on, so the status is false and
    // then true. Account, profile and channel type are the same in both.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(sent.at(i).value(QStringLiteral("Profile")).toString(), QStringLiteral("alice"));
        EXPECT_EQ(sent.at(i).value(QStringLiteral("UserName")).toString(), QStringLiteral("acc"));
        EXPECT_EQ(sent.at(i).value(QStringLiteral("ChannelType")).toString(), QStringLiteral("EnableDisable"));
        EXPECT_EQ(sent.at(i).value(QStringLiteral("remoteStatus")).toBool(), i == 1);
    }
}

// The operations the log viewer shows running when the link drops are told
// to the daemon in the next pings until a connection holds; another
// account's are not shown.
TEST_F(MonitorController, TheOperationsShownRunningWhenTheLinkDropsGoInTheNextPingOnly)
{
    start();
    // Hands the controller a row of the log viewer. Operation code and account identify the
    // operation, and a later row with another status ends it, as the two rows with code 3 show.
    const auto running = [&](const QString &account, const QString &code, const QString &status) {
        controller->didReceiveIPCMessage({QStringLiteral("InProgressLog"),
                                          QVariantMap{{QStringLiteral("OperationCode"), code},
                                                      {QStringLiteral("Status"), status},
                                                      {QStringLiteral("StartTime"), QStringLiteral("12-16-2026 10:00:00")},
                                                      {QStringLiteral("username"), account}}});
    };
    // Of these rows one may remain: code 2, which the ping calls "Schedule Backup". Code 13
    // belongs to another account, and code 3 has finished before the link drops.
    running(QStringLiteral("acc"), QStringLiteral("2"), QStringLiteral("Inprogress"));
    running(QStringLiteral("someone-else"), QStringLiteral("13"), QStringLiteral("Inprogress"));
    running(QStringLiteral("acc"), QStringLiteral("3"), QStringLiteral("Inprogress"));
    running(QStringLiteral("acc"), QStringLiteral("3"), QStringLiteral("Success"));
    const auto pings = [&] {
        QList<QVariantMap> found;
        for (const QVariantMap &frame : daemon.frames())
            if (frame.value(QStringLiteral("type")) == QLatin1String("PingFromMonitor"))
                found.append(frame.value(QStringLiteral("data")).toMap());
        return found;
    };
    // The first ping went out at the start, before any operation was shown, so it carries no list
    // at all and not an empty one.
    ASSERT_EQ(pings().size(), 1);
    EXPECT_FALSE(pings()[0].contains(QStringLiteral("inProgress")));

    // The link comes back by itself and introduces itself with a new ping, the place where the
    // running operations are told.
    daemon.dropPeer();
    ASSERT_TRUE(spinUntil([&] { return pings().size() == 2; }, 10000));
    EXPECT_EQ(pings()[1].value(QStringLiteral("inProgress")).toStringList(), QStringList{QStringLiteral("Schedule Backup")});
    EXPECT_EQ(pings()[1].value(QStringLiteral("profileName")).toString(), QStringLiteral("alice"));

    // A connection closed at once told nobody: the next ping carries the
    // list again, and the one after a connection that held does not.
    daemon.dropPeer();
    ASSERT_TRUE(spinUntil([&] { return pings().size() == 3; }, 10000));
    EXPECT_EQ(pings()[2].value(QStringLiteral("inProgress")).toStringList(), QStringList{QStringLiteral("Schedule Backup")});
    // The signal comes when a connection has held long enough for the list to count as told.
    // Dropping the peer before that would make the next ping repeat it.
    bool told = false;
    QObject::connect(controller->daemonLink(), &KVMonitorDaemonLink::inProgressTold, [&] { told = true; });
    ASSERT_TRUE(spinUntil([&] { return told; }, 10000));
    daemon.dropPeer();
    ASSERT_TRUE(spinUntil([&] { return pings().size() == 4; }, 10000));
    EXPECT_FALSE(pings()[3].contains(QStringLiteral("inProgress"))) << "nothing ran since the list was told";
}

// A silent installation leaves root's marker behind; each start of the
// monitor tells of a marker it has not told of before, and only then.
TEST_F(MonitorController, AFinishedSilentInstallationIsAnnouncedOnceForEachMarker)
{
    const QString marker = env.root.filePath(QStringLiteral("var/lib/kavora/silentInstall.txt"));
    // Plays one start of the monitor from beginning to end and gives back the texts it told. The
    // signal is connected between construction and start(), because the notice is given while
    // start() runs.
    const auto announcements = [&] {
        QStringList notices;
        controller = std::make_unique<KavoraMonitorController>(
            KavoraMonitorController::Environment{home(), QStringLiteral("alice"), QStringLiteral("m1"), false, false});
        QObject::connect(controller.get(), &KavoraMonitorController::noticeRequested,
                         [&](const QString &, const QString &text, const QString &) { notices << text; });
        controller->start();
        // Each round ends its controller, so what was told before has to be remembered on disk for
        // the next one.
        controller.reset();
        return notices;
    };
    EXPECT_EQ(announcements(), QStringList()) << "no marker, no notice";
    QFile file(marker);
    // Creates the empty marker. The file is then opened again because its time can be set on an
    // open file only, and the time is put a minute back so that the later marker is clearly newer.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    file.close();
    EXPECT_EQ(announcements(), QStringList{QStringLiteral("Kavora is up-to-date")});
    // The marker is still there with the same time, so it has been told already.
    EXPECT_EQ(announcements(), QStringList());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The same file with a new time stands for a second installation: it is the time, not the
    // file's existence, that makes a marker a new one.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime));
    file.close();
    EXPECT_EQ(announcements(), QStringList{QStringLiteral("Kavora is up-to-date")}) << "a later installation is told again";
}

// What the application tells the monitor beside the engine: a move of the
// Devar Ereze folder shows in the sync half of the tool tip while it lasts,
// and the account's sign-out takes the quota warning away.
TEST_F(MonitorController, TheApplicationsFolderMoveAndSignOutReachTheItem)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    start();
    DistributedNotificationCenter *center = DistributedNotificationCenter::defaultCenter();
    center->postNotificationName(QStringLiteral("moveStarted"));
    // Sync is off in this test, yet the tool tip takes on its two halves for as long as the folder
    // moves. When the move is over the sync half has to go altogether.
    EXPECT_TRUE(spinUntil([&] { return controller->toolTip() == QStringLiteral("Backup: You have no scheduled jobs\nSync: Moving"); }))
        << qPrintable(controller->toolTip());
    center->postNotificationName(QStringLiteral("moveCompleted"));
    EXPECT_TRUE(spinUntil([&] { return !controller->toolTip().contains(QLatin1String("Sync:")); })) << qPrintable(controller->toolTip());

    ASSERT_TRUE(PropertyList::writeFile(env.root.filePath(QStringLiteral("var/lib/kavora/acc/UserDetails.plist")),
                                        QVariantMap{{QStringLiteral("TOTALQUOTASIZE"), 1024}, {QStringLiteral("USEDQUOTASIZE"), 1024}}));
    // The whole quota is used, so the warning blinks. It must be seen to do so first, since the
    // sign-out below is there to end it.
    controller->checkForTotalQuota();
    ASSERT_TRUE(controller->isQuotaBlinking());
    // The application sends this when the account signs out. Icon and tool tip go back to rest
    // although the figures on file still say that the quota is full.
    center->postNotificationName(QStringLiteral("DisablePreferencesNotification"));
    EXPECT_TRUE(spinUntil([&] { return !controller->isQuotaBlinking(); }));
    EXPECT_TRUE(iconIs("kavora-monitor")) << qPrintable(controller->iconName());
    EXPECT_EQ(controller->toolTip(), QStringLiteral("Kavora"));
}

// The monitor starts with the desktop session, before the first sign-in:
// it follows the sign-in when it comes (its link to the daemon introduces
// the account, the account's items open, Show Status shows the account),
// lets go at the sign-out, and follows the next account on the same link.
TEST_F(MonitorController, ASignInAfterTheStartIsFollowedAndASignOutLetsGo)
{
    const QString details = home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist");
    QFile::remove(details);
    // Built by hand because start() waits for a ping, and without an account none is sent. The
    // notices are connected before the start for the same reason of order: none may be missed.
    controller = std::make_unique<KavoraMonitorController>(
        KavoraMonitorController::Environment{home(), QStringLiteral("alice"), QStringLiteral("m1"), false, false});
    QStringList alerts;
    QObject::connect(controller.get(), &KavoraMonitorController::noticeRequested,
                     [&](const QString &, const QString &text, const QString &) { alerts.append(text); });
    controller->start();
    QAction *scheduler = controller->itemWithTag(KavoraMonitorController::kTagScheduler);
    EXPECT_FALSE(scheduler->isEnabled());
    // Without an account there is nothing to show, so the user is told to sign in.
    controller->showStatusWindow();
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Login to the Kavora application.")});

    // Counts the pings that introduce one account. They are told apart by the account's name
    // because the daemon keeps the frames of the whole test.
    const auto pingsFor = [&](const QString &account) {
        int pings = 0;
        for (const QVariantMap &frame : daemon.frames())
            pings += frame.value(QStringLiteral("type")) == QLatin1String("PingFromMonitor")
                     && frame.value(QStringLiteral("data")).toMap().value(QStringLiteral("kavoraUserName")) == account;
        return pings;
    };
    // The application signs in: it writes the details (no notice on the bus
    // here, the file alone must do).
    ASSERT_TRUE(PropertyList::writeFile(details, QVariantMap{{QStringLiteral("KavoraUsername"), QStringLiteral("acc")}}));
    // The time allowed is long, as no message tells the monitor of the new file and it has to come
    // upon it by itself.
    ASSERT_TRUE(spinUntil([&] { return pingsFor(QStringLiteral("acc")) > 0; }, 15000)) << "the link introduces the account";
    ASSERT_TRUE(spinUntil([&] { return scheduler->isEnabled(); }, 5000));
    for (int tag : {KavoraMonitorController::kTagBandwidth, KavoraMonitorController::kTagBackupSettings,
                    KavoraMonitorController::kTagUpgrade, KavoraMonitorController::kTagChangePassword})
        EXPECT_TRUE(controller->itemWithTag(tag)->isEnabled()) << tag;
    alerts.clear();
    controller->showStatusWindow();
    EXPECT_TRUE(alerts.isEmpty()) << qPrintable(alerts.join(QLatin1Char('|')));
    ASSERT_TRUE(controller->statusPopup()->isVisible());
    EXPECT_EQ(controller->statusPopup()->username(), QStringLiteral("acc"));
    controller->statusPopup()->hide();
    // The schedule manager lets the account change its own job (its
    // settings are not greyed out as another user's).
    markScheduledJobRunning();
    controller->manageSchedules();
    KVSchedulerWindow *manager = controller->schedulerWindow();
    ASSERT_NE(manager, nullptr);
    // An ASSERT, so that a missing row fails here and not as a disabled panel with nothing
    // selected.
    ASSERT_EQ(manager->schedulerSummaryTV->rowCount(), 1);
    manager->schedulerSummaryTV->selectRow(0);
    EXPECT_TRUE(manager->mSettingsPanel->isEnabled());
    manager->hide();

    // Signed out: the application leaves the disconnect marker.
    const QString marker = home() + QStringLiteral("/.local/share/kavora/acc/Disconnect.txt");
    QDir().mkpath(QFileInfo(marker).path());
    QFile disconnect(marker);
    ASSERT_TRUE(disconnect.open(QIODevice::WriteOnly));
    disconnect.close();
    // The details file is still there; the empty marker in the account's folder alone makes the
    // account count as signed out.
    ASSERT_TRUE(spinUntil([&] { return !scheduler->isEnabled(); }, 15000)) << "the sign-out closes the account's items";
    alerts.clear();
    controller->showStatusWindow();
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Login to the Kavora application.")});

    // Another account signs in: the same link introduces it.
    KVMonitorDaemonLink *link = controller->daemonLink();
    ASSERT_NE(link, nullptr);
    // The marker of the first account stays where it is. It lies in that account's folder and must
    // not hold back the second one.
    ASSERT_TRUE(PropertyList::writeFile(details, QVariantMap{{QStringLiteral("KavoraUsername"), QStringLiteral("acc2")}}));
    ASSERT_TRUE(spinUntil([&] { return pingsFor(QStringLiteral("acc2")) > 0; }, 15000));
    EXPECT_EQ(controller->daemonLink(), link) << "windows made before keep their link";
    EXPECT_TRUE(spinUntil([&] { return scheduler->isEnabled(); }, 5000));
}

// A backup of the schedule and the menu's Backup Now report alike; the
// schedule archive's running record tells them apart, and every text says
// which it is.
TEST_F(MonitorController, ABackupStartedByHandIsNotCalledScheduled)
{
    start();
    // The two rows send the same reports with the same start type; what differs is whether the
    // archive marks a job as running. So a text that comes out wrong was chosen without asking the
    // archive.
    const struct {
        const char *what;
        bool scheduled;
        const char *running;
        const char *paused;
        const char *title;
        const char *status;
        const char *pauseItem;
        const char *resumeItem;
        const char *stopItem;
        const char *stopQuestion;
    } cases[] = {
        {"Backup Now from the menu", false, "Backup is in progress.", "Your backup is paused.", "Online backup progress of acc",
         "Backup is in progress", "Pause the backup", "Resume the backup", "Stop the backup",
         "Stop the backup now?\nWhat is backed up so far stays in your account; the rest goes up with the next backup."},
        {"a job of the schedule", true, "Scheduled Backup is in progress.", "Your scheduled job is paused.",
         "Scheduled online backup progress of acc", "Scheduled job is in progress", "Pause the scheduled job", "Resume the scheduled job",
         "Stop the scheduled job", "Are you sure you wish to stop the scheduled job operation?"},
    };
    QAction *pauseItem = controller->itemWithTag(KavoraMonitorController::kTagPauseScheduledJob);
    QAction *stopItem = controller->itemWithTag(KavoraMonitorController::kTagStopScheduledJob);
    auto *jobsMenu = controller->ibMenu()->findChild<QMenu *>(QStringLiteral("schedulerSubMenu"));
    ASSERT_NE(jobsMenu, nullptr);
    for (const auto &c : cases) {
        // Removes the record, so a job marked in one row cannot make the other look scheduled.
        QFile::remove(env.root.filePath(QStringLiteral("var/lib/kavora/SchedulerSettings.plist")));
        // One way in for each kind: the schedule's job is marked in the archive before it reports,
        // and the other is asked for from the menu.
        if (c.scheduled)
            markScheduledJobRunning();
        else
            controller->backupNow();
        controller->didReceiveIPCMessageOperationForProgress(scheduledReport(0));
        EXPECT_EQ(controller->toolTip(), QLatin1String(c.running)) << c.what;
        EXPECT_EQ(controller->progressWindow()->windowTitle(), QLatin1String(c.title)) << c.what;
        // The items' titles are looked at as the user meets them, with the menu about to open.
        emit controller->ibMenu()->aboutToShow();
        EXPECT_EQ(pauseItem->text(), QLatin1String(c.pauseItem)) << c.what;
        EXPECT_EQ(stopItem->text(), QLatin1String(c.stopItem)) << c.what;
        EXPECT_TRUE(stopItem->isEnabled()) << c.what;
        saveMonitorScreenshot(jobsMenu, QStringLiteral("monitor-jobs-menu-%1").arg(c.scheduled ? QStringLiteral("scheduled")
                                                                                               : QStringLiteral("backup-now")));
        // The menu's way to stop. The question belongs to the progress window although that window
        // may be closed, and its words depend on the kind of backup.
        controller->stopRunningSchedule();
        auto *question = controller->progressWindow()->findChild<QMessageBox *>(QStringLiteral("stopScheduleQuestion"));
        ASSERT_NE(question, nullptr) << c.what;
        EXPECT_EQ(question->text(), QLatin1String(c.stopQuestion)) << c.what;
        if (!c.scheduled)
            saveMonitorScreenshot(question, QStringLiteral("monitor-stop-question-backup-now"));
        // Kept running: no stop goes to the daemon.
        question->button(QMessageBox::No)->click();
        // Closing the question leaves it to be deleted by the event loop. It is deleted here at
        // once, so that findChild() in the next row finds the new question and not the one just
        // answered.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Action 3 is the stop. Whatever the last order was, it must not be that one.
        EXPECT_NE(lastCoreOperation().value(QStringLiteral("actionType")).toInt(), 3) << c.what;
        if (!c.scheduled) {
            // The tool tip as the desktop draws it over the status item.
            QLabel tip(controller->toolTip());
            tip.setPalette(QToolTip::palette());
            tip.setAutoFillBackground(true);
            tip.setMargin(6);
            saveMonitorScreenshot(&tip, QStringLiteral("monitor-tooltip-backup-now"));
            controller->showOngoingProgress();
            saveMonitorScreenshot(controller->progressWindow(), QStringLiteral("monitor-progress-backup-now"));
            controller->progressWindow()->hide();
        }
        controller->showStatusWindow();
        EXPECT_EQ(controller->statusPopup()->findChild<QLabel *>(QStringLiteral("mNextJobLabel"))->text(), QLatin1String(c.status))
            << c.what;
        if (!c.scheduled)
            saveMonitorScreenshot(controller->statusPopup(), QStringLiteral("monitor-status-backup-now"));
        controller->statusPopup()->hide();
        // From here on the daemon's reports change the state, with no click in the monitor: 4 for
        // paused, 5 for resumed, 6 for the end. The running text has to come back unchanged after
        // the pause.
        controller->didReceiveIPCMessageOperationForProgress(scheduledReport(4));
        EXPECT_EQ(controller->toolTip(), QLatin1String(c.paused)) << c.what;
        EXPECT_EQ(pauseItem->text(), QLatin1String(c.resumeItem)) << c.what;
        controller->didReceiveIPCMessageOperationForProgress(scheduledReport(5));
        EXPECT_EQ(controller->toolTip(), QLatin1String(c.running)) << c.what;
        EXPECT_EQ(pauseItem->text(), QLatin1String(c.pauseItem)) << c.what;
        // Completion status 0 is an end without failure; the run is over and the items fall back
        // to their resting names.
        controller->didReceiveIPCMessageOperationForProgress(scheduledReport(6, {{QStringLiteral("completionStatus"), 0}}));
        EXPECT_FALSE(controller->scheduleBackupRunning()) << c.what;
        // With nothing running the items are the schedule's again.
        EXPECT_EQ(pauseItem->text(), QStringLiteral("Pause the scheduled job")) << c.what;
        EXPECT_EQ(stopItem->text(), QStringLiteral("Stop the scheduled job")) << c.what;
    }
}

// The status popup shows the figures the application's side bar showed (its
// record in the user's folder), in the units of every page, rather than the
// daemon's older count; an account without a limit says so and is offered
// no upgrade.
TEST_F(MonitorController, ThePopupShowsTheApplicationsQuotaFiguresAndAnUnlimitedAccountSaysSo)
{
    // The daemon's own count is 29 and lies on file beside the application's. It differs from the
    // figures expected below, so a popup that used it would be found out.
    ASSERT_TRUE(PropertyList::writeFile(env.root.filePath(QStringLiteral("var/lib/kavora/acc/UserDetails.plist")),
                                        QVariantMap{{QStringLiteral("TOTALQUOTASIZE"), 0}, {QStringLiteral("USEDQUOTASIZE"), 29.0}}));
    startStovaAccount();
    const QString shown = home() + QStringLiteral("/.local/share/kavora/acc/ShownQuota.plist");
    QDir().mkpath(QFileInfo(shown).path());
    // The record holds bytes and the text counts in thousands: 31900000 bytes are 31.9 MB and 10e9
    // bytes are 10 GB. A total of 0 stands for no limit, where there is nothing to upgrade.
    const struct {
        const char *what;
        double used;
        double total;
        const char *text;
        bool upgrade;
    } cases[] = {
        {"no storage limit", 31900000, 0, "31.9 MB used, no storage limit", false},
        {"a limit of 10 GB", 31900000, 10e9, "31.9 MB of 10 GB used", true},
        // Counted before anything was backed up: still nothing to upgrade.
        {"no storage limit, nothing used yet", 0, 0, "Quota: no storage limit", false},
    };
    for (const auto &c : cases) {
        // Written for each case while the same controller goes on, so the popup has to read the
        // record whenever it opens.
        ASSERT_TRUE(PropertyList::writeFile(shown, QVariantMap{{QStringLiteral("usedquota"), c.used},
                                                               {QStringLiteral("totalquota"), c.total},
                                                               {QStringLiteral("shownAt"), QDateTime::currentDateTimeUtc()}}));
        controller->showStatusWindow();
        KVStatusPopup *popup = controller->statusPopup();
        ASSERT_TRUE(popup->isVisible()) << c.what;
        QLabel *quota = popup->findChild<QLabel *>(QStringLiteral("mQuotaLabel"));
        EXPECT_TRUE(quota->isVisibleTo(popup)) << c.what;
        EXPECT_EQ(quota->text(), QLatin1String(c.text)) << c.what;
        EXPECT_EQ(popup->findChild<QWidget *>(QStringLiteral("upgradeView"))->isVisibleTo(popup), c.upgrade) << c.what;
        EXPECT_FALSE(popup->findChild<QLabel *>(QStringLiteral("mQuotaPercentLabel"))->text().contains(QLatin1String("0.0 bytes")))
            << c.what;
        // The picture is taken in both cases without a limit under the same name, so the later one
        // remains.
        if (!c.upgrade)
            saveMonitorScreenshot(popup, QStringLiteral("monitor-status-unlimited"));
        // Hidden so that the job's end below has to bring the popup up by itself.
        popup->hide();

        // A job's end shows the same figures, not the daemon's own count.
        controller->didReceiveIPCMessage({QStringLiteral("ShowDesktopNotification"),
                                          QVariantMap{{QStringLiteral("Username"), QStringLiteral("acc")},
                                                      {QStringLiteral("ScheduledType"), QStringLiteral("Backup")},
                                                      {QStringLiteral("TotalCount"), QStringLiteral("2")},
                                                      {QStringLiteral("SuccessCount"), QStringLiteral("2")},
                                                      {QStringLiteral("UsedQuota"), QStringLiteral("29 MB")},
                                                      {QStringLiteral("TotalQuota"), QStringLiteral("0.0 bytes")},
                                                      {QStringLiteral("PercentageQuota"), QStringLiteral("0")}}});
        ASSERT_TRUE(popup->isVisible()) << c.what;
        EXPECT_EQ(popup->findChild<QLabel *>(QStringLiteral("SyncFileCountNumberLabel"))->text(), QStringLiteral("0"))
            << c.what << ": a count the notice leaves out reads as none";
        // The notice came with "29 MB" and "0.0 bytes" of its own. The popup must go by the
        // application's record and show the same sentence as before.
        EXPECT_EQ(quota->text(), QLatin1String(c.text)) << c.what << ", at a job's end";
        EXPECT_EQ(popup->findChild<QWidget *>(QStringLiteral("upgradeView"))->isVisibleTo(popup), c.upgrade) << c.what << ", at a job's end";
        popup->hide();

        // The service's offer shows the same sentence, and no bar without a limit.
        controller->displayDesktopNotificationWithData({{QStringLiteral("TITLE"), QStringLiteral("More space")},
                                                        {QStringLiteral("desc"), QStringLiteral("Twice the space.")}});
        // The third place that shows the figures. It uses the popup's sentence, and its bar is
        // there only with a limit, as a share of no limit cannot be drawn.
        KVPromotionWindow *offer = controller->promotionWindow();
        ASSERT_NE(offer, nullptr) << c.what;
        QLabel *offerQuota = offer->findChild<QLabel *>(QStringLiteral("quotaText"));
        EXPECT_TRUE(offerQuota->isVisibleTo(offer)) << c.what;
        EXPECT_EQ(offerQuota->text(), QLatin1String(c.text)) << c.what << ", in the offer";
        EXPECT_EQ(offer->findChild<QProgressBar *>(QStringLiteral("quotaLevelIndicator"))->isVisibleTo(offer), c.upgrade) << c.what;
        if (!c.upgrade)
            saveMonitorScreenshot(offer, QStringLiteral("monitor-offer-unlimited"));
        offer->hide();
    }
}

// A count the popup has the storage tool make, newer than what the
// application's side bar showed, goes into the one record every window
// reads: the side bar follows it, and the popup and the side bar never show
// two figures during a run.
TEST_F(MonitorController, ThePopupsOwnCountGoesIntoTheRecordEveryWindowShows)
{
    startStovaAccount();
    const QString shown = home() + QStringLiteral("/.local/share/kavora/acc/ShownQuota.plist");
    QDir().mkpath(QFileInfo(shown).path());
    // A minute in the past, so that the time of the new count is clearly later and the comparison
    // at the end cannot fail by a rounded second.
    const QDateTime sideBarShown = QDateTime::currentDateTimeUtc().addSecs(-60);
    ASSERT_TRUE(PropertyList::writeFile(shown, QVariantMap{{QStringLiteral("usedquota"), 405960.0},
                                                           {QStringLiteral("totalquota"), 10e9},
                                                           {QStringLiteral("shownAt"), sideBarShown}}));
    // Without login details no count can start, so the account gets a full set here. The secrets
    // are stored encrypted, as the code that reads them expects.
    ASSERT_TRUE(PropertyList::writeFile(home() + QStringLiteral("/.local/share/kavora/acc/LoginDetails.plist"),
                                        QVariantMap{{QStringLiteral("KavoraUsername"), QStringLiteral("acc")},
                                                    {QStringLiteral("Username"), QStringLiteral("acc")},
                                                    {QStringLiteral("EPassword"), KVStringExtensions::encryptedString(QStringLiteral("encoded-pw"))},
                                                    {QStringLiteral("encpvtkey"), KVStringExtensions::encryptedString(QStringLiteral("the-key"))},
                                                    {QStringLiteral("isStova"), true},
                                                    {QStringLiteral("serverName"), QStringLiteral("storage.kavora.test")}}));
    // The storage tool counts more than the side bar showed, as it does
    // while a backup runs.
    const QString tool = env.root.filePath(QStringLiteral("usr/lib/kavora/kavora_ver_001"));
    QDir().mkpath(QFileInfo(tool).path());
    QFile script(tool);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Stands in for the storage tool and prints the one line that the count is read from, in
    // bytes: 426190 used of 10000000000, shown as 426.19 KB of 10 GB.
    script.write("#!/bin/sh\necho '<item quota_used=\"426190\" totalquota=\"10000000000\"/>'\n");
    // Closed before it is run, as Linux refuses to execute a file that is still open for writing.
    script.close();
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther | QFile::ReadGroup | QFile::ReadOther));
    controller->showStatusWindow();
    QLabel *quota = controller->statusPopup()->findChild<QLabel *>(QStringLiteral("mQuotaLabel"));
    // The popup opens with the figures on record and changes when the tool has answered. A process
    // has to be run for that, hence the long time allowed.
    ASSERT_TRUE(spinUntil([&] { return quota->text() == QLatin1String("426.19 KB of 10 GB used"); }, 20000)) << qPrintable(quota->text());
    // The new figures must be in the file the application reads, not just in the popup, and with a
    // later time, so that the newer count can be told from the older.
    const QVariantMap record = PropertyList::readFile(shown).toMap();
    EXPECT_EQ(record.value(QStringLiteral("usedquota")).toDouble(), 426190.0);
    EXPECT_EQ(record.value(QStringLiteral("totalquota")).toDouble(), 10e9);
    EXPECT_GT(record.value(QStringLiteral("shownAt")).toDateTime(), sideBarShown);
    controller->statusPopup()->hide();
}

// Each window of the monitor names the product in its title (window lists
// and switchers show it, frameless or not), not the program's file name; the
// schedule manager opens in the middle of the screen.
TEST_F(MonitorController, TheMonitorsWindowsAreNamedAndTheScheduleManagerOpensCentred)
{
    start();
    controller->showStatusWindow();
    controller->manageSchedules();
    controller->backupNow();
    // The archive has no running job, so in spite of the start type this is a backup started by
    // hand and the window's title does not say "scheduled".
    controller->didReceiveIPCMessageOperationForProgress(scheduledReport(0));
    const struct {
        QWidget *window;
        const char *title;
    } windows[] = {
        {controller->statusPopup(), "Kavora Status"},
        {controller->schedulerWindow(), "Kavora Scheduled Jobs"},
        {controller->progressWindow(), "Online backup progress of acc"},
    };
    for (const auto &w : windows) {
        ASSERT_NE(w.window, nullptr) << w.title;
        EXPECT_EQ(w.window->windowTitle(), QLatin1String(w.title));
    }
    // The title bars and window lists show the product's image on every
    // window the monitor opens.
    controller->showOngoingProgress();
    int opened = 0;
    // Goes through whatever windows are open, not a fixed list, so a window added later is checked
    // too once it is opened here.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        ++opened;
        EXPECT_FALSE(window->windowIcon().isNull()) << qPrintable(window->objectName()) << " " << qPrintable(window->windowTitle());
    }
    // The loop skips hidden windows and would pass with none at all. At least the status popup,
    // the schedule manager and the progress window have to be open.
    EXPECT_GE(opened, 3);
    KVSchedulerWindow *manager = controller->schedulerWindow();
    ASSERT_TRUE(manager->isVisible());
    const QRect area = manager->screen()->availableGeometry();
    // The whole frame is compared with the area left free by the desktop's panels. Up to 4 pixels
    // are allowed, for halves lost in rounding and small shifts by the window system.
    const QPoint offCentre = manager->frameGeometry().center() - area.center();
    EXPECT_LE(offCentre.manhattanLength(), 4) << "at " << manager->frameGeometry().x() << "," << manager->frameGeometry().y() << " on "
                                              << area.width() << "x" << area.height();
    saveMonitorScreenshot(manager, QStringLiteral("monitor-schedule-manager"));
}

// Show Status gives the last job's counts, as the daemon told them at the
// job's end, above the next job.
TEST_F(MonitorController, ShowStatusGivesTheLastJobsCounts)
{
    start();
    // The figures add up, 9 in sync and 3 done of 12, and differ from one another, so a count put
    // on the wrong label is noticed.
    controller->didReceiveIPCMessage({QStringLiteral("ShowDesktopNotification"),
                                      QVariantMap{{QStringLiteral("Username"), QStringLiteral("acc")},
                                                  {QStringLiteral("ScheduledType"), QStringLiteral("Backup")},
                                                  {QStringLiteral("TotalCount"), QStringLiteral("12")},
                                                  {QStringLiteral("SyncFileCount"), QStringLiteral("9")},
                                                  {QStringLiteral("SuccessCount"), QStringLiteral("3")},
                                                  {QStringLiteral("FailureCount"), QStringLiteral("0")}}});
    controller->statusPopup()->hide();
    // The popup was closed after the job's end, so the counts have to be kept for this later
    // request. With no job told they stay hidden, as in the test of the status window.
    controller->showStatusWindow();
    KVStatusPopup *popup = controller->statusPopup();
    ASSERT_TRUE(popup->isVisible());
    EXPECT_TRUE(popup->findChild<QWidget *>(QStringLiteral("backupStatusView"))->isVisibleTo(popup));
    EXPECT_EQ(popup->findChild<QLabel *>(QStringLiteral("totalFileCountNumberLabel"))->text(), QStringLiteral("12"));
    EXPECT_EQ(popup->findChild<QLabel *>(QStringLiteral("SuccessFileCountNumberLabel"))->text(), QStringLiteral("3"));
    EXPECT_EQ(popup->findChild<QLabel *>(QStringLiteral("mNextJobLabel"))->text(), QStringLiteral("You have no scheduled jobs"));
    saveMonitorScreenshot(popup, QStringLiteral("monitor-status-last-job"));
}

// Online Help opens the product site's pages written for this desktop.
TEST_F(MonitorController, OnlineHelpOpensTheLinuxHelpPages)
{
    start();
    // Catches the addresses that the program opens with this scheme while it lives, so no browser
    // is started. It has to exist before the help is asked for.
    OpenedUrls opened(QStringLiteral("https"));
    controller->onlineHelp();
    // An ASSERT, as first() on an empty list is not allowed.
    ASSERT_EQ(opened.opened.size(), 1);
    EXPECT_EQ(opened.opened.first().path(), QStringLiteral("/help/Linux/default.htm"));
}

// A thin client's sign-in notice shows its message beside the status item
// for a while and makes the next quota count one that follows a sign-in;
// without a status item nothing is shown. A longer message wraps and the
// pop-over grows in height, not past the width of its text.
TEST_F(MonitorController, AThinClientsSignInNoticeShowsItsMessageAtTheStatusItem)
{
    start();
    const QString shortText = QStringLiteral("You have successfully logged into your account.");
    const QString longText = shortText + QStringLiteral(" To manage backup, restore and other settings log in to https://127.0.0.1:1/web");

    // Nothing has told the controller yet where its status item is. The pop-over has no place to
    // point at and is left out, but the sign-in still counts for the next quota count.
    controller->onLoginSuccessFull({{QStringLiteral("message"), shortText}});
    EXPECT_EQ(KVTrayPopOverController::trayPopOver(), nullptr) << "no status item, no pop-over";
    EXPECT_TRUE(controller->quotaCountFollowsSignIn());

    const QRect item(600, 0, 22, 22);
    // The place is given as a function, so it can be asked for at the moment a pop-over opens. It
    // captures the rectangle by value and stays valid after this test's local is gone.
    controller->setStatusItemGeometry([item] { return item; });
    // This time the message takes the real way over the notification center. The earlier call has
    // shown nothing, so a pop-over that appears is this one's.
    ASSERT_TRUE(DistributedNotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("LoginSuccessForThinClient"), QString(),
                                                                                     {{QStringLiteral("message"), shortText}}));
    ASSERT_TRUE(spinUntil([&] { return KVTrayPopOverController::trayPopOver() != nullptr; }, 5000));
    QWidget *oneLine = KVTrayPopOverController::trayPopOver();
    EXPECT_TRUE(oneLine->isVisible());
    EXPECT_EQ(KVTrayPopOverController::messageLabel()->text(), shortText);
    // The text may take its fixed width; the 60 pixels on top leave room for the margins and the
    // frame.
    EXPECT_LE(oneLine->width(), KVTrayPopOverController::kTextWidth + 60);
    EXPECT_GE(oneLine->y(), item.bottom()) << "below an item at the top of the screen";
    // Noted now, because the widget is replaced by the next message and must not be asked
    // afterwards.
    const int oneLineHeight = oneLine->height();
    saveMonitorScreenshot(oneLine, QStringLiteral("monitor-thin-client-popover"));

    // A second message replaces the first.
    controller->onLoginSuccessFull({{QStringLiteral("message"), longText}});
    // Compared by address, with the first widget not used any more. No pop-over at all would pass
    // this wait too, so the next line asks for one.
    ASSERT_TRUE(spinUntil([&] { return KVTrayPopOverController::trayPopOver() != oneLine; }, 5000));
    QWidget *wrapped = KVTrayPopOverController::trayPopOver();
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(KVTrayPopOverController::messageLabel()->text(), longText);
    // Same limit for the width and more text, so the height is what has to give.
    EXPECT_GT(wrapped->height(), oneLineHeight);
    EXPECT_LE(wrapped->width(), KVTrayPopOverController::kTextWidth + 60);
    saveMonitorScreenshot(wrapped, QStringLiteral("monitor-thin-client-popover-wrapped"));
    // The wait is the pop-over's own time and five seconds more, so a slow machine does not fail
    // the test.
    ASSERT_TRUE(spinUntil([&] { return KVTrayPopOverController::trayPopOver() == nullptr; }, KVTrayPopOverController::kCloseAfterMs + 5000))
        << "closes by itself";
}
