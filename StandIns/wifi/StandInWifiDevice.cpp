/*
 * Answers HTTP requests on a loopback port from the state in the shared StandInWifiWorld. serve()
 * gathers bytes until a request is whole, answer() turns its fields into XML, and the connection
 * closes after one reply. Joining a network takes two requests in order: wifi_client with set
 * stores the name and passphrase, then wifi_active with set checks them and writes deviceNetwork.
 * A later wifi_client without set reports the outcome.
 */
#include "StandIns/wifi/StandInWifiDevice.h"

#include <QTcpSocket>
#include <QUrl>

namespace {

// errno is 0 for ok and 1 otherwise, so a locked device answers userlock with 1.
QByteArray errnoReply(const char *option, bool ok)
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><security><") + option + "><errno>"
           + (ok ? "0" : "1") + "</errno></" + option + "></security></root>";
}

} // namespace

StandInWifiDevice::StandInWifiDevice(StandInWifiWorld *world, QObject *parent)
    : QObject(parent)
    , mWorld(world)
{
    connect(&mServer, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = mServer.nextPendingConnection()) {
            // The socket starts as the server's child; it moves to this object and deletes itself
            // once disconnected.
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

quint16 StandInWifiDevice::listen()
{
    // Port 0 lets the system pick a free port, so a returned 0 can only mean failure.
    return mServer.listen(QHostAddress::LocalHost, 0) ? mServer.serverPort() : 0;
}

// One request a connection: the head, then a form body of the length given.
void StandInWifiDevice::serve(QTcpSocket *socket)
{
    // A request may arrive in pieces, so the bytes so far stay on the socket itself and
    // connections never mix.
    const QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    const qsizetype headEnd = request.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    // Without a Content-Length the body counts as empty and the head alone completes the request.
    // Trimming also drops the carriage return that splitting at the newline leaves.
    qsizetype length = 0;
    for (const QByteArray &line : request.left(headEnd).split('\n'))
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    const QByteArray body = request.mid(headEnd + 4);
    if (body.size() < length)
        return;
    const QList<QByteArray> first = request.left(request.indexOf("\r\n")).split(' ');
    const QUrl target(QString::fromLatin1(first.value(1)));
    QByteArray reply;
    QByteArray status = "404 Not Found";
    // Comes before the method and path checks, so unknown paths are redirected too. A 307 has the
    // client repeat the same method and body at the new address. The log takes only the path, not
    // the query.
    if (!mWorld->redirectTo.isEmpty()) {
        mWorld->log(QStringLiteral("device redirects %1 %2").arg(QString::fromLatin1(first.value(0)), target.path()));
        socket->write("HTTP/1.1 307 Temporary Redirect\r\nLocation: " + mWorld->redirectTo.toUtf8()
                      + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    if (first.value(0) == "POST" && target.path() == QLatin1String("/protocol.csp")) {
        QUrlQuery fields(target);
        // Values stay percent-encoded here because answer() decodes them. URL fields come first
        // and win over body fields of the same name.
        for (const auto &[key, value] : QUrlQuery(QString::fromLatin1(body.left(length))).queryItems(QUrl::FullyEncoded))
            fields.addQueryItem(key, value);
        reply = answer(fields);
        status = "200 OK";
    }
    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: "
                  + QByteArray::number(reply.size()) + "\r\n\r\n" + reply);
    socket->disconnectFromHost();
}

QByteArray StandInWifiDevice::answer(const QUrlQuery &request)
{
    const auto field = [&](const char *name) { return request.queryItemValue(QLatin1String(name), QUrl::FullyDecoded); };
    const QString option = field("opt");
    const bool set = field("function") == QLatin1String("set");
    if (option == QLatin1String("pwdchk")) {
        const bool ok = field("name") == mWorld->deviceUser && field("pwd1") == mWorld->devicePassword;
        mWorld->log(QStringLiteral("device sign-in of %1: %2").arg(field("name"), ok ? QStringLiteral("accepted") : QStringLiteral("refused")));
        return errnoReply("pwdchk", ok);
    }
    if (option == QLatin1String("userlock"))
        return errnoReply("userlock", !mWorld->deviceLocked);
    if (option == QLatin1String("wifi_client") && set) {
        mPendingNetwork = field("SSID");
        mPendingPassphrase = field("passwd");
        mWorld->log(QStringLiteral("device told to join %1 at %2").arg(mPendingNetwork, field("mac")));
        return {};
    }
    if (option == QLatin1String("wifi_active") && set) {
        // An unknown name gives null and counts as refused. A refusal also clears the network the
        // device was on, and the reply is empty either way.
        const StandInWifiWorld::Network *network = mWorld->network(mPendingNetwork);
        const bool ok = network && network->passphrase == mPendingPassphrase;
        mWorld->deviceNetwork = ok ? mPendingNetwork : QString();
        mWorld->log(QStringLiteral("device joins %1: %2").arg(mPendingNetwork, ok ? QStringLiteral("accepted") : QStringLiteral("refused")));
        return {};
    }
    if (option == QLatin1String("wifi_client")) {
        QByteArray points;
        // Percent-encoding keeps a name such as A&B from breaking the XML: it goes out as A%26B.
        if (const StandInWifiWorld::Network *network = mWorld->network(mWorld->deviceNetwork))
            points = "<ap><SSID>" + QUrl::toPercentEncoding(network->name) + "</SSID><ip>" + network->deviceAddress.toUtf8() + "</ip></ap>";
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><wifi_client>" + points + "</wifi_client></root>";
    }
    return {};
}
