// A WebSocket hub and the computer's sleep: the sleep ends its channel but
// the hub keeps listening, so that the wake asks the daemon to replace it.
#include "KavoraDaemon/RemoteSession/ConnectedChannels.h"
#include "tests/KavoraDaemon/RemoteSession/HeldDashboard.h"

#include "KavoraDaemon/RemoteChannels/DashboardServerTime.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PropertyList.h"
#include "tests/Support/SpinUntil.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "tests/Support/TempRoot.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

void postSleepWake(const char *what)
{
    NotificationCenter::defaultCenter()->postNotification(QStringLiteral("MachineSleepWakeNotificationForRemote"), {},
                                                          QLatin1String(what));
}

TEST(ConnectedChannelsSleep, TheWakeAfterASleepAsksForTheHubsReplacementOnce)
{
    TempRoot root;
    HeldDashboard dashboard;
    const QString preferences = TRLocalizedString(QStringLiteral("DeamonPreferencePath"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(preferences).path()));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(TRLocalizedString(QStringLiteral("RemoteTraceFile"))).path()));
    ASSERT_TRUE(PropertyList::writeFile(preferences, QVariantMap{{QStringLiteral("RemoteWebSocketPort"), dashboard.port()}}));
    QStringList restarts;
    ConnectedChannels::setRestartRequest([&](const QString &user, const QString &profile) { restarts << user + QLatin1Char('/') + profile; });
    const std::shared_ptr<ConnectedChannels> hub = ConnectedChannels::create();
    hub->setParams({{QStringLiteral("userName"), QStringLiteral("acc")},
                    {QStringLiteral("profileName"), QStringLiteral("alice")},
                    {QStringLiteral("remote_manage_server_https"), QStringLiteral("127.0.0.1")},
                    {QStringLiteral("shouldFollowPollingFlow"), false},
                    {QStringLiteral("networkReachable"), true},
                    {QStringLiteral("passwd"), QStringLiteral("x")},
                    {QStringLiteral("parentName"), QStringLiteral("acc")},
                    {QStringLiteral("RemoteServerTime"), DashboardServerTime::encryptServerTime(QDateTime::currentSecsSinceEpoch())}});
    // The hub's first exchange with the dashboard waits: the hub is up and
    // listening for the computer's notices.
    ASSERT_TRUE(spinUntil([&] { return dashboard.held() >= 1; }));

    postSleepWake("willSleep");
    postSleepWake("didWake");
    EXPECT_TRUE(spinUntil([&] { return !restarts.isEmpty(); }));
    // The old hub's connections fail while its replacement is on its way:
    // its channel reports the drop, and a second wake still asks nothing
    // more.
    dashboard.fail();
    const auto trace = [] {
        QFile file(TRLocalizedString(QStringLiteral("RemoteTraceFile")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    ASSERT_TRUE(spinUntil([&] { return trace().contains("websocket is disconnected"); }, 30000)) << trace().toStdString();
    postSleepWake("didWake");
    spinUntil([] { return false; }, 500);
    EXPECT_EQ(restarts, QStringList{QStringLiteral("acc/alice")});
    hub->setStopOperation(true);
    ConnectedChannels::setRestartRequest({});
}

} // namespace
