#include "ChannelTestSupport.h"

#include "PropertyList.h"
#include "TRBackupProgressLogger.h"
#include "TRLocalizedString.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QtEndian>

QByteArray testFrame(const QByteArray &body)
{
    QByteArray header(8, '\0');
    qToLittleEndian<quint64>(quint64(body.size()), header.data());
    return header + body;
}

QByteArray testFrame(const QVariantMap &message)
{
    return testFrame(QJsonDocument(QJsonObject::fromVariantMap(message)).toJson(QJsonDocument::Compact));
}

void spinFor(int msecs)
{
    spinUntil([] { return false; }, msecs);
}

quint16 publishedPort(const QString &portFile)
{
    return quint16(PropertyList::readFile(portFile).toMap().value(QStringLiteral("port")).toUInt());
}

TestClient::TestClient(quint16 port) : mSocket(std::make_unique<QTcpSocket>())
{
    mSocket->connectToHost(QHostAddress::LocalHost, port);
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
    return spinUntil([this] { return mSocket->state() == QAbstractSocket::UnconnectedState; }, msecs);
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
