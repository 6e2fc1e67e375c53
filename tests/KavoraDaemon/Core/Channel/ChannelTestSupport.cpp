/*
 * Gives the channel tests a client that talks to the daemon over a loopback TCP socket, along with
 * message builders and readers for the trace logs. A message travels as an 8-byte length followed
 * by compact JSON; send() writes such frames, and received() cuts the incoming bytes back into
 * messages and keeps them all. Waiting is done by spinUntil() on a condition, and most waits
 * report a timeout through their result. The constructors do not, so a test checks isConnected()
 * first.
 */
#include "tests/KavoraDaemon/Core/Channel/ChannelTestSupport.h"

#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QPointer>
#include <QtEndian>

#include <arpa/inet.h>
#include <cstdlib>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/ioctl.h>

QByteArray testFrame(const QByteArray &body)
{
    // The length is little-endian and counts the body without the header: a body of 5 bytes gives
    // 05 and seven zero bytes, 13 bytes in all.
    QByteArray header(8, '\0');
    qToLittleEndian<quint64>(quint64(body.size()), header.data());
    return header + body;
}

QByteArray testFrame(const QVariantMap &message)
{
    return testFrame(QJsonDocument(QJsonObject::fromVariantMap(message)).toJson(QJsonDocument::Compact));
}

quint16 publishedPort(const QString &portFile)
{
    // A list without a port gives 0.
    return quint16(PropertyList::readFile(portFile).toMap().value(QStringLiteral("port")).toUInt());
}

TestClient::TestClient(quint16 port) : mSocket(std::make_unique<QTcpSocket>())
{
    mSocket->connectToHost(QHostAddress::LocalHost, port);
    spinUntil([this] { return mSocket->state() == QAbstractSocket::ConnectedState; });
}

TestClient::TestClient(quint16 port, uid_t owner) : mSocket(std::make_unique<QTcpSocket>())
{
    // The kernel takes a socket's owner from who made it; the connection is
    // made after, as root, and the daemon's end is accepted by the event loop.
    if (::seteuid(owner) != 0)
        return;
    // A failed call is dealt with only further down, after root is restored, so that no way out
    // leaves the process running as the owner.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Going on under the wrong user would falsify everything the process does afterwards, so it
    // ends here.
    if (::seteuid(0) != 0)
        std::abort();
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel completes a loopback connection from the listen queue, so this blocking call
    // needs no accept by the daemon first. Once setSocketDescriptor() succeeds, the descriptor
    // belongs to mSocket; before that it has to be closed by hand.
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || !mSocket->setSocketDescriptor(fd)) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    spinUntil([this] { return mSocket->state() == QAbstractSocket::ConnectedState; });
}

bool TestClient::isConnected() const
{
    return mSocket->state() == QAbstractSocket::ConnectedState;
}

void TestClient::send(const QVariantMap &message)
{
    sendRaw(testFrame(message));
}

void TestClient::sendRaw(const QByteArray &bytes)
{
    mSocket->write(bytes);
    mSocket->flush();
}

// Returns every message kept so far, not just the new ones. An incomplete frame stays in mPending
// for the next call: of 20 bytes with a length of 5, 13 are taken and 7 wait. A body that is no
// JSON object still counts, as an empty map.
QList<QVariantMap> TestClient::received()
{
    mPending += mSocket->readAll();
    while (mPending.size() >= 8) {
        const quint64 length = qFromLittleEndian<quint64>(mPending.constData());
        if (quint64(mPending.size()) < 8 + length)
            break;
        mMessages << QJsonDocument::fromJson(mPending.mid(8, qsizetype(length))).object().toVariantMap();
        mPending.remove(0, 8 + qsizetype(length));
    }
    return mMessages;
}

QStringList TestClient::receivedTypes()
{
    QStringList types;
    for (const QVariantMap &message : received())
        types << message.value(QStringLiteral("type")).toString();
    return types;
}

bool TestClient::waitForClose(int msecs)
{
    // A client that never connected is already in this state.
    return spinUntil([this] { return mSocket->state() == QAbstractSocket::UnconnectedState; }, msecs);
}

bool TestClient::waitUntilReadBy(QTcpSocket *daemonEnd, int msecs)
{
    // Any failure gives -1, which never equals 0, so a closed descriptor makes the wait time out
    // instead of passing as an empty queue.
    const auto queued = [](qintptr descriptor, unsigned long request) {
        int bytes = -1;
        return descriptor >= 0 && ::ioctl(int(descriptor), request, &bytes) == 0 ? bytes : -1;
    };
    return daemonEnd && spinUntil([&] {
        // The four places are checked in the order the bytes pass through them: the client's Qt
        // buffer, its kernel send queue, the daemon's kernel receive queue and the daemon's Qt
        // buffer. Bytes leaving one place are therefore still seen in the next.
        return mSocket->bytesToWrite() == 0 && queued(mSocket->socketDescriptor(), SIOCOUTQ) == 0
               && queued(daemonEnd->socketDescriptor(), SIOCINQ) == 0 && daemonEnd->bytesAvailable() == 0;
    }, msecs);
}

// An empty list means that nothing came before the sentinel; nullopt means that the sentinel
// itself did not arrive.
std::optional<QList<QVariantMap>> TestClient::messagesBeforeSentinel(QTcpSocket *daemonEnd, int msecs)
{
    static int sentinels = 0;
    // The running number keeps a late sentinel of an earlier, timed-out call from being taken for
    // this one.
    const QString mark = QStringLiteral("sentinel %1").arg(++sentinels);
    const QVariantMap sentinel = message(QStringLiteral("TestSentinel"), mark);
    if (!daemonEnd)
        return std::nullopt;
    // The write is queued to the thread of the daemon's socket, behind calls already queued for
    // it, so messages they send arrive before the sentinel.
    QMetaObject::invokeMethod(
        daemonEnd, [end = QPointer<QTcpSocket>(daemonEnd), frame = testFrame(sentinel)] {
            if (end)
                end->write(frame);
        },
        Qt::QueuedConnection);
    qsizetype at = -1;
    if (!spinUntil([&] { return (at = received().indexOf(sentinel)) >= 0; }, msecs))
        return std::nullopt;
    QList<QVariantMap> before = mMessages.mid(0, at);
    // Only the sentinel is taken out: from a, b, sentinel, c the call returns a and b, and a, b, c
    // stay for later calls.
    mMessages.removeAt(at);
    return before;
}

QTcpSocket *daemonEndOf(const QList<QTcpSocket *> &daemonSockets, TestClient &client)
{
    // Both ends of a connection name the client's port, the daemon's end as its peer port, which
    // tells several loopback clients apart.
    for (QTcpSocket *socket : daemonSockets)
        if (socket && socket->peerPort() == client.socket().localPort())
            return socket;
    return nullptr;
}

QVariantMap message(const QString &type, const QVariant &data)
{
    return {{QStringLiteral("type"), type}, {QStringLiteral("data"), data}};
}

QVariantMap ping(const QString &type, const QString &user, const QString &profile)
{
    return message(type, QVariantMap{{QStringLiteral("kavoraUserName"), user}, {QStringLiteral("profileName"), profile}});
}

static QString logText(const char *key)
{
    // Lines still held by the logger would otherwise be missing from the file. A log that cannot
    // be opened reads like an empty one.
    TRBackupProgressLogger::progressLogger()->flushAll();
    QFile file(TRLocalizedString(QLatin1String(key)));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString daemonTraceText()
{
    return logText("DaemonTraceFilePath");
}

QString remoteTraceText()
{
    return logText("RemoteTraceFile");
}

QString interactiveTraceText()
{
    return logText("InteractiveTraceFilePath");
}

QString dedupTraceText()
{
    return logText("DeduplicationTraceFilePath");
}
