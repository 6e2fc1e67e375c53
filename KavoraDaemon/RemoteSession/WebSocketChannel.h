#pragma once
#include "KavoraDaemon/RemoteChannels/ChannelReadWriteOperation.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <optional>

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

    // Where the dashboard's block of a profile goes (the daemon marks the
    // profile blocked). Any thread.
    using ProfileBlockHandler = std::function<void(const QString &user, const QString &profile)>;
    static void setProfileBlockHandler(ProfileBlockHandler handler);
    // The dashboard's start-stop item for the account and profile of a
    // channel, in either flow: a block ("block" or "blc" 1) signs the
    // profile's user out, forgets the remembered sign-in and takes the
    // password and private key out of the user's sign-in files, the profile's
    // programs hear of it and of a switch-off ("disable" or "dk" 1), and
    // an install order goes to the monitor. Returns whether remote
    // management is to be switched off, which the caller's flow does.
    using Trace = std::function<void(const QString &line)>;
    static bool startStopForProfile(const QVariantMap &content, const QString &user, const QString &profile, const Trace &trace);

    // Initial state and the first connection.
    void main();
    // One text frame on the current connection; nothing while it is down.
    void sendString(const QString &text);
    // An unsolicited frame ("bid" "dummy"); progress only while a browser
    // shows the computer.
    // A frame the dashboard did not ask for ("bid" "dummy"); without
    // content, a type that a get request answers ("settings", "scheduler",
    // "defaultbackupset", "localbackupset", "log", "archivecleanup")
    // carries that request's data, so that a watching browser shows the
    // change.
    void pushDataForChannel(const QString &type, const QVariant &content);
    // The type a get request ("getsettings") is answered under
    // ("settings"); empty for any other request.
    static QString getChannelTypeFor(const QString &request);
    // The final close by the application: no reconnection follows.
    void clearWebsocketConnection();
    bool isConnected() const;
    // What the store holds of a computer whose device this one took over
    // ("backupset", "settings", "scheduler"), applied to this profile as the
    // dashboard's own changes are (WebSocketChannelPropagation.cpp).
    void applyAdoptedSettings(const QVariantMap &content);
    // What the store holds as propagated to this computer ("settings",
    // "scheduler", "backupset", "config" of values with their times):
    // each newer change is applied, except on an account's first contact
    // (not a sub account's), which records the times and applies only the
    // locks.
    void parseWebsockPropagationData(const QVariantMap &content, bool isSubAccount);

private:
    // Connection (what the wire does).
    void connect();
    void websocketDidConnect();
    void websocketDidDisconnect(QWebSocket *socket);
    void startPingTimer();
    void pingServer();
    void invalidateTimer();
    // After the pause; a token the dashboard refused (close code 4009) is
    // renewed first, so that the new connection carries the new one.
    void reconnectAfterPause(quint16 code);
    void reconnect();
    QString encodedAddress() const;

    // Frames (what they mean).
    void parseWebsocketResponse(const QString &text);
    void parseData(const QVariantMap &frame);
    bool addressedToThisAccount(const QVariantMap &frame) const;
    void parseTimeout(const QVariant &content);
    void parseBrowsers(const QString &type, const QVariant &content);
    void parseGroups(const QString &type, const QVariantMap &content);
    // An account an administrator may manage learns its groups from the
    // account web host, unless its group call record says it asked within
    // the hour (both files read with the profile's rights).
    bool groupLookUpIsDue() const;
    void getGroupNameForUser();
    void parseProgressChannelData(const QString &browser, const QVariantMap &content);
    // Settings, schedules and backup sets, applied by DashboardChange.
    void parseConfigurationData(const QString &type, const QVariant &content);
    // Propagated changes (WebSocketChannelPropagation.cpp): the frame as
    // the ordinary dispatch takes it, or nothing.
    static bool isPropagationChannel(const QString &type);
    bool propagationConcernsThisAccount(const QVariantMap &frame) const;
    std::optional<QVariantMap> parsePropagationdata(const QVariantMap &frame);
    // A propagated set's additions and removals ("path", "chk" "0" to
    // remove) on the profile's current set, as entries with a "path".
    QVariantList appendToExistingBackupset(const QVariant &changes, const QString &backupsetType) const;
    // A propagated path ("path" of an entry) as a path of this computer,
    // or nothing when it stays out of the set ("OnlineBackupSet" or
    // "LocalBackupSet"), with a trace line.
    std::optional<QString> localPathOfPropagatedEntry(const QVariantMap &entry, const QString &backupsetType) const;
    void parseLockData(const QString &lockString);
    // "startstop": blocking the profile and switching remote management
    // off (WebSocketChannelStartStop.cpp).
    void StartStopParseData(const QVariantMap &content);
    static void blockProfile(const QString &user, const QString &profile, const Trace &trace);
    // A propagated configuration row's software-update order ("machines",
    // or a non-zero "install") among its accepted values; none on a first
    // contact (skip).
    void softwareUpdateOrder(const QVariantMap &row, const QVariantMap &accepted, bool skip);
    void stopOperationForProgressType(int progressType);
    void performAction(int action, const QVariantMap &details);
    // The requests the channel operation answers; true when the type was
    // one of them.
    bool parseRequest(const QString &type, const QString &bid, const QVariant &content);
    // Another computer took over a device of the account ("did"): when it
    // is this computer's, the account stops here.
    void parseAdoptdata(const QVariantMap &device);
    // The dashboard deleted a computer: this one only when every detail of
    // the data names it exactly.
    void parseDeleteComputerData(const QVariantMap &content);
    // The log list as the "getlog" request answers it.
    QVariant logList();
    // The data a get request answers with, for the channel's account and
    // profile; invalid for a request that has none.
    QVariant getDataForChannel(const QString &request);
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
    QSet<QString> mGroupNames;
};
