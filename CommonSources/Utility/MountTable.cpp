#include "CommonSources/Utility/MountTable.h"

#include "Platform/KavoraRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {

QString mountInfoPath()
{
    return KavoraRoot::existingPath(QStringLiteral("/proc/self/mountinfo"));
}

// mountinfo writes blanks, tabs, line feeds and backslashes as "\ooo".
QString unescapeField(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && code < 256) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromUtf8(out);
}

const QSet<QString> &virtualTypes()
{
    static const QSet<QString> types = {
        QStringLiteral("proc"),      QStringLiteral("sysfs"),       QStringLiteral("devtmpfs"),
        QStringLiteral("devpts"),    QStringLiteral("tmpfs"),       QStringLiteral("ramfs"),
        QStringLiteral("cgroup"),    QStringLiteral("cgroup2"),     QStringLiteral("securityfs"),
        QStringLiteral("pstore"),    QStringLiteral("bpf"),         QStringLiteral("debugfs"),
        QStringLiteral("tracefs"),   QStringLiteral("mqueue"),      QStringLiteral("hugetlbfs"),
        QStringLiteral("configfs"),  QStringLiteral("fusectl"),     QStringLiteral("autofs"),
        QStringLiteral("binfmt_misc"), QStringLiteral("efivarfs"),  QStringLiteral("nsfs"),
        QStringLiteral("rpc_pipefs"), QStringLiteral("selinuxfs"),  QStringLiteral("nfsd"),
        QStringLiteral("fuse.gvfsd-fuse"), QStringLiteral("fuse.portal"),
    };
    return types;
}

const QSet<QString> &networkTypes()
{
    static const QSet<QString> types = {
        QStringLiteral("nfs"),        QStringLiteral("nfs4"),       QStringLiteral("cifs"),
        QStringLiteral("smb3"),       QStringLiteral("smbfs"),      QStringLiteral("ncpfs"),
        QStringLiteral("afs"),        QStringLiteral("ceph"),       QStringLiteral("glusterfs"),
        QStringLiteral("davfs"),      QStringLiteral("fuse.sshfs"), QStringLiteral("fuse.davfs2"),
        QStringLiteral("fuse.glusterfs"),
    };
    return types;
}

bool isBelow(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// Where desktops and users mount disks (in a test tree, its own copies).
bool isUserMountArea(const QString &mountPoint)
{
    for (const QString &folder : MountTable::userMountAreas()) {
        if (isBelow(mountPoint, folder) || isBelow(mountPoint, KavoraRoot::path(folder)))
            return true;
    }
    return false;
}

bool isSystemArea(const QString &mountPoint)
{
    static const QStringList areas = {
        QStringLiteral("/proc"), QStringLiteral("/sys"),  QStringLiteral("/dev"), QStringLiteral("/run"),
        QStringLiteral("/boot"), QStringLiteral("/snap"), QStringLiteral("/etc"), QStringLiteral("/usr"),
        QStringLiteral("/var/lib"), QStringLiteral("/var/snap"),
    };
    for (const QString &area : areas) {
        if (isBelow(mountPoint, area))
            return true;
    }
    return false;
}

} // namespace

QList<MountEntry> MountTable::parse(const QByteArray &mountInfo)
{
    QList<MountEntry> entries;
    for (const QByteArray &line : mountInfo.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype separator = fields.indexOf(QByteArrayLiteral("-"));
        if (fields.size() < 5 || separator < 5 || separator + 2 >= fields.size())
            continue;
        MountEntry entry{unescapeField(fields.at(4)), unescapeField(fields.at(separator + 2)),
                         QString::fromUtf8(fields.at(separator + 1)), QString::fromUtf8(fields.at(2))};
        entries.removeIf([&](const MountEntry &old) { return old.mountPoint == entry.mountPoint; });
        entries.append(entry);
    }
    return entries;
}

QList<MountEntry> MountTable::entries()
{
    QFile file(mountInfoPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parse(file.readAll());
}

bool MountTable::isNetwork(const MountEntry &entry)
{
    return networkTypes().contains(entry.fsType) || entry.source.startsWith(QLatin1String("//"));
}

bool MountTable::isBlockDevice(const MountEntry &entry)
{
    return entry.source.startsWith(QLatin1String("/dev/"));
}

bool MountTable::isInUserMountArea(const MountEntry &entry)
{
    return isUserMountArea(entry.mountPoint);
}

bool MountTable::isVolume(const MountEntry &entry)
{
    if (entry.mountPoint == QLatin1String("/") || virtualTypes().contains(entry.fsType))
        return false;
    if (isUserMountArea(entry.mountPoint))
        return true;
    // Below a root prefix, a disk mounted outside it is another tree's on the
    // same machine (a test's or a bench's drive), never one of this tree's.
    const QString prefix = KavoraRoot::prefix();
    if (isBlockDevice(entry) && !prefix.isEmpty() && !isBelow(entry.mountPoint, prefix))
        return false;
    return !isSystemArea(entry.mountPoint) && (isBlockDevice(entry) || isNetwork(entry));
}

QStringList MountTable::volumePaths()
{
    QStringList paths;
    for (const MountEntry &entry : entries()) {
        if (isVolume(entry))
            paths.append(entry.mountPoint);
    }
    return paths;
}

QString MountTable::volumeRootFor(const QString &path)
{
    QString best;
    for (const QString &root : volumePaths()) {
        if (isBelow(path, root) && root.size() > best.size())
            best = root;
    }
    return best;
}

std::optional<MountEntry> MountTable::volumeFor(const QString &path)
{
    const QString root = volumeRootFor(path);
    for (const MountEntry &entry : entries())
        if (!root.isEmpty() && entry.mountPoint == root)
            return entry;
    return std::nullopt;
}

bool MountTable::isFatFileSystem(const QString &path)
{
    const std::optional<MountEntry> volume = volumeFor(path);
    // A FAT disk mounted by the user-space driver (where the kernel has no
    // FAT module) holds files no larger than one the kernel mounts.
    return volume
           && (volume->fsType == QLatin1String("vfat") || volume->fsType == QLatin1String("msdos")
               || volume->fsType == QLatin1String("fat") || volume->fsType == QLatin1String("fuse.fusefat"));
}

bool MountTable::isConnectedViaUSB(const QString &path)
{
    const std::optional<MountEntry> volume = volumeFor(path);
    if (!volume || !isBlockDevice(*volume))
        return false;
    // The class entry of a partition links to its place in the device
    // tree, where a disk behind a USB port has "usb..." folders above it.
    const QString linked = QFileInfo(volume->source).canonicalFilePath();
    const QString device = QFileInfo(linked.isEmpty() ? volume->source : linked).fileName();
    const QString place = QFileInfo(KavoraRoot::existingPath(QStringLiteral("/sys/class/block/") + device)).canonicalFilePath();
    const QStringList parts = place.section(QStringLiteral("/sys/devices/"), 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return std::any_of(parts.cbegin(), parts.cend(), [](const QString &part) { return part.startsWith(QLatin1String("usb")); });
}

bool MountTable::isMountPoint(const QString &path)
{
    QString clean = path;
    while (clean.size() > 1 && clean.endsWith(QLatin1Char('/')))
        clean.chop(1);
    for (const MountEntry &entry : entries()) {
        if (entry.mountPoint == clean)
            return true;
    }
    return false;
}

std::optional<MountEntry> MountTable::mountHolding(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    std::optional<MountEntry> best;
    for (const MountEntry &entry : entries()) {
        if ((isBelow(clean, entry.mountPoint) || entry.mountPoint == QLatin1String("/"))
            && (!best || entry.mountPoint.size() >= best->mountPoint.size()))
            best = entry;
    }
    return best;
}

QStringList MountTable::filterRemovableMediaFilePaths(const QStringList &paths)
{
    const QList<MountEntry> mounts = entries();
    QStringList kept;
    for (const QString &path : paths) {
        const QString root = volumeRootFor(path);
        const auto mount = std::find_if(mounts.cbegin(), mounts.cend(),
                                        [&](const MountEntry &entry) { return entry.mountPoint == root; });
        if (root.isEmpty() || mount == mounts.cend() || (!isInUserMountArea(*mount) && !isNetwork(*mount)))
            kept.append(path);
    }
    return kept;
}

QString MountTable::userVolumeFolder(const QString &path, const QString &user)
{
    for (const QString &area : userMountAreas()) {
        for (const QString &folder : {KavoraRoot::path(area), area}) {
            if (!path.startsWith(folder + QLatin1Char('/')))
                continue;
            const QStringList below = path.mid(folder.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
            // The user's own folder holds the drives; it is none of them.
            if (below.isEmpty() || below == QStringList{user})
                return {};
            const int at = below.size() > 1 && below.first() == user ? 1 : 0;
            return folder + QLatin1Char('/') + below.mid(0, at + 1).join(QLatin1Char('/'));
        }
    }
    return {};
}

QStringList MountTable::userMountAreas()
{
    return {QStringLiteral("/media"), QStringLiteral("/run/media"), QStringLiteral("/mnt")};
}
