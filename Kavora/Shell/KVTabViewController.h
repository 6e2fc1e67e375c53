#pragma once
#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include "TabView.h"

class KVQuotaDisplay;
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
    void setAccountName(const QString &name);

    // View-logs mode: a marker file in the application's root folder asks
    // the application to open on the log page. With a signed-in account the
    // window looks as usual; without one the tab list is disabled and a
    // "Login to your account" button is offered. The marker goes once the
    // page is shown.
    void setLogPage(LogViewController *page) { mLogPage = page; }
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

    // The scheduler summary below the tab list. The heading's tool tip
    // names the account of the job it is about (jobOwner; none when empty)
    // when it says that job runs or is paused.
    void setSchedulerMiniHeadingString(const QString &heading, const QString &jobOwner);
    void setNextScheduleString(const QString &text);

    void setBackupMiniProgressHidden(bool hidden);
    void setRestoreMiniProgressHidden(bool hidden);
    // "45 %": the text shows when its number (blanks and "%" removed) is 1 or more.
    void setBackupMiniPercentage(const QString &text);
    void setRestoreMiniPercentage(const QString &text);

signals:
    void showBackupProgress();
    void disconnectRequested();
    void loginToYourAccountRequested();

private:
    void styleRow(int row, const StyledTitle &title);
    void restyleSelection(int row);

    QPointer<TabView> mView;
    KVQuotaDisplay *mQuotaDisplay;
    int mStyledSelection = -1;
    QList<int> mRowPages;
    QPointer<LogViewController> mLogPage;
    bool mIsViewLog = false;
};
