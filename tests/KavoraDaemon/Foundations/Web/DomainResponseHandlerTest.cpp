// The proxy check before account data leaves the daemon, with the web
// service stand-in behind a tunnelling proxy: no proxy needs no request; a
// proxy is checked once per address and port; a chain that does not end at
// the pinned root fails and leaves the white list alone; the proxy's
// credentials reach the proxy and no trace.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "KavoraDaemon/Foundations/DomainResponseHandler.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "tests/Kavora/Support/TunnelProxy.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

class DomainResponseHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(env.startService({{QStringLiteral("acc"), QJsonObject{{QStringLiteral("password"), QStringLiteral("pw1")}}}},
                                     &error))
            << error.toStdString();
        writePreferences(env.caCertificate());
        ASSERT_TRUE(proxy.listen());
    }

    void writePreferences(const QString &pinnedRoot)
    {
        ASSERT_TRUE(PropertyList::writeFile(
            env.root.filePath(QStringLiteral("var/lib/kavora/DaemonPreferences.plist")),
            QVariantMap{{QStringLiteral("AccountServiceURL"), QStringLiteral("https://127.0.0.1:%1").arg(env.servicePort())},
                        {QStringLiteral("TrustedCertificateFile"), env.caCertificate()},
                        {QStringLiteral("PinnedRootCertificateFile"), pinnedRoot}}));
    }

    void writeProxy(int enable, quint16 port, const QString &user = QString(), const QString &password = QString())
    {
        QVariantMap settings{{QStringLiteral("ProxyEnable"), enable},
                             {QStringLiteral("ProxyAddress"), QStringLiteral("127.0.0.1")},
                             {QStringLiteral("ProxyPort"), QString::number(port)}};
        // Without a user name the file carries no credential keys at all. With one, the password
        // is stored in its encrypted form, as the reader of these settings is given it.
        if (!user.isEmpty()) {
            settings.insert(QStringLiteral("ProxyAuthEnable"), 1);
            settings.insert(QStringLiteral("ProxyUserName"), user);
            settings.insert(QStringLiteral("ProxyPassword"), KVStringExtensions::encryptedString(password));
        }
        ASSERT_TRUE(PropertyList::writeFile(env.root.filePath(QStringLiteral("var/lib/kavora/ProxySetting.plist")), settings));
    }

    // A file without a map reads as an empty map, which the first test takes as nothing
    // white-listed.
    QVariantMap whiteList() const
    {
        return PropertyList::readFile(env.root.filePath(QStringLiteral("var/lib/kavora/WhitelistedProxySetting.plist"))).toMap();
    }

    QString traces() const
    {
        // Lines may still be waiting in the logger, so they are flushed before the files are read;
        // otherwise a search could miss a line just written.
        TRBackupProgressLogger::progressLogger()->flushAll();
        QString all;
        QDirIterator files(env.root.filePath(QStringLiteral("var/log/kavora")), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(file.readAll());
        }
        return all;
    }

    AppTestEnvironment env;
    TunnelProxy proxy;
};

} // namespace

TEST_F(DomainResponseHandlerTest, WithoutProxyTheAnswerIsYesWithoutRequest)
{
    // The proxy is listening and its port is in the settings, so it is the 0 in ProxyEnable that
    // keeps it from being used.
    writeProxy(0, proxy.port());
    EXPECT_TRUE(DomainResponseHandler::isValidResponse());
    EXPECT_TRUE(env.serviceRequests().isEmpty());
    EXPECT_TRUE(proxy.requests.isEmpty());
    EXPECT_TRUE(whiteList().isEmpty());
    EXPECT_TRUE(traces().contains(QLatin1String("KAVORA-DOMAIN-CHEDCK :: No proxy setting enabled")));
}

TEST_F(DomainResponseHandlerTest, ProxyIsCheckedOncePerAddressAndPortWithItsCredentials)
{
    proxy.requireCredentials(QStringLiteral("bob"), QStringLiteral("pr0xy-secret"));
    writeProxy(1, proxy.port(), QStringLiteral("bob"), QStringLiteral("pr0xy-secret"));
    ASSERT_TRUE(DomainResponseHandler::isValidResponse()) << traces().toStdString();
    // One tunnel and one logged request mean that the check reached the service through the proxy,
    // with a single ping.
    EXPECT_EQ(proxy.tunnels, 1);
    ASSERT_EQ(env.serviceRequests().size(), 1);
    EXPECT_EQ(env.serviceRequests().first().value(QStringLiteral("path")).toString(), QStringLiteral("/"));
    EXPECT_EQ(whiteList().value(QStringLiteral("ProxyPort")).toString(), QString::number(proxy.port()));

    // Another user name keeps the white list; the ping is not repeated.
    writeProxy(1, proxy.port(), QStringLiteral("carol"), QStringLiteral("pr0xy-secret"));
    // The white list goes by address and port, so carol is accepted without a ping. The proxy
    // still asks for bob, so a repeated ping would have been turned away.
    EXPECT_TRUE(DomainResponseHandler::isValidResponse());
    EXPECT_EQ(proxy.tunnels, 1);

    // Another port is checked again.
    TunnelProxy second;
    ASSERT_TRUE(second.listen());
    // ProxyEnable is 2 here and 1 above, and both lead to a check through the proxy.
    writeProxy(2, second.port());
    EXPECT_TRUE(DomainResponseHandler::isValidResponse());
    EXPECT_EQ(second.tunnels, 1);
    EXPECT_EQ(whiteList().value(QStringLiteral("ProxyPort")).toString(), QString::number(second.port()));

    // Without the white list the ping runs whatever the settings say.
    EXPECT_TRUE(DomainResponseHandler::isValidResponseWithWhiteList(false));
    // The second proxy is white-listed by now, so the count going from 1 to 2 shows that passing
    // false skips the list.
    EXPECT_EQ(second.tunnels, 2);

    const QString lines = traces();
    EXPECT_TRUE(lines.contains(QLatin1String("KAVORA-SSL-PINNING :: Successs with statuscode : 200 ")));
    EXPECT_TRUE(lines.contains(QLatin1String("KAVORA-DOMAIN-CHEDCK :: Already done for current proxy settings")));
    // The password was used in two settings files and sent to the first proxy, yet must appear
    // neither in the log files nor in the requests that the service received.
    EXPECT_FALSE(lines.contains(QLatin1String("pr0xy-secret")));
    for (const QJsonObject &request : env.serviceRequests())
        EXPECT_FALSE(QJsonDocument(request).toJson().contains("pr0xy-secret"));
}

TEST_F(DomainResponseHandlerTest, ChainNotEndingAtThePinnedRootFailsAndKeepsTheWhiteList)
{
    // A first check that succeeds fills the white list, so that there is an entry for the later
    // failure to leave alone.
    writeProxy(1, proxy.port());
    ASSERT_TRUE(DomainResponseHandler::isValidResponse());
    const QVariantMap earlier = whiteList();

    // Pinned to another root: the stand-in's chain no longer matches.
    const QString otherRoot = env.root.filePath(QStringLiteral("other-ca/ca.pem"));
    {
        // A second environment is started just to obtain a CA certificate of its own. It ends with
        // this block, so the certificate is copied to the outer root first.
        AppTestEnvironment other;
        ASSERT_TRUE(other.startService({}));
        QDir().mkpath(QFileInfo(otherRoot).path());
        ASSERT_TRUE(QFile::copy(other.caCertificate(), otherRoot));
    }
    writePreferences(otherRoot);
    // The changed pin needs a proxy on a new port: the first one is white-listed, and its answer
    // would come without looking at the chain.
    TunnelProxy second;
    ASSERT_TRUE(second.listen());
    writeProxy(1, second.port());
    EXPECT_FALSE(DomainResponseHandler::isValidResponse());
    EXPECT_EQ(second.tunnels, 1) << "the ping went through the proxy";
    EXPECT_EQ(whiteList(), earlier);
    EXPECT_TRUE(traces().contains(QLatin1String("KAVORA-DOMAIN-CHEDCK :: FAILED")));

    // The earlier proxy is still white-listed.
    writeProxy(1, proxy.port());
    EXPECT_TRUE(DomainResponseHandler::isValidResponse());
    // Still one tunnel: the answer came from the kept entry, even though the pinned root in the
    // preferences no longer matches.
    EXPECT_EQ(proxy.tunnels, 1);
}
