// Volumes with the real daemon: a disk image mounted while it runs is
// reported as a mounted volume; unmounted while a backup reads from it, the
// running backup is told and the unmount is reported.
#include "tests/e2e/Support/DaemonRoadFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>

namespace {

bool runTool(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

class VolumesRoad : public DaemonRoadFixture
{
protected:
    void TearDown() override
    {
        DaemonRoadFixture::TearDown();
        if (mounted)
            runTool(QStringLiteral("umount"), {QStringLiteral("-l"), data()});
    }

    // Every trace the daemon wrote.
    QString traces() const
    {
        QString all;
        QDirIterator files(root.filePath(QStringLiteral("var/log/kavora")), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            all += QString::fromUtf8(readAll(files.next()));
        return all;
    }

    bool mounted = false;
};

} // namespace

TEST_F(VolumesRoad, MountAndUnmountDuringABackupReachTheVolumeHandlers)
{
    const QString image = root.filePath(QStringLiteral("disk.img"));
    ASSERT_TRUE(runTool(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("16M"), image}));
    ASSERT_TRUE(runTool(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), image}));
    QDir().mkpath(data());
    giveTree(data());
    // Half the full rate: the backup is still running when the volume goes.
    slowTransfers(200000, 50);
    signIn();
    startDaemon();

    mounted = runTool(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, data()});
    if (!mounted)
        GTEST_SKIP() << "no loop mounts here";
    ASSERT_TRUE(waitFor([&] { return traces().contains(QStringLiteral("Volume mounted: %1").arg(data())); }))
        << qPrintable(trace("DaemonTrace.log"));

    for (int index = 0; index < 20; ++index)
        addFile(QStringLiteral("Photos/picture-%1.raw").arg(index), QByteArray(100000, char('a' + index)));
    giveTree(data());
    sendOperation(backupRequest());
    const QList<Progress> started = readUntil(1);
    ASSERT_FALSE(started.isEmpty());
    ASSERT_TRUE(runTool(QStringLiteral("umount"), {QStringLiteral("-l"), data()}));
    mounted = false;
    readUntil();
    const QString lines = traces();
    EXPECT_TRUE(lines.contains(QStringLiteral("Volume unmounted: %1").arg(data())));
    EXPECT_TRUE(lines.contains(QStringLiteral("Volume UnMounted observed during interactive backup: %1").arg(data())))
        << qPrintable(lines.right(3000));
}
