#pragma once
#include <QComboBox>
#include <QWidget>

class QLabel;
class QTreeView;
class QPushButton;
class QTextEdit;

// The destination menu: it says when the user opens its list, so that the
// search for devices on the local network runs then and never unasked.
class DestinationMenu : public QComboBox
{
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;

signals:
    void listOpening();
};

// The local backup page's face: the destination with its free-space line,
// the local backup set, Backup Now, the progress panel's place, the
// summary, and Restore, which leads to the restore page on the destination.
class LocalBackupView : public QWidget
{
    Q_OBJECT
public:
    explicit LocalBackupView(QWidget *parent = nullptr);

    QLabel *mTitleLabel;
    DestinationMenu *mVolumes;
    QPushButton *mOtherLocationButton;
    // The search for Wi-Fi storage devices: its button, disabled while a
    // search runs, and its status line; the status line of a device's
    // mount.
    QPushButton *locationRefresh;
    QLabel *refreshIndicator;
    QLabel *mountProgress;
    QLabel *mSpaceLabel;
    // The account the daemon backs up to drives as, from its local-backup
    // details; hidden until the daemon told the page of them.
    QLabel *mAccountDetailsLabel;
    // The set: each item's path ("~" for the home folder), size and date
    // (its model and look come from the page's LocalBackupSetList).
    QTreeView *mLocalBackupSetTableView;
    QLabel *mTotalsLabel;
    QLabel *mDefaultLabel;
    QPushButton *localChangeBackupSetButton;
    // Beside Change... while the dashboard locks the set.
    QLabel *localLockImage;
    QPushButton *mRemoveButton;
    QPushButton *localStartBackupImmdtly;
    QWidget *localProgressArea;
    // The set and its buttons; the progress takes its place while a backup
    // runs, so that Stop is in sight in a window of any height.
    QWidget *localBackupSetBox = nullptr;
    QTextEdit *mBackupSummaryTextView;
    // Under a run's summary: "Path: " and the account's folder on the
    // destination, which the link opens in the file manager.
    QPushButton *mBackupPathLink;
    QPushButton *mRestoreNowButton;
    // The links to the scheduler on the local backup's schedule, to the
    // exclusions the local backup keeps to, and to the logs.
    QPushButton *mScheduleNowLink;
    QPushButton *mViewExcludeLink;
    QPushButton *mViewLogLink;
    QLabel *mMessageLabel;
};
