// Files, folders, volumes and the network and external-device mount lists.
#include "CommonSources/Utility/TRUtility.h"

#include "CommonSources/Utility/MountTable.h"
#include "CommonSources/Utility/ProfileDefaultExclusions.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

std::filesystem::path nativePath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Used space of the file system that holds path.
quint64 usedSpace(const QString &path)
{
    struct statvfs info {};
    if (statvfs(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return quint64(info.f_blocks - info.f_bfree) * info.f_frsize;
}

// Sum of the sizes of the regular files below a folder; links are counted
// neither as files nor followed, unreadable folders are skipped.
quint64 walkedSize(const QString &folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path root = nativePath(folder);
    const fs::file_status rootStatus = fs::symlink_status(root, error);
    if (error)
        return 0;
    if (fs::is_regular_file(rootStatus))
        return quint64(fs::file_size(root, error));
    quint64 total = 0;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code entryError;
        if (it->is_regular_file(entryError) && !it->is_symlink(entryError)) {
            const auto size = it->file_size(entryError);
            if (!entryError)
                total += size;
        }
    }
    return total;
}

struct DeviceSet
{
    QMutex lock;
    QSet<QString> paths;
};

DeviceSet &devices()
{
    static DeviceSet set;
    return set;
}

void addDevices(bool (*accept)(const MountEntry &))
{
    QSet<QString> found;
    for (const MountEntry &entry : MountTable::entries()) {
        if (accept(entry))
            found.insert(entry.mountPoint.endsWith(QLatin1Char('/')) ? entry.mountPoint
                                                                      : entry.mountPoint + QLatin1Char('/'));
    }
    QMutexLocker lock(&devices().lock);
    devices().paths.unite(found);
}

bool isNetworkMount(const MountEntry &entry)
{
    return MountTable::isNetwork(entry);
}

// A disk the user attached: a block device mounted where desktops put them.
bool isExternalDisk(const MountEntry &entry)
{
    return MountTable::isVolume(entry) && MountTable::isBlockDevice(entry) && MountTable::isInUserMountArea(entry);
}

} // namespace

bool TRUtility::isFileExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool TRUtility::isWritableFileAtPath(const QString &path)
{
    return !path.isEmpty() && access(QFile::encodeName(path).constData(), W_OK) == 0;
}

bool TRUtility::isDirectory(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

QVariantMap TRUtility::backupsetItemKinds(const QVariantMap &records)
{
    QVariantMap kinds;
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        const QFileInfo item(it.key());
        const QString isFile = item.exists() ? (item.isDir() ? QStringLiteral("0") : QStringLiteral("1"))
                                             : it.value().toMap().value(QStringLiteral("IsFile")).toString();
        kinds.insert(it.key(), QVariantMap{{QStringLiteral("IsFile"), isFile}});
    }
    return kinds;
}

bool TRUtility::isSafeFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

void TRUtility::removeFile(const QString &path)
{
    if (path.isEmpty())
        return;
    std::error_code error;
    std::filesystem::remove_all(nativePath(path), error);
}

void TRUtility::removeFolder(const QString &path)
{
    if (path == QLatin1String(".") || path == QLatin1String(".."))
        return;
    removeFile(path);
}

QByteArray TRUtility::dataWithContentsOfFile(const QString &path, qint64 offset, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray data(qMax<qint64>(size, 0), '\0');
    if (file.seek(offset))
        file.read(data.data(), data.size());
    return data;
}

quint64 TRUtility::calculateTotalSizeInArray(const QStringList &paths)
{
    quint64 total = 0;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (!info.exists())
            continue;
        total += info.isDir() ? getFolderSize(path) : quint64(QFileInfo(info.canonicalFilePath()).size());
    }
    return total;
}

quint64 TRUtility::getFolderSize(const QString &path)
{
    if (const std::optional<quint64> used = volumeUsedSpace(path))
        return *used;
    return path.isEmpty() ? 0 : walkedSize(path);
}

bool TRUtility::isSymbolicLink(const QString &path)
{
    std::error_code error;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path.toStdString(), error));
}

namespace {

// Each item below the folder by its own size (links not followed).
quint64 sizeOfEverythingIn(const QString &folder)
{
    quint64 total = 0;
    std::error_code error;
    std::filesystem::recursive_directory_iterator walk(folder.toStdString(),
                                                       std::filesystem::directory_options::skip_permission_denied, error);
    for (const std::filesystem::recursive_directory_iterator end; !error && walk != end; walk.increment(error)) {
        std::error_code sizeError;
        const std::filesystem::file_status status = walk->symlink_status(sizeError);
        if (sizeError)
            continue;
        if (std::filesystem::is_regular_file(status)) {
            const auto size = walk->file_size(sizeError);
            if (!sizeError)
                total += size;
        } else if (std::filesystem::is_directory(status)) {
            QFileInfo info(QString::fromStdString(walk->path().string()));
            total += quint64(qMax<qint64>(0, info.size()));
        }
    }
    return total;
}

quint64 totalSizeOfExclusion(const QString &user, const QVariantMap &excluded, const QString &kind)
{
    if (user.isEmpty() || !excluded.contains(user))
        return 0;
    const QVariantMap paths = excluded.value(user).toMap().value(kind).toMap();
    quint64 total = 0;
    for (auto it = paths.cbegin(); it != paths.cend(); ++it) {
        if (!it.value().toBool())
            continue;
        const QFileInfo item(it.key());
        if (item.isDir())
            total += sizeOfEverythingIn(it.key());
        else if (item.exists())
            total += quint64(qMax<qint64>(0, QFileInfo(item.canonicalFilePath()).size()));
    }
    return total;
}

// The user's selected exclusions that lie on the given file system, each
// path once and none inside another: an entry inside another selected
// folder, or named by both lists, is already counted with it.
QVariantMap exclusionsOnDevice(const QVariantMap &excluded, const QString &user, dev_t device)
{
    const QStringList kinds = {QStringLiteral("Default Exclusion"), QStringLiteral("User specified Exclusion")};
    const QVariantMap account = excluded.value(user).toMap();
    QStringList onDevice;
    for (const QString &kind : kinds) {
        const QVariantMap paths = account.value(kind).toMap();
        for (auto it = paths.cbegin(); it != paths.cend(); ++it) {
            struct stat info;
            if (it.value().toBool() && !onDevice.contains(it.key())
                && ::stat(QFile::encodeName(it.key()).constData(), &info) == 0 && info.st_dev == device)
                onDevice << it.key();
        }
    }
    const auto insideAnother = [&onDevice](const QString &path) {
        return std::any_of(onDevice.cbegin(), onDevice.cend(), [&path](const QString &other) {
            return other != path && path.startsWith(other.endsWith(QLatin1Char('/')) ? other : other + QLatin1Char('/'));
        });
    };
    QVariantMap counted;
    QSet<QString> taken;
    for (const QString &kind : kinds) {
        QVariantMap kept;
        for (const QString &path : account.value(kind).toMap().keys()) {
            if (onDevice.contains(path) && !insideAnother(path) && !taken.contains(path)) {
                kept.insert(path, true);
                taken.insert(path);
            }
        }
        counted.insert(kind, kept);
    }
    return QVariantMap{{user, counted}};
}

} // namespace

std::optional<quint64> TRUtility::volumeUsedSpace(const QString &path)
{
    if (path.isEmpty() || !listMountedVolumesPaths().contains(path))
        return std::nullopt;
    return usedSpace(path);
}

quint64 TRUtility::sizeOfVolumeItem(const QString &path, quint64 used, const QString &user, const QVariantMap &excluded)
{
    struct stat volume;
    if (path != QLatin1String("/") || user.isEmpty() || excluded.isEmpty()
        || ::stat(QFile::encodeName(path).constData(), &volume) != 0)
        return used;
    const QVariantMap onVolume = exclusionsOnDevice(excluded, user, volume.st_dev);
    const quint64 taken = totalSizeOfDefaultExclusionForUser(user, onVolume) + totalSizeOfUserExclusionForUser(user, onVolume);
    return used > taken ? used - taken : 0;
}

quint64 TRUtility::totalSizeOfDefaultExclusionForUser(const QString &user, const QVariantMap &excluded)
{
    return totalSizeOfExclusion(user, excluded, QStringLiteral("Default Exclusion"));
}

quint64 TRUtility::totalSizeOfUserExclusionForUser(const QString &user, const QVariantMap &excluded)
{
    return totalSizeOfExclusion(user, excluded, QStringLiteral("User specified Exclusion"));
}

bool TRUtility::shouldExcludeUserFile(const QString &path, const QVariantMap &userDictionary)
{
    const QVariantMap excluded = userDictionary.value(QStringLiteral("User specified Exclusion")).toMap();
    for (auto it = excluded.cbegin(); it != excluded.cend(); ++it) {
        // A folder holds the path only at a component boundary: "/a/b" is
        // not above "/a/bc".
        const QString folder = it.key().endsWith(QLatin1Char('/')) ? it.key() : it.key() + QLatin1Char('/');
        if (it.value().toBool() && !it.key().isEmpty() && (path == it.key() || path.startsWith(folder)))
            return true;
    }
    return false;
}

QStringList TRUtility::listMountedVolumesPaths()
{
    return QStringList{QStringLiteral("/")} + MountTable::volumePaths();
}

bool TRUtility::isVolume(const QString &folder)
{
    return MountTable::isMountPoint(folder);
}

bool TRUtility::isSupportedImageFile(const QString &path, const QStringList &extensions)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    return !extension.isEmpty() && extensions.contains(extension);
}

bool TRUtility::isTimeMachineFolderPresentLocallyAndInBackupSet(const QStringList &backupSetPaths)
{
    static const QString kBackupFolder = QStringLiteral("Backups.backupdb");
    for (const QString &volume : listMountedVolumesPaths()) {
        const QStringList databases =
            QDir(volume).entryList({QStringLiteral("*.backupdb")}, QDir::AllEntries | QDir::Hidden, QDir::Name);
        if (databases.isEmpty() || databases.first() != kBackupFolder)
            continue;
        const QString folder = QDir(volume).filePath(kBackupFolder);
        if (!isDirectory(folder))
            continue;
        for (const QString &path : backupSetPaths) {
            if (path.contains(kBackupFolder) || path == folder)
                return true;
        }
    }
    return false;
}

void TRUtility::listOfNetworkDevices()
{
    addDevices(isNetworkMount);
}

void TRUtility::getUsbDeviceList()
{
    addDevices(isExternalDisk);
    // What the first look of the process found, once, for a report of a
    // drive the lists miss: each disk with how it is attached and its file
    // system.
    static std::atomic_bool reported{false};
    if (reported.exchange(true))
        return;
    QString report;
    for (const MountEntry &entry : MountTable::entries()) {
        if (!isExternalDisk(entry))
            continue;
        report += QStringLiteral("Disk: %1\n- Protocol: %2\n- FileSystem:%3\n\n")
                      .arg(QFileInfo(entry.mountPoint).fileName(),
                           MountTable::isConnectedViaUSB(entry.mountPoint) ? QStringLiteral("USB") : QStringLiteral("other"),
                           getExternalVolumeInfo(entry.mountPoint));
    }
    if (!report.isEmpty())
        TRBackupProgressLogger::progressLogger()->logAppInterfaceTrace(QLatin1Char(' ') + report, true);
}

void TRUtility::updateListOfNetworkDevices()
{
    {
        QMutexLocker lock(&devices().lock);
        devices().paths.clear();
    }
    listOfNetworkDevices();
    getUsbDeviceList();
}

QSet<QString> TRUtility::listOfNetworkDevice()
{
    QMutexLocker lock(&devices().lock);
    return devices().paths;
}

bool TRUtility::IsNetworkDrive(const QString &path)
{
    const QString asFolder = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    for (const QString &device : listOfNetworkDevice()) {
        if (asFolder.startsWith(device))
            return true;
    }
    return false;
}

bool TRUtility::writeAppleFileSystemPartionDetails()
{
    QVariantList partitions;
    for (const MountEntry &entry : MountTable::entries()) {
        if (MountTable::isBlockDevice(entry) && entry.mountPoint != QLatin1String("/"))
            partitions.append(entry.mountPoint);
    }
    return PropertyList::writeFile(TRLocalizedString(QStringLiteral("systemDiskPartitionDetails")), partitions);
}

// ---- item kinds, permissions and exclusion totals

bool TRUtility::isMacDirectory(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

bool TRUtility::hasReadPermissionForFile(const QString &path)
{
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.size() < 2)
        return true;
    QString prefix = QStringLiteral("/");
    for (const QString &component : components) {
        prefix += component + QLatin1Char('/');
        const QFileInfo step(prefix);
        if (step.exists() && !step.isReadable())
            return false;
    }
    return true;
}

bool TRUtility::isEmptyFolder(const QString &path)
{
    const QDir folder(path);
    if (!folder.exists() || !folder.isReadable())
        return true;
    return folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
}

QStringList TRUtility::getUserProfileSpecificDefaultExclude(const QString &homeFolder)
{
    return ProfileDefaultExclusions::folders(homeFolder);
}

// ---- volumes

bool TRUtility::isNetworkVolume(const QString &path)
{
    const QString root = MountTable::volumeRootFor(path);
    for (const MountEntry &entry : MountTable::entries())
        if (entry.mountPoint == root)
            return MountTable::isNetwork(entry);
    return false;
}

QStringList TRUtility::getListOfVolume()
{
    QStringList volumes;
    for (const MountEntry &entry : MountTable::entries())
        if (MountTable::isVolume(entry) && !MountTable::isNetwork(entry) && entry.mountPoint != QLatin1String("/"))
            volumes << entry.mountPoint;
    return volumes;
}

QStringList TRUtility::getLocalDrive()
{
    QStringList drives;
    for (const MountEntry &entry : MountTable::entries())
        if (MountTable::isVolume(entry) && MountTable::isBlockDevice(entry) && MountTable::isInUserMountArea(entry))
            drives << entry.mountPoint;
    return drives;
}

bool TRUtility::isFATFileSystem(const QString &path)
{
    return MountTable::isFatFileSystem(path);
}

QString TRUtility::getExternalVolumeInfo(const QString &path)
{
    // The deepest mount that holds the path, volume or not.
    QString type;
    qsizetype longest = -1;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    for (const MountEntry &entry : MountTable::entries()) {
        const bool holds = entry.mountPoint == QLatin1String("/") || absolute == entry.mountPoint
                           || absolute.startsWith(entry.mountPoint + QLatin1Char('/'));
        if (holds && entry.mountPoint.size() > longest) {
            longest = entry.mountPoint.size();
            type = entry.fsType;
        }
    }
    return type;
}

bool TRUtility::isConnectedViaNetworkOrUSB(const QString &path)
{
    if (MountTable::volumeRootFor(path).isEmpty())
        return false;
    return isNetworkVolume(path) || MountTable::isConnectedViaUSB(path);
}
