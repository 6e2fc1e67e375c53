#pragma once
// A drive attached for a test: a file system of its own mounted at the
// given folder, writable by alice (uid 1000) as a drive of hers would be,
// and taken away again at the end.
#include <QDir>
#include <QFile>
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
    bool attach(const QString &folder)
    {
        QDir().mkpath(folder);
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64m,mode=0755,uid=1000,gid=1000") != 0)
            return false;
        mPath = folder;
        return true;
    }

    void detach()
    {
        if (!mPath.isEmpty())
            ::umount2(QFile::encodeName(mPath).constData(), MNT_DETACH);
        mPath.clear();
    }

    QString path() const { return mPath; }

private:
    QString mPath;
};
