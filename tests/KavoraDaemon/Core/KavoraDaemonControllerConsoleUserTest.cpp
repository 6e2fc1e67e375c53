/*
 * Checks how the controller follows the user at the console, and what a change of user does to the
 * daemon. The session layer is replaced by an environment variable, and changes arrive through
 * MyNotificationProc or through the watcher. Logout and login are kept as flags in a property list
 * with an entry per profile, which profileSwitchHandler reads and updates before it ends the
 * daemon or lets it run. Account, session path and running state have to be set before that
 * handler is called, since they shape the outcome.
 */
#include "Platform/ConsoleSession.h"
#include "tests/KavoraDaemon/Core/CoreTestSupport.h"
#include "KavoraDaemon/Core/KavoraDaemonController.h"

#include <gtest/gtest.h>

namespace {

// A controller in a temporary root with login users alice and bob, alice at
// the console; the process never really ends: terminations are recorded.
class ConsoleUser : public ::testing::Test
{
protected:
    ConsoleUser() : console("KAVORA_CONSOLE_USER", "alice")
    {
        // alice and bob are known login users; a name outside this table, such as "mallory" below,
        // is not accepted as a console user.
        writeUsers(root, {QStringLiteral("alice:1000:/home/alice"), QStringLiteral("bob:1001:/home/bob")});
        // Replaces the real end of the process, so a test can go on after a termination and read
        // both the status and the files left behind.
        controller.setTerminationHandler([this](int status) { terminations.append(status); });
        controller.loadAppFilePath();
        QDir().mkpath(controller.applicationFilePathRoot());
        makeLogFolder();
    }

    QString homePathFile() const { return controller.applicationFilePathRoot() + QStringLiteral("/userhomePath.txt"); }
    // Gives an empty map when the profile has no entry, and a flag read from that is false. A
    // false flag alone therefore does not prove that an entry exists.
    QVariantMap entryOf(const QString &profile) const
    {
        for (const QVariant &entry : PropertyList::readFile(controller.applicationFilePathLogoutState()).toList()) {
            if (entry.toMap().value(QStringLiteral("UserName")).toString() == profile)
                return entry.toMap();
        }
        return {};
    }
    // Replaces the whole list with a single entry. It holds no account or session, so if those
    // keys appear later, the code under test has written them.
    void setStates(const QString &profile, bool loggedOut, bool loggedIn, bool backup = false)
    {
        writePlist(controller.applicationFilePathLogoutState(),
                   QVariantList{QVariantMap{{QStringLiteral("UserName"), profile},
                                            {QStringLiteral("LogoutState"), loggedOut},
                                            {QStringLiteral("LoginState"), loggedIn},
                                            {QStringLiteral("BackupProgressState"), backup}}});
    }

    TempRoot root;
    ScopedEnvironment console;
    KavoraDaemonController controller;
    QList<int> terminations;
};

} // namespace

TEST_F(ConsoleUser, ConsoleUserNameSkipsPlaceholdersAndUnknownUsers)
{
    EXPECT_EQ(controller.getConsoleUserName(), QStringLiteral("alice"));
    for (const char *name : {"loginwindow", "root", "nobody", "daemon", "mallory"}) {
        ScopedEnvironment other("KAVORA_CONSOLE_USER", name);
        // A placeholder, a system name or an unknown user is not returned as it stands; the answer
        // falls back to the last console user the session layer remembers.
        EXPECT_EQ(controller.getConsoleUserName(), ConsoleSession::lastConsoleUserName()) << name;
    }
    ScopedEnvironment greeter("KAVORA_CONSOLE_USER", ConsoleSession::kLoginWindow.toUtf8());
    // At the login window the two questions differ: there is no console user, yet
    // profileNameForConsole still returns the placeholder and not an empty string.
    EXPECT_TRUE(controller.isConsoleUserNameNIL());
    EXPECT_EQ(controller.profileNameForConsole(), ConsoleSession::kLoginWindow);
}

TEST_F(ConsoleUser, ReturningToTheSameUserThroughTheLoginWindowChangesNothing)
{
    controller.setPresentConsoleUserName(QStringLiteral("alice"));
    // Removed so that its absence at the end proves that none of the three notifications wrote it.
    QFile::remove(homePathFile());
    // Neither the login window nor an empty name replaces the present user, so when alice comes
    // back she is compared with herself and no change is seen.
    controller.MyNotificationProc(ConsoleSession::kLoginWindow);
    controller.MyNotificationProc(QString());
    controller.MyNotificationProc(QStringLiteral("alice"));
    EXPECT_EQ(controller.presentConsoleUser(), QStringLiteral("alice"));
    EXPECT_FALSE(QFileInfo::exists(homePathFile()));
}

TEST_F(ConsoleUser, ANewConsoleUserBecomesAProfile)
{
    controller.setPresentConsoleUserName(QStringLiteral("alice"));
    ScopedEnvironment other("KAVORA_CONSOLE_USER", "bob");
    controller.MyNotificationProc(QStringLiteral("bob"));
    EXPECT_EQ(controller.currentUserName(), QStringLiteral("bob"));
    // The map goes from home folder to profile name, so a lookup needs the full path below the
    // temporary root.
    EXPECT_EQ(controller.homeDirProfile().value(root.filePath(QStringLiteral("home/bob"))), QStringLiteral("bob"));
    EXPECT_EQ(QString::fromUtf8(readAll(homePathFile())), root.filePath(QStringLiteral("home/bob")));
    // Masks out the owner's rights and checks just that group and others cannot write the file.
    EXPECT_EQ(QFileInfo(homePathFile()).permissions() & (QFile::WriteGroup | QFile::WriteOther), QFile::Permissions());
}

TEST_F(ConsoleUser, WatcherReportsConsoleChangesFromTheSessionLayer)
{
    // Creates the watcher and takes the present user from the session layer at once: alice is set
    // below without a notification.
    controller.ConsoleUserDetector();
    ASSERT_NE(controller.consoleUserWatcher(), nullptr);
    EXPECT_EQ(controller.presentConsoleUser(), QStringLiteral("alice"));
    {
        ScopedEnvironment greeter("KAVORA_CONSOLE_USER", ConsoleSession::kLoginWindow.toUtf8());
        // Asks for a check right away instead of waiting for the watcher's own timing. The login
        // window is seen here but leaves alice as the present user.
        controller.consoleUserWatcher()->checkNow();
        EXPECT_EQ(controller.presentConsoleUser(), QStringLiteral("alice"));
    }
    // The block above has ended and restored the variable, so this check goes from alice to bob, a
    // real change of user.
    ScopedEnvironment other("KAVORA_CONSOLE_USER", "bob");
    controller.consoleUserWatcher()->checkNow();
    EXPECT_EQ(controller.presentConsoleUser(), QStringLiteral("bob"));
}

TEST_F(ConsoleUser, LastLoggedInProfileIsTheLastLine)
{
    const QString path = TRLocalizedString(QStringLiteral("LastLoggedInProfileName"));
    EXPECT_EQ(controller.getLastLoggedInProfileName(), QString());
    EXPECT_TRUE(logText("AppInterfaceTraceFilePath").contains(QLatin1String("LastLoggedInProfileName.TXT not found")));
    struct Case
    {
        QByteArray text;
        const char *expected;
    } cases[] = {{"alice\nbob", "bob"}, {"alice\nbob\n", ""}, {"carol", "carol"}};
    // Text that ends in a line break has an empty last line, so "alice\nbob\n" gives an empty name
    // and not "bob". Whatever writes this file must not end it with a line break.
    for (const Case &c : cases) {
        writeText(path, c.text);
        EXPECT_EQ(controller.getLastLoggedInProfileName(), QLatin1String(c.expected)) << c.text.constData();
    }
}

// Each sign-in names its login user once, the latest last, where the
// daemon's start-up without a console user reads it back; system names and
// names that are not plain never enter the list.
TEST_F(ConsoleUser, SignedInLoginUsersAreListedOnceWithTheLatestLast)
{
    const QString path = TRLocalizedString(QStringLiteral("LastLoggedInProfileName"));
    struct Case
    {
        const char *profile;
        QByteArray expected;
    } cases[] = {{"alice", "alice"}, {"bob", "alice\nbob"}, {"bob", "alice\nbob"}, {"root", "alice\nbob"},
                 {"loginwindow", "alice\nbob"}, {"../bob", "alice\nbob"}, {"alice", "bob\nalice"}};
    // The cases build on one another in a single file. The second "bob" changes nothing, while the
    // final "alice" moves her from the front to the end, giving "bob\nalice", without a line break
    // after the last name.
    for (const Case &c : cases) {
        controller.writeCurrentLoggedInProfileName(QLatin1String(c.profile));
        EXPECT_EQ(readAll(path), c.expected) << c.profile;
    }
    EXPECT_EQ(controller.getLastLoggedInProfileName(), QStringLiteral("alice"));
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::WriteGroup | QFile::WriteOther), QFile::Permissions()) << "no one else writes it";
    EXPECT_TRUE(logText("AppInterfaceTraceFilePath").contains(QLatin1String("LastLoggedInProfileName: bob")));
}

TEST_F(ConsoleUser, LogoutThenLoginStateMachine)
{
    controller.setPresentConsoleUserName(QStringLiteral("alice"));
    controller.createUserLogoutStatePlist();
    // The second call must find the entry made by the first; a duplicate would leave two sets of
    // flags for one profile.
    controller.createUserLogoutStatePlist();
    EXPECT_EQ(PropertyList::readFile(controller.applicationFilePathLogoutState()).toList().size(), 1);

    // No session of the profile: (false, false) -> (true, false).
    {
        // An empty name stands for a computer with nobody at the console; when the block ends
        // alice is back, which the next check sees as her return.
        ScopedEnvironment nobody("KAVORA_CONSOLE_USER", "");
        controller.checkIfApplicationIsRunningForProfile(QStringLiteral("alice"));
    }
    EXPECT_TRUE(entryOf(QStringLiteral("alice")).value(QStringLiteral("LogoutState")).toBool());
    // A session again: (true, false) -> (false, true).
    controller.checkIfApplicationIsRunningForProfile(QStringLiteral("alice"));
    EXPECT_FALSE(entryOf(QStringLiteral("alice")).value(QStringLiteral("LogoutState")).toBool());
    EXPECT_TRUE(entryOf(QStringLiteral("alice")).value(QStringLiteral("LoginState")).toBool());
    EXPECT_TRUE(logText("DaemonTraceFilePath").contains(QLatin1String("updated logout - login states")));
}

TEST_F(ConsoleUser, ProfileBackInItsSessionEndsTheDaemonAfterTheRecordIsWritten)
{
    controller.setPresentConsoleUserName(QStringLiteral("alice"));
    controller.setGKavoraUserName(QStringLiteral("acc"));
    // Set before the handler runs because it copies this path, and the account above, into the
    // profile's entry.
    controller.mSessionFilePath.set(QStringLiteral("/var/log/kavora/session.log"));
    // Not logged out, logged in again, backup marked: the state of a profile that has come back.
    // The controller's own running flag is not set, unlike in the classic run below, and here the
    // daemon ends.
    setStates(QStringLiteral("alice"), false, true, true);
    controller.profileSwitchHandler();
    const QVariantMap entry = entryOf(QStringLiteral("alice"));
    EXPECT_FALSE(entry.value(QStringLiteral("LoginState")).toBool());
    EXPECT_FALSE(entry.value(QStringLiteral("LogoutState")).toBool());
    EXPECT_EQ(entry.value(QStringLiteral("KavoraUser")).toString(), QStringLiteral("acc"));
    EXPECT_EQ(entry.value(QStringLiteral("Session")).toString(), QStringLiteral("/var/log/kavora/session.log"));
    // One termination with status 0: the handler neither asks twice nor reports an error.
    EXPECT_EQ(terminations, QList<int>{0});
    EXPECT_TRUE(logText("DaemonTraceFilePath").contains(QLatin1String("[LMode]: Statement 9:")));
}

TEST_F(ConsoleUser, LoggedOutProfileWithABackupKeepsTheDaemonRunning)
{
    controller.setPresentConsoleUserName(QStringLiteral("alice"));
    // Logged out with the backup mark set. As nobody is at the console there is no return to act
    // on, so the flags stay and no termination is asked for.
    setStates(QStringLiteral("alice"), true, false, true);
    ScopedEnvironment nobody("KAVORA_CONSOLE_USER", "");
    controller.profileSwitchHandler();
    EXPECT_TRUE(terminations.isEmpty());
    EXPECT_TRUE(logText("DaemonTraceFilePath").contains(QLatin1String("checkForShowProgress: Backup in progress and user logged out")));
    EXPECT_TRUE(entryOf(QStringLiteral("alice")).value(QStringLiteral("LogoutState")).toBool());
}

// With a classic backup running, the session changes of its profile leave
// the daemon and the run going: the run hears of the logout and of the
// return, and no interrupted session is recorded.
TEST_F(ConsoleUser, AClassicRunKeepsTheDaemonThroughItsProfilesLogoutAndReturn)
{
    QStringList heard;
    QObject::connect(&controller, &KavoraDaemonController::classicRunOwnerLoggedOut,
                     [&](const QString &profile) { heard << QStringLiteral("out ") + profile; });
    QObject::connect(&controller, &KavoraDaemonController::classicRunOwnerReturned,
                     [&](const QString &profile) { heard << QStringLiteral("back ") + profile; });
    controller.setPresentConsoleUserName(QStringLiteral("alice"));
    controller.setGKavoraUserName(QStringLiteral("acc"));
    controller.setMIsBackupRunning(true);
    // Setting the mark to true creates the entry for alice, as none was written before in this
    // test.
    controller.setBackupProgressState(QStringLiteral("alice"), true);
    EXPECT_TRUE(entryOf(QStringLiteral("alice")).value(QStringLiteral("BackupProgressState")).toBool());
    {
        ScopedEnvironment nobody("KAVORA_CONSOLE_USER", "");
        controller.profileSwitchHandler();
    }
    // alice is at the console again after the block. The first call set the logout flag and sent
    // "out alice"; this one clears it and sends "back alice", leaving the login flag false where
    // the plain state machine would set it.
    controller.profileSwitchHandler();
    EXPECT_EQ(heard, (QStringList{QStringLiteral("out alice"), QStringLiteral("back alice")}));
    EXPECT_TRUE(terminations.isEmpty());
    const QVariantMap entry = entryOf(QStringLiteral("alice"));
    EXPECT_FALSE(entry.value(QStringLiteral("LogoutState")).toBool());
    EXPECT_FALSE(entry.value(QStringLiteral("LoginState")).toBool());
    // Without a classic run the return wrote the session path into the entry; its absence here
    // shows that the run was not recorded as interrupted.
    EXPECT_FALSE(entry.contains(QStringLiteral("Session")));

    // The run's end clears its mark; a profile with no entry gets none.
    controller.setBackupProgressState(QStringLiteral("alice"), false);
    controller.setBackupProgressState(QStringLiteral("bob"), false);
    EXPECT_FALSE(entryOf(QStringLiteral("alice")).value(QStringLiteral("BackupProgressState")).toBool());
    EXPECT_TRUE(entryOf(QStringLiteral("bob")).isEmpty());
}
