#pragma once
#include "Kavora/Backup/BackupPageHost.h"
#include "Kavora/Backup/DedupBackupContainerViewController.h"
#include "Kavora/Backup/BackupViewController.h"
#include "CommonSources/ProxyWindow/KVProxyController.h"
#include "Kavora/LocalBackup/LocalBackupViewController.h"
#include "Kavora/LocalBackup/NetworkDriveBackupSetViewController.h"
#include "CommonSources/LogPage/LogViewController.h"
#include "CommonSources/Utility/DailyLogIndex.h"
#include "Kavora/Login/LoginViewControllerDelegate.h"
#include "Kavora/Restore/KVDeviceCommand.h"
#include "Kavora/Restore/RemoteViewHost.h"
#include "Kavora/Scheduler/SchedulerController.h"
#include "Kavora/Settings/SettingsViewController.h"
#include "Kavora/DevarEreze/SyncViewController.h"
#include "Kavora/Models/KVComputerLink.h"
#include "Kavora/Shell/KVLocalDestination.h"

#include <QDateTime>
#include <QObject>

#include <functional>
#include <optional>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include "CommonSources/DaemonLink/KVCommandLink.h"
class ArchiveCleanupWindowController;

class KVAccessTokenRequest;
class SendErrorReportController;
class KVMainWindow;
class KVQuotaController;

class KVReindexCloseGuard;
class KVBackupSetLocks;
class KVPageJobs;
class KVDeduplicationNotice;
class KVSessionEvents;
class KVTabViewController;
class LoginViewController;
class QPushButton;
class RemoteViewController;
class DataTransferRateController;
class SearchViewController;
class TrashDeduplicationViewController;

// The hub of the main application. Start-up (awakeFromNib) refuses root,
// seeds the user's preference files, builds the window with the sign-in
// form and the page list, and starts automatic sign-in. The sign-in hands
// the account over (loginSuccessfulWithDetails): the login-details files
// are written (mode 0600, passwords scrambled), the pages of the account
// kind are shown, and the daemon link opens with "PingMessage" followed by
// the sign-in announcements. Daemon reports are dispatched here; progress
// of core operations is routed to the pages and the mini progress.
//
// Window's thread only. Before a sign-in there is no daemon connection.
class QTimer;

class KVMainController : public QObject, public LoginViewControllerDelegate, public BackupPageHost, public RemoteViewHost
{
    Q_OBJECT
public:
    // How long the backup page's first sign-in guide stays at most.
    static constexpr int kFirstSignInGuideMs = 20000;
    // How long after an automatic sign-in a deduplicated account announces
    // itself the second time.
    static constexpr int kSecondAutoLoginMs = 10000;
    // A thin client's notice follows the sign-in after this wait, and the
    // application ends as long after the notice.
    static constexpr int kThinClientEndStepMs = 5000;
    explicit KVMainController(QObject *parent = nullptr);
    ~KVMainController() override;

    // Writes "Application is running in root mode hence exiting immediately"
    // to standard error and answers true when the process runs as root; the
    // caller then ends with status 0 before anything else happens.
    static bool refusesRoot(const QString &processUserName);

    // The start-up sequence, for the desktop user set in KVAppUser.
    void awakeFromNib();
    // The application ends (by any path): the daemon stops the size passes
    // it runs for the pages of this desktop user.
    void applicationWillTerminate();
    // A thin client's end after its sign-in: the application closes.
    void resetThinClientWindow();
    // Before the main window closes: with an interactive backup or restore
    // of this desktop user running, the user chooses to leave it running
    // (Yes), to stop it (No) or to keep the window (Cancel, false). The
    // schedules' notice choices are written on every way out; a close
    // ends the pages' deletions and searches.
    bool windowShouldClose();
    void offerToSaveUnsavedChanges();

    KVMainWindow *mainWindow() const { return mMainWindow; }
    LoginViewController *loginViewController() const { return mLoginViewController; }
    KVTabViewController *tabViewController() const { return mTabViewController; }
    KVCommandLink *TCPwithDaemon() const { return mTCPWithDaemon; }
    BackupViewController *backupViewController() const { return mBackupViewController; }
    ArchiveCleanupWindowController *archiveCleanupController() const;
    LocalBackupViewController *localBackupViewController() const { return mLocalBackupViewController; }
    KVLocalDestination *localDestination() const { return mLocalDestination; }
    DedupBackupContainerViewController *backupContainer() const { return mBackupContainer; }
    NetworkDriveBackupSetViewController *networkDriveBackupSetViewController() const { return mNetworkDriveBackupSetViewController; }
    RemoteViewController *remoteViewController() const { return mRemoteViewController; }
    SearchViewController *searchViewController() const { return mSearchViewController; }
    SearchViewController *trashViewController() const { return mTrashViewController; }
    TrashDeduplicationViewController *trashDedupViewController() const { return mTrashDedupViewController; }
    // The trash page of the account's kind, listed afresh.
    void displayTrashView() override;
    int mayDisconnectDuringReindex() override;
    bool hasRunNotRecordedYet() const override;
    void restoreRequestedBy(const RestoreRequestingPage *requester) override;
    KVPageJobs *pageJobs() const { return mPageJobs.get(); }
    // Asks the storage tool, off the window's thread, which kind of database
    // the account's server keeps (accounts of the storage service that are
    // not deduplicated); the newer kind browses its trash as a tree.
    void fetchServerDBTypeForStovaUserWithDetails(const QVariantMap &userDetails);
    bool isNewDBStovaUser() const override { return mIsNewDBStovaUser; }
    // Shows the trash page the account's kind asks for when a trash page is
    // on screen.
    void resetTrashviewBasedOnAccountType();
    void displaySearchView() override;
    // The local backup page's Restore: the restore tab on its destination.
    void showRestoreView() override;
    void showSchedulerView(bool localBackup) override;
    void clearSchedulerStartImmediately() override;
    void showExclusions() override;
    void showLogs() override;
    void showSettings() override;
    bool hasRestoreSchedule() const override;
    ReindexHold reindexHold() const override;
    void showRestoreScheduler() override;
    // The daemon's schedules are asked for at once, not at the next
    // refresh, and the summary shows them when they come.
    void displayNextSchedule() override;
    // Adds a record of an operation the application ran itself ("opType",
    // "status", "TotalFileCount", "SyncFileCount", "duration",
    // "logFilePath") to today's log index.
    void sessionLogInformation(const QVariantMap &details) override;
    // Sends an operation of the account ("Delete", "Rename", "PutBack") to
    // the account's logs: the daemon stages and uploads it for the
    // connection's account, from its own folder of the account.
    void sessionLogsUploadWithOperationsDetails(const QVariantMap &details) override;
    // Today's index file; its folder is made, the user's alone, when missing.
    QString logXmlFilePath() const;
    bool checksTrustedDevice() const override { return true; }
    LogViewController *logViewController() const { return mLogViewController; }
    KVQuotaController *quotaController() const { return mQuotaController; }
    // The link of this computer to the signed-in account.
    kavora::app::KVComputerLink *computerLink() const { return mComputerLink; }
    DataTransferRateController *dataTransferRateController() const { return mDataTransferRateController; }
    SchedulerController *schedulerController() const { return mSchedulerController; }
    SettingsViewController *settingsViewController() const { return mSettingsViewController; }
    // The Devar Ereze page; null for an account without sync.
    SyncViewController *syncViewController() const { return mSyncViewController; }
    // The proxy settings window (from the sign-in form's "Proxy Settings"),
    // shown filled with what the daemon says is stored (the file itself
    // when the daemon cannot be asked); its Save goes to the daemon, which
    // stores the file. Null until first asked for.
    void showProxySettings();
    KVProxyController *proxyController() const { return mProxyController; }

    // Start-up files.
    static void seedDefaultSettings(const QString &userName);
    // The settings once lay in a file of their own ("PreviousAppDefaultSettings"),
    // apart from the one the daemon reads; now both names lead to one file.
    // The old file's entries join it, key by key, where it has none of its
    // own (the daemon acted on those); the old file goes only once the
    // joined one is written. An unreadable file on either side stops it
    // with a trace line and nothing changed.
    static void adoptPreviousDefaultSettings();
    static void checkOverInstalationForVerifySelection(const QString &userName);
    static void writeCLUCommandFile();
    static bool writeUserHomePath(const QString &path);
    static QString userHomeDirectory();
    QString operationType(const QString &operationName) const { return mOperationTypeDict.value(operationName).toString(); }

    // LoginViewControllerDelegate
    void launchMonitor() override;
    void willLoginForFirstTime() override;
    void setPvtKeyValidatedcalledOnce(bool called) override { isPvtKeyValidatedcalledOnce = called; }
    void loginSuccessfulWithDetails(const QVariantMap &userDetails, const QVariantMap &accountDetails) override;
    void loginFailed() override;
    void onDisconnect() override;
    void blockProfileFromWeb() override;
    // Stops the interactive backup of this desktop user for the account;
    // scheduled and continuous runs carry on, the daemon owns them.
    void stopIntractiveProcess();
    // Every run of the account on this desktop stops, a scheduled one too.
    void stopOngoingOperationsforUser(const QString &user) override;
    // The daemon closes the account's dashboard channels.
    void stopAllChannels(const QString &user);
    // The desktop session's events: active again (the daemon is pinged so
    // that it binds this session's link anew), no longer active, and the
    // machine powering off (the user's own backups and local backups that
    // no schedule started stop, and every restore of this user).
    // The second "AutoLogin" ("Time": "Second") of a deduplicated account.
    void sendAutologin();
    void profileSwitchHandle();
    void loginWindow();
    void profileLogut();
    KVSessionEvents *sessionEvents() const { return mSessionEvents; }
    QString profileNameBeforeLockingScreen() const { return mProfileNameBeforeLockingScreen; }
    void authList(const QVariantMap &userDetails) override;
    bool checkForDevicesAndSHowAdoptWindowIsLoginTime(bool isLogin) override;
    void rememberMe(bool remember) override;
    void forgetStoredPassword(const QString &userName) override;
    QString executeEncodeCmd(const QString &secret) override;
    void deleteScheduledJobsForUser(const QString &previousAccount) override;
    // This computer's device went to another computer: the account's
    // schedules here (this desktop user's) would go on backing up into it.
    void removeAllScheduledJobsForAdoptedComputer(const QString &account);

    // RemoteViewHost
    QVariantMap accountUserDetails() const override;
    bool isAutoLogin() const override;
    void performLoginOnAdoptSuccessful() override;
    void loginValidationFailedWithError(const QString &text) override;
    void disconnectAccount() override;
    void performLogOutOnAccountCancel() override;
    void stopAllOpertaionOnMachineAdopt(const QString &text) override;
    void showEncryptionKeyView(const QString &error) override;
    void sendToDaemon(const QVariantMap &message) override;
    bool sendToDaemonWhileLinked(const QVariantMap &message) override;
    void startEnumerationForNewDevice() override;

    // Thin-client mode, from the administrator's "IsThinClient" at start:
    // the application ends shortly after a sign-in and the account is
    // managed on the web application.
    bool isThinClient() const { return mIsThinClient; }
    static bool thinClientSetting();

    // The account state after sign-in.
    bool isLoginCompleted() const { return mIsLoginCompleted; }
    QString accountUserName() const override { return mAccountUserName; }
    bool isStovaUser() const override { return mIsStova; }
    ExcludeViewController *excludeViewController() const override;

    // The daemon link.
    void connectToDaemon();
    void sendData(const QVariantMap &message) override;
    // Whether the daemon link is up now: it drops when the daemon stops and
    // comes back by itself, and requests sent while it is down would wait
    // in the link for a daemon that may never answer them.
    bool connected() const { return mTCPWithDaemon && mTCPWithDaemon->isConnected(); }
    bool daemonRestarted() const { return mDaemonRestarted; }
    // Acts on a daemon report by its type; a type it does not know is ignored.
    void didReceiveIPCMessage(const QVariantList &message);
    void updateFileCountUI(const QVariantMap &counts);
    // The settings were saved ("ReloadPreferences"): a storage-service
    // account's set locks are shown again from the lock file.
    void reloadPreferences();
    void ArchiveCleanupDBRecreationComplete(bool success);
    // Alerts that the daemon's reports raise; the pages disable or the mini
    // progress hides once the user confirms.
    void ShowAlertForEncryptionVerification() override;
    void showAlertForBackupUnderway();
    void showAlertForOperationUnderway(const QString &kind);
    bool isEncyptionVerificationFailed() const { return mIsEncyptionVerificationFailed; }
    // Signs the account out after the server deleted this computer. With
    // the flag the daemon is told to stop sync first and to drop the
    // account's settings after; its own report needs neither.
    void performLogoutOnComputerDelete() { performLogoutOnComputerDeleteWithIPCMessage(true); }
    void performLogoutOnComputerDeleteWithIPCMessage(bool tellDaemon);
    void didReceiveIPCMessageOperationForProgress(const QVariantMap &report);
    bool sendDataToDaemonForCoreOperationWithDetails(const QVariantMap &details) override;
    void removeJob(const QString &jobName) override;

    // BackupPageHost
    void updateDetailsServer(const QString &channelType) override;
    bool isDaemonConnected() const override { return connected(); }
    void setBackupMiniProgressHidden(bool hidden) override;
    void setBackupMiniPercentage(const QString &text) override;
    void showBackupTimer(const QString &tabList, const QString &container) override;
    bool isBackupRowShownWithoutNetworkDrives() const override;
    bool isOnlineBackupRunning() const override;
    bool isReIndexInProgress() const override;
    void setRestoreMiniProgressHidden(bool hidden) override;
    void setRestoreMiniPercentage(const QString &text) override;
    void openServicePage(const QString &pathAndQuery) override;
    void deviceIdRefused() override;
    void accountCancelled() override;
    void encryptionVerificationFailed() override { ShowAlertForEncryptionVerification(); }
    void startFullDiskTimer(double interval) override;
    void stopFullDiskTimer() override;
    void shouldCheckFullDiskAccess() override;
    // Whether the desktop user may read every item of the backup set (the
    // application runs as that user); the ones refused are kept.
    bool isKavoraFullDiskAccess();
    // The daemon's answer: what it cannot read with the user's rights.
    void checkDaemonFullDiskAccess(const QVariantMap &answer);
    // One check request to the daemon, while the checking period lasts.
    void sendFullDiskAccess();
    bool isFullDiskTimerRunning() const;
    // The header's "Know More": the window again, even after a skip.
    void openFDAURL();
    QStringList currentProcess() const { return mCurrentProcess; }
    // Opens the account's upgrade page in the browser, signed in through a
    // one-time token; answers false when no request went out.
    bool upgrade();
    KVAccessTokenRequest *upgradeTokenRequest() const { return getAccessTokenConnection; }
    // This computer's details go to the account web service after the first
    // sign-in of an account, when asked by the marker file, and every 30
    // days (counted in the installed-time file, which moves on then).
    static bool shouldUpdateMachineDetails(const QDateTime &now = QDateTime::currentDateTime());
    static QByteArray machineDetailsBody(const QStringList &values);
    void updateUserMachineDetails();
    // The problem report form (the header's "Report a Problem").
    void showErrorReportWindow();
    SendErrorReportController *errorReportController() const { return mErrorReport; }
    // The positional list of a daemon report.
    static QVariantList positionalList(const QVariantMap &report);

signals:
    void linkConnected();
    void pagesReset();
    void reportHandled(const QString &type);
    void progressRouted(const QVariantMap &report);

private:
    // Shows the tab of that title; false when the tab list has none.
    bool selectPage(const QString &title);
    void writeDisconnectMarker();
    void markSignedOut();
    void removeStoredPasswords(const QString &userName);
    static void removeStoredPrivateKey(const QString &userName);
    void makeArchiveCleanup();
    void resetPagesOnSignOut();
    static void noteInstalledTime();
    void reportMachineDetailsAfterSignIn(bool firstTime);
    static void leaveTrayHelpMarker();
    // The header and the token requests for the signed-in account's kind.
    void setAccountControls(const QVariantMap &userDetails);
    void onSuccessfulLogin(const QVariantMap &userDetails, const QVariantMap &accountDetails);
    void writeLoginDetails(const QVariantMap &userDetails) const;
    static void writeOwnerOnly(const QString &path, const QByteArray &content);
    // Rewrites a stored dictionary without its password entries, and for
    // the last sign-in's file, without the automatic sign-in.
    static void removePasswords(const QString &path, bool stopRemembering = false);
    void refreshPages();
    void didConnect(quint16 port);
    void linkLost();
    void backupPageDidReceiveOperationProgress(const QVariantMap &report);
    // The backup tab's network-drive box and the mini progress follow a
    // network-drive backup.
    void networkDriveBackupDidReceiveProgress(const QVariantMap &report);
    void showAlert(const QString &message, std::function<void()> onConfirm = {});
    // An account of the older type signed in while another language than
    // English is chosen: says why and starts the application again in English.
    void CheckLocalizedLanguageForRsyncAccount();
    bool isOwnReport(const QVariantList &report) const;
    void scanningStatus(const QVariantMap &details);
    void refreshBackupSet();
    // A "RemoteManage" report of the daemon: reloads the part of the window
    // the dashboard or an administrator changed, and a block signs the
    // account out (KVMainControllerRemoteManage.cpp).
    void updateClientUI(const QVariantMap &details);
    void logoutOnAdopt(const QVariantMap &details);
    void archiveCleanup(const QVariantList &report);
    void olderFlowProgress(const QVariantList &report);
    void olderFlowVersionRestore(const QVariantList &report);
    void stopJobsOfThisDesktopUser(const QString &user, bool scheduledToo);
    QString pageNameForDetailedType(int detailedType) const;

    KVMainWindow *mMainWindow;
    LoginViewController *mLoginViewController;
    KVTabViewController *mTabViewController;
    KVQuotaController *mQuotaController;
    kavora::app::KVComputerLink *mComputerLink = new kavora::app::KVComputerLink(this);
    DataTransferRateController *mDataTransferRateController;
    KVAccessTokenRequest *getAccessTokenConnection;
    SendErrorReportController *mErrorReport;
    QPointer<KVCommandLink> mTCPWithDaemon;
    QPointer<BackupViewController> mBackupViewController;
    QPointer<ArchiveCleanupWindowController> mArchiveCleanup;
    QPointer<LocalBackupViewController> mLocalBackupViewController;
    QPointer<KVLocalDestination> mLocalDestination;
    QPointer<DedupBackupContainerViewController> mBackupContainer;
    QPointer<NetworkDriveBackupSetViewController> mNetworkDriveBackupSetViewController;
    QPointer<KVProxyController> mProxyController;
    QPointer<LogViewController> mLogViewController;
    QPointer<SchedulerController> mSchedulerController;
    QPointer<SettingsViewController> mSettingsViewController;
    QPointer<SyncViewController> mSyncViewController;
    RemoteViewController *mRemoteViewController;
    SearchViewController *mSearchViewController;
    SearchViewController *mTrashViewController;
    TrashDeduplicationViewController *mTrashDedupViewController;
    // Messages for the daemon from before the link was made (the device
    // record settled while signing in).
    QList<QVariantMap> mBeforeLink;
    LogRecordElements sessionLogRecord(const QVariantMap &details, const QString &indexPath) const;
    QVariantMap mOperationTypeDict;
    QVariantMap mUserDetails;
    QStringList mCurrentProcess;
    QString mAccountUserName;
    bool mIsStova = false;
    bool mIsDedup = false;
    bool mIsNewDBStovaUser = false;
    std::shared_ptr<KVDeviceCommand::Canceller> mDatabaseTypeCheck;
    bool mIsLoginCompleted = false;
    KVSessionEvents *mSessionEvents = nullptr;
    KVBackupSetLocks *mBackupSetLocks = nullptr;
    std::unique_ptr<KVReindexCloseGuard> mReindexCloseGuard;
    std::unique_ptr<KVPageJobs> mPageJobs;
    bool askBeforeClosing();
    // The daemon's runs of this desktop user the close asks about.
    struct RunningDaemonJobs
    {
        bool backup = false;
        bool restore = false;
        bool local = false;
    };
    RunningDaemonJobs runningDaemonJobs() const;
    // The close question over them (those it found go to running): its
    // answer (1 leave them running, 0 stop them, -1 keep the window), none
    // when none runs or nobody is signed in.
    std::optional<int> askAboutTheDaemonsJobs(RunningDaemonJobs *running);
    void stopTheDaemonsJobs(const RunningDaemonJobs &jobs);
    std::unique_ptr<KVDeduplicationNotice> mDeduplicationNotice;
    bool mUnsavedChangesAnswered = false;
    QString mProfileNameBeforeLockingScreen;
    // The repeating readability check while its window is up, and the start
    // of the period in which it repeats (the sign-in).
    QTimer *mFullDiskAccessTimer = nullptr;
    QDateTime maxLimitForFDATimer;
    QStringList mUnreadableByApplication;
    bool mDaemonRestarted = false;
    bool mResetUICalledOnce = false;
    bool mBackupRunning = false;
    bool isPvtKeyValidatedcalledOnce = false;
    bool mIsEncyptionVerificationFailed = false;
    bool isFirstLogin = true;
    bool mIsThinClient = false;
    int mViewLogsObserver = 0;
};
