#pragma once
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "KavoraDaemon/Core/KVChannelLimits.h"

#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

class KVChannelPortFile;
class QSocketNotifier;
class QTcpServer;
class QTcpSocket;

// The daemon's end of the local command channel with the per-user programs
// (the main application and the monitor).
//
// It listens on 127.0.0.1 only, on a port the system chooses, and publishes
// the port in the port file (KVChannelPortFile), an XML property list
// {"port": <integer>} that belongs to root and is readable by all, removed
// when the daemon stops. Each frame, in both directions, is
// an 8-byte little-endian body length and a compact JSON object with "type"
// and "data". Frames of one connection are handed on one at a time, in
// order, each once complete, as the list [type, data, connection].
//
// Bad input never stops the daemon or disturbs other connections: a length
// above 16 MiB (above 64 KiB before the connection is bound), a body that
// is not JSON or not an object closes that connection with a daemon-trace
// line; a client that disconnects mid-frame is dropped.
//
// No peer can take the daemon's descriptors, memory or time
// (KVChannelLimits): a connection past its user's share or past the total is
// refused at once (at the total, the oldest connection not yet bound goes
// first to make room); one not bound within a few seconds is closed; the
// daemon reads a bounded amount ahead of the frame it handles, and keeps a
// bounded amount unsent for a peer (past it the connection is closed: the
// peer does not read what it asks for). When the
// process runs out of descriptors anyway, the oldest unbound connection is
// shed and accepting goes on. Each refusal and close has a trace line.
//
// A connection is bound to its peer's Linux user, as the kernel records the
// socket's owner, by its first message, "PingMessage" or "PingFromMonitor",
// which names the profile ("profileName": that user, or any for a root
// peer) and the account ("kavoraUserName"). A user's account must be one the
// daemon recorded for that user (KVChannelAccounts): one not recorded yet is
// checked with the account service, using the credentials the user's
// application stored, and the connection's frames wait for the answer; a
// refusal closes the connection. Any other first message closes the
// connection, except "SaveProxySetting" and "GetProxySetting", which act
// for no profile (their handlers check the peer, and they may come before
// any sign-in).
//
// Every later message of a user's connection acts for the binding: one
// whose data names any other account or profile, under any key that names
// one and at any depth, is refused with a trace line and the connection
// stays open. So is a request that acts on a running operation (pause,
// resume, stop, throttle) of the account when that operation runs for
// another profile. Root peers act for every account and profile.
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
    KVCommandChannel(const KVChannelLimits &limits, QObject *parent = nullptr);
    ~KVCommandChannel() override;

    // The daemon's channel once opened (made and owned by the daemon
    // controller); null before.
    static KVCommandChannel *shared();
    static void setShared(KVCommandChannel *channel);

    void setMessageHandler(MessageHandler handler) { mHandler = std::move(handler); }
    // Listens and writes the port file; a failed listen is tried again a
    // second later (with a trace line each time).
    void initializeTCPServer(const QString &portFilePath);
    // Stops listening and removes the port file: the daemon stops.
    void stopListening();
    bool isListening() const;
    quint16 port() const;
    QTcpServer *server() const { return mServer; }
    QList<QTcpSocket *> connectedSockets() const;

    // The user that owns the peer's socket; none when unknown.
    std::optional<uid_t> peerUser(QTcpSocket *socket) const;
    bool mayActForProfile(QTcpSocket *socket, const QString &profile) const;
    // The profile and account the connection acts for; empty before its
    // ping (the account also when the ping named none).
    QString boundProfile(QTcpSocket *socket) const;
    QString boundAccount(QTcpSocket *socket) const;
    // The user no longer holds the account (her sign-out from it, her
    // removal as its holder): her connections bound to it act for no
    // account from now on, until a new ping binds them again, which checks
    // her with the account service as a first one does. Her other
    // accounts' connections and other users' stay as they are. Safe from
    // any thread (it is done on the channel's).
    void unbindAccount(uid_t uid, const QString &account);
    // Where the data names an account other than account or a profile other
    // than profile ("key.path \"name\""), at any depth; none when it names
    // only those.
    static std::optional<QString> foreignName(const QVariant &data, const QString &account, const QString &profile,
                                              const QString &path = QString());

    // Writes one frame (UserDS::frameForMessage) as a unit; safe from any
    // thread; a closed connection drops it.
    static void writeMessage(const QPointer<QTcpSocket> &socket, const QVariantMap &message);

signals:
    void socketAccepted(QTcpSocket *socket);
    void socketRemoved(QTcpSocket *socket);

private:
    struct Connection
    {
        // Order of acceptance: the oldest unbound connection is shed first.
        quint64 serial = 0;
        QByteArray pending;
        std::optional<quint64> bodyLength;
        std::optional<uid_t> peer;
        QString profile;
        QString account;
        // Waiting for the account service's answer on the ping's account.
        bool checking = false;
    };

    void listen();
    bool writePortFile(quint16 port);
    void acceptConnections();
    // Whether the new connection of that peer fits the limits; makes room
    // at the total by shedding the oldest unbound connection. The refusal's
    // reason otherwise.
    QString admitConnection(const std::optional<uid_t> &peer);
    // Closes the oldest connection that has not bound itself and is not
    // waiting for a sign-in check; false when there is none.
    bool shedOldestUnbound(const QString &reason);
    bool acceptFailed(const QString &error);
    void closeIfUnbound(QTcpSocket *socket);
    // A frame for the peer found its unsent bytes at the bound.
    void unsentPassed(QTcpSocket *socket);
    void readFrames(QTcpSocket *socket);
    // False when the connection was closed.
    bool handleBody(QTcpSocket *socket, const QByteArray &body);
    bool admit(QTcpSocket *socket, Connection &connection, const QString &type, const QVariant &data);
    bool admitPing(QTcpSocket *socket, Connection &connection, const QString &type, const QVariant &data);
    void signInChecked(QTcpSocket *socket, uid_t uid, const QString &profile, const QString &account, const QString &type,
                       const QVariant &data, quint64 takenOff, bool accepted, const QString &reason);
    bool bind(QTcpSocket *socket, Connection &connection, const QString &profile, const QString &account,
              const QString &type, const QVariant &data);
    // The profile another than this one for which the operation the message
    // acts on runs; empty when none does.
    static QString otherProfileRunning(const QString &type, const QVariant &data, const QString &account,
                                       const QString &profile);
    void closeConnection(QTcpSocket *socket, const QString &reason);
    void removeSocket(QTcpSocket *socket);

    KVChannelLimits mLimits;
    QTcpServer *mServer;
    std::unique_ptr<KVChannelPortFile> mPortFile;
    QSocketNotifier *mAcceptNotifier = nullptr;
    // The journal hears of the first failure to listen, not of each retry.
    bool mListenFailureSaid = false;
    quint64 mNextSerial = 0;
    MessageHandler mHandler;
    QHash<QTcpSocket *, Connection> mConnections;
};
