#include "DispatcherTestSupport.h"

// The job rows: a request served for the connection's account, requests
// that name no account or one that is no plain name (refused before their
// handler runs), data that is no dictionary, and the older schedule's
// throttle, whose data is a bare value.
TEST_F(MessageDispatch, JobRequestsRunForTheirAccountAndRefuseTheRest)
{
    auto app = connect(QStringLiteral("PingMessage"), QStringLiteral("ann"), kAccountX);
    const QVariantMap bandwidth = {{QStringLiteral("UserName"), kAccountX},
                                   {QStringLiteral("Profile"), QStringLiteral("ann")},
                                   {QStringLiteral("JobType"), QStringLiteral("IntBackup")},
                                   {QStringLiteral("State"), QStringLiteral("BandwidthChanged")},
                                   {QStringLiteral("Bandwidthvalue"), 40}};
    QVariantMap unnamed = bandwidth;
    unnamed.remove(QStringLiteral("UserName"));
    unnamed.insert(QStringLiteral("Bandwidthvalue"), 41);
    const TracedCase cases[] = {
        {"served", "BackupRestore", bandwidth,
         QStringLiteral("BackupRestore BandwidthChanged for account %1 profile ann: BandwidthThrottleKey 40").arg(kAccountX), {}},
        {"no account", "BackupRestore", unnamed,
         QStringLiteral("Refused message BackupRestore: its UserName (\"\") is not an account the connection acts for"),
         QStringLiteral("BandwidthThrottleKey 41")},
        {"no plain name", "StopLocalBackupAndRestartOnlineBackup",
         QVariantMap{{QStringLiteral("UserName"), QStringLiteral("../x")}, {QStringLiteral("Profile"), QStringLiteral("ann")}},
         QStringLiteral("Refused message StopLocalBackupAndRestartOnlineBackup: its UserName (\"../x\")"),
         QStringLiteral("StopLocalBackupAndRestartOnlineBackup Received")},
        {"no dictionary", "BackupRestore", QVariantList{kAccountX, QStringLiteral("Start")},
         QStringLiteral("Ignored command message BackupRestore: its data is not a dictionary"), QStringLiteral("starts for account")},
        {"a bare value", "ScThrottlechanged", 35,
         QStringLiteral("BackupRestore BandwidthChanged for account %1 profile ann: BandwidthThrottleKey 35").arg(kAccountX), {}},
    };
    for (const TracedCase &c : cases)
        expectTraced(*app, c);
    EXPECT_TRUE(app->isConnected());
}

