#pragma once
#include "CommonSources/AlertPanel/KVErrorReportWindow.h"
#include "KavoraMonitor/Shell/KVMonitorBackupSettingsWindow.h"
#include "KavoraMonitor/Shell/KVMonitorBandwidthWindow.h"
#include "KavoraMonitor/Shell/KVStatusPopup.h"
#include "KavoraMonitor/Shell/KVUpdateProgressWindow.h"
#include "KavoraMonitor/Shell/KVPromotionWindow.h"
#include "KavoraMonitor/Scheduler/KVScheduleEditSheet.h"
#include "KavoraMonitor/Shell/KVScheduleProgressWindow.h"
#include "KavoraMonitor/Logs/KVSessionLogWindow.h"
#include "KavoraMonitor/Scheduler/KVSchedulerWindow.h"
#include "KavoraMonitor/Scheduler/KavoraSchedulerController.h"
#include "KavoraMonitor/Logs/ViewLogWindowController.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QUrl>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <memory>

class KVAccessTokenRequest;
class KVMonitorDaemonLink;
class KVMonitorQuota;
class KVMonitorServerNotices;
class KVMonitorSignIn;
class KVMonitorUpdater;
class KVUpdateAlertWindow;
class KVMonitorSyncLink;
class KVMonitorSyncShareWatcher;
class MenuIconAnimation;
class ProxyWindowController;
class QAction;
class QMessageBox;
class QMenu;
class QTimer;

// The monitor's one controller: it keeps the links to the daemon and to the
// user's sync engine, the state they report (scheduled job running, paused,
// its percentage, the last job's outcome, sync state and quota), the status
// menu, and the status item's image and tool tip, which it announces through
// iconChanged and toolTipChanged. Main thread only, except
// setStatusMenuIconForState and setStatusMenuToolTipWithMessage, which may
// be called from any thread.
class KavoraMonitorController : public QObject
{
    Q_OBJECT
public:
    // Icon states.
    static constexpr int kIconNormal = 0;
    static constexpr int kIconNoChange = 1;
    static constexpr int kIconPaused = 2;
    static constexpr int kIconQuotaExceeded = 3;
    static constexpr int kIconSyncActivity = 4;
    static constexpr int kIconSyncReset = 5;

    static constexpr int kQuotaCheckIntervalMs = 10000;
    static constexpr int kQuotaBlinkMs = 500;
    // The first update check and service notice wait for the start-up to
    // settle.
    static constexpr int kFirstUpdateCheckMs = 5000;
    static constexpr int kFirstServerNoticeMs = 30000;

    // Menu tags.
    static constexpr int kTagPreferences = 400;
    static constexpr int kTagAccessWeb = 212;
    static constexpr int kTagWebManagement = 310;
    static constexpr int kTagBandwidth = 401;
    static constexpr int kTagBackupSettings = 402;
    static constexpr int kTagContinuousProtection = 320;
    // Tags of our own for the account's pages.
    static constexpr int kTagUpgrade = 213;
    static constexpr int kTagChangePassword = 214;
    static constexpr int kTagReferral = 215;
    static constexpr int kTagCheckForUpdate = 216;
    static constexpr int kTagScheduler = 2013;
    static constexpr int kTagPauseScheduledJob = 9122013;
    static constexpr int kTagStopScheduledJob = 9132013;
    static constexpr int kTagAllScheduledJobs = 9142013;
    static constexpr int kTagSync = 9165;
    static constexpr int kTagSyncPause = 91653;
    static constexpr int kTagSyncStatus = 91654;
    static constexpr int kTagSyncRecentItems = 91655;
    static constexpr int kTagStopSync = 91656;
    static constexpr int kTagSyncReinitialize = 91657;

    struct Environment
    {
        QString home;        // the desktop user's home folder
        QString profile;     // the desktop user's login name
        QString machineId;   // names the sync link
        bool syncLink = true; // false: unit tests drive sync messages directly
        bool dailyChecks = true; // false: no daily update check or service notice (unit tests)
    };

    explicit KavoraMonitorController(const Environment &environment, QObject *parent = nullptr);
    ~KavoraMonitorController() override;

    // Start-up: reads the sign-in, builds the menu, shows the first state,
    // connects to the daemon and, when sync is on for the account, to the
    // sync engine. From then on it follows each sign-in, sign-out and
    // change of account (KVMonitorSignIn).
    void start();
    // The desktop's account (empty before its first sign-in), and whether
    // it is signed in now.
    QString account() const { return mAccount; }
    bool isSignedIn() const { return !mAccount.isEmpty() && !mSignedOut; }

    QMenu *ibMenu() const { return mMenu; }
    QAction *itemWithTag(int tag) const;
    QString iconName() const { return mIconName; }
    QString toolTip() const { return mToolTip; }
    bool isSchedulePaused() const { return mIsSchedulePaused; }
    bool scheduleBackupRunning() const { return mScheduleBackupRunning; }
    // The followed job was started by the schedule, not by hand.
    bool runIsScheduled() const { return mRunIsScheduled; }
    bool isSyncEnabled() const { return mIsSyncEnabled; }
    bool lastJobFailed() const { return mLastJobFailed; }
    bool isSyncAnimating() const { return isMenuIconForSyncAnimating; }
    // The upgrade image blinks: the account ran out of space and the menu
    // has not been opened since.
    bool isQuotaBlinking() const;
    // A job failed or the quota blinks: the item asks for attention.
    bool needsAttention() const;
    KVMonitorDaemonLink *daemonLink() const { return mLink.get(); }
    // The daily update check; none before sign-in.
    KVMonitorUpdater *updater() const { return mUpdater.get(); }
    // The menu's check for a newer version: the user is asked before it is
    // downloaded, and watches the download.
    void updateSoftware();
    KVUpdateAlertWindow *softwareUpdateQuestion() const;
    KVUpdateProgressWindow *updateProgressWindow() const { return mUpdateProgressWindow; }
    // The service's daily desktop notice; none before sign-in.
    KVMonitorServerNotices *serverNotices() const { return mServerNotices.get(); }
    // The service's offer with the account's quota, in its own window; the
    // status popup goes.
    void displayDesktopNotificationWithData(const QVariantMap &offer);
    KVPromotionWindow *promotionWindow() const { return mPromotionWindow; }
    // The file manager's share and open-on-the-web requests.
    KVMonitorSyncShareWatcher *syncShareWatcher() const { return mSyncShareWatcher.get(); }

    // The bandwidth limit in force for the account's online backup: its key
    // of the daemon's preferences, and its value in percent ("100" unset).
    static QString getCurrentBandwidthThrottleValeKey(const QString &account);
    static QString getBandwidthThrottleVale(const QString &account);

    // Path of a monitor file by its code; "" for codes it has none for.
    QString pathForApplicationFile(int code) const;

    void setStatusMenuIconForState(int state);
    // The periodic check of the account's stored quota: the upgrade image
    // and tool tip while it has 10 MB or less left.
    void checkForTotalQuota();
    void setStatusMenuToolTipWithMessage(const QString &backup, const QString &sync);

    // Daemon messages: the values of "type", "data", ... in that order.
    void didReceiveIPCMessage(const QVariantList &message);
    void didReceiveIPCMessageOperationForProgress(const QVariantMap &report);
    // Sync engine messages, on the main thread.
    void didReceiveSyncMessage(int type, const QVariant &payload);

    // Menu commands.
    void backupNow();
    void pauseResume(QAction *item);
    // Shows the progress window of the followed job, or says none runs.
    void showOngoingProgress();
    // Once after the account's first sign-in on this computer: a window
    // points at the status item for 20 seconds.
    void showTrayHelp();
    QWidget *trayHelpWindow() const { return mTrayHelp; }
    // A thin client signed in and ended: its notice's "message" shows at the
    // status item, and the account's quota is counted as after a sign-in.
    void onLoginSuccessFull(const QVariantMap &notice);
    // The next quota count is one that follows a sign-in.
    bool quotaCountFollowsSignIn() const;
    KVScheduleProgressWindow *progressWindow() const { return mProgressWindow; }
    // Asks, then stops the followed job.
    void stopRunningSchedule();
    void pauseResumeSync(QAction *item);
    // Switches every scheduled job of the computer off, or on again when
    // they are off; the daemon allows it to administrators only.
    void removeAllSchedules();
    // The status popup with the account's status (a status request).
    void showStatusWindow();
    // The status popup, made on first use.
    KVStatusPopup *statusPopup();
    // Where the status item is on the screen, for the popup's place.
    void setStatusItemGeometry(std::function<QRect()> geometry);
    void fetchQuota();

    // The schedule manager's window of every user's jobs.
    void manageSchedules();
    KVSchedulerWindow *schedulerWindow() const { return mSchedulerWindow; }
    // The repeated-failure notice's link: the daemon notes the choice in the
    // account's failure record (while the account has a scheduled job), and
    // the schedule manager opens for it.
    void viewScheduleDetails();
    // Every quota check and at start: the schedule manager opens when the
    // account's failure record asks for it, and the record says so no more.
    void displayScheduleDetails();
    // The manager's edit sheet and delete, for this desktop user's own jobs
    // only; the daemon stores the change.
    void newSchedule();
    void editSchedule(const KavoraScheduleItem &job);
    void deleteSchedule(const KavoraScheduleItem &job);
    KVScheduleEditSheet *editSheet() const { return mEditSheet; }
    // The list of the user's session logs.
    void viewLog();
    KVSessionLogWindow *sessionLogWindow() const { return mSessionLogWindow; }
    // The log viewer of the daily log index, brought forward.
    void viewSessionLog();
    ViewLogWindowController *logWindow() const { return viewLogWindowController; }
    // The log viewer's "Open in" button: the application shows the logs
    // instead, started when it does not run, and this window closes.
    void viewLogsInKavora();
    // Whether the application has been asked to show the logs (its marker
    // in the user's own folder exists).
    bool closeViewLogWindow() const;
    QString viewLogsInKavoraMarkerPath() const;
    // The problem report form; the daemon adds the logs and sends it.
    void showErrorReport();
    KVErrorReportWindow *errorReportWindow() const { return mErrorReportWindow; }
    // The settings window: the proxy the programs go through.
    void OpenPreferences();
    // A window the application asked for by name ("sendErrorReport",
    // "ViewExclude"; any other name: the preferences).
    void openRequestedWindow(const QString &what);
    // Acts on the application's launch-request file, once, and removes it.
    void takeLaunchRequest();
    void closeProxySettingsWindow();
    // The network pane: the account's bandwidth limits, through the daemon.
    void showBandwidthSettings();
    KVMonitorBandwidthWindow *bandwidthWindow() const { return mBandwidthWindow; }
    // The backup settings: exclusions and the automatic archive cleanup.
    void showBackupSettings();
    KVMonitorBackupSettingsWindow *backupSettingsWindow() const { return mBackupSettingsWindow; }
    ProxyWindowController *proxyWindowController() const { return mProxyWindowController.get(); }

    // The account's pages on the web site, opened signed in; the maker's
    // public site while no account is signed in.
    bool shouldShowWebFiles() const;
    // The desktop user's own copy of the application runs (by the real uid
    // of each process: another user's application does not count, nor one
    // of another installation, below another root prefix).
    static bool isApplicationRunningForThisUser();
    bool isDisconnnectedUser(const QString &account) const;
    void referKavoraCall();
    void upgradeAccount();
    void changePassword();
    void launchWeb();
    void onlineHelp();
    void launchApplication();

    // Web access (the dashboard's management of this computer), item 310:
    // the user's choice per account, the keep-alive marker that mirrors it
    // and the daemon told of each change.
    QString setWebManagementState();
    void enableWebManagementForFirstTimeLoginforUser(const QString &account);
    void checkWebmanagementState();
    void webManagement();
    bool webManagementQuit(bool launch);
    void writeWebManagementState(bool on, const QString &account);
    void SendEnableDisableMessageForRemoteManage(bool status);
    // The open question of the web-access switch, if any.
    QMessageBox *webAccessQuestion() const;

    // The login item follows the account's "launchOnStartup" setting.
    void manageLaunchOnStartup();
    // The application saved its preferences.
    void reloadPreferencesFromApp();
    // The application's account signed out.
    void disablePreferences();

    // Sync control.
    void enableKavoraSync();
    void disableSync();
    // Asks first, as the menu's "Stop sync" does.
    void confirmDisableSync();
    // The engine of an installation prepared for internal support use asks
    // before it syncs the account: "No" (the first button) skips it. One
    // question at a time; asked again while it is open, it stays.
    void shouldSkipBackupforUser(const QString &syncUser);
    QMessageBox *syncVerificationQuestion() const;
    void openKavoraSyncFolder();
    // The engine stopped sync for an unlink or a password changed on the
    // web: the account is marked so in the user's own marker file (the
    // application's Devar Ereze page reads the unlink mark), then sync is
    // disabled without asking.
    void unlinkSync();
    void syncPasswordChanged();
    // The menu's "Re-initialize": the engine rebuilds its records of the
    // sync folder; the item is given back when the engine says it is done.
    void reInitializeSync(QAction *item);

    // Once, a while after start: an account without a scheduled online
    // backup whose last successful backup lies days back is told so.
    static constexpr int kFailedDaysCheckMs = 15000;
    void checkForBackupFailedDays();
    bool checkforAnyScheduledJobForUser(const QString &account) const;

    // The status dictionary of the account shown in the status window.
    QVariantMap constructDetailsforDesktopNotificationWindowForUser(const QString &account) const;
    static QString GetMessageResolved(const QString &text, const QString &syncFolder);

signals:
    void iconChanged(const QString &name, int glyph, bool monochrome);
    void toolTipChanged(const QString &text);
    void attentionChanged(bool needsAttention);
    // A desktop note: title, text, and the folder a click opens (or none).
    void noticeRequested(const QString &title, const QString &text, const QString &folder);

private:
    void buildMenu();
    void enableAccountItems(bool signedIn);
    void followSignIn(const QVariantMap &details, bool signedOut);
    void followAccount();
    void remoteManage(const QVariantMap &order);
    // The running operations of the log viewer: shown while the link is up,
    // told to the daemon at the next connection after a drop.
    void receiveInProgressLog(const QVariantMap &details);
    // The daemon refused the backup or restore this monitor asked for.
    void operationRefusedByTheDaemon(const QVariantMap &details);
    void daemonLinkLost();
    void showJobNotice(const QVariantMap &details);
    // A KVOpenWindowRequest of the daemon, opened as this user.
    void openForDaemon(const QVariantMap &request);
    void initLogView();
    void observeApplication();
    void startSyncShareWatcher();
    void refreshStatusPopupSyncLine(const QString &state);
    void changeLanguage(const QVariantMap &notice);
    // A message to the user, titled with the product's name.
    void alert(const QString &text);
    void menuWillOpen();
    void applyIconState(int state);
    void animateSyncActivity();
    void stopSyncAnimation();
    void showImage(int glyph);
    void setMenuToolTipWithMessage(const QString &backup, const QString &sync);
    void setToolTipText(const QString &text);
    QString scheduleBackupHalf() const;
    bool isMonochrome() const;
    bool pauseFileSaysPaused() const;

    void sendDataToDaemonForCoreOperationWithDetails(const QVariantMap &details, int action);
    void operationStarted(const QVariantMap &report);
    bool isScheduledRun(const QVariantMap &report) const;
    // "Scheduled Backup is in progress." or, for a start by hand, "Backup
    // is in progress."; restores likewise.
    QString runningJobText() const;
    // The menu's pause and stop items name the running job as the tool tip
    // does: "Pause the backup" for a start by hand, "Pause the scheduled
    // job" for a job of the schedule or while none runs.
    void showJobItems();
    // The question before a stop, worded for the running job.
    QString stopQuestionText() const;
    void operationProgressData(const QVariantMap &report);
    void receivedPauseForScheduleOperation();
    void resetViewAfterPauseForScheduleOperation();
    void resetSchedulerProgress(const QVariantMap &report);
    void showProgressTooltip();
    void runScheduleNow(const KavoraScheduleItem &job);
    bool isOwnSchedule(const KavoraScheduleItem &job) const;
    KVScheduleEditSheet *createEditSheet();
    void openEditSheet(const KavoraScheduleItem &job, const QVariantMap &cutoff);
    // A "ScheduleDetails" request; done gets whether the daemon stored it,
    // or the reason it did not.
    void sendScheduleRequest(const QString &action, const QVariantMap &details,
                             std::function<void(bool stored, const QString &reason)> done);
    QMessageBox *askAboutSchedule(const QString &name, const QString &text);
    void storeSchedule(const KVScheduleSettingsPanel::Result &result, std::function<void(bool stored, const QString &reason)> done);
    void listSchedulesForWindow();
    void sendErrorReport(const QVariantMap &form);
    QString schedulerStatus() const;
    void updateAllSchedulesItem();
    // The account's online cut-off in the user's own scheduler
    // preferences, as the schedule manager last stored it.
    QString schedulerPreferencesPath() const;
    void writeCutoffPreference(const QString &account, const QVariantMap &cutoff) const;
    // Every quota check: the running scheduled job has reached its account's
    // cut-off minute. The daemon's scheduler stops the job itself; the
    // monitor says why once for that minute and sends no stop of its own.
    void triggerCutOffBackup();
    void pauseScheduledJob();
    void resumeScheduledJob();

    // The continuous-protection item (KavoraMonitorControllerContinuous.cpp):
    // its state is the account's choice as the daemon keeps it; choosing
    // it asks first and then has the daemon store the other choice.
    void ContinuousDataProtectionSelected();
    void checkAndUpdateCDPState();
    void saveContinuousProtection(bool on);

    struct QuestionButtons
    {
        QString first;
        QString second;
        bool firstIsDefault;
    };
    void askAboutWebAccess(const QString &name, const QString &text, const QuestionButtons &buttons,
                           std::function<void(bool first)> answered);
    // A plan that backs up mobiles only: the user may upgrade it.
    void offerUpgradeOfMobileOnlyPlan();
    QString webManagementStatePath() const;
    bool isMobileOnlyPlan() const;
    void setKeepAlive(bool on, bool stova) const;
    void showWebAccess(bool on);
    void switchWebAccessOff();
    void enableWebAccess();
    void disableWebAccess();

    void quotaCalculated(const QVariantMap &figures);
    void offerUpgradeAfterSignIn(const QVariantMap &figures);
    KVMonitorQuota *quota();
    QVariantMap quotaFiguresForUser(const QString &account) const;
    // The account's quota keys of the status dictionary, put into details.
    void insertQuotaDetails(QVariantMap &details) const;
    void startQuotaBlinking();
    void showQuotaExceededMessage(const QVariantMap &stored, const QString &warning);
    void stopQuotaBlinking();
    void blinkStatusImageOnQuotaExceed();
    void updateAttention();
    void startUpdateChecks();
    void onSUYesButton();
    void showUpdateDownload();
    void startServerNotices();
    bool isStovaAccount() const;
    // Sends the token request for the page; false when none went out.
    bool openAccountPage(const QString &operation, const QString &publicPath, const QString &failureTrace);
    void handleSyncToolTip(const QString &text);
    void showDesktopPushNotification(const QString &text);
    // The sync state for the schedule manager, in a file of the user's own.
    QString syncStatusMessagePath() const;
    void writeSyncStatusForScheduler(const QString &text) const;
    QVariantMap loggedSyncDetails() const;
    void writeLoggedSyncDetails(const QVariantMap &details) const;
    bool syncPaused() const;
    void updatePauseResumeSyncMenu();
    // The recent items and the sync status item, as the status menu opens.
    void updateSyncMenu();
    void showOrHideSyncStatusMenu();
    // The recent items of the sync account (the engine's list, newest
    // first): an item per file, named by its name and what happened to it,
    // that reveals the file in the file viewer; a deleted file's item does
    // nothing. Hidden while there is no list.
    void recentlyModifiedItems();
    void openRecentModifiedFile(const QString &path);
    QString syncFolder() const;
    void writeSyncState(bool enabled) const;
    // Sets the account's key in a marker file of the user's own (made 0600).
    void markAccountIn(const QString &pathKey) const;
    // The engine's re-initialisation ended (its 516).
    void reinitializationEnded();

    Environment mEnvironment;
    QString mAccount;
    bool mSignedOut = false;
    QVariantMap mUserDetails;
    // The sign-in the monitor follows, once it followed it signed in.
    QVariantMap mSignedInDetails;
    kavora::monitor::KavoraSchedulerController mScheduler;
    std::unique_ptr<KVMonitorSignIn> mSignIn;
    std::unique_ptr<KVMonitorDaemonLink> mLink;
    std::unique_ptr<KVMonitorSyncLink> mSyncLink;
    std::unique_ptr<ProxyWindowController> mProxyWindowController;
    std::unique_ptr<KVMonitorQuota> mQuota;
    std::unique_ptr<KVMonitorUpdater> mUpdater;
    std::unique_ptr<KVMonitorServerNotices> mServerNotices;
    std::unique_ptr<KVAccessTokenRequest> mAccessToken;
    std::unique_ptr<KVMonitorSyncShareWatcher> mSyncShareWatcher;
    // The storage tool's last figures, of mQuotaAccount.
    QString mQuotaAccount;
    QVariantMap mQuotaFigures;
    QDateTime mQuotaFiguresAt;
    QVariantMap mStatusDetails;
    // The counts of the last job the daemon told the end of, and its account.
    QVariantMap mLastJobCounts;
    QString mLastJobCountsAccount;
    QMenu *mMenu = nullptr;
    QMenu *mSchedulerSubMenu = nullptr;
    QMenu *mSyncMenu = nullptr;
    QMenu *mRecentItemsMenu = nullptr;
    QHash<int, QAction *> mItems;
    QPointer<KVStatusPopup> mStatusPopup;
    QPointer<KVPromotionWindow> mPromotionWindow;
    QPointer<KVMonitorBackupSettingsWindow> mBackupSettingsWindow;
    std::function<QRect()> mStatusItemGeometry;
    QPointer<KVScheduleProgressWindow> mProgressWindow;
    QPointer<QWidget> mTrayHelp;
    QPointer<KVSchedulerWindow> mSchedulerWindow;
    QPointer<KVErrorReportWindow> mErrorReportWindow;
    QPointer<KVScheduleEditSheet> mEditSheet;
    QPointer<KVSessionLogWindow> mSessionLogWindow;
    QPointer<ViewLogWindowController> viewLogWindowController;
    QPointer<KVMonitorBandwidthWindow> mBandwidthWindow;
    // The stored frequency of continuous protection, kept when it is
    // switched; one "Get" at a time.
    int mCdpFrequency = 1;
    bool mCdpAsking = false;
    QPointer<QMessageBox> mWebAccessQuestion;
    QPointer<QMessageBox> mSyncVerificationQuestion;
    QPointer<KVUpdateAlertWindow> mSUAlertMessageWindow;
    QPointer<KVUpdateProgressWindow> mUpdateProgressWindow;
    QList<int> mObservers;

    QString mIconName;
    QString mToolTip;
    QString kavoraDaemonTooltip;
    QString syncDaemonTooltip;
    QString syncDaemonPreviousToolTip;
    QString mPercentageText;
    bool mIsSyncEnabled = false;
    bool isSyncQuotaFull = false;
    bool mIsQuotaExceeded = false;
    QTimer *mBlinkingTimer = nullptr;
    // The signed-in account's periodic checks (quota, web access, ...).
    QTimer *mAccountChecks = nullptr;
    bool isMonitorClickedAfterQuotaExceed = false;
    bool isOperationInProgress = false;
    bool mIsSchedulePaused = false;
    bool mScheduleBackupRunning = false;
    // The followed job: one of the schedule or started by hand, and its
    // operation type (0 online backup, 1 local backup, 2 and 3 restores).
    bool mRunIsScheduled = true;
    int mRunOperationType = 0;
    bool mLastJobFailed = false;
    // The cut-off minute already announced (UTC), so that it is said once.
    QString mAnnouncedCutoffMinute;
    MenuIconAnimation *mSyncAnimator;
    bool isMenuIconForSyncAnimating = false;
    bool isMovingFolderLocation = false;
};
