/*
 * Ties the login page, the tab pages and the daemon link of the application together. awakeFromNib
 * prepares the settings files and starts the automatic sign-in; a successful sign-in reaches
 * onSuccessfulLogin, which rebuilds the pages, makes a new link and announces the account. Reports
 * from the link are split into core-operation progress and the rest and handed to the pages they
 * concern. Signing out empties the list of running jobs and locks the pages, after which late
 * progress reports are dropped. Requests of the pages travel the other way through sendData, which
 * needs the link made at sign-in.
 */
#include "Kavora/Shell/KVMainController.h"
#include "Kavora/Backup/KVRunningJob.h"

#include "Kavora/Shell/KVBackupSetLocks.h"
#include "Kavora/Controls/KVGroundView.h"
#include "Kavora/Backup/DedupBackupContainerView.h"
#include "Kavora/LocalBackup/NetworkSystemController.h"
#include "Kavora/Restore/KVDeviceCommand.h"
#include "Kavora/Backup/BackupLocationLine.h"
#include "Kavora/Login/LoginDisconnectPanel.h"
#include "Kavora/Login/LoginSideActions.h"
#include "Kavora/Restore/TrustedDeviceCheck.h"

#include "Kavora/ArchiveCleanup/ArchiveCleanupWindowController.h"
#include "Kavora/Backup/BackupsetViewController.h"
#include "Kavora/Backup/BackupSetWindowShortcuts.h"

#include "Kavora/Restore/RemoteViewController.h"
#include "Kavora/Restore/ServerDatabaseType.h"
#include "Kavora/Models/KVSupportFileManager.h"

#include "CommonSources/AlertPanel/AlertPaneWindowController.h"
#include "Kavora/Backup/BackupView.h"
#include "Kavora/Settings/SettingsView.h"
#include "Kavora/Backup/BackupsetViewController.h"
#include "Kavora/Restore/DataTransferRateController.h"
#include "Platform/DistributedNotificationCenter.h"
#include "Platform/PerUserRecord.h"
#include "CommonSources/AppModels/KVAppSettings.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "Kavora/Shell/KVLocalDestination.h"
#include "CommonSources/AppModels/LoginValidator.h"
#include "CommonSources/AppModels/BackupSetFiles.h"
#include "CommonSources/DaemonLink/KVCommandLink.h"
#include "Kavora/Shell/KVMainWindow.h"
#include "CommonSources/ProxyWindow/KVProxyController.h"
#include "CommonSources/DaemonLink/KVProxySettingRequest.h"
#include "Kavora/Shell/KVQuotaController.h"
#include "Kavora/Shell/KVPageJobs.h"
#include "Kavora/Shell/KVReindexCloseGuard.h"
#include "Kavora/Shell/KVDeduplicationNotice.h"
#include "Kavora/Shell/KVSessionEvents.h"
#include "Kavora/Shell/KVQuotaDisplay.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Kavora/Shell/KVTabViewController.h"
#include "Kavora/Login/LoginView.h"
#include "Kavora/Login/LoginViewController.h"
#include "CommonSources/StovaLib/ProcessLookup.h"
#include "CommonSources/AppModels/KVAccessTokenRequest.h"
#include "CommonSources/AppModels/ScriptURLConnection.h"
#include "CommonSources/Utility/UserProxyCredentials.h"
#include "Kavora/Shell/SendErrorReportController.h"
#include "CommonSources/Utility/SignInSecrets.h"
#include "CommonSources/Utility/ProxyController.h"
#include "Platform/PropertyList.h"
#include "Kavora/Restore/RemoteViewController.h"
#include "CommonSources/Utility/KVRestoreKeptAsideRecord.h"
#include "Platform/DetachedThreads.h"
#include "Kavora/Search/SearchView.h"
#include "Kavora/Search/SearchViewController.h"
#include "Kavora/Restore/TrashDedupView.h"
#include "Kavora/Restore/TrashDeduplicationViewController.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "CommonSources/StovaLib/ShellTask.h"
#include "Kavora/Shell/TabView.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDate>
#include <QDesktopServices>
#include <QDateTime>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QAction>
#include <QPushButton>
#include <QTableWidget>
#include <QStackedWidget>
#include <QSaveFile>

#include <cstdio>
#include <utility>

namespace {

const QString kType = QStringLiteral("type");
const QString kData = QStringLiteral("data");

// The job names of the core operations by detailed type.
const QStringList kJobNames = {
    QStringLiteral("OnlineBackupOp"),        QStringLiteral("OnlineBackupNetworkDriveOp"),
    QStringLiteral("OnlineRestoreOp"),       QStringLiteral("OnlineRestoreTrashOp"),
    QStringLiteral("OnlineRestoreSearchOp"), QStringLiteral("OnlineRestoreSnapShotOp"),
    QStringLiteral("ERestoreVersionOp"),     QStringLiteral("ERestoreVersionTrashOp"),
    QStringLiteral("LocalBackupOp"),         QStringLiteral("LocalBackupWifiOp"),
    QStringLiteral("LocalRestoreOp"),        QStringLiteral("LocalRestoreSearchOp")};

// seedDefaultSettings copies these keys one by one and compares them exactly. Two of them end in a
// space that belongs to the key: trimmed, they would name other entries and the stored values
// would not be found.
const QStringList kDefaultSettingsKeys = {
    QStringLiteral("AutoUpdate"),         QStringLiteral("BackupFailTextFieldValue"), QStringLiteral("MonochromeMenuIcon"),
    QStringLiteral("PowerAfterScheduledJob "), QStringLiteral("ScheduleBackupFailAlert"),
    QStringLiteral("ShowHiddenFilesKey "), QStringLiteral("SleepWakeupModeKey"), QStringLiteral("launchOnStartup")};

// Builds the envelope the daemon's messages share: the kind under "type" and its values under
// "data". For instance, message("StopSync", {...}) gives {"type": "StopSync", "data": {...}}. The
// key names inside the data map differ from one kind of message to another.
QVariantMap message(const QString &type, const QVariantMap &data)
{
    return {{kType, type}, {kData, data}};
}

bool writePlistAtomically(const QString &path, const QVariant &value)
{
    // The folder is made first, so that a user without a settings folder can still have the file
    // written. The result tells the caller whether the file is there; adoptPreviousDefaultSettings
    // deletes the older file on the strength of it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return PropertyList::writeFile(path, value);
}

QString lastLoginUser()
{
    const kavora::app::KVSupportFileManager &files = kavora::app::KVSupportFileManager::idFileManager();
    // KavoraUsername is preferred and Username is the fallback. When both are empty the caller
    // gets an empty name, and the start-up steps that need an account are skipped.
    const QString name = files.loginDetailForKey(QStringLiteral("KavoraUsername"));
    return name.isEmpty() ? files.loginDetailForKey(QStringLiteral("Username")) : name;
}

void addBatteryValues(QVariantMap &entry, const QString &userName)
{
    // The file holds either one map per account or a single flat map, and the flat form is used
    // when the account has no map of its own. A missing percentage becomes 20 and a missing button
    // status 0: with {"anna": {"batteryPercent": 35}}, the entry of anna gets 35 and 0.
    const QVariantMap battery = PropertyList::readFile(KVAppUser::homePath(QStringLiteral("BatteryStatusDetails"))).toMap();
    const QVariantMap source = battery.value(userName).typeId() == QMetaType::QVariantMap ? battery.value(userName).toMap()
                                                                                         : battery;
    entry.insert(QStringLiteral("batteryPercent"),
                 source.contains(QStringLiteral("batteryPercent")) ? source.value(QStringLiteral("batteryPercent")).toInt() : 20);
    entry.insert(QStringLiteral("batteryButtonStatus"), source.value(QStringLiteral("batteryButtonStatus")).toInt());
}

// Runs the confirmation step of an alert shown without waiting, then lets
// the answered panel go (a hidden panel is not closed, so it would stay).
class KVAlertReply : public AlertPaneWindowControllerDelegateProtocol
{
public:
    // The confirm step is optional: an empty function makes an alert that merely informs, as
    // showAlert is called with no second argument in several places.
    explicit KVAlertReply(std::function<void()> onConfirm) : mOnConfirm(std::move(onConfirm)) {}
    void setPanel(QObject *panel) { mPanel = panel; }
    void didClickButton(int code) override
    {
        // Code 1 is the first button. The confirm step runs before the panel is given up, and
        // deleteLater puts the panel's end off until the event loop runs again. That matters
        // because destroying the panel also deletes this reply, through the connection made in
        // showAlert, while this method would still be on the stack.
        if (code == 1 && mOnConfirm)
            mOnConfirm();
        if (mPanel)
            mPanel->deleteLater();
    }

private:
    std::function<void()> mOnConfirm;
    // A guarded pointer, since the panel can go by another road as well: showAlert sets
    // WA_DeleteOnClose on it, so closing the window destroys it without a button having been
    // reported.
    QPointer<QObject> mPanel;
};

// The daemon's settings with the proxy's password where this program can
// have it: a program that may read the root-only file itself takes it from
// there, any other the one its user keeps in his own file, as his sync
// engine does.
QVariantMap withPasswordAtHand(const QVariantMap &settings)
{
    const QVariantMap own = ProxyController().ProxySetting();
    // The two copies count as the same proxy when their user names agree, and an empty own copy
    // does not count at all. With another name the own file may belong to different credentials,
    // so the password is then looked for in the user's own credentials file instead.
    const bool sameProxy = !own.isEmpty()
                           && own.value(QStringLiteral("ProxyUserName")) == settings.value(QStringLiteral("ProxyUserName"));
    if (settings.value(QStringLiteral("ProxyPasswordStored")).toBool() && sameProxy)
        return own;
    QString note;
    const QVariantMap completed = UserProxyCredentials::completed(settings, UserProxyCredentials::path(), &note);
    // The note is traced even though the settings are returned either way; the caller has no other
    // sign that the password could not be completed as expected.
    if (!note.isEmpty())
        KVAppTrace::log(note);
    return completed;
}

// The stored proxy settings, asked of the daemon: the application runs as
// the desktop user and may not read the root-only file. The daemon never
// hands the password back.
void askDaemonForProxySettings(ScriptURLConnection::ProxySettingAnswer answer)
{
    KVProxySettingRequest::fetch(TRLocalizedString(QStringLiteral("TCPPortFile")),
                                 [answer = std::move(answer)](const std::optional<QVariantMap> &settings, const QString &) {
                                     // No answer from the daemon is passed on as an invalid
                                     // QVariant, which a caller can tell apart from a valid but
                                     // empty map of settings. showProxySettings relies on that
                                     // difference to choose its fallback.
                                     answer(settings ? QVariant(withPasswordAtHand(*settings)) : QVariant());
                                 });
}

// A backup the backup page runs and stops (online or to a network drive).
bool isOnlineBackup(KVRunningJob::Kind kind)
{
    return kind == KVRunningJob::Kind::OnlineBackup || kind == KVRunningJob::Kind::NetworkDriveBackup;
}

// The running jobs of the account that this desktop user started, as the
// daemon lists them; none when the list is missing.
QList<QVariantMap> jobsOfThisDesktopUser(const QString &account)
{
    const QString path =
        PerUserRecord::readablePath(KVStringExtensions::stringByStandardizingPath(TRLocalizedString(QStringLiteral("CurrentJobs"))));
    QList<QVariantMap> own;
    // The list maps an account name to a list of job maps. A missing file, an unknown account or
    // an entry of another type turns into an empty container in these conversions, so the loop
    // then has nothing to visit and no extra check is needed.
    for (const QVariant &entry : PropertyList::readFile(path).toMap().value(account).toList()) {
        const QVariantMap job = entry.toMap();
        // Several desktop users can run jobs of the same account at once. The profile name keeps a
        // sign-out or a close on this desktop from stopping work that another desktop user
        // started.
        if (job.value(QStringLiteral("profileName")).toString() == KVAppUser::profileName())
            own.append(job);
    }
    return own;
}

} // namespace

// Members are initialised in the order in which the class declares them, not in the order of this
// list. mTabViewController therefore has to be declared before mQuotaController, and
// mRemoteViewController before the search and trash controllers that receive it, or they would be
// handed pointers without a value.
KVMainController::KVMainController(QObject *parent)
    : QObject(parent), mMainWindow(new KVMainWindow), mLoginViewController(new LoginViewController(this, this)),
      mTabViewController(new KVTabViewController(this)),
      mQuotaController(new KVQuotaController(mTabViewController->quotaDisplay(), mMainWindow,
                                             [this](const QString &page) { openServicePage(page); }, this)),
      mDataTransferRateController(new DataTransferRateController(this)),
      getAccessTokenConnection(new KVAccessTokenRequest(this)),
      mErrorReport(new SendErrorReportController([this](const QVariantMap &message) { sendData(message); }, mMainWindow, this)),
      mRemoteViewController(new RemoteViewController(this, this)),
      mSearchViewController(new SearchViewController(mRemoteViewController, false, this)),
      mTrashViewController(new SearchViewController(mRemoteViewController, true, this)),
      mTrashDedupViewController(new TrashDeduplicationViewController(mRemoteViewController, this))
{
    // The restore page shown after a backup that brought files points at
    // its Refresh; the tree read again holds them.
    QStackedWidget *pages = mTabViewController->view()->mTabView;
    connect(pages, &QStackedWidget::currentChanged, mRemoteViewController, [this, pages] {
        // The pending guide is asked for after the page comparison, so a change to another page
        // does not reach takeDisplayRefreshGuide and the guide stays pending until the restore
        // page really comes into view.
        if (pages->currentWidget() == mRemoteViewController->view() && mTabViewController->takeDisplayRefreshGuide())
            mRemoteViewController->displayRefreshGuide(true);
    });
    connect(mRemoteViewController, &RemoteViewController::listingFinished, mTabViewController,
            [tabs = mTabViewController](const QString &folder, bool listed) {
                // Just a listing that succeeded and names no folder clears the pending guide. A
                // failed listing, or one of a single folder such as "/home/anna/Docs", leaves it,
                // because the new files may lie elsewhere in the tree.
                if (folder.isEmpty() && listed)
                    tabs->setDisplayRefreshGuide(false);
            });
    // Both pages are handed over as functions rather than pointers, because refreshPages replaces
    // them at a sign-in. The guarded members give null once a page is gone, and the lock check
    // skips it then.
    mBackupSetLocks = new KVBackupSetLocks([this] { return mBackupViewController.data(); }, [this] { return mLocalBackupViewController.data(); },
                                           [this] { reloadPreferences(); }, this);
    // The sign-in page's speed test is the one run after a sign-in.
    mReindexCloseGuard = std::make_unique<KVReindexCloseGuard>(mRemoteViewController, [this](const QString &question) {
        AlertPaneWindowController panel(TRLocalizedString(QStringLiteral("Yes")), TRLocalizedString(QStringLiteral("No")), QString(), nullptr,
                                        mMainWindow);
        panel.setObjectName(QStringLiteral("reIndexQuestion"));
        // The last argument makes the panel wait for its answer, unlike in showAlert, so that the
        // guard receives the button code as a plain return value. The object name gives the window
        // a fixed identity that does not depend on the language.
        return panel.displayMessage(question, TRLocalizedString(QStringLiteral("ApplicationFullName")), true);
    });
    // The page jobs object is built after the pages it watches and before the connection that uses
    // it. It is given the archive cleanup later, by makeArchiveCleanup, since that controller is
    // made anew with the pages.
    mPageJobs = std::make_unique<KVPageJobs>(mTabViewController, mRemoteViewController, mSearchViewController, mTrashViewController,
                                             mTrashDedupViewController);
    connect(mTabViewController, &KVTabViewController::showRestoreProgress, this, [this] { mPageJobs->showRestoreProgress(); });
    mDeduplicationNotice = std::make_unique<KVDeduplicationNotice>(mRemoteViewController, [this](const QVariantMap &notice) { sendData(notice); });
    mSessionEvents = new KVSessionEvents(this);
    // Three events of the desktop session lead to three answers: becoming active pings the daemon,
    // resigning just notes the profile name, and the coming power-off stops the interactive work
    // in profileLogut.
    connect(mSessionEvents, &KVSessionEvents::sessionBecameActive, this, &KVMainController::profileSwitchHandle);
    connect(mSessionEvents, &KVSessionEvents::sessionResignedActive, this, &KVMainController::loginWindow);
    connect(mSessionEvents, &KVSessionEvents::willPowerOff, this, &KVMainController::profileLogut);
    // The link is given as a function since none exists before the first sign-in and a later
    // sign-in replaces it; a pointer stored here would soon name a deleted object.
    mSessionEvents->holdPowerOffUntilWritten([this] { return mTCPWithDaemon.data(); });
    LoginSideActions *side = mLoginViewController->sideActions();
    side->setUploadRateTest([this](const QVariantMap &userDetails) { mDataTransferRateController->getUploadTransferRate(userDetails); });
    side->setDownloadRateTest([this](const QVariantMap &userDetails) { mDataTransferRateController->getDownloadTransferRate(userDetails); });
    connect(mDataTransferRateController, &DataTransferRateController::uploadRateMeasured, side,
            [side](const QString &rate) { side->showMeasuredRate(TRLocalizedString(QStringLiteral("Upload")), rate); });
    connect(mDataTransferRateController, &DataTransferRateController::downloadRateMeasured, side,
            [side](const QString &rate) { side->showMeasuredRate(TRLocalizedString(QStringLiteral("Download")), rate); });
    side->setMonitorStarter([this] {
        const bool running = processIDsForUserName(TRLocalizedString(QStringLiteral("MonitorExecName")), KVAppUser::profileName()) > 0;
        // The value handed back tells whether the monitor ran before the call. False therefore
        // means that a start was just tried, not that the monitor is missing now.
        if (!running)
            launchMonitor();
        return running;
    });
    // The account button: the disconnect panel while signed in, else the
    // log viewer's variant.
    connect(mTabViewController->view()->mLoginButton, &QPushButton::clicked, this, [this] {
        QWidget *anchor = mTabViewController->view()->mLoginButton;
        if (mIsLoginCompleted)
            mLoginViewController->disconnectPanel()->showDisconnectWindow(anchor, mIsStova);
        else
            mLoginViewController->disconnectPanel()->showViewLogDisconnectWindow(anchor);
    });
    connect(mLoginViewController->disconnectPanel(), &LoginDisconnectPanel::disconnectRequested, this,
            [this] { mLoginViewController->DisconnectAccount(true); });
    connect(mLoginViewController->disconnectPanel(), &LoginDisconnectPanel::loginAsDifferentUserRequested, this, [this] {
        // mIsLoginCompleted is read again after the call because the account may still be signed
        // in when DisconnectAccount returns. resetPagesOnSignOut clears the flag, so while it is
        // set the form for a different user does not open over a live account.
        mLoginViewController->DisconnectAccount(true);
        if (!mIsLoginCompleted)
            mLoginViewController->loginAsDifferentUser();
    });
    for (SearchViewController *page : {mSearchViewController, mTrashViewController})
        connect(page, &SearchViewController::backToRestoreRequested, this, [this] { mTabViewController->displayRestoreView(); });
    connect(mRemoteViewController, &RemoteViewController::searchInFolderRequested, this, [this](const QString &root) {
        displaySearchView();
        mSearchViewController->searchInFolder(root);
    });
    // A folder's trash: the deduplicated account's trash tree shows the
    // device's whole trash; the other accounts' trash is searched below it.
    connect(mRemoteViewController, &RemoteViewController::trashOfFolderRequested, this, [this](const QString &root) {
        // A search view that does not exist yet also takes this road, because displayTrashView
        // makes its own check for it. For the remaining accounts the wildcard "*" below the folder
        // stands for the whole trash of that folder.
        if (TRUtility::isDedupServer() || mIsNewDBStovaUser || !mTrashViewController->searchView()) {
            displayTrashView();
            return;
        }
        mTabViewController->view()->mTabView->setCurrentWidget(mTrashViewController->searchView());
        mTrashViewController->searchforPath(QStringLiteral("*"), root);
    });
    connect(mRemoteViewController, &RemoteViewController::viewLogRequested, this, [this] { mTabViewController->viewLog(); });
    connect(mTrashDedupViewController, &TrashDeduplicationViewController::backToRestoreRequested, this,
            [this] { mTabViewController->displayRestoreView(); });
    mMainWindow->setViews(mLoginViewController->view(), mTabViewController->view());
    mMainWindow->setShouldClose([this] { return windowShouldClose(); });
    connect(mTabViewController, &KVTabViewController::disconnectRequested, this,
            [this] { mLoginViewController->DisconnectAccount(true); });
    connect(mTabViewController, &KVTabViewController::loginToYourAccountRequested, this, [this] {
        // This look with locked pages belongs to someone who came to read logs without being
        // signed in. The pages are locked before the login view is shown, so nothing behind it can
        // be used until onSuccessfulLogin enables them again.
        mTabViewController->applyViewLogLook(true);
        mTabViewController->setEnableViews(false);
        mMainWindow->showLoginView();
    });
    connect(mTabViewController, &KVTabViewController::upgradeRequested, this, &KVMainController::upgrade);
    // Every scheduled job of this computer runs again: the daemon keeps the
    // switch, for root and the administrators only.
    connect(mTabViewController, &KVTabViewController::enableAllScheduledJobsRequested, this,
            [this] { sendData(message(QStringLiteral("SchedulerStatus"), {{QStringLiteral("Status"), QStringLiteral("1")}})); });
    connect(mTabViewController->view()->fdAHelp, &QPushButton::clicked, this, &KVMainController::openFDAURL);
    connect(mTabViewController->view()->mReportProblemButton, &QPushButton::clicked, this,
            &KVMainController::showErrorReportWindow);
    connect(mLoginViewController->view()->mProxySettingsButton, &QPushButton::clicked, this,
            &KVMainController::showProxySettings);
    // The source is set on the class and not on an object, so it outlives this controller unless
    // it is taken back; the destructor does that.
    ScriptURLConnection::setProxySettingSource(askDaemonForProxySettings);
    // The number returned here is needed by the destructor to remove the observer. The tab view
    // comes up just when the log could be loaded, and that is possible without a sign-in too, as
    // the state of the sign-in is passed along with the notice.
    mViewLogsObserver = DistributedNotificationCenter::defaultCenter()->addObserver(
        TRLocalizedString(QStringLiteral("ViewLogsInKavora")),
        [this](const QString &, const QString &, const QVariantMap &userInfo) {
            if (mTabViewController->loadViewLogFromNotification(userInfo, mIsLoginCompleted))
                mMainWindow->showTabView();
        });
}

void KVMainController::showProxySettings()
{
    // The proxy window's controller is made on the first use and kept for later ones, so that the
    // save connection below is made once. Making that connection at each opening would send the
    // same settings several times.
    if (!mProxyController) {
        mProxyController = new KVProxyController(mMainWindow);
        connect(mProxyController, &KVProxyController::saveRequested, this, [this](const QVariantMap &settings) {
            // The daemon does the writing and answers later. By then the window may be gone, which
            // is why its pointer is tested before the result is shown in it.
            KVProxySettingRequest::send(settings, TRLocalizedString(QStringLiteral("TCPPortFile")),
                                        [window = mProxyController](bool stored, const QString &reason) {
                                            if (window)
                                                window->saveFinished(stored, reason);
                                        });
        });
    }
    // Opens once the daemon tells what is stored, so that nothing typed
    // meanwhile is overwritten.
    askDaemonForProxySettings([window = mProxyController](const QVariant &settings) {
        // The same care is needed for the answer that opens the window: it arrives after
        // showProxySettings has returned.
        if (!window)
            return;
        // Without an answer from the daemon the form is filled with what this process can read
        // itself. An empty but valid answer counts as an answer and is shown as it is, so the
        // fallback does not hide that nothing is stored.
        window->loadProxySettings(settings.isValid() ? settings.toMap() : ProxyController().ProxySetting());
        window->show();
        window->raise();
    });
}

KVMainController::~KVMainController()
{
    // The restore set as ticked last is written while the page may still
    // ask this shell for the account.
    mRemoteViewController->flushRestoreSet();
    // Both registrations reach outside this object: the proxy source belongs to a class and the
    // observer to the process-wide notification centre. Both go before the members are destroyed,
    // so that no later request or notice calls into the controller.
    ScriptURLConnection::setProxySettingSource({});
    DistributedNotificationCenter::defaultCenter()->removeObserver(mViewLogsObserver);
    // The window was made without a parent, so it is deleted by hand. The controllers created with
    // this object as parent follow afterwards in QObject's own destructor.
    delete mMainWindow;
}

bool KVMainController::refusesRoot(const QString &processUserName)
{
    // This decides and reports but does not end the process; the caller has to act on true. The
    // name is compared exactly, so another account with administrator rights passes.
    if (processUserName != QLatin1String("root"))
        return false;
    std::fprintf(stderr, "Application is running in root mode hence exiting immediately\n");
    return true;
}

// ================= start-up

void KVMainController::awakeFromNib()
{
    KVAppTrace::log(QStringLiteral("-------- %1 started --------").arg(TRLocalizedString(QStringLiteral("ApplicationName"))));
    // The user's files a restore of the application's own kept aside when
    // it died go back now, also in folders no later restore writes into.
    // On a thread of its own: a folder on a network mount that hangs holds
    // that thread, never the window.
    DetachedThreads::start([] {
        // The thread's function captures nothing of this controller, and works on the path it asks
        // for itself. It can therefore go on while the controller is being destroyed.
        for (const QString &note : KVRestoreKeptAsideRecord::settleLeftBehind(KVAppUser::keptAsideRecordsFolder()))
            KVAppTrace::log(note);
    });
    QFile::remove(TRLocalizedString(QStringLiteral("ThinClientFilePath")));
    // The setting is read once per start and copied to TRUtility, so that this class and the code
    // that asks TRUtility go by one value for the whole run.
    mIsThinClient = thinClientSetting();
    TRUtility::setThinClient(mIsThinClient);
    if (mIsThinClient)
        KVAppTrace::log(QStringLiteral("Thin client: the application ends after a sign-in"));
    TRUtility::setUserTypeWithDedupState(false);
    const QString userName = lastLoginUser();
    writeCLUCommandFile();
    // The older settings have to be joined before seedDefaultSettings runs. Seeding first would
    // create or fill the current file, and since current values win over older ones in the join,
    // seeded defaults would push out what the user had chosen.
    adoptPreviousDefaultSettings();
    seedDefaultSettings(userName);
    // The step is skipped without an account name, because it would otherwise convert and store an
    // entry under an empty key.
    if (!userName.isEmpty())
        checkOverInstalationForVerifySelection(userName);
    // The numbers are kept as text and leave a gap, 10 being followed by 13, so a number cannot be
    // worked out from a position in the list. A name that is not listed here yields an empty
    // string when looked up.
    mOperationTypeDict = {{QStringLiteral("Backup"), QStringLiteral("1")},
                          {QStringLiteral("Scheduled Backup"), QStringLiteral("2")},
                          {QStringLiteral("Restore"), QStringLiteral("3")},
                          {QStringLiteral("Search"), QStringLiteral("4")},
                          {QStringLiteral("Delete"), QStringLiteral("5")},
                          {QStringLiteral("Rename"), QStringLiteral("6")},
                          {QStringLiteral("Continuous Backup"), QStringLiteral("7")},
                          {QStringLiteral("Archive Cleanup"), QStringLiteral("8")},
                          {QStringLiteral("PutBack"), QStringLiteral("9")},
                          {QStringLiteral("Periodic Cleanup"), QStringLiteral("10")},
                          {QStringLiteral("Local Backup"), QStringLiteral("13")},
                          {QStringLiteral("Local Scheduled Backup"), QStringLiteral("14")},
                          {QStringLiteral("Local Restore"), QStringLiteral("15")},
                          {QStringLiteral("Local Delete"), QStringLiteral("16")}};
    // No account is signed in at this point, so the pages are built without the sync page. They
    // have to exist before the lines that follow lock them and show the backup page;
    // onSuccessfulLogin builds the set a second time for the account.
    refreshPages();
    mTabViewController->setEnableViews(false);
    mTabViewController->displayBackupView();
    mMainWindow->setWindowTitle(TRLocalizedString(QStringLiteral("ApplicationFullName")));
    mMainWindow->showLoginView();
    // The login view is shown first as the normal case. When there is a log to show at the start,
    // the tab view then takes its place, although the other pages are still locked.
    if (mTabViewController->loadViewLog(false))
        mMainWindow->showTabView();
    // The unique connection keeps applicationWillTerminate from running twice at the quit, should
    // this start-up method ever be called a second time.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &KVMainController::applicationWillTerminate, Qt::UniqueConnection);
    // A thin client signs in in a window of its own; the main window stays
    // closed.
    mLoginViewController->displayFloatingWindow();
    // The automatic sign-in is begun after the pages, the window and the settings files are in
    // place, because its success runs through onSuccessfulLogin, which works with all three.
    mLoginViewController->autoLogin();
    // The file is in root's folder, which the daemon keeps naming the
    // console user's home: a user can write it only where root lets them,
    // so the application writes it only when the daemon has not yet.
    if (userHomeDirectory() != KVAppUser::homeFolder() && !writeUserHomePath(KVAppUser::homeFolder()))
        KVAppTrace::log(QStringLiteral("The user home path file could not be written"));
    KVAppTrace::log(QStringLiteral("-------- start-up done --------"));
}

void KVMainController::applicationWillTerminate()
{
    // Without a link or a signed-in account there is nothing to stop, and the quit is not held up.
    // Otherwise the wait further down can hold it for about two seconds (2000 ms) when the daemon
    // does not take the message.
    if (!mTCPWithDaemon || !mIsLoginCompleted)
        return;
    mReindexCloseGuard->stopAtTermination();
    sendData(message(QStringLiteral("StopSizeCalculation"), {{QStringLiteral("profileName"), KVAppUser::profileName()},
                                                            {QStringLiteral("kavoraUserName"), mAccountUserName},
                                                            {QStringLiteral("userType"), TRUtility::isDedupServer() ? 1 : 0}}));
    // The event loop is over: nothing would write the message later.
    if (!mTCPWithDaemon->waitForWritten(2000))
        KVAppTrace::log(QStringLiteral("The daemon was not told to stop its size passes"));
}

// Unsaved changes of the settings or scheduler page are saved (Yes) or
// let go (No) before the window closes; asked once per close.
void KVMainController::offerToSaveUnsavedChanges()
{
    // Both states are taken before the question is shown, so that the saving afterwards covers the
    // pages the user was asked about. A null page counts as having no changes.
    const bool settings = mSettingsViewController && mSettingsViewController->isDirtyWindow();
    const bool schedules = mSchedulerController && mSchedulerController->isDirtyWindow();
    if (!mIsLoginCompleted || (!settings && !schedules) || mUnsavedChangesAnswered)
        return;
    AlertPaneWindowController panel(TRLocalizedString(QStringLiteral("Yes")), TRLocalizedString(QStringLiteral("No")), QString(), nullptr,
                                    mMainWindow);
    panel.setObjectName(QStringLiteral("saveChangesQuestion"));
    const int answer = panel.displayMessage(TRLocalizedString(QStringLiteral("Do you want to save the changes?")),
                                            TRLocalizedString(QStringLiteral("ApplicationFullName")), true);
    mUnsavedChangesAnswered = true;
    // 1 is the code of the first button, Yes. No and a panel closed in another way both end here,
    // and the changes are left unsaved.
    if (answer != 1)
        return;
    if (settings)
        mSettingsViewController->saveChanges();
    if (schedules)
        mSchedulerController->saveChanges();
}

bool KVMainController::windowShouldClose()
{
    // The questions come first because they may save the scheduler page. The condition below asks
    // isDirtyWindow afterwards, and would otherwise still see the changes that the user has just
    // agreed to save.
    const bool closes = askBeforeClosing();
    // The form's notice choices are what the daemon tells by when a
    // schedule runs. They are written only when the window goes, and only
    // from a form the daemon has filled: widgets still at their defaults
    // would wipe the stored choices, and changes she did not save (or
    // declined to) are not hers to keep.
    if (QString reason; closes && mIsLoginCompleted && mSchedulerController && mSchedulerController->holdsDaemonChoices()
                        && !mSchedulerController->isDirtyWindow() && !mSchedulerController->writeNotificationDetails(&reason))
        KVAppTrace::log(QStringLiteral("The schedules' notice choices were not written: %1").arg(reason));
    // The page jobs hear of the close once it is certain. On a refused close they go on as if
    // nothing had been asked.
    if (closes)
        mPageJobs->windowCloses();
    return closes;
}

// Asks in a fixed order and returns at the first refusal: unsaved changes, the verification
// window, a page's own transfer, the daemon's jobs and last a running re-index. What has to be
// stopped is stopped after the last question, so a Cancel late in the row leaves the work running.
// Unsaved changes are the exception, being saved as soon as the user says Yes.
bool KVMainController::askBeforeClosing()
{
    offerToSaveUnsavedChanges();
    // A restore waits on the code of the two-step verification window: the
    // window stays, and nothing is asked or stopped that the user would
    // have answered for a close that does not come. The code window comes
    // forward to say why.
    if (QDialog *verification = mRemoteViewController->trustedDeviceCheck()->twoStepVerificationWindow();
        verification && verification->isVisible()) {
        KVAppTrace::log(QStringLiteral("The window stays open: the two-step verification window is open"));
        // Raising alone may leave the keyboard with the main window, so the code window is
        // activated as well.
        verification->raise();
        verification->activateWindow();
        return false;
    }
    // A search or trash page's own transfer is the application's, not a
    // daemon's job: it cannot go on once the application quits, so the
    // close offers to stop it, never to leave it running. It stops only
    // when every question has let the window go.
    const bool pageTransfer = mPageJobs->isPageTransferRunning();
    if (pageTransfer) {
        AlertPaneWindowController panel(TRLocalizedString(QStringLiteral("Stop")), TRLocalizedString(QStringLiteral("Cancel")),
                                        QString(), nullptr, mMainWindow);
        panel.setObjectName(QStringLiteral("closeStopsPageRestoreQuestion"));
        // Just code 1, Stop, lets the close go on. Cancel, and closing the panel without a choice,
        // keep the window and the transfer.
        if (panel.displayMessage(TRLocalizedString(QStringLiteral("A restore started in this window is in progress. It cannot continue "
                                                                  "once the application is closed. Would you like to stop it and close "
                                                                  "the application?")),
                                 TRLocalizedString(QStringLiteral("ApplicationFullName")), true)
            != 1)
            return false;
    }
    RunningDaemonJobs jobs;
    // An empty result means that there was nothing to ask. Otherwise the codes follow the buttons:
    // 1 is Yes (go on in the background), 0 is No (stop the jobs) and -1 is Cancel (keep the
    // window).
    const std::optional<int> daemonJobsAnswer = askAboutTheDaemonsJobs(&jobs);
    if (daemonJobsAnswer && *daemonJobsAnswer == -1)
        return false;
    // The optional is tested for holding an answer, not for its value, so 0 (No) counts as
    // permission to close just as 1 does. The re-index guard is consulted when the jobs raised no
    // question, which spares the user a second one.
    const bool closes = daemonJobsAnswer || mReindexCloseGuard->mayClose();
    if (!closes)
        return false;
    // Its end writes its session log before the quit takes the window.
    if (pageTransfer)
        mPageJobs->stopPageTransfersAndWait(KVPageJobs::kCloseWaitMs);
    // An empty optional does not equal 0, so without a question nothing is stopped. The jobs
    // passed on are those found before the panel opened.
    if (daemonJobsAnswer == 0)
        stopTheDaemonsJobs(jobs);
    return true;
}

std::optional<int> KVMainController::askAboutTheDaemonsJobs(RunningDaemonJobs *running)
{
    const QString marker = KVAppUser::homePath(QStringLiteral("DisconnectFilePath"), {mAccountUserName});
    // writeDisconnectMarker leaves a marker with content when an account is signed out. Together
    // with the empty name this covers the two states in which the daemon's list has no account to
    // be read for; *running then keeps the value the caller gave it.
    if (mAccountUserName.isEmpty() || !KVStringExtensions::loadStringFromFile(marker).isEmpty())
        return std::nullopt;
    // The list is handed back to the caller also when there turns out to be nothing to ask about,
    // so askBeforeClosing works with the same snapshot that the question was made from.
    const RunningDaemonJobs jobs = runningDaemonJobs();
    *running = jobs;
    if (!jobs.backup && !jobs.restore && !jobs.local)
        return std::nullopt;
    // A drive backup is called "Backup" as well. An online backup alone gives "Backup", a restore
    // beside a drive backup gives "Backup/Restore", and a restore alone gives "Restore".
    const QString word = !jobs.restore                ? QStringLiteral("Backup")
                         : (jobs.backup || jobs.local) ? QStringLiteral("Backup/Restore")
                                                       : QStringLiteral("Restore");
    AlertPaneWindowController panel(TRLocalizedString(QStringLiteral("Yes")), TRLocalizedString(QStringLiteral("No")),
                                    TRLocalizedString(QStringLiteral("Cancel")), nullptr, mMainWindow);
    panel.setObjectName(QStringLiteral("closeQuestion"));
    // The placeholder is filled after the sentence has been looked up, so the key of the lookup
    // stays the same for each kind of job. The word is translated by itself before it is put in.
    return panel.displayMessage(
        TRLocalizedString(QStringLiteral("%@ operation is in progress. Would you like to close the application and continue the job in background?"))
            .replace(QStringLiteral("%@"), TRLocalizedString(word)),
        TRLocalizedString(QStringLiteral("ApplicationFullName")), true);
}

KVMainController::RunningDaemonJobs KVMainController::runningDaemonJobs() const
{
    using Kind = KVRunningJob::Kind;
    RunningDaemonJobs jobs;
    for (const QVariantMap &job : jobsOfThisDesktopUser(mAccountUserName)) {
        // Start type 1 is a scheduled run, which goes on by itself when the window closes and so
        // is left out for each kind of job. Type 2 is left out for online backups alone; a restore
        // or drive backup of type 2 still counts as running.
        const int startType = job.value(QStringLiteral("operationStartType")).toInt();
        const Kind kind = KVRunningJob::kindOf(job);
        jobs.backup = jobs.backup || (isOnlineBackup(kind) && startType != 1 && startType != 2);
        jobs.restore = jobs.restore || (kind == Kind::Restore && startType != 1);
        jobs.local = jobs.local || (kind == Kind::DriveBackup && startType != 1);
    }
    // A restore asked for a moment ago that the daemon has not listed yet.
    jobs.restore = jobs.restore || mRemoteViewController->isRunAwaitingTheDaemon();
    return jobs;
}

void KVMainController::stopTheDaemonsJobs(const RunningDaemonJobs &jobs)
{
    // Works from the list found before the question, so a kind of job that began while the panel
    // was open is not stopped without the user having been asked about it. The stops go through
    // the pages that run the jobs; the two backup pages may be missing and are tested.
    if (jobs.backup && mBackupViewController)
        mBackupViewController->stopProcess(nullptr);
    if (jobs.restore)
        mPageJobs->stopRestore();
    if (jobs.local && mLocalBackupViewController)
        mLocalBackupViewController->stopLocalBackup();
}

void KVMainController::writeCLUCommandFile()
{
    const QString path = TRLocalizedString(QStringLiteral("RunCLUCommand"));
    const QVariant stored = PropertyList::readFile(path);
    const QVariantMap flags = stored.toMap();
    // The file is left alone once it holds shouldDisableThumb, whatever its value, so a setting
    // changed later survives the next start.
    if (QFile::exists(path) && flags.contains(QStringLiteral("shouldDisableThumb")))
        return;
    // The stored run flag is carried over and counts as 0 when it is missing:
    // {"shouldRunCLUCommand": 1} becomes the same flag with "shouldDisableThumb" 0 beside it.
    const int run = flags.value(QStringLiteral("shouldRunCLUCommand")).toInt();
    PropertyList::writeFile(path, QVariantMap{{QStringLiteral("shouldRunCLUCommand"), run},
                                              {QStringLiteral("shouldDisableThumb"), 0}});
}

// Joins the settings of two files over two levels, with current values winning. With current
// {"anna": {"a": 1}} and previous {"anna": {"a": 2, "b": 3}, "c": 4} the result is {"anna": {"a":
// 1, "b": 3}, "c": 4}. The previous file goes after the joined one has been written, so a start
// that fails on the way loses nothing and the next one tries again.
void KVMainController::adoptPreviousDefaultSettings()
{
    const QString previous = KVAppUser::homePath(QStringLiteral("PreviousAppDefaultSettings"));
    const QString path = KVAppUser::homePath(QStringLiteral("AppDefaultSettings"));
    // Both keys may lead to the same path. Joining a file with itself and then removing the
    // previous one would delete the settings that are in use.
    if (previous == path || !QFile::exists(previous))
        return;
    const QVariant old = PropertyList::readFile(previous);
    const QVariant current = QFile::exists(path) ? PropertyList::readFile(path) : QVariant(QVariantMap());
    // A file that cannot be read gives a value that is not a map. Treating that as empty would
    // write a joined file without the settings of the unreadable one, so both files stay as they
    // are. A current file that does not exist is different: it counts as an empty map.
    if (old.typeId() != QMetaType::QVariantMap || current.typeId() != QMetaType::QVariantMap) {
        KVAppTrace::log(QStringLiteral("Settings of %1 not joined with %2: a file is unreadable").arg(previous, path));
        return;
    }
    QVariantMap joined = current.toMap();
    const QVariantMap oldSettings = old.toMap();
    for (auto it = oldSettings.cbegin(); it != oldSettings.cend(); ++it) {
        // A value of the current file is replaced in no case: a missing key is taken over whole,
        // two maps are joined entry by entry, and anything else keeps the current value.
        const QVariant mine = joined.value(it.key());
        if (!mine.isValid()) {
            joined.insert(it.key(), it.value());
        } else if (mine.typeId() == QMetaType::QVariantMap && it.value().typeId() == QMetaType::QVariantMap) {
            QVariantMap entry = mine.toMap();
            const QVariantMap oldEntry = it.value().toMap();
            for (auto inner = oldEntry.cbegin(); inner != oldEntry.cend(); ++inner) {
                if (!entry.contains(inner.key()))
                    entry.insert(inner.key(), inner.value());
            }
            joined.insert(it.key(), entry);
        }
    }
    if (!writePlistAtomically(path, joined)) {
        KVAppTrace::log(QStringLiteral("Settings of %1 not joined with %2: the joined file could not be written").arg(previous, path));
        return;
    }
    // This is the last step on purpose. With the older file gone, the next start returns at the
    // existence check and does not join again.
    QFile::remove(previous);
    KVAppTrace::log(QStringLiteral("Settings of %1 joined with %2").arg(previous, path));
}

// Brings the settings files of a user up to date without touching what is already there. The main
// file is either completed for the account or made new from the monitor's older preferences; after
// that the account's notification file and cut-off file are completed from the same source.
// Without an account name it ends after the main file.
void KVMainController::seedDefaultSettings(const QString &userName)
{
    const QString path = KVAppUser::homePath(QStringLiteral("AppDefaultSettings"));
    const QVariantMap monitor = PropertyList::readFile(KVAppUser::homePath(QStringLiteral("MonitorPreferenceFile"))).toMap();
    if (QFile::exists(path)) {
        QVariantMap defaults = PropertyList::readFile(path).toMap();
        QVariantMap entry = defaults.value(userName).toMap();
        // MonochromeMenuIcon serves as the sign that a group of settings is present. Found at the
        // top level but not in the account's entry, it means the settings were kept for the whole
        // desktop user, and the known keys are copied into the entry. The top-level values stay
        // where they are.
        if (defaults.contains(QStringLiteral("MonochromeMenuIcon")) && !entry.contains(QStringLiteral("MonochromeMenuIcon"))) {
            for (const QString &key : kDefaultSettingsKeys) {
                if (defaults.contains(key))
                    entry.insert(key, defaults.value(key));
            }
            addBatteryValues(entry, userName);
            // Without an account name there is no key to store the entry under, so the completed
            // entry is dropped and the file stays unchanged.
            if (!userName.isEmpty()) {
                defaults.insert(userName, entry);
                writePlistAtomically(path, defaults);
            }
        } else if (!userName.isEmpty() && !entry.contains(QStringLiteral("batteryButtonStatus"))) {
            // addBatteryValues sets batteryButtonStatus even when it finds no stored value, so the
            // key is present after this step and the next start does not come here again for the
            // account.
            addBatteryValues(entry, userName);
            defaults.insert(userName, entry);
            writePlistAtomically(path, defaults);
        }
    } else {
        // The application's own defaults are this very file, so only the
        // monitor's older preferences can be carried over.
        const QVariantMap source = monitor.contains(QStringLiteral("MonochromeMenuIcon")) ? monitor : QVariantMap();
        QVariantMap seeded;
        for (const QString &key : kDefaultSettingsKeys) {
            if (source.contains(key))
                seeded.insert(key, source.value(key));
        }
        if (!userName.isEmpty() && source.contains(userName))
            seeded.insert(userName, source.value(userName));
        // Without an account an empty map is written. The file then exists, and the next start
        // takes the other branch, where the account's battery values are added as soon as a name
        // is known.
        writePlistAtomically(path, userName.isEmpty() ? QVariantMap() : QVariantMap{{userName, seeded}});
    }
    if (userName.isEmpty())
        return;
    const QVariantMap monitorEntry = monitor.value(userName).toMap();
    const QString notifications = KVAppUser::homePath(QStringLiteral("NotificationDetailsFilePath"), {userName});
    if (QFile::exists(notifications)) {
        QVariantMap details = PropertyList::readFile(notifications).toMap();
        // Just the missing key is added. The monitor's older choice is used when there is one,
        // else true; once the key is stored, a later start does not overwrite what the user sets.
        if (!details.contains(QStringLiteral("startMissedJobState"))) {
            details.insert(QStringLiteral("startMissedJobState"),
                           monitorEntry.value(QStringLiteral("LocalstartMissedScheduleBackupKey"), true));
            writePlistAtomically(notifications, details);
        }
    }
    const QString cutOff = TRLocalizedPath(QStringLiteral("NotificationDetailsRootFilePath"), {userName});
    // An existing file is left as it is, so a cut-off time chosen by the user is not put back to
    // the default at the next start.
    if (!QFile::exists(cutOff)) {
        // A time is carried over when both it and its switch are present in the monitor's
        // preferences. With a LocalCutoffTimeKey but no LocalEnableCutoffTimeKey, the file gets
        // the switch false and the default time. The local and the online pair are judged
        // separately.
        const bool local = monitorEntry.contains(QStringLiteral("LocalEnableCutoffTimeKey"))
                           && monitorEntry.contains(QStringLiteral("LocalCutoffTimeKey"));
        const bool online = monitorEntry.contains(QStringLiteral("EnableCutoffTimeKey"))
                            && monitorEntry.contains(QStringLiteral("CutoffTimeKey"));
        // The daemon's folder: the daemon creates it; before that the file waits.
        PropertyList::writeFile(
            cutOff, QVariantMap{{QStringLiteral("LocalEnableCutoffTimeKey"), monitorEntry.value(QStringLiteral("LocalEnableCutoffTimeKey"), false)},
                                {QStringLiteral("LocalCutoffTimeKey"), local ? monitorEntry.value(QStringLiteral("LocalCutoffTimeKey")) : QVariant(TRUtility::getDefault5AMDateValue())},
                                {QStringLiteral("EnableCutoffTimeKey"), monitorEntry.value(QStringLiteral("EnableCutoffTimeKey"), false)},
                                {QStringLiteral("CutoffTimeKey"), online ? monitorEntry.value(QStringLiteral("CutoffTimeKey")) : QVariant(TRUtility::getDefault5AMDateValue())}});
    }
}

void KVMainController::checkOverInstalationForVerifySelection(const QString &userName)
{
    const QString path = KVAppUser::homePath(QStringLiteral("EnumerationVerifySelectionSettings"));
    if (!QFile::exists(path))
        return;
    // The whole map is read and written back with one entry replaced, so the settings of other
    // accounts in the file are kept.
    QVariantMap all = PropertyList::readFile(path).toMap();
    const QVariantMap old = all.value(userName).toMap();
    // Converts a check interval counted in hours to one in days. A selection of 4 with "Hours"
    // becomes "1", a selection of 2 with "Hours" stays 2, and 4 with "Days" stays 4; 0 or a
    // missing value becomes "1". The step can run at each start, since after the first pass the
    // frequency is "Days" and the selection is above 0, so a second pass gives the same entry.
    const int selection = old.value(QStringLiteral("VerifySelection")).toInt();
    const bool hourly = old.value(QStringLiteral("EnumerationFrequency")).toString() == QLatin1String("Hours");
    QVariantMap entry;
    entry.insert(QStringLiteral("VerifySelection"),
                 selection <= 0 || (selection >= 3 && hourly) ? QVariant(QStringLiteral("1"))
                                                              : old.value(QStringLiteral("VerifySelection")));
    entry.insert(QStringLiteral("EnumerationFrequency"), QStringLiteral("Days"));
    entry.insert(QStringLiteral("EnumerationTime"), old.value(QStringLiteral("EnumerationTime")));
    entry.insert(QStringLiteral("LastEnumeratedTime"), old.value(QStringLiteral("LastEnumeratedTime")));
    all.insert(userName, entry);
    writePlistAtomically(path, all);
}

bool KVMainController::writeUserHomePath(const QString &path)
{
    // userHomeDirectory reads the same path; the two have to agree, as awakeFromNib compares the
    // stored home folder with the present one to decide whether to write.
    const QString file = QDir(TRLocalizedString(QStringLiteral("ApplicationRootFolderPath"))).filePath(QStringLiteral("userhomePath.txt"));
    // Read by the daemon (root): readable by all, writable by its writer only.
    if (!KVStringExtensions::saveToFile(path, file))
        return false;
    // The permissions can be set only on a file that exists, hence after the write. The daemon's
    // right to read does not depend on the umask of the desktop session this way.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return true;
}

QString KVMainController::userHomeDirectory()
{
    return KVStringExtensions::loadStringFromFile(
        QDir(TRLocalizedString(QStringLiteral("ApplicationRootFolderPath"))).filePath(QStringLiteral("userhomePath.txt")));
}

// Builds the pages for the present account: once at the start without one, and again at a sign-in.
// Replaced controllers go by deleteLater, so code of an old page that is still on the stack can
// finish. The restore, search and trash controllers are kept, and just their views are made anew.
// The finished list goes to the tab controller in one call.
void KVMainController::refreshPages()
{
    // The sync page needs both a completed sign-in and a storage account. onSuccessfulLogin
    // therefore sets mIsLoginCompleted and mIsStova before it calls this method.
    const bool withSync = mIsLoginCompleted && mIsStova;
    // The old page's view goes with the old pages.
    if (mBackupViewController)
        mBackupViewController->deleteLater();
    mBackupViewController = new BackupViewController(this, this);
    // Has to follow the new backup page, because the cleanup connects to that page's button and
    // set table. It also has to come before the settings page, which takes the cleanup for its
    // Cleanup Now.
    makeArchiveCleanup();
    if (mSchedulerController)
        mSchedulerController->deleteLater();
    mSchedulerController = new SchedulerController([this](const QVariantMap &message) { sendData(message); }, mAccountUserName, mIsStova, this);
    mSchedulerController->setRestoreFolderChooser([page = mRemoteViewController](const QString &start, QWidget *parent) {
        return page->chooseRestoreFolder(start, parent);
    });
    mSchedulerController->setRestoreSource([page = mRemoteViewController] { return page->localRestoreSource(); });
    // The account is named by the scheduler and passed on to the scheduled stop; the running
    // backup is stopped first. The page is looked up at the call, as this function lives as long
    // as the scheduler.
    mSchedulerController->setLocalBackupStop([this](const QString &account) {
        if (!mLocalBackupViewController)
            return;
        mLocalBackupViewController->stopLocalBackup();
        mLocalBackupViewController->sendScheduleStopForUser(account);
    });
    connect(mSchedulerController, &SchedulerController::schedulerSummaryChanged, mTabViewController,
            [tabs = mTabViewController](const QString &heading, const QString &text, const QString &jobOwner) {
                tabs->setSchedulerMiniHeadingString(heading, jobOwner);
                tabs->setNextScheduleString(text);
            });
    // The scheduler left after the restore page opened it shows its
    // backup-type choice again.
    connect(mTabViewController->view()->mTabView, &QStackedWidget::currentChanged, mSchedulerController,
            [this, schedules = mSchedulerController] {
                if (mTabViewController->view()->mTabView->currentWidget() != schedules->view())
                    schedules->setIsRestoreTab(false);
            });
    // The functions handed over here replace what the tab controller was given for the previous
    // pages. A scheduler that is gone answers with 0 instead of being reached through an old
    // pointer.
    mTabViewController->setScheduleTypeSource([schedules = mSchedulerController] { return schedules ? schedules->backupTypeTag() : 0; });
    mTabViewController->setOperationInProgressSource([this] {
        return (mBackupViewController && mBackupViewController->mBackupRunning()) || mRemoteViewController->isRestoreRunning()
               || (mLocalBackupViewController && mLocalBackupViewController->isRunning());
    });
    connect(mSchedulerController, &SchedulerController::saveFinished, mTabViewController, [this](bool saved) {
        if (saved)
            mTabViewController->setSaveChangesBoxHidden(false);
    });
    // The backup tab hosts the online page, or the local page the user
    // chooses in it.
    if (mBackupContainer)
        mBackupContainer->deleteLater();
    mBackupContainer = new DedupBackupContainerViewController(this, this);
    connect(mBackupContainer, &DedupBackupContainerViewController::helpRequested, this, [](const QString &title) {
        QDesktopServices::openUrl(QUrl(KVAppSettings::productWebSite() + KVTabViewController::helpPagePath(title)));
    });
    // The container asks for the state whenever it needs it. The captured pointer is a guarded
    // one, so after the page has been replaced the answer is false.
    mBackupContainer->setBackupViewController(mBackupViewController->view(),
                                              [backup = mBackupViewController] { return backup && backup->mBackupRunning(); });
    // The order of this list is the order of the rows, and the titles are the names by which
    // selectPage finds them. Changing a title here means changing the calls of selectPage too.
    QList<KVTabViewController::Page> pages = {{mBackupContainer->view(), QStringLiteral("Backup")},
                                              {mRemoteViewController->makeView(), QStringLiteral("Restore")},
                                              {mSchedulerController->view(), QStringLiteral("Scheduler")}};
    if (mSyncViewController)
        mSyncViewController->deleteLater();
    // The sync page is inserted in the middle, so the pages after it move down by one for a
    // storage account. This is why rows are looked up by title and shown pages are compared by
    // widget.
    if (withSync) {
        mSyncViewController = new SyncViewController(mAccountUserName, this);
        mSyncViewController->setPlanRefusal([tabs = mTabViewController] { return tabs->refusesComputerBackupsForPlan(); });
        pages.append({mSyncViewController->view(), QStringLiteral("Devar Ereze")});
    }
    if (mSettingsViewController)
        mSettingsViewController->deleteLater();
    mSettingsViewController = new SettingsViewController([this](const QVariantMap &message) { sendData(message); },
                                                         mAccountUserName, KVAppUser::profileName(), this);
    mSettingsViewController->setIsStovaUser(mIsStova);
    // The details are empty at the first start and are those of the new account after a sign-in,
    // since onSuccessfulLogin stores them in mUserDetails before it rebuilds the pages.
    mSettingsViewController->accountSection()->setUserDetails(mUserDetails);
    mSettingsViewController->setBackupRunning([this] {
        // A continuous backup of a deduplicating account goes on by itself.
        return mBackupViewController && mBackupViewController->isAnyBackupRinning() && !mBackupViewController->isCDPOfDedup();
    });
    // The settings tab's Cleanup Now runs on the backup page's cleanup.
    mSettingsViewController->setCleanupCalled([cleanup = mArchiveCleanup](int percentage) {
        return cleanup && cleanup->cleanupCalled(percentage);
    });
    // The settings page shows a progress sign while its cleanup is being prepared. This connection
    // ends it, also when the preparation ends without a cleanup having started.
    connect(mArchiveCleanup, &ArchiveCleanupWindowController::preparationEnded, mSettingsViewController,
            &SettingsViewController::stopCleanupProgressInd);
    connect(mSettingsViewController, &SettingsViewController::saveFinished, mTabViewController, [this](bool saved) {
        if (saved)
            mTabViewController->setSaveChangesBoxHidden(false);
    });
    pages.append({mSettingsViewController->view(), QStringLiteral("Settings")});
    if (mLogViewController)
        mLogViewController->deleteLater();
    mLogViewController = new LogViewController(this);
    pages.append({mLogViewController->view(), QStringLiteral("Logs")});
    mTabViewController->setLogPage(mLogViewController);
    // The search page and the two trash pages have no title. They are brought up directly with
    // setCurrentWidget, from the restore page or from a trash request, and not through a titled
    // row.
    pages.append({mSearchViewController->makeView(), QString()});
    pages.append({mTrashViewController->makeView(), QString()});
    pages.append({mTrashDedupViewController->makeView(), QString()});
    if (mLocalBackupViewController)
        mLocalBackupViewController->deleteLater();
    mLocalBackupViewController = new LocalBackupViewController(this, this);
    mBackupContainer->setLocalViewController(mLocalBackupViewController->view(),
                                             [local = mLocalBackupViewController] { return local && local->isRunning(); });
    if (mNetworkDriveBackupSetViewController)
        mNetworkDriveBackupSetViewController->deleteLater();
    mNetworkDriveBackupSetViewController = new NetworkDriveBackupSetViewController(this, this);
    pages.append({mNetworkDriveBackupSetViewController->view(), QStringLiteral("Network Drives")});
    // The tab container gets its pages here, so the connections below that compare the widget
    // shown with a page come after this call.
    mTabViewController->setControllers(pages);
    // After a backup wrote files, the restore page's next showing points
    // at its Refresh.
    const auto askForRefreshGuide = [tabs = mTabViewController] { tabs->setDisplayRefreshGuide(true); };
    connect(mBackupViewController, &BackupViewController::filesBackedUp, mTabViewController, askForRefreshGuide);
    connect(mLocalBackupViewController, &LocalBackupViewController::filesBackedUp, mTabViewController, askForRefreshGuide);
    // The backup tab shows the network-drive set below the online page
    // while the set holds paths; its box leads to the network-drive page.
    mBackupContainer->setMappedDriveBackupSetView(mNetworkDriveBackupSetViewController->mappedDriveBackupSetViewWidget(),
                                                  [page = mNetworkDriveBackupSetViewController] { return page && page->isRunning(); });
    // A saved network-drive set can turn from empty to filled or back. setMainUI is run at each
    // saving, so that the drive part below the online page appears or goes accordingly.
    connect(mNetworkDriveBackupSetViewController->networkSystemController(), &FileSystemController::backupSetSavedAtPath, mBackupContainer,
            &DedupBackupContainerViewController::setMainUI);
    connect(mBackupContainer, &DedupBackupContainerViewController::networkDrivesPageRequested, this, [this] {
        // The row is looked up at the click and not stored, since the sync page shifts it. A title
        // that is not found gives -1, and the click then does nothing.
        if (const int row = int(mTabViewController->rowTitles().indexOf(QStringLiteral("Network Drives"))); row >= 0)
            mTabViewController->selectRow(row);
    });
    // A summary's link shows the scheduler, or the settings' exclusions.
    connect(mLogViewController, &LogViewController::pageLinkClicked, this, [this](const QString &page) {
        // "Preferences" is the one name tested; any other link of a summary leads to the
        // scheduler, shown without the local choice.
        if (page == QLatin1String("Preferences"))
            showExclusions();
        else
            showSchedulerView(false);
    });
    // The log page reads the index again whenever it comes into view.
    QStackedWidget *container = mTabViewController->view()->mTabView;
    // Widgets are compared rather than the index that the signal carries, because the index of a
    // page depends on whether the account has a sync page.
    connect(container, &QStackedWidget::currentChanged, mLogViewController, [container, logs = mLogViewController] {
        if (container->currentWidget() == logs->view())
            logs->reloadLogViewOnTableViewSelectionChange();
    });
    // The schedules are asked of the daemon again at each showing, as they can be changed from
    // outside this window, for instance through the account's web page.
    connect(container, &QStackedWidget::currentChanged, mSchedulerController, [container, schedules = mSchedulerController] {
        if (container->currentWidget() == schedules->view())
            schedules->loadSchedules();
    });
    if (mSyncViewController)
        connect(container, &QStackedWidget::currentChanged, mSyncViewController, [container, sync = mSyncViewController] {
            if (container->currentWidget() == sync->view())
                sync->syncClicked();
        });
    // Loading at each showing keeps the page from presenting the values of an earlier visit after
    // another program has saved the settings.
    connect(container, &QStackedWidget::currentChanged, mSettingsViewController, [container, settings = mSettingsViewController] {
        if (container->currentWidget() == settings->view())
            settings->loadSettings();
    });
}

void KVMainController::launchMonitor()
{
    // The processes are counted for this desktop user's name. A monitor that another user runs on
    // the same computer does not keep this one from starting, and a second monitor for the same
    // user is not started.
    if (processIDsForUserName(TRLocalizedString(QStringLiteral("MonitorExecName")), KVAppUser::profileName()) > 0)
        return;
    const QString program = TRLocalizedString(QStringLiteral("MonitorExecPath"));
    // A program that cannot be executed is not tried at all, because the first test already
    // decides. Both failures end in the same trace, and the caller goes on without the monitor.
    if (!QFileInfo(program).isExecutable() || !ShellTask::executeShellCommandAsynchronously({program}))
        KVAppTrace::log(QStringLiteral("The monitor could not be started from %1").arg(program));
}

void KVMainController::willLoginForFirstTime()
{
    KVAppTrace::log(QStringLiteral("First sign-in on this computer"));
}

void KVMainController::loginFailed()
{
    // Puts the window back to the look of a start without an account: the plain title without a
    // name, and the login view. The floating window is the one a thin client signs in with.
    mMainWindow->setWindowTitle(TRLocalizedString(QStringLiteral("ApplicationFullName")));
    mMainWindow->showLoginView();
    mLoginViewController->displayFloatingWindow();
}

void KVMainController::writeDisconnectMarker()
{
    const QString marker = KVAppUser::homePath(QStringLiteral("DisconnectFilePath"), {mAccountUserName});
    QDir().mkpath(QFileInfo(marker).absolutePath());
    // The content must not be empty, as askAboutTheDaemonsJobs treats an empty marker like a
    // missing one. The marker stays until onSuccessfulLogin removes it for the same account.
    if (!KVStringExtensions::saveToFile(QStringLiteral("1"), marker))
        KVAppTrace::log(QStringLiteral("The disconnect marker could not be written to %1").arg(marker));
}

// Signed out, by the user or by the dashboard: the other programs see the
// marker, and without "Remember me" no copy of the password stays on the
// computer (the next sign-in asks for it; scheduled jobs wait for it).
void KVMainController::markSignedOut()
{
    writeDisconnectMarker();
    // The choice has to be read before the passwords are removed, because removeStoredPasswords
    // rewrites this file with RememberDetails set to 0. A missing file or key counts as 0 too, so
    // the stored secrets are then removed.
    const QVariantMap last = PropertyList::readFile(KVAppUser::homePath(QStringLiteral("LastUserLoginDetailsFilePath"))).toMap();
    if (last.value(QStringLiteral("RememberDetails")).toInt() == 0) {
        removeStoredPasswords(mAccountUserName);
        removeStoredPrivateKey(mAccountUserName);
    }
}

// A private key entered at sign-in is kept, scrambled, in the login details
// (as typed and in the storage tool's encoding) and in a file of its own, so
// that a remembered sign-in needs no prompt: signed out without "Remember
// me", none of them stays.
void KVMainController::removeStoredPrivateKey(const QString &userName)
{
    // An empty name would lead to paths that belong to no account, so nothing is touched then.
    if (userName.isEmpty())
        return;
    for (const QString &path : {KVAppUser::homePath(QStringLiteral("LastUserLoginDetailsFilePath")),
                                KVAppUser::homePath(QStringLiteral("LoginDetailsFilePath"), {userName})}) {
        QVariantMap details = PropertyList::readFile(path).toMap();
        // The file is written back when a key was really taken out. A file without one, or one
        // that does not exist, is neither changed nor created.
        if (SignInSecrets::removePrivateKey(details))
            writeOwnerOnly(path, PropertyList::toXml(details));
    }
    QFile::remove(KVAppUser::homePath(QStringLiteral("UserEncKeyPath"), {userName}));
}

void KVMainController::onDisconnect()
{
    // The user was told the running work stops with the sign-out; the
    // daemon's sign-out leaves interactive runs alone. The stops go while
    // the account's sign-in files, which they are sent with, are still
    // there.
    stopIntractiveProcess();
    // The pages drop their own searches and transfers before the account's files are changed. The
    // same call is made in blockProfileFromWeb, where the daemon's jobs need no stop.
    mPageJobs->accountSignedOut();
    mComputerLink->signedOut();
    markSignedOut();
    // Handed to the link whether it is up or not; the daemon drops the
    // account from this desktop user.
    sendData(message(QStringLiteral("Logout"), {{QStringLiteral("profileName"), KVAppUser::profileName()},
                                                {QStringLiteral("kavoraUserName"), mAccountUserName}}));
    if (mBackupContainer)
        mBackupContainer->setIsViewLoaded(false);
    resetPagesOnSignOut();
}

// The daemon blocked the profile itself before it reported: the pages only
// let go of the account. The application's own searches and deletions are
// no part of what the daemon stopped, and the pages' rows are the account's.
void KVMainController::blockProfileFromWeb()
{
    mPageJobs->accountSignedOut();
    markSignedOut();
    resetPagesOnSignOut();
}

void KVMainController::resetPagesOnSignOut()
{
    // The pages let go of every run of the account, a scheduled one that
    // goes on too, and its reports are dropped until the next sign-in: the
    // first report then brings its page up to date again.
    if (!mCurrentProcess.isEmpty())
        KVAppTrace::log(QStringLiteral("The jobs %1 leave the client's list at sign-out").arg(mCurrentProcess.join(QStringLiteral(", "))));
    mCurrentProcess.clear();
    // Cleared together with the job list: a flag left set would make linkLost treat a run of the
    // former account as one still shown.
    mBackupRunning = false;
    if (mBackupViewController)
        mBackupViewController->updateTimerDetails(std::nullopt);
    mTabViewController->setBackupMiniProgressHidden(true);
    mTabViewController->displayBackupView();
    mTabViewController->setEnableViews(false);
    // From here on progress reports are dropped in didReceiveIPCMessageOperationForProgress, and
    // closing the window writes no notice choices. The link object itself stays until the next
    // sign-in replaces it, so the Logout message queued before can still go out.
    mIsLoginCompleted = false;
    mBackupViewController->closeFullDiskAccessWindow();
    mTabViewController->showFDAControlsOnTabView(false);
    mQuotaController->signedOut();
    mLoginViewController->sideActions()->forgetMeasuredRate();
    mDataTransferRateController->keepRunningTestsUntold();
    if (mSettingsViewController)
        mSettingsViewController->accountSection()->setUserDetails({});
    // Both token requests are given empty values, so they no longer hold the password that
    // setAccountControls handed them at the sign-in.
    getAccessTokenConnection->setAccount({}, {}, false);
    mTabViewController->workspaceTokenRequest()->setAccount({}, {}, false);
    mTabViewController->onDisconnectDisableNextSch();
    mMainWindow->setWindowTitle(TRLocalizedString(QStringLiteral("ApplicationFullName")));
    mMainWindow->showLoginView();
}

void KVMainController::stopIntractiveProcess()
{
    // The second argument leaves scheduled runs alone, which go on after a sign-out.
    // stopOngoingOperationsforUser passes true for the case in which the computer no longer
    // belongs to the account.
    stopJobsOfThisDesktopUser(mAccountUserName, false);
}

// This computer was taken over or deleted: every run of the account on
// this desktop ends, a scheduled one too.
void KVMainController::stopOngoingOperationsforUser(const QString &user)
{
    stopJobsOfThisDesktopUser(user, true);
}

void KVMainController::stopAllChannels(const QString &user)
{
    // This message names its values "Profile" and "UserName", while Logout, AutoLogin and StopSync
    // use "profileName" and "kavoraUserName". The names belong to the kind of message and cannot
    // be exchanged.
    sendData(message(QStringLiteral("StopAllChannel"),
                     {{QStringLiteral("Profile"), KVAppUser::profileName()}, {QStringLiteral("UserName"), user}}));
}

void KVMainController::stopJobsOfThisDesktopUser(const QString &user, bool scheduledToo)
{
    bool backupStopped = false;
    bool restoreStopped = false;
    for (const QVariantMap &job : jobsOfThisDesktopUser(user)) {
        const int startType = job.value(QStringLiteral("operationStartType")).toInt();
        // Start types 1 and 2 are passed over in an interactive sign-out. With scheduledToo set
        // the test has no effect, and jobs of any start type are considered.
        if (!scheduledToo && (startType == 1 || startType == 2))
            continue;
        const KVRunningJob::Kind kind = KVRunningJob::kindOf(job);
        // std::exchange sets the flag and returns its old value, so the first online backup found
        // stops the page and a second, such as a network-drive backup beside it, does not stop it
        // again. The exchange stands last in the condition, so the flag is not set when the kind
        // is another one or the page is missing.
        if (isOnlineBackup(kind) && mBackupViewController && !std::exchange(backupStopped, true))
            mBackupViewController->stopProcess(nullptr);
        else if (kind == KVRunningJob::Kind::Restore && !std::exchange(restoreStopped, true))
            mRemoteViewController->stopProcessBeforeSignOut();
        else if (kind == KVRunningJob::Kind::DriveBackup && mLocalBackupViewController)
            mLocalBackupViewController->stopLocalBackup();
        else if (kind == KVRunningJob::Kind::Other)
            KVAppTrace::log(QStringLiteral("The running operation of type %1 is of no kind a page of this application stops: left running")
                                .arg(job.value(QStringLiteral("operationType")).toInt()));
    }
    // Asked for a moment ago, not among the daemon's jobs yet.
    if (!restoreStopped && mRemoteViewController && mRemoteViewController->isRunAwaitingTheDaemon())
        mRemoteViewController->stopProcessBeforeSignOut();
    // Transfers of the search and trash pages are run by the application and do not appear in the
    // daemon's list, so the loop above cannot find them.
    mPageJobs->stopPageTransfers();
}

bool KVMainController::hasRunNotRecordedYet() const
{
    return mPageJobs->hasRunNotRecordedYet();
}

void KVMainController::restoreRequestedBy(const RestoreRequestingPage *requester)
{
    if (mPageJobs)
        mPageJobs->restoreRequestedBy(requester);
}

void KVMainController::sendAutologin()
{
    // "Time": "Second" tells this repeated announcement from the first one, which
    // onSuccessfulLogin sends with a userType and without a time.
    sendData(message(QStringLiteral("AutoLogin"), {{QStringLiteral("profileName"), KVAppUser::profileName()},
                                                   {QStringLiteral("kavoraUserName"), mAccountUserName},
                                                   {QStringLiteral("Time"), QStringLiteral("Second")}}));
}

void KVMainController::profileSwitchHandle()
{
    // The ping has the same content as the greeting in didConnect. With the link down it is left
    // out, since the greeting will say the same as soon as the link is back.
    if (connected())
        sendData(message(QStringLiteral("PingMessage"),
                         {{QStringLiteral("profileName"), KVAppUser::profileName()}, {QStringLiteral("kavoraUserName"), mAccountUserName}}));
    mProfileNameBeforeLockingScreen = KVAppUser::profileName();
}

void KVMainController::loginWindow()
{
    // Just the name is noted while the session is in the background. profileSwitchHandle writes
    // the same member when the session returns.
    mProfileNameBeforeLockingScreen = KVAppUser::profileName();
}

void KVMainController::profileLogut()
{
    KVAppTrace::log(QStringLiteral("Profile loggedout for:%1").arg(KVAppUser::profileName()));
    // At the end of the desktop session an online or drive backup of the scheduler goes on, but a
    // restore is stopped however it was started. Here start type 1 alone counts as scheduled; the
    // sign-out in stopJobsOfThisDesktopUser also spares type 2. The two flags limit the stops to
    // one per page.
    bool backupStopped = false;
    bool restoreStopped = false;
    for (const QVariantMap &job : jobsOfThisDesktopUser(mAccountUserName)) {
        const bool scheduled = job.value(QStringLiteral("operationStartType")).toInt() == 1;
        const KVRunningJob::Kind kind = KVRunningJob::kindOf(job);
        if (isOnlineBackup(kind) && !scheduled && mBackupViewController && !std::exchange(backupStopped, true))
            mBackupViewController->stopProcess(nullptr);
        else if (kind == KVRunningJob::Kind::Restore && !std::exchange(restoreStopped, true))
            mRemoteViewController->stopProcessBeforeSignOut();
        else if (kind == KVRunningJob::Kind::DriveBackup && !scheduled && mLocalBackupViewController)
            mLocalBackupViewController->stopLocalBackup();
    }
}

// ================= after a sign-in

void KVMainController::loginSuccessfulWithDetails(const QVariantMap &userDetails, const QVariantMap &accountDetails)
{
    // While the flag is set, further reports of the same success are ignored. onSuccessfulLogin
    // rebuilds the pages and replaces the link, so a second run would throw away what the first
    // has just set up.
    if (isPvtKeyValidatedcalledOnce)
        return;
    isPvtKeyValidatedcalledOnce = true;
    onSuccessfulLogin(userDetails, accountDetails);
}

void KVMainController::writeOwnerOnly(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // QSaveFile writes to a temporary file and commit moves it into place. A write that fails or
    // comes up short therefore leaves the earlier details whole instead of a half-written file.
    QSaveFile file(path);
    // Secrets are readable by the user alone from the first byte on.
    const bool opened = file.open(QIODevice::WriteOnly);
    if (opened)
        file.setPermissions(owner);
    // The tests run in this order and stop at the first failure, so commit is not reached after a
    // short write. Failure is traced but not returned, and a sign-in goes on without the stored
    // details.
    if (!opened || file.write(content) != content.size() || !file.commit())
        KVAppTrace::log(QStringLiteral("The login details could not be written to %1").arg(path));
    // Set once more on the final path. When the write failed, this still narrows the permissions
    // of the older file that stayed there.
    QFile::setPermissions(path, owner);
}

void KVMainController::removePasswords(const QString &path, bool stopRemembering)
{
    // A missing or unreadable file gives an empty map. Returning then keeps the removal from
    // creating a file for an account that had none.
    QVariantMap details = PropertyList::readFile(path).toMap();
    if (details.isEmpty())
        return;
    SignInSecrets::removePasswords(details);
    // The choice is taken back together with the password: a file that said "remember" but held no
    // password would promise an automatic sign-in that cannot work.
    if (stopRemembering)
        details.insert(QStringLiteral("RememberDetails"), 0);
    writeOwnerOnly(path, PropertyList::toXml(details));
}

// Unticked, the next start only pre-fills the name: the password stored
// for the automatic sign-in goes with it. Ticked, the next sign-in stores
// what it needs.
void KVMainController::rememberMe(bool remember)
{
    // With a tick nothing is written here; the details of the next sign-in, written whole by
    // writeLoginDetails, carry the password again.
    if (!remember)
        removePasswords(KVAppUser::homePath(QStringLiteral("LastUserLoginDetailsFilePath")), true);
}

void KVMainController::forgetStoredPassword(const QString &userName)
{
    KVAppTrace::log(QStringLiteral("The service refused the remembered password of %1: it is forgotten").arg(userName));
    removeStoredPasswords(userName);
}

// The password in every file the sign-in wrote it to: the last sign-in's
// details, the account's login details and its user information.
void KVMainController::removeStoredPasswords(const QString &userName)
{
    // The path of the last sign-in's file does not contain an account, so it is handled even when
    // no name is given. The other two files are found by the name.
    removePasswords(KVAppUser::homePath(QStringLiteral("LastUserLoginDetailsFilePath")), true);
    if (userName.isEmpty())
        return;
    removePasswords(KVAppUser::homePath(QStringLiteral("LoginDetailsFilePath"), {userName}));
    removePasswords(KVAppUser::homePath(QStringLiteral("UserLoginInfoPath"), {userName}));
}

QString KVMainController::executeEncodeCmd(const QString &secret)
{
    return KVDeviceCommand::executeEncodeCmd(secret);
}

void KVMainController::writeLoginDetails(const QVariantMap &userDetails) const
{
    const QByteArray content = PropertyList::toXml(userDetails);
    // The same content goes to two places, the account's own file and the one of the last sign-in.
    // Code that removes secrets has to treat both, as removeStoredPasswords and
    // removeStoredPrivateKey do.
    writeOwnerOnly(KVAppUser::homePath(QStringLiteral("LoginDetailsFilePath"), {mAccountUserName}), content);
    writeOwnerOnly(KVAppUser::homePath(QStringLiteral("LastUserLoginDetailsFilePath")), content);
    // The storage tools the sync engine and the versions tool run take a
    // private cloud's storage port from the port file; any other account
    // leaves none behind.
    const QString portFile = TRUtility::storageToolPortFile(KVAppUser::homePath(QStringLiteral("LastUserLoginDetailsFilePath")));
    const QString port = userDetails.value(QStringLiteral("stovasrvrport")).toString();
    // writePort is tried when there is a port and refuses text that is not one. The file is
    // removed in both cases, no port and a refused one, so that a port left by another account's
    // sign-in does not stay in force; just the refused one is traced.
    if (port.isEmpty() || !TRUtility::writePort(portFile, port)) {
        if (!port.isEmpty())
            KVAppTrace::log(QStringLiteral("The storage port \"%1\" of the sign-in is no port; the tools use 443").arg(port));
        QFile::remove(portFile);
    }
    // The private key, scrambled, so that the next sign-in needs no prompt.
    const QString key = userDetails.value(QStringLiteral("pvtkey")).toString();
    // A key is kept in its own file for accounts with a private key of their own. With another
    // encryption type the field may still be filled, but the key file is not written.
    if (!key.isEmpty() && userDetails.value(QStringLiteral("EncType")).toString() == QLatin1String("PRIVATE"))
        writeOwnerOnly(KVAppUser::homePath(QStringLiteral("UserEncKeyPath"), {mAccountUserName}), key.toUtf8());
}

// A second way for user details to arrive, beside onSuccessfulLogin: it stores them and opens the
// pages again, but neither rebuilds the pages nor replaces the link. It also ends the state that a
// failed check of the private key has set.
void KVMainController::authList(const QVariantMap &userDetails)
{
    if (userDetails.isEmpty())
        return;
    mUserDetails = userDetails;
    writeLoginDetails(userDetails);
    mIsEncyptionVerificationFailed = false;
    mTabViewController->setEnableViews(true);
    mMainWindow->showTabView();
}

// The steps depend on their order: the account's fields and the file registry, then the login
// files, the pages, the link and last the messages to the daemon. A step moved up would work with
// the name, the pages or the link of the previous account. Empty details end the method before
// anything has changed.
void KVMainController::onSuccessfulLogin(const QVariantMap &userDetails, const QVariantMap &accountDetails)
{
    if (userDetails.isEmpty())
        return;
    mUserDetails = userDetails;
    mAccountUserName = userDetails.value(QStringLiteral("KavoraUsername")).toString();
    mIsStova = accountDetails.value(QStringLiteral("IsStova")).toBool();
    mIsDedup = TRUtility::isDedupServer();
    // The file registry names the signed-in account's files, and its local
    // backups' on the destination and the drive restored from.
    kavora::app::KVSupportFileManager &files = kavora::app::KVSupportFileManager::idFileManager();
    // The name has to be set before the two paths are asked for, because pathForApplicationFile
    // answers for the account that the registry knows at that moment. The values are trimmed, so a
    // line end in the files does not become part of a path.
    files.setKavoraUserName(mAccountUserName);
    files.setDestinationDrive(KVStringExtensions::loadStringFromFile(files.pathForApplicationFile(6)).trimmed());
    files.setLocalRestoreDestinationDrive(KVStringExtensions::loadStringFromFile(files.pathForApplicationFile(7)).trimmed());
    // The older database is assumed until the check answers. The answer comes later and is
    // accepted just when mIsLoginCompleted is set and the name is still the same, both of which
    // are true by the time the event loop runs again.
    mIsNewDBStovaUser = false;
    if (mIsStova && !mIsDedup)
        fetchServerDBTypeForStovaUserWithDetails(userDetails);
    // Kept in a local, so that the schedule proposal, the size request, the guides and the machine
    // details further down all go by one answer, whatever the files written in between would
    // change.
    const bool firstTime = mLoginViewController->isFirstTimeLogin();
    // The name is captured by value. The source therefore goes on naming this account, also after
    // a sign-out, until the next sign-in puts another one in its place.
    TRUtility::setAccountUserNameSource([name = mAccountUserName] { return name; });
    writeLoginDetails(userDetails);
    // A sign-in after a disconnect leaves the disconnected state: the
    // account's reports count again.
    mLoginViewController->setIsDisconnected(false);
    // Has to be set before refreshPages, which builds the sync page just for a completed sign-in
    // of a storage account.
    mIsLoginCompleted = true;
    refreshPages();
    if (mIsDedup && !BackupSetFiles::writeDedupStatusInPlist(mAccountUserName))
        KVAppTrace::log(QStringLiteral("The deduplication status file could not be written"));
    CheckLocalizedLanguageForRsyncAccount();
    if (mIsDedup) {
        NetworkSystemController *network = mNetworkDriveBackupSetViewController->networkSystemController();
        // The network-drive entries are separated before backupInitialise, so that the separation
        // is done when the backup page takes up its set. The name is given first, since the
        // controller finds the account's sets by it.
        network->setUserName(mAccountUserName);
        network->seprateNetworkDriveBackupSet();
    }
    mBackupViewController->backupInitialise(mIsDedup);
    mBackupContainer->loadBackupType(mIsStova);
    mBackupContainer->setMainUI();
    mTabViewController->setAccountName(mAccountUserName);
    mQuotaController->signedIn(userDetails, mIsStova);
    mComputerLink->signedIn(userDetails);
    // The daemon's backups pace themselves by the rate measured here; the
    // test is the storage tool's.
    if (mIsStova)
        mDataTransferRateController->getUploadTransferRate(userDetails);
    setAccountControls(userDetails);
    mTabViewController->applyViewLogLook(true);
    mTabViewController->setEnableViews(true);
    mTabViewController->displayBackupView();
    mMainWindow->showTabView();
    mTabViewController->loadViewLog(true);
    // The keyboard goes to the page, not to the first button of the side bar.
    mBackupViewController->focusMainControl();
    mMainWindow->setWindowTitle(QStringLiteral("%1 - %2").arg(TRLocalizedString(QStringLiteral("ApplicationFullName")),
                                                               mAccountUserName));

    // Deleting the former link also drops what was queued in it, so a message for the previous
    // account cannot go out after the new account's greeting. The new link starts with an empty
    // queue.
    delete mTCPWithDaemon;
    mTCPWithDaemon = new KVCommandLink(TRLocalizedString(QStringLiteral("TCPPortFile")), this);
    connect(mTCPWithDaemon, &KVCommandLink::didConnect, this, &KVMainController::didConnect);
    connect(mTCPWithDaemon, &KVCommandLink::linkLost, this, &KVMainController::linkLost);
    // Incoming reports go three ways. Progress keeps its named keys, the answer to an error report
    // goes to the report window, and the rest is turned into a positional list first, because
    // didReceiveIPCMessage and the older flow read their values by position.
    connect(mTCPWithDaemon, &KVCommandLink::messageReceived, this, [this](const QVariantMap &report) {
        if (report.value(kType).toString() == QLatin1String("operationProgress"))
            didReceiveIPCMessageOperationForProgress(report);
        else if (report.value(kType).toString() == QLatin1String("SendErrorReport"))
            mErrorReport->didReceiveAnswer(report.value(QStringLiteral("data")).toMap());
        else
            didReceiveIPCMessage(positionalList(report));
    });
    // The destination is recorded only on the account's own link, once it
    // is up: never into the link of the account signed out before.
    if (mLocalDestination)
        mLocalDestination->deleteLater();
    // The link captured for the test is this very one and not whatever mTCPWithDaemon names later.
    // After another sign-in the guarded pointer is null, so a destination object waiting for its
    // deletion can no longer record anything through the new account's link.
    mLocalDestination = new KVLocalDestination(
        mAccountUserName, mIsDedup, mIsStova, mLocalBackupViewController, [this](const QVariantMap &message) { sendData(message); },
        [link = QPointer<KVCommandLink>(mTCPWithDaemon)] { return link && link->isConnected(); }, this);
    // chooseDestinationAtSignIn runs before the link is up and so records nothing. This connection
    // makes up for it as soon as didConnect has sent the greeting.
    connect(this, &KVMainController::linkConnected, mLocalDestination, &KVLocalDestination::linkConnected);
    mLocalDestination->chooseDestinationAtSignIn();
    // The link queues it until it is greeted.
    mDeduplicationNotice->signedIn(mAccountUserName, userDetails);
    // The connection is begun after the signals are connected and the destination object listens,
    // so that neither the first didConnect nor the first report can be missed.
    connectToDaemon();
    mDaemonRestarted = false;
    isFirstLogin = false;
    // Messages that sendToDaemon took before there was a link are passed on in their order. The
    // exchange empties the list at once, so the same messages are not sent again at the next
    // sign-in.
    for (const QVariantMap &early : std::exchange(mBeforeLink, {}))
        sendData(early);

    const QString profile = KVAppUser::profileName();
    // 1 stands for a deduplicating storage account, 0 for a storage account without deduplication
    // and 2 for the older account type. sendDataToDaemonForCoreOperationWithDetails uses another
    // numbering for its serverType, in which the older type is 3.
    const int userType = mIsStova ? (mIsDedup ? 1 : 0) : 2;
    QVariantMap login = {{QStringLiteral("profileName"), profile},
                         {QStringLiteral("kavoraUserName"), mAccountUserName},
                         {QStringLiteral("userType"), userType}};
    // An automatic sign-in is announced with AutoLogin. One made by hand sends NormalLogin and
    // also reports the backup sets as changed, since the user may come from another account or
    // another computer.
    if (mLoginViewController->isAutoLogin()) {
        sendData(message(QStringLiteral("AutoLogin"), login));
        // A deduplicated account's daemon side is told once more when the
        // first announcement's work had its time.
        if (mIsStova && mIsDedup) {
            // The name is kept for the comparison when the timer fires. After a sign-out, or a
            // sign-in with another account meanwhile, the repeat is dropped; otherwise it would
            // announce an account nobody is using.
            const QString account = mAccountUserName;
            QTimer::singleShot(kSecondAutoLoginMs, this, [this, account] {
                if (mIsLoginCompleted && mAccountUserName == account)
                    sendAutologin();
            });
        }
    } else {
        // The reply says that the account can deduplicate, while the settings file tells whether
        // the user has it switched on. Without the file or the key it counts as on. The userType
        // becomes 1 in either case, so an account switched off is sent as type 1 with
        // dedup_enabled false.
        if (userDetails.value(QStringLiteral("dedup_enabled")).toBool()) {
            const QVariantMap settings = PropertyList::readFile(
                TRLocalizedPath(QStringLiteral("DeduplicationSettingFilePath"), {mAccountUserName})).toMap();
            login.insert(QStringLiteral("dedup_enabled"), settings.value(QStringLiteral("deduplicationEnabled"), true).toBool());
            login.insert(QStringLiteral("userType"), 1);
        }
        sendData(message(QStringLiteral("NormalLogin"), login));
        // Builds the notice for one of the two sets. A deduplicating account gets the Local notice
        // alone; the others get Online and then Local.
        auto changed = [&](const QString &kind) {
            return message(QStringLiteral("BackupSetChanged"), {{QStringLiteral("Profile"), profile},
                                                               {QStringLiteral("UserName"), mAccountUserName},
                                                               {QStringLiteral("ChangeType"), kind}});
        };
        if (!mIsDedup)
            sendData(changed(QStringLiteral("Online")));
        sendData(changed(QStringLiteral("Local")));
    }
    // A new account on this computer gets an evening backup every day.
    const bool proposesSchedule = firstTime && KVAppSettings::proposesDefaultSchedule()
        && accountDetails.value(QStringLiteral("AccountPlanType")).toString() != QLatin1String("MobileOnly");
    // Besides the first sign-in this takes a setting of the application and a plan other than
    // "MobileOnly". The result is used again below, where the schedules are loaded when no
    // proposal was made.
    if (proposesSchedule)
        mSchedulerController->createDefaultSchedule();
    if (!firstTime)
        sendData(message(QStringLiteral("CalculateSize"), {{QStringLiteral("profileName"), profile},
                                                           {QStringLiteral("kavoraUserName"), mAccountUserName},
                                                           {QStringLiteral("userType"), mIsDedup}}));
    // The marker goes after the account has been announced. From now on the question at closing
    // the window looks at the daemon's jobs of this account again.
    QFile::remove(KVAppUser::homePath(QStringLiteral("DisconnectFilePath"), {mAccountUserName}));
    if (firstTime)
        leaveTrayHelpMarker();
    DistributedNotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("setRemoteManage"));
    // The same kind of message as in updateDetailsServer, told apart by its channel type and by
    // OnLogin. It goes into the link's queue when the link is not up yet, like the messages before
    // it.
    sendData(message(QStringLiteral("RemoteManage"), {{QStringLiteral("Profile"), profile},
                                                      {QStringLiteral("UserName"), mAccountUserName},
                                                      {QStringLiteral("ChannelType"), QStringLiteral("EnableDisable")},
                                                      {QStringLiteral("block"), false},
                                                      {QStringLiteral("OnLogin"), true}}));
    mLoginViewController->updateUI();
    // Set items the user cannot read are shown now; the check repeats for
    // a while after the sign-in, while they stay unreadable.
    maxLimitForFDATimer = QDateTime::currentDateTime();
    mBackupViewController->setForcefullyClosedFDAWindow(false);
    shouldCheckFullDiskAccess();
    // A new account on this computer is shown where its backup set is
    // chosen and where its backups are scheduled; the page's guide goes by
    // itself after a while.
    if (firstTime) {
        // The guides wait one second, so the pages have been laid out when they point at
        // something. The tab controller is the timer's context, and the call is dropped if it is
        // gone by then.
        QTimer::singleShot(1000, mTabViewController, [this] {
            mBackupViewController->displayGuide(true);
            mTabViewController->displayScheduleGuide(false);
        });
        // The backup page is the context of this timer. If another sign-in has replaced the page
        // before the time is up, the call does not happen and the new page's guide is left alone.
        QTimer::singleShot(kFirstSignInGuideMs, mBackupViewController, [page = mBackupViewController] { page->displayGuide(false); });
    }
    reportMachineDetailsAfterSignIn(firstTime);
    // The side bar's summary shows the next scheduled event from the start
    // (the proposal of a first schedule has asked for the list already).
    if (!proposesSchedule)
        mSchedulerController->loadSchedules();
    // A thin client hands the account to the daemon and the web
    // application: the monitor tells the user so, and this program ends.
    if (mIsThinClient) {
        // The end is made in two steps of the same length: first the notice for the monitor goes
        // out, then resetThinClientWindow hides the window and quits after another pause. Quitting
        // at once would leave the messages queued above little time to reach the daemon.
        QTimer::singleShot(kThinClientEndStepMs, this, [this] {
            const QString site = KVAppSettings::webApplicationURL(QString()).toString();
            DistributedNotificationCenter::defaultCenter()->postNotificationName(
                QStringLiteral("LoginSuccessForThinClient"), QString(),
                {{QStringLiteral("message"), QStringLiteral("You have successfully logged into your account. To manage backup, "
                                                            "restore and other settings log in to ")
                                                 + site}});
            resetThinClientWindow();
        });
    }
    KVAppTrace::log(QStringLiteral("-------   HIDING mLoginContainerView post login --------"));
}

void KVMainController::resetThinClientWindow()
{
    // The window goes at once and the process a step later, so the user does not see a signed-in
    // window that reacts to nothing.
    mLoginViewController->hideFloatingWindow();
    QTimer::singleShot(kThinClientEndStepMs, this, [] {
        KVAppTrace::log(QStringLiteral("Thin client: signed in, the application ends"));
        QCoreApplication::quit();
    });
}

bool KVMainController::thinClientSetting()
{
    // Read as the file stands at this start, not as the first look-up of
    // the process found it.
    const QString value = TRLocalizedStringResource::effectiveTable().value(QStringLiteral("IsThinClient")).trimmed();
    // The value is trimmed and compared without regard to case: "yes", " True " and "1" give true.
    // An empty or missing entry and words such as "on" give false, which is the normal
    // application.
    return value.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0 || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
        || value == QLatin1String("1");
}

// The monitor points once at its status item after the first sign-in of an
// account here: at the notice that follows, or at its next start.
void KVMainController::leaveTrayHelpMarker()
{
    const QString marker = KVAppUser::homePath(QStringLiteral("InstallForTrayInfoPath"));
    QDir().mkpath(QFileInfo(marker).path());
    // An empty file is enough, since opening it for writing creates it. The monitor goes by its
    // presence.
    QFile file(marker);
    if (!file.open(QIODevice::WriteOnly))
        KVAppTrace::log(QStringLiteral("The status item's first-run marker could not be written: %1").arg(file.errorString()));
}

void KVMainController::setAccountControls(const QVariantMap &userDetails)
{
    // The stored password is scrambled and both token requests need it in plain form. It is held
    // in a local here and handed on to those two; resetPagesOnSignOut empties them again.
    const QString password = KVStringExtensions::decryptedString(userDetails.value(QStringLiteral("KavoraPassword")).toString());
    // A non-empty ParentAccount marks a sub-account. That outweighs the plan: such an account is
    // shown the controls of "SubAccount", whatever its PlanType says.
    const bool isSubAccount = !userDetails.value(QStringLiteral("ParentAccount")).toString().isEmpty();
    getAccessTokenConnection->setAccount(mAccountUserName, password, mIsStova);
    mTabViewController->workspaceTokenRequest()->setAccount(mAccountUserName, password, mIsStova);
    mTabViewController->setSubAccount(isSubAccount);
    // The login details of an account on a private cloud hold its storage
    // server's port.
    mTabViewController->setButtonFrameAccordingToUserType(
        isSubAccount ? QStringLiteral("SubAccount") : userDetails.value(QStringLiteral("PlanType")).toString(), mIsStova,
        userDetails.contains(QStringLiteral("stovasrvrport")));
    mTabViewController->enableScheduleEventButtons();
}

void KVMainController::showErrorReportWindow()
{
    // Without a completed sign-in the report is made with an empty account name. mAccountUserName
    // may still hold the name of the account signed out last, so it is not passed unchecked.
    mErrorReport->showErrorReportWindow(mIsLoginCompleted ? mAccountUserName : QString(), KVAppUser::profileName());
}

bool KVMainController::upgrade()
{
    return getAccessTokenConnection->getAccessTokenAndOpenURL(QStringLiteral("upgrade"), QStringLiteral("Sync Quota call Error"));
}

// ================= the device check of deduplicated accounts

bool KVMainController::checkForDevicesAndSHowAdoptWindowIsLoginTime(bool isLogin)
{
    // False tells the caller that this account has no device check, so it can go on by itself.
    // True means that the restore page has taken over and that its result comes later.
    if (!TRUtility::isDedupServer())
        return false;
    mRemoteViewController->checkForDevicesAndSHowAdoptWindowIsLoginTime(isLogin);
    return true;
}

void KVMainController::deviceIdRefused()
{
    // The refusal can arrive after the user has signed out. A device window for an account that is
    // no longer in use would then block the login view, so both states are tested.
    if (mIsLoginCompleted && !mLoginViewController->isDisconnected())
        checkForDevicesAndSHowAdoptWindowIsLoginTime(false);
}

QVariantMap KVMainController::accountUserDetails() const
{
    return mLoginViewController->loggedInUserDetails();
}

bool KVMainController::isAutoLogin() const
{
    return mLoginViewController->isAutoLogin();
}

void KVMainController::performLoginOnAdoptSuccessful()
{
    mLoginViewController->performLoginOnAdoptSuccessful();
}

void KVMainController::loginValidationFailedWithError(const QString &text)
{
    mMainWindow->showLoginView();
    // The name is put back into the form when it is known, so the user need not type it again to
    // correct the rest. The error text is set last, on the view already shown.
    if (!mAccountUserName.isEmpty())
        mLoginViewController->updateUserTextfield(mAccountUserName);
    mLoginViewController->loginValidationFailedWithError(text);
}

void KVMainController::disconnectAccount()
{
    mLoginViewController->DisconnectAccount();
}

void KVMainController::performLogOutOnAccountCancel()
{
    mLoginViewController->performLogOutOnAccountCancel();
}

void KVMainController::stopAllOpertaionOnMachineAdopt(const QString &text)
{
    // The stops and the removal of the schedules are sent while the account is still signed in,
    // because the sign-out may remove the files they depend on. The text is set after the
    // disconnect, which brings up the login view that is to show it.
    stopOngoingOperationsforUser(mAccountUserName);
    stopAllChannels(mAccountUserName);
    removeAllScheduledJobsForAdoptedComputer(mAccountUserName);
    mLoginViewController->DisconnectAccount();
    mLoginViewController->resetLoginWindowIfComputerIsAdopted(text);
}

void KVMainController::showEncryptionKeyView(const QString &error)
{
    // The pages are locked first, as the account's data cannot be used without the key. The error
    // is set after the view has changed to the key entry, the place where it is shown.
    mTabViewController->setEnableViews(false);
    mMainWindow->showLoginView();
    mLoginViewController->setEncryptionAcceptanceView();
    mLoginViewController->setKeyvalidateError(error);
}

void KVMainController::sendToDaemon(const QVariantMap &message)
{
    // Three ways lead to the daemon. This one keeps a message until the first link is made;
    // sendData drops it when there is no link object; sendToDaemonWhileLinked refuses it when the
    // link is not up at this moment.
    if (mTCPWithDaemon)
        sendData(message);
    else
        mBeforeLink.append(message);
}

bool KVMainController::sendToDaemonWhileLinked(const QVariantMap &message)
{
    // For messages that make no sense later. A link object that is down would queue them and
    // deliver them at its return, so the state of the connection is tested and the caller learns
    // from false that nothing went out.
    if (!connected()) {
        KVAppTrace::log(QStringLiteral("%1 for %2 not sent: the daemon is not connected")
                            .arg(message.value(QStringLiteral("type")).toString(), mAccountUserName));
        return false;
    }
    sendData(message);
    return true;
}

void KVMainController::startEnumerationForNewDevice()
{
    // A new device can be made while the sign-in is still under way. The enumeration is then left
    // out here, because the pages are rebuilt when the sign-in completes.
    if (mBackupViewController && mIsLoginCompleted)
        mBackupViewController->startEnumerationForFiles(QStringLiteral("NewBucketOrAdoption"));
}

// ================= the daemon link

void KVMainController::connectToDaemon()
{
    if (mTCPWithDaemon)
        mTCPWithDaemon->connectToDaemon();
}

void KVMainController::sendData(const QVariantMap &message)
{
    // A link that exists but is down takes the message into its queue. Without a link object,
    // which is the state before the first sign-in, the message is dropped without a trace.
    if (mTCPWithDaemon)
        mTCPWithDaemon->sendData(message);
}

void KVMainController::didConnect(quint16 port)
{
    KVAppTrace::log(QStringLiteral("Socket connected with port %1").arg(port));
    // Makes linkLost ready for the next outage. Without this the pages would be reset at the first
    // loss and keep their old state at later ones.
    mResetUICalledOnce = false;
    if (mLogViewController)
        mLogViewController->setRemovedCalledOnce(false);
    // The greeting has to be the first message on a new connection, as it tells the daemon whom
    // the connection belongs to. linkConnected follows it, so that listeners such as the
    // destination object send after the greeting.
    mTCPWithDaemon->sendGreeting(message(QStringLiteral("PingMessage"),
                                         {{QStringLiteral("profileName"), KVAppUser::profileName()},
                                          {QStringLiteral("kavoraUserName"), mAccountUserName}}));
    emit linkConnected();
}

void KVMainController::linkLost()
{
    mDaemonRestarted = true;
    // The link tries again in short steps, and each outage is to reset the pages once. A second
    // call before the next didConnect just notes that the daemon was away.
    if (mResetUICalledOnce)
        return;
    mResetUICalledOnce = true;
    // With the list emptied, the first report after the link's return counts as a job's first one.
    // The page that shows the job then gets its catch-up calls again instead of staying in the
    // reset state.
    mCurrentProcess.clear();
    if (mBackupRunning) {
        mBackupRunning = false;
        mTabViewController->setBackupMiniProgressHidden(true);
    }
    if (mBackupViewController)
        mBackupViewController->daemonLinkLost();
    if (mLocalBackupViewController)
        mLocalBackupViewController->daemonLinkLost();
    if (mNetworkDriveBackupSetViewController)
        mNetworkDriveBackupSetViewController->daemonLinkLost();
    mRemoteViewController->daemonLinkLost();
    if (mArchiveCleanup)
        mArchiveCleanup->daemonLinkLost();
    if (mLogViewController)
        mLogViewController->removeInprogressLog();
    // The link may know why the daemon cannot be reached, for example when no port could be read.
    // An empty reason gives the shorter trace.
    const QString reason = mTCPWithDaemon ? mTCPWithDaemon->unreachableReason() : QString();
    KVAppTrace::log(reason.isEmpty() ? QStringLiteral("Daemon link lost; the pages were reset")
                                     : QStringLiteral("Daemon link lost (%1); the pages were reset").arg(reason));
    emit pagesReset();
}

QVariantList KVMainController::positionalList(const QVariantMap &report)
{
    QVariantList list;
    // Keys that are absent are left out, not filled with a gap. With type, data, State and
    // UserName present the name is at position 3; without State it would be at 2. Readers of
    // position 3 and above therefore depend on the earlier keys being there.
    for (const char *key : {"type", "data", "State", "UserName", "operation", "destination", "profile"}) {
        if (report.contains(QLatin1String(key)))
            list.append(report.value(QLatin1String(key)));
    }
    return list;
}

bool KVMainController::isOwnReport(const QVariantList &report) const
{
    // Reading past the end of the list gives an invalid value and so an empty text, which does not
    // equal the name of a signed-in account. A short report is thereby taken as not the account's
    // own.
    return mIsLoginCompleted && report.value(3).toString() == mAccountUserName && !mLoginViewController->isDisconnected();
}

void KVMainController::didReceiveIPCMessage(const QVariantList &report)
{
    // Position 0 is the type and position 1 the data. The account is taken from the data map here,
    // while the older reports handled by isOwnReport name it at position 3. A type that is handled
    // ends in reportHandled; the branches themselves decide whether the account or the page fits.
    const QString type = report.value(0).toString();
    const QVariant data = report.value(1);
    const QVariantMap details = data.toMap();
    const QString user = details.value(QStringLiteral("UserName")).toString();
    // Reports of the account's online set: another account's leave the page alone.
    const bool setOfThisAccount = mBackupViewController && user == mAccountUserName;
    if (type == QLatin1String("ArchiveCleanupDBRecreationComplete")) {
        ArchiveCleanupDBRecreationComplete(details.value(QStringLiteral("isSuccessFull")).toBool());
    } else if (type == QLatin1String("RemoteManage")) {
        KVAppTrace::log(QStringLiteral("RemoteManage received: %1").arg(details.value(QStringLiteral("ChannelType")).toString()));
        updateClientUI(details);
    } else if (type == QLatin1String("BandwidthSettings")) {
        // The set window's bandwidth window asked when it is up; else the settings page.
        const bool taken = mBackupViewController && mBackupViewController->setWindowShortcuts()->didReceiveBandwidthSettings(details);
        if (!taken && mSettingsViewController)
            mSettingsViewController->didReceiveBandwidthSettings(details);
    } else if (type == QLatin1String("ComputerName") && KVLocalDestination::isLocalBackupPathAnswer(details)) {
        // The answer about the drive is picked out before the general ComputerName branch. Tested
        // after it, the answer would go to the settings page and the backup page as if the
        // computer's name had changed.
        if (mLocalDestination)
            mLocalDestination->didRecordLocalBackupPath(details);
    } else if (type == QLatin1String("ContinuousBackupSettings") || type == QLatin1String("ComputerName")
               || type == QLatin1String("DeduplicationSettings")) {
        if (mSettingsViewController)
            mSettingsViewController->didReceiveDaemonSetting(type, details);
        // The backup page names the same folder.
        if (type == QLatin1String("ComputerName") && mBackupViewController)
            mBackupViewController->backupLocationLine()->didReceiveComputerName(details);
    } else if (type == QLatin1String("LocalRestoreListing")) {
        mRemoteViewController->didReceiveLocalListing(details);
    } else if (type == QLatin1String("LocalRestoreProperties")) {
        mRemoteViewController->didReceiveLocalProperties(details);
        mLocalBackupViewController->didReceiveLocalProperties(details);
    } else if (type == QLatin1String("DeleteFilesFromDB")) {
        mRemoteViewController->didReceiveLocalDelete(details);
    } else if (type == QLatin1String("LocalBackupDetails")) {
        mLocalBackupViewController->didReceiveLocalBackupDetails(details);
    } else if (type == QLatin1String("LocalRestoreSearch")) {
        mSearchViewController->didReceiveLocalSearchAnswer(details);
        mRemoteViewController->didReceiveLocalSearchAnswer(details);
    } else if (type == QLatin1String("LocalRestoreVersions")) {
        // Each page's waiting request knows its own answer.
        mRemoteViewController->didReceiveLocalVersionsAnswer(details);
        mSearchViewController->didReceiveLocalVersionsAnswer(details);
    } else if (type == QLatin1String("OlderAccountSearch")) {
        mSearchViewController->didReceiveOlderAccountPage(details);
    } else if (type == QLatin1String("LocalDatabaseReindex")) {
        mRemoteViewController->didReceiveReindexAnswer(details);
    } else if (type == QLatin1String("OperationLogUpload")) {
        if (details.value(QStringLiteral("Status")).toString() != QLatin1String("Success"))
            KVAppTrace::log(QStringLiteral("The %1 record was not sent to the account's logs: %2")
                                .arg(details.value(QStringLiteral("opType")).toString(), details.value(QStringLiteral("Reason")).toString()));
    } else if (type == QLatin1String("ScheduleDetails")) {
        if (mSchedulerController)
            mSchedulerController->didReceiveScheduleDetails(details);
    } else if (type == QLatin1String("UpdateFileCount")) {
        if (setOfThisAccount)
            updateFileCountUI(details);
    } else if (type == QLatin1String("enumDisplayFile")) {
        // This report carries a list whose second item is the map of counts. The details read at
        // the top are empty for a list, so the account has to be compared again from the inner
        // map.
        const QVariantMap counts = data.toList().value(1).toMap();
        if (mBackupViewController && counts.value(QStringLiteral("UserName")).toString() == mAccountUserName)
            updateFileCountUI(counts);
    } else if (type == QLatin1String("BackupsetSize")) {
        if (setOfThisAccount)
            mBackupViewController->backupsetViewController()->takeDaemonSizes(details);
    } else if (type == QLatin1String("scanningStatus")) {
        if (setOfThisAccount)
            scanningStatus(details);
    } else if (type == QLatin1String("refreshView")) {
        if (setOfThisAccount)
            refreshBackupSet();
    } else if (type == QLatin1String("IncorrectEncryptionKey")) {
        // The flag is set at once, before the user has answered the alert, and again in the
        // alert's confirm step. Sign-in code that runs while the alert is open therefore already
        // sees the failure.
        mLoginViewController->setEncryptionFailedFromCLU(true);
        ShowAlertForEncryptionVerification();
    } else if (type == QLatin1String("logoutOnAdopt")) {
        logoutOnAdopt(details);
    } else if (type == QLatin1String("logoutOnMachineDelete")) {
        KVAppTrace::log(QStringLiteral("Received logoutOnMachineDelete message"));
        // False means that the daemon itself reported the deletion, so neither StopSync nor
        // MachineDelete is sent back to it. Reports for another account, or after a sign-out, are
        // passed over.
        if (mIsLoginCompleted && user == mAccountUserName && !mLoginViewController->isDisconnected())
            performLogoutOnComputerDeleteWithIPCMessage(false);
    } else if (type == QLatin1String("StopSyncOnLogout")) {
        // Sync is shown as off already: the sync page comes with its own issue.
        KVAppTrace::log(QStringLiteral("Received StopSyncOnLogout message"));
    } else if (type == QLatin1String("FullDiskAccessCheck")) {
        KVAppTrace::log(QStringLiteral("Received FullDiskAccessCheck message in Drive"));
        if (mIsLoginCompleted)
            checkDaemonFullDiskAccess(details);
    } else if (type == QLatin1String("InvalidDeviceId")) {
        KVAppTrace::log(QStringLiteral("InvalidDeviceId Message Received\n"));
        deviceIdRefused();
    } else if (type == QLatin1String("BackupWillRestart")) {
        showAlertForBackupUnderway();
    } else if (type == QLatin1String("OperationUnderway")) {
        if (user == mAccountUserName)
            showAlertForOperationUnderway(details.value(QStringLiteral("operationKind")).toString());
    } else if (type == QLatin1String("archiveCleanup")) {
        archiveCleanup(report);
    } else if (type == QLatin1String("ArchiveCleanupListing")) {
        if (mArchiveCleanup)
            mArchiveCleanup->didReceiveOlderAccountListing(details);
    } else if (type == QLatin1String("updateTimerDetails")) {
        // The minutes before the daemon's backup timer starts the account's
        // next backup on this profile.
        if (setOfThisAccount && mIsLoginCompleted
            && details.value(QStringLiteral("profile")).toString() == KVAppUser::profileName())
            mBackupViewController->updateTimerDetails(details);
    } else if (type == QLatin1String("Progress")) {
        if (isOwnReport(report))
            olderFlowProgress(report);
    } else if (type == QLatin1String("SchedulerStatus")) {
        // Both parts of the answer have to agree: a Status of "Success" with a SchedulerStatus of
        // "0" means that the request worked but the schedules are off, and the page is told that
        // they are not switched on.
        const bool switchedOn = details.value(QStringLiteral("Status")).toString() == QLatin1String("Success")
                                && details.value(QStringLiteral("SchedulerStatus")).toString() == QLatin1String("1");
        KVAppTrace::log(QStringLiteral("SchedulerStatus answered: %1 %2")
                            .arg(details.value(QStringLiteral("Status")).toString(), details.value(QStringLiteral("Reason")).toString()));
        mTabViewController->enableAllScheduledJobsAnswered(switchedOn, details.value(QStringLiteral("Reason")).toString());
        // The list is asked for again whatever the answer was, because the state of the schedules
        // shown may have changed with the switch.
        if (mSchedulerController)
            mSchedulerController->loadSchedules();
    } else if (type == QLatin1String("InProgressLog")) {
        // The daemon sends this profile's operations only; one of another
        // account signed in before on this profile is not shown either.
        const QString account = details.value(QStringLiteral("username")).toString();
        KVAppTrace::log(QStringLiteral("InProgressLog received: %1 %2 %3")
                            .arg(details.value(QStringLiteral("opType")).toString(), details.value(QStringLiteral("Status")).toString(),
                                 details.value(QStringLiteral("StartTime")).toString()));
        // A report without a username is accepted; one with a name has to match the account signed
        // in. The trace above is written before this test, so reports that are not shown can still
        // be found there.
        if (mLogViewController && (account.isEmpty() || account == mAccountUserName))
            mLogViewController->receivelogNotification(details);
    } else if (type == QLatin1String("versionRestore")) {
        if (isOwnReport(report))
            olderFlowVersionRestore(report);
    } else {
        // An unknown type leaves the method before reportHandled is emitted, so listeners of that
        // signal hear of the types named above and of no others.
        return;
    }
    emit reportHandled(type);
}

void KVMainController::updateFileCountUI(const QVariantMap &counts)
{
    // A report for the local set changes nothing here. For the online set the two keys are tested
    // separately, so one report may bring new counts and close the set window as well.
    const bool online = counts.value(QStringLiteral("backuptype")).toString() == QLatin1String("Online");
    if (online && counts.contains(QStringLiteral("fileSize")))
        mBackupViewController->backupsetViewController()->updateFileCount(counts);
    // The daemon took entries of the online set out of its records; a
    // delete on the local set is no concern of the online set's window.
    if (online && counts.contains(QStringLiteral("deleteAction")))
        mBackupViewController->closeBackupsetWindow();
}

ExcludeViewController *KVMainController::excludeViewController() const
{
    return mSettingsViewController ? mSettingsViewController->excludeViewController() : nullptr;
}

void KVMainController::reloadPreferences()
{
    // Reached through the ReloadPreferences notice, which mBackupSetLocks observes. The older
    // account type is left out. Another program of the session can post the notice at any time,
    // also without an account.
    if (mIsStova)
        mBackupSetLocks->checkFoBackupsetLock();
}

void KVMainController::scanningStatus(const QVariantMap &details)
{
    if (details.value(QStringLiteral("backuptype")).toString() != QLatin1String("Online"))
        return;
    // Whatever the state, the exclusion lists show their rows again.
    if (ExcludeViewController *exclude = excludeViewController())
        exclude->loadTableViews();
    const QString state = details.value(QStringLiteral("state")).toString();
    // Just "start" and "stop" change the flag; another state refreshes the exclusion lists and
    // leaves the enumeration as it was.
    if (state == QLatin1String("start"))
        mBackupViewController->setIsBackupsetEnumerationInProgress(true);
    else if (state == QLatin1String("stop"))
        mBackupViewController->setIsBackupsetEnumerationInProgress(false);
}

void KVMainController::refreshBackupSet()
{
    // The set is read from its file first and the enumeration is marked as running afterwards. The
    // mark stays until a scanningStatus report with the state "stop" arrives.
    mBackupViewController->backupsetViewController()->readBackupSetFromFile();
    mBackupViewController->setIsBackupsetEnumerationInProgress(true);
}

void KVMainController::logoutOnAdopt(const QVariantMap &details)
{
    KVAppTrace::log(QStringLiteral("Received logoutOnAdopt message"));
    if (!mIsLoginCompleted || details.value(QStringLiteral("UserName")).toString() != mAccountUserName
        || mLoginViewController->isDisconnected())
        return;
    // The disconnect brings up the login view and the text is put on it afterwards. In the other
    // order the reason for the sign-out could be lost when the view is reset.
    mLoginViewController->DisconnectAccount();
    mLoginViewController->resetLoginWindowIfComputerIsAdopted(
        QStringLiteral("You have been logged out as this computer has been replaced by another computer."));
}

void KVMainController::archiveCleanup(const QVariantList &report)
{
    KVAppTrace::log(QStringLiteral("Received archiveCleanup status %1")
                        .arg(QString::fromUtf8(QJsonDocument::fromVariant(report).toJson(QJsonDocument::Compact))));
    const QVariantMap details = report.value(1).toMap();
    // The state is passed on for the signed-in account alone. The trace above it covers reports of
    // other accounts too.
    if (mArchiveCleanup && details.value(QStringLiteral("UserName")).toString() == mAccountUserName)
        mArchiveCleanup->didReceiveArchiveCleanupState(details.value(QStringLiteral("state")).toString(),
                                                       details.value(QStringLiteral("Reason")).toString());
}

ArchiveCleanupWindowController *KVMainController::archiveCleanupController() const
{
    return mArchiveCleanup;
}

void KVMainController::makeArchiveCleanup()
{
    // Runs once per set of pages, from refreshPages. The former controller goes by deleteLater,
    // and its connections to the old page end with it.
    if (mArchiveCleanup)
        mArchiveCleanup->deleteLater();
    // The cleanup gets its dealings with the shell as a set of functions and does not know this
    // class. They are evaluated at the call, so the account name or the link state is the one of
    // that moment, not the one at which the controller was made.
    ArchiveCleanupWindowController::Host host;
    host.accountUserName = [this] { return mAccountUserName; };
    host.userDetails = [this] { return accountUserDetails(); };
    host.backupSet = [page = mBackupViewController] {
        // A folder stored as "/home/anna/Docs" is passed as "/home/anna/Docs/", one that already
        // ends in a slash stays as it is, and a file keeps its path. A page that is gone yields an
        // empty set.
        QStringList paths;
        if (!page)
            return paths;
        // Right after a sign-in the set list may still be read on its
        // worker: the cleanup waits for it rather than find the set empty.
        page->waitForBackupSet();
        // A folder is named with its closing "/".
        for (const BackupsetViewController::Row &row : page->backupsetViewController()->backupSet())
            paths << (row.isDirectory && !row.path.endsWith(QLatin1Char('/')) ? row.path + QLatin1Char('/') : row.path);
        return paths;
    };
    host.backupUnderway = [page = mBackupViewController] { return page && (page->mBackupRunning() || page->isScheduledBackupRunning()); };
    host.isStorageAccount = [this] { return mIsStova; };
    host.deviceId = [this] { return TRUtility::isDedupServer() ? mRemoteViewController->currentDeviceId() : QString(); };
    host.sendData = [this](const QVariantMap &message) { sendData(message); };
    host.daemonConnected = [this] { return connected(); };
    host.updateDetailsServer = [this](const QString &channel) { updateDetailsServer(channel); };
    host.alert = [this](const QString &text) { showAlert(text); };
    mArchiveCleanup = new ArchiveCleanupWindowController(std::move(host), mMainWindow, this);
    // The page jobs object outlives the pages, so it has to be given the new controller each time;
    // it would otherwise keep asking the one that is about to be deleted.
    mPageJobs->setArchiveCleanup(mArchiveCleanup);
    connect(mBackupViewController->view()->archiveCleanupButton, &QPushButton::clicked, mArchiveCleanup,
            &ArchiveCleanupWindowController::onSync);
    // The set list's own menu cleans up the chosen entries only.
    QTableWidget *set = mBackupViewController->backupsetViewController()->mBackupsetTableView();
    // The action belongs to the set table and goes with it when the backup page is replaced, so
    // the menu does not gather one more entry at each sign-in.
    auto *selective = new QAction(TRLocalizedString(QStringLiteral("Archive Cleanup of Selected Items")), set);
    selective->setObjectName(QStringLiteral("selectiveArchiveCleanupAction"));
    set->addAction(selective);
    set->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(selective, &QAction::triggered, mArchiveCleanup,
            [cleanup = mArchiveCleanup, page = mBackupViewController, set] {
                if (!cleanup || !page)
                    return;
                // The table's rows and the set list are matched by their position, and the list is
                // read at the click. A selected row beyond the end of the list is passed over,
                // which can happen while one of the two is being refreshed.
                const QList<BackupsetViewController::Row> rows = page->backupsetViewController()->backupSet();
                QStringList chosen;
                for (const QModelIndex &index : set->selectionModel()->selectedRows())
                    if (index.row() < rows.size())
                        chosen << rows.at(index.row()).path;
                if (!chosen.isEmpty())
                    cleanup->SelArchieveCleanup(chosen);
            });
}

// The older engine names the version restore's step at position 4, its
// destination at 5 and the desktop user that asked at 6; the path and the
// version number are not carried.
void KVMainController::olderFlowVersionRestore(const QVariantList &report)
{
    // A report that is too short gives empty texts here. The page receives empty strings for the
    // path and the version, which this kind of report does not name, and a step that is not listed
    // is ignored.
    const QString operation = report.value(4).toString();
    const QString destination = report.value(5).toString();
    if (operation == QLatin1String("versionWillStart"))
        mRemoteViewController->willStartVersionRestore(QString(), QString(), destination);
    else if (operation == QLatin1String("versionDidFinish"))
        mRemoteViewController->didFinishVersionRestore(QString(), QString(), destination, report.value(6).toString(), {});
    else if (operation == QLatin1String("versionDidDownloadLatest"))
        mRemoteViewController->didDownloadLatestVersionForFile(QString(), QString());
    else if (operation == QLatin1String("VersiondidCancel"))
        mRemoteViewController->versionRestoreDidCancel(QString());
}

void KVMainController::olderFlowProgress(const QVariantList &report)
{
    static const QStringList olderJobs = {QStringLiteral("IntBackup"),      QStringLiteral("IntRestore"),
                                          QStringLiteral("IntLocalBackup"), QStringLiteral("IntLocalRestore"),
                                          QStringLiteral("SchOnlineBackup"), QStringLiteral("SchLocalBackup"),
                                          QStringLiteral("SchRestore")};
    // The operation's name does the work here that the detailed type does in the newer reports.
    // Restores are handled completely in the first part and return; the remaining code deals with
    // backups.
    const QString operation = report.value(4).toString();
    // Every report of a restore job goes to the restore page, which shows the
    // run; its end takes the job off the list.
    static const QStringList restoreJobs = {QStringLiteral("IntRestore"), QStringLiteral("SchRestore"),
                                            QStringLiteral("IntLocalRestore")};
    if (restoreJobs.contains(operation)) {
        const QString state = report.value(2).toString();
        // The job enters the list before the page gets the report and leaves it after the page has
        // had the last one. While the page handles a report, the list therefore still names the
        // job.
        if (!mCurrentProcess.contains(operation))
            mCurrentProcess.append(operation);
        mRemoteViewController->didreceiveProgressMessage(report.value(1).toMap(), state, operation);
        static const QStringList ends = {QStringLiteral("Success"), QStringLiteral("FailWithError"), QStringLiteral("Cancel"),
                                         QStringLiteral("FailWithOverQuota")};
        if (ends.contains(state)) {
            // A drive's restore is the account's restore job too.
            if (operation == QLatin1String("IntLocalRestore"))
                removeJob(QStringLiteral("IntRestore"));
            removeJob(operation);
        }
        return;
    }
    // The three restores of this list have returned above, so what passes here is one of the four
    // backups: interactive or scheduled, online or local. Other names are ignored without a trace.
    if (!olderJobs.contains(operation))
        return;
    const bool localBackup = operation == QLatin1String("IntLocalBackup") || operation == QLatin1String("SchLocalBackup");
    // Noted before the name is added to the list, because the two parts below ask for it
    // afterwards. It stays false for later reports until the job has been taken off the list.
    const bool firstReport = !mCurrentProcess.contains(operation);
    if (firstReport)
        mCurrentProcess.append(operation);
    // Every report of a classic local session goes to the local page, which
    // learns at the first one that it may not have started the run.
    if (localBackup && mLocalBackupViewController) {
        // These three calls prepare the page for a run that it may not have started.
        // "IntLocalBackup" counts as interactive and "SchLocalBackup" does not. They come before
        // the first progress report is passed on, so that the page shows it with the right job
        // type.
        if (firstReport) {
            mLocalBackupViewController->setProgressValueWithJobType(operation);
            mLocalBackupViewController->setInteractiveOperation(operation == QLatin1String("IntLocalBackup"));
            mLocalBackupViewController->setMOtherClient(true);
        }
        mLocalBackupViewController->didreceiveProgressMessage(report.value(1).toMap(), report.value(2).toString());
    }
    const bool onlineBackup = operation == QLatin1String("IntBackup") || operation == QLatin1String("SchOnlineBackup");
    if (firstReport) {
        // A job started elsewhere (the scheduler, the monitor): the page that
        // shows it learns that another client runs it.
        if (operation == QLatin1String("SchOnlineBackup"))
            launchMonitor();
        // Just an online backup tells the backup page that another client runs the job; a local
        // one has told the local page above.
        if (onlineBackup && mBackupViewController)
            mBackupViewController->setMOtherClient(true);
    }
    // Every report of an online job goes to the backup page, whose end
    // takes the job off the list.
    if (onlineBackup && mBackupViewController)
        mBackupViewController->didreceiveProgressMessage(report.value(1), report.value(2).toString(), operation);
}

void KVMainController::ArchiveCleanupDBRecreationComplete(bool success)
{
    showAlert(TRLocalizedString(success ? QStringLiteral("Archive cleanup DB Recreation complete.")
                                        : QStringLiteral("Error occurred during Archive cleanup DB Recreation")));
}

void KVMainController::accountCancelled()
{
    KVAppTrace::log(QStringLiteral("The backup of %1 ended as the account has been cancelled").arg(mAccountUserName));
    // The status is recorded in the stored details of the account and not asked of the service
    // again. False means that there are no details to record it in, which is traced and has no
    // other effect.
    if (!LoginValidator::updateUserInfoWthAccountStatus(mAccountUserName, QStringLiteral("C")))
        KVAppTrace::log(QStringLiteral("No stored account details to record the cancellation in"));
}

void KVMainController::ShowAlertForEncryptionVerification()
{
    KVAppTrace::log(QStringLiteral("Incorrect Encryption Message Received\n"));
    // The views change in the confirm step, so the user reads the reason before the pages are
    // locked and the key entry appears. mIsEncyptionVerificationFailed stays set until authList
    // receives valid details again.
    showAlert(TRLocalizedString(QStringLiteral("Unable to continue the operation as the private encryption key verification has failed.")),
              [this] {
                  mLoginViewController->setEncryptionFailedFromCLU(true);
                  mTabViewController->setEnableViews(false);
                  mMainWindow->showLoginView();
                  mLoginViewController->setEncryptionAcceptanceView();
                  mIsEncyptionVerificationFailed = true;
              });
}

void KVMainController::showAlertForBackupUnderway()
{
    KVAppTrace::log(QStringLiteral("Interactive backup will restart due to Change backupSet/Verify Now/Exclude\n"));
    // The start this page asked for will not come: the page goes back to
    // its set (a running backup's page is left as it is).
    showAlert(TRLocalizedString(QStringLiteral("Backup is about to restart.Try later.")), [this] {
        if (mBackupViewController)
            mBackupViewController->backupRefusedByTheDaemon();
        mTabViewController->setBackupMiniProgressHidden(true);
    });
}

// The daemon refused this profile's start: the account's operation of that
// kind runs already (asked for by another profile, the monitor or the
// scheduler).
void KVMainController::showAlertForOperationUnderway(const QString &kind)
{
    // Any kind other than "Restore", an empty one included, is treated as a backup.
    const bool restore = kind == QLatin1String("Restore");
    KVAppTrace::log(QStringLiteral("%1 start refused as one runs already\n").arg(restore ? QStringLiteral("Restore") : QStringLiteral("Backup")));
    if (restore) {
        // The text is made once and given to both the restore page and the alert, so the two show
        // the same reason. For a restore the page is told before the alert; a backup page waits
        // for the user's OK.
        const QString text = TRLocalizedString(QStringLiteral("Unable to proceed as another instance of the restore operation is underway."));
        // The page that asked would otherwise wait for a run that never comes.
        if (mRemoteViewController)
            mRemoteViewController->restoreRefusedByTheDaemon(text);
        showAlert(text);
        return;
    }
    // The page that asked goes back to its set once the user has read why.
    showAlert(TRLocalizedString(QStringLiteral("Unable to proceed as the backup operation is underway.")), [this] {
        if (mBackupViewController)
            mBackupViewController->backupRefusedByTheDaemon();
        mTabViewController->setBackupMiniProgressHidden(true);
    });
}

void KVMainController::performLogoutOnComputerDeleteWithIPCMessage(bool tellDaemon)
{
    // The name is kept because the last message is sent after the sign-out, and it has to be about
    // the account that was signed in when the method began.
    const QString account = mAccountUserName;
    // The flag is set for the time of the disconnect alone, so that the sign-out steps can tell a
    // deleted computer from a sign-out by the user. It is cleared again at once, since the next
    // sign-out may be an ordinary one.
    mLoginViewController->setIsMachineDeletedFromWeb(true);
    if (tellDaemon)
        sendData(message(QStringLiteral("StopSync"), {{QStringLiteral("kavoraUserName"), account},
                                                      {QStringLiteral("profileName"), KVAppUser::profileName()}}));
    mLoginViewController->DisconnectAccount();
    mLoginViewController->resetLoginWindowIfComputerIsAdopted(
        TRLocalizedString(QStringLiteral("You have been logged out as this computer has been deleted")));
    mLoginViewController->setIsMachineDeletedFromWeb(false);
    // StopSync goes out before the sign-out and MachineDelete after it, so the daemon is told of
    // the deletion when the application has let go of the account.
    if (tellDaemon)
        sendData(message(QStringLiteral("MachineDelete"), {{QStringLiteral("kavoraUserName"), account}}));
}

QString KVMainController::pageNameForDetailedType(int detailedType) const
{
    // The detailed type is the index into kJobNames: 0 gives "OnlineBackupOp", 8 "LocalBackupOp"
    // and 11 "LocalRestoreSearchOp". -1 or 12 gives an empty name, which the caller does not put
    // into its list of jobs. The order of the names must therefore stay as it is.
    return detailedType >= 0 && detailedType < kJobNames.size() ? kJobNames.at(detailedType) : QString();
}

void KVMainController::didReceiveIPCMessageOperationForProgress(const QVariantMap &report)
{
    const QString user = report.value(QStringLiteral("userName")).toString();
    const int detailedType = report.value(QStringLiteral("operationDetailedType")).toInt();
    const int operationType = report.value(QStringLiteral("operationType")).toInt();
    // Signed out, the account's reports have no page to go to.
    const bool disconnected = mLoginViewController->isDisconnected() || !mIsLoginCompleted;
    // Another account's report can arrive as well, since the daemon serves several accounts and
    // desktop users. The whole report goes into the trace, so a missing display can be explained
    // later.
    if (user != mAccountUserName || disconnected) {
        KVAppTrace::log(QStringLiteral("ProgressIssue Didn't consider operation tcp message  for data %1 for current user %2 is disconnected %3")
                            .arg(QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(report)).toJson(QJsonDocument::Compact)),
                                 mAccountUserName)
                            .arg(int(disconnected)));
        return;
    }
    const QString job = pageNameForDetailedType(detailedType);
    // This part runs for the first report of a job and not again until the job has left the list,
    // through removeJob, a lost link or a sign-out. An unknown type has an empty name and does not
    // come in here.
    if (!job.isEmpty() && !mCurrentProcess.contains(job)) {
        mCurrentProcess.append(job);
        KVAppTrace::log(QStringLiteral("Adding Job at Client at first message received for operation %1, Current core operation at client end %2")
                            .arg(job, mCurrentProcess.join(QStringLiteral(", "))));
        // Operation type 0 goes with the backups of the backup page. linkLost reads the flag to
        // decide whether the small progress display has to be hidden.
        if (operationType == 0)
            mBackupRunning = true;
        // A job the page may not have started itself: it catches up.
        if ((detailedType == 0 || detailedType == 1) && mBackupViewController)
            mBackupViewController->setMOtherClient(true);
        if (detailedType == 8 && mLocalBackupViewController) {
            mLocalBackupViewController->setProgressValueWithJobType(QStringLiteral("Local"));
            // The run counts as interactive unless its start type is 1, the scheduler's. For
            // example, a report with operationStartType 0 gives true.
            mLocalBackupViewController->setInteractiveOperation(report.value(QStringLiteral("operationStartType")).toInt() != 1);
            mLocalBackupViewController->setMOtherClient(true);
        }
        // Types 2 and 3 are the ones handed to the restore page below. The page is told when the
        // scheduler started the run; for other start types its setting is not touched.
        if ((operationType == 2 || operationType == 3) && report.value(QStringLiteral("operationStartType")).toInt() == 1)
            mRemoteViewController->setIsInteractive(false);
        // What kind of restore it is; the page marks it running from the
        // report itself. A trash tree's restore started elsewhere is the
        // trash tree's at sign-out and close too.
        if (operationType == 2)
            mRemoteViewController->setIsOnlineRestoreRunning(true);
        // Detailed type 3 is the restore from the trash. It belongs to the trash tree just for
        // accounts that use the tree; for the others the trash is a search page with transfers of
        // its own, and the flag is set to false.
        if (operationType == 2 || operationType == 3)
            mRemoteViewController->setIsTrashTreeViewRestoreRunning(detailedType == 3 && (TRUtility::isDedupServer() || mIsNewDBStovaUser));
    }
    // A file's version (versionRestoreType 1) and a folder's older version
    // (no versionRestoreType) are restores of the restore page alike.
    if (detailedType == 0 || detailedType == 1) {
        // A network-drive backup (detailed type 1) is reported to three places: its own page, the
        // backup page, which shows it like an online backup, and the container, which arranges the
        // tab for it.
        if (detailedType == 1 && mNetworkDriveBackupSetViewController)
            mNetworkDriveBackupSetViewController->didReceiveOperationProgress(report);
        backupPageDidReceiveOperationProgress(report);
        if (detailedType == 1)
            networkDriveBackupDidReceiveProgress(report);
    } else if ((operationType == 2
                && (detailedType == 2 || detailedType == 3 || detailedType == 4 || detailedType == 5
                    || detailedType == 6 || detailedType == 7))
               || operationType == 3) {
        // Every restore shows on the restore page, one started elsewhere (a
        // schedule, another client, another desktop user of the account)
        // too. Its job ends with it: the next run's first report brings the
        // page up to date again.
        mRemoteViewController->didReceiveOperationProgress(report);
        // A progressType of 6 is the report that ends a run. The page gets it first, and then the
        // job leaves the list.
        if (report.value(QStringLiteral("progressType")).toInt() == 6)
            removeJob(job);
    } else if (detailedType == 8 && mLocalBackupViewController) {
        mLocalBackupViewController->didReceiveOperationProgress(report);
        if (report.value(QStringLiteral("progressType")).toInt() == 6)
            removeJob(job);
    } else if (operationType == 2) {
        // A restore of a kind no page shows: its reports are accepted and
        // passed on.
    } else {
        // An operation that fits no branch is traced and returns, so progressRouted is not emitted
        // for it.
        KVAppTrace::log(QStringLiteral("ProgressIssue Couldn't recognize operation Type %1 operationDetailedType %2")
                            .arg(operationType)
                            .arg(detailedType));
        return;
    }
    emit progressRouted(report);
}

void KVMainController::backupPageDidReceiveOperationProgress(const QVariantMap &report)
{
    // The flag follows each report, not just the first: any progress type but 6 means that the
    // backup runs. A report that was missed is thereby made good by the next one.
    mBackupRunning = report.value(QStringLiteral("progressType")).toInt() != 6;
    // A finished backup has changed what the account holds.
    if (!mBackupRunning)
        mQuotaController->calQuota();
    if (mBackupViewController)
        mBackupViewController->didReceiveOperationProgress(report);
}

void KVMainController::networkDriveBackupDidReceiveProgress(const QVariantMap &report)
{
    const bool running = report.value(QStringLiteral("progressType")).toInt() != 6;
    // The container learns of the end before its layout is chosen again, because setMainUI goes by
    // the state and the set it finds then.
    mBackupContainer->setNetworkDriveBackupRunning(running);
    if (!running) {
        // The set the run ended with chooses the tab's layout again.
        mBackupContainer->setMainUI();
        return;
    }
    const bool backupTabShown = mTabViewController->view()->mTabView->currentWidget() == mBackupContainer->view();
    // While the run goes on, the small progress display depends on the page shown: the container
    // decides with the knowledge whether the backup tab is in view.
    mTabViewController->setBackupMiniProgressHidden(mBackupContainer->networkDriveMiniProgressHidden(backupTabShown));
}

void KVMainController::removeJob(const QString &jobName)
{
    // Removing a name that is not in the list does nothing. olderFlowProgress counts on that when
    // a drive's restore ends and it removes "IntRestore" as well.
    mCurrentProcess.removeAll(jobName);
    KVAppTrace::log(QStringLiteral("Removing Job From Client After completion %1, Current core operation at cleint end %2")
                        .arg(jobName, mCurrentProcess.join(QStringLiteral(", "))));
}

bool KVMainController::sendDataToDaemonForCoreOperationWithDetails(const QVariantMap &details)
{
    // The caller's request is copied and completed. The values set here replace any of the same
    // name in the request, so a page cannot send a run for another account or profile by mistake;
    // start type 0 marks it as started by the user.
    QVariantMap request = details;
    request.insert(QStringLiteral("profileName"), KVAppUser::profileName());
    request.insert(QStringLiteral("userName"), mAccountUserName);
    request.insert(QStringLiteral("operationStartType"), 0);
    // 1 is a storage account with deduplication, 0 one without and 3 the older account type. This
    // differs from the userType of the sign-in messages, where the older type is 2.
    request.insert(QStringLiteral("serverType"), mIsStova ? (TRUtility::isDedupUser() ? 1 : 0) : 3);
    // The sign-in writes this file through writeLoginDetails. Without it the request is refused
    // here, and false tells the page that no run will begin.
    if (!QFile::exists(KVAppUser::homePath(QStringLiteral("LoginDetailsFilePath"), {mAccountUserName}))) {
        KVAppTrace::log(QStringLiteral("Sending message to daemon failed For User :%1 failed as log in plist is missing")
                            .arg(mAccountUserName));
        return false;
    }
    // A run's request is not kept for a link that is down: the page that
    // asked shows that it did not go out, and no run starts or stops behind
    // the user's back when the daemon comes back.
    if (!connected()) {
        KVAppTrace::log(QStringLiteral("Sending message to daemon failed For User :%1 as the daemon is not connected").arg(mAccountUserName));
        return false;
    }
    sendData(message(QStringLiteral("clientCoreOperation"), request));
    return true;
}

void KVMainController::updateDetailsServer(const QString &channelType)
{
    // The daemon gets just the channel that changed; unlike the message at sign-in this one has no
    // OnLogin entry.
    sendData(message(QStringLiteral("RemoteManage"), {{QStringLiteral("Profile"), KVAppUser::profileName()},
                                                      {QStringLiteral("UserName"), mAccountUserName},
                                                      {QStringLiteral("ChannelType"), channelType}}));
}

void KVMainController::setBackupMiniProgressHidden(bool hidden)
{
    mTabViewController->setBackupMiniProgressHidden(hidden);
}

void KVMainController::setRestoreMiniProgressHidden(bool hidden)
{
    mTabViewController->setRestoreMiniProgressHidden(hidden);
}

int KVMainController::mayDisconnectDuringReindex()
{
    // Three answers are possible: -1 when no re-index runs and there is nothing to ask, 1 when the
    // user lets it end and 0 when the sign-out has to wait. The caller must not read -1 as a
    // refusal.
    if (!mRemoteViewController->isReIndexInProgress())
        return -1;
    return mReindexCloseGuard->mayClose() ? 1 : 0;
}

void KVMainController::fetchServerDBTypeForStovaUserWithDetails(const QVariantMap &userDetails)
{
    // Reset before the check begins, so a value from the previous account is not used while the
    // answer is on its way. A check that is still running is cancelled for the same reason.
    mIsNewDBStovaUser = false;
    if (mDatabaseTypeCheck)
        mDatabaseTypeCheck->cancel();
    // The name is captured for the comparison in the answer. The answer arrives after this method
    // has returned, when another account may have signed in.
    const QString account = userDetails.value(QStringLiteral("KavoraUsername")).toString();
    mDatabaseTypeCheck = ServerDatabaseType::fetch(
        userDetails, ProxyController().proxyArgument(), this, [this, account](bool newDatabase, const QString &error, const QString &output) {
            // An answer for an account signed out meanwhile is dropped.
            if (account != mAccountUserName || !mIsLoginCompleted)
                return;
            if (!error.isEmpty()) {
                KVAppTrace::log(QStringLiteral("Error while fetching DB type %1, considering old db").arg(error));
            } else {
                KVAppTrace::log(QStringLiteral("Data from new db clu : %1").arg(output.trimmed()));
                if (newDatabase)
                    KVAppTrace::log(QStringLiteral("considering new db"));
            }
            // The flag is set before the trash is shown again, because displayTrashView chooses
            // between the tree and the list by it.
            mIsNewDBStovaUser = newDatabase;
            resetTrashviewBasedOnAccountType();
        });
}

void KVMainController::resetTrashviewBasedOnAccountType()
{
    QStackedWidget *container = mTabViewController->view()->mTabView;
    QWidget *shown = container->currentWidget();
    // Acts when one of the two trash pages is in view, so the user is not taken away from another
    // page. Otherwise nothing has to be done, as the next opening of the trash goes by the new
    // flag.
    if (shown && (shown == mTrashDedupViewController->view() || shown == mTrashViewController->searchView()))
        displayTrashView();
}

void KVMainController::displayTrashView()
{
    QStackedWidget *container = mTabViewController->view()->mTabView;
    // Deduplicating accounts and those on the newer database get the trash tree, the others the
    // flat list of the search page. The page is brought to the front before it is told to load.
    // Without a search view nothing is changed.
    if (TRUtility::isDedupServer() || mIsNewDBStovaUser) {
        container->setCurrentWidget(mTrashDedupViewController->view());
        mTrashDedupViewController->displayTrashDedupView();
    } else if (mTrashViewController->searchView()) {
        container->setCurrentWidget(mTrashViewController->searchView());
        mTrashViewController->listTrash();
    }
}

bool KVMainController::selectPage(const QString &title)
{
    // The titles are the English ones that refreshPages gives to the pages. A page that is not
    // there gives -1, and false lets the caller leave out what it wanted to do on that page.
    const int row = int(mTabViewController->rowTitles().indexOf(title));
    if (row < 0)
        return false;
    mTabViewController->selectRow(row);
    return true;
}

void KVMainController::showSchedulerView(bool localBackup)
{
    // The local choice is made after the page has been selected successfully. Calls without the
    // local flag leave the scheduler's choice as the user had it.
    if (selectPage(QStringLiteral("Scheduler")) && localBackup && mSchedulerController)
        mSchedulerController->setLocalTag();
}

void KVMainController::clearSchedulerStartImmediately()
{
    if (mSchedulerController)
        mSchedulerController->clearStartImmediately();
}

void KVMainController::showExclusions()
{
    // The section is opened when the settings page could be selected; on its own, the change of
    // section would not be seen.
    if (selectPage(QStringLiteral("Settings")) && mSettingsViewController)
        mSettingsViewController->view()->showSection(SettingsViewController::kExclusionsSection);
}

void KVMainController::showSettings()
{
    selectPage(QStringLiteral("Settings"));
}

void KVMainController::showLogs()
{
    selectPage(QStringLiteral("Logs"));
}

void KVMainController::showRestoreView()
{
    // The tab is brought forward first and the restore page then shows its main view, so that a
    // sub-view left open there earlier is not what the user finds.
    mTabViewController->displayRestoreView();
    mRemoteViewController->showRestoreView();
}

void KVMainController::displaySearchView()
{
    // The search view is made by refreshPages through makeView. Before that there is nothing to
    // show, and the page in view stays.
    if (mSearchViewController->searchView())
        mTabViewController->view()->mTabView->setCurrentWidget(mSearchViewController->searchView());
}

RemoteViewHost::ReindexHold KVMainController::reindexHold() const
{
    // Without a backup page there is no backup that could hold up a re-index, hence None.
    return mBackupViewController ? mBackupViewController->reindexHold() : ReindexHold::None;
}

bool KVMainController::hasRestoreSchedule() const
{
    if (!mSchedulerController)
        return false;
    const QList<KavoraScheduleItem> schedules = mSchedulerController->schedules();
    // Any job that is not a backup job counts as a restore schedule. The list is the one the
    // scheduler holds at the moment; before it has been loaded the answer is false.
    return std::any_of(schedules.cbegin(), schedules.cend(),
                       [](const KavoraScheduleItem &job) { return job.scheduleType() != KavoraScheduleItem::kBackupJob; });
}

void KVMainController::showRestoreScheduler()
{
    if (!mSchedulerController)
        return;
    // The flag is set before the change of page. refreshPages clears it when a page other than the
    // scheduler comes into view, so it survives the change to the scheduler and ends as soon as
    // the user leaves it.
    mSchedulerController->setIsRestoreTab(true);
    mTabViewController->showSchedulerScreen();
}

void KVMainController::displayNextSchedule()
{
    if (!mSchedulerController)
        return;
    // The schedule already known is shown at once, and the list is then asked for again, which
    // corrects the display when the answer arrives.
    mSchedulerController->displayNextSchedule();
    mSchedulerController->loadSchedules();
}

void KVMainController::setRestoreMiniPercentage(const QString &text)
{
    mTabViewController->setRestoreMiniPercentage(text);
}

void KVMainController::showBackupTimer(const QString &tabList, const QString &container)
{
    // The two texts are made by the caller for two places, the list of tabs and the backup tab.
    // The container may not exist yet, while the tab controller is made in the constructor.
    mTabViewController->setBackupTimerText(tabList);
    if (mBackupContainer)
        mBackupContainer->setBackupTimerText(container);
}

bool KVMainController::isBackupRowShownWithoutNetworkDrives() const
{
    // True when the backup tab is the page in view and its network-drive part is not shown; the
    // callers can then leave out a second display of the same progress.
    return mBackupContainer && mTabViewController->currentPage() == mBackupContainer->view()
           && !mBackupContainer->showsNetworkDrives();
}

bool KVMainController::isOnlineBackupRunning() const
{
    // A backup to a network drive counts as an online one here, as it does in isOnlineBackup.
    // Local backups are not included.
    return (mBackupViewController && mBackupViewController->mBackupRunning())
           || (mNetworkDriveBackupSetViewController && mNetworkDriveBackupSetViewController->isRunning());
}

bool KVMainController::isReIndexInProgress() const
{
    return mRemoteViewController && mRemoteViewController->isReIndexInProgress();
}

void KVMainController::setBackupMiniPercentage(const QString &text)
{
    mTabViewController->setBackupMiniPercentage(text);
}

void KVMainController::openServicePage(const QString &pathAndQuery)
{
    QDesktopServices::openUrl(QUrl(KVAppSettings::productWebSite() + pathAndQuery));
}

void KVMainController::CheckLocalizedLanguageForRsyncAccount()
{
    // The older account type has its texts in English only: the
    // application starts again in English once the user has read why.
    if (mIsStova || SettingsViewController::languageInForce() == QLatin1String("en"))
        return;
    // After the restart English is the language in force and the test above returns, so the
    // message and the restart do not repeat.
    showAlert(TRLocalizedString(QStringLiteral("Relaunching the application as localization is not supported for this account.")), [this] {
        if (mSettingsViewController)
            mSettingsViewController->ChangeLocalizedLanguageTo(QStringLiteral("English"));
    });
}

void KVMainController::showAlert(const QString &text, std::function<void()> onConfirm)
{
    // Shown without waiting, so the link's reports keep flowing behind it;
    // what follows the user's "OK" runs when the panel reports its button.
    auto *reply = new KVAlertReply(std::move(onConfirm));
    auto *panel = new AlertPaneWindowController(TRLocalizedString(QStringLiteral("OK")), QString(), QString(), reply, mMainWindow);
    // Covers an alert that is closed through its window. A button hides the panel without closing
    // it, and for that case the reply itself asks for the deletion.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    reply->setPanel(panel);
    // The reply has no parent and the panel refers to it, so it must live as long as the panel.
    // Freeing it on the panel's destroyed signal serves both ways in which the panel can end.
    connect(panel, &QObject::destroyed, this, [reply] { delete reply; });
    // The last argument keeps the panel from waiting; the code returned now would carry no answer,
    // and the user's choice comes through the reply.
    panel->displayMessage(text, TRLocalizedString(QStringLiteral("ApplicationFullName")), false);
}
