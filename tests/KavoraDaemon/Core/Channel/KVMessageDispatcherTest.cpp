/*
 * Drives the command channel's dispatcher end to end: a test client connects, sends a typed
 * message and waits, and the test then looks at what that left behind. The evidence comes from the
 * routed codes in mRouted, the frames each client received, the bindings in the UserDS registry,
 * the posted notices, the files under mRoot and the trace text. A connection opened with a ping is
 * bound to its profile and account, and many later checks depend on that binding. Frames and trace
 * lines pile up during a test, so the checks work on counts, offsets or before and after
 * snapshots.
 */
#include "tests/KavoraDaemon/Core/Channel/DispatcherTestSupport.h"
#include "KavoraDaemon/Core/KVCommandChannel.h"
#include "KavoraDaemon/Core/KVMessageDispatcher.h"
#include "KavoraDaemon/Core/KavoraDaemonServices.h"
#include "CommonSources/Utility/KVOpenWindowRequest.h"
#include "KavoraDaemon/Core/KavoraDaemonController.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PropertyList.h"
#include "KavoraDaemon/Enumeration/TRSizeCalculationDelegate.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "KavoraDaemon/Core/UserDS.h"
#include "Platform/UserDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The message table as the channel's peers know it.
const QList<QPair<QString, int>> kTable = {
    {"OpenDesktopNotification", 0}, {"LocalReIndexing", 43}, {"StopLocalBackupAndRestartOnlineBackup", 12},
    {"ShowDesktopNotification", 1}, {"SetToolTip", 2}, {"PingMessage", 3}, {"ScheduledBackupStatus", 4},
    {"OpenWindowforUpgrade", 5}, {"OpenWindowToViewFile", 6}, {"SetPauseState", 7}, {"SetResumeState", 8},
    {"SetPermisson", 9}, {"InProgressLog", 10}, {"BackupRestore", 11}, {"ScThrottlechanged", 13},
    {"PingFromMonitor", 14}, {"Logout", 15}, {"RemoteManage", 19}, {"AutoLogin", 20}, {"MachineDelete", 49},
    {"StopSync", 50}, {"NormalLogin", 21}, {"FullDiskAccess", 22}, {"LogReports", 23}, {"RegisterAlerts", 24},
    {"Enumeration", 25}, {"FileEnumeration", 26}, {"DeleteOperation", 27}, {"DeleteFilesFromDB", 28},
    {"ExcludeChanged", 29}, {"EnumerationNow", 30}, {"SaveRootDeviceInfo", 31}, {"ArchiveCleanup", 32},
    {"FireBackupTimer", 33}, {"StopAllChannel", 44}, {"ResetBackupStatus", 35}, {"BackupSetChanged", 34},
    {"clientCoreOperation", 37}, {"bandwidthThrottleChanged", 38}, {"CDPTimer", 39}, {"CalculateSize", 41},
    {"StopSizeCalculation", 40}, {"RecreateArchiveCleanupDB", 42}, {"logoutOnMachineDelete", 45},
    {"DeduplicationState", 47}, {"FDAMessage", 48}, {"SaveProxySetting", 51}, {"GetProxySetting", 52},
    {"SendErrorReport", 53}, {"ScheduleDetails", 54}, {"BandwidthSettings", 55}, {"ContinuousBackupSettings", 56},
    {"ComputerName", 57},
    {"SchedulerStatus", 58},
    {"UpdateOrder", 59},
    {"DeduplicationSettings", 60},
    {"LocalRestoreListing", 61},
    {"LocalDatabaseReindex", 62}, {"OlderAccountSearch", 106}, {"OperationLogUpload", 107}, {"ViewScheduleDetails", 128},
    {"OpenLogfile", 148}, {"UpgradeAccount", 149}, {"LocalRestoreProperties", 150},
    {"LocalRestoreSearch", 151}, {"LocalRestoreVersions", 152}, {"LocalBackupDetails", 153},
    {"StopLocalDatabaseReindex", 170}, {"ArchiveCleanupListing", 176}};

} // namespace

// Sends each name of the table over one connection and checks two things: the code that was
// routed, and that the handler's own mark changed while the marks of the other handlers stayed
// put. The second check catches a code wired to the wrong handler, which the routed code alone
// would not show.
TEST_F(MessageDispatch, EveryNameReachesItsHandlerByItsCode)
{
    // Both sizes are pinned, so a name added to the dispatcher fails here until it has an entry in
    // the table, and an entry lost from the table fails too. The loop below then compares the
    // codes pair by pair.
    ASSERT_EQ(kTable.size(), 69);
    EXPECT_EQ(KVMessageDispatcher::messageNames().size(), 69);
    for (const auto &entry : kTable)
        EXPECT_EQ(KVMessageDispatcher::messageEnum(entry.first), entry.second) << entry.first.toStdString();
    // An unknown name yields 0, which is also the code of OpenDesktopNotification. A result of 0
    // therefore does not tell whether the name is known: "PingMessage" gives 3, while
    // "pingmessage" gives 0.
    EXPECT_EQ(KVMessageDispatcher::messageEnum(QStringLiteral("pingmessage")), 0) << "names are case-sensitive";
    // ResetProfileUser is a type the daemon sends to monitors, but it is not among the names it
    // can be sent, so looking it up gives the same 0 as any unknown name.
    EXPECT_EQ(KVMessageDispatcher::messageEnum(QStringLiteral("ResetProfileUser")), 0);

    // What each handler that leaves a mark leaves: a trace line, a notice or
    // a binding in the registry. Every other handler is an entry point that
    // does nothing yet, or the name is one the daemon only sends.
    QStringList notices;
    // The address of the list serves as the observer's identity, and the callback writes into that
    // list by reference. It must be removed under the same address before the list goes out of
    // scope, as the end of this test does.
    NotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("logOperationStatus"), &notices,
        [&](const NotificationCenter::Notification &note) {
            // Each notice is flattened to "Type|UserName". One without an account ends in the bar,
            // such as "LastActivity|", and so differs from the "LastActivity|" plus account that a
            // sign-in posts.
            notices << note.userInfo.value(QStringLiteral("Type")).toString() + QLatin1Char('|')
                    + note.userInfo.value(QStringLiteral("UserName")).toString();
        });
    // The registry is one shared object, so the bindings read here are the ones the dispatcher
    // makes while it serves the client.
    UserDS *registry = UserDS::userDsObject();
    // Maps a message name to a piece of trace text that its handler writes. Each text must be one
    // that no other handler in the table causes, or the comparison in the loop would report two
    // changed marks for one message.
    const QList<QPair<QString, QString>> daemonTraceMarks = {
        {"PingMessage", "PingMessage Received Registering Client For User"},
        {"AutoLogin", "AutoLogin Received User"},
        {"NormalLogin", "NormalLogin Received User"},
        {"Enumeration", "Enumeration Received with Details"},
        {"DeleteFilesFromDB", "DeleteFilesFromDB Received"},
        {"FireBackupTimer", "FireBackupTimer Message Received"},
        {"SaveProxySetting", "SaveProxySetting Received from user"},
        {"GetProxySetting", "GetProxySetting Received from user"},
        {"SchedulerStatus", "SchedulerStatus Received from user"},
        {"UpdateOrder", "UpdateOrder from profile"}};
    // Takes a snapshot with one value for each handler that leaves a mark: a count of trace lines
    // or notices, or the state of a binding. Counts are needed because the trace keeps earlier
    // lines, so mere presence would not show that a handler ran just now.
    const auto marks = [&] {
        QMap<QString, QString> seen;
        // The daemon trace is read once for a snapshot, so all the counts taken from it describe
        // the same moment.
        const QString trace = daemonTraceText();
        for (const auto &mark : daemonTraceMarks)
            seen.insert(mark.first, QString::number(trace.count(mark.second)));
        seen.insert(QStringLiteral("clientCoreOperation"),
                    QString::number(interactiveTraceText().count(QLatin1String("Received Message related top core operation from client"))));
        // The sign-ins tell their account's last activity too (NormalLogin
        // from a queue of its own, at a time of its choosing); the
        // LogReports of this table names no account, so its notice names
        // none.
        seen.insert(QStringLiteral("LogReports"), QString::number(notices.count(QStringLiteral("LastActivity|"))));
        // The filter matches any notice containing the text, whatever account follows the bar,
        // whereas the LogReports count above needs the whole string to be equal.
        seen.insert(QStringLiteral("RegisterAlerts"), QString::number(notices.filter(QStringLiteral("RegisterAlerts|")).size()));
        // The connection below is opened by an application ping, so ann has no monitor at first.
        // PingFromMonitor turns this mark from "none" to "bound".
        seen.insert(QStringLiteral("PingFromMonitor"), registry->MonitorSocketOnProfile(QStringLiteral("ann")) ? "bound" : "none");
        // This mark moves the other way, from "bound" to "none". The order of the table matters
        // here: PingMessage comes before Logout, while ann is still bound. After a Logout it would
        // bind ann again, change this mark as well as its own and fail the comparison.
        seen.insert(QStringLiteral("Logout"), registry->socketOnProfile(QStringLiteral("ann")) ? "bound" : "none");
        return seen;
    };

    // The opening ping binds ann before the loop, so the PingMessage of the table leaves the
    // binding mark as it was.
    auto client = connect(QStringLiteral("PingMessage"), QStringLiteral("ann"), kAccountX);
    // The ping sent while connecting was routed too. Forgetting it lets the final count equal the
    // number of table entries.
    mRouted.clear();
    for (const auto &entry : kTable) {
        // The account under each key a request that acts for one names it
        // by (a request naming none is refused); the LogReports names none
        // (see its mark).
        QVariantMap data = forProfile(QStringLiteral("ann"), kAccountX,
                                      {{QStringLiteral("UserName"), kAccountX}, {QStringLiteral("Profile"), QStringLiteral("ann")}});
        // Only the key "userName" is held back from LogReports. The other account keys stay in its
        // data, and its notice is still expected to carry no account.
        if (entry.first != QLatin1String("LogReports"))
            data.insert(QStringLiteral("userName"), kAccountX);
        // Taken anew for each message, so that the difference covers this one message and not the
        // ones before it.
        const QMap<QString, QString> before = marks();
        sendAndWait(*client, message(entry.first, data));
        // An update order is read and verified on a thread of its own.
        if (entry.first == QLatin1String("UpdateOrder"))
            EXPECT_TRUE(spinUntil([&] { return marks() != before; }));
        // If nothing was routed, the index is -1 and the fallback -1 is returned. That is no
        // message's code, so the check fails with the message's name rather than reading outside
        // the list.
        EXPECT_EQ(mRouted.value(mRouted.size() - 1, -1), entry.second) << entry.first.toStdString();
        const QMap<QString, QString> after = marks();
        // Collects the marks whose value differs between the two snapshots. PingFromMonitor, for
        // example, goes from "none" to "bound" and gives a list holding just that name.
        QStringList changed;
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            if (before.value(it.key()) != it.value())
                changed << it.key();
        // A name that has a mark must change that one and no other; a name without a mark, such as
        // SetToolTip, must change none. Both snapshots hold the same keys, so looking in the first
        // is enough to tell the two cases apart.
        const QStringList expected = before.contains(entry.first) ? QStringList{entry.first} : QStringList();
        EXPECT_EQ(changed, expected) << entry.first.toStdString() << " reached another handler";
    }
    NotificationCenter::defaultCenter()->removeObserver(&notices);
    // One routed code for each message sent: none was dropped and none was dispatched twice.
    EXPECT_EQ(mRouted.size(), 69);
    EXPECT_TRUE(client->isConnected());
}

// A message the dispatcher cannot use must leave a trace line, reach no handler and keep the
// connection open for the messages that follow.
TEST_F(MessageDispatch, UnknownTypesAndNonDictionaryDataAreIgnoredWithATrace)
{
    auto client = connect(QStringLiteral("PingMessage"), QStringLiteral("ann"), kAccountX);
    // The two bad messages go out back to back, and only the trace of the second is waited for.
    // The check on the first relies on messages of one connection being taken in the order they
    // were sent.
    client->send(message(QStringLiteral("NoSuchMessage"), QVariantMap()));
    client->send(message(QStringLiteral("Logout"), QStringLiteral("not a dictionary")));
    ASSERT_TRUE(spinUntil([] { return daemonTraceText().contains(QLatin1String("its data is not a dictionary")); }));
    EXPECT_TRUE(daemonTraceText().contains(QLatin1String("Ignored command message of unknown type NoSuchMessage")));
    // The single entry is the ping that opened the connection. Neither the unknown type nor the
    // Logout with a string for its data was counted as routed.
    EXPECT_EQ(mRouted.size(), 1);
    EXPECT_NE(UserDS::userDsObject()->socketOnProfile(QStringLiteral("ann")), nullptr) << "the Logout was not run";
    // A well-formed message afterwards shows that the two bad ones did not stall the connection.
    sendAndWait(*client, message(QStringLiteral("LogReports"), forProfile(QStringLiteral("ann"), kAccountX)));
    EXPECT_TRUE(client->isConnected());
}

// Follows the frames that pings set off, first with no operation running and then with one, and
// checks who receives them: each monitor, the applications of the same account, but not those of
// another account.
TEST_F(MessageDispatch, PingsBindConnectionsAndPushesReachTheNamedConnections)
{
    auto monitor1 = connect(QStringLiteral("PingFromMonitor"), QStringLiteral("ann"), kAccountX);
    auto monitor2 = connect(QStringLiteral("PingFromMonitor"), QStringLiteral("ann2"), kAccountX);
    auto appY = connect(QStringLiteral("PingMessage"), QStringLiteral("ann3"), kAccountY);
    auto appX2 = connect(QStringLiteral("PingMessage"), QStringLiteral("ann2"), kAccountX);
    // Each monitor ping tells every monitor its own profile's account; each application
    // ping also pings every monitor and tells the account's applications
    // to refresh their lock details.
    ASSERT_TRUE(spinUntil([&] {
        // The counts follow from the rule above. The first monitor gets one frame from its own
        // ping, one from the second monitor's and two from each of the two application pings,
        // which makes 6. The second monitor missed the first ping and so has 5. Each application
        // has the two frames that answer its own ping.
        return monitor1->received().size() == 6 && monitor2->received().size() == 5 && appY->received().size() == 2
               && appX2->received().size() == 2;
    }));

    // Set only once the first counts have settled, so the frames that depend on a running
    // operation come from the next ping alone.
    mController.setMIsRunning(true);
    auto appX1 = connect(QStringLiteral("PingMessage"), QStringLiteral("ann"), kAccountX);
    ASSERT_TRUE(spinUntil([&] {
        // While an operation runs, an application ping sends each monitor four frames instead of
        // two: 6 + 4 = 10 and 5 + 4 = 9. The other application of the account gets one more, 2 + 1
        // = 3.
        return monitor1->received().size() == 10 && monitor2->received().size() == 9 && appX1->received().size() == 2
               && appX2->received().size() == 3;
    }));

    const QStringList toMonitor = {QStringLiteral("PingMessage"), QStringLiteral("ScheduledBackupStatus"),
                                   QStringLiteral("SetToolTip"), QStringLiteral("ResetProfileUser")};
    const QList<QVariantMap> atMonitor1 = sentBefore(*monitor1);
    // Skips the 6 frames counted before the operation was marked as running, leaving the four from
    // the last ping. Their order is checked as well as their types.
    EXPECT_EQ(typesOf(atMonitor1).mid(6), toMonitor);
    EXPECT_EQ(typesOf(sentBefore(*monitor2)).mid(5), toMonitor);
    // A deduplicated account's application learns that no file of its set
    // is counted yet, then to refresh its lock details.
    const QList<QVariantMap> atAppX1 = sentBefore(*appX1);
    // The order matters to the lookup further down, which takes the lock details from index 1.
    EXPECT_EQ(typesOf(atAppX1), (QStringList{QStringLiteral("UpdateFileCount"), QStringLiteral("RemoteManage")}));
    EXPECT_EQ(typesOf(sentBefore(*appX2)), (QStringList{QStringLiteral("UpdateFileCount"), QStringLiteral("RemoteManage"),
                                                          QStringLiteral("RemoteManage")}));
    EXPECT_EQ(sentBefore(*appY).size(), 2) << "another account's application hears nothing more";
    // Reading with value() rather than by index gives an empty map if the frame is absent, so the
    // checks below fail instead of going out of range.
    const QVariantMap lock = atAppX1.value(1).value(QStringLiteral("data")).toMap();
    EXPECT_EQ(lock.value(QStringLiteral("ChannelType")), QStringLiteral("UpdateLockDetails"));
    EXPECT_EQ(lock.value(QStringLiteral("UserName")), kAccountX);
    EXPECT_EQ(lock.value(QStringLiteral("tabType")), QStringLiteral("AllTabs"));
    // Each monitor learns its own profile's account and nothing of the
    // other desktop users'.
    const QVariantMap profiles = atMonitor1.value(atMonitor1.size() - 1).value(QStringLiteral("data")).toMap();
    EXPECT_EQ(profiles, (QVariantMap{{QStringLiteral("ann"), kAccountX}}));
    const QList<QVariantMap> atMonitor2 = sentBefore(*monitor2);
    EXPECT_EQ(atMonitor2.value(atMonitor2.size() - 1).value(QStringLiteral("data")).toMap(),
              (QVariantMap{{QStringLiteral("ann2"), kAccountX}}));

    UserDS *registry = UserDS::userDsObject();
    EXPECT_EQ(registry->userLoggedInProfile(QStringLiteral("ann")), kAccountX);
    ASSERT_NE(registry->socketOnProfile(QStringLiteral("ann")), nullptr);
    // The registry holds the daemon's end of the connection and the test holds the client's end.
    // They belong together when the peer port of one is the local port of the other, which ties
    // the binding to this very client.
    EXPECT_EQ(registry->socketOnProfile(QStringLiteral("ann"))->peerPort(), appX1->socket().localPort());
    ASSERT_NE(registry->MonitorSocketOnProfile(QStringLiteral("ann2")), nullptr);
    EXPECT_EQ(registry->MonitorSocketOnProfile(QStringLiteral("ann2"))->peerPort(), monitor2->socket().localPort());
}

// A monitor that connects while an operation is paused must be brought up to date by its own ping:
// the progress, the pause state and the message kept for its profile, without repeating the
// progress to monitors that are already connected.
TEST_F(MessageDispatch, ReconnectingMonitorGetsThePauseStateAlone)
{
    auto other = connect(QStringLiteral("PingFromMonitor"), QStringLiteral("ann2"), kAccountX);
    // The running and paused state is set after the other monitor's ping, so that ping is not
    // answered with progress frames.
    mController.setMIsRunning(true);
    mController.isPause = true;
    // The kept progress message is sent again on reconnection. The checks below expect its
    // "percent" to survive and a "Pause" entry to be present in the data, although none is stored
    // here.
    mController.scPausestatedata.set({{QStringLiteral("type"), QStringLiteral("Progress")},
                                      {QStringLiteral("data"), QVariantMap{{QStringLiteral("percent"), QStringLiteral("40")}}}});
    // Messages are kept by profile name. The entry for ann is delivered when the monitor of ann
    // pings, and it is gone from the controller afterwards.
    mController.setMonitorEnableDisable({{QStringLiteral("ann"), message(QStringLiteral("RemoteManage"), QVariantMap{{QStringLiteral("ChannelType"), QStringLiteral("StartStop")}})}});
    // The client is built by hand because its ping has to carry the extra "inProgress" list.
    auto monitor = std::make_unique<TestClient>(mPort);
    QVariantMap data = forProfile(QStringLiteral("ann"), kAccountX, {{QStringLiteral("inProgress"), QVariantList{QStringLiteral("Backup")}}});
    sendAndWait(*monitor, message(QStringLiteral("PingFromMonitor"), data));
    const QList<QVariantMap> atMonitor = sentBefore(*monitor);
    // Asserted rather than expected, because the lines below index the first two frames.
    ASSERT_EQ(typesOf(atMonitor), (QStringList{QStringLiteral("Progress"), QStringLiteral("Progress"),
                                               QStringLiteral("ResetProfileUser"), QStringLiteral("RemoteManage")}));
    // The first Progress frame announces the start and the second carries the pause state. Both
    // have the same type, so only their position and content tell them apart.
    EXPECT_EQ(atMonitor[0].value(QStringLiteral("State")), QStringLiteral("Start"));
    const QVariantMap paused = atMonitor[1].value(QStringLiteral("data")).toMap();
    EXPECT_EQ(paused.value(QStringLiteral("Pause")), QStringLiteral("pause"));
    EXPECT_EQ(paused.value(QStringLiteral("percent")), QStringLiteral("40"));
    // One ResetProfileUser answers this monitor's own ping, the other was set off by the ping of
    // ann's monitor.
    EXPECT_EQ(typesOf(sentBefore(*other)), (QStringList{QStringLiteral("ResetProfileUser"), QStringLiteral("ResetProfileUser")}))
        << "the progress and pause state go to the new connection only";
    EXPECT_TRUE(mController.monitorEnableDisable().isEmpty());
    // What the ping lists as in progress is kept under the account and the profile joined by a
    // colon and a space, so two profiles of one account do not overwrite each other.
    EXPECT_EQ(mController.incompleteInprogress.get().value(kAccountX + QStringLiteral(": ann")),
              QVariantList{QStringLiteral("Backup")});
}

// Checks the content of the notices that LogReports and RegisterAlerts post, and that Logout
// removes the profile's binding from the registry.
TEST_F(MessageDispatch, LogoutUnbindsAndReportsArePosted)
{
    auto app = connect(QStringLiteral("PingMessage"), QStringLiteral("ann"), kAccountX);
    QList<QVariantMap> posted;
    NotificationCenter::defaultCenter()->addObserver(QStringLiteral("logOperationStatus"), &posted,
                                                    [&](const NotificationCenter::Notification &note) { posted << note.userInfo; });
    // The data is written out here to pin the change of keys: "userName" and "profileName" in the
    // message become "UserName" and "ProfileName" in the notice.
    sendAndWait(*app, message(QStringLiteral("LogReports"), QVariantMap{{QStringLiteral("userName"), kAccountX},
                                                                        {QStringLiteral("profileName"), QStringLiteral("ann")}}));
    sendAndWait(*app, message(QStringLiteral("RegisterAlerts"), forProfile(QStringLiteral("ann"), kAccountX)));
    // Removed before the first assertion that can leave the test early, since the callback would
    // otherwise keep a reference to a list that no longer exists.
    NotificationCenter::defaultCenter()->removeObserver(&posted);
    ASSERT_EQ(posted.size(), 2);
    // The whole map is compared, so an extra key in the notice would fail as well as a missing
    // one.
    EXPECT_EQ(posted[0], (QVariantMap{{QStringLiteral("UserName"), kAccountX},
                                      {QStringLiteral("ProfileName"), QStringLiteral("ann")},
                                      {QStringLiteral("Type"), QStringLiteral("LastActivity")}}));
    EXPECT_EQ(posted[1].value(QStringLiteral("Type")), QStringLiteral("RegisterAlerts"));

    sendAndWait(*app, message(QStringLiteral("Logout"), forProfile(QStringLiteral("ann"), kAccountX)));
    EXPECT_EQ(UserDS::userDsObject()->socketOnProfile(QStringLiteral("ann")), nullptr);
}

// Signs one account in three times, twice by AutoLogin and once by NormalLogin, and checks the
// account type, the traces and the frames that the application is sent.
TEST_F(MessageDispatch, LoginsFollowTheirRules)
{
    auto app = connect(QStringLiteral("PingMessage"), QStringLiteral("ann"), kAccountX);
    app->received();
    sendAndWait(*app, message(QStringLiteral("AutoLogin"), forProfile(QStringLiteral("ann"), kAccountX, {{QStringLiteral("userType"), 1}})));
    sendAndWait(*app, message(QStringLiteral("AutoLogin"), forProfile(QStringLiteral("ann"), kAccountX, {{QStringLiteral("Time"), QStringLiteral("Second")}})));
    // The first sign-in carried the user type 1, yet the registry answers 2, so the number in the
    // message and the number held are not the same scale. The NormalLogin below sends 0 and must
    // leave the 2 alone.
    EXPECT_EQ(UserDS::userDsObject()->typeOfUser(kAccountX), 2);
    const QString remote = remoteTraceText();
    // Two automatic sign-ins were sent and each of these lines is expected once, so a handler that
    // wrote either line for both would fail.
    EXPECT_EQ(remote.count(QStringLiteral("AutoLogin less than 10 seconds found for user %1 profile ann\n").arg(kAccountX)), 1);
    EXPECT_EQ(remote.count(QLatin1String("Cdp can intialize as autologin not found within 10 secs")), 1);
    EXPECT_TRUE(daemonTraceText().contains(QStringLiteral("AutoLogin Received User : %1 Profile : ann").arg(kAccountX)));

    // The frames that answered the ping and the automatic sign-ins are already in the list.
    // Remembering its length lets the checks below look only at what came after the NormalLogin
    // request.
    const int before = app->received().size();
    sendAndWait(*app, message(QStringLiteral("NormalLogin"), forProfile(QStringLiteral("ann"), kAccountX, {{QStringLiteral("userType"), 0}})));
    EXPECT_EQ(mController.gKavoraUserName(), kAccountX);
    EXPECT_EQ(UserDS::userDsObject()->typeOfUser(kAccountX), 2) << "an account's type is set once";
    // A deduplicated account starts its enumeration and the application's
    // file count is reset; the account switch tells the account's
    // applications to refresh their lock details.
    ASSERT_TRUE(spinUntil([&] { return app->receivedTypes().mid(before).contains(QStringLiteral("RemoteManage")); }));
    const QStringList types = app->receivedTypes().mid(before);
    EXPECT_TRUE(types.contains(QStringLiteral("scanningStatus"))) << "the enumeration starts on a clean database";
    EXPECT_TRUE(types.contains(QStringLiteral("UpdateFileCount")));
    EXPECT_TRUE(types.contains(QStringLiteral("RemoteManage")));
    // The list is copied once, so both ends of the search belong to the same container and frames
    // that arrive later cannot invalidate the iterator.
    const auto messages = app->received();
    const auto count = std::find_if(messages.cbegin(), messages.cend(), [](const QVariantMap &m) {
        return m.value(QStringLiteral("type")) == QStringLiteral("UpdateFileCount");
    });
    // Has to stop the test on failure, because the iterator is dereferenced on the next line.
    ASSERT_NE(count, messages.cend());
    const QVariantMap data = count->value(QStringLiteral("data")).toMap();
    EXPECT_EQ(data.value(QStringLiteral("profile")), QStringLiteral("ann"));
    EXPECT_EQ(data.value(QStringLiteral("fileCount")), 0);
    EXPECT_EQ(data.value(QStringLiteral("backuptype")), QStringLiteral("Online"));
    EXPECT_EQ(data.value(QStringLiteral("UserName")), kAccountX);
}

TEST_F(MessageDispatch, LoginOfAnotherAccountKeepsTheProfilesLastStatus)
{
    // The path is built from the home directory of ann and not from an account, so both accounts
    // signing in below share the one status file.
    const QString status = TRLocalizedPath(QStringLiteral("lastOperationStatus"),
                                           {UserDatabase::homeDirectoryForUser(QStringLiteral("ann"))});
    QDir().mkpath(QFileInfo(status).path());
    QFile file(status);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The content is of no interest; the test only looks at whether the file still exists at the
    // end.
    file.write("x");
    file.close();
    auto appX = connect(QStringLiteral("PingMessage"), QStringLiteral("ann"), kAccountX);
    sendAndWait(*appX, message(QStringLiteral("NormalLogin"), forProfile(QStringLiteral("ann"), kAccountX)));
    auto appY = connect(QStringLiteral("PingMessage"), QStringLiteral("ann"), kAccountY);
    sendAndWait(*appY, message(QStringLiteral("NormalLogin"), forProfile(QStringLiteral("ann"), kAccountY)));
    // The account switch ends by telling the account's applications to
    // refresh their lock details (the ping told them once before).
    ASSERT_TRUE(spinUntil([&] { return appY->receivedTypes().count(QStringLiteral("RemoteManage")) == 2; }));
    EXPECT_TRUE(QFile::exists(status)) << "without a remote channel there is no previous account to switch from";
    EXPECT_FALSE(remoteTraceText().contains(QLatin1String("account switch observed")));
    // The sign-in took effect even though no switch was recorded: the daemon's current account is
    // now the second one.
    EXPECT_EQ(mController.gKavoraUserName(), kAccountY);
}

// Handling the request narrows the mode of the application folder and then tells the monitors, but
// not the applications. The test looks at the permission bits alone, so the owner of the folder
// here is whoever runs it.
TEST_F(MessageDispatch, SetPermissionLeavesTheRootFolderWritableByRootOnly)
{
    const QString folder = mRoot.filePath(QStringLiteral("var/lib/kavora"));
    // The mode of a newly made folder depends on the umask of the process, so the chmod that
    // follows sets 0777 outright to give a known starting point.
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0777);
    mController.setApplicationFilePathRoot(folder);
    mController.setGKavoraUserName(kAccountX);
    auto monitor = connect(QStringLiteral("PingFromMonitor"), QStringLiteral("ann"), kAccountX);
    auto app = connect(QStringLiteral("PingMessage"), QStringLiteral("ann2"), kAccountX);
    // The monitor has one frame from its own ping and two from the application's, and the
    // application has two from its own. Waiting for these first means that the fourth frame can
    // only come from the request below.
    ASSERT_TRUE(spinUntil([&] { return monitor->received().size() == 3 && app->received().size() == 2; }));
    sendAndWait(*app, message(QStringLiteral("SetPermisson"), forProfile(QStringLiteral("ann2"), kAccountX)));
    ASSERT_TRUE(spinUntil([&] { return monitor->received().size() == 4; }));
    EXPECT_EQ(monitor->receivedTypes().last(), QStringLiteral("SetPermisson"));
    EXPECT_EQ(sentBefore(*app).size(), 2) << "applications are not told";
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    // The mask drops the file type bits that stat also reports. Taking the write bits of group and
    // others away from 0777 leaves 0755.
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    const QString traced = daemonTraceText();
    EXPECT_TRUE(traced.contains(QStringLiteral("Removed write access for group and others from application folder %1 "
                                               "(mode 0777 to 0755)").arg(folder)))
        << traced.toStdString();
    EXPECT_FALSE(traced.contains(QLatin1String("777 access")));
}

// The request to open something carries a URL or a path as plain data. The builders return an
// empty map for input they refuse, and isValid applies the rules to a message that has already
// been put together.
TEST(KVOpenWindowRequest, CarriesWhatToOpenNeverACommand)
{
    const QVariantMap upgrade = KVOpenWindowRequest::upgradeMessage(QUrl(QStringLiteral("https://www.example.com/kavora/desktop/Auto?token=t")));
    EXPECT_EQ(upgrade.value(QStringLiteral("type")), QStringLiteral("OpenWindowforUpgrade"));
    EXPECT_EQ(upgrade.value(QStringLiteral("data")).toMap().value(QStringLiteral("request")), QStringLiteral("openURL"));
    EXPECT_TRUE(KVOpenWindowRequest::isValid(upgrade));
    // A file URL is not accepted for the upgrade page, and the refusal shows as an empty map
    // rather than as a message marked invalid.
    EXPECT_TRUE(KVOpenWindowRequest::upgradeMessage(QUrl(QStringLiteral("file:///etc/passwd"))).isEmpty());

    // The space in the name is deliberate: the path travels as one value, so it needs no quoting.
    const QVariantMap view = KVOpenWindowRequest::viewFileMessage(QStringLiteral("/home/ann/.local/state/kavora/logs/a b.log"));
    EXPECT_TRUE(KVOpenWindowRequest::isValid(view));
    // The path is absolute but climbs out of the home directory: two steps up from /home/ann is
    // the root, which makes it /etc/shadow. It is refused for its ".." parts, and the next one for
    // not being absolute.
    EXPECT_TRUE(KVOpenWindowRequest::viewFileMessage(QStringLiteral("/home/ann/../../etc/shadow")).isEmpty());
    EXPECT_TRUE(KVOpenWindowRequest::viewFileMessage(QStringLiteral("relative.log")).isEmpty());
    // A known type is not enough: the data here is a string and not a dictionary, so the message
    // is invalid.
    EXPECT_FALSE(KVOpenWindowRequest::isValid(message(QStringLiteral("OpenWindowToViewFile"), QStringLiteral("open \"/x\" 2> /tmp/e"))));
    // The type and the "request" entry are right here, so what makes this message invalid is the
    // scheme of its URL.
    EXPECT_FALSE(KVOpenWindowRequest::isValid(message(QStringLiteral("OpenWindowforUpgrade"),
                                                      QVariantMap{{QStringLiteral("request"), QStringLiteral("openURL")},
                                                                  {QStringLiteral("url"), QStringLiteral("javascript:alert(1)")}})));
}

// The notice names the profile's session log: it reaches that profile's
// monitor alone, not the monitor of another user of the computer, even one
// signed in to the same account, nor any application.
TEST_F(MessageDispatch, InProgressLogGoesToItsProfilesMonitorOnlyTimedFromTheStart)
{
    auto monitor = connect(QStringLiteral("PingFromMonitor"), QStringLiteral("ann"), kAccountX);
    auto others = connect(QStringLiteral("PingFromMonitor"), QStringLiteral("bob"), kAccountX);
    auto app = connect(QStringLiteral("PingMessage"), QStringLiteral("ann2"), kAccountX);
    // The pings also put frames of other types on these connections, so only the InProgressLog
    // frames are picked out before counting.
    const auto inProgressLogs = [&](TestClient &client) {
        QList<QVariantMap> logs;
        for (const QVariantMap &m : sentBefore(client))
            if (m.value(QStringLiteral("type")) == QLatin1String("InProgressLog"))
                logs << m;
        return logs;
    };
    // The doubled slash and the time at the end of the name are there for the checks below: the
    // path must come out with a single slash, and the short name must lose its last three parts,
    // "-14-7-9".
    mController.mSessionFilePath.set(mRoot.filePath(QStringLiteral("logs//Schedule03-5-2024-14-7-9")));
    mController.mTotalFileCount = 5;
    // The daemon's current account (the console user's) is another: the
    // notice names the run's.
    mController.setGKavoraUserName(QStringLiteral("console-account"));
    // Start and end as the classic driver hands them (index form), as the
    // session log writes them, and without a start.
    const struct
    {
        QString start;
        QString end;
        // The end minus the start, as hours, minutes and seconds. The third run starts at 11:59:59
        // PM and ends at 12:00:01 AM on the next day, in another date format, and must give 2
        // seconds. Without a start there is nothing to subtract from, and dashes stand in for the
        // time.
        QString duration;
    } runs[] = {{QStringLiteral("03-05-2024 14:07:09"), QStringLiteral("03-05-2024 14:08:09"), QStringLiteral("00:01:00")},
                {QStringLiteral("Mar 05, 2024 02:07:09 PM"), QStringLiteral("Mar 05, 2024 03:08:10 PM"), QStringLiteral("01:01:01")},
                {QStringLiteral("03/05/2024 11:59:59 PM"), QStringLiteral("Mar 06, 2024 12:00:01 AM"), QStringLiteral("00:00:02")},
                {QString(), QStringLiteral("Mar 06, 2024 12:00:01 AM"), QStringLiteral("--:--:--")}};
    for (const auto &run : runs)
        mController.postLogMsgToMonitor(QStringLiteral("ann"), kAccountX, QStringLiteral("Scheduled Backup"), QStringLiteral("Inprogress"),
                                        run.start, run.end);
    // An operation of no profile tells no monitor.
    mController.postLogMsgToMonitor(QString(), kAccountX, QStringLiteral("Scheduled Backup"), QStringLiteral("Inprogress"), {}, {});
    const QList<QVariantMap> sent = inProgressLogs(*monitor);
    // Five notices were posted and four are expected, as the one with an empty profile reaches
    // nobody. The assertion also guards the indexing in the loop.
    ASSERT_EQ(sent.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(sent[i].value(QStringLiteral("type")), QStringLiteral("InProgressLog"));
        const QVariantMap data = sent[i].value(QStringLiteral("data")).toMap();
        EXPECT_EQ(data.value(QStringLiteral("duration")), runs[i].duration) << runs[i].start.toStdString();
        EXPECT_EQ(data.value(QStringLiteral("StartTime")).toString(), runs[i].start);
        // A missing start leaves the key out altogether instead of sending an empty text. The line
        // above cannot show this, because reading an absent key also gives an empty string.
        EXPECT_EQ(data.contains(QStringLiteral("StartTime")), !runs[i].start.isNull());
    }
    const QVariantMap data = sent[0].value(QStringLiteral("data")).toMap();
    EXPECT_EQ(data.value(QStringLiteral("opType")), QStringLiteral("Scheduled Backup"));
    // Counts are sent as text, so the number 5 set above is expected as "5".
    EXPECT_EQ(data.value(QStringLiteral("TotalFileCount")), QStringLiteral("5"));
    EXPECT_EQ(data.value(QStringLiteral("SyncFileCount")), QStringLiteral("0"));
    EXPECT_EQ(data.value(QStringLiteral("logfile")), QStringLiteral("Schedule03-5-2024"));
    EXPECT_EQ(data.value(QStringLiteral("logFilePath")), mRoot.filePath(QStringLiteral("logs/Schedule03-5-2024-14-7-9")));
    // The account is the one passed in for the run, not "console-account", which the controller
    // holds as its current one.
    EXPECT_EQ(data.value(QStringLiteral("kavoraUserName")), kAccountX);
    EXPECT_TRUE(inProgressLogs(*others).isEmpty()) << "another profile's monitor is not told";
    EXPECT_TRUE(inProgressLogs(*app).isEmpty()) << "applications are not told";
}

// The application's proxy window saves, and its web requests ask for the
// stored settings, before any sign-in: either message may open a
// connection; the sender learns whether the daemon stored them, and what is
// stored, the password still scrambled and never in the trace.
TEST_F(MessageDispatch, ProxySettingsAreStoredAndSentBackWithoutAPingAndBadOnesAreRefused)
{
    const QString path = mRoot.filePath(QStringLiteral("var/lib/kavora/ProxySetting.plist"));
    // Each request uses a fresh client that never pings and is closed on return, which proves that
    // either message can be the first on a connection. No answer gives an empty map, so the checks
    // on it fail on their values.
    const auto answerOf = [&](const QString &type, const QVariantMap &settings) {
        TestClient client(mPort);
        sendAndWait(client, message(type, settings));
        const QList<QVariantMap> answers = sentBefore(client);
        return answers.isEmpty() ? QVariantMap() : answers.last();
    };
    // Checks on each call that the answer has the right type and reports success, then unwraps the
    // settings, so callers can look at single keys.
    const auto fetched = [&] {
        const QVariantMap answer = answerOf(QStringLiteral("GetProxySetting"), {});
        EXPECT_EQ(answer.value(QStringLiteral("type")).toString(), QStringLiteral("GetProxySetting"));
        EXPECT_EQ(answer.value(QStringLiteral("data")).toMap().value(QStringLiteral("Status")).toString(), QStringLiteral("Success"));
        return answer.value(QStringLiteral("data")).toMap().value(QStringLiteral("ProxySetting")).toMap();
    };
    EXPECT_EQ(fetched().value(QStringLiteral("ProxyEnable")).toInt(), 0) << "no file: no proxy";

    // All values but the two switches are text, the port included. "Stray" is no proxy key and is
    // sent to show that it is not handed back.
    const QVariantMap stored = answerOf(QStringLiteral("SaveProxySetting"), {{QStringLiteral("ProxyEnable"), 1},
                                                                             {QStringLiteral("ProxyAuthEnable"), 1},
                                                                             {QStringLiteral("ProxyAddress"), QStringLiteral("proxy.lan")},
                                                                             {QStringLiteral("ProxyPort"), QStringLiteral("3128")},
                                                                             {QStringLiteral("ProxyUserName"), QStringLiteral("bob")},
                                                                             {QStringLiteral("ProxyPassword"), QStringLiteral("c2NyYW1ibGVk")},
                                                                             {QStringLiteral("Stray"), QStringLiteral("x")}});
    EXPECT_EQ(stored.value(QStringLiteral("type")).toString(), QStringLiteral("SaveProxySetting"));
    EXPECT_EQ(stored.value(QStringLiteral("data")).toMap().value(QStringLiteral("Status")).toString(), QStringLiteral("Success"));
    // The file is read directly as well, because the answer alone would not prove that anything
    // was written to disk.
    EXPECT_EQ(PropertyList::readFile(path).toMap().value(QStringLiteral("ProxyPort")).toString(), QStringLiteral("3128"));
    const QVariantMap sentBack = fetched();
    EXPECT_EQ(sentBack.value(QStringLiteral("ProxyAddress")).toString(), QStringLiteral("proxy.lan"));
    // The answer leaves the password out and only says, through "ProxyPasswordStored", that there
    // is one. The file keeps the value exactly as it was sent.
    EXPECT_FALSE(sentBack.contains(QStringLiteral("ProxyPassword"))) << "a secret is never handed back";
    EXPECT_TRUE(sentBack.value(QStringLiteral("ProxyPasswordStored")).toBool());
    EXPECT_EQ(PropertyList::readFile(path).toMap().value(QStringLiteral("ProxyPassword")).toString(), QStringLiteral("c2NyYW1ibGVk"));
    EXPECT_FALSE(sentBack.contains(QStringLiteral("Stray")));

    // Differs from the accepted request mainly in its port of 0. The answer says "Failed", and the
    // port fetched next is still 3128, so a refused save does not touch the stored settings.
    const QVariantMap refused = answerOf(QStringLiteral("SaveProxySetting"), {{QStringLiteral("ProxyEnable"), 1},
                                                                              {QStringLiteral("ProxyAddress"), QStringLiteral("proxy.lan")},
                                                                              {QStringLiteral("ProxyPort"), QStringLiteral("0")}});
    EXPECT_EQ(refused.value(QStringLiteral("data")).toMap().value(QStringLiteral("Status")).toString(), QStringLiteral("Failed"));
    EXPECT_EQ(fetched().value(QStringLiteral("ProxyPort")).toString(), QStringLiteral("3128"));
    const QString trace = daemonTraceText();
    EXPECT_TRUE(trace.contains(QLatin1String("SaveProxySetting Received from user")));
    EXPECT_TRUE(trace.contains(QLatin1String("GetProxySetting Received from user 0: sent mode 1")));
    // The traces of saving and fetching are both present at this point, so this covers the two
    // paths on which the password could have been written out.
    EXPECT_FALSE(trace.contains(QLatin1String("c2NyYW1ibGVk")));
}

// The bandwidth slider of the application's progress panel: the limit is
// stored for the account the connection's profile holds; a value outside
// 1 to 100 changes nothing.
TEST_F(MessageDispatch, ABandwidthChosenDuringABackupIsStoredForTheAccount)
{
    auto client = connect(QStringLiteral("PingMessage"), QStringLiteral("ann"), kAccountX);
    // Sends one slider value and returns the whole preferences file as read from disk, so the
    // result shows what was stored and not what the daemon holds in memory. Limits sit under their
    // account, each in a dictionary of its own.
    const auto choose = [&](const QVariant &percent) {
        sendAndWait(*client, message(QStringLiteral("BackupRestore"), forProfile(QStringLiteral("ann"), kAccountX,
                                                                                 {{QStringLiteral("UserName"), kAccountX},
                                                                                  {QStringLiteral("Profile"), QStringLiteral("ann")},
                                                                                  {QStringLiteral("JobType"), QStringLiteral("IntBackup")},
                                                                                  {QStringLiteral("State"), QStringLiteral("BandwidthChanged")},
                                                                                  {QStringLiteral("Bandwidthvalue"), percent}})));
        return PropertyList::readFile(mRoot.filePath(QStringLiteral("var/lib/kavora/DaemonPreferences.plist"))).toMap();
    };
    EXPECT_EQ(choose(40).value(kAccountX).toMap().value(QStringLiteral("BandwidthThrottleKey")).toInt(), 40);
    EXPECT_TRUE(daemonTraceText().contains(QStringLiteral("BackupRestore BandwidthChanged for account %1 profile ann: BandwidthThrottleKey 40").arg(kAccountX)));
    // The file still says 40 after a 0 was sent: the value below the range is refused and not
    // stored, and it is not raised to 1 either.
    EXPECT_EQ(choose(0).value(kAccountX).toMap().value(QStringLiteral("BandwidthThrottleKey")).toInt(), 40);
    EXPECT_TRUE(daemonTraceText().contains(QLatin1String("refused: the limit 0 is not a whole percentage")));
}

// The older schedule's throttle message carries a bare value: it is the
// limit of the connection's own account, never another's; a value that is
// no percentage changes nothing.
TEST_F(MessageDispatch, TheScheduledThrottleValueIsTheConnectionsAccountsLimit)
{
    auto client = connect(QStringLiteral("PingMessage"), QStringLiteral("ann"), kAccountX);
    auto other = connect(QStringLiteral("PingMessage"), QStringLiteral("ann3"), kAccountY);
    // Returns the raw variant instead of a number, so the caller can tell an account with no
    // stored limit from one whose limit is 0.
    const auto limitOf = [&](const QString &account) {
        return PropertyList::readFile(mRoot.filePath(QStringLiteral("var/lib/kavora/DaemonPreferences.plist")))
            .toMap()
            .value(account)
            .toMap()
            .value(QStringLiteral("BandwidthThrottleKey"));
    };
    // The data is a bare number, which this type accepts although a Logout without a dictionary is
    // ignored. It names no account, so the account can only come from what the connection's ping
    // bound.
    sendAndWait(*client, message(QStringLiteral("ScThrottlechanged"), 25));
    EXPECT_EQ(limitOf(kAccountX).toInt(), 25);
    // The second account is signed in on its own connection, yet it must have no entry at all, not
    // merely a different number.
    EXPECT_FALSE(limitOf(kAccountY).isValid());
    sendAndWait(*client, message(QStringLiteral("ScThrottlechanged"), QStringLiteral("fast")));
    EXPECT_EQ(limitOf(kAccountX).toInt(), 25);
    EXPECT_TRUE(daemonTraceText().contains(QLatin1String("refused: the limit fast is not a whole percentage")));
}

// Another computer took over this one's device entry of the account: only
// when the id is this computer's own are the account's applications told to
// sign out and this computer marked adopted.
TEST_F(MessageDispatch, AnAdoptedDeviceSignsTheAccountsApplicationsOut)
{
    // Both accounts have an application connected, so the sign-out can be seen to reach one and
    // pass the other by.
    auto app = connect(QStringLiteral("PingMessage"), QStringLiteral("ann"), kAccountX);
    auto other = connect(QStringLiteral("PingMessage"), QStringLiteral("ann3"), kAccountY);
    const QString device = TRLocalizedPath(QStringLiteral("DeviceInfoPath"), {kAccountX});
    const QString marker = TRLocalizedPath(QStringLiteral("MachineAdoptStatus"), {kAccountX});
    // The service is called directly here, with no message sent through the dispatcher. The
    // applications are still reached over their open connections.
    KavoraDaemonServices services;
    // Called before the device file is written and with an empty id: a missing id and an empty one
    // must not count as a match.
    services.stopAllOperationOnMachineAdoptforUser(kAccountX, QString());
    QDir().mkpath(QFileInfo(device).path());
    ASSERT_TRUE(PropertyList::writeFile(device, QVariantMap{{QStringLiteral("device_id"), QStringLiteral("dev-1")}}));
    services.stopAllOperationOnMachineAdoptforUser(kAccountX, QStringLiteral("dev-2"));
    EXPECT_FALSE(typesOf(sentBefore(*app)).contains(QStringLiteral("logoutOnAdopt")));
    EXPECT_FALSE(QFile::exists(marker));
    // One line for the empty id and one for "dev-2". Both calls ended in the mismatch branch, so
    // neither sent anything nor wrote the marker.
    EXPECT_EQ(daemonTraceText().count(QLatin1String("Device id doesn't match.Hence, not stopping channels")), 2);

    services.stopAllOperationOnMachineAdoptforUser(kAccountX, QStringLiteral("dev-1"));
    const QList<QVariantMap> sent = sentBefore(*app);
    // Exactly one frame although the service was called three times, since only the call with
    // "dev-1" matches the stored id.
    ASSERT_EQ(typesOf(sent).count(QStringLiteral("logoutOnAdopt")), 1);
    EXPECT_EQ(sent.last().value(QStringLiteral("data")).toMap().value(QStringLiteral("UserName")).toString(), kAccountX);
    EXPECT_FALSE(typesOf(sentBefore(*other)).contains(QStringLiteral("logoutOnAdopt"))) << "another account's application";
    EXPECT_EQ(PropertyList::readFile(marker).toMap().value(QStringLiteral("IsMachineAdopted")).toString(), QStringLiteral("YES"));
    EXPECT_TRUE(daemonTraceText().contains(QStringLiteral("logoutOnAdopt message sent to App  for user : %1").arg(kAccountX)));
}

// "CalculateSize" sizes the set the asking profile saved for the account and
// answers on that connection alone; "StopSizeCalculation" ends the display's
// calculation and the next request starts a fresh one.
TEST_F(MessageDispatch, SizeRequestsAnswerTheAskingConnectionWithItsProfilesSet)
{
    const QString home = UserDatabase::homeDirectoryForUser(QStringLiteral("ann"));
    const QString docs = home + QStringLiteral("/Docs");
    QDir().mkpath(docs + QStringLiteral("/inner"));
    // Writes 10 bytes in the folder itself and 32 in a subfolder. The expected total of 42 bytes
    // in 2 files is reached only if the calculation goes down into subfolders.
    for (const auto &[name, bytes] : {std::pair{"a", 10}, std::pair{"inner/b", 32}}) {
        QFile file(docs + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'z'));
    }
    // The set is found through the home directory and the account together, which is why another
    // profile of the same account has a set of its own.
    const QString setFile = TRLocalizedPath(QStringLiteral("BackupsetPath"), {home, kAccountX});
    QDir().mkpath(QFileInfo(setFile).path());
    ASSERT_TRUE(PropertyList::writeFile(setFile, QStringList{docs}));
    mController.createSizeCalculators();
    auto asking = connect(QStringLiteral("PingMessage"), QStringLiteral("ann"), kAccountX);
    auto other = connect(QStringLiteral("PingMessage"), QStringLiteral("ann2"), kAccountX);

    // Gathers the data of the size frames received so far. The list keeps growing over both
    // rounds, as earlier frames are not taken out.
    const auto sizeFrames = [](TestClient &client) {
        QList<QVariantMap> frames;
        for (const QVariantMap &message : client.received())
            if (message.value(QStringLiteral("type")) == QLatin1String("BackupsetSize"))
                frames << message.value(QStringLiteral("data")).toMap();
        return frames;
    };
    // The second round proves that a stop does not block the next request: it must bring frames of
    // its own.
    for (int round = 0; round < 2; ++round) {
        sendAndWait(*asking, message(QStringLiteral("CalculateSize"), forProfile(QStringLiteral("ann"), kAccountX)));
        // Each request is answered by two frames, so the totals to wait for are 2 after the first
        // round and 4 after the second. The last one must carry the state "Finished".
        ASSERT_TRUE(spinUntil([&] { return sizeFrames(*asking).size() == 2 * (round + 1); }));
        const QVariantMap last = sizeFrames(*asking).constLast();
        EXPECT_EQ(last.value(QStringLiteral("state")).toString(), QStringLiteral("Finished"));
        EXPECT_EQ(last.value(QStringLiteral("profile")).toString(), QStringLiteral("ann"));
        EXPECT_EQ(last.value(QStringLiteral("items")).toMap().value(docs).toMap(),
                  (QVariantMap{{QStringLiteral("size"), 42}, {QStringLiteral("count"), 2}, {QStringLiteral("fileStatus"), true}}));
        EXPECT_EQ(last.value(QStringLiteral("totalSize")).toLongLong(), 42);
        // The stop names no account or profile; an empty dictionary is enough.
        sendAndWait(*asking, message(QStringLiteral("StopSizeCalculation"), QVariantMap{}));
    }
    EXPECT_TRUE(sizeFrames(*other).isEmpty()) << "another profile's application hears nothing of it";
    // The last thing sent was a stop, so the display's calculation must now be switched off.
    EXPECT_FALSE(mController.sizeResultReceiver()->shouldCalculateSizeForUIDisplay());
}

// A profile that signs in to an account its other profiles also use tells
// them to stop their sync engines; the profile itself hears nothing.
TEST_F(MessageDispatch, StopSyncTellsTheAccountsOtherProfiles)
{
    // Three applications cover the three cases: the sender, another profile of the same account
    // and a profile of another account.
    auto own = connect(QStringLiteral("PingMessage"), QStringLiteral("ann"), kAccountX);
    auto other = connect(QStringLiteral("PingMessage"), QStringLiteral("ann2"), kAccountX);
    auto elsewhere = connect(QStringLiteral("PingMessage"), QStringLiteral("ann3"), kAccountY);
    const auto before = [&](TestClient &client) { return sentBefore(client).size(); };
    // The pings have already brought frames to these connections, so silence is checked as an
    // unchanged count rather than as an empty list.
    const qsizetype ownBefore = before(*own);
    const qsizetype elsewhereBefore = before(*elsewhere);
    sendAndWait(*own, message(QStringLiteral("StopSync"), forProfile(QStringLiteral("ann"), kAccountX)));
    const QList<QVariantMap> atOther = sentBefore(*other);
    ASSERT_FALSE(atOther.isEmpty());
    EXPECT_EQ(atOther.last().value(QStringLiteral("type")), QStringLiteral("StopSyncOnLogout"));
    // The profile named is that of the receiver, ann2, and not that of the sender, so each
    // application is told about itself.
    EXPECT_EQ(atOther.last().value(QStringLiteral("data")).toMap(),
              (QVariantMap{{QStringLiteral("UserName"), kAccountX}, {QStringLiteral("Profile"), QStringLiteral("ann2")}}));
    EXPECT_EQ(before(*own), ownBefore);
    EXPECT_EQ(before(*elsewhere), elsewhereBefore);
    EXPECT_TRUE(daemonTraceText().contains(
        QLatin1String("StopSync message sent to App on machine Delete from User : x@example.com profile: ann2")));
}

// Making way for the online backup stops the local one at once and asks for
// the online backup of the same account and profile only after the pause.
TEST_F(MessageDispatch, StoppingALocalBackupAsksForTheOnlineBackupAfterThePause)
{
    // The pause is cut to zero so that the test need not sit through it. This has to be set before
    // the request is sent. The order checked at the end must hold even with no pause between the
    // steps.
    KVMessageDispatcher::Timings timings;
    timings.onlineBackupRestartMsecs = 0;
    mDispatcher->setTimings(timings);
    auto app = connect(QStringLiteral("PingMessage"), QStringLiteral("ann"), kAccountX);
    sendAndWait(*app, message(QStringLiteral("StopLocalBackupAndRestartOnlineBackup"),
                              QVariantMap{{QStringLiteral("UserName"), kAccountX}, {QStringLiteral("Profile"), QStringLiteral("ann")}}));
    const QString asked = QStringLiteral("StopLocalBackupAndRestartOnlineBackup: online backup asked for account %1 profile ann").arg(kAccountX);
    // The online request comes after the handler has returned, so it is waited for. Once its line
    // is in the trace, its position is known and the two lines above it can be compared with it.
    ASSERT_TRUE(spinUntil([&] { return daemonTraceText().contains(asked); }));
    const QString trace = daemonTraceText();
    EXPECT_LT(trace.indexOf(QStringLiteral("StopLocalBackupAndRestartOnlineBackup Received for account %1 profile ann").arg(kAccountX)),
              trace.indexOf(asked));
    EXPECT_LT(trace.indexOf(QLatin1String("Stop Local Backup And Start Online Backup")), trace.indexOf(asked));
}

// Requests whose work comes with a later subsystem are answered in the
// trace, never dropped without a word.
TEST_F(MessageDispatch, RequestsNotServedYetSaySoInTheTrace)
{
    auto app = connect(QStringLiteral("PingMessage"), QStringLiteral("ann"), kAccountX);
    const struct
    {
        // One row per request: its name, the data to send and the text the trace must show.
        // Another request that is not served yet only needs a row of its own.
        const char *name;
        QVariant data;
        const char *traced;
    } cases[] = {
        {"LocalReIndexing", forProfile(QStringLiteral("ann"), kAccountX, {{QStringLiteral("DBPath"), QStringLiteral("/etc/shadow")}}),
         "LocalReIndexing Received for account x@example.com: not served"},
    };
    for (const auto &c : cases) {
        sendAndWait(*app, message(QLatin1String(c.name), c.data));
        // A failure prints the name of the request, since all rows share this one check.
        EXPECT_TRUE(spinUntil([&] { return daemonTraceText().contains(QLatin1String(c.traced)); })) << c.name;
    }
}

// Every name of the table has its row, the requests that act for an account
// name the keys the refusal reads, and the names the daemon only sends have
// no handler; no code has two rows.
TEST_F(MessageDispatch, EveryNameHasOneRowOfTheTable)
{
    // Names that the daemon only sends need a row too. Such a row has an empty handler, which is
    // different from having no row.
    for (const QString &name : KVMessageDispatcher::messageNames())
        EXPECT_NE(mDispatcher->routeOf(KVMessageDispatcher::messageEnum(name)), nullptr) << name.toStdString();
    const struct
    {
        // Taken from the dispatcher's own enumeration, so this test does not repeat the numbers of
        // the table at the top.
        int code;
        // The keys under which the request may name its account. Lists compare in order, so a
        // change in the sequence of the three Enumeration keys would fail here. An empty list, as
        // for ScheduleDetails, means the row names no account key.
        QStringList accountKeys;
        // False for a name that has a row but nothing to run when it arrives, such as SetToolTip.
        bool handled;
    } rows[] = {
        {KVMessageDispatcher::BackupRestore, {QStringLiteral("UserName")}, true},
        {KVMessageDispatcher::clientCoreOperation, {QStringLiteral("userName")}, true},
        {KVMessageDispatcher::NormalLogin, {QStringLiteral("kavoraUserName")}, true},
        {KVMessageDispatcher::Enumeration, {QStringLiteral("Username"), QStringLiteral("UserName"), QStringLiteral("kavoraUserName")}, true},
        {KVMessageDispatcher::ScheduleDetails, {}, true},
        {KVMessageDispatcher::SetToolTip, {}, false},
        {KVMessageDispatcher::EnumerationNow, {}, false},
    };
    for (const auto &row : rows) {
        const KVMessageRoute *route = mDispatcher->routeOf(row.code);
        // Stops the test here, as the route is dereferenced right after.
        ASSERT_NE(route, nullptr) << row.code;
        EXPECT_EQ(route->accountKeys, row.accountKeys) << row.code;
        EXPECT_EQ(bool(route->handler), row.handled) << row.code;
    }
    // A second handler for the same code would be reported in the trace, so the absence of that
    // text stands for one row per code.
    EXPECT_FALSE(daemonTraceText().contains(QLatin1String("has two handlers")));
}
