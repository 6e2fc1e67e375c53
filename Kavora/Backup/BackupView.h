#pragma once
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;

// The backup page's face: its title, the box that shows either the set
// list or the progress panel, the totals line, and the Change... and Backup
// Now buttons.
class BackupView : public QWidget
{
    Q_OBJECT
public:
    explicit BackupView(QWidget *parent = nullptr);

    QLabel *mPageTitle;
    QStackedWidget *mBackupBox;
    QWidget *mBackupsetPlaceholder;
    QWidget *mProgressPlaceholder;
    QLabel *mTotalSizeLabel;
    // When the last backup of the account ended, and how.
    QLabel *mLastBackupLabel;
    QPushButton *changeBackupSetButton;
    // Opens the archive cleanup (the shell wires it).
    QPushButton *archiveCleanupButton;
    QPushButton *startBackupImmdtly;
};
