#pragma once
class QTextEdit;
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class RestoreRunControls;
class QSplitter;
class QTableView;
class SearchHitModel;

// The search page: the search field, the hits of one page with their
// check boxes, the page buttons and count, the version panel below the
// hits when it is open, and the restore line. Its controller is
// SearchViewController; the children carry their outlet names.
class SearchView : public QWidget
{
    Q_OBJECT
public:
    explicit SearchView(QWidget *parent = nullptr);
    // The field's hint says where a search looks: a drive's local backup
    // or the account.
    void showSearchScope(bool localDisk);

    QLabel *mTitleLabel;
    QPushButton *backButton;
    QLineEdit *mSearchField;
    QPushButton *mSearchButton;
    QLabel *mBackupPathLabel;
    QCheckBox *checkAllButton;
    QSplitter *mSplitView;
    QTableView *mTableView;
    // The hits of the page shown, the table's model.
    SearchHitModel *mHits;
    QLabel *itemsPlaceHolder;
    QPushButton *mPreviousButton;
    QPushButton *mNextButton;
    QProgressBar *mContinuousProgress;
    QLabel *mOpLabel;
    QLabel *mOutputLabel;
    // The summary of the page's last restore.
    QWidget *mRestoreSummaryPanel;
    QTextEdit *mRestoreSummaryTextView;
    QLineEdit *mRestoreDestinationLabel;
    QPushButton *mrRestoreDestinationButton;
    QPushButton *mVersionsButton;
    QPushButton *mRestoreButton;
    // Pause, Resume and Stop of the running restore.
    RestoreRunControls *mRestoreRunControls;
    // The application's own transfer of an older account's hits: its
    // percentage, file, elapsed time and Stop; hidden while none runs.
    QWidget *mTransferRow;
    QProgressBar *mTransferProgress;
    QLabel *mTransferLabel;
    QLabel *mTransferElapsedLabel;
    QPushButton *mTransferPauseButton;
    QPushButton *mTransferStopButton;
    // The search page's own action: the ticked hits to the trash.
    QPushButton *mDeleteButton;
    QPushButton *mShareButton;
    // The trash page's own actions.
    QPushButton *mPutBackButton;
    QPushButton *mDeleteForeverButton;
    QPushButton *mEmptyTrashButton;

signals:
    void shown();

protected:
    void showEvent(QShowEvent *event) override;
};
