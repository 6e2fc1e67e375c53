#pragma once
#include "CommonSources/MessageSending/MessageSendingDelegate.h"
#include "CommonSources/MessageSending/MessageSendingModule.h"
#include "tests/e2e/Support/Polling.h"
#include "tests/e2e/Sync/SyncTwoComputers.h"

#include <QMutex>
#include <QStringList>

// Stands in for one of the engine's peers, by default the user's monitor:
// takes the peer's name on the session bus and keeps the messages the engine
// sends it.
class MonitorPeer : public MessageSendingDelegate
{
public:
    explicit MonitorPeer(const SyncComputer &computer, const QString &local = QStringLiteral("SyncMD"),
                         const QString &remote = QStringLiteral("SyncDM"))
    {
        // The engine names the link after the machine id it sees in its root.
        const QString machine = computer.machineId();
        mLink.setDelegate(this);
        mLink.setupConnection(local + machine + QStringLiteral("alice"), remote + machine + QStringLiteral("alice"));
    }
    void didReceiveIPCMessage(const QVariantList &message) override
    {
        QMutexLocker lock(&mLock);
        // A list (the paths of a message to the file manager) as its items
        // joined by commas.
        const QVariant payload = message.value(0);
        const bool list = payload.typeId() == QMetaType::QStringList || payload.typeId() == QMetaType::QVariantList;
        mReceived.append(message.value(1).toString() + QLatin1Char(' ')
                         + (list ? payload.toStringList().join(QLatin1Char(',')) : payload.toString()));
    }
    QStringList received() const
    {
        QMutexLocker lock(&mLock);
        return mReceived;
    }
    void send(int type, const QVariant &payload = QString()) { mLink.sendIPCMessage(payload, type, false); }
    bool heard(const QString &message, int timeoutMs) const
    {
        return waitFor([&] { return received().contains(message); }, timeoutMs);
    }

private:
    mutable QMutex mLock;
    QStringList mReceived;
    // Last, so that it goes first: its listener thread delivers messages
    // into mReceived until the link has stopped.
    MessageSendingModule mLink;
};
