// Requests a second user sends for her own account and profile (the channel
// lets no other through), whose handlers reach work the daemon does for
// whoever asked last or for the console user: the set sizes, the
// continuous backup, the wait for an online backup's restart, the answers
// to the monitors. Each acts for her alone or does nothing, and the first
// user's work goes on as it was.
#include "tests/e2e/Support/TwoUserDaemonFixture.h"

#include <QDirIterator>
#include <QElapsedTimer>

#include <cstdlib>
#include <unistd.h>

namespace {

class HostileOwnRequests : public TwoUserDaemonFixture
{
protected:
    QString listsFolder() const { return QStringLiteral("home/alice/.local/share/kavora/") + kAccount; }
    // A program of the user's on the channel, its socket made with her uid
    // so that the kernel names her as its owner; greeted with the ping.
    std::unique_ptr<ChannelClient> connectAs(const LinuxUser &user, const QString &ping, const QString &account)
    {
        auto channel = std::make_unique<ChannelClient>();
        if (::seteuid(user.uid) != 0)
            return nullptr;
        const bool connected = channel->connectTo(ChannelClient::publishedPort(root));
        if (::seteuid(0) != 0)
            std::abort();
        if (!connected)
            return nullptr;
        channel->send(ping, {{QStringLiteral("kavoraUserName"), account}, {QStringLiteral("profileName"), user.name}});
        return channel;
    }

    // The types of the frames a program hears for the given time.
    static QStringList typesHeard(ChannelClient &channel, int forMs)
    {
        QStringList types;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < forMs) {
            const QVariantMap frame = channel.receive(200);
            if (!frame.isEmpty())
                types << frame.value(QStringLiteral("type")).toString();
        }
        return types;
    }

    // The second user signed in once, so that the daemon holds her as her
    // account's and her later pings bind at once.
    void recordSecondUser()
    {
        const Session first = runAsSecondUser({secondUsersPing()}, 2);
        ASSERT_EQ(first.exitCode, 2);
        ASSERT_TRUE(trace("DaemonTrace.log").contains(QStringLiteral("Recorded account %1 for user %2").arg(kSecondAccount).arg(second.uid)));
    }
};

// The first user, at the console, has his continuous backup watching and
// the background passes of his set's sizes wanted (his application asked
// for the sizes). The second user sends each of these requests with her
// own names, the first user's files named where a request takes paths.
// Each row's trace says what it did for her (or that it left another's
// work alone); his watching is never set up again nor replaced, his
// passes are neither unscheduled nor stopped, his monitor hears no answer
// to hers and his files stay as they were. Before, her "StopSizeCalculation", "BackupSetChanged" and sign-out
// unscheduled his passes, her "ExcludeChanged" set his watching up again,
// every monitor heard the answer to her "FDAMessage", her "AutoLogin",
// "StopSync" and "Logout" without a profile acted for an empty one (her own
// program was told to stop syncing, her sign-out left the account on her
// record), and 20 seconds
// after either of her sign-ins the continuous backup stopped watching his
// set and watched hers.
TEST_F(HostileOwnRequests, HerOwnRequestsLeaveTheFirstUsersSizesAndWatchingAlone)
{
    signInFirst();
    recordChannelAccount(first.uid);
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    writePlist(listsFolder() + QStringLiteral("/BackupsetSize.plist"), QVariantMap{{data(), QStringLiteral("--")}});
    writePlist(listsFolder() + QStringLiteral("/LocalBackupsetSize.plist"), QVariantMap{{data(), QStringLiteral("--")}});
    giveTo(home(), first);
    if (!startDaemonWatchingContinuously(3600))
        GTEST_SKIP() << "the kernel refuses both file-event sources here";
    ASSERT_NO_FATAL_FAILURE(recordSecondUser());
    const QStringList filesBefore = [&] {
        QStringList entries;
        for (QDirIterator items(home(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
             items.hasNext();)
            entries << items.next();
        entries.sort();
        return entries;
    }();

    client.send(QStringLiteral("CalculateSize"), {{QStringLiteral("kavoraUserName"), kAccount}});
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(QLatin1String("Background size calculation wanted for acc (Local)")); }))
        << trace("DaemonTrace.log").right(2000).toStdString();

    const QString her = second.name;
    const struct
    {
        const char *name;
        QVariantMap data;
        QString traced; // what the handler did for her, or that it left his work alone
        const char *log = "DaemonTrace.log";
    } rows[] = {
        {"CalculateSize", {{QStringLiteral("kavoraUserName"), kSecondAccount}},
         QStringLiteral("CalculateSizeOnKavoraAppLaunchAndSuccessfullLogin Recalcualte for online backup")},
        {"StopSizeCalculation", {{QStringLiteral("kavoraUserName"), kSecondAccount}, {QStringLiteral("profileName"), her}},
         QStringLiteral("StopSizeCalculationOfUIDisplay of profile %1: the background passes size the console user's lists and go on").arg(her)},
        {"BackupSetChanged", {{QStringLiteral("UserName"), kSecondAccount}, {QStringLiteral("ChangeType"), QStringLiteral("Online")}},
         QStringLiteral("BackupSetChanged Online of profile %1: the background passes").arg(her)},
        {"BackupSetChanged", {{QStringLiteral("UserName"), kSecondAccount}, {QStringLiteral("ChangeType"), QStringLiteral("Local")}},
         QStringLiteral("BackupSetChanged Local of profile %1: the background passes").arg(her)},
        {"ExcludeChanged", {},
         QStringLiteral("ExcludeChanged of profile %1: the continuous backup watches another profile's set").arg(her)},
        {"CDPTimer", {{QStringLiteral("kavoraUserName"), kSecondAccount}, {QStringLiteral("userName"), kSecondAccount}},
         QStringLiteral("Received CDP update message for different user or profile")},
        {"LocalReIndexing", {{QStringLiteral("kavoraUserName"), kSecondAccount}, {QStringLiteral("Path"), data()}},
         QStringLiteral("LocalReIndexing Received for account %1: not served").arg(kSecondAccount)},
        {"DeleteOperation",
         {{QStringLiteral("UserName"), kSecondAccount}, {QStringLiteral("BackupsetType"), QStringLiteral("Online")},
          {QStringLiteral("Delete"), QStringList{data(), data() + QStringLiteral("/docs")}}},
         QString()},
        {"FireBackupTimer", {{QStringLiteral("UserName"), kSecondAccount}}, QStringLiteral("FireBackupTimer Message Received")},
        {"FDAMessage", {}, QStringLiteral("Sent FullDiskAccess message Daemon to Drive"), "AppInterfaceTrace.log"},
        {"AutoLogin", {{QStringLiteral("kavoraUserName"), kSecondAccount}},
         QStringLiteral("The sign-in of account %1 profile %2 starts no continuous backup").arg(kSecondAccount, her)},
        {"NormalLogin", {{QStringLiteral("kavoraUserName"), kSecondAccount}, {QStringLiteral("profileName"), her}},
         QStringLiteral("NormalLogin Received User : %1 Profile : %2").arg(kSecondAccount, her)},
        {"StopAllChannel", {{QStringLiteral("UserName"), kSecondAccount}}, QString()},
        {"SetPermisson", {}, QStringLiteral("Application folder ")},
        {"LogReports", {{QStringLiteral("userName"), kSecondAccount}, {QStringLiteral("profileName"), her}}, QString()},
        {"RegisterAlerts", {{QStringLiteral("UserName"), kSecondAccount}, {QStringLiteral("Alerts"), QStringList{data()}}}, QString()},
        {"StopSync", {{QStringLiteral("kavoraUserName"), kSecondAccount}},
         QStringLiteral("StopSync Received for account %1 profile %2: 0 other profile(s) told").arg(kSecondAccount, her)},
        {"bandwidthThrottleChanged", {{QStringLiteral("userName"), kSecondAccount}, {QStringLiteral("profileName"), her}}, QString()},
        {"StopLocalBackupAndRestartOnlineBackup", {{QStringLiteral("UserName"), kSecondAccount}},
         QStringLiteral("StopLocalBackupAndRestartOnlineBackup Received for account %1 profile %2").arg(kSecondAccount, her)},
        {"Logout", {{QStringLiteral("kavoraUserName"), kSecondAccount}},
         QStringLiteral("Took account %1 off user %2").arg(kSecondAccount).arg(second.uid)},
    };
    // His monitor is open all along: the answers to the monitors are his
    // to hear only when they are his.
    const auto hisMonitor = connectAs(first, QStringLiteral("PingFromMonitor"), QString());
    ASSERT_TRUE(hisMonitor);
    typesHeard(*hisMonitor, 1000);
    QList<QVariantMap> messages{secondUsersPing()};
    for (const auto &row : rows)
        messages << frame(QLatin1String(row.name), row.data);
    const Session session = runAsSecondUser(messages, 4);
    EXPECT_EQ(session.exitCode, 2) << "her own requests leave her connection open";
    // Her stop tells the account's other profiles, not her own program.
    EXPECT_FALSE(session.sawType(QStringLiteral("StopSyncOnLogout")));
    const QString daemon = trace("DaemonTrace.log");
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(daemon.contains(QStringLiteral("Refused message %1").arg(QLatin1String(row.name))));
        if (!row.traced.isEmpty())
            EXPECT_TRUE(waitFor([&] { return trace(row.log).contains(row.traced); }, 10000)) << qPrintable(row.traced);
    }
    // Her own size request and deletion were answered on her connection,
    // for her.
    EXPECT_FALSE(session.answersOf(QStringLiteral("UpdateFileCount")).isEmpty());
    for (const char *type : {"BackupsetSize", "UpdateFileCount"})
        for (const QVariantMap &answer : session.answersOf(QLatin1String(type))) {
            EXPECT_EQ(answer.value(QStringLiteral("UserName")).toString(), kSecondAccount) << type;
            EXPECT_EQ(answer.value(QStringLiteral("profile")).toString(), her) << type;
        }

    // Her sign-ins' continuous backup would have started after its delay,
    // in place of his.
    EXPECT_FALSE(waitFor([&] { return trace("DaemonTrace.log").contains(QLatin1String("CDP controller releasing acc")); }, 25000));
    // His passes were neither unscheduled nor stopped.
    const QString after = trace("DaemonTrace.log");
    EXPECT_FALSE(after.contains(QLatin1String("Background size calculation unscheduled")));
    EXPECT_FALSE(after.contains(QLatin1String("Background size calculation stopped")));
    EXPECT_FALSE(after.contains(QLatin1String("Reset file fetcher on change of exclude setting")));
    EXPECT_FALSE(after.contains(QStringLiteral("Continuous backup watches the backup set of %1").arg(kSecondAccount)));
    const QStringList heard = typesHeard(client, 3000);
    for (const char *type : {"BackupWillRestart", "UpdateFileCount", "FullDiskAccessCheck"})
        EXPECT_FALSE(heard.contains(QLatin1String(type))) << type;
    EXPECT_FALSE(typesHeard(*hisMonitor, 2000).contains(QStringLiteral("FDAMessage")));
    QStringList filesAfter;
    for (QDirIterator items(home(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories); items.hasNext();)
        filesAfter << items.next();
    filesAfter.sort();
    for (const QString &file : filesBefore)
        EXPECT_TRUE(filesAfter.contains(file)) << qPrintable(file);
}

// Her way for her online backup (her drive backup stopped, the online one
// asked for again later) makes her own start wait for that restart, and
// only hers: the first user's start, right after, is not told to wait and
// starts. Before, one profile's wait held every profile's backup starts
// for the restart's delay, over and over if she sent it again.
TEST_F(HostileOwnRequests, HerWayForHerOnlineBackupHoldsNoStartOfTheFirstUser)
{
    signInFirst();
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    startDaemon();
    ASSERT_NO_FATAL_FAILURE(recordSecondUser());
    const auto startOf = [](const QString &account, const QString &profile) {
        return QVariantMap{{QStringLiteral("UserName"), account},
                           {QStringLiteral("Profile"), profile},
                           {QStringLiteral("JobType"), QStringLiteral("IntBackup")},
                           {QStringLiteral("State"), QStringLiteral("Start")}};
    };
    const Session session = runAsSecondUser({secondUsersPing(),
                                             frame(QStringLiteral("StopLocalBackupAndRestartOnlineBackup"),
                                                   {{QStringLiteral("UserName"), kSecondAccount}}),
                                             frame(QStringLiteral("BackupRestore"), startOf(kSecondAccount, second.name))},
                                            3);
    EXPECT_TRUE(session.sawType(QStringLiteral("BackupWillRestart"))) << "her own start waits for her restart";

    client.send(QStringLiteral("BackupRestore"), startOf(kAccount, kProfile));
    const QString started = QStringLiteral("BackupRestore IntBackup starts for account %1 profile %2").arg(kAccount, kProfile);
    EXPECT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(started); }, 15000))
        << trace("DaemonTrace.log").right(3000).toStdString();
    EXPECT_FALSE(typesHeard(client, 2000).contains(QStringLiteral("BackupWillRestart")));
    client.send(QStringLiteral("BackupRestore"), {{QStringLiteral("UserName"), kAccount},
                                                  {QStringLiteral("Profile"), kProfile},
                                                  {QStringLiteral("JobType"), QStringLiteral("IntBackup")},
                                                  {QStringLiteral("State"), QStringLiteral("Stop")}});
}

// Her monitor's full-disk-access note is answered to her monitor alone:
// the first user's monitor, open all along, hears nothing of it. Before,
// every user's monitor was sent the answer to hers.
TEST_F(HostileOwnRequests, HerFullDiskAccessNoteIsAnsweredToHerMonitorAlone)
{
    signInFirst();
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    startDaemon();
    ASSERT_NO_FATAL_FAILURE(recordSecondUser());
    const auto firstsMonitor = connectAs(first, QStringLiteral("PingFromMonitor"), QString());
    ASSERT_TRUE(firstsMonitor);
    typesHeard(*firstsMonitor, 1000);

    const Session session = runAsSecondUser(
        {frame(QStringLiteral("PingFromMonitor"), {{QStringLiteral("kavoraUserName"), kSecondAccount}, {QStringLiteral("profileName"), second.name}}),
         frame(QStringLiteral("FDAMessage"), {})},
        4);
    EXPECT_TRUE(session.sawType(QStringLiteral("FDAMessage"))) << "her monitor has its answer";
    EXPECT_FALSE(typesHeard(*firstsMonitor, 2000).contains(QStringLiteral("FDAMessage")));
}

} // namespace
