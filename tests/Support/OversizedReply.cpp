/*
 * Answers each connection from Qt signals: the request is gathered until its head is complete,
 * then one reply is written and the connection closed. What was read so far and whether an answer
 * went out are kept as properties on the socket itself, so connections do not mix.
 */
#include "tests/Support/OversizedReply.h"

#include <QTcpSocket>

OversizedReply::OversizedReply(qint64 bodyBytes, bool announced) : mBodyBytes(bodyBytes), mAnnounced(announced)
{
    QObject::connect(&mServer, &QTcpServer::newConnection, [this] {
        while (QTcpSocket *socket = mServer.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // One answer per connection, once the head has come.
                const QByteArray head = socket->property("head").toByteArray() + socket->readAll();
                // Kept between reads, since the blank line that ends the head may arrive split
                // over two of them.
                socket->setProperty("head", head);
                if (socket->property("answered").toBool() || !head.contains("\r\n\r\n"))
                    return;
                socket->setProperty("answered", true);
                ++mRequests;
                QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n";
                if (mAnnounced)
                    answer += "Content-Length: " + QByteArray::number(mBodyBytes) + "\r\n";
                socket->write(answer + "\r\n" + QByteArray(qsizetype(mBodyBytes), 'x'));
                // Closes only after the pending bytes are written; without a Content-Length, this
                // close is what ends the body.
                socket->disconnectFromHost();
            });
        }
    });
    mServer.listen(QHostAddress::LocalHost);
}

QUrl OversizedReply::url(const QString &path) const
{
    // The path goes in last, so a "%20" in it is not taken for a place marker.
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(mServer.serverPort()).arg(path));
}
