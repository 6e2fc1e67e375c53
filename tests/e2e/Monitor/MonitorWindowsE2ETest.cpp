// The monitor's windows beside the real daemon: the monitor's controller
// runs in this process, as the desktop user's monitor does, so that the
// test can fill its windows in and read them back; the daemon answers on
// its command channel and keeps the files that are root's.
#include "tests/e2e/Support/ApplicationRoadFixture.h"
#include "Kavora/Shell/KVMainController.h"
#include "Kavora/Shell/KVMainWindow.h"
#include "Kavora/Shell/KVTabViewController.h"
#include "Kavora/Scheduler/SchedulerController.h"
#include "Kavora/Scheduler/SchedulerView.h"
#include "Kavora/Settings/SettingsGeneralView.h"
#include "Kavora/Settings/SettingsViewController.h"
#include "tests/e2e/Support/BrowserStandIn.h"
#include "Platform/DistributedNotificationCenter.h"
#include "CommonSources/ProxyWindow/KVProxyController.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "KavoraMonitor/Shell/KavoraMonitorController.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "KavoraMonitor/Scheduler/KVDayControl.h"
#include "KavoraMonitor/Scheduler/KVScheduleEditSheet.h"
#include "KavoraMonitor/Logs/KVSessionLogWindow.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "Platform/PropertyList.h"
#include "KavoraMonitor/DaemonLink/KVMonitorDaemonRequest.h"
#include "KavoraMonitor/Shell/KVMonitorTrace.h"
#include "KavoraMonitor/Shell/KVMonitorUpdater.h"
#include "KavoraMonitor/Shell/KVUpdateAlertWindow.h"
#include "KavoraMonitor/Logs/ViewLogWindowController.h"
#include "KavoraMonitor/Shell/KVMonitorServerNotices.h"
#include "KavoraMonitor/Shell/KVMonitorBandwidthWindow.h"
#include "KavoraMonitor/Shell/KVMonitorSyncShareWatcher.h"
#include "KavoraMonitor/Shell/KVStatusPopup.h"
#include "KavoraMonitor/Shell/DisplayWindow.h"
#include "KavoraMonitor/Shell/KVPromotionWindow.h"
#include "tests/e2e/Support/LoopbackServer.h"
#include <QImage>
#include "KavoraMonitor/Shell/KVMonitorAdvancedPane.h"
#include "KavoraMonitor/Shell/KVMonitorBackupSettingsWindow.h"
#include "CommonSources/SettingsPanes/ExcludeView.h"
#include "CommonSources/SettingsPanes/ExcludeViewController.h"
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QProgressBar>
#include "CommonSources/AppModels/KVAppSettings.h"
#include "CommonSources/SettingsPanes/NetworkView.h"
#include "CommonSources/SettingsPanes/NetworkViewController.h"
#include "KavoraMonitor/Shell/ProxyWindowController.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/SpinUntil.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QProcess>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <QUrlQuery>

#include <sys/stat.h>

namespace {

KavoraScheduleItem dailyJob(const QString &account, const QString &profile, int hour)
{
    KavoraScheduleItem job;
    job.setFrequency(KavoraScheduleItem::kDaily);
    job.setScheduleTime(QDateTime(QDate::currentDate().addDays(2), QTime(hour, 30)));
    job.setUsername(account + QStringLiteral(": ") + profile);
    job.setKavoraUserName(account);
    job.setProfileName(profile);
    return job;
}

QStringList rowTexts(const QTableWidget *table, int column)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts.append(table->item(row, column)->text());
    return texts;
}

bool openssl(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("openssl"), arguments);
    return tool.waitForFinished(20000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

class Monitor : public ApplicationRoadFixture
{
protected:
    void SetUp() override
    {
        ApplicationRoadFixture::SetUp();
        if (IsSkipped())
            return;
        for (int i = 0; i < 12; ++i)
            addFile(QStringLiteral("docs/file%1.bin").arg(i), QByteArray(20000, char('a' + i)));
        signIn();
        // The monitor's trace goes to alice's home, as the real monitor's does.
        qputenv("HOME", QFile::encodeName(home()));
    }

    void TearDown() override
    {
        qputenv("HOME", savedHome);
        if (!savedVersion.isNull())
            QCoreApplication::setApplicationVersion(savedVersion);
        ApplicationRoadFixture::TearDown();
    }

    std::unique_ptr<KavoraMonitorController> monitorInProcess()
    {
        auto controller = std::make_unique<KavoraMonitorController>(
            KavoraMonitorController::Environment{home(), kProfile, QStringLiteral("m1"), false, false});
        controller->start();
        return controller;
    }

    // Opens the proxy window from the menu and waits until it shows what
    // the daemon answered.
    KVProxyController *openProxyWindow(KavoraMonitorController &controller)
    {
        controller.itemWithTag(KavoraMonitorController::kTagPreferences)->trigger();
        ProxyWindowController *proxy = controller.proxyWindowController();
        if (!proxy || !spinUntil([&] { return proxy->window() && proxy->window()->isVisible(); }, 20000))
            return nullptr;
        return proxy->window();
    }

    QString proxyFile() const { return root.filePath(QStringLiteral("var/lib/kavora/ProxySetting.plist")); }

    QString scheduleArchive() const { return root.filePath(QStringLiteral("var/lib/kavora/SchedulerSettings.plist")); }

    // Alice's job, started by the daemon's scheduler at once and held to
    // about 240,000 bytes at 20,000 bytes a second, halved: long enough to be
    // seen running and stopped. The monitor's schedule manager is open and
    // shows it in progress; nothing when it never does.
    std::unique_ptr<KavoraMonitorController> monitorWithRunningJob()
    {
        writeDaemonPreferences({{QStringLiteral("SchedulerTickSeconds"), 1}, {QStringLiteral("BandwidthThrottleKey"), 50}});
        writeStandInConfig(20000);
        KavoraScheduleItem job = dailyJob(kAccount, kProfile, 0);
        job.setScheduleTime(QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch()));
        if (!KavoraScheduleArchive::write(scheduleArchive(), {job}))
            return nullptr;
        startDaemon();
        auto controller = monitorInProcess();
        controller->manageSchedules();
        const QTableWidget *list = controller->schedulerWindow()->schedulerSummaryTV;
        if (!spinUntil([&] { return rowTexts(list, 4) == QStringList{QStringLiteral("In progress")}; }, 60000)) {
            ADD_FAILURE() << "the job never ran: " << qPrintable(rowTexts(list, 4).join(QLatin1Char(',')));
            return nullptr;
        }
        return controller;
    }

    static QAction *menuItem(const KavoraMonitorController &controller, const QString &text)
    {
        for (QAction *action : controller.ibMenu()->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }

    // The notes the monitor shows land in notices.
    void collectNotices(KavoraMonitorController &controller)
    {
        QObject::connect(&controller, &KavoraMonitorController::noticeRequested,
                         [this](const QString &, const QString &text, const QString &) { notices.append(text); });
    }

    // Answers the question of that name once it shows.
    static bool answer(const QWidget *parent, const QString &name, QMessageBox::StandardButton button)
    {
        QMessageBox *question = nullptr;
        if (!spinUntil([&] {
                question = parent->findChild<QMessageBox *>(name);
                return question && question->isVisible();
            }, 10000))
            return false;
        question->button(button)->click();
        return true;
    }

    // The daemon's update key and its installer stand-in, which records
    // each run in "installer-runs" in the daemon's folder.
    void prepareUpdateKey()
    {
        QDir().mkpath(root.filePath(QStringLiteral("keys")));
        ASSERT_TRUE(openssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ed25519"), QStringLiteral("-out"), updateKey()}));
        ASSERT_TRUE(openssl({QStringLiteral("pkey"), QStringLiteral("-in"), updateKey(), QStringLiteral("-pubout"), QStringLiteral("-out"),
                             root.filePath(QStringLiteral("keys/update.pub"))}));
        writeDaemonPreferences({{QStringLiteral("UpdateCheckIntervalSeconds"), 1},
                                {QStringLiteral("UpdateSigningPublicKey"), QString::fromUtf8(readAll(root.filePath(QStringLiteral("keys/update.pub"))))}});
        const QString installer = root.writeFile(QStringLiteral("usr/share/kavora/installApp"),
                                                 "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$1/installer-runs\"\n");
        ASSERT_EQ(::chmod(QFile::encodeName(installer).constData(), 0755), 0);
    }

    // The update service offers that version's package, signed with the
    // update key (or, signedRight false, a signature of other content).
    void offerUpdate(const QString &version, const QString &name, bool signedRight)
    {
        const QString package = root.writeDebianPackage(QStringLiteral("downloads/") + name, QStringLiteral("kavora"));
        ASSERT_FALSE(package.isEmpty());
        const QString signedContent = root.writeFile(QStringLiteral("keys/signed"), signedRight ? readAll(package) : QByteArray("other"));
        ASSERT_TRUE(openssl({QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-rawin"), QStringLiteral("-inkey"), updateKey(),
                             QStringLiteral("-in"), signedContent, QStringLiteral("-out"), package + QStringLiteral(".sig")}));
        const QString configPath = root.filePath(QStringLiteral("etc/kavora/standins.json"));
        QJsonObject config = QJsonDocument::fromJson(readAll(configPath)).object();
        config.insert(QStringLiteral("update"), QJsonObject{{QStringLiteral("version"), version},
                                                            {QStringLiteral("setupname"), name},
                                                            {QStringLiteral("folder"), root.filePath(QStringLiteral("downloads"))}});
        root.writeFile(QStringLiteral("etc/kavora/standins.json"), QJsonDocument(config).toJson());
        changeServiceAccounts([](QJsonObject &) {});
    }

    // The daemon with the update key, and the monitor in this process taking
    // itself for version 0.1, its notes collected.
    std::unique_ptr<KavoraMonitorController> monitorOfAnOldVersion()
    {
        prepareUpdateKey();
        if (HasFatalFailure())
            return nullptr;
        savedVersion = QCoreApplication::applicationVersion();
        QCoreApplication::setApplicationVersion(QStringLiteral("0.1"));
        startDaemon();
        auto controller = monitorInProcess();
        collectNotices(*controller);
        return controller;
    }

    // The application signed in beside the daemon, its window on that page.
    static std::unique_ptr<KVMainController> applicationOn(const QString &page)
    {
        auto application = std::make_unique<KVMainController>();
        application->awakeFromNib();
        if (!spinUntil([&] { return application->isLoginCompleted() && application->connected(); }, 30000)) {
            ADD_FAILURE() << "not signed in";
            return nullptr;
        }
        application->mainWindow()->show();
        application->tabViewController()->selectRow(int(application->tabViewController()->rowTitles().indexOf(page)));
        return application;
    }

    QString updateKey() const { return root.filePath(QStringLiteral("keys/update.pem")); }
    QString rootFolder() const { return root.filePath(QStringLiteral("var/lib/kavora")); }

    QStringList notices;
    const QByteArray savedHome = qgetenv("HOME");
    QString savedVersion;
};

} // namespace

// What the window saves the daemon stores, scrambled and root's; the
// window opens again with it.
TEST_F(Monitor, TheProxyWindowSavesThroughTheDaemon)
{
    startDaemon();
    auto controller = monitorInProcess();
    KVProxyController *window = openProxyWindow(*controller);
    ASSERT_NE(window, nullptr);
    window->mProxyMatrix->button(1)->click();
    window->mAddressField->setText(QStringLiteral("proxy.example.net"));
    window->mPortField->setText(QStringLiteral("8080"));
    window->mAuthEnableButton->click();
    window->mUserNameField->setText(QStringLiteral("carol"));
    window->mPasswordField->setText(QStringLiteral("p@ss:word"));
    EXPECT_TRUE(saveScreenshot(window, QStringLiteral("monitor-proxy-settings")));
    window->mSaveButton->click();
    ASSERT_TRUE(spinUntil([&] { return !window->isVisible(); }, 20000)) << qPrintable(window->mErrorLabel->text());

    EXPECT_EQ(fileMode(proxyFile()), 0600);
    const QVariantMap stored = PropertyList::readFile(proxyFile()).toMap();
    EXPECT_EQ(stored.value(QStringLiteral("ProxyAddress")).toString(), QStringLiteral("proxy.example.net"));
    EXPECT_EQ(stored.value(QStringLiteral("ProxyPort")).toString(), QStringLiteral("8080"));
    EXPECT_EQ(stored.value(QStringLiteral("ProxyUserName")).toString(), QStringLiteral("carol"));
    EXPECT_FALSE(readAll(proxyFile()).contains("p@ss:word"));
    EXPECT_EQ(KVStringExtensions::decryptedString(stored.value(QStringLiteral("ProxyPassword")).toString()),
              QStringLiteral("p@ss:word"));

    // Opened again, it shows the stored proxy; the daemon keeps the password.
    window = openProxyWindow(*controller);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->mProxyMatrix->checkedId(), 1);
    EXPECT_EQ(window->mAddressField->text(), QStringLiteral("proxy.example.net"));
    EXPECT_EQ(window->mUserNameField->text(), QStringLiteral("carol"));
    EXPECT_FALSE(trace("DaemonTrace.log").contains(QLatin1String("p@ss:word")));
}

// With the daemon gone the window says so and the stored file stays: a
// stopped daemon leaves no port file, so the service is not running.
TEST_F(Monitor, AProxySaveTheDaemonNeverAnswersIsReportedAndLosesNothing)
{
    const QVariantMap before{{QStringLiteral("ProxyEnable"), 0}, {QStringLiteral("ProxyAuthEnable"), 0}};
    ASSERT_TRUE(PropertyList::writeFile(proxyFile(), before));
    startDaemon();
    auto controller = monitorInProcess();
    KVProxyController *window = openProxyWindow(*controller);
    ASSERT_NE(window, nullptr);
    stopDaemon();
    window->mProxyMatrix->button(1)->click();
    window->mAddressField->setText(QStringLiteral("10.1.2.3"));
    window->mPortField->setText(QStringLiteral("3128"));
    window->mSaveButton->click();
    ASSERT_TRUE(spinUntil([&] { return window->mErrorLabel->text().contains(QLatin1String("the Kavora service is not running")); },
                          KVMonitorDaemonRequest::kAnswerTimeoutMs + 20000))
        << qPrintable(window->mErrorLabel->text());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->mSaveButton->isEnabled());
    EXPECT_EQ(PropertyList::readFile(proxyFile()).toMap(), before);
    EXPECT_TRUE(saveScreenshot(window, QStringLiteral("monitor-proxy-settings-no-answer")));
}

// The schedule manager lists every user's jobs from the one archive the
// daemon's scheduler keeps, follows changes other programs make to it, and
// starts only the desktop user's own job at once.
TEST_F(Monitor, TheScheduleManagerListsEveryUsersJobsAndRunsTheOwnOneNow)
{
    const QString archive = root.filePath(QStringLiteral("var/lib/kavora/SchedulerSettings.plist"));
    startDaemon();
    auto controller = monitorInProcess();
    controller->manageSchedules();
    KVSchedulerWindow *window = controller->schedulerWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    EXPECT_TRUE(window->mEmptyLabel->isVisibleTo(window));
    EXPECT_FALSE(window->mImmediateItem->isEnabled());
    EXPECT_TRUE(saveScreenshot(window, QStringLiteral("schedule-manager-empty")));

    ASSERT_TRUE(KavoraScheduleArchive::update(archive, [&](QList<KavoraScheduleItem> &jobs, bool) {
        jobs = {dailyJob(kAccount, kProfile, 9), dailyJob(QStringLiteral("bobacc"), QStringLiteral("bob"), 21)};
        return true;
    }));
    window->mRefreshItem->trigger();
    ASSERT_EQ(window->schedulerSummaryTV->rowCount(), 2);
    EXPECT_FALSE(window->mEmptyLabel->isVisibleTo(window));
    EXPECT_EQ(rowTexts(window->schedulerSummaryTV, 0),
              QStringList({kAccount + QStringLiteral(": ") + kProfile, QStringLiteral("bobacc: bob")}));
    window->schedulerSummaryTV->selectRow(1);

    // Another program adds a job under the archive's lock: the list shows it
    // at its next refresh, the selection stays on bob's job.
    ASSERT_TRUE(KavoraScheduleArchive::update(archive, [&](QList<KavoraScheduleItem> &jobs, bool) {
        jobs.prepend(dailyJob(QStringLiteral("carolacc"), QStringLiteral("carol"), 6));
        return true;
    }));
    ASSERT_TRUE(spinUntil([&] { return window->schedulerSummaryTV->rowCount() == 3; }, KVSchedulerWindow::kRefreshMs + 15000));
    ASSERT_TRUE(window->selectedSchedule().has_value());
    EXPECT_EQ(window->selectedSchedule()->profileName(), QStringLiteral("bob"));
    EXPECT_TRUE(saveScreenshot(window, QStringLiteral("schedule-manager-list")));

    // Bob's job is not alice's to start.
    QStringList notices;
    QObject::connect(controller.get(), &KavoraMonitorController::noticeRequested,
                     [&](const QString &, const QString &text, const QString &) { notices.append(text); });
    window->mImmediateItem->trigger();
    EXPECT_EQ(notices, QStringList{QStringLiteral("Only the jobs of your own account can be started from here.")});

    window->schedulerSummaryTV->selectRow(1);
    ASSERT_EQ(window->selectedSchedule()->profileName(), kProfile);
    ASSERT_TRUE(window->mImmediateItem->isEnabled());
    window->mImmediateItem->trigger();
    EXPECT_TRUE(spinUntil([&] { return trace("InteractiveTrace.log").contains(QLatin1String("Perform action: Start for operation")); }, 30000));
    EXPECT_EQ(notices.size(), 1);
}

// The desktop user's own job is edited and deleted from the schedule
// manager; the daemon stores each change under the archive's lock, so a job
// another program adds meanwhile stays, and another user's job can be
// neither changed nor deleted from here.
TEST_F(Monitor, TheScheduleManagerEditsAndDeletesTheOwnJobThroughTheDaemon)
{
    const QString archive = scheduleArchive();
    KavoraScheduleItem alices = dailyJob(kAccount, kProfile, 9);
    const KavoraScheduleItem bobs = dailyJob(QStringLiteral("bobacc"), QStringLiteral("bob"), 21);
    ASSERT_TRUE(KavoraScheduleArchive::write(archive, {alices, bobs}));
    startDaemon();
    auto controller = monitorInProcess();
    controller->manageSchedules();
    KVSchedulerWindow *window = controller->schedulerWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->schedulerSummaryTV->rowCount(), 2);
    const auto jobs = [&] { return KavoraScheduleArchive::read(archive).value_or(QList<KavoraScheduleItem>()); };

    // Each change the daemon stores is told to the application's scheduler pane.
    int paneTold = 0;
    const int observer = DistributedNotificationCenter::defaultCenter()->addObserver(
        TRLocalizedString(QStringLiteral("updateSchedularUI")), [&](const QString &, const QString &, const QVariantMap &) { ++paneTold; });
    ASSERT_NE(observer, 0);

    // Bob's job is not alice's to change or delete.
    collectNotices(*controller);
    window->schedulerSummaryTV->selectRow(1);
    window->mEditItem->trigger();
    window->mDeleteItem->trigger();
    EXPECT_EQ(notices, QStringList({QStringLiteral("Only the jobs of your own account can be changed from here."),
                                    QStringLiteral("Only the jobs of your own account can be deleted from here.")}));
    EXPECT_EQ(controller->editSheet(), nullptr);

    // Alice's daily job becomes a Monday, Wednesday and Friday job at 07:45
    // with a cut-off at 06:00.
    window->schedulerSummaryTV->selectRow(0);
    window->mEditItem->trigger();
    KVScheduleEditSheet *sheet = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (sheet = controller->editSheet()) && sheet->isVisible(); }, 20000));
    EXPECT_EQ(sheet->panel->dayControlClassInstance->dayState(), 0);
    EXPECT_FALSE(sheet->panel->enableCutoffForScheduleJobPreferenceButton->isChecked());
    for (int day : {0, 2, 4, 6})
        sheet->panel->dayControlClassInstance->dayButton(day)->click();
    sheet->panel->scheduleTimeField->setTime(QTime(7, 45));
    sheet->panel->enableCutoffForScheduleJobPreferenceButton->click();
    sheet->panel->cutoffTime->setTime(QTime(6, 0));
    sheet->panel->shouldStartMissedScheduleBackupButton->setChecked(true);
    EXPECT_TRUE(saveScreenshot(sheet, QStringLiteral("schedule-manager-edit")));
    ASSERT_TRUE(KavoraScheduleArchive::update(archive, [&](QList<KavoraScheduleItem> &all, bool) {
        all.append(dailyJob(QStringLiteral("carolacc"), QStringLiteral("carol"), 6));
        return true;
    }));
    sheet->updateButton->click();
    ASSERT_TRUE(spinUntil([&] { return !controller->editSheet(); }, 20000)) << qPrintable(sheet->panel->mMessageLabel->text());

    QList<KavoraScheduleItem> stored = jobs();
    ASSERT_EQ(stored.size(), 3);
    const KavoraScheduleItem edited = stored.at(0);
    EXPECT_EQ(edited.username(), alices.username());
    EXPECT_EQ(edited.frequency(), KavoraScheduleItem::kSelectedDays);
    EXPECT_EQ(edited.selectedDaysForSchedule(), (QList<int>{1, 3, 5}));
    EXPECT_EQ(edited.scheduleTime().time(), QTime(7, 45));
    EXPECT_TRUE(QList<int>({1, 3, 5}).contains(edited.scheduleTime().date().dayOfWeek() % 7));
    EXPECT_GT(edited.scheduleTime(), QDateTime::currentDateTime().addSecs(-60));
    EXPECT_LE(edited.scheduleTime(), QDateTime::currentDateTime().addDays(7));
    EXPECT_EQ(edited.profileName(), alices.profileName()) << "what the sheet does not edit stays";
    // The notices the daemon gives follow the account's file in alice's home.
    const QVariantMap notifications =
        PropertyList::readFile(home() + QStringLiteral("/.local/share/kavora/%1/NotificationDetails.plist").arg(kAccount)).toMap();
    EXPECT_EQ(notifications.value(QStringLiteral("desktopNotfnState")).toInt(), edited.displayDesktopNotification() ? 1 : 0);
    EXPECT_TRUE(edited.shouldStartMissedScheduleBackup());
    EXPECT_EQ(notifications.value(QStringLiteral("startMissedJobState")), QVariant(1));
    EXPECT_EQ(notifications.value(QStringLiteral("emailEnableState")), QVariant(0));
    EXPECT_EQ(stored.at(1).username(), bobs.username());
    EXPECT_EQ(stored.at(1).scheduleTime(), bobs.scheduleTime());
    EXPECT_EQ(stored.at(2).profileName(), QStringLiteral("carol"));
    EXPECT_TRUE(spinUntil([&] { return rowTexts(window->schedulerSummaryTV, 0).size() == 3; }, 10000));
    EXPECT_TRUE(spinUntil([&] { return paneTold == 1; }, 10000)) << paneTold;

    // Opened again it shows what the daemon keeps; a bad address keeps the
    // sheet open and stores nothing.
    window->schedulerSummaryTV->selectRow(0);
    window->mEditItem->trigger();
    ASSERT_TRUE(spinUntil([&] { return (sheet = controller->editSheet()) && sheet->isVisible(); }, 20000));
    EXPECT_EQ(sheet->panel->dayControlClassInstance->selectedDays(), (QList<int>{1, 3, 5}));
    EXPECT_EQ(sheet->panel->scheduleTimeField->time(), QTime(7, 45));
    EXPECT_TRUE(sheet->panel->enableCutoffForScheduleJobPreferenceButton->isChecked());
    EXPECT_EQ(sheet->panel->cutoffTime->time(), QTime(6, 0));
    sheet->panel->enableEmailIDNotificationForScheduleJobPreferenceButton->click();
    sheet->panel->emailIDField->setText(QStringLiteral("alice@example.com, alice"));
    sheet->updateButton->click();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->panel->mMessageLabel->text(), QStringLiteral("Provide a valid email address"));
    EXPECT_TRUE(saveScreenshot(sheet, QStringLiteral("schedule-manager-edit-refused")));
    EXPECT_FALSE(jobs().at(0).sendEmailNotification());
    sheet->reject();

    // Deleted after the question, alice's job goes and the others stay.
    window->schedulerSummaryTV->selectRow(0);
    window->mDeleteItem->trigger();
    QMessageBox *question = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (question = window->findChild<QMessageBox *>(QStringLiteral("deleteScheduleQuestion"))); }, 10000));
    EXPECT_EQ(question->defaultButton(), question->button(QMessageBox::No));
    ASSERT_TRUE(answer(window, QStringLiteral("deleteScheduleQuestion"), QMessageBox::Yes));
    ASSERT_TRUE(spinUntil([&] { return jobs().size() == 2; }, 20000));
    stored = jobs();
    EXPECT_EQ(stored.at(0).username(), bobs.username());
    EXPECT_EQ(stored.at(1).profileName(), QStringLiteral("carol"));
    EXPECT_TRUE(spinUntil([&] { return window->schedulerSummaryTV->rowCount() == 2; }, 10000));
    EXPECT_EQ(notices.size(), 2) << qPrintable(notices.join(QLatin1Char('\n')));
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("ScheduleDetails Delete for account")));
    // The refused save told nothing; the delete did.
    EXPECT_TRUE(spinUntil([&] { return paneTold == 2; }, 10000)) << paneTold;
    DistributedNotificationCenter::defaultCenter()->removeObserver(observer);
}

// The application's first sign-in leaves a marker: the monitor, at its start
// or at the sign-in's notice, points at its status item once.
TEST_F(Monitor, TheFirstSignInMarkerShowsTheStatusItemArrowOnce)
{
    const QString marker = home() + QStringLiteral("/.local/share/kavora/InstallForTrayInfo");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(marker).path()));
    ASSERT_TRUE(QFile(marker).open(QIODevice::WriteOnly));
    auto controller = monitorInProcess();
    ASSERT_NE(controller->trayHelpWindow(), nullptr);
    EXPECT_TRUE(controller->trayHelpWindow()->isVisible());
    EXPECT_FALSE(QFile::exists(marker)) << "shown once";
    EXPECT_TRUE(saveScreenshot(controller->trayHelpWindow(), QStringLiteral("monitor-tray-arrow")));
    controller->trayHelpWindow()->close();
    EXPECT_TRUE(spinUntil([&] { return controller->trayHelpWindow() == nullptr; }, 5000));

    // A sign-in while the monitor runs leaves the marker and says so.
    ASSERT_TRUE(QFile(marker).open(QIODevice::WriteOnly));
    ASSERT_TRUE(DistributedNotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("setRemoteManage")));
    EXPECT_TRUE(spinUntil([&] { return controller->trayHelpWindow() && controller->trayHelpWindow()->isVisible(); }, 10000));
    EXPECT_FALSE(QFile::exists(marker));
}

// A job the daemon's scheduler runs shows as in progress within one
// refresh; Stop Transfer asks first, then the daemon stops the job.
TEST_F(Monitor, TheScheduleManagerFollowsARunningJobAndStopsIt)
{
    auto controller = monitorWithRunningJob();
    ASSERT_NE(controller, nullptr);
    KVSchedulerWindow *window = controller->schedulerWindow();
    EXPECT_TRUE(window->mStopTransferItem->isEnabled());
    window->schedulerSummaryTV->selectRow(0);
    EXPECT_FALSE(window->mImmediateItem->isEnabled()) << "nothing starts while a job runs";
    EXPECT_TRUE(saveScreenshot(window, QStringLiteral("schedule-manager-running")));
    // The job's progress window shows the limit the daemon holds it to.
    auto *bandwidth = controller->progressWindow()->findChild<QLabel *>(QStringLiteral("scBandwidthThrottingValue"));
    ASSERT_NE(bandwidth, nullptr);
    EXPECT_TRUE(spinUntil([&] { return bandwidth->text() == QLatin1String("Bandwidth: up to 50 % of the connection"); }, 30000))
        << qPrintable(bandwidth->text());
    EXPECT_TRUE(bandwidth->isVisibleTo(controller->progressWindow()));
    // The application's scheduler summary, clicked while the job runs, asks
    // the monitor for the job's window over the session bus.
    EXPECT_FALSE(controller->progressWindow()->isVisible());
    ASSERT_TRUE(DistributedNotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("ShowSchedulerProgress")));
    EXPECT_TRUE(spinUntil([&] { return controller->progressWindow()->isVisible(); }, 10000));
    EXPECT_TRUE(saveScreenshot(controller->progressWindow(), QStringLiteral("monitor-schedule-progress")));

    window->mStopTransferItem->trigger();
    ASSERT_TRUE(answer(controller->progressWindow(), QStringLiteral("stopScheduleQuestion"), QMessageBox::Yes));
    EXPECT_TRUE(spinUntil([&] { return trace("InteractiveTrace.log").contains(QLatin1String("Perform action: Stop for operation")); }, 30000));
    EXPECT_TRUE(spinUntil([&] { return rowTexts(window->schedulerSummaryTV, 4) != QStringList{QStringLiteral("In progress")}; }, 60000))
        << qPrintable(rowTexts(window->schedulerSummaryTV, 4).join(QLatin1Char(',')));
    EXPECT_FALSE(window->mStopTransferItem->isEnabled());
}

// What the administrator locked cannot be changed from the manager either:
// the daemon refuses and the sheet stays open with the lock's message.
TEST_F(Monitor, TheScheduleManagerKeepsWhatTheAdministratorLocked)
{
    const KavoraScheduleItem alices = dailyJob(kAccount, kProfile, 9);
    ASSERT_TRUE(KavoraScheduleArchive::write(scheduleArchive(), {alices}));
    const QString locks = root.filePath(QStringLiteral("var/lib/kavora/%1/LockDetails.plist").arg(kAccount));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(locks).path()));
    ASSERT_TRUE(PropertyList::writeFile(locks, QVariantMap{{QStringLiteral("freqDB"), true}}));
    startDaemon();
    auto controller = monitorInProcess();
    controller->manageSchedules();
    KVSchedulerWindow *window = controller->schedulerWindow();
    ASSERT_NE(window, nullptr);
    window->schedulerSummaryTV->selectRow(0);
    window->mEditItem->trigger();
    KVScheduleEditSheet *sheet = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (sheet = controller->editSheet()) && sheet->isVisible(); }, 20000));
    sheet->panel->timeSettingsMatrix->button(KVScheduleSettingsPanel::kHourlyRow)->click();
    sheet->updateButton->click();
    const QString locked = QStringLiteral("This option has been locked by Administrator. Contact your Administrator to unlock it.");
    ASSERT_TRUE(spinUntil([&] { return sheet->panel->mMessageLabel->text() == locked; }, 20000))
        << qPrintable(sheet->panel->mMessageLabel->text());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->updateButton->isEnabled());
    const QList<KavoraScheduleItem> jobs = KavoraScheduleArchive::read(scheduleArchive()).value_or(QList<KavoraScheduleItem>());
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs.first().frequency(), KavoraScheduleItem::kDaily);
    const QString notifications = home() + QStringLiteral("/.local/share/kavora/%1/NotificationDetails.plist").arg(kAccount);
    EXPECT_FALSE(QFile::exists(notifications)) << "a refused change leaves the notice choices too";

    // A change of what is not locked goes through.
    sheet->panel->timeSettingsMatrix->button(KVScheduleSettingsPanel::kDailyRow)->click();
    sheet->panel->shouldStartMissedScheduleBackupButton->setChecked(true);
    sheet->updateButton->click();
    ASSERT_TRUE(spinUntil([&] { return !controller->editSheet(); }, 20000)) << qPrintable(sheet->panel->mMessageLabel->text());
    EXPECT_TRUE(KavoraScheduleArchive::read(scheduleArchive())->first().shouldStartMissedScheduleBackup());
    EXPECT_EQ(PropertyList::readFile(notifications).toMap().value(QStringLiteral("startMissedJobState")), QVariant(1));
}

// A new job is of a backup type the account has no schedule of yet; the
// daemon stores it as the desktop user's own.
TEST_F(Monitor, TheScheduleManagerCreatesTheAccountsJobThroughTheDaemon)
{
    const QString archive = scheduleArchive();
    const KavoraScheduleItem bobs = dailyJob(QStringLiteral("bobacc"), QStringLiteral("bob"), 21);
    ASSERT_TRUE(KavoraScheduleArchive::write(archive, {bobs}));
    startDaemon();
    auto controller = monitorInProcess();
    controller->manageSchedules();
    KVSchedulerWindow *window = controller->schedulerWindow();
    ASSERT_NE(window, nullptr);
    const auto openNew = [&] {
        window->mNewItem->trigger();
        KVScheduleEditSheet *sheet = nullptr;
        return spinUntil([&] { return (sheet = controller->editSheet()) && sheet->isVisible(); }, 20000) ? sheet : nullptr;
    };
    KVScheduleEditSheet *sheet = openNew();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->backupTypePopup->count(), 3);
    EXPECT_GE(sheet->panel->scheduleTimeField->time().hour(), 18) << "a new job starts in the evening";
    sheet->panel->dayControlClassInstance->dayButton(0)->click();
    sheet->panel->dayControlClassInstance->dayButton(6)->click();
    sheet->panel->scheduleTimeField->setTime(QTime(19, 5));
    sheet->updateButton->click();
    ASSERT_TRUE(spinUntil([&] { return !controller->editSheet(); }, 20000)) << qPrintable(sheet->panel->mMessageLabel->text());

    const QList<KavoraScheduleItem> jobs = KavoraScheduleArchive::read(archive).value_or(QList<KavoraScheduleItem>());
    ASSERT_EQ(jobs.size(), 2);
    EXPECT_EQ(jobs.at(0).username(), bobs.username());
    const KavoraScheduleItem created = jobs.at(1);
    EXPECT_EQ(created.username(), kAccount + QStringLiteral(": ") + kProfile);
    EXPECT_EQ(created.kavoraUserName(), kAccount);
    EXPECT_EQ(created.scheduleType(), KavoraScheduleItem::kBackupJob);
    EXPECT_EQ(created.backupType(), KavoraScheduleItem::kOnlineBackup);
    EXPECT_EQ(created.frequency(), KavoraScheduleItem::kSelectedDays);
    EXPECT_EQ(created.selectedDaysForSchedule(), (QList<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(created.scheduleTime().time(), QTime(19, 5));
    EXPECT_EQ(created.status(), KavoraScheduleItem::kWaiting);
    EXPECT_TRUE(created.displayDesktopNotification());
    EXPECT_TRUE(spinUntil([&] { return window->schedulerSummaryTV->rowCount() == 2; }, 10000));

    // The next new job can only be of the two other types.
    sheet = openNew();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->backupTypePopup->count(), 2);
    EXPECT_EQ(sheet->backupTypePopup->itemData(0).toInt(), KavoraScheduleItem::kLocalBackup);
    EXPECT_TRUE(saveScreenshot(sheet, QStringLiteral("schedule-manager-new")));
    sheet->reject();
}

// The application's scheduler page and the monitor's schedule manager save
// at the same moment, each a job of its own kind: the one store keeps both,
// and each program lists both.
TEST_F(Monitor, TheSchedulerPageAndTheScheduleManagerSavingAtOnceLoseNeither)
{
    startDaemon();
    KVMainController application;
    application.awakeFromNib();
    ASSERT_TRUE(spinUntil([&] { return application.isLoginCompleted() && application.connected(); }, 30000)) << "not signed in";
    application.tabViewController()->selectRow(int(application.tabViewController()->rowTitles().indexOf(QStringLiteral("Scheduler"))));
    SchedulerController *scheduler = application.schedulerController();
    SchedulerView *page = scheduler->view();
    page->mBackupTypePopUpButton->setCurrentIndex(page->mBackupTypePopUpButton->findData(int(KavoraScheduleItem::kOnlineBackup)));
    page->dailyScheduleJobButton->setChecked(true);
    page->scheduleTimeField->setTime(QTime(20, 15));

    auto monitor = monitorInProcess();
    monitor->manageSchedules();
    KVSchedulerWindow *window = monitor->schedulerWindow();
    ASSERT_NE(window, nullptr);
    window->mNewItem->trigger();
    KVScheduleEditSheet *sheet = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (sheet = monitor->editSheet()) && sheet->isVisible(); }, 20000));
    const int local = sheet->backupTypePopup->findData(int(KavoraScheduleItem::kLocalBackup));
    ASSERT_GE(local, 0);
    sheet->backupTypePopup->setCurrentIndex(local);
    Q_EMIT sheet->backupTypePopup->activated(local);
    sheet->panel->scheduleTimeField->setTime(QTime(21, 45));

    bool pageSaved = false;
    QObject::connect(scheduler, &SchedulerController::saveFinished, [&] { pageSaved = true; });
    page->SaveChangesButton->click();
    sheet->updateButton->click();
    ASSERT_TRUE(spinUntil([&] { return pageSaved && !monitor->editSheet(); }, 20000)) << qPrintable(sheet->panel->mMessageLabel->text());

    const QList<KavoraScheduleItem> jobs = KavoraScheduleArchive::read(scheduleArchive()).value_or(QList<KavoraScheduleItem>());
    QMap<int, QTime> times;
    for (const KavoraScheduleItem &job : jobs)
        times.insert(job.backupType(), job.scheduleTime().time());
    EXPECT_EQ(jobs.size(), 2);
    EXPECT_EQ(times.value(KavoraScheduleItem::kOnlineBackup), QTime(20, 15)) << "the page's job";
    EXPECT_EQ(times.value(KavoraScheduleItem::kLocalBackup), QTime(21, 45)) << "the manager's job";
    EXPECT_TRUE(spinUntil([&] { return window->schedulerSummaryTV->rowCount() == 2; }, 10000));
    EXPECT_TRUE(spinUntil([&] { return page->mSchedulesTable->rowCount() == 2; }, 10000)) << page->mSchedulesTable->rowCount();
}

// The panel under the list shows the selected job; the desktop user's own
// job is changed in place, with a question before the selection moves away
// from unsaved changes, and another user's job is shown for reading only.
TEST_F(Monitor, TheScheduleManagersPanelChangesTheOwnSelectedJob)
{
    const QString archive = scheduleArchive();
    const KavoraScheduleItem alices = dailyJob(kAccount, kProfile, 9);
    KavoraScheduleItem bobs = dailyJob(QStringLiteral("bobacc"), QStringLiteral("bob"), 21);
    bobs.setSendEmailNotification(true);
    bobs.setEmailids(QStringLiteral("bob@example.com"));
    ASSERT_TRUE(KavoraScheduleArchive::write(archive, {alices, bobs}));
    const QString cutoffFile = root.filePath(QStringLiteral("var/lib/kavora/%1/NotificationDetails.plist").arg(kAccount));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(cutoffFile).path()));
    ASSERT_TRUE(PropertyList::writeFile(cutoffFile, QVariantMap{{QStringLiteral("EnableCutoffTimeKey"), true},
                                                     {QStringLiteral("CutoffTimeKey"), QDateTime(QDate::currentDate(), QTime(5, 30))}}));
    startDaemon();
    auto controller = monitorInProcess();
    controller->manageSchedules();
    KVSchedulerWindow *window = controller->schedulerWindow();
    ASSERT_NE(window, nullptr);
    KVScheduleSettingsPanel *panel = window->mSettingsPanel;
    const auto jobs = [&] { return KavoraScheduleArchive::read(archive).value_or(QList<KavoraScheduleItem>()); };

    window->schedulerSummaryTV->selectRow(1);
    EXPECT_FALSE(panel->isEnabled());
    EXPECT_EQ(window->noteText->text(), QStringLiteral("Only the jobs of your own account can be changed here."));
    EXPECT_FALSE(panel->enableCutoffForScheduleJobPreferenceButton->isChecked()) << "another account's cut-off is not known here";
    EXPECT_TRUE(panel->emailIDField->text().isEmpty()) << "another user's addresses are not shown";

    window->schedulerSummaryTV->selectRow(0);
    ASSERT_TRUE(panel->isEnabled());
    // The account's cut-off comes from the daemon once the window opened.
    ASSERT_TRUE(spinUntil([&] {
        window->ReloadSchedules();
        return panel->enableCutoffForScheduleJobPreferenceButton->isChecked();
    }, 20000));
    EXPECT_EQ(panel->cutoffTime->time(), QTime(5, 30));
    EXPECT_EQ(panel->dayControlClassInstance->dayState(), 0);
    EXPECT_FALSE(window->SaveSettingsButton->isEnabled());
    panel->scheduleTimeField->setTime(QTime(18, 20));
    EXPECT_TRUE(window->SaveSettingsButton->isEnabled());
    // A refresh keeps the unsaved change on the panel.
    window->ReloadSchedules();
    EXPECT_EQ(panel->scheduleTimeField->time(), QTime(18, 20));
    EXPECT_TRUE(saveScreenshot(window, QStringLiteral("schedule-manager-panel")));

    // Moving to bob's job asks; "Yes" stores alice's change.
    window->schedulerSummaryTV->selectRow(1);
    ASSERT_TRUE(answer(window, QStringLiteral("saveChangesQuestion"), QMessageBox::Yes));
    ASSERT_TRUE(spinUntil([&] { return jobs().at(0).scheduleTime().time() == QTime(18, 20); }, 20000));
    EXPECT_EQ(jobs().at(0).frequency(), KavoraScheduleItem::kDaily);
    EXPECT_EQ(jobs().at(1).scheduleTime(), bobs.scheduleTime());
    EXPECT_TRUE(spinUntil([&] { return !panel->isScheduleChanged() && !panel->isEnabled(); }, 10000));

    // "No" drops the change.
    window->schedulerSummaryTV->selectRow(0);
    ASSERT_TRUE(panel->isEnabled());
    panel->timeSettingsMatrix->button(KVScheduleSettingsPanel::kHourlyRow)->click();
    window->schedulerSummaryTV->selectRow(1);
    // Moving on while the question is open asks nothing more.
    window->schedulerSummaryTV->selectRow(0);
    window->schedulerSummaryTV->selectRow(1);
    EXPECT_EQ(window->findChildren<QMessageBox *>(QStringLiteral("saveChangesQuestion")).size(), 1);
    ASSERT_TRUE(answer(window, QStringLiteral("saveChangesQuestion"), QMessageBox::No));
    EXPECT_FALSE(panel->isScheduleChanged());
    EXPECT_EQ(jobs().at(0).frequency(), KavoraScheduleItem::kDaily);

    // No timing left: the save removes alice's job.
    window->schedulerSummaryTV->selectRow(0);
    panel->timeSettingsMatrix->button(KVScheduleSettingsPanel::kDailyRow)->click();
    window->SaveSettingsButton->click();
    ASSERT_TRUE(spinUntil([&] { return jobs().size() == 1; }, 20000));
    EXPECT_EQ(jobs().at(0).username(), bobs.username());
}

// A running job cannot be edited; deleting it asks twice, stops it, then
// removes it from the archive.
TEST_F(Monitor, TheScheduleManagerStopsARunningJobBeforeDeletingIt)
{
    auto controller = monitorWithRunningJob();
    ASSERT_NE(controller, nullptr);
    const QString archive = scheduleArchive();
    KVSchedulerWindow *window = controller->schedulerWindow();
    window->schedulerSummaryTV->selectRow(0);
    collectNotices(*controller);
    window->mEditItem->trigger();
    EXPECT_EQ(notices, QStringList{QStringLiteral("You cannot edit a scheduled job which is currently in progress.")});
    EXPECT_EQ(controller->editSheet(), nullptr);

    window->mDeleteItem->trigger();
    ASSERT_TRUE(answer(window, QStringLiteral("deleteScheduleQuestion"), QMessageBox::Yes));
    QMessageBox *stopQuestion = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (stopQuestion = window->findChild<QMessageBox *>(QStringLiteral("stopAndDeleteScheduleQuestion"))); }, 10000));
    EXPECT_TRUE(saveScreenshot(stopQuestion, QStringLiteral("schedule-manager-stop-and-delete")));
    // "No" at the second question keeps the job running and stored.
    ASSERT_TRUE(answer(window, QStringLiteral("stopAndDeleteScheduleQuestion"), QMessageBox::No));
    EXPECT_EQ(KavoraScheduleArchive::read(archive).value_or(QList<KavoraScheduleItem>()).size(), 1);

    window->mDeleteItem->trigger();
    ASSERT_TRUE(answer(window, QStringLiteral("deleteScheduleQuestion"), QMessageBox::Yes));
    ASSERT_TRUE(answer(window, QStringLiteral("stopAndDeleteScheduleQuestion"), QMessageBox::Yes));
    EXPECT_TRUE(spinUntil([&] { return trace("InteractiveTrace.log").contains(QLatin1String("Perform action: Stop for operation")); }, 30000));
    EXPECT_TRUE(spinUntil([&] { return KavoraScheduleArchive::read(archive).value_or(QList<KavoraScheduleItem>()).isEmpty(); }, 30000));
    EXPECT_TRUE(spinUntil([&] { return window->schedulerSummaryTV->rowCount() == 0; }, 10000));
    EXPECT_EQ(notices.size(), 1);
}

// A change of the running job saved from the panel asks first: "No" puts
// the stored job back on the panel and leaves the run alone; "Yes" stops
// the run and stores the new time, from which the job next starts.
TEST_F(Monitor, TheScheduleManagerStopsARunningJobBeforeStoringItsChange)
{
    auto controller = monitorWithRunningJob();
    ASSERT_NE(controller, nullptr);
    const QString archive = scheduleArchive();
    const auto stored = [&] { return KavoraScheduleArchive::read(archive).value_or(QList<KavoraScheduleItem>()); };
    KVSchedulerWindow *window = controller->schedulerWindow();
    KVScheduleSettingsPanel *panel = window->mSettingsPanel;
    window->schedulerSummaryTV->selectRow(0);
    ASSERT_TRUE(panel->isEnabled());
    EXPECT_EQ(window->noteText->text(), QStringLiteral("This job is running: saving a change stops it first."));
    const QTime before = panel->scheduleTimeField->time();
    const QTime later(23, 50);
    ASSERT_NE(before, later);

    panel->scheduleTimeField->setTime(later);
    window->SaveSettingsButton->click();
    ASSERT_TRUE(answer(window, QStringLiteral("stopRunningScheduleQuestion"), QMessageBox::No));
    EXPECT_EQ(panel->scheduleTimeField->time(), before);
    EXPECT_FALSE(panel->isScheduleChanged());
    ASSERT_EQ(stored().size(), 1);
    EXPECT_EQ(stored().first().status(), KavoraScheduleItem::kInProgress);
    EXPECT_FALSE(trace("InteractiveTrace.log").contains(QLatin1String("Perform action: Stop for operation")));

    panel->scheduleTimeField->setTime(later);
    window->SaveSettingsButton->click();
    QMessageBox *question = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (question = window->findChild<QMessageBox *>(QStringLiteral("stopRunningScheduleQuestion"))); }, 10000));
    EXPECT_TRUE(saveScreenshot(question, QStringLiteral("schedule-manager-stop-and-change")));
    ASSERT_TRUE(answer(window, QStringLiteral("stopRunningScheduleQuestion"), QMessageBox::Yes));
    EXPECT_TRUE(spinUntil([&] { return trace("InteractiveTrace.log").contains(QLatin1String("Perform action: Stop for operation")); }, 30000));
    EXPECT_TRUE(spinUntil([&] {
        const QList<KavoraScheduleItem> jobs = stored();
        return jobs.size() == 1 && jobs.first().status() != KavoraScheduleItem::kInProgress
               && jobs.first().scheduleTime().time() == later;
    }, 60000)) << qPrintable(stored().value(0).scheduleTime().toString(Qt::ISODate));
    EXPECT_EQ(stored().first().frequency(), KavoraScheduleItem::kDaily);
}

// The menu lists the session logs the programs left in the user's home,
// newest first, and opens one as text.
TEST_F(Monitor, TheSessionLogsOfTheMenuListAndOpenTheUsersLogs)
{
    startDaemon();
    auto controller = monitorInProcess();
    const QString sessions = home() + QStringLiteral("/.local/state/kavora/logs/Sessions");
    const auto writeLog = [](const QString &path, const QByteArray &text) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    ASSERT_TRUE(writeLog(sessions + QStringLiteral("/Backup/ 12-15-2026-21-00-04"), "Backup started\nFiles backed up: 12\n"));
    ASSERT_TRUE(writeLog(sessions + QStringLiteral("/Archive Cleanup/ 12-16-2026-03-00-00"), "Cleanup started\n"));
    // The sync engine's log of the day, last written by a run at 04:00.
    const QString syncLog = home() + QStringLiteral("/.local/state/kavora/logs/Sync/Sessions/ 12-16-2026_sync.sync-up");
    ASSERT_TRUE(writeLog(syncLog, "Sync up File: a.txt\n"));
    QFile syncFile(syncLog);
    ASSERT_TRUE(syncFile.open(QIODevice::ReadWrite));
    ASSERT_TRUE(syncFile.setFileTime(QDateTime(QDate(2026, 12, 16), QTime(4, 0)), QFileDevice::FileModificationTime));
    syncFile.close();
    QAction *item = menuItem(*controller, QStringLiteral("Session Logs…"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    KVSessionLogWindow *window = controller->sessionLogWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    ASSERT_EQ(window->sessionLogTableView->rowCount(), 3);
    EXPECT_EQ(window->sessionLogTableView->item(0, 0)->text(), QStringLiteral("Sync-Up"));
    EXPECT_EQ(window->sessionLogTableView->item(1, 0)->text(), QStringLiteral("Archive Cleanup"));
    EXPECT_EQ(window->sessionLogTableView->item(2, 0)->text(), QStringLiteral("Backup"));
    EXPECT_TRUE(saveScreenshot(window, QStringLiteral("monitor-session-logs")));
    window->sessionLogTableView->selectRow(2);
    window->mOpenButton->click();
    ASSERT_NE(window->logViewerWindow(), nullptr);
    EXPECT_EQ(window->logViewerWindow()->logViewer->toPlainText(), QStringLiteral("Backup started\nFiles backed up: 12\n"));
    EXPECT_TRUE(saveScreenshot(window->logViewerWindow(), QStringLiteral("monitor-session-log-text")));
}

// The problem report is checked in the form, then sent by the daemon with
// the logs, which only it may read; the support service gets it once.
TEST_F(Monitor, TheProblemReportGoesThroughTheDaemonToSupport)
{
    startDaemon();
    auto controller = monitorInProcess();
    collectNotices(*controller);
    QAction *item = menuItem(*controller, QStringLiteral("Report a Problem…"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    KVErrorReportWindow *window = controller->errorReportWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(window->travineUserNameField->text(), kAccount);
    EXPECT_EQ(window->subjectField->text(), QStringLiteral("Kavora user feedback"));

    const auto reports = [&] {
        QList<QJsonObject> found;
        for (const QJsonObject &request : service.requests())
            if (request.value(QStringLiteral("path")).toString() == QLatin1String("/cgi-bin/Notify_unicode"))
                found << request;
        return found;
    };
    struct Case
    {
        const char *email;
        const char *message;
        const char *problem;
    };
    for (const Case &c : {Case{"", "Backups stop.", "Enter an email address"}, Case{"   ", "Backups stop.", "Provide a valid email address"},
                          Case{"alice@example.com", "  \n ", "Enter your feedback/query."}}) {
        window->userEmailIdField->setText(QLatin1String(c.email));
        window->messageTextArea->setPlainText(QLatin1String(c.message));
        window->mSendErrorReportBtn->click();
        EXPECT_EQ(window->mErrorLabel->text(), QLatin1String(c.problem));
        EXPECT_TRUE(window->mSendErrorReportBtn->isEnabled());
    }

    window->messageTextArea->setPlainText(QStringLiteral("Backups stop at night: a=1 & b+2"));
    EXPECT_TRUE(saveScreenshot(window, QStringLiteral("monitor-error-report")));
    window->mSendErrorReportBtn->click();
    EXPECT_FALSE(window->mSendErrorReportBtn->isEnabled()) << "one report at a time";
    ASSERT_TRUE(spinUntil([&] { return !window->isVisible(); }, 90000)) << qPrintable(window->mErrorLabel->text());
    EXPECT_EQ(notices, QStringList{QStringLiteral("Report sent successfully")});
    const QList<QJsonObject> sent = reports();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().value(QStringLiteral("query")).toObject().value(QStringLiteral("user_email")).toString(),
              QStringLiteral("alice@example.com"));
    const QString report = sent.first().value(QStringLiteral("parts")).toObject().value(QStringLiteral("errorreport")).toString();
    EXPECT_TRUE(report.contains(QLatin1String("Backups stop at night: a=1 & b+2"))) << qPrintable(report.left(800));
    EXPECT_TRUE(report.contains(QLatin1String("-------------- Monitor Trace Log ----------\n")));
    EXPECT_TRUE(report.contains(QLatin1String("Start of sendErrorReport: In SchedulerController")))
        << "the monitor's own trace, in alice's home, is in the report";
}

// The menu's account pages open in the browser already signed in: each asks
// the account service for a one-time token for its own operation, with the
// account's credentials in the form, never in the address.
TEST_F(Monitor, TheMenusAccountPagesOpenSignedInThroughTheService)
{
    startDaemon();
    auto controller = monitorInProcess();
    BrowserStandIn browser(service.caCertificate());
    const struct {
        int tag;
        const char *operation;
    } pages[] = {
        {KavoraMonitorController::kTagUpgrade, "upgrade"},
        {KavoraMonitorController::kTagChangePassword, "pwd_chng"},
        {KavoraMonitorController::kTagReferral, "referral"},
        {KavoraMonitorController::kTagAccessWeb, "home"},
    };
    for (const auto &page : pages) {
        const qsizetype before = browser.opened.size();
        controller->itemWithTag(page.tag)->trigger();
        ASSERT_TRUE(spinUntil([&] { return browser.opened.size() > before; }, 30000)) << page.operation;
        QString token;
        for (const QJsonObject &request : service.requests()) {
            const QJsonObject form = request.value(QStringLiteral("form")).toObject();
            if (request.value(QStringLiteral("path")).toString() == QLatin1String("/kavora/desktop/getToken")
                && form.value(QStringLiteral("op_type")).toString() == QLatin1String(page.operation)) {
                EXPECT_EQ(form.value(QStringLiteral("uid")).toString(), kAccount) << page.operation;
                token = request.value(QStringLiteral("reply")).toString().section(QLatin1Char(':'), 1).trimmed();
            }
        }
        ASSERT_FALSE(token.isEmpty()) << page.operation;
        const QUrl opened = browser.opened.last();
        EXPECT_TRUE(opened.query().contains(token)) << qPrintable(opened.toString());
        EXPECT_FALSE(opened.toString().contains(QLatin1String("pw1"))) << qPrintable(opened.toString());
    }
}


// Root opens nothing in the user's session: asked by a program of that
// session, the daemon hands the profile's monitor a typed request, and the
// monitor opens the session log or the signed-in upgrade page as the user.
// A file outside the profile's logs is refused and nothing opens.
TEST_F(Monitor, TheDaemonHasTheMonitorOpenTheSessionLogAndTheUpgradePageAsTheUser)
{
    startDaemon();
    auto controller = monitorInProcess();
    BrowserStandIn browser(service.caCertificate(), {QStringLiteral("https"), QStringLiteral("file")});
    const QString log = root.writeFile(QStringLiteral("home/alice/.local/state/kavora/logs/Sessions/Backup/17-12-2026 10.00.log"), "done\n");
    const QString outside = root.writeFile(QStringLiteral("home/alice/Data/notes.txt"), "mine\n");
    // The monitor binds to the profile at its first ping: until then the
    // daemon answers that no monitor runs. The answer is read a little at a
    // time, so that the monitor in this process goes on meanwhile.
    const auto ask = [&](const QString &type, const QVariantMap &data) {
        QVariantMap answer;
        for (int attempt = 0; attempt < 20; ++attempt) {
            client.send(type, data);
            answer.clear();
            spinUntil([&] {
                const QVariantMap message = client.receive(50);
                if (message.value(QStringLiteral("type")) == type)
                    answer = message.value(QStringLiteral("data")).toMap();
                return !answer.isEmpty();
            }, 30000);
            if (answer.value(QStringLiteral("Reason")) != QLatin1String("The profile's monitor is not running"))
                break;
            spinUntil([] { return false; }, 1000);
        }
        return answer;
    };

    QVariantMap answer = ask(QStringLiteral("OpenLogfile"), {{QStringLiteral("SessionLogPath"), log}});
    EXPECT_EQ(answer.value(QStringLiteral("Status")).toString(), QStringLiteral("Success")) << qPrintable(answer.value(QStringLiteral("Reason")).toString());
    ASSERT_TRUE(spinUntil([&] { return !browser.opened.isEmpty(); }, 20000));
    EXPECT_EQ(browser.opened.last(), QUrl::fromLocalFile(log));

    for (const QString &path : {outside, log + QStringLiteral("/../../../../../../Data/notes.txt"), QStringLiteral("/etc/passwd")}) {
        answer = ask(QStringLiteral("OpenLogfile"), {{QStringLiteral("SessionLogPath"), path}});
        EXPECT_EQ(answer.value(QStringLiteral("Reason")).toString(), QStringLiteral("The file is not one of the profile's logs")) << qPrintable(path);
    }
    spinUntil([] { return false; }, 500);
    EXPECT_EQ(browser.opened.size(), 1) << "nothing opened for a file outside the logs";

    answer = ask(QStringLiteral("UpgradeAccount"), {});
    EXPECT_EQ(answer.value(QStringLiteral("Status")).toString(), QStringLiteral("Success")) << qPrintable(answer.value(QStringLiteral("Reason")).toString());
    ASSERT_TRUE(spinUntil([&] { return browser.opened.size() == 2; }, 20000));
    QString token;
    for (const QJsonObject &request : service.requests()) {
        const QJsonObject form = request.value(QStringLiteral("form")).toObject();
        if (request.value(QStringLiteral("path")).toString() == QLatin1String("/kavora/desktop/getToken")
            && form.value(QStringLiteral("op_type")).toString() == QLatin1String("upgrade")) {
            EXPECT_EQ(form.value(QStringLiteral("uid")).toString(), kAccount);
            token = request.value(QStringLiteral("reply")).toString().section(QLatin1Char(':'), 1).trimmed();
        }
    }
    ASSERT_FALSE(token.isEmpty());
    const QUrl page = browser.opened.last();
    EXPECT_EQ(page.scheme(), QStringLiteral("https"));
    EXPECT_EQ(page.path(), QStringLiteral("/kavora/desktop/Auto"));
    EXPECT_EQ(QUrlQuery(page).queryItemValue(QStringLiteral("token")), token);
    EXPECT_FALSE(page.toString().contains(QLatin1String("pw1")));
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("UpgradeAccount for account acc: sent to the monitor")));
}

// The daily check against the update service: the same version downloads
// nothing and waits a day; a newer one is downloaded with its signature
// and handed to the daemon, which refuses it when the signature is not the
// update key's (the user is told) and installs it when it is.
TEST_F(Monitor, AnOfferedUpdateIsDownloadedAndOnlyASignedPackageIsInstalled)
{
    auto controller = monitorOfAnOldVersion();
    ASSERT_FALSE(HasFatalFailure());
    KVMonitorUpdater *updater = controller->updater();
    ASSERT_NE(updater, nullptr);
    QList<QPair<bool, QString>> runs;
    QObject::connect(updater, &KVMonitorUpdater::updateFinished,
                     [&runs](bool ordered, const QString &reason) { runs.append({ordered, reason}); });
    const QString nextCheck = home() + QStringLiteral("/.local/share/kavora/updatedate.xml");
    const auto check = [&] {
        QFile::remove(nextCheck);
        const qsizetype before = runs.size();
        updater->AutomaticUpdate();
        return spinUntil([&] { return runs.size() > before; }, 60000);
    };

    ASSERT_NO_FATAL_FAILURE(offerUpdate(QStringLiteral("0.1"), QStringLiteral("kavora_0.1_all.deb"), true));
    ASSERT_TRUE(check());
    EXPECT_EQ(runs.last(), qMakePair(false, QString()));
    EXPECT_GT(updater->getdate(), QDateTime::currentDateTime().addSecs(86000)) << "the next check waits a day";
    EXPECT_FALSE(QFile::exists(home() + QStringLiteral("/.local/share/kavora/Update/kavora_0.1_all.deb")));

    ASSERT_NO_FATAL_FAILURE(offerUpdate(QStringLiteral("9.8"), QStringLiteral("kavora_9.8_all.deb"), false));
    ASSERT_TRUE(check());
    EXPECT_FALSE(runs.last().first);
    EXPECT_TRUE(runs.last().second.startsWith(QLatin1String("The downloaded update could not be verified and was not installed")))
        << qPrintable(runs.last().second);
    EXPECT_TRUE(notices.contains(runs.last().second)) << "the user is told";
    const QString rootFolder = this->rootFolder();
    EXPECT_FALSE(QFile::exists(rootFolder + QStringLiteral("/kavora_9.8_all.deb")));
    EXPECT_FALSE(QFile::exists(rootFolder + QStringLiteral("/checkfile.plist")));

    // A package larger than the bound is cut off as it arrives: nothing of
    // it stays and nothing is handed to the daemon.
    ASSERT_NO_FATAL_FAILURE(offerUpdate(QStringLiteral("9.9"), QStringLiteral("kavora_9.9_all.deb"), true));
    const qint64 packageSize = QFileInfo(root.filePath(QStringLiteral("downloads/kavora_9.9_all.deb"))).size();
    ASSERT_GT(packageSize, 0);
    updater->setPackageLimit(packageSize - 1);
    ASSERT_TRUE(check());
    EXPECT_FALSE(runs.last().first);
    EXPECT_TRUE(QString::fromUtf8(readAll(KVMonitorTrace::path())).contains(QLatin1String("Download for update refused as corrupt: larger than")))
        << qPrintable(KVMonitorTrace::path());
    EXPECT_FALSE(QFile::exists(home() + QStringLiteral("/.local/share/kavora/Update/kavora_9.9_all.deb")));
    EXPECT_FALSE(QFile::exists(rootFolder + QStringLiteral("/kavora_9.9_all.deb")));

    updater->setPackageLimit(packageSize);
    ASSERT_TRUE(check());
    EXPECT_EQ(runs.last(), qMakePair(true, QString()));
    EXPECT_TRUE(waitFor([&] {
        return trace("DaemonTrace.log").contains(QLatin1String("Update package kavora_9.9_all.deb verified"))
               && QFile::exists(rootFolder + QStringLiteral("/installer-runs"));
    })) << trace("DaemonTrace.log").right(2000).toStdString();
    EXPECT_FALSE(QString::fromUtf8(readAll(rootFolder + QStringLiteral("/installer-runs"))).contains(QLatin1String("9.8")));
    QCoreApplication::setApplicationVersion(savedVersion);

    // The automatic run installs silently: the monitor is told it is under
    // way, and the monitor the new version starts tells the user it is done,
    // once, from the marker the daemon left in its own folder.
    EXPECT_TRUE(spinUntil([&] { return notices.contains(QStringLiteral("Kavora is updating")); }, 20000)) << qPrintable(notices.join('|'));
    QFileInfo marker(rootFolder + QStringLiteral("/silentInstall.txt"));
    ASSERT_TRUE(marker.isFile());
    EXPECT_EQ(marker.ownerId(), 0u);
    controller.reset();
    const auto noticesOfAStart = [&] {
        QStringList told;
        KavoraMonitorController started(KavoraMonitorController::Environment{home(), kProfile, QStringLiteral("m1"), false, false});
        QObject::connect(&started, &KavoraMonitorController::noticeRequested,
                         [&told](const QString &, const QString &text, const QString &) { told.append(text); });
        started.start();
        return told;
    };
    EXPECT_TRUE(noticesOfAStart().contains(QStringLiteral("Kavora is up-to-date")));
    EXPECT_FALSE(noticesOfAStart().contains(QStringLiteral("Kavora is up-to-date"))) << "told once";
}

// The menu's own check: the installed version is said to be the latest; a
// newer one is offered, and only the user's Yes downloads it, in a window
// that shows the download, before the daemon verifies and installs it as
// it does the daily check's. The monitor's next start clears the copy left
// in the user's folder.
TEST_F(Monitor, CheckForUpdatesAsksBeforeItDownloadsAndShowsTheDownload)
{
    auto controller = monitorOfAnOldVersion();
    ASSERT_FALSE(HasFatalFailure());
    QAction *item = controller->itemWithTag(KavoraMonitorController::kTagCheckForUpdate);
    ASSERT_TRUE(item && item->isEnabled());
    EXPECT_EQ(item->toolTip(), QStringLiteral("Download the latest version of Kavora"));
    const QString downloaded = home() + QStringLiteral("/.local/share/kavora/Update/kavora_9.9_all.deb");

    ASSERT_NO_FATAL_FAILURE(offerUpdate(QStringLiteral("0.1"), QStringLiteral("kavora_0.1_all.deb"), true));
    item->trigger();
    EXPECT_TRUE(spinUntil([&] { return notices.contains(QStringLiteral("The latest version of Kavora is already installed on your computer.")); },
                          30000))
        << qPrintable(notices.join(QLatin1Char('|')));
    EXPECT_EQ(controller->softwareUpdateQuestion(), nullptr);

    ASSERT_NO_FATAL_FAILURE(offerUpdate(QStringLiteral("9.9"), QStringLiteral("kavora_9.9_all.deb"), true));
    const auto ask = [&]() -> KVUpdateAlertWindow * {
        item->trigger();
        KVUpdateAlertWindow *question = nullptr;
        spinUntil([&] { return (question = controller->softwareUpdateQuestion()) && question->isVisible(); }, 30000);
        return question;
    };
    KVUpdateAlertWindow *question = ask();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), QStringLiteral("Do you want to download the latest version 9.9 of Kavora?"));
    EXPECT_TRUE(question->downloadButton()->isDefault());
    const QString screenshots = builtProgram(QStringLiteral("screenshots"));
    QDir().mkpath(screenshots);
    EXPECT_TRUE(question->grab().save(screenshots + QStringLiteral("/monitor-update-question.png")));
    question->notNowButton()->click();
    EXPECT_FALSE(controller->updater()->isupdaterunning()) << "Not Now downloads nothing";
    EXPECT_LE(controller->updater()->getdate(), QDateTime::currentDateTime()) << "Not Now puts the daily check off";

    // Later, in ten days: the daily check, which would install without
    // asking, waits as long; nothing is downloaded.
    question = ask();
    ASSERT_NE(question, nullptr);
    question->remindMeLaterChoice()->setCurrentIndex(int(KVUpdateAlertWindow::remindMeLaterChoices().indexOf(QStringLiteral("10 days"))));
    question->remindMeLaterButton()->click();
    EXPECT_FALSE(controller->updater()->isupdaterunning());
    EXPECT_FALSE(question && question->isVisible());
    const qint64 ahead = QDateTime::currentDateTime().secsTo(controller->updater()->getdate());
    EXPECT_GT(ahead, 864000 - 60);
    EXPECT_LE(ahead, 864000);
    EXPECT_FALSE(QFile::exists(downloaded));

    QList<QPair<bool, QString>> runs;
    QObject::connect(controller->updater(), &KVMonitorUpdater::updateFinished,
                     [&runs](bool ordered, const QString &reason) { runs.append({ordered, reason}); });
    bool progressShown = false;
    QObject::connect(controller->updater(), &KVMonitorUpdater::downloadProgressed, [&](qint64 received, qint64) {
        KVUpdateProgressWindow *window = controller->updateProgressWindow();
        if (progressShown || !window || !window->isVisible() || received <= 0)
            return;
        progressShown = true;
        EXPECT_TRUE(window->grab().save(screenshots + QStringLiteral("/monitor-update-download.png")));
        EXPECT_TRUE(window->findChild<QLabel *>(QStringLiteral("mDownloadingprogress"))->text().contains(QLatin1String(" of ")));
    });
    question = ask();
    ASSERT_NE(question, nullptr);
    question->downloadButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !runs.isEmpty(); }, 60000));
    EXPECT_EQ(runs.last(), qMakePair(true, QString()));
    EXPECT_TRUE(progressShown);
    EXPECT_TRUE(!controller->updateProgressWindow() || !controller->updateProgressWindow()->isVisible()) << "closed at the end";
    EXPECT_TRUE(waitFor([&] {
        return trace("DaemonTrace.log").contains(QLatin1String("Update package kavora_9.9_all.deb verified"))
               && QFile::exists(rootFolder() + QStringLiteral("/installer-runs"));
    })) << trace("DaemonTrace.log").right(2000).toStdString();
    EXPECT_TRUE(QFile::exists(downloaded));
    QCoreApplication::setApplicationVersion(savedVersion);

    controller.reset();
    controller = monitorInProcess();
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(downloaded).path()));
}

// The monitor's network pane shows the account's limits as the daemon keeps
// them and stores a change through it, where the daemon's own reading of
// its preferences sees it.
TEST_F(Monitor, TheBandwidthPaneStoresTheAccountsLimitThroughTheDaemon)
{
    startDaemon();
    auto controller = monitorInProcess();
    controller->itemWithTag(KavoraMonitorController::kTagBandwidth)->trigger();
    KVMonitorBandwidthWindow *window = controller->bandwidthWindow();
    ASSERT_NE(window, nullptr);
    NetworkViewController *pane = window->networkViewController();
    QPushButton *save = window->findChild<QPushButton *>(QStringLiteral("SaveButton"));
    // Saving waits for the stored limits.
    EXPECT_FALSE(save->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return save->isEnabled(); }, 20000)) << "the daemon answered";
    NetworkView *view = pane->view();
    EXPECT_EQ(view->bandwidthThrottingSlider->value(), pane->stored().value(QStringLiteral("BandwidthThrottleKey")).toInt());
    ASSERT_FALSE(view->mEnableAutopauseCheckbox->isChecked());
    view->bandwidthThrottingSlider->setValue(40);
    save->click();
    QLabel *status = window->findChild<QLabel *>(QStringLiteral("mStatusLabel"));
    ASSERT_TRUE(spinUntil([&] { return !status->text().isEmpty(); }, 20000));
    EXPECT_EQ(status->text(), QStringLiteral("Saved."));
    EXPECT_EQ(KavoraMonitorController::getBandwidthThrottleVale(kAccount), QStringLiteral("40"));
    EXPECT_TRUE(saveScreenshot(window, QStringLiteral("monitor-bandwidth-window")));
}

// The status window asks the storage tool for the account's quota as the
// desktop user and shows its figures; the tool, which records how it was
// started, never has the password or key on its command line.
TEST_F(Monitor, TheStatusWindowShowsTheQuotaTheStorageToolReports)
{
    changeStandInAccounts([](QJsonObject &accounts) {
        QJsonObject account = accounts.value(kAccount).toObject();
        account.insert(QStringLiteral("quotaBytes"), 3221225472.0);
        accounts.insert(kAccount, account);
    });
    const QString tool = root.filePath(QStringLiteral("usr/lib/kavora/kavora_ver_001"));
    const QString runs = root.filePath(QStringLiteral("tool-runs"));
    ASSERT_TRUE(QFile::remove(tool));
    root.writeFile(QStringLiteral("usr/lib/kavora/kavora_ver_001"),
                   QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '%1'\nexec '%2' \"$@\"\n")
                       .arg(runs, builtProgram(QStringLiteral("StandIns/stova/stova")))
                       .toUtf8());
    ASSERT_EQ(::chmod(QFile::encodeName(tool).constData(), 0755), 0);
    startDaemon();
    // Something stored, or the popup offers to count the quota instead of
    // showing it.
    ASSERT_EQ(backUp(), 0);
    auto controller = monitorInProcess();
    controller->showStatusWindow();
    KVStatusPopup *popup = controller->statusPopup();
    QLabel *quota = popup->findChild<QLabel *>(QStringLiteral("mQuotaLabel"));
    // 3 GiB, in the units of every page.
    EXPECT_TRUE(spinUntil([&] { return quota->text().contains(QLatin1String(" of 3.22 GB")); }, 60000))
        << qPrintable(quota->text()) << readAll(runs).toStdString();
    const QString arguments = QString::fromUtf8(readAll(runs));
    EXPECT_TRUE(arguments.contains(QLatin1String("--get-quota"))) << qPrintable(arguments);
    EXPECT_FALSE(arguments.contains(QLatin1String("encoded-pw"))) << qPrintable(arguments);
    EXPECT_FALSE(arguments.contains(QLatin1String("pw1"))) << qPrintable(arguments);
    EXPECT_TRUE(popup->findChild<QProgressBar *>(QStringLiteral("quotaInd"))->isVisibleTo(popup));
    // At its own size: the popup is small and keeps it.
    const QString screenshots = builtProgram(QStringLiteral("screenshots"));
    QDir().mkpath(screenshots);
    EXPECT_TRUE(popup->grab().save(screenshots + QStringLiteral("/monitor-status-window-quota.png")));
}

// The service's desktop notice is asked for with the account's credentials
// in the form and shown in the offer's window with its pictures, whose
// button opens the offer's page; asked again within the day, it only waits
// for the day to end.
TEST_F(Monitor, TheServicesDesktopNoticeIsAskedOnceADayAndShownWithItsLink)
{
    const QString pictures = root.filePath(QStringLiteral("offer-pictures"));
    QDir().mkpath(pictures);
    QImage picture(120, 182, QImage::Format_RGB32);
    picture.fill(QColor(30, 140, 90));
    ASSERT_TRUE(picture.save(pictures + QStringLiteral("/side.png")));
    // The service serves the picture itself, at the port it is restarted on.
    const quint16 port = freeLoopbackPort();
    const QString address = QStringLiteral("https://127.0.0.1:%1/downloads/side.png").arg(port);
    const QString configPath = root.filePath(QStringLiteral("etc/kavora/standins.json"));
    QJsonObject config = QJsonDocument::fromJson(readAll(configPath)).object();
    config.insert(QStringLiteral("desktopNotice"), QJsonObject{{QStringLiteral("title"), QStringLiteral("More space")},
                                                               {QStringLiteral("desc"), QStringLiteral("Twice the space & more this month.")},
                                                               {QStringLiteral("link"), QStringLiteral("https://kavora.test/offer")},
                                                               {QStringLiteral("picture"), address},
                                                               {QStringLiteral("buttonPicture"), QStringLiteral("http://kavora.test/button.png")}});
    config.insert(QStringLiteral("update"), QJsonObject{{QStringLiteral("folder"), pictures}});
    root.writeFile(QStringLiteral("etc/kavora/standins.json"), QJsonDocument(config).toJson());
    service.stop();
    QString error;
    ASSERT_TRUE(service.start(configPath, root.filePath(QStringLiteral("service")), &error, {QStringLiteral("--port=%1").arg(port)}))
        << qPrintable(error);
    writeAppSettings(home(), service.port(), service.caCertificate(), appSettings);
    startDaemon();
    auto controller = monitorInProcess();
    BrowserStandIn browser(service.caCertificate());
    KVMonitorServerNotices *notices = controller->serverNotices();
    ASSERT_NE(notices, nullptr);
    const auto requests = [&] {
        QList<QJsonObject> asked;
        for (const QJsonObject &request : service.requests())
            if (request.value(QStringLiteral("path")).toString() == QLatin1String("/cgi-bin/get_desktop_notification.cgi"))
                asked.append(request);
        return asked;
    };

    notices->NotificationMessageDisplay();
    ASSERT_TRUE(spinUntil([&] { return controller->promotionWindow() && controller->promotionWindow()->isVisible(); }, 30000));
    KVPromotionWindow *window = controller->promotionWindow();
    EXPECT_EQ(window->findChild<QLabel *>(QStringLiteral("titleMessage"))->text(), QStringLiteral("More space"));
    EXPECT_EQ(window->findChild<QLabel *>(QStringLiteral("descMessage"))->text(), QStringLiteral("Twice the space & more this month."));
    EXPECT_EQ(window->findChild<QLabel *>(QStringLiteral("usernameTextField"))->text(), kAccount);
    QLabel *side = window->findChild<QLabel *>(QStringLiteral("leftImageView"));
    ASSERT_TRUE(spinUntil([&] { return side->isVisibleTo(window); }, 30000)) << readAll(home() + QStringLiteral("/.local/state/kavora/logs/MonitorTrace.log")).right(1000).toStdString();
    EXPECT_EQ(side->pixmap().toImage().pixelColor(60, 90), QColor(30, 140, 90));
    QPushButton *button = window->findChild<QPushButton *>(QStringLiteral("upgradeButton"));
    EXPECT_EQ(button->text(), QStringLiteral("Upgrade Now")) << "a picture not on https is not loaded";
    // At its own size, as the window keeps it.
    QDir().mkpath(builtProgram(QStringLiteral("screenshots")));
    EXPECT_TRUE(window->grab().save(builtProgram(QStringLiteral("screenshots")) + QStringLiteral("/monitor-promotion-window.png")));
    button->click();
    ASSERT_TRUE(spinUntil([&] { return !browser.opened.isEmpty(); }, 10000));
    EXPECT_EQ(browser.opened.first(), QUrl(QStringLiteral("https://kavora.test/offer")));

    ASSERT_EQ(requests().size(), 1);
    EXPECT_EQ(requests().first().value(QStringLiteral("form")).toObject().value(QStringLiteral("username")).toString(), kAccount);
    EXPECT_FALSE(QJsonDocument(requests().first()).toJson().contains("pw1")) << "no password in the address or the log";
    EXPECT_TRUE(notices->lastRequest().isValid());

    window->close();
    notices->NotificationMessageDisplay();
    spinUntil([] { return false; }, 500);
    EXPECT_EQ(requests().size(), 1) << "asked again within the day";
    EXPECT_TRUE(notices->isTimerArmed());
    EXPECT_FALSE(window->isVisible());
}

namespace {

// Chooses the first or second button of the monitor's open question of
// that name; false when none comes.
bool answerQuestion(const KavoraMonitorController &controller, const QString &name, int button)
{
    QMessageBox *question = nullptr;
    if (!spinUntil([&] { return (question = controller.webAccessQuestion()) && question->isVisible() && question->objectName() == name; },
                   10000))
        return false;
    question->buttons().at(button)->click();
    return true;
}

} // namespace

// The continuous-protection item shows the account's choice as the daemon
// keeps it; choosing it asks first, "No" changes nothing, "Yes" has the
// daemon store the other choice, which a monitor started later reads back.
TEST_F(Monitor, ContinuousProtectionIsSwitchedThroughTheDaemonAfterAQuestion)
{
    startDaemon();
    auto controller = monitorInProcess();
    QAction *item = controller->itemWithTag(KavoraMonitorController::kTagContinuousProtection);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());
    EXPECT_TRUE(item->isCheckable());
    // The daemon's own file of the account's choice.
    const QString stored = TRLocalizedPath(QStringLiteral("CDPFilePath"), {kAccount});
    const auto storedEnabled = [&] { return PropertyList::readFile(stored).toMap().value(QStringLiteral("Enabled")).toBool(); };
    EXPECT_FALSE(item->isChecked());

    item->trigger();
    EXPECT_FALSE(item->isChecked()) << "the mark shows the stored choice while the question is open";
    ASSERT_TRUE(answerQuestion(*controller, QStringLiteral("enableCdpQuestion"), 1));
    spinUntil([] { return false; }, 500);
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(storedEnabled());

    item->trigger();
    ASSERT_TRUE(answerQuestion(*controller, QStringLiteral("enableCdpQuestion"), 0));
    ASSERT_TRUE(spinUntil([&] { return item->isChecked(); }, 20000)) << readAll(home() + QStringLiteral("/.local/state/kavora/logs/MonitorTrace.log")).right(2000).toStdString();
    EXPECT_TRUE(storedEnabled());
    {
        auto later = monitorInProcess();
        EXPECT_TRUE(spinUntil([&] { return later->itemWithTag(KavoraMonitorController::kTagContinuousProtection)->isChecked(); }, 20000));
    }

    item->trigger();
    ASSERT_TRUE(answerQuestion(*controller, QStringLiteral("disableCdpQuestion"), 0));
    EXPECT_TRUE(spinUntil([&] { return !item->isChecked(); }, 20000));
    EXPECT_FALSE(storedEnabled());
    EXPECT_TRUE(QFile::exists(stored));
}

// The monitor's continuous-protection item changes what the application's
// settings tab shows at once: the tab loads again on "LoadPreferences".
TEST_F(Monitor, TheContinuousProtectionItemReloadsTheOpenSettingsTab)
{
    startDaemon();
    auto signedIn = applicationOn(QStringLiteral("Settings"));
    ASSERT_NE(signedIn, nullptr);
    KVMainController &application = *signedIn;
    SettingsViewController *settings = application.settingsViewController();
    QCheckBox *continuous = settings->generalView()->cdpCheckboxBtn;
    ASSERT_TRUE(continuous->isVisible());
    EXPECT_FALSE(continuous->isChecked());
    auto monitor = monitorInProcess();
    QAction *item = monitor->itemWithTag(KavoraMonitorController::kTagContinuousProtection);

    item->trigger();
    ASSERT_TRUE(answerQuestion(*monitor, QStringLiteral("enableCdpQuestion"), 0));
    ASSERT_TRUE(spinUntil([&] { return continuous->isChecked(); }, 20000)) << "the settings tab was not loaded again";
    EXPECT_FALSE(settings->isDirtyWindow());
    EXPECT_TRUE(saveScreenshot(application.mainWindow(), QStringLiteral("settings-continuous-backup-from-monitor")));
}

// An account out of space, by the daemon's quota record: besides the
// blinking item, the message window says so once with the account's
// figures and offers the upgrade; it closes by itself later, or by its
// button.
TEST_F(Monitor, AFullAccountIsToldInTheMessageWindowOnce)
{
    QDir().mkpath(root.filePath(QStringLiteral("var/lib/kavora/acc")));
    ASSERT_TRUE(PropertyList::writeFile(root.filePath(QStringLiteral("var/lib/kavora/acc/UserDetails.plist")),
                                        QVariantMap{{QStringLiteral("TOTALQUOTASIZE"), 1000}, {QStringLiteral("USEDQUOTASIZE"), 995}}));
    startDaemon();
    auto controller = monitorInProcess();
    KVStatusPopup *popup = controller->statusPopup();
    ASSERT_TRUE(spinUntil([&] { return popup->displayWindow() && popup->displayWindow()->isVisible(); }, 20000));
    DisplayWindow *window = popup->displayWindow();
    EXPECT_EQ(window->titleField->text(), QStringLiteral("Kavora"));
    EXPECT_TRUE(window->messageField->text().startsWith(QLatin1String("You have exceeded the allocated quota limit.")));
    EXPECT_EQ(window->subField1Title->text(), QStringLiteral("Account: acc"));
    EXPECT_TRUE(window->subField2Title->text().endsWith(QLatin1String(" used"))) << qPrintable(window->subField2Title->text());
    EXPECT_EQ(window->progressView->value(), 100);
    EXPECT_TRUE(window->upgradeButton->isVisible());
    EXPECT_FALSE(window->subField3Title->isVisible()) << "no third line";
    EXPECT_LT(window->upgradeButton->y() - window->progressView->geometry().bottom(), 40) << "no empty band above the button";
    EXPECT_TRUE(popup->isMessageWindowTimerActive());
    EXPECT_TRUE(saveScreenshot(window, QStringLiteral("monitor-message-window")));
    // Its "View Logs" opens the session logs, the backups' and the sync's.
    ASSERT_TRUE(window->viewLogButton->isVisible());
    window->viewLogButton->click();
    EXPECT_TRUE(spinUntil([&] { return controller->sessionLogWindow() && controller->sessionLogWindow()->isVisible(); }, 5000));
    if (controller->sessionLogWindow())
        controller->sessionLogWindow()->close();

    window->closeButton->click();
    EXPECT_TRUE(spinUntil([&] { return !popup->displayWindow(); }, 5000));
    // The next checks find the same shortage: nothing is said again.
    spinUntil([] { return false; }, KavoraMonitorController::kQuotaCheckIntervalMs + 2000);
    EXPECT_EQ(popup->displayWindow(), nullptr);
    EXPECT_TRUE(controller->isQuotaBlinking());
}

// The monitor's log viewer hands the logs to the application: the marker
// in the user's own folder and the notice bring the application's
// log page forward (which takes the marker away), and the monitor's window
// closes.
TEST_F(Monitor, TheLogViewerHandsTheLogsToTheApplication)
{
    startDaemon();
    auto signedIn = applicationOn(QStringLiteral("Settings"));
    ASSERT_NE(signedIn, nullptr);
    KVMainController &application = *signedIn;
    ASSERT_FALSE(application.tabViewController()->isViewLog());
    auto monitor = monitorInProcess();
    monitor->viewSessionLog();
    ViewLogWindowController *window = monitor->logWindow();
    ASSERT_TRUE(window && spinUntil([&] { return window->isVisible(); }, 10000));
    EXPECT_FALSE(monitor->closeViewLogWindow());
    EXPECT_EQ(window->viewLogsInKavoraButton->text(), QStringLiteral("Open in Kavora"));
    EXPECT_TRUE(saveScreenshot(window, QStringLiteral("monitor-log-viewer-hand-over")));

    window->viewLogsInKavoraButton->click();
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(spinUntil([&] { return application.tabViewController()->isViewLog(); }, 20000)) << "the application showed no logs";
    EXPECT_TRUE(spinUntil([&] { return !monitor->closeViewLogWindow(); }, 10000)) << "the application took the marker";
}

// The notice of a scheduled backup failing for days offers the account's
// schedules: the daemon notes the choice in the account's failure record
// (root's) only while the account has a scheduled job, and the monitor
// opens the schedule manager for it once; a choice noted while no monitor
// ran opens it at the monitor's start.
TEST_F(Monitor, TheRepeatedFailureNoticeLeadsToTheScheduleDetails)
{
    const QString archive = scheduleArchive();
    ASSERT_TRUE(KavoraScheduleArchive::write(archive, {dailyJob(QStringLiteral("bobacc"), QStringLiteral("bob"), 21)}));
    startDaemon();
    auto controller = monitorInProcess();
    const QString record = TRLocalizedPath(QStringLiteral("BackupFailCountFilePath"), {kAccount});
    const auto noted = [&] { return PropertyList::readFile(record).toMap().value(QStringLiteral("ViewScheduleDetails")).toBool(); };
    const auto managerShown = [&] { return controller->schedulerWindow() && controller->schedulerWindow()->isVisible(); };
    KVStatusPopup *popup = controller->statusPopup();
    const QVariantMap notice{{QStringLiteral("Username"), kAccount},
                             {QStringLiteral("ErrorMessage"),
                              QStringLiteral("The scheduled backup has been unsuccessful for the past 2 day(s) for the account 'acc'.")}};
    popup->displayDesktopNotfn(false, false, notice);
    popup->show();
    auto *link = popup->findChild<QLabel *>(QStringLiteral("viewScheduleDetailsLink"));
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(link->isVisible());
    EXPECT_TRUE(saveScreenshot(popup, QStringLiteral("monitor-popup-repeated-failure")));

    emit link->linkActivated(QStringLiteral("schedules"));
    ASSERT_TRUE(spinUntil([&] { return trace("DaemonTrace.log").contains(QLatin1String("ViewScheduleDetails Set for account acc: The account has no scheduled job")); }, 20000))
        << trace("DaemonTrace.log").right(1500).toStdString();
    spinUntil([] { return false; }, 1000);
    EXPECT_FALSE(managerShown()) << "bob's job is not the account's";
    EXPECT_FALSE(noted());

    ASSERT_TRUE(KavoraScheduleArchive::write(archive, {dailyJob(QStringLiteral("bobacc"), QStringLiteral("bob"), 21), dailyJob(kAccount, kProfile, 20)}));
    emit link->linkActivated(QStringLiteral("schedules"));
    ASSERT_TRUE(spinUntil(managerShown, 20000)) << trace("DaemonTrace.log").right(1500).toStdString();
    EXPECT_TRUE(spinUntil([&] { return !noted(); }, 10000)) << "taken back once shown";
    controller->schedulerWindow()->close();
    controller.reset();

    // Noted while no monitor ran: the next one opens the manager at start.
    QVariantMap kept = PropertyList::readFile(record).toMap();
    kept.insert(QStringLiteral("ViewScheduleDetails"), true);
    ASSERT_TRUE(PropertyList::writeFile(record, kept));
    controller = monitorInProcess();
    EXPECT_TRUE(spinUntil(managerShown, 20000));
    EXPECT_TRUE(spinUntil([&] { return !noted(); }, 10000));
}

// The running scheduled job reaches the cut-off its account set in the
// schedule manager: the monitor says so once, and leaves the stop to the
// daemon's scheduler (it sends none of its own: the job runs on).
TEST_F(Monitor, TheCutoffMinuteOfTheRunningJobIsAnnouncedAndTheStopLeftToTheDaemon)
{
    addFile(QStringLiteral("docs/large.bin"), QByteArray(1500000, 'z'));
    auto controller = monitorWithRunningJob();
    ASSERT_NE(controller, nullptr);
    // The minute the monitor checks in: this one, or the next when this one
    // is nearly over.
    QDateTime cutoff = QDateTime::currentDateTime();
    if (cutoff.time().second() > 40)
        cutoff = cutoff.addSecs(60);
    ASSERT_TRUE(PropertyList::writeFile(home() + QStringLiteral("/.config/kavora/ApplicationPreferences.plist"),
                                        QVariantMap{{kAccount, QVariantMap{{QStringLiteral("EnableCutoffTimeKey"), true},
                                                                          {QStringLiteral("CutoffTimeKey"), cutoff}}}}));
    const QString said = QStringLiteral("The scheduled backup stops at its cut-off time.");
    const QString monitorTrace = home() + QStringLiteral("/.local/state/kavora/logs/MonitorTrace.log");
    ASSERT_TRUE(spinUntil([&] { return controller->toolTip().startsWith(said); }, 90000))
        << qPrintable(controller->toolTip()) << readAll(monitorTrace).right(1500).toStdString();
    EXPECT_EQ(readAll(monitorTrace).count("Cut-off time reached for the scheduled job of " + kAccount.toUtf8()), 1);
    spinUntil([] { return false; }, 12000);
    EXPECT_EQ(readAll(monitorTrace).count("Cut-off time reached for the scheduled job of " + kAccount.toUtf8()), 1) << "said once";
    EXPECT_EQ(rowTexts(controller->schedulerWindow()->schedulerSummaryTV, 4), QStringList{QStringLiteral("In progress")})
        << "the monitor stopped the job";
}

// The monitor's item changes continuous backup while the settings tab has
// edits not yet saved: the tab keeps them (a reload that put the stored
// values back would lose them silently), follows the monitor's change where
// the user left the setting alone, and keeps the user's own pending choice
// where the user had changed it. A save then stores what the tab shows.
TEST_F(Monitor, TheContinuousProtectionItemKeepsTheSettingsTabsUnsavedEdits)
{
    startDaemon();
    auto signedIn = applicationOn(QStringLiteral("Settings"));
    ASSERT_NE(signedIn, nullptr);
    KVMainController &application = *signedIn;
    SettingsViewController *settings = application.settingsViewController();
    QCheckBox *continuous = settings->generalView()->cdpCheckboxBtn;
    QCheckBox *wake = settings->generalView()->wakeupFromSleepCheckboxBtn;
    ASSERT_TRUE(continuous->isVisible());
    ASSERT_FALSE(continuous->isChecked());
    const bool wakeStored = wake->isChecked();
    wake->click();
    ASSERT_TRUE(settings->isDirtyWindow());
    auto monitor = monitorInProcess();
    QAction *item = monitor->itemWithTag(KavoraMonitorController::kTagContinuousProtection);
    const QString stored = TRLocalizedPath(QStringLiteral("CDPFilePath"), {kAccount});
    const auto storedEnabled = [&] { return PropertyList::readFile(stored).toMap().value(QStringLiteral("Enabled")).toBool(); };

    item->trigger();
    ASSERT_TRUE(answerQuestion(*monitor, QStringLiteral("enableCdpQuestion"), 0));
    ASSERT_TRUE(spinUntil([&] { return continuous->isChecked(); }, 20000)) << "the untouched setting did not follow the monitor";
    EXPECT_EQ(wake->isChecked(), !wakeStored) << "the unsaved edit was lost";
    EXPECT_TRUE(settings->isDirtyWindow());

    // The user switches continuous backup off in the tab, unsaved; the
    // monitor switches it off and on again.
    continuous->click();
    ASSERT_FALSE(continuous->isChecked());
    ASSERT_TRUE(spinUntil([&] { return item->isChecked(); }, 20000));
    item->trigger();
    ASSERT_TRUE(answerQuestion(*monitor, QStringLiteral("disableCdpQuestion"), 0))
        << "the second question did not come: " << readAll(home() + QStringLiteral("/.local/state/kavora/logs/MonitorTrace.log")).right(2000).toStdString();
    ASSERT_TRUE(spinUntil([&] { return !item->isChecked() && !storedEnabled(); }, 20000));
    item->trigger();
    ASSERT_TRUE(answerQuestion(*monitor, QStringLiteral("enableCdpQuestion"), 0));
    ASSERT_TRUE(spinUntil([&] { return item->isChecked() && storedEnabled(); }, 20000));
    spinUntil([] { return false; }, 1000);
    EXPECT_FALSE(continuous->isChecked()) << "the user's pending choice was replaced";
    EXPECT_EQ(wake->isChecked(), !wakeStored);

    settings->saveChanges();
    EXPECT_TRUE(spinUntil([&] { return !settings->isDirtyWindow() && !storedEnabled(); }, 30000)) << "the save did not store the tab's choice";
    const QVariantMap entry = PropertyList::readFile(home() + QStringLiteral("/.config/kavora/Kavora.plist")).toMap().value(kAccount).toMap();
    EXPECT_EQ(entry.value(QStringLiteral("SleepWakeupModeKey"), true).toBool(), !wakeStored);
}

// The file manager's actions on an item of the Devar Ereze folder: the
// command leaves the request in alice's home, and the monitor takes it, asks
// the account service for a token for the item (its path escaped in the
// form, a file shared by "filePaths", a folder by "folderPaths") and opens
// the page signed in. An item outside the folder, also through a link,
// makes no request; a broken request file is dropped; a signed-out computer
// that keeps no sign-in sends nothing and opens the maker's site.
TEST_F(Monitor, TheFileManagersShareAndWebActionsOpenTheItemsPageSignedIn)
{
    const QString folder = home() + QStringLiteral("/Devar Ereze");
    QDir().mkpath(folder + QStringLiteral("/docs"));
    QDir().mkpath(folder + QStringLiteral("/Photos"));
    QDir().mkpath(home() + QStringLiteral("/private"));
    root.writeFile(QDir(root.path()).relativeFilePath(folder + QStringLiteral("/docs/a b&c.txt")), "text");
    ASSERT_TRUE(QFile::link(home() + QStringLiteral("/private"), folder + QStringLiteral("/escape")));
    const QString reference = TRLocalizedPath(QStringLiteral("SyncFolderReferenceInfoPath"), {home()});
    QDir().mkpath(QFileInfo(reference).path());
    ASSERT_TRUE(PropertyList::writeFile(reference, QVariantMap{{kAccount, folder}}));
    auto controller = monitorInProcess();
    ASSERT_NE(controller->syncShareWatcher(), nullptr);
    BrowserStandIn browser(service.caCertificate());
    QList<QUrl> finished;
    QObject::connect(controller->syncShareWatcher(), &KVMonitorSyncShareWatcher::requestFinished,
                     [&](KVSyncShareRequest::Kind, const QUrl &opened) { finished.append(opened); });
    // The command as the file manager runs it for alice; its exit code.
    const auto run = [&](const QStringList &arguments) {
        QProcess command;
        startProgramAsDesktopUser(command, QStringLiteral(KVSYNC_SHARE_PROGRAM), arguments);
        if (!command.waitForFinished(30000) || command.exitStatus() != QProcess::NormalExit)
            return -1;
        return command.exitCode();
    };
    const auto tokenRequest = [&](const QString &operation) {
        QJsonObject found;
        for (const QJsonObject &request : service.requests())
            if (request.value(QStringLiteral("path")).toString() == QLatin1String("/kavora/desktop/getToken")
                && request.value(QStringLiteral("form")).toObject().value(QStringLiteral("op_type")).toString() == operation)
                found = request;
        return found;
    };

    const struct {
        const char *option;
        const char *item;
        const char *operation;
        const char *field;
        const char *path;
    } actions[] = {
        {"--share", "docs/a b&c.txt", "share", "filePaths", "/docs/a b&c.txt"},
        {"--share", "Photos", "share", "folderPaths", "/Photos"},
        {"--open-on-web", "docs/a b&c.txt", "browseFolder", "folderPaths", "/docs"},
    };
    for (const auto &action : actions) {
        const qsizetype before = finished.size();
        ASSERT_EQ(run({QLatin1String(action.option), folder + QLatin1Char('/') + QLatin1String(action.item)}), 0) << action.item;
        ASSERT_TRUE(spinUntil([&] { return finished.size() > before; }, 30000)) << action.option << action.item;
        const QJsonObject request = tokenRequest(QLatin1String(action.operation));
        const QJsonObject form = request.value(QStringLiteral("form")).toObject();
        EXPECT_EQ(form.value(QLatin1String(action.field)).toString(), QLatin1String(action.path)) << action.item;
        EXPECT_EQ(form.value(QStringLiteral("from")).toString(), QStringLiteral("sync"));
        EXPECT_EQ(form.value(QStringLiteral("uid")).toString(), kAccount);
        EXPECT_FALSE(form.contains(QLatin1String(action.field) == QLatin1String("filePaths") ? "folderPaths" : "filePaths"));
        const QString token = request.value(QStringLiteral("reply")).toString().section(QLatin1Char(':'), 1).trimmed();
        ASSERT_FALSE(token.isEmpty()) << action.item;
        ASSERT_FALSE(finished.last().isEmpty()) << action.item;
        EXPECT_EQ(browser.opened.last(), finished.last());
        EXPECT_EQ(browser.opened.last().path(), QStringLiteral("/kavora/desktop/Auto"));
        EXPECT_TRUE(browser.opened.last().query().contains(token));
        EXPECT_FALSE(browser.opened.last().toString().contains(QLatin1String("pw1")));
    }
    for (const KVSyncShareRequest::Kind kind : {KVSyncShareRequest::Share, KVSyncShareRequest::OpenOnWeb})
        EXPECT_FALSE(QFile::exists(KVSyncShareRequest::filePath(kind, home()))) << "each request is taken once";

    const qsizetype opened = browser.opened.size();
    for (const char *outside : {"escape", "../private"}) {
        EXPECT_EQ(run({QStringLiteral("--share"), folder + QLatin1Char('/') + QLatin1String(outside)}), 1) << outside;
        EXPECT_FALSE(QFile::exists(KVSyncShareRequest::filePath(KVSyncShareRequest::Share, home()))) << outside;
    }

    const QString webRequest = KVSyncShareRequest::filePath(KVSyncShareRequest::OpenOnWeb, home());
    ASSERT_TRUE(PropertyList::writeFile(webRequest, QVariantList{kAccount, QStringLiteral("pw1")}));
    const qsizetype before = finished.size();
    ASSERT_TRUE(spinUntil([&] { return finished.size() > before; }, 30000));
    EXPECT_TRUE(finished.last().isEmpty());
    EXPECT_FALSE(QFile::exists(webRequest));
    EXPECT_EQ(browser.opened.size(), opened) << "nothing opened for a broken request or an item outside the folder";

    // Signed out, with the sign-in not kept.
    const QString login = TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {home()});
    QVariantMap details = PropertyList::readFile(login).toMap();
    details.insert(QStringLiteral("RememberDetails"), 0);
    ASSERT_TRUE(PropertyList::writeFile(login, details));
    root.writeFile(QDir(root.path()).relativeFilePath(TRLocalizedPath(QStringLiteral("DisconnectFilePath"), {home(), kAccount})), "");
    const qsizetype tokens = service.requests().size();
    ASSERT_EQ(run({QStringLiteral("--share"), folder + QStringLiteral("/Photos")}), 0);
    ASSERT_TRUE(spinUntil([&] { return browser.opened.size() > opened; }, 30000));
    EXPECT_EQ(browser.opened.last(), QUrl(KVAppSettings::productWebSite()));
    EXPECT_FALSE(QFile::exists(KVSyncShareRequest::filePath(KVSyncShareRequest::Share, home())));
    EXPECT_EQ(service.requests().size(), tokens) << "no credentials sent for a signed-out computer";
}

// The monitor's backup settings are the account's own, as the daemon reads
// them: a name left out in the exclusions pane is left out of the next
// backup, and the automatic cleanup, switched on after its question, is
// stored beside the exclusions.
TEST_F(Monitor, TheBackupSettingsWindowStoresExclusionsTheDaemonHonoursAndTheCleanup)
{
    startDaemon();
    auto controller = monitorInProcess();
    QAction *item = controller->itemWithTag(KavoraMonitorController::kTagBackupSettings);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    KVMonitorBackupSettingsWindow *window = controller->backupSettingsWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());

    ExcludeView *exclusions = window->excludeViewController()->view();
    exclusions->mPartialRadio->click();
    exclusions->mPartialNameField->setText(QStringLiteral("file3"));
    exclusions->addToPartialExclusionListButton->click();
    EXPECT_TRUE(saveScreenshot(window, QStringLiteral("monitor-backup-settings-exclusions")));

    KVMonitorAdvancedPane *advanced = window->advancedPane();
    window->panes()->setCurrentWidget(advanced);
    advanced->automaticSyncButton->click();
    ASSERT_TRUE(spinUntil([&] { return advanced->question() && advanced->question()->isVisible(); }, 10000));
    advanced->question()->button(QMessageBox::Yes)->click();
    EXPECT_TRUE(advanced->automaticSyncButton->isChecked());
    EXPECT_TRUE(saveScreenshot(window, QStringLiteral("monitor-backup-settings-advanced")));
    window->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
    EXPECT_EQ(window->findChild<QLabel *>(QStringLiteral("mStatusLabel"))->text(), QStringLiteral("Saved."));

    const QVariantMap stored = PropertyList::readFile(TRLocalizedPath(QStringLiteral("ApplicationUserDefault"), {home()}))
                                   .toMap()
                                   .value(kAccount)
                                   .toMap();
    EXPECT_TRUE(stored.value(QStringLiteral("AutomaticSync")).toBool());
    EXPECT_EQ(stored.value(QStringLiteral("Partial File Exclusion")).toMap().value(QStringLiteral("file3")).toInt(), 1);

    // The monitor runs as alice, whose file the daemon reads with her rights.
    giveTree(home() + QStringLiteral("/.config"));
    sendOperation(backupRequest());
    const QList<Progress> messages = readUntil();
    ASSERT_EQ(completionStatus(messages), 0) << trace("InteractiveTrace.log").right(3000).toStdString();
    EXPECT_EQ(completionStats(messages).value(QStringLiteral("fileCountConsideredForEngine")).toInt(), 11)
        << "the twelve files but file3";
}
