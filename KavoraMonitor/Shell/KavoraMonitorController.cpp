#include "KavoraMonitor/Shell/KavoraMonitorController.h"
#include "KavoraMonitor/Shell/KVMonitorFiles.h"

#include "Platform/DistributedNotificationCenter.h"
#include "CommonSources/AppModels/KVAccessTokenRequest.h"
#include "KavoraMonitor/StatusItem/KVMonitorIcons.h"
#include "KavoraMonitor/Quota/KVMonitorQuota.h"
#include "KavoraMonitor/Shell/KVMonitorServerNotices.h"
#include "KavoraMonitor/Shell/KVMonitorSignIn.h"
#include "KavoraMonitor/Shell/KVMonitorUpdater.h"
#include "KavoraMonitor/DaemonLink/KVMonitorDaemonLink.h"
#include "CommonSources/LogPage/LogViewController.h"
#include "KavoraMonitor/SyncLink/KVMonitorSyncLink.h"
#include "KavoraMonitor/Shell/KVMonitorSyncShareWatcher.h"
#include "KavoraMonitor/Shell/KVMonitorLanguage.h"
#include "KavoraMonitor/Shell/KVMonitorTrace.h"
#include "KavoraMonitor/Shell/KVStatusPopup.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "KavoraMonitor/Shell/KVMonitorBackupSettingsWindow.h"
#include "KavoraMonitor/StatusItem/MenuIconAnimation.h"
#include "Platform/PropertyList.h"
#include "CommonSources/StovaLib/ProcessLookup.h"
#include "KavoraMonitor/Shell/ProxyWindowController.h"
#include "KavoraMonitor/Logs/ViewLogWindowController.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QTimer>

namespace {

QString standardised(const QString &path)
{
    return path.isEmpty() ? path : QDir::cleanPath(path);
}

} // namespace

KavoraMonitorController::KavoraMonitorController(const Environment &environment, QObject *parent)
    : QObject(parent), mEnvironment(environment), mScheduler(TRLocalizedString(QStringLiteral("SchedulerSettingsFile"))),
      mSyncAnimator(new MenuIconAnimation(this))
{
    QList<int> frames;
    for (int frame = 0; frame < KVMonitorIcons::kSyncFrames; ++frame)
        frames.append(int(KVMonitorIcons::Glyph::Sync1) + frame);
    mSyncAnimator->setAnimatingIcons(frames);
    connect(mSyncAnimator, &MenuIconAnimation::showIcon, this, &KavoraMonitorController::showImage);
}

KavoraMonitorController::~KavoraMonitorController()
{
    for (int token : std::as_const(mObservers))
        DistributedNotificationCenter::defaultCenter()->removeObserver(token);
    mProxyWindowController.reset();
    // The link's end reports a drop, which must not reach the windows
    // deleted here.
    if (mLink)
        mLink->disconnect(this);
    delete mSchedulerWindow;
    delete viewLogWindowController;
    delete mErrorReportWindow;
    delete mStatusPopup;
    delete mPromotionWindow;
    delete mBackupSettingsWindow;
    delete mBandwidthWindow;
    delete mProgressWindow;
    delete mMenu;
}

QString KavoraMonitorController::pathForApplicationFile(int code) const
{
    const QString home = mEnvironment.home;
    switch (code) {
    case 4:
        return standardised(TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {home}));
    case 8:
        return TRLocalizedString(QStringLiteral("ApplicationStatusPath"));
    case 45:
        return TRLocalizedPath(QStringLiteral("UserInfoPath"), {mAccount});
    case 46:
        return TRLocalizedPath(QStringLiteral("InProcessState"), {home, mAccount});
    default:
        return QStringLiteral("");
    }
}

void KavoraMonitorController::alert(const QString &text)
{
    emit noticeRequested(TRLocalizedString(QStringLiteral("ApplicationFullName")), text, QString());
}

QAction *KavoraMonitorController::itemWithTag(int tag) const
{
    return mItems.value(tag);
}

void KavoraMonitorController::start()
{
    // The user's own settings name the account service, its authority and
    // the web site, for every request the monitor makes.
    KVAppUser::set(mEnvironment.profile, mEnvironment.home);
    // Every window of the monitor shows the product's image in its title
    // bar and the window lists, before the first window opens.
    QApplication::setWindowIcon(KVMonitorIcons::icon(KVMonitorIcons::Glyph::Normal, false, false));
    KVMonitorUpdater::removeUpdateDMGFolder(mEnvironment.home);
    // Before the first text is built: the menu and windows keep theirs.
    KVMonitorLanguage::applyStoredLanguage(mEnvironment.home);
    mSignIn = std::make_unique<KVMonitorSignIn>(mEnvironment.home);
    connect(mSignIn.get(), &KVMonitorSignIn::signInChanged, this, &KavoraMonitorController::followSignIn);
    mSignIn->start();
    mUserDetails = mSignIn->details();
    mAccount = mSignIn->account();
    mSignedOut = mSignIn->isSignedOut();
    KVMonitorTrace::log(QStringLiteral("Start of awakeFromNib"));
    buildMenu();
    mProgressWindow = new KVScheduleProgressWindow;
    connect(mProgressWindow, &KVScheduleProgressWindow::pauseClicked, this, &KavoraMonitorController::pauseScheduledJob);
    connect(mProgressWindow, &KVScheduleProgressWindow::resumeClicked, this, &KavoraMonitorController::resumeScheduledJob);
    connect(mProgressWindow, &KVScheduleProgressWindow::stopClicked, this, &KavoraMonitorController::stopRunningSchedule);
    enableAccountItems(isSignedIn());
    setStatusMenuIconForState(kIconNormal);
    if (schedulerStatus() == QLatin1String("2")) {
        mItems.value(kTagPauseScheduledJob)->setText(TRLocalizedString(QStringLiteral("Resume the scheduled job")));
        setStatusMenuToolTipWithMessage(TRLocalizedString(QStringLiteral("Scheduled backup is paused")), QString());
    } else {
        setStatusMenuToolTipWithMessage(TRLocalizedString(QStringLiteral("ApplicationFullName")), QString());
    }
    startSyncShareWatcher();
    if (!mAccount.isEmpty())
        followAccount();
    observeApplication();
    takeLaunchRequest();
    showTrayHelp();
    if (KVMonitorUpdater::takeSilentInstallMarker(mEnvironment.home)) {
        const QString application = TRLocalizedString(QStringLiteral("ApplicationFullName"));
        emit noticeRequested(application, TRLocalizedString(QStringLiteral("%1 is up-to-date")).arg(application), QString());
    }
    KVMonitorTrace::log(QStringLiteral("Exit of awakeFromNib"));
}

void KavoraMonitorController::enableAccountItems(bool signedIn)
{
    for (int tag : {kTagScheduler, kTagPreferences, kTagBandwidth, kTagBackupSettings, kTagContinuousProtection, kTagUpgrade,
                    kTagChangePassword, kTagReferral, kTagWebManagement, kTagCheckForUpdate})
        mItems.value(tag)->setEnabled(signedIn);
}

// A sign-in, a sign-out or another account, while the monitor runs. A
// signed-out account stays the desktop's account (its web-access choice and
// markers are still kept) until another signs in.
void KavoraMonitorController::followSignIn(const QVariantMap &details, bool signedOut)
{
    mUserDetails = details;
    mAccount = details.value(QStringLiteral("KavoraUsername")).toString();
    mSignedOut = signedOut;
    KVMonitorTrace::log(isSignedIn() ? QStringLiteral("Signed in: following account %1").arg(mAccount)
                                     : QStringLiteral("The account %1 is signed out").arg(mAccount));
    enableAccountItems(isSignedIn());
    if (!isSignedIn()) {
        mSignedInDetails.clear();
        if (mStatusPopup)
            mStatusPopup->hide();
        disablePreferences();
        if (mAccount.isEmpty() && mAccountChecks)
            mAccountChecks->stop();
        return;
    }
    // The first count of the quota after a sign-in may offer the upgrade.
    if (details != mSignedInDetails)
        quota()->setQuotaCaculationInitiatedFromLogin(true);
    mSignedInDetails = details;
    followAccount();
    // The backup half of the tool tip names the account's next job.
    setStatusMenuToolTipWithMessage(QString(), QString());
}

// The account's link to the daemon, its periodic checks and its sync, made
// at the first sign-in and kept for the next ones: windows made since hold
// the link.
void KavoraMonitorController::followAccount()
{
    manageLaunchOnStartup();
    if (!mLink) {
        mLink = std::make_unique<KVMonitorDaemonLink>(TRLocalizedString(QStringLiteral("TCPPortFile")), mEnvironment.profile);
        mLink->setAccount(mAccount);
        connect(mLink.get(), &KVMonitorDaemonLink::didReceiveIPCMessage, this,
                &KavoraMonitorController::didReceiveIPCMessage);
        connect(mLink.get(), &KVMonitorDaemonLink::didReceiveIPCMessageOperationForProgress, this,
                &KavoraMonitorController::didReceiveIPCMessageOperationForProgress);
        connect(mLink.get(), &KVMonitorDaemonLink::linkLost, this, &KavoraMonitorController::daemonLinkLost);
        connect(mLink.get(), &KVMonitorDaemonLink::connected, this, [this] {
            if (viewLogWindowController)
                viewLogWindowController->logViewController()->setRemovedCalledOnce(false);
        });
        mLink->connectToDaemon();
    } else {
        // The daemon binds the connection to the account its ping names:
        // each sign-in introduces the account anew on the same link.
        mLink->setAccount(mAccount);
        mLink->sendData(QStringLiteral("PingFromMonitor"),
                        QVariantMap{{QStringLiteral("profileName"), mEnvironment.profile}, {QStringLiteral("kavoraUserName"), mAccount}});
    }
    if (!mAccountChecks) {
        mAccountChecks = new QTimer(this);
        connect(mAccountChecks, &QTimer::timeout, this, &KavoraMonitorController::checkForTotalQuota);
        connect(mAccountChecks, &QTimer::timeout, this, &KavoraMonitorController::checkWebmanagementState);
        connect(mAccountChecks, &QTimer::timeout, this, &KavoraMonitorController::displayScheduleDetails);
        connect(mAccountChecks, &QTimer::timeout, this, &KavoraMonitorController::triggerCutOffBackup);
        connect(mAccountChecks, &QTimer::timeout, this, &KavoraMonitorController::checkAndUpdateCDPState);
        startUpdateChecks();
        startServerNotices();
        if (mEnvironment.dailyChecks)
            QTimer::singleShot(kFailedDaysCheckMs, this, &KavoraMonitorController::checkForBackupFailedDays);
    }
    mAccountChecks->start(kQuotaCheckIntervalMs);
    checkForTotalQuota();
    displayScheduleDetails();
    checkWebmanagementState();
    checkAndUpdateCDPState();
    const QVariantMap syncState =
        PropertyList::readFile(standardised(TRLocalizedPath(QStringLiteral("SyncStateFilePath"), {mEnvironment.home}))).toMap();
    if (!mIsSyncEnabled && syncState.value(mAccount.toLower()).toBool())
        enableKavoraSync();
}

// What the application tells the monitor: sync switched on or off, and
// preferences saved.
void KavoraMonitorController::observeApplication()
{
    DistributedNotificationCenter *center = DistributedNotificationCenter::defaultCenter();
    // The application's sign-in page asks for the monitor's windows: the
    // error report, the exclusions, or else the preferences.
    mObservers.append(center->addObserver(TRLocalizedString(QStringLiteral("OpenPreferencesNotification")),
                                          [this](const QString &, const QString &object, const QVariantMap &) {
                                              openRequestedWindow(object);
                                          }));
    mObservers.append(center->addObserver(TRLocalizedString(QStringLiteral("EnableDisableSync")),
                                          [this](const QString &, const QString &, const QVariantMap &info) {
                                              const QString operation = info.value(QStringLiteral("Operation")).toString();
                                              if (operation == QLatin1String("EnableSync"))
                                                  enableKavoraSync();
                                              else if (operation == QLatin1String("DisableSync") && mIsSyncEnabled)
                                                  disableSync();
                                          }));
    // Relayed to the sync engine: quota to be read again, selective sync changed.
    const auto relay = [this](const char *key, int type, const QString &payload) {
        mObservers.append(DistributedNotificationCenter::defaultCenter()->addObserver(
            TRLocalizedString(QLatin1String(key)), [this, type, payload](const QString &, const QString &, const QVariantMap &) {
                if (mSyncLink)
                    mSyncLink->send(type, payload);
            }));
    };
    relay("RecalQuotaForSync", KVMonitorSyncLink::kRecalculateQuota, QStringLiteral("SyncRecalculateQuota"));
    relay("selectiveSyncPlistDidChange", KVMonitorSyncLink::kSelectiveSyncModified, QString());
    mObservers.append(center->addObserver(QStringLiteral("changeLanguage"), [this](const QString &, const QString &, const QVariantMap &info) {
        changeLanguage(info);
    }));
    // Every sign-in in the application; the first one leaves the marker of
    // the status item's arrow.
    mObservers.append(center->addObserver(TRLocalizedString(QStringLiteral("setRemoteManage")),
                                          [this](const QString &, const QString &, const QVariantMap &) {
                                              mSignIn->signedInNoticed();
                                              showTrayHelp();
                                          }));
    mObservers.append(center->addObserver(QStringLiteral("LoginSuccessForThinClient"),
                                          [this](const QString &, const QString &, const QVariantMap &info) {
                                              onLoginSuccessFull(info);
                                          }));
    // A click on the application's scheduler summary while a scheduled job runs.
    mObservers.append(center->addObserver(TRLocalizedString(QStringLiteral("ShowSchedulerProgress")),
                                          [this](const QString &, const QString &, const QVariantMap &) {
                                              if (mScheduleBackupRunning)
                                                  showOngoingProgress();
                                          }));
    mObservers.append(center->addObserver(TRLocalizedString(QStringLiteral("ReloadPreferences")),
                                          [this](const QString &, const QString &, const QVariantMap &) {
                                              reloadPreferencesFromApp();
                                          }));
    // The application signed the account out or lost its connection.
    mObservers.append(center->addObserver(TRLocalizedString(QStringLiteral("DisablePreferencesNotification")),
                                          [this](const QString &, const QString &, const QVariantMap &) {
                                              mSignIn->signedOutNoticed();
                                          }));
    // The application moves the Devar Ereze folder; the sync half of the
    // tool tip says so until the engine speaks again.
    mObservers.append(center->addObserver(TRLocalizedString(QStringLiteral("moveStarted")),
                                          [this](const QString &, const QString &, const QVariantMap &) {
                                              isMovingFolderLocation = true;
                                              setStatusMenuToolTipWithMessage(QString(), QStringLiteral("Moving"));
                                          }));
    mObservers.append(center->addObserver(TRLocalizedString(QStringLiteral("moveCompleted")),
                                          [this](const QString &, const QString &, const QVariantMap &) {
                                              isMovingFolderLocation = false;
                                              setStatusMenuToolTipWithMessage(QString(), QStringLiteral("Processing"));
                                          }));
}

// Signed out: the resting image and the product's name, no quota warning.
void KavoraMonitorController::disablePreferences()
{
    stopQuotaBlinking();
    mIsQuotaExceeded = false;
    setStatusMenuToolTipWithMessage(TRLocalizedString(QStringLiteral("ApplicationFullName")), QString());
    setStatusMenuIconForState(kIconNormal);
}

// The menu, tool tips and windows take their texts once: a new language
// shows after a restart. When the application runs it restarts itself in
// the new language, and the monitor follows it at once; otherwise the new
// language waits for the monitor's next start.
void KavoraMonitorController::changeLanguage(const QVariantMap &notice)
{
    if (!KVMonitorLanguage::storeNoticedLanguage(notice, mAccount))
        return;
    if (!KVMonitorLanguage::isApplicationRunning()) {
        KVMonitorTrace::log(QStringLiteral("The new language applies at the monitor's next start"));
        return;
    }
    KVMonitorTrace::log(QStringLiteral("Restarting the monitor in the new language"));
    if (QProcess::startDetached(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1)))
        QCoreApplication::quit();
}

void KavoraMonitorController::buildMenu()
{
    mMenu = new QMenu;
    mMenu->setObjectName(QStringLiteral("ibMenu"));
    const auto add = [this](QMenu *menu, const QString &title, int tag, auto slot) {
        QAction *item = menu->addAction(title);
        item->setData(tag);
        if (tag)
            mItems.insert(tag, item);
        connect(item, &QAction::triggered, this, [item, slot] { slot(item); });
        return item;
    };
    const QString application = TRLocalizedString(QStringLiteral("ApplicationFullName"));
    add(mMenu, TRLocalizedString(QStringLiteral("Backup Now")), 0, [this](QAction *) { backupNow(); });
    add(mMenu, TRLocalizedString(QStringLiteral("Show Status")), 0, [this](QAction *) { showStatusWindow(); });
    add(mMenu, TRLocalizedString(QStringLiteral("Show Progress")), 0, [this](QAction *) { showOngoingProgress(); });
    mSchedulerSubMenu = new QMenu(TRLocalizedString(QStringLiteral("Scheduled Jobs")), mMenu);
    mSchedulerSubMenu->setObjectName(QStringLiteral("schedulerSubMenu"));
    add(mSchedulerSubMenu, TRLocalizedString(QStringLiteral("Manage Schedules…")), 0, [this](QAction *) { manageSchedules(); });
    add(mSchedulerSubMenu, TRLocalizedString(QStringLiteral("Pause the scheduled job")), kTagPauseScheduledJob,
        [this](QAction *item) { pauseResume(item); });
    add(mSchedulerSubMenu, TRLocalizedString(QStringLiteral("Stop the scheduled job")), kTagStopScheduledJob,
        [this](QAction *) { stopRunningSchedule(); });
    add(mSchedulerSubMenu, TRLocalizedString(QStringLiteral("Disable all scheduled jobs")), kTagAllScheduledJobs,
        [this](QAction *) { removeAllSchedules(); });
    QAction *scheduler = mMenu->addMenu(mSchedulerSubMenu);
    scheduler->setData(kTagScheduler);
    mItems.insert(kTagScheduler, scheduler);
    mMenu->addSeparator();
    mSyncMenu = new QMenu(QStringLiteral("Devar Ereze"), mMenu);
    mSyncMenu->setObjectName(QStringLiteral("syncMenu"));
    QAction *folder = add(mSyncMenu, TRLocalizedString(QStringLiteral("My Devar Ereze folder")), 0, [this](QAction *) { openKavoraSyncFolder(); });
    folder->setToolTip(TRLocalizedString(QStringLiteral("View your Devar Ereze folder")));
    QFont bold = folder->font();
    bold.setBold(true);
    folder->setFont(bold);
    add(mSyncMenu, TRLocalizedString(QStringLiteral("Pause")), kTagSyncPause, [this](QAction *item) { pauseResumeSync(item); })
        ->setToolTip(TRLocalizedString(QStringLiteral("Halt the Sync operations")));
    mRecentItemsMenu = new QMenu(TRLocalizedString(QStringLiteral("Recently modified items")), mSyncMenu);
    mRecentItemsMenu->setObjectName(QStringLiteral("recentItemsMenu"));
    QAction *recent = mSyncMenu->addMenu(mRecentItemsMenu);
    recent->setData(kTagSyncRecentItems);
    recent->setToolTip(TRLocalizedString(QStringLiteral("View files that have been recently modified")));
    recent->setVisible(false);
    mItems.insert(kTagSyncRecentItems, recent);
    add(mSyncMenu, TRLocalizedString(QStringLiteral("Sync Status")), kTagSyncStatus, [](QAction *) {})->setEnabled(false);
    add(mSyncMenu, TRLocalizedString(QStringLiteral("Re-initialize")), kTagSyncReinitialize,
        [this](QAction *item) { reInitializeSync(item); })
        ->setToolTip(TRLocalizedString(QStringLiteral("Rebuild this computer's record of the Devar Ereze folder from the folder and the account")));
    add(mSyncMenu, TRLocalizedString(QStringLiteral("Stop sync")), kTagStopSync, [this](QAction *) { confirmDisableSync(); })
        ->setToolTip(TRLocalizedString(QStringLiteral("Stop sync to terminate file synchronization")));
    QAction *sync = mMenu->addMenu(mSyncMenu);
    sync->setData(kTagSync);
    sync->setVisible(false);
    mItems.insert(kTagSync, sync);
    mMenu->addSeparator();
    add(mMenu, TRLocalizedString(QStringLiteral("Proxy Settings…")), kTagPreferences, [this](QAction *) { OpenPreferences(); });
    add(mMenu, TRLocalizedString(QStringLiteral("Bandwidth…")), kTagBandwidth, [this](QAction *) { showBandwidthSettings(); });
    add(mMenu, TRLocalizedString(QStringLiteral("Backup Settings…")), kTagBackupSettings, [this](QAction *) { showBackupSettings(); });
    add(mMenu, TRLocalizedString(QStringLiteral("Continuous Data Protection")), kTagContinuousProtection,
        [this](QAction *) { ContinuousDataProtectionSelected(); })
        ->setCheckable(true);
    add(mMenu, TRLocalizedString(QStringLiteral("View Logs…")), 0, [this](QAction *) { viewSessionLog(); });
    add(mMenu, TRLocalizedString(QStringLiteral("Session Logs…")), 0, [this](QAction *) { viewLog(); });
    add(mMenu, TRLocalizedString(QStringLiteral("Report a Problem…")), 0, [this](QAction *) { showErrorReport(); });
    mMenu->addSeparator();
    add(mMenu, TRFormatTemplate(TRLocalizedString(QStringLiteral("Access %@ Web")), {application}), kTagAccessWeb, [this](QAction *) { launchWeb(); });
    add(mMenu, TRLocalizedString(QStringLiteral("Enable Web Access")), kTagWebManagement, [this](QAction *) { webManagement(); });
    add(mMenu, TRLocalizedString(QStringLiteral("Upgrade Storage")), kTagUpgrade, [this](QAction *) { upgradeAccount(); });
    add(mMenu, TRLocalizedString(QStringLiteral("Change Password")), kTagChangePassword, [this](QAction *) { changePassword(); });
    add(mMenu, TRLocalizedString(QStringLiteral("Refer a Friend")), kTagReferral, [this](QAction *) { referKavoraCall(); });
    add(mMenu, TRLocalizedString(QStringLiteral("Check for Updates…")), kTagCheckForUpdate, [this](QAction *) { updateSoftware(); })
        ->setToolTip(TRLocalizedString(QStringLiteral("Download the latest version of Kavora")));
    add(mMenu, TRLocalizedString(QStringLiteral("Online Help")), 0, [this](QAction *) { onlineHelp(); });
    add(mMenu, TRFormatTemplate(TRLocalizedString(QStringLiteral("Launch %@")), {application}), 0, [this](QAction *) { launchApplication(); });
    mMenu->addSeparator();
    add(mMenu, TRFormatTemplate(TRLocalizedString(QStringLiteral("Quit %@ Monitor")), {application}), 0, [](QAction *) { QApplication::quit(); });
    connect(mMenu, &QMenu::aboutToShow, this, &KavoraMonitorController::menuWillOpen);
    menuWillOpen();
}

// Item states follow the sign-in and the running job whenever the menu opens.
void KavoraMonitorController::menuWillOpen()
{
    if (isQuotaBlinking()) {
        stopQuotaBlinking();
        isMonitorClickedAfterQuotaExceed = true;
        applyIconState(kIconQuotaExceeded);
    }
    mItems.value(kTagScheduler)->setEnabled(isSignedIn());
    // Asked without changing whose job is followed: a backup started from
    // this menu has no running record in the archive.
    const bool running = mScheduleBackupRunning || isOperationInProgress || mScheduler.getRunningSchedule().has_value();
    mItems.value(kTagPauseScheduledJob)->setEnabled(running && !mScheduler.scheduleOperationType());
    mItems.value(kTagStopScheduledJob)->setEnabled(running);
    updateAllSchedulesItem();
    // The recent items change with every sync: read as the status menu
    // opens, once, which is before its "Devar Ereze" submenu can open.
    if (mIsSyncEnabled)
        updateSyncMenu();
}

void KavoraMonitorController::startServerNotices()
{
    mServerNotices = std::make_unique<KVMonitorServerNotices>(mEnvironment.home);
    connect(mServerNotices.get(), &KVMonitorServerNotices::noticeReceived, this, &KavoraMonitorController::displayDesktopNotificationWithData);
    if (mEnvironment.dailyChecks)
        QTimer::singleShot(kFirstServerNoticeMs, mServerNotices.get(), &KVMonitorServerNotices::NotificationMessageDisplay);
}

void KavoraMonitorController::manageSchedules()
{
    KVMonitorTrace::log(QStringLiteral("Start of manageSchedules: In MonitorController"));
    if (!mSchedulerWindow) {
        mSchedulerWindow = new KVSchedulerWindow(mScheduler);
        connect(mSchedulerWindow, &KVSchedulerWindow::immediateRequested, this, &KavoraMonitorController::runScheduleNow);
        connect(mSchedulerWindow, &KVSchedulerWindow::stopRequested, this, &KavoraMonitorController::stopRunningSchedule);
        connect(mSchedulerWindow, &KVSchedulerWindow::newRequested, this, &KavoraMonitorController::newSchedule);
        connect(mSchedulerWindow, &KVSchedulerWindow::editRequested, this, &KavoraMonitorController::editSchedule);
        connect(mSchedulerWindow, &KVSchedulerWindow::deleteRequested, this, &KavoraMonitorController::deleteSchedule);
        connect(mSchedulerWindow, &KVSchedulerWindow::settingsSaveRequested, this,
                [this](const KVScheduleSettingsPanel::Result &result) {
                    storeSchedule(result, [this](bool stored, const QString &reason) {
                        if (mSchedulerWindow)
                            mSchedulerWindow->settingsSaveFinished(stored, reason);
                    });
                });
    }
    mSchedulerWindow->setSyncStatusFile(mIsSyncEnabled ? syncStatusMessagePath() : QString());
    mSchedulerWindow->showSchedulerMainWindow();
    listSchedulesForWindow();
    KVMonitorTrace::log(QStringLiteral("Exit of manageSchedules: In MonitorController"));
}

// The daemon starts only this desktop user's own account at once; the
// list shows every user's jobs.
void KavoraMonitorController::runScheduleNow(const KavoraScheduleItem &job)
{
    if (job.accountName() != mAccount || job.profileName() != mEnvironment.profile) {
        alert(TRLocalizedString(QStringLiteral("Only the jobs of your own account can be started from here.")));
        return;
    }
    backupNow();
}

void KavoraMonitorController::viewLog()
{
    if (!mSessionLogWindow)
        mSessionLogWindow = new KVSessionLogWindow(
            {standardised(TRLocalizedPath(QStringLiteral("SessionLogsNewFolderPath"), {mEnvironment.home})),
             standardised(TRLocalizedPath(QStringLiteral("SyncSessionLogsFolderPath"), {mEnvironment.home}))});
    mSessionLogWindow->viewLog();
}

void KavoraMonitorController::initLogView()
{
    if (!viewLogWindowController) {
        viewLogWindowController = new ViewLogWindowController;
        connect(viewLogWindowController, &ViewLogWindowController::viewLogsInKavoraRequested, this,
                &KavoraMonitorController::viewLogsInKavora);
    }
}

// In the desktop user's own folder: both programs run as that user, who
// cannot write the daemon's root folder.
QString KavoraMonitorController::viewLogsInKavoraMarkerPath() const
{
    return TRLocalizedPath(QStringLiteral("ViewLogsInKavoraMarkerPath"), {mEnvironment.home});
}

bool KavoraMonitorController::closeViewLogWindow() const
{
    return QFile::exists(viewLogsInKavoraMarkerPath());
}

// The logs move to the application's log page: the marker asks an
// application that starts for them, the notice one that runs. The monitor's
// window goes once the hand-over is under way.
void KavoraMonitorController::viewLogsInKavora()
{
    QFile marker(viewLogsInKavoraMarkerPath());
    if (!marker.open(QIODevice::WriteOnly))
        KVMonitorTrace::log(QStringLiteral("The view-logs marker %1 could not be written: %2").arg(marker.fileName(), marker.errorString()));
    marker.close();
    const bool handedOver = closeViewLogWindow();
    const bool running = processIDsForUserName(TRLocalizedString(QStringLiteral("ApplicationName")), mEnvironment.profile) > 0;
    DistributedNotificationCenter::defaultCenter()->postNotificationName(
        TRLocalizedString(QStringLiteral("ViewLogsInKavora")), QString(),
        running ? QVariantMap{{QStringLiteral("appIsLaunchedAlready"), true}} : QVariantMap());
    if (!running)
        launchApplication();
    if ((handedOver || running) && viewLogWindowController)
        viewLogWindowController->close();
}

void KavoraMonitorController::viewSessionLog()
{
    initLogView();
    viewLogWindowController->showLogsWindow();
}

void KavoraMonitorController::openRequestedWindow(const QString &what)
{
    KVMonitorTrace::log(QStringLiteral("The application asks for the window \"%1\"").arg(what));
    if (what == QLatin1String("sendErrorReport"))
        showErrorReport();
    else if (what == QLatin1String("ViewExclude"))
        showBackupSettings();
    else
        OpenPreferences();
}

// The application writes what it wants shown into the launch-request file
// just before it starts the monitor; a monitor started that way acts on it
// once (a link in the file is not followed).
void KavoraMonitorController::takeLaunchRequest()
{
    const QString path = TRFormatTemplate(TRLocalizedString(QStringLiteral("MonitorLaunchPath")), {mEnvironment.home});
    QFile request(path);
    if (QFileInfo(path).isSymLink() || !request.open(QIODevice::ReadOnly))
        return;
    const QString text = QString::fromUtf8(request.read(4096)).trimmed();
    request.close();
    QFile::remove(path);
    if (text == QLatin1String("DisablePreferencesNotification")) {
        disablePreferences();
        OpenPreferences();
        return;
    }
    openRequestedWindow(text == QLatin1String("sendErrorReport") ? text : QString());
}

void KavoraMonitorController::OpenPreferences()
{
    if (!mProxyWindowController)
        mProxyWindowController = std::make_unique<ProxyWindowController>(mLink.get());
    mProxyWindowController->show();
}

void KavoraMonitorController::showBandwidthSettings()
{
    if (!mBandwidthWindow)
        mBandwidthWindow = new KVMonitorBandwidthWindow(mLink.get());
    mBandwidthWindow->showWindow();
}

// The exclusions are the application's own pane, on the settings file of
// this desktop user (set at start).
void KavoraMonitorController::showBackupSettings()
{
    if (mAccount.isEmpty())
        return;
    if (!mBackupSettingsWindow) {
        mBackupSettingsWindow = new KVMonitorBackupSettingsWindow(mEnvironment.home, [this] {
            if (mLink)
                mLink->sendData(QStringLiteral("ExcludeChanged"),
                                QVariantMap{{QStringLiteral("Profile"), mEnvironment.profile}, {QStringLiteral("UserName"), mAccount}});
        });
    }
    mBackupSettingsWindow->showWindow(mAccount, isStovaAccount());
}

void KavoraMonitorController::closeProxySettingsWindow()
{
    if (mProxyWindowController)
        mProxyWindowController->closeProxySettingsWindow();
}

bool KavoraMonitorController::pauseFileSaysPaused() const
{
    const QString user = mScheduler.currentscheduleuser();
    if (user.isEmpty())
        return false;
    const QString throttle = TRLocalizedPath(QStringLiteral("BandwidthThrottleFilePathForStova"), {user});
    return KVMonitorFiles::text(QFileInfo(throttle).dir().filePath(QStringLiteral("pause.txt"))).trimmed() == QLatin1String("1");
}
