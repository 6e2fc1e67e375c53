#include "KavoraDaemon/RemoteSession/WebSocketChannel.h"

#include "KavoraDaemon/RemoteSession/DashboardNetwork.h"

#include "KavoraDaemon/RemoteSession/ConnectedChannels.h"
#include "KavoraDaemon/RemoteChannels/DashboardSocketAddress.h"
#include "KavoraDaemon/Foundations/KVDaemonWebService.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/urlEncode.h"

#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QWebSocket>

WebSocketChannel::WebSocketChannel(ConnectedChannels *hub, const Params &params)
    : QObject(hub),
      mHub(hub),
      mParams(params),
      mRequests(params.userName, params.profileName, QString(), params.machineName, ChannelReadWriteOperation::Flow::WebSocket)
{
}

WebSocketChannel::~WebSocketChannel()
{
    clearWebsocketConnection();
}

void WebSocketChannel::trace(const QString &line) const
{
    TRBackupProgressLogger::progressLogger()->logRemoteTrace(line, true);
}

QString WebSocketChannel::encodedAddress() const
{
    // The address names the account: it goes into the trace transformed.
    return urlEncode::encodePerRequirement(mWebSockUrl.toString());
}

bool WebSocketChannel::isConnected() const
{
    return mWebSocket && mWebSocket->state() == QAbstractSocket::ConnectedState;
}

void WebSocketChannel::main()
{
    mConnectedBrowsersCount = 0;
    mParams.userName = mParams.userName.toLower();
    mParams.parentName = mParams.parentName.toLower();
    mWebSockUrl = DashboardSocketAddress::channelUrl(mParams.serverIP, mParams.portNo, mParams.userName, mParams.parentName,
                                                     mParams.macId, mParams.profileName);
    mPingTimer = new QTimer(this);
    QObject::connect(mPingTimer, &QTimer::timeout, this, &WebSocketChannel::pingServer);
    mReconnect = new QTimer(this);
    mReconnect->setSingleShot(true);
    connect();
}

void WebSocketChannel::connect()
{
    mIsDisconnectedFromApp = false;
    trace(QStringLiteral("Websocket channel Connect. \t\t\t User: %1 Profile: %2 Parent:%3")
              .arg(mParams.userName, mParams.profileName, mParams.parentName));
    const QUrl site = KVDaemonWebService::serviceURL(QStringLiteral("/"));
    auto *socket = DashboardNetwork::newSocket(site.isValid() ? site.adjusted(QUrl::RemovePath).toString() : QString(), this);
    mWebSocket = socket;
    QNetworkRequest request(mWebSockUrl);
    const QString account = DashboardSocketAddress::accountName(mParams.userName, mParams.parentName);
    request.setRawHeader("client", DashboardSocketAddress::clientId().toLatin1());
    request.setRawHeader("cname", mParams.userName.toUtf8());
    request.setRawHeader("pname", mParams.profileName.toUtf8());
    request.setRawHeader("aname", account.toUtf8());
    request.setRawHeader("mid", mParams.macId.toUtf8());
    request.setRawHeader("anameb64", DashboardSocketAddress::pathForm(account).toLatin1());
    const QString token = mHub->getServerTime();
    if (!token.isEmpty())
        request.setRawHeader("st", token.toLatin1());
    else
        trace(QStringLiteral("Websocket failed to add ST as it's null for user %1 for profile %2").arg(mParams.userName, mParams.profileName));
    // The user's own name goes with a parent account other than the user.
    if (!mParams.parentName.isEmpty() && mParams.parentName != mParams.userName)
        request.setRawHeader("cnameb64", mParams.userName.toUtf8().toBase64());
    QObject::connect(socket, &QWebSocket::connected, this, &WebSocketChannel::websocketDidConnect);
    QObject::connect(socket, &QWebSocket::textMessageReceived, this, &WebSocketChannel::parseWebsocketResponse);
    QObject::connect(socket, &QWebSocket::stateChanged, this, [this, socket](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::UnconnectedState)
            websocketDidDisconnect(socket);
    });
    socket->open(request);
}

void WebSocketChannel::websocketDidConnect()
{
    trace(QStringLiteral("(Memory calls connection) websocket is connected : for user %1 for profile %2 str: %3")
              .arg(mParams.userName, mParams.profileName, encodedAddress()));
}

void WebSocketChannel::websocketDidDisconnect(QWebSocket *socket)
{
    // Each connection is handled once, however its end was reported.
    if (socket != mWebSocket)
        return;
    const quint16 code = quint16(socket->closeCode());
    const QString reason = socket->closeReason().isEmpty() ? socket->errorString() : socket->closeReason();
    trace(QStringLiteral("(Memory calls connection) websocket is disconnected : %1 (code %2) for user %3 for profile %4 str: %5")
              .arg(reason)
              .arg(code)
              .arg(mParams.userName, mParams.profileName, encodedAddress()));
    mWebSocket = nullptr;
    socket->disconnect(this);
    socket->deleteLater();
    invalidateTimer();
    mHub->remoteAccessDropped();
    if (mIsDisconnectedFromApp && code != 4009)
        return;
    reconnectAfterPause(code);
}

void WebSocketChannel::reconnectAfterPause(quint16 code)
{
    mLastCloseCode = code;
    mReconnect->disconnect();
    QObject::connect(mReconnect, &QTimer::timeout, this, [this] {
        if (mLastCloseCode != 4009)
            return reconnect();
        const QPointer<WebSocketChannel> channel(this);
        mHub->resetServerTime([channel] {
            if (channel)
                channel->reconnect();
        });
    });
    mReconnect->start(mHub->reconnectSeconds() * 1000);
}

void WebSocketChannel::reconnect()
{
    if (mIsDisconnectedFromApp || mHub->stopOperation())
        return;
    // Without a network, or asleep, there is nothing to reach: the hub is
    // replaced when the network or the computer is back.
    if (!mHub->mNetworkReachable || !mHub->mMachineAwake) {
        trace(QStringLiteral("Websocket not reconnected while the network is unreachable or the computer sleeps for user %1 for profile %2")
                  .arg(mParams.userName, mParams.profileName));
        return;
    }
    trace(QStringLiteral("Reconnecting websocket for user %1 for profile %2 str %3")
              .arg(mParams.userName, mParams.profileName, encodedAddress()));
    connect();
}

void WebSocketChannel::sendString(const QString &text)
{
    if (isConnected())
        mWebSocket->sendTextMessage(text);
}

void WebSocketChannel::startPingTimer()
{
    if (mPingTimer->isActive() || !isConnected())
        return;
    mPingTimer->start(int(mPingInterval * 1000));
}

void WebSocketChannel::pingServer()
{
    if (!isConnected())
        return;
    trace(QStringLiteral("(Memory calls connection)Sending Ping message"));
    mWebSocket->ping(QByteArrayLiteral("heartbeat"));
}

void WebSocketChannel::invalidateTimer()
{
    // Every stop ends the heartbeat, so that the next "timeout" frame of a
    // new connection starts one with the interval it announces.
    if (mPingTimer)
        mPingTimer->stop();
}

void WebSocketChannel::clearWebsocketConnection()
{
    if (mIsDisconnectedFromApp && !mWebSocket)
        return;
    trace(QStringLiteral("Websocket disconnected for  User: %1 Profile: %2").arg(mParams.userName, mParams.profileName));
    mIsDisconnectedFromApp = true;
    if (mReconnect)
        mReconnect->stop();
    if (QWebSocket *socket = std::exchange(mWebSocket, nullptr)) {
        socket->disconnect(this);
        socket->close(QWebSocketProtocol::CloseCodeNormal);
        socket->deleteLater();
    }
    invalidateTimer();
}
