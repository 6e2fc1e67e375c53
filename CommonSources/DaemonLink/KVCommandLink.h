#pragma once
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTcpSocket>
#include <QVariantMap>

#include <functional>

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
// the link tries again, reading the port file anew each time: after 10 ms
// the first time, then after 1 s, doubling up to 30 s, so that a daemon
// that takes every connection and closes it at once (it cannot check the
// account, say) is not asked again and again in a tight loop. A link that
// was steady (a frame came, or it lasted kSteadyLinkMs) starts the waits
// anew. Window's thread only; reads never block it.
//
// The daemon is root: before a byte goes out on a new connection, the
// kernel is asked who owns the connection's other end (the socket that
// accepted it, which belongs to whoever listened), and a connection whose
// server is not root is closed unused, with a trace line naming the port
// and the owner, and counts as a failed attempt. Asking about the
// connection made, not about whoever listened a moment before, leaves no
// gap between the check and the connect; the question is one netlink
// query, answered at once. A port file left behind names a
// port any user may listen on once the daemon has gone: the clients of the
// channel (the application, its proxy requests, the monitor, the sync
// engine) all connect through this link, so none talks to such a listener.
class KVCommandLink : public QObject
{
    Q_OBJECT
public:
    static constexpr quint64 kMaximumBodyBytes = 16 * 1024 * 1024;
    static constexpr int kConnectTimeoutMs = 5000;
    static constexpr int kReconnectDelayMs = 10;
    static constexpr int kFirstBackOffMs = 1000;
    static constexpr int kLongestBackOffMs = 30000;
    static constexpr int kSteadyLinkMs = 2000;
    // What a client tells its user when there is no root daemon to talk to.
    static const QString kServiceNotRunning;

    explicit KVCommandLink(const QString &portFilePath, QObject *parent = nullptr);

    void connectToDaemon();
    // Queues a message for the daemon (written at once when connected).
    void sendData(const QVariantMap &message);
    // Blocks until what was written has left for the daemon, at most
    // msecs; for the last message before the application ends.
    bool waitForWritten(int msecs);
    // Calls done once what was handed over so far has left the application
    // (true; at once when nothing waits), or once msecs have passed or the
    // connection dropped with some of it unwritten (false). Never blocks.
    void whenWritten(int msecs, std::function<void(bool written)> done);
    // The first message of every new connection, written before the queue.
    void sendGreeting(const QVariantMap &message);
    bool isConnected() const { return mSocket.state() == QAbstractSocket::ConnectedState; }
    // Encodes one frame; empty when the message cannot be serialized.
    static QByteArray frameForMessage(const QVariantMap &message);
    quint16 port() const { return mPort; }
    // Why the last attempt found no daemon: kServiceNotRunning when no port
    // file names one, nothing listens there or the listener is not root;
    // else that the service could not be reached. Empty while connected.
    QString unreachableReason() const { return mUnreachableReason; }

signals:
    void didConnect(quint16 port);
    void messageReceived(const QVariantMap &message);
    // The first disconnect (or failed attempt) after a connection.
    void linkLost();

private:
    // True when the connection's server is root; else closes it unused.
    bool serverIsRoot();
    void readFrames();
    void disconnected();
    void flush();
    bool allWritten() const { return mPending.isEmpty() && mSocket.bytesToWrite() == 0; }
    // The wait before the next attempt; counts the attempt.
    int nextReconnectDelayMs();

    QString mPortFilePath;
    QTcpSocket mSocket;
    QByteArray mBuffer;
    QList<QByteArray> mPending;
    quint16 mPort = 0;
    bool mLostReported = false;
    bool mGreeted = false;
    bool mReconnectScheduled = false;
    // Attempts since the last steady link, and the current link's age and
    // whether it brought a frame.
    int mUnsteadyAttempts = 0;
    QElapsedTimer mLinkAge;
    bool mHeardOnLink = false;
    QString mUnreachableReason;
};
