#pragma once
#include "CommonSources/DaemonLink/KVCommandLink.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

// The monitor's end of the daemon's command channel. It holds the same link
// as the application (KVCommandLink: port file, frames, reconnecting without
// limit after every drop, after growing waits while the daemon keeps closing
// it) and adds what the monitor says and hears:
// every new connection starts with "PingFromMonitor" naming the desktop
// profile and the signed-in account, and, after a drop, the kinds of
// operation the monitor showed running when the link went ("inProgress"),
// until a connection that carried them has held; an "operationProgress"
// report is passed on whole, any other message as the list of the values of
// "type", "data", "State", "UserName", "operation" and "newOperation" that
// it has, in that order.
class KVMonitorDaemonLink : public QObject
{
    Q_OBJECT
public:
    KVMonitorDaemonLink(const QString &portFilePath, const QString &profile, QObject *parent = nullptr);

    // The account named in the ping (empty while nobody is signed in).
    void setAccount(const QString &account) { mAccount = account; }
    // Told to the daemon in the pings until one connection holds.
    void setInProgress(const QStringList &operations) { mInProgress = operations; }
    void connectToDaemon() { mLink.connectToDaemon(); }
    // Why the last attempt found no daemon (KVCommandLink::unreachableReason).
    QString unreachableReason() const { return mLink.unreachableReason(); }
    // {"type": type, "data": data}, queued until the link is up.
    void sendData(const QString &type, const QVariant &data);

    static QVariantList messageArray(const QVariantMap &message);

signals:
    void connected();
    void linkLost();
    // The running operations reached a daemon and are told no more.
    void inProgressTold();
    void didReceiveIPCMessage(const QVariantList &message);
    void didReceiveIPCMessageOperationForProgress(const QVariantMap &report);

private:
    void greet();
    void received(const QVariantMap &message);

    KVCommandLink mLink;
    QString mProfile;
    QString mAccount;
    QStringList mInProgress;
    QTimer mSteady;
};
