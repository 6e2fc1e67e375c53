// A second user of the machine cleaning up after an account. Her computer
// deletion ("MachineDelete"), signed in to the same account as the first
// user, cleans her own profile only, and a link she planted where the
// clean-up removes a file takes nothing of root's with it. Her backup-status
// reset ("ResetBackupStatus") marks her own files unsent, never the first
// user's, and what the daemon answers her profile reaches her program only.
// The daemon's check of which set items she cannot read is made with her
// rights, a link she planted included.
#include "KavoraDaemon/FileDatabase/KVDatabaseKey.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "tests/e2e/Support/TwoUserDaemonFixture.h"

#include <QDirIterator>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class HostileUser : public TwoUserDaemonFixture
{
protected:
    static QString accountFile(const QString &home, const char *name)
    {
        return home + QStringLiteral("/.local/share/kavora/acc/") + QLatin1String(name);
    }
    // The first account's file rows, and those of them marked to be sent.
    std::pair<int, int> fileRows() const
    {
        QDirIterator found(root.filePath(QStringLiteral("var/lib/kavora")), {QStringLiteral("acc.tr")}, QDir::Files,
                           QDirIterator::Subdirectories);
        SqlDatabase db;
        if (!found.hasNext() || !db.open(found.next(), nullptr, KVDatabaseKey::databaseKey()))
            return {-1, -1};
        const auto rows = db.query(QStringLiteral("SELECT COUNT(*), SUM(BACKUP_STATUS = 1) FROM trfile"));
        return rows.isEmpty() ? std::pair{-1, -1} : std::pair{rows.first().value(0).toInt(), rows.first().value(1).toInt()};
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
    QFile::remove(hersSet);
    ASSERT_EQ(::symlink(QFile::encodeName(rootsFile).constData(), QFile::encodeName(hersSet).constData()), 0);
    ASSERT_EQ(::lchown(QFile::encodeName(hersSet).constData(), second.uid, second.gid), 0);
    // The backup tab's layout record is rewritten, not removed: a link
    // planted there leads the rewrite nowhere, and the first user's record
    // of the same account stays as it is.
    const QVariantMap rootsLayout{{QStringLiteral("IsExpanded"), QStringLiteral("root's")}};
    const QString rootsLayoutFile = root.filePath(QStringLiteral("srv/private/layout.plist"));
    ASSERT_TRUE(PropertyList::writeFile(rootsLayoutFile, rootsLayout));
    const QString hersLayout = accountFile(secondHome(), "ExpendCollapse.plist");
    ASSERT_EQ(::symlink(QFile::encodeName(rootsLayoutFile).constData(), QFile::encodeName(hersLayout).constData()), 0);
    ASSERT_EQ(::lchown(QFile::encodeName(hersLayout).constData(), second.uid, second.gid), 0);
    const QVariantMap firstsLayout{{QStringLiteral("IsMappedDriveSelectedForBackup"), QStringLiteral("YES")},
                                   {QStringLiteral("IsExpanded"), QStringLiteral("NO")}};
    ASSERT_TRUE(PropertyList::writeFile(accountFile(home(), "ExpendCollapse.plist"), firstsLayout));
    startDaemon();

    const QVariantMap hers{{QStringLiteral("kavoraUserName"), kAccount}, {QStringLiteral("profileName"), second.name}};
    const Session session = runAsSecondUser({frame(QStringLiteral("PingMessage"), hers),
                                             frame(QStringLiteral("MachineDelete"), {{QStringLiteral("kavoraUserName"), kAccount}})},
                                            4);
    EXPECT_FALSE(session.closedByDaemon()) << "exit " << session.exitCode;
    ASSERT_TRUE(waitFor(
        [&] {
            return !QFile::exists(accountFile(secondHome(), "LoginDetails.plist")) && !QFileInfo(hersSet).isSymLink()
                   && !QFileInfo(hersLayout).isSymLink() && QFile::exists(hersLayout);
        },
        30000))
        << trace("DaemonTrace.log").right(3000).toStdString();
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QStringLiteral("MachineDelete Received for account acc profile %1").arg(second.name)));
    EXPECT_FALSE(QFile::exists(secondHome() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist")));
    EXPECT_EQ(PropertyList::readFile(rootsFile).toStringList(), QStringList{QStringLiteral("root's")});
    EXPECT_EQ(PropertyList::readFile(rootsLayoutFile).toMap(), rootsLayout);
    EXPECT_EQ(PropertyList::readFile(hersLayout).toMap(), (QVariantMap{{QStringLiteral("IsMappedDriveSelectedForBackup"), QStringLiteral("NO")},
                                                                      {QStringLiteral("IsExpanded"), QStringLiteral("YES")}}));
    EXPECT_EQ(QFileInfo(hersLayout).ownerId(), second.uid);
    EXPECT_EQ(PropertyList::readFile(accountFile(home(), "ExpendCollapse.plist")).toMap(), firstsLayout);
    const QVariantList records = PropertyList::readFile(secondHome() + QStringLiteral("/.local/share/kavora/RemoteManageInfo.plist")).toList();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().toMap().value(QStringLiteral("pname")).toString(), second.name);
    EXPECT_EQ(QFileInfo(secondHome() + QStringLiteral("/.local/share/kavora/RemoteManageInfo.plist")).ownerId(), second.uid);

    // The first user's sign-in of the same account is hers still.
    for (const QString &kept : {accountFile(home(), "LoginDetails.plist"), accountFile(home(), "Backupset.plist"),
                                home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist")})
        EXPECT_TRUE(QFile::exists(kept)) << qPrintable(kept);
    EXPECT_FALSE(QFile::exists(home() + QStringLiteral("/.local/share/kavora/RemoteManageInfo.plist")));
}

// An answer the daemon sends to one profile of the shared account goes to
// that profile's program, never to the console user's signed in to the same
// account.
TEST_F(HostileUser, AnAnswerForTheSecondUsersProfileOfTheSharedAccountReachesOnlyHerProgram)
{
    signInFirst();
    leaveLoginFiles(secondHome(), second, kAccount, QStringLiteral("pw1"));
    startDaemon();

    const QVariantMap hers{{QStringLiteral("kavoraUserName"), kAccount}, {QStringLiteral("profileName"), second.name}};
    const Session session = runAsSecondUser({frame(QStringLiteral("PingMessage"), hers), frame(QStringLiteral("FullDiskAccess"), hers)}, 5);
    EXPECT_FALSE(session.closedByDaemon()) << "exit " << session.exitCode;
    EXPECT_EQ(session.answersOf(QStringLiteral("FullDiskAccessCheck")).size(), 1);
    EXPECT_FALSE(received(client, QStringLiteral("FullDiskAccessCheck"))) << "the console user's program heard her answer";
}

// She names the first user's private folder, a link to it in her own home
// and a folder of her own: the daemon, checking with her rights, answers
// that the first two are closed to her and her own folder is not; a
// relative path is no item of a set and is left out.
TEST_F(HostileUser, TheSetReadabilityCheckIsMadeWithTheSecondUsersRights)
{
    signInFirst();
    leaveLoginFiles(secondHome(), second, kAccount, QStringLiteral("pw1"));
    const QString closed = home() + QStringLiteral("/Private");
    ASSERT_TRUE(QDir().mkpath(closed));
    giveTo(closed, first);
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0700), 0);
    const QString own = secondHome() + QStringLiteral("/Data");
    const QString link = secondHome() + QStringLiteral("/Data/private link");
    ASSERT_TRUE(QFile::link(closed, link));
    ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), second.uid, second.gid), 0);
    startDaemon();

    const QVariantMap hers{{QStringLiteral("kavoraUserName"), kAccount},
                           {QStringLiteral("profileName"), second.name},
                           {QStringLiteral("paths"), QStringList{own, link, closed, QStringLiteral("Private")}}};
    const Session session = runAsSecondUser({frame(QStringLiteral("PingMessage"), hers), frame(QStringLiteral("FullDiskAccess"), hers)}, 5);
    EXPECT_FALSE(session.closedByDaemon()) << "exit " << session.exitCode;
    const QList<QVariantMap> answers = session.answersOf(QStringLiteral("FullDiskAccessCheck"));
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.first().value(QStringLiteral("IsDaemonFullDiskAccess")).toString(), QStringLiteral("NO"));
    EXPECT_EQ(answers.first().value(QStringLiteral("UnreadableItems")).toStringList(), (QStringList{link, closed}));
}

TEST_F(HostileUser, ASecondUsersBackupStatusResetLeavesTheFirstUsersFilesSentAndRootsResetsThem)
{
    for (int i = 0; i < 3; ++i)
        addFile(QStringLiteral("docs/note%1.txt").arg(i), QByteArray(100, char('a' + i)), 0, 0644, first.uid);
    giveTo(data(), first);
    signInFirst();
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    startDaemon();
    ASSERT_EQ(backUp(), 0);
    const std::pair<int, int> sent = fileRows();
    ASSERT_EQ(sent.first, 3);
    ASSERT_EQ(sent.second, 0);

    const Session session = runAsSecondUser({secondUsersPing(),
                                             frame(QStringLiteral("ResetBackupStatus"), {}),
                                             frame(QStringLiteral("ResetBackupStatus"),
                                                   {{QStringLiteral("UserName"), kAccount}, {QStringLiteral("Profile"), kProfile}})},
                                            3);
    EXPECT_FALSE(session.closedByDaemon()) << "exit " << session.exitCode;
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(QStringLiteral("ResetBackupStatus for account macc profile %1").arg(second.name)); }, 30000))
        << trace("DaemonTrace.log").right(3000).toStdString();
    EXPECT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(QStringLiteral("Refused message ResetBackupStatus from port")); }, 30000));
    EXPECT_FALSE(trace("DaemonTrace.log").contains(QStringLiteral("ResetBackupStatus for account acc")));
    EXPECT_EQ(fileRows(), sent) << "the first user's files stay sent";

    client.send(QStringLiteral("ResetBackupStatus"), {{QStringLiteral("UserName"), kAccount}, {QStringLiteral("Profile"), kProfile}});
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(QStringLiteral("ResetBackupStatus for account acc profile alice: done")); }, 30000))
        << trace("DaemonTrace.log").right(3000).toStdString();
    EXPECT_EQ(fileRows(), (std::pair{3, 3})) << "root's reset marks every file of the set to be sent";
}

} // namespace

// The rebuild of an account's archive cleanup table, asked for by a second
// desktop user: for the first user's account or in the first user's
// profile it is refused; for her own account it runs in her own profile.
TEST_F(HostileUser, ASecondUsersArchiveCleanupRebuildIsHerOwnAccountsInHerOwnProfile)
{
    signInFirst();
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    startDaemon();
    const auto rebuild = [](const QString &account, const QString &profile) {
        return frame(QStringLiteral("RecreateArchiveCleanupDB"), {{QStringLiteral("ProfileName"), profile},
                                                                  {QStringLiteral("UserName"), account},
                                                                  {QStringLiteral("isDedup"), false},
                                                                  {QStringLiteral("MPCName"), QStringLiteral("pc")}});
    };
    const Session session = runAsSecondUser(
        {secondUsersPing(), rebuild(kAccount, second.name), rebuild(kSecondAccount, kProfile), rebuild(kSecondAccount, second.name)}, 4);
    EXPECT_FALSE(session.closedByDaemon()) << "exit " << session.exitCode;
    EXPECT_TRUE(waitFor([&] {
        const QString lines = trace("DaemonTrace.log");
        return lines.contains(QStringLiteral("RecreateArchiveCleanupDB from port")) && lines.contains(QStringLiteral("it names UserName \"%1\"").arg(kAccount))
               && lines.contains(QStringLiteral("it names ProfileName \"%1\"").arg(kProfile));
    }, 30000)) << trace("DaemonTrace.log").right(3000).toStdString();
    ASSERT_TRUE(waitFor([&] {
        return trace("DaemonTrace.log").contains(
            QStringLiteral("initialising Archive cleanup DB Recreation for user %1 for profile %2").arg(kSecondAccount, second.name));
    }, 30000)) << trace("DaemonTrace.log").right(3000).toStdString();
    EXPECT_FALSE(trace("DaemonTrace.log").contains(QStringLiteral("Archive cleanup DB Recreation for user %1 for profile %2").arg(kAccount, kProfile)));
    EXPECT_FALSE(trace("DaemonTrace.log").contains(QStringLiteral("Archive cleanup DB Recreation for user %1 for profile %2").arg(kSecondAccount, kProfile)));
}
