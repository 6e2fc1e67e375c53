// The proxy holder over the proxy settings file: the storage tool's proxy
// option for each kind of setting, and the application's web requests
// going through the configured proxy with its credentials.
#include "KVStringExtensions.h"
#include "PropertyList.h"
#include "ProxyController.h"
#include "ScriptURLConnection.h"
#include "SpinUntil.h"
#include "TempRoot.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

QVariantMap proxySettings(int mode, int auth, const QString &address, const QString &port)
{
    return {{QStringLiteral("ProxyEnable"), mode},
            {QStringLiteral("ProxyAuthEnable"), auth},
            {QStringLiteral("ProxyAddress"), address},
            {QStringLiteral("ProxyPort"), port}};
}

QVariantMap withUser(QVariantMap settings, const QString &user, const QString &password)
{
    settings.insert(QStringLiteral("ProxyUserName"), user);
    settings.insert(QStringLiteral("ProxyPassword"), KVStringExtensions::encryptedString(password));
    return settings;
}

void writeSettings(const QVariantMap &settings)
{
    QDir().mkpath(QFileInfo(ProxyController::defaultSettingsPath()).absolutePath());
    ASSERT_TRUE(PropertyList::writeFile(ProxyController::defaultSettingsPath(), settings));
}

} // namespace

TEST(ProxyControllerTest, ProxyArgumentFollowsTheSettingsFile)
{
    TempRoot root;
    EXPECT_EQ(ProxyController().proxyArgument(), QStringLiteral("--proxy=")) << "no settings file";

    QVariantMap noPassword = proxySettings(1, 1, QStringLiteral("proxy.lan"), QStringLiteral("8080"));
    noPassword.insert(QStringLiteral("ProxyUserName"), QStringLiteral("bob"));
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
        {"user without address", withUser(proxySettings(1, 1, "", ""), "bob", "pw"), "--proxy=bob:pw@:"},
        {"no password stored", noPassword, "--proxy=bob:@proxy.lan:8080"},
    };
    for (const auto &c : cases) {
        writeSettings(c.settings);
        EXPECT_EQ(ProxyController().proxyArgument(), c.argument) << c.what;
    }

    root.writeFile(QStringLiteral("var/lib/kavora/ProxySetting.plist"), "<plist><dict><key>Proxy");
    EXPECT_EQ(ProxyController().proxyArgument(), QStringLiteral("--proxy=")) << "a broken file";
}

// A proxy that asks for credentials on the first tunnel request and refuses
// the tunnel once they come: enough to see where the request went and what
// it carried, without a server behind it.
TEST(ProxyControllerTest, WebRequestsGoThroughTheProxyWithItsCredentials)
{
    TempRoot root;
    QTcpServer proxy;
    ASSERT_TRUE(proxy.listen(QHostAddress::LocalHost));
    QList<QByteArray> requests;
    QObject::connect(&proxy, &QTcpServer::newConnection, [&] {
        QTcpSocket *socket = proxy.nextPendingConnection();
        auto *buffer = new QByteArray;
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [&requests, socket, buffer] {
            buffer->append(socket->readAll());
            while (buffer->contains("\r\n\r\n")) {
                const qsizetype end = buffer->indexOf("\r\n\r\n") + 4;
                const QByteArray request = buffer->left(end);
                buffer->remove(0, end);
                requests << request;
                socket->write(request.contains("Proxy-Authorization:")
                                  ? QByteArray("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                                  : QByteArray("HTTP/1.1 407 Proxy Authentication Required\r\n"
                                               "Proxy-Authenticate: Basic realm=\"office\"\r\nContent-Length: 0\r\n\r\n"));
            }
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, buffer] {
            delete buffer;
            socket->deleteLater();
        });
    });
    writeSettings(withUser(proxySettings(1, 1, QStringLiteral("127.0.0.1"), QString::number(proxy.serverPort())),
                           QStringLiteral("bob"), QStringLiteral("s3cret")));

    ScriptURLConnection connection(ScriptURLConnection::formRequest(QUrl(QStringLiteral("https://127.0.0.1:9/user-details.cgi"))),
                                   QByteArrayLiteral("username=alice"));
    bool failed = false;
    bool received = false;
    QObject::connect(&connection, &ScriptURLConnection::connectionFailedWithError, [&] { failed = true; });
    QObject::connect(&connection, &ScriptURLConnection::ConnectionDidReceivedData, [&] { received = true; });
    connection.startLoading();

    ASSERT_TRUE(spinUntil([&] { return failed || received; }, 20000));
    EXPECT_TRUE(failed) << "a refused tunnel is a transport failure";
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_TRUE(requests.first().startsWith("CONNECT 127.0.0.1:9 HTTP/1.1")) << requests.first().constData();
    const QByteArray expected = "Proxy-Authorization: Basic " + QByteArrayLiteral("bob:s3cret").toBase64();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [&](const QByteArray &r) { return r.contains(expected); }));
}
