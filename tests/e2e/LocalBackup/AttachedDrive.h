#pragma once
// A drive attached for a test: a file system of its own mounted at the
// given folder, writable by alice (uid 1000) as a drive of hers would be,
// and taken away again at the end.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QString>

#include <sys/mount.h>

class AttachedDrive
{
public:
    AttachedDrive() = default;
    AttachedDrive(const AttachedDrive &) = delete;
    AttachedDrive &operator=(const AttachedDrive &) = delete;
    ~AttachedDrive() { detach(); }

    // False when the machine does not let the test mount one.
    bool attach(const QString &folder, const QByteArray &size = "64m")
    {
        QDir().mkpath(folder);
        const QByteArray options = "size=" + size + ",mode=0755,uid=1000,gid=1000";
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) != 0)
            return false;
        mPath = folder;
        return true;
    }

    // A disk image, loop-mounted: the same files each time it is plugged
    // in, and a disk the daemon's mount table sees come and go.
    bool plugImage(const QString &image, const QString &folder)
    {
        QDir().mkpath(folder);
        if (!QFile::exists(image) && !makeImage(image))
            return false;
        if (!run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, folder}))
            return false;
        mPath = folder;
        return true;
    }

    // A FAT32 disk image of 64 MB, loop-mounted as a desktop mounts one for
    // alice: FAT keeps no owners, so everything on it shows as hers. Where
    // the kernel has no FAT driver, the user-space one (fusefat, installed
    // by scripts/bootstrap) mounts the same image writable.
    bool plugFatImage(const QString &image, const QString &folder)
    {
        QDir().mkpath(folder);
        if (!run(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("64M"), image})
            || !run(QStringLiteral("mkfs.vfat"), {QStringLiteral("-F"), QStringLiteral("32"), QStringLiteral("-s"), QStringLiteral("1"), image}))
            return false;
        mInUserSpace = false;
        if (!run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop,uid=1000,gid=1000,utf8"), image, folder})) {
            if (!run(QStringLiteral("fusefat"), {QStringLiteral("-o"), QStringLiteral("rw+,allow_other,uid=1000,gid=1000"), image, folder}))
                return false;
            mInUserSpace = true;
        }
        mPath = folder;
        return true;
    }
    // The FAT image is mounted by the user-space driver, whose writing is
    // too limited for a database (SQLite gets "disk I/O error" on it).
    bool inUserSpace() const { return mInUserSpace; }

    // An empty disk image of 32 MB whose file system's top folder is alice's.
    static bool makeImage(const QString &image)
    {
        return run(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("32M"), image})
               && run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-E"),
                                                    QStringLiteral("root_owner=1000:1000"), image});
    }

    // The drive grows (or shrinks) to the size given; its files stay.
    bool resize(const QByteArray &size)
    {
        const QByteArray options = "size=" + size;
        return ::mount("tmpfs", QFile::encodeName(mPath).constData(), "tmpfs", MS_REMOUNT, options.constData()) == 0;
    }

    void detach()
    {
        if (!mPath.isEmpty())
            ::umount2(QFile::encodeName(mPath).constData(), MNT_DETACH);
        mPath.clear();
    }

    QString path() const { return mPath; }

private:
    static bool run(const QString &program, const QStringList &arguments)
    {
        QProcess tool;
        tool.start(program, arguments);
        return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    }

    QString mPath;
    bool mInUserSpace = false;
};
