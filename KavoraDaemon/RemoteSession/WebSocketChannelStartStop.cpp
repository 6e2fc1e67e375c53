// The dashboard's start-stop message for this account and profile: the
// profile blocked (its user signed out, the remembered sign-in and its
// secrets forgotten)
// and remote management switched off; an install order goes to the
// profile's monitor.
#include "KavoraDaemon/RemoteSession/WebSocketChannel.h"

#include "KavoraDaemon/RemoteSession/ConnectedChannels.h"
#include "Platform/NotificationCenter.h"
#include "KavoraDaemon/Foundations/ProfileSignInSecrets.h"
#include "KavoraDaemon/RemoteChannels/RemoteDaemonLink.h"
#include "KavoraDaemon/RemoteChannels/RemoteInstallOrder.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QJsonDocument>
#include <QMutex>

namespace {

QMutex gBlockLock;
WebSocketChannel::ProfileBlockHandler gBlockHandler;

// "1" as a text or a number.
bool isOne(const QVariantMap &content, const char *key)
{
    return content.value(QLatin1String(key)).toString() == QLatin1String("1");
}

} // namespace

void WebSocketChannel::setProfileBlockHandler(ProfileBlockHandler handler)
{
    QMutexLocker lock(&gBlockLock);
    gBlockHandler = std::move(handler);
}

bool WebSocketChannel::startStopForProfile(const QVariantMap &content, const QString &user, const QString &profile, const Trace &trace)
{
    const bool block = isOne(content, "block") || isOne(content, "blc");
    const bool disable = isOne(content, "disable") || isOne(content, "dk");
    QVariantMap notice{{QStringLiteral("profile"), profile},
                       {QStringLiteral("ChannelType"), QStringLiteral("StartStop")},
                       {QStringLiteral("disable"), disable},
                       {QStringLiteral("block"), block}};
    if (block) {
        TRUtility::updateTrustInfoForUser(user, 0);
        notice.insert(QStringLiteral("loginStatus"), QStringLiteral("Logout"));
        blockProfile(user, profile, trace);
        ProfileBlockHandler handler;
        {
            QMutexLocker lock(&gBlockLock);
            handler = gBlockHandler;
        }
        if (handler)
            handler(user, profile);
        RemoteDaemonLink::sendToProfile({{QStringLiteral("type"), QStringLiteral("RemoteManage")}, {QStringLiteral("data"), notice}}, 100,
                                        profile, user);
    }
    RemoteDaemonLink::sendToProfile({{QStringLiteral("type"), QStringLiteral("RemoteManage")}, {QStringLiteral("data"), notice}}, 1,
                                    profile, user);
    trace(QStringLiteral("StartStop channel. sending msg to client: %1 \t\t\tUser: %2 Profile: %3")
              .arg(QString::fromUtf8(QJsonDocument::fromVariant(notice).toJson(QJsonDocument::Compact)), user, profile));
    // The monitor's update check installs only a signed, newer package.
    const auto traced = [&](const QString &line) { trace(QStringLiteral("%1 User: %2 Profile: %3").arg(line, user, profile)); };
    const QVariantMap install = content.value(QStringLiteral("install")).toMap();
    if (install.contains(QStringLiteral("machines")))
        RemoteInstallOrder::processMachineInfoForInstall(install, user, profile, traced);
    else if (content.contains(QStringLiteral("install")) || content.value(QStringLiteral("cmd")).toString() == QLatin1String("install"))
        RemoteInstallOrder::executeInstallOperation(user, profile, traced);
    return disable;
}

void WebSocketChannel::StartStopParseData(const QVariantMap &content)
{
    if (!startStopForProfile(content, mParams.userName, mParams.profileName, [this](const QString &line) { trace(line); }))
        return;
    ConnectedChannels *hub = mHub;
    // The hub closes this channel: not from inside its own handler.
    QMetaObject::invokeMethod(
        hub,
        [hub] {
            if (hub->mDisableState)
                return;
            hub->mDisableState = true;
            hub->stopWebsocketChannel();
            // The dashboard's status row tells at once that the computer
            // is switched off.
            NotificationCenter::defaultCenter()->postNotification(QStringLiteral("logOperationStatus"),
                                                                  {{QStringLiteral("UserName"), hub->userName()},
                                                                   {QStringLiteral("ProfileName"), hub->profileName()},
                                                                   {QStringLiteral("Type"), QStringLiteral("LastActivity")}});
        },
        Qt::QueuedConnection);
}

void WebSocketChannel::blockProfile(const QString &user, const QString &profile, const Trace &trace)
{
    // The application may be closed: the daemon itself signs the account
    // out of the profile's files, so that no password or private key
    // outlives the block there.
    ProfileSignInSecrets::forget(user, profile, trace);
}
