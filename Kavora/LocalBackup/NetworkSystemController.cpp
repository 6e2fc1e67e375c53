/*
 * Turns the check-box file tree into one for network and external drives, with its ticks kept in a
 * set file of their own. Loading collects the mounted drives and the stored paths, rebuilds the
 * tree and ends with a save. Saving filters the ticks, writes the set, then the tab layout and the
 * sizes, and signals last. A separate step moves network paths out of the online set. Both loading
 * and saving call networkDrives() before asking IsNetworkDrive, so that the answer rests on the
 * drives mounted now.
 */
#include "Kavora/LocalBackup/NetworkSystemController.h"

#include "CommonSources/AppModels/BackupSetFiles.h"
#include "CommonSources/Utility/ExpendCollapseFile.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Kavora/LocalBackup/NetworkDriveBackupSetViewController.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Kavora/Backup/TreeViewController.h"
#include "Kavora/Backup/TreeViewNode.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>

NetworkSystemController::NetworkSystemController(QObject *parent)
    : FileSystemController(parent)
{
}

// Empty while no account is set; the methods that write the set take that as a reason to do
// nothing.
QString NetworkSystemController::networkDriveBackupSetPath() const
{
    return userName().isEmpty() ? QString() : KVAppUser::homePath(QStringLiteral("NetworkBackupsetPath"), {userName()});
}

// Beside the online size records, where the daemon's size count looks.
QString NetworkSystemController::networkDriveSizePath() const
{
    const QString records = BackupSetFiles::pathForApplicationFile(QStringLiteral("NewOnlineBackupsetSizePath"), userName());
    // Without this test an empty path would resolve to the current directory, and the size file
    // would be looked for there.
    return records.isEmpty() ? QString() : QFileInfo(records).dir().filePath(QStringLiteral("NetworkDriveSize.plist"));
}

void NetworkSystemController::loadDataFromDisk()
{
    QStringList top = NetworkDriveBackupSetViewController::networkDrives();
    QStringList gone;
    // A saved path whose drive is not mounted gets a top-level row of its own, so the user can
    // still see it and untick it. With /media/a mounted and /media/a/x and /media/b/y saved, the
    // top level is /media/a and /media/b/y.
    for (const QString &path : BackupSetFiles::readArray(networkDriveBackupSetPath()))
        if (!TRUtility::IsNetworkDrive(path) && !top.contains(path))
            gone << path;
    setTopLevelPaths(top + gone);
    QSet<QString> stored;
    for (const QString &file : {pathForDataFile(), networkDriveBackupSetPath()})
        for (const QString &path : BackupSetFiles::readArray(file))
            stored.insert(path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path);
    mController()->setMBackupSet(stored);
    readExclusionLists();
    rebuildTree(false);
    // Must come after the stored ticks are in place, since it writes the tree's current ticks over
    // the set file.
    saveDataToDisk();
}

QVariant NetworkSystemController::data(const QModelIndex &index, int role) const
{
    // Checked each time the view asks for the colour, so a row turns grey or back at its next
    // repaint without a reload.
    if (role == Qt::ForegroundRole && index.isValid() && !QFileInfo::exists(nodeForIndex(index)->fullPath()))
        return QColor(Qt::darkGray);
    return FileSystemController::data(index, role);
}

QVariant NetworkSystemController::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == FileName && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return tr("Network and External Drives");
    return FileSystemController::headerData(section, orientation, role);
}

bool NetworkSystemController::hasChildren(const QModelIndex &parent) const
{
    // A path that is not there offers no arrow to expand, whatever the base class would say.
    if (parent.isValid() && !QFileInfo::exists(nodeForIndex(parent)->fullPath()))
        return false;
    return FileSystemController::hasChildren(parent);
}

void NetworkSystemController::saveDataToDisk()
{
    const QString path = networkDriveBackupSetPath();
    // The account's folder is not created here; without it nothing is saved and no signal is sent.
    if (path.isEmpty() || !QFileInfo(QFileInfo(path).path()).isDir())
        return;
    // Read before the file is overwritten, because the filter below needs the earlier paths to
    // keep those of unmounted drives.
    const QStringList saved = BackupSetFiles::readArray(path);
    NetworkDriveBackupSetViewController::networkDrives();
    // A drive that is not mounted now keeps what was saved of it; nothing
    // off the network drives ever enters the set.
    QStringList set;
    for (const QString &chosen : mController()->getMaskedBackupSet())
        if (TRUtility::IsNetworkDrive(chosen) || saved.contains(chosen))
            set << chosen;
    QString error;
    if (!PropertyList::writeFile(path, set, &error)) {
        KVAppTrace::log(QStringLiteral("Failed to store array : %1 \n for path : %2 state is : 0 (%3)")
                            .arg(set.join(QStringLiteral(", ")), path, error));
        // A failed write leaves the layout and the sizes alone and sends no signal, so they are
        // not updated for a set that was not stored.
        return;
    }
    // The backup tab shows its network-drive box while the set holds paths.
    const ExpendCollapseFile layout(BackupSetFiles::pathForApplicationFile(QStringLiteral("ExpendCollapse"), userName()));
    if (!layout.write({{ExpendCollapseFile::kMappedDriveSelected, ExpendCollapseFile::yesNo(!set.isEmpty())}}))
        KVAppTrace::log(QStringLiteral("The backup tab's layout could not be written to %1").arg(layout.path()));
    // The sizes are written before the signal because the page reads them as soon as it hears it.
    saveBackupSetForSizeCalculation(set);
    emit backupSetSavedAtPath(path);
}

// Returns true only when paths were moved and both files written. With /home/a and, twice,
// /media/usb/x in the online set and /media/usb/y saved here, the online set becomes /home/a and
// this one /media/usb/x and /media/usb/y. It does not reload the tree or emit the saved signal.
bool NetworkSystemController::seprateNetworkDriveBackupSet()
{
    const QString networkPath = networkDriveBackupSetPath();
    const QString onlinePath = BackupSetFiles::pathForApplicationFile(QStringLiteral("BackupsetPath"), userName());
    if (networkPath.isEmpty() || !QFileInfo(QFileInfo(networkPath).path()).isDir())
        return false;
    NetworkDriveBackupSetViewController::networkDrives();
    QStringList local, network;
    QSet<QString> seen;
    for (const QString &path : BackupSetFiles::readArray(onlinePath)) {
        if (seen.contains(path))
            continue;
        seen.insert(path);
        (TRUtility::IsNetworkDrive(path) ? network : local) << path;
    }
    // With nothing to move, neither file is rewritten.
    if (network.isEmpty())
        return false;
    for (const QString &saved : BackupSetFiles::readArray(networkPath))
        if (!network.contains(saved))
            network << saved;
    // The network-drive set first: a failed step leaves a path in the
    // online set, never in neither.
    QString error;
    if (!PropertyList::writeFile(networkPath, network, &error) || !PropertyList::writeFile(onlinePath, local, &error)) {
        KVAppTrace::log(QStringLiteral("The network-drive paths of the online set could not be moved: %1").arg(error));
        return false;
    }
    const ExpendCollapseFile layout(BackupSetFiles::pathForApplicationFile(QStringLiteral("ExpendCollapse"), userName()));
    if (!layout.write({{ExpendCollapseFile::kMappedDriveSelected, ExpendCollapseFile::yesNo(true)}}))
        KVAppTrace::log(QStringLiteral("The backup tab's layout could not be written to %1").arg(layout.path()));
    saveBackupSetForSizeCalculation(network);
    KVAppTrace::log(QStringLiteral("Network-drive paths moved from the online set to the network-drive set: %1").arg(network.join(QStringLiteral(", "))));
    return true;
}

// Builds the size map anew from the given paths, so an item that left the set loses its entry.
// Folders are not walked here, which keeps saving quick.
void NetworkSystemController::saveBackupSetForSizeCalculation(const QStringList &paths)
{
    const QString sizePath = networkDriveSizePath();
    const QVariantMap old = BackupSetFiles::readDictionary(sizePath);
    const QStringList volumes = TRUtility::listMountedVolumesPaths();
    // The exclusion settings are read only when the root folder itself is in the set; otherwise an
    // empty map is passed on.
    const QVariantMap exclusions = paths.contains(QStringLiteral("/"))
                                       ? BackupSetFiles::readDictionary(BackupSetFiles::exclusionSettingsPath())
                                       : QVariantMap();
    QVariantMap sizes;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        // Only a folder that is itself a mount point is sized from its volume's used space. If
        // that figure cannot be had, the item is treated like any other folder.
        const std::optional<quint64> used = info.isDir() && volumes.contains(path) ? TRUtility::volumeUsedSpace(path) : std::nullopt;
        if (used)
            sizes.insert(path, QString::number(TRUtility::sizeOfVolumeItem(path, *used, userName(), exclusions)));
        else if (info.isDir() || !info.exists())
            sizes.insert(path, old.value(path, QStringLiteral("--")));
        else
            sizes.insert(path, QString::number(info.size()));
    }
    QDir().mkpath(QFileInfo(sizePath).path());
    if (!PropertyList::writeFile(sizePath, sizes))
        KVAppTrace::log(QStringLiteral("The network drive sizes could not be written to %1").arg(sizePath));
    const QString flagPath = BackupSetFiles::pathForApplicationFile(QStringLiteral("BackupsetSizeFlagPath"), userName());
    // The flag file holds the account's name and is written after the size file. A failure of
    // either is only logged, as the set itself is already stored.
    if (!KVStringExtensions::saveToFile(userName(), flagPath))
        KVAppTrace::log(QStringLiteral("The size flag could not be written to %1").arg(flagPath));
}
