/*
 * Keeps one framed JSON connection to the local daemon alive and puts outgoing messages in order.
 * connectToDaemon reads the port and connects; once the peer's owner is checked, didConnect lets
 * the owner of the link send its greeting, and only then does the queue in mPending follow.
 * Incoming bytes gather in mBuffer until whole frames can be emitted. Every way a connection ends
 * leads to disconnected(), which schedules the next attempt, so the state flags are shared by all
 * these paths.
 */
#include "CommonSources/DaemonLink/KVCommandLink.h"

#include "CommonSources/AppModels/KVAppTrace.h"
#include "Platform/PropertyList.h"
#include "Platform/SocketDiagnostics.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QtEndian>

#include <algorithm>

const QString KVCommandLink::kServiceNotRunning = QStringLiteral("the Kavora service is not running");

KVCommandLink::KVCommandLink(const QString &portFilePath, QObject *parent) : QObject(parent), mPortFilePath(portFilePath)
{
    connect(&mSocket, &QTcpSocket::connected, this, [this] {
        // Must come before anything is emitted or written; on false the connection is already
        // closed and the retry arranged.
        if (!serverIsRoot())
            return;
        mUnreachableReason.clear();
        mLostReported = false;
        mGreeted = false;
        // Part of a frame left from the previous connection would shift every length read on this
        // one.
        mBuffer.clear();
        mLinkAge.start();
        mHeardOnLink = false;
        emit didConnect(mPort);
        // A slot of didConnect may have called sendGreeting, which has then flushed the queue
        // itself; if none did, the queue goes out here.
        if (!mGreeted)
            flush();
    });
    connect(&mSocket, &QTcpSocket::readyRead, this, &KVCommandLink::readFrames);
    connect(&mSocket, &QTcpSocket::disconnected, this, &KVCommandLink::disconnected);
    connect(&mSocket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // An error on a connection still up, such as the peer closing it, is left to the
        // disconnected signal.
        if (mSocket.state() == QAbstractSocket::ConnectedState)
            return;
        // The first reason of an attempt is kept; connectToDaemon clears it for the next one.
        if (mUnreachableReason.isEmpty())
            mUnreachableReason = error == QAbstractSocket::ConnectionRefusedError
                                     ? kServiceNotRunning
                                     : QStringLiteral("the Kavora service could not be reached");
        // A connect that fails never was connected, so QTcpSocket emits no disconnected signal and
        // the retry has to start here.
        disconnected();
    });
}

bool KVCommandLink::serverIsRoot()
{
    // An owner that cannot be determined is treated like one that is not root.
    const std::optional<uid_t> owner = SocketDiagnostics::peerOwner(int(mSocket.socketDescriptor()));
    if (owner && *owner == 0)
        return true;
    KVAppTrace::log(QStringLiteral("Daemon port %1 refused: its listener belongs to uid %2, not root; %3")
                        .arg(mPort)
                        .arg(owner ? QString::number(*owner) : QStringLiteral("unknown"), kServiceNotRunning));
    mUnreachableReason = kServiceNotRunning;
    // Nothing was written: the greeting and the queue wait for a root
    // daemon.
    mSocket.abort();
    // abort() may already have brought the disconnected signal; mReconnectScheduled makes this
    // second call do nothing.
    if (mSocket.state() == QAbstractSocket::UnconnectedState)
        disconnected();
    return false;
}

void KVCommandLink::connectToDaemon()
{
    if (mSocket.state() != QAbstractSocket::UnconnectedState) {
        KVAppTrace::log(QStringLiteral("Unable to connect to daemon port %1 err %2").arg(mPort).arg(QStringLiteral("busy")));
        return;
    }
    // A missing or non-numeric "port" entry reads as 0, which below means that no daemon is
    // running.
    mPort = quint16(PropertyList::readFile(mPortFilePath).toMap().value(QStringLiteral("port")).toLongLong() % 65536);
    mUnreachableReason.clear();
    if (mPort == 0) {
        mUnreachableReason = kServiceNotRunning;
        // No port file: the daemon is not running. An attempt on port 0
        // would only end at the connect time-out, and whoever waits for the
        // link (a proxy request at the sync engine's start) would wait that
        // long for nothing.
        QTimer::singleShot(0, this, &KVCommandLink::disconnected);
        return;
    }
    mSocket.connectToHost(QHostAddress::LocalHost, mPort);
    QTimer::singleShot(kConnectTimeoutMs, &mSocket, [socket = &mSocket] {
        if (socket->state() == QAbstractSocket::ConnectingState || socket->state() == QAbstractSocket::HostLookupState)
            socket->abort();
    });
}

QByteArray KVCommandLink::frameForMessage(const QVariantMap &message)
{
    const QByteArray body = QJsonDocument(QJsonObject::fromVariantMap(message)).toJson(QJsonDocument::Compact);
    // An empty message has to be tested for itself, since it serializes to "{}" and not to
    // nothing.
    if (body.isEmpty() || message.isEmpty())
        return {};
    // The length counts the body without these 8 bytes: {"a":1} has 7 bytes, so the header holds 7
    // and the frame is 15 bytes long.
    QByteArray frame(8, '\0');
    qToLittleEndian<quint64>(quint64(body.size()), frame.data());
    return frame + body;
}

void KVCommandLink::sendGreeting(const QVariantMap &message)
{
    const QByteArray frame = frameForMessage(message);
    if (frame.isEmpty() || !isConnected())
        return;
    // Written straight to the socket, ahead of mPending; setting mGreeted afterwards lets sendData
    // flush at once.
    mSocket.write(frame);
    mGreeted = true;
    flush();
}

void KVCommandLink::sendData(const QVariantMap &message)
{
    const QByteArray frame = frameForMessage(message);
    if (frame.isEmpty())
        return;
    // Every message passes through the queue, even on a ready link, so that it cannot overtake
    // earlier ones.
    mPending.append(frame);
    if (isConnected() && mGreeted)
        flush();
}

bool KVCommandLink::waitForWritten(int msecs)
{
    // One deadline covers all rounds of the loop, so several partial writes together still stay
    // within msecs. Frames still in mPending are not waited for.
    const QDeadlineTimer deadline(msecs);
    while (isConnected() && mSocket.bytesToWrite() > 0) {
        if (!mSocket.waitForBytesWritten(int(deadline.remainingTime())))
            return false;
    }
    return isConnected();
}

void KVCommandLink::whenWritten(int msecs, std::function<void(bool written)> done)
{
    // What the socket took may still sit in its own buffer: it goes to the
    // kernel now, if the kernel takes it.
    if (isConnected())
        mSocket.flush();
    if (allWritten()) {
        done(true);
        return;
    }
    // The watch goes with its first answer; the link's end takes it too.
    auto *watch = new QObject(this);
    // This lambda is copied into three connections, so the "answered" mark sits on the shared
    // watch object and not in a capture. deleteLater leaves the watch alive for a while, and
    // without the mark a second signal could call done again.
    auto answer = [watch, done = std::move(done)](bool written) {
        if (watch->property("answered").toBool())
            return;
        watch->setProperty("answered", true);
        watch->deleteLater();
        done(written);
    };
    // Requests queued while the link is down go out after the greeting of
    // its next connection, and are told of as written the same way.
    connect(&mSocket, &QTcpSocket::bytesWritten, watch, [this, answer] {
        if (allWritten())
            answer(true);
    });
    connect(&mSocket, &QTcpSocket::disconnected, watch, [answer] { answer(false); });
    QTimer::singleShot(msecs, watch, [answer] { answer(false); });
}

void KVCommandLink::flush()
{
    while (!mPending.isEmpty() && isConnected())
        mSocket.write(mPending.takeFirst());
}

void KVCommandLink::readFrames()
{
    mBuffer += mSocket.readAll();
    while (mBuffer.size() >= 8) {
        const quint64 length = qFromLittleEndian<quint64>(mBuffer.constData());
        // Refused before the body is awaited, so a huge length cannot make the buffer grow. The
        // bound also keeps 8 + length from overflowing and the casts to qsizetype in range.
        if (length > kMaximumBodyBytes) {
            KVAppTrace::log(QStringLiteral("Daemon link: frame of %1 bytes refused").arg(length));
            mBuffer.clear();
            mSocket.abort();
            return;
        }
        // The incomplete frame stays in mBuffer for the next readyRead: with length 7 and 12 bytes
        // here, 3 more are needed.
        if (quint64(mBuffer.size()) < 8 + length)
            return;
        const QByteArray body = mBuffer.mid(8, qsizetype(length));
        // Taken out before the signal, so that the buffer starts at the next frame while slots
        // run.
        mBuffer.remove(0, qsizetype(8 + length));
        if (body.isEmpty())
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(body);
        if (!document.isObject())
            continue;
        mHeardOnLink = true;
        emit messageReceived(document.object().toVariantMap());
    }
}

void KVCommandLink::disconnected()
{
    // One outage can arrive here both from an error and from the disconnected signal; the flag
    // keeps it to one timer and one counted attempt.
    if (mReconnectScheduled)
        return;
    mReconnectScheduled = true;
    mGreeted = false;
    if (!mLostReported) {
        mLostReported = true;
        emit linkLost();
    }
    QTimer::singleShot(nextReconnectDelayMs(), this, [this] {
        mReconnectScheduled = false;
        // connectToDaemon may have been called from elsewhere during the wait; then there is
        // nothing to do.
        if (mSocket.state() == QAbstractSocket::UnconnectedState)
            connectToDaemon();
    });
}

int KVCommandLink::nextReconnectDelayMs()
{
    if (mLinkAge.isValid() && (mHeardOnLink || mLinkAge.elapsed() >= kSteadyLinkMs))
        mUnsteadyAttempts = 0;
    // The age is used up here, so failed attempts that follow cannot count the old link as steady
    // again and reset the waits.
    mLinkAge.invalidate();
    // Attempt 0 waits 10 ms, attempt 1 shifts by 0 for 1000 ms, attempt 5 by 4 for 16000 ms; from
    // attempt 6 on the shift is 5, and 32000 is cut to 30000 ms.
    const int attempt = mUnsteadyAttempts++;
    if (attempt == 0)
        return kReconnectDelayMs;
    // 1 s, 2 s, 4 s, ... at most 30 s; the shift stays small.
    return std::min(kLongestBackOffMs, kFirstBackOffMs << std::min(attempt - 1, 5));
}
