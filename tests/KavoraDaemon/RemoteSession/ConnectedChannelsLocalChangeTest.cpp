// Changes made on the computer reaching the profile's hub: a hub that
// never got its dashboard token pushes none of them, since the dashboard
// could only refuse them, and keeps them queued; the schedule report a cancelled backup leaves
// goes to the profile's hub, which queues the schedule for its own account
// only, and a profile without a hub sends nothing.
#include "KavoraDaemon/RemoteSession/ConnectedChannels.h"
#include "tests/KavoraDaemon/RemoteSession/HeldDashboard.h"

#include "KavoraDaemon/RemoteChannels/DashboardServerTime.h"
#include "Platform/PropertyList.h"
#include "tests/Support/SpinUntil.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "tests/Support/TempRoot.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

QByteArray remoteTrace()
{
    QFile file(TRLocalizedString(QStringLiteral("RemoteTraceFile")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ConnectedChannelsToken, AHubWithoutATokenPushesNoLocalChange)
{
    TempRoot root;
    HeldDashboard dashboard;
    const std::shared_ptr<ConnectedChannels> hub = hubAgainst(dashboard.port(), true, QString());
    ASSERT_TRUE(spinUntil([] { return remoteTrace().contains("Remote access not started as ST not available"); }, 30000))
        << remoteTrace().toStdString();

    for (const char *kind : {"Settings", "archivecleanup"})
        hub->forwardLocalChange(QStringLiteral("acc"), {{QStringLiteral("ChannelType"), QLatin1String(kind)}});
    // The first change heads the request queue and waits there, the
    // second behind it, for a token.
    EXPECT_TRUE(spinUntil([] { return remoteTrace().contains("The Settings item did not reach the dashboard in 3 attempts; it waits in the request queue."); },
                          30000))
        << remoteTrace().toStdString();
    EXPECT_FALSE(remoteTrace().contains("The ArchiveCleanup item did not reach the dashboard"));
    EXPECT_EQ(dashboard.held(), 0);
    hub->setStopOperation(true);
}

QVariantMap report(const char *profile, const char *user)
{
    return {{QStringLiteral("Profile"), QLatin1String(profile)},
            {QStringLiteral("UserName"), QLatin1String(user)},
            {QStringLiteral("ChannelType"), QStringLiteral("Scheduler")},
            {QStringLiteral("BackupType"), QStringLiteral("online")}};
}

// The hub has no token, so its flow never starts: nothing of its own
// start-up enters the request queue ahead of the report, and the report's
// item waits there, where the dashboard could only refuse it.
TEST(ConnectedChannelsSchedule, TheReportReachesOnlyTheProfilesHubForItsOwnAccount)
{
    TempRoot root;
    HeldDashboard dashboard;
    const std::shared_ptr<ConnectedChannels> hub = hubAgainst(dashboard.port(), true, QString());
    ASSERT_TRUE(spinUntil([] { return remoteTrace().contains("Remote access not started as ST not available"); }, 30000))
        << remoteTrace().toStdString();
    ConnectedChannels::setHubLookup([hub](const QString &profile) { return profile == QLatin1String("alice") ? hub : nullptr; });

    const struct
    {
        QVariantMap details;
        const char *traced;
    } cases[] = {
        {report("bob", "acc"), "updatescheduler: no dashboard channel for profile bob"},
        {report("alice", "other"),
         "Username mismatch found in invokeConnectedChannels channel username acc dict username other channel type Scheduler profile:alice"},
    };
    for (const auto &[details, traced] : cases) {
        SCOPED_TRACE(traced);
        ConnectedChannels::updatescheduler(details);
        EXPECT_TRUE(spinUntil([traced] { return remoteTrace().contains(traced); }, 30000)) << remoteTrace().toStdString();
    }
    EXPECT_FALSE(remoteTrace().contains("item did not reach the dashboard"));

    // The hub's own account: its schedule goes into the hub's queue.
    ConnectedChannels::updatescheduler(report("alice", "acc"));
    EXPECT_TRUE(spinUntil([] { return remoteTrace().contains("The Scheduler item did not reach the dashboard in 3 attempts; it waits in the request queue. User: acc Profile: alice"); },
                          30000))
        << remoteTrace().toStdString();
    EXPECT_EQ(dashboard.held(), 0) << "nothing goes out without a token";
    hub->setStopOperation(true);
    ConnectedChannels::setHubLookup({});
}

} // namespace
