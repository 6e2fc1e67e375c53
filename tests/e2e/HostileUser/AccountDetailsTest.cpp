// An account's details in root's state folder (its user details, device,
// lock and notice records) are read by the Linux users who signed in to
// the account alone: a second user who knows the account's name reads
// none of them, neither those an earlier version left open to all nor one
// the daemon writes after the sign-in.
#include "Platform/PropertyList.h"
#include "tests/Support/QtPrinters.h"
#include "tests/e2e/Support/Polling.h"
#include "tests/e2e/Support/TwoUserDaemonFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class HostileUser : public TwoUserDaemonFixture
{
protected:
    QString accountFolder() const { return root.filePath(QStringLiteral("var/lib/kavora/") + kSecondAccount); }

    // Which of the account folder's named files the user may open for
    // reading. The names are given: others may pass through the folder but
    // not list it.
    QStringList readableBy(const LinuxUser &user, const QStringList &names) const
    {
        QStringList paths;
        for (const QString &name : names)
            paths << accountFolder() + QLatin1Char('/') + name;
        return readableAs(user, paths + QStringList{QStringLiteral("-maxdepth"), QStringLiteral("0")});
    }
    QString stateFolder() const { return root.filePath(QStringLiteral("var/lib/kavora")); }

    QVariantMap pingOf(const LinuxUser &user) const
    {
        return frame(QStringLiteral("PingMessage"),
                     {{QStringLiteral("kavoraUserName"), kSecondAccount}, {QStringLiteral("profileName"), user.name}});
    }
    QString recorded(const LinuxUser &user) const
    {
        return QStringLiteral("Recorded account %1 for user %2").arg(kSecondAccount).arg(user.uid);
    }

    // Both users hold the second account, whose folder holds the planted
    // records, and both read them.
    void bothHoldTheAccount(const QStringList &planted)
    {
        ASSERT_TRUE(QDir().mkpath(accountFolder()));
        for (const QString &name : planted)
            ASSERT_TRUE(PropertyList::writeFile(accountFolder() + QLatin1Char('/') + name,
                                                QVariantMap{{QStringLiteral("Username"), kSecondAccount}}));
        signInFirst();
        leaveLoginFiles(home(), first, kSecondAccount, QStringLiteral("pw2"));
        leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
        startDaemon();
        runAs(first, {pingOf(first)}, 1);
        runAsSecondUser({pingOf(second)}, 1);
        ASSERT_TRUE(waitFor([&] {
            const QString traced = trace("DaemonTrace.log");
            return traced.contains(recorded(first)) && traced.contains(recorded(second));
        }, 60000)) << trace("DaemonTrace.log").toStdString();
        ASSERT_EQ(readableBy(first, planted), planted);
        ASSERT_EQ(readableBy(second, planted), planted) << "both hold the account";
    }

    // The account service knows one more account, with the second user's
    // password: the service is restarted on the new list, and the daemon
    // pointed at it.
    void serviceAlsoKnows(const QString &name)
    {
        service.stop();
        const QString configPath = root.filePath(QStringLiteral("etc/kavora/standins.json"));
        QJsonObject config = QJsonDocument::fromJson(readAll(configPath)).object();
        QJsonObject accounts = config.value(QStringLiteral("accounts")).toObject();
        accounts.insert(name, accounts.value(kSecondAccount));
        config.insert(QStringLiteral("accounts"), accounts);
        root.writeFile(QStringLiteral("etc/kavora/standins.json"), QJsonDocument(config).toJson());
        QString error;
        ASSERT_TRUE(service.start(configPath, root.filePath(QStringLiteral("service")), &error)) << qPrintable(error);
        basePreferences = service.addressSettings();
        writeDaemonPreferences();
    }

    // A connection of the user's own that stays open (her monitor's): its
    // socket is made with her uid, so the kernel names her its owner.
    bool connectAs(ChannelClient &client, const LinuxUser &user)
    {
        if (::seteuid(user.uid) != 0)
            return false;
        const bool connected = client.connectTo(ChannelClient::publishedPort(root));
        if (::seteuid(0) != 0)
            std::abort();
        return connected;
    }
};

const QStringList kPlanted = {QStringLiteral("UserDetails.plist"), QStringLiteral("UserInfo.plist"),
                              QStringLiteral("LockDetails.plist")};

} // namespace

TEST_F(HostileUser, AnAccountsDetailsAreReadByTheUsersWhoSignedInToItAlone)
{
    // As an earlier version left them: 0644 in a folder others pass.
    ASSERT_TRUE(QDir().mkpath(accountFolder()));
    for (const QString &name : kPlanted) {
        const QString path = accountFolder() + QLatin1Char('/') + name;
        ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{QStringLiteral("Username"), kSecondAccount}}));
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(accountFolder()).constData(), 0711), 0);
    ASSERT_EQ(readableBy(first, kPlanted), kPlanted) << "the check sees what is open";

    signInFirst();
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    startDaemon();
    runAsSecondUser({secondUsersPing()}, 1);
    ASSERT_TRUE(waitFor([&] {
        return trace("DaemonTrace.log").contains(QStringLiteral("Recorded account %1 for user %2").arg(kSecondAccount).arg(second.uid));
    })) << trace("DaemonTrace.log").toStdString();

    EXPECT_TRUE(readableBy(first, kPlanted).isEmpty()) << readableBy(first, kPlanted).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(readableBy(second, kPlanted), kPlanted);

    // A record the daemon writes after her sign-in: her device.
    const QVariantMap device = {{QStringLiteral("device_id"), QStringLiteral("her-device")},
                                {QStringLiteral("server_root"), QStringLiteral("/her")}};
    runAsSecondUser({secondUsersPing(),
                     frame(QStringLiteral("SaveRootDeviceInfo"), {{QStringLiteral("DeviceInfo"), QVariantMap{{kSecondAccount, device}}}})},
                    3);
    const QString deviceFile = accountFolder() + QStringLiteral("/DeviceInfo.plist");
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(deviceFile); })) << trace("DaemonTrace.log").toStdString();
    EXPECT_EQ(readableBy(second, {QStringLiteral("DeviceInfo.plist")}), QStringList{QStringLiteral("DeviceInfo.plist")});
    EXPECT_TRUE(readableBy(first, {QStringLiteral("DeviceInfo.plist")}).isEmpty());
    EXPECT_EQ(PropertyList::fromData(readAll(deviceFile)).toMap().value(QStringLiteral("device_id")).toString(),
              QStringLiteral("her-device"));

    // The next start keeps them hers: its walk of root's records opens no
    // shared record again.
    stopDaemon();
    startDaemon();
    runAsSecondUser({secondUsersPing()}, 1);
    EXPECT_TRUE(readableBy(first, kPlanted + QStringList{QStringLiteral("DeviceInfo.plist")}).isEmpty());
    EXPECT_EQ(readableBy(second, kPlanted), kPlanted);
}

// Two users hold one account. Her sign-out from it, and this computer taken
// off the account for her profile, take her off its readers: she reads none
// of its details after either, while the other holder keeps reading them
// all, also after a restart; her next sign-in gives them back.
TEST_F(HostileUser, AUserSignedOutOrTakenOffAnAccountNoLongerReadsItsDetails)
{
    bothHoldTheAccount(kPlanted);
    if (HasFatalFailure())
        return;
    const auto traced = [&](const QString &line, int times) {
        return waitFor([&] { return trace("DaemonTrace.log").count(line) >= times; }, 60000);
    };
    const QString takenOff = QStringLiteral("Took account %1 off user %2").arg(kSecondAccount).arg(second.uid);

    runAsSecondUser({pingOf(second), frame(QStringLiteral("Logout"), {{QStringLiteral("kavoraUserName"), kSecondAccount},
                                                                      {QStringLiteral("profileName"), second.name}})},
                    2);
    EXPECT_TRUE(traced(takenOff, 1)) << trace("DaemonTrace.log").right(3000).toStdString();
    EXPECT_TRUE(readableBy(second, kPlanted).isEmpty()) << "her sign-out left her a reader";
    EXPECT_EQ(readableBy(first, kPlanted), kPlanted);

    runAsSecondUser({pingOf(second)}, 1);
    ASSERT_TRUE(traced(recorded(second), 2)) << "her next sign-in was not checked again";
    EXPECT_EQ(readableBy(second, kPlanted), kPlanted);

    runAsSecondUser({pingOf(second), frame(QStringLiteral("MachineDelete"), {{QStringLiteral("kavoraUserName"), kSecondAccount}})},
                    2);
    EXPECT_TRUE(traced(takenOff, 2)) << trace("DaemonTrace.log").right(3000).toStdString();
    // The computer's removal takes the account's lock record with it.
    const QStringList kept = {QStringLiteral("UserDetails.plist"), QStringLiteral("UserInfo.plist")};
    EXPECT_TRUE(readableBy(second, kept).isEmpty()) << "the computer's removal left her a reader";
    EXPECT_EQ(readableBy(first, kept), kept);

    stopDaemon();
    startDaemon();
    runAs(first, {pingOf(first)}, 1);
    EXPECT_TRUE(readableBy(second, kept).isEmpty());
    EXPECT_EQ(readableBy(first, kept), kept);
}

// An account that the service knows by the name of one of the daemon's own
// folders ("Settings", where root keeps the database key) binds nobody:
// her ping is answered with the reason and closed before the service is
// asked, nothing is recorded, and root's folder names no reader and gets
// none of the account's records.
TEST_F(HostileUser, AnAccountNamedAsOneOfTheDaemonsFoldersGivesHerNothingOfRoots)
{
    const QString name = QStringLiteral("Settings");
    serviceAlsoKnows(name);
    signInFirst();
    leaveLoginFiles(secondHome(), second, name, QStringLiteral("pw2"));
    startDaemon();
    // As the daemon keeps its folders: others pass, only root lists.
    const QString folder = stateFolder() + QLatin1Char('/') + name;
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0711), 0);

    const Session session = runAsSecondUser(
        {frame(QStringLiteral("PingMessage"), {{QStringLiteral("kavoraUserName"), name}, {QStringLiteral("profileName"), second.name}}),
         frame(QStringLiteral("SaveRootDeviceInfo"),
               {{QStringLiteral("DeviceInfo"), QVariantMap{{name, QVariantMap{{QStringLiteral("device_id"), QStringLiteral("d")}}}}}})},
        3);
    EXPECT_TRUE(session.closedByDaemon());
    const QList<QVariantMap> answers = session.answersOf(QStringLiteral("PingMessage"));
    ASSERT_EQ(answers.size(), 1) << trace("DaemonTrace.log").right(2000).toStdString();
    EXPECT_EQ(answers[0].value(QStringLiteral("Status")), QStringLiteral("Failed"));
    EXPECT_TRUE(answers[0].value(QStringLiteral("Reason")).toString().contains(QLatin1String("daemon's own \"Settings\"")));
    const QString traced = trace("DaemonTrace.log");
    EXPECT_TRUE(traced.contains(QLatin1String("its ping names no account the daemon can keep"))) << traced.right(2000).toStdString();
    EXPECT_FALSE(traced.contains(QStringLiteral("Checking the sign-in of account %1").arg(name))) << "the service was asked";
    EXPECT_FALSE(traced.contains(QStringLiteral("Recorded account %1").arg(name)));
    const QStringList listable = {folder, QStringLiteral("-maxdepth"), QStringLiteral("0")};
    EXPECT_TRUE(readableAs(second, listable).isEmpty()) << "root's folder is hers to list";
    for (const char *record : {"DeviceInfo.plist", "UserDetails.plist", "UserInfo.plist"})
        EXPECT_FALSE(QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(record))) << record;

    // Spelt in other letters, as the service would take it, the same.
    runAsSecondUser({frame(QStringLiteral("PingMessage"),
                           {{QStringLiteral("kavoraUserName"), QStringLiteral("settings")}, {QStringLiteral("profileName"), second.name}})},
                    2);
    EXPECT_TRUE(readableAs(second, listable).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(stateFolder() + QStringLiteral("/settings")));
}

// Her last sign-in details, a file of her own home, name an account called
// as root's "Settings" folder: the daemon's start takes no account from
// them (the continuous backup's included), and root's folder gains nothing.
TEST_F(HostileUser, HerLoginDetailsNamingOneOfTheDaemonsFoldersGiveTheStartNoAccount)
{
    const QString name = QStringLiteral("Settings");
    signInFirst();
    leaveLoginFiles(home(), first, name, QStringLiteral("pw2"));
    const QString folder = stateFolder() + QLatin1Char('/') + name;
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0711), 0);
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(QLatin1String("End of awakeFromNib")); }, 60000))
        << trace("DaemonTrace.log").right(2000).toStdString();
    const QString traced = trace("DaemonTrace.log");
    EXPECT_TRUE(traced.contains(QLatin1String("The login details name no account the daemon can keep: the account name "
                                              "\"Settings\" is also the name of the daemon's own \"Settings\"")))
        << traced.right(2000).toStdString();
    EXPECT_FALSE(traced.contains(QStringLiteral("userName:%1").arg(name))) << traced.right(2000).toStdString();
    // Root's own key is the one thing that may lie there.
    QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    entries.removeAll(QStringLiteral("DatabaseKey.plist"));
    EXPECT_EQ(entries, QStringList());
    EXPECT_TRUE(readableAs(first, {folder, QStringLiteral("-maxdepth"), QStringLiteral("0")}).isEmpty())
        << "root's folder is hers to list";
}

// Her monitor's connection, bound to the account, stays open across her
// sign-out in the application: from then on it acts for the account no
// more (her device record is not written through it) until its next ping,
// which the service checks again.
TEST_F(HostileUser, HerOpenConnectionActsForAnAccountNoMoreAfterHerSignOut)
{
    signInFirst();
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    startDaemon();
    runAsSecondUser({secondUsersPing()}, 1);
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(recorded(second)); })) << trace("DaemonTrace.log").toStdString();

    ChannelClient monitor;
    ASSERT_TRUE(connectAs(monitor, second));
    const QVariantMap ping = {{QStringLiteral("kavoraUserName"), kSecondAccount}, {QStringLiteral("profileName"), second.name}};
    monitor.send(QStringLiteral("PingFromMonitor"), ping);
    ASSERT_FALSE(monitor.receive(10000).isEmpty()) << "her monitor is bound";

    runAsSecondUser({secondUsersPing(), frame(QStringLiteral("Logout"), ping)}, 2);
    ASSERT_TRUE(waitFor([&] {
        return trace("DaemonTrace.log").contains(QStringLiteral("Took account %1 off user %2").arg(kSecondAccount).arg(second.uid));
    })) << trace("DaemonTrace.log").right(3000).toStdString();
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QStringLiteral("of user %1 from account %2: she no longer holds it").arg(second.uid).arg(kSecondAccount)));
    // The start may have asked the service about her file's account too.
    const qsizetype recordedBefore = trace("DaemonTrace.log").count(recorded(second));

    const QString deviceFile = accountFolder() + QStringLiteral("/DeviceInfo.plist");
    const QVariantMap device = {{QStringLiteral("DeviceInfo"),
                                 QVariantMap{{kSecondAccount, QVariantMap{{QStringLiteral("device_id"), QStringLiteral("after-sign-out")},
                                                                          {QStringLiteral("server_root"), QStringLiteral("/her")}}}}}};
    monitor.send(QStringLiteral("SaveRootDeviceInfo"), device);
    EXPECT_TRUE(waitFor([&] {
        const QString traced = trace("DaemonTrace.log");
        return traced.contains(QLatin1String("Refused message SaveRootDeviceInfo"))
               || traced.contains(QStringLiteral("refused the entry %1").arg(kSecondAccount));
    })) << trace("DaemonTrace.log").right(3000).toStdString();
    EXPECT_FALSE(QFileInfo::exists(deviceFile)) << "her connection still acted for the account";

    // Its next ping binds it again, once the service accepted her again.
    monitor.send(QStringLiteral("PingFromMonitor"), ping);
    monitor.send(QStringLiteral("SaveRootDeviceInfo"), device);
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(deviceFile); })) << trace("DaemonTrace.log").right(3000).toStdString();
    EXPECT_EQ(trace("DaemonTrace.log").count(recorded(second)), recordedBefore + 1) << "bound again without the service's word";
}

// Her "MachineDelete" while her home cannot be reached (the user database
// names none for her): nothing of her files is done, and she is taken off
// the account's readers all the same, while the other holder keeps them.
TEST_F(HostileUser, TheComputersRemovalTakesHerOffTheAccountWhenHerHomeCannotBeReached)
{
    bothHoldTheAccount(kPlanted);
    if (HasFatalFailure())
        return;

    // Her entry keeps her ids and names no home.
    root.writeFile(QStringLiteral("etc/passwd"),
                   first.passwdLine()
                       + QStringLiteral("%1:x:%2:%3:%1::/bin/sh\n").arg(second.name).arg(second.uid).arg(second.gid).toUtf8());
    runAsSecondUser({pingOf(second), frame(QStringLiteral("MachineDelete"), {{QStringLiteral("kavoraUserName"), kSecondAccount}})}, 2);
    EXPECT_TRUE(waitFor([&] {
        return trace("DaemonTrace.log").contains(QStringLiteral("Took account %1 off user %2").arg(kSecondAccount).arg(second.uid));
    })) << trace("DaemonTrace.log").right(3000).toStdString();
    // The computer's removal takes the account's lock record with it.
    const QStringList kept = {QStringLiteral("UserDetails.plist"), QStringLiteral("UserInfo.plist")};
    EXPECT_TRUE(readableBy(second, kept).isEmpty()) << "the removal left her a reader";
    EXPECT_EQ(readableBy(first, kept), kept);
}
