#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpSocket>
#include <QVariantMap>

// The application's end of the daemon's local command channel: one TCP
// connection to 127.0.0.1 on the port of the daemon's port file, frames of
// an 8-byte little-endian body length and one compact JSON object, in both
// directions, back to back.
//
// Messages written while the link is down wait in order and go out once it
// is up, after the greeting (sendGreeting), because the daemon binds a
// connection by its first message. A frame whose length is 0 is skipped; a
// body that is not a JSON object is dropped and reading goes on; a length
// above 16 MiB closes the connection (then the link reconnects). A lost
// connection or a failed attempt is reported once per outage (linkLost) and
// the link tries again after 10 ms, reading the port file anew each time.
// Window's thread only; reads never block it.
class KVCommandLink : public QObject
{
    Q_OBJECT
public:
    static constexpr quint64 kMaximumBodyBytes = 16 * 1024 * 1024;
    static constexpr int kConnectTimeoutMs = 5000;
    static constexpr int kReconnectDelayMs = 10;

    explicit KVCommandLink(const QString &portFilePath, QObject *parent = nullptr);

    void connectToDaemon();
    // Queues a message for the daemon (written at once when connected).
    void sendData(const QVariantMap &message);
    // The first message of every new connection, written before the queue.
    void sendGreeting(const QVariantMap &message);
    bool isConnected() const { return mSocket.state() == QAbstractSocket::ConnectedState; }
    // Encodes one frame; empty when the message cannot be serialized.
    static QByteArray frameForMessage(const QVariantMap &message);
    quint16 port() const { return mPort; }

signals:
    void didConnect(quint16 port);
    void messageReceived(const QVariantMap &message);
    // The first disconnect (or failed attempt) after a connection.
    void linkLost();

private:
    void readFrames();
    void disconnected();
    void flush();

    QString mPortFilePath;
    QTcpSocket mSocket;
    QByteArray mBuffer;
    QList<QByteArray> mPending;
    quint16 mPort = 0;
    bool mLostReported = false;
    bool mGreeted = false;
    bool mReconnectScheduled = false;
};
