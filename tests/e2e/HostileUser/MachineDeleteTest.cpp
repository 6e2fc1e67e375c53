// The application's computer deletion ("MachineDelete") from a second user
// of the machine who signed in to the same account as the first: it cleans
// her own profile only, and a link she planted where the clean-up removes a
// file takes nothing of root's with it.
#include "TwoUserDaemonFixture.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Plays one computer deletion against a running daemon while two users hold login files for the
// same account. The homes and the link are laid out first, then the daemon starts, and the second
// user's program sends a ping followed by the deletion. The test then compares what is left in her
// home, in root's folder and in the first user's home.
class HostileUser : public TwoUserDaemonFixture
{
protected:
    // The folder "acc" is spelled out, so these paths fit only while kAccount has that value.
    static QString accountFile(const QString &home, const char *name)
    {
        return home + QStringLiteral("/.local/share/kavora/acc/") + QLatin1String(name);
    }
};

TEST_F(HostileUser, ASecondUsersComputerDeletionCleansOnlyHerProfileOfTheSharedAccount)
{
    signInFirst();
    leaveLoginFiles(secondHome(), second, kAccount, QStringLiteral("pw1"));
    const QString rootsFile = root.filePath(QStringLiteral("srv/private/set.plist"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(rootsFile).path()));
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(rootsFile).path()).constData(), 0700), 0);
    ASSERT_TRUE(PropertyList::writeFile(rootsFile, QStringList{QStringLiteral("root's")}));
    const QString hersSet = accountFile(secondHome(), "Backupset.plist");
    // symlink() fails with EEXIST on a taken name, so any file there has to go first.
    QFile::remove(hersSet);
    ASSERT_EQ(::symlink(QFile::encodeName(rootsFile).constData(), QFile::encodeName(hersSet).constData()), 0);
    // lchown changes the owner of the link itself; chown would follow it and hand her root's file.
    ASSERT_EQ(::lchown(QFile::encodeName(hersSet).constData(), second.uid, second.gid), 0);
    startDaemon();

    const QVariantMap hers{{QStringLiteral("kavoraUserName"), kAccount}, {QStringLiteral("profileName"), second.name}};
    const Session session = runAsSecondUser({frame(QStringLiteral("PingMessage"), hers),
                                             frame(QStringLiteral("MachineDelete"), {{QStringLiteral("kavoraUserName"), kAccount}})},
                                            4);
    EXPECT_FALSE(session.closedByDaemon()) << "exit " << session.exitCode;
    ASSERT_TRUE(waitFor([&] { return !QFile::exists(accountFile(secondHome(), "LoginDetails.plist")); }, 30000))
        << trace("DaemonTrace.log").right(3000).toStdString();
    // The deletion's frame carries no profile, so the daemon has to take this name from elsewhere.
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QStringLiteral("MachineDelete Received for account acc profile %1").arg(second.name)));
    EXPECT_FALSE(QFile::exists(secondHome() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist")));
    // isSymLink looks at the link, while QFile::exists would follow it and report on root's file.
    EXPECT_FALSE(QFileInfo(hersSet).isSymLink()) << "the planted link itself is what went";
    EXPECT_EQ(PropertyList::readFile(rootsFile).toStringList(), QStringList{QStringLiteral("root's")});
    const QVariantList records = PropertyList::readFile(secondHome() + QStringLiteral("/.local/share/kavora/RemoteManageInfo.plist")).toList();
    // Fatal on a mismatch, because first() below must not be called on an empty list.
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().toMap().value(QStringLiteral("pname")).toString(), second.name);
    EXPECT_EQ(QFileInfo(secondHome() + QStringLiteral("/.local/share/kavora/RemoteManageInfo.plist")).ownerId(), second.uid);

    // The first user's sign-in of the same account is hers still.
    for (const QString &kept : {accountFile(home(), "LoginDetails.plist"), accountFile(home(), "Backupset.plist"),
                                home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist")})
        EXPECT_TRUE(QFile::exists(kept)) << qPrintable(kept);
    // A record here would mean the deletion went by account and reached every profile signed in to
    // it.
    EXPECT_FALSE(QFile::exists(home() + QStringLiteral("/.local/share/kavora/RemoteManageInfo.plist")));
}

} // namespace
