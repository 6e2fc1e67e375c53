// A deduplicated account signed in on a computer whose device entry another
// computer has taken: the real daemon, the storage stand-in and the
// application (in this process, offscreen). The adopt window lists the
// account's devices; replacing one links it to this computer through the
// tool, the daemon records it as this computer's device, and the next
// sign-in goes through without a question. When the daemon later finds the
// device id wrong and the device is another computer's again, the account
// is signed out with the reason. Screenshots of the window go to the build
// folder.
#include "Kavora/Restore/AdoptAnotherComputerViewController.h"
#include "tests/e2e/Support/ApplicationRoadFixture.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleItem.h"
#include "Kavora/Scheduler/SchedulerController.h"
#include "Kavora/Shell/KVMainController.h"
#include "Kavora/Shell/KVTabViewController.h"
#include "Kavora/Login/LoginView.h"
#include "Kavora/Login/LoginViewController.h"
#include "Platform/PropertyList.h"
#include "Kavora/Restore/RemoteViewController.h"
#include "tests/Support/SpinUntil.h"
#include "tests/e2e/BackupPage/StandInDevices.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDialog>
#include <QDateTime>
#include <QFile>
#include <QJsonObject>
#include <QPointer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>

namespace {

const QString kThisMachine = QStringLiteral("MACHINE-THIS");

class DeviceAdoptionTest : public ApplicationRoadFixture
{
protected:
    void configureAccount(QJsonObject &account) override { account.insert(QStringLiteral("dedup"), true); }

    void SetUp() override
    {
        ApplicationRoadFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        addFile(QStringLiteral("Docs/a.txt"), "a");
        signIn();
        makeAccountDeduplicating();
        writePlist(QStringLiteral("var/lib/kavora/MachineInfo.plist"), QVariantMap{{QStringLiteral("machineId"), kThisMachine}});
        // The device of this computer's device file now belongs to another
        // computer; a third device is free to be taken.
        QJsonObject laptop = standInDevice(QStringLiteral("device-2"), QStringLiteral("laptop"), QStringLiteral("/laptop-root"),
                                           QStringLiteral("MACHINE-OLD"));
        if (!laptopLocation().isEmpty())
            laptop.insert(QStringLiteral("location"), laptopLocation());
        setStandInDevices(root, kAccount,
                          {standInDevice(QStringLiteral("device-1"), QStringLiteral("vm"), QStringLiteral("/srv-root"),
                                         QStringLiteral("MACHINE-OTHER")),
                           laptop});
        startDaemon();
    }

    // Where the free device was backed up from, when the tool knows it.
    virtual QString laptopLocation() const { return QString(); }

    void TearDown() override
    {
        controller.reset();
        ApplicationRoadFixture::TearDown();
    }

    // Starts the application; the remembered account signs in by itself.
    void startApplication()
    {
        controller = std::make_unique<KVMainController>();
        QObject::connect(controller->loginViewController(), &LoginViewController::loginFailedWithText,
                         [this](const QString &text) { failures << text; });
        controller->awakeFromNib();
    }

    // An automatic sign-in asks nothing: a device taken by another computer
    // signs it out, and the form waits for the password.
    void signInByHand()
    {
        ASSERT_TRUE(spinUntil([&] { return !failures.isEmpty(); }, 30000)) << qPrintable(appTrace());
        EXPECT_EQ(failures.first(),
                  QStringLiteral("You have been logged out as this computer has been deleted or replaced by another computer."));
        EXPECT_FALSE(controller->isLoginCompleted());
        LoginView *form = controller->loginViewController()->view();
        form->mPasswordField->setText(QStringLiteral("pw1"));
        form->mLoginButton->click();
    }

    bool signedIn() const { return controller->isLoginCompleted() && controller->connected(); }

    AdoptAnotherComputerViewController *shownAdoptWindow() const
    {
        AdoptAnotherComputerViewController *window = controller->remoteViewController()->adoptViewController();
        return window && window->window() && window->window()->isVisible() ? window : nullptr;
    }

    QVariantMap deviceFile() const
    {
        return PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/acc/DeviceInfo.plist"))).toMap();
    }

    static QString appTrace() { return QString::fromUtf8(readAll(KVAppTrace::path())).right(3000); }

    std::unique_ptr<KVMainController> controller;
    QStringList failures;
};

TEST_F(DeviceAdoptionTest, TheChosenDeviceIsTakenOverAndTheNextSignInAsksNothing)
{
    startApplication();
    ASSERT_NO_FATAL_FAILURE(signInByHand());
    ASSERT_TRUE(spinUntil([&] { return shownAdoptWindow() != nullptr; }, 30000)) << qPrintable(appTrace());
    EXPECT_FALSE(controller->isLoginCompleted()) << "the sign-in waits for the answer";
    AdoptAnotherComputerViewController *window = shownAdoptWindow();
    window->window()->resize(620, 360);
    saveScreenshot(window->window(), QStringLiteral("adopt-window-choice"));
    ASSERT_TRUE(window->adoptLinkButton()->isEnabled());
    window->adoptLinkButton()->click();
    ASSERT_EQ(window->currentPage(), AdoptAnotherComputerViewController::DeviceListPage);
    QTableWidget *table = window->tableView();
    ASSERT_EQ(table->rowCount(), 2);
    saveScreenshot(window->window(), QStringLiteral("adopt-window-devices"));
    int laptop = -1;
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 0)->text() == QLatin1String("laptop"))
            laptop = row;
    }
    ASSERT_GE(laptop, 0);
    table->selectRow(laptop);
    window->createLinkButton()->click();

    ASSERT_TRUE(spinUntil([&] { return signedIn(); }, 30000)) << qPrintable(trace("DaemonTrace.log").right(2000));
    ASSERT_TRUE(spinUntil([&] { return window->currentPage() == AdoptAnotherComputerViewController::AdoptSuccessPage; }, 5000));
    EXPECT_TRUE(window->statusLabel()->text().contains(QLatin1String("Successfully adopted the computer")));
    saveScreenshot(window->window(), QStringLiteral("adopt-window-adopted"));
    // The daemon records the taken device as this computer's, in the form
    // its tool runs use.
    const QString wrapped = RemoteViewController::wrappedDeviceId(QStringLiteral("device-2"));
    ASSERT_TRUE(spinUntil([&] { return deviceFile().value(QStringLiteral("device_id")).toString() == wrapped; }, 10000))
        << qPrintable(trace("DaemonTrace.log").right(2000));
    EXPECT_EQ(deviceFile().value(QStringLiteral("server_root")).toString(), QStringLiteral("/laptop-root"));
    EXPECT_EQ(PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/DeviceInfo.plist"))).toMap().value(kAccount).toMap().value(
                  QStringLiteral("device_id")),
              wrapped);
    ASSERT_TRUE(spinUntil([&] { return trace("DaemonTrace.log").contains(QLatin1String("NewBucketOrAdoption")); }, 20000))
        << "the adopted device's set is enumerated";
    window->finishButton()->click();

    // A new start of the application finds its device listed as its own.
    controller.reset();
    failures.clear();
    startApplication();
    ASSERT_TRUE(spinUntil([&] { return signedIn(); }, 30000));
    EXPECT_EQ(controller->remoteViewController()->adoptViewController(), nullptr);
    EXPECT_EQ(controller->remoteViewController()->onlineDeviceArray().size(), 2);

    // The account's daily backup here, which must not go on backing up into
    // the device once it is another computer's.
    const QString archive = root.filePath(QStringLiteral("var/lib/kavora/SchedulerSettings.plist"));
    KavoraScheduleItem job;
    job.setFrequency(KavoraScheduleItem::kDaily);
    job.setScheduleTime(QDateTime::currentDateTime().addSecs(3600));
    job.setUsername(kAccount + QStringLiteral(": ") + kProfile);
    job.setKavoraUserName(kAccount);
    job.setProfileName(kProfile);
    ASSERT_TRUE(KavoraScheduleArchive::write(archive, {job}));
    const auto accountsJobs = [&] {
        const QList<KavoraScheduleItem> jobs = KavoraScheduleArchive::read(archive).value_or(QList<KavoraScheduleItem>());
        return std::count_if(jobs.cbegin(), jobs.cend(), [](const KavoraScheduleItem &each) { return each.kavoraUserName() == kAccount; });
    };
    ASSERT_EQ(accountsJobs(), 1);
    // The scheduler page knows it, as after any list of the daemon's.
    controller->schedulerController()->loadSchedules();
    ASSERT_TRUE(spinUntil([&] { return controller->schedulerController()->schedules().size() == 1; }, 10000));

    // Another computer takes the device; the daemon's report of a wrong
    // device id signs this computer out with the reason, and the account's
    // schedules here go.
    QProcess tool;
    const QString password = root.writeFile(QStringLiteral("tmp/pw"), "pw1");
    tool.start(builtProgram(QStringLiteral("StandIns/stova/stova")),
               {QStringLiteral("--password-file=") + password, QStringLiteral("--link-bucket"), QStringLiteral("--nick-name=intruder"),
                QStringLiteral("--uid=MACHINE-OTHER"), QStringLiteral("--device-id=device-2"),
                QStringLiteral("acc@storage.kavora.test::home/")});
    ASSERT_TRUE(tool.waitForFinished(30000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().constData();
    EXPECT_TRUE(failures.isEmpty());
    controller->didReceiveIPCMessage({QStringLiteral("InvalidDeviceId")});
    ASSERT_TRUE(spinUntil([&] { return !failures.isEmpty(); }, 30000));
    EXPECT_EQ(failures.first(), QStringLiteral("You have been logged out as this computer has been deleted or replaced by another computer."));
    EXPECT_FALSE(controller->isLoginCompleted() && !controller->loginViewController()->isDisconnected());
    EXPECT_TRUE(spinUntil([&] { return accountsJobs() == 0; }, 30000)) << qPrintable(trace("ScheduleTrace.log").right(2000));
    EXPECT_TRUE(appTrace().contains(QLatin1String("Scheduled jobs of acc removed on this computer adopted by another: 1"))) << qPrintable(appTrace());
}

TEST_F(DeviceAdoptionTest, ANewDeviceIsAddedUnderThisComputersNameAndATakenNameIsAskedAgain)
{
    // The saved computer name is taken by the account's first device.
    writePlist(QStringLiteral("var/lib/kavora/MultiplePCState.plist"),
               QVariantMap{{kAccount, QVariantMap{{QStringLiteral("MultipleMacFolderName"), QStringLiteral("vm")}}}});
    startApplication();
    ASSERT_NO_FATAL_FAILURE(signInByHand());
    ASSERT_TRUE(spinUntil([&] { return shownAdoptWindow() != nullptr; }, 30000)) << qPrintable(appTrace());
    AdoptAnotherComputerViewController *window = shownAdoptWindow();
    window->newDeviceButton()->click();
    ASSERT_TRUE(spinUntil([&] { return window->currentPage() == AdoptAnotherComputerViewController::NicknamePage; }, 30000));
    saveScreenshot(window->window(), QStringLiteral("adopt-window-name-taken"));
    EXPECT_FALSE(controller->isLoginCompleted());
    window->nickNameField()->setText(QStringLiteral("new desk!"));
    window->proceedButton()->click();
    ASSERT_TRUE(spinUntil([&] { return signedIn(); }, 30000));
    ASSERT_TRUE(spinUntil([&] { return window->currentPage() == AdoptAnotherComputerViewController::CreateSuccessPage; }, 5000));
    EXPECT_TRUE(window->statusLabel()->text().contains(QLatin1String("'newdesk'"))) << qPrintable(window->statusLabel()->text());
    ASSERT_TRUE(spinUntil([&] { return deviceFile().value(QStringLiteral("device_id")).toString().contains(QLatin1String("device-3")); },
                          10000));
    EXPECT_EQ(controller->remoteViewController()->restoreNickName(), QStringLiteral("newdesk"));
    window->finishButton()->click();
    // The web application hears of the new computer once, with the
    // account's own credentials, the refused name having added nothing.
    auto notices = [&] {
        QList<QJsonObject> found;
        for (const QJsonObject &request : service.requests()) {
            if (request.value(QStringLiteral("path")).toString() == QLatin1String("/kavora/o/addNewComp"))
                found << request;
        }
        return found;
    };
    ASSERT_TRUE(spinUntil([&] { return !notices().isEmpty(); }, 20000)) << qPrintable(appTrace());
    ASSERT_EQ(notices().size(), 1);
    const QJsonObject notice = notices().first();
    EXPECT_EQ(notice.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    EXPECT_TRUE(notice.value(QStringLiteral("reply")).toString().contains(QLatin1String("SUCCESS")))
        << qPrintable(notice.value(QStringLiteral("reply")).toString());
    EXPECT_EQ(notice.value(QStringLiteral("json")).toObject().value(QStringLiteral("devicename")).toString(),
              TRUtility::getBase64EncodedStringFromString(TRUtility::machineName()));
    EXPECT_EQ(notice.value(QStringLiteral("headers")).toObject().value(QStringLiteral("accept")).toString(),
              QStringLiteral("application/json"));

    // Signed out and in again, the new device is this computer's; the
    // pages are made anew and the restore page is among them.
    const QPointer<QWidget> firstPage = controller->remoteViewController()->view();
    ASSERT_TRUE(firstPage);
    controller->loginViewController()->DisconnectAccount();
    ASSERT_FALSE(controller->isLoginCompleted());
    LoginView *form = controller->loginViewController()->view();
    form->mPasswordField->setText(QStringLiteral("pw1"));
    form->mLoginButton->click();
    ASSERT_TRUE(spinUntil([&] { return signedIn(); }, 30000)) << qPrintable(appTrace());
    EXPECT_FALSE(shownAdoptWindow());
    ASSERT_TRUE(spinUntil([&] { return firstPage.isNull(); }, 5000)) << "the replaced pages go";
    controller->tabViewController()->displayRestoreView();
    ASSERT_TRUE(controller->remoteViewController()->view());
    EXPECT_EQ(controller->tabViewController()->currentPage(), controller->remoteViewController()->view());
}

// Replacing a computer of this kind at a known location asks whether its
// settings come along. Either way the daemon reads the take-over details
// the application leaves and removes them; carried over, the account's
// mirrors are rebuilt for the device taken over, skipped they are not.
class SettingsCarryOverTest : public DeviceAdoptionTest, public ::testing::WithParamInterface<bool>
{
protected:
    QString laptopLocation() const override { return QStringLiteral("bob"); }
};

TEST_P(SettingsCarryOverTest, TheReplacedComputersSettingsComeAlongUnlessSkipped)
{
    const bool skip = GetParam();
    startApplication();
    ASSERT_NO_FATAL_FAILURE(signInByHand());
    ASSERT_TRUE(spinUntil([&] { return shownAdoptWindow() != nullptr; }, 30000)) << qPrintable(appTrace());
    AdoptAnotherComputerViewController *window = shownAdoptWindow();
    window->adoptLinkButton()->click();
    QTableWidget *table = window->tableView();
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 0)->text() == QLatin1String("laptop"))
            table->selectRow(row);
    }
    window->createLinkButton()->click();
    ASSERT_EQ(window->currentPage(), AdoptAnotherComputerViewController::ConfirmationPage);
    EXPECT_TRUE(window->proceedWindowTextLbl()->text().contains(QLatin1String("'laptop'")));
    EXPECT_FALSE(controller->isLoginCompleted()) << "nothing is taken over before the answer";
    if (!skip)
        saveScreenshot(window->window(), QStringLiteral("adopt-window-confirmation"));
    (skip ? window->skipButton() : window->continueButton())->click();

    ASSERT_TRUE(spinUntil([&] { return signedIn(); }, 30000)) << qPrintable(appTrace());
    const QString details = RemoteViewController::adoptionDetailsPath(kAccount);
    ASSERT_TRUE(spinUntil([&] { return trace("DaemonTrace.log").contains(QLatin1String("RemoteManageAdoptDetails file removed for")); },
                          20000))
        << qPrintable(trace("DaemonTrace.log").right(3000));
    EXPECT_FALSE(QFile::exists(details));
    const QString application = QString::fromUtf8(readAll(KVAppTrace::path()));
    EXPECT_TRUE(application.contains(QStringLiteral("\"isPropogationSkip\":%1").arg(skip ? 1 : 0))) << qPrintable(appTrace());
    EXPECT_TRUE(application.contains(QLatin1String("\"Profile\":\"bob\"")));
    const QString daemon = trace("DaemonTrace.log");
    EXPECT_EQ(daemon.contains(QLatin1String("Adopt machine setting skipped.")), skip);
    EXPECT_EQ(daemon.contains(QLatin1String("Pull AllSettingsOnBucketAdoption started for User:acc")), !skip);
    EXPECT_EQ(daemon.contains(QLatin1String("CancelAllServerDBDownloadOperation method start")), !skip);
}

INSTANTIATE_TEST_SUITE_P(ContinueOrSkip, SettingsCarryOverTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Skipped" : "CarriedOver"; });

} // namespace

namespace {

class AppShellNewDevice : public DeviceAdoptionTest
{
};

int occurrences(const QString &text, const char *line)
{
    return int(text.count(QLatin1String(line)));
}

} // namespace

// The sign-in that made a new device for this computer tells the daemon so
// ("DeduplicationState" with the new device): the daemon hears it once and
// cancels its server-database downloads of the account; a later sign-in
// sends nothing again.
TEST_F(AppShellNewDevice, ASignInThatMadeANewDeviceTellsTheDaemonOnce)
{
    startApplication();
    ASSERT_NO_FATAL_FAILURE(signInByHand());
    ASSERT_TRUE(spinUntil([&] { return shownAdoptWindow() != nullptr; }, 30000)) << qPrintable(appTrace());
    AdoptAnotherComputerViewController *window = shownAdoptWindow();
    window->newDeviceButton()->click();
    ASSERT_TRUE(spinUntil([&] { return signedIn() || window->currentPage() == AdoptAnotherComputerViewController::NicknamePage; }, 30000))
        << qPrintable(appTrace());
    if (!signedIn()) {
        window->nickNameField()->setText(QStringLiteral("newdesk"));
        window->proceedButton()->click();
    }
    ASSERT_TRUE(spinUntil([&] { return signedIn(); }, 30000)) << qPrintable(appTrace());
    const auto daemonHeard = [&] { return occurrences(trace("DaemonTrace.log"), "Settings TCP message recieved"); };
    ASSERT_TRUE(spinUntil([&] { return daemonHeard() == 1; }, 20000)) << qPrintable(trace("DaemonTrace.log").right(3000));
    const QString application = QString::fromUtf8(readAll(KVAppTrace::path()));
    EXPECT_EQ(occurrences(application, "--- NEW-DEDUP-FLOW: Sending NewlyBucketCreated message to Daemon"), 1);
    EXPECT_EQ(occurrences(application, "--- Sending New-Deduplication message from Kavora to Daemon ----"), 1);
    EXPECT_FALSE(controller->remoteViewController()->isNewlyBucketCreated());

    controller->loginViewController()->DisconnectAccount();
    LoginView *form = controller->loginViewController()->view();
    form->mPasswordField->setText(QStringLiteral("pw1"));
    form->mLoginButton->click();
    ASSERT_TRUE(spinUntil([&] { return signedIn(); }, 30000)) << qPrintable(appTrace());
    EXPECT_EQ(occurrences(QString::fromUtf8(readAll(KVAppTrace::path())), "--- Sending New-Deduplication message from Kavora to Daemon ----"), 1)
        << "the device is no longer new";
    EXPECT_EQ(daemonHeard(), 1);
}
