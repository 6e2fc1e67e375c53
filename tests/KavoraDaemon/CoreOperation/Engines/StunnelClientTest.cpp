/*
 * Follows KavoraStunnelClient from stored settings to a running tunnel process: the configuration
 * text, the choice between SSL and a direct connection, the refusal of unfit values, and the
 * starting, sharing and stopping of a copy. Operations hold a copy by an address they pass to
 * launch() and must pass to stop() again. Port, configuration file and running copy belong to a
 * kind of connection, so tests of one kind would meet in them. The tests therefore begin with a
 * temporary root, and the two that try to start a tunnel also take a port from the kernel through
 * the daemon preferences.
 */
#include "CommonSources/Utility/KVStringExtensions.h"
#include "KavoraDaemon/CoreOperation/KavoraStunnelClient.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"
#include "Platform/PropertyList.h"
#include "tests/Support/QtPrinters.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSet>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include <pwd.h>
#include <unistd.h>

namespace {

// Splits the text so that tests can compare whole lines in order. Splitting drops empty parts,
// which would hide a missing final line break, so that is checked first. The check is an EXPECT
// because a helper that returns a value cannot use ASSERT.
QStringList configurationLines(KavoraStunnelClient::Kind kind, const QString &server, const QVariantMap &proxy,
                               const QString &caFile = {})
{
    const QString text = KavoraStunnelClient::configurationText(kind, server, proxy, caFile);
    EXPECT_TRUE(text.endsWith(QLatin1Char('\n')));
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Started by root, the tunnel goes on as nobody.
QStringList droppedRights()
{
    // Without root the tunnel cannot change its user, so no such lines are expected and the list
    // adds nothing to the expected head. The ids are looked up because the numbers for nobody
    // differ between systems.
    if (::geteuid() != 0)
        return {};
    const struct passwd *nobody = ::getpwnam("nobody");
    return {QStringLiteral("setuid = %1").arg(nobody->pw_uid), QStringLiteral("setgid = %1").arg(nobody->pw_gid)};
}

// Gives an empty array when the file cannot be opened, so a contains() check on it fails as a
// normal test failure.
QByteArray tunnelConfiguration(KavoraStunnelClient::Kind kind)
{
    QFile file(KavoraStunnelClient::configurationPath(kind));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A port of loopback nobody listens on at the time of the call, as the
// kernel hands it out.
qint64 freePort()
{
    // The listener closes when the function returns, which leaves the port for the tunnel to take.
    // If listening fails the result is 0, a value that TheDaemonSettingsMoveEachKindsPort shows to
    // be no valid port setting.
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
}

} // namespace

// Runs five proxy settings through the same server name. The head with verifyChain and checkHost
// is the same for them all, so no proxy setting can switch the check of the server off; only the
// tail depends on the proxy.
TEST(StunnelClientTest, ConfigurationFollowsTheProxySettingsAndAlwaysChecksTheServer)
{
    TempRoot root;
    // The settings hold the password encrypted, while the tunnel needs it in clear: the last row
    // expects "protocolPassword = proxy secret".
    const QString password = KVStringExtensions::encryptedString(QStringLiteral("proxy secret"));
    const QVariantMap proxyOn = {{QStringLiteral("ProxyEnable"), 1},
                                 {QStringLiteral("ProxyAddress"), QStringLiteral("proxy.test")},
                                 {QStringLiteral("ProxyPort"), QStringLiteral("3128")}};
    QVariantMap withCredentials = proxyOn;
    withCredentials.insert(QStringLiteral("ProxyAuthEnable"), 1);
    withCredentials.insert(QStringLiteral("ProxyPassword"), password);
    withCredentials.insert(QStringLiteral("ProxyUserName"), QStringLiteral("pat"));
    QVariantMap credentialsOff = withCredentials;
    // A flag counts as on at 1, not at any value other than zero: 2 leaves the credentials out
    // here and, in the map below, the proxy itself.
    credentialsOff.insert(QStringLiteral("ProxyAuthEnable"), 2);
    QVariantMap enabledTwo = proxyOn;
    enabledTwo.insert(QStringLiteral("ProxyEnable"), 2);
    // With a proxy the two addresses change places. Directly, the line is "connect =
    // storage.test:10900"; through the proxy, connect names proxy.test:3128 and the storage server
    // moves to protocolHost.
    const QStringList viaProxy = {QStringLiteral("connect = proxy.test:3128"), QStringLiteral("protocol=connect")};
    const QString target = QStringLiteral("protocolHost = storage.test:10900");
    const struct
    {
        const char *name;
        QVariantMap proxy;
        // The lines that follow the common head, in the order they must appear.
        QStringList tail;
    } cases[] = {
        {"no proxy", {}, {QStringLiteral("connect = storage.test:10900")}},
        {"proxy set to 2 is off here", enabledTwo, {QStringLiteral("connect = storage.test:10900")}},
        {"proxy without credentials", proxyOn, viaProxy + QStringList{target}},
        {"proxy credentials not enabled", credentialsOff, viaProxy + QStringList{target}},
        {"proxy with credentials", withCredentials,
         viaProxy + QStringList{QStringLiteral("protocolPassword = proxy secret"), QStringLiteral("protocolUsername = pat"), target}},
    };
    for (const auto &entry : cases) {
        const QStringList lines = configurationLines(KavoraStunnelClient::Backup, QStringLiteral("storage.test"), entry.proxy);
        // Options above the "[Kavora]" line are global, those below it belong to that service. The
        // lines that drop root's rights are global options, so they have to come before the
        // section starts.
        QStringList head = {QStringLiteral("pid ="), QStringLiteral("foreground=yes"), QStringLiteral("client=yes"),
                            QStringLiteral("socket = r:TCP_NODELAY=1")};
        head << droppedRights();
        head << QStringLiteral("[Kavora]") << QStringLiteral("accept  = 43721") << QStringLiteral("verifyChain = yes")
             << QStringLiteral("CApath = /etc/ssl/certs") << QStringLiteral("checkHost = storage.test");
        // Comparing complete lists catches an additional, missing or misplaced line, which single
        // contains() checks would let through.
        EXPECT_EQ(lines, head + entry.tail) << entry.name;
    }
    // Restores have their own port and files; an address is checked as one,
    // against the configured authority.
    const QStringList restore =
        configurationLines(KavoraStunnelClient::Restore, QStringLiteral("10.1.2.3"), {}, QStringLiteral("/etc/ca.pem"));
    // Each kind of copy has its own port and files.
    QSet<QString> ports, configurations;
    // A set drops duplicates, so a size of 3 below proves that no two kinds share a port or a
    // file.
    for (const auto kind : {KavoraStunnelClient::Backup, KavoraStunnelClient::Restore, KavoraStunnelClient::Login}) {
        ports << KavoraStunnelClient::localPort(kind);
        configurations << KavoraStunnelClient::configurationPath(kind);
    }
    EXPECT_EQ(ports.size(), 3);
    EXPECT_EQ(configurations.size(), 3);
    EXPECT_TRUE(restore.contains(QStringLiteral("accept  = 43720")));
    EXPECT_TRUE(restore.contains(QStringLiteral("CAfile = /etc/ca.pem")));
    // A certificate check by address uses checkIP, where the host name above used checkHost.
    EXPECT_TRUE(restore.contains(QStringLiteral("checkIP = 10.1.2.3")));
    EXPECT_TRUE(restore.contains(QStringLiteral("connect = 10.1.2.3:10900")));
}

TEST(StunnelClientTest, TheStoredChoiceDecidesTheConnection)
{
    TempRoot root;
    const QString preferences = TRLocalizedString(QStringLiteral("DeamonPreferencePath"));
    // Without a stored choice the encrypted connection is the default, so a lost preference file
    // does not turn SSL off.
    EXPECT_TRUE(KavoraStunnelClient::shouldEnableSSL()) << "no preference file: SSL";

    // The choice is a setting of the daemon preferences; beside other
    // settings, "SKeyL" false turns SSL off.
    root.writeFile(QStringLiteral("var/lib/kavora/DaemonPreferences.plist"), {});
    ASSERT_TRUE(PropertyList::writeFile(preferences, QVariantMap{{QStringLiteral("EngineRetryWaitSeconds"), 1},
                                                                 {QStringLiteral("SKeyL"), true}}));
    EXPECT_TRUE(KavoraStunnelClient::shouldEnableSSL());
    ASSERT_TRUE(PropertyList::writeFile(preferences, QVariantMap{{QStringLiteral("EngineRetryWaitSeconds"), 1},
                                                                 {QStringLiteral("SKeyL"), false}}));
    EXPECT_FALSE(KavoraStunnelClient::shouldEnableSSL());
    KavoraUserData user;
    user.setUserName(QStringLiteral("acc"));
    user.setStovaServerIP(QStringLiteral("storage.test"));

    // Without SSL: the direct port, no tunnel and no configuration.
    for (const auto kind : {KavoraStunnelClient::Backup, KavoraStunnelClient::Restore}) {
        // Set to true before the call, also on the second pass with the same object, so the false
        // found afterwards can only come from chooseConnection().
        user.setIsSSL(true);
        // The user object has two parts here: it supplies the server name and receives the result,
        // and its address names the holder of the tunnel.
        KavoraStunnelClient::chooseConnection(kind, user, &user, {});
        EXPECT_FALSE(user.isSSL());
        // The port is stored as a complete command-line argument, not as a bare number.
        EXPECT_EQ(user.port(), QStringLiteral("--port=65368"));
        EXPECT_EQ(KavoraStunnelClient::runningPid(kind), 0);
        EXPECT_FALSE(QFile::exists(KavoraStunnelClient::configurationPath(kind)));
    }
}

// Operations of one kind share its fixed local port. A second operation on
// the same server shares the running copy; one on another server waits until
// the first lets the copy go, rather than replacing the tunnel under the
// first's transfers (whose next connections would then reach the second's
// server).
TEST(StunnelClientTest, OperationsShareTheTunnelOfTheirServerAndWaitForAnotherServersToEnd)
{
    TempRoot root;
    const auto kind = KavoraStunnelClient::Login;
    // A port of its own, so that tests side by side do not share the tunnel.
    root.writeFile(QStringLiteral("var/lib/kavora/DaemonPreferences.plist"), {});
    ASSERT_TRUE(PropertyList::writeFile(TRLocalizedString(QStringLiteral("DeamonPreferencePath")),
                                        QVariantMap{{QStringLiteral("STunnelLoginPort"), freePort()}}));
    // Only the addresses of these matter. Three objects that live at the same time have three
    // different addresses, which makes three holders.
    const char first = 0, second = 0, third = 0;
    // launch() asks this while another server's copy is in the way: true goes on waiting, false
    // gives up.
    const auto keepWaiting = [] { return true; };
    QString error;
    ASSERT_TRUE(KavoraStunnelClient::launch(kind, QStringLiteral("127.0.0.1"), &first, keepWaiting, &error)) << qPrintable(error);
    const qint64 firstPid = KavoraStunnelClient::runningPid(kind);
    ASSERT_GT(firstPid, 0);
    // Root started it; it runs as nobody.
    if (::geteuid() == 0) {
        QFile status(QStringLiteral("/proc/%1/status").arg(firstPid));
        ASSERT_TRUE(status.open(QIODevice::ReadOnly));
        const QByteArray text = status.readAll();
        const struct passwd *nobody = ::getpwnam("nobody");
        // The four numbers are the real, effective, saved and file-system ids. A process that kept
        // 0 in the saved one could take root's rights back, so all four have to be those of
        // nobody.
        EXPECT_TRUE(text.contains(QStringLiteral("\nUid:\t%1\t%1\t%1\t%1").arg(nobody->pw_uid).toLatin1())) << text.constData();
        EXPECT_TRUE(text.contains(QStringLiteral("\nGid:\t%1\t%1\t%1\t%1").arg(nobody->pw_gid).toLatin1())) << text.constData();
    }

    // Same server: shared, and kept while anyone holds it.
    ASSERT_TRUE(KavoraStunnelClient::launch(kind, QStringLiteral("127.0.0.1"), &second, keepWaiting, &error)) << qPrintable(error);
    // The same pid shows that the second launch joined the running copy instead of starting
    // another.
    EXPECT_EQ(KavoraStunnelClient::runningPid(kind), firstPid);
    // third holds nothing yet, so its stop must not end the copy. first then lets go, and second
    // keeps it running.
    KavoraStunnelClient::stop(kind, &third);
    KavoraStunnelClient::stop(kind, &first);
    EXPECT_EQ(KavoraStunnelClient::runningPid(kind), firstPid) << "a holder is left";

    // Another server while the copy is held: giving up the wait leaves the
    // copy as it is.
    EXPECT_FALSE(KavoraStunnelClient::launch(kind, QStringLiteral("127.0.0.2"), &third, [] { return false; }, &error));
    EXPECT_EQ(KavoraStunnelClient::runningPid(kind), firstPid);
    EXPECT_TRUE(tunnelConfiguration(kind).contains("connect = 127.0.0.1:10900"));

    // Waiting: the new copy starts only once the holder has let it go.
    std::promise<void> waiting;
    // launch() may ask again and again while it waits, but setting a promise twice throws. The
    // exchange lets only the first question through to set_value(), and being atomic it can be
    // touched from the other thread.
    std::atomic<bool> told = false;
    // launch() blocks until the holder lets go, and the holder is released further down by this
    // thread, so the call needs a thread of its own. std::launch::async forces that; the default
    // policy may put the call off until get().
    auto launched = std::async(std::launch::async, [&] {
        // A string of its own, because error belongs to the test's thread.
        QString waitError;
        const bool ok = KavoraStunnelClient::launch(kind, QStringLiteral("127.0.0.2"), &third,
                                                    [&] {
                                                        if (!told.exchange(true))
                                                            waiting.set_value();
                                                        return true;
                                                    },
                                                    &waitError);
        return std::make_pair(ok, waitError);
    });
    // Once the promise is set, the other thread has reached the wait, so the pid check below
    // really looks at a copy that somebody wants replaced. Without it the check could run before
    // launch() had begun.
    ASSERT_EQ(waiting.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(KavoraStunnelClient::runningPid(kind), firstPid) << "replaced while held";
    // second is the last holder: first let go above and third's earlier launch gave up.
    KavoraStunnelClient::stop(kind, &second);
    // The time limit turns a launch that never comes back into a test failure before get() would
    // block on it.
    ASSERT_EQ(launched.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto [ok, waitError] = launched.get();
    EXPECT_TRUE(ok) << waitError.toStdString();
    const qint64 thirdPid = KavoraStunnelClient::runningPid(kind);
    EXPECT_GT(thirdPid, 0);
    EXPECT_NE(thirdPid, firstPid);
    // A process that has ended but was not waited for keeps its entry in /proc, so a missing entry
    // shows that the old copy is both ended and collected.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/%1/cmdline").arg(firstPid)));
    EXPECT_TRUE(tunnelConfiguration(kind).contains("connect = 127.0.0.2:10900"));
    // Released here although another thread launched it: the holder is the address, not the
    // thread.
    KavoraStunnelClient::stop(kind, &third);
    EXPECT_EQ(KavoraStunnelClient::runningPid(kind), 0);
}

// The server name comes from a file the user writes, the proxy from the
// machine's settings: a value that is not what its line needs is refused
// before any configuration is written or any tunnel starts. A line break
// would otherwise add a service whose "exec" root would run.
TEST(StunnelClientTest, ValuesThatAreNotWhatTheirLineNeedsAreRefusedBeforeAnythingStarts)
{
    TempRoot root;
    // A complete set of values that is accepted. The user name with "@" and the password with a
    // space, ";" and "#" are in it on purpose, so that the check does not become too strict for
    // real credentials.
    const QVariantMap proxy = {{QStringLiteral("ProxyEnable"), 1},
                               {QStringLiteral("ProxyAddress"), QStringLiteral("proxy.test")},
                               {QStringLiteral("ProxyPort"), QStringLiteral("3128")},
                               {QStringLiteral("ProxyAuthEnable"), 1},
                               {QStringLiteral("ProxyUserName"), QStringLiteral("pat@corp")},
                               {QStringLiteral("ProxyPassword"), KVStringExtensions::encryptedString(QStringLiteral("p w;#"))}};
    // Returns a copy of the accepted settings with one entry replaced, so a refused row has one
    // cause.
    const auto with = [&](const char *key, const QVariant &value) {
        QVariantMap changed = proxy;
        changed.insert(QLatin1String(key), value);
        return changed;
    };
    // The line break would be refused if the proxy were on. With the proxy off, the name never
    // reaches the configuration, and a leftover setting must not block the connection.
    QVariantMap offWithCrafted = with("ProxyUserName", QStringLiteral("a\nb"));
    offWithCrafted.insert(QStringLiteral("ProxyEnable"), 0);
    const QString injected = QStringLiteral("storage.test\n[x]\nexec = /bin/sh\nexecArgs = sh -c id");
    // Pairs of rows mark the borders of the rules: "::1" passes as an address while
    // "storage.test:10900" is refused as a name with a port, and the proxy port 65536 is one above
    // the highest port, 65535.
    const struct
    {
        const char *name;
        QString server;
        QVariantMap proxy;
        QString caFile;
        bool refused;
    } cases[] = {
        {"a host name and a proxy with credentials", QStringLiteral("storage.test"), proxy, {}, false},
        {"an IPv4 address", QStringLiteral("10.1.2.3"), {}, {}, false},
        {"an IPv6 address", QStringLiteral("::1"), {}, {}, false},
        {"a server name with a line break and an exec line", injected, {}, {}, true},
        {"a server name with a carriage return", QStringLiteral("storage.test\rexec = /bin/sh"), {}, {}, true},
        {"a server name with a space", QStringLiteral("storage.test exec"), {}, {}, true},
        {"a server name with a port", QStringLiteral("storage.test:10900"), {}, {}, true},
        {"a server name starting with a dash", QStringLiteral("-storage.test"), {}, {}, true},
        {"an empty server name", QString(), {}, {}, true},
        {"a proxy user name with a line break", QStringLiteral("storage.test"),
         with("ProxyUserName", QStringLiteral("pat\nexec = /bin/sh")), {}, true},
        {"a proxy password with a line break", QStringLiteral("storage.test"),
         with("ProxyPassword", KVStringExtensions::encryptedString(QStringLiteral("x\nexec = /bin/sh"))), {}, true},
        {"a proxy address with a line break", QStringLiteral("storage.test"),
         with("ProxyAddress", QStringLiteral("proxy.test\nexec = /bin/sh")), {}, true},
        {"a proxy port that is no number", QStringLiteral("storage.test"), with("ProxyPort", QStringLiteral("31a")), {}, true},
        {"a proxy port out of range", QStringLiteral("storage.test"), with("ProxyPort", QStringLiteral("65536")), {}, true},
        {"crafted credentials of a proxy that is off", QStringLiteral("storage.test"),
         offWithCrafted, {}, false},
        {"a CA file with a line break", QStringLiteral("storage.test"), {}, QStringLiteral("/etc/ca.pem\nexec = /bin/sh"), true},
        {"a relative CA file", QStringLiteral("storage.test"), {}, QStringLiteral("ca.pem"), true},
    };
    // refusal() returns the reason as text and an empty string for values it accepts, so "not
    // empty" is compared with the expected flag.
    for (const auto &entry : cases)
        EXPECT_EQ(!KavoraStunnelClient::refusal(entry.server, entry.proxy, entry.caFile).isEmpty(), entry.refused)
            << entry.name;

    // Refused at launch: no configuration, no process.
    const char holder = 0;
    QString error;
    // The callback would wait for ever, yet the call returns: the values are checked before any
    // waiting.
    EXPECT_FALSE(KavoraStunnelClient::launch(KavoraStunnelClient::Login, injected, &holder, [] { return true; }, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("the server name is not a host name or address"))) << qPrintable(error);
    EXPECT_FALSE(QFile::exists(KavoraStunnelClient::configurationPath(KavoraStunnelClient::Login)));
    EXPECT_EQ(KavoraStunnelClient::runningPid(KavoraStunnelClient::Login), 0);

    // An operation of such an account is refused before the tunnel, with or
    // without SSL.
    KavoraUserData user;
    user.setUserName(QStringLiteral("acc"));
    // The same crafted name now comes through the user's data, the way it reaches an operation.
    user.setStovaServerIP(injected);
    QString refused;
    EXPECT_FALSE(KavoraStunnelClient::chooseConnection(KavoraStunnelClient::Backup, user, &user, {}, &refused));
    EXPECT_FALSE(refused.isEmpty());
    EXPECT_EQ(KavoraStunnelClient::runningPid(KavoraStunnelClient::Backup), 0);
    // The server name is good again, so the refusal that follows is due to the logged user name,
    // which has a leading dash and a space.
    user.setStovaServerIP(QStringLiteral("storage.test"));
    user.setLoggedUserName(QStringLiteral("-e sh"));
    EXPECT_FALSE(KavoraStunnelClient::chooseConnection(KavoraStunnelClient::Backup, user, &user, {}, &refused));

    // Over SSL, machine proxy settings the configuration would refuse refuse
    // the operation too, rather than letting it go direct past the proxy.
    user.setLoggedUserName(QStringLiteral("acc"));
    const QString proxyFile = TRLocalizedString(QStringLiteral("ProxySetting"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(proxyFile).path()));
    // Here the settings are read from the machine's file rather than passed as a map. No
    // preference file exists under this root, so SSL is on and the proxy matters.
    ASSERT_TRUE(PropertyList::writeFile(proxyFile, with("ProxyUserName", QStringLiteral("pat\n[x]\nexec = /bin/sh"))));
    // Emptied so that the text compared below belongs to this call and not to an earlier refusal.
    refused.clear();
    EXPECT_FALSE(KavoraStunnelClient::chooseConnection(KavoraStunnelClient::Backup, user, &user, {}, &refused));
    EXPECT_EQ(refused, QStringLiteral("the proxy user name is empty or holds control characters"));
    EXPECT_EQ(KavoraStunnelClient::runningPid(KavoraStunnelClient::Backup), 0);
    EXPECT_FALSE(QFile::exists(KavoraStunnelClient::configurationPath(KavoraStunnelClient::Backup)));
}

// Daemons side by side each move their tunnels' ports; a setting that is no
// port leaves the usual one.
TEST(StunnelClientTest, TheDaemonSettingsMoveEachKindsPort)
{
    TempRoot root;
    const QString preferences = TRLocalizedString(QStringLiteral("DeamonPreferencePath"));
    root.writeFile(QStringLiteral("var/lib/kavora/DaemonPreferences.plist"), {});
    // The restore port is stored as text and the others as numbers; both forms have to be read.
    ASSERT_TRUE(PropertyList::writeFile(preferences, QVariantMap{{QStringLiteral("STunnelBackupPort"), 50001},
                                                                 {QStringLiteral("STunnelRestorePort"), QStringLiteral("50002")},
                                                                 {QStringLiteral("STunnelLoginPort"), 50003}}));
    EXPECT_EQ(KavoraStunnelClient::localPort(KavoraStunnelClient::Backup), QStringLiteral("50001"));
    EXPECT_EQ(KavoraStunnelClient::localPort(KavoraStunnelClient::Restore), QStringLiteral("50002"));
    EXPECT_EQ(KavoraStunnelClient::localPort(KavoraStunnelClient::Login), QStringLiteral("50003"));
    // The configuration takes its port from the same setting as localPort(). If the two differed,
    // the engines would connect to a port on which the tunnel does not listen.
    EXPECT_TRUE(KavoraStunnelClient::configurationText(KavoraStunnelClient::Backup, QStringLiteral("storage.test"), {}, {})
                    .contains(QStringLiteral("accept  = 50001\n")));

    // Three ways of not being a port: 0, a number above 65535, and text without a number.
    ASSERT_TRUE(PropertyList::writeFile(preferences, QVariantMap{{QStringLiteral("STunnelBackupPort"), 0},
                                                                 {QStringLiteral("STunnelRestorePort"), 70000},
                                                                 {QStringLiteral("STunnelLoginPort"), QStringLiteral("port")}}));
    EXPECT_EQ(KavoraStunnelClient::localPort(KavoraStunnelClient::Backup), QStringLiteral("43721"));
    EXPECT_EQ(KavoraStunnelClient::localPort(KavoraStunnelClient::Restore), QStringLiteral("43720"));
    EXPECT_EQ(KavoraStunnelClient::localPort(KavoraStunnelClient::Login), QStringLiteral("43722"));
}

// Another local program that took the tunnel's port first would be handed
// the account's files by the engines: a tunnel that cannot start is no
// connection, and the operation is refused before any engine starts.
TEST(StunnelClientTest, ATunnelThatCannotStartIsNoConnection)
{
    TempRoot root;
    QTcpServer squatter;
    // Listening on any address takes the port on loopback too, and the listener lives to the end
    // of the test, so the tunnel cannot bind it.
    ASSERT_TRUE(squatter.listen(QHostAddress::Any, 0));
    root.writeFile(QStringLiteral("var/lib/kavora/DaemonPreferences.plist"), {});
    ASSERT_TRUE(PropertyList::writeFile(TRLocalizedString(QStringLiteral("DeamonPreferencePath")),
                                        QVariantMap{{QStringLiteral("STunnelBackupPort"), squatter.serverPort()}}));
    KavoraUserData user;
    user.setUserName(QStringLiteral("acc"));
    user.setStovaServerIP(QStringLiteral("127.0.0.1"));
    QString refused;
    // Tells the caller that the tunnel failed to start, which the returned false alone does not:
    // that also stands for refused values.
    bool tunnelDown = false;
    EXPECT_FALSE(KavoraStunnelClient::chooseConnection(KavoraStunnelClient::Backup, user, &user, [] { return true; },
                                                       &refused, &tunnelDown));
    EXPECT_TRUE(tunnelDown);
    EXPECT_EQ(refused, QStringLiteral("the tunnel to the server cannot be started"));
    EXPECT_EQ(KavoraStunnelClient::runningPid(KavoraStunnelClient::Backup), 0);
    // Releases the user as a holder after the failed start as well; by then no copy is running.
    KavoraStunnelClient::stop(KavoraStunnelClient::Backup, &user);
}
