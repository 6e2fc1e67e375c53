/*
 * Exchanges JSON objects over a blocking loopback TCP connection, each behind an 8-byte
 * little-endian length. To receive, the header and then the whole frame are gathered in mBuffer,
 * and a frame is taken out only once complete, so a time-out halfway keeps what has arrived for
 * the next call.
 */
#include "StandIns/client/StandInChannelClient.h"

#include "Platform/PropertyList.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QtEndian>

namespace {
constexpr quint64 kMaximumFrame = 16 * 1024 * 1024;
}

quint16 StandInChannelClient::portFromFile(const QString &path, QString *error)
{
    QString readError;
    const QVariant content = PropertyList::readFile(path, &readError);
    const int port = content.toMap().value(QStringLiteral("port")).toInt();
    // A missing or non-numeric port converts to 0 and ends here too, which leaves 0 free to mean
    // failure.
    if (port <= 0 || port > 65535) {
        *error = QStringLiteral("no port in %1 %2").arg(path, readError);
        return 0;
    }
    return quint16(port);
}

bool StandInChannelClient::connectTo(quint16 port, int timeoutMs, QString *error)
{
    mSocket.connectToHost(QHostAddress::LocalHost, port);
    if (mSocket.waitForConnected(timeoutMs))
        return true;
    *error = QStringLiteral("cannot connect to 127.0.0.1 port %1: %2").arg(port).arg(mSocket.errorString());
    return false;
}

bool StandInChannelClient::send(const QJsonObject &message, QString *error)
{
    const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
    QByteArray frame(8, '\0');
    // The length counts the body alone: {"a":1} has 7 bytes, so the frame is 15 bytes and starts
    // with 07.
    qToLittleEndian<quint64>(quint64(body.size()), frame.data());
    frame += body;
    if (mSocket.write(frame) == frame.size() && mSocket.waitForBytesWritten(5000))
        return true;
    *error = QStringLiteral("cannot send: %1").arg(mSocket.errorString());
    return false;
}

bool StandInChannelClient::fill(qint64 count, int timeoutMs, bool *closed)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        // Read before the state is checked, so that bytes delivered ahead of a close still count.
        mBuffer += mSocket.readAll();
        if (mBuffer.size() >= count)
            return true;
        if (mSocket.state() != QAbstractSocket::ConnectedState) {
            *closed = true;
            return false;
        }
        if (deadline.hasExpired())
            return false;
        mSocket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
}

bool StandInChannelClient::receive(int timeoutMs, QJsonObject *message, bool *closed, QString *error)
{
    *closed = false;
    if (!fill(8, timeoutMs, closed))
        return false;
    const quint64 length = qFromLittleEndian<quint64>(mBuffer.constData());
    // Checked before the length is added to 8 and made signed, where a huge value would wrap.
    if (length > kMaximumFrame) {
        *error = QStringLiteral("frame of %1 bytes refused").arg(length);
        return false;
    }
    if (!fill(qint64(8 + length), timeoutMs, closed))
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(mBuffer.mid(8, qsizetype(length)));
    // Removed before the body is judged: after a bad one the next call starts at the following
    // frame.
    mBuffer.remove(0, qsizetype(8 + length));
    if (!document.isObject()) {
        *error = QStringLiteral("a frame whose body is not a JSON object");
        return false;
    }
    *message = document.object();
    return true;
}
