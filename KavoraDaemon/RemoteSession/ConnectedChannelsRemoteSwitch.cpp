// The profile's web-access switch: a disabled hub neither polls for
// browsers nor keeps a WebSocket channel, and the dashboard learns of the
// change from the computer's registration ("dk").
#include "KavoraDaemon/RemoteSession/ConnectedChannels.h"

#include "KavoraDaemon/RemoteChannels/DashboardItem.h"
#include "KavoraDaemon/RemoteSession/DashboardRequestQueue.h"
#include "KavoraDaemon/RemoteSession/PropagationChannel.h"

#include <QMetaObject>
#include <QMutex>
#include <QSet>
#include <QTimer>

void ConnectedChannels::enableRemoteManage(bool enable)
{
    // The hub's timers and exchanges belong to its own thread.
    QMetaObject::invokeMethod(this, [hub = shared_from_this(), enable] { hub->switchRemoteManage(enable); }, Qt::QueuedConnection);
}

void ConnectedChannels::reportAccountStatus(bool disable, bool block, std::optional<bool> hidden)
{
    const auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    QList<std::pair<QString, QString>> attributes{{QStringLiteral("disable"), flag(disable)}, {QStringLiteral("block"), flag(block)}};
    if (hidden)
        attributes.append({QStringLiteral("hiddenFlag"), flag(*hidden)});
    const QString item = DashboardItem::item(attributes);
    // Through the request queue: the dashboard hears the states in the
    // order they were made, the last one last, and a state it missed
    // waits there until it takes one.
    QMetaObject::invokeMethod(
        this,
        [hub = shared_from_this(), item] {
            if (!hub->mStopOperation && hub->mShouldFollowPollingFlow)
                hub->requestQueue()->enqueue({QStringLiteral("AccountStatus"), item});
        },
        Qt::QueuedConnection);
}

namespace {

// The accounts whose propagation channel runs, on one hub of each: two
// profiles of an account share its changes and must not take them twice.
QMutex &propagationLock()
{
    static QMutex lock;
    return lock;
}

QSet<QString> &propagatingAccounts()
{
    static QSet<QString> accounts;
    return accounts;
}

} // namespace

void ConnectedChannels::startPropagationChannel()
{
    if (mPropagation || mStopOperation || mDisableState)
        return;
    {
        QMutexLocker lock(&propagationLock());
        if (propagatingAccounts().contains(user()))
            return;
        propagatingAccounts().insert(user());
    }
    trace(QStringLiteral("Propagation channel Start. \t\t\tbrowser:  User: %1 Profile: %2").arg(userName(), profileName()));
    mPropagation = new PropagationChannel(this);
    mPropagation->start();
}

void ConnectedChannels::endPropagationChannel(bool traced)
{
    if (!mPropagation)
        return;
    if (traced)
        trace(QStringLiteral("Propagation channel stopped \t\t\tUser: %1 Profile: %2").arg(userName(), profileName()));
    mPropagation->stop();
    mPropagation->deleteLater();
    mPropagation = nullptr;
    QMutexLocker lock(&propagationLock());
    propagatingAccounts().remove(user());
}

void ConnectedChannels::stopPropagationChannel()
{
    // The account's channel runs on one of its hubs, not always this one.
    for (const QString &profile : accountProfiles()) {
        const std::shared_ptr<ConnectedChannels> hub = profile == profileName() ? shared_from_this() : forProfile(profile);
        if (hub && hub->user() == user())
            QMetaObject::invokeMethod(hub.get(), [hub] { hub->endPropagationChannel(true); }, Qt::QueuedConnection);
    }
}

void ConnectedChannels::switchRemoteManage(bool enable)
{
    // The dashboard learns the switch from the registration's "dk".
    const auto switchRecord = [this](bool on) {
        QVariantMap record = registrationRecord();
        record.insert(QStringLiteral("dk"), on ? QStringLiteral("0") : QStringLiteral("1"));
        return record;
    };
    if (mStopOperation || enable != bool(mDisableState))
        return;
    trace(QStringLiteral("Remote manage %1 by the web-access switch \t\t\tUser: %2 Profile: %3")
              .arg(enable ? QStringLiteral("enabled") : QStringLiteral("disabled"), userName(), profileName()));
    mDisableState = !enable;
    if (enable) {
        if (mShouldFollowPollingFlow) {
            registerMac();
            // The next browser list starts the account's propagation
            // channel again.
            monitorConnectedBrowsers();
        } else if (mNetworkReachable) {
            registerMacUsingWebSocketConnectionWithDictionary(switchRecord(true));
            startWebsocketChannel();
        }
        initializePersistence();
        return;
    }
    if (mShouldFollowPollingFlow) {
        if (mAlive)
            mAlive->stop();
        mTimeMacActive = false;
        for (const QString &browser : mBrowserChannels.keys())
            stopOperatonChannels(browser);
        removeAllBrowsers();
        return;
    }
    registerMacUsingWebSocketConnectionWithDictionary(switchRecord(false));
    stopWebsocketChannel();
}
