#pragma once
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;

// The backup page's face: its title, the box that shows either the set
// list or the progress panel, the totals line, and the Change... and Backup
// Now buttons. It follows the desktop's light or dark theme: the page's
// background and its buttons' colours are repainted whenever the
// application's palette changes, without reopening the page.
class BackupView : public QWidget
{
    Q_OBJECT
public:
    explicit BackupView(QWidget *parent = nullptr);

    // Repaints the page for the current palette.
    void themeChanged();
    // Whether the application's palette is a dark one.
    static bool isDarkTheme();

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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool mDark = false;
};
