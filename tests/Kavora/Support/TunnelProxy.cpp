/*
 * Collects each client's bytes until a request head is complete, then refuses it or turns the
 * connection into a tunnel. The state of a connection lives in two properties of its socket:
 * "buffer" for an unfinished head and "tunnel" once relaying has been decided.
 */
#include "tests/Kavora/Support/TunnelProxy.h"

#include <QTcpSocket>

TunnelProxy::TunnelProxy()
{
    connect(&mServer, &QTcpServer::newConnection, this, &TunnelProxy::accept);
}

void TunnelProxy::requireCredentials(const QString &user, const QString &password)
{
    // The complete header line is kept and sought byte for byte, so its spelling matters. While it
    // is empty, no credentials are asked for.
    mAuthorization = "Proxy-Authorization: Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

void TunnelProxy::accept()
{
    while (QTcpSocket *client = mServer.nextPendingConnection()) {
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QTcpSocket::readyRead, client, [this, client] {
            // From here on the relay set up in answer() reads the socket; reading here would
            // swallow tunnel data.
            if (client->property("tunnel").toBool())
                return;
            QByteArray buffer = client->property("buffer").toByteArray() + client->readAll();
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                client->setProperty("buffer", buffer);
                return;
            }
            client->setProperty("buffer", QByteArray());
            // The head keeps its closing blank line; what follows already belongs to the tunnel.
            answer(client, buffer.left(end + 4), buffer.mid(end + 4));
        });
    }
}

void TunnelProxy::answer(QTcpSocket *client, const QByteArray &head, const QByteArray &rest)
{
    requests << head;
    if (!mAuthorization.isEmpty() && !head.contains(mAuthorization)) {
        client->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                      "Proxy-Authenticate: Basic realm=\"office\"\r\nContent-Length: 0\r\n\r\n");
        // The connection stays open, so the client can repeat its request with credentials.
        return;
    }
    // "CONNECT host.test:443 HTTP/1.1" yields "host.test" and "443".
    const QList<QByteArray> target = head.split(' ').value(1).split(':');
    if (!head.startsWith("CONNECT ") || target.size() != 2) {
        client->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        client->disconnectFromHost();
        return;
    }
    client->setProperty("tunnel", true);
    auto *server = new QTcpSocket(client);
    connect(server, &QTcpSocket::connected, client, [this, client, server, rest] {
        ++tunnels;
        client->write("HTTP/1.1 200 Connection established\r\n\r\n");
        // Early bytes go first, in the order received, before the relay takes over.
        server->write(rest + client->readAll());
        connect(client, &QTcpSocket::readyRead, server, [client, server] { server->write(client->readAll()); });
        connect(server, &QTcpSocket::readyRead, client, [client, server] { client->write(server->readAll()); });
    });
    connect(server, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
    connect(client, &QTcpSocket::disconnected, server, &QTcpSocket::disconnectFromHost);
    server->connectToHost(QString::fromLatin1(target.at(0)), target.at(1).toUShort());
}
