// The sign-in page's side actions in a real window: each opens the page of
// the service it names (this system's Linux help among them); Account
// Settings asks the account web service for a token of the remembered
// account and opens its settings page with it; Bandwidth Test shows the
// upload test, which measures the remembered account's rate.
#include "CommonSources/AlertPanel/AlertPaneWindowController.h"
#include "tests/e2e/Support/ApplicationRoadFixture.h"
#include "tests/e2e/Support/BrowserStandIn.h"
#include "CommonSources/AppModels/KVAppSettings.h"
#include "Kavora/Shell/KVMainWindow.h"
#include "Kavora/Login/LoginDisconnectPanel.h"
#include "Kavora/Restore/DataTransferRateController.h"
#include "Kavora/Login/LoginSideActions.h"
#include "Kavora/Shell/KVTabViewController.h"
#include "Kavora/Shell/TabView.h"
#include "Platform/DistributedNotificationCenter.h"
#include "Kavora/Login/LoginView.h"
#include "Kavora/Login/LoginViewController.h"
#include "Platform/PropertyList.h"
#include "tests/e2e/Application/OnDisplay/ScreenPhotograph.h"

#include <QFrame>
#include <QJsonObject>
#include <QLabel>
#include <QRegularExpression>
#include <QPushButton>
#include <QTimer>
#include <QUrlQuery>

namespace {

// Each test starts with one of the two openers, which build the controller and set `actions`. The
// openers use fatal asserts, and such an assert only leaves the function it stands in, so the
// tests call them inside ASSERT_NO_FATAL_FAILURE; without it a test would run on with a null
// controller.
class SignIn : public ApplicationRoadFixture
{
protected:
    // The controller is destroyed before the base fixture is torn down. Left to the member's own
    // destructor it would outlive that teardown, because GoogleTest destroys the fixture object
    // only after TearDown has returned.
    void TearDown() override
    {
        controller.reset();
        ApplicationRoadFixture::TearDown();
    }

    // The sign-in page with the account remembered but not signed in
    // automatically (the user left "Remember me" off).
    void openSignInPage()
    {
        // The service's own pages are the stand-in's.
        appSettings.insert(QStringLiteral("ProductWebSite"), QStringLiteral("https://127.0.0.1:%1").arg(service.port()));
        leadHostToTheService(QString());
        // The sign-in leaves the remembered account's plist behind, which the next lines edit, so
        // it has to come before the read.
        signIn();
        const QString last = home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist");
        QVariantMap details = PropertyList::readFile(last).toMap();
        // A plist that is missing or unreadable turns into an empty map here. Without the check
        // the write below would store a file with no account in it, and the tests would run
        // without a remembered account.
        ASSERT_FALSE(details.value(QStringLiteral("KavoraUsername")).toString().isEmpty());
        // Must be on disk before the controller is built and awakened, since a remembered sign-in
        // would otherwise go ahead by itself, as it does in openSignedIn(), and the sign-in page
        // would not stay up.
        details.insert(QStringLiteral("RememberDetails"), 0);
        ASSERT_TRUE(PropertyList::writeFile(last, details));
        controller = std::make_unique<KVMainController>();
        controller->awakeFromNib();
        controller->mainWindow()->resize(900, 640);
        controller->mainWindow()->show();
        actions = controller->loginViewController()->sideActions();
        // A visible sign-up button stands for the whole page being on display. Only then does the
        // next line check that no automatic sign-in went through.
        ASSERT_TRUE(spinUntil([&] { return actions->SignUpForNewAccount->isVisible(); }, 10000));
        ASSERT_FALSE(controller->isLoginCompleted());
    }

    // Signed in with the remembered account, with the daemon.
    void openSignedIn()
    {
        appSettings.insert(QStringLiteral("ProductWebSite"), QStringLiteral("https://127.0.0.1:%1").arg(service.port()));
        leadHostToTheService(QString());
        // The remembered details stay as the sign-in wrote them, so the controller signs in
        // without a click on the form.
        signIn();
        // The daemon has to run before the wait at the end of this method, which wants both a
        // completed sign-in and a connection.
        startDaemon();
        controller = std::make_unique<KVMainController>();
        controller->awakeFromNib();
        controller->mainWindow()->resize(900, 640);
        controller->mainWindow()->show();
        actions = controller->loginViewController()->sideActions();
        ASSERT_TRUE(spinUntil([&] { return controller->isLoginCompleted() && controller->connected(); }, 30000));
    }

    // The request left for a monitor that is not running. Tests remove the file before a click, so
    // that finding it afterwards proves that this click wrote it.
    QString launchRequestFile() const { return home() + QStringLiteral("/.local/share/kavora/MonitorLaunchRequest"); }

    // Owns the windows under test. Empty until an opener has run and again after TearDown().
    std::unique_ptr<KVMainController> controller;
    // Borrowed from the controller's login view controller, not owned: null until an opener has
    // run, and not to be used once the controller is reset.
    LoginSideActions *actions = nullptr;
};

TEST_F(SignIn, HelpLinksOpenThisSystemsLinuxPagesByTheirForm)
{
    ASSERT_NO_FATAL_FAILURE(openSignInPage());
    BrowserStandIn browser(service.caCertificate());
    const struct
    {
        int tag;
        // An empty path marks a tag that must open nothing; the loop chooses its check by the
        // first character of this string.
        const char *path;
    } rows[] = {
        {LoginSideActions::kSignInHelpTag, "/help/Linux/sign_in"},
        {LoginSideActions::kSingleSignOnHelpTag, "/help/Linux/single_sign_on"},
        // The encryption help is the thin client's key window's only.
        {LoginSideActions::kEncryptionHelpTag, ""},
        {1234, ""},
    };
    for (const auto &row : rows) {
        const qsizetype before = browser.opened.size();
        // The action returns the path as well as opening it. A null QString compares equal to an
        // empty one, so either will do for the rows that open nothing.
        EXPECT_EQ(actions->loginHelpAction(row.tag), QLatin1String(row.path)) << row.tag;
        if (*row.path)
            ASSERT_TRUE(spinUntil([&] { return browser.opened.size() > before; }, 5000)) << row.path;
        else
            EXPECT_EQ(browser.opened.size(), before) << "nothing opens for tag " << row.tag;
    }
    // The single sign-on form's own help button.
    controller->loginViewController()->view()->showSSOLoginForm();
    // The button belongs to the single sign-on form, so the click waits until that form is on
    // display.
    ASSERT_TRUE(spinUntil([&] { return controller->loginViewController()->view()->ssoHelpButton->isVisible(); }, 5000));
    EXPECT_TRUE(photographScreen(controller->mainWindow(), QStringLiteral("sign-in-sso-help")));
    // Counted afresh, because the pages the loop opened are still in the list and would satisfy a
    // plain check for a non-empty one.
    const qsizetype before = browser.opened.size();
    controller->loginViewController()->view()->ssoHelpButton->click();
    ASSERT_TRUE(spinUntil([&] { return browser.opened.size() > before; }, 5000));
    EXPECT_EQ(browser.opened.constLast().path(), QStringLiteral("/help/Linux/single_sign_on"));
    EXPECT_EQ(browser.opened.constLast().host(), QStringLiteral("127.0.0.1"));
}

TEST_F(SignIn, MonitorPreferencesAndErrorReportAskTheMonitorWhichIsStartedWithTheRequestInItsFile)
{
    ASSERT_NO_FATAL_FAILURE(openSignInPage());
    QStringList heard;
    const int observer = DistributedNotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("OpenPreferencesNotification"),
        [&](const QString &, const QString &object, const QVariantMap &) { heard << (object.isEmpty() ? QStringLiteral("<none>") : object); });
    // The monitor does not run here: each request waits in its launch-request file.
    const struct
    {
        QPushButton *button;
        // The text expected in the launch-request file, while `object` is what a running monitor
        // would hear. Preferences has no text: an empty file is already the request.
        const char *request;
        const char *object;
    } rows[] = {
        {actions->Preferences, "", "<none>"},
        {actions->SendErrorReport, "sendErrorReport", "sendErrorReport"},
    };
    for (const auto &row : rows) {
        // Clears what the row before left, so the file found below comes from this row's click.
        QFile::remove(launchRequestFile());
        const qsizetype before = heard.size();
        row.button->click();
        ASSERT_TRUE(spinUntil([&] { return heard.size() > before; }, 5000)) << row.object;
        EXPECT_EQ(heard.constLast(), QLatin1String(row.object));
        // For Preferences the expected content is empty, so it is the file's existence that tells
        // a request from none.
        ASSERT_TRUE(QFile::exists(launchRequestFile())) << "a monitor started now finds the request";
        EXPECT_EQ(readAll(launchRequestFile()), QByteArray(row.request));
    }
    // From a proxy button the monitor's preferences open signed out.
    actions->openPreferences(true);
    // The file still held the error report's request from the last row, so an exact match also
    // shows that a new request replaces the old one instead of being added to it. No wait is
    // needed: the file is written by the time the call returns.
    EXPECT_EQ(readAll(launchRequestFile()), QByteArray("DisablePreferencesNotification"));
    DistributedNotificationCenter::defaultCenter()->removeObserver(observer);
}

TEST_F(SignIn, TheDownloadTestMeasuresTheRememberedAccountAndSaysItsRate)
{
    ASSERT_NO_FATAL_FAILURE(openSignInPage());
    // The speed tests are folded away until the Bandwidth Test button shows them, so the download
    // button cannot be clicked before that.
    EXPECT_FALSE(actions->mDownloadSpeedButton->isVisible());
    actions->mBandwidthTestButton->click();
    ASSERT_TRUE(actions->mDownloadSpeedButton->isVisible());
    actions->mDownloadSpeedButton->click();
    EXPECT_TRUE(spinUntil([&] { return actions->mSpeedResultLabel->text().startsWith(QLatin1String("Download rate: ")); }, 30000))
        << qPrintable(actions->mSpeedResultLabel->text());
    // In the unit that reads best: never a count of millions of KB.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Download rate: \\d{1,4}(\\.\\d+)? (bytes|KB|MB|GB)/s$"))
                    .match(actions->mSpeedResultLabel->text())
                    .hasMatch())
        << qPrintable(actions->mSpeedResultLabel->text());
    EXPECT_TRUE(photographScreen(controller->mainWindow(), QStringLiteral("sign-in-download-test")));
    // Without a remembered account nothing is measured.
    QFile::remove(home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist"));
    // Called directly for its result, which a click would not give. The account was removed with
    // the page already open, so the answer has to follow the file as it is now and not what was
    // read at the start.
    EXPECT_FALSE(actions->DownloadSpeed());
}

TEST_F(SignIn, TheAccountButtonDropsTheDisconnectPanelWhoseActionsLeadAwayAndDisconnect)
{
    ASSERT_NO_FATAL_FAILURE(openSignedIn());
    BrowserStandIn browser(service.caCertificate());
    LoginDisconnectPanel *panel = controller->loginViewController()->disconnectPanel();
    QPushButton *account = controller->tabViewController()->view()->mLoginButton;
    account->click();
    ASSERT_TRUE(spinUntil([&] { return panel->isShown(); }, 5000));
    EXPECT_TRUE(panel->mDisconnectButton->isVisible());
    EXPECT_TRUE(panel->mLoginAsDiffUserButton->isVisible());
    EXPECT_TRUE(panel->mBandwidthTestButton->isVisible()) << "an account of the storage service";
    panel->mBandwidthTestButton->click();
    EXPECT_TRUE(panel->mDownloadSpeedButton->isVisible());
    EXPECT_TRUE(photographScreen(controller->mainWindow(), QStringLiteral("disconnect-panel")));
    // A side action opens its page and closes the panel.
    panel->mVideoTutorial->click();
    // No page was opened earlier in this test, so a non-empty list is enough to show that the
    // tutorial's page came.
    ASSERT_TRUE(spinUntil([&] { return !browser.opened.isEmpty(); }, 5000));
    EXPECT_EQ(browser.opened.constLast().path(), QStringLiteral("/videos"));
    EXPECT_FALSE(panel->isShown());
    // Showing it again replaces nothing but itself; Disconnect signs out.
    account->click();
    ASSERT_TRUE(spinUntil([&] { return panel->isShown(); }, 5000));
    // The user confirms the question that comes.
    bool asked = false;
    // The click on Disconnect returns only after its question is answered, so the answer has to
    // come from a timer started before the click. It runs in the event loop that the question
    // keeps going.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        AlertPaneWindowController *question = AlertPaneWindowController::mostRecentPanel();
        // Ticks that come before the question is on display do nothing, and the timer tries again
        // 50 ms later.
        if (!question || !question->isVisible())
            return;
        asked = true;
        // Stopped before the photograph and the click, so that no later tick answers a second
        // time.
        answer.stop();
        EXPECT_TRUE(photographScreen(controller->mainWindow(), QStringLiteral("disconnect-panel-question")));
        question->mOkButton()->click();
    });
    answer.start(50);
    panel->mDisconnectButton->click();
    // Can be checked without a wait, since the question has been answered by the time the click
    // returns. The sign-out itself takes longer and is polled for below.
    EXPECT_TRUE(asked) << "Disconnect asks first";
    EXPECT_FALSE(panel->isShown());
    EXPECT_TRUE(spinUntil([&] { return !controller->isLoginCompleted(); }, 10000));
    EXPECT_TRUE(photographScreen(controller->mainWindow(), QStringLiteral("disconnect-panel-signed-out")));
}

// The disconnect panel's speed tests measure the signed-in account and keep
// the panel up: the rate reads in the panel, under the tests (the line under
// the sign-in form is not on display while signed in), and the upload rate
// goes to the account's rate file.
TEST_F(SignIn, TheDisconnectPanelsSpeedTestsKeepItUpAndShowTheRateUnderThem)
{
    ASSERT_NO_FATAL_FAILURE(openSignedIn());
    // The sign-in's own upload test ends first.
    ASSERT_TRUE(spinUntil([&] { return !controller->dataTransferRateController()->isUploadRateCalculation(); }, 30000));
    LoginDisconnectPanel *panel = controller->loginViewController()->disconnectPanel();
    controller->tabViewController()->view()->mLoginButton->click();
    ASSERT_TRUE(spinUntil([&] { return panel->isShown(); }, 5000));
    // Looked up by object name, which gives null if the panel has no such label; the loop asserts
    // on it before its first use.
    auto *rateLine = panel->disconnectWindow()->findChild<QLabel *>(QStringLiteral("mSpeedResultLabel"));
    panel->mBandwidthTestButton->click();
    const QString rateFile = home() + QStringLiteral("/.local/share/kavora/") + kAccount + QStringLiteral("/BandwidthRate.txt");
    // The upload test run by the sign-in may have left a rate already. It has ended by now, so a
    // file found after the loop was written by the panel's own test.
    QFile::remove(rateFile);
    const struct
    {
        QPushButton *button;
        const char *rate;
    } rows[] = {
        {panel->mUploadSpeedButton, "Upload"},
        {panel->mDownloadSpeedButton, "Download"},
    };
    // The order matters: Download runs last, and the end of the test expects its rate to be the
    // one still shown.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.rate);
        row.button->click();
        EXPECT_TRUE(panel->isShown()) << "a speed test keeps the panel up";
        ASSERT_NE(rateLine, nullptr) << "the panel has a line for the rate";
        // The pattern starts with the row's own word, so the upload rate left on the line cannot
        // pass for the download's: "Upload rate: 3.2 MB/s" fails the second row, and the wait goes
        // on until the new rate is there.
        const QRegularExpression measured(QStringLiteral("^") + QLatin1String(row.rate) + QStringLiteral(" rate: \\d{1,4}(\\.\\d+)? (bytes|KB|MB|GB)/s$"));
        EXPECT_TRUE(spinUntil([&] { return rateLine->isVisible() && measured.match(rateLine->text()).hasMatch(); }, 30000))
            << qPrintable(rateLine->text());
        EXPECT_FALSE(actions->mSpeedResultLabel->isVisible());
    }
    EXPECT_TRUE(QFile::exists(rateFile)) << "the upload test keeps the account's rate";
    EXPECT_TRUE(photographScreen(controller->mainWindow(), QStringLiteral("disconnect-panel-speed-test")));
    // The toggle folds the tests away with their rate; a panel opened again
    // starts folded, and unfolds to the last rate.
    panel->mBandwidthTestButton->click();
    EXPECT_FALSE(rateLine->isVisible());
    controller->tabViewController()->view()->mLoginButton->click();
    ASSERT_TRUE(spinUntil([&] { return panel->isShown(); }, 5000));
    EXPECT_FALSE(panel->mUploadSpeedButton->isVisible());
    EXPECT_FALSE(rateLine->isVisible());
    panel->mBandwidthTestButton->click();
    EXPECT_TRUE(rateLine->isVisible());
    EXPECT_TRUE(rateLine->text().startsWith(QLatin1String("Download rate: "))) << qPrintable(rateLine->text());
}

TEST_F(SignIn, EachSideActionOpensThePageItNames)
{
    ASSERT_NO_FATAL_FAILURE(openSignInPage());
    BrowserStandIn browser(service.caCertificate());
    EXPECT_TRUE(photographScreen(controller->mainWindow(), QStringLiteral("sign-in-side-actions")));
    const struct
    {
        QPushButton *button;
        const char *path;
    } rows[] = {
        {actions->SignUpForNewAccount, "/kavora/signup"},
        {actions->ForGotPassword, "/kavora/forgotPassword/redirectPassword"},
        {actions->mVideoTutorial, "/videos"},
        {actions->onlineHelp, "/help/Linux/sign_in"},
    };
    const QUrl site(KVAppSettings::productWebSite());
    for (const auto &row : rows) {
        const qsizetype before = browser.opened.size();
        row.button->click();
        ASSERT_TRUE(spinUntil([&] { return browser.opened.size() > before; }, 5000)) << row.path;
        const QUrl opened = browser.opened.constLast();
        EXPECT_EQ(opened.path(), QLatin1String(row.path));
        EXPECT_EQ(opened.host(), site.host()) << qPrintable(opened.toString());
        EXPECT_EQ(opened.host(), QStringLiteral("127.0.0.1")) << "the stand-in's pages, never a real host";
    }
}

TEST_F(SignIn, AccountSettingsOpensTheAccountsPageWithATokenOfTheRememberedAccount)
{
    ASSERT_NO_FATAL_FAILURE(openSignInPage());
    BrowserStandIn browser(service.caCertificate());
    actions->AccountSettings->click();
    // Allows longer than the plain links do, because the token has to be fetched from the service
    // before the page can open.
    ASSERT_TRUE(spinUntil([&] { return !browser.opened.isEmpty(); }, 10000));
    const QUrl opened = browser.opened.constFirst();
    EXPECT_EQ(opened.path(), QStringLiteral("/kavora/desktop/Auto")) << qPrintable(opened.toString());
    const QString token = QUrlQuery(opened).queryItemValue(QStringLiteral("token"));
    EXPECT_FALSE(token.isEmpty());
    // The stand-in records a password that matched the account's as "<matches>".
    bool asked = false;
    QStringList seen;
    // Every request is collected for the failure message, but only a token request of the
    // "account" type decides the result. If there are several, the last one counts, since `asked`
    // is assigned anew each time.
    for (const QJsonObject &request : service.requests()) {
        seen << QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));
        const QJsonObject form = request.value(QStringLiteral("form")).toObject();
        if (request.value(QStringLiteral("path")).toString() == QLatin1String("/kavora/desktop/getToken")
            && form.value(QStringLiteral("op_type")).toString() == QLatin1String("account"))
            asked = form.value(QStringLiteral("uid")).toString() == kAccount && form.value(QStringLiteral("pwd")).toString() == QLatin1String("<matches>");
    }
    EXPECT_TRUE(asked) << "the token of the remembered account, with its own password: " << qPrintable(seen.join('\n'));
    EXPECT_FALSE(opened.toString().contains(QLatin1String("pw1"))) << "the password stays out of the address";

    // Without a remembered account nothing is asked.
    QFile::remove(home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist"));
    // The result tells that nothing was started; the remembered account is looked up at the call,
    // as its file was removed with the page already open.
    EXPECT_FALSE(actions->showAccountSettings());
}

TEST_F(SignIn, BandwidthTestShowsTheUploadTestWhichMeasuresTheRememberedAccount)
{
    ASSERT_NO_FATAL_FAILURE(openSignInPage());
    EXPECT_FALSE(actions->mUploadSpeedButton->isVisible());
    actions->mBandwidthTestButton->click();
    ASSERT_TRUE(actions->mUploadSpeedButton->isVisible());
    EXPECT_TRUE(photographScreen(controller->mainWindow(), QStringLiteral("sign-in-bandwidth-test")));
    const QString rateFile = home() + QStringLiteral("/.local/share/kavora/") + kAccount + QStringLiteral("/BandwidthRate.txt");
    // An earlier sign-in may have left a rate, so the file is removed first and its return shows
    // that the upload test measured and stored one.
    QFile::remove(rateFile);
    actions->mUploadSpeedButton->click();
    EXPECT_TRUE(spinUntil([&] { return QFile::exists(rateFile); }, 30000));
    // The same button folds the tests away again.
    actions->mBandwidthTestButton->click();
    EXPECT_FALSE(actions->mUploadSpeedButton->isVisible());
}

} // namespace
