// The application with the real daemon and the web-service stand-in: the
// program refuses root; a sign-in through the form reaches the daemon in
// order; Backup Now runs a backup whose progress moves the mini progress;
// the link survives a daemon restart; a computer deleted on the web signs
// out and back in; and the program itself, started as
// the desktop user, signs a remembered account in.
#include "tests/e2e/Support/ApplicationRoadFixture.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "Kavora/Restore/KVDeviceCommand.h"
#include "Kavora/Shell/KVMainController.h"
#include "Kavora/Shell/KVMainWindow.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Kavora/Shell/KVTabViewController.h"
#include "Kavora/Login/LoginView.h"
#include "Kavora/Login/LoginViewController.h"
#include "Platform/PropertyList.h"
#include "tests/Support/SpinUntil.h"
#include "Kavora/Shell/TabView.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

#include <unistd.h>

namespace {

class ApplicationRoadTest : public ApplicationRoadFixture
{
protected:
    QString appTrace() const { return QString::fromUtf8(readAll(home() + QStringLiteral("/.local/state/kavora/logs/AppInterfaceTrace.log"))); }

    // Starts the application's controller and signs the account in through
    // the form; the form is returned for what the sign-in asks next.
    LoginView *typeSignIn(KVMainController &controller)
    {
        controller.awakeFromNib();
        LoginView *form = controller.loginViewController()->view();
        form->mUsernameField->setText(kAccount);
        form->mPasswordField->setText(QStringLiteral("pw1"));
        form->mLoginButton->click();
        return form;
    }
};

TEST_F(ApplicationRoadTest, ProgramStartedAsRootExitsAtOnceTouchingNothing)
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KAVORA_ROOT"), root.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    QStringList before;
    for (QDirIterator entries(root.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
         entries.hasNext();)
        before << entries.next();
    program.start(QStringLiteral(KAVORA_APP_PROGRAM), {});
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(program.readAllStandardError().contains("Application is running in root mode hence exiting immediately"));
    QStringList after;
    for (QDirIterator entries(root.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
         entries.hasNext();)
        after << entries.next();
    EXPECT_EQ(after, before);
}

TEST_F(ApplicationRoadTest, SignInBackupNowAndADaemonRestart)
{
    addFile(QStringLiteral("report.txt"), QByteArray(4096, 'r'));
    signIn(); // the backup set; the application rewrites the login details
    startDaemon();
    KVMainController controller;
    int resets = 0;
    QObject::connect(&controller, &KVMainController::pagesReset, [&] { ++resets; });
    int connections = 0;
    QObject::connect(&controller, &KVMainController::linkConnected, [&] { ++connections; });
    QList<QVariantMap> routed;
    QObject::connect(&controller, &KVMainController::progressRouted, [&](const QVariantMap &report) { routed << report; });
    controller.awakeFromNib();
    LoginView *form = controller.loginViewController()->view();
    // The remembered account of signIn() would sign in by itself: type anyway.
    if (!controller.isLoginCompleted() && form->mUsernameField->isEnabled()) {
        form->mUsernameField->setText(kAccount);
        form->mPasswordField->setText(QStringLiteral("pw1"));
        form->mLoginButton->click();
    }
    const QString expectedLogin = controller.loginViewController()->isAutoLogin() ? QStringLiteral("AutoLogin") : QStringLiteral("NormalLogin");
    ASSERT_TRUE(spinUntil([&] { return trace("DaemonTrace.log").contains(expectedLogin + QStringLiteral(" Received User : acc Profile : alice")); }, 30000))
        << qPrintable(form->mErrorLabel->text());
    const QString daemonTrace = trace("DaemonTrace.log");
    const qsizetype ping = daemonTrace.lastIndexOf(QStringLiteral("PingMessage Received Registering Client For User : acc Profile : alice"));
    EXPECT_GE(ping, 0);
    EXPECT_LT(ping, daemonTrace.lastIndexOf(expectedLogin + QStringLiteral(" Received User : acc")));
    // The daemon answers the ping with the dashboard's lock details.
    ASSERT_TRUE(spinUntil([&] { return appTrace().contains(QLatin1String("RemoteManage received: UpdateLockDetails")); }, 20000));
    // The sign-in measured the upload rate into the account's rate file,
    // which the daemon's backups pace themselves by.
    const QString rateFile = KVAppUser::homePath(QStringLiteral("BandwidthRate"), {kAccount});
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(rateFile); }, 30000)) << qPrintable(appTrace().right(2000));
    bool number = false;
    EXPECT_GT(readAll(rateFile).toLongLong(&number), 0) << readAll(rateFile).constData();
    EXPECT_TRUE(number);
    EXPECT_TRUE(appTrace().contains(QLatin1String("Upload rate written to the file:")));

    TabView *tabs = controller.tabViewController()->view();
    tabs->findChild<QPushButton *>(QStringLiteral("mBackupNowButton"))->click();
    ASSERT_TRUE(spinUntil([&] {
        return std::any_of(routed.cbegin(), routed.cend(), [](const QVariantMap &r) { return r.value(QStringLiteral("progressType")).toInt() == 6; });
    }, 90000)) << "no completion report; " << routed.size() << " reports";
    EXPECT_EQ(routed.first().value(QStringLiteral("userName")).toString(), kAccount);
    EXPECT_TRUE(tabs->mBackupMiniProgressBox->isHidden()) << "the finished backup leaves no mini progress";
    EXPECT_TRUE(controller.currentProcess().isEmpty());

    const int connectionsBefore = connections;
    stopDaemon();
    ASSERT_TRUE(spinUntil([&] { return resets == 1; }, 10000));
    // The new daemon writes its own port; the old file must not be taken for it.
    QFile::remove(root.filePath(QStringLiteral("run/kavora/DaemonPort.plist")));
    startDaemon();
    ASSERT_TRUE(spinUntil([&] { return connections > connectionsBefore; }, 20000)) << qPrintable(appTrace().right(3000));
    EXPECT_TRUE(appTrace().contains(QLatin1String("Socket connected with port")));
    ASSERT_TRUE(spinUntil([&] { return trace("DaemonTrace.log").count(QStringLiteral("PingMessage Received Registering Client For User : acc Profile : alice")) >= 3; }, 20000));
    EXPECT_EQ(resets, 1);

    // This computer deleted on the web: the daemon is told to stop sync, of
    // the sign-out and to drop the account; the account signs in again.
    const qsizetype logins = trace("DaemonTrace.log").count(QStringLiteral("NormalLogin Received User : acc Profile : alice"));
    controller.performLogoutOnComputerDelete();
    EXPECT_TRUE(controller.mainWindow()->isShowingLoginView());
    form->mPasswordField->setText(QStringLiteral("pw1"));
    form->mLoginButton->click();
    ASSERT_TRUE(spinUntil([&] { return trace("DaemonTrace.log").count(QStringLiteral("NormalLogin Received User : acc Profile : alice")) > logins; }, 30000))
        << qPrintable(form->mErrorLabel->text());
    EXPECT_TRUE(controller.isLoginCompleted());
    EXPECT_FALSE(trace("DaemonTrace.log").contains(QLatin1String("Ignored command message")));
}

TEST_F(ApplicationRoadTest, ProgramSignsTheRememberedAccountInAsTheDesktopUser)
{
    signIn();
    startDaemon();
    QProcess program;
    startProgramAsDesktopUser(program, QStringLiteral(KAVORA_APP_PROGRAM));
    const bool signedIn = waitFor([&] { return trace("DaemonTrace.log").contains(QLatin1String("AutoLogin Received User : acc Profile : alice")); }, 30000);
    stopProgram(program);
    EXPECT_TRUE(signedIn) << qPrintable(appTrace());
    EXPECT_TRUE(appTrace().contains(QLatin1String("Socket connected with port")));
}

class PrivateKeyRoadTest : public ApplicationRoadTest
{
protected:
    void configureAccount(QJsonObject &account) override { account.insert(QStringLiteral("privateKey"), QStringLiteral("k3yk3y")); }
};

TEST_F(PrivateKeyRoadTest, PrivateKeyAccountSignsInAfterItsKeyIsEntered)
{
    // The key is checked on the account's storage web server.
    leadHostToTheService(QStringLiteral("storage.kavora.test"));
    startDaemon();
    KVMainController controller;
    LoginView *form = typeSignIn(controller);
    ASSERT_TRUE(spinUntil([&] { return form->currentWidget() == form->mNewEncryptionKeyView; }, 30000))
        << qPrintable(form->mErrorLabel->text());
    EXPECT_FALSE(controller.isLoginCompleted());
    // A key the server refuses stays on the form and signs nothing in.
    form->mPrivateKeyAcceptanceText->setText(QStringLiteral("k3yk3z"));
    form->mEncryptionKeyContinueBtn->click();
    ASSERT_TRUE(spinUntil([&] { return form->mEncryptionAcceptanceErrorText->text() == QLatin1String("Enter a valid encryption key"); },
                          30000))
        << qPrintable(form->mEncryptionAcceptanceErrorText->text());
    EXPECT_EQ(form->currentWidget(), form->mNewEncryptionKeyView);
    EXPECT_FALSE(controller.isLoginCompleted());
    EXPECT_TRUE(appTrace().contains(QStringLiteral("validatePvtKey called for user : %1").arg(kAccount)));
    form->mPrivateKeyAcceptanceText->setText(QStringLiteral("k3yk3y"));
    form->mEncryptionKeyContinueBtn->click();
    ASSERT_TRUE(spinUntil([&] { return trace("DaemonTrace.log").contains(QLatin1String("NormalLogin Received User : acc Profile : alice")); }, 30000));
    const QVariantMap details = PropertyList::readFile(KVAppUser::homePath(QStringLiteral("LoginDetailsFilePath"), {kAccount})).toMap();
    EXPECT_EQ(KVStringExtensions::decryptedString(details.value(QStringLiteral("pvtkey")).toString()), QStringLiteral("k3yk3y"));
    EXPECT_EQ(details.value(QStringLiteral("EncType")).toString(), QStringLiteral("PRIVATE"));
    EXPECT_FALSE(appTrace().contains(QLatin1String("k3yk3y")));
    EXPECT_EQ(service.requestsTo(QStringLiteral("/stova/validatePvtKey")).size(), 2);
    // The daemon's runs present the key in the storage tool's encoding,
    // which the sign-in leaves beside the key, scrambled: the tool's own
    // answer for the key, never the key itself.
    const QString encoded = KVStringExtensions::decryptedString(details.value(QStringLiteral("encpvtkey")).toString());
    EXPECT_FALSE(encoded.isEmpty());
    EXPECT_NE(encoded, QStringLiteral("k3yk3y"));
    EXPECT_EQ(encoded, KVDeviceCommand::executeEncodeCmd(QStringLiteral("k3yk3y")));

    // Signed out without "Remember me": the key stays in no file.
    const QString keyFile = KVAppUser::homePath(QStringLiteral("UserEncKeyPath"), {kAccount});
    EXPECT_TRUE(QFile::exists(keyFile));
    controller.rememberMe(false);
    controller.onDisconnect();
    for (const QString &file : {KVAppUser::homePath(QStringLiteral("LoginDetailsFilePath"), {kAccount}),
                                KVAppUser::homePath(QStringLiteral("LastUserLoginDetailsFilePath"))}) {
        const QVariantMap left = PropertyList::readFile(file).toMap();
        EXPECT_FALSE(left.contains(QStringLiteral("pvtkey")) || left.contains(QStringLiteral("encpvtkey"))) << qPrintable(file);
    }
    EXPECT_FALSE(QFile::exists(keyFile));
}

class NewAccountRoadTest : public ApplicationRoadTest
{
protected:
    void configureAccount(QJsonObject &account) override { account.insert(QStringLiteral("configured"), QStringLiteral("NOT SET")); }
};

TEST_F(NewAccountRoadTest, NewAccountSetsUpTheDefaultEncryptionAndSignsIn)
{
    // The encryption is chosen on the account's storage web server.
    leadHostToTheService(QStringLiteral("storage.kavora.test"));
    startDaemon();
    KVMainController controller;
    LoginView *form = typeSignIn(controller);
    ASSERT_TRUE(spinUntil([&] { return form->currentWidget() == form->mNewConfigurationView; }, 30000))
        << qPrintable(form->mErrorLabel->text());
    form->mConfigButton->click();
    ASSERT_TRUE(spinUntil([&] { return trace("DaemonTrace.log").contains(QLatin1String("NormalLogin Received User : acc Profile : alice")); }, 30000))
        << qPrintable(form->mEncryptionConfigurationErrorText->text());
    const QVariantMap details = PropertyList::readFile(KVAppUser::homePath(QStringLiteral("LoginDetailsFilePath"), {kAccount})).toMap();
    EXPECT_EQ(details.value(QStringLiteral("EncType")).toString(), QStringLiteral("DEFAULT"));
    EXPECT_FALSE(QFile::exists(KVAppUser::homePath(QStringLiteral("UserEncKeyPath"), {kAccount}))) << "no key file for the default key";
    const QList<QJsonObject> configured = service.requestsTo(QStringLiteral("/sc/stova/configureAccount"));
    ASSERT_EQ(configured.size(), 1);
    EXPECT_EQ(configured.first().value(QStringLiteral("form")).toObject().value(QStringLiteral("enctype")).toString(),
              QStringLiteral("default"));
    EXPECT_TRUE(appTrace().contains(QStringLiteral("configureAccount called for user : %1").arg(kAccount)));
}

} // namespace
