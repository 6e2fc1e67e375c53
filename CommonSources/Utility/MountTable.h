#pragma once
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The mounted file systems, read from /proc/self/mountinfo (or from
// <KAVORA_ROOT>/proc/self/mountinfo when a test tree provides one).
//
// A "volume" is what a desktop user sees as a disk of its own: a mount under
// /media, /run/media or /mnt, or any other disk or network mount outside the
// system's own folders. The root file system and virtual file systems
// (proc, sysfs, tmpfs, cgroup, ...) are never volumes.
struct MountEntry
{
    QString mountPoint;
    QString source; // "/dev/sdb1", "//server/share", "server:/export", ...
    QString fsType;
    // "major:minor" of the file system the mount shows: a folder bound
    // elsewhere shows the one it was taken from.
    QString device;
};

class MountTable
{
public:
    MountTable() = delete;

    // Every mount in table order; a mount point mounted over keeps its last entry.
    static QList<MountEntry> entries();
    // Parses the text of a mountinfo file.
    static QList<MountEntry> parse(const QByteArray &mountInfo);

    static bool isVolume(const MountEntry &entry);
    static bool isNetwork(const MountEntry &entry);
    // A mount of a local block device (a disk or a partition).
    static bool isBlockDevice(const MountEntry &entry);
    // Mounted under /media, /run/media or /mnt, where desktops put attached disks.
    static bool isInUserMountArea(const MountEntry &entry);
    // Those three folders.
    static QStringList userMountAreas();

    // The mount points of all volumes, in table order.
    static QStringList volumePaths();
    // The folder a desktop mounts the drive at that would hold path: the
    // first folder below /media, /run/media or /mnt (or a test tree's
    // copies), past a folder named for the user (/media/<user>/<drive>);
    // empty for a path elsewhere and for the user's folder itself. Mounted
    // or not.
    static QString userVolumeFolder(const QString &path, const QString &user);
    // The mount point of the volume that holds path ("" when it lies on none).
    static QString volumeRootFor(const QString &path);
    // Whether the volume that holds path is FAT formatted (files of at most
    // 4 GiB - 1 bytes).
    static bool isFatFileSystem(const QString &path);
    // Whether the volume that holds path is a disk attached over USB: its
    // block device sits below a USB port in the kernel's device tree
    // (/sys/class/block/<device>, or a test tree's copy of it).
    static bool isConnectedViaUSB(const QString &path);
    // Whether path is exactly the mount point of some mount (volume or not).
    static bool isMountPoint(const QString &path);
    // The mount (volume or not) that holds path: the last one at or above it.
    static std::optional<MountEntry> mountHolding(const QString &path);
    // The paths that lie on the computer's own disks: a path on an attached
    // disk (a volume of the desktops' mount folders) or on a network share
    // goes, as a disk swapped or a share half reachable would show its files
    // as deleted.
    static QStringList filterRemovableMediaFilePaths(const QStringList &paths);

private:
    // The mount of the volume that holds path.
    static std::optional<MountEntry> volumeFor(const QString &path);
};
