/*
 * Runs a one-shot HTTP listener on a loopback port chosen by the system. listen() makes the port,
 * the state value and the time limit of one wait; take() checks who owns a connection, and read()
 * checks its request line. A matching state ends the wait with answered(), the timer ends it with
 * timedOut(), and stop() ends it without a signal. Refused requests leave the wait running.
 * Sockets belong to this object rather than the server, so a reply can still go out after the
 * listener has closed.
 */
#include "CommonSources/AppModels/KVLoopbackRedirect.h"

#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/SocketDiagnostics.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <unistd.h>

namespace {

// Both texts compared in a time that does not tell how much of them agreed.
bool sameSecret(const QByteArray &a, const QByteArray &b)
{
    // Empty texts don't match, so a request without a state is refused even when mState has been
    // cleared.
    if (a.size() != b.size() || a.isEmpty())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return difference == 0;
}

QByteArray page(const QString &text)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Kavora</title></head><body><p>"
           + text.toHtmlEscaped().toUtf8() + "</p></body></html>\n";
}

} // namespace

KVLoopbackRedirect::KVLoopbackRedirect(QObject *parent) : QObject(parent), mWait(new QTimer(this)), mOwner(::getuid())
{
    mWait->setSingleShot(true);
    connect(mWait, &QTimer::timeout, this, [this] {
        stop();
        emit timedOut();
    });
}

KVLoopbackRedirect::~KVLoopbackRedirect() = default;

bool KVLoopbackRedirect::listen()
{
    stop();
    mServer = new QTcpServer(this);
    if (!mServer->listen(QHostAddress::LocalHost, 0)) {
        stop();
        return false;
    }
    // 32 random bytes become 43 URL-safe characters, so the state needs no escaping in a query.
    QByteArray random(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(random.begin(), random.end());
    mState = QString::fromLatin1(random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    QTcpServer *server = mServer;
    connect(server, &QTcpServer::newConnection, this, [this, server] {
        // One signal can stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket *socket = server->nextPendingConnection())
            take(socket);
    });
    // The server stops accepting when the kernel gives no descriptor for a
    // connection; her own return must still be taken once some are free.
    connect(server, &QTcpServer::acceptError, this, [server] {
        // With the server as the timer's context, a pause that outlives the server does nothing.
        QTimer::singleShot(kAcceptPauseMilliseconds, server, [server] { server->resumeAccepting(); });
    });
    mWait->start(mWaitMilliseconds);
    return true;
}

void KVLoopbackRedirect::stop()
{
    mWait->stop();
    mState.clear();
    if (!mServer)
        return;
    mServer->close();
    // This can run inside the server's own newConnection loop (take, read, stop), so the server
    // must outlive the call.
    mServer->deleteLater();
    mServer = nullptr;
}

bool KVLoopbackRedirect::isListening() const
{
    return mServer && mServer->isListening();
}

QUrl KVLoopbackRedirect::redirectAddress() const
{
    if (!isListening())
        return {};
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(mServer->serverPort()));
}

void KVLoopbackRedirect::take(QTcpSocket *socket)
{
    // Sockets start as the server's children and would be deleted with it, before the closing page
    // is sent.
    socket->setParent(this);
    if (mHeld >= kConnectionsHeld) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    ++mHeld;
    connect(socket, &QObject::destroyed, this, [this] { --mHeld; });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // The limit counts from acceptance and isn't renewed by arriving bytes, so a slow sender can't
    // hold its place.
    QTimer::singleShot(kConnectionMilliseconds, socket, [socket] { socket->abort(); socket->deleteLater(); });
    // Another user's program is turned away before a byte of it is read.
    // A connection the server took is past its handshake: its other end's
    // record is the whole socket's at once, and nothing is waited for on
    // the window's thread.
    const std::optional<uid_t> owner = SocketDiagnostics::peerOwner(int(socket->socketDescriptor()), 0);
    // An owner that can't be determined is refused like a foreign one.
    if (!owner || *owner != mOwner) {
        reply(socket, 403, page(TRLocalizedString(QStringLiteral("This page was not opened by your Kavora sign-in."))));
        return;
    }
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
    // Bytes that came before readyRead was connected would raise no new signal, so they are looked
    // at now.
    read(socket);
}

void KVLoopbackRedirect::read(QTcpSocket *socket)
{
    if (socket->property("answered").toBool())
        return;
    const bool whole = socket->canReadLine();
    // An unfinished line waits for more bytes until it passes the bound: 8192 bytes without a
    // newline still wait, 8193 are read and get the 414 page.
    if (!whole && socket->bytesAvailable() <= kRequestBound)
        return;
    const QByteArray read = socket->readLine(kRequestBound + 1);
    if (!read.endsWith('\n')) {
        reply(socket, 414, page(TRLocalizedString(QStringLiteral("This page was not opened by your Kavora sign-in."))));
        return;
    }
    const QByteArray line = read.trimmed();
    QHash<QString, QString> fields = queryOfRequestLine(line);
    const QByteArray state = fields.take(QStringLiteral("state")).toUtf8();
    // Another connection may have ended the wait meanwhile, so a late request is refused here. An
    // unusable request line gives no fields, hence an empty state, and fails as well.
    if (!isListening() || !sameSecret(state, mState.toUtf8())) {
        reply(socket, 400, page(TRLocalizedString(QStringLiteral("This page was not opened by your Kavora sign-in."))));
        return;
    }
    reply(socket, 200, page(TRLocalizedString(QStringLiteral("You can close this page and go back to Kavora."))));
    // The wait is closed before the signal, so a receiver may call listen() again without its new
    // wait being stopped here.
    stop();
    emit answered(fields);
}

void KVLoopbackRedirect::reply(QTcpSocket *socket, int status, const QByteArray &body)
{
    socket->setProperty("answered", true);
    static const QHash<int, QByteArray> reasons = {
        {200, "OK"}, {400, "Bad Request"}, {403, "Forbidden"}, {414, "URI Too Long"}};
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasons.value(status) + "\r\n"
                  "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n"
                  "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    // Closes once the written bytes have gone out, unlike abort(), which would discard them.
    socket->disconnectFromHost();
}

QHash<QString, QString> KVLoopbackRedirect::queryOfRequestLine(const QByteArray &line)
{
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || parts.at(0) != "GET" || !parts.at(2).startsWith("HTTP/1.") || !parts.at(1).startsWith('/'))
        return {};
    const QUrl target(QString::fromLatin1(parts.at(1)), QUrl::StrictMode);
    // A browser's own request for "/favicon.ico", for example, yields no fields and so doesn't end
    // the wait.
    if (!target.isValid() || target.path() != QLatin1String("/"))
        return {};
    QHash<QString, QString> fields;
    for (const auto &[name, value] : QUrlQuery(target).queryItems(QUrl::FullyDecoded)) {
        // A name given twice is no answer this page asked for.
        if (fields.contains(name))
            return {};
        fields.insert(name, value);
    }
    return fields;
}
