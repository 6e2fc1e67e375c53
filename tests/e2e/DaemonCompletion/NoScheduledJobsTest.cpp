// A signed-in user whose account has no scheduled backup is told once, on
// the desktop, that nothing backs the files up by itself; the marker in the
// account's folder keeps it to once until a job of the account starts.
#include "tests/e2e/Support/DaemonRoadFixture.h"
#include "tests/e2e/Support/NoticeBus.h"

#include <QFile>

namespace {

class DaemonCompletion : public DaemonRoadFixture
{
};

TEST_F(DaemonCompletion, AnAccountWithoutScheduledBackupsIsToldOnce)
{
    NoticeBus bus;
    QString error;
    ASSERT_TRUE(bus.start(root.filePath(QStringLiteral("run/user/1000/bus")), kAliceUid, kAliceUid, &error)) << qPrintable(error);
    writeDaemonPreferences({{QStringLiteral("SchedulerTickSeconds"), 1}});
    signIn();
    // Her application's first ping recorded her sign-in.
    recordChannelAccount(kAliceUid);
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return !bus.notices().isEmpty(); })) << trace("ScheduleTrace.log").toStdString();
    EXPECT_EQ(bus.notices().first().body,
              QStringLiteral("\nUser: 'acc'\n\nYou have not scheduled any backup jobs. To protect your data automatically, "
                             "we recommend you to schedule your important files/folder for backup."));
    const QString marker = root.filePath(QStringLiteral("var/lib/kavora/acc/NoScheduledJobs.txt"));
    EXPECT_TRUE(QFile::exists(marker));
    // Later ticks see the marker; without it the next tick tells again.
    ASSERT_TRUE(waitFor([&] { return trace("ScheduleTrace.log").count(QLatin1String("No scheduled backup job for acc")) == 1; }));
    ASSERT_TRUE(QFile::remove(marker));
    ASSERT_TRUE(waitFor([&] { return bus.notices().size() == 2; })) << trace("ScheduleTrace.log").toStdString();
    EXPECT_TRUE(waitFor([&] { return QFile::exists(marker); }));
}

} // namespace
