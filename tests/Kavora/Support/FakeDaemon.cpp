#include "FakeDaemon.h"

#include "PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

FakeDaemon::FakeDaemon(const QString &portFilePath) : mPortFilePath(portFilePath)
{
    connect(&mServer, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = mServer.nextPendingConnection()) {
            ++mConnections;
            mPeer = socket;
            mBuffer.clear();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                if (socket != mPeer)
                    return;
                mBuffer += socket->readAll();
                while (mBuffer.size() >= 8) {
                    const quint64 length = qFromLittleEndian<quint64>(mBuffer.constData());
                    if (quint64(mBuffer.size()) < 8 + length)
                        break;
                    mFrames.append(QJsonDocument::fromJson(mBuffer.mid(8, qsizetype(length))).object().toVariantMap());
                    mBuffer.remove(0, qsizetype(8 + length));
                }
            });
        }
    });
}

bool FakeDaemon::listen()
{
    if (!mServer.listen(QHostAddress::LocalHost, 0))
        return false;
    QDir().mkpath(QFileInfo(mPortFilePath).absolutePath());
    return PropertyList::writeFile(mPortFilePath, QVariantMap{{QStringLiteral("port"), int(mServer.serverPort())}});
}

void FakeDaemon::stop()
{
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
    qToLittleEndian<quint64>(quint64(body.size()), header.data());
    return header + body;
}

void FakeDaemon::send(const QVariantMap &message)
{
    sendRaw(frame(QJsonDocument(QJsonObject::fromVariantMap(message)).toJson(QJsonDocument::Compact)));
}

void FakeDaemon::sendRaw(const QByteArray &bytes)
{
    if (mPeer)
        mPeer->write(bytes);
}

void FakeDaemon::dropPeer()
{
    if (mPeer)
        mPeer->abort();
}
