// The Debian package's maintainer script after unpacking, run the way dpkg
// runs it into another root (DPKG_ROOT): the daemon's folders are made, and
// only a fresh installation leaves the daemon its "NewInstall" marker, an
// upgrade none.
#include "TempRoot.h"

#include <QDir>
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
