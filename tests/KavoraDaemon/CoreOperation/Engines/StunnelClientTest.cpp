#include "KVStringExtensions.h"
#include "KavoraStunnelClient.h"
#include "KavoraUserData.h"
#include "PropertyList.h"
#include "QtPrinters.h"
#include "TRLocalizedString.h"
#include "TempRoot.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSet>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {

QStringList configurationLines(KavoraStunnelClient::Kind kind, const QString &server, const QVariantMap &proxy,
                               const QString &caFile = {})
{
    const QString text = KavoraStunnelClient::configurationText(kind, server, proxy, caFile);
    EXPECT_TRUE(text.endsWith(QLatin1Char('\n')));
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QByteArray tunnelConfiguration(KavoraStunnelClient::Kind kind)
{
    QFile file(KavoraStunnelClient::configurationPath(kind));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A port of loopback nobody listens on at the time of the call, as the
// kernel hands it out.
qint64 freePort()
{
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
}

} // namespace

TEST(StunnelClientTest, ConfigurationFollowsTheProxySettingsAndAlwaysChecksTheServer)
{
    TempRoot root;
    const QString password = KVStringExtensions::encryptedString(QStringLiteral("proxy secret"));
    const QVariantMap proxyOn = {{QStringLiteral("ProxyEnable"), 1},
                                 {QStringLiteral("ProxyAddress"), QStringLiteral("proxy.test")},
                                 {QStringLiteral("ProxyPort"), QStringLiteral("3128")}};
    QVariantMap withCredentials = proxyOn;
    withCredentials.insert(QStringLiteral("ProxyAuthEnable"), 1);
    withCredentials.insert(QStringLiteral("ProxyPassword"), password);
    withCredentials.insert(QStringLiteral("ProxyUserName"), QStringLiteral("pat"));
    QVariantMap credentialsOff = withCredentials;
    credentialsOff.insert(QStringLiteral("ProxyAuthEnable"), 2);
    QVariantMap enabledTwo = proxyOn;
    enabledTwo.insert(QStringLiteral("ProxyEnable"), 2);
    const QStringList viaProxy = {QStringLiteral("connect = proxy.test:3128"), QStringLiteral("protocol=connect")};
    const QString target = QStringLiteral("protocolHost = storage.test:10900");
    const struct
    {
        const char *name;
        QVariantMap proxy;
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
        const QStringList head = {QStringLiteral("pid=") + KavoraStunnelClient::pidPath(KavoraStunnelClient::Backup),
                                  QStringLiteral("foreground=yes"),
                                  QStringLiteral("client=yes"),
                                  QStringLiteral("socket = r:TCP_NODELAY=1"),
                                  QStringLiteral("[Kavora]"),
                                  QStringLiteral("accept  = 43721"),
                                  QStringLiteral("verifyChain = yes"),
                                  QStringLiteral("CApath = /etc/ssl/certs"),
                                  QStringLiteral("checkHost = storage.test")};
        EXPECT_EQ(lines, head + entry.tail) << entry.name;
    }
    // Restores have their own port and files; an address is checked as one,
    // against the configured authority.
    const QStringList restore =
        configurationLines(KavoraStunnelClient::Restore, QStringLiteral("10.1.2.3"), {}, QStringLiteral("/etc/ca.pem"));
    EXPECT_EQ(restore.at(0), QStringLiteral("pid=") + KavoraStunnelClient::pidPath(KavoraStunnelClient::Restore));
    // Each kind of copy has its own port and files.
    QSet<QString> ports, configurations, pids;
    for (const auto kind : {KavoraStunnelClient::Backup, KavoraStunnelClient::Restore, KavoraStunnelClient::Login}) {
        ports << KavoraStunnelClient::localPort(kind);
        configurations << KavoraStunnelClient::configurationPath(kind);
        pids << KavoraStunnelClient::pidPath(kind);
    }
    EXPECT_EQ(ports.size(), 3);
    EXPECT_EQ(configurations.size(), 3);
    EXPECT_EQ(pids.size(), 3);
    EXPECT_TRUE(restore.contains(QStringLiteral("accept  = 43720")));
    EXPECT_TRUE(restore.contains(QStringLiteral("CAfile = /etc/ca.pem")));
    EXPECT_TRUE(restore.contains(QStringLiteral("checkIP = 10.1.2.3")));
    EXPECT_TRUE(restore.contains(QStringLiteral("connect = 10.1.2.3:10900")));
}

TEST(StunnelClientTest, TheStoredChoiceDecidesTheConnection)
{
    TempRoot root;
    const QString preferences = TRLocalizedString(QStringLiteral("DeamonPreferencePath"));
    EXPECT_TRUE(KavoraStunnelClient::shouldEnableSSL()) << "no preference file: SSL";

    // Dropping SSL stores the account's state, keeping the other settings.
    root.writeFile(QStringLiteral("var/lib/kavora/DaemonPreferences.plist"), {});
    ASSERT_TRUE(PropertyList::writeFile(preferences, QVariantMap{{QStringLiteral("EngineRetryWaitSeconds"), 1}}));
    KavoraUserData user;
    user.setStovaServerIP(QStringLiteral("storage.test"));
    user.setIsSSL(false);
    KavoraStunnelClient::dropSSL(KavoraStunnelClient::Backup, user, &user);
    const QVariantMap stored = PropertyList::readFile(preferences).toMap();
    EXPECT_EQ(stored.value(QStringLiteral("SKeyL")), QVariant(false));
    EXPECT_EQ(stored.value(QStringLiteral("EngineRetryWaitSeconds")).toInt(), 1);
    EXPECT_FALSE(KavoraStunnelClient::shouldEnableSSL());

    // Without SSL: the direct port, no tunnel and no configuration.
    for (const auto kind : {KavoraStunnelClient::Backup, KavoraStunnelClient::Restore}) {
        user.setIsSSL(true);
        KavoraStunnelClient::chooseConnection(kind, user, &user, {});
        EXPECT_FALSE(user.isSSL());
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
    const char first = 0, second = 0, third = 0;
    const auto keepWaiting = [] { return true; };
    QString error;
    ASSERT_TRUE(KavoraStunnelClient::launch(kind, QStringLiteral("127.0.0.1"), &first, keepWaiting, &error)) << qPrintable(error);
    const qint64 firstPid = KavoraStunnelClient::runningPid(kind);
    ASSERT_GT(firstPid, 0);

    // Same server: shared, and kept while anyone holds it.
    ASSERT_TRUE(KavoraStunnelClient::launch(kind, QStringLiteral("127.0.0.1"), &second, keepWaiting, &error)) << qPrintable(error);
    EXPECT_EQ(KavoraStunnelClient::runningPid(kind), firstPid);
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
    std::atomic<bool> told = false;
    auto launched = std::async(std::launch::async, [&] {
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
    ASSERT_EQ(waiting.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(KavoraStunnelClient::runningPid(kind), firstPid) << "replaced while held";
    KavoraStunnelClient::stop(kind, &second);
    ASSERT_EQ(launched.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto [ok, waitError] = launched.get();
    EXPECT_TRUE(ok) << waitError.toStdString();
    const qint64 thirdPid = KavoraStunnelClient::runningPid(kind);
    EXPECT_GT(thirdPid, 0);
    EXPECT_NE(thirdPid, firstPid);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/%1/cmdline").arg(firstPid)));
    EXPECT_TRUE(tunnelConfiguration(kind).contains("connect = 127.0.0.2:10900"));
    KavoraStunnelClient::stop(kind, &third);
    EXPECT_EQ(KavoraStunnelClient::runningPid(kind), 0);
}

// Daemons side by side each move their tunnels' ports; a setting that is no
// port leaves the usual one.
TEST(StunnelClientTest, TheDaemonSettingsMoveEachKindsPort)
{
    TempRoot root;
    const QString preferences = TRLocalizedString(QStringLiteral("DeamonPreferencePath"));
    root.writeFile(QStringLiteral("var/lib/kavora/DaemonPreferences.plist"), {});
    ASSERT_TRUE(PropertyList::writeFile(preferences, QVariantMap{{QStringLiteral("STunnelBackupPort"), 50001},
                                                                 {QStringLiteral("STunnelRestorePort"), QStringLiteral("50002")},
                                                                 {QStringLiteral("STunnelLoginPort"), 50003}}));
    EXPECT_EQ(KavoraStunnelClient::localPort(KavoraStunnelClient::Backup), QStringLiteral("50001"));
    EXPECT_EQ(KavoraStunnelClient::localPort(KavoraStunnelClient::Restore), QStringLiteral("50002"));
    EXPECT_EQ(KavoraStunnelClient::localPort(KavoraStunnelClient::Login), QStringLiteral("50003"));
    EXPECT_TRUE(KavoraStunnelClient::configurationText(KavoraStunnelClient::Backup, QStringLiteral("storage.test"), {}, {})
                    .contains(QStringLiteral("accept  = 50001\n")));

    ASSERT_TRUE(PropertyList::writeFile(preferences, QVariantMap{{QStringLiteral("STunnelBackupPort"), 0},
                                                                 {QStringLiteral("STunnelRestorePort"), 70000},
                                                                 {QStringLiteral("STunnelLoginPort"), QStringLiteral("port")}}));
    EXPECT_EQ(KavoraStunnelClient::localPort(KavoraStunnelClient::Backup), QStringLiteral("43721"));
    EXPECT_EQ(KavoraStunnelClient::localPort(KavoraStunnelClient::Restore), QStringLiteral("43720"));
    EXPECT_EQ(KavoraStunnelClient::localPort(KavoraStunnelClient::Login), QStringLiteral("43722"));
}
