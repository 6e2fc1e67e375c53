// The sign-in's password offers against the web-service stand-in: which
// failure offers what, the answers shown, and that only a page of the
// account service itself is opened for a password change.
#include "Kavora/Login/LoginPasswordHelp.h"

#include "CommonSources/AppModels/LoginValidator.h"
#include "Kavora/Login/LoginView.h"
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "tests/Kavora/Support/OpenedUrls.h"
#include "tests/Support/SpinUntil.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// Each test gets a fresh service with two accounts. Alice is an ordinary one; mallory's answer
// names a page on another host for the password change.
class LoginPasswordHelpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        const auto account = [](const char *password, const QJsonObject &extra = {}) {
            QJsonObject fields{{QStringLiteral("password"), QLatin1String(password)},
                               {QStringLiteral("server"), QStringLiteral("storage.kavora.test")}};
            // Inserting replaces an existing key, so an account's extra fields could also override
            // the two defaults.
            for (auto it = extra.begin(); it != extra.end(); ++it)
                fields.insert(it.key(), it.value());
            return fields;
        };
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its service.
        ASSERT_TRUE(env.startService({{QStringLiteral("alice"), account("pw1", {{QStringLiteral("email"), QStringLiteral("alice@example.test")}})},
                                      {QStringLiteral("mallory"), account("pw2", {{QStringLiteral("changePasswordPage"),
                                                                                   QStringLiteral("https://elsewhere.test/change")}})}},
                                     &error))
            << qPrintable(error);
    }
    // Waits for the answer of the request the action started.
    bool answer(const std::function<bool()> &action, bool *success)
    {
        // Empty until the signal comes, which keeps "no answer yet" apart from an answer of false.
        std::optional<bool> answered;
        // Connected before the action runs, so an answer given during the call itself is not
        // missed.
        const QMetaObject::Connection connection =
            QObject::connect(&help, &LoginPasswordHelp::answered, [&](bool given) { answered = given; });
        // An action that returns false started nothing, and the 20 second wait is then skipped.
        const bool waited = action() && spinUntil([&] { return answered.has_value(); }, 20000);
        // The lambda writes to a local variable, so it must not stay connected after this function
        // returns.
        QObject::disconnect(connection);
        *success = answered.value_or(false);
        // Tells whether an answer came at all. What the answer was goes to success, which is false
        // when none came.
        return waited;
    }

    // Members are destroyed in reverse order: the help goes before the view it points to, and the
    // service environment goes last.
    AppTestEnvironment env;
    LoginView view;
    LoginPasswordHelp help{&view};
    OpenedUrls browser{QStringLiteral("https")};
};

} // namespace

TEST_F(LoginPasswordHelpTest, EachRefusalOffersItsOwnHelp)
{
    const struct
    {
        QString error;
        bool reset;
        bool change;
    } cases[] = {{LoginValidator::kWrongPasswordMessage, true, false},
                 {LoginValidator::kResetPasswordMessage, false, true},
                 {LoginValidator::kConnectionFailureMessage, false, false},
                 {LoginValidator::kExpiredMessage, false, false}};
    // One help object serves all rows, so each call must also take back the offer of the row
    // before: the third row hides the change button the second one showed.
    for (const auto &c : cases) {
        help.offerFor(c.error, QStringLiteral("alice"), QStringLiteral("pw1"));
        // The view is never shown here, so isVisible would be false throughout; isHidden reads the
        // button's own state.
        EXPECT_EQ(!help.mResetPasswordButton->isHidden(), c.reset) << qPrintable(c.error);
        EXPECT_EQ(!help.mChangePasswordButton->isHidden(), c.change) << qPrintable(c.error);
    }
    // Without a name there is no one to help.
    help.offerFor(LoginValidator::kWrongPasswordMessage, QStringLiteral("  "), QString());
    // A name of two spaces counts as no name, even with an error that would otherwise offer the
    // reset.
    EXPECT_TRUE(help.mPasswordHelpView->isHidden());
    // False means that no request was started, so there is no answer to wait for.
    EXPECT_FALSE(help.sendResetMail());
}

TEST_F(LoginPasswordHelpTest, TheResetMailSaysWhatTheServiceDid)
{
    bool success = false;
    help.offerFor(LoginValidator::kWrongPasswordMessage, QStringLiteral("alice@example.test"), QString());
    ASSERT_TRUE(answer([&] { return help.sendResetMail(); }, &success));
    EXPECT_TRUE(success);
    EXPECT_EQ(help.mPasswordHelpText->text(), QStringLiteral("A link to reset the password was sent to the account's e-mail address."));

    help.offerFor(LoginValidator::kWrongPasswordMessage, QStringLiteral("nobody@example.test"), QString());
    ASSERT_TRUE(answer([&] { return help.sendResetMail(); }, &success));
    EXPECT_FALSE(success);
    // The service's own reason follows the fixed beginning of the sentence.
    EXPECT_EQ(help.mPasswordHelpText->text(),
              QStringLiteral("The reset e-mail could not be sent: No account is registered with this e-mail address."));

    // No service: the connection failure, said as such.
    env.stopService();
    help.offerFor(LoginValidator::kWrongPasswordMessage, QStringLiteral("alice"), QString());
    // The action still starts and is still answered with the service stopped; the failure arrives
    // through the same signal.
    ASSERT_TRUE(answer([&] { return help.sendResetMail(); }, &success));
    EXPECT_FALSE(success);
    EXPECT_TRUE(help.mPasswordHelpText->text().endsWith(kavora::app::ScriptController::kConnectionFailureMessage));
}

TEST_F(LoginPasswordHelpTest, OnlyAPageOfTheAccountServiceIsOpened)
{
    bool success = false;
    help.offerFor(LoginValidator::kResetPasswordMessage, QStringLiteral("alice"), QStringLiteral("pw1"));
    ASSERT_TRUE(answer([&] { return help.changePassword(); }, &success));
    EXPECT_TRUE(success);
    ASSERT_EQ(browser.opened.size(), 1);
    // The port is the running service's own, which ties the opened page to the account service.
    EXPECT_EQ(browser.opened.first().port(), int(env.servicePort()));

    // The service's answer names a page elsewhere: nothing opens.
    help.offerFor(LoginValidator::kResetPasswordMessage, QStringLiteral("mallory"), QStringLiteral("pw2"));
    ASSERT_TRUE(answer([&] { return help.changePassword(); }, &success));
    EXPECT_FALSE(success);
    // Still the one page from alice's change above; the list is not cleared between the steps.
    EXPECT_EQ(browser.opened.size(), 1);
    EXPECT_TRUE(help.mPasswordHelpText->text().startsWith(QStringLiteral("The page to change the password could not be opened")));

    // A wrong password gets no page either.
    help.offerFor(LoginValidator::kResetPasswordMessage, QStringLiteral("alice"), QStringLiteral("wrong"));
    // The change was offered for this error whatever the password was, so the refusal has to come
    // with the answer to the request.
    ASSERT_TRUE(answer([&] { return help.changePassword(); }, &success));
    EXPECT_FALSE(success);
    EXPECT_EQ(browser.opened.size(), 1);
}
