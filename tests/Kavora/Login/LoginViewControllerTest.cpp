// The sign-in form driven through its controls (found by their outlet
// names) against the web-service stand-in: the hand-over, failures, the
// attempt lock across a restart, two-step codes and remembered accounts.
#include "CommonSources/AlertPanel/AlertPaneWindowController.h"
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/AppModels/LoginValidator.h"
#include "Kavora/Login/LoginView.h"
#include "Kavora/Login/LoginViewController.h"
#include "Kavora/Login/LoginViewControllerDelegate.h"
#include "Kavora/Login/KVBrowserSignIn.h"
#include "CommonSources/AppModels/KVLoopbackRedirect.h"
#include "CommonSources/AppModels/KVSocialSignIn.h"
#include "Platform/PropertyList.h"
#include "tests/Support/SpinUntil.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Records what the controller reports, so that tests can check both the details handed over and
// how often each call came.
class HandOver : public LoginViewControllerDelegate
{
public:
    void loginSuccessfulWithDetails(const QVariantMap &user, const QVariantMap &account) override
    {
        // Holds the latest hand-over; a second sign-in replaces the details of the first while the
        // count goes on.
        userDetails = user;
        accountDetails = account;
        ++handOvers;
    }
    void loginFailed() override { ++failures; }
    void rememberMe(bool remember) override { rememberStates << remember; }
    void forgetStoredPassword(const QString &user) override { forgotten << user; }

    // Each call adds an entry, so an empty list proves that nothing was passed on.
    QList<bool> rememberStates;
    QStringList forgotten;
    QVariantMap userDetails;
    QVariantMap accountDetails;
    // A new controller does not reset this. After makeController a second sign-in therefore gives
    // 2, unless the test sets the count back itself.
    int handOvers = 0;
    int failures = 0;
};

// Finds a control by its object name. A missing one is reported by name and returned as null. The
// fatal ASSERT macros cannot be used in a function that returns a value, so callers that go on to
// use the pointer rely on the control being there.
template <typename T>
T *child(QWidget *view, const char *name)
{
    T *found = view->findChild<T *>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Runs a real controller against a service with one account per situation. Tests reach the form
// through the view and see the result in handOver, and makeController plays the part of a restart.
class LoginViewControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        const QJsonObject base{{QStringLiteral("server"), QStringLiteral("storage.kavora.test")},
                               {QStringLiteral("accountType"), QStringLiteral("TRSYNC")}};
        // Copies the common fields and lays the account's own over them, so base itself stays
        // unchanged for the next account.
        auto with = [&base](const QJsonObject &extra) {
            QJsonObject fields = base;
            for (auto it = extra.begin(); it != extra.end(); ++it)
                fields.insert(it.key(), it.value());
            return fields;
        };
        // Ann and amy share one e-mail address but have different passwords, kim already has a
        // private key, and neo and max are not configured yet. Bob has expired. Dave gets his code
        // by e-mail and mia by text message, while erin's administrator demands a set-up she has
        // not made.
        ASSERT_TRUE(env.startService(
            {{QStringLiteral("alice"), with({{QStringLiteral("password"), QStringLiteral("pw1")},
                                             {QStringLiteral("email"), QStringLiteral("alice@example.test")}})},
             {QStringLiteral("ann"), with({{QStringLiteral("password"), QStringLiteral("pw7")},
                                           {QStringLiteral("email"), QStringLiteral("shared@example.test")}})},
             {QStringLiteral("amy"), with({{QStringLiteral("password"), QStringLiteral("pw8")},
                                           {QStringLiteral("email"), QStringLiteral("shared@example.test")}})},
             {QStringLiteral("kim"), with({{QStringLiteral("password"), QStringLiteral("pw5")}, {QStringLiteral("privateKey"), QStringLiteral("k3yk3y")}})},
             {QStringLiteral("neo"), with({{QStringLiteral("password"), QStringLiteral("pw6")}, {QStringLiteral("configured"), QStringLiteral("NOT SET")}})},
             {QStringLiteral("max"), with({{QStringLiteral("password"), QStringLiteral("pw9")},
                                           {QStringLiteral("configured"), QStringLiteral("NOT SET")},
                                           {QStringLiteral("userDetails"), QJsonObject{{QStringLiteral("subacc_enckey_flag"), QStringLiteral("Y")}}}})},
             {QStringLiteral("bob"), with({{QStringLiteral("password"), QStringLiteral("pw2")}, {QStringLiteral("status"), QStringLiteral("E")}})},
             {QStringLiteral("dave"), with({{QStringLiteral("password"), QStringLiteral("pw4")},
                                            {QStringLiteral("twoFactor"), QStringLiteral("email")},
                                            {QStringLiteral("email"), QStringLiteral("d***@example.test")},
                                            {QStringLiteral("otp"), QStringLiteral("424242")}})},
             {QStringLiteral("erin"), with({{QStringLiteral("password"), QStringLiteral("pw5")}, {QStringLiteral("twoFactor"), QStringLiteral("admin")}})},
             {QStringLiteral("mia"), with({{QStringLiteral("password"), QStringLiteral("pw3")},
                                           {QStringLiteral("twoFactor"), QStringLiteral("sms")},
                                           {QStringLiteral("phone"), QStringLiteral("+1 ***-***-42")},
                                           {QStringLiteral("email"), QStringLiteral("m***@example.test")},
                                           {QStringLiteral("otp"), QStringLiteral("777777")}})}},
            &error))
            << qPrintable(error);
        // The accounts' storage web server, where a new account's
        // encryption is configured, is this service.
        env.writeSettings({{QStringLiteral("ScriptHostAddresses"),
                            QJsonObject{{QStringLiteral("storage.kavora.test"), QStringLiteral("127.0.0.1:%1").arg(env.servicePort())}}}});
        // Comes last, so the controller starts with the service running and the settings written.
        makeController();
    }

    void makeController()
    {
        // Destroys the old controller before the new one is built. Assigning directly would
        // construct the new one first, and for a moment both would work on the same files.
        controller.reset();
        controller = std::make_unique<LoginViewController>(&handOver);
        // The view comes from the controller, so control pointers fetched before a makeController
        // must be looked up again afterwards.
        view = controller->view();
        view->resize(900, 600);
    }

    // Types into the form and presses "Sign in"; waits for the outcome.
    void signIn(const QString &user, const QString &password)
    {
        // The count may already be above zero from an earlier sign-in in the same test, so success
        // means an increase, not a fixed number.
        const int before = handOver.handOvers;
        int failed = 0;
        int codes = 0;
        // Ends the three connections when this function returns; their lambdas refer to local
        // counters that are gone by then.
        QObject scope;
        QObject::connect(controller.get(), &LoginViewController::loginFailedWithText, &scope, [&] { ++failed; });
        // The code form and the list of accounts are neither failure nor hand-over, but both end
        // the wait, since the form then needs the user again.
        QObject::connect(controller.get(), &LoginViewController::twoFactorViewShown, &scope, [&] { ++codes; });
        QObject::connect(controller.get(), &LoginViewController::associatedAccountsListed, &scope, [&] { ++codes; });
        child<QLineEdit>(view, "mUsernameField")->setText(user);
        child<QLineEdit>(view, "mPasswordField")->setText(password);
        // A click on a disabled button does nothing, so signing in while the button is locked
        // would run into the timeout below.
        child<QPushButton>(view, "mLoginButton")->click();
        // The prompts for an encryption key are not among these outcomes, so tests that expect one
        // press the button themselves. A timeout leaves this helper only; the calling test
        // continues with its own checks.
        ASSERT_TRUE(spinUntil([&] { return failed > 0 || codes > 0 || handOver.handOvers > before; }, 20000));
    }

    // Looks the label up on each call, so it also reads the right form after makeController.
    QString errorText() { return child<QLabel>(view, "mErrorLabel")->text(); }

    // The order matters at the end of a test: the controller is destroyed first, while the
    // delegate it calls and the environment it uses still exist.
    AppTestEnvironment env;
    HandOver handOver;
    std::unique_ptr<LoginViewController> controller;
    QWidget *view = nullptr;
};

TEST_F(LoginViewControllerTest, RightPasswordHandsTheAccountOverWithTheSecretScrambled)
{
    EXPECT_TRUE(saveScreenshot(view, QStringLiteral("sign-in-form")));
    // The surrounding spaces and the line break must go before the name is used; the field and the
    // details afterwards hold just "alice".
    signIn(QStringLiteral("  alice\n"), QStringLiteral("pw1"));
    ASSERT_EQ(handOver.handOvers, 1) << qPrintable(errorText());
    EXPECT_EQ(child<QLineEdit>(view, "mUsernameField")->text(), QStringLiteral("alice"));
    const QVariantMap &details = handOver.userDetails;
    EXPECT_EQ(details.value(QStringLiteral("KavoraUsername")).toString(), QStringLiteral("alice"));
    EXPECT_EQ(details.value(QStringLiteral("serverName")).toString(), QStringLiteral("storage.kavora.test"));
    EXPECT_TRUE(details.value(QStringLiteral("isStova")).toBool());
    // The box was not touched, so remembering the account is what an unchanged form asks for.
    EXPECT_EQ(details.value(QStringLiteral("RememberDetails")).toInt(), 1);
    EXPECT_EQ(details.value(QStringLiteral("EncType")).toString(), QStringLiteral("DEFAULT"));
    const QString stored = details.value(QStringLiteral("Password")).toString();
    EXPECT_NE(stored, QStringLiteral("pw1"));
    // The stored form differs from the typed password but can be turned back into it, which the
    // automatic sign-in at the next start relies on.
    EXPECT_EQ(KVStringExtensions::decryptedString(stored), QStringLiteral("pw1"));
    EXPECT_EQ(handOver.accountDetails.value(QStringLiteral("IsStova")).toBool(), true);
    // A successful sign-in leaves the count of refusals at zero.
    EXPECT_EQ(controller->mPasswordMismatchCount(), 0u);
}

TEST_F(LoginViewControllerTest, FailuresShowTheirTexts)
{
    signIn(QStringLiteral("alice"), QStringLiteral("nope"));
    EXPECT_EQ(errorText(), QStringLiteral("Invalid username or password"));
    // The button must come back after a refusal, or the next signIn in this test could not press
    // it.
    EXPECT_TRUE(child<QPushButton>(view, "mLoginButton")->isEnabled());
    // The password is right here; the sign-in is refused for the account's status, and the text
    // has to give that reason.
    signIn(QStringLiteral("bob"), QStringLiteral("pw2"));
    EXPECT_TRUE(errorText().contains(QLatin1String("Reason: Account has expired.")));
    EXPECT_FALSE(errorText().contains(QLatin1String("re-activate")));
    EXPECT_EQ(handOver.handOvers, 0);
    EXPECT_EQ(handOver.failures, 2);
    // Both refusals count, the expired account as well as the wrong password.
    EXPECT_EQ(controller->mPasswordMismatchCount(), 2u);
}

// A refused password may mean a mistyped name: a returning user's name stays
// open to a correction, the refused password is gone and the keyboard waits
// for the next one.
TEST_F(LoginViewControllerTest, ARefusedPasswordLeavesTheNameOpenAndAsksForTheNextPassword)
{
    // This file in alice's own folder makes her a returning user; without it the sign-in would
    // count as a first one and the test would check another case.
    const QString details = KVAppUser::homePath(QStringLiteral("LoginDetailsFilePath"), {QStringLiteral("alice")});
    QDir().mkpath(QFileInfo(details).absolutePath());
    ASSERT_TRUE(PropertyList::writeFile(details, QVariantMap{{QStringLiteral("KavoraUsername"), QStringLiteral("alice")}}));
    // The focus checks need an active window, since QApplication::focusWidget is null without one.
    ASSERT_TRUE(showActive(view));
    signIn(QStringLiteral("alice"), QStringLiteral("typo"));
    // Confirms that the prepared file had its effect before the returning user's form is judged.
    ASSERT_FALSE(controller->isFirstTimeLogin()) << "a returning user";
    EXPECT_EQ(errorText(), QStringLiteral("Invalid username or password"));
    QLineEdit *name = child<QLineEdit>(view, "mUsernameField");
    QLineEdit *password = child<QLineEdit>(view, "mPasswordField");
    EXPECT_TRUE(name->isEnabled() && !name->isReadOnly()) << "the name may be what is wrong";
    EXPECT_EQ(name->text(), QStringLiteral("alice"));
    EXPECT_TRUE(password->text().isEmpty()) << "the refused password is not kept";
    EXPECT_EQ(QApplication::focusWidget(), password);
    // No field is passed here or to pressKey, so the sign-in that follows succeeds only if the
    // keys reach the password field by themselves.
    typeText(QStringLiteral("pw1"));
    const int before = handOver.handOvers;
    pressKey(Qt::Key_Return);
    EXPECT_TRUE(spinUntil([&] { return handOver.handOvers > before; }, 20000)) << qPrintable(errorText());
}

// Return in the name field: with the name there, what the form said was
// missing goes and the keyboard moves on to the password; with no name, the
// form says what to type.
TEST_F(LoginViewControllerTest, ReturnInTheNameFieldMovesOnAndClearsTheMissingNameMessage)
{
    ASSERT_TRUE(showActive(view));
    QLineEdit *name = child<QLineEdit>(view, "mUsernameField");
    QLineEdit *password = child<QLineEdit>(view, "mPasswordField");
    int failed = 0;
    QObject::connect(controller.get(), &LoginViewController::loginFailedWithText, [&] { ++failed; });
    // Pressing "Sign in" on the empty form produces the message that Return has to clear later.
    child<QPushButton>(view, "mLoginButton")->click();
    ASSERT_TRUE(spinUntil([&] { return failed > 0; }, 5000));
    ASSERT_TRUE(errorText().contains(QLatin1String("Enter your Kavora username"))) << qPrintable(errorText());
    name->setFocus();
    typeText(QStringLiteral("alice"), name);
    // The password is still empty, so Return here must move on without trying to sign in.
    pressKey(Qt::Key_Return, name);
    EXPECT_TRUE(errorText().isEmpty()) << qPrintable(errorText());
    EXPECT_EQ(QApplication::focusWidget(), password);

    // Clearing the field by hand leaves the form without a message, so the text checked next must
    // come from this second Return.
    name->clear();
    pressKey(Qt::Key_Return, name);
    EXPECT_TRUE(errorText().contains(QLatin1String("Enter your Kavora username"))) << qPrintable(errorText());
    // Neither press of Return nor the empty form led to a sign-in.
    EXPECT_EQ(handOver.handOvers, 0);
}

TEST_F(LoginViewControllerTest, EmailAddressSignsInItsOneAccountAndNamesSeveral)
{
    signIn(QStringLiteral("alice@example.test"), QStringLiteral("pw1"));
    // signIn also returns when a list of accounts arrives, so the hand-over itself is awaited
    // here.
    ASSERT_TRUE(spinUntil([&] { return handOver.handOvers == 1; }, 20000)) << qPrintable(errorText());
    // The details carry the account's name, not the address that was typed.
    EXPECT_EQ(handOver.userDetails.value(QStringLiteral("KavoraUsername")).toString(), QStringLiteral("alice"));

    makeController();
    signIn(QStringLiteral("shared@example.test"), QStringLiteral("pw7"));
    auto *list = child<QComboBox>(view, "mEmailListBox");
    QStringList listed;
    for (int row = 0; row < list->count(); ++row)
        listed << list->itemText(row);
    // Sorted because the test cares which accounts are listed, not in what order the service names
    // them.
    listed.sort();
    EXPECT_EQ(listed, (QStringList{QStringLiteral("amy"), QStringLiteral("ann")}));
    EXPECT_EQ(errorText(), LoginViewController::kMultipleAccountsText);
    // The address stays in the field while the user chooses.
    EXPECT_EQ(child<QLineEdit>(view, "mUsernameField")->text(), QStringLiteral("shared@example.test"));
    EXPECT_EQ(handOver.handOvers, 1) << "no account is picked for the user";

    // The address's account with the password typed is the one chosen.
    emit list->activated(list->findText(QStringLiteral("ann")));
    ASSERT_TRUE(spinUntil([&] { return handOver.handOvers == 2; }, 20000)) << qPrintable(errorText());
    // "pw7" belongs to ann; amy, under the same address, has another password.
    EXPECT_EQ(handOver.userDetails.value(QStringLiteral("KavoraUsername")).toString(), QStringLiteral("ann"));
}

TEST_F(LoginViewControllerTest, OverLongNameIsRefusedWithoutARequest)
{
    // One character over the limit: 256 against 255.
    signIn(QString(256, QLatin1Char('a')), QStringLiteral("pw1"));
    EXPECT_EQ(errorText(), QStringLiteral("Username field can contain upto 255 characters"));
    // This test has sent nothing before, so an empty log proves that the length is checked before
    // the service is asked.
    EXPECT_TRUE(env.serviceRequests().isEmpty());
    // No such account exists and this sign-in fails too, but the failure now comes from the
    // service, as the one logged request shows.
    signIn(QString(255, QLatin1Char('a')), QStringLiteral("pw1"));
    EXPECT_EQ(env.serviceRequests().size(), 1) << "255 characters pass the check";
}

TEST_F(LoginViewControllerTest, EleventhFailureLocksTheNameAlsoAfterARestart)
{
    // Ten refusals still show the ordinary text; the limit must not strike early.
    for (int attempt = 1; attempt <= 10; ++attempt) {
        signIn(QStringLiteral("alice"), QStringLiteral("wrong"));
        ASSERT_EQ(errorText(), QStringLiteral("Invalid username or password")) << attempt;
    }
    // The eleventh wrong password gets the lock's text in place of the usual one.
    signIn(QStringLiteral("alice"), QStringLiteral("wrong"));
    EXPECT_EQ(errorText(), LoginViewController::kTooManyAttempts);
    // The lock is kept in a file as the name with the time it was set, which is how it outlives
    // the controller.
    const QVariantMap locks = PropertyList::readFile(env.home() + QStringLiteral("/.local/share/kavora/LoginTime.plist")).toMap();
    ASSERT_TRUE(locks.contains(QStringLiteral("alice")));
    // The stored time must be recent; the minute of tolerance allows for a slow run.
    EXPECT_LE(locks.value(QStringLiteral("alice")).toDateTime().secsTo(QDateTime::currentDateTime()), 60);

    // The new controller starts without the old one's count, so the refusal that follows can come
    // only from the file.
    makeController();
    // The right password is used next, and an unchanged number of requests shows that the lock is
    // applied before anything is sent.
    const int requests = int(env.serviceRequests().size());
    signIn(QStringLiteral("alice"), QStringLiteral("pw1"));
    EXPECT_EQ(errorText(), LoginViewController::kTooManyAttempts);
    EXPECT_EQ(env.serviceRequests().size(), requests) << "a locked name sends nothing";
    EXPECT_EQ(handOver.handOvers, 0);

    // After 600 seconds the first attempt removes the entry and goes on.
    PropertyList::writeFile(env.home() + QStringLiteral("/.local/share/kavora/LoginTime.plist"),
                            QVariantMap{{QStringLiteral("alice"), QDateTime::currentDateTime().addSecs(-601)}});
    // The entry is now 601 seconds old, one past the limit. The controller is the one that refused
    // alice a moment ago, so it must read the file again at each attempt.
    signIn(QStringLiteral("alice"), QStringLiteral("pw1"));
    EXPECT_EQ(handOver.handOvers, 1);
    // The expired entry must be gone from the file too, not merely ignored.
    EXPECT_FALSE(PropertyList::readFile(env.home() + QStringLiteral("/.local/share/kavora/LoginTime.plist"))
                     .toMap()
                     .contains(QStringLiteral("alice")));
}

// The wrong code is answered by the service, the verdict appears, and after its interval the label
// empties itself while the code form stays open.
TEST_F(LoginViewControllerTest, TheTwoStepFormsVerdictOnACodeGoesAWhileAfterItWasGiven)
{
    signIn(QStringLiteral("dave"), QStringLiteral("pw4"));
    // The view is a stack of pages, and the name of the current page tells which form the user
    // sees.
    auto *container = static_cast<QStackedWidget *>(view);
    ASSERT_EQ(container->currentWidget()->objectName(), QStringLiteral("mTwoFactorAuthView"));
    auto *error = child<KVVerificationCodeAnimatedTextfield>(view, "mTwoFactorErrorLabel");
    ASSERT_NE(error, nullptr);
    // A verdict on a code stays 7 s, not the 15 s of other messages.
    EXPECT_EQ(error->displayInterval(), 7000);
    // Shortened after the default was checked, so the test waits one second instead of seven.
    error->setDisplayInterval(1000);
    child<QLineEdit>(view, "mVerificationCodeField")->setText(QStringLiteral("000000"));
    child<QPushButton>(view, "mVerifyButton")->click();
    ASSERT_TRUE(spinUntil([&] { return error->text() == QLatin1String("Invalid verification code"); }, 20000)) << qPrintable(error->text());
    // The label is still counting down here; the empty text awaited next is the end of that
    // interval.
    EXPECT_TRUE(error->isWaiting());
    ASSERT_TRUE(spinUntil([&] { return error->text().isEmpty(); }, 20000));
    EXPECT_EQ(container->currentWidget()->objectName(), QStringLiteral("mTwoFactorAuthView")) << "only the verdict goes, not the form";
}

TEST_F(LoginViewControllerTest, TwoStepCodeFormAcceptsTheRightCodeAndLocksAfterTooManyWrongOnes)
{
    // Set before the first wrong code, so the lock that follows ends after 300 ms and the test
    // need not sit through the real one.
    controller->setExceedLockMilliseconds(300);
    signIn(QStringLiteral("dave"), QStringLiteral("pw4"));
    auto *container = static_cast<QStackedWidget *>(view);
    ASSERT_EQ(container->currentWidget()->objectName(), QStringLiteral("mTwoFactorAuthView"));
    // The form shows the masked address as the service gives it.
    EXPECT_EQ(child<QLabel>(view, "mTwoFactorSubTitle")->text(), QStringLiteral("d***@example.test"));
    EXPECT_TRUE(saveScreenshot(view, QStringLiteral("two-step-form")));

    auto *code = child<QLineEdit>(view, "mVerificationCodeField");
    auto *verify = child<QPushButton>(view, "mVerifyButton");
    auto *error = child<QLabel>(view, "mTwoFactorErrorLabel");
    // Two wrong codes leave the form usable; the third, below, brings the lock.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        code->setText(QStringLiteral("000000"));
        verify->click();
        // The button is disabled within the click itself, before any answer can arrive.
        EXPECT_FALSE(verify->isEnabled()) << "no second press while a code is checked";
        // The button's return marks the answer. The text could not, because on the second round it
        // still reads the same as after the first.
        ASSERT_TRUE(spinUntil([&] { return verify->isEnabled(); }, 20000));
        EXPECT_EQ(error->text(), QStringLiteral("Invalid verification code"));
    }
    code->setText(QStringLiteral("000000"));
    verify->click();
    ASSERT_TRUE(spinUntil([&] { return error->text().contains(QLatin1String("exceeded")); }, 20000));
    EXPECT_TRUE(error->text().contains(QLatin1String("exceeded the number of attempts")));
    // The lock names who can help, at the application's support address.
    EXPECT_TRUE(error->text().contains(QStringLiteral("<a href=\"mailto:%1\" style=\"color: blue;\">Contact support </a>for further assistance.")
                                           .arg(TRLocalizedString(QStringLiteral("SupportMailAddress")))))
        << qPrintable(error->text());
    // Without this the contact link would be drawn but a click on it would open nothing.
    EXPECT_TRUE(error->openExternalLinks());
    EXPECT_TRUE(saveScreenshot(view, QStringLiteral("two-step-attempts-exceeded")));
    EXPECT_FALSE(verify->isEnabled()) << "locked after too many wrong codes";
    // Nobody presses anything here; the 300 ms set at the start simply run out, with 5 seconds
    // allowed for it.
    ASSERT_TRUE(spinUntil([&] { return verify->isEnabled(); }, 5000)) << "the lock ends by itself";
    EXPECT_EQ(handOver.handOvers, 0);
}

TEST_F(LoginViewControllerTest, RightCodeSignsIn)
{
    // This returns once the code form is shown; nothing has been handed over yet.
    signIn(QStringLiteral("dave"), QStringLiteral("pw4"));
    child<QLineEdit>(view, "mVerificationCodeField")->setText(QStringLiteral("424242"));
    child<QPushButton>(view, "mVerifyButton")->click();
    // The hand-over follows the accepted code, so the account's details are held back until both
    // steps are passed.
    ASSERT_TRUE(spinUntil([&] { return handOver.handOvers == 1; }, 20000));
    EXPECT_EQ(handOver.userDetails.value(QStringLiteral("KavoraUsername")).toString(), QStringLiteral("dave"));
}

// The code form counts its five minutes down; the trust box is ticked only
// after its warning is answered with Continue, and a code accepted with it
// ticked lets the next sign-in on this computer go without a code. A code
// left to expire can no longer be typed, only sent again.
TEST_F(LoginViewControllerTest, ATrustedComputerSignsInWithoutACodeNextTimeAndAnExpiredCodeIsSentAgain)
{
    // Minutes and seconds are each padded to two digits: 300 seconds become 05:00, and 59 become
    // 00:59.
    EXPECT_EQ(LoginViewController::countdownText(300), QStringLiteral("Your verification code will expire in 05:00 minutes"));
    EXPECT_EQ(LoginViewController::countdownText(59), QStringLiteral("Your verification code will expire in 00:59 minutes"));
    // Set before the sign-in because the countdown starts with the code form; two seconds let the
    // test see the code expire.
    controller->setCodeLifetimeSeconds(2);
    signIn(QStringLiteral("dave"), QStringLiteral("pw4"));
    auto *code = child<QLineEdit>(view, "mVerificationCodeField");
    auto *verify = child<QPushButton>(view, "mVerifyButton");
    auto *trust = child<QCheckBox>(view, "trustThisDeivceCheckbox");
    auto *timer = child<QLabel>(view, "timerTextLabel");
    EXPECT_EQ(timer->text(), QStringLiteral("Your verification code will expire in 00:02 minutes"));
    // Expiry turns the button off, which is the sign the test waits for; the field, the trust box
    // and the text must have followed by then.
    ASSERT_TRUE(spinUntil([&] { return !verify->isEnabled(); }, 10000)) << qPrintable(timer->text());
    EXPECT_FALSE(code->isEnabled());
    EXPECT_TRUE(trust->isHidden());
    EXPECT_EQ(timer->text(), QStringLiteral("Your verification code has expired! Resend Now!"));
    EXPECT_TRUE(saveScreenshot(view, QStringLiteral("two-step-expired")));

    // Raised before the code is sent again, or the new one would also expire after two seconds, in
    // the middle of the steps below.
    controller->setCodeLifetimeSeconds(300);
    child<QPushButton>(view, "mResendCodeButton")->click();
    ASSERT_TRUE(spinUntil([&] { return verify->isEnabled(); }, 20000));
    EXPECT_TRUE(code->isEnabled());
    EXPECT_FALSE(trust->isHidden());
    // Only digits, six at most.
    for (const QChar typed : QStringLiteral("12a3456789")) {
        // Sent as single key presses because a user's typing is what gets filtered. Of
        // "12a3456789" the letter is dropped, 1 to 6 fill the field, and 7, 8 and 9 no longer fit.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(typed));
        QCoreApplication::sendEvent(code, &press);
    }
    EXPECT_EQ(code->text(), QStringLiteral("123456"));

    // The warning answered with Cancel leaves the box clear; Continue ticks it.
    const auto answerTrustQuestion = [&](bool proceed) {
        bool asked = false;
        QTimer answer;
        // The click on the box returns only after its question is answered, so the answer has to
        // come from a timer that fires while the question is open.
        QObject::connect(&answer, &QTimer::timeout, [&] {
            AlertPaneWindowController *panel = AlertPaneWindowController::mostRecentPanel();
            // Until the right question is on screen the timer simply tries again 20 ms later, so
            // another or a hidden panel is not answered by mistake.
            if (!panel || !panel->isVisible() || panel->objectName() != QLatin1String("trustThisDeviceQuestion"))
                return;
            asked = true;
            if (proceed)
                saveScreenshot(panel, QStringLiteral("two-step-trust-question"));
            // Stopped before the button is pressed, so a further tick cannot press it a second
            // time.
            answer.stop();
            (proceed ? panel->mOkButton() : panel->mCancelButton())->click();
        });
        // Must run before the click below, which does not return while the question is open.
        answer.start(20);
        trust->click();
        // Tells whether the question appeared at all; a box ticked without its warning gives
        // false.
        return asked;
    };
    EXPECT_TRUE(answerTrustQuestion(false));
    EXPECT_FALSE(trust->isChecked());
    EXPECT_TRUE(answerTrustQuestion(true));
    EXPECT_TRUE(trust->isChecked());
    EXPECT_TRUE(saveScreenshot(view, QStringLiteral("two-step-trusted")));
    // Replaces the six digits typed above with the code the service expects.
    code->setText(QStringLiteral("424242"));
    verify->click();
    ASSERT_TRUE(spinUntil([&] { return handOver.handOvers == 1; }, 20000));

    // The new controller keeps nothing in memory from the first sign-in, so the trust must have
    // been stored outside it.
    makeController();
    signIn(QStringLiteral("dave"), QStringLiteral("pw4"));
    // signIn would also return at a code form; the count of 2 shows that this time it was the
    // hand-over.
    EXPECT_EQ(handOver.handOvers, 2) << "no code asked on a trusted computer";
    EXPECT_NE(static_cast<QStackedWidget *>(view)->currentWidget()->objectName(), QStringLiteral("mTwoFactorAuthView"));
}

// A code sent to the mobile number can be sent to the e-mail address
// instead: the form then names the address, the switch goes, and the
// e-mailed code signs in.
TEST_F(LoginViewControllerTest, AMobileCodeCanComeByEMailInstead)
{
    signIn(QStringLiteral("mia"), QStringLiteral("pw3"));
    auto *subTitle = child<QLabel>(view, "mTwoFactorSubTitle");
    auto *byEmail = child<QPushButton>(view, "receiveCodeByEmail");
    EXPECT_EQ(subTitle->text(), QStringLiteral("+1 ***-***-42"));
    // Checked before the click, so that the switch hidden afterwards is a change and not its
    // starting state.
    ASSERT_FALSE(byEmail->isHidden());
    EXPECT_TRUE(saveScreenshot(view, QStringLiteral("two-step-mobile")));
    byEmail->click();
    // The switch disappears when the service has answered, so the new address can be read without
    // another wait.
    ASSERT_TRUE(spinUntil([&] { return byEmail->isHidden(); }, 20000));
    EXPECT_EQ(subTitle->text(), QStringLiteral("m***@example.test"));
    child<QLineEdit>(view, "mVerificationCodeField")->setText(QStringLiteral("777777"));
    child<QPushButton>(view, "mVerifyButton")->click();
    ASSERT_TRUE(spinUntil([&] { return handOver.handOvers == 1; }, 20000)) << qPrintable(child<QLabel>(view, "mTwoFactorErrorLabel")->text());

    // An account whose code comes by e-mail has no such switch.
    makeController();
    // Dave reaches the same code form, which makes the hidden switch a matter of how his code is
    // sent.
    signIn(QStringLiteral("dave"), QStringLiteral("pw4"));
    EXPECT_TRUE(child<QPushButton>(view, "receiveCodeByEmail")->isHidden());
}

// An account whose administrator enforces two-step verification, not yet
// set up, is sent to the web to set it up: the text links the web sign-in
// and the help page.
TEST_F(LoginViewControllerTest, AnEnforcedTwoStepSetUpLinksTheWebSignInAndTheHelp)
{
    // No code form opens for erin; the sign-in ends as a failure, with its text in the sign-in
    // form.
    signIn(QStringLiteral("erin"), QStringLiteral("pw5"));
    EXPECT_EQ(handOver.handOvers, 0);
    auto *error = child<QLabel>(view, "mErrorLabel");
    // The count catches a third link and also a missing one; the two checks after it say which
    // links they are.
    EXPECT_EQ(error->text().count(QLatin1String("<a href=")), 2) << qPrintable(error->text());
    EXPECT_TRUE(error->text().contains(QLatin1String("/kavora/login/loginForm\" style=\"color: blue;\">Sign in</a>"))) << qPrintable(error->text());
    EXPECT_TRUE(error->text().contains(QLatin1String("/help/Linux/two_step_verification\" style=\"color: blue;\">Learn more</a>"))) << qPrintable(error->text());
    EXPECT_TRUE(error->openExternalLinks());
    EXPECT_TRUE(saveScreenshot(view, QStringLiteral("two-step-admin-enforced")));
}

// A service that cannot be reached: the form says so and why, and the
// text's "click here" is a link that opens the proxy settings.
TEST_F(LoginViewControllerTest, AnUnreachableServiceIsSaidSoAndItsClickHereOpensTheProxySettings)
{
    // Nothing listens on this port, so the connection is refused at once and the test need not
    // wait for a timeout.
    const quint16 closed = closedLoopbackPort();
    ASSERT_NE(closed, 0);
    // The controller exists already, so the address has to be read from the settings at the
    // sign-in, not when the controller is built.
    env.writeSettings({{QStringLiteral("AccountServiceURL"), QStringLiteral("https://127.0.0.1:%1").arg(closed)}});
    signIn(QStringLiteral("alice"), QStringLiteral("pw1"));
    const QString text = errorText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Kavora cannot reach its account service: 127.0.0.1:%1 refused the connection.").arg(closed)))
        << qPrintable(text);
    // The password was never judged, so the text must not blame it.
    EXPECT_FALSE(text.contains(QLatin1String("incorrect"))) << qPrintable(text);
    EXPECT_EQ(text.count(QLatin1String("<a href=")), 1) << qPrintable(text);
    // Takes what stands between the first href quote and the next one: from <a href="abc"
    // style=...> it keeps abc.
    const QString link = text.section(QLatin1String("<a href=\""), 1).section(QLatin1Char('"'), 0, 0);
    EXPECT_TRUE(text.contains(QStringLiteral("<a href=\"%1\" style=\"color: blue;\">click here</a>").arg(link))) << qPrintable(text);
    int proxySettings = 0;
    // Counts presses of the form's own button, which is where the link must lead.
    QObject::connect(child<QPushButton>(view, "mProxySettingsButton"), &QPushButton::clicked, [&] { ++proxySettings; });
    // The label opens its links through the desktop's services.
    EXPECT_TRUE(child<QLabel>(view, "mErrorLabel")->openExternalLinks());
    // Takes the same way as a click on the label's link. The count is read right after it, so the
    // button must be pressed before openUrl returns.
    EXPECT_TRUE(QDesktopServices::openUrl(QUrl(link)));
    EXPECT_EQ(proxySettings, 1);
    EXPECT_TRUE(saveScreenshot(view, QStringLiteral("sign-in-service-unreachable")));
}

TEST_F(LoginViewControllerTest, RememberedAccountSignsInAtStartAndAnUnrememberedOneIsPrefilled)
{
    const QString last = env.home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist");
    QDir().mkpath(QFileInfo(last).absolutePath());
    // The password is stored scrambled, in the form the start has to turn back before it can sign
    // in.
    PropertyList::writeFile(last, QVariantMap{{QStringLiteral("KavoraUsername"), QStringLiteral("alice")},
                                              {QStringLiteral("KavoraPassword"), KVStringExtensions::encryptedString(QStringLiteral("pw1"))},
                                              {QStringLiteral("RememberDetails"), 1}});
    // Nothing was typed; name and password come from the file alone.
    controller->autoLogin();
    ASSERT_TRUE(spinUntil([&] { return handOver.handOvers == 1; }, 20000)) << qPrintable(errorText());
    EXPECT_TRUE(controller->isAutoLogin());

    // The same name and password as before with only the flag turned to 0, so any difference in
    // behaviour comes from that flag.
    PropertyList::writeFile(last, QVariantMap{{QStringLiteral("KavoraUsername"), QStringLiteral("alice")},
                                              {QStringLiteral("KavoraPassword"), KVStringExtensions::encryptedString(QStringLiteral("pw1"))},
                                              {QStringLiteral("RememberDetails"), 0}});
    makeController();
    controller->autoLogin();
    EXPECT_EQ(child<QLineEdit>(view, "mUsernameField")->text(), QStringLiteral("alice"));
    // The name is fixed for the account last used, and the button for a different user is the way
    // out of it.
    EXPECT_FALSE(child<QLineEdit>(view, "mUsernameField")->isEnabled());
    EXPECT_TRUE(child<QLineEdit>(view, "mPasswordField")->text().isEmpty());
    EXPECT_FALSE(child<QPushButton>(view, "mDiffUserLoginButton")->isHidden());
    // The start also leaves a mark in alice's own folder that she is not connected.
    EXPECT_EQ(KVStringExtensions::loadStringFromFile(env.home() + QStringLiteral("/.local/share/kavora/alice/Disconnect.txt")),
              QStringLiteral("1"));
    // Still the hand-over from the first half; the unremembered start made none, although the file
    // held a valid password.
    EXPECT_EQ(handOver.handOvers, 1);
}

// What the start does with the remembered details, case by case: a Google
// sign-in signs in even unremembered, a remembered file without name and
// password is a first start, and a computer replaced on the account signs
// out with the reason its status file gives.
TEST_F(LoginViewControllerTest, TheStartFollowsTheRememberedDetails)
{
    const QString last = env.home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist");
    // The status lies outside the user's home, under the environment's own root.
    const QString adoption = env.root.filePath(QStringLiteral("var/lib/kavora/alice/MachineAdoptStatus.plist"));
    const QString scrambled = KVStringExtensions::encryptedString(QStringLiteral("pw1"));
    const QString replaced = QStringLiteral("You have been logged out as this computer has been replaced by another computer.");
    const QString deleted = QStringLiteral("You have been logged out as this computer has been deleted or replaced by another computer.");
    // The google row keeps RememberDetails at 0 and still signs in. The last two rows would sign
    // in by their details alone, so their refusal comes from the status file: one says the
    // computer was replaced, the other cannot be read and gets the broader text.
    const struct
    {
        const char *name;
        QVariantMap details;
        // Raw bytes rather than a map, so that a row can also hold a file that is no property
        // list.
        QByteArray adoptionStatus; // none when empty
        bool signsIn;
        bool firstTime;
        QString failure;
    } cases[] = {
        {"google, not remembered",
         {{"KavoraUsername", "alice"}, {"KavoraPassword", scrambled}, {"RememberDetails", 0}, {"LoginTypeGoogle", true}},
         {}, true, false, {}},
        {"remembered without name or password", {{"RememberDetails", 1}}, {}, false, true, {}},
        {"computer replaced",
         {{"KavoraUsername", "alice"}, {"KavoraPassword", scrambled}, {"RememberDetails", 1}},
         PropertyList::toXml(QVariantMap{{"IsMachineAdopted", true}}), false, false, replaced},
        {"unreadable adoption status",
         {{"KavoraUsername", "alice"}, {"KavoraPassword", scrambled}, {"RememberDetails", 1}},
         "not a list", false, false, deleted},
    };
    for (const auto &c : cases) {
        QDir().mkpath(QFileInfo(last).absolutePath());
        PropertyList::writeFile(last, c.details);
        // Clears what an earlier row may have left. When no file is there this just returns false,
        // which is fine.
        QFile::remove(adoption);
        if (!c.adoptionStatus.isEmpty()) {
            QDir().mkpath(QFileInfo(adoption).absolutePath());
            QFile file(adoption);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.adoptionStatus);
        }
        // Set back for each row, so the count below is 0 or 1 for this row alone.
        handOver.handOvers = 0;
        makeController();
        QString failure;
        // Connected before the start is tried, since rows that fail report it before autoLogin
        // returns and nothing waits for them afterwards.
        QObject::connect(controller.get(), &LoginViewController::loginFailedWithText, [&](const QString &text) { failure = text; });
        controller->autoLogin();
        // Only a sign-in has to be waited for; the other rows are decided by the files on disk.
        if (c.signsIn)
            EXPECT_TRUE(spinUntil([&] { return handOver.handOvers == 1; }, 20000)) << c.name << qPrintable(errorText());
        EXPECT_EQ(handOver.handOvers, c.signsIn ? 1 : 0) << c.name;
        if (!c.signsIn) // a sign-in decides it from the account's files
            EXPECT_EQ(controller->isFirstTimeLogin(), c.firstTime) << c.name;
        // Rows without a failure text expect an empty string, so an unexpected failure is caught
        // here as well.
        EXPECT_EQ(failure, c.failure) << c.name;
        if (!c.failure.isEmpty()) {
            // Looks for the reason inside the label, which may hold more than the reason itself.
            EXPECT_TRUE(errorText().contains(c.failure)) << c.name;
            EXPECT_EQ(child<QLineEdit>(view, "mUsernameField")->text(), QStringLiteral("alice")) << c.name;
            EXPECT_TRUE(child<QLineEdit>(view, "mPasswordField")->text().isEmpty()) << c.name;
        }
    }
}

// A refused remembered password is forgotten only when the start tried
// it; a password mistyped in the form forgets nothing. "Remember me" is
// passed on only with a name and a password in the form.
TEST_F(LoginViewControllerTest, OnlyARefusedRememberedPasswordIsForgotten)
{
    // The service refuses this password too, but it was typed, so there is nothing stored that
    // should go.
    signIn(QStringLiteral("alice"), QStringLiteral("typo"));
    EXPECT_EQ(errorText(), QStringLiteral("Invalid username or password"));
    EXPECT_TRUE(handOver.forgotten.isEmpty());

    const QString last = env.home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist");
    QDir().mkpath(QFileInfo(last).absolutePath());
    // Alice's password is "pw1", so the stored "old" is well formed but is refused by the service.
    PropertyList::writeFile(last, QVariantMap{{QStringLiteral("KavoraUsername"), QStringLiteral("alice")},
                                              {QStringLiteral("KavoraPassword"), KVStringExtensions::encryptedString(QStringLiteral("old"))},
                                              {QStringLiteral("RememberDetails"), 1}});
    makeController();
    int failed = 0;
    QObject::connect(controller.get(), &LoginViewController::loginFailedWithText, [&] { ++failed; });
    controller->autoLogin();
    ASSERT_TRUE(spinUntil([&] { return failed > 0; }, 20000));
    // Exactly one entry: her name is passed on, and passed on once.
    EXPECT_EQ(handOver.forgotten, QStringList{QStringLiteral("alice")});
    // The refused password is gone from the form, which is also what the first click on the box
    // below needs.
    EXPECT_TRUE(child<QLineEdit>(view, "mPasswordField")->text().isEmpty());

    auto *remember = child<QCheckBox>(view, "mRememberMeBtn");
    remember->click(); // no password in the form
    EXPECT_TRUE(handOver.rememberStates.isEmpty());
    child<QLineEdit>(view, "mPasswordField")->setText(QStringLiteral("pw1"));
    remember->click();
    // The expected value is read from the box itself, so the check holds whichever state it
    // started in. The single entry shows that the earlier click was not passed on later.
    EXPECT_EQ(handOver.rememberStates, QList<bool>{remember->isChecked()});
}

TEST_F(LoginViewControllerTest, PrivateKeyAccountAsksForAWellFormedKeyUnlessOneIsStored)
{
    // Pages that are not current are still children of the view, so the prompt can be found before
    // it is shown.
    auto *keyView = child<QWidget>(view, "mNewEncryptionKeyView");
    auto *container = qobject_cast<QStackedWidget *>(view);
    child<QLineEdit>(view, "mUsernameField")->setText(QStringLiteral("kim"));
    child<QLineEdit>(view, "mPasswordField")->setText(QStringLiteral("pw5"));
    // Pressed directly because signIn does not know the key prompt as an outcome and would wait
    // for its full timeout.
    child<QPushButton>(view, "mLoginButton")->click();
    ASSERT_TRUE(spinUntil([&] { return container->currentWidget() == keyView; }, 20000)) << qPrintable(errorText());
    EXPECT_EQ(handOver.handOvers, 0);
    EXPECT_TRUE(saveScreenshot(view, QStringLiteral("private-key-form")));

    auto *keyField = child<QLineEdit>(view, "mPrivateKeyAcceptanceText");
    auto *continueButton = child<QPushButton>(view, "mEncryptionKeyContinueBtn");
    // Each key breaks one rule: three characters where four are needed, 256 where 255 are allowed,
    // then a space, and a tab, which counts as a space.
    const QList<QPair<QString, QString>> refused = {
        {QStringLiteral("abc"), QStringLiteral("Encryption key must contain 4 or more characters")},
        {QString(256, QLatin1Char('k')), QStringLiteral("Encryption key can contain upto 255 characters")},
        {QStringLiteral("my key"), QStringLiteral("Encryption key should not contain any spaces")},
        {QStringLiteral("my\tkey"), QStringLiteral("Encryption key should not contain any spaces")}};
    for (const auto &[key, text] : refused) {
        keyField->setText(key);
        // These rules are checked within the click, so the text can be read without waiting.
        continueButton->click();
        EXPECT_EQ(child<QLabel>(view, "mEncryptionAcceptanceErrorText")->text(), text) << qPrintable(key);
        EXPECT_EQ(container->currentWidget(), keyView);
    }
    EXPECT_EQ(handOver.handOvers, 0);

    // A well-formed key the account's storage web server refuses stays on
    // the form with the reason, and nothing is handed over.
    keyField->setText(QStringLiteral("wrongkey"));
    continueButton->click();
    auto *keyError = child<QLabel>(view, "mEncryptionAcceptanceErrorText");
    ASSERT_TRUE(spinUntil([&] { return keyError->text() == QLatin1String("Enter a valid encryption key"); }, 20000))
        << qPrintable(keyError->text());
    EXPECT_EQ(container->currentWidget(), keyView);
    // The button must be usable again, because the right key is entered in the same form further
    // down.
    EXPECT_TRUE(continueButton->isEnabled());
    EXPECT_EQ(handOver.handOvers, 0);
    EXPECT_TRUE(saveScreenshot(view, QStringLiteral("private-key-refused")));
    const QList<QJsonObject> checks = env.service.requestsTo(QStringLiteral("/stova/validatePvtKey"));
    // One request for five presses so far: the four badly formed keys were stopped in the form.
    ASSERT_EQ(checks.size(), 1);
    // The stand-in's log tells only whether the key posted was the account's.
    EXPECT_EQ(checks.first().value(QStringLiteral("form")).toObject().value(QStringLiteral("pvtkey")).toString(),
              QStringLiteral("<does not match>"));
    EXPECT_EQ(checks.first().value(QStringLiteral("form")).toObject().value(QStringLiteral("uid")).toString(), QStringLiteral("kim"));

    keyField->setText(QStringLiteral("k3yk3y"));
    continueButton->click();
    ASSERT_TRUE(spinUntil([&] { return handOver.handOvers == 1; }, 20000)) << qPrintable(keyError->text());
    // Kept for the second half of the test, where it stands for the key this computer has stored.
    const QString scrambled = handOver.userDetails.value(QStringLiteral("pvtkey")).toString();
    EXPECT_NE(scrambled, QStringLiteral("k3yk3y"));
    EXPECT_EQ(KVStringExtensions::decryptedString(scrambled), QStringLiteral("k3yk3y"));
    EXPECT_EQ(handOver.userDetails.value(QStringLiteral("EncType")).toString(), QStringLiteral("PRIVATE"));
    // The kind of encryption is given in both maps handed over, and the two have to agree.
    EXPECT_EQ(handOver.accountDetails.value(QStringLiteral("EncType")).toString(), QStringLiteral("PRIVATE"));

    // A key this computer remembers signs in without the prompt.
    const QString keyFile = env.home() + QStringLiteral("/.local/share/kavora/kim/EncKey");
    QDir().mkpath(QFileInfo(keyFile).path());
    // Saved scrambled, just as it was handed over, because that is the form the sign-in reads
    // back.
    ASSERT_TRUE(KVStringExtensions::saveToFile(scrambled, keyFile));
    makeController();
    // signIn can be used this time, as no prompt should come; if one did, the helper would time
    // out.
    signIn(QStringLiteral("kim"), QStringLiteral("pw5"));
    ASSERT_EQ(handOver.handOvers, 2) << qPrintable(errorText());
    // The stored key is passed on as it is, without being scrambled a second time.
    EXPECT_EQ(handOver.userDetails.value(QStringLiteral("pvtkey")).toString(), scrambled);
}

TEST_F(LoginViewControllerTest, CancellingTheKeyPromptReturnsToAnEmptyForm)
{
    child<QLineEdit>(view, "mUsernameField")->setText(QStringLiteral("kim"));
    child<QLineEdit>(view, "mPasswordField")->setText(QStringLiteral("pw5"));
    child<QPushButton>(view, "mLoginButton")->click();
    auto *container = qobject_cast<QStackedWidget *>(view);
    ASSERT_TRUE(spinUntil([&] { return container->currentWidget() == child<QWidget>(view, "mNewEncryptionKeyView"); }, 20000));
    // At this point the password has been accepted, so Cancel has to undo a sign-in that is half
    // done.
    child<QPushButton>(view, "mEncryptionKeyCancelBtn")->click();
    EXPECT_EQ(container->currentWidget(), child<QWidget>(view, "mNewLoginView"));
    // Name and password both go, so the next person at the form does not find kim's details in it.
    EXPECT_TRUE(child<QLineEdit>(view, "mUsernameField")->text().isEmpty());
    EXPECT_TRUE(child<QLineEdit>(view, "mPasswordField")->text().isEmpty());
    // Fields and button must be open again, or the emptied form could not be used.
    EXPECT_TRUE(child<QLineEdit>(view, "mUsernameField")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(view, "mLoginButton")->isEnabled());
    EXPECT_EQ(handOver.handOvers, 0);
}

TEST_F(LoginViewControllerTest, NewAccountChoosesAPrivateKeyThatFollowsTheRules)
{
    auto *container = qobject_cast<QStackedWidget *>(view);
    auto *configuration = child<QWidget>(view, "mNewConfigurationView");
    child<QLineEdit>(view, "mUsernameField")->setText(QStringLiteral("neo"));
    child<QLineEdit>(view, "mPasswordField")->setText(QStringLiteral("pw6"));
    child<QPushButton>(view, "mLoginButton")->click();
    ASSERT_TRUE(spinUntil([&] { return container->currentWidget() == configuration; }, 20000)) << qPrintable(errorText());
    EXPECT_TRUE(view->findChild<QRadioButton *>(QStringLiteral("mDefaultKeyCell"))->isChecked());
    // With the default choice the key field stays closed; picking the private key opens it.
    EXPECT_FALSE(child<QLineEdit>(view, "mPrivateKey")->isEnabled());
    // A real click rather than setChecked, so that whatever listens for the user's press is run
    // too.
    view->findChild<QRadioButton *>(QStringLiteral("mPrivateKeyCell"))->click();
    EXPECT_TRUE(child<QLineEdit>(view, "mPrivateKey")->isEnabled());
    EXPECT_TRUE(saveScreenshot(view, QStringLiteral("encryption-set-up-form")));

    // Each pair gets past the rules of the others: "abcde" is confirmed correctly and fails on
    // length alone, and 251 characters miss the limit by one. A new key needs 6 to 250 characters,
    // a narrower range than the 4 to 255 accepted when an existing key is asked for.
    const QList<std::tuple<QString, QString, QString>> refused = {
        {QString(), QString(), QStringLiteral("Enter private encryption key")},
        {QStringLiteral("abcdef"), QString(), QStringLiteral("Confirm the Encryption Key")},
        {QStringLiteral("abcdef"), QStringLiteral("abcdeg"), QStringLiteral("Encryption key and Confirm encryption key must be the same")},
        {QStringLiteral("abcde"), QStringLiteral("abcde"), QStringLiteral("Encryption key must contain 6 or more characters")},
        {QString(251, QLatin1Char('k')), QString(251, QLatin1Char('k')), QStringLiteral("Encryption key can contain upto 250 characters")},
        {QStringLiteral("abc\tdef"), QStringLiteral("abc\tdef"), QStringLiteral("Spaces are not allowed for private encryption key")}};
    for (const auto &[key, confirmation, text] : refused) {
        child<QLineEdit>(view, "mPrivateKey")->setText(key);
        child<QLineEdit>(view, "mConfirmationPrivateKey")->setText(confirmation);
        child<QPushButton>(view, "mConfigButton")->click();
        EXPECT_EQ(child<QLabel>(view, "mEncryptionConfigurationErrorText")->text(), text);
        // A refusal must leave the button usable, since the next round presses it again.
        EXPECT_TRUE(child<QPushButton>(view, "mConfigButton")->isEnabled());
    }
    // None of the refused pairs got as far as a hand-over.
    EXPECT_EQ(handOver.handOvers, 0);

    // Nine characters without a space, entered the same both times, so it passes the rules above.
    child<QLineEdit>(view, "mPrivateKey")->setText(QStringLiteral("s3cr3tkey"));
    child<QLineEdit>(view, "mConfirmationPrivateKey")->setText(QStringLiteral("s3cr3tkey"));
    child<QPushButton>(view, "mConfigButton")->click();
    // Unlike the refusals, this goes through the storage web server, so the result has to be
    // waited for.
    ASSERT_TRUE(spinUntil([&] { return handOver.handOvers == 1; }, 20000))
        << qPrintable(child<QLabel>(view, "mEncryptionConfigurationErrorText")->text());
    EXPECT_EQ(KVStringExtensions::decryptedString(handOver.userDetails.value(QStringLiteral("pvtkey")).toString()), QStringLiteral("s3cr3tkey"));
    EXPECT_EQ(handOver.userDetails.value(QStringLiteral("EncType")).toString(), QStringLiteral("PRIVATE"));

    // The service now knows the account as configured with a private key;
    // a computer without the key asks for it, and a second set-up is refused.
    makeController();
    child<QLineEdit>(view, "mUsernameField")->setText(QStringLiteral("neo"));
    child<QLineEdit>(view, "mPasswordField")->setText(QStringLiteral("pw6"));
    child<QPushButton>(view, "mLoginButton")->click();
    // makeController destroyed the view the old pointer referred to, so the stack is taken from
    // the new one.
    container = qobject_cast<QStackedWidget *>(view);
    ASSERT_TRUE(spinUntil([&] { return container->currentWidget() == child<QWidget>(view, "mNewEncryptionKeyView"); }, 20000));
    QString failure;
    QObject::connect(controller.get(), &LoginViewController::loginFailedWithText, [&](const QString &text) { failure = text; });
    // The form now offers the key prompt and no longer the set-up, so the second set-up is asked
    // of the validator directly.
    controller->validator()->configureAccountOnServer(controller->storageWebServer(), QStringLiteral("Default"), QString());
    ASSERT_TRUE(spinUntil([&] { return !failure.isEmpty(); }, 20000));
    // The refusal reaches the user by the same signal as a failed sign-in.
    EXPECT_EQ(failure, QStringLiteral("Your account is already configured."));
}

// Max is not configured yet, like neo, but his details carry the flag that rules out the default
// key.
TEST_F(LoginViewControllerTest, SubAccountThatMustUseAPrivateKeyHasNoDefaultChoice)
{
    auto *container = qobject_cast<QStackedWidget *>(view);
    child<QLineEdit>(view, "mUsernameField")->setText(QStringLiteral("max"));
    child<QLineEdit>(view, "mPasswordField")->setText(QStringLiteral("pw9"));
    child<QPushButton>(view, "mLoginButton")->click();
    ASSERT_TRUE(spinUntil([&] { return container->currentWidget() == child<QWidget>(view, "mNewConfigurationView"); }, 20000));
    auto *defaultCell = view->findChild<QRadioButton *>(QStringLiteral("mDefaultKeyCell"));
    EXPECT_FALSE(defaultCell->isEnabled());
    // With the default closed the private key must already be chosen, or the form would start with
    // no usable choice.
    EXPECT_TRUE(view->findChild<QRadioButton *>(QStringLiteral("mPrivateKeyCell"))->isChecked());
    // Too short and without a confirmation, so the set-up is refused and the form has to restore
    // its controls.
    child<QLineEdit>(view, "mPrivateKey")->setText(QStringLiteral("abc"));
    child<QPushButton>(view, "mConfigButton")->click();
    EXPECT_FALSE(defaultCell->isEnabled()) << "a refused key does not bring the default choice back";
    EXPECT_TRUE(child<QPushButton>(view, "mConfigButton")->isEnabled());
}

} // namespace

// A wait for the browser she gives up on (a tab closed, a page that
// failed) ends at her Cancel: the listener closes, the form is hers again,
// and it counts as no failed sign-in. The social road waits no longer than
// the other browser road.
TEST_F(LoginViewControllerTest, TheSocialWaitEndsAtHerCancel)
{
    // Checked while compiling: the longest wait of the other road is its poll interval times its
    // number of polls, and the listener's wait may not exceed that.
    static_assert(KVLoopbackRedirect::kWaitMilliseconds <= KVBrowserSignIn::kPollMilliseconds * KVBrowserSignIn::kMaximumPolls);
    QList<QUrl> opened;
    // Takes the place of opening a browser: the page is noted, and true reports it as opened, so
    // the wait begins without anything appearing on screen.
    controller->socialSignIn()->setOpenURL([&](const QUrl &page) {
        opened << page;
        return true;
    });
    auto *cancel = child<QPushButton>(view, "mBrowserRoadCancelButton");
    // Cancel has nothing to end before a wait begins, so it starts out hidden.
    EXPECT_TRUE(cancel->isHidden());
    child<QPushButton>(view, "socialSignInButton")->click();
    // The page is handed over within the click, so the wait has already begun when the next checks
    // run.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(controller->socialSignIn()->redirect()->isListening());
    // The form is closed during the wait, so a second sign-in cannot be started beside the first.
    EXPECT_FALSE(child<QLineEdit>(view, "mUsernameField")->isEnabled());
    EXPECT_FALSE(cancel->isHidden());
    EXPECT_TRUE(cancel->isEnabled());
    cancel->click();
    // Checked straight after the click: Cancel closes the listener itself and does not leave it to
    // run out its time.
    EXPECT_FALSE(controller->socialSignIn()->redirect()->isListening());
    EXPECT_TRUE(child<QLineEdit>(view, "mUsernameField")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(view, "mLoginButton")->isEnabled());
    // The social button is open again too, so the same road can be tried once more.
    EXPECT_TRUE(child<QPushButton>(view, "socialSignInButton")->isEnabled());
    EXPECT_TRUE(cancel->isHidden());
    EXPECT_TRUE(errorText().isEmpty());
    // Giving up is no refusal, so it must not bring the name closer to the lock that follows too
    // many wrong passwords.
    EXPECT_EQ(controller->mPasswordMismatchCount(), 0u);
}
