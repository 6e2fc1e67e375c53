// Notices held for a profile's programs: each kind of program has each
// notice of its account once, a notice for the monitor alone goes at once to
// a connected monitor and is held only when none is there.
#include "KavoraDaemon/Logging/KVProfileNotices.h"

#include <gtest/gtest.h>

namespace {

QVariantMap notice(const char *text)
{
    return {{QStringLiteral("type"), QStringLiteral("ShowDesktopNotification")},
            {QStringLiteral("data"), QVariantMap{{QStringLiteral("ErrorMessage"), QLatin1String(text)}}}};
}

TEST(KVProfileNotices, EachKindOfProgramHasEachNoticeOfItsAccountOnce)
{
    KVProfileNotices notices;
    notices.hold(QStringLiteral("ann"), QStringLiteral("acc"), notice("both"), true, true);
    notices.hold(QStringLiteral("ann"), QStringLiteral("acc"), notice("application"), true, false);
    EXPECT_TRUE(notices.takeForApplication(QStringLiteral("ann"), QStringLiteral("other")).isEmpty());
    EXPECT_TRUE(notices.takeForApplication(QStringLiteral("bob"), QStringLiteral("acc")).isEmpty());
    EXPECT_EQ(notices.takeForApplication(QStringLiteral("ann"), QStringLiteral("acc")), (QList<QVariantMap>{notice("both"), notice("application")}));
    EXPECT_TRUE(notices.takeForApplication(QStringLiteral("ann"), QStringLiteral("acc")).isEmpty());
    EXPECT_EQ(notices.takeForMonitor(QStringLiteral("ann"), QStringLiteral("acc")), QList<QVariantMap>{notice("both")});
    EXPECT_TRUE(notices.takeForMonitor(QStringLiteral("ann"), QStringLiteral("acc")).isEmpty());
}

TEST(KVProfileNotices, AMonitorNoticeGoesAtOnceToAConnectedMonitorElseWaitsForItsConnection)
{
    KVProfileNotices notices;
    // Before any sender is installed every notice is held.
    notices.tellMonitor(QStringLiteral("ann"), QStringLiteral("acc"), notice("early"));
    QList<QVariantMap> sent;
    bool connected = true;
    notices.setMonitorSender([&](const QString &profile, const QVariantMap &message) {
        if (!connected || profile != QLatin1String("ann"))
            return false;
        sent << message;
        return true;
    });
    notices.tellMonitor(QStringLiteral("ann"), QStringLiteral("acc"), notice("now"));
    EXPECT_EQ(sent, QList<QVariantMap>{notice("now")});
    connected = false;
    notices.tellMonitor(QStringLiteral("ann"), QStringLiteral("acc"), notice("later"));
    EXPECT_EQ(sent.size(), 1);
    EXPECT_TRUE(notices.takeForApplication(QStringLiteral("ann"), QStringLiteral("acc")).isEmpty()) << "not the application's";
    EXPECT_EQ(notices.takeForMonitor(QStringLiteral("ann"), QStringLiteral("acc")), (QList<QVariantMap>{notice("early"), notice("later")}));
    EXPECT_TRUE(notices.takeForMonitor(QStringLiteral("ann"), QStringLiteral("acc")).isEmpty());
}

} // namespace
