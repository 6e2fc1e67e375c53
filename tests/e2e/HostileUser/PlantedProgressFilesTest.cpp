// At its start the root daemon removes what its last run left unfinished
// (names ending in ".progress") from its own folder. A folder there that
// alice could write holds links she planted: named like such leftovers and
// pointing at root's and bob's files, or leading into bob's folder of
// leftovers. The links go themselves; nothing they point at changes.
#include "tests/e2e/Support/RealUsersDaemonFixture.h"
#include "tests/Support/SpinUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class HostileUser : public RealUsersDaemonFixture
{
protected:
    QString daemonFolder() const { return root.filePath(QStringLiteral("var/lib/kavora")); }

    void makePrivate(const QString &file, const LinuxUser *owner) const
    {
        root.writeFile(QDir(root.path()).relativeFilePath(file), "private");
        const uid_t uid = owner ? owner->uid : 0;
        const gid_t gid = owner ? owner->gid : 0;
        for (const QString &path : {QFileInfo(file).path(), file})
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid, gid), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(file).path()).constData(), 0700), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
    }

    // A link of alice's in her folder of the daemon's tree.
    void plant(const QString &name, const QString &target) const
    {
        const QString at = daemonFolder() + QStringLiteral("/planted/") + name;
        ASSERT_TRUE(QFile::link(target, at));
        ASSERT_EQ(::lchown(QFile::encodeName(at).constData(), alice.uid, alice.gid), 0);
    }
};

} // namespace

TEST_F(HostileUser, LeftoverProgressFilesGoAndPlantedLinksLeadRootNowhere)
{
    // Leftovers of root's own runs at two depths, beside a finished journal.
    const QStringList leftovers = {
        root.writeFile(QStringLiteral("var/lib/kavora/LDB/acc/Temp/2026-01-01 10-00-00-000 +0000.trt.progress"), "half"),
        root.writeFile(QStringLiteral("var/lib/kavora/acc/list.trt.wifi_1.progress"), "half")};
    const QString finished = root.writeFile(QStringLiteral("var/lib/kavora/LDB/acc/Temp/2026-01-01 09-00-00-000 +0000.trt"), "done");
    const QString planted = daemonFolder() + QStringLiteral("/planted");
    ASSERT_TRUE(QDir().mkpath(planted));
    ASSERT_EQ(::chown(QFile::encodeName(planted).constData(), alice.uid, alice.gid), 0);
    const QString rootFile = root.filePath(QStringLiteral("secrets/root.progress"));
    const QString bobFile = bobHome() + QStringLiteral("/journals/bob.trt.progress");
    makePrivate(rootFile, nullptr);
    makePrivate(bobFile, &bob);
    plant(QStringLiteral("a.progress"), rootFile);
    plant(QStringLiteral("b.trt.progress"), QFileInfo(bobFile).path());
    plant(QStringLiteral("into"), QFileInfo(bobFile).path());
    const auto bobsBefore = snapshot(bobHome());
    const auto secretsBefore = snapshot(QFileInfo(rootFile).path());

    startDaemon();
    ASSERT_TRUE(spinUntil([&] { return trace("DaemonTrace.log").contains(QLatin1String("Unfinished files removed below")); }, 30000))
        << trace("DaemonTrace.log").right(3000).toStdString();
    for (const QString &file : leftovers)
        EXPECT_FALSE(QFileInfo::exists(file)) << qPrintable(file);
    EXPECT_TRUE(QFileInfo::exists(finished));
    for (const char *name : {"a.progress", "b.trt.progress"})
        EXPECT_FALSE(QFileInfo(planted + QLatin1Char('/') + QLatin1String(name)).isSymLink()) << name;
    EXPECT_TRUE(QFileInfo(planted + QStringLiteral("/into")).isSymLink());
    EXPECT_TRUE(snapshot(bobHome()) == bobsBefore);
    EXPECT_TRUE(snapshot(QFileInfo(rootFile).path()) == secretsBefore);
}
