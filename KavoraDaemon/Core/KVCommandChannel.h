#pragma once
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <sys/types.h>

class QTcpServer;
class QTcpSocket;

// The daemon's end of the local command channel with the per-user programs
// (the main application and the monitor).
//
// It listens on 127.0.0.1 only, on a port the system chooses, and publishes
// the port in the port file, an XML property list {"port": <integer>} that
// belongs to root and is readable by all. Each frame, in both directions, is
// an 8-byte little-endian body length and a compact JSON object with "type"
// and "data". Frames of one connection are handed on one at a time, in
// order, each once complete, as the list [type, data, connection].
//
// Bad input never stops the daemon or disturbs other connections: a length
// above 16 MiB, a body that is not JSON or not an object closes that
// connection with a daemon-trace line; a client that disconnects mid-frame
// is dropped.
//
// A connection acts for a profile (a login user) only when the peer's
// socket belongs to root or to that profile's user, as the kernel records
// it. Its first message must be "PingMessage" or "PingFromMonitor" naming
// such a profile; any other first message closes the connection, except
// "SaveProxySetting" and "GetProxySetting", which act for no profile (their
// handlers check that the peer is a desktop user, and they may come before
// any sign-in). Later
// messages that name another profile are ignored unless the peer is root.
// The account a message names ("kavoraUserName", "userName" or "UserName")
// must be one the profile holds, one its user signed in on this machine:
// a ping naming another account closes the connection, a later message is
// ignored with a trace line (root peers aside). Otherwise a user could
// pause, stop or start the operations of another user's account by naming
// it. A request that acts on a running operation (pause, resume, stop,
// throttle) is ignored too when that operation runs for another profile.
//
// Lives on the thread that made it (the main thread in the daemon); frames
// may be written from any thread.
class KVCommandChannel : public QObject
{
    Q_OBJECT
public:
    static constexpr quint64 kMaximumBodyBytes = 16 * 1024 * 1024;
    static constexpr qsizetype kHeaderBytes = 8;
    // The two messages that bind a connection to a profile.
    static const QString kPingMessage;
    static const QString kPingFromMonitor;

    using MessageHandler = std::function<void(const QVariantList &message)>;

    explicit KVCommandChannel(QObject *parent = nullptr);
    ~KVCommandChannel() override;

    // The daemon's channel once opened (made and owned by the daemon
    // controller); null before.
    static KVCommandChannel *shared();
    static void setShared(KVCommandChannel *channel);

    void setMessageHandler(MessageHandler handler) { mHandler = std::move(handler); }
    // Listens and writes the port file; a failed listen is tried again a
    // second later (with a trace line each time).
    void initializeTCPServer(const QString &portFilePath);
    bool isListening() const;
    quint16 port() const;
    QTcpServer *server() const { return mServer; }
    QList<QTcpSocket *> connectedSockets() const;

    // The user that owns the peer's socket; none when unknown.
    std::optional<uid_t> peerUser(QTcpSocket *socket) const;
    bool mayActForProfile(QTcpSocket *socket, const QString &profile) const;
    // Whether the profile's user signed the account in on this machine: the
    // account's login details lie in the profile's home and belong to that
    // user.
    static bool profileHoldsAccount(const QString &profile, const QString &account);
    // The profile the connection acts for; empty before its ping.
    QString boundProfile(QTcpSocket *socket) const;

    // Writes one frame (UserDS::frameForMessage) as a unit; safe from any
    // thread; a closed connection drops it.
    static void writeMessage(const QPointer<QTcpSocket> &socket, const QVariantMap &message);

signals:
    void socketAccepted(QTcpSocket *socket);
    void socketRemoved(QTcpSocket *socket);

private:
    struct Connection
    {
        QByteArray pending;
        std::optional<quint64> bodyLength;
        std::optional<uid_t> peer;
        QString profile;
    };

    void listen();
    bool writePortFile(quint16 port);
    void acceptConnections();
    void readFrames(QTcpSocket *socket);
    // False when the connection was closed.
    bool handleBody(QTcpSocket *socket, const QByteArray &body);
    bool admit(QTcpSocket *socket, Connection &connection, const QString &type, const QVariant &data);
    // The profile another than this one for which the operation the message
    // acts on runs; empty when none does.
    static QString otherProfileRunning(const QString &type, const QVariant &data, const QString &account,
                                       const QString &profile);
    void closeConnection(QTcpSocket *socket, const QString &reason);
    void removeSocket(QTcpSocket *socket);

    QTcpServer *mServer;
    QString mPortFilePath;
    MessageHandler mHandler;
    QHash<QTcpSocket *, Connection> mConnections;
};
