#include "KVCommandChannel.h"

#include "DaemonTrace.h"

#include "KVPeerUserLookup.h"
#include "KavoraCoreOperationsCoordinator.h"
#include "PropertyList.h"
#include "TRBackupProgressLogger.h"
#include "TRLocalizedString.h"
#include "UserDS.h"
#include "UserDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <atomic>
#include <sys/stat.h>
#include <unistd.h>

const QString KVCommandChannel::kPingMessage = QStringLiteral("PingMessage");
const QString KVCommandChannel::kPingFromMonitor = QStringLiteral("PingFromMonitor");

using namespace DaemonTrace;

namespace {

std::atomic<KVCommandChannel *> gShared{nullptr};

// The profile a message's data names, if any.
QString profileNamedIn(const QVariant &data)
{
    const QVariantMap map = data.toMap();
    for (const char *key : {"profileName", "Profile", "ProfileName", "profile"}) {
        const QString value = map.value(QLatin1String(key)).toString();
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

// The account (storage-service user) a message's data names, if any.
QString accountNamedIn(const QVariant &data)
{
    const QVariantMap map = data.toMap();
    for (const char *key : {"kavoraUserName", "userName", "UserName"}) {
        const QString value = map.value(QLatin1String(key)).toString();
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

} // namespace

KVCommandChannel::KVCommandChannel(QObject *parent) : QObject(parent), mServer(new QTcpServer(this))
{
    connect(mServer, &QTcpServer::newConnection, this, &KVCommandChannel::acceptConnections);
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
    mPortFilePath = portFilePath;
    listen();
}

void KVCommandChannel::listen()
{
    if (!mServer->listen(QHostAddress::LocalHost, 0)) {
        daemonTrace(QStringLiteral("Unable to listen on the command channel: %1").arg(mServer->errorString()));
        QTimer::singleShot(1000, this, &KVCommandChannel::listen);
        return;
    }
    writePortFile(mServer->serverPort());
}

// The port file belongs to root (when the daemon is root), is readable by
// every user and writable by none but its owner; it is replaced whole.
bool KVCommandChannel::writePortFile(quint16 port)
{
    QDir().mkpath(QFileInfo(mPortFilePath).path());
    QString error;
    if (!PropertyList::writeFile(mPortFilePath, QVariantMap{{QStringLiteral("port"), qlonglong(port)}}, &error)) {
        daemonTrace(QStringLiteral("Unable to write the command channel's port file %1: %2").arg(mPortFilePath, error));
        return false;
    }
    const QByteArray path = QFile::encodeName(mPortFilePath);
    if (::geteuid() == 0)
        [[maybe_unused]] int ignored = ::lchown(path.constData(), 0, 0);
    ::chmod(path.constData(), 0644);
    return true;
}

void KVCommandChannel::acceptConnections()
{
    while (QTcpSocket *socket = mServer->nextPendingConnection()) {
        daemonTrace(QStringLiteral("Accepted new socket with port %1").arg(socket->localPort()));
        Connection connection;
        connection.peer = KVPeerUserLookup::ownerOfPeer(socket->peerAddress(), socket->peerPort(),
                                                        socket->localAddress(), socket->localPort());
        mConnections.insert(socket, connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrames(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { removeSocket(socket); });
        emit socketAccepted(socket);
        if (socket->bytesAvailable() > 0)
            readFrames(socket);
    }
}

void KVCommandChannel::readFrames(QTcpSocket *socket)
{
    auto it = mConnections.find(socket);
    if (it == mConnections.end())
        return;
    it->pending += socket->readAll();
    for (;;) {
        it = mConnections.find(socket);
        if (it == mConnections.end())
            return;
        Connection &connection = *it;
        if (!connection.bodyLength) {
            if (connection.pending.size() < kHeaderBytes)
                return;
            const quint64 length = qFromLittleEndian<quint64>(connection.pending.constData());
            connection.pending.remove(0, kHeaderBytes);
            if (length > kMaximumBodyBytes) {
                closeConnection(socket, QStringLiteral("a frame of %1 bytes is above the limit").arg(length));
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
    const QString named = profileNamedIn(data);
    const QString account = accountNamedIn(data);
    const bool rootPeer = connection.peer == uid_t(0);
    if (type == kPingMessage || type == kPingFromMonitor) {
        if (!mayActForProfile(socket, named)) {
            closeConnection(socket, QStringLiteral("its user (%1) may not act for profile %2")
                                        .arg(connection.peer ? QString::number(*connection.peer) : QStringLiteral("unknown"),
                                             named));
            return false;
        }
        if (!rootPeer && !account.isEmpty() && !profileHoldsAccount(named, account)) {
            closeConnection(socket, QStringLiteral("profile %1 does not hold account %2").arg(named, account));
            return false;
        }
        connection.profile = named;
        return true;
    }
    // Act for no profile: their handlers check the peer themselves.
    if (type == QLatin1String("SaveProxySetting") || type == QLatin1String("GetProxySetting"))
        return true;
    if (connection.profile.isEmpty()) {
        closeConnection(socket, QStringLiteral("its first message %1 is not a ping").arg(type));
        return false;
    }
    if (rootPeer)
        return true;
    if (!named.isEmpty() && named != connection.profile) {
        daemonTrace(QStringLiteral("Ignored message %1 from port %2: it names profile %3, the connection acts for %4")
                  .arg(type)
                  .arg(socket->peerPort())
                  .arg(named, connection.profile));
        return false;
    }
    if (!account.isEmpty() && !profileHoldsAccount(connection.profile, account)) {
        daemonTrace(QStringLiteral("Ignored message %1 from port %2: it names account %3, which profile %4 does not hold")
                  .arg(type)
                  .arg(socket->peerPort())
                  .arg(account, connection.profile));
        return false;
    }
    const QString runningFor = otherProfileRunning(type, data, account, connection.profile);
    if (!runningFor.isEmpty()) {
        daemonTrace(QStringLiteral("Ignored message %1 from port %2: the operation of account %3 it acts on runs for profile "
                             "%4, the connection acts for %5")
                  .arg(type)
                  .arg(socket->peerPort())
                  .arg(account, runningFor, connection.profile));
        return false;
    }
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

// The application writes an account's login details into the profile's
// home, as the profile's user, when that user signs the account in.
bool KVCommandChannel::profileHoldsAccount(const QString &profile, const QString &account)
{
    uid_t profileUid = 0;
    if (account == QLatin1String(".") || account == QLatin1String("..") || account.contains(QLatin1Char('/'))
        || !UserDatabase::userIds(profile, &profileUid, nullptr))
        return false;
    const QString details = TRLocalizedPath(QStringLiteral("LoginDetailsFilePath"),
                                            {UserDatabase::homeDirectoryForUser(profile), account});
    struct stat info {};
    return ::lstat(QFile::encodeName(details).constData(), &info) == 0 && S_ISREG(info.st_mode)
           && info.st_uid == profileUid;
}

QString KVCommandChannel::boundProfile(QTcpSocket *socket) const
{
    return mConnections.value(socket).profile;
}

void KVCommandChannel::closeConnection(QTcpSocket *socket, const QString &reason)
{
    daemonTrace(QStringLiteral("Closed socket from port %1: %2").arg(socket->peerPort()).arg(reason));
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
