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
