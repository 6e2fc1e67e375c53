// The proxy settings window of the running application with the real
// daemon: the daemon stores what the window saves, and the application's
// next web request goes through the stored proxy.
#include "tests/e2e/Support/ApplicationRoadFixture.h"
#include "Kavora/Shell/KVMainController.h"
#include "CommonSources/ProxyWindow/KVProxyController.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Kavora/Login/LoginView.h"
#include "Kavora/Login/LoginViewController.h"
#include "Platform/PropertyList.h"
#include "tests/Support/SpinUntil.h"
#include "tests/Kavora/Support/TunnelProxy.h"
#include "CommonSources/Utility/UserProxyCredentials.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QProcess>

#include <sys/stat.h>

namespace {

using ProxySettingsRoadTest = ApplicationRoadFixture;

// Root's proxy settings, in the file only root may read: a proxy on
// loopback at the port that asks for bob's password.
void storeRootOnlyProxy(const QString &path, quint16 port)
{
    ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{QStringLiteral("ProxyEnable"), 1},
                                                          {QStringLiteral("ProxyAuthEnable"), 1},
                                                          {QStringLiteral("ProxyAddress"), QStringLiteral("127.0.0.1")},
                                                          {QStringLiteral("ProxyPort"), QString::number(port)},
                                                          {QStringLiteral("ProxyUserName"), QStringLiteral("bob")},
                                                          {QStringLiteral("ProxyPassword"), KVStringExtensions::encryptedString(QStringLiteral("s3cret"))}}));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
}

TEST_F(ProxySettingsRoadTest, SavedProxyIsStoredByTheDaemonAndCarriesTheNextSignIn)
{
    TunnelProxy proxy;
    ASSERT_TRUE(proxy.listen());
    proxy.requireCredentials(QStringLiteral("bob"), QStringLiteral("s3cret"));
    startDaemon();
    KVMainController controller;
    controller.awakeFromNib();
    LoginView *form = controller.loginViewController()->view();
    form->mProxySettingsButton->click();
    KVProxyController *window = controller.proxyController();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(spinUntil([&] { return window->isVisible(); }, 15000));

    window->mProxyMatrix->button(1)->click();
    window->mAddressField->setText(QStringLiteral("127.0.0.1"));
    window->mPortField->setText(QString::number(proxy.port()));
    window->mAuthEnableButton->click();
    window->mUserNameField->setText(QStringLiteral("bob"));
    window->mPasswordField->setText(QStringLiteral("s3cret"));
    EXPECT_TRUE(saveScreenshot(window, QStringLiteral("proxy-settings-window")));
    window->mSaveButton->click();
    ASSERT_TRUE(spinUntil([&] { return !window->isVisible(); }, 15000)) << qPrintable(window->mErrorLabel->text());

    const QString path = root.filePath(QStringLiteral("var/lib/kavora/ProxySetting.plist"));
    EXPECT_EQ(fileMode(path), 0600);
    const QByteArray stored = readAll(path);
    EXPECT_FALSE(stored.contains("s3cret")) << "the password is stored scrambled";
    const QVariantMap settings = PropertyList::readFile(path).toMap();
    EXPECT_EQ(settings.value(QStringLiteral("ProxyPort")).toString(), QString::number(proxy.port()));
    EXPECT_EQ(KVStringExtensions::decryptedString(settings.value(QStringLiteral("ProxyPassword")).toString()),
              QStringLiteral("s3cret"));
    const QString daemonTrace = trace("DaemonTrace.log");
    EXPECT_TRUE(daemonTrace.contains(QLatin1String("SaveProxySetting Received from user")));
    EXPECT_FALSE(daemonTrace.contains(QLatin1String("s3cret")));
    // The user's own copy of the password, for his sync engine, which the
    // daemon never hands it to.
    const QString own = UserProxyCredentials::path();
    EXPECT_EQ(fileMode(own), 0600);
    EXPECT_EQ(KVStringExtensions::decryptedString(PropertyList::readFile(own).toMap().value(QStringLiteral("ProxyPassword")).toString()),
              QStringLiteral("s3cret"));

    // Opened again, the window shows what the daemon says is stored.
    window->mAddressField->clear();
    form->mProxySettingsButton->click();
    ASSERT_TRUE(spinUntil([&] { return window->isVisible(); }, 15000));
    EXPECT_EQ(window->mAddressField->text(), QStringLiteral("127.0.0.1"));
    // Not from the daemon: this program runs as root and reads the file itself.
    EXPECT_EQ(window->mPasswordField->text(), QStringLiteral("s3cret"));
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("GetProxySetting Received from user 0: sent mode 1")));
    window->close();

    // The next sign-in's requests tunnel through the stored proxy.
    form->mUsernameField->setText(kAccount);
    form->mPasswordField->setText(QStringLiteral("pw1"));
    form->mLoginButton->click();
    ASSERT_TRUE(spinUntil([&] { return proxy.tunnels > 0; }, 30000)) << qPrintable(form->mErrorLabel->text());
    const QByteArray target = QByteArray("CONNECT 127.0.0.1:") + QByteArray::number(service.port());
    EXPECT_TRUE(std::any_of(proxy.requests.cbegin(), proxy.requests.cend(),
                            [&](const QByteArray &head) { return head.startsWith(target) && head.contains("Proxy-Authorization"); }));
}

TEST_F(ProxySettingsRoadTest, DaemonRefusesABadPortAndTheWindowSaysWhy)
{
    startDaemon();
    KVMainController controller;
    controller.awakeFromNib();
    controller.showProxySettings();
    KVProxyController *window = controller.proxyController();
    ASSERT_TRUE(spinUntil([&] { return window->isVisible(); }, 15000));
    // Past the window's own check, as another program could send it.
    emit window->saveRequested({{QStringLiteral("ProxyEnable"), 1},
                                {QStringLiteral("ProxyAddress"), QStringLiteral("proxy.lan")},
                                {QStringLiteral("ProxyPort"), QStringLiteral("99999")}});
    ASSERT_TRUE(spinUntil([&] { return window->mErrorLabel->text().contains(QLatin1String("not saved")); }, 15000));
    EXPECT_TRUE(window->mErrorLabel->text().contains(QLatin1String("65535")));
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("var/lib/kavora/ProxySetting.plist"))));
}

// The program itself runs as the desktop user, who may not read the
// daemon's root-only settings file: its sign-in asks the daemon for them and
// goes through the stored proxy. The daemon never hands the proxy's password
// back, so the program meets the proxy without it.
TEST_F(ProxySettingsRoadTest, DesktopUsersProgramTakesTheRootOnlyProxyFromTheDaemon)
{
    TunnelProxy proxy;
    ASSERT_TRUE(proxy.listen());
    storeRootOnlyProxy(root.filePath(QStringLiteral("var/lib/kavora/ProxySetting.plist")), proxy.port());
    signIn();
    startDaemon();
    QProcess program;
    startProgramAsDesktopUser(program, QStringLiteral(KAVORA_APP_PROGRAM));
    const bool signedIn = spinUntil([&] { return trace("DaemonTrace.log").contains(QLatin1String("AutoLogin Received User : acc Profile : alice")); }, 30000);
    stopProgram(program);
    ASSERT_TRUE(signedIn);
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("GetProxySetting Received from user 1000: sent mode 1")));
    const QByteArray target = QByteArray("CONNECT 127.0.0.1:") + QByteArray::number(service.port());
    EXPECT_TRUE(std::any_of(proxy.requests.cbegin(), proxy.requests.cend(),
                            [&](const QByteArray &head) { return head.startsWith(target); }));
    EXPECT_FALSE(trace("DaemonTrace.log").contains(QLatin1String("s3cret")));
}

// The program run as the desktop user meets a proxy that asks for a
// password the daemon never hands back: its sign-in passes with the password
// the user keeps in his own file, and only with that file as his own.
class ProxyOwnPasswordRoadTest : public ApplicationRoadFixture
{
protected:
    TunnelProxy proxy;

    void SetUp() override
    {
        ApplicationRoadFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(proxy.listen());
        proxy.requireCredentials(QStringLiteral("bob"), QStringLiteral("s3cret"));
        storeRootOnlyProxy(root.filePath(QStringLiteral("var/lib/kavora/ProxySetting.plist")), proxy.port());
    }

    QString ownFile() const
    {
        return home() + QStringLiteral("/.local/share/kavora/Sync/") + UserProxyCredentials::kFileName;
    }

    // Starts the program as alice and waits for its sign-in to reach the
    // daemon; whether it did.
    bool signInAsDesktopUser()
    {
        signIn();
        startDaemon();
        QProcess program;
        startProgramAsDesktopUser(program, QStringLiteral(KAVORA_APP_PROGRAM));
        const bool signedIn = spinUntil(
            [&] { return trace("DaemonTrace.log").contains(QLatin1String("AutoLogin Received User : acc Profile : alice")); },
            30000);
        stopProgram(program);
        return signedIn;
    }

    // A tunnel to the service opened with the proxy user's right password.
    bool tunnelledToTheService() const
    {
        const QByteArray target = QByteArray("CONNECT 127.0.0.1:") + QByteArray::number(service.port());
        const QByteArray right = "Proxy-Authorization: Basic " + QByteArray("bob:s3cret").toBase64();
        return std::any_of(proxy.requests.cbegin(), proxy.requests.cend(), [&](const QByteArray &head) {
            return head.startsWith(target) && head.contains(right);
        });
    }
};

TEST_F(ProxyOwnPasswordRoadTest, SignInPassesTheProxyWithTheUsersOwnPassword)
{
    ASSERT_TRUE(UserProxyCredentials::store(ownFile(), QStringLiteral("bob"), QStringLiteral("s3cret")));
    ASSERT_TRUE(signInAsDesktopUser());
    EXPECT_TRUE(tunnelledToTheService());
    EXPECT_GT(proxy.tunnels, 0);
    EXPECT_FALSE(trace("DaemonTrace.log").contains(QLatin1String("s3cret")));
}

// A password file others may write could be anybody's: the program meets
// the proxy without it, and its trace says why.
TEST_F(ProxyOwnPasswordRoadTest, AFileOthersMayWriteIsNotBelieved)
{
    ASSERT_TRUE(UserProxyCredentials::store(ownFile(), QStringLiteral("bob"), QStringLiteral("s3cret")));
    ASSERT_EQ(::chmod(QFile::encodeName(ownFile()).constData(), 0666), 0);
    signIn();
    startDaemon();
    QProcess program;
    startProgramAsDesktopUser(program, QStringLiteral(KAVORA_APP_PROGRAM));
    ASSERT_TRUE(spinUntil([&] { return !proxy.requests.isEmpty(); }, 30000));
    const bool noted = spinUntil([&] { return filesHolding("proxy password file").size() > 0; }, 15000);
    stopProgram(program);
    EXPECT_TRUE(noted);
    EXPECT_FALSE(tunnelledToTheService()) << proxy.requests.join("\n---\n").toStdString();
    EXPECT_EQ(proxy.tunnels, 0);
}

} // namespace
