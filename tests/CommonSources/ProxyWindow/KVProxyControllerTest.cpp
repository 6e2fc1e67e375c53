// The proxy settings window: which fields it accepts, which controls each
// mode and the authentication box enable, and what Save hands on.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "CommonSources/ProxyWindow/KVProxyController.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "tests/Support/SpinUntil.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// One row of the validation table: the arguments of one fieldProblem call, the expected verdict,
// and a label that is printed on failure.
struct FieldCase
{
    const char *what;
    int mode;
    bool authenticates;
    const char *address;
    const char *port;
    const char *user;
    const char *password;
    bool accepted;
};

TEST(KVProxyControllerTest, FieldValidation)
{
    // The port rows sit on both sides of the range's ends: 0 is refused, 1 and 65535 pass, 65536
    // is refused. The second row turns authentication on with no user and a bad host and port, yet
    // passes, so mode 0 must be handled before the fields are looked at. The mode 3 row has a good
    // host and port, which leaves the mode as the one cause for its refusal.
    const FieldCase cases[] = {
        {"no proxy ignores the fields", 0, false, "", "", "", "", true},
        {"no proxy ignores even bad fields", 0, true, "bad host", "0", "", "", true},
        {"host name and port", 1, false, "proxy.example.com", "3128", "", "", true},
        {"IPv4 address", 1, false, "10.0.0.1", "8080", "", "", true},
        {"IPv6 address", 1, false, "::1", "8080", "", "", true},
        {"blanks around the fields are trimmed", 1, false, " proxy.lan ", " 80 ", "", "", true},
        {"system proxy needs a host too", 2, false, "", "8080", "", "", false},
        {"missing address", 1, false, "", "8080", "", "", false},
        {"missing port", 1, false, "proxy.lan", "", "", "", false},
        {"port 0", 1, false, "proxy.lan", "0", "", "", false},
        {"lowest port", 1, false, "proxy.lan", "1", "", "", true},
        {"highest port", 1, false, "proxy.lan", "65535", "", "", true},
        {"port above 65535", 1, false, "proxy.lan", "65536", "", "", false},
        {"port with letters", 1, false, "proxy.lan", "80a", "", "", false},
        {"negative port", 1, false, "proxy.lan", "-80", "", "", false},
        {"host with a blank", 1, false, "proxy lan", "80", "", "", false},
        {"host with credentials in it", 1, false, "u:p@proxy.lan", "80", "", "", false},
        {"host with a path", 1, false, "proxy.lan/x", "80", "", "", false},
        {"label ending in a hyphen", 1, false, "proxy-.lan", "80", "", "", false},
        {"empty label", 1, false, "proxy..lan", "80", "", "", false},
        {"authentication with both", 1, true, "proxy.lan", "80", "bob", "pw", true},
        {"authentication without user", 1, true, "proxy.lan", "80", "", "pw", false},
        {"authentication without password", 2, true, "proxy.lan", "80", "bob", "", false},
        {"unknown mode", 3, false, "proxy.lan", "80", "", "", false},
    };
    for (const FieldCase &c : cases) {
        // The check is a static function of the six values, so the table needs no window. An empty
        // text means the fields are accepted.
        const QString problem =
            KVProxyController::fieldProblem(c.mode, c.authenticates, QLatin1String(c.address), QLatin1String(c.port),
                                            QLatin1String(c.user), QLatin1String(c.password));
        // Only emptiness is compared, so the messages may be reworded without touching the table.
        EXPECT_EQ(problem.isEmpty(), c.accepted) << c.what << ": " << qPrintable(problem);
    }
}

// Gives each window test its own controller and works on its widgets directly, so signals and
// enabling run as they do for a user.
class KVProxyControllerWindowTest : public ::testing::Test
{
protected:
    // Clicks the mode button whose id in the group is the tag. The group returns null for an
    // unknown id, so the tag must be one of its modes; the tests use 0, 1 and 2.
    void select(int tag)
    {
        window.mProxyMatrix->button(tag)->click();
    }

    // Declared before the window, so it is set up first and torn down last. Keep this order.
    AppTestEnvironment env;
    KVProxyController window;
};

TEST_F(KVProxyControllerWindowTest, ModesAndAuthenticationEnableTheirFields)
{
    EXPECT_EQ(window.selectedMode(), 0);
    // The element type is spelled out because the list mixes line edits with a check box, and a
    // bare braced list would need one common type.
    for (QWidget *control : std::initializer_list<QWidget *>{window.mAddressField, window.mPortField, window.mAuthEnableButton,
                                                             window.mUserNameField, window.mPasswordField})
        EXPECT_FALSE(control->isEnabled()) << qPrintable(control->objectName());

    select(1);
    EXPECT_TRUE(window.mAddressField->isEnabled());
    EXPECT_TRUE(window.mPortField->isEnabled());
    EXPECT_TRUE(window.mAuthEnableButton->isEnabled());
    // The mode alone does not open the credential fields; they need the authentication box ticked
    // as well.
    EXPECT_FALSE(window.mUserNameField->isEnabled());
    window.mAuthEnableButton->click();
    EXPECT_TRUE(window.mUserNameField->isEnabled());
    EXPECT_TRUE(window.mPasswordField->isEnabled());

    // Back to no proxy: the box is cleared and the fields emptied.
    window.mAddressField->setText(QStringLiteral("proxy.lan"));
    // Both fields are given text first; otherwise the checks for emptied fields below would pass
    // without anything having been cleared.
    window.mUserNameField->setText(QStringLiteral("bob"));
    select(0);
    EXPECT_FALSE(window.mAuthEnableButton->isChecked());
    EXPECT_TRUE(window.mAddressField->text().isEmpty());
    EXPECT_TRUE(window.mUserNameField->text().isEmpty());
    EXPECT_FALSE(window.mUserNameField->isEnabled());
}

TEST_F(KVProxyControllerWindowTest, LoadsTheFileAndSavesOnlyValidFieldsInTheStoredForm)
{
    // The password goes in as encryptedString makes it, and the field must show the plain text, so
    // loading has to undo the scrambling.
    window.loadProxySettings({{QStringLiteral("ProxyEnable"), 1},
                              {QStringLiteral("ProxyAuthEnable"), 1},
                              {QStringLiteral("ProxyAddress"), QStringLiteral("proxy.lan")},
                              {QStringLiteral("ProxyPort"), QStringLiteral("3128")},
                              {QStringLiteral("ProxyUserName"), QStringLiteral("bob")},
                              {QStringLiteral("ProxyPassword"), KVStringExtensions::encryptedString(QStringLiteral("s3cret"))}});
    EXPECT_EQ(window.selectedMode(), 1);
    EXPECT_EQ(window.mPasswordField->text(), QStringLiteral("s3cret"));
    EXPECT_TRUE(window.mPasswordField->isEnabled());

    QList<QVariantMap> saved;
    QObject::connect(&window, &KVProxyController::saveRequested, [&](const QVariantMap &settings) { saved << settings; });
    // 70000 lies above 65535, so this save must stop at the field check: no signal goes out and
    // the error label says why.
    window.mPortField->setText(QStringLiteral("70000"));
    window.mSaveButton->click();
    EXPECT_EQ(saved.count(), 0);
    EXPECT_FALSE(window.mErrorLabel->text().isEmpty());

    window.mPortField->setText(QStringLiteral("3129"));
    window.mSaveButton->click();
    // Fatal on a wrong count, because first() must not be called on an empty list.
    ASSERT_EQ(saved.count(), 1);
    const QVariantMap settings = saved.first();
    EXPECT_EQ(settings.value(QStringLiteral("ProxyPort")).toString(), QStringLiteral("3129"));
    EXPECT_EQ(settings.value(QStringLiteral("ProxyEnable")).toInt(), 1);
    // Compared by decrypting and not against a fixed text, so the test does not depend on what the
    // scrambled form looks like.
    const QString scrambled = settings.value(QStringLiteral("ProxyPassword")).toString();
    EXPECT_NE(scrambled, QStringLiteral("s3cret"));
    EXPECT_EQ(KVStringExtensions::decryptedString(scrambled), QStringLiteral("s3cret"));
    EXPECT_FALSE(window.mSaveButton->isEnabled()) << "one request at a time";

    // A failed reply gives the button back for another try and shows the service's reason.
    window.saveFinished(false, QStringLiteral("the Kavora service did not answer"));
    EXPECT_TRUE(window.mSaveButton->isEnabled());
    EXPECT_TRUE(window.mErrorLabel->text().contains(QLatin1String("did not answer")));
}

// The daemon keeps the password and never sends it back: the window says a
// password is stored, and saving under the same user name sends none (the
// daemon keeps its own); a new user name needs a password.
TEST_F(KVProxyControllerWindowTest, AStoredPasswordIsNeverShownAndKeptForTheSameUser)
{
    // ProxyPasswordStored takes the place of ProxyPassword here, so loading has no password text
    // to put in the field.
    window.loadProxySettings({{QStringLiteral("ProxyEnable"), 1},
                              {QStringLiteral("ProxyAuthEnable"), 1},
                              {QStringLiteral("ProxyAddress"), QStringLiteral("proxy.lan")},
                              {QStringLiteral("ProxyPort"), QStringLiteral("3128")},
                              {QStringLiteral("ProxyUserName"), QStringLiteral("bob")},
                              {QStringLiteral("ProxyPasswordStored"), true}});
    EXPECT_TRUE(window.mPasswordField->text().isEmpty());
    EXPECT_FALSE(window.mPasswordField->placeholderText().isEmpty());
    window.show();
    EXPECT_TRUE(saveScreenshot(&window, QStringLiteral("proxy-settings-stored-password")));

    QList<QVariantMap> saved;
    QObject::connect(&window, &KVProxyController::saveRequested, [&](const QVariantMap &settings) { saved << settings; });
    window.mPortField->setText(QStringLiteral("3129"));
    window.mSaveButton->click();
    // fieldProblem refuses authentication with an empty password, as the table above shows, so the
    // controller has to count the stored password as given for this save to get through.
    ASSERT_EQ(saved.count(), 1) << qPrintable(window.mErrorLabel->text());
    // Holds for an empty value and for an absent key alike, since value() gives an invalid variant
    // for the latter.
    EXPECT_TRUE(saved.first().value(QStringLiteral("ProxyPassword")).toString().isEmpty());
    EXPECT_EQ(saved.first().value(QStringLiteral("ProxyUserName")).toString(), QStringLiteral("bob"));

    // Ends the first request. Its save left the button disabled, and a click on a disabled button
    // does nothing, so without this the count below would stay at 1 for the wrong reason.
    window.saveFinished(false, QStringLiteral("again"));
    window.mUserNameField->setText(QStringLiteral("eve"));
    window.mSaveButton->click();
    EXPECT_EQ(saved.count(), 1) << "another proxy user needs a password of its own";
    EXPECT_FALSE(window.mErrorLabel->text().isEmpty());
}

TEST_F(KVProxyControllerWindowTest, SystemSettingsComeFromTheEnvironmentOrFallBackToNoProxy)
{
    // The environment belongs to the whole test process, so the old value is kept and put back at
    // the end.
    const QByteArray previous = qgetenv("https_proxy");
    qputenv("https_proxy", "http://sysproxy.lan:8118");
    select(2);
    // The URL is split: its host goes to the address field and 8118 to the port field, without the
    // scheme.
    EXPECT_EQ(window.mAddressField->text(), QStringLiteral("sysproxy.lan"));
    EXPECT_EQ(window.mPortField->text(), QStringLiteral("8118"));

    // Four spellings are cleared, so that a proxy set on the machine running the test cannot be
    // picked up in their place.
    for (const char *name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"})
        qunsetenv(name);
    // System mode was already chosen above; the emptied address shows that clicking it again reads
    // the environment anew.
    select(2);
    EXPECT_TRUE(window.mAddressField->text().isEmpty());
    // The mode may change after click() has returned, so it is polled for and not checked at once.
    EXPECT_TRUE(spinUntil([&] { return window.selectedMode() == 0; }, 5000)) << "falls back to no proxy";
    if (!previous.isEmpty())
        qputenv("https_proxy", previous);
}

} // namespace
