// The proxy holder over the proxy settings file: the storage tool's proxy
// option for each kind of setting. (The sign-in's requests through the
// proxy are in LoginValidatorTest.)
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/ProxyController.h"
#include "tests/Support/TempRoot.h"

#include <gtest/gtest.h>

namespace {

// Checks what ProxyController makes of proxy settings: the storage tool's argument, the
// credentials and the network proxy's host. Two helpers build the settings maps, which reach the
// controller either as a property list on disk or directly through its constructor. Tests that use
// a file create a TempRoot first, and the default settings path lies within it. Expected answers
// stand in tables, and each row's label is printed when an expectation fails.
QVariantMap proxySettings(int mode, int auth, const QString &address, const QString &port)
{
    return {{QStringLiteral("ProxyEnable"), mode},
            {QStringLiteral("ProxyAuthEnable"), auth},
            {QStringLiteral("ProxyAddress"), address},
            {QStringLiteral("ProxyPort"), port}};
}

// Takes the map by value, so the caller's settings stay as they were. The password goes in
// scrambled, because the controller unscrambles it: "s3cret" stored here comes back as "s3cret" in
// the argument.
QVariantMap withUser(QVariantMap settings, const QString &user, const QString &password)
{
    settings.insert(QStringLiteral("ProxyUserName"), user);
    settings.insert(QStringLiteral("ProxyPassword"), KVStringExtensions::encryptedString(password));
    return settings;
}

void writeSettings(const QVariantMap &settings)
{
    // mkpath also succeeds on a folder that is already there, so a loop may call this helper once
    // per row.
    QDir().mkpath(QFileInfo(ProxyController::defaultSettingsPath()).absolutePath());
    // A failed assertion leaves only this helper; the calling test goes on to its own
    // expectations.
    ASSERT_TRUE(PropertyList::writeFile(ProxyController::defaultSettingsPath(), settings));
}

} // namespace

TEST(ProxyControllerTest, ProxyArgumentFollowsTheSettingsFile)
{
    TempRoot root;
    // Must come before the first writeSettings, while the new root holds no settings file.
    EXPECT_EQ(ProxyController().proxyArgument(), QStringLiteral("--proxy=")) << "no settings file";

    // Built without withUser, which would store a password: here the ProxyPassword key is absent
    // altogether.
    QVariantMap noPassword = proxySettings(1, 1, QStringLiteral("proxy.lan"), QStringLiteral("8080"));
    noPassword.insert(QStringLiteral("ProxyUserName"), QStringLiteral("bob"));
    // The argument has the form user:password@address:port. Without a user its separators stay, as
    // in ":@proxy.lan:8080"; without an address nothing follows "--proxy=", even when a user is
    // set.
    const struct {
        const char *what;
        QVariantMap settings;
        QString argument;
    } cases[] = {
        {"proxy off", withUser(proxySettings(0, 1, "proxy.lan", "8080"), "bob", "pw"), "--proxy="},
        {"unknown mode", proxySettings(3, 0, "proxy.lan", "8080"), "--proxy="},
        {"system settings, no user", proxySettings(2, 0, "proxy.lan", "8080"), "--proxy=:@proxy.lan:8080"},
        {"by hand with user", withUser(proxySettings(1, 1, "proxy.lan", "8080"), "bob", "s3cret"),
         "--proxy=bob:s3cret@proxy.lan:8080"},
        {"user kept but authentication off", withUser(proxySettings(1, 0, "proxy.lan", "8080"), "bob", "s3cret"),
         "--proxy=:@proxy.lan:8080"},
        {"user without address", withUser(proxySettings(1, 1, "", ""), "bob", "pw"), "--proxy="},
        {"no password stored", noPassword, "--proxy=bob:@proxy.lan:8080"},
    };
    for (const auto &c : cases) {
        // Each row replaces the same file and is read by a new controller, so no answer can come
        // from the row before.
        writeSettings(c.settings);
        EXPECT_EQ(ProxyController().proxyArgument(), c.argument) << c.what;
    }

    // Cut off inside the key element, so it cannot be parsed. The last row gave
    // "--proxy=bob:@proxy.lan:8080"; an empty argument now shows that nothing of it lingers.
    root.writeFile(QStringLiteral("var/lib/kavora/ProxySetting.plist"), "<plist><dict><key>Proxy");
    EXPECT_EQ(ProxyController().proxyArgument(), QStringLiteral("--proxy=")) << "a broken file";
}

// Authentication counts as enabled only with mode 1 or 2, the authentication flag and a stored
// password together. The maps go straight to the constructor, so no root or file is needed. The
// row without a password differs from the argument test, where bob is still named with an empty
// password.
TEST(ProxyControllerTest, AuthenticationNeedsModeFlagAndStoredPassword)
{
    QVariantMap noPassword = proxySettings(2, 1, QStringLiteral("proxy.lan"), QStringLiteral("8080"));
    noPassword.insert(QStringLiteral("ProxyUserName"), QStringLiteral("bob"));
    const struct {
        const char *what;
        QVariantMap settings;
        bool enabled;
    } cases[] = {
        {"mode 2 with user and password", withUser(proxySettings(2, 1, "proxy.lan", "8080"), "bob", "s3cret"), true},
        {"mode 1 with user and password", withUser(proxySettings(1, 1, "proxy.lan", "8080"), "bob", "s3cret"), true},
        {"no password stored", noPassword, false},
        {"authentication off", withUser(proxySettings(1, 0, "proxy.lan", "8080"), "bob", "s3cret"), false},
        {"proxy off", withUser(proxySettings(0, 1, "proxy.lan", "8080"), "bob", "s3cret"), false},
        {"nothing", QVariantMap(), false},
    };
    for (const auto &c : cases) {
        // Marker values: a refusal must leave both outputs alone, and an empty string could not
        // tell that from their being cleared.
        QString user = QStringLiteral("untouched");
        QString password = QStringLiteral("untouched");
        EXPECT_EQ(ProxyController(c.settings).isProxyEnabled(&user, &password), c.enabled) << c.what;
        EXPECT_EQ(user, c.enabled ? QStringLiteral("bob") : QStringLiteral("untouched")) << c.what;
        EXPECT_EQ(password, c.enabled ? QStringLiteral("s3cret") : QStringLiteral("untouched")) << c.what;
    }
}

// The engine reads the account's own proxy file, not the machine's: its
// holder follows that file, and a missing one gives no proxy.
TEST(ProxyControllerTest, TheEnginesHolderReadsTheAccountsProxyFile)
{
    TempRoot root;
    // The machine's file names a host of its own, so falling back to it would show as
    // "--proxy=:@machine.lan:3128" instead of an empty argument.
    writeSettings(proxySettings(1, 0, QStringLiteral("machine.lan"), QStringLiteral("3128")));
    const QString account = root.filePath(QStringLiteral("home/alice/.config/Kavora/ProxySetting.plist"));
    EXPECT_EQ(ProxyController::initWithProxyDetailsFilePath(account).proxyArgument(), QStringLiteral("--proxy="));
    QDir().mkpath(QFileInfo(account).absolutePath());
    ASSERT_TRUE(PropertyList::writeFile(account, withUser(proxySettings(2, 1, QStringLiteral("proxy.lan"), QStringLiteral("8080")),
                                                          QStringLiteral("bob"), QStringLiteral("pw"))));
    EXPECT_EQ(ProxyController::initWithProxyDetailsFilePath(account).proxyArgument(), QStringLiteral("--proxy=bob:pw@proxy.lan:8080"));
}

// Each account's settings file has one shared holder of its own, whatever
// spelling of the path asks for it, and that holder answers with the file as
// it is at each use: another account's file, or an older reading of its own,
// would send a tool run through the wrong proxy.
TEST(ProxyControllerTest, TheSharedHolderIsTheOneOfItsFileAndReadsItAtEachUse)
{
    TempRoot root;
    const QString first = root.filePath(QStringLiteral("home/alice/.config/Kavora/ProxySetting.plist"));
    const QString second = root.filePath(QStringLiteral("home/bob/.config/Kavora/ProxySetting.plist"));
    for (const QString &path : {first, second})
        QDir().mkpath(QFileInfo(path).absolutePath());
    const QVariantMap alice = proxySettings(1, 0, QStringLiteral("a.lan"), QStringLiteral("3128"));
    const QVariantMap bob = proxySettings(2, 0, QStringLiteral("b.lan"), QStringLiteral("8080"));
    // Differs from the first settings by one digit of the port, 3128 to 3129, so the file's length
    // gives no hint that it changed.
    const QVariantMap aliceMoved = proxySettings(1, 0, QStringLiteral("a.lan"), QStringLiteral("3129"));
    const QVariantMap aliceWithPassword =
        withUser(proxySettings(1, 1, QStringLiteral("a.lan"), QStringLiteral("3129")), QStringLiteral("carol"), QStringLiteral("pw"));
    const QVariantMap removed;

    // Taken before either file exists and kept through all steps: later answers must come through
    // this same object, not a replacement.
    const ProxyController &holder = ProxyController::sharedProxyControllerForPath(first);
    // The steps run in order on the same two files, each starting from what the last one left.
    // Rows that leave out the user and password get empty strings, which stand for no
    // authentication.
    const struct {
        const char *what;
        QVariantMap first, second; // an empty map: the file is removed
        QString firstArgument, secondArgument;
        QString firstUser, firstPassword; // set when the first proxy authenticates
    } steps[] = {
        {"no file yet", removed, removed, "--proxy=", "--proxy="},
        {"two paths", alice, bob, "--proxy=:@a.lan:3128", "--proxy=:@b.lan:8080"},
        {"a changed file", aliceMoved, bob, "--proxy=:@a.lan:3129", "--proxy=:@b.lan:8080"},
        {"a file with credentials", aliceWithPassword, bob, "--proxy=carol:pw@a.lan:3129", "--proxy=:@b.lan:8080",
         "carol", "pw"},
        {"a missing file", removed, bob, "--proxy=", "--proxy=:@b.lan:8080"},
    };
    for (const auto &step : steps) {
        // Both files are brought to the step's state before either holder is asked.
        for (const auto &[path, settings] : {std::pair{first, step.first}, std::pair{second, step.second}}) {
            if (settings.isEmpty())
                QFile::remove(path);
            else
                ASSERT_TRUE(PropertyList::writeFile(path, settings)) << step.what;
        }
        // Another spelling of the first path: ".config/../.config" folds back to ".config", so the
        // same holder must be returned.
        const ProxyController &again = ProxyController::sharedProxyControllerForPath(
            root.filePath(QStringLiteral("home/alice/.config/../.config/Kavora/ProxySetting.plist")));
        const ProxyController &other = ProxyController::sharedProxyControllerForPath(second);
        EXPECT_EQ(&again, &holder) << step.what;
        EXPECT_NE(&other, &holder) << step.what;
        EXPECT_EQ(holder.proxyArgument(), step.firstArgument) << step.what;
        EXPECT_EQ(other.proxyArgument(), step.secondArgument) << step.what;

        // Empty at each step, so they match the expected empty strings when the holder refuses and
        // writes nothing.
        QString user, password;
        EXPECT_EQ(holder.isProxyEnabled(&user, &password), !step.firstUser.isEmpty()) << step.what;
        EXPECT_EQ(user, step.firstUser) << step.what;
        EXPECT_EQ(password, step.firstPassword) << step.what;
        // The expected host follows from the argument: a bare "--proxy=" means no host, and each
        // other step uses a.lan for the first file.
        const QString host = step.firstArgument == QLatin1String("--proxy=") ? QString() : QStringLiteral("a.lan");
        EXPECT_EQ(holder.networkProxy().hostName(), host) << step.what;
    }
    EXPECT_EQ(ProxyController::sharedProxyControllerForPath(QString()).proxyArgument(), QStringLiteral("--proxy="))
        << "an account without a settings file";
}
