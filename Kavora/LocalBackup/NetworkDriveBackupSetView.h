#pragma once
#include <QWidget>

class ProgressBarView;
class QLabel;
class QListWidget;
class QPushButton;
class QTextEdit;
class QTreeView;
class QTreeWidget;

// The network-drive page's face: the network shares and external drives
// mounted now, the check-box tree of what is on them with its Save, the
// network-drive set with each item's size and whether it can be read,
// Backup Now for that set, and the last run's summary.
class NetworkDriveBackupSetView : public QWidget
{
    Q_OBJECT
public:
    explicit NetworkDriveBackupSetView(QWidget *parent = nullptr);
    // The network-drive set's list: the path, then its size and state as
    // wide as their texts.
    static QTreeWidget *makeSetTable();
    // A set's table as the pages show one, for a table with its columns
    // (its model set).
    static void styleSetTable(QTreeView *table);

    QLabel *mTitleLabel;
    QListWidget *mNetworkDrives;
    QPushButton *mAddDriveButton;
    QTreeView *mNetworkOutline;
    QPushButton *mSaveButton;
    QTreeWidget *mMappedDriveBackupsetTableView;
    QLabel *mDefaultLabel;
    QPushButton *changeBackupSetButtonMappedDrive;
    QPushButton *mRemoveButton;
    QPushButton *startMappedDriveBackupNow;
    QLabel *backupIsInProgressBtnMappedDrive;
    // The running backup's percentage as a ring beside the words: a figure
    // only, as this page has no progress panel for a click to bring back.
    ProgressBarView *circularProgressMappedDriveBtn;
    QTextEdit *mBackupSummaryTextView;
    QLabel *mMessageLabel;
};
