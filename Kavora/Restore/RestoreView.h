#pragma once
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QSplitter;
class QPushButton;
class QTextEdit;
class QTreeView;
class RestoreRunControls;

// The restore page: the account's browse tree, the destination, the
// Restore button, the progress panel and the summary. Its controller is
// RemoteViewController; the children carry their outlet names as object
// names.
class RestoreView : public QWidget
{
    Q_OBJECT
public:
    explicit RestoreView(QWidget *parent = nullptr);

    // The browse tree above, the version panel below when it is shown.
    QSplitter *mSplitView;
    // The tree (with its version panel) and, beside it, the restore set.
    QSplitter *mRestoreSetSplitView;
    QTreeView *mOutlineView;
    QLabel *mStatusLabel;
    QLineEdit *mRestoreDestinationLabel;
    QPushButton *mrRestoreDestinationButton;
    QPushButton *mRefreshButton;
    // Shown for a while when the page comes into view after a backup.
    QLabel *mImgViewRefreshGuide;
    QPushButton *mViewTrashButton;
    QPushButton *mSearchButton;
    // The source: the account online or a drive holding a local backup.
    QComboBox *mDestination;
    // The computers of a deduplicated account whose local backups lie on
    // the chosen drive.
    QComboBox *mNickName;
    // What the tree holds, above it.
    QLabel *mRestoreLabel;
    // Snapshots of a deduplicated account: the button that opens the
    // calendar, and in the snapshot view its date, a change of date and
    // the way back to the files as they are now.
    QPushButton *mSnapShotForDedup;
    // An older account's switch of its nightly snapshots.
    QPushButton *mSnapshotsSwitch;
    QLabel *mSnapshotBackupLabel;
    QPushButton *mChangeDateBtn;
    QPushButton *mBackButton;
    QPushButton *mRestoreButton;
    QPushButton *mRestoreScheduleButton;
    QWidget *mProgressPanel;
    QLabel *mOpLabel;
    QLabel *mOutputLabel;
    QProgressBar *mProgressBar;
    // Pause, Resume and Stop of the running restore, in the progress panel.
    RestoreRunControls *mRunControls;
    // A web link to the ticked items.
    QPushButton *mShareFileBUtton;
    QWidget *mRestoreSummaryPanel;
    // The summary's Close, View Log (the log page) and Locate (the
    // restored items' folder).
    QPushButton *mSummaryCloseButton;
    QPushButton *mSummaryViewLogButton;
    QPushButton *mSummaryLocateButton;
    QTextEdit *mRestoreSummaryTextView;

signals:
    void shown();

protected:
    void showEvent(QShowEvent *event) override;
};
