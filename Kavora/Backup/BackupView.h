#pragma once
#include <QWidget>

class NSButtonHover;
class ProgressBarView;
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
    // A guide's note, as the pages show them after a first sign-in.
    static QLabel *guideLabel(const QString &text, QWidget *parent);
    // The first sign-in's guide under Change...: it says where the backup
    // set is chosen, and goes at the first press anywhere.
    void displayGuide(bool show);

    QLabel *mPageTitle;
    QStackedWidget *mBackupBox;
    QWidget *mBackupsetPlaceholder;
    QWidget *mProgressPlaceholder;
    QLabel *mTotalSizeLabel;
    // When the last backup of the account ended, and how.
    QLabel *mLastBackupLabel;
    QPushButton *changeBackupSetButton;
    // Beside Change... while the dashboard locks the set.
    QLabel *onlineLockImage;
    // Opens the archive cleanup (the shell wires it).
    QPushButton *archiveCleanupButton;
    QPushButton *startBackupImmdtly;
    // While a backup runs behind the set list: its percentage as a ring,
    // and the words beside it; a click on either shows the progress panel.
    NSButtonHover *backupIsinProgressBtn;
    ProgressBarView *customProgressBtn;
    QLabel *mImgView1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeGuide();

    bool mDark = false;
};
