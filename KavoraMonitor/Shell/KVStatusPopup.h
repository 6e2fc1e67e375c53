#pragma once
#include "KavoraMonitor/Shell/DisplayController.h"
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>

#include <functional>

class DisplayWindow;
class QBoxLayout;
class QCheckBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

// The status popup: a small borderless window near the status item (or at
// the top right of the screen where the desktop does not say where the
// item is) with one account's name and quota, an upgrade offer, the last
// job's counts or the next job, the Devar Ereze state, and a box that
// switches the notices of scheduled jobs off. Its blocks show and hide by
// the notice it is given; the window takes the height of the blocks shown.
// Main thread.
class KVStatusPopup : public QWidget
{
    Q_OBJECT
public:
    // home: the desktop user's home, which holds the account's marker of a
    // cancelled account and its notice choices. isStovaUser: whether an
    // account is of the kind that may upgrade.
    KVStatusPopup(const QString &home, std::function<bool(const QString &)> isStovaUser, QWidget *parent = nullptr);

    // Where the status item is on the screen; an empty rectangle when the
    // desktop does not say.
    void setStatusItemGeometry(std::function<QRect()> geometry);

    // Shows a notice: statusRequest is true when the user asked for the
    // account's status, false for a job's end or a change of the sync state
    // (with "ShouldForceHide" "YES" only the sync line of an open popup
    // changes). businessUser: an account that is offered no upgrade.
    void displayDesktopNotfn(bool statusRequest, bool businessUser, const QVariantMap &notice);

    // The popup's place for its size: below or above the status item, kept
    // inside the available area, or at the area's top-right corner.
    static QPoint placement(const QRect &available, const QRect &statusItem, const QSize &size);

    // The thin bar of the share of the quota used, as the monitor's windows
    // show it.
    static QProgressBar *quotaBar(QWidget *parent, const QString &name);

    QString username() const;
    // The quota is being counted: the spinner turns until the next notice.
    void showQuotaCalculation();
    void hideQuotaCalculation();
    // A message notice in a window of its own ("Title", "Message",
    // "Subtitle1" to "Subtitle3", "UsedQuota"): it replaces the one on show
    // and closes by itself after kMessageWindowMs.
    static constexpr int kMessageWindowMs = 120000;
    void displayMessage(const QVariantMap &notice);
    void closeMessageWindow();
    DisplayWindow *displayWindow() const;
    bool isMessageWindowTimerActive() const { return mDisplayController.isCloseTimerActive(); }
    DisplayController *displayController() { return &mDisplayController; }

signals:
    void upgradeRequested(const QString &account);
    void quotaRequested(const QString &account);
    // The popup was closed with its box ticked; the notice choice is stored.
    void desktopNoticesSwitchedOff(const QString &account);
    // The repeated-failure notice's link: the account's schedule details.
    void scheduleDetailsRequested();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildHeader(QBoxLayout *layout);
    void buildUpgradeBlock(QBoxLayout *layout);
    void buildCountsBlock(QBoxLayout *layout);
    QFrame *block(const QString &name);
    void refreshSyncLine(const QString &syncStatus);
    bool cancelLine(const QVariantMap &notice, bool *businessUser);
    void showQuota(const QVariantMap &notice);
    void showUpgradeLines(const QVariantMap &notice, bool businessUser);
    void showMainLine(const QVariantMap &notice, bool cancelled);
    void showCounts(const QVariantMap &notice);
    void moveStatusLines(QBoxLayout *to);
    void fitToBlocks();
    void placeOnScreen();
    void saveDisableNotificationSettings();

    QString mHome;
    std::function<bool(const QString &)> mIsStovaUser;
    std::function<QRect()> mStatusItemGeometry;
    QString mAccount;

    QLabel *usernameLabel;
    QLabel *mQuotaLabel;
    QProgressBar *quotaInd;
    QProgressBar *quotaCalculationIndicator;
    QLabel *fetchQuotaButton;
    QFrame *secondLine;
    QFrame *upgradeView;
    QLabel *mQuotaPercentLabel;
    QLabel *mMoreSpaceLabel;
    QFrame *backupStatusView;
    QLabel *statusTitleTextField;
    QLabel *TotalFileCountLabel, *totalFileCountNumberLabel;
    QLabel *SyncFileCountLabel, *SyncFileCountNumberLabel;
    QLabel *FailureFileCountLabel, *FailureFileCountNumberLabel;
    QLabel *SuccessFileCountLabel, *SuccessFileCountNumberLabel;
    QBoxLayout *mCountsLayout;
    QFrame *mNextJobDetailsAndAccountCancelView;
    QBoxLayout *mNextJobLayout;
    QLabel *mNextJobLabel;
    QLabel *accountCancelLabel;
    QLabel *viewScheduleDetailsLink;
    QFrame *mSyncStatusView;
    QLabel *mSyncStatusLabel;
    QCheckBox *dontshowNotificationBtn;
    DisplayController mDisplayController;
};
