// One rule gives the storage tool's proxy option to every program that
// starts the tool: the application and the daemon's backups (with the
// credentials) and the daemon's walks and checks (address only). Each row
// is a settings dictionary as the file may hold it and the option each way.
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/ProxyController.h"
#include "CommonSources/Utility/ProxySettingRules.h"

#include <gtest/gtest.h>

namespace {

// Builds a settings dictionary in its stored form. The mode is a QVariant so that a row can give
// it as a number or as text, and the port is text so that values such as "80a" can be tried.
QVariantMap settings(const QVariant &mode, const QString &address, const QString &port, int auth = 0,
                     const QString &user = {}, const QString &password = {})
{
    QVariantMap map{{QStringLiteral("ProxyEnable"), mode},
                    {QStringLiteral("ProxyAuthEnable"), auth},
                    {QStringLiteral("ProxyAddress"), address},
                    {QStringLiteral("ProxyPort"), port}};
    // A null name leaves the key out, while "" is empty but not null and stores an empty name. The
    // row with authentication on and no user relies on that difference.
    if (!user.isNull())
        map.insert(QStringLiteral("ProxyUserName"), user);
    // The password is stored encrypted, yet the expected options hold it in plain form, so the
    // rule has to decrypt it. Storing it plain here would not match what the rule reads.
    if (!password.isNull())
        map.insert(QStringLiteral("ProxyPassword"), KVStringExtensions::encryptedString(password));
    return map;
}

} // namespace

// Each row passes one dictionary through the rule with and without credentials, then through
// ProxyController. Modes 1 and 2 give a proxy; 0, 3 and text that is no number give none.
TEST(ProxyArgumentRule, EveryToolRunTakesTheSameOptionFromTheSameSettings)
{
    // Having no proxy still yields an option, with an empty value, and not an empty string.
    const QString none = QStringLiteral("--proxy=");
    // The colon and at sign stay even without credentials, leaving both the user and the password
    // empty.
    const QString plain = QStringLiteral("--proxy=:@proxy.lan:8080");
    // A bad address or port empties the whole option, while bad credentials only remove themselves
    // and keep the address. A colon is refused in the user name but allowed in the password: split
    // at the first colon, bob:p:ss still gives bob and p:ss, whereas dom:bob:pw would give dom as
    // the user.
    const struct
    {
        const char *what;
        QVariantMap settings;
        QString withCredentials;
        QString addressOnly;
    } cases[] = {
        {"no settings", {}, none, none},
        {"proxy off, everything else set", settings(0, "proxy.lan", "8080", 1, "bob", "pw"), none, none},
        {"unknown mode 3", settings(3, "proxy.lan", "8080"), none, none},
        {"mode given as text", settings(QStringLiteral("1"), "proxy.lan", "8080"), plain, plain},
        {"mode that is no number", settings(QStringLiteral("yes"), "proxy.lan", "8080"), none, none},
        {"system proxy, no authentication", settings(2, "proxy.lan", "8080"), plain, plain},
        {"by hand with credentials", settings(1, "proxy.lan", "8080", 1, "bob", "s3cret"),
         "--proxy=bob:s3cret@proxy.lan:8080", plain},
        {"an address", settings(1, "10.0.0.7", "3128"), "--proxy=:@10.0.0.7:3128", "--proxy=:@10.0.0.7:3128"},
        {"credentials kept, authentication off", settings(1, "proxy.lan", "8080", 0, "bob", "s3cret"), plain, plain},
        {"user with no password stored", settings(1, "proxy.lan", "8080", 1, "bob"), "--proxy=bob:@proxy.lan:8080", plain},
        {"authentication on, no user", settings(1, "proxy.lan", "8080", 1, "", "pw"), plain, plain},
        {"credentials without an address", settings(1, "", "", 1, "bob", "pw"), none, none},
        {"address without a port", settings(1, "proxy.lan", ""), none, none},
        {"port that is no number", settings(1, "proxy.lan", "80a"), none, none},
        {"port out of range", settings(1, "proxy.lan", "65536"), none, none},
        {"address with a line break", settings(1, "proxy.lan\n--rsh=sh", "8080"), none, none},
        {"address with a scope", settings(1, "fe80::1%eth0", "8080"), none, none},
        {"user name with a colon", settings(1, "proxy.lan", "8080", 1, "dom:bob", "pw"), plain, plain},
        {"user name with an at sign", settings(1, "proxy.lan", "8080", 1, "bob@corp", "pw"), plain, plain},
        {"password with an at sign", settings(1, "proxy.lan", "8080", 1, "bob", "p@ss"), plain, plain},
        {"password with a colon", settings(1, "proxy.lan", "8080", 1, "bob", "p:ss"), "--proxy=bob:p:ss@proxy.lan:8080", plain},
        {"user name with a line break", settings(1, "proxy.lan", "8080", 1, "bob\n--rsh=sh", "pw"), plain, plain},
        {"password with a line break", settings(1, "proxy.lan", "8080", 1, "bob", "pw\n--rsh=sh"), plain, plain},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ProxySettingRules::toolArgument(c.settings, true), c.withCredentials) << c.what;
        // With false the stored credentials must not appear, even when they are valid and
        // authentication is on.
        EXPECT_EQ(ProxySettingRules::toolArgument(c.settings, false), c.addressOnly) << c.what;
        // The application's holder gives what the rule gives.
        EXPECT_EQ(ProxyController(c.settings).proxyArgument(), c.withCredentials) << c.what;
    }
}

// The settings a user asks the daemon to store are refused when a user name
// or address would not stay one line.
TEST(ProxyArgumentRule, ValuesWithLineBreaksAreNotStored)
{
    // An empty result means the settings are acceptable; any text means they are refused.
    // toolArgument, by contrast, reports nothing and just leaves the unusable part out.
    EXPECT_TRUE(ProxySettingRules::problemWith(settings(1, "proxy.lan", "8080", 1, "bob", "pw")).isEmpty());
    EXPECT_FALSE(ProxySettingRules::problemWith(settings(1, "proxy.lan", "8080", 1, "bob\nexec = sh", "pw")).isEmpty());
    // Authentication stays at its default of 0 here and no user is given, so the refusal has to
    // come from the address.
    EXPECT_FALSE(ProxySettingRules::problemWith(settings(1, "fe80::1%eth0\nexec", "8080")).isEmpty());
}
