#pragma once
#include "Kavora/Shell/KVMainTableView.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

// The main window's signed-in face: the tab list on the left
// ("mTableView"), the page container on the right ("mTabView"), and below
// the list the mini progress boxes of a running backup and restore.
class TabView : public QWidget
{
    Q_OBJECT
public:
    explicit TabView(QWidget *parent = nullptr);

    KVMainTableView *mTableView;
    QStackedWidget *mTabView;
    // Under the list: how long until the daemon's timer starts a backup
    // ("Your Backup will start within 5 minutes"); hidden without one.
    QLabel *mBackupTimerDisplay;
    QWidget *mBackupMiniProgressBox;
    QLabel *mBackupMiniPercentage;
    QProgressBar *mBackupMiniProgressBar;
    QPushButton *mBackupMiniProgressButton;
    QWidget *mRestoreMiniProgressBox;
    QLabel *mRestoreMiniPercentage;
    QProgressBar *mRestoreMiniProgressBar;
    QPushButton *mRestoreMiniProgressButton;
    // The product's mark at the top of the side bar; a click opens the
    // product's web page.
    QPushButton *mainLogoImageView;
    QLabel *mAccountLabel;
    // The quota area: its text (a click asks for a new figure), its bar
    // and the indicator of a running request.
    QLabel *mQuotaLable;
    QProgressBar *mQuotaProgressIndicator;
    QProgressBar *QuotaCalculationIndicator;
    // Signs the account out of this computer.
    QPushButton *mShowLoginPanelBtn;
    // Shown only while the logs are read without a signed-in account.
    QPushButton *mLoginToYourAccountBtn;
    // The application's version, at the foot of the side bar.
    QLabel *mVersionLabel;
    // The header above the pages: the account's name, the web page of a
    // higher plan and the log page.
    QWidget *mHeaderBar;
    QPushButton *mLoginButton;
    QPushButton *mUpgradeButton;
    QPushButton *mViewLogsButton;
    // Opens the help page of the page shown.
    QPushButton *onlineHelp;
    // On while the page shown overlays its visual help.
    QPushButton *visualHelpButton;
    // Opens the problem report form.
    QPushButton *mReportProblemButton;
    // Shown while backup-set items cannot be read: the warning and the
    // link that opens the window listing them.
    QLabel *fdaWarning;
    QPushButton *fdAHelp;
    // Below the tab list: the scheduler's next event (a click opens the
    // scheduler page) and the notice that changes were saved, which takes
    // the workspace panel's place while it shows.
    QWidget *mSchedulerMiniHeading;
    QLabel *mSchedulerMiniHeadingText;
    QLabel *mSchedulerMiniText;
    QPushButton *mSchedulerScreenShowButton;
    QWidget *mSaveChangesNotifyBox;
    QPushButton *mSaveChangesCloseButton;
    // Beside the scheduler summary while it says every scheduled job is
    // switched off: the button that switches them on again, and why the
    // service did not.
    QWidget *mEnableAllScheduledJobsPopover;
    QPushButton *showEnableAllScheduledJobsButton;
    QLabel *mEnableAllScheduledJobsMessage;
    // The scheduler's guide beside the tab list's Scheduler row, shown
    // after an account's first sign-in here; the tab list places it.
    QLabel *mImgView1;
    // The account's workspace pages, opened signed in.
    QWidget *viewWorkSpace;
    QPushButton *btnGWorkspace;
    QPushButton *btnMWorkspace;
};
