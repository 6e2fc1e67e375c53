// The profile's web-access switch: a disabled hub neither polls for
// browsers nor keeps a WebSocket channel, and the dashboard learns of the
// change from the computer's registration ("dk").
#include "ConnectedChannels.h"

#include <QMetaObject>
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
        return;
    }
    registerMacUsingWebSocketConnectionWithDictionary(switchRecord(false));
    stopWebsocketChannel();
}
