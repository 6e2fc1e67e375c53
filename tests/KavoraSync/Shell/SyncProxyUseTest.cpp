// The engine's web requests take the proxy settings as they are at each
// request, and a proxy that refuses their credentials ends the request as
// an authentication failure.
#include "KavoraSync/Shell/ScriptController.h"

#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/ProxyController.h"
#include "CommonSources/Utility/URLConnection.h"
#include "Platform/PropertyList.h"
#include "tests/Kavora/Support/TunnelProxy.h"
#include "tests/Support/HeardScriptReplies.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

void writeProxy(const QString &file, quint16 port, const QString &user = QString(), const QString &password = QString())
{
    QVariantMap settings{{QStringLiteral("ProxyEnable"), 1},
                         {QStringLiteral("ProxyAddress"), QStringLiteral("127.0.0.1")},
                         {QStringLiteral("ProxyPort"), QString::number(port)},
                         {QStringLiteral("ProxyAuthEnable"), user.isEmpty() ? 0 : 1}};
    if (!user.isEmpty()) {
        settings.insert(QStringLiteral("ProxyUserName"), user);
        settings.insert(QStringLiteral("ProxyPassword"), KVStringExtensions::encryptedString(password));
    }
    ASSERT_TRUE(PropertyList::writeFile(file, settings));
}

bool spinFor(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 20000) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

int connectsTo(const TunnelProxy &proxy)
{
    return int(std::count_if(proxy.requests.cbegin(), proxy.requests.cend(), [](const QByteArray &head) { return head.startsWith("CONNECT "); }));
}

} // namespace

// The engine keeps one network manager for its asynchronous forms: a proxy
// changed between two of them (the daemon's answer at a start) carries the
// second, not the proxy of the first.
TEST(SyncProxyUse, EachAsynchronousRequestGoesThroughTheProxySettingsAsTheyAreThen)
{
    QTemporaryDir dir;
    // The service: it hangs up on every connection, so each request fails at once.
    QTcpServer service;
    ASSERT_TRUE(service.listen(QHostAddress::LocalHost));
    QObject::connect(&service, &QTcpServer::newConnection, [&service] {
        while (QTcpSocket *socket = service.nextPendingConnection()) {
            socket->close();
            socket->deleteLater();
        }
    });
    const quint16 servicePort = service.serverPort();
    const QString settings = dir.filePath(QStringLiteral("Kavora.plist"));
    ASSERT_TRUE(PropertyList::writeFile(settings, QVariantMap{{QStringLiteral("AccountServiceURL"),
                                                                 QStringLiteral("https://127.0.0.1:%1").arg(servicePort)}}));
    const QString proxyFile = dir.filePath(QStringLiteral("ProxySetting.plist"));
    TunnelProxy first, second;
    ASSERT_TRUE(first.listen());
    ASSERT_TRUE(second.listen());
    ScriptController client(settings, proxyFile, 2000);
    HeardScriptReplies heard;
    client.setDelegate(&heard);

    const struct
    {
        const char *row;
        TunnelProxy *proxy; // the proxy of the settings file; none: no proxy
    } cases[] = {
        {"the first proxy", &first},
        {"the settings changed to the second", &second},
        {"and back", &first},
        {"no proxy any more", nullptr},
    };
    for (const auto &c : cases) {
        const int firstBefore = connectsTo(first);
        const int secondBefore = connectsTo(second);
        if (c.proxy)
            writeProxy(proxyFile, c.proxy->port());
        else
            ASSERT_TRUE(PropertyList::writeFile(proxyFile, QVariantMap{{QStringLiteral("ProxyEnable"), 0}}));
        const qsizetype failures = heard.failures.size();
        client.getAccountDetailsAppLogin(QStringLiteral("u"), QStringLiteral("p"));
        ASSERT_TRUE(spinFor([&] { return heard.failures.size() > failures; })) << c.row;
        EXPECT_EQ(connectsTo(first) > firstBefore, c.proxy == &first) << c.row;
        EXPECT_EQ(connectsTo(second) > secondBefore, c.proxy == &second) << c.row;
    }
}

// Credentials the proxy refuses are given three times at most; the
// request then fails, told as an authentication failure.
TEST(SyncProxyUse, AProxyThatRefusesTheCredentialsEndsTheRequestAsAnAuthError)
{
    QTemporaryDir dir;
    TunnelProxy proxy;
    ASSERT_TRUE(proxy.listen());
    proxy.requireCredentials(QStringLiteral("bob"), QStringLiteral("right"));
    const QString proxyFile = dir.filePath(QStringLiteral("ProxySetting.plist"));
    writeProxy(proxyFile, proxy.port(), QStringLiteral("bob"), QStringLiteral("wrong"));
    URLConnection connection;
    connection.setShouldRetry(false);
    connection.setProxy(ProxyController::initWithProxyDetailsFilePath(proxyFile));
    const URLConnection::Response response = connection.sendSynchronousRequest(
        KVWebRequest::formRequest(QUrl(QStringLiteral("https://127.0.0.1:9/x")), "a=b", KVWebRequest::tlsConfiguration(QString()), 5000));
    EXPECT_FALSE(response.answered());
    EXPECT_TRUE(response.error.startsWith(QLatin1String("Auth error 1001: the proxy refused"))) << response.error.toStdString();
    const auto offered = std::count_if(proxy.requests.cbegin(), proxy.requests.cend(),
                                       [](const QByteArray &head) { return head.contains("Proxy-Authorization: "); });
    EXPECT_GE(offered, 1);
    // Three answers, and the network manager's own try of the credentials
    // it keeps from the first.
    EXPECT_LE(offered, 4) << "the refused credentials were offered again and again";
    EXPECT_FALSE(response.error.contains(QLatin1String("wrong")));
}
