// Starts the built daemon as root inside a temporary root with a console user
// given by setting, and checks what its start-up leaves behind.
#include "tests/e2e/Support/DaemonRoadFixture.h"
#include "tests/e2e/Support/Polling.h"
#include "Platform/PropertyList.h"
#include "tests/Support/TempRoot.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The same number stands in the passwd and group lines that SetUp writes, and it serves as both
// user and group id. Change them together, or the ownership checks compare against the wrong user.
constexpr uid_t kAliceUid = 1000;
// These texts must match the daemon's trace exactly: start() waits for the end line, and the
// format check cuts the log between the two.
const char kStartLine[] = "------Start of awakeFromNib: Daemon start--------";
const char kEndLine[] = "End of awakeFromNib : Daemon";

// Gives each test a root of its own, seeded before the daemon runs. A test adds further files
// first, then calls start(), reads traces and property lists under the root, and calls stop() for
// the exit code.
class DaemonStartup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping here keeps the test body from running, but TearDown still runs; stop() then
        // finds no process and simply returns.
        if (::geteuid() != 0)
            GTEST_SKIP() << "the daemon only starts as root";
        root.writeFile(QStringLiteral("etc/passwd"), "alice:x:1000:1000:Alice:/home/alice:/bin/sh\n");
        root.writeFile(QStringLiteral("etc/group"), "alice:x:1000:\n");
        // The daemon makes the user's folders with the user's rights, so the
        // user must be able to reach the home folder.
        ::chmod(QFile::encodeName(root.path()).constData(), 0755);
        // The test runs as root, so the new folder is root's until the chown below hands it to
        // alice.
        QDir().mkpath(root.filePath(QStringLiteral("home/alice")));
        ASSERT_EQ(::chown(QFile::encodeName(root.filePath(QStringLiteral("home/alice"))).constData(), kAliceUid,
                          kAliceUid),
                  0);
        // A recent start: the daemon then takes the network as reachable
        // without probing it.
        writePlist(QStringLiteral("var/lib/kavora/RemoteLoginCount.plist"),
                   QVariantMap{{QStringLiteral("lastTimeDaemonStarted"), QDateTime::currentDateTimeUtc()}});
    }

    void TearDown() override { stop(); }

    void writePlist(const QString &relative, const QVariant &value)
    {
        QDir().mkpath(QFileInfo(root.filePath(relative)).path());
        PropertyList::writeFile(root.filePath(relative), value);
    }

    QString trace(const char *name) const
    {
        return QString::fromUtf8(readAll(root.filePath(QStringLiteral("var/log/kavora/") + QLatin1String(name))));
    }

    // Starts the daemon and waits until its start-up has ended.
    void start()
    {
        // The daemon inherits the test's environment; the two variables added below point it at
        // the temporary root and name the console user.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KAVORA_ROOT"), root.path());
        environment.insert(QStringLiteral("KAVORA_CONSOLE_USER"), QStringLiteral("alice"));
        daemon.setProcessEnvironment(environment);
        daemon.setProcessChannelMode(QProcess::ForwardedChannels);
        // Counted before the launch because a test may start the daemon twice on one log. With one
        // end line left from the first run, the wait ends only at the second, not at once on the
        // old one.
        const qsizetype ended = trace("DaemonTrace.log").count(QLatin1String(kEndLine));
        daemon.start(QStringLiteral(KAVORA_DAEMON_PROGRAM), {});
        ASSERT_TRUE(daemon.waitForStarted());
        ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").count(QLatin1String(kEndLine)) > ended; }))
            << trace("DaemonTrace.log").toStdString();
    }

    int stop()
    {
        // Makes a second call harmless: after a test has stopped the daemon itself, TearDown gets
        // the stored exit code and sends no signal.
        if (daemon.state() == QProcess::NotRunning)
            return daemon.exitCode();
        daemon.terminate();
        daemon.waitForFinished(10000);
        // After a crash exitCode() means nothing, so -1 stands in and a comparison with 0 fails.
        return daemon.exitStatus() == QProcess::NormalExit ? daemon.exitCode() : -1;
    }

    TempRoot root;
    // Declared after root and so destroyed first: QProcess kills a process that still runs before
    // the root's destructor begins.
    QProcess daemon;
};

} // namespace

TEST_F(DaemonStartup, BuildsItsFoldersAndTracesAndStopsCleanly)
{
    // Written before the start because it plays the part of jobs that a previous run left behind.
    writePlist(QStringLiteral("var/lib/kavora/CurrentJobs.plist"),
               QVariantMap{{QStringLiteral("acc"), QVariantList{QVariantMap{
                                                      {QStringLiteral("profileName"), QStringLiteral("alice")},
                                                      {QStringLiteral("operationDetailedType"), 0}}}}});
    start();

    for (const char *folder : {"var/lib/kavora", "var/log/kavora"}) {
        const QFileInfo info(root.filePath(QLatin1String(folder)));
        EXPECT_TRUE(info.isDir()) << folder;
        EXPECT_FALSE(info.permissions() & QFile::WriteOther) << folder;
    }
    for (const char *folder : {"home/alice/.local/share/kavora", "home/alice/.local/state/kavora/logs/Sessions"}) {
        const QFileInfo info(root.filePath(QLatin1String(folder)));
        EXPECT_TRUE(info.isDir()) << folder;
        EXPECT_EQ(info.ownerId(), kAliceUid) << folder;
    }

    // Every line from the start line to the end line is "<date> : <text> \n"
    // with the English date pattern "EEE LLL d yyyy hh:mm:ss a".
    const QString text = trace("DaemonTrace.log");
    const qsizetype first = text.lastIndexOf(QLatin1String(kStartLine));
    // Searching from the last start line pairs it with the end line of the same run.
    const qsizetype last = text.indexOf(QLatin1String(kEndLine), first);
    ASSERT_GE(first, 0);
    ASSERT_GT(last, first);
    // Steps back to the start of the line so that its date is included. If the start line is the
    // first in the log, lastIndexOf gives -1 and the cut begins at 0.
    const qsizetype from = text.lastIndexOf(QLatin1Char('\n'), first) + 1;
    const qsizetype to = text.indexOf(QLatin1Char('\n'), last) + 1;
    // The day has no leading zero and the clock has twelve hours: day 5 passes and 05 fails, hour
    // 12 passes and 00 or 13 fails. The space before the end is required, and a message broken
    // over two lines fails too.
    const QRegularExpression line(QStringLiteral(
        R"(^(Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [1-9]\d? \d{4} )"
        R"((0[1-9]|1[0-2]):[0-5]\d:[0-5]\d (AM|PM) : .* $)"));
    const QStringList lines = text.mid(from, to - from).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The start line, the end line and at least one line between them.
    EXPECT_GE(lines.size(), 3);
    for (const QString &entry : lines)
        EXPECT_TRUE(line.match(entry).hasMatch()) << entry.toStdString();
    for (const char *name : {"RemoteTrace.log", "InteractiveTrace.log", "DeduplicationTrace.log"})
        EXPECT_TRUE(trace(name).contains(QLatin1String(kStartLine))) << name;

    // The jobs of the previous run are logged once and not kept.
    const QString interactive = trace("InteractiveTrace.log");
    EXPECT_EQ(interactive.count(QLatin1String("------Daemon quit during operation in progress : ")), 1);
    EXPECT_TRUE(interactive.contains(QLatin1String("\"acc\"")));
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("var/lib/kavora/CurrentJobs.plist"))));

    // No such file was seeded, so these values are the defaults the daemon writes itself.
    const QVariantMap retain = PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/RetainDetails.plist"))).toMap();
    EXPECT_EQ(retain.value(QStringLiteral("ShouldRetainLogs")).toString(), QStringLiteral("0"));
    EXPECT_EQ(retain.value(QStringLiteral("ShouldRetainCoreOperationFiles")).toString(), QStringLiteral("0"));
    // The comparison is exact: the path includes the temporary root and has no newline after it.
    EXPECT_EQ(readAll(root.filePath(QStringLiteral("var/lib/kavora/userhomePath.txt"))),
              root.filePath(QStringLiteral("home/alice")).toUtf8());

    // Still running until it is told to stop: it answers a monitor's ping
    // after its start-up; then a clean exit.
    ChannelClient monitor;
    ASSERT_TRUE(monitor.connectTo(ChannelClient::publishedPort(root)));
    monitor.send(QStringLiteral("PingFromMonitor"),
                 {{QStringLiteral("kavoraUserName"), QStringLiteral("acc")}, {QStringLiteral("profileName"), QStringLiteral("alice")}});
    EXPECT_EQ(monitor.receive(10000).value(QStringLiteral("type")), QStringLiteral("ResetProfileUser"));
    // Checked before stop(), which would return the old exit code of a daemon that had already
    // ended, and that could be 0 as well.
    EXPECT_EQ(daemon.state(), QProcess::Running);
    EXPECT_EQ(stop(), 0);
}

TEST_F(DaemonStartup, KeepsExistingRetainSettings)
{
    // Only one of the two settings is given, so the check that the other stays absent shows that
    // defaults are not merged into an existing file.
    writePlist(QStringLiteral("var/lib/kavora/RetainDetails.plist"),
               QVariantMap{{QStringLiteral("ShouldRetainLogs"), QStringLiteral("1")}});
    start();
    const QVariantMap retain = PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/RetainDetails.plist"))).toMap();
    EXPECT_EQ(retain.value(QStringLiteral("ShouldRetainLogs")).toString(), QStringLiteral("1"));
    EXPECT_FALSE(retain.contains(QStringLiteral("ShouldRetainCoreOperationFiles")));
    EXPECT_EQ(stop(), 0);
}

TEST_F(DaemonStartup, UnreadableSerialNumberGetsAStoredMachineIdentifier)
{
    // No valid machine id and placeholder serial numbers: nothing identifies
    // the machine.
    root.writeFile(QStringLiteral("etc/machine-id"), "unset\n");
    root.writeFile(QStringLiteral("var/lib/dbus/machine-id"), "unset\n");
    root.writeFile(QStringLiteral("sys/class/dmi/id/product_serial"), "0\n");
    root.writeFile(QStringLiteral("sys/class/dmi/id/board_serial"), "0\n");
    start();
    EXPECT_EQ(stop(), 0);
    const QString id = PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/MachineInfo.plist")))
                           .toMap()
                           .value(QStringLiteral("machineId"))
                           .toString();
    // Also rejects the empty string that a missing file or key would give, so the trace checks
    // that use the id really look for one.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Z0-9]{32}$")).match(id).hasMatch()) << id.toStdString();
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("MacSerial number issue found")));
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QStringLiteral("Write: %1 handling mac serial number issue").arg(id)));

    // The next start reads it back.
    start();
    EXPECT_EQ(stop(), 0);
    // Holds the id of the first run, so a newly made one would not match.
    EXPECT_TRUE(trace("AppInterfaceTrace.log").contains(QStringLiteral("Read: %1 handling mac serial number issue").arg(id)));
}

// Does without the fixture, whose SetUp writes files: the root must be empty for the last check to
// mean anything.
TEST(DaemonStartupAsUser, ExitsAtOnceWithoutTouchingFiles)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to start the daemon as another user";
    // The root is opened to everyone below, so that if it stays empty, missing write permission is
    // not the reason.
    TempRoot root;
    ::chmod(QFile::encodeName(root.path()).constData(), 0777);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must never return into the test runner, so each failure leaves through _exit: 99
    // when the rights could not be dropped, 98 when the program could not be run.
    if (child == 0) {
        const QByteArray rootVariable = "KAVORA_ROOT=" + QFile::encodeName(root.path());
        char *const argv[] = {const_cast<char *>(KAVORA_DAEMON_PROGRAM), nullptr};
        char *const envp[] = {const_cast<char *>(rootVariable.constData()),
                              const_cast<char *>("KAVORA_CONSOLE_USER=alice"), nullptr};
        // The group goes first, since after setuid the process no longer has the right to change
        // it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(99);
        ::execve(KAVORA_DAEMON_PROGRAM, argv, envp);
        ::_exit(98);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Hidden entries and subfolders count too, so even one dot file fails the test.
    QDirIterator entries(root.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    EXPECT_FALSE(entries.hasNext());
}
