// Two users of the machine, each with an account in the dashboard's
// WebSocket flow: a frame on one user's channel that names the other
// account, the other profile or its backup set acts on nothing of the
// other's; the channel's own account and profile are the only ones any
// handler acts for.
#include "tests/e2e/Support/DashboardControl.h"
#include "tests/e2e/Support/TwoUserDaemonFixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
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
    // server; her application's ping had recorded her as the account's,
    // unless she signed in before the daemon kept its record.
    void nameWebSocketDashboard(const QString &userHome, const LinuxUser &user, const QString &account, bool recorded = true)
    {
        if (recorded)
            recordChannelAccount(user.uid, account);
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

    // The first user's computer is registered on the dashboard.
    bool registered() const
    {
        return waitFor([&] { return !computer(kAccount, kProfile).value(QStringLiteral("registration")).toObject().isEmpty(); }, 60000);
    }

    // The dashboard deletes the first user's computer; how many of its
    // connections heard it.
    int deleteTheComputer() const
    {
        const DashboardControl dashboard(service.port(), service.caCertificate());
        return QJsonDocument::fromJson(dashboard.call(QStringLiteral("ws/deletecomputer"), QStringLiteral("user=%1&profile=%2").arg(kAccount, kProfile)))
            .object()
            .value(QStringLiteral("deleted"))
            .toInt();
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
    ASSERT_TRUE(registered()) << trace("RemoteTrace.log").toStdString();
    stopDaemon();
    ASSERT_EQ(deleteTheComputer(), 1);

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

// The dashboard blocks the first user's profile after she planted, in
// place of her sign-in files, a link to a file of root's (the last
// sign-in's details), a second name of the second user's login details
// (her account's) and a link to root's key (the key file). Root takes the
// password out of her files with her rights, file by file: what is not a
// plain file of her own is left as it is, each with a trace line, and
// nothing outside is written; her own user information loses its password.
TEST_F(HostileUser, WebSocketABlockTakesTheSecretsOnlyOutOfTheProfileUsersOwnSignInFiles)
{
    signInFirst();
    nameWebSocketDashboard(home(), first, kAccount);
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    const QString base = home() + QStringLiteral("/.local/share/kavora/");
    const QString userInfo = base + kAccount + QStringLiteral("/UserInfo.plist");
    ASSERT_TRUE(PropertyList::writeFile(userInfo, QVariantMap{{QStringLiteral("Password"), QStringLiteral("scrambled-pw1")},
                                                              {QStringLiteral("accstat"), QStringLiteral("A")}}));
    giveTo(userInfo, first);
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return computer(kAccount, kProfile).value(QStringLiteral("connected")).toBool(); }, 60000))
        << trace("RemoteTrace.log").toStdString();

    const QString rootsLogin = root.filePath(QStringLiteral("var/lib/kavora/root-login.plist"));
    const QString rootsKey = root.filePath(QStringLiteral("var/lib/kavora/root-key"));
    ASSERT_TRUE(PropertyList::writeFile(rootsLogin, QVariantMap{{QStringLiteral("Password"), QStringLiteral("root-secret")},
                                                                {QStringLiteral("RememberDetails"), 1}}));
    root.writeFile(QStringLiteral("var/lib/kavora/root-key"), "root key");
    const QString secondsLogin = secondHome() + QStringLiteral("/.local/share/kavora/") + kSecondAccount + QStringLiteral("/LoginDetails.plist");
    const QHash<QString, QByteArray> kept{{rootsLogin, readAll(rootsLogin)}, {rootsKey, readAll(rootsKey)}, {secondsLogin, readAll(secondsLogin)}};
    const auto plant = [&](const QString &path, const QString &target, bool hardLink) {
        ASSERT_TRUE(QFile::remove(path) || !QFile::exists(path));
        const QByteArray from = QFile::encodeName(target);
        const QByteArray to = QFile::encodeName(path);
        ASSERT_EQ(hardLink ? ::link(from.constData(), to.constData()) : ::symlink(from.constData(), to.constData()), 0) << qPrintable(path);
        if (!hardLink)
            ASSERT_EQ(::lchown(to.constData(), first.uid, first.gid), 0);
    };
    plant(base + QStringLiteral("LastUserLoginDetails.plist"), rootsLogin, false);
    plant(base + kAccount + QStringLiteral("/LoginDetails.plist"), secondsLogin, true);
    plant(base + kAccount + QStringLiteral("/EncKey"), rootsKey, false);

    sendFrame(kAccount, kProfile,
              {{QStringLiteral("channeltype"), QStringLiteral("startstop")}, {QStringLiteral("content"), QJsonObject{{QStringLiteral("blc"), 1}}}});
    const auto left = [](const char *name) { return QStringLiteral("%1 is left as it is: a link, a file of several names or not the user's own file").arg(QLatin1String(name)); };
    ASSERT_TRUE(waitFor([&] { return trace("RemoteTrace.log").contains(left("/EncKey")); }, 30000)) << trace("RemoteTrace.log").toStdString();
    const QString lines = trace("RemoteTrace.log");
    EXPECT_TRUE(lines.contains(left("/LastUserLoginDetails.plist"))) << lines.toStdString();
    EXPECT_TRUE(lines.contains(left("/acc/LoginDetails.plist"))) << lines.toStdString();
    EXPECT_FALSE(lines.contains(QLatin1String("no password or private key is left")));
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        EXPECT_EQ(readAll(it.key()), it.value()) << qPrintable(it.key());
    EXPECT_EQ(QFileInfo(rootsLogin).ownerId(), 0u);
    EXPECT_EQ(QFileInfo(secondsLogin).ownerId(), second.uid);
    EXPECT_TRUE(QFileInfo(base + QStringLiteral("LastUserLoginDetails.plist")).isSymLink());
    EXPECT_TRUE(QFileInfo(base + kAccount + QStringLiteral("/EncKey")).isSymLink());
    const QVariantMap info = PropertyList::readFile(userInfo).toMap();
    EXPECT_FALSE(info.contains(QStringLiteral("Password")));
    EXPECT_EQ(info.value(QStringLiteral("accstat")).toString(), QStringLiteral("A"));
    EXPECT_EQ(QFileInfo(userInfo).ownerId(), first.uid);
}

// The profile's dashboard hub serves her account when the application signs
// the profile in to another account: the daemon takes the profile's record
// of the last operation's status out of her home. Her folder of the
// account's files is by then a link to the second user's, which holds the
// second user's record: the record is reached through no link, so the
// second user's stays.
TEST_F(HostileUser, WebSocketAnAccountSwitchTakesNoStatusRecordOfTheOtherUserBehindALink)
{
    signInFirst();
    nameWebSocketDashboard(home(), first, kAccount);
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    const QString secondsFiles = secondHome() + QStringLiteral("/.local/share/kavora");
    const QString secondsRecord = secondsFiles + QStringLiteral("/LastOperationStatus.plist");
    writePlist(secondsRecord.mid(root.path().size() + 1), QVariantMap{{QStringLiteral("AlertsArray"), QVariantList()}});
    giveTo(secondsRecord, second);
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return computer(kAccount, kProfile).value(QStringLiteral("connected")).toBool(); }, 60000))
        << trace("RemoteTrace.log").toStdString();

    const QString files = home() + QStringLiteral("/.local/share/kavora");
    ASSERT_TRUE(QDir().rename(files, files + QStringLiteral("-moved")));
    ASSERT_TRUE(QFile::link(secondsFiles, files));
    ASSERT_EQ(::lchown(QFile::encodeName(files).constData(), first.uid, first.gid), 0);
    client.send(QStringLiteral("NormalLogin"), {{QStringLiteral("kavoraUserName"), kSecondAccount}, {QStringLiteral("profileName"), kProfile}});
    EXPECT_TRUE(waitFor([&] { return trace("RemoteTrace.log").contains(QStringLiteral("Last operation status file of profile %1").arg(kProfile)); },
                        30000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(QFileInfo::exists(secondsRecord)) << "the daemon took the second user's record";
}

// She signed in before the daemon kept its record, and her application has
// not pinged since: the start asks the account service about the sign-in
// her file holds, records her, and her dashboard hub starts.
TEST_F(HostileUser, HerOwnAccountSignedInToBeforeTheRecordGetsItsDashboardHubAtTheStart)
{
    signInFirst();
    nameWebSocketDashboard(home(), first, kAccount, false);
    const QString record = root.filePath(QStringLiteral("var/lib/kavora/ChannelAccounts.plist"));
    const auto held = [&] { return PropertyList::readFile(record).toMap().value(QString::number(first.uid)).toStringList(); };
    ASSERT_TRUE(held().isEmpty());
    startDaemon();
    ASSERT_TRUE(registered()) << trace("DaemonTrace.log").toStdString() << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(waitFor([&] { return computer(kAccount, kProfile).value(QStringLiteral("connected")).toBool(); }, 60000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(held(), QStringList{kAccount});
    EXPECT_EQ(trace("DaemonTrace.log").count(QStringLiteral("Recorded account %1 for user %2 (profile %3)").arg(kAccount).arg(first.uid).arg(kProfile)), 1)
        << trace("DaemonTrace.log").toStdString();
}

} // namespace

// The computer deleted on the dashboard while her home cannot be reached
// (the user database names none for her): the deletion stops before her
// files, and she no longer holds the account all the same (her next
// sign-in is checked with the account service again).
TEST_F(HostileUser, WebSocketADeletedComputerTakesHerOffTheAccountWhenHerHomeCannotBeReached)
{
    signInFirst();
    nameWebSocketDashboard(home(), first, kAccount);
    startDaemon();
    ASSERT_TRUE(registered()) << trace("RemoteTrace.log").toStdString();
    runAs(first, {frame(QStringLiteral("PingMessage"), {{QStringLiteral("kavoraUserName"), kAccount}, {QStringLiteral("profileName"), kProfile}})}, 1);
    const QString record = root.filePath(QStringLiteral("var/lib/kavora/ChannelAccounts.plist"));
    const auto held = [&] { return PropertyList::readFile(record).toMap().value(QString::number(first.uid)).toStringList(); };
    ASSERT_EQ(held(), QStringList{kAccount});

    // Her entry keeps her ids and names no home.
    root.writeFile(QStringLiteral("etc/passwd"),
                   QStringLiteral("%1:x:%2:%3:%1::/bin/sh\n").arg(first.name).arg(first.uid).arg(first.gid).toUtf8() + second.passwdLine());
    ASSERT_EQ(deleteTheComputer(), 1);
    ASSERT_TRUE(waitFor([&] {
        return trace("RemoteTrace.log").contains(QStringLiteral("Delet computer request is not handled for User:%1").arg(kAccount));
    }, 60000)) << "the deletion went on to her files: " << trace("RemoteTrace.log").right(3000).toStdString();
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QStringLiteral("Took account %1 off user %2").arg(kAccount).arg(first.uid)))
        << trace("DaemonTrace.log").right(3000).toStdString();
    EXPECT_TRUE(held().isEmpty()) << held().join(QLatin1Char(' ')).toStdString();
}

// Both users signed in to one account, each with her dashboard hub: her
// "StopAllChannel" (sent with the account she holds) stops her own
// profile's hub alone, and the first user's stays connected. Before, it
// stopped every profile's hub of the account, his too.
TEST_F(HostileUser, HerChannelStopOfASharedAccountLeavesHisHubConnected)
{
    signInFirst();
    nameWebSocketDashboard(home(), first, kAccount);
    leaveLoginFiles(secondHome(), second, kAccount, accountPassword);
    nameWebSocketDashboard(secondHome(), second, kAccount);
    startDaemon();
    const auto connected = [&](const QString &profile) { return computer(kAccount, profile).value(QStringLiteral("connected")).toBool(); };
    ASSERT_TRUE(waitFor([&] { return connected(kProfile) && connected(second.name); }, 60000)) << trace("RemoteTrace.log").toStdString();

    const Session session = runAsSecondUser(
        {frame(QStringLiteral("PingMessage"), {{QStringLiteral("kavoraUserName"), kAccount}, {QStringLiteral("profileName"), second.name}}),
         frame(QStringLiteral("StopAllChannel"), {{QStringLiteral("UserName"), kAccount}})},
        3);
    EXPECT_EQ(session.exitCode, 2);
    const QString stopped = QStringLiteral("stopping and removing connected channel for User:%1 in Profile:").arg(kAccount);
    ASSERT_TRUE(waitFor([&] { return trace("RemoteTrace.log").contains(stopped + second.name); }, 15000))
        << trace("RemoteTrace.log").right(3000).toStdString();
    EXPECT_FALSE(trace("RemoteTrace.log").contains(stopped + kProfile));
    EXPECT_FALSE(waitFor([&] { return !connected(kProfile); }, 5000)) << "his hub was stopped";
}
