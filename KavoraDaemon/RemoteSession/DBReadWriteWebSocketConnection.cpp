#include "KavoraDaemon/RemoteSession/DBReadWriteWebSocketConnection.h"

#include "KavoraDaemon/RemoteSession/DashboardNetwork.h"

#include "KavoraDaemon/RemoteChannels/DashboardSocketAddress.h"
#include "KavoraDaemon/Foundations/KVDaemonWebService.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QTimer>
#include <QWebSocket>

DBReadWriteWebSocketConnection::DBReadWriteWebSocketConnection(QObject *parent) : QObject(parent)
{
}

void DBReadWriteWebSocketConnection::trace(const QString &line) const
{
    TRBackupProgressLogger::progressLogger()->logRemoteTrace(line, true);
}

void DBReadWriteWebSocketConnection::sendRequest(const QUrl &url, const QString &serverTime, Done done)
{
    mDone = std::move(done);
    trace(QStringLiteral("DBReadWriteWebSocketConnection Connect. \t\t\t channel: %1 User: %2 profile:%3")
              .arg(mDbTableName, mContent.value(QStringLiteral("cname")).toString(), mContent.value(QStringLiteral("pname")).toString()));
    mWebSocket = DashboardNetwork::newSocket(QString(), this);
    QNetworkRequest request(url);
    if (mOperationType != Adopt)
        request.setRawHeader("client", DashboardSocketAddress::clientId().toLatin1());
    request.setRawHeader("st", serverTime.toLatin1());
    connect(mWebSocket, &QWebSocket::connected, this, &DBReadWriteWebSocketConnection::websocketDidConnect);
    connect(mWebSocket, &QWebSocket::textMessageReceived, this, &DBReadWriteWebSocketConnection::didReceiveMessage);
    connect(mWebSocket, &QWebSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::UnconnectedState)
            finish();
    });
    mPingTimer = new QTimer(this);
    connect(mPingTimer, &QTimer::timeout, this, [this] {
        trace(QStringLiteral("(DB calls)Sending Ping message"));
        mWebSocket->ping(QByteArrayLiteral("heartbeatB"));
    });
    QTimer::singleShot(kLongestExchangeSeconds * 1000, this, [this] {
        if (!mFinished)
            mWebSocket->abort();
    });
    mWebSocket->open(request);
}

QVariantMap DBReadWriteWebSocketConnection::requestFrame()
{
    if (mOperationType == Adopt)
        return {{QStringLiteral("channeltype"), QStringLiteral("adopt")}, {QStringLiteral("content"), QVariantList{mContent}}};
    QVariantMap frame{{QStringLiteral("table"), mDbTableName}};
    for (const char *key : {"cname", "aname", "pname", "mid"})
        frame.insert(QLatin1String(key), mContent.take(QLatin1String(key)));
    mCname = frame.value(QStringLiteral("cname")).toString();
    mPname = frame.value(QStringLiteral("pname")).toString();
    if (mOperationType == Read) {
        frame.insert(QStringLiteral("channeltype"), QStringLiteral("read"));
        frame.insert(QStringLiteral("operation"), mContent.value(QStringLiteral("operation")));
        return frame;
    }
    frame.insert(QStringLiteral("channeltype"), QStringLiteral("insert"));
    const QVariant rows = mContent.contains(QStringLiteral("content")) ? mContent.value(QStringLiteral("content")) : QVariant(mContent);
    frame.insert(QStringLiteral("content"), rows.typeId() == QMetaType::QVariantList ? rows : QVariant(QVariantList{rows}));
    return frame;
}

void DBReadWriteWebSocketConnection::websocketDidConnect()
{
    if (mOperationType < Read || mOperationType > Adopt)
        return;
    const QVariantMap frame = requestFrame();
    const QString text = TRUtility::getJSONstringFromObject(frame);
    if (mOperationType == Adopt)
        trace(QStringLiteral("Adopt Message sent :%1 ").arg(text));
    mWebSocket->sendTextMessage(TRUtility::getBase64EncodedStringFromString(text));
}

void DBReadWriteWebSocketConnection::didReceiveMessage(const QString &text)
{
    trace(QStringLiteral("(DBReadWriteWebSocketConnection) Recieved string %1 For channel %2  User: %3 profile:%4")
              .arg(text.left(2000), mDbTableName, mCname, mPname));
    const auto bytes = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes) {
        trace(QStringLiteral("Error parsing websock string(DB calls)"));
        return;
    }
    const QVariantMap object = QJsonDocument::fromJson(bytes.decoded).object().toVariantMap();
    const QString content = object.value(QStringLiteral("content")).toString();
    if (object.value(QStringLiteral("channeltype")).toString() == QLatin1String("timeout") && !content.isEmpty()) {
        const double announced = content.toDouble();
        const double interval = announced > 2.0 ? announced - 2.0 : 3.0;
        trace(QStringLiteral("(DBcalls) Ping interval recieved from server:%1 ").arg(interval, 0, 'f', 6));
        if (!mPingTimer->isActive())
            mPingTimer->start(int(interval * 1000));
    }
    mResponseString = text;
}

void DBReadWriteWebSocketConnection::finish()
{
    if (mFinished)
        return;
    mFinished = true;
    mPingTimer->stop();
    const int code = mWebSocket->closeCode();
    const QString error = mWebSocket->closeReason().isEmpty() ? mWebSocket->errorString() : mWebSocket->closeReason();
    trace(QStringLiteral("(DB calls)websocketDidDisconnect %1").arg(mDbTableName));
    const Done done = std::move(mDone);
    const QString reply = mResponseString;
    deleteLater();
    if (done)
        done(reply, reply.isEmpty() ? code : 0, reply.isEmpty() ? error : QString());
}
