#pragma once
class QTextEdit;
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class RestoreRunControls;
class QSplitter;
class QTreeView;

// The trash page of a deduplicated account: the device's trash as a
// check-box tree with the restore set of its ticked items beside it, put
// back, restore into a chosen folder and empty trash. Its controller is
// TrashDeduplicationViewController; the children carry their outlet names.
class TrashDedupView : public QWidget
{
    Q_OBJECT
public:
    explicit TrashDedupView(QWidget *parent = nullptr);

    QLabel *mMachineNameLbl;
    QTreeView *mOutlineView;
    // The tree, and the restore-set list beside it once the page adds it.
    QSplitter *mSplitView;
    QLabel *mOpLabel;
    // The hint that Refresh shows the items just deleted.
    QLabel *trashRefreshGuide;
    // The tree above, the version panel below when it is shown.
    QSplitter *mTreeAndVersions;
    QPushButton *refreshButton;
    QPushButton *trashBackBtn;
    QPushButton *mPutBackFilesBtn;
    QPushButton *mEmptyTrashNowBtn;
    QLineEdit *mRestoreDestinationLabel;
    QPushButton *mrRestoreDestinationButton;
    QPushButton *mRestoreNowBtn;
    // Pause, Resume and Stop of the running restore.
    RestoreRunControls *mRestoreRunControls;
    // The summary of the page's last restore.
    QWidget *mRestoreSummaryPanel;
    QTextEdit *mRestoreSummaryTextView;
};
