// The schedule report a cancelled classic backup leaves for the dashboard:
// an account of the older type has no dashboard hub, so the report, made
// once the cancel has settled, finds none and sends nothing.
#include "tests/e2e/Support/OlderAccountRoad.h"

#include <QHostAddress>

#include <gtest/gtest.h>

namespace {

class RemoteManagement : public OlderAccountRoad
{
};

TEST_F(RemoteManagement, OlderAccountACancelledClassicBackupsScheduleReportFindsNoHubAndSendsNothing)
{
    addFile(QStringLiteral("Docs/report.txt"), "report");
    signInOlder();
    // A tunnel that answers nothing holds the run until the stop: one small
    // file would otherwise be sent before the stop arrives.
    ASSERT_NO_FATAL_FAILURE(startClassicBackupHeldAtItsEngine());
    client.send(QStringLiteral("BackupRestore"), classicRequest("Stop"));
    const QString end = waitForClassicEnd(1);
    ASSERT_TRUE(end.startsWith(QLatin1String("Backup operation cancelled by the user"))) << end.toStdString();
    EXPECT_TRUE(waitFor([&] { return trace("RemoteTrace.log").contains(QStringLiteral("updatescheduler: no dashboard channel for profile ") + kProfile); },
                        30000))
        << trace("RemoteTrace.log").toStdString();
}

} // namespace
