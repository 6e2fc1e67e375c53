#include "KavoraMonitor/SyncLink/KVMonitorSyncLink.h"

#include <QMetaObject>

KVMonitorSyncLink::KVMonitorSyncLink(const QString &machineId, const QString &loginName, QObject *parent)
    : QObject(parent)
{
    mModule.setDelegate(this);
    mModule.setupConnection(localName(machineId, loginName), remoteName(machineId, loginName));
}

QString KVMonitorSyncLink::localName(const QString &machineId, const QString &loginName)
{
    return QStringLiteral("SyncMD") + machineId + loginName;
}

QString KVMonitorSyncLink::remoteName(const QString &machineId, const QString &loginName)
{
    return QStringLiteral("SyncDM") + machineId + loginName;
}

void KVMonitorSyncLink::send(int type, const QVariant &payload)
{
    mModule.sendIPCMessage(payload, type, false);
}

void KVMonitorSyncLink::didReceiveIPCMessage(const QVariantList &message)
{
    bool numeric = false;
    const int type = message.value(1).toString().toInt(&numeric);
    if (!numeric)
        return;
    QMetaObject::invokeMethod(this, [this, type, payload = message.value(0)] { emit messageReceived(type, payload); },
                              Qt::QueuedConnection);
}
