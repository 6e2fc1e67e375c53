// The installation of the programs: `cmake --install` into a scratch root
// holds exactly the table's files with the table's modes; the daemon,
// started with its service's command line and environment, answers its
// channel, backs up and restores through the stand-in storage tool, stops
// cleanly on SIGTERM and loses nothing when restarted mid-backup; the sync
// engine starts from its user service's command line and environment; the
// Debian package carries the same files, owned by root, its dependencies and
// its maintainer scripts.
#include "tests/e2e/Support/DaemonRoadFixture.h"
#include "Platform/PropertyList.h"
#include "tests/Support/QtPrinters.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <bit>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kPrefix = QStringLiteral("/usr");

// Every file and folder the installation holds (below DESTDIR), with its
// mode. Nothing else may be there: no stand-in, no test program.
QMap<QString, mode_t> expectedTable()
{
    QMap<QString, mode_t> table;
    const auto folder = [&](const QString &path) {
        for (QString part = path; !part.isEmpty() && part != QLatin1String("."); part = QFileInfo(part).path())
            table.insert(part, S_IFDIR | 0755);
    };
    const auto file = [&](const QString &path, mode_t mode) {
        table.insert(path, S_IFREG | mode);
        folder(QFileInfo(path).path());
    };
    for (const char *program : {"usr/bin/Kavora", "usr/bin/KavoraMonitor", "usr/bin/KavoraSyncDaemon", "usr/bin/KVSyncUtil",
                                "usr/bin/KVSyncShare", "usr/lib/kavora/KavoraDaemon", "usr/lib/kavora/KavoraThumbnailMaker",
                                "usr/share/kavora/installApp"})
        file(QLatin1String(program), 0755);
    for (const char *name : {"usr/share/kavora/Localizable.plist", "usr/share/kavora/MonitorMessages.plist",
                             "usr/share/kavora/SyncLocalizable.plist", "usr/lib/systemd/system/kavora-daemon.service",
                             // The sync engine's launch job, a service of each user's manager.
                             "usr/lib/systemd/user/kavora-sync.service",
                             "usr/share/applications/kavora.desktop", "etc/xdg/autostart/KavoraMonitor.desktop",
                             "etc/xdg/autostart/KVSyncUtil.desktop",
                             // The file managers' share and open-on-the-web actions on the sync folder.
                             "usr/share/kio/servicemenus/kavora-sync-share.desktop",
                             "usr/share/nemo/actions/kavora-sync-share.nemo_action",
                             "usr/share/nemo/actions/kavora-sync-open-on-web.nemo_action",
                             // The versions tool's action on a file or a folder.
                             "usr/share/nemo/actions/kavora-sync-versions.nemo_action",
                             // The engine's enabler, once per user at her first graphical login.
                             "usr/lib/systemd/user/kavora-sync-setup.service",
                             // The administrator's overrides of the shipped settings.
                             "etc/kavora/Overrides.plist",
                             "usr/share/metainfo/com.kavora.Kavora.metainfo.xml",
                             "usr/share/doc/kavora/copyright", "usr/share/doc/kavora/changelog.gz",
                             "usr/share/lintian/overrides/kavora",
                             "usr/share/man/man8/KavoraDaemon.8.gz", "usr/share/man/man1/Kavora.1.gz",
                             "usr/share/man/man1/KavoraMonitor.1.gz", "usr/share/man/man1/KavoraSyncDaemon.1.gz",
                             "usr/share/man/man1/KVSyncUtil.1.gz", "usr/share/man/man1/KVSyncShare.1.gz"})
        file(QLatin1String(name), 0644);
    // The lower-case command that starts the application, and its page.
    file(QStringLiteral("usr/bin/kavora"), 0755);
    table.insert(QStringLiteral("usr/share/man/man1/kavora.1.gz"), S_IFLNK | 0777);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512})
        file(QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/kavora.png").arg(size), 0644);
    for (const char *name : {"kavora-monitor", "kavora-monitor-paused", "kavora-monitor-upgrade"}) {
        for (int size : {16, 22, 32, 64}) {
            for (const char *variant : {"", "-symbolic"})
                file(QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/%2%3.png").arg(size).arg(name, variant), 0644);
        }
    }
    // The daemon's own folders: its records, root's and readable by every
    // user's programs; its traces, root's alone.
    folder(QStringLiteral("var/lib/kavora"));
    folder(QStringLiteral("var/log/kavora"));
    table.insert(QStringLiteral("var/log/kavora"), S_IFDIR | 0750);
    return table;
}

struct Ran
{
    int exitCode = -1;
    QString output;
};

// Runs a program to its end (both its outputs in one text). Packaging and
// dpkg read every program of the build, which on a loaded machine takes
// minutes: the limit is the test's own (its time-out property), less the
// time its other steps need.
constexpr int kProgramMs = 480000;

Ran run(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment =
                                                                    QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Ran result;
    if (process.waitForFinished(kProgramMs) && process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

// Installs the build into destination as the package does (prefix /usr).
void install(const QString &destination)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DESTDIR"), destination);
    const Ran cmake = run(QStringLiteral(KAVORA_CMAKE),
                          {QStringLiteral("--install"), QStringLiteral(KAVORA_BUILD_DIR), QStringLiteral("--prefix"), kPrefix},
                          environment);
    ASSERT_EQ(cmake.exitCode, 0) << cmake.output.toStdString();
}

// Every entry below a folder with its mode and owner, by relative path.
struct Found
{
    mode_t mode;
    uid_t uid;
    gid_t gid;
};
QMap<QString, Found> installedEntries(const QString &folder)
{
    QMap<QString, Found> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat status {};
        if (::lstat(QFile::encodeName(path).constData(), &status) == 0)
            entries.insert(path.mid(folder.size() + 1), {status.st_mode, status.st_uid, status.st_gid});
    }
    return entries;
}

// The entries match the table: the same paths, the table's modes, root's
// (where the test runs as root), nothing world-writable.
void expectTable(const QMap<QString, Found> &found)
{
    const QMap<QString, mode_t> expected = expectedTable();
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        ASSERT_TRUE(found.contains(it.key())) << "missing: " << it.key().toStdString();
        EXPECT_EQ(found[it.key()].mode, it.value()) << it.key().toStdString() << " has mode " << std::oct
                                                    << found[it.key()].mode;
        if (::geteuid() == 0) {
            EXPECT_EQ(found[it.key()].uid, 0u) << it.key().toStdString();
            EXPECT_EQ(found[it.key()].gid, 0u) << it.key().toStdString();
        }
    }
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        EXPECT_TRUE(expected.contains(it.key())) << "installed but not in the table: " << it.key().toStdString();
        if (!S_ISLNK(it.value().mode))
            EXPECT_EQ(it.value().mode & S_IWOTH, 0u) << it.key().toStdString();
    }
}

// The mappings of a running process that are writable and executable at
// once, which MemoryDenyWriteExecute has the kernel refuse; with a line
// saying so when the process's maps cannot be read.
QStringList writableCode(qint64 pid)
{
    const QByteArray maps = readAll(QStringLiteral("/proc/%1/maps").arg(pid));
    if (maps.isEmpty())
        return {QStringLiteral("the maps of %1 cannot be read").arg(pid)};
    QStringList found;
    for (const QByteArray &line : maps.split('\n')) {
        const QByteArray permissions = line.split(' ').value(1);
        if (permissions.size() >= 3 && permissions.at(1) == 'w' && permissions.at(2) == 'x')
            found << QString::fromUtf8(line);
    }
    return found;
}

// The service's start: its command line and its environment, read from the
// installed unit file.
struct ServiceStart
{
    QStringList command;
    QMap<QString, QString> environment;
    QStringList settings; // every "Name=" of [Service]
};

ServiceStart readService(const QString &unitPath)
{
    ServiceStart start;
    bool inService = false;
    const QStringList lines = QString::fromUtf8(readAll(unitPath)).split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inService = line == QLatin1String("[Service]");
        if (!inService || line.isEmpty() || line.startsWith(QLatin1Char('#')) || !line.contains(QLatin1Char('=')))
            continue;
        const QString name = line.section(QLatin1Char('='), 0, 0);
        const QString value = line.section(QLatin1Char('='), 1);
        start.settings << name + QLatin1Char('=') + value;
        if (name == QLatin1String("ExecStart"))
            start.command = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        else if (name == QLatin1String("Environment"))
            start.environment.insert(value.section(QLatin1Char('='), 0, 0), value.section(QLatin1Char('='), 1));
    }
    return start;
}

class Installation : public DaemonRoadFixture
{
protected:
    // Starts the installed daemon as its service would start it, with the
    // paths of the unit moved into the scratch root (the installation's
    // DESTDIR is the daemon's KAVORA_ROOT). The sandbox options the unit
    // keeps are applied the way systemd applies them; one this test cannot
    // apply fails it, so that no option is kept untried.
    void startInstalledDaemon()
    {
        const ServiceStart service = readService(root.filePath(QStringLiteral("usr/lib/systemd/system/kavora-daemon.service")));
        ASSERT_FALSE(service.command.isEmpty());
        QStringList command;
        const QStringList understood = {"Type=simple", "Restart=on-failure", "KillMode=mixed", "NoNewPrivileges=yes"};
        QStringList privileges;
        for (const QString &setting : service.settings) {
            const QString value = setting.section(QLatin1Char('='), 1);
            if (setting == QLatin1String("NoNewPrivileges=yes")) {
                privileges << QStringLiteral("--no-new-privs");
            } else if (setting.startsWith(QLatin1String("CapabilityBoundingSet="))) {
                QStringList kept{QStringLiteral("-all")};
                for (const QString &capability : value.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                    kept << QLatin1Char('+') + capability.mid(4).toLower();
                privileges << QStringLiteral("--bounding-set=") + kept.join(QLatin1Char(','));
                mBoundedCapabilities = int(kept.size()) - 1;
            } else if (setting.startsWith(QLatin1String("LimitNOFILE="))) {
                // systemd sets both limits; a test machine whose own hard
                // limit is lower (a container) gives what it has.
                struct rlimit limit {};
                ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
                const rlim_t wanted = rlim_t(value.toULongLong());
                ASSERT_GT(wanted, 0u) << setting.toStdString();
                const rlim_t given = std::min(wanted, limit.rlim_max);
                command << QStringLiteral("/usr/bin/prlimit") << QStringLiteral("--nofile=%1:%1").arg(given)
                        << QStringLiteral("--");
            } else if (setting == QLatin1String("MemoryDenyWriteExecute=yes")) {
                mCheckNoWritableCode = true;
            } else if (kAppliedBySystemdAlone.match(setting).hasMatch()) {
                // The namespaces and system-call filters need systemd as
                // the machine's manager, which a test machine may not run:
                // the unit's exposure figure guards them (see
                // TheDaemonsUnitKeepsItsConfinement).
            } else if (!understood.contains(setting)
                       && !QRegularExpression(QStringLiteral("^(ExecStart|Environment|RestartSec|TimeoutStopSec)=")).match(setting).hasMatch()) {
                ADD_FAILURE() << "the test does not apply " << setting.toStdString();
            }
        }
        if (!privileges.isEmpty())
            command << QStringLiteral("/usr/bin/setpriv") << privileges << QStringLiteral("--");
        const auto rooted = [&](const QString &value) {
            return value.startsWith(kPrefix + QLatin1Char('/')) ? root.path() + value : value;
        };
        for (const QString &argument : service.command)
            command << rooted(argument);
        // systemd's environment for a system service: its search path and
        // the unit's variables, nothing of the starting shell.
        daemonEnvironment = QProcessEnvironment();
        daemonEnvironment.insert(QStringLiteral("PATH"),
                                 QStringLiteral("/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"));
        for (auto it = service.environment.cbegin(); it != service.environment.cend(); ++it)
            daemonEnvironment.insert(it.key(), rooted(it.value()));
        daemonCommand = command;
        startDaemon();
    }

    // With MemoryDenyWriteExecute the kernel refuses a mapping that is both
    // writable and executable: the running daemon must have none (a code
    // generator in a library it loads would fail under the service).
    void expectNoWritableCode()
    {
        if (mCheckNoWritableCode)
            EXPECT_EQ(writableCode(daemon.processId()), QStringList());
    }

    // The daemon that did the work held the unit's capabilities and no
    // other: its bounding set has as many as the unit names, and what it
    // may use lies within it.
    void expectBoundedCapabilities()
    {
        if (mBoundedCapabilities < 0)
            return;
        QMap<QByteArray, quint64> sets;
        for (const QByteArray &line : readAll(QStringLiteral("/proc/%1/status").arg(daemon.processId())).split('\n'))
            if (line.startsWith("Cap"))
                sets.insert(line.left(line.indexOf(':')), line.mid(line.indexOf(':') + 1).trimmed().toULongLong(nullptr, 16));
        ASSERT_TRUE(sets.contains("CapBnd") && sets.contains("CapEff")) << "no capability sets for the daemon";
        EXPECT_EQ(std::popcount(sets.value("CapBnd")), mBoundedCapabilities);
        EXPECT_EQ(sets.value("CapEff") & ~sets.value("CapBnd"), 0u);
        EXPECT_NE(sets.value("CapEff"), 0u) << "the daemon runs as root with the unit's capabilities";
    }

    static inline const QRegularExpression kAppliedBySystemdAlone{QStringLiteral(
        "^(StateDirectory|StateDirectoryMode|LogsDirectory|LogsDirectoryMode|RuntimeDirectory|RuntimeDirectoryMode|"
        "ProtectSystem|ReadWritePaths|PrivateTmp|PrivateMounts|PrivateDevices|ProtectKernelTunables|"
        "ProtectKernelModules|ProtectKernelLogs|ProtectControlGroups|ProtectClock|ProtectHostname|"
        "RestrictAddressFamilies|RestrictNamespaces|LockPersonality|RestrictRealtime|SystemCallArchitectures|"
        "SystemCallFilter|SystemCallErrorNumber)=")};
    bool mCheckNoWritableCode = false;
    int mBoundedCapabilities = -1;
};

} // namespace

TEST_F(Installation, InstalledFilesMatchTheTableAndNothingIsWorldWritable)
{
    QTemporaryDir destination;
    ASSERT_NO_FATAL_FAILURE(install(destination.path()));
    const QMap<QString, Found> found = installedEntries(destination.path());
    expectTable(found);
    // The unit starts the installed daemon and points it at the installed
    // path registry.
    const ServiceStart service = readService(destination.filePath("usr/lib/systemd/system/kavora-daemon.service"));
    EXPECT_EQ(service.command, QStringList{"/usr/lib/kavora/KavoraDaemon"});
    EXPECT_EQ(service.environment.value("KAVORA_RESOURCES_DIR"), "/usr/share/kavora");
    // The desktop entries start installed programs and show installed icons.
    for (const char *entry : {"usr/share/applications/kavora.desktop", "etc/xdg/autostart/KavoraMonitor.desktop",
                              "etc/xdg/autostart/KVSyncUtil.desktop"}) {
        const QString text = QString::fromUtf8(readAll(destination.filePath(QLatin1String(entry))));
        const QString exec = QRegularExpression(QStringLiteral("(?m)^Exec=(\\S+)")).match(text).captured(1);
        const QString icon = QRegularExpression(QStringLiteral("(?m)^Icon=(\\S+)")).match(text).captured(1);
        EXPECT_TRUE(found.contains(QStringLiteral("usr/bin/") + exec)) << entry << " runs " << exec.toStdString();
        EXPECT_TRUE(found.contains(QStringLiteral("usr/share/icons/hicolor/48x48/apps/%1.png").arg(icon))
                    || found.contains(QStringLiteral("usr/share/icons/hicolor/64x64/apps/%1.png").arg(icon)))
            << entry << " shows " << icon.toStdString();
        EXPECT_TRUE(text.startsWith(QLatin1String("[Desktop Entry]\n"))) << entry;
        EXPECT_TRUE(text.contains(QLatin1String("\nType=Application\n"))) << entry;
    }
    // "kavora" runs the installed application with its arguments.
    EXPECT_TRUE(readAll(destination.filePath(QStringLiteral("usr/bin/kavora"))).contains("\nexec /usr/bin/Kavora \"$@\"\n"))
        << readAll(destination.filePath(QStringLiteral("usr/bin/kavora"))).toStdString();
    EXPECT_EQ(QFileInfo(destination.filePath(QStringLiteral("usr/share/man/man1/kavora.1.gz"))).symLinkTarget(),
              destination.filePath(QStringLiteral("usr/share/man/man1/Kavora.1.gz")));
}

// The sync engine ends itself when its work stops being valid; its user
// service starts it again whatever way it ended, and the engine started from
// the service's command line and environment runs from the installed path
// registry: it takes the console user and asks the daemon for the proxy.
TEST_F(Installation, SyncEngineRunsAsItsUserServiceStartsItAndTheServiceRestartsItOnEveryEnd)
{
    ASSERT_NO_FATAL_FAILURE(install(root.path()));
    const ServiceStart service = readService(root.filePath(QStringLiteral("usr/lib/systemd/user/kavora-sync.service")));
    EXPECT_EQ(service.command, QStringList{"/usr/bin/KavoraSyncDaemon"});
    EXPECT_EQ(service.environment.value("KAVORA_RESOURCES_DIR"), "/usr/share/kavora");
    EXPECT_TRUE(service.settings.contains(QStringLiteral("Restart=always")));
    const QString unit = QString::fromUtf8(readAll(root.filePath(QStringLiteral("usr/lib/systemd/user/kavora-sync.service"))));
    // It belongs to the graphical session: it starts with it (where the
    // user enabled it) and stops with it.
    EXPECT_TRUE(unit.contains(QLatin1String("\nWantedBy=graphical-session.target\n"))) << unit.toStdString();
    EXPECT_TRUE(unit.contains(QLatin1String("\nPartOf=graphical-session.target\n"))) << unit.toStdString();
    // The engine runs without new privileges as its service runs it; with
    // MemoryDenyWriteExecute it must map no memory writable and executable
    // at once. The system-call filters need systemd to apply them.
    bool noNewPrivileges = false;
    bool noWritableCode = false;
    for (const QString &setting : service.settings) {
        if (setting == QLatin1String("NoNewPrivileges=yes"))
            noNewPrivileges = true;
        else if (setting == QLatin1String("MemoryDenyWriteExecute=yes"))
            noWritableCode = true;
        else
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^(Type=simple|Restart=always|ExecStart=|Environment=|RestartSec=|"
                                                          "RestrictAddressFamilies=|LockPersonality=|RestrictRealtime=|"
                                                          "SystemCallArchitectures=)"))
                            .match(setting)
                            .hasMatch())
                << "the test does not apply " << setting.toStdString();
    }
    EXPECT_TRUE(noNewPrivileges && noWritableCode) << "the engine's service keeps its confinement";
    ASSERT_FALSE(service.command.isEmpty());
    // A user's manager gives its services the user's home and search path;
    // the console holder is the test's user.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), home());
    environment.insert(QStringLiteral("KAVORA_ROOT"), root.path());
    environment.insert(QStringLiteral("KAVORA_CONSOLE_USER"), kProfile);
    for (auto it = service.environment.cbegin(); it != service.environment.cend(); ++it)
        environment.insert(it.key(), it.value().startsWith(kPrefix + QLatin1Char('/')) ? root.path() + it.value() : it.value());
    QProcess engine;
    engine.setProcessEnvironment(environment);
    engine.setProcessChannelMode(QProcess::ForwardedChannels);
    if (noNewPrivileges)
        engine.start(QStringLiteral("/usr/bin/setpriv"), {QStringLiteral("--no-new-privs"), root.path() + service.command.first()});
    else
        engine.start(root.path() + service.command.first(), {});
    ASSERT_TRUE(engine.waitForStarted());
    const QString trace = home() + QStringLiteral("/.local/state/kavora/logs/KavoraSyncTrace.log");
    const bool asked = waitFor([&] { return readAll(trace).contains("Proxy settings not received from the daemon"); });
    const bool running = engine.state() == QProcess::Running;
    if (noWritableCode && running)
        EXPECT_EQ(writableCode(engine.processId()), QStringList());
    engine.terminate();
    engine.waitForFinished();
    EXPECT_TRUE(asked) << readAll(trace).toStdString();
    EXPECT_TRUE(running);
}

// The daemon's unit keeps the confinement its work allows: systemd's own
// measure rates it 4 or better (the unconfined unit rated 9.4), and the
// same unit without its confinement is rated worse than that, so the
// measure is what decides.
TEST_F(Installation, TheDaemonsUnitKeepsItsConfinement)
{
    ASSERT_NO_FATAL_FAILURE(install(root.path()));
    const QString unit = root.filePath(QStringLiteral("usr/lib/systemd/system/kavora-daemon.service"));
    const auto rated = [](const QString &path) {
        QProcess analyze;
        analyze.setProcessChannelMode(QProcess::MergedChannels);
        analyze.start(QStringLiteral("systemd-analyze"),
                      {QStringLiteral("security"), QStringLiteral("--offline=true"), QStringLiteral("--threshold=40"), path});
        EXPECT_TRUE(analyze.waitForFinished(60000));
        return std::make_pair(analyze.exitCode(), QString::fromUtf8(analyze.readAll()));
    };
    if (QStandardPaths::findExecutable(QStringLiteral("systemd-analyze")).isEmpty())
        GTEST_SKIP() << "systemd-analyze is not installed";
    const auto [status, report] = rated(unit);
    EXPECT_EQ(status, 0) << report.toStdString();

    QStringList unconfined;
    for (const QString &line : QString::fromUtf8(readAll(unit)).split(QLatin1Char('\n')))
        if (!kAppliedBySystemdAlone.match(line).hasMatch() && !line.startsWith(QLatin1String("CapabilityBoundingSet="))
            && !line.startsWith(QLatin1String("MemoryDenyWriteExecute=")))
            unconfined << line;
    const QString bare = root.filePath(QStringLiteral("bare/kavora-daemon.service"));
    root.writeFile(QStringLiteral("bare/kavora-daemon.service"), unconfined.join(QLatin1Char('\n')).toUtf8());
    EXPECT_NE(rated(bare).first, 0) << "the unit without its confinement passes the measure";

    const ServiceStart service = readService(unit);
    for (const char *setting : {"LogsDirectoryMode=0750", "RuntimeDirectoryMode=0755", "ProtectSystem=strict"})
        EXPECT_TRUE(service.settings.contains(QLatin1String(setting))) << setting;
}

TEST_F(Installation, DaemonStartedAsItsServiceBacksUpRestoresAndStopsCleanlyOnSigterm)
{
    ASSERT_NO_FATAL_FAILURE(install(root.path()));
    // The storage tool is not part of the installation: the daemon runs it
    // from where the installed path registry says (ExecuterPathStova), here
    // a place of its own instead of the usual one.
    const QString registry = root.filePath(QStringLiteral("usr/share/kavora/Localizable.plist"));
    QVariantMap table = PropertyList::readFile(registry).toMap();
    ASSERT_EQ(table.value(QStringLiteral("ExecuterPathStova")).toString(), QStringLiteral("/usr/lib/kavora/kavora_ver_001"));
    table.insert(QStringLiteral("ExecuterPathStova"), QStringLiteral("/opt/storage-tool/kavora_ver_001"));
    ASSERT_TRUE(PropertyList::writeFile(registry, table));
    ASSERT_TRUE(QFile::remove(root.filePath(QStringLiteral("usr/lib/kavora/kavora_ver_001"))));
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("opt/storage-tool"))));
    ASSERT_TRUE(QFile::link(builtProgram(QStringLiteral("StandIns/stova/stova")),
                            root.filePath(QStringLiteral("opt/storage-tool/kavora_ver_001"))));
    const QString kept = addFile(QStringLiteral("Docs/kept.txt"), "kept through the installed daemon");
    signIn();
    ASSERT_NO_FATAL_FAILURE(startInstalledDaemon());
    // The installed copy, not the build's, answers the channel.
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(daemon.processId())).symLinkTarget(),
              root.filePath(QStringLiteral("usr/lib/kavora/KavoraDaemon")));
    ASSERT_EQ(backUp(), 0);
    const QString accountHome = storage() + QStringLiteral("/acc/home");
    QDirIterator stored(accountHome, {QStringLiteral("kept.txt")}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(stored.hasNext()) << "the file is not in the stand-in storage";
    const QString storedPath = stored.next();
    EXPECT_EQ(readAll(storedPath), readAll(kept));
    expectNoWritableCode();
    expectBoundedCapabilities();

    // And restores it into another folder of the profile.
    const QString elsewhere = home() + QStringLiteral("/Restored");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    giveTree(elsewhere);
    sendOperation(restoreRequest(2, {{QStringLiteral("restoreLocation"), elsewhere},
                                     {QStringLiteral("restoreSetSize"),
                                      QVariantList{QVariantMap{{QStringLiteral("FileName"), storedPath.mid(accountHome.size())},
                                                               {QStringLiteral("FileType"), QStringLiteral("File")},
                                                               {QStringLiteral("fileSize"), QFileInfo(kept).size()}}}}}));
    EXPECT_EQ(completionStatus(readUntil()), 0);
    EXPECT_EQ(readAll(elsewhere + QStringLiteral("/kept.txt")), readAll(kept));
    EXPECT_EQ(QFileInfo(elsewhere + QStringLiteral("/kept.txt")).ownerId(), kAliceUid);
    EXPECT_TRUE(jobRecordGone());

    daemon.terminate();
    ASSERT_TRUE(daemon.waitForFinished(45000)) << "the daemon outlives the service's stop time-out";
    EXPECT_EQ(daemon.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(daemon.exitCode(), 0);
}

TEST_F(Installation, RestartOfTheServiceInTheMiddleOfABackupLosesNothing)
{
    ASSERT_NO_FATAL_FAILURE(install(root.path()));
    slowTransfers(100000, 10);
    QStringList files;
    for (int i = 0; i < 20; ++i)
        files << addFile(QStringLiteral("Set/file %1.dat").arg(i), QByteArray::number(i).repeated(5000));
    signIn();
    ASSERT_NO_FATAL_FAILURE(startInstalledDaemon());
    sendOperation(backupRequest());
    ASSERT_FALSE(readUntil(1).isEmpty()) << "the backup did not start moving files";

    // systemctl restart: SIGTERM to the daemon, then the same start again.
    daemon.terminate();
    ASSERT_TRUE(daemon.waitForFinished(45000));
    EXPECT_EQ(daemon.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(daemon.exitCode(), 0);
    writeDaemonPreferences();
    writeStandInConfig();
    ASSERT_NO_FATAL_FAILURE(startInstalledDaemon());
    ASSERT_EQ(backUp(), 0);
    for (const QString &file : files) {
        QDirIterator stored(storage(), {QFileInfo(file).fileName()}, QDir::Files, QDirIterator::Subdirectories);
        ASSERT_TRUE(stored.hasNext()) << file.toStdString() << " is not in the stand-in storage";
        EXPECT_EQ(readAll(stored.next()), readAll(file)) << file.toStdString();
    }
}

// The icons are drawn from overlapping circles: where two overlap the cloud
// is solid, not a hole of the background.
TEST_F(Installation, InstalledIconsAreSolidWhereTheirShapesOverlap)
{
    QTemporaryDir destination;
    ASSERT_NO_FATAL_FAILURE(install(destination.path()));
    const QImage product(destination.filePath("usr/share/icons/hicolor/256x256/apps/kavora.png"));
    ASSERT_EQ(product.width(), 256);
    // The left and middle circles of the cloud overlap here; the cloud is white.
    EXPECT_EQ(product.pixelColor(int(256 * 0.40), int(256 * 0.50)), QColor(Qt::white));
    // Outside the cloud: the rounded square's blue.
    EXPECT_EQ(product.pixelColor(int(256 * 0.10), int(256 * 0.85)), QColor(0x24, 0x6b, 0xb3));
    const QImage monitor(destination.filePath("usr/share/icons/hicolor/64x64/apps/kavora-monitor.png"));
    ASSERT_EQ(monitor.width(), 64);
    EXPECT_EQ(monitor.pixelColor(22, 34), QColor(0, 113, 188));
    EXPECT_EQ(monitor.pixelColor(2, 2).alpha(), 0);
}

// The Debian package, made by CPack from this build (scripts/package makes
// the same from a build of its own, which takes minutes), installed by dpkg
// into a throw-away root with its maintainer scripts, then purged. Left
// uncompressed: packing its 80 MB took half of cpack's time, and what the
// test looks at is the same either way.
TEST_F(Installation, PackageInstallsTheTableAndPurgingRemovesTheDaemonsFolders)
{
    QTemporaryDir output;
    const Ran cpack = run(QStringLiteral(KAVORA_CPACK), {QStringLiteral("--config"), QStringLiteral(KAVORA_BUILD_DIR "/CPackConfig.cmake"),
                                                          QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), output.path(),
                                                          QStringLiteral("-D"), QStringLiteral("CPACK_DEBIAN_COMPRESSION_TYPE=none")});
    ASSERT_EQ(cpack.exitCode, 0) << cpack.output.toStdString();
    const QStringList packages = QDir(output.path()).entryList({QStringLiteral("kavora_*.deb")}, QDir::Files);
    ASSERT_EQ(packages.size(), 1) << cpack.output.toStdString();
    const QString package = output.filePath(packages.first());

    // Its dependencies: the packages of the libraries the programs load.
    const Ran control = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), package, QStringLiteral("Package"), QStringLiteral("Depends")});
    ASSERT_EQ(control.exitCode, 0) << control.output.toStdString();
    EXPECT_TRUE(control.output.startsWith(QLatin1String("Package: kavora\n"))) << control.output.toStdString();
    for (const char *dependency : {"libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6network6", "libqt6dbus6",
                                   "libsqlcipher0", "libsqlite3-0", "libplist3", "libssl3", "libexiv2-27", "libminizip1",
                                   "zlib1g"})
        EXPECT_TRUE(control.output.contains(QLatin1String(dependency) + QLatin1String(" ("))) << dependency << " in " << control.output.toStdString();

    // The control data: one contact address, the one the application gives
    // for support; the home page; a summary and a long description; the
    // programs it runs, as dependencies or recommendations.
    const Ran fields = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), package, QStringLiteral("Maintainer"), QStringLiteral("Homepage"),
                                                         QStringLiteral("Recommends"), QStringLiteral("Description")});
    ASSERT_EQ(fields.exitCode, 0) << fields.output.toStdString();
    EXPECT_TRUE(fields.output.contains(QLatin1String("Maintainer: Kavora developers <support@kavora.com>\n"))) << fields.output.toStdString();
    EXPECT_TRUE(fields.output.contains(QLatin1String("Homepage: https://www.kavora.com\n"))) << fields.output.toStdString();
    for (const char *recommended : {"libglib2.0-bin", "gvfs", "iw", "stunnel4"})
        EXPECT_TRUE(fields.output.contains(QLatin1String(recommended))) << recommended << " in " << fields.output.toStdString();
    EXPECT_TRUE(control.output.contains(QLatin1String("xdg-utils"))) << control.output.toStdString();
    const QString summary = fields.output.section(QLatin1String("Description: "), 1).section(QLatin1Char('\n'), 0, 0);
    EXPECT_FALSE(summary.isEmpty());
    EXPECT_LE(summary.size(), 80) << summary.toStdString();
    EXPECT_GE(fields.output.section(QLatin1String("Description: "), 1).count(QLatin1String("\n ")), 4) << "no long description";
    // The files below /etc are conffiles: upgrades keep the administrator's changes.
    QTemporaryDir controlFolder;
    ASSERT_EQ(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-e"), package, controlFolder.path()}).exitCode, 0);
    EXPECT_EQ(readAll(controlFolder.filePath(QStringLiteral("conffiles"))),
              QByteArray("/etc/kavora/Overrides.plist\n/etc/xdg/autostart/KVSyncUtil.desktop\n/etc/xdg/autostart/KavoraMonitor.desktop\n"));
    // The programs are stripped; their debug symbols are in the debug
    // package beside it, found by the link each program keeps.
    EXPECT_EQ(QDir(output.path()).entryList({QStringLiteral("kavora-dbgsym_*.ddeb")}, QDir::Files).size(), 1);

    // dpkg installs it into a root of its own; the maintainer scripts run
    // there (DPKG_ROOT) and touch no service of this machine.
    QTemporaryDir target;
    for (const char *folder : {"var/lib/dpkg/info", "var/lib/dpkg/updates"})
        ASSERT_TRUE(QDir().mkpath(target.filePath(QLatin1String(folder))));
    for (const char *file : {"var/lib/dpkg/status", "var/lib/dpkg/available"})
        ASSERT_TRUE(QFile(target.filePath(QLatin1String(file))).open(QIODevice::WriteOnly));
    const QStringList dpkg = {QStringLiteral("--root=") + target.path(), QStringLiteral("--force-script-chrootless"),
                              QStringLiteral("--force-depends"), QStringLiteral("--log=/dev/null")};
    const Ran installed = run(QStringLiteral("dpkg"), dpkg + QStringList{QStringLiteral("-i"), package});
    ASSERT_EQ(installed.exitCode, 0) << installed.output.toStdString();
    QMap<QString, Found> found = installedEntries(target.path());
    // What the services' helper wrote: the enablement of the daemon and of
    // the engine's enabler, which a root installed into without systemd (an
    // image) starts with at its first boot, and the helper's records.
    const QString daemonLink = QStringLiteral("etc/systemd/system/multi-user.target.wants/kavora-daemon.service");
    const QString setupLink = QStringLiteral("etc/systemd/user/graphical-session.target.wants/kavora-sync-setup.service");
    EXPECT_EQ(QFile::symLinkTarget(target.filePath(daemonLink)), QStringLiteral("/usr/lib/systemd/system/kavora-daemon.service"));
    EXPECT_EQ(QFile::symLinkTarget(target.filePath(setupLink)), QStringLiteral("/usr/lib/systemd/user/kavora-sync-setup.service"));
    // Nobody's engine is enabled for everyone: each user enables her own.
    EXPECT_FALSE(found.contains(QStringLiteral("etc/systemd/user/default.target.wants/kavora-sync.service")));
    EXPECT_FALSE(found.contains(QStringLiteral("etc/systemd/user/graphical-session.target.wants/kavora-sync.service")));
    found.removeIf([](const auto &entry) {
        return entry.key().startsWith(QLatin1String("var/lib/dpkg")) || entry.key().startsWith(QLatin1String("var/lib/systemd"))
               || entry.key().startsWith(QLatin1String("etc/systemd"));
    });
    // A fresh installation leaves the daemon its marker besides the table.
    ASSERT_TRUE(found.contains(QStringLiteral("var/lib/kavora/NewInstall")));
    EXPECT_EQ(found.take(QStringLiteral("var/lib/kavora/NewInstall")).mode, mode_t(S_IFREG | 0644));
    expectTable(found);
    // Stripped, with the link to the debug symbols.
    const Ran sections = run(QStringLiteral("readelf"), {QStringLiteral("-S"), QStringLiteral("-W"), target.filePath(QStringLiteral("usr/lib/kavora/KavoraDaemon"))});
    EXPECT_TRUE(sections.output.contains(QLatin1String(".gnu_debuglink"))) << sections.output.toStdString();
    EXPECT_FALSE(sections.output.contains(QLatin1String(".debug_line"))) << "the daemon is not stripped";

    // The administrator disables the daemon (systemctl disable takes its
    // link); installing the package again, as an upgrade does, keeps it so.
    ASSERT_TRUE(QFile::remove(target.filePath(daemonLink)));
    const Ran again = run(QStringLiteral("dpkg"), dpkg + QStringList{QStringLiteral("-i"), package});
    ASSERT_EQ(again.exitCode, 0) << again.output.toStdString();
    EXPECT_FALSE(QFileInfo(target.filePath(daemonLink)).isSymLink()) << "the administrator's disable is undone";
    EXPECT_TRUE(QFileInfo(target.filePath(setupLink)).isSymLink());

    // The daemon's records and logs, as a running daemon leaves them.
    QFile record(target.filePath(QStringLiteral("var/lib/kavora/acc/UserInfo.plist")));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(record).path()) && record.open(QIODevice::WriteOnly));
    record.close();
    QFile log(target.filePath(QStringLiteral("var/log/kavora/DaemonTrace.log")));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.close();

    // Removal keeps them; the units are masked while their files are gone,
    // so that no link leads to a missing unit.
    const Ran removed = run(QStringLiteral("dpkg"), dpkg + QStringList{QStringLiteral("-r"), QStringLiteral("kavora")});
    ASSERT_EQ(removed.exitCode, 0) << removed.output.toStdString();
    EXPECT_EQ(QFile::symLinkTarget(target.filePath(QStringLiteral("etc/systemd/system/kavora-daemon.service"))), QStringLiteral("/dev/null"));
    EXPECT_EQ(QFile::symLinkTarget(target.filePath(QStringLiteral("etc/systemd/user/kavora-sync-setup.service"))), QStringLiteral("/dev/null"));
    EXPECT_TRUE(QFileInfo::exists(target.filePath(QStringLiteral("etc/kavora/Overrides.plist")))) << "a removal keeps the conffiles";
    EXPECT_TRUE(QFileInfo::exists(record.fileName()) && QFileInfo::exists(log.fileName())) << "a removal keeps the records and logs";

    // The daemon's records and logs go with a purge, and every trace of the
    // services' enablement.
    const Ran purged = run(QStringLiteral("dpkg"), dpkg + QStringList{QStringLiteral("--purge"), QStringLiteral("kavora")});
    ASSERT_EQ(purged.exitCode, 0) << purged.output.toStdString();
    for (const char *gone : {"var/lib/kavora", "var/log/kavora", "usr/lib/kavora/KavoraDaemon", "usr/bin/Kavora",
                             "usr/lib/systemd/system/kavora-daemon.service", "etc/kavora"})
        EXPECT_FALSE(QFileInfo::exists(target.filePath(QLatin1String(gone)))) << gone;
    QStringList left;
    for (const QString &path : installedEntries(target.path()).keys())
        if (path.contains(QLatin1String("kavora"), Qt::CaseInsensitive) && !path.startsWith(QLatin1String("var/lib/dpkg")))
            left << path;
    EXPECT_EQ(left, QStringList()) << "left after the purge";
}
