#pragma once
#include <QWidget>

class KVVersionController;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableWidget;

// The version history window: the file's name and place, its versions
// (newest first, with readable dates and sizes), and the two actions on the
// selected one; when only the current copy is stored, a plain message says
// there are no versions. Messages
// of the controller (done, failed) show in a line under the table.
class KVVersionHistoryWindow : public QWidget
{
    Q_OBJECT
public:
    explicit KVVersionHistoryWindow(KVVersionController *controller, QWidget *parent = nullptr);

    QTableWidget *versionTableView() const { return mVersionTableView; }

private:
    void showVersionHistoryUI();
    void showMessage(const QString &text, bool isError);
    void updateButtons();
    int selectedRow() const;
    bool hasOlderVersions() const;

    KVVersionController *mController;
    QLabel *mAppImageView;
    QLabel *mVersionFilepathLabel;
    QLabel *mFolderLabel;
    QStackedWidget *mPages;
    QTableWidget *mVersionTableView;
    QLabel *mEmptyState;
    QLabel *mAlertMessage;
    QProgressBar *mRestoreProgressBar;
    QPushButton *mCancelButton;
    QPushButton *mDownloadButton;
    QPushButton *mMakeCurrentButton;
};
