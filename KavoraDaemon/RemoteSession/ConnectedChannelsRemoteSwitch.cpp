// The profile's web-access switch: a disabled hub neither polls for
// browsers nor keeps a WebSocket channel, and the dashboard learns of the
// change from the computer's registration ("dk").
#include "ConnectedChannels.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QTimer>

void ConnectedChannels::enableRemoteManage(bool enable)
{
    // The hub's timers and exchanges belong to its own thread.
    QMetaObject::invokeMethod(this, [hub = shared_from_this(), enable] { hub->switchRemoteManage(enable); }, Qt::QueuedConnection);
}

QVariantMap ConnectedChannels::remoteSwitchRecord(bool enable) const
{
    QVariantMap record = accountIdentity();
    QString machineName;
    {
        QMutexLocker lock(&mLock);
        machineName = mMachineName;
    }
    record.insert({{QStringLiteral("ver"), QStringLiteral("stova006")},
                   {QStringLiteral("hname"), machineName},
                   {QStringLiteral("nname"), machineName},
                   {QStringLiteral("os"), QStringLiteral("mac")},
                   {QStringLiteral("ct"), QStringLiteral("0")},
                   {QStringLiteral("alert"), QString()},
                   {QStringLiteral("blc"), QString()},
                   {QStringLiteral("la"), QString()},
                   {QStringLiteral("sf"), QString()},
                   {QStringLiteral("dk"), enable ? QStringLiteral("0") : QStringLiteral("1")},
                   {QStringLiteral("status"), QStringLiteral("1")}});
    return record;
}

void ConnectedChannels::switchRemoteManage(bool enable)
{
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
            registerMacUsingWebSocketConnectionWithDictionary(remoteSwitchRecord(true));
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
    registerMacUsingWebSocketConnectionWithDictionary(remoteSwitchRecord(false));
    stopWebsocketChannel();
}
