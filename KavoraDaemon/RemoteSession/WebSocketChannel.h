#pragma once
#include "ChannelReadWriteOperation.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>

class ConnectedChannels;
class QTimer;
class QWebSocket;

// The WebSocket flow of one account user and profile: one persistent
// connection to the dashboard that carries every frame both ways. It lives
// on the hub's thread (the remote-management thread) as a child of its
// hub, so an idle channel costs a socket and two timers and no thread; its
// frames are parsed there one at a time, in arrival order.
//
// Every handler acts for the channel's own account and profile, which the
// hub gave it: a frame's content never chooses them.
class WebSocketChannel : public QObject
{
    Q_OBJECT
public:
    struct Params
    {
        QString userName;
        QString profileName;
        QString parentName;
        QString serverIP;
        QString portNo;
        QString macId;
        QString machineName;
    };

    WebSocketChannel(ConnectedChannels *hub, const Params &params);
    ~WebSocketChannel() override;

    // Initial state and the first connection.
    void main();
    // One text frame on the current connection; nothing while it is down.
    void sendString(const QString &text);
    // An unsolicited frame ("bid" "dummy"); progress only while a browser
    // shows the computer.
    void pushDataForChannel(const QString &type, const QVariant &content);
    // The final close by the application: no reconnection follows.
    void clearWebsocketConnection();
    bool isConnected() const;

    static constexpr int kReconnectSeconds = 10;
    // A refused token is renewed at most once in this many seconds.
    static constexpr int kTokenRefreshSeconds = 120;

private:
    // Connection (what the wire does).
    void connect();
    void websocketDidConnect();
    void websocketDidDisconnect(QWebSocket *socket);
    void startPingTimer();
    void pingServer();
    void invalidateTimer();
    void reconnectAfterPause(quint16 code);
    QString encodedAddress() const;

    // Frames (what they mean).
    void parseWebsocketResponse(const QString &text);
    void parseData(const QVariantMap &frame);
    bool addressedToThisAccount(const QVariantMap &frame) const;
    void parseTimeout(const QVariant &content);
    void parseBrowsers(const QString &type, const QVariant &content);
    void parseGroups(const QString &type, const QVariantMap &content);
    void parseProgressChannelData(const QString &browser, const QVariantMap &content);
    // The requests the channel operation answers; true when the type was
    // one of them.
    bool parseRequest(const QString &type, const QString &bid, const QVariant &content);
    // The dashboard deleted a computer: this one only when every detail of
    // the data names it exactly.
    void parseDeleteComputerData(const QVariantMap &content);
    // The log list as the "getlog" request answers it.
    QVariant logList();
    // The local backup drive's used space as its file in the profile's home
    // holds it; "0" without one.
    QString localDriveUsedSpace() const;
    void reply(const QString &bid, const QString &type, const QVariant &content);

    void trace(const QString &line) const;

    ConnectedChannels *mHub;
    Params mParams;
    // The handlers of the dashboard's requests, for the channel's account
    // and profile.
    ChannelReadWriteOperation mRequests;
    QUrl mWebSockUrl;
    QWebSocket *mWebSocket = nullptr;
    QTimer *mPingTimer = nullptr;
    QTimer *mReconnect = nullptr;
    double mPingInterval = 0;
    qint64 mConnectedBrowsersCount = 0;
    bool mIsDisconnectedFromApp = false;
    quint16 mLastCloseCode = 0;
    QElapsedTimer mLastTokenRefresh;
    QSet<QString> mGroupNames;
};
