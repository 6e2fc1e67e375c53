// A thin client in real windows: the application signs in in a window of
// its own (the main window stays closed), shows that window again with the
// error of a refused password, and after the sign-in closes it and ends;
// the monitor of alice's session, on the same display and bus, shows the
// notice of the sign-in beside its status item.
#include "tests/e2e/Support/ApplicationRoadFixture.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Kavora/Login/LoginFloatingWindow.h"
#include "Kavora/Login/LoginView.h"
#include "Kavora/Login/LoginViewController.h"
#include "Kavora/Shell/KVMainWindow.h"
#include "tests/e2e/Monitor/AlicesSessionBus.h"
#include "tests/e2e/Monitor/MonitorProcess.h"
#include "tests/e2e/Support/NoticeBus.h"
#include "Platform/PropertyList.h"
#include "tests/e2e/Application/OnDisplay/ScreenPhotograph.h"
#include "tests/e2e/Monitor/TrayWatcher.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>


namespace {

class SignInThinClient : public ApplicationRoadFixture
{
protected:
    void TearDown() override
    {
        stopMonitor(mMonitor);
        controller.reset();
        ApplicationRoadFixture::TearDown();
    }

    // Alice's session bus with the tray the test plays, and her monitor on
    // the display, as her desktop starts it.
    void startMonitorOnTheDisplay()
    {
        QString address;
        ASSERT_NO_FATAL_FAILURE(openAlicesSessionBus(mBus, mTray, root.path(), &address));
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        giveTree(home());
        startMonitorAsAlice(mMonitor, root.path(), home(), address, QGuiApplication::platformName());
        ASSERT_EQ(mMonitor.state(), QProcess::Running);
        ASSERT_TRUE(spinUntil([&] { return !mTray.items().isEmpty(); }, 30000)) << "the status item registers with the tray";
    }

    QString monitorTrace() const { return home() + QStringLiteral("/.local/state/kavora/logs/MonitorTrace.log"); }

    std::unique_ptr<KVMainController> controller;
    NoticeBus mBus;
    TrayWatcher mTray;
    QProcess mMonitor;
};

} // namespace

TEST_F(SignInThinClient, SignsInInItsOwnWindowAndTheMonitorSaysSoAtItsStatusItem)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "runs on a display (tests/e2e/Support/on-display)";
    // The account is remembered without its password: the form waits.
    signIn();
    const QString last = home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist");
    QVariantMap details = PropertyList::readFile(last).toMap();
    details.insert(QStringLiteral("RememberDetails"), 0);
    ASSERT_TRUE(PropertyList::writeFile(last, details));
    root.writeFile(QStringLiteral("etc/kavora/Overrides.plist"),
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                   "<key>IsThinClient</key><string>YES</string></dict></plist>");
    ASSERT_TRUE(QFile::setPermissions(root.filePath(QStringLiteral("etc/kavora/Overrides.plist")),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    ASSERT_NO_FATAL_FAILURE(startMonitorOnTheDisplay());
    startDaemon();

    controller = std::make_unique<KVMainController>();
    controller->awakeFromNib();
    ASSERT_TRUE(controller->isThinClient());
    LoginFloatingWindow *floating = controller->loginViewController()->floatingWindow();
    LoginView *form = controller->loginViewController()->view();
    ASSERT_NE(floating->mLoginWindowThinClient(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return floating->mLoginWindowThinClient()->isVisible(); }, 10000));
    EXPECT_FALSE(controller->mainWindow()->isVisible()) << "a thin client has no main window";
    EXPECT_EQ(form->window(), floating->mLoginWindowThinClient());
    EXPECT_EQ(floating->mLoginWindowThinClient()->height(),
              std::max(LoginFloatingWindow::kHeight, floating->mLoginWindowThinClient()->minimumSizeHint().height()));
    EXPECT_TRUE(photographScreen(floating->mLoginWindowThinClient(), QStringLiteral("sign-in-thin-client-on-display")));

    // A refused password: the window comes again with the error.
    QString failure;
    const auto failed = QObject::connect(controller->loginViewController(), &LoginViewController::loginFailedWithText,
                                         [&](const QString &text) { failure = text; });
    form->mUsernameField->setText(kAccount);
    form->mPasswordField->setText(QStringLiteral("not-the-password"));
    form->mLoginButton->click();
    ASSERT_TRUE(spinUntil([&] { return !failure.isEmpty(); }, 30000));
    QObject::disconnect(failed);
    EXPECT_TRUE(floating->mLoginWindowThinClient()->isVisible());
    EXPECT_TRUE(floating->mThinClientErrorLabel()->isVisible());
    EXPECT_TRUE(form->mLoginButton->isEnabled());
    EXPECT_FALSE(controller->mainWindow()->isVisible());
    EXPECT_TRUE(photographScreen(floating->mLoginWindowThinClient(), QStringLiteral("sign-in-thin-client-refused-on-display")));

    // The right password: signed in, the monitor says so at its status
    // item, the window closes and the application ends.
    form->mPasswordField->setText(QStringLiteral("pw1"));
    form->mLoginButton->click();
    ASSERT_TRUE(spinUntil([&] { return controller->isLoginCompleted() && controller->connected(); }, 30000))
        << qPrintable(form->mErrorLabel->text());
    const auto monitorSaw = [&] { return QString::fromUtf8(readAll(monitorTrace())).contains(QLatin1String("A thin client signed in")); };
    ASSERT_TRUE(spinUntil(monitorSaw, 4 * KVMainController::kThinClientEndStepMs)) << "the monitor got the sign-in notice";
    EXPECT_TRUE(photographScreen(floating->mLoginWindowThinClient(), QStringLiteral("sign-in-thin-client-monitor-popover-on-display")));
    EXPECT_TRUE(spinUntil([&] { return !floating->mLoginWindowThinClient()->isVisible(); }, 5000)) << "the sign-in window closes";
    EXPECT_FALSE(controller->mainWindow()->isVisible());
    const auto appTrace = [] { return KVStringExtensions::loadStringFromFile(KVAppTrace::path()); };
    EXPECT_TRUE(spinUntil([&] { return appTrace().contains(QLatin1String("Thin client: signed in, the application ends")); },
                          3 * KVMainController::kThinClientEndStepMs));
}
