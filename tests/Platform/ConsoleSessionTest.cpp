/*
 * Checks who is named as the user at the machine's own screen, from made-up system files and from
 * the KAVORA_CONSOLE_USER variable. Each test lays out its files below a TempRoot and holds a
 * ConsoleOverride, so that neither the real machine nor the caller's environment decides the
 * answer. The variable wins where it is set; otherwise the active session of seat0 is asked, or
 * without such files the active terminal and the login records. The last test drives the watcher
 * by changing the variable between checks.
 */
#include "Platform/ConsoleSession.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/TempRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <utmp.h>

namespace {

// Sets or clears KAVORA_CONSOLE_USER for one test and restores it afterwards.
class ConsoleOverride
{
public:
    explicit ConsoleOverride(std::optional<QByteArray> value)
        : mSaved(qgetenv("KAVORA_CONSOLE_USER")), mWasSet(qEnvironmentVariableIsSet("KAVORA_CONSOLE_USER"))
    {
        set(value);
    }
    // An unset variable and an empty one both read as empty bytes, so the separate flag decides
    // whether to set the old value or remove the variable.
    ~ConsoleOverride() { set(mWasSet ? std::optional<QByteArray>(mSaved) : std::nullopt); }
    // Static, so a test can change the value midway; the object still alive in that test restores
    // the saved one at its end.
    static void set(const std::optional<QByteArray> &value)
    {
        // No value removes the variable, while an empty value sets it to nothing. The tests rely
        // on the difference.
        if (value)
            qputenv("KAVORA_CONSOLE_USER", *value);
        else
            qunsetenv("KAVORA_CONSOLE_USER");
    }

private:
    QByteArray mSaved;
    bool mWasSet;
};

// Builds one login record in the binary form of the system's files, so that records can simply be
// joined into a history.
QByteArray record(short type, const char *line, const char *user, int time)
{
    utmp entry;
    std::memset(&entry, 0, sizeof entry);
    entry.ut_type = type;
    entry.ut_pid = 100 + time;
    // Fills a field of fixed size. A name as long as the field would have no closing zero, which
    // the record format allows.
    std::strncpy(entry.ut_line, line, sizeof entry.ut_line);
    std::strncpy(entry.ut_user, user, sizeof entry.ut_user);
    entry.ut_tv.tv_sec = time;
    return QByteArray(reinterpret_cast<const char *>(&entry), sizeof entry);
}

} // namespace

TEST(ConsoleSession, LastConsoleLoginComesFromTheLoginHistory)
{
    TempRoot root;
    ConsoleOverride noOverride(std::nullopt);
    EXPECT_EQ(ConsoleSession::lastConsoleUserName(), QString());

    // Carol's login at 300 on the display ":0" is the newest at the machine itself. Bob and dave
    // sit on "pts" terminals, so dave's later time of 500 does not count, and the boot, logout and
    // run-level records are no logins.
    const QByteArray history = record(BOOT_TIME, "~", "reboot", 50) + record(USER_PROCESS, "tty1", "alice", 100)
                               + record(USER_PROCESS, "pts/0", "bob", 200)
                               + record(USER_PROCESS, ":0", "carol", 300)
                               + record(DEAD_PROCESS, "tty1", "", 400)
                               + record(USER_PROCESS, "pts/1", "dave", 500)
                               + record(RUN_LVL, "~", "runlevel", 600);
    // The tail is shorter than a record, as if a write had been cut off; it must not spoil the
    // whole records before it.
    root.writeFile("var/log/wtmp", history + QByteArray("partial record"));
    EXPECT_EQ(ConsoleSession::lastConsoleUserName(), "carol");

    root.writeFile("var/log/wtmp", record(USER_PROCESS, "pts/3", "eve", 10));
    EXPECT_EQ(ConsoleSession::lastConsoleUserName(), QString());
}

TEST(ConsoleSession, OverrideIsTheAnswerEvenWhenEmpty)
{
    TempRoot root;
    // The files name alice as active, so every other answer below can only come from the variable.
    root.writeFile("run/systemd/seats/seat0", "ACTIVE=2\n");
    root.writeFile("run/systemd/sessions/2", "USER=alice\nSTATE=active\n");
    ConsoleOverride override(QByteArray("tester"));
    EXPECT_EQ(ConsoleSession::consoleUserName(), "tester");
    EXPECT_EQ(ConsoleSession::sessionUserNames(), QStringList{"tester"});
    // Set but empty means that nobody is there, and alice's session must not show through.
    ConsoleOverride::set(QByteArray());
    EXPECT_EQ(ConsoleSession::consoleUserName(), QString());
    EXPECT_TRUE(ConsoleSession::sessionUserNames().isEmpty());
    EXPECT_FALSE(ConsoleSession::hasSession("alice"));
    // With the variable removed the same files give alice, which proves that they were readable
    // all along.
    ConsoleOverride::set(std::nullopt);
    EXPECT_EQ(ConsoleSession::consoleUserName(), "alice");
}

TEST(ConsoleSession, ActiveSeatSessionDecides)
{
    TempRoot root;
    ConsoleOverride noOverride(std::nullopt);
    // Session 4 below has a UID but no USER line, so its name has to be looked up here: 1000 gives
    // alice.
    root.writeFile("etc/passwd", "alice:x:1000:1000::/home/alice:/bin/sh\n");
    root.writeFile("run/systemd/seats/seat0", "# This is private data.\nIS_SEAT0=1\nACTIVE=c1\nACTIVE_UID=0\n");
    // A greeter session is the login screen, so the answer is the login window's name and not the
    // account "gdm".
    root.writeFile("run/systemd/sessions/c1", "UID=0\nUSER=gdm\nCLASS=greeter\nSTATE=active\n");
    root.writeFile("run/systemd/sessions/4", "UID=1000\nCLASS=user\nSTATE=online\nSEAT=seat0\n");
    root.writeFile("run/systemd/sessions/7", "UID=1001\nUSER=bob\nSTATE=closing\n");
    EXPECT_EQ(ConsoleSession::consoleUserName(), ConsoleSession::kLoginWindow);

    root.writeFile("run/systemd/seats/seat0", "IS_SEAT0=1\nACTIVE=4\nACTIVE_UID=1000\n");
    EXPECT_EQ(ConsoleSession::consoleUserName(), "alice");
    // The greeter's account is left out as no real user, and bob because his session is closing.
    EXPECT_EQ(ConsoleSession::sessionUserNames(), QStringList{"alice"});
    EXPECT_TRUE(ConsoleSession::hasSession("alice"));
    EXPECT_FALSE(ConsoleSession::hasSession("bob"));

    // Without an ACTIVE line nobody is at the seat, although alice's session still exists.
    root.writeFile("run/systemd/seats/seat0", "IS_SEAT0=1\n");
    EXPECT_EQ(ConsoleSession::consoleUserName(), QString());
}

TEST(ConsoleSession, WithoutLoginManagerTheActiveTerminalDecides)
{
    TempRoot root;
    ConsoleOverride noOverride(std::nullopt);
    root.writeFile("sys/class/tty/tty0/active", "tty2\n");
    // Bob's login is newer than alice's, 100 against 50, but tty2 is the active terminal, so the
    // terminal decides and not the time.
    root.writeFile("run/utmp", record(USER_PROCESS, "tty1", "bob", 100) + record(USER_PROCESS, "tty2", "alice", 50)
                                   + record(USER_PROCESS, "pts/0", "remote", 300)
                                   + record(LOGIN_PROCESS, "tty3", "LOGIN", 400));
    EXPECT_EQ(ConsoleSession::consoleUserName(), "alice");
    // Sessions are listed in the order of the records, remote ones included; the waiting login
    // prompt on tty3 is none.
    EXPECT_EQ(ConsoleSession::sessionUserNames(), (QStringList{"bob", "alice", "remote"}));

    root.writeFile("sys/class/tty/tty0/active", "tty3\n");
    EXPECT_EQ(ConsoleSession::consoleUserName(), QString());
}

TEST(ConsoleSession, WatcherReportsOnlyChanges)
{
    TempRoot root;
    ConsoleOverride override(QByteArray("alice"));
    ConsoleSession watcher;
    QStringList events;
    QObject::connect(&watcher, &ConsoleSession::consoleUserChanged,
                     [&](const QString &name) { events << "user " + name; });
    QObject::connect(&watcher, &ConsoleSession::sessionDidResignActive,
                     [&](const QString &name) { events << "resign " + name; });
    QObject::connect(&watcher, &ConsoleSession::sessionDidBecomeActive,
                     [&](const QString &name) { events << "active " + name; });
    // The interval of a minute keeps the timer out of the test, so that only checkNow looks.
    // Alice, present at the start, is the state to compare with and is not reported.
    watcher.start(60000);
    watcher.checkNow();
    EXPECT_TRUE(events.isEmpty());

    ConsoleOverride::set(QByteArray("loginwindow"));
    watcher.checkNow();
    ConsoleOverride::set(QByteArray("alice"));
    watcher.checkNow();
    ConsoleOverride::set(QByteArray());
    watcher.checkNow();
    watcher.stop();
    // Each change gives the new user first, then the one who left, then the one who came, and an
    // empty name neither leaves nor comes. Two full changes give three events each and the last,
    // to nobody, gives two: eight in all.
    EXPECT_EQ(events, (QStringList{"user loginwindow", "resign alice", "active loginwindow", "user alice",
                                   "resign loginwindow", "active alice", "user ", "resign alice"}));
}
