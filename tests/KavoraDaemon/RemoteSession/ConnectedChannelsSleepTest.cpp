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
    QStringList restarts;
    ConnectedChannels::setRestartRequest([&](const QString &user, const QString &profile) { restarts << user + QLatin1Char('/') + profile; });
    const std::shared_ptr<ConnectedChannels> hub =
        hubAgainst(dashboard.port(), false, DashboardServerTime::encryptServerTime(QDateTime::currentSecsSinceEpoch()));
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
