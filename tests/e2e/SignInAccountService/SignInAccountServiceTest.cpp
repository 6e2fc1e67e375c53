// What the sign-in asks of the account web services through the account
// web-service client, with the real daemon and the stand-in service: a
// refused password offers the reset e-mail, a password the service wants
// changed offers the page where it is changed, and this computer is linked
// to the account at the sign-in and unlinked at the sign-out. Screenshots
// are named signin-password-*.png and signin-computer-*.png.
#include "tests/e2e/Support/ApplicationRoadFixture.h"
#include "CommonSources/AlertPanel/AlertPaneWindowController.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "Kavora/Login/LoginPasswordHelp.h"
#include "Kavora/Models/KVComputerLink.h"
#include "Kavora/Shell/KVMainWindow.h"
#include "Kavora/Shell/KVTabViewController.h"
#include "Kavora/Shell/TabView.h"
#include "tests/e2e/Support/BrowserStandIn.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTimer>

namespace {

using kavora::app::KVComputerLink;

class SignIn : public ApplicationRoadFixture
{
protected:
    void configureAccount(QJsonObject &account) override
    {
        account.insert(QStringLiteral("email"), QStringLiteral("acc@example.test"));
    }
    void TearDown() override
    {
        controller.reset();
        ApplicationRoadFixture::TearDown();
    }
    // The application with its sign-in form; with remembered, the account
    // files of an earlier sign-in are there, which signs in at the start.
    void openForm(bool remembered = false)
    {
        if (remembered)
            signIn();
        startDaemon();
        writePlist(QStringLiteral("var/lib/kavora/MachineInfo.plist"), QVariantMap{{QStringLiteral("machineId"), QStringLiteral("MACHINE-THIS")}});
        controller = std::make_unique<KVMainController>();
        if (!remembered)
            controller->awakeFromNib();
        window()->resize(1000, 660);
        ASSERT_TRUE(showActive(window()));
    }
    // Types the name and password and signs in; true once the form shows
    // a failure.
    bool failSignIn(const QString &password)
    {
        form()->mUsernameField->setText(kAccount);
        form()->mPasswordField->setText(password);
        form()->mLoginButton->click();
        return spinUntil([&] { return !form()->mErrorLabel->isHidden() && !form()->mErrorLabel->text().isEmpty(); }, 30000);
    }
    QList<QJsonObject> requestsTo(const QString &path) const { return service.requestsTo(path); }
    KVMainWindow *window() const { return controller->mainWindow(); }
    LoginView *form() const { return controller->loginViewController()->view(); }
    LoginPasswordHelp *help() const { return controller->loginViewController()->passwordHelp(); }
    QString helpText() const { return help()->mPasswordHelpText->isVisible() ? help()->mPasswordHelpText->text() : QString(); }

    std::unique_ptr<KVMainController> controller;
};

} // namespace

// A wrong password offers the reset e-mail; the offer goes through the
// account web-service client ("forgotpwd") and says what the service did.
TEST_F(SignIn, AWrongPasswordOffersTheResetMailOfTheAccountService)
{
    openForm();
    ASSERT_TRUE(failSignIn(QStringLiteral("not-the-password")));
    ASSERT_TRUE(help()->mResetPasswordButton->isVisible());
    EXPECT_FALSE(help()->mChangePasswordButton->isVisible());
    saveScreenshot(window(), QStringLiteral("signin-password-reset-offered"));
    help()->mResetPasswordButton->click();
    ASSERT_TRUE(spinUntil([&] { return !helpText().isEmpty(); }, 20000));
    EXPECT_EQ(helpText(), QStringLiteral("A link to reset the password was sent to the account's e-mail address."));
    const QList<QJsonObject> asked = requestsTo(QStringLiteral("/forgotpwd"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().value(QStringLiteral("form")).toObject(), (QJsonObject{{QStringLiteral("email"), kAccount}}));
    saveScreenshot(window(), QStringLiteral("signin-password-reset-sent"));

    // A new name withdraws the offer; the name alone is no account here.
    form()->mUsernameField->setFocus();
    typeText(QStringLiteral("x"));
    EXPECT_FALSE(help()->mPasswordHelpView->isVisible());
    // Nothing signed in and nothing linked.
    EXPECT_FALSE(controller->isLoginCompleted());
    EXPECT_TRUE(requestsTo(QStringLiteral("/devices/link")).isEmpty());
}

// A reply the client cannot read (here a proxy's error page in place of the
// service's answer) ends the reset offer with the failure, said in the
// window, and the button can be pressed again; the trace names the reply's
// size, not its text.
TEST_F(SignIn, AResetAnsweredWithAnErrorPageSaysTheAnswerCouldNotBeRead)
{
    openForm();
    ASSERT_TRUE(failSignIn(QStringLiteral("not-the-password")));
    ASSERT_TRUE(service.setReplyFaults(QJsonObject{
        {QStringLiteral("/forgotpwd"),
         QJsonObject{{QStringLiteral("status"), 502},
                     {QStringLiteral("contentType"), QStringLiteral("text/html")},
                     {QStringLiteral("body"), QStringLiteral("<html><body><h1>502 Bad Gateway</h1><p>proxy-page-text</p></body></html>")}}}}));
    help()->mResetPasswordButton->click();
    ASSERT_TRUE(spinUntil([&] { return !helpText().isEmpty(); }, 20000)) << "the offer was left without an answer";
    EXPECT_EQ(helpText(), QStringLiteral("The reset e-mail could not be sent: The account service's answer could not be read."));
    EXPECT_TRUE(help()->mResetPasswordButton->isEnabled());
    EXPECT_EQ(requestsTo(QStringLiteral("/forgotpwd")).size(), 1);
    saveScreenshot(window(), QStringLiteral("signin-password-reset-unreadable"));

    // The service answering again, the same button sends the mail.
    ASSERT_TRUE(service.setReplyFaults({}));
    help()->mResetPasswordButton->click();
    ASSERT_TRUE(spinUntil([&] { return helpText() == QStringLiteral("A link to reset the password was sent to the account's e-mail address."); },
                          20000))
        << qPrintable(helpText());
    QFile trace(KVAppTrace::path());
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QByteArray traced = trace.readAll();
    EXPECT_TRUE(traced.contains("/forgotpwd (HTTP status 502)")) << traced.constData();
    EXPECT_FALSE(traced.contains("proxy-page-text"));
}

// The service wants a new password: the sign-in offers the page where it
// is changed, which the service names in its answer to the account
// web-service client ("login") and the browser opens.
TEST_F(SignIn, APasswordTheServiceWantsChangedOpensItsChangePage)
{
    changeServiceAccounts([](QJsonObject &accounts) {
        QJsonObject account = accounts.value(kAccount).toObject();
        account.insert(QStringLiteral("resetPassword"), true);
        accounts.insert(kAccount, account);
    });
    openForm();
    BrowserStandIn browser(service.caCertificate());
    ASSERT_TRUE(failSignIn(QStringLiteral("pw1")));
    EXPECT_TRUE(form()->mErrorLabel->text().contains(QStringLiteral("reset your account password")));
    ASSERT_TRUE(help()->mChangePasswordButton->isVisible());
    EXPECT_FALSE(help()->mResetPasswordButton->isVisible());
    saveScreenshot(window(), QStringLiteral("signin-password-change-offered"));
    help()->mChangePasswordButton->click();
    ASSERT_TRUE(spinUntil([&] { return !helpText().isEmpty() && browser.pagesLoaded > 0; }, 20000)) << qPrintable(helpText());
    EXPECT_EQ(helpText(), QStringLiteral("The page to change the password is open in the web browser."));
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened.first().path(), QStringLiteral("/kavora/changePassword"));
    EXPECT_EQ(browser.opened.first().port(), int(service.port()));
    const QList<QJsonObject> asked = requestsTo(QStringLiteral("/login"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().value(QStringLiteral("form")).toObject(),
              (QJsonObject{{QStringLiteral("username"), kAccount}, {QStringLiteral("password"), QStringLiteral("<matches>")},
                           {QStringLiteral("access_token"), QStringLiteral("Y")}}));
    saveScreenshot(window(), QStringLiteral("signin-password-change-opened"));
}

// The sign-in links this computer (asked for its status first), a second
// sign-in finds it linked and links nothing, and the sign-out unlinks it;
// the service then lists it as unlinked.
TEST_F(SignIn, TheComputerIsLinkedAtSignInAndUnlinkedAtSignOut)
{
    openForm(true);
    ASSERT_TRUE(signInThroughTheForm(*controller)) << qPrintable(form()->mErrorLabel->text());
    KVComputerLink *link = controller->computerLink();
    ASSERT_TRUE(spinUntil([&] { return link->state() == KVComputerLink::State::Linked; }, 20000)) << qPrintable(link->lastMessage());
    const QList<QJsonObject> linked = requestsTo(QStringLiteral("/devices/link"));
    ASSERT_EQ(linked.size(), 1);
    const QJsonObject sent = linked.first().value(QStringLiteral("form")).toObject();
    EXPECT_EQ(sent.value(QStringLiteral("id")).toString(), QStringLiteral("MACHINE-THIS"));
    EXPECT_EQ(sent.value(QStringLiteral("name")).toString(), KVComputerLink::systemName());
    EXPECT_EQ(sent.value(QStringLiteral("password")).toString(), QStringLiteral("<matches>"));
    EXPECT_EQ(requestsTo(QStringLiteral("/devices/getStatus")).size(), 1);
    saveScreenshot(window(), QStringLiteral("signin-computer-linked"));

    // Disconnect through the side bar's button and its question.
    TabView *tabs = controller->tabViewController()->view();
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        AlertPaneWindowController *panel = AlertPaneWindowController::mostRecentPanel();
        if (panel && panel->isVisible())
            pressKey(Qt::Key_Return, panel);
    });
    answer.start(20);
    tabs->mShowLoginPanelBtn->click();
    ASSERT_TRUE(spinUntil([&] { return window()->isShowingLoginView(); }, 10000));
    answer.stop();
    ASSERT_TRUE(spinUntil([&] { return link->state() == KVComputerLink::State::Unlinked; }, 20000)) << qPrintable(link->lastMessage());
    const QList<QJsonObject> unlinked = requestsTo(QStringLiteral("/devices/unlink"));
    ASSERT_EQ(unlinked.size(), 1);
    EXPECT_EQ(unlinked.first().value(QStringLiteral("form")).toObject().value(QStringLiteral("id")).toString(), QStringLiteral("MACHINE-THIS"));
    EXPECT_TRUE(unlinked.first().value(QStringLiteral("reply")).toString().contains(QStringLiteral("\"device_status\":\"N\"")));
    saveScreenshot(window(), QStringLiteral("signin-computer-unlinked"));

    // Signed in again, the computer is linked again.
    ASSERT_TRUE(showActive(window()));
    form()->mPasswordField->setText(QStringLiteral("pw1"));
    form()->mLoginButton->click();
    ASSERT_TRUE(spinUntil([&] { return controller->isLoginCompleted() && link->state() == KVComputerLink::State::Linked; }, 30000))
        << qPrintable(link->lastMessage());
    EXPECT_EQ(requestsTo(QStringLiteral("/devices/link")).size(), 2);
}
