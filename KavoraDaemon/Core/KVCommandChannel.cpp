#include "KavoraDaemon/Core/KVCommandChannel.h"
#include "KavoraDaemon/Core/KVHeldAccountStarts.h"

#include "KavoraDaemon/Core/DaemonTrace.h"

#include "KavoraDaemon/Core/KVChannelAccounts.h"
#include "CommonSources/Utility/KVAccountFolderName.h"
#include "KavoraDaemon/Core/KVChannelPortFile.h"
#include "KavoraDaemon/Core/KVPeerUserLookup.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationsCoordinator.h"
#include "Platform/PropertyList.h"
#include "KavoraDaemon/Logging/ServiceJournal.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "KavoraDaemon/Core/UserDS.h"
#include "Platform/UserDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtEndian>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

const QString KVCommandChannel::kPingMessage = QStringLiteral("PingMessage");
const QString KVCommandChannel::kPingFromMonitor = QStringLiteral("PingFromMonitor");

using namespace DaemonTrace;

namespace {

std::atomic<KVCommandChannel *> gShared{nullptr};

// A channel connection's socket, which queues no more for its peer than the
// bound: a frame that would take the unsent bytes past it is not queued
// (frames stay whole; the stream never carries part of one), and the
// channel is told once, later, on the socket's thread, so that it closes
// the connection outside the write that passed the bound.
class BoundedSocket : public QTcpSocket
{
public:
    BoundedSocket(qint64 bound, std::function<void(QTcpSocket *)> passed, QObject *parent)
        : QTcpSocket(parent), mBound(bound), mPassed(std::move(passed))
    {
    }

protected:
    qint64 writeData(const char *data, qint64 size) override
    {
        if (!mRefusing && bytesToWrite() + size <= mBound)
            return QTcpSocket::writeData(data, size);
        if (!mRefusing) {
            mRefusing = true;
            QMetaObject::invokeMethod(this, [this] { mPassed(this); }, Qt::QueuedConnection);
        }
        return -1;
    }

private:
    const qint64 mBound;
    const std::function<void(QTcpSocket *)> mPassed;
    bool mRefusing = false;
};

// Keys under which a message names an account (a storage-service user) or a
// profile (a Linux user), compared without regard to case: the programs
// spell them many ways.
bool namesAccount(const QString &key)
{
    static const QStringList keys = {QStringLiteral("kavorausername"), QStringLiteral("username"),
                                     QStringLiteral("kavorauser"),     QStringLiteral("user"),
                                     QStringLiteral("account"),        QStringLiteral("accountname")};
    return keys.contains(key.toLower());
}

bool namesProfile(const QString &key)
{
    static const QStringList keys = {QStringLiteral("profilename"), QStringLiteral("profile"),
                                     QStringLiteral("lastloggedinprofilename"), QStringLiteral("consoleuser")};
    return keys.contains(key.toLower());
}

// The profile a ping names.
QString profileNamedIn(const QVariant &data)
{
    return data.toMap().value(QStringLiteral("profileName")).toString();
}

// The account a ping names.
QString accountNamedIn(const QVariant &data)
{
    return data.toMap().value(QStringLiteral("kavoraUserName")).toString();
}

// Every name a value gives: itself, or each text of a list.
QStringList namesIn(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        QStringList names;
        for (const QVariant &item : value.toList())
            names << namesIn(item);
        return names;
    }
    if (value.typeId() == QMetaType::QVariantMap)
        return {};
    return {value.toString()};
}

// The peer as an administrator knows it: its login name and user id.
QString peerName(const std::optional<uid_t> &peer)
{
    if (!peer)
        return QStringLiteral("an unknown user (its socket has no owner)");
    const QString name = UserDatabase::userNameForUid(*peer);
    return name.isEmpty() ? QStringLiteral("user id %1").arg(*peer) : QStringLiteral("user %1 (id %2)").arg(name).arg(*peer);
}

} // namespace

std::optional<QString> KVCommandChannel::foreignName(const QVariant &data, const QString &account, const QString &profile,
                                                     const QString &path)
{
    if (data.typeId() == QMetaType::QVariantList) {
        const QVariantList items = data.toList();
        for (qsizetype i = 0; i < items.size(); ++i)
            if (auto found = foreignName(items.at(i), account, profile, QStringLiteral("%1[%2]").arg(path).arg(i)))
                return found;
        return std::nullopt;
    }
    const QVariantMap map = data.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QString keyPath = path.isEmpty() ? it.key() : path + QLatin1Char('.') + it.key();
        const bool accountKey = namesAccount(it.key());
        if (accountKey || namesProfile(it.key())) {
            for (const QString &name : namesIn(it.value())) {
                const bool own = accountKey ? name.compare(account, Qt::CaseInsensitive) == 0 : name == profile;
                if (!name.isEmpty() && !own)
                    return QStringLiteral("%1 \"%2\"").arg(keyPath, name);
            }
        }
        if (auto found = foreignName(it.value(), account, profile, keyPath))
            return found;
    }
    return std::nullopt;
}

KVCommandChannel::KVCommandChannel(QObject *parent) : KVCommandChannel(KVChannelLimits::forThisProcess(), parent)
{
}

KVCommandChannel::KVCommandChannel(const KVChannelLimits &limits, QObject *parent)
    : QObject(parent), mLimits(limits), mServer(new QTcpServer(this))
{
}

KVCommandChannel::~KVCommandChannel()
{
    KVCommandChannel *self = this;
    gShared.compare_exchange_strong(self, nullptr);
}

KVCommandChannel *KVCommandChannel::shared()
{
    return gShared.load();
}

void KVCommandChannel::setShared(KVCommandChannel *channel)
{
    gShared.store(channel);
}

bool KVCommandChannel::isListening() const
{
    return mServer && mServer->isListening();
}

quint16 KVCommandChannel::port() const
{
    return mServer ? mServer->serverPort() : 0;
}

QList<QTcpSocket *> KVCommandChannel::connectedSockets() const
{
    return mConnections.keys();
}

void KVCommandChannel::initializeTCPServer(const QString &portFilePath)
{
    mPortFile = std::make_unique<KVChannelPortFile>(portFilePath);
    listen();
}

void KVCommandChannel::stopListening()
{
    mServer->close();
    if (mPortFile)
        mPortFile->withdraw();
}

void KVCommandChannel::listen()
{
    if (!mServer->listen(QHostAddress::LocalHost, 0)) {
        daemonTrace(QStringLiteral("Unable to listen on the command channel: %1").arg(mServer->errorString()));
        if (!mListenFailureSaid)
            ServiceJournal::say(QStringLiteral("The users' programs cannot reach the service: no port on 127.0.0.1 could be "
                                               "opened (%1); trying again every second")
                                    .arg(mServer->errorString()));
        mListenFailureSaid = true;
        QTimer::singleShot(1000, this, &KVCommandChannel::listen);
        return;
    }
    // The channel accepts on the listening socket itself: the server's own
    // accepting stops for good at the first failure (out of descriptors),
    // and spins on it on some versions; here a failure sheds or waits.
    mServer->pauseAccepting();
    mAcceptNotifier = new QSocketNotifier(mServer->socketDescriptor(), QSocketNotifier::Read, this);
    connect(mAcceptNotifier, &QSocketNotifier::activated, this, &KVCommandChannel::acceptConnections);
    daemonTrace(QStringLiteral("The command channel listens on port %1: at most %2 connections, %3 per user other than "
                               "root, bound within %4 ms")
                    .arg(mServer->serverPort())
                    .arg(mLimits.total)
                    .arg(mLimits.perUser)
                    .arg(mLimits.bindTimeoutMs));
    writePortFile(mServer->serverPort());
}

bool KVCommandChannel::writePortFile(quint16 port)
{
    QString error;
    if (!mPortFile->publish(port, &error)) {
        daemonTrace(QStringLiteral("Unable to write the command channel's port file %1: %2").arg(mPortFile->path(), error));
        ServiceJournal::say(QStringLiteral("The users' programs cannot find the service: its port file %1 could not be "
                                           "written (%2)")
                                .arg(mPortFile->path(), error));
        return false;
    }
    return true;
}

void KVCommandChannel::acceptConnections()
{
    for (;;) {
        const int descriptor = ::accept4(int(mServer->socketDescriptor()), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor < 0) {
            const int error = errno;
            if (error == EINTR || error == ECONNABORTED)
                continue;
            if (error == EAGAIN || error == EWOULDBLOCK)
                return;
            if (acceptFailed(QString::fromLocal8Bit(std::strerror(error))))
                continue;
            return;
        }
        QTcpSocket *socket = new BoundedSocket(mLimits.unsentBytes, [this](QTcpSocket *peer) { unsentPassed(peer); }, this);
        if (!socket->setSocketDescriptor(descriptor)) {
            daemonTrace(QStringLiteral("Could not take an accepted connection: %1").arg(socket->errorString()));
            ::close(descriptor);
            delete socket;
            continue;
        }
        const std::optional<uid_t> peer = KVPeerUserLookup::ownerOfPeer(socket->peerAddress(), socket->peerPort(),
                                                                       socket->localAddress(), socket->localPort());
        const QString refusal = admitConnection(peer);
        if (!refusal.isEmpty()) {
            daemonTrace(QStringLiteral("Refused socket from port %1 of user %2: %3")
                            .arg(socket->peerPort())
                            .arg(peer ? QString::number(*peer) : QStringLiteral("unknown"), refusal));
            ServiceJournal::sayOften(QStringLiteral("connection"), QStringLiteral("Refused a connection of %1: %2").arg(peerName(peer), refusal));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        daemonTrace(QStringLiteral("Accepted new socket with port %1").arg(socket->localPort()));
        Connection connection;
        connection.serial = mNextSerial++;
        connection.peer = peer;
        mConnections.insert(socket, connection);
        // Qt reads no more than this from the kernel until the channel has
        // taken it: past it, the peer's writes wait in its own buffers.
        socket->setReadBufferSize(mLimits.readAheadBytes);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrames(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { removeSocket(socket); });
        QTimer::singleShot(mLimits.bindTimeoutMs, socket, [this, socket] { closeIfUnbound(socket); });
        emit socketAccepted(socket);
        if (socket->bytesAvailable() > 0)
            readFrames(socket);
    }
}

QString KVCommandChannel::admitConnection(const std::optional<uid_t> &peer)
{
    if (peer != uid_t(0)) {
        const auto ofPeer = std::count_if(mConnections.cbegin(), mConnections.cend(),
                                          [&](const Connection &connection) { return connection.peer == peer; });
        if (ofPeer >= mLimits.perUser)
            return QStringLiteral("its user holds %1 connections already").arg(ofPeer);
    }
    if (mConnections.size() < mLimits.total)
        return QString();
    const QString full = QStringLiteral("the channel holds %1 connections, the most it takes").arg(mConnections.size());
    return shedOldestUnbound(full) ? QString() : full;
}

bool KVCommandChannel::shedOldestUnbound(const QString &reason)
{
    QTcpSocket *oldest = nullptr;
    quint64 oldestSerial = 0;
    for (auto it = mConnections.cbegin(); it != mConnections.cend(); ++it) {
        if (!it->profile.isEmpty() || it->checking)
            continue;
        if (!oldest || it->serial < oldestSerial) {
            oldest = it.key();
            oldestSerial = it->serial;
        }
    }
    if (!oldest)
        return false;
    closeConnection(oldest, QStringLiteral("shed, not bound yet: %1").arg(reason));
    return true;
}

// Out of descriptors (or kernel memory) the oldest unbound connection makes
// room and accepting goes on at once (true). With none to shed, accepting
// waits a moment: the daemon's own files and children give theirs back as
// they end, and the waiting connections stay queued in the kernel.
bool KVCommandChannel::acceptFailed(const QString &error)
{
    if (shedOldestUnbound(QStringLiteral("the daemon could not accept a connection (%1)").arg(error)))
        return true;
    daemonTrace(QStringLiteral("Could not accept a connection on the command channel (%1); no unbound connection to "
                               "shed, trying again shortly")
                    .arg(error));
    mAcceptNotifier->setEnabled(false);
    QTimer::singleShot(250, this, [this] {
        mAcceptNotifier->setEnabled(true);
        acceptConnections();
    });
    return false;
}

// The peer takes in less than the daemon sends it: it asks and never
// reads, or stopped reading. Its connection goes; the daemon keeps nothing
// more for it.
void KVCommandChannel::unsentPassed(QTcpSocket *socket)
{
    if (!mConnections.contains(socket))
        return;
    closeConnection(socket, QStringLiteral("it left %1 bytes unread, the most the daemon keeps for a peer")
                                .arg(socket->bytesToWrite()));
}

void KVCommandChannel::closeIfUnbound(QTcpSocket *socket)
{
    const auto it = mConnections.constFind(socket);
    if (it == mConnections.cend() || !it->profile.isEmpty())
        return;
    // Waiting for its sign-in check: the answer binds or closes it.
    if (it->checking)
        return;
    closeConnection(socket, QStringLiteral("it did not bind itself within %1 ms").arg(mLimits.bindTimeoutMs));
}

void KVCommandChannel::readFrames(QTcpSocket *socket)
{
    auto it = mConnections.find(socket);
    if (it == mConnections.end())
        return;
    // Nothing is read while the ping's sign-in is checked: what the peer
    // sends meanwhile stays in the socket's bounded buffer and the kernel's.
    if (it->checking)
        return;
    for (;;) {
        it = mConnections.find(socket);
        if (it == mConnections.end())
            return;
        Connection &connection = *it;
        if (connection.checking)
            return;
        // A handler that waits on the event loop (a web request of a
        // run's start) lets the peer's next frames arrive meanwhile; the
        // socket does not say so again once the handler returns, so what
        // it holds is taken before each frame.
        connection.pending += socket->readAll();
        if (!connection.bodyLength) {
            if (connection.pending.size() < kHeaderBytes)
                return;
            const quint64 length = qFromLittleEndian<quint64>(connection.pending.constData());
            connection.pending.remove(0, kHeaderBytes);
            const quint64 limit = connection.profile.isEmpty() ? mLimits.unboundBodyBytes : kMaximumBodyBytes;
            if (length > limit) {
                closeConnection(socket, QStringLiteral("a frame of %1 bytes is above the limit of %2%3")
                                            .arg(length)
                                            .arg(limit)
                                            .arg(connection.profile.isEmpty() ? QStringLiteral(" before the binding")
                                                                              : QString()));
                return;
            }
            connection.bodyLength = length;
        }
        if (quint64(connection.pending.size()) < *connection.bodyLength)
            return;
        const QByteArray body = connection.pending.left(qsizetype(*connection.bodyLength));
        connection.pending.remove(0, qsizetype(*connection.bodyLength));
        connection.bodyLength.reset();
        if (!handleBody(socket, body))
            return;
    }
}

bool KVCommandChannel::handleBody(QTcpSocket *socket, const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        closeConnection(socket, QStringLiteral("a frame body is not JSON (%1)").arg(error.errorString()));
        return false;
    }
    if (!document.isObject()) {
        closeConnection(socket, QStringLiteral("a frame body is not a JSON object"));
        return false;
    }
    const QJsonObject object = document.object();
    const QString type = object.value(QStringLiteral("type")).toString();
    const QVariant data = object.value(QStringLiteral("data")).toVariant();
    Connection &connection = mConnections[socket];
    if (!admit(socket, connection, type, data))
        return mConnections.contains(socket);
    if (mHandler)
        mHandler({type, data, QVariant::fromValue<QObject *>(socket)});
    return mConnections.contains(socket);
}

bool KVCommandChannel::admit(QTcpSocket *socket, Connection &connection, const QString &type, const QVariant &data)
{
    const bool rootPeer = connection.peer == uid_t(0);
    if (type == kPingMessage || type == kPingFromMonitor)
        return admitPing(socket, connection, type, data);
    // Act for no profile: their handlers check the peer themselves.
    if (type == QLatin1String("SaveProxySetting") || type == QLatin1String("GetProxySetting"))
        return true;
    if (connection.profile.isEmpty()) {
        closeConnection(socket, QStringLiteral("its first message %1 is not a ping").arg(type));
        return false;
    }
    if (rootPeer)
        return true;
    if (const auto foreign = foreignName(data, connection.account, connection.profile)) {
        daemonTrace(QStringLiteral("Refused message %1 from port %2: it names %3, the connection acts for account %4 of "
                                   "profile %5")
                        .arg(type)
                        .arg(socket->peerPort())
                        .arg(*foreign, connection.account, connection.profile));
        ServiceJournal::sayOften(QStringLiteral("request"), QStringLiteral("Refused a request %1 of %2: it names %3, the connection acts for account %4")
                                .arg(type, peerName(connection.peer), *foreign, connection.account));
        return false;
    }
    const QString runningFor = otherProfileRunning(type, data, connection.account, connection.profile);
    if (!runningFor.isEmpty()) {
        daemonTrace(QStringLiteral("Refused message %1 from port %2: the operation of account %3 it acts on runs for "
                                   "profile %4, the connection acts for %5")
                        .arg(type)
                        .arg(socket->peerPort())
                        .arg(connection.account, runningFor, connection.profile));
        ServiceJournal::sayOften(QStringLiteral("request"), QStringLiteral("Refused a request %1 of %2: the operation of account %3 runs for another profile")
                                .arg(type, peerName(connection.peer), connection.account));
        return false;
    }
    return true;
}

// A ping binds the connection to its peer's profile and the account it
// names. A user's account must be one the daemon recorded for that user;
// an account not recorded yet is checked with the account service first,
// while the connection's later frames wait.
bool KVCommandChannel::admitPing(QTcpSocket *socket, Connection &connection, const QString &type, const QVariant &data)
{
    const QString profile = profileNamedIn(data);
    const QString account = accountNamedIn(data);
    if (!mayActForProfile(socket, profile)) {
        closeConnection(socket, QStringLiteral("its user (%1) may not act for profile %2")
                                    .arg(connection.peer ? QString::number(*connection.peer) : QStringLiteral("unknown"),
                                         profile));
        return false;
    }
    // A name that would make the account's folder one of the daemon's own
    // binds nobody, root included: nothing is asked of the service and
    // nothing of root's is touched.
    if (const QString refusal = KVAccountFolderName::refusal(account); !account.isEmpty() && !refusal.isEmpty()) {
        writeMessage(socket, {{QStringLiteral("type"), type},
                              {QStringLiteral("data"), QVariantMap{{QStringLiteral("Status"), QStringLiteral("Failed")},
                                                                   {QStringLiteral("Reason"), refusal}}}});
        socket->flush();
        closeConnection(socket, QStringLiteral("its ping names no account the daemon can keep: %1").arg(refusal));
        return false;
    }
    if (*connection.peer == 0 || account.isEmpty() || KVChannelAccounts::holds(*connection.peer, account))
        return bind(socket, connection, profile, account, type, data);
    connection.checking = true;
    daemonTrace(QStringLiteral("Checking the sign-in of account %1 for user %2 with the account service")
                    .arg(account)
                    .arg(*connection.peer));
    const QPointer<KVCommandChannel> self(this);
    const QPointer<QTcpSocket> target(socket);
    // Her sign-out while the service is asked outdates its answer.
    const quint64 takenOff = KVChannelAccounts::takenOffCount(*connection.peer, account);
    QThreadPool::globalInstance()->start([self, target, profile, account, type, data, uid = *connection.peer, takenOff,
                                          check = KVChannelAccounts::signInCheck()] {
        QString reason;
        const bool accepted = check(profile, account, &reason);
        // The channel may go meanwhile (the daemon stopping): the answer goes
        // to the application, which outlives it, and the channel is looked
        // at there, on its own thread.
        QMetaObject::invokeMethod(QCoreApplication::instance(),
                                  [self, target, profile, account, type, data, uid, takenOff, accepted, reason] {
            if (self && target)
                self->signInChecked(target, uid, profile, account, type, data, takenOff, accepted, reason);
        }, Qt::QueuedConnection);
    });
    return false;
}

void KVCommandChannel::signInChecked(QTcpSocket *socket, uid_t uid, const QString &profile, const QString &account,
                                     const QString &type, const QVariant &data, quint64 takenOff, bool accepted,
                                     const QString &reason)
{
    const auto it = mConnections.find(socket);
    if (it == mConnections.end())
        return;
    if (!accepted) {
        closeConnection(socket, QStringLiteral("profile %1 does not hold account %2: %3").arg(profile, account, reason));
        return;
    }
    const QString error = KVChannelAccounts::record(uid, account, takenOff);
    if (!error.isEmpty()) {
        closeConnection(socket, QStringLiteral("the account %1 of profile %2 could not be recorded: %3").arg(account, profile, error));
        return;
    }
    daemonTrace(QStringLiteral("Recorded account %1 for user %2 (profile %3): the account service accepted its sign-in")
                    .arg(account)
                    .arg(uid)
                    .arg(profile));
    KVHeldAccountStarts::shared().accountBecameHeld(profile, account);
    it->checking = false;
    if (bind(socket, *it, profile, account, type, data) && mHandler)
        mHandler({type, data, QVariant::fromValue<QObject *>(socket)});
    if (mConnections.contains(socket))
        readFrames(socket);
}

bool KVCommandChannel::bind(QTcpSocket *socket, Connection &connection, const QString &profile, const QString &account,
                            const QString &type, const QVariant &data)
{
    if (*connection.peer != 0) {
        if (const auto foreign = foreignName(data, account, profile)) {
            closeConnection(socket, QStringLiteral("its %1 names %2 beside account %3 of profile %4")
                                        .arg(type, *foreign, account, profile));
            return false;
        }
    }
    connection.profile = profile;
    connection.account = account;
    return true;
}

// Pausing, resuming, stopping or throttling acts on the account's running
// operation of that type: it must be one the connection's own profile
// started, as the running-jobs file (the daemon's own) records. Two users
// may each hold an account of the same name; neither acts on the other's
// running operation.
QString KVCommandChannel::otherProfileRunning(const QString &type, const QVariant &data, const QString &account,
                                              const QString &profile)
{
    const QVariantMap request = data.toMap();
    const int action = request.value(QStringLiteral("actionType")).toInt();
    const bool actsOnRunning = (type == QLatin1String("clientCoreOperation") && action >= 1 && action <= 3)
                               || type == QLatin1String("bandwidthThrottleChanged");
    if (!actsOnRunning || account.isEmpty())
        return QString();
    const QVariantList jobs =
        PropertyList::readFile(KavoraCoreOperationsCoordinator::currentJobsPath()).toMap().value(account).toList();
    const QVariant operationType = request.value(QStringLiteral("operationType"));
    for (const QVariant &entry : jobs) {
        const QVariantMap job = entry.toMap();
        const QString owner = job.value(QStringLiteral("profileName")).toString();
        if (job.value(QStringLiteral("operationType")).toInt() == operationType.toInt() && owner != profile)
            return owner;
    }
    return QString();
}

std::optional<uid_t> KVCommandChannel::peerUser(QTcpSocket *socket) const
{
    const auto it = mConnections.constFind(socket);
    return it == mConnections.cend() ? std::nullopt : it->peer;
}

bool KVCommandChannel::mayActForProfile(QTcpSocket *socket, const QString &profile) const
{
    const std::optional<uid_t> peer = peerUser(socket);
    if (!peer || profile.isEmpty())
        return false;
    if (*peer == 0)
        return true;
    uid_t profileUid = 0;
    return UserDatabase::userIds(profile, &profileUid, nullptr) && profileUid == *peer;
}

void KVCommandChannel::unbindAccount(uid_t uid, const QString &account)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, uid, account] { unbindAccount(uid, account); }, Qt::QueuedConnection);
        return;
    }
    for (auto it = mConnections.begin(); it != mConnections.end(); ++it) {
        if (it->peer != uid || it->account.isEmpty() || it->account.compare(account, Qt::CaseInsensitive) != 0)
            continue;
        daemonTrace(QStringLiteral("Unbound the connection from port %1 of user %2 from account %3: she no longer holds it")
                        .arg(it.key()->peerPort())
                        .arg(uid)
                        .arg(it->account));
        it->account.clear();
    }
}

QString KVCommandChannel::boundProfile(QTcpSocket *socket) const
{
    return mConnections.value(socket).profile;
}

QString KVCommandChannel::boundAccount(QTcpSocket *socket) const
{
    return mConnections.value(socket).account;
}

void KVCommandChannel::closeConnection(QTcpSocket *socket, const QString &reason)
{
    daemonTrace(QStringLiteral("Closed socket from port %1: %2").arg(socket->peerPort()).arg(reason));
    ServiceJournal::sayOften(QStringLiteral("connection"), QStringLiteral("Refused the connection of %1: %2").arg(peerName(mConnections.value(socket).peer), reason));
    removeSocket(socket);
    socket->abort();
}

void KVCommandChannel::removeSocket(QTcpSocket *socket)
{
    if (!mConnections.remove(socket))
        return;
    daemonTrace(QStringLiteral("Removed socket with port %1").arg(socket->localPort()));
    emit socketRemoved(socket);
    socket->deleteLater();
}

void KVCommandChannel::writeMessage(const QPointer<QTcpSocket> &socket, const QVariantMap &message)
{
    UserDS::writeFrame(socket, UserDS::frameForMessage(message));
}
