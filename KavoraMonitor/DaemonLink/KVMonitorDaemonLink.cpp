/*
 * Relays traffic between the monitor and the daemon over one KVCommandLink. When the link
 * connects, greet sends the ping, starts the steady timer and then announces the connection;
 * incoming messages are sorted by type into one of two signals. The list of running operations
 * outlives a drop, because only the timer's end clears it.
 */
#include "KavoraMonitor/DaemonLink/KVMonitorDaemonLink.h"

KVMonitorDaemonLink::KVMonitorDaemonLink(const QString &portFilePath, const QString &profile, QObject *parent)
    : QObject(parent), mLink(portFilePath), mProfile(profile)
{
    connect(&mLink, &KVCommandLink::didConnect, this, &KVMonitorDaemonLink::greet);
    connect(&mLink, &KVCommandLink::messageReceived, this, &KVMonitorDaemonLink::received);
    connect(&mLink, &KVCommandLink::linkLost, this, [this] {
        // A link that drops before the timer ends leaves mInProgress filled, so the next greet
        // sends the list again.
        mSteady.stop();
        emit linkLost();
    });
    // A connection that closes at once (a dying daemon's socket, a refused
    // ping) has told nobody: the running operations go in the next ping.
    mSteady.setSingleShot(true);
    mSteady.setInterval(KVCommandLink::kSteadyLinkMs);
    connect(&mSteady, &QTimer::timeout, this, [this] {
        if (!mInProgress.isEmpty()) {
            mInProgress.clear();
            emit inProgressTold();
        }
    });
}

void KVMonitorDaemonLink::sendData(const QString &type, const QVariant &data)
{
    mLink.sendData({{QStringLiteral("type"), type}, {QStringLiteral("data"), data}});
}

void KVMonitorDaemonLink::greet()
{
    QVariantMap ping = {{QStringLiteral("profileName"), mProfile}, {QStringLiteral("kavoraUserName"), mAccount}};
    if (!mInProgress.isEmpty())
        ping.insert(QStringLiteral("inProgress"), mInProgress);
    mLink.sendGreeting({{QStringLiteral("type"), QStringLiteral("PingFromMonitor")}, {QStringLiteral("data"), ping}});
    // The wait counts from the latest ping. connected() comes last, so whatever its listeners send
    // is handed to the link after the ping.
    mSteady.start();
    emit connected();
}

QVariantList KVMonitorDaemonLink::messageArray(const QVariantMap &message)
{
    // A key the message lacks leaves no gap, so positions shift: type A and State B without data
    // give [A, B], with State at index 1.
    static const char *const keys[] = {"type", "data", "State", "UserName", "operation", "newOperation"};
    QVariantList values;
    for (const char *key : keys) {
        const auto found = message.constFind(QLatin1String(key));
        if (found != message.cend())
            values.append(found.value());
    }
    return values;
}

void KVMonitorDaemonLink::received(const QVariantMap &message)
{
    if (message.value(QStringLiteral("type")).toString() == QLatin1String("operationProgress"))
        emit didReceiveIPCMessageOperationForProgress(message);
    else
        emit didReceiveIPCMessage(messageArray(message));
}
