// An account's details in root's state folder (its user details, device,
// lock and notice records) are read by the Linux users who signed in to
// the account alone: a second user who knows the account's name reads
// none of them, neither those an earlier version left open to all nor one
// the daemon writes after the sign-in.
#include "Platform/PropertyList.h"
#include "tests/e2e/Support/Polling.h"
#include "tests/e2e/Support/TwoUserDaemonFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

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
    ASSERT_TRUE(QDir().mkpath(accountFolder()));
    for (const QString &name : kPlanted)
        ASSERT_TRUE(PropertyList::writeFile(accountFolder() + QLatin1Char('/') + name,
                                            QVariantMap{{QStringLiteral("Username"), kSecondAccount}}));
    signInFirst();
    leaveLoginFiles(home(), first, kSecondAccount, QStringLiteral("pw2"));
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    startDaemon();
    const auto pingOf = [&](const LinuxUser &user) {
        return frame(QStringLiteral("PingMessage"), {{QStringLiteral("kavoraUserName"), kSecondAccount},
                                                     {QStringLiteral("profileName"), user.name}});
    };
    const auto traced = [&](const QString &line, int times) {
        return waitFor([&] { return trace("DaemonTrace.log").count(line) >= times; }, 60000);
    };
    const auto recorded = [&](const LinuxUser &user) {
        return QStringLiteral("Recorded account %1 for user %2").arg(kSecondAccount).arg(user.uid);
    };
    const QString takenOff = QStringLiteral("Took account %1 off user %2").arg(kSecondAccount).arg(second.uid);
    runAs(first, {pingOf(first)}, 1);
    runAsSecondUser({pingOf(second)}, 1);
    ASSERT_TRUE(traced(recorded(first), 1) && traced(recorded(second), 1)) << trace("DaemonTrace.log").toStdString();
    ASSERT_EQ(readableBy(first, kPlanted), kPlanted);
    ASSERT_EQ(readableBy(second, kPlanted), kPlanted) << "both hold the account";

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
