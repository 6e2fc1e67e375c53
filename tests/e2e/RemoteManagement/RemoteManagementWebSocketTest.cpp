// The WebSocket flow of the daemon's remote management against the
// dashboard of the service stand-in: an account whose details name the
// WebSocket server keeps one live channel with a heartbeat, registers the
// computer in the dashboard's store, comes back after drops and refused
// tokens, and obeys the dashboard's frames for its own account only.
#include "tests/e2e/Support/WebSocketDashboardFixture.h"
#include "tests/e2e/Support/ProcessSockets.h"
#include "Platform/PropertyList.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>

#include <sys/mount.h>
#include <unistd.h>

namespace {

using RemoteManagement = WebSocketDashboardFixture;

// Where the storage stand-in keeps a file of the profile, as the dashboard
// names it in a restore.
QString storedName(const QString &storage, const QString &rootPath, const QString &localPath)
{
    const QString base = storage + QStringLiteral("/acc/home");
    QDirIterator files(base, QDir::Files, QDirIterator::Subdirectories);
    const QString wanted = localPath.mid(rootPath.size());
    while (files.hasNext()) {
        const QString stored = files.next();
        if (stored.endsWith(wanted))
            return stored.mid(base.size());
    }
    return {};
}

TEST_F(RemoteManagement, WebSocketSigningInConnectsTheChannelRegistersTheComputerAndKeepsAHeartbeat)
{
    startWithChannel();
    const QJsonObject headers = computer().value(QStringLiteral("headers")).toObject();
    EXPECT_EQ(headers.value(QStringLiteral("client")).toString(), QStringLiteral("6b1f0c9e2d47"));
    EXPECT_EQ(headers.value(QStringLiteral("cname")).toString(), QStringLiteral("acc"));
    EXPECT_EQ(headers.value(QStringLiteral("pname")).toString(), kProfile);
    EXPECT_EQ(headers.value(QStringLiteral("aname")).toString(), QStringLiteral("acc"));
    EXPECT_EQ(headers.value(QStringLiteral("mid")).toString(), kMachineId);
    EXPECT_EQ(headers.value(QStringLiteral("anameb64")).toString(), QStringLiteral("YWNj"));
    // The parent is the user: no separate user name.
    EXPECT_FALSE(headers.contains(QStringLiteral("cnameb64")));
    EXPECT_FALSE(headers.value(QStringLiteral("origin")).toString().isEmpty());

    // The registration went to the store over its own short connection.
    ASSERT_TRUE(waitFor([&] { return !computer().value(QStringLiteral("registration")).toObject().isEmpty(); }, 30000))
        << trace("RemoteTrace.log").toStdString();
    const QJsonObject registration = computer().value(QStringLiteral("registration")).toObject();
    EXPECT_EQ(registration.value(QStringLiteral("cname")).toString(), QStringLiteral("acc"));
    EXPECT_EQ(registration.value(QStringLiteral("aname")).toString(), QStringLiteral("acc"));
    EXPECT_EQ(registration.value(QStringLiteral("pname")).toString(), kProfile);
    EXPECT_EQ(registration.value(QStringLiteral("mid")).toString(), kMachineId);
    EXPECT_EQ(registration.value(QStringLiteral("ver")).toString(), QStringLiteral("stova006"));
    EXPECT_EQ(registration.value(QStringLiteral("os")).toString(), QStringLiteral("mac"));
    EXPECT_EQ(registration.value(QStringLiteral("status")).toString(), QStringLiteral("1"));
    EXPECT_EQ(registration.value(QStringLiteral("dedup")).toString(), QStringLiteral("no"));
    EXPECT_TRUE(registration.contains(QStringLiteral("appver")));
    EXPECT_FALSE(registration.value(QStringLiteral("hname")).toString().isEmpty());
    // The account status is read back after the registration.
    EXPECT_TRUE(waitFor([&] { return trace("RemoteTrace.log").contains(QStringLiteral("read from userinformation table {\"content\"")); }))
        << trace("RemoteTrace.log").toStdString();

    // Announced 5 s: a "heartbeat" ping about every 3 s on the channel.
    ASSERT_TRUE(waitFor([&] { return computerCount("heartbeats") >= 1; }, 20000));
    const int first = computerCount("heartbeats");
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitFor([&] { return computerCount("heartbeats") >= first + 3; }, 30000));
    EXPECT_GE(clock.elapsed(), 5000) << "three heartbeats came faster than every 3 s";
    // The channel outlives the dashboard's time-out: the heartbeat keeps it.
    EXPECT_EQ(computerCount("connections"), 1);
    EXPECT_TRUE(computer().value(QStringLiteral("connected")).toBool());
}

TEST_F(RemoteManagement, WebSocketADroppedConnectionIsMadeAgainAfterTenSecondsWithoutANewToken)
{
    startWithChannel();
    const int tokens = logins();
    const qint64 pause = reconnectPauseAfterADrop();
    ASSERT_GE(pause, 0) << trace("RemoteTrace.log").toStdString();
    EXPECT_GE(pause, 9500);
    EXPECT_LE(pause, 30000);
    EXPECT_EQ(logins(), tokens) << "a plain drop needs no new token";
    EXPECT_TRUE(trace("RemoteTrace.log").contains(QStringLiteral("Reconnecting websocket for user acc for profile ") + kProfile));
}

// The daemon's setting of that pause holds: the tests that wait to see a
// closed channel stay closed wait past it.
TEST_F(RemoteManagement, WebSocketADroppedConnectionIsMadeAgainAfterThePauseTheDaemonsSettingsName)
{
    shortenReconnectPause();
    startWithChannel();
    const qint64 pause = reconnectPauseAfterADrop();
    ASSERT_GE(pause, 0) << trace("RemoteTrace.log").toStdString();
    EXPECT_GE(pause, kReconnectSeconds * 1000 - 500);
    EXPECT_LT(pause, 9500) << "the default pause, not the set one";
}

TEST_F(RemoteManagement, WebSocketARefusedTokenIsRenewedOnceAndTheChannelComesBack)
{
    shortenReconnectPause();
    startWithChannel();
    const int tokens = logins();
    // The next connection's token is refused: the dashboard closes it with
    // 4009, the hub renews its token once, and the channel comes back.
    dashboard(QStringLiteral("refuse"), QStringLiteral("user=acc&count=1"));
    dashboard(QStringLiteral("ws/drop"), QStringLiteral("user=acc&code=1001"));
    ASSERT_TRUE(waitFor([&] { return computer().value(QStringLiteral("lastCloseCode")).toInt() == 4009; }, 40000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(computerCount("refusedConnections"), 1);
    ASSERT_TRUE(connectedAgain(2, 60000))
        << trace("RemoteTrace.log").toStdString();
    // The renewal and the reconnection go out together.
    EXPECT_TRUE(waitFor([&] { return logins() == tokens + 1; }));
    EXPECT_EQ(computerCount("refusedConnections"), 1);
    QThread::msleep(3000);
    EXPECT_TRUE(computer().value(QStringLiteral("connected")).toBool());
    EXPECT_EQ(logins(), tokens + 1) << "the token was renewed more than once";
}

// After a block the profile is signed out and its password gone from the
// user's files: the hub keeps no use for it. A refused token then ends the
// channel with one trace line instead of a login without a password, again
// and again; the daemon runs on, and its next start asks the dashboard for
// no token for the signed-out profile.
TEST_F(RemoteManagement, WebSocketABlockedProfilesHubAsksForNoTokenWithoutItsPassword)
{
    shortenReconnectPause();
    startWithChannel();
    sendFrame({{QStringLiteral("channeltype"), QStringLiteral("startstop")}, {QStringLiteral("content"), QJsonObject{{QStringLiteral("blc"), 1}}}});
    ASSERT_TRUE(waitFor([&] { return trace("RemoteTrace.log").contains(QLatin1String("Sign-out of acc on profile alice: no password or private key is left")); }))
        << trace("RemoteTrace.log").toStdString();
    const QString last = home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist");
    EXPECT_FALSE(PropertyList::readFile(last).toMap().contains(QStringLiteral("Password")));
    const int tokens = logins();

    const QString notRenewed = QStringLiteral("Token not renewed for User: acc Profile: %1: the profile is signed out on this computer").arg(kProfile);
    // The hub's reconnection is refused, not a store write the block starts.
    dashboard(QStringLiteral("refuse"), QStringLiteral("user=acc&count=1&only=channel"));
    dashboard(QStringLiteral("ws/drop"), QStringLiteral("user=acc&code=1001"));
    ASSERT_TRUE(waitFor([&] { return trace("RemoteTrace.log").contains(notRenewed); }, 40000)) << trace("RemoteTrace.log").toStdString();
    QThread::msleep(3000);
    EXPECT_EQ(trace("RemoteTrace.log").count(notRenewed), 1);
    EXPECT_EQ(logins(), tokens) << "no login without a password";
    EXPECT_FALSE(computer().value(QStringLiteral("connected")).toBool());
    EXPECT_EQ(daemon.state(), QProcess::Running) << "the daemon runs on";

    stopDaemon();
    leaveRemoteManagementHistory(kMachineId);
    startDaemon();
    EXPECT_TRUE(waitFor([&] {
        return trace("RemoteTrace.log").contains(
            QStringLiteral("Remote manage not started for user acc profile %1: the profile is signed out on this computer").arg(kProfile));
    }, 30000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(logins(), tokens);
}

TEST_F(RemoteManagement, WebSocketAStaleTokenIsRenewedOnceFromTheDashboardsClockAndTheChannelComesBack)
{
    shortenReconnectPause();
    startWithChannel();
    const int tokens = logins();
    // The dashboard's clock moves an hour on and the connection drops: the
    // token the hub holds is stale. The first refusal renews it, and the
    // reconnection after the renewal carries the new token.
    dashboard(QStringLiteral("clock"), QStringLiteral("offset=3600"));
    dashboard(QStringLiteral("ws/drop"), QStringLiteral("user=acc&code=1001"));
    ASSERT_TRUE(connectedAgain(2, 90000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(logins(), tokens + 1);
    EXPECT_EQ(computerCount("refusedConnections"), 1) << "the reconnection after the renewal carried the refused token again";
}

// The store does not answer: each exchange is tried three times in all,
// two seconds apart, and the next exchange of the start waits until the
// first is given up.
TEST_F(RemoteManagement, WebSocketAStoreExchangeThatFailsIsTriedThreeTimesTwoSecondsApart)
{
    dashboard(QStringLiteral("ws/store"), QStringLiteral("down=1"));
    startDaemon();
    signInWithWebSocketDashboard();
    // The hub's start reads the computer's row first ("pkey"), then
    // registers it.
    const auto requests = [&](const QString &channelType, const QString &operation) {
        QList<qint64> at;
        for (const QJsonValue &value : computer().value(QStringLiteral("storeRequests")).toArray()) {
            const QJsonObject request = value.toObject();
            if (request.value(QStringLiteral("table")).toString() == QLatin1String("userinformation")
                && request.value(QStringLiteral("channeltype")).toString() == channelType
                && request.value(QStringLiteral("operation")).toString() == operation)
                at.append(request.value(QStringLiteral("at")).toInteger());
        }
        return at;
    };
    ASSERT_TRUE(waitFor([&] { return requests(QStringLiteral("insert"), QString()).size() >= 3; }, 60000))
        << trace("RemoteTrace.log").toStdString();
    const QList<qint64> reads = requests(QStringLiteral("read"), QStringLiteral("pkey"));
    const QList<qint64> writes = requests(QStringLiteral("insert"), QString());
    ASSERT_GE(reads.size(), 3);
    EXPECT_GE(reads.at(1) - reads.at(0), 1900);
    EXPECT_GE(reads.at(2) - reads.at(1), 1900);
    EXPECT_GT(writes.first(), reads.at(2)) << "the registration went before the read was given up";
    // The next read is the registration's own, once its three attempts
    // (two pauses) were given up.
    if (reads.size() > 3)
        EXPECT_GE(reads.at(3) - writes.first(), 3800) << "a fourth attempt of the first read";
}

TEST_F(RemoteManagement, WebSocketATokenRefusedAtTheStartIsRenewedOnceAndEverythingArrives)
{
    // Whichever of the channel and the registration's store exchange meets
    // the refusal, the hub renews its token once and both get through.
    dashboard(QStringLiteral("refuse"), QStringLiteral("user=acc&count=1"));
    startDaemon();
    signInWithWebSocketDashboard();
    ASSERT_TRUE(waitFor([&] {
        return computer().value(QStringLiteral("connected")).toBool() && !computer().value(QStringLiteral("registration")).toObject().isEmpty();
    }, 60000)) << trace("RemoteTrace.log").toStdString();
    const QJsonObject store = QJsonDocument::fromJson(readAll(root.filePath(QStringLiteral("service/dashboard-store.json")))).object();
    EXPECT_EQ(store.value(QStringLiteral("accounts")).toObject().value(QStringLiteral("acc")).toObject().value(QStringLiteral("refused")).toInt(), 1);
    // The start-up's token, then one renewal.
    EXPECT_TRUE(waitFor([&] { return logins() == 2; })) << logins();
    QThread::msleep(2000);
    EXPECT_EQ(logins(), 2);
}

TEST_F(RemoteManagement, WebSocketAStatusTheStoreDidNotTakeIsSentAtTheHubsNextStart)
{
    addFile(QStringLiteral("note.txt"), "a note for the dashboard", 1600000000);
    dashboard(QStringLiteral("ws/store"), QStringLiteral("down=1"));
    // The store takes none of the start's records either.
    startDaemon();
    signInWithWebSocketDashboard();
    waitForChannel();
    ASSERT_EQ(backUp(), 0);
    const QString kept = root.filePath(QStringLiteral("var/lib/kavora/acc/LastBackupStatus.txt"));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(kept); }, 60000)) << trace("RemoteTrace.log").toStdString();
    const QString status = QString::fromUtf8(readAll(kept));
    EXPECT_TRUE(status.endsWith(QStringLiteral("_0"))) << status.toStdString();
    EXPECT_TRUE(statuses().isEmpty());
    EXPECT_EQ(QFileInfo(kept).ownerId(), 0u);
    EXPECT_EQ(QFileInfo(kept).permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther), 0);

    // The store is back; the hub's next start sends the kept status.
    dashboard(QStringLiteral("ws/store"), QStringLiteral("down=0"));
    stopDaemon();
    writePlist(QStringLiteral("var/lib/kavora/RemoteLoginCount.plist"),
               QVariantMap{{QStringLiteral("lastTimeDaemonStarted"), QDateTime::currentDateTimeUtc().addDays(-1)}});
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return !statuses().isEmpty(); }, 60000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(statuses().first().toObject().value(QStringLiteral("lbs")).toString(), status);
    EXPECT_TRUE(waitFor([&] { return trace("RemoteTrace.log").contains(QStringLiteral("SuccessFully updated last backup status for user : acc")); }));
}

// A backup's final status while the profile has no hub (its login names
// no dashboard host yet) is kept for the account; the hub made at the next
// sign-in sends it.
TEST_F(RemoteManagement, WebSocketABackupsStatusWithoutAHubIsKeptForTheNextHub)
{
    addFile(QStringLiteral("note.txt"), "a note for the dashboard", 1600000000);
    startDaemon();
    signIn();
    ASSERT_NO_FATAL_FAILURE(useWebSocketDashboard());
    const QString last = home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist");
    const auto setHost = [&](bool present) {
        QVariantMap details = PropertyList::readFile(last).toMap();
        if (present)
            details.insert(QStringLiteral("remote_manage_server_https"), QStringLiteral("127.0.0.1"));
        else
            details.remove(QStringLiteral("remote_manage_server_https"));
        ASSERT_TRUE(PropertyList::writeFile(last, details));
        ASSERT_EQ(::chown(QFile::encodeName(last).constData(), kAliceUid, kAliceUid), 0);
    };
    ASSERT_NO_FATAL_FAILURE(setHost(false));
    logIn(0);
    // The sign-in restarts the profile's remote management, which finds no
    // host (a restart's line, with its two blanks).
    ASSERT_TRUE(waitFor([&] {
        return trace("RemoteTrace.log").contains(QLatin1String("Remote Manage server  not found (is new flow ) for user acc"));
    }, 60000)) << trace("RemoteTrace.log").toStdString();
    ASSERT_EQ(backUp(), 0);
    const QString kept = root.filePath(QStringLiteral("var/lib/kavora/acc/LastBackupStatus.txt"));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(kept); }, 30000)) << trace("RemoteTrace.log").toStdString();
    const QString status = QString::fromUtf8(readAll(kept));
    EXPECT_TRUE(status.endsWith(QStringLiteral("_0"))) << status.toStdString();
    EXPECT_TRUE(trace("RemoteTrace.log").contains(QLatin1String("Update backup status locally as connected channel not found")));
    EXPECT_EQ(QFileInfo(kept).ownerId(), 0u);

    ASSERT_NO_FATAL_FAILURE(setHost(true));
    logIn(0);
    ASSERT_TRUE(waitFor([&] { return !statuses().isEmpty(); }, 60000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(statuses().first().toObject().value(QStringLiteral("lbs")).toString(), status);
}

TEST_F(RemoteManagement, WebSocketFramesThatAreNotBase64JsonAreRefusedAndABackupCommandRunsTheBackup)
{
    addFile(QStringLiteral("note.txt"), "a note for the dashboard", 1600000000);
    startWithChannel();
    sendRawFrame(QStringLiteral("this is not base64 !"));
    sendRawFrame(QString::fromLatin1(QByteArrayLiteral("[1,2,3]").toBase64()));
    sendRawFrame(QString::fromLatin1(QByteArrayLiteral("{\"channeltype\": ").toBase64()));
    ASSERT_TRUE(waitFor([&] {
        const QString lines = trace("RemoteTrace.log");
        return lines.contains(QStringLiteral("Error parsing websock string(memory calls) : this is not base64 !"))
            && lines.count(QStringLiteral("Websocket frame refused: not a JSON object")) == 2;
    })) << trace("RemoteTrace.log").toStdString();

    // The channel goes on and obeys the dashboard's backup command.
    sendFrame({{QStringLiteral("channeltype"), QStringLiteral("backup")},
               {QStringLiteral("bid"), QStringLiteral("b7")},
               {QStringLiteral("content"), QJsonObject{{QStringLiteral("backupsetname"), QStringLiteral("Default BackupSet_") + kProfile}}}});
    // The backup's start and its successful end reach the store as status
    // records, one each.
    ASSERT_TRUE(waitFor([&] { return statuses().size() >= 2; }, 120000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(waitFor([&] { return trace("InteractiveTrace.log").contains(QStringLiteral("Perform action: Start for operation")); }));
    QThread::msleep(2000);
    const QJsonArray records = statuses();
    ASSERT_EQ(records.size(), 2) << QJsonDocument(records).toJson().toStdString();
    for (const QJsonValue &status : records) {
        const QStringList parts = status.toObject().value(QStringLiteral("lbs")).toString().split(QLatin1Char('_'));
        ASSERT_EQ(parts.size(), 2);
        EXPECT_LE(qAbs(parts.first().toLongLong() - QDateTime::currentSecsSinceEpoch()), 120);
        EXPECT_EQ(parts.last(), QStringLiteral("0"));
    }
    EXPECT_TRUE(records.last().toObject().value(QStringLiteral("at")).toString().endsWith(QStringLiteral("_0")));
    EXPECT_TRUE(trace("RemoteTrace.log").contains(QStringLiteral("Online Backup Started/  \t\t\tbrowser: b7 User: acc Profile: ") + kProfile));
    EXPECT_TRUE(computer().value(QStringLiteral("connected")).toBool());
    EXPECT_EQ(daemon.state(), QProcess::Running);
}

// The WebSocket flow's store keeps the account's logs of the last 30 days
// as records from the hub's start; a backup's end brings its log record to
// the store and, as a "log" frame, to the watching browser, whose request
// for logs is answered with the same records.
TEST_F(RemoteManagement, WebSocketTheLastThirtyDaysOfLogsReachTheStoreAtStartAndABackupsLogFollows)
{
    leaveDashboardLogIndex();
    addFile(QStringLiteral("note.txt"), "a note for the dashboard", 1600000000);
    startWithChannel();
    const auto logs = [&] { return computer().value(QStringLiteral("logs")).toArray(); };
    ASSERT_TRUE(waitFor([&] { return !logs().isEmpty(); }, 30000)) << trace("RemoteTrace.log").right(3000).toStdString();
    ASSERT_EQ(logs().size(), 1) << QJsonDocument(logs()).toJson().toStdString();
    const QJsonObject old = logs().first().toObject();
    EXPECT_EQ(old.value(QStringLiteral("filename")).toString(), QStringLiteral("log-2-days"));
    EXPECT_EQ(old.value(QStringLiteral("optype")).toString(), QStringLiteral("Backup"));
    EXPECT_EQ(old.value(QStringLiteral("type")).toString(), QStringLiteral("1"));
    EXPECT_EQ(old.value(QStringLiteral("alert")).toString(), QStringLiteral("109"));
    EXPECT_EQ(old.value(QStringLiteral("bkpfiles")).toString(), QStringLiteral("3"));
    EXPECT_EQ(old.value(QStringLiteral("prof")).toString(), kProfile);
    EXPECT_FALSE(old.contains(QStringLiteral("lpath")));
    EXPECT_FALSE(old.value(QStringLiteral("mpc")).toString().isEmpty());
    // The browser's request is answered with the profile's same records.
    openBrowser();
    EXPECT_EQ(ask(QStringLiteral("getlog"), QJsonObject(), QStringLiteral("log")).toArray(), logs());

    sendFrame({{QStringLiteral("channeltype"), QStringLiteral("backup")},
               {QStringLiteral("bid"), QStringLiteral("b7")},
               {QStringLiteral("content"), QJsonObject{{QStringLiteral("backupsetname"), QStringLiteral("Default BackupSet_") + kProfile}}}});
    ASSERT_TRUE(waitFor([&] { return logs().size() == 2; }, 120000)) << trace("RemoteTrace.log").right(3000).toStdString();
    const QJsonObject fresh = logs().last().toObject();
    EXPECT_EQ(fresh.value(QStringLiteral("status")).toString(), QStringLiteral("Success"));
    EXPECT_FALSE(fresh.contains(QStringLiteral("alert")));
    const auto pushedLogs = [&] {
        QJsonArray pushed;
        for (const QJsonValue &frame : framesSent()) {
            const QJsonObject sent = frame.toObject();
            if (sent.value(QStringLiteral("bid")).toString() == QLatin1String("dummy")
                && sent.value(QStringLiteral("channeltype")).toString() == QLatin1String("log"))
                pushed = sent.value(QStringLiteral("content")).toArray();
        }
        return pushed;
    };
    EXPECT_TRUE(waitFor([&] { return pushedLogs().size() == 2; }, 30000)) << QJsonDocument(framesSent()).toJson().toStdString();
}

TEST_F(RemoteManagement, WebSocketStoppingTheAccountsChannelsClosesTheChannelForGood)
{
    shortenReconnectPause();
    startWithChannel();
    // The channel's connection, once the registration's exchanges are over.
    ASSERT_TRUE(waitFor([&] { return processSocketsToPort(daemon.processId(), quint16(socketPort)) == 1; }));
    client.send(QStringLiteral("StopAllChannel"), {{QStringLiteral("UserName"), kAccount}});
    ASSERT_TRUE(waitFor([&] { return !computer().value(QStringLiteral("connected")).toBool(); }))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(trace("RemoteTrace.log").contains(QStringLiteral("Websocket disconnected for  User: acc Profile: ") + kProfile));
    // No reconnection after the pause a drop would wait.
    waitPastReconnectPauses();
    EXPECT_FALSE(computer().value(QStringLiteral("connected")).toBool());
    EXPECT_EQ(computerCount("connections"), 1);
    EXPECT_EQ(computer().value(QStringLiteral("lastCloseCode")).toInt(), 1000);
    EXPECT_EQ(processSocketsToPort(daemon.processId(), quint16(socketPort)), 0);
    EXPECT_EQ(daemon.state(), QProcess::Running);
}

// HostileUser: the dashboard's frames act for the channel's own account
// and profile, whatever account or profile they name.
TEST_F(RemoteManagement, WebSocketHostileUserAFrameNamingASecondAccountActsOnlyForTheChannelsOwn)
{
    startWithChannel();
    // Addressed to another account: not for this channel at all.
    sendFrame({{QStringLiteral("channeltype"), QStringLiteral("backup")},
               {QStringLiteral("cname"), QStringLiteral("bobacc")},
               {QStringLiteral("content"), QJsonObject{{QStringLiteral("backupsetname"), QStringLiteral("Default BackupSet_") + kProfile}}}});
    // The set of another profile: nothing.
    sendFrame({{QStringLiteral("channeltype"), QStringLiteral("backup")},
               {QStringLiteral("content"), QJsonObject{{QStringLiteral("backupsetname"), QStringLiteral("Default BackupSet_bob")},
                                                       {QStringLiteral("userName"), QStringLiteral("bobacc")},
                                                       {QStringLiteral("profileName"), QStringLiteral("bob")}}}});
    ASSERT_TRUE(waitFor([&] {
        return trace("RemoteTrace.log").contains(QStringLiteral("Websocket message for other accounts (bobacc) ignored"))
            && trace("RemoteTrace.log").contains(QStringLiteral("Default BackupSet_bob"));
    })) << trace("RemoteTrace.log").toStdString();
    // This profile's set, with another account and profile in the content:
    // the backup runs for the channel's own.
    sendFrame({{QStringLiteral("channeltype"), QStringLiteral("backup")},
               {QStringLiteral("content"), QJsonObject{{QStringLiteral("backupsetname"), QStringLiteral("Default BackupSet_") + kProfile},
                                                       {QStringLiteral("userName"), QStringLiteral("bobacc")},
                                                       {QStringLiteral("profileName"), QStringLiteral("bob")}}}});
    ASSERT_TRUE(waitFor([&] { return trace("InteractiveTrace.log").contains(QStringLiteral("\"isRemoteAction\":true")); }, 30000))
        << trace("InteractiveTrace.log").toStdString();
    const QString interactive = trace("InteractiveTrace.log");
    EXPECT_EQ(interactive.count(QStringLiteral("\"isRemoteAction\":true")), 1) << interactive.toStdString();
    EXPECT_TRUE(interactive.contains(QStringLiteral("\"profileName\":\"") + kProfile + QLatin1Char('"')));
    EXPECT_TRUE(interactive.contains(QStringLiteral("\"userName\":\"acc\"")));
    EXPECT_FALSE(interactive.contains(QStringLiteral("bobacc")));
    EXPECT_FALSE(interactive.contains(QStringLiteral("\"profileName\":\"bob\"")));
}

TEST_F(RemoteManagement, WebSocketTheBrowsersRequestsAreAnsweredAndADashboardRestoreBringsTheFileBackWithItsProgress)
{
    const QString note = addFile(QStringLiteral("note.txt"), "a note for the dashboard", 1600000000);
    startWithChannel();
    ASSERT_EQ(backUp(), 0);
    openBrowser();

    // The computer's summary, under the request's own type and "bid".
    const QJsonObject summary = ask(QStringLiteral("info"), QJsonObject{{QStringLiteral("setting"), 1}}).toObject();
    EXPECT_EQ(summary.value(QStringLiteral("clienttype")).toString(), QStringLiteral("1"));
    EXPECT_EQ(summary.value(QStringLiteral("nxtsch")).toString(), QStringLiteral("No Event"));
    EXPECT_TRUE(summary.contains(QStringLiteral("ip")) && summary.contains(QStringLiteral("bkploc")));

    // The folder tree: the home's five default folders, then the system's
    // own drive; a folder's entries name their parent.
    const QJsonArray top = ask(QStringLiteral("treeview"), QJsonObject{{QStringLiteral("name"), QStringLiteral("root")}}).toArray();
    ASSERT_GE(top.size(), 6) << QJsonDocument(top).toJson().toStdString();
    EXPECT_EQ(top.at(0).toObject().value(QStringLiteral("path")).toString(), home() + QStringLiteral("/Documents/"));
    EXPECT_TRUE(top.at(4).toObject().value(QStringLiteral("isDefault")).toBool());
    EXPECT_EQ(top.at(5).toObject().value(QStringLiteral("type")).toString(), QStringLiteral("drive"));
    EXPECT_EQ(top.at(5).toObject().value(QStringLiteral("path")).toString(), QStringLiteral("/"));
    const QJsonArray folder = ask(QStringLiteral("treeview"), QJsonObject{{QStringLiteral("name"), data()}}).toArray();
    EXPECT_TRUE(folder.contains(QJsonObject{{QStringLiteral("type"), QStringLiteral("file")},
                                            {QStringLiteral("path"), QStringLiteral("note.txt")},
                                            {QStringLiteral("children"), false},
                                            {QStringLiteral("parent"), data()}}))
        << QJsonDocument(folder).toJson().toStdString();

    // The backup's log is listed under "log", and its text is sent.
    const QJsonArray logs = ask(QStringLiteral("getlog"), QJsonObject(), QStringLiteral("log")).toArray();
    ASSERT_FALSE(logs.isEmpty());
    const QJsonObject log = logs.first().toObject();
    EXPECT_EQ(log.value(QStringLiteral("optype")).toString(), QStringLiteral("Backup"));
    const QString details = ask(QStringLiteral("logdetail"), QJsonObject{{QStringLiteral("filename"), log.value(QStringLiteral("filename"))},
                                                                         {QStringLiteral("operation"), QStringLiteral("Backup")}})
                                .toString();
    EXPECT_TRUE(details.contains(QStringLiteral("note.txt"))) << details.toStdString();

    // The restore destination is kept and told back; the restore brings
    // the file there, for the profile's user, with its progress shown.
    const QString restored = data() + QStringLiteral("/Restored");
    QDir().mkpath(restored);
    giveTree(restored);
    command(QStringLiteral("setpath"), QJsonObject{{QStringLiteral("path"), restored}});
    EXPECT_EQ(ask(QStringLiteral("getpath"), QJsonObject()).toObject().value(QStringLiteral("path")).toString(), restored);
    const QString stored = storedName(storage(), root.path(), note);
    ASSERT_FALSE(stored.isEmpty());
    sendFrame({{QStringLiteral("channeltype"), QStringLiteral("restore")},
               {QStringLiteral("bid"), QStringLiteral("r1")},
               {QStringLiteral("content"), QJsonObject{{QStringLiteral("path"), restored},
                                                       {QStringLiteral("content"), stored + QStringLiteral(":24")}}}});
    ASSERT_TRUE(waitFor([&] { return QFile::exists(restored + QStringLiteral("/note.txt")); }, 120000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(waitFor([&] { return readAll(restored + QStringLiteral("/note.txt")) == QByteArray("a note for the dashboard"); }));
    EXPECT_EQ(QFileInfo(restored + QStringLiteral("/note.txt")).ownerId(), kAliceUid);
    ASSERT_TRUE(waitFor([&] {
        for (const QJsonValue &frame : framesSent()) {
            const QJsonObject item = frame.toObject().value(QStringLiteral("content")).toObject();
            if (frame.toObject().value(QStringLiteral("channeltype")).toString() == QLatin1String("progress")
                && item.value(QStringLiteral("opType")).toString() == QLatin1String("Restore")
                && item.value(QStringLiteral("desc")).toString() == QLatin1String("?stop"))
                return true;
        }
        return false;
    }, 60000)) << QJsonDocument(framesSent()).toJson().toStdString();
    for (const QJsonValue &frame : framesSent()) {
        if (frame.toObject().value(QStringLiteral("channeltype")).toString() != QLatin1String("progress"))
            continue;
        EXPECT_EQ(frame.toObject().value(QStringLiteral("bid")).toString(), QStringLiteral("dummy"));
        const QJsonObject item = frame.toObject().value(QStringLiteral("content")).toObject();
        EXPECT_EQ(item.size(), 17) << QJsonDocument(item).toJson().toStdString();
        EXPECT_EQ(item.value(QStringLiteral("username")).toString(), QStringLiteral("acc"));
    }
    EXPECT_TRUE(trace("InteractiveTrace.log").contains(QStringLiteral("\"isRemoteAction\":true")));
    EXPECT_EQ(daemon.state(), QProcess::Running);
}

TEST_F(RemoteManagement, WebSocketWithNoBrowserWatchingNoProgressFrameIsSent)
{
    addFile(QStringLiteral("note.txt"), "a note for the dashboard", 1600000000);
    startWithChannel();
    ASSERT_EQ(backUp(), 0);
    ASSERT_TRUE(waitFor([&] { return trace("RemoteTrace.log").contains(QStringLiteral("Push progress failed as connected browsers not found")); }))
        << trace("RemoteTrace.log").toStdString();
    for (const QJsonValue &frame : framesSent())
        EXPECT_NE(frame.toObject().value(QStringLiteral("channeltype")).toString(), QStringLiteral("progress"));
}

// A size pass of the backup set that ends while a browser watches sends
// the browser the set's sizes as they now stand, with the profile's rights.
TEST_F(RemoteManagement, WebSocketTheEndOfASizePassPushesTheSetsSizesToTheWatchingBrowser)
{
    const QString photo = addFile(QStringLiteral("photo.jpg"), QByteArray(4321, 'p'), 1600000000);
    const QString lists = QStringLiteral("home/alice/.local/share/kavora/acc");
    startWithChannel();
    writePlist(lists + QStringLiteral("/BackupsetSize.plist"), QVariantMap{{photo, QStringLiteral("--")}});
    giveTree(home() + QStringLiteral("/.local"));
    openBrowser();
    const auto sizesPushed = [&] {
        for (const QJsonValue &frame : framesSent())
            if (frame.toObject().value(QStringLiteral("channeltype")).toString() == QLatin1String("defaultbackupset"))
                for (const QJsonValue &record : frame.toObject().value(QStringLiteral("content")).toArray())
                    if (record.toObject().value(QStringLiteral("path")).toString() == photo)
                        return record.toObject().value(QStringLiteral("size")).toString();
        return QString();
    };
    ASSERT_TRUE(sizesPushed().isEmpty()) << "nothing pushed before the pass";
    client.send(QStringLiteral("CalculateSize"), {{QStringLiteral("kavoraUserName"), QStringLiteral("acc")}});
    ASSERT_TRUE(waitFor([&] { return sizesPushed() == QLatin1String("4321"); }, 60000))
        << QJsonDocument(framesSent()).toJson().toStdString() << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(trace("RemoteTrace.log").contains(QRegularExpression(QStringLiteral("Push Size CalCulation details for user:acc profile:alice info \\{[^\\n]*\"state\":\"Finished\""))))
        << trace("RemoteTrace.log").toStdString();
    // The dashboard's store keeps the set with its new sizes.
    const QJsonObject measured{{QStringLiteral("path"), photo}, {QStringLiteral("size"), QStringLiteral("4321")}, {QStringLiteral("count"), QString()}};
    EXPECT_TRUE(waitFor([&] {
        for (const QJsonValue &row : computer().value(QStringLiteral("tables")).toObject().value(QStringLiteral("backupset")).toArray())
            if (QJsonDocument::fromJson(row.toObject().value(QStringLiteral("bkpcontent")).toString().toUtf8()).array().contains(measured))
                return true;
        return false;
    }, 30000)) << QJsonDocument(computer()).toJson().toStdString();
}

// HostileUser: the WebSocket requests read and write in the profile's home
// with its user's rights, and name nothing of the dashboard's choosing
// outside it.
TEST_F(RemoteManagement, WebSocketHostileUserPlantedLinksAndASecondUsersFolderGiveTheDashboardNothing)
{
    const QString secrets = root.filePath(QStringLiteral("secrets"));
    QDir().mkpath(secrets);
    const QString secret = secrets + QStringLiteral("/secret.txt");
    {
        QFile file(secret);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("SECRET-OF-ROOT\n");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(secrets).constData(), 0700), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
    const QString sessions = home() + QStringLiteral("/.local/state/kavora/logs/Sessions");
    const QString account = home() + QStringLiteral("/.local/share/kavora/acc");
    QDir().mkpath(sessions + QStringLiteral("/Backup"));
    QDir().mkpath(account);
    ASSERT_TRUE(QFile::link(secret, sessions + QStringLiteral("/Backup/planted")));
    ASSERT_TRUE(QFile::link(secret, account + QStringLiteral("/RestorePath")));
    ASSERT_TRUE(QFile::link(secret, account + QStringLiteral("/DestinationDrive.txt")));
    giveTree(home() + QStringLiteral("/.local"));
    for (const QString &link : {sessions + QStringLiteral("/Backup/planted"), account + QStringLiteral("/RestorePath"),
                                account + QStringLiteral("/DestinationDrive.txt")})
        ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), kAliceUid, kAliceUid), 0);
    // A volume is mounted, so that a drive of that name would be taken.
    const QString volume = mountedVolume(QStringLiteral("KVDRIVE"));
    startWithChannel();
    openBrowser();

    EXPECT_EQ(ask(QStringLiteral("logdetail"), QJsonObject{{QStringLiteral("filename"), QStringLiteral("planted")},
                                                          {QStringLiteral("operation"), QStringLiteral("Backup")}})
                  .toString(),
              QStringLiteral("\r\n"));
    struct Escape
    {
        const char *filename;
        const char *operation;
    };
    for (const Escape &escape : {Escape{"../../../../../../etc/passwd", "Backup"}, Escape{"passwd", "../../../../../../../etc"}}) {
        EXPECT_EQ(ask(QStringLiteral("logdetail"), QJsonObject{{QStringLiteral("filename"), QLatin1String(escape.filename)},
                                                              {QStringLiteral("operation"), QLatin1String(escape.operation)}})
                      .toString(),
                  QStringLiteral("\r\n"))
            << escape.filename;
    }
    const QJsonObject empty{{QStringLiteral("type"), QString()}, {QStringLiteral("path"), QString()},
                            {QStringLiteral("children"), QString()}, {QStringLiteral("parent"), QString()}};
    EXPECT_EQ(ask(QStringLiteral("treeview"), QJsonObject{{QStringLiteral("name"), secrets}}), QJsonValue(empty));
    const QString bobs = root.filePath(QStringLiteral("home/bob/private"));
    QDir().mkpath(bobs);
    QFile(bobs + QStringLiteral("/letter.txt")).open(QIODevice::WriteOnly);
    ASSERT_EQ(::chown(QFile::encodeName(bobs).constData(), kAliceUid + 1, kAliceUid + 1), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(bobs).constData(), 0700), 0);
    EXPECT_EQ(ask(QStringLiteral("treeview"), QJsonObject{{QStringLiteral("name"), bobs}}), QJsonValue(empty));
    EXPECT_FALSE(QJsonDocument(ask(QStringLiteral("getpath"), QJsonObject()).toObject()).toJson().contains("SECRET"));
    // The drive named through her link is not read with root's rights.
    EXPECT_EQ(ask(QStringLiteral("treeview"), QJsonObject{{QStringLiteral("type"), QStringLiteral("restore")}, {QStringLiteral("name"), QStringLiteral("root")}}),
              QJsonValue(QStringLiteral("ERROR")));
    EXPECT_FALSE(trace("InteractiveTrace.log").contains(QStringLiteral("SECRET")));
    // Writes go through her rights, never through her links into root's
    // file: the destination and the drive are refused.
    command(QStringLiteral("setpath"), QJsonObject{{QStringLiteral("path"), home() + QStringLiteral("/Restored")}});
    EXPECT_TRUE(trace("RemoteTrace.log").contains(QStringLiteral("The restore destination could not be written.")));
    command(QStringLiteral("setdrive"), QJsonObject{{QStringLiteral("drive"), QStringLiteral("KVDRIVE")}});
    EXPECT_TRUE(trace("RemoteTrace.log").contains(QStringLiteral("The local backup drive could not be written.")));
    EXPECT_EQ(readAll(secret), QByteArray("SECRET-OF-ROOT\n"));
    EXPECT_EQ(QFileInfo(secret).ownerId(), 0u);
    // A drive that is not one mounted volume's name is refused before
    // anything is written.
    for (const char *drive : {"../../../secrets", "/etc", "..", "NOSUCHDRIVE"}) {
        command(QStringLiteral("setdrive"), QJsonObject{{QStringLiteral("drive"), QLatin1String(drive)}});
        EXPECT_TRUE(trace("RemoteTrace.log").contains(QStringLiteral("setLocalBackupDrive refused: %1: ").arg(QLatin1String(drive))))
            << drive;
    }
    // A name with line breaks and terminal controls reaches root's trace
    // as text on the lines of the request and its refusal: it starts no
    // line of its own.
    command(QStringLiteral("setdrive"), QJsonObject{{QStringLiteral("drive"), QStringLiteral("KV\nDRIVE\u001b[2J")}});
    const QString traced = trace("RemoteTrace.log");
    EXPECT_TRUE(traced.contains(QStringLiteral("setLocalBackupDrive: KV\\u000aDRIVE\\u001b[2J "))) << traced.toStdString();
    EXPECT_TRUE(traced.contains(QStringLiteral("setLocalBackupDrive refused: KV\\u000aDRIVE\\u001b[2J: "))) << traced.toStdString();
    EXPECT_FALSE(traced.contains(QStringLiteral("KV\nDRIVE")));
    EXPECT_FALSE(traced.contains(QChar(0x1b)));
    EXPECT_EQ(daemon.state(), QProcess::Running);
}

TEST_F(RemoteManagement, WebSocketTheDashboardSetsTheLocalBackupDriveToAMountedVolume)
{
    const QString volume = mountedVolume(QStringLiteral("KVDRIVE"));
    // The account backs up at its root (its listing held older backups
    // there): choosing a drive does not move its online backups.
    const QString statePath = root.filePath(QStringLiteral("var/lib/kavora/MultiplePCState.plist"));
    QDir().mkpath(QFileInfo(statePath).path());
    ASSERT_TRUE(PropertyList::writeFile(statePath, QVariantMap{{QStringLiteral("acc"), QVariantMap{{QStringLiteral("EnableMultipleMacBackupKey"), QStringLiteral("2")}}}}));
    startWithChannel();
    openBrowser();
    // The drives the dashboard may choose from.
    const QJsonArray drives = ask(QStringLiteral("treeview"), QJsonObject{{QStringLiteral("name"), QStringLiteral("lroot")}}).toArray();
    EXPECT_TRUE(drives.contains(QJsonObject{{QStringLiteral("parent"), QStringLiteral("root")},
                                            {QStringLiteral("type"), QStringLiteral("drive")},
                                            {QStringLiteral("path"), QStringLiteral("KVDRIVE")},
                                            {QStringLiteral("isDefault"), false}}))
        << QJsonDocument(drives).toJson().toStdString();
    command(QStringLiteral("setdrive"), QJsonObject{{QStringLiteral("drive"), QStringLiteral("KVDRIVE")}});
    const QString driveFile = home() + QStringLiteral("/.local/share/kavora/acc/DestinationDrive.txt");
    ASSERT_TRUE(waitFor([&] { return QFile::exists(driveFile); })) << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(readAll(driveFile), volume.toUtf8());
    EXPECT_EQ(QFileInfo(driveFile).ownerId(), kAliceUid);
    const QVariantMap state = PropertyList::readFile(statePath).toMap();
    EXPECT_EQ(state.value(QStringLiteral("acc")).toMap(),
              (QVariantMap{{QStringLiteral("EnableMultipleMacBackupKey"), QStringLiteral("2")}, {QStringLiteral("LocalBackupPath"), QStringLiteral("KVDRIVE")}}));
    // The summary names the drive now.
    EXPECT_EQ(ask(QStringLiteral("info"), QJsonObject{{QStringLiteral("cmd"), QStringLiteral("getlsize")}}).toObject().value(QStringLiteral("drive")).toString(),
              QStringLiteral("KVDRIVE"));
}

// The dashboard starts a local backup to the profile's drive, then browses
// what the drive's database holds for a local restore.
TEST_F(RemoteManagement, WebSocketTheDashboardsLocalBackupIsListedFromTheDrivesDatabase)
{
    addFile(QStringLiteral("note.txt"), "a note for the dashboard", 1600000000);
    const QString volume = root.filePath(QStringLiteral("media/Drive"));
    QDir().mkpath(volume);
    if (::mount("tmpfs", QFile::encodeName(volume).constData(), "tmpfs", 0, "size=16m,mode=0755,uid=1000,gid=1000") != 0)
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(volume).constData(), MNT_DETACH); });
    startWithChannel();
    root.writeFile(QStringLiteral("home/alice/.local/share/kavora/acc/DestinationDrivePermissionCheck.txt"), "1");
    root.writeFile(QStringLiteral("home/alice/.local/share/kavora/acc/DestinationDrive.txt"), volume.toUtf8());
    writePlist(QStringLiteral("home/alice/.local/share/kavora/acc/LocalBackupset.plist"), QVariantList{data()});
    giveTree(home() + QStringLiteral("/.local"));
    openBrowser();
    sendFrame({{QStringLiteral("channeltype"), QStringLiteral("backup")},
               {QStringLiteral("bid"), QStringLiteral("b9")},
               {QStringLiteral("content"), QJsonObject{{QStringLiteral("backupsetname"), QStringLiteral("LocalBackupSet_") + kProfile}}}});
    const auto listing = [&](const QString &folder) {
        return QJsonDocument::fromJson(ask(QStringLiteral("treeview"), QJsonObject{{QStringLiteral("type"), QStringLiteral("restore")},
                                                                                   {QStringLiteral("name"), folder}})
                                           .toString()
                                           .toUtf8())
            .array();
    };
    QString computer;
    ASSERT_TRUE(waitFor([&] {
        computer = computerFolderOnDrive(volume);
        return !computer.isEmpty() && !listing(QStringLiteral("root")).isEmpty();
    }, 120000)) << trace("InteractiveTrace.log").toStdString();
    EXPECT_EQ(listing(QStringLiteral("root")), (QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("d")}, {QStringLiteral("name"), computer}}}));
    ASSERT_TRUE(waitFor([&] {
        return listing(QStringLiteral("/") + computer + data() + QLatin1Char('/'))
            .contains(QJsonObject{{QStringLiteral("type"), QStringLiteral("f")}, {QStringLiteral("name"), QStringLiteral("note.txt")}});
    }, 60000)) << trace("InteractiveTrace.log").toStdString();
    // A folder the database does not hold is empty; a drive without a
    // database is a failed listing.
    EXPECT_EQ(listing(QStringLiteral("/nothing/here")), QJsonArray());
    root.writeFile(QStringLiteral("home/alice/.local/share/kavora/acc/DestinationDrive.txt"), root.filePath(QStringLiteral("media/None")).toUtf8());
    EXPECT_EQ(ask(QStringLiteral("treeview"), QJsonObject{{QStringLiteral("type"), QStringLiteral("restore")}, {QStringLiteral("name"), QStringLiteral("root")}}),
              QJsonValue(QStringLiteral("ERROR")));
}

// The network goes while the channel is up, its connection drops, and the
// network comes back: without a network the channel does not try again
// every ten seconds; the hub is then replaced by a new one whose channel
// registers the computer again, and nothing of the old one is left.
TEST_F(RemoteManagement, WebSocketANetworkThatGoesAndComesBackReplacesTheHubWithNoSocketLeft)
{
    shortenReconnectPause();
    startWithChannel();
    ASSERT_TRUE(waitFor([&] { return processSocketsToPort(daemon.processId(), quint16(socketPort)) == 1; }));
    const QString marker = root.filePath(QStringLiteral("run/kavora/network-unreachable"));
    ASSERT_TRUE(waitFor([&] { return QDir(QFileInfo(marker).path()).exists(); }));
    root.writeFile(QStringLiteral("run/kavora/network-unreachable"), "");
    ASSERT_TRUE(waitFor([&] { return trace("RemoteTrace.log").contains(QStringLiteral("networkReachability:0")); }))
        << trace("RemoteTrace.log").toStdString();
    const int connections = computerCount("connections");
    const qsizetype reconnects = trace("RemoteTrace.log").count(QStringLiteral("Reconnecting websocket for user acc"));
    dashboard(QStringLiteral("ws/drop"), QStringLiteral("user=acc&code=1001"));
    ASSERT_TRUE(waitFor([&] { return !computer().value(QStringLiteral("connected")).toBool(); }));
    ASSERT_TRUE(waitFor([&] {
        return trace("RemoteTrace.log").contains(QStringLiteral("Websocket not reconnected while the network is unreachable"));
    }, 30000)) << trace("RemoteTrace.log").toStdString();
    // Past the next pauses as well: no new connection was tried.
    waitPastReconnectPauses();
    EXPECT_EQ(trace("RemoteTrace.log").count(QStringLiteral("Reconnecting websocket for user acc")), reconnects);
    EXPECT_EQ(computerCount("connections"), connections);
    EXPECT_EQ(processSocketsToPort(daemon.processId(), quint16(socketPort)), 0);
    const int registrations = trace("RemoteTrace.log").count(QStringLiteral("Register MAC with Appname"));
    QFile::remove(marker);
    ASSERT_TRUE(waitFor([&] { return trace("RemoteTrace.log").contains(QStringLiteral("Restarting remote acces on internet rechability. \t\t\tUser: acc Profile: ") + kProfile); }, 30000))
        << trace("RemoteTrace.log").toStdString();
    ASSERT_TRUE(waitFor([&] { return trace("RemoteTrace.log").contains(QStringLiteral("resetRemoteForUser stopping and removing previous connected channel")); }))
        << trace("RemoteTrace.log").toStdString();
    // The new hub's channel registers the computer again.
    ASSERT_TRUE(waitFor([&] {
        return trace("RemoteTrace.log").count(QStringLiteral("Register MAC with Appname")) > registrations
            && computer().value(QStringLiteral("connected")).toBool();
    }, 60000))
        << trace("RemoteTrace.log").toStdString();
    // One channel connection, the new hub's.
    EXPECT_TRUE(waitFor([&] { return processSocketsToPort(daemon.processId(), quint16(socketPort)) == 1; }, 30000))
        << processSocketsToPort(daemon.processId(), quint16(socketPort));
    waitPastReconnectPauses();
    EXPECT_EQ(processSocketsToPort(daemon.processId(), quint16(socketPort)), 1);
    EXPECT_TRUE(computer().value(QStringLiteral("connected")).toBool());
    EXPECT_EQ(daemon.state(), QProcess::Running);
}

// The dashboard deletes the computer: only data naming this computer, its
// account and profile exactly counts; then the profile is signed out of the
// account, the deletion is recorded, and the hub goes with no socket left.
TEST_F(RemoteManagement, WebSocketTheDashboardsDeletionOfTheComputerSignsTheProfileOutAndEndsTheHub)
{
    shortenReconnectPause();
    startWithChannel();
    ASSERT_TRUE(waitFor([&] { return !computer().value(QStringLiteral("registration")).toObject().isEmpty(); }));
    const QString machineName = computer().value(QStringLiteral("registration")).toObject().value(QStringLiteral("hname")).toString();
    ASSERT_FALSE(machineName.isEmpty());
    const QString lastLogin = home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist");
    ASSERT_TRUE(QFile::exists(lastLogin));
    const auto deletion = [&](const QString &user, const QString &profile, const QString &mid, const QString &hname) {
        sendFrame({{QStringLiteral("channeltype"), QStringLiteral("deletecomputer")},
                   {QStringLiteral("content"), QJsonObject{{QStringLiteral("cname"), user}, {QStringLiteral("pname"), profile},
                                                           {QStringLiteral("mid"), mid}, {QStringLiteral("hname"), hname},
                                                           {QStringLiteral("aname"), user}}}});
    };
    // Any detail that differs, in a letter's case too, deletes nothing.
    deletion(QStringLiteral("bobacc"), kProfile, kMachineId, machineName);
    deletion(QStringLiteral("acc"), QStringLiteral("bob"), kMachineId, machineName);
    deletion(QStringLiteral("acc"), kProfile, QStringLiteral("another-mid"), machineName);
    deletion(QStringLiteral("acc"), kProfile, kMachineId, machineName.toUpper() == machineName ? machineName.toLower() : machineName.toUpper());
    ASSERT_TRUE(waitFor([&] { return trace("RemoteTrace.log").count(QStringLiteral("Delete computer request recieved :")) == 4; }))
        << trace("RemoteTrace.log").toStdString();
    QThread::msleep(1000);
    EXPECT_FALSE(trace("RemoteTrace.log").contains(QStringLiteral("Delete Computer Request handled")));
    EXPECT_TRUE(QFile::exists(lastLogin));
    EXPECT_TRUE(computer().value(QStringLiteral("connected")).toBool());

    deletion(QStringLiteral("acc"), kProfile, kMachineId, machineName);
    ASSERT_TRUE(waitFor([&] { return trace("RemoteTrace.log").contains(QStringLiteral("logoutOnMachineDelete message sent to App")); }, 30000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_FALSE(QFile::exists(lastLogin));
    EXPECT_FALSE(QFile::exists(home() + QStringLiteral("/.local/share/kavora/acc/LoginDetails.plist")));
    const QString info = home() + QStringLiteral("/.local/share/kavora/RemoteManageInfo.plist");
    const QVariantList records = PropertyList::readFile(info).toList();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().toMap().value(QStringLiteral("mid")).toString(), kMachineId);
    EXPECT_EQ(records.first().toMap().value(QStringLiteral("cname")).toString(), QStringLiteral("acc"));
    EXPECT_EQ(QFileInfo(info).ownerId(), kAliceUid);
    ASSERT_TRUE(waitFor([&] { return !computer().value(QStringLiteral("connected")).toBool(); }))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(computer().value(QStringLiteral("lastCloseCode")).toInt(), 1000);
    EXPECT_TRUE(waitFor([&] { return processSocketsToPort(daemon.processId(), quint16(socketPort)) == 0; }));
    waitPastReconnectPauses();
    EXPECT_FALSE(computer().value(QStringLiteral("connected")).toBool());
    EXPECT_EQ(daemon.state(), QProcess::Running);
}

// HostileUser: the deletion writes its record and removes the profile's
// files with the profile's rights: links planted there lead root nowhere.
TEST_F(RemoteManagement, WebSocketHostileUserLinksPlantedForTheDeletionLeaveRootsFilesAsTheyWere)
{
    const QString secrets = root.filePath(QStringLiteral("secrets"));
    QDir().mkpath(secrets);
    const QString secret = secrets + QStringLiteral("/records.plist");
    ASSERT_TRUE(PropertyList::writeFile(secret, QVariantList{QStringLiteral("root's own")}));
    ASSERT_EQ(::chmod(QFile::encodeName(secrets).constData(), 0700), 0);
    const QString kept = secrets + QStringLiteral("/kept.plist");
    root.writeFile(QStringLiteral("secrets/kept.plist"), "kept");
    startWithChannel();
    ASSERT_TRUE(waitFor([&] { return !computer().value(QStringLiteral("registration")).toObject().isEmpty(); }));
    const QString info = home() + QStringLiteral("/.local/share/kavora/RemoteManageInfo.plist");
    const QString order = home() + QStringLiteral("/.local/share/kavora/acc/DedupBackupsetOrder.plist");
    ASSERT_TRUE(QFile::link(secret, info));
    ASSERT_TRUE(QFile::link(kept, order));
    for (const QString &link : {info, order})
        ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), kAliceUid, kAliceUid), 0);
    sendFrame({{QStringLiteral("channeltype"), QStringLiteral("deletecomputer")},
               {QStringLiteral("content"),
                QJsonObject{{QStringLiteral("cname"), QStringLiteral("acc")}, {QStringLiteral("pname"), kProfile},
                            {QStringLiteral("mid"), kMachineId},
                            {QStringLiteral("hname"), computer().value(QStringLiteral("registration")).toObject().value(QStringLiteral("hname"))}}}});
    ASSERT_TRUE(waitFor([&] { return trace("RemoteTrace.log").contains(QStringLiteral("logoutOnMachineDelete message sent to App")); }, 30000))
        << trace("RemoteTrace.log").toStdString();
    // The record took the link's place, as the profile's own file.
    EXPECT_FALSE(QFileInfo(info).isSymLink());
    EXPECT_EQ(QFileInfo(info).ownerId(), kAliceUid);
    EXPECT_EQ(PropertyList::readFile(info).toList().size(), 1);
    EXPECT_EQ(PropertyList::readFile(secret).toList(), QVariantList{QStringLiteral("root's own")});
    EXPECT_EQ(QFileInfo(secret).ownerId(), 0u);
    EXPECT_EQ(readAll(kept), QByteArray("kept"));
    EXPECT_EQ(daemon.state(), QProcess::Running);
}

// HostileUser: the registration drops this computer's deletion record with
// the profile's rights: a record file planted as a link to a file of root's
// leaves that file, and the link, as they were.
TEST_F(RemoteManagement, WebSocketHostileUserARegistrationLeavesADeletionRecordLinkedToRootsFileAlone)
{
    const QString secrets = root.filePath(QStringLiteral("secrets"));
    QDir().mkpath(secrets);
    const QString secret = secrets + QStringLiteral("/records.plist");
    const QVariantList rootsRecords{QVariantMap{{QStringLiteral("cname"), QStringLiteral("acc")},
                                                {QStringLiteral("pname"), kProfile},
                                                {QStringLiteral("mid"), kMachineId}}};
    ASSERT_TRUE(PropertyList::writeFile(secret, rootsRecords));
    ASSERT_EQ(::chmod(QFile::encodeName(secrets).constData(), 0700), 0);
    const QString info = home() + QStringLiteral("/.local/share/kavora/RemoteManageInfo.plist");
    QDir().mkpath(QFileInfo(info).path());
    ASSERT_TRUE(QFile::link(secret, info));
    ASSERT_EQ(::lchown(QFile::encodeName(info).constData(), kAliceUid, kAliceUid), 0);
    startWithChannel();
    ASSERT_TRUE(waitFor([&] { return !computer().value(QStringLiteral("registration")).toObject().isEmpty(); }));
    ASSERT_TRUE(waitFor([&] { return trace("RemoteTrace.log").contains(QStringLiteral("read from userinformation table")); }, 30000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(QFileInfo(info).isSymLink()) << "root replaced the profile's link";
    EXPECT_EQ(PropertyList::readFile(secret).toList(), rootsRecords);
    EXPECT_EQ(daemon.state(), QProcess::Running);
}

// A profile that has run nothing since installation reports, once its
// channel is up, the settings it leaves off: no desktop notice, no start of
// missed backups and no schedule. They stay in its record, which from then
// on says the profile is no longer fresh.
TEST_F(RemoteManagement, WebSocketAFreshProfileReportsTheSettingsItLeavesOff)
{
    ASSERT_TRUE(QFile::remove(statusRecord()));
    startWithChannel();
    const auto lastAlerts = [&] {
        const QJsonArray all = computer().value(QStringLiteral("statuses")).toArray();
        return QJsonDocument::fromJson(QByteArray::fromBase64(all.last().toObject().value(QStringLiteral("alert")).toString().toLatin1())).array();
    };
    const QJsonArray expected{QJsonObject{{QStringLiteral("type"), 2}, {QStringLiteral("errcode"), 201}},
                              QJsonObject{{QStringLiteral("type"), 2}, {QStringLiteral("errcode"), 202}},
                              QJsonObject{{QStringLiteral("type"), 2}, {QStringLiteral("errcode"), 203}}};
    EXPECT_TRUE(waitFor([&] { return lastAlerts() == expected; }, 30000))
        << QJsonDocument(computer()).toJson().toStdString() << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(PropertyList::readFile(statusRecord()).toMap().value(QStringLiteral("AlertsArray")).toList().size(), 3);
    EXPECT_EQ(QFileInfo(statusRecord()).ownerId(), kAliceUid);
}

// The store has the profile's settings, both schedules and cleanup options
// from the channel's start, before anything changes.
TEST_F(RemoteManagement, WebSocketTheStoreHasTheProfilesRecordsFromTheStartWithoutAChange)
{
    startWithChannel();
    const auto rows = [&](const char *table) { return tableRows(table); };
    ASSERT_TRUE(waitFor([&] { return rows("settings").size() == 1 && rows("scheduler").size() == 2 && rows("config").size() == 1; }, 30000))
        << QJsonDocument(computer().value(QStringLiteral("tables")).toObject()).toJson().toStdString() << trace("RemoteTrace.log").toStdString();
    QStringList sets;
    for (const QJsonValue &row : rows("scheduler"))
        sets << row.toObject().value(QStringLiteral("bksetname")).toString();
    sets.sort();
    EXPECT_EQ(sets, (QStringList{QStringLiteral("Default BackupSet_") + kProfile, QStringLiteral("LocalBackupSet_") + kProfile}));
    EXPECT_EQ(rows("settings").first().toObject().value(QStringLiteral("pname")).toString(), kProfile);
    EXPECT_EQ(trace("RemoteTrace.log").count(QLatin1String("Initialize persistence.")), 1);
}

// The application's cleanup page changed the periodic cleanup: its options
// reach the dashboard's store as one record of the channel's own account
// and profile, whatever the notice names.
TEST_F(RemoteManagement, WebSocketTheCleanupOptionsChangedOnTheComputerReachTheStore)
{
    startWithChannel();
    const auto cleanupRows = [&] {
        return tableRows("config");
    };
    const int before = int(cleanupRows().size());
    client.send(QStringLiteral("RemoteManage"), {{QStringLiteral("ChannelType"), QStringLiteral("archivecleanup")},
                                                 {QStringLiteral("Profile"), QStringLiteral("bob")},
                                                 {QStringLiteral("UserName"), QStringLiteral("other")}});
    ASSERT_TRUE(waitFor([&] { return cleanupRows().size() > before; }, 30000))
        << QJsonDocument(computer()).toJson().toStdString() << trace("RemoteTrace.log").toStdString();
    const QJsonObject row = cleanupRows().last().toObject();
    EXPECT_EQ(row.value(QStringLiteral("pname")).toString(), kProfile);
    EXPECT_EQ(row.value(QStringLiteral("cname")).toString(), QStringLiteral("acc"));
    EXPECT_FALSE(trace("DaemonTrace.log").contains(QStringLiteral("RemoteManage archivecleanup of account")));
}

// The status record carries the profile's standing alerts, read with the
// profile's rights: a link to root's record there gives none of root's.
TEST_F(RemoteManagement, WebSocketTheStatusCarriesTheProfilesAlertsAndNoneThroughAPlantedLink)
{
    addFile(QStringLiteral("note.txt"), "a note for the dashboard", 1600000000);
    const QString record = home() + QStringLiteral("/.local/share/kavora/LastOperationStatus.plist");
    writePlist(QStringLiteral("home/alice/.local/share/kavora/LastOperationStatus.plist"),
               QVariantMap{{QStringLiteral("AlertsArray"), QVariantList{203}}, {QStringLiteral("BackupAlerts"), QVariantList{109}}});
    giveTree(home() + QStringLiteral("/.local"));
    startWithChannel();
    ASSERT_EQ(backUp(), 0);
    ASSERT_TRUE(waitFor([&] { return statuses().size() >= 2; }, 60000))
        << trace("RemoteTrace.log").toStdString();
    // The list is Base64 of JSON; the backup's start carries both alerts,
    // its success clears the backup's own one.
    const auto alertList = [](const QJsonObject &status) {
        return QJsonDocument::fromJson(QByteArray::fromBase64(status.value(QStringLiteral("alert")).toString().toLatin1())).array();
    };
    const QJsonObject backupAlert{{QStringLiteral("type"), 1}, {QStringLiteral("errcode"), 109}};
    const QJsonObject scheduleAlert{{QStringLiteral("type"), 2}, {QStringLiteral("errcode"), 203}};
    const QJsonArray records = statuses();
    EXPECT_EQ(alertList(records.first().toObject()), (QJsonArray{backupAlert, scheduleAlert})) << QJsonDocument(records).toJson().toStdString();
    QJsonObject last = records.last().toObject();
    EXPECT_EQ(alertList(last), (QJsonArray{scheduleAlert})) << QJsonDocument(records).toJson().toStdString();
    EXPECT_TRUE(last.value(QStringLiteral("at")).toString().endsWith(QStringLiteral("_0")));

    const QString secrets = root.filePath(QStringLiteral("secrets"));
    QDir().mkpath(secrets);
    ASSERT_TRUE(PropertyList::writeFile(secrets + QStringLiteral("/status.plist"),
                                        QVariantMap{{QStringLiteral("AlertsArray"), QVariantList{107}}}));
    ASSERT_EQ(::chmod(QFile::encodeName(secrets).constData(), 0700), 0);
    QFile::remove(record);
    ASSERT_TRUE(QFile::link(secrets + QStringLiteral("/status.plist"), record));
    ASSERT_EQ(::lchown(QFile::encodeName(record).constData(), kAliceUid, kAliceUid), 0);
    ASSERT_EQ(backUp(), 0);
    ASSERT_TRUE(waitFor([&] { return statuses().size() >= 4; }, 60000))
        << trace("RemoteTrace.log").toStdString();
    last = statuses().last().toObject();
    EXPECT_EQ(last.value(QStringLiteral("alert")).toString(), QStringLiteral(" "));
}

// The dashboard's error report is answered with what became of it, once
// it is sent, and is about the channel's own account.
TEST_F(RemoteManagement, WebSocketTheErrorReportIsAnsweredWithItsOutcomeForTheChannelsAccount)
{
    startWithChannel();
    const QJsonValue answer = ask(QStringLiteral("errorreport"), QJsonObject{{QStringLiteral("email"), QStringLiteral("alice@example.com")},
                                                                            {QStringLiteral("msg"), QStringLiteral("Backups stop at night.")},
                                                                            {QStringLiteral("userName"), QStringLiteral("bobacc")}});
    EXPECT_EQ(answer, QJsonValue(QStringLiteral("success"))) << trace("RemoteTrace.log").toStdString();
    QString report;
    for (const QJsonObject &request : service.requests())
        if (request.value(QStringLiteral("path")).toString() == QLatin1String("/cgi-bin/Notify_unicode"))
            report = request.value(QStringLiteral("parts")).toObject().value(QStringLiteral("errorreport")).toString();
    EXPECT_TRUE(report.contains(QLatin1String("Kavora Username: acc \n"))) << qPrintable(report.left(600));
    EXPECT_TRUE(report.contains(QLatin1String("Backups stop at night.")));
    EXPECT_FALSE(report.contains(QLatin1String("bobacc")));
}

// The dashboard deletes the computer while the daemon is down: the next
// start finds the deletion in the store and signs the profile out instead
// of registering the computer again.
TEST_F(RemoteManagement, WebSocketAComputerDeletedWhileTheDaemonWasDownIsCleanedUpAtTheNextStart)
{
    startWithChannel();
    ASSERT_TRUE(waitFor([&] { return !computer().value(QStringLiteral("registration")).toObject().isEmpty(); }));
    stopDaemon();
    const int connections = computerCount("connections");
    EXPECT_EQ(QJsonDocument::fromJson(dashboard(QStringLiteral("ws/deletecomputer"), QStringLiteral("user=acc&profile=") + kProfile))
                  .object()
                  .value(QStringLiteral("deleted"))
                  .toInt(),
              1);
    writePlist(QStringLiteral("var/lib/kavora/RemoteLoginCount.plist"),
               QVariantMap{{QStringLiteral("lastTimeDaemonStarted"), QDateTime::currentDateTimeUtc().addDays(-1)}});
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return trace("RemoteTrace.log").contains(QStringLiteral("logoutOnMachineDelete message sent to App")); }, 60000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(trace("RemoteTrace.log").contains(QStringLiteral("Computer has been deleted from the Dashboard for User:acc  Profile: ") + kProfile));
    EXPECT_FALSE(QFile::exists(home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist")));
    EXPECT_EQ(PropertyList::readFile(home() + QStringLiteral("/.local/share/kavora/RemoteManageInfo.plist")).toList().size(), 1);
    QThread::msleep(3000);
    EXPECT_EQ(computerCount("connections"), connections);
    EXPECT_EQ(computer().value(QStringLiteral("registration")).toObject().value(QStringLiteral("AddField4")).toString(), QStringLiteral("1"));
    EXPECT_EQ(daemon.state(), QProcess::Running);
}

} // namespace

// A sign-in is the profile's last activity: the dashboard gets a status
// record saying when, without a backup result in it.
TEST_F(RemoteManagement, WebSocketASignInReachesTheDashboardAsTheProfilesLastActivity)
{
    startWithChannel();
    const qsizetype before = statuses(true).size();
    client.send(QStringLiteral("AutoLogin"), {{QStringLiteral("kavoraUserName"), kAccount}, {QStringLiteral("profileName"), kProfile}});
    ASSERT_TRUE(waitFor([&] { return statuses(true).size() > before; }, 30000))
        << QJsonDocument(computer()).toJson().toStdString() << trace("RemoteTrace.log").toStdString();
    const QJsonObject record = statuses(true).last().toObject();
    EXPECT_LE(qAbs(record.value(QStringLiteral("la")).toString().toLongLong() - QDateTime::currentSecsSinceEpoch()), 120);
    EXPECT_TRUE(statuses().isEmpty()) << "no backup result";
}
