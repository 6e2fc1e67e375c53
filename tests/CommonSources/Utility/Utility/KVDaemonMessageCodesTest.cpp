// One table of message codes for both ends of the command channel: the
// monitor reads every name the daemon sends it with the daemon's code,
// and the two names only the monitor reads do not reach the daemon's
// handlers.
#include "CommonSources/Utility/KVDaemonMessageCodes.h"

#include <gtest/gtest.h>

namespace {

TEST(KVDaemonMessageCodes, TheMonitorReadsTheDaemonsCodesAndItsOwnTwoNames)
{
    using D = KVDaemonMessageCodes;
    struct Case
    {
        const char *name;
        int daemon;
        int monitor;
    };
    const Case cases[] = {
        {"ShowDesktopNotification", D::ShowDesktopNotification, 1},
        {"SetToolTip", D::SetToolTip, 2},
        {"ScheduledBackupStatus", D::ScheduledBackupStatus, 4},
        {"SetPermisson", D::SetPermisson, 9},
        {"logoutOnMachineDelete", D::logoutOnMachineDelete, 45},
        {"clientCoreOperation", D::clientCoreOperation, 37},
        {"SendErrorReport", D::SendErrorReport, 53},
        // Sent by the daemon, read by the monitor only.
        {"UpdateLoginItem", D::OpenDesktopNotification, D::UpdateLoginItem},
        {"ResetProfileUser", D::OpenDesktopNotification, D::ResetProfileUser},
        // Names compare exactly.
        {"LogoutOnMachineDelete", D::OpenDesktopNotification, D::OpenDesktopNotification},
        {"", D::OpenDesktopNotification, D::OpenDesktopNotification},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(D::messageEnum(QString::fromUtf8(c.name)), c.daemon) << c.name;
        EXPECT_EQ(D::monitorMessageEnum(QString::fromUtf8(c.name)), c.monitor) << c.name;
    }
    EXPECT_EQ(D::UpdateLoginItem, 46);
    EXPECT_EQ(D::ResetProfileUser, 16);
    EXPECT_FALSE(D::messageNames().contains(QStringLiteral("UpdateLoginItem")));
}

} // namespace
