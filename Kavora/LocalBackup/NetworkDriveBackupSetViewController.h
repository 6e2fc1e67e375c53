#pragma once
#include "Kavora/LocalBackup/NetworkDriveBackupSetView.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QTreeWidget>
#include <QVariantMap>

class BackupPageHost;
class NetworkSystemController;
class QMenu;
class QModelIndex;

// The network-drive page: the network-drive set (shares and external
// drives mounted on this computer, or folders on them, chosen in the page's
// tree or added to its list), kept apart from the
// online set in the account file "NetworkBackupsetPath", shown with each
// item's size (as the daemon last counted it, else as the page counts it) and whether the user can
// read it, refreshed every five seconds; Backup Now starts the daemon's
// network-drive backup of that set to the account, whose end the page
// sums up. What the set holds comes back through the restore page, as any
// online backup does. Window's thread only.
class NetworkDriveBackupSetViewController : public QObject
{
    Q_OBJECT
public:
    NetworkDriveBackupSetViewController(BackupPageHost *host, QObject *parent = nullptr);
    ~NetworkDriveBackupSetViewController() override;

    NetworkDriveBackupSetView *view() const { return mView; }
    NetworkSystemController *networkSystemController() const { return mNetworkTree; }
    // The set's list as the backup tab shows it below the online page;
    // the tab takes it.
    QTreeWidget *mappedDriveBackupSetViewWidget() const { return mappedDriveBackupSetView; }
    // The tree's row menu for a row (none: the blank space); the caller
    // owns it.
    QMenu *treeMenuForIndex(const QModelIndex &index);

    // The network and external drives mounted now, by mount point.
    static QStringList networkDrives();
    QStringList networkDriveSet() const;
    // Adds a drive or a folder on one to the set; anything else is refused
    // with the reason on the page and the set left as it was.
    bool addToNetworkDriveSet(const QString &path);
    void deleteSeletedItems();
    // Re-reads the drives, the set and the sizes into the page.
    void UpdateBackupSetSize();

    void backupMappedDriveNow();
    bool isRunning() const { return mRunning; }
    // A progress report of the account's network-drive backup.
    void didReceiveOperationProgress(const QVariantMap &report);
    void daemonLinkLost();

private:
    QString accountFile(const QString &key) const;
    QVariantMap networkDriveSizes() const;
    bool writeSet(const QStringList &set);
    // Fills a set list with (path, size, state) rows, keeping its selection.
    static void showRows(QTreeWidget *table, const QList<QStringList> &rows);
    void showMessage(const QString &text);
    void setRunning(bool running);
    // Counts on a worker thread the items the daemon has not sized yet.
    void sizeMissingItems(const QStringList &paths);

    BackupPageHost *mHost;
    QPointer<NetworkDriveBackupSetView> mView;
    NetworkSystemController *mNetworkTree;
    QPointer<QTreeWidget> mappedDriveBackupSetView;
    QTimer mTimer;
    bool mRunning = false;
    QHash<QString, quint64> mCountedSizes;
    bool mCounting = false;
};
