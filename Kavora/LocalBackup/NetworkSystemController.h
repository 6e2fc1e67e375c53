#pragma once
#include "Kavora/Backup/FileSystemController.h"

// The check-box tree of the network-drive page: the backup-set tree whose
// top level is the network shares and external drives mounted now, and
// whose choice is the network-drive set ("NetworkBackupsetPath"), kept
// apart from the online set. Opening it takes the saved network-drive set
// and the online set's paths on those drives; saving keeps only paths on a
// network drive, plus saved paths of drives that are not mounted now, and
// writes their sizes ("NetworkDriveSize.plist": a file's byte count, a
// drive's used space, "--" for a folder the daemon is to count). Window's
// thread only.
class NetworkSystemController : public FileSystemController
{
    Q_OBJECT
public:
    explicit NetworkSystemController(QObject *parent = nullptr);

    QString networkDriveBackupSetPath() const;
    QString networkDriveSizePath() const;

    // Takes the drives mounted now as the top level and the saved sets as
    // what is chosen, then saves at once.
    void loadDataFromDisk();
    void saveDataToDisk() override;
    // The network-drive set is small: saved at once.
    void saveChangedSet() override { saveDataToDisk(); }
    // Paths of the online set that lie on a network drive (kept there by
    // an earlier installation) move to the network-drive set, after those
    // saved there; true when any moved. Runs at a deduplicated account's
    // sign-in, before the online tree reads its set.
    bool seprateNetworkDriveBackupSet();
    // A saved path of a drive that is not mounted shows at the top level,
    // greyed, with nothing to open.
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // The first column lists drives, not this computer's own folders.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void saveBackupSetForSizeCalculation(const QStringList &paths);
};
