#include "KVStringExtensions.h"
#include "KavoraStunnelClient.h"
#include "KavoraUserData.h"
#include "PropertyList.h"
#include "QtPrinters.h"
#include "TRLocalizedString.h"
#include "TempRoot.h"

#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

namespace {

QStringList configurationLines(KavoraStunnelClient::Kind kind, const QString &server, const QVariantMap &proxy,
                               const QString &caFile = {})
{
    const QString text = KavoraStunnelClient::configurationText(kind, server, proxy, caFile);
    EXPECT_TRUE(text.endsWith(QLatin1Char('\n')));
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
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
    KavoraStunnelClient::dropSSL(KavoraStunnelClient::Backup, user);
    const QVariantMap stored = PropertyList::readFile(preferences).toMap();
    EXPECT_EQ(stored.value(QStringLiteral("SKeyL")), QVariant(false));
    EXPECT_EQ(stored.value(QStringLiteral("EngineRetryWaitSeconds")).toInt(), 1);
    EXPECT_FALSE(KavoraStunnelClient::shouldEnableSSL());

    // Without SSL: the direct port, no tunnel and no configuration.
    for (const auto kind : {KavoraStunnelClient::Backup, KavoraStunnelClient::Restore}) {
        user.setIsSSL(true);
        KavoraStunnelClient::chooseConnection(kind, user);
        EXPECT_FALSE(user.isSSL());
        EXPECT_EQ(user.port(), QStringLiteral("--port=65368"));
        EXPECT_EQ(KavoraStunnelClient::runningPid(kind), 0);
        EXPECT_FALSE(QFile::exists(KavoraStunnelClient::configurationPath(kind)));
    }
}
