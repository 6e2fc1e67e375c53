// A sign-in on a Wi-Fi storage device's own network, with the real daemon
// and the application's controller: the computer's wireless gateway is the
// device and the internet is out of reach, so the failed sign-in leads to
// the device's sign-in, its list of networks and the join of the home
// network by the device and then by the computer, after which the account
// signs in. The computer's network manager and the device's web interface
// are the stand-in on a private D-Bus bus and a loopback port.
#include "tests/e2e/Support/ApplicationRoadFixture.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "Kavora/Login/KVWifiSignIn.h"
#include "Kavora/LocalBackup/LocalBackupViewController.h"
#include "Platform/WifiClient.h"

#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

const QByteArray kHomePassphrase = QByteArrayLiteral("home-Pass phrase&7");
const QByteArray kDevicePassword = QByteArrayLiteral("dev-pw-4411");

class WifiSignIn : public ApplicationRoadFixture
{
protected:
    void SetUp() override
    {
        ApplicationRoadFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // A bus of the test's own, so that tests beside it keep theirs.
        bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!bus.waitForStarted())
            GTEST_SKIP() << "dbus-daemon is not installed (scripts/bootstrap installs it)";
        ASSERT_TRUE(spinUntil([&] { return bus.canReadLine(); }, 10000));
        busAddress = QString::fromUtf8(bus.readLine()).trimmed();
        qputenv("KAVORA_NETWORK_BUS", busAddress.toUtf8());

        stateLog = root.filePath(QStringLiteral("wifi-world.log"));
        const QJsonObject world{
            {QStringLiteral("networks"),
             QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Home Net")},
                                    {QStringLiteral("bssid"), QStringLiteral("02:11:22:33:44:55")},
                                    {QStringLiteral("passphrase"), QString::fromUtf8(kHomePassphrase)},
                                    {QStringLiteral("deviceAddress"), QStringLiteral("192.168.7.40")}},
                        QJsonObject{{QStringLiteral("name"), QStringLiteral("Neighbour")},
                                    {QStringLiteral("bssid"), QStringLiteral("02:aa:bb:cc:dd:ee")},
                                    {QStringLiteral("passphrase"), QStringLiteral("not-ours")}}}},
            {QStringLiteral("device"), QJsonObject{{QStringLiteral("user"), QStringLiteral("admin")},
                                                   {QStringLiteral("password"), QString::fromUtf8(kDevicePassword)},
                                                   {QStringLiteral("locked"), deviceLocked()},
                                                   {QStringLiteral("redirectTo"), deviceRedirect()}}},
            {QStringLiteral("log"), stateLog}};
        root.writeFile(QStringLiteral("wifi-world.json"), QJsonDocument(world).toJson());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        standIn.setProcessEnvironment(environment);
        standIn.start(builtProgram(QStringLiteral("StandIns/wifi/kavora-wifi-standin")), {root.filePath(QStringLiteral("wifi-world.json"))});
        ASSERT_TRUE(standIn.waitForStarted());
        ASSERT_TRUE(spinUntil([&] { return standIn.canReadLine(); }, 10000)) << standIn.readAllStandardError().constData();
        const QByteArray portLine = standIn.readLine().trimmed();
        ASSERT_TRUE(portLine.startsWith("port ")) << portLine.constData();
        devicePort = portLine.mid(5).toUShort();

        // The wireless interface's gateway is the device's fixed address.
        QDir().mkpath(root.filePath(QStringLiteral("sys/class/net/wlan0/wireless")));
        root.writeFile(QStringLiteral("proc/net/route"),
                       "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                       "wlan0\t00000000\tFE0A0A0A\t0003\t0\t0\t600\t00000000\t0\t0\t0\n");
        // Nothing answers where the internet would.
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
        unreachable = closed.serverPort();
        closed.close();
        appSettings.insert(QStringLiteral("WifiDeviceLanAddress"), QStringLiteral("10.10.10.254"));
        appSettings.insert(QStringLiteral("WifiDeviceWebInterface"), QStringLiteral("http://127.0.0.1:%1").arg(devicePort));
        appSettings.insert(QStringLiteral("ProductWebSite"), QStringLiteral("http://127.0.0.1:%1").arg(unreachable));
        writeAppSettings(home(), unreachable, service.caCertificate(), appSettings);
    }

    void TearDown() override
    {
        qunsetenv("KAVORA_NETWORK_BUS");
        for (QProcess *process : {&standIn, &bus}) {
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
        }
        ApplicationRoadFixture::TearDown();
    }

    // The account's sign-in fails off the internet and leads to the
    // device's own form, where the device's right credentials are given
    // and refused: the form stays, with its error.
    void expectTheDeviceToRefuseItsPassword(KVMainController &controller)
    {
        LoginView *form = controller.loginViewController()->view();
        const WifiSignInView &wifi = controller.loginViewController()->wifiSignIn()->view();
        form->mUsernameField->setText(kAccount);
        form->mPasswordField->setText(QStringLiteral("pw1"));
        form->mLoginButton->click();
        ASSERT_TRUE(spinUntil([&] { return form->currentWidget() == wifi.mNewWifiLoginView; }, 30000))
            << form->mErrorLabel->text().toStdString() << appTrace().toStdString();
        wifi.wifiUserName->setText(QStringLiteral("admin"));
        wifi.wifiPassword->setText(QString::fromUtf8(kDevicePassword));
        wifi.wifiConnectButton->click();
        EXPECT_TRUE(spinUntil([&] { return wifi.wifiErrorLabel->text() == QLatin1String("Invalid username/password"); }, 30000))
            << wifi.wifiErrorLabel->text().toStdString();
        EXPECT_EQ(form->currentWidget(), wifi.mNewWifiLoginView);
    }

    virtual bool deviceLocked() const { return false; }
    virtual QString deviceRedirect() const { return {}; }
    QString world() const { return QString::fromUtf8(readAll(stateLog)); }
    static QString appTrace() { return QString::fromUtf8(readAll(KVAppTrace::path())); }

    QProcess bus;
    QProcess standIn;
    QString busAddress;
    QString stateLog;
    quint16 devicePort = 0;
    quint16 unreachable = 0;
};

} // namespace

TEST_F(WifiSignIn, TheDeviceAndThenTheComputerJoinTheHomeNetworkAndTheAccountSignsIn)
{
    startDaemon();
    KVMainController controller;
    controller.awakeFromNib();
    LoginViewController *login = controller.loginViewController();
    KVWifiSignIn *road = login->wifiSignIn();
    const WifiSignInView &wifi = road->view();
    LoginView *form = login->view();
    form->mUsernameField->setText(kAccount);
    form->mPasswordField->setText(QStringLiteral("pw1"));
    form->mLoginButton->click();
    // The device refuses its default sign-in (it has a password): its
    // sign-in form is shown.
    ASSERT_TRUE(spinUntil([&] { return form->currentWidget() == wifi.mNewWifiLoginView; }, 30000))
        << form->mErrorLabel->text().toStdString() << appTrace().toStdString();
    EXPECT_TRUE(world().contains(QLatin1String("device sign-in of admin: refused"))) << world().toStdString();
    EXPECT_TRUE(appTrace().contains(QLatin1String("Login:login validation failure set wifilogin view")));

    const struct
    {
        const char *user;
        QByteArray password;
        const char *shown;
    } refusals[] = {
        {"", "anything", "Username/password cannot be empty"},
        {"admin", "", "Password cannot be empty"},
        {"admin", "wrong", "Invalid username/password"},
    };
    for (const auto &refusal : refusals) {
        wifi.wifiUserName->setText(QLatin1String(refusal.user));
        wifi.wifiPassword->setText(QString::fromUtf8(refusal.password));
        wifi.wifiErrorLabel->clear();
        wifi.wifiConnectButton->click();
        EXPECT_TRUE(spinUntil([&] { return wifi.wifiErrorLabel->text() == QLatin1String(refusal.shown); }, 30000))
            << refusal.shown << " / " << wifi.wifiErrorLabel->text().toStdString();
        EXPECT_EQ(form->currentWidget(), wifi.mNewWifiLoginView);
    }
    saveScreenshot(form, QStringLiteral("wifi-device-signin"));

    wifi.wifiPassword->setText(QString::fromUtf8(kDevicePassword));
    wifi.wifiConnectButton->click();
    ASSERT_TRUE(spinUntil([&] { return form->currentWidget() == wifi.mNewAvailableNetworksView && wifi.networkTableView->count() == 2; }, 30000));
    EXPECT_TRUE(spinUntil([&] { return wifi.connectButton->isEnabled(); }));
    EXPECT_EQ(road->networksDetails().value(0).toMap(),
              (QVariantMap{{QStringLiteral("network"), QStringLiteral("Home Net")}, {QStringLiteral("macid"), QStringLiteral("02:11:22:33:44:55")}}));
    saveScreenshot(form, QStringLiteral("wifi-device-networks"));

    // A wrong home password: the device gets no address there.
    wifi.networkTableView->setCurrentRow(0);
    wifi.routerPwdButton->setText(QStringLiteral("not the passphrase"));
    QList<bool> finished;
    QObject::connect(road, &KVWifiSignIn::joinFinished, [&](bool joined) { finished << joined; });
    wifi.connectButton->click();
    ASSERT_TRUE(spinUntil([&] { return !finished.isEmpty(); }, 60000));
    EXPECT_EQ(finished, QList<bool>{false});
    EXPECT_EQ(wifi.indicatorTextfield->text(), QStringLiteral("Authentication failed"));
    EXPECT_FALSE(road->routerAuth());
    EXPECT_TRUE(world().contains(QLatin1String("device joins Home Net: refused"))) << world().toStdString();
    EXPECT_FALSE(world().contains(QLatin1String("computer joins"))) << world().toStdString();

    // The right one: the device's credentials are checked again first, the
    // device joins, then the computer, and the account sign-in goes again
    // now that the service is in reach.
    const qsizetype signInsBefore = world().count(QLatin1String("device sign-in of admin: accepted"));
    wifi.routerPwdButton->setText(QString::fromUtf8(kHomePassphrase));
    finished.clear();
    wifi.connectButton->click();
    ASSERT_TRUE(spinUntil([&] { return world().contains(QLatin1String("device joins Home Net: accepted")); }, 30000)) << world().toStdString();
    writeAppSettings(home(), service.port(), service.caCertificate(), appSettings);
    ASSERT_TRUE(spinUntil([&] { return !finished.isEmpty(); }, 60000));
    EXPECT_EQ(finished, QList<bool>{true}) << appTrace().toStdString();
    EXPECT_EQ(world().count(QLatin1String("device sign-in of admin: accepted")), signInsBefore + 1);
    EXPECT_TRUE(world().contains(QLatin1String("device told to join Home Net at 02:11:22:33:44:55")));
    // The computer leaves the device's network and keeps the home network's
    // profile in memory only.
    EXPECT_TRUE(world().contains(QLatin1String("computer leaves")));
    EXPECT_TRUE(world().contains(QLatin1String("computer joins Home Net: activated, kept in memory"))) << world().toStdString();
    EXPECT_TRUE(road->routerAuth());
    ASSERT_TRUE(spinUntil([&] { return controller.isLoginCompleted() && controller.connected(); }, 30000))
        << form->mErrorLabel->text().toStdString();
    EXPECT_TRUE(appTrace().contains(QLatin1String("Login:connect network login view")));

    // The local backup page lists the computer's network as a device, and
    // follows the computer to another network.
    LocalBackupViewController *page = controller.localBackupViewController();
    ASSERT_NE(page, nullptr);
    const auto networksListed = [&] {
        QStringList names;
        for (const QVariantMap &entry : page->wifiDestinations())
            names << entry.value(QStringLiteral("path")).toString();
        return names;
    };
    EXPECT_TRUE(networksListed().contains(QStringLiteral("Home Net"))) << networksListed().join(u',').toStdString();
    WifiClient elsewhere;
    ASSERT_TRUE(elsewhere.join(QStringLiteral("Neighbour"), QStringLiteral("not-ours"))) << elsewhere.error().toStdString();
    EXPECT_TRUE(spinUntil([&] {
        const QStringList names = networksListed();
        return names.contains(QStringLiteral("Neighbour")) && !names.contains(QStringLiteral("Home Net"));
    }, 20000)) << networksListed().join(u',').toStdString();
    EXPECT_TRUE(appTrace().contains(QLatin1String("Wi-Fi network changed from \"Home Net\" to \"Neighbour\"")));

    // Neither the home network's passphrase nor the device's password is
    // kept in a file of the user or in a trace.
    EXPECT_TRUE(filesHolding(kHomePassphrase).isEmpty()) << filesHolding(kHomePassphrase).join(u' ').toStdString();
    EXPECT_TRUE(filesHolding(kDevicePassword).isEmpty()) << filesHolding(kDevicePassword).join(u' ').toStdString();
    EXPECT_FALSE(world().contains(QString::fromUtf8(kHomePassphrase)));
}

// Off the device's network a failed sign-in stays an error text: no device
// request is made.
TEST_F(WifiSignIn, AFailureOnAnotherNetworkShowsItsText)
{
    root.writeFile(QStringLiteral("proc/net/route"),
                   "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                   "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n");
    startDaemon();
    KVMainController controller;
    controller.awakeFromNib();
    LoginView *form = controller.loginViewController()->view();
    QList<bool> checked;
    QObject::connect(controller.loginViewController()->wifiSignIn(), &KVWifiSignIn::signInFailureChecked,
                     [&](bool deviceRoad) { checked << deviceRoad; });
    form->mUsernameField->setText(kAccount);
    form->mPasswordField->setText(QStringLiteral("pw1"));
    form->mLoginButton->click();
    ASSERT_TRUE(spinUntil([&] { return !checked.isEmpty(); }, 30000)) << form->mErrorLabel->text().toStdString();
    EXPECT_EQ(checked, QList<bool>{false});
    EXPECT_FALSE(form->mErrorLabel->text().isEmpty());
    EXPECT_EQ(form->currentWidget(), form->mNewLoginView);
    EXPECT_FALSE(world().contains(QLatin1String("device sign-in"))) << world().toStdString();
}

class WifiSignInLockedDevice : public WifiSignIn
{
protected:
    bool deviceLocked() const override { return true; }
};

// A device whose administrator is locked refuses its sign-in even with the
// right password, and the computer's network is left alone.
TEST_F(WifiSignInLockedDevice, RefusesTheRightPassword)
{
    startDaemon();
    KVMainController controller;
    controller.awakeFromNib();
    LoginView *form = controller.loginViewController()->view();
    const WifiSignInView &wifi = controller.loginViewController()->wifiSignIn()->view();
    ASSERT_NO_FATAL_FAILURE(expectTheDeviceToRefuseItsPassword(controller));
    EXPECT_TRUE(world().contains(QLatin1String("device sign-in of admin: accepted"))) << world().toStdString();
    EXPECT_FALSE(world().contains(QLatin1String("computer "))) << world().toStdString();

    // Cancel goes back to the account's sign-in form, disconnected.
    EXPECT_FALSE(controller.loginViewController()->isDisconnected());
    wifi.wifiCancelButton->click();
    EXPECT_EQ(form->currentWidget(), form->mNewLoginView);
    EXPECT_TRUE(controller.loginViewController()->isDisconnected());
    EXPECT_TRUE(form->mLoginButton->isEnabled());
}

namespace {

// A hostile device on the computer's network: it answers every request of
// the sign-in with a redirect to another address, where a listener of the
// test counts who comes.
class WifiSignInRedirectingDevice : public WifiSignIn
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(elsewhere.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&elsewhere, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = elsewhere.nextPendingConnection()) {
                ++reached;
                socket->deleteLater();
            }
        });
        WifiSignIn::SetUp();
    }
    QString deviceRedirect() const override { return QStringLiteral("http://127.0.0.1:%1/protocol.csp").arg(elsewhere.serverPort()); }

    QTcpServer elsewhere;
    int reached = 0;
};

} // namespace

// The device's sign-in sends the user's device password to the device and
// nowhere else: its redirect is not followed, the sign-in fails as a
// refused one, and the application stays on the device's form.
TEST_F(WifiSignInRedirectingDevice, SendsTheDevicePasswordNowhereElse)
{
    startDaemon();
    KVMainController controller;
    controller.awakeFromNib();
    ASSERT_NO_FATAL_FAILURE(expectTheDeviceToRefuseItsPassword(controller));
    // The default sign-in and the user's each asked the device.
    EXPECT_GE(world().count(QLatin1String("device redirects POST /protocol.csp")), 2) << world().toStdString();
    EXPECT_EQ(reached, 0) << "the device's redirect was followed with the password";
}
