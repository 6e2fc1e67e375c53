// The WebSocket flow of the daemon's remote management against the
// dashboard of the service stand-in: an account whose details name the
// WebSocket server keeps one live channel with a heartbeat, registers the
// computer in the dashboard's store, comes back after drops and refused
// tokens, and obeys the dashboard's frames for its own account only.
#include "WebSocketDashboardFixture.h"
#include "ProcessSockets.h"
#include "PropertyList.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <unistd.h>

namespace {

using RemoteManagement = WebSocketDashboardFixture;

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
    dashboard(QStringLiteral("ws/drop"), QStringLiteral("user=acc&code=1001"));
    ASSERT_TRUE(waitFor([&] { return !computer().value(QStringLiteral("connected")).toBool(); }));
    const qint64 closedAt = computer().value(QStringLiteral("lastClosedAt")).toInteger();
    ASSERT_TRUE(connectedAgain(2, 40000))
        << trace("RemoteTrace.log").toStdString();
    const qint64 pause = computer().value(QStringLiteral("lastConnectedAt")).toInteger() - closedAt;
    EXPECT_GE(pause, 9500);
    EXPECT_LE(pause, 30000);
    EXPECT_EQ(logins(), tokens) << "a plain drop needs no new token";
    EXPECT_TRUE(trace("RemoteTrace.log").contains(QStringLiteral("Reconnecting websocket for user acc for profile ") + kProfile));
}

TEST_F(RemoteManagement, WebSocketARefusedTokenIsRenewedOnceAndTheChannelComesBack)
{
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

TEST_F(RemoteManagement, WebSocketAStaleTokenIsRenewedOnceFromTheDashboardsClockAndTheChannelComesBack)
{
    startWithChannel();
    const int tokens = logins();
    // The dashboard's clock moves an hour on and the connection drops: the
    // token the hub holds is stale. The first refusal renews it; the new
    // token takes over at the hub's next clock step, so the reconnection
    // right after the renewal is refused once more, and the one after that
    // (with no second renewal within 120 s) gets through.
    dashboard(QStringLiteral("clock"), QStringLiteral("offset=3600"));
    dashboard(QStringLiteral("ws/drop"), QStringLiteral("user=acc&code=1001"));
    ASSERT_TRUE(connectedAgain(2, 90000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(logins(), tokens + 1);
    EXPECT_GE(computerCount("refusedConnections"), 1);
    EXPECT_LE(computerCount("refusedConnections"), 2);
    if (computerCount("refusedConnections") == 2)
        EXPECT_TRUE(trace("RemoteTrace.log").contains(QStringLiteral("Token refresh skipped as the last one was less than 120 seconds ago")));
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
    startWithChannel();
    ASSERT_EQ(backUp(), 0);
    const QString kept = root.filePath(QStringLiteral("var/lib/kavora/acc/LastBackupStatus.txt"));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(kept); }, 60000)) << trace("RemoteTrace.log").toStdString();
    const QString status = QString::fromUtf8(readAll(kept));
    EXPECT_TRUE(status.endsWith(QStringLiteral("_0"))) << status.toStdString();
    EXPECT_TRUE(computer().value(QStringLiteral("statuses")).toArray().isEmpty());
    EXPECT_EQ(QFileInfo(kept).ownerId(), 0u);
    EXPECT_EQ(QFileInfo(kept).permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther), 0);

    // The store is back; the hub's next start sends the kept status.
    dashboard(QStringLiteral("ws/store"), QStringLiteral("down=0"));
    stopDaemon();
    writePlist(QStringLiteral("var/lib/kavora/RemoteLoginCount.plist"),
               QVariantMap{{QStringLiteral("lastTimeDaemonStarted"), QDateTime::currentDateTimeUtc().addDays(-1)}});
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return !computer().value(QStringLiteral("statuses")).toArray().isEmpty(); }, 60000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(computer().value(QStringLiteral("statuses")).toArray().first().toObject().value(QStringLiteral("lbs")).toString(), status);
    EXPECT_TRUE(waitFor([&] { return trace("RemoteTrace.log").contains(QStringLiteral("SuccessFully updated last backup status for user : acc")); }));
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
    ASSERT_TRUE(waitFor([&] { return computer().value(QStringLiteral("statuses")).toArray().size() >= 2; }, 120000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(waitFor([&] { return trace("InteractiveTrace.log").contains(QStringLiteral("Perform action: Start for operation")); }));
    QThread::msleep(2000);
    const QJsonArray statuses = computer().value(QStringLiteral("statuses")).toArray();
    ASSERT_EQ(statuses.size(), 2) << QJsonDocument(statuses).toJson().toStdString();
    for (const QJsonValue &status : statuses) {
        const QStringList parts = status.toObject().value(QStringLiteral("lbs")).toString().split(QLatin1Char('_'));
        ASSERT_EQ(parts.size(), 2);
        EXPECT_LE(qAbs(parts.first().toLongLong() - QDateTime::currentSecsSinceEpoch()), 120);
        EXPECT_EQ(parts.last(), QStringLiteral("0"));
    }
    EXPECT_TRUE(statuses.last().toObject().value(QStringLiteral("at")).toString().endsWith(QStringLiteral("_0")));
    EXPECT_TRUE(trace("RemoteTrace.log").contains(QStringLiteral("Online Backup Started/  \t\t\tbrowser: b7 User: acc Profile: ") + kProfile));
    EXPECT_TRUE(computer().value(QStringLiteral("connected")).toBool());
    EXPECT_EQ(daemon.state(), QProcess::Running);
}

TEST_F(RemoteManagement, WebSocketStoppingTheAccountsChannelsClosesTheChannelForGood)
{
    startWithChannel();
    // The channel's connection, once the registration's exchanges are over.
    ASSERT_TRUE(waitFor([&] { return processSocketsToPort(daemon.processId(), quint16(socketPort)) == 1; }));
    client.send(QStringLiteral("StopAllChannel"), {{QStringLiteral("UserName"), kAccount}});
    ASSERT_TRUE(waitFor([&] { return !computer().value(QStringLiteral("connected")).toBool(); }))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(trace("RemoteTrace.log").contains(QStringLiteral("Websocket disconnected for  User: acc Profile: ") + kProfile));
    // No reconnection after the ten seconds a drop would wait.
    QThread::msleep(13000);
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

} // namespace
