#include "tests/KavoraDaemon/Core/Channel/DispatcherTestSupport.h"
#include "KavoraDaemon/Core/KVJobRequests.h"

// The job rows: a request served for the connection's account (and its
// profile when the request names none), requests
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
    // A request that leaves the profile out acts for the connection's own.
    QVariantMap noProfile = bandwidth;
    noProfile.remove(QStringLiteral("Profile"));
    noProfile.insert(QStringLiteral("Bandwidthvalue"), 42);
    const TracedCase cases[] = {
        {"served", "BackupRestore", bandwidth,
         QStringLiteral("BackupRestore BandwidthChanged for account %1 profile ann: BandwidthThrottleKey 40").arg(kAccountX), {}},
        {"no profile", "BackupRestore", noProfile,
         QStringLiteral("BackupRestore BandwidthChanged for account %1 profile ann: BandwidthThrottleKey 42").arg(kAccountX),
         QStringLiteral("profile : BandwidthThrottleKey 42")},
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

// Making way for the online backup stops a backup to start it again: until
// that restart, a start the user asks for is answered that the backup is
// about to restart, and the restart itself (marked so) ends the wait.
TEST_F(MessageDispatch, AStartWhileABackupWaitsForItsRestartIsToldItIsComing)
{
    KVMessageDispatcher::Timings timings;
    timings.onlineBackupRestartMsecs = 600000;
    mDispatcher->setTimings(timings);
    auto app = connect(QStringLiteral("PingMessage"), QStringLiteral("ann"), kAccountX);
    const QVariantMap who{{QStringLiteral("UserName"), kAccountX}, {QStringLiteral("Profile"), QStringLiteral("ann")}};
    QVariantMap start = who;
    start.insert(QStringLiteral("JobType"), QStringLiteral("IntBackup"));
    start.insert(QStringLiteral("State"), QStringLiteral("Start"));
    ASSERT_TRUE(sendAndTrace(*app, message(QStringLiteral("StopLocalBackupAndRestartOnlineBackup"), who),
                             QStringLiteral("StopLocalBackupAndRestartOnlineBackup Received")));
    EXPECT_TRUE(mDispatcher->jobs().awaitsRestart(kAccountX, QStringLiteral("ann")));

    sendAndWait(*app, message(QStringLiteral("BackupRestore"), start));
    EXPECT_EQ(countOf(*app, QStringLiteral("BackupWillRestart")), 1);
    EXPECT_TRUE(spinUntil([] { return dedupTraceText().contains(QLatin1String("Skipping backup as backup is about to restart")); }));
    EXPECT_FALSE(daemonTraceText().contains(QLatin1String("BackupRestore IntBackup starts"))) << "nothing started";

    // Another profile's start is not this profile's restart: it is not
    // told to wait (before, one profile's way for its online backup held
    // every profile's starts for the restart's delay).
    auto other = connect(QStringLiteral("PingMessage"), QStringLiteral("bob"), kAccountY);
    QVariantMap othersStart = start;
    othersStart.insert(QStringLiteral("UserName"), kAccountY);
    othersStart.insert(QStringLiteral("Profile"), QStringLiteral("bob"));
    sendAndWait(*other, message(QStringLiteral("BackupRestore"), othersStart));
    EXPECT_EQ(countOf(*other, QStringLiteral("BackupWillRestart")), 0);
    EXPECT_EQ(countOf(*app, QStringLiteral("BackupWillRestart")), 1);
    EXPECT_TRUE(mDispatcher->jobs().awaitsRestart(kAccountX, QStringLiteral("ann"))) << "the first profile still waits";
    EXPECT_FALSE(mDispatcher->jobs().awaitsRestart(kAccountY, QStringLiteral("bob")));
    EXPECT_FALSE(mDispatcher->jobs().awaitsRestart(kAccountX, QStringLiteral("bob"))) << "the wait is the profile's, not the account's";

    // A restore does not wait for a backup.
    QVariantMap restore = start;
    restore.insert(QStringLiteral("JobType"), QStringLiteral("IntRestore"));
    sendAndWait(*app, message(QStringLiteral("BackupRestore"), restore));
    EXPECT_EQ(countOf(*app, QStringLiteral("BackupWillRestart")), 1);

    QVariantMap restart = start;
    restart.insert(QStringLiteral("ResetBackupFlag"), true);
    sendAndWait(*app, message(QStringLiteral("BackupRestore"), restart));
    EXPECT_FALSE(mDispatcher->jobs().awaitsRestart(kAccountX, QStringLiteral("ann")));
    EXPECT_TRUE(spinUntil([] { return dedupTraceText().contains(QLatin1String("ResetBackupFlag as restarting the backup")); }));
    EXPECT_EQ(countOf(*app, QStringLiteral("BackupWillRestart")), 1) << "the restart is not told to wait";
}

// While the profile waits for its restart, each of its requests either is
// told to wait (a backup's own start), ends the wait (a backup's request
// marked as the restart, whatever its state) or leaves it as it was (a
// restore, a backup's other states, an unknown job).
TEST_F(MessageDispatch, TheRestartWaitIsReadAndEndedByBackupsOnly)
{
    KVMessageDispatcher::Timings timings;
    timings.onlineBackupRestartMsecs = 600000;
    mDispatcher->setTimings(timings);
    const QVariantMap who{{QStringLiteral("UserName"), kAccountX}, {QStringLiteral("Profile"), QStringLiteral("ann")}};
    struct Case
    {
        const char *what;
        const char *jobType;
        const char *state;
        bool restart;
        qsizetype told;
        bool stillWaits;
    };
    const Case cases[] = {
        {"an online backup's start", "IntBackup", "Start", false, 1, true},
        {"a drive backup's start", "IntLocalBackup", "Start", false, 1, true},
        {"a drive backup's stop marked as the restart", "IntLocalBackup", "Stop", true, 0, false},
        {"an online backup's pause", "IntBackup", "Pause", false, 0, true},
        {"a restore marked as a restart", "IntRestore", "Stop", true, 0, true},
        {"a version restore marked as a restart", "VersionRestore", "Stop", true, 0, true},
        {"an unknown job marked as a restart", "IntSync", "Start", true, 0, true},
    };
    auto app = connect(QStringLiteral("PingMessage"), QStringLiteral("ann"), kAccountX);
    qsizetype told = 0;
    for (const Case &c : cases) {
        if (!mDispatcher->jobs().awaitsRestart(kAccountX, QStringLiteral("ann")))
            sendAndWait(*app, message(QStringLiteral("StopLocalBackupAndRestartOnlineBackup"), who));
        ASSERT_TRUE(mDispatcher->jobs().awaitsRestart(kAccountX, QStringLiteral("ann"))) << c.what;
        QVariantMap request{{QStringLiteral("UserName"), kAccountX},
                            {QStringLiteral("Profile"), QStringLiteral("ann")},
                            {QStringLiteral("JobType"), QString::fromLatin1(c.jobType)},
                            {QStringLiteral("State"), QString::fromLatin1(c.state)}};
        if (c.restart)
            request.insert(QStringLiteral("ResetBackupFlag"), true);
        sendAndWait(*app, message(QStringLiteral("BackupRestore"), request));
        told += c.told;
        EXPECT_EQ(countOf(*app, QStringLiteral("BackupWillRestart")), told) << c.what;
        EXPECT_EQ(mDispatcher->jobs().awaitsRestart(kAccountX, QStringLiteral("ann")), c.stillWaits) << c.what;
    }
    EXPECT_FALSE(daemonTraceText().contains(QLatin1String("BackupRestore IntBackup starts"))) << "nothing started";
    EXPECT_FALSE(daemonTraceText().contains(QLatin1String("BackupRestore IntLocalBackup starts"))) << "nothing started";
}
