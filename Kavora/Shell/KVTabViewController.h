#pragma once
#include <utility>
#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>

#include "Kavora/Shell/TabView.h"

class KVAccessTokenRequest;
class KVQuotaDisplay;
class KVVisualHelpOverlay;
class QLabel;
class QMouseEvent;
class LogViewController;
class QWidget;

// The tab list and the page switcher of the main window. The main
// controller gives it the pages in page order with the row titles; rows
// select pages, navigation operations select rows. It also owns the mini
// progress boxes that keep a running backup or restore visible on other
// pages. Window's thread only.
class KVTabViewController : public QObject
{
    Q_OBJECT
public:
    struct Page
    {
        QWidget *view;
        QString title; // empty: the page has no row
    };

    // A row title with the look it is drawn with.
    struct StyledTitle
    {
        QString text;
        QFont font;
        QColor colour;
    };

    explicit KVTabViewController(QObject *parent = nullptr);

    // "Version <the version of this build>".
    static QString bundleVersionNumber();
    // The titles in the look of rows that are not selected, in order.
    static QList<StyledTitle> createControllerBasedOnPlan(const QStringList &titles);
    static StyledTitle changedFontAttributes(const QString &title);
    // The look of the selected row.
    static StyledTitle changedBigFontAttributes(const QString &title);
    ~KVTabViewController() override;

    TabView *view() const { return mView; }
    KVQuotaDisplay *quotaDisplay() const { return mQuotaDisplay; }
    // Replaces the pages (ownership passes to the container) and the rows.
    void setControllers(const QList<Page> &pages);
    QStringList rowTitles() const;
    int selectedRow() const;
    void selectRow(int row);
    void displayBackupView() { selectRow(0); }
    void displayRestoreView() { selectRow(1); }
    void displaySchedulerView() { selectRow(2); }
    QWidget *currentPage() const;
    void setEnableViews(bool enabled);
    // The side bar's name and the header's login button (long names
    // shortened, the whole name in the tool tip).
    void setAccountName(const QString &name);

    // The product's page on its web site: named by "ApplicationURLShortName"
    // when the strings have it, else by the lower-cased "ApplicationName".
    static QUrl logoPage();
    void clickLogo();
    // The help page of the page shown, by its row title; none for a page
    // without one.
    static QString helpPagePath(const QString &rowTitle);
    void onlineHelpClicked();
    // Shows the warning and its link only on the backup row; hiding works
    // on any row.
    void showFDAControlsOnTabView(bool show);

    // Visual help: while the header's toggle is on, the page shown (backup,
    // restore or scheduler) is veiled by its guides. Nothing is shown while
    // a backup or restore runs (the source answers whether one does); a
    // click anywhere but on the toggle, or the toggle turned off, hides it.
    void setOperationInProgressSource(std::function<bool()> running) { mOperationInProgress = std::move(running); }
    void displayVisualHelp();
    void hideVisualHelp();
    bool isDisplayingVisualHelp() const;
    bool isBackuporRestoreIsInProgress() const { return mOperationInProgress && mOperationInProgress(); }
    KVVisualHelpOverlay *visualHelpOverlay() const;
    // The side bar's scheduler guide beside the Scheduler row: hidden for
    // true, shown for false (not where the plan has no scheduler); it goes
    // with the visual help and at the next click anywhere.
    void displayScheduleGuide(bool hide);
    // While the summary says every scheduled job is switched off, a click
    // on it also opens (or closes), under it, the popover that switches them on; the
    // daemon's answer closes it, or a refusal says why in it.
    void toggleEnableAllScheduledJobs();
    // A plan that backs up mobiles only: the user is offered the upgrade
    // (answers true) instead of what this computer would do.
    bool refusesComputerBackupsForPlan();
    void enableAllScheduledJobsAnswered(bool switchedOn, const QString &reason);
    bool isEnableScheduledJobsButtonVisible() const;
    bool isShowingScheduleGuide() const;

    // First 8 characters, "...", last 8 characters.
    static QString truncateString(const QString &text);
    // The header for the account kind: the plan word ("SubAccount",
    // "Unlimited", "MobileOnly" or the account's plan type) and whether the
    // account is on the storage service. Accounts that cannot buy more room
    // here (older server type, sub-accounts, unlimited plans, accounts on a
    // private cloud) get no Upgrade button; a private cloud's account no
    // quota bar either.
    void setButtonFrameAccordingToUserType(const QString &planWord, bool isStorageService, bool isPrivateCloud);

    // The workspace panel below the tab list, shown after a sign-in to any
    // account but a sub-account (whose workspace its parent manages), gone
    // after a sign-out.
    void setSubAccount(bool isSubAccount) { mIsSubAccount = isSubAccount; }
    bool isGWorkSpaceHidden() const;
    // The scheduler summary below the tab list. A heading of a running or
    // paused scheduled job names the account in its tool tip (recordUser:
    // the job's "account: desktop user" name; empty without a job).
    void setNextScheduleString(const QString &text);
    void setSchedulerMiniHeadingString(const QString &heading, const QString &recordUser);
    static QString schedulerHeadingToolTip(const QString &heading, const QString &recordUser);
    // Opens the scheduler page, remembering the row it leaves. A plan that
    // backs up mobiles only gets the way to upgrade instead while the page
    // is on the online schedule type (scheduleType answers the page's type:
    // 0 online, 1 local, 2 network drive).
    void showSchedulerScreen();
    void setScheduleTypeSource(std::function<int()> scheduleType) { mScheduleType = std::move(scheduleType); }
    int mLastSelectedIndex() const { return mLastSelectedRow; }
    void setMLastSelectedIndex(int row) { mLastSelectedRow = row; }
    // After a sign-in the summary and the workspace panel show; after a
    // sign-out both go.
    void enableScheduleEventButtons();
    void onDisconnectDisableNextSch();
    // The side bar's controls follow whether the pages may be used.
    void setControlsStatus(bool enabled);

    // The notice that a page's changes were saved; it takes the workspace
    // panel's place while it shows.
    // The changes-saved notice goes by itself after a few seconds.
    static constexpr int kSavedNoticeMs = 4000;
    void setSaveChangesBoxHidden(bool hidden);
    void saveChangesClose() { setSaveChangesBoxHidden(true); }

    // The token request of the workspace buttons; the main controller
    // gives it the signed-in account.
    KVAccessTokenRequest *workspaceTokenRequest() const { return getAccessTokenConnection; }
    bool getAccessTokenAndOpenWorkspaceURL(const QString &operationType);
    void btnGWorkSpacePressed() { getAccessTokenAndOpenWorkspaceURL(QStringLiteral("gsuite")); }
    void btnMicrosoftWorkspacePressed() { getAccessTokenAndOpenWorkspaceURL(QStringLiteral("ms365")); }

    // View-logs mode: a marker file in the application's root folder asks
    // the application to open on the log page. With a signed-in account the
    // window looks as usual; without one the tab list is disabled and a
    // "Login to your account" button is offered. The marker goes once the
    // page is shown.
    void setLogPage(LogViewController *page) { mLogPage = page; }
    // A finished backup asks the restore page to show its refresh hint the
    // next time it comes into view; taking the request clears it.
    void setDisplayRefreshGuide(bool display) { mDisplayRefreshGuide = display; }
    bool takeDisplayRefreshGuide() { return std::exchange(mDisplayRefreshGuide, false); }
    static QString viewLogMarkerPath();
    static bool checkForViewLogInFileExist();
    // Enters the mode when the marker exists; answers whether it did.
    bool loadViewLog(bool signedIn);
    void viewLog();
    // Another program asks for the logs (notice "ViewLogsInKavora"). They
    // open when the marker exists or the notice says the application was
    // running already ("appIsLaunchedAlready"); the look follows whether an
    // account is signed in. Answers whether the log page was opened.
    bool loadViewLogFromNotification(const QVariantMap &userInfo, bool signedIn);
    // The side bar of a signed-in account, or of logs read without one.
    void applyViewLogLook(bool signedIn);
    bool isViewLog() const { return mIsViewLog; }

    void setBackupMiniProgressHidden(bool hidden);
    // The backup start countdown under the list (empty: hidden).
    void setBackupTimerText(const QString &text);
    void setRestoreMiniProgressHidden(bool hidden);
    // "45 %": the text shows when its number (blanks and "%" removed) is 1 or more.
    void setBackupMiniPercentage(const QString &text);
    void setRestoreMiniPercentage(const QString &text);
    // Which page the running restore belongs to: the search page, the trash
    // page's search or the trash tree (none of them: the restore page).
    // The restore mini box's Show progress opens that page, and sign-out
    // and close stop the restore through it.
    void setSearchInProgress(bool running) { mIsSearchProgress = running; }
    bool isSearchInProgress() const { return mIsSearchProgress; }
    void setTrashSearchInProgress(bool running) { mIsTrashSearchProgress = running; }
    bool isTrashSearchInProgress() const { return mIsTrashSearchProgress; }
    void setMIsTrashTreeViewRestoreProgress(bool running) { mTrashTreeViewRestoreProgress = running; }
    bool mIsTrashTreeViewRestoreProgress() const { return mTrashTreeViewRestoreProgress; }

signals:
    void showBackupProgress();
    // The restore mini box's Show progress.
    void showRestoreProgress();
    void disconnectRequested();
    void loginToYourAccountRequested();
    // The header's Upgrade button: the main controller opens the page.
    void upgradeRequested();
    // The popover's button: every scheduled job of this computer is to run again.
    void enableAllScheduledJobsRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTimer *mSavedNoticeTimer = nullptr;
    // A plan that backs up mobiles only, on the online schedule type: the
    // user is offered the upgrade (answers true) instead of the page.
    bool refusesSchedulerForPlan();
    void placeScheduleGuide();
    void closeEnableAllOnPressElsewhere(QObject *watched, const QMouseEvent *press);
    // The summary heading names a running or paused scheduled job.
    bool isScheduledJobUnderway() const;
    void styleRow(int row, const StyledTitle &title);
    void restyleSelection(int row);
    void fitListToRows();

    QPointer<TabView> mView;
    // The view's scheduler guide; null once the view is being taken down,
    // which the application-wide event filter must not touch then.
    QPointer<QLabel> mScheduleGuide;
    KVQuotaDisplay *mQuotaDisplay;
    int mStyledSelection = -1;
    QList<int> mRowPages;
    QPointer<LogViewController> mLogPage;
    bool mDisplayRefreshGuide = false;
    bool mIsSearchProgress = false;
    bool mIsTrashSearchProgress = false;
    bool mTrashTreeViewRestoreProgress = false;
    bool mIsViewLog = false;
    bool mIsSubAccount = false;
    int mLastSelectedRow = 0;
    bool mScheduleSummaryEnabled = false;
    QString mPlanWord;
    std::function<int()> mScheduleType;
    std::function<bool()> mOperationInProgress;
    QPointer<KVVisualHelpOverlay> mVisualHelp;
    KVAccessTokenRequest *getAccessTokenConnection;
};
