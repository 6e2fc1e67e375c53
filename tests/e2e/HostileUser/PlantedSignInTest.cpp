// The schedule watcher reads which account the console user signed in to
// from a file in her home. Alice writes a name there that climbs out of the
// daemon's account folders: root makes no marker outside them and tells her
// nothing; once the file names her real account, she is told. A name that
// is one of root's own folders beside the accounts' is no account either,
// nor is another user's account, which the daemon never saw her sign in to.
#include "tests/e2e/Support/NoticeBus.h"
#include "Platform/PropertyList.h"
#include "tests/e2e/Support/RealUsersDaemonFixture.h"

#include <QDir>
#include <QFile>

namespace {

class HostileUser : public RealUsersDaemonFixture
{
protected:
    void SetUp() override
    {
        RealUsersDaemonFixture::SetUp();
        // Her application's first ping recorded her sign-in to her account.
        if (!HasFatalFailure() && !IsSkipped())
            recordChannelAccount(alice.uid);
    }

    void writeSignIn(const QString &account)
    {
        const QString path = home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist");
        QVariantMap login = PropertyList::readFile(path).toMap();
        login.insert(QStringLiteral("Username"), account);
        ASSERT_TRUE(PropertyList::writeFile(path, login));
        handOverToAlice(home());
    }

    // Her desktop's notices, a watcher that ticks every second, and her
    // sign-in to her own account; then her file names the account given.
    void signInNaming(const QString &account)
    {
        QString error;
        ASSERT_TRUE(bus.start(root.filePath(QStringLiteral("run/user/%1/bus").arg(alice.uid)), alice.uid, alice.gid, &error))
            << qPrintable(error);
        writeDaemonPreferences({{QStringLiteral("SchedulerTickSeconds"), 1}});
        signIn();
        ASSERT_NO_FATAL_FAILURE(writeSignIn(account));
    }

    void waitForScheduleTrace(const char *line)
    {
        ASSERT_TRUE(waitFor([&] { return trace("ScheduleTrace.log").contains(QLatin1String(line)); }))
            << trace("ScheduleTrace.log").toStdString();
    }

    // Her file names her real account afterwards: the watcher runs, and
    // tells her of that account alone, whose folder gets the marker.
    void expectToldOfHerAccountAlone()
    {
        ASSERT_NO_FATAL_FAILURE(writeSignIn(kAccount));
        ASSERT_TRUE(waitFor([&] { return !bus.notices().isEmpty(); })) << trace("ScheduleTrace.log").toStdString();
        EXPECT_EQ(bus.notices().size(), 1);
        EXPECT_TRUE(bus.notices().first().body.contains(QLatin1String("User: 'acc'")));
        EXPECT_TRUE(QFile::exists(root.filePath(QStringLiteral("var/lib/kavora/acc/NoScheduledJobs.txt"))));
    }

    NoticeBus bus;
};

TEST_F(HostileUser, ASignInNameOutsideTheAccountFoldersLeadsRootNowhere)
{
    ASSERT_NO_FATAL_FAILURE(signInNaming(QStringLiteral("../../log")));
    startDaemon();
    ASSERT_NO_FATAL_FAILURE(waitForScheduleTrace("The sign-in file of alice names no account folder"));
    ASSERT_NO_FATAL_FAILURE(expectToldOfHerAccountAlone());
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("var/log/NoScheduledJobs.txt"))));
    EXPECT_FALSE(trace("ScheduleTrace.log").contains(QLatin1String("../../log")));
}

// Her sign-in file names root's "LDB" folder, which is a root-owned folder
// in the state folder as an account's is: root puts no marker in it and
// tells her nothing about an account of that name. Before, root wrote
// "NoScheduledJobs.txt" into its own LDB folder and sent her a notice for
// account "LDB".
TEST_F(HostileUser, ASignInNamingOneOfRootsFoldersGivesNoAccountThere)
{
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("var/lib/kavora/LDB"))));
    ASSERT_NO_FATAL_FAILURE(signInNaming(QStringLiteral("LDB")));
    startDaemon();
    ASSERT_NO_FATAL_FAILURE(waitForScheduleTrace("The sign-in file of alice names no account folder"));
    EXPECT_TRUE(trace("DaemonTrace.log")
                    .contains(QLatin1String("Refused a path of the state folder: the account name \"LDB\" is also the name of "
                                            "the daemon's own \"LDB\"")))
        << trace("DaemonTrace.log").toStdString();
    ASSERT_NO_FATAL_FAILURE(expectToldOfHerAccountAlone());
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("var/lib/kavora/LDB/NoScheduledJobs.txt"))));
}

// Bob signed in to his account on this machine; alice never did. Her
// sign-in file names his account, whose folder root keeps: root puts no
// marker in his folder and tells her nothing of whether he schedules
// backups. Before, root wrote "NoScheduledJobs.txt" into bob's folder and
// sent her a notice for his account.
TEST_F(HostileUser, ASignInNamingAnotherUsersAccountGivesNoNoticeOfIt)
{
    recordChannelAccount(bob.uid, QStringLiteral("bobacc"));
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("var/lib/kavora/bobacc"))));
    ASSERT_NO_FATAL_FAILURE(signInNaming(QStringLiteral("bobacc")));
    startDaemon();
    ASSERT_NO_FATAL_FAILURE(
        waitForScheduleTrace("The sign-in file of alice names account bobacc, which this user has not signed in to here"));
    ASSERT_NO_FATAL_FAILURE(expectToldOfHerAccountAlone());
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("var/lib/kavora/bobacc/NoScheduledJobs.txt"))));
    EXPECT_FALSE(trace("ScheduleTrace.log").contains(QLatin1String("No scheduled backup job for bobacc")));
}

} // namespace
