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
// frames or raw bytes back. Written for the tests, sharing no code with the
// application's link.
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

private:
    QString mPortFilePath;
    QTcpServer mServer;
    QPointer<QTcpSocket> mPeer;
    QByteArray mBuffer;
    QList<QVariantMap> mFrames;
    int mConnections = 0;
};
