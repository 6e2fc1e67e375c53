// The installed programs as a Linux user and an administrator meet them:
// --help, --version and a wrong option on every program, a desktop program
// without a display, a second daemon, what the daemon tells the journal,
// the administrator's settings in /etc/kavora, and that a start of each
// program sends nothing off loopback.
#include "tests/e2e/Support/ApplicationRoadFixture.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "Kavora/Login/KVBrowserSignIn.h"
#include "Platform/PropertyList.h"

#include <QDirIterator>
#include <QHostAddress>
#include <QUdpSocket>

#include <memory>
#include <thread>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Ran
{
    bool finished = false;
    bool crashed = false;
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program to its end (ten seconds at most: one that is still running
// started something) with that environment, as that user.
Ran runProgram(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
               uid_t uid = 0)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (uid != 0) {
        process.setChildProcessModifier([uid] {
            if (::setgid(uid) != 0 || ::setuid(uid) != 0)
                ::_exit(125);
        });
    }
    process.start(program, arguments);
    Ran run;
    if (!process.waitForStarted(10000))
        return run;
    run.finished = process.waitForFinished(10000);
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    run.crashed = process.exitStatus() == QProcess::CrashExit;
    run.status = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QStringList entriesBelow(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << it.next();
    return entries;
}

struct Program
{
    const char *name;
    const char *path;
    bool desktop;
};

const Program kPrograms[] = {
    {"KavoraDaemon", KAVORA_DAEMON_PROGRAM, false},   {"Kavora", KAVORA_APP_PROGRAM, true},
    {"KavoraMonitor", KAVORA_MONITOR_PROGRAM, true},  {"KavoraSyncDaemon", SYNC_DAEMON_PROGRAM, false},
    {"KVSyncUtil", KVSYNCUTIL_PROGRAM, true},         {"KVSyncShare", KVSYNC_SHARE_PROGRAM, false},
    {"KavoraThumbnailMaker", THUMBNAIL_PROGRAM, false},
};

class LinuxProgram : public ApplicationRoadFixture
{
protected:
    // An environment in which nothing is set up: an empty root and home,
    // no display and no platform chosen, so that a program that starts
    // anything shows it by a file or a window system's fault.
    QProcessEnvironment bareEnvironment(const QString &name)
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
        const QString bare = root.filePath(QStringLiteral("bare/") + name);
        QDir().mkpath(bare + QStringLiteral("/root"));
        QDir().mkpath(bare + QStringLiteral("/home"));
        ::chmod(QFile::encodeName(bare + QStringLiteral("/home")).constData(), 0777);
        environment.insert(QStringLiteral("KAVORA_ROOT"), bare + QStringLiteral("/root"));
        environment.insert(QStringLiteral("HOME"), bare + QStringLiteral("/home"));
        environment.insert(QStringLiteral("KAVORA_CONSOLE_USER"), kProfile);
        return environment;
    }

    QString portFile() const { return root.filePath(QStringLiteral("run/kavora/DaemonPort.plist")); }

    // The file the next started daemon's standard error (its journal under
    // systemd) goes to; the process the fixture holds is the daemon itself.
    QString journalOfTheNextStart()
    {
        const QString errors = root.filePath(QStringLiteral("daemon-stderr.txt"));
        daemonCommand = {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("exec \"$0\" 2>\"$1\""),
                         QStringLiteral(KAVORA_DAEMON_PROGRAM), errors};
        return errors;
    }

    // The daemon's own environment, as the fixture starts it.
    QProcessEnvironment daemonProcessEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KAVORA_ROOT"), root.path());
        environment.insert(QStringLiteral("KAVORA_CONSOLE_USER"), kProfile);
        return environment;
    }
};

} // namespace

// --help and --version print and end with status 0 before anything starts
// (no file below the root or in the home, no window, no port file); an
// option the program does not know ends it with status 2 and says so.
TEST_F(LinuxProgram, HelpVersionAndAWrongOptionOnEveryProgramStartNothing)
{
    for (const Program &program : kPrograms) {
        SCOPED_TRACE(program.name);
        const QProcessEnvironment environment = bareEnvironment(QLatin1String(program.name));
        const Ran help = runProgram(QLatin1String(program.path), {QStringLiteral("--help")}, environment);
        ASSERT_TRUE(help.finished) << "--help started the program";
        EXPECT_FALSE(help.crashed);
        EXPECT_EQ(help.status, 0) << help.err.constData();
        EXPECT_TRUE(help.out.startsWith(QByteArray("Usage: ") + program.name)) << help.out.constData();
        EXPECT_TRUE(help.out.contains("--version")) << help.out.constData();

        const Ran version = runProgram(QLatin1String(program.path), {QStringLiteral("--version")}, environment);
        ASSERT_TRUE(version.finished) << "--version started the program";
        EXPECT_EQ(version.status, 0) << version.err.constData();
        EXPECT_EQ(version.out, QByteArray(program.name) + " " KAVORA_VERSION "\n");

        const Ran wrong = runProgram(QLatin1String(program.path), {QStringLiteral("--no-such-option")}, environment);
        ASSERT_TRUE(wrong.finished) << "a wrong option started the program";
        EXPECT_FALSE(wrong.crashed);
        EXPECT_EQ(wrong.status, 2);
        EXPECT_TRUE(wrong.err.contains("unknown option '--no-such-option'")) << wrong.err.constData();
        EXPECT_TRUE(wrong.out.isEmpty()) << wrong.out.constData();

        EXPECT_EQ(entriesBelow(environment.value(QStringLiteral("KAVORA_ROOT"))), QStringList());
        EXPECT_EQ(entriesBelow(environment.value(QStringLiteral("HOME"))), QStringList());
    }
    // The options the programs took before still work.
    const Ran share = runProgram(QStringLiteral(KVSYNC_SHARE_PROGRAM), {QStringLiteral("--share")}, bareEnvironment(QStringLiteral("share")));
    EXPECT_EQ(share.status, 2);
    EXPECT_TRUE(share.err.contains("'--share' needs PATH")) << share.err.constData();
}

// A desktop program where no display can be reached says so on standard
// error and ends with status 1: with no display named, and with one named
// that is not there (the window system's fault, not an abort).
TEST_F(LinuxProgram, DesktopProgramsWithoutADisplaySaySoAndEndWithAnError)
{
    for (const Program &program : kPrograms) {
        if (!program.desktop)
            continue;
        SCOPED_TRACE(program.name);
        QProcessEnvironment environment = bareEnvironment(QLatin1String(program.name));
        const Ran none = runProgram(QLatin1String(program.path), {}, environment, kAliceUid);
        ASSERT_TRUE(none.finished);
        EXPECT_FALSE(none.crashed);
        EXPECT_EQ(none.status, 1);
        EXPECT_TRUE(none.err.contains("no display is set (DISPLAY or WAYLAND_DISPLAY)")) << none.err.constData();

        environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":97"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        const Ran absent = runProgram(QLatin1String(program.path), {}, environment, kAliceUid);
        ASSERT_TRUE(absent.finished);
        EXPECT_FALSE(absent.crashed) << absent.err.constData();
        EXPECT_EQ(absent.status, 1);
        EXPECT_TRUE(absent.err.contains(QByteArray(program.name) + ": no display could be opened")) << absent.err.constData();
    }
}

// A second daemon in the same installation ends at once, says why (naming
// the one that runs), and writes nothing: the port file and the traces stay
// the first one's, which goes on serving.
TEST_F(LinuxProgram, ASecondDaemonIsRefusedBeforeItWritesAnything)
{
    signIn();
    startDaemon();
    const QByteArray port = readAll(portFile());
    ASSERT_FALSE(port.isEmpty());

    const Ran second = runProgram(QStringLiteral(KAVORA_DAEMON_PROGRAM), {}, daemonProcessEnvironment());
    ASSERT_TRUE(second.finished) << "the second daemon ran on";
    EXPECT_FALSE(second.crashed);
    EXPECT_EQ(second.status, 1);
    EXPECT_TRUE(second.err.contains(QStringLiteral("KavoraDaemon: not started: another copy runs already (process %1 holds")
                                        .arg(daemon.processId())
                                        .toUtf8()))
        << second.err.constData();
    EXPECT_EQ(readAll(portFile()), port);
    // The first one's start is the only one the trace tells of.
    EXPECT_EQ(trace("DaemonTrace.log").count(QLatin1String("Start of awakeFromNib: Daemon start")), 1);
    EXPECT_EQ(daemon.state(), QProcess::Running);
    ChannelClient again;
    EXPECT_TRUE(again.connectTo(quint16(PropertyList::readFile(portFile()).toMap().value(QStringLiteral("port")).toInt())));
}

// The daemon's standard error (the journal under systemd) says in plain
// words that it started (version, its files, its port), each operation's
// start and end (kind, user, outcome), the peers it refused, and its stop.
TEST_F(LinuxProgram, TheJournalHearsTheStartAnOperationARefusedPeerAndTheStop)
{
    const QString errors = journalOfTheNextStart();
    addFile(QStringLiteral("a.txt"), "journal");
    signIn();
    startDaemon();
    const int port = PropertyList::readFile(portFile()).toMap().value(QStringLiteral("port")).toInt();
    ASSERT_EQ(backUp(), 0);
    // A connection whose first message is not its ping is refused.
    ChannelClient stranger;
    ASSERT_TRUE(stranger.connectTo(quint16(port)));
    stranger.send(QStringLiteral("GetProxySettingNot"), {});
    ASSERT_TRUE(waitFor([&] { return readAll(errors).contains("Refused the connection of"); })) << readAll(errors).constData();
    stopDaemon();

    const QString journal = QString::fromUtf8(readAll(errors));
    const QStringList expected = {
        QStringLiteral("KavoraDaemon %1 started as process ").arg(QStringLiteral(KAVORA_VERSION)),
        QStringLiteral("its files in %1/var/lib/kavora (below the root %1)").arg(root.path()),
        QStringLiteral("the users' programs reach it on 127.0.0.1 port %1").arg(port),
        QStringLiteral("Operation started: online backup (started by the user) for user %1, profile %2").arg(kAccount, kProfile),
        QStringLiteral("Operation ended: online backup for user %1, profile %2, completed").arg(kAccount, kProfile),
        QStringLiteral("Refused the connection of user id 0: its first message GetProxySettingNot is not a ping"),
        QStringLiteral("KavoraDaemon stopping"),
        QStringLiteral("KavoraDaemon stopped"),
    };
    for (const QString &line : expected)
        EXPECT_TRUE(journal.contains(line)) << line.toStdString() << "\n--- in ---\n" << journal.toStdString();
}

// The unit names no reload, and none of the programs re-reads its settings
// on SIGHUP: the daemon takes it as a stop and ends through its stop path,
// the one way it ends with exit status 0, the journal's "stopped" and its
// port file taken away (a signal that ends it where it stands leaves that
// file naming a port no daemon listens on).
TEST_F(LinuxProgram, SIGHUPStopsTheDaemonThroughItsStopPath)
{
    const QString errors = journalOfTheNextStart();
    addFile(QStringLiteral("a.txt"), "hang up");
    signIn();
    startDaemon();
    ASSERT_EQ(backUp(), 0);
    ASSERT_TRUE(QFile::exists(portFile()));

    ASSERT_EQ(::kill(pid_t(daemon.processId()), SIGHUP), 0);
    ASSERT_TRUE(daemon.waitForFinished(30000)) << "the daemon ran on after SIGHUP";
    EXPECT_EQ(daemon.exitStatus(), QProcess::NormalExit) << "the signal ended it";
    EXPECT_EQ(daemon.exitCode(), 0);
    const QString journal = QString::fromUtf8(readAll(errors));
    EXPECT_TRUE(journal.contains(QStringLiteral("KavoraDaemon stopped"))) << journal.toStdString();
    EXPECT_FALSE(QFile::exists(portFile())) << "a stopped daemon names no port";
}

// A setting the administrator changes in /etc/kavora/Overrides.plist wins
// over the shipped default (here where the daemon publishes its port); a
// damaged file is reported on standard error and the defaults hold.
TEST_F(LinuxProgram, AnAdministratorsOverrideWinsAndADamagedOneIsReported)
{
    signIn();
    const QString moved = root.filePath(QStringLiteral("run/kavora-admin/DaemonPort.plist"));
    const auto startAndReadPort = [&](const QString &where, QByteArray *errors) {
        QProcess process;
        process.setProcessEnvironment(daemonProcessEnvironment());
        process.start(QStringLiteral(KAVORA_DAEMON_PROGRAM), QStringList());
        const bool published = process.waitForStarted()
                               && waitFor([&] { return PropertyList::readFile(where).toMap().value(QStringLiteral("port")).toInt() > 0; });
        process.terminate();
        if (!process.waitForFinished(20000))
            process.kill();
        process.waitForFinished();
        *errors = process.readAllStandardError();
        return published;
    };
    root.writeFile(QStringLiteral("etc/kavora/Overrides.plist"),
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                   "<key>TCPPortFile</key><string>/run/kavora-admin/DaemonPort.plist</string></dict></plist>");
    QByteArray errors;
    EXPECT_TRUE(startAndReadPort(moved, &errors)) << errors.constData();
    EXPECT_FALSE(QFile::exists(portFile()));
    EXPECT_FALSE(errors.contains("Overrides.plist")) << errors.constData();

    QFile::remove(moved);
    root.writeFile(QStringLiteral("etc/kavora/Overrides.plist"), "<plist><dict><key>TCPPortFile</key><string>/run/kav");
    EXPECT_TRUE(startAndReadPort(portFile(), &errors)) << errors.constData();
    EXPECT_FALSE(QFile::exists(moved));
    EXPECT_TRUE(errors.contains(QStringLiteral("KavoraDaemon: the settings in %1 are not used: ")
                                    .arg(root.filePath(QStringLiteral("etc/kavora/Overrides.plist")))
                                    .toUtf8()))
        << errors.constData();
    EXPECT_TRUE(errors.contains("the shipped settings hold")) << errors.constData();
}

// In the test's own network, whose only other device is a virtual one that
// takes every address but the loopback's (the default route, the resolver,
// multicast), a start of the daemon, the application, the monitor and the
// sync engine with an installation's defaults sends nothing there: no
// device search, no look-up, nothing any of them was not asked for.
TEST_F(LinuxProgram, StartsOfEachProgramSendNothingOffLoopback)
{
    // The network's devices and what each sent, as this process's network
    // sees them (the /sys of the machine shows the machine's).
    const auto devices = [] {
        QMap<QString, qint64> sentBy;
        for (const QByteArray &line : readAll(QStringLiteral("/proc/self/net/dev")).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon < 0)
                continue;
            const QList<QByteArray> fields = line.mid(colon + 1).simplified().split(' ');
            if (fields.size() >= 10)
                sentBy.insert(QString::fromLatin1(line.left(colon).trimmed()), fields.at(9).toLongLong());
        }
        return sentBy;
    };
    if (devices().keys() != QStringList{QStringLiteral("lo")})
        GTEST_SKIP() << "not in a network of its own (run-isolated makes one as root)";
    const auto ip = [](const QStringList &arguments) {
        QProcess tool;
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(QStringLiteral("ip"), arguments);
        tool.waitForFinished();
        return tool.exitCode() == 0 ? QString() : QString::fromUtf8(tool.readAll());
    };
    // A pair of virtual Ethernet devices: what goes out of one is counted
    // there (and arrives at the other, which answers nothing).
    ASSERT_EQ(ip({QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("kvout0"), QStringLiteral("type"), QStringLiteral("veth"),
                  QStringLiteral("peer"), QStringLiteral("name"), QStringLiteral("kvout1")}),
              QString());
    // The devices themselves send nothing of their own accord: no IPv6 on
    // them (router solicitations, duplicate address checks).
    for (const char *device : {"kvout0", "kvout1"}) {
        QFile ipv6(QStringLiteral("/proc/sys/net/ipv6/conf/%1/disable_ipv6").arg(QLatin1String(device)));
        if (ipv6.open(QIODevice::WriteOnly))
            ipv6.write("1");
    }
    ASSERT_EQ(ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("kvout1"), QStringLiteral("up")}), QString());
    ASSERT_EQ(ip({QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("192.0.2.1/24"), QStringLiteral("dev"), QStringLiteral("kvout0")}), QString());
    ASSERT_EQ(ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("kvout0"), QStringLiteral("up")}), QString());
    // The route the network has for every address (its loopback answers
    // them) gives way to one through the device.
    ip({QStringLiteral("route"), QStringLiteral("del"), QStringLiteral("local"), QStringLiteral("default"), QStringLiteral("dev"), QStringLiteral("lo")});
    ASSERT_EQ(ip({QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"), QStringLiteral("via"), QStringLiteral("192.0.2.254")}), QString());
    const auto sent = [&] { return devices().value(QStringLiteral("kvout0"), -1); };
    // A resolver on the loopback (a local stub) is listened for here.
    std::vector<std::unique_ptr<QUdpSocket>> resolvers;
    for (const QByteArray &line : readAll(QStringLiteral("/etc/resolv.conf")).split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 2 && fields.first() == "nameserver" && QHostAddress(QString::fromLatin1(fields.at(1))).isLoopback()) {
            auto socket = std::make_unique<QUdpSocket>();
            if (socket->bind(QHostAddress(QString::fromLatin1(fields.at(1))), 53))
                resolvers.push_back(std::move(socket));
        }
    }
    const auto looked = [&] {
        return std::any_of(resolvers.cbegin(), resolvers.cend(), [](const auto &socket) { return socket->hasPendingDatagrams(); });
    };

    // What an installation holds: the application's settings name no
    // device search address (the multicast group is the default).
    signIn();
    QVariantMap settings = PropertyList::readFile(home() + QStringLiteral("/.config/kavora/Kavora.plist")).toMap();
    settings.remove(QStringLiteral("DeviceDiscoveryAddress"));
    ASSERT_TRUE(PropertyList::writeFile(home() + QStringLiteral("/.config/kavora/Kavora.plist"), settings));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const qint64 before = sent();

    startDaemon();
    QProcess application;
    QProcess monitor;
    QProcess engine;
    ASSERT_NO_FATAL_FAILURE(startProgramAsDesktopUser(application, QStringLiteral(KAVORA_APP_PROGRAM)));
    ASSERT_NO_FATAL_FAILURE(startProgramAsDesktopUser(monitor, QStringLiteral(KAVORA_MONITOR_PROGRAM)));
    // The engine works for the user who holds the console: alice here.
    qputenv("KAVORA_CONSOLE_USER", kProfile.toUtf8());
    startProgramAsDesktopUser(engine, QStringLiteral(SYNC_DAEMON_PROGRAM));
    qunsetenv("KAVORA_CONSOLE_USER");
    // Each is up within a few seconds (the application says so in its
    // trace); a search or a look-up would go out in the first of them.
    const auto appTrace = [] { return QString::fromUtf8(readAll(KVAppTrace::path())); };
    spinUntil([&] { return appTrace().contains(QLatin1String("-------- start-up done --------")); }, 15000);
    spinUntil([&] { return sent() != before || looked(); }, 4000);
    EXPECT_EQ(application.state(), QProcess::Running);
    EXPECT_EQ(monitor.state(), QProcess::Running);
    EXPECT_EQ(engine.state(), QProcess::Running);
    EXPECT_EQ(sent() - before, 0) << "packets went out through the network's other device";
    // The application came up, and found the home path file the daemon
    // keeps for the console user instead of failing to write root's folder.
    EXPECT_TRUE(appTrace().contains(QLatin1String("-------- start-up done --------"))) << appTrace().toStdString();
    EXPECT_FALSE(appTrace().contains(QLatin1String("The user home path file could not be written"))) << appTrace().toStdString();
    EXPECT_FALSE(looked()) << "a host name was looked up";
    stopProgram(application);
    stopProgram(monitor);
    stopProgram(engine);

    // The count catches a search: one datagram to the device search's
    // multicast group goes out through the device.
    const qint64 quiet = sent();
    QUdpSocket search;
    ASSERT_EQ(search.writeDatagram("M-SEARCH * HTTP/1.1\r\n\r\n", QHostAddress(QStringLiteral("239.255.255.250")), 1900), 23);
    EXPECT_TRUE(spinUntil([&] { return sent() > quiet; }, 5000));
}

// The account service's host name that no name server knows (here no
// server can be reached at all): the sign-in says the service cannot be
// reached because the host was not found, and blames no name or password.
TEST_F(LinuxProgram, ASignInWhoseServiceHostIsNotFoundSaysSo)
{
    // The look-up must not reach the machine's name servers: only in a
    // network whose one device is the loopback.
    for (const QByteArray &line : readAll(QStringLiteral("/proc/self/net/dev")).split('\n'))
        if (const qsizetype colon = line.indexOf(':'); colon > 0 && line.left(colon).trimmed() != "lo")
            GTEST_SKIP() << "not in a network of its own";
    writeAppSettings(home(), 0, QString(), QJsonObject{{QStringLiteral("AccountServiceURL"), QStringLiteral("https://accounts.kavora.invalid")}});
    KVBrowserSignIn signIn;
    QStringList failures;
    QObject::connect(&signIn, &KVBrowserSignIn::failed, [&](const QString &text) { failures << text; });
    signIn.performSSOLogin(QStringLiteral("alice"));
    ASSERT_TRUE(spinUntil([&] { return !failures.isEmpty(); }, 30000));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.first().startsWith(
        QLatin1String("Kavora cannot reach its account service: the host accounts.kavora.invalid was not found")))
        << failures.first().toStdString();
    EXPECT_FALSE(failures.first().contains(QLatin1String("incorrect")));
}
