#pragma once
#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVariantMap>

// The daemon's side of the command channel as the tests play it: listens on
// loopback, writes the port file ({"port": n}), reads the frames the
// application sends (8-byte little-endian length, JSON object) and writes
// frames or raw bytes back. A connection that asks for the proxy settings
// ("GetProxySetting") is answered with proxySetting and is not the
// application's link: its frames are counted apart. Written for the tests,
// sharing no code with the application's link.
class FakeDaemon : public QObject
{
    Q_OBJECT
public:
    explicit FakeDaemon(const QString &portFilePath);

    bool listen();
    void stop();
    QList<QVariantMap> frames() const { return mFrames; }
    QStringList types() const;
    int connections() const { return mConnections; }
    bool hasPeer() const { return mPeer && mPeer->state() == QAbstractSocket::ConnectedState; }
    void send(const QVariantMap &message);
    void sendRaw(const QByteArray &bytes);
    static QByteArray frame(const QByteArray &body);
    void dropPeer();
    // The proxy settings the daemon answers with (none: no proxy).
    void setProxySetting(const QVariantMap &settings) { mProxySetting = settings; }
    int proxyQueries() const { return mProxyQueries; }

private:
    QString mPortFilePath;
    QTcpServer mServer;
    QPointer<QTcpSocket> mPeer;
    void answerProxyQuery(QTcpSocket *socket);

    QList<QVariantMap> mFrames;
    QVariantMap mProxySetting{{QStringLiteral("ProxyEnable"), 0}, {QStringLiteral("ProxyAuthEnable"), 0}};
    int mConnections = 0;
    int mProxyQueries = 0;
};
