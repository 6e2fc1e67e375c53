/*
 * Relays pushed payloads to open HTTPS connections by topic, with just enough HTTP for that.
 * accept enters each connection in mClients, and readFrom gathers its bytes until a whole request
 * is there, then logs it and either answers and closes or keeps the connection as a chunked
 * stream. A non-empty topic in mClients marks a subscriber, and deliver writes to those that
 * match. While the hold file exists, new subscribers wait in mHeld until a timer finds the file
 * gone. Everything is driven by signals, so an event loop has to run.
 */
#include "StandIns/service/StandInPushService.h"

#include "StandIns/service/StandInWebService.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace {

const QByteArray kPath = "/pns/broadcast";
// 1 MiB, or 1,048,576 bytes.
constexpr qsizetype kMostBody = 1 << 20;

// The name must be passed in lower case, as the line's own name is lowered before comparing.
// Trimming also removes the "\r" left by splitting at "\n".
QByteArray headerValue(const QByteArray &head, const QByteArray &name)
{
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name)
            return line.mid(colon + 1).trimmed();
    }
    return QByteArray();
}

// The size is in hexadecimal, so 26 bytes start with "1a". Empty data would produce the chunk that
// ends the stream; deliver avoids this by always adding a line feed.
QByteArray chunk(const QByteArray &data)
{
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

} // namespace

bool StandInPushService::start(const QSslConfiguration &tls, quint16 port, QString *error)
{
    mServer.setSslConfiguration(tls);
    // For a TLS server this signal comes once the handshake is done and the socket is ready to be
    // fetched.
    QObject::connect(&mServer, &QTcpServer::pendingConnectionAvailable, &mServer, [this] { accept(); });
    if (!mServer.listen(QHostAddress::LocalHost, port)) {
        *error = QStringLiteral("the push service cannot listen: %1").arg(mServer.errorString());
        return false;
    }
    // With port 0 the system picks a free port, so the real one is read back.
    mPort = mServer.serverPort();
    return true;
}

void StandInPushService::accept()
{
    while (QTcpSocket *socket = mServer.nextPendingConnection()) {
        // The entry has to exist before the first read, because readFrom ignores sockets it does
        // not find here.
        mClients.insert(socket, Client());
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { readFrom(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
            // Removed before the socket is deleted, so that deliver does not write through a
            // dangling pointer.
            mClients.remove(socket);
            socket->deleteLater();
        });
        // Data may have arrived before readyRead was connected; without this call it would wait
        // for a further packet.
        readFrom(socket);
    }
}

// Text that is not a JSON object yields an empty topic, which readFrom answers with 400. "Ann%40X"
// becomes "ann@x".
QString StandInPushService::topicOf(const QByteArray &payload)
{
    const QString topic = QJsonDocument::fromJson(payload).object().value(QStringLiteral("TOPIC")).toString();
    return QUrl::fromPercentEncoding(topic.toUtf8()).toLower();
}

void StandInPushService::readFrom(QTcpSocket *socket)
{
    auto found = mClients.find(socket);
    if (found == mClients.end())
        return;
    // A reference into mClients. Closing the socket can remove the entry, so it must not be used
    // after answer.
    Client &client = *found;
    client.buffer += socket->readAll();
    if (!client.topic.isEmpty())
        return; // a subscriber sends nothing more that matters
    const qsizetype headEnd = client.buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    const QByteArray head = client.buffer.left(headEnd);
    // A missing header reads as 0, so such a request counts as complete with an empty body.
    const qsizetype length = headerValue(head, "content-length").toLongLong();
    // Checked before waiting for the body, so an oversized request is refused on its head alone.
    if (length < 0 || length > kMostBody) {
        answer(socket, "HTTP/1.1 413 Payload Too Large", QByteArray());
        return;
    }
    // The 4 is the blank line's "\r\n\r\n": a head of 100 bytes with length 50 needs 154 bytes in
    // the buffer.
    if (client.buffer.size() < headEnd + 4 + length)
        return;
    const QByteArray body = client.buffer.mid(headEnd + 4, length);
    client.buffer.clear();
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    QJsonObject entry{{QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
                      {QStringLiteral("method"), QString::fromLatin1(requestLine.value(0))},
                      {QStringLiteral("path"), QString::fromLatin1(requestLine.value(1))}};
    if (requestLine.value(0) != "POST" || requestLine.value(1) != kPath) {
        entry.insert(QStringLiteral("status"), 404);
        mLog(entry);
        answer(socket, "HTTP/1.1 404 Not Found", QByteArray());
        return;
    }
    // A push's payload comes as it is, not form-encoded: it lies between the
    // first field's name and the last field.
    QString action;
    QByteArray payload;
    // The 8 and 12 below are the lengths of "payLoad=" and "&action=push". Cutting between them
    // keeps any "&", "+" or "%" in the JSON, which form parsing would split or decode.
    if (body.startsWith("payLoad=") && body.endsWith("&action=push")) {
        action = QStringLiteral("push");
        payload = body.mid(8, body.size() - 8 - 12);
    } else {
        const QMap<QString, QString> form = StandInWebService::parseForm(body);
        action = form.value(QStringLiteral("action"));
        payload = form.value(QStringLiteral("payLoad")).toUtf8();
    }
    entry.insert(QStringLiteral("form"), QJsonObject{{QStringLiteral("action"), action},
                                                     {QStringLiteral("payLoad"), QString::fromUtf8(payload)}});
    const QString topic = topicOf(payload);
    if (topic.isEmpty() || (action != QLatin1String("push") && action != QLatin1String("subscribe"))) {
        entry.insert(QStringLiteral("status"), 400);
        mLog(entry);
        answer(socket, "HTTP/1.1 400 Bad Request", QByteArray());
        return;
    }
    entry.insert(QStringLiteral("status"), 200);
    // Logged before the hold check, so a held subscription already shows status 200.
    mLog(entry);
    if (action == QLatin1String("subscribe")) {
        if (!mHoldFile.isEmpty() && QFileInfo::exists(mHoldFile))
            hold(socket, topic);
        else
            subscribe(socket, topic);
        return;
    }
    // The pusher gets its answer without waiting for delivery. Its own connection has no topic, so
    // the payload reaches it only through a separate subscription.
    answer(socket, "HTTP/1.1 200 OK", "Ack");
    deliver(topic, payload);
}

void StandInPushService::subscribe(QTcpSocket *socket, const QString &topic)
{
    mClients[socket].topic = topic;
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
}

void StandInPushService::hold(QTcpSocket *socket, const QString &topic)
{
    mHeld.insert(socket, topic);
    // A client that leaves while held must go from mHeld, or the timer would later call subscribe
    // with a deleted socket and enter it in mClients again.
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] { mHeld.remove(socket); });
    // One timer serves all held sockets and is owned by mServer.
    if (!mHoldCheck) {
        mHoldCheck = new QTimer(&mServer);
        QObject::connect(mHoldCheck, &QTimer::timeout, &mServer, [this] {
            if (QFileInfo::exists(mHoldFile))
                return;
            mHoldCheck->stop();
            for (auto it = mHeld.cbegin(); it != mHeld.cend(); ++it)
                subscribe(it.key(), it.value());
            mHeld.clear();
        });
    }
    // Looks for the file every 100 ms; another held subscription restarts the interval.
    mHoldCheck->start(100);
}

void StandInPushService::answer(QTcpSocket *socket, const QByteArray &head, const QByteArray &body)
{
    socket->write(head + "\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: "
                  + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    // Closes after the pending bytes have been written, so the answer is not cut off.
    socket->disconnectFromHost();
}

void StandInPushService::deliver(const QString &topic, const QByteArray &payload)
{
    for (auto it = mClients.begin(); it != mClients.end(); ++it) {
        // Connections that have not subscribed have an empty topic and cannot match, as readFrom
        // rejects empty topics.
        if (it->topic == topic)
            it.key()->write(chunk(payload + '\n'));
    }
}
