// A WebSocket hub and the computer's sleep: the sleep ends its channel but
// the hub keeps listening, so that the wake asks the daemon to replace it.
#include "ConnectedChannels.h"

#include "DashboardServerTime.h"
#include "NotificationCenter.h"
#include "SpinUntil.h"
#include "TempRoot.h"

#include <QDateTime>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

TEST(ConnectedChannelsSleep, TheWakeAfterASleepAsksForTheHubsReplacementOnce)
{
    TempRoot root;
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
    ASSERT_TRUE(spinUntil([&] { return !hub->getServerTime().isEmpty(); }));

    NotificationCenter::defaultCenter()->postNotification(QStringLiteral("MachineSleepWakeNotificationForRemote"), {},
                                                          QStringLiteral("willSleep"));
    NotificationCenter::defaultCenter()->postNotification(QStringLiteral("MachineSleepWakeNotificationForRemote"), {},
                                                          QStringLiteral("didWake"));
    EXPECT_TRUE(spinUntil([&] { return !restarts.isEmpty(); }));
    // A second wake while the replacement is on its way asks nothing more.
    NotificationCenter::defaultCenter()->postNotification(QStringLiteral("MachineSleepWakeNotificationForRemote"), {},
                                                          QStringLiteral("didWake"));
    spinUntil([] { return false; }, 500);
    EXPECT_EQ(restarts, QStringList{QStringLiteral("acc/alice")});
    hub->setStopOperation(true);
    ConnectedChannels::setRestartRequest({});
}

} // namespace
