// The Debian package's maintainer script after unpacking, run the way dpkg
// runs it into another root (DPKG_ROOT): the daemon's folders are made, and
// only a fresh installation leaves the daemon its "NewInstall" marker, an
// upgrade none.
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// postinst with its arguments into the root; its exit code.
int postinst(const QString &root, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DPKG_ROOT"), root);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("/bin/sh"), QStringList{sourceFile(QStringLiteral("packaging/debian/postinst"))} + arguments);
    if (!process.waitForFinished(30000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace

TEST(PackageScripts, OnlyAFreshInstallationLeavesTheNewInstallMarker)
{
    const struct
    {
        QStringList arguments;
        bool marker;
    } cases[] = {
        {{QStringLiteral("configure")}, true},
        {{QStringLiteral("configure"), QString()}, true},
        {{QStringLiteral("configure"), QStringLiteral("1.0.0")}, false},
        {{QStringLiteral("abort-upgrade"), QStringLiteral("1.0.0")}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        QTemporaryDir root;
        ASSERT_EQ(postinst(root.path(), c.arguments), 0);
        const QString marker = root.filePath(QStringLiteral("var/lib/kavora/NewInstall"));
        EXPECT_EQ(QFileInfo::exists(marker), c.marker);
        if (!c.marker)
            continue;
        // Root's own file in root's own folder: the daemon believes it.
        struct stat status {};
        ASSERT_EQ(::lstat(QFile::encodeName(marker).constData(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_mode & 07777, 0644u);
        EXPECT_EQ(status.st_size, 0);
        if (::geteuid() == 0)
            EXPECT_EQ(status.st_uid, 0u);
        struct stat folder {};
        ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(marker).path()).constData(), &folder), 0);
        EXPECT_EQ(folder.st_mode & 07777, 0755u);
    }
}

namespace {

// A root with the units the package ships, as dpkg leaves it after
// unpacking, and postinst run into it as dpkg runs it there.
struct UnpackedRoot
{
    QTemporaryDir folder;
    UnpackedRoot()
    {
        for (const char *unit : {"system/kavora-daemon.service", "user/kavora-sync.service", "user/kavora-sync-setup.service"}) {
            const QString source = sourceFile(QStringLiteral("packaging/%1").arg(QFileInfo(QLatin1String(unit)).fileName()));
            const QString from = QFileInfo::exists(source) ? source : source + QStringLiteral(".in");
            const QString to = folder.filePath(QStringLiteral("usr/lib/systemd/%1").arg(QLatin1String(unit)));
            QDir().mkpath(QFileInfo(to).path());
            QFile::copy(from, to);
        }
    }
    QString path(const QString &relative) const { return folder.filePath(relative); }
    bool isLinkTo(const QString &relative, const QString &target) const
    {
        return QFileInfo(path(relative)).isSymLink() && QFile::symLinkTarget(path(relative)) == target;
    }
    int configure(const QString &previousVersion = QString()) const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DPKG_ROOT"), folder.path());
        // The services' helper acts only for dpkg.
        environment.insert(QStringLiteral("DPKG_MAINTSCRIPT_PACKAGE"), QStringLiteral("kavora"));
        process.setProcessEnvironment(environment);
        QStringList arguments{sourceFile(QStringLiteral("packaging/debian/postinst")), QStringLiteral("configure")};
        if (!previousVersion.isEmpty())
            arguments << previousVersion;
        process.start(QStringLiteral("/bin/sh"), arguments);
        if (!process.waitForFinished(30000))
            return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
};

const QString kDaemonLink = QStringLiteral("etc/systemd/system/multi-user.target.wants/kavora-daemon.service");
const QString kSetupLink = QStringLiteral("etc/systemd/user/graphical-session.target.wants/kavora-sync-setup.service");

} // namespace

// Installed into a root where no systemd runs (an image being built), the
// daemon and the engine's enabler are enabled all the same: they start at
// the first boot. The engine itself is enabled for nobody: each user's own
// enablement is made at her first graphical login.
TEST(PackageScripts, AnInstallationIntoAnImageEnablesTheServicesForItsFirstBoot)
{
    UnpackedRoot root;
    ASSERT_EQ(root.configure(), 0);
    EXPECT_TRUE(root.isLinkTo(kDaemonLink, QStringLiteral("/usr/lib/systemd/system/kavora-daemon.service")));
    EXPECT_TRUE(root.isLinkTo(kSetupLink, QStringLiteral("/usr/lib/systemd/user/kavora-sync-setup.service")));
    EXPECT_FALSE(QFileInfo::exists(root.path(QStringLiteral("etc/systemd/user/graphical-session.target.wants/kavora-sync.service"))));
}

// What the administrator chose stays through upgrades and reinstalls: a
// disabled daemon (its link taken, as systemctl disable does) is not enabled
// again, an enabled one keeps its link; the link an earlier package made
// for every user's engine at every login goes.
TEST(PackageScripts, AnUpgradeKeepsTheAdministratorsChoiceAndDropsTheEnginesGlobalLink)
{
    const struct
    {
        const char *name;
        bool disabled;
    } cases[] = {{"kept enabled", false}, {"disabled by the administrator", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UnpackedRoot root;
        ASSERT_EQ(root.configure(), 0);
        if (c.disabled)
            ASSERT_TRUE(QFile::remove(root.path(kDaemonLink)));
        const QString global = root.path(QStringLiteral("etc/systemd/user/default.target.wants/kavora-sync.service"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(global).path()));
        ASSERT_TRUE(QFile::link(QStringLiteral("/usr/lib/systemd/user/kavora-sync.service"), global));
        ASSERT_EQ(root.configure(QStringLiteral("0.1")), 0);
        EXPECT_EQ(QFileInfo(root.path(kDaemonLink)).isSymLink(), !c.disabled);
        EXPECT_TRUE(QFileInfo(root.path(kSetupLink)).isSymLink());
        EXPECT_FALSE(QFileInfo(global).isSymLink()) << "the engine is still enabled for every user";
    }
}
