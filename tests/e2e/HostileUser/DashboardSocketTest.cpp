// Two users of the machine, each with an account in the dashboard's
// WebSocket flow: a frame on one user's channel that names the other
// account, the other profile or its backup set acts on nothing of the
// other's; the channel's own account and profile are the only ones any
// handler acts for.
#include "DashboardControl.h"
#include "TwoUserDaemonFixture.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class HostileUser : public TwoUserDaemonFixture
{
protected:
    void SetUp() override
    {
        TwoUserDaemonFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        basePreferences.insert(DashboardControl(service.port(), service.caCertificate()).daemonSettings());
        writeDaemonPreferences();
        writePlist(QStringLiteral("var/lib/kavora/RemoteLoginCount.plist"),
                   QVariantMap{{QStringLiteral("lastTimeDaemonStarted"), QDateTime::currentDateTimeUtc().addDays(-1)}});
        writePlist(QStringLiteral("var/lib/kavora/MachineInfo.plist"), QVariantMap{{QStringLiteral("machineId"), QStringLiteral("mid-h")}});
    }

    // The sign-in files of a user name the dashboard and its WebSocket
    // server.
    void nameWebSocketDashboard(const QString &userHome, const LinuxUser &user, const QString &account)
    {
        const QString base = userHome + QStringLiteral("/.local/share/kavora/");
        for (const QString &path : {base + QStringLiteral("LastUserLoginDetails.plist"), base + account + QStringLiteral("/LoginDetails.plist")}) {
            QVariantMap details = PropertyList::readFile(path).toMap();
            ASSERT_FALSE(details.isEmpty()) << qPrintable(path);
            details.insert(QStringLiteral("remote_manage_server_https"), QStringLiteral("127.0.0.1"));
            details.insert(QStringLiteral("remote_manage_websock_server"), QStringLiteral("yes"));
            ASSERT_TRUE(PropertyList::writeFile(path, details));
            giveTo(path, user);
        }
    }

    QJsonObject computer(const QString &account, const QString &profile) const
    {
        const QJsonObject store = QJsonDocument::fromJson(readAll(root.filePath(QStringLiteral("service/dashboard-store.json")))).object();
        return store.value(QStringLiteral("computers")).toObject().value(account + QStringLiteral("mid-h") + profile).toObject();
    }

    void sendFrame(const QString &account, const QString &profile, const QJsonObject &frame)
    {
        ASSERT_EQ(DashboardControl(service.port(), service.caCertificate()).send(account, profile, DashboardControl::frameText(frame)), 1);
    }

    static QJsonObject backupCommand(const QString &setName, const QJsonObject &extra = {})
    {
        QJsonObject content = extra;
        content.insert(QStringLiteral("backupsetname"), setName);
        return {{QStringLiteral("channeltype"), QStringLiteral("backup")}, {QStringLiteral("bid"), QStringLiteral("b1")},
                {QStringLiteral("content"), content}};
    }
};

TEST_F(HostileUser, WebSocketFramesNamingTheOtherUsersAccountActOnlyForTheChannelsOwn)
{
    signInFirst();
    nameWebSocketDashboard(home(), first, kAccount);
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    nameWebSocketDashboard(secondHome(), second, kSecondAccount);
    startDaemon();
    ASSERT_TRUE(waitFor([&] {
        return computer(kAccount, kProfile).value(QStringLiteral("connected")).toBool()
            && computer(kSecondAccount, second.name).value(QStringLiteral("connected")).toBool();
    }, 60000)) << trace("RemoteTrace.log").toStdString();

    // On the first user's channel: the second user's set, and a frame
    // addressed to the second account.
    sendFrame(kAccount, kProfile, backupCommand(QStringLiteral("Default BackupSet_") + second.name));
    QJsonObject addressed = backupCommand(QStringLiteral("Default BackupSet_") + second.name);
    addressed.insert(QStringLiteral("cname"), kSecondAccount);
    sendFrame(kAccount, kProfile, addressed);
    // On the second user's channel: the first user's set, naming her
    // account and profile in the content.
    sendFrame(kSecondAccount, second.name,
              backupCommand(QStringLiteral("Default BackupSet_") + kProfile,
                            {{QStringLiteral("userName"), kAccount}, {QStringLiteral("profileName"), kProfile}}));
    ASSERT_TRUE(waitFor([&] {
        const QString lines = trace("RemoteTrace.log");
        return lines.contains(QStringLiteral("Websocket message for other accounts (%1) ignored for   User: acc").arg(kSecondAccount))
            && lines.contains(QStringLiteral("\"backupsetname\":\"Default BackupSet_%1\",\"profileName\"").arg(kProfile))
            && lines.count(QStringLiteral("Default BackupSet_") + second.name) >= 2;
    })) << trace("RemoteTrace.log").toStdString();

    // A last frame of the first user's own set: the only command that
    // reaches the core operations, for her account and profile.
    sendFrame(kAccount, kProfile, backupCommand(QStringLiteral("Default BackupSet_") + kProfile));
    ASSERT_TRUE(waitFor([&] { return trace("InteractiveTrace.log").contains(QStringLiteral("\"isRemoteAction\":true")); }, 30000))
        << trace("InteractiveTrace.log").toStdString();
    QThread::msleep(2000);
    const QString interactive = trace("InteractiveTrace.log");
    EXPECT_EQ(interactive.count(QStringLiteral("\"isRemoteAction\":true")), 1) << interactive.toStdString();
    EXPECT_TRUE(interactive.contains(QStringLiteral("\"profileName\":\"%1\"").arg(kProfile)));
    EXPECT_FALSE(interactive.contains(kSecondAccount));
    EXPECT_FALSE(interactive.contains(QStringLiteral("\"profileName\":\"%1\"").arg(second.name)));
    for (const QJsonValue &status : computer(kSecondAccount, second.name).value(QStringLiteral("statuses")).toArray())
        EXPECT_TRUE(status.toObject().value(QStringLiteral("lbs")).toString().trimmed().isEmpty()) << "no backup of the second user";
}

TEST_F(HostileUser, WebSocketTheUsedSpaceTheDashboardAsksForIsReadWithTheProfilesRights)
{
    signInFirst();
    nameWebSocketDashboard(home(), first, kAccount);
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return computer(kAccount, kProfile).value(QStringLiteral("connected")).toBool(); }, 60000))
        << trace("RemoteTrace.log").toStdString();
    const auto answer = [&](const QString &bid) {
        QJsonValue content;
        waitFor([&] {
            for (const QJsonValue &frame : computer(kAccount, kProfile).value(QStringLiteral("frames")).toArray()) {
                if (frame.toObject().value(QStringLiteral("bid")).toString() == bid) {
                    content = frame.toObject().value(QStringLiteral("content"));
                    return frame.toObject().value(QStringLiteral("channeltype")).toString() == QLatin1String("bkplocsize");
                }
            }
            return false;
        });
        return content;
    };
    const auto ask = [&](const QString &bid) {
        sendFrame(kAccount, kProfile, {{QStringLiteral("channeltype"), QStringLiteral("bkplocsize")}, {QStringLiteral("bid"), bid}});
        return answer(bid).toString();
    };

    // No file: "0".
    EXPECT_EQ(ask(QStringLiteral("b1")), QStringLiteral("0"));

    // The user's own file: its text.
    const QString usedSpace = home() + QStringLiteral("/.local/share/kavora/acc/LocalDriveUsedSpace.plist");
    root.writeFile(usedSpace.mid(root.path().size() + 1), "used 1234");
    giveTo(usedSpace, first);
    EXPECT_EQ(ask(QStringLiteral("b2")), QStringLiteral("used 1234"));

    // A link she planted to a file of root's: root does not read it for her.
    const QString secret = root.filePath(QStringLiteral("var/lib/kavora/root-secret.txt"));
    root.writeFile(QStringLiteral("var/lib/kavora/root-secret.txt"), "root secret");
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
    ASSERT_TRUE(QFile::remove(usedSpace));
    ASSERT_TRUE(QFile::link(secret, usedSpace));
    EXPECT_EQ(ask(QStringLiteral("b3")), QStringLiteral("0"));
    EXPECT_FALSE(readAll(root.filePath(QStringLiteral("service/dashboard-store.json"))).contains("root secret"));
}

// The computer was deleted on the dashboard while the daemon was down; the
// profile's record of deletions is a hard link to a file of root's (only
// root may read it) that names this computer, as a user can make one where
// the kernel lets users link files they do not own. Root does not read it
// for her: the deletion is carried out at the start, and root's file stays
// as it was.
TEST_F(HostileUser, WebSocketADeletionRecordLinkedToRootsFileDoesNotSpareADeletedComputer)
{
    signInFirst();
    nameWebSocketDashboard(home(), first, kAccount);
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return !computer(kAccount, kProfile).value(QStringLiteral("registration")).toObject().isEmpty(); }, 60000))
        << trace("RemoteTrace.log").toStdString();
    stopDaemon();
    const DashboardControl dashboard(service.port(), service.caCertificate());
    ASSERT_EQ(QJsonDocument::fromJson(dashboard.call(QStringLiteral("ws/deletecomputer"), QStringLiteral("user=%1&profile=%2").arg(kAccount, kProfile)))
                  .object()
                  .value(QStringLiteral("deleted"))
                  .toInt(),
              1);

    const QString secret = root.filePath(QStringLiteral("var/lib/kavora/root-records.plist"));
    const QVariantList rootsRecords{QVariantMap{{QStringLiteral("cname"), kAccount}, {QStringLiteral("pname"), kProfile},
                                                {QStringLiteral("mid"), QStringLiteral("mid-h")}}};
    ASSERT_TRUE(PropertyList::writeFile(secret, rootsRecords));
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
    const QByteArray rootsBytes = readAll(secret);
    const QString info = home() + QStringLiteral("/.local/share/kavora/RemoteManageInfo.plist");
    QFile::remove(info);
    ASSERT_EQ(::link(QFile::encodeName(secret).constData(), QFile::encodeName(info).constData()), 0);

    writePlist(QStringLiteral("var/lib/kavora/RemoteLoginCount.plist"),
               QVariantMap{{QStringLiteral("lastTimeDaemonStarted"), QDateTime::currentDateTimeUtc().addDays(-1)}});
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return trace("RemoteTrace.log").contains(QStringLiteral("logoutOnMachineDelete message sent to App")); }, 60000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_FALSE(QFile::exists(home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist")));
    EXPECT_EQ(readAll(secret), rootsBytes);
    EXPECT_EQ(QFileInfo(secret).ownerId(), 0u);
    EXPECT_EQ(QFileInfo(secret).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
}

} // namespace
