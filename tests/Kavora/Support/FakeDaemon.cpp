/*
 * Accepts connections on loopback, cuts their bytes into frames and sorts these into proxy
 * queries, answered at once, and the application's messages, kept for the test. The socket whose
 * first ordinary frame came last is the peer, and send, sendRaw and dropPeer act on it. listen()
 * must succeed before the application can find the port in the file.
 */
#include "tests/Kavora/Support/FakeDaemon.h"

#include "Platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

FakeDaemon::FakeDaemon(const QString &portFilePath) : mPortFilePath(portFilePath)
{
    connect(&mServer, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = mServer.nextPendingConnection()) {
            // Held per connection and shared by its calls of the handler, as a frame may arrive in
            // several pieces.
            auto buffer = std::make_shared<QByteArray>();
            auto bound = std::make_shared<bool>(false);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer, bound] {
                *buffer += socket->readAll();
                while (buffer->size() >= 8) {
                    const quint64 length = qFromLittleEndian<quint64>(buffer->constData());
                    // A body of 20 bytes needs 28 in the buffer; with fewer, the bytes wait for
                    // the next readyRead.
                    if (quint64(buffer->size()) < 8 + length)
                        break;
                    const QVariantMap message = QJsonDocument::fromJson(buffer->mid(8, qsizetype(length))).object().toVariantMap();
                    buffer->remove(0, qsizetype(8 + length));
                    if (message.value(QStringLiteral("type")) == QLatin1String("GetProxySetting")) {
                        answerProxyQuery(socket);
                        // Skips the binding below, so a pure proxy query does not displace the
                        // peer.
                        continue;
                    }
                    // A connection becomes the application's link with its first other frame.
                    if (!*bound) {
                        *bound = true;
                        ++mConnections;
                        mPeer = socket;
                    }
                    // Once a newer connection is bound, frames from the older one are dropped.
                    if (socket == mPeer)
                        mFrames.append(message);
                }
            });
        }
    });
}

void FakeDaemon::answerProxyQuery(QTcpSocket *socket)
{
    ++mProxyQueries;
    const QVariantMap answer{{QStringLiteral("Status"), QStringLiteral("Success")}, {QStringLiteral("ProxySetting"), mProxySetting}};
    socket->write(frame(QJsonDocument(QJsonObject::fromVariantMap({{QStringLiteral("type"), QStringLiteral("GetProxySetting")},
                                                                  {QStringLiteral("data"), answer}}))
                            .toJson(QJsonDocument::Compact)));
}

bool FakeDaemon::listen()
{
    // The system picks the port, so the file can be written only after this.
    if (!mServer.listen(QHostAddress::LocalHost, 0))
        return false;
    QDir().mkpath(QFileInfo(mPortFilePath).absolutePath());
    return PropertyList::writeFile(mPortFilePath, QVariantMap{{QStringLiteral("port"), int(mServer.serverPort())}});
}

void FakeDaemon::stop()
{
    // This ends listening only; the open link needs its own abort.
    mServer.close();
    dropPeer();
}

QStringList FakeDaemon::types() const
{
    QStringList names;
    for (const QVariantMap &message : mFrames)
        names << message.value(QStringLiteral("type")).toString();
    return names;
}

QByteArray FakeDaemon::frame(const QByteArray &body)
{
    QByteArray header(8, '\0');
    // A body of 300 bytes gets the header 2C 01 followed by six zero bytes.
    qToLittleEndian<quint64>(quint64(body.size()), header.data());
    return header + body;
}

void FakeDaemon::send(const QVariantMap &message)
{
    sendRaw(frame(QJsonDocument(QJsonObject::fromVariantMap(message)).toJson(QJsonDocument::Compact)));
}

void FakeDaemon::sendRaw(const QByteArray &bytes)
{
    // Without a peer the bytes are silently discarded.
    if (mPeer)
        mPeer->write(bytes);
}

void FakeDaemon::dropPeer()
{
    if (mPeer)
        mPeer->abort();
}
