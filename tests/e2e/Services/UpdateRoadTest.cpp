// The update check of the real daemon: an installation order whose package
// is altered, unsigned or not a Debian package of the product is refused
// and nothing runs; the product's package signed with the update key of
// the daemon's settings starts the installer with the root folder, the
// product and the setup name; an uninstall order ends the daemon cleanly.
// At start the uninstaller is copied afresh beside the daemon's own files.
#include "tests/e2e/Support/DaemonRoadFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class UpdateRoad : public DaemonRoadFixture
{
protected:
    QString rootFolder() const { return root.filePath(QStringLiteral("var/lib/kavora")); }

    static bool openssl(const QStringList &arguments)
    {
        QProcess tool;
        tool.start(QStringLiteral("openssl"), arguments);
        return tool.waitForFinished(20000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    }

    QString keyPath() const { return root.filePath(QStringLiteral("keys/update.pem")); }

    // The update key, checked every second; extra: further settings.
    void makeKey(const QVariantMap &extra = {})
    {
        QDir().mkpath(root.filePath(QStringLiteral("keys")));
        ASSERT_TRUE(openssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ed25519"),
                             QStringLiteral("-out"), keyPath()}));
        const QString publicKey = root.filePath(QStringLiteral("keys/update.pub"));
        ASSERT_TRUE(openssl({QStringLiteral("pkey"), QStringLiteral("-in"), keyPath(), QStringLiteral("-pubout"),
                             QStringLiteral("-out"), publicKey}));
        QVariantMap preferences = extra;
        preferences.insert({{QStringLiteral("UpdateCheckIntervalSeconds"), 1},
                            {QStringLiteral("UpdateSigningPublicKey"), QString::fromUtf8(readAll(publicKey))}});
        writeDaemonPreferences(preferences);
    }

    // A package in the root folder, signed over signedContent.
    void addPackage(const QString &name, const QByteArray &content, const QByteArray &signedContent)
    {
        const QString path = root.writeFile(QStringLiteral("var/lib/kavora/") + name, content);
        if (!signedContent.isNull())
            sign(path, signedContent);
    }

    // A Debian package of that name in the root folder, signed.
    void addDebianPackage(const QString &name, const QString &packageName)
    {
        const QString path = root.writeDebianPackage(QStringLiteral("var/lib/kavora/") + name, packageName);
        ASSERT_FALSE(path.isEmpty());
        sign(path, readAll(path));
    }

    void sign(const QString &path, const QByteArray &signedContent)
    {
        const QString signedCopy = root.writeFile(QStringLiteral("keys/signed"), signedContent);
        ASSERT_TRUE(openssl({QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-rawin"), QStringLiteral("-inkey"),
                             keyPath(), QStringLiteral("-in"), signedCopy, QStringLiteral("-out"), path + QStringLiteral(".sig")}));
    }

    void order(const QString &package, const QString &type = QStringLiteral("Default"))
    {
        writePlist(QStringLiteral("var/lib/kavora/checkfile.plist"),
                   QVariantMap{{QStringLiteral("InstallType"), type}, {QStringLiteral("SetupName"), package}});
    }

    // The installer of the program's resources records how it was started.
    void recordingInstaller()
    {
        const QString installer = root.writeFile(QStringLiteral("usr/share/kavora/installApp"),
                                                 "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$1/installer-runs\"\n");
        ASSERT_EQ(::chmod(QFile::encodeName(installer).constData(), 0755), 0);
    }

    bool orderTaken() const
    {
        return waitFor([&] { return !QFile::exists(rootFolder() + QStringLiteral("/checkfile.plist")); });
    }

    QString installerRuns() const { return QString::fromUtf8(readAll(rootFolder() + QStringLiteral("/installer-runs"))); }
};

} // namespace

TEST_F(UpdateRoad, OnlyASignedPackageInstallsAndTheUninstallOrderEndsTheDaemon)
{
    makeKey();
    recordingInstaller();
    addPackage(QStringLiteral("Kavora-2.1.run"), "altered package", "the package as signed");
    addPackage(QStringLiteral("Kavora-2.2.run"), "unsigned package", QByteArray());
    addPackage(QStringLiteral("Kavora-2.3.run"), "signed but no package", "signed but no package");
    addDebianPackage(QStringLiteral("kavora-tools_2.4_all.deb"), QStringLiteral("kavora-tools"));
    addDebianPackage(QStringLiteral("kavora_2.4_all.deb"), QStringLiteral("kavora"));
    root.writeFile(QStringLiteral("usr/share/kavora/KavoraUninstaller"), "uninstaller");
    root.writeFile(QStringLiteral("var/lib/kavora/UninstallerSupport/stale"), "left from before");
    startDaemon();
    // The copy is made by a start-up timer, not before the daemon answers.
    EXPECT_TRUE(waitFor([&] {
        return readAll(rootFolder() + QStringLiteral("/UninstallerSupport/KavoraUninstaller")) == QByteArray("uninstaller");
    }));
    EXPECT_FALSE(QFile::exists(rootFolder() + QStringLiteral("/UninstallerSupport/stale")));

    const struct {
        const char *package;
        const char *reason;
    } refused[] = {
        {"Kavora-2.1.run", "the signature does not match the package"},
        {"Kavora-2.2.run", "the package is not signed"},
        {"../kavora_2.4_all.deb", "the package name is not a file name"},
        {"Kavora-2.3.run", "the package is not a Debian package of Kavora"},
        {"kavora-tools_2.4_all.deb", "the package is not a Debian package of Kavora"},
    };
    for (const auto &c : refused) {
        order(QLatin1String(c.package));
        ASSERT_TRUE(orderTaken()) << c.package;
        EXPECT_TRUE(waitFor([&] {
            return trace("DaemonTrace.log").contains(QStringLiteral("Update package %1 refused: %2").arg(QLatin1String(c.package), QLatin1String(c.reason)));
        })) << c.package;
    }
    EXPECT_TRUE(installerRuns().isEmpty());

    order(QStringLiteral("kavora_2.4_all.deb"));
    ASSERT_TRUE(waitFor([&] { return !installerRuns().isEmpty(); })) << qPrintable(trace("DaemonTrace.log"));
    EXPECT_EQ(installerRuns(), rootFolder() + QStringLiteral("\nKavora\nKavora\n"));
    EXPECT_EQ(readAll(rootFolder() + QStringLiteral("/autoLaunchCheckfile.txt")), QByteArray("0"));
    EXPECT_FALSE(QFile::exists(rootFolder() + QStringLiteral("/silentInstall.txt"))) << "only a silent installation is marked";

    // "KILLDAEMON" false keeps the daemon; true ends it cleanly.
    writePlist(QStringLiteral("var/lib/kavora/Uninstall.plist"), QVariantMap{{QStringLiteral("KILLDAEMON"), false}});
    EXPECT_FALSE(daemon.waitForFinished(3000));
    writePlist(QStringLiteral("var/lib/kavora/Uninstall.plist"), QVariantMap{{QStringLiteral("KILLDAEMON"), true}});
    ASSERT_TRUE(daemon.waitForFinished(20000));
    EXPECT_EQ(daemon.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(daemon.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(rootFolder() + QStringLiteral("/Uninstall.plist")));
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("cleanupLogFiles2")));
    EXPECT_TRUE(QFile::exists(rootFolder() + QStringLiteral("/kavora_2.4_all.deb"))) << "nothing of the installation is removed";
}

// A silent installation of a verified package tells the console user's
// monitor that the update is under way, once, before the installer runs.
TEST_F(UpdateRoad, ASilentInstallationTellsTheConsoleMonitorTheUpdateIsUnderWay)
{
    makeKey();
    recordingInstaller();
    addDebianPackage(QStringLiteral("kavora_2.4_all.deb"), QStringLiteral("kavora"));
    startDaemon();
    ChannelClient monitor;
    connectMonitor(monitor);
    order(QStringLiteral("kavora_2.4_all.deb"), QStringLiteral("SilentInstall"));
    ASSERT_TRUE(waitFor([&] { return !installerRuns().isEmpty(); })) << qPrintable(trace("DaemonTrace.log"));
    int notices = 0;
    for (QVariantMap message = monitor.receive(5000); !message.isEmpty(); message = monitor.receive(1000)) {
        const QVariantMap data = message.value(QStringLiteral("data")).toMap();
        if (message.value(QStringLiteral("type")) == QLatin1String("RemoteManage")
            && data.value(QStringLiteral("ChannelType")) == QLatin1String("updateprogress")) {
            ++notices;
            EXPECT_EQ(data.value(QStringLiteral("profile")).toString(), kProfile);
            EXPECT_EQ(data.value(QStringLiteral("opType")).toString(), QStringLiteral("updateprogress"));
        }
    }
    EXPECT_EQ(notices, 1);
    const QFileInfo marker(rootFolder() + QStringLiteral("/silentInstall.txt"));
    EXPECT_TRUE(marker.isFile()) << "the marker a monitor started by the new version reads";
    EXPECT_EQ(marker.size(), 0);
}

// A silent installation restarts the daemon: an order that comes while the
// signed-in profile's backup runs waits through the update check's ticks,
// and is installed once the backup has ended. Before, the check looked for
// the profile's sign-in file in the wrong place and asked about a run of
// the home folder's name, so the installer ran under the backup.
TEST_F(UpdateRoad, ASilentInstallationWaitsForTheRunningBackupToEnd)
{
    for (int i = 0; i < 8; ++i)
        addFile(QStringLiteral("Docs/part%1.txt").arg(i), QByteArray(20000, char('a' + i)));
    signIn();
    // 10 % of 100 kB/s: the backup lasts some sixteen seconds.
    writeStandInConfig(100000);
    makeKey({{QStringLiteral("BandwidthThrottleKey"), 10}});
    recordingInstaller();
    addDebianPackage(QStringLiteral("kavora_2.4_all.deb"), QStringLiteral("kavora"));
    startDaemon();
    sendOperation(backupRequest());
    ASSERT_FALSE(readUntil(1).isEmpty()) << "the backup runs";

    order(QStringLiteral("kavora_2.4_all.deb"), QStringLiteral("SilentInstall"));
    EXPECT_FALSE(waitFor([&] { return !installerRuns().isEmpty(); }, 5000)) << "the installer ran under the backup";
    const qint64 heldUntil = clock.elapsed();
    EXPECT_TRUE(QFile::exists(rootFolder() + QStringLiteral("/checkfile.plist"))) << "the order waits";

    const QList<Progress> rest = readUntil(6, 120000);
    ASSERT_FALSE(rest.isEmpty());
    EXPECT_GT(rest.constLast().at, heldUntil) << "the backup still ran while the order waited";
    ASSERT_TRUE(waitFor([&] { return !installerRuns().isEmpty(); })) << qPrintable(trace("DaemonTrace.log"));
    EXPECT_EQ(installerRuns(), rootFolder() + QStringLiteral("\nKavora\nKavora\n"));
}

// The installer that ships: it hands dpkg the very package the daemon
// verified, in a session of its own, so that the package's scripts can stop
// the daemon's service without ending dpkg.
TEST_F(UpdateRoad, TheShippedInstallerHandsTheVerifiedPackageToDpkgInASessionOfItsOwn)
{
    if (QFileInfo::exists(QStringLiteral("/run/systemd/system")))
        GTEST_SKIP() << "systemd runs here: the installer would hand dpkg to systemd-run";
    makeKey();
    QDir().mkpath(root.filePath(QStringLiteral("usr/share/kavora")));
    ASSERT_TRUE(QFile::copy(sourceFile(QStringLiteral("packaging/installApp")),
                            root.filePath(QStringLiteral("usr/share/kavora/installApp"))));
    // dpkg as this test sees it: it records its arguments, its process and
    // its session, and what the package it was given holds.
    const QString dpkg = root.writeFile(QStringLiteral("fakebin/dpkg"),
                                        "#!/bin/sh\n"
                                        "out=$(dirname \"$0\")\n"
                                        "printf '%s\\n' \"$@\" > \"$out/args\"\n"
                                        "cp \"$2\" \"$out/installed.deb\"\n"
                                        "awk '{ print $1, $6 }' /proc/$$/stat > \"$out/session.part\"\n"
                                        "mv \"$out/session.part\" \"$out/session\"\n");
    ASSERT_EQ(::chmod(QFile::encodeName(dpkg).constData(), 0755), 0);
    daemonEnvironment = QProcessEnvironment::systemEnvironment();
    daemonEnvironment.insert(QStringLiteral("PATH"), QFileInfo(dpkg).path() + QLatin1Char(':') + daemonEnvironment.value(QStringLiteral("PATH")));
    addDebianPackage(QStringLiteral("kavora_2.5_all.deb"), QStringLiteral("kavora"));
    startDaemon();
    order(QStringLiteral("kavora_2.5_all.deb"));
    const QString session = root.filePath(QStringLiteral("fakebin/session"));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(session); })) << qPrintable(trace("DaemonTrace.log"));

    EXPECT_EQ(readAll(root.filePath(QStringLiteral("fakebin/args"))),
              (QStringLiteral("-i\n") + rootFolder() + QStringLiteral("/Kavora.deb\n")).toUtf8());
    EXPECT_EQ(readAll(root.filePath(QStringLiteral("fakebin/installed.deb"))), readAll(rootFolder() + QStringLiteral("/kavora_2.5_all.deb")));
    // The process leads a session of its own: the daemon's end is not its.
    const QStringList ids = QString::fromUtf8(readAll(session)).simplified().split(QLatin1Char(' '));
    ASSERT_EQ(ids.size(), 2);
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_NE(ids[1].toLongLong(), static_cast<long long>(::getsid(daemon.processId())));
}

// The program's folder dragged into root's Trash starts the uninstaller the
// daemon copied aside, with the root folder and the product's name, after
// leaving the uninstall marker; also when that Trash did not exist yet.
TEST_F(UpdateRoad, TheProgramFolderMovedToTheTrashStartsTheUninstaller)
{
    const QString uninstaller = root.writeFile(QStringLiteral("usr/share/kavora/KavoraUninstaller"),
                                               "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$1/uninstaller-runs\"\n");
    ASSERT_EQ(::chmod(QFile::encodeName(uninstaller).constData(), 0755), 0);
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(QLatin1String("***** Started watching to Kavora uninstall")); }))
        << qPrintable(trace("DaemonTrace.log"));
    // The uninstaller that runs is the copy a start-up timer keeps.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(rootFolder() + QStringLiteral("/UninstallerSupport/KavoraUninstaller")); }));
    // A first removal: the Trash is made only now, after watching began.
    const QString trash = root.filePath(QStringLiteral("root/.local/share/Trash/files"));
    ASSERT_TRUE(QDir().mkpath(trash));

    // Moved aside and back first: that is not a removal.
    const QString program = root.filePath(QStringLiteral("usr/share/kavora"));
    ASSERT_TRUE(QDir().rename(program, root.filePath(QStringLiteral("usr/kavora-aside"))));
    ASSERT_TRUE(QDir().rename(root.filePath(QStringLiteral("usr/kavora-aside")), program));
    ASSERT_TRUE(QDir().rename(program, trash + QStringLiteral("/kavora")));
    const QString runs = rootFolder() + QStringLiteral("/uninstaller-runs");
    ASSERT_TRUE(waitFor([&] { return QFile::exists(runs); })) << qPrintable(trace("DaemonTrace.log"));
    EXPECT_TRUE(waitFor([&] { return readAll(runs) == (rootFolder() + QStringLiteral("\nKavora\n")).toUtf8(); }))
        << readAll(runs).constData();
    EXPECT_EQ(readAll(rootFolder() + QStringLiteral("/tempUninstallFile.txt")), QByteArray("1"));
    EXPECT_EQ(trace("DaemonTrace.log").count(QLatin1String("***** Started uninstaller Kavora process ********")), 1);
}

// A daemon that started before any login takes the account from the login
// details on its update-check tick.
TEST_F(UpdateRoad, TheUpdateCheckTakesTheAccountOfALoginTheDaemonDidNotHearOf)
{
    writeDaemonPreferences({{QStringLiteral("UpdateCheckIntervalSeconds"), 1}});
    startDaemon();
    const QString taken = QStringLiteral("Account taken again from the login details: ");
    signIn();
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(taken + kAccount); }))
        << qPrintable(trace("DaemonTrace.log"));
    EXPECT_EQ(trace("DaemonTrace.log").count(taken), trace("DaemonTrace.log").count(taken + kAccount));
}
