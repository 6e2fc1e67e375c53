// The profile's web-access switch: a disabled hub neither polls for
// browsers nor keeps a WebSocket channel, and the dashboard learns of the
// change from the computer's registration ("dk").
#include "ConnectedChannels.h"

#include "RemoteAccountStatus.h"

#include <QMetaObject>
#include <QThreadPool>
#include <QTimer>

void ConnectedChannels::enableRemoteManage(bool enable)
{
    // The hub's timers and exchanges belong to its own thread.
    QMetaObject::invokeMethod(this, [hub = shared_from_this(), enable] { hub->switchRemoteManage(enable); }, Qt::QueuedConnection);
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
        reportSwitchedOff();
        return;
    }
    registerMacUsingWebSocketConnectionWithDictionary(switchRecord(false));
    stopWebsocketChannel();
}

void ConnectedChannels::reportSwitchedOff()
{
    // The dashboard's own hidden flag is kept in the status it is told; the
    // question waits on the network, so it is asked off the hub's thread.
    QThreadPool::globalInstance()->start([hub = shared_from_this(), token = getServerTime(), user = userName(), profile = profileName(),
                                          mac = macID(), host = serverIP(), port = mSettings.port] {
        const bool hidden = RemoteAccountStatus::getAccStatusForParameter(QStringLiteral("hidden"), token, user, profile, mac, host, port);
        const QString item = hidden ? QStringLiteral("<item disable=\"1\" block=\"1\" hiddenFlag=\"1\"/>")
                                    : QStringLiteral("<item disable=\"1\" block=\"1\"/>");
        QMetaObject::invokeMethod(
            hub.get(), [hub, item] { hub->pushOnChannel(QStringLiteral("_accstatus"), item, QStringLiteral("account status")); },
            Qt::QueuedConnection);
    });
}
