#include "KVMessageDispatcher.h"

#include "KavoraClassicBackupDriver.h"
#include "RestoreOperationController.h"
#include "VersionRestoreController.h"
#include "StovaLocalOperationController.h"
#include "KavoraStovaCDPBackupController.h"

#include "DaemonTrace.h"

#include "KVCommandChannel.h"
#include "KVInterruptedRuns.h"
#include "KVOfflineLoginChecks.h"
#include "KavoraBandwidthThrottle.h"
#include "KavoraErrorReport.h"
#include "KVStringExtensions.h"
#include "KVProxySettingStore.h"
#include "KVScheduleRequests.h"
#include "ConnectedChannels.h"
#include "KVBandwidthSettingsRequests.h"
#include "persistentStorageReadWrite.h"
#include "KVComputerNameRequests.h"
#include "KVDeviceNickUpdate.h"
#include "KVSchedulerStatusRequests.h"
#include "KVRemoteManageSwitch.h"
#include "KVUpdateOrderRequests.h"
#include "KVDeduplicationSettingsRequests.h"
#include "KVLocalRestoreListingRequests.h"
#include "KVOlderAccountSearchRequests.h"
#include "KVOperationLogUploadRequests.h"
#include "KVViewScheduleDetailsRequests.h"
#include "KVLocalDriveCopies.h"
#include "KVLocalReindexRequests.h"
#include "DetachedThreads.h"
#include "KVContinuousBackupRequests.h"
#include "ProxyController.h"
#include "KavoraCoreOperationDaemonServices.h"
#include "KavoraCoreOperationsCoordinator.h"
#include "KVLDBDetails.h"
#include "KVProfileAccess.h"
#include "NoFollowFolder.h"
#include "KVSizeCalculator.h"
#include "KavoraDBManager.h"
#include "LocalKavoraDBManager.h"
#include "PropertyList.h"
#include "TRSizeCalculationDelegate.h"
#include "KavoraDaemonController.h"
#include "NotificationCenter.h"
#include "TRBackupProgressLogger.h"
#include "TRLocalizedString.h"
#include "TRUtility.h"
#include "User.h"
#include "UserDS.h"
#include "UserDatabase.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

using kavora::daemon::User;

using namespace DaemonTrace;

namespace {

void remoteTrace(const QString &text)
{
    TRBackupProgressLogger::progressLogger()->logRemoteTrace(text, true);
}

// The record lies in the profile's home: it is reached through no link, so
// a link there removes nothing of another user's.
void removeLastOperationStatus(const QString &profile)
{
    const QString home = UserDatabase::homeDirectoryForUser(profile);
    if (home.isEmpty())
        return;
    const bool removed = NoFollowFolder::removeFileAt(TRLocalizedPath(QStringLiteral("lastOperationStatus"), {home}));
    remoteTrace(removed ? QStringLiteral("Last operation status file of profile %1 removed").arg(profile)
                        : QStringLiteral("Last operation status file of profile %1 not removed: %2")
                              .arg(profile, QString::fromLocal8Bit(std::strerror(errno))));
}

// A dictionary as compact JSON text, for trace lines.
QString text(const QVariantMap &data, const char *key)
{
    return data.value(QLatin1String(key)).toString();
}

// Codes whose handler does nothing in the daemon: names it only sends, names
// used only inside data, and codes without a name.
bool isNoOperation(int code)
{
    using D = KVMessageDispatcher;
    switch (code) {
    case D::OpenDesktopNotification:
    case D::ShowDesktopNotification:
    case D::SetToolTip:
    case D::ScheduledBackupStatus:
    case D::OpenWindowforUpgrade:
    case D::OpenWindowToViewFile:
    case D::SetPauseState:
    case D::SetResumeState:
    case D::InProgressLog:
    case D::logoutOnMachineDelete:
    case D::FileEnumeration:
    case D::EnumerationNow:
    case D::ResetProfileUser:
    case 17:
    case 18:
    case 36:
    case D::UpdateLoginItem:
        return true;
    default:
        return false;
    }
}

// The keys under which the data of a request that acts for one account
// names it, as its handler reads it (a few handlers take either spelling);
// none for requests that act for no account or whose handler takes it from
// the connection's binding (and checks what root's connection names
// itself).
QStringList accountKeysOf(int code)
{
    using D = KVMessageDispatcher;
    switch (code) {
    case D::clientCoreOperation:
    case D::bandwidthThrottleChanged:
        return {QStringLiteral("userName")};
    case D::LocalReIndexing:
    case D::Logout:
    case D::AutoLogin:
    case D::StopSync:
    case D::NormalLogin:
    case D::CDPTimer:
    case D::CalculateSize:
        return {QStringLiteral("kavoraUserName")};
    case D::Enumeration:
        return {QStringLiteral("Username"), QStringLiteral("UserName"), QStringLiteral("kavoraUserName")};
    case D::StopLocalBackupAndRestartOnlineBackup:
    case D::BackupRestore:
    case D::DeleteOperation:
    case D::DeleteFilesFromDB:
    case D::ArchiveCleanup:
    case D::StopAllChannel:
    case D::BackupSetChanged:
    case D::DeduplicationState:
        return {QStringLiteral("UserName")};
    default:
        return {};
    }
}

} // namespace

KVMessageDispatcher::KVMessageDispatcher(KavoraDaemonController *controller, QObject *parent)
    : QObject(parent), mController(controller)
{
    // A session may end at once when stopped: the sessions are taken first.
    if (mController)
        connect(mController, &KavoraDaemonController::volumeUnmountedDuringOperations, this, [this](const QString &path) {
            for (StovaSessionController *session : mStovaOperations.values())
                session->volumeUnmountNotificationForVolumeName(path);
        });
}

void KVMessageDispatcher::runLater(int msecs, std::function<void()> work)
{
    QTimer::singleShot(msecs, this, std::move(work));
}

void KVMessageDispatcher::runOnGlobalQueue(std::function<void()> work)
{
    QThreadPool::globalInstance()->start(std::move(work));
}

bool KVMessageDispatcher::isDedupAccount(const QString &user) const
{
    return UserDS::userDsObject()->isDedupServerForUserName(user);
}

void KVMessageDispatcher::sendToMonitors(const QString &type, const QVariant &data, long tag)
{
    UserDS::userDsObject()->sendData({{QStringLiteral("type"), type}, {QStringLiteral("data"), data}}, tag, QString());
}

// The whole table would tell every desktop user which account every other
// user of the computer backs up to; a monitor needs only its own.
void KVMessageDispatcher::tellMonitorsTheirAccounts()
{
    UserDS *registry = UserDS::userDsObject();
    const QHash<QString, QString> details = registry->getProfileUserDetails();
    for (const QString &profile : registry->monitorProfiles()) {
        QVariantMap own;
        if (details.contains(profile))
            own.insert(profile, details.value(profile));
        registry->sendData({{QStringLiteral("type"), QStringLiteral("ResetProfileUser")}, {QStringLiteral("data"), own}}, 16, profile);
    }
}

void KVMessageDispatcher::sendUpdateLockDetails(const QString &user)
{
    const QVariantMap data = {{QStringLiteral("ChannelType"), QStringLiteral("UpdateLockDetails")},
                              {QStringLiteral("profile"), TRUtility::currentConsoleUserName()},
                              {QStringLiteral("UserName"), user},
                              {QStringLiteral("tabType"), QStringLiteral("AllTabs")}};
    UserDS::userDsObject()->sendData({{QStringLiteral("type"), QStringLiteral("RemoteManage")},
                                      {QStringLiteral("data"), data}},
                                     100, QString(), user);
}

// ================= dispatch

void KVMessageDispatcher::didReceiveIPCMessage(const QVariantList &message)
{
    const QString name = message.value(0).toString();
    const QVariant rawData = message.value(1);
    auto *socket = qobject_cast<QTcpSocket *>(message.value(2).value<QObject *>());
    const int code = messageEnum(name);
    if (code == OpenDesktopNotification && name != QLatin1String("OpenDesktopNotification")) {
        daemonTrace(QStringLiteral("Ignored command message of unknown type %1").arg(name));
        return;
    }
    if (isNoOperation(code)) {
        emit messageRouted(code);
        return;
    }
    if (rawData.typeId() != QMetaType::QVariantMap && code != ScThrottlechanged) {
        daemonTrace(QStringLiteral("Ignored command message %1: its data is not a dictionary").arg(name));
        return;
    }
    // A request that acts for an account names one, the binding's own: its
    // handler would otherwise make an empty name part of root's paths
    // (databases, work folders) and act on what lies above them.
    if (const QStringList keys = accountKeysOf(code); !keys.isEmpty()) {
        const QVariantMap data = rawData.toMap();
        QString account;
        for (const QString &key : keys)
            if (account.isEmpty())
                account = data.value(key).toString();
        KVCommandChannel *channel = KVCommandChannel::shared();
        const std::optional<uid_t> peer = channel && socket ? channel->peerUser(socket) : std::nullopt;
        const bool userPeer = peer && *peer != 0;
        if (!TRUtility::isPlainName(account)
            || (userPeer && account.compare(channel->boundAccount(socket), Qt::CaseInsensitive) != 0)) {
            daemonTrace(QStringLiteral("Refused message %1: its %2 (\"%3\") is not an account the connection acts for")
                            .arg(name, keys.join(QLatin1Char('/')), account));
            return;
        }
    }
    route(code, message, rawData, socket);
    emit messageRouted(code);
}

void KVMessageDispatcher::route(int code, const QVariantList &message, const QVariant &rawData, QTcpSocket *socket)
{
    const QVariantMap data = rawData.toMap();
    switch (code) {
    case LocalReIndexing:
        recreateLocalDbConnections(data);
        CalculateSizeOnKavoraAppLaunchAndSuccessfullLogin(text(data, "kavoraUserName"), socket);
        break;
    case StopLocalBackupAndRestartOnlineBackup:
        stopLocalBackupAndStartOnlineBackup(text(data, "UserName"), text(data, "Profile"));
        break;
    case PingMessage:
        pingMessage(data, socket);
        break;
    case SetPermisson:
        if (mController->gKavoraUserName().isEmpty())
            runLater(mTimings.permissionDelayMsecs, [this] { setPermission(); });
        else
            setPermission();
        break;
    case BackupRestore:
        checkForBackup(data);
        break;
    case ScThrottlechanged:
        scheduledThrottleChanged(rawData, socket);
        break;
    case PingFromMonitor:
        pingFromMonitor(data, socket);
        break;
    case Logout:
        logout(data);
        break;
    case RemoteManage:
        invokeConnectedChannels(data, socket);
        break;
    case AutoLogin:
        autoLogin(data);
        break;
    case MachineDelete:
        machineDelete(data, socket);
        break;
    case StopSync:
        stopSyncForUser(text(data, "kavoraUserName"), text(data, "profileName"));
        break;
    case NormalLogin:
        normalLogin(data);
        break;
    case FullDiskAccess:
    case FDAMessage:
        fullDiskAccess(code, data);
        break;
    case LogReports:
        postOperationStatus({{QStringLiteral("UserName"), data.value(QStringLiteral("userName"))},
                             {QStringLiteral("ProfileName"), data.value(QStringLiteral("profileName"))},
                             {QStringLiteral("Type"), QStringLiteral("LastActivity")}});
        break;
    case RegisterAlerts: {
        QVariantMap info = data;
        info.insert(QStringLiteral("Type"), QStringLiteral("RegisterAlerts"));
        postOperationStatus(info);
        break;
    }
    case Enumeration:
        enumeration(data);
        break;
    case DeleteOperation:
        deleteFilesDB(data);
        break;
    case DeleteFilesFromDB:
        deleteFilesFromDB(message, data, socket);
        break;
    case ExcludeChanged:
        excludeSettingsChanged(data);
        break;
    case SaveRootDeviceInfo:
        saveAccountDeviceInfo(data.value(QStringLiteral("DeviceInfo")).toMap(), socket);
        break;
    case ArchiveCleanup:
        performArchiveCleanup(data);
        break;
    case FireBackupTimer:
        daemonTrace(QStringLiteral("FireBackupTimer Message Received = %1").arg(describe(data)));
        mController->initiateBackupTimer(data);
        break;
    case StopAllChannel:
        runOnGlobalQueue([this, user = text(data, "UserName")] {
            stopConnectedChannelForUser(user);
            stopAdminChannelForUser(user);
        });
        break;
    case ResetBackupStatus:
        resetBackupStatus(data, socket);
        break;
    case BackupSetChanged:
        backupSetChanged(data);
        break;
    case clientCoreOperation:
        receivedCoreOperationMessageWithDetails(data);
        break;
    case bandwidthThrottleChanged:
        receivedBandwidthThrottleChangedMessageWithDetails(data);
        break;
    case CDPTimer:
        receivedCDPUpdateMessageWithDetails(data);
        break;
    case CalculateSize:
        CalculateSizeOnKavoraAppLaunchAndSuccessfullLogin(text(data, "kavoraUserName"), socket);
        break;
    case StopSizeCalculation:
        StopSizeCalculationOfUIDisplay();
        break;
    case RecreateArchiveCleanupDB:
        startArchiveCleanupDBRecreation(data);
        break;
    case DeduplicationState:
        deduplicationCheckMethodWithDetails(data);
        break;
    case SaveProxySetting:
        saveProxySetting(data, socket);
        break;
    case GetProxySetting:
        sendProxySetting(socket);
        break;
    case SendErrorReport:
        sendErrorReport(data, socket);
        break;
    case ScheduleDetails:
        answerForBinding(KVScheduleRequests::kMessageName, data, socket);
        break;
    case BandwidthSettings:
        answerForBinding(KVBandwidthSettingsRequests::kMessageName, data, socket);
        break;
    case ContinuousBackupSettings:
        answerForBinding(KVContinuousBackupRequests::kMessageName, data, socket);
        break;
    case ComputerName:
        answerForBinding(KVComputerNameRequests::kMessageName, data, socket);
        break;
    case SchedulerStatus:
        switchAllSchedules(data, socket);
        break;
    case UpdateOrder:
        takeUpdateOrder(data, socket);
        break;
    case DeduplicationSettings:
        answerForBinding(KVDeduplicationSettingsRequests::kMessageName, data, socket);
        break;
    case LocalRestoreListing:
        answerLocalListing(KVLocalRestoreListingRequests::kMessageName, data, socket);
        break;
    case LocalRestoreProperties:
        answerLocalListing(KVLocalRestoreListingRequests::kPropertiesMessageName, data, socket);
        break;
    case LocalDatabaseReindex:
        reindexLocalDatabase(data, socket);
        break;
    case OlderAccountSearch:
        if (KVCommandChannel *channel = KVCommandChannel::shared(); channel && socket)
            KVOlderAccountSearchRequests::start(socket, channel->boundAccount(socket), channel->boundProfile(socket), data);
        break;
    case OperationLogUpload:
        uploadOperationLog(data, socket);
        break;
    case ViewScheduleDetails:
        viewScheduleDetails(data, socket);
        break;
    case OpenLogfile:
        openLogfile(data, socket);
        break;
    case UpgradeAccount:
        upgradeAccount(socket);
        break;
    default:
        break;
    }
}

// ================= older job requests

// A classic backup's or restore's start and controls (the channel has
// checked that the account and profile are the sender's): a storage-tool
// account's job runs as a session of its own, one per job type, account
// and profile; an older account's backup goes to the classic driver, which
// has no pause.
void KVMessageDispatcher::checkForBackup(const QVariantMap &data)
{
    // A version restore is the account's restore job while it runs.
    const bool version = text(data, "JobType") == QLatin1String("VersionRestore");
    const QString jobType = version ? QStringLiteral("IntRestore") : text(data, "JobType");
    if (jobType != QLatin1String("IntBackup") && jobType != QLatin1String("IntRestore")
        && jobType != QLatin1String("IntLocalBackup"))
        return;
    const QString state = text(data, "State");
    const QString account = text(data, "UserName");
    const QString profile = text(data, "Profile");
    const bool backup = jobType == QLatin1String("IntBackup");
    const QString key = jobType + QLatin1Char('\n') + account + QLatin1Char('\n') + profile;
    StovaSessionController *running = mStovaOperations.value(key);
    if (state == QLatin1String("Start")) {
        if (running && running->hasEnded()) {
            // The user asked again right after the last run ended: the new
            // run starts as soon as the ended one lets go.
            mStartsAfterRelease.insert(key, data);
            daemonTrace(QStringLiteral("BackupRestore %1 Start for account %2 profile %3: starts once the ended run lets go")
                            .arg(jobType, account, profile));
        } else if (running)
            daemonTrace(QStringLiteral("BackupRestore %1 Start for account %2 profile %3: one runs already").arg(jobType, account, profile));
        else if (jobType == QLatin1String("IntLocalBackup"))
            startStovaLocalBackup(account, profile, data);
        else if (!backup)
            startStovaRestore(account, profile, data, version);
        else if (!startStovaOperation(account, profile, data)) {
            classicDriver()->setDBmanager(UserDS::userDsObject()->dbManagerForUser<KavoraDBManager>(account, false));
            classicDriver()->ExecuteBackup(account, profile, readBackupSetForDisplay(account, profile),
                                           data.contains(QStringLiteral("isTimerBackup")));
        }
    } else if (state == QLatin1String("Stop")) {
        mStartsAfterRelease.remove(key);
        if (running) {
            markStopCause(running, data);
            running->stopProcess();
        }
        else if (backup && classicDriver()->isRunOf(account, profile))
            classicDriver()->stopBackup();
    } else if (state == QLatin1String("Pause")) {
        if (running)
            running->pauseProcess();
        else if (backup && classicDriver()->isRunOf(account, profile))
            classicDriver()->pauseBackup();
    } else if (state == QLatin1String("Resume")) {
        if (running)
            running->resumeProcess();
        else if (backup && classicDriver()->isRunOf(account, profile))
            classicDriver()->resumeBackup();
    } else if (state == QLatin1String("BandwidthChanged") && backup) {
        changeBandwidthOfBackup(data);
        if (running)
            running->bandwidthThrottleChange(text(data, "Bandwidthvalue"));
        else if (classicDriver()->isRunOf(account, profile))
            classicDriver()->throttleChanged();
    }
}

void KVMessageDispatcher::markStopCause(StovaSessionController *running, const QVariantMap &data)
{
    if (auto *local = qobject_cast<StovaLocalOperationController *>(running)) {
        if (data.contains(QStringLiteral("isBackupStoppedDueToTimer")))
            local->setIsBackupStoppedDueToTimer(true);
        if (data.contains(QStringLiteral("isDiskEjectedWhileBackupIsInProgress")))
            local->setMIsDiskEjectedWhileBackupIsInprogress(true);
        return;
    }
    auto *backup = qobject_cast<StovaOperationController *>(running);
    if (!backup || !data.contains(QStringLiteral("BackupSetChanged")))
        return;
    backup->setIsBackupSetChange(true);
    if (mController->isVerifyNowButtonPressed.exchange(false))
        backup->setIsVerifyNowButtonClicked(true);
    else if (data.contains(QStringLiteral("excludeSettingsModified"))) {
        backup->setIsExcludeModified(true);
        mController->isExcludeSettingsModified = false;
    }
}

bool KVMessageDispatcher::runStovaSession(StovaSessionController *controller, const QString &account,
                                          const QString &profile, const std::function<bool()> &start)
{
    controller->setUserType(UserDS::userDsObject()->typeOfUser(account));
    const QString key = controller->jobType() + QLatin1Char('\n') + account + QLatin1Char('\n') + profile;
    connect(controller, &StovaSessionController::messageToApplication, this,
            [account](const QVariantMap &message, long tag, const QString &onlyProfile) {
                UserDS::userDsObject()->sendData(message, tag, onlyProfile, account);
            });
    connect(controller, &StovaSessionController::messageToMonitors, this,
            [](const QVariantMap &message, long tag, const QString &toProfile) {
                UserDS::userDsObject()->sendData(message, tag, toProfile);
            });
    connect(controller, &StovaSessionController::operationFinished, this,
            [this, key, controller](const QString &user, const QString &type, const QString &atProfile) {
                daemonTrace(QStringLiteral("BackupRestore %1 finished for %2 %3").arg(type, user, atProfile));
                mStovaOperations.remove(key);
                controller->deleteLater();
                if (mStartsAfterRelease.contains(key))
                    checkForBackup(mStartsAfterRelease.take(key));
            });
    mStovaOperations.insert(key, controller);
    daemonTrace(QStringLiteral("BackupRestore %1 starts for account %2 profile %3").arg(controller->jobType(), account, profile));
    if (start())
        return true;
    mStovaOperations.remove(key);
    controller->deleteLater();
    return false;
}

bool KVMessageDispatcher::startStovaOperation(const QString &account, const QString &profile, const QVariantMap &data)
{
    auto *controller = new StovaOperationController(this);
    controller->setIsTimerBackup(data.contains(QStringLiteral("isTimerBackup")));
    // A timer-started run gives way to a change of its set: its stop is
    // marked so from the start.
    controller->setIsBackupSetChange(data.contains(QStringLiteral("isTimerBackup")));
    controller->setIsRemoteStart(data.value(QStringLiteral("isRemoteStart")).toBool());
    controller->setprofileName(profile);
    if (!controller->setUserDetails(account)) {
        delete controller;
        return false;
    }
    runStovaSession(controller, account, profile, [controller] { return controller->backupInitialise(); });
    return true;
}

// A backup to a drive or device of the profile: the drive must be mounted
// and not barred by the profile; the drive's database of the account
// records what the backup wrote.
void KVMessageDispatcher::startStovaLocalBackup(const QString &account, const QString &profile, const QVariantMap &data)
{
    // The account's drive database records one drive backup at a time.
    if (KavoraCoreOperationsCoordinator::sharedCoordinator()->doesOperationExistForUser(account, 1)) {
        daemonTrace(QStringLiteral("BackupRestore IntLocalBackup for account %1 profile %2 refused: a backup of the account "
                                   "to a drive runs already")
                        .arg(account, profile));
        return;
    }
    auto *controller = new StovaLocalOperationController(this);
    controller->setIsRemoteStart(data.value(QStringLiteral("isRemoteStart")).toBool());
    controller->setprofileName(profile);
    if (!controller->setUserDetails(account) || !controller->setMCurrentDestinationDrive(text(data, "DriveName"))
        || !controller->setMpcName(text(data, "mpcName"))) {
        daemonTrace(QStringLiteral("BackupRestore IntLocalBackup for account %1 profile %2 refused").arg(account, profile));
        delete controller;
        return;
    }
    controller->setMIsWifiDevice(data.value(QStringLiteral("isWifiDevice")).toBool());
    controller->setDBmanager(UserDS::userDsObject()->dbManagerForUser<LocalKavoraDBManager>(account, true));
    // What the drive now holds for the account is measured once the job is
    // over, as after a drive backup run as an operation; an application
    // that runs measures it itself.
    connect(controller, &StovaSessionController::operationFinished, this, [](const QString &user, const QString &, const QString &atProfile) {
        const auto services = KavoraCoreOperationsCoordinator::sharedCoordinator()->daemonServices();
        if (services && !services->isApplicationRunningForUser(TRLocalizedString(QStringLiteral("ApplicationName")), atProfile))
            services->uploadLocalBackupQuotaForUser(user, atProfile);
    });
    runStovaSession(controller, account, profile, [controller] { return controller->backupInitialise(); });
}

void KVMessageDispatcher::startStovaRestore(const QString &account, const QString &profile, const QVariantMap &data,
                                            bool version)
{
    RestoreOperationController *controller =
        version ? new VersionRestoreController(this) : new RestoreOperationController(this);
    controller->setIsRemoteStart(data.value(QStringLiteral("isRemoteStart")).toBool());
    controller->setprofileName(profile);
    // A version restore serves storage-tool accounts only.
    if (!controller->setUserDetails(account, !version)) {
        daemonTrace(QStringLiteral("BackupRestore IntRestore for account %1 profile %2 refused: no account of this profile it can serve")
                        .arg(account, profile));
        delete controller;
        return;
    }
    if (version) {
        auto *versionRestore = static_cast<VersionRestoreController *>(controller);
        runStovaSession(controller, account, profile, [versionRestore, data] { return versionRestore->versionRestore(data); });
        return;
    }
    // A restore from the account's backup on a drive names the drive.
    if (data.value(QStringLiteral("isLocalRestore")).toBool()) {
        controller->setMIsLocalDiskRestore(true);
        controller->setMIsWifiDevice(data.value(QStringLiteral("isWifiRestore")).toBool());
        if (!controller->setDestDrive(text(data, "destDrive"))) {
            daemonTrace(QStringLiteral("BackupRestore IntRestore for account %1 profile %2 refused: no drive to restore from").arg(account, profile));
            delete controller;
            return;
        }
    }
    const QVariantMap dragDrop = data.value(QStringLiteral("dragDrop")).toMap();
    runStovaSession(controller, account, profile, [controller, dragDrop] {
        return controller->initializeRestoreAtLocation(dragDrop.value(QStringLiteral("restoreLocation")).toString(),
                                                       dragDrop.value(QStringLiteral("restoreFilesSize")).toList());
    });
}

void KVMessageDispatcher::sendStateOfSessions(const QString &account,
                                              QList<QVariantMap> (StovaSessionController::*messages)() const)
{
    for (auto it = mStovaOperations.cbegin(); it != mStovaOperations.cend(); ++it) {
        if (it.key().section(QLatin1Char('\n'), 1, 1) != account)
            continue;
        for (const QVariantMap &message : (it.value()->*messages)())
            UserDS::userDsObject()->sendData(message, 100, QString(), account);
    }
}

void KVMessageDispatcher::UserpauseState(const QString &account)
{
    sendStateOfSessions(account, &StovaSessionController::pauseStateMessages);
}

void KVMessageDispatcher::UserRetryState(const QString &account)
{
    sendStateOfSessions(account, &StovaSessionController::retryStateMessages);
}

KavoraClassicBackupDriver *KVMessageDispatcher::classicDriver()
{
    if (!mClassicDriver) {
        mClassicDriver = new KavoraClassicBackupDriver(this);
        connect(mClassicDriver, &KavoraClassicBackupDriver::messageToUser, this,
                [](const QVariantMap &message, long tag, const QString &account, const QString &profile) {
                    UserDS::userDsObject()->sendData(message, tag, profile, account);
                    UserDS::userDsObject()->sendData(message, tag, profile);
                });
        // The session changes of the console see the run; the run hears of
        // its profile's logout and return.
        connect(mClassicDriver, &KavoraClassicBackupDriver::runningChanged, this,
                [this](bool running, const QString &account, const QString &profile) {
                    mController->setMIsBackupRunning(running);
                    mController->setBackupProgressState(profile, running);
                    if (running)
                        mController->startClassicSessionLog(account, readBackupSetForDisplay(account, profile));
                });
        connect(mClassicDriver, &KavoraClassicBackupDriver::runReported, mController,
                &KavoraDaemonController::uploadSessionLog);
        connect(mClassicDriver, &KavoraClassicBackupDriver::backedUpFilesRecorded, this,
                [](const QString &account, const QString &profile, const QStringList &backupSet) {
                    if (const auto services = KavoraCoreOperationsCoordinator::sharedCoordinator()->daemonServices())
                        services->notifyDaemonWithOpCode(QStringLiteral("bckp"), backupSet, account, profile);
                });
        connect(mController, &KavoraDaemonController::classicRunOwnerLoggedOut, mClassicDriver,
                &KavoraClassicBackupDriver::ownerLoggedOut);
        connect(mController, &KavoraDaemonController::classicRunOwnerReturned, mClassicDriver,
                &KavoraClassicBackupDriver::ownerReturned);
    }
    return mClassicDriver;
}

// The online backup runs as a core operation: the chosen limit is stored for
// the account, and that profile's running backup, if any, takes it at once.
void KVMessageDispatcher::changeBandwidthOfBackup(const QVariantMap &data)
{
    const QString account = text(data, "UserName");
    const QString profile = text(data, "Profile");
    const KavoraBandwidthThrottle::Stored stored =
        KavoraBandwidthThrottle::storeChosenBandwidthThrottleValue(account, data.value(QStringLiteral("Bandwidthvalue")));
    if (!stored.error.isEmpty()) {
        daemonTrace(QStringLiteral("BackupRestore BandwidthChanged for account %1 profile %2 refused: %3").arg(account, profile, stored.error));
        return;
    }
    daemonTrace(QStringLiteral("BackupRestore BandwidthChanged for account %1 profile %2: %3 %4")
                    .arg(account, profile, stored.key, text(data, "Bandwidthvalue")));
    receivedBandwidthThrottleChangedMessageWithDetails({{QStringLiteral("userName"), account}, {QStringLiteral("profileName"), profile}});
}

// The older schedule's throttle message carries a bare value and names no
// account: it is the limit of the connection's own account and profile,
// and it reaches their running classic backup, never another's.
void KVMessageDispatcher::scheduledThrottleChanged(const QVariant &value, QTcpSocket *socket)
{
    KVCommandChannel *channel = KVCommandChannel::shared();
    if (!channel || !socket)
        return;
    const QString account = channel->boundAccount(socket);
    const QString profile = channel->boundProfile(socket);
    changeBandwidthOfBackup({{QStringLiteral("UserName"), account},
                             {QStringLiteral("Profile"), profile},
                             {QStringLiteral("Bandwidthvalue"), value}});
    if (classicDriver()->isRunOf(account, profile))
        classicDriver()->throttleChanged();
}

// ================= the application's own operations in the account's logs

// The sign-in is read and the record staged on a worker; the answer goes to
// the sender on the main thread. The trace names the operation and the
// outcome, never the record's content.
void KVMessageDispatcher::uploadOperationLog(const QVariantMap &data, QTcpSocket *socket)
{
    KVCommandChannel *channel = KVCommandChannel::shared();
    if (!channel || !socket)
        return;
    const QString account = channel->boundAccount(socket);
    const QString profile = channel->boundProfile(socket);
    const bool deduplicated = isDedupAccount(account);
    runOnGlobalQueue([this, data, account, profile, deduplicated, peer = QPointer<QTcpSocket>(socket)] {
        const QVariantMap answer = KVOperationLogUploadRequests::answer(data, account, profile, deduplicated);
        daemonTrace(QStringLiteral("%1 %2 for account %3: %4")
                        .arg(KVOperationLogUploadRequests::kMessageName, text(answer, "opType"), account,
                             text(answer, "Status") == QLatin1String("Success") ? QStringLiteral("staged") : text(answer, "Reason")));
        QMetaObject::invokeMethod(
            this,
            [answer, peer] {
                KVCommandChannel::writeMessage(peer, {{QStringLiteral("type"), KVOperationLogUploadRequests::kMessageName},
                                                      {QStringLiteral("data"), answer}});
            },
            Qt::QueuedConnection);
    });
}

// The account's failure record is root's; the choice is noted for the
// connection's own account only.
void KVMessageDispatcher::viewScheduleDetails(const QVariantMap &data, QTcpSocket *socket)
{
    KVCommandChannel *channel = KVCommandChannel::shared();
    if (!channel || !socket)
        return;
    const QString account = channel->boundAccount(socket);
    const QVariantMap answer = KVViewScheduleDetailsRequests::answer(
        data, account, account.isEmpty() ? QString() : TRLocalizedPath(QStringLiteral("BackupFailCountFilePath"), {account}),
        TRLocalizedString(QStringLiteral("SchedulerSettingsFile")));
    daemonTrace(QStringLiteral("%1 %2 for account %3: %4")
                    .arg(KVViewScheduleDetailsRequests::kMessageName, text(answer, "Action"), account,
                         text(answer, "Status") == QLatin1String("Success") ? answer.value(QStringLiteral("ViewScheduleDetails")).toString()
                                                                            : text(answer, "Reason")));
    KVCommandChannel::writeMessage(socket, {{QStringLiteral("type"), KVViewScheduleDetailsRequests::kMessageName}, {QStringLiteral("data"), answer}});
}

// Both take the profile and account of the connection's binding; the file or
// page opens in that profile's session only.
void KVMessageDispatcher::openLogfile(const QVariantMap &data, QTcpSocket *socket)
{
    KVCommandChannel *channel = KVCommandChannel::shared();
    if (!channel || !socket)
        return;
    const QString profile = channel->boundProfile(socket);
    const QString reason = profile.isEmpty() ? QStringLiteral("No profile is bound to this connection")
                                             : mController->openLogfile(profile, text(data, "SessionLogPath"));
    answerOpenRequest(QStringLiteral("OpenLogfile"), channel->boundAccount(socket), reason, socket);
}

void KVMessageDispatcher::upgradeAccount(QTcpSocket *socket)
{
    KVCommandChannel *channel = KVCommandChannel::shared();
    if (!channel || !socket)
        return;
    const QString account = channel->boundAccount(socket);
    const QString profile = channel->boundProfile(socket);
    runOnGlobalQueue([this, account, profile, peer = QPointer<QTcpSocket>(socket)] {
        QVariantMap request;
        const QString fetched = mController->upgradeAccount(account, profile, &request);
        QMetaObject::invokeMethod(
            this,
            [this, account, profile, peer, request, fetched] {
                const QString reason = fetched.isEmpty() ? mController->openForUser(request, profile) : fetched;
                answerOpenRequest(QStringLiteral("UpgradeAccount"), account, reason, peer);
            },
            Qt::QueuedConnection);
    });
}

void KVMessageDispatcher::answerOpenRequest(const QString &type, const QString &account, const QString &reason, QTcpSocket *socket)
{
    daemonTrace(QStringLiteral("%1 for account %2: %3").arg(type, account, reason.isEmpty() ? QStringLiteral("sent to the monitor") : reason));
    QVariantMap answer{{QStringLiteral("Status"), reason.isEmpty() ? QStringLiteral("Success") : QStringLiteral("Failed")}};
    if (!reason.isEmpty())
        answer.insert(QStringLiteral("Reason"), reason);
    KVCommandChannel::writeMessage(socket, {{QStringLiteral("type"), type}, {QStringLiteral("data"), answer}});
}

// ================= proxy settings

// The sender is told the outcome; the trace names the sender and the mode,
// never the credentials.
void KVMessageDispatcher::saveProxySetting(const QVariantMap &data, QTcpSocket *socket)
{
    KVCommandChannel *channel = KVCommandChannel::shared();
    const std::optional<uid_t> peer = channel && socket ? channel->peerUser(socket) : std::nullopt;
    const QString sender = peer ? QString::number(*peer) : QStringLiteral("unknown");
    const QString reason = KVProxySettingStore::save(data, peer, ProxyController::defaultSettingsPath());
    if (reason.isEmpty())
        daemonTrace(QStringLiteral("SaveProxySetting Received from user %1: stored mode %2").arg(sender, text(data, "ProxyEnable")));
    else
        daemonTrace(QStringLiteral("SaveProxySetting Received from user %1: refused, %2").arg(sender, reason));
    if (!socket)
        return;
    QVariantMap answer{{QStringLiteral("Status"), reason.isEmpty() ? QStringLiteral("Success") : QStringLiteral("Failed")}};
    if (!reason.isEmpty())
        answer.insert(QStringLiteral("Reason"), reason);
    KVCommandChannel::writeMessage(socket, {{QStringLiteral("type"), QStringLiteral("SaveProxySetting")}, {QStringLiteral("data"), answer}});
}

// The answer carries the scrambled password to the sender only; the trace
// names the sender and the mode.
void KVMessageDispatcher::sendProxySetting(QTcpSocket *socket)
{
    KVCommandChannel *channel = KVCommandChannel::shared();
    const std::optional<uid_t> peer = channel && socket ? channel->peerUser(socket) : std::nullopt;
    const QString sender = peer ? QString::number(*peer) : QStringLiteral("unknown");
    QString refusal;
    const std::optional<QVariantMap> settings = KVProxySettingStore::load(peer, ProxyController::defaultSettingsPath(), &refusal);
    QVariantMap answer;
    if (settings) {
        daemonTrace(QStringLiteral("GetProxySetting Received from user %1: sent mode %2").arg(sender, text(*settings, "ProxyEnable")));
        answer = {{QStringLiteral("Status"), QStringLiteral("Success")}, {QStringLiteral("ProxySetting"), *settings}};
    } else {
        daemonTrace(QStringLiteral("GetProxySetting Received from user %1: refused, %2").arg(sender, refusal));
        answer = {{QStringLiteral("Status"), QStringLiteral("Failed")}, {QStringLiteral("Reason"), refusal}};
    }
    if (socket)
        KVCommandChannel::writeMessage(socket, {{QStringLiteral("type"), QStringLiteral("GetProxySetting")}, {QStringLiteral("data"), answer}});
}

// The trace names the sender and the outcome; the answer goes to the
// sender only.
void KVMessageDispatcher::switchAllSchedules(const QVariantMap &data, QTcpSocket *socket)
{
    KVCommandChannel *channel = KVCommandChannel::shared();
    const std::optional<uid_t> peer = channel && socket ? channel->peerUser(socket) : std::nullopt;
    const QString sender = peer ? QString::number(*peer) : QStringLiteral("unknown");
    const QVariantMap answer =
        KVSchedulerStatusRequests::answer(data, peer, TRLocalizedString(QStringLiteral("SchedulerStatusFilePath")));
    if (answer.value(QStringLiteral("Status")) == QLatin1String("Success"))
        daemonTrace(QStringLiteral("SchedulerStatus Received from user %1: stored %2").arg(sender, text(answer, "SchedulerStatus")));
    else
        daemonTrace(QStringLiteral("SchedulerStatus Received from user %1: refused, %2").arg(sender, text(answer, "Reason")));
    if (socket)
        KVCommandChannel::writeMessage(socket, {{QStringLiteral("type"), KVSchedulerStatusRequests::kMessageName}, {QStringLiteral("data"), answer}});
}

// The package is taken from the bound profile's own folder; the trace
// names the profile and the outcome. Reading and verifying a package of up
// to 512 MiB takes its time: it runs on a thread of its own, so the channel
// goes on serving every other connection. A user's orders are taken one at
// a time, in order; a few wait their turn, more are refused.
void KVMessageDispatcher::takeUpdateOrder(const QVariantMap &data, QTcpSocket *socket)
{
    KVCommandChannel *channel = KVCommandChannel::shared();
    if (!channel || !socket)
        return;
    const QString profile = channel->boundProfile(socket);
    const QPointer<QTcpSocket> peer(socket);
    const bool queued = mUpdateOrders.add(
        channel->peerUser(socket).value_or(uid_t(-1)),
        [data, profile, home = UserDatabase::homeDirectoryForUser(profile), rootFolder = mController->applicationFilePathRoot(),
         version = QCoreApplication::applicationVersion()] {
            return KVUpdateOrderRequests::answer(data, profile, home, rootFolder, version);
        },
        [this, data, profile, peer](const QVariantMap &answer) { answerUpdateOrder(data, profile, peer, answer); });
    if (!queued)
        answerUpdateOrder(data, profile, peer,
                          {{QStringLiteral("Status"), QStringLiteral("Failed")},
                           {QStringLiteral("Reason"), QStringLiteral("Too many update orders of this user are waiting.")}});
}

void KVMessageDispatcher::answerUpdateOrder(const QVariantMap &request, const QString &profile, const QPointer<QTcpSocket> &peer,
                                            const QVariantMap &answer)
{
    if (answer.value(QStringLiteral("Status")) == QLatin1String("Success"))
        daemonTrace(QStringLiteral("UpdateOrder from profile %1: %2 ordered").arg(profile, text(request, "SetupName")));
    else
        daemonTrace(QStringLiteral("UpdateOrder from profile %1: refused, %2").arg(profile, text(answer, "Reason")));
    if (peer)
        KVCommandChannel::writeMessage(peer, {{QStringLiteral("type"), KVUpdateOrderRequests::kMessageName},
                                              {QStringLiteral("data"), answer}});
}

// A drive's database may be large (a whole disk's backup) and lies on a
// disk that may be slow to answer: it is read on a thread of its own, a
// user's requests one at a time, and the answer goes to the asking
// connection if it is still open.
void KVMessageDispatcher::answerLocalListing(const QString &type, const QVariantMap &data, QTcpSocket *socket)
{
    KVCommandChannel *channel = KVCommandChannel::shared();
    if (!channel || !socket)
        return;
    const QString account = channel->boundAccount(socket);
    const QString profile = channel->boundProfile(socket);
    const QPointer<QTcpSocket> peer(socket);
    const auto answerPeer = [type, peer](const QVariantMap &answer) {
        if (peer)
            KVCommandChannel::writeMessage(peer, {{QStringLiteral("type"), type}, {QStringLiteral("data"), answer}});
    };
    if (mLocalListings.add(channel->peerUser(socket).value_or(uid_t(-1)),
                           [type, data, account, profile] { return answerFor(type, data, account, profile); }, answerPeer))
        return;
    const QString reason = QStringLiteral("Too many requests of this user for a drive's backup are waiting.");
    daemonTrace(QStringLiteral("%1 for account %2 profile %3: refused, %4").arg(type, account, profile, reason));
    QVariantMap refused = type == KVLocalRestoreListingRequests::kMessageName
                              ? QVariantMap{{QStringLiteral("Drive"), data.value(QStringLiteral("Drive"))},
                                            {QStringLiteral("Folder"), data.value(QStringLiteral("Folder"))},
                                            {QStringLiteral("Status"), QStringLiteral("Failed")},
                                            {QStringLiteral("Reason"), reason}}
                              : QVariantMap{{QStringLiteral("Drive"), data.value(QStringLiteral("Drive"))},
                                            {QStringLiteral("pathForInfo"), data.value(QStringLiteral("pathForInfo"))},
                                            {QStringLiteral("isFolder"), data.value(QStringLiteral("isFolder"))},
                                            {QStringLiteral("Status"), QStringLiteral("Failure")},
                                            {QStringLiteral("ErrorMssg"), reason}};
    answerPeer(refused);
}

// ================= requests of the settings and scheduler pages

// Schedules and limits are those of the connection's binding; the message
// names no owner. A changed limit goes to the bound profile's running
// backup, never to another profile's.
void KVMessageDispatcher::answerForBinding(const QString &type, const QVariantMap &data, QTcpSocket *socket)
{
    KVCommandChannel *channel = KVCommandChannel::shared();
    if (!channel || !socket)
        return;
    const QString account = channel->boundAccount(socket);
    // What the administrator locked stays as the dashboard set it: the
    // computer's own pages cannot change it.
    const QString locked = persistentStorageReadWrite::persistenceInstance()->lockRefusingLocalRequest(type, data, account);
    if (!locked.isEmpty()) {
        daemonTrace(QStringLiteral("%1 %2 for account %3 refused: %4").arg(type, text(data, "Action"), account, locked));
        KVCommandChannel::writeMessage(socket, {{QStringLiteral("type"), type},
                                                {QStringLiteral("data"), QVariantMap{{QStringLiteral("Action"), data.value(QStringLiteral("Action"))},
                                                                                     {QStringLiteral("Status"), QStringLiteral("Failed")},
                                                                                     {QStringLiteral("Reason"), locked}}}});
        return;
    }
    const QString profile = channel->boundProfile(socket);
    // A deduplicating account's new computer name waits for the storage
    // service to rename the device: that runs on a worker, and the answer
    // follows on the main thread when the tool has ended.
    if (type == KVComputerNameRequests::kMessageName && text(data, "Action") == QLatin1String("Save") && isDedupAccount(account)) {
        runOnGlobalQueue([this, type, data, account, profile, peer = QPointer<QTcpSocket>(socket)] {
            const QVariantMap answer = answerFor(type, data, account, profile);
            QMetaObject::invokeMethod(
                this, [this, type, data, account, profile, answer, peer] { finishLocalAnswer(type, data, account, profile, answer, peer); },
                Qt::QueuedConnection);
        });
        return;
    }
    finishLocalAnswer(type, data, account, profile, answerFor(type, data, account, profile), socket);
}

void KVMessageDispatcher::finishLocalAnswer(const QString &type, const QVariantMap &data, const QString &account,
                                            const QString &profile, const QVariantMap &answer, const QPointer<QTcpSocket> &socket)
{
    if (type == KVContinuousBackupRequests::kMessageName && answer.value(QStringLiteral("Changed")).toBool())
        receivedCDPUpdateMessageWithDetails({{QStringLiteral("userName"), account}, {QStringLiteral("profileName"), profile}});
    if (type == KVDeduplicationSettingsRequests::kMessageName && answer.value(QStringLiteral("Changed")).toBool())
        deduplicationSwitched(account, profile, answer.value(QStringLiteral("deduplicationEnabled")).toBool());
    // A change the pages made goes to the dashboard's store as well.
    // The dashboard keeps the online and local backup schedules only.
    const QString action = text(data, "Action");
    const QVariantMap schedule = data.value(QStringLiteral("Schedule")).toMap();
    const int backupType = schedule.value(QStringLiteral("backupType")).toInt();
    const bool shown = type != KVScheduleRequests::kMessageName
                       || (schedule.value(QStringLiteral("scheduleType")).toInt() == 0 && backupType <= 1);
    const auto hub = ConnectedChannels::forProfile(profile);
    if (hub && hub->userName() == account && shown && text(answer, "Status") == QLatin1String("Success")
        && (action == QLatin1String("Save") || action == QLatin1String("Delete"))) {
        const QString kind = type == KVScheduleRequests::kMessageName ? QStringLiteral("Scheduler") : QStringLiteral("Settings");
        hub->pushDataToDBForChannelType(kind, backupType);
        hub->pushChangeToBrowsers(kind);
    }
    KVCommandChannel::writeMessage(socket, {{QStringLiteral("type"), type}, {QStringLiteral("data"), answer}});
}

void KVMessageDispatcher::invokeConnectedChannels(const QVariantMap &data, QTcpSocket *socket)
{
    KVCommandChannel *channel = KVCommandChannel::shared();
    if (!channel || !socket)
        return;
    // Whose record it is comes from the binding, never from the message.
    const QString account = channel->boundAccount(socket);
    const QString profile = channel->boundProfile(socket);
    const QString type = text(data, "ChannelType");
    // The monitor's web-access switch; the sign-in's own report of the
    // account ("OnLogin") leaves the hub as its start made it.
    if (type == QLatin1String("EnableDisable") && !data.contains(QStringLiteral("OnLogin"))) {
        // It may wait on the dashboard for the account status.
        runOnGlobalQueue([controller = mController, account, profile] {
            KVRemoteManageSwitch::followKeepAlive(account, profile, UserDatabase::homeDirectoryForUser(profile),
                                                  [controller, account, profile] { controller->enableRemoteForUser(account, profile); });
        });
        return;
    }
    if (const auto hub = ConnectedChannels::forProfile(profile))
        hub->forwardLocalChange(account, data);
}

QVariantMap KVMessageDispatcher::answerFor(const QString &type, const QVariantMap &data, const QString &account, const QString &profile,
                                           bool fromDashboard)
{
    QVariantMap answer;
    if (type == KVScheduleRequests::kMessageName)
        answer = KVScheduleRequests::answer(data, account, profile, TRLocalizedString(QStringLiteral("SchedulerSettingsFile")),
                                            KVScheduleRequests::cutoffPath(account), !fromDashboard);
    else if (type == KVBandwidthSettingsRequests::kMessageName)
        answer = KVBandwidthSettingsRequests::answer(data, account, KavoraBandwidthThrottle::daemonPreferencePath());
    else if (type == KVComputerNameRequests::kMessageName)
        // Both the dashboard's renames and the settings page's saves of a
        // deduplicating account run on a worker: they may wait for the
        // storage service.
        answer = KVComputerNameRequests::answer(data, account, UserDS::userDsObject()->isDedupServerForUserName(account),
                                                TRLocalizedString(QStringLiteral("MultiplePCStateFilePath")),
                                                [account, profile](const QString &name) {
                                                    return KVDeviceNickUpdate::invokeMPCNameUpdateCommand(name, account, profile);
                                                });
    else if (type == KVContinuousBackupRequests::kMessageName)
        answer = KVContinuousBackupRequests::answer(data, account, KVContinuousBackupRequests::settingsPath(account));
    else if (type == KVDeduplicationSettingsRequests::kMessageName)
        answer = KVDeduplicationSettingsRequests::answer(data, account, KVDeduplicationSettingsRequests::settingsPath(account));
    else if (type == KVLocalRestoreListingRequests::kMessageName && !fromDashboard)
        answer = KVLocalRestoreListingRequests::answer(data, account, profile);
    else if (type == KVLocalRestoreListingRequests::kPropertiesMessageName && !fromDashboard)
        answer = KVLocalRestoreListingRequests::propertiesAnswer(data, account, profile);
    else
        answer = {{QStringLiteral("Status"), QStringLiteral("Failed")}, {QStringLiteral("Reason"), QStringLiteral("Unknown request.")}};
    daemonTrace(QStringLiteral("%1 %2 for account %3 profile %4: %5 %6")
                    .arg(type, text(data, "Action"), account, profile, text(answer, "Status"), text(answer, "Reason")));
    // The running backup is told on the main thread, whichever thread asked.
    if (answer.value(QStringLiteral("Changed")).toBool() && type == KVBandwidthSettingsRequests::kMessageName)
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [account, profile] {
                KavoraDaemonControllerCoreOperations::shared()->receivedBandwidthThrottleChangedMessageWithDetails(
                    {{QStringLiteral("userName"), account}, {QStringLiteral("profileName"), profile}});
            },
            Qt::QueuedConnection);
    return answer;
}

// ================= error report

// Sent on a thread of its own; the answer goes back on the asking
// connection. The account's password and key and the proxy password are
// named as secrets, so none of them can reach support in a log line. A
// user's report carries only the log lines that name that user's profile or
// accounts; root's carries the whole tails.
QStringList KVMessageDispatcher::errorReportSecrets(const QString &profile, const QString &userName)
{
    const User *account = User::sharedUser();
    QStringList secrets{account->Password(), account->EncodedPwd(), account->EncodedPrivKey(), account->LoggedPassword(),
                        account->PrivateKey()};
    if (!profile.isEmpty() && TRUtility::isPlainName(userName)) {
        const KVProfileAccess access = KVProfileAccess::forUser(profile);
        const KVProfileAccess::Scope scope(access);
        const QVariantMap login = scope.isActive() ? PropertyList::readFile(TRLocalizedPath(
            QStringLiteral("LoginDetailsFilePath"), {UserDatabase::homeDirectoryForUser(profile), userName})).toMap()
                                                   : QVariantMap();
        for (const char *plain : {"Password", "pvtkey"})
            secrets << text(login, plain);
        for (const char *scrambled : {"EPassword", "KavoraPassword", "encpvtkey"})
            secrets << KVStringExtensions::decryptedString(text(login, scrambled));
    }
    secrets.removeAll(QStringLiteral("pvtkey")); // the stand-in text of an account without a key
    QString proxyUser;
    QString proxyPassword;
    if (ProxyController().isProxyEnabled(&proxyUser, &proxyPassword))
        secrets << proxyPassword;
    return secrets;
}

void KVMessageDispatcher::sendErrorReport(const QVariantMap &data, QTcpSocket *socket)
{
    KavoraErrorReport::Form form = KavoraErrorReport::formFromMessage(data);
    KVCommandChannel *channel = KVCommandChannel::shared();
    const QString profile = channel && socket ? channel->boundProfile(socket) : QString();
    const std::optional<uid_t> peer = channel && socket ? channel->peerUser(socket) : std::nullopt;
    // The binding's profile is the peer's own user (the channel checked it),
    // so a user's report holds the lines written for that user alone.
    if (peer != uid_t(0))
        form.ownProfile = profile;
    const QStringList secrets = errorReportSecrets(profile, form.userName);
    runOnGlobalQueue([form, secrets, target = UserDS::Socket(socket)] {
        const QString reason = KavoraErrorReport::sendError(form, secrets);
        QVariantMap answer{{QStringLiteral("Status"), reason.isEmpty() ? QStringLiteral("Success") : QStringLiteral("Failed")}};
        if (!reason.isEmpty())
            answer.insert(QStringLiteral("Reason"), reason);
        UserDS::writeFrame(target, UserDS::frameForMessage({{QStringLiteral("type"), QStringLiteral("SendErrorReport")},
                                                            {QStringLiteral("data"), answer}}));
    });
}

// ================= backup-set sizes for the display

// Sizes go only to the profile the connection is bound to; the channel has
// admitted the message only when that profile holds the account it names
// (or the peer is root), so no one learns the sizes of another user's files.
void KVMessageDispatcher::CalculateSizeOnKavoraAppLaunchAndSuccessfullLogin(const QString &user, QTcpSocket *socket)
{
    KVCommandChannel *channel = KVCommandChannel::shared();
    const QString profile = channel && socket ? channel->boundProfile(socket) : QString();
    if (profile.isEmpty() || user.isEmpty()) {
        daemonTrace(QStringLiteral("CalculateSizeOnKavoraAppLaunchAndSuccessfullLogin refused for account %1: no profile "
                                   "or account")
                        .arg(user));
        return;
    }
    const auto receiver = mController->sizeResultReceiver();
    if (!receiver)
        return; // before start-up made the calculators
    // The background passes size the console user's lists: items added
    // later, still shown "--", get their sizes from them.
    if (profile == mController->getConsoleUserName())
        mController->scheduleSizeCalculationForUser(user);
    const auto calculator = receiver->calculator();
    if (calculator->isBackupSetSizeCalculationGoingOn()) {
        daemonTrace(QStringLiteral("CalculateSizeOnKavoraAppLaunchAndSuccessfullLogin: a calculation is running"));
        return;
    }
    daemonTrace(QStringLiteral("CalculateSizeOnKavoraAppLaunchAndSuccessfullLogin Recalcualte for online backup"));
    const QStringList backupSet = readBackupSetForDisplay(user, profile);
    calculator->setShouldOnlineBackupsetChanged(false);
    calculator->initializeExcludeControllerWithUserName(user, profile);
    receiver->setRecipient(user, profile, [target = UserDS::Socket(socket)](const QVariantMap &frame) {
        UserDS::writeFrame(target, UserDS::frameForMessage(frame));
    });
    receiver->setShouldCalculateSizeForUIDisplay(true);
    calculator->calculateSizeForFilePaths(backupSet);
    daemonTrace(QStringLiteral("CalculateSizeOnKavoraAppLaunchAndSuccessfullLogin"));
}

// The online set the application saved for the account, read with the
// profile user's rights.
QStringList KVMessageDispatcher::readBackupSetForDisplay(const QString &user, const QString &profile)
{
    const KVProfileAccess access = KVProfileAccess::forUser(profile);
    const KVProfileAccess::Scope scope(access);
    if (!scope.isActive())
        return {};
    return PropertyList::readFile(
               TRLocalizedPath(QStringLiteral("BackupsetPath"), {UserDatabase::homeDirectoryForUser(profile), user}))
        .toStringList();
}

void KVMessageDispatcher::StopSizeCalculationOfUIDisplay()
{
    daemonTrace(QStringLiteral("StopSizeCalculationOfUIDisplay"));
    mController->stopBackgroundSizePasses();
    const auto receiver = mController->sizeResultReceiver();
    if (!receiver)
        return;
    if (receiver->shouldCalculateSizeForUIDisplay()) {
        daemonTrace(QStringLiteral("StopSizeCalculationOfUIDisplay online backup stop calculation"));
        receiver->calculator()->setShouldStopSizeCalculation(true);
    }
    receiver->setShouldCalculateSizeForUIDisplay(false);
}

// ================= binding the programs

void KVMessageDispatcher::pingMessage(const QVariantMap &data, QTcpSocket *socket)
{
    const QString user = text(data, "kavoraUserName");
    const QString profile = text(data, "profileName");
    UserDS *registry = UserDS::userDsObject();
    sendToMonitors(QStringLiteral("PingMessage"), QString(QLatin1String("")), 3);
    daemonTrace(QStringLiteral("PingMessage Received Registering Client For User : %1 Profile : %2").arg(user, profile));
    registry->addEntryForUser(user, profile, socket, true);
    UserpauseState(user);
    UserRetryState(user);
    sendProgressForOngoingCoreOperationToUser(user, profile, false);
    if (mController->mIsRunning() && !mController->mISCDPBackupRunning) {
        sendToMonitors(QStringLiteral("ScheduledBackupStatus"), QVariantMap{{QStringLiteral("message"), QStringLiteral("Start")}}, 4);
        sendToMonitors(QStringLiteral("SetToolTip"),
                       QVariantMap{{QStringLiteral("message"), QStringLiteral("Scheduled Backup is in progress.")}}, 2);
    }
    tellMonitorsTheirAccounts();
    // No enumeration controller runs for the account yet: the application
    // gets the file details of its backup set.
    if (isDedupAccount(user))
        updateFileDetailsClient(profile, user, QStringLiteral("Online"), false);
    sendUpdateLockDetails(user);
    // A run the daemon's last stop cut short ends for the application as a
    // failed run does.
    for (const QVariantMap &notice : KVInterruptedRuns::shared().takeForApplication(profile, user))
        KVCommandChannel::writeMessage(socket, notice);
}

void KVMessageDispatcher::pingFromMonitor(const QVariantMap &data, QTcpSocket *socket)
{
    const QString user = text(data, "kavoraUserName");
    const QString profile = text(data, "profileName");
    UserDS *registry = UserDS::userDsObject();
    registry->addEntryForUser(user, profile, socket, false);
    if (data.contains(QStringLiteral("inProgress"))) {
        mController->incompleteInprogress.update([&](QVariantMap &map) {
            map.insert(user + QStringLiteral(": ") + profile, data.value(QStringLiteral("inProgress")));
        });
        daemonTrace(QStringLiteral("Monitor of profile %1 showed running when its link dropped: %2")
                        .arg(profile, data.value(QStringLiteral("inProgress")).toStringList().join(QStringLiteral(", "))));
    }
    const QVariantMap progress = {{QStringLiteral("type"), QStringLiteral("Progress")},
                                  {QStringLiteral("data"), QString(QLatin1String(""))},
                                  {QStringLiteral("operation"), mController->ScheduleOpType.get()},
                                  {QStringLiteral("UserName"), mController->CurrentSchedulerUser.get()}};
    if (mController->mIsRunning() && !mController->progressStarted && !mController->mISCDPBackupRunning) {
        QVariantMap start = progress;
        start.insert(QStringLiteral("State"), QStringLiteral("Start"));
        KVCommandChannel::writeMessage(socket, start);
    }
    if (mController->isPause) {
        const QVariantMap paused = mController->scPausestatedata.get();
        const QVariantMap pausedData = paused.value(QStringLiteral("data")).toMap();
        QVariantMap message = pausedData.isEmpty() ? progress : paused;
        if (pausedData.isEmpty())
            message.insert(QStringLiteral("State"), QStringLiteral("InProgress"));
        QVariantMap withPause = pausedData;
        withPause.insert(QStringLiteral("Pause"), QStringLiteral("pause"));
        message.insert(QStringLiteral("data"), withPause);
        KVCommandChannel::writeMessage(socket, message);
    }
    tellMonitorsTheirAccounts();
    QVariantMap waiting = mController->monitorEnableDisable();
    if (waiting.contains(profile))
        registry->sendData(waiting.value(profile).toMap(), 1, profile);
    waiting.remove(profile);
    mController->setMonitorEnableDisable(waiting);
    sendProgressForOngoingCoreOperationToUser(user, profile, false);
    for (const QVariantMap &notice : KVInterruptedRuns::shared().takeForMonitor(profile, user))
        KVCommandChannel::writeMessage(socket, notice);
}

void KVMessageDispatcher::stopConnectedChannelForUser(const QString &user)
{
    mController->stopConnectedChannelForUser(user);
}

void KVMessageDispatcher::resetRemoteOnLoginForUser(const QString &user, const QString &profile)
{
    mController->resetRemoteOnLoginForUser(user, profile);
}

void KVMessageDispatcher::stopAdminChannelForUser(const QString &user)
{
    mController->stopAdminChannelForUser(user);
}

void KVMessageDispatcher::pullLockDetailsForUser(const QString &user, const QString &profile)
{
    mController->pullLockDetailsForUser(user, profile);
}

void KVMessageDispatcher::stopAndStartAdminChannelforUser(const QString &user, const QString &profile, const QString &previous)
{
    mController->stopAndStartAdminChannelforUser(user, profile, previous);
}

void KVMessageDispatcher::sendLastActivityStatusNotificationWithErrorString(const QString &error, const QString &user,
                                                                            const QString &profile)
{
    mController->sendLastActivityStatusNotificationWithErrorString(error, user, profile);
}

QString KVMessageDispatcher::remoteChannelAccountForProfile(const QString &profile) const
{
    return mController->remoteChannelAccountForProfile(profile);
}

void KVMessageDispatcher::stopPropagationChannelforUser(const QString &user, const QString &profile)
{
    KVRemoteManageSwitch::stopPropagationChannelforUser(user, profile);
}

// Signed out without "Remember me" (the application has already taken the
// password out of the profile's files), the account's password leaves
// root's copy in the local-database details too; the next backup's binding
// writes it again. The choice is read from the profile's own file, with
// its rights.
void KVMessageDispatcher::forgetPasswordUnlessRemembered(const QString &user, const QString &profile)
{
    const QString home = UserDatabase::homeDirectoryForUser(profile);
    const KVProfileAccess access = KVProfileAccess::forUser(profile);
    if (home.isEmpty() || !access.isKnownUser() || !KVLDBDetails::exists(user))
        return;
    QVariantMap last;
    {
        const KVProfileAccess::Scope scope(access);
        if (!scope.isActive())
            return;
        last = PropertyList::readFile(TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {home})).toMap();
    }
    if (last.isEmpty() || last.value(QStringLiteral("RememberDetails")).toInt() != 0)
        return;
    KVLDBDetails::setLDBDetails(user, {}, {QStringLiteral("Password")});
}

void KVMessageDispatcher::logout(const QVariantMap &data)
{
    const QString user = text(data, "kavoraUserName");
    const QString profile = text(data, "profileName");
    UserDS::userDsObject()->removeDBManagerForUser(user);
    UserDS::userDsObject()->removeUserOnLogout(user, profile);
    forgetPasswordUnlessRemembered(user, profile);
    StopSizeCalculationOfUIDisplay();
    if (TRUtility::isThinClient())
        stopAllOperationsForUser(user, profile);
}

// ================= logins

void KVMessageDispatcher::scheduleContinuousBackupStart(const QString &user, const QString &profile)
{
    const QVariantMap details = {{QStringLiteral("UserName"), user}, {QStringLiteral("Profile"), profile}};
    runLater(mTimings.continuousBackupStartMsecs, [this, details] { timerCallForInitilazeCDP(details); });
}

void KVMessageDispatcher::timerCallForInitilazeCDP(const QVariantMap &details)
{
    if (auto cdp = mController->stovaCDPBackupController())
        cdp->timerCallForInitilazeCDP(details);
}

void KVMessageDispatcher::receivedCDPUpdateMessageWithDetails(const QVariantMap &details)
{
    if (auto cdp = mController->stovaCDPBackupController())
        cdp->receivedCDPUpdateMessageWithDetails(details);
}

void KVMessageDispatcher::changeBackupSetArray()
{
    if (auto cdp = mController->stovaCDPBackupController())
        cdp->changeBackupSetArray();
}

void KVMessageDispatcher::dbControllerForUser(const QString &user, const QString &profile)
{
    KavoraCoreOperationsCoordinator::sharedCoordinator()->daemonServices()->dbControllerForUser(user, profile);
}

void KVMessageDispatcher::autoLogin(const QVariantMap &data)
{
    const QString user = text(data, "kavoraUserName");
    const QString profile = text(data, "profileName");
    UserDS *registry = UserDS::userDsObject();
    if (data.contains(QStringLiteral("userType")))
        registry->setUserType(data.value(QStringLiteral("userType")).toInt() == 1 ? 2 : 0, user);
    daemonTrace(QStringLiteral("AutoLogin Received User : %1 Profile : %2").arg(user, profile));

    const QString key = QStringLiteral("%1_%2").arg(user, profile);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const bool recent = mController->autoLoginDetails.update([&](QVariantMap &handled) {
        const QDateTime last = handled.value(key).toDateTime();
        if (last.isValid() && last.secsTo(now) <= mTimings.autoLoginWindowSecs)
            return true;
        handled.insert(key, now);
        return false;
    });
    if (recent) {
        remoteTrace(QStringLiteral("AutoLogin less than 10 seconds found for user %1 profile %2\n").arg(user, profile));
    } else {
        resetRemoteOnLoginForUser(user, profile);
        // No administrator console channel runs yet, so the lock details
        // are pulled.
        pullLockDetailsForUser(user, profile);
    }
    sendProgressForOngoingCoreOperationToUser(user, profile, false);
    const bool first = text(data, "Time") != QLatin1String("Second");
    if (isDedupAccount(user))
        updateFileDetailsClient(profile, user, QStringLiteral("Online"), false);
    sendLastActivityStatusNotificationWithErrorString(QString(), user, profile);
    dbControllerForUser(user, profile);
    if (first) {
        remoteTrace(QStringLiteral("Cdp can intialize as autologin not found within 10 secs for user %1 profile %2 "
                                   "Ignore starting CDP\n")
                        .arg(user, profile));
        scheduleContinuousBackupStart(user, profile);
    }
}

void KVMessageDispatcher::normalLogin(const QVariantMap &data)
{
    const QString user = text(data, "kavoraUserName");
    const QString profile = text(data, "profileName");
    UserDS *registry = UserDS::userDsObject();
    mController->setGKavoraUserName(user);
    mController->guserName.set(user);
    if (data.contains(QStringLiteral("userType"))) {
        const bool dedupEnabled = data.value(QStringLiteral("dedup_enabled")).toBool();
        registry->setUserType(dedupEnabled ? 1 : data.value(QStringLiteral("userType")).toInt() == 1 ? 2 : 0, user);
    }
    daemonTrace(QStringLiteral("NormalLogin Received User : %1 Profile : %2").arg(user, profile));
    // A sign-in from a peer the channel let act for the account (the account
    // service accepted it, or the peer is root): local runs compare their key
    // list and account with this one from now on.
    if (!KVOfflineLoginChecks::createCheckSums(user))
        daemonTrace(QStringLiteral("The offline sign-in check files of %1 could not be written").arg(user));
    const QString previous = remoteChannelAccountForProfile(profile);
    if (!previous.isEmpty() && previous != user)
        stopPropagationChannelforUser(previous, profile);
    resetRemoteOnLoginForUser(user, profile);
    if (previous != user) {
        runOnGlobalQueue([this, user, profile, previous] { accountSwitch(user, profile, previous); });
    }
    if (isDedupAccount(user)) {
        QVariantMap details = data;
        details.insert(QStringLiteral("BackupsetType"), QStringLiteral("Online"));
        startEnumeration(details);
        updateUI(details);
        runLater(mTimings.syncCheckDelayMsecs,
                 [this, details] { runOnGlobalQueue([this, details] { callForPerformSyncCheck(details); }); });
    }
    dbControllerForUser(user, profile);
    scheduleContinuousBackupStart(user, profile);
}

// On a pool thread: the profile changed accounts.
void KVMessageDispatcher::accountSwitch(const QString &user, const QString &profile, const QString &previous)
{
    if (!previous.isEmpty()) {
        QThread::msleep(mTimings.accountSwitchWaitMsecs);
        remoteTrace(QStringLiteral("Removing last operation status file as account switch observed  previous user : "
                                   "%1 User : %2 Profile : %3")
                        .arg(previous, user, profile));
        removeLastOperationStatus(profile);
    }
    stopAndStartAdminChannelforUser(user, profile, previous);
    sendLastActivityStatusNotificationWithErrorString(QString(), user, profile);
    sendUpdateLockDetails(user);
}

// ================= other requests

// Every system version here has the question (answered as granted), so it
// is never skipped for an older one.
void KVMessageDispatcher::fullDiskAccess(int code, const QVariantMap &data)
{
    TRBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
        QStringLiteral("Recived 111 FullDiskAccess message in Daemon"), true);
    runLater(mTimings.fullDiskAccessDelayMsecs, [this, code, data] {
        if (code == FullDiskAccess)
            CheckFullDiskAccessPermissionOfDaemon(data);
        else
            senndFDAMessageToMonitor(data);
    });
}

void KVMessageDispatcher::stopAllOperationsForUser(const QString &user, const QString &profile)
{
    mController->stopAllOperationsForUser(user, profile);
}

void KVMessageDispatcher::saveDeviceInfoWithDict(const QVariant &deviceInfo)
{
    mController->saveDeviceInfoWithDict(deviceInfo);
}

// Both device files, the root one of all accounts and the account's own,
// take a record only for the account the connection is bound to (the one
// the daemon saw the sending user sign in to): no client sets another
// account's device. The name becomes a folder of the daemon's, so it must
// be one path component. The device then is this computer's again, so an
// earlier adoption mark goes.
void KVMessageDispatcher::saveAccountDeviceInfo(const QVariantMap &deviceInfo, QTcpSocket *socket)
{
    KVCommandChannel *channel = KVCommandChannel::shared();
    const QString profile = channel && socket ? channel->boundProfile(socket) : QString();
    const QString bound = channel && socket ? channel->boundAccount(socket) : QString();
    const QString account = TRUtility::isPlainName(bound) ? bound : QString();
    for (auto it = deviceInfo.cbegin(); it != deviceInfo.cend(); ++it) {
        const QVariantMap record = it.value().toMap();
        if (account.isEmpty() || it.key().compare(account, Qt::CaseInsensitive) != 0
            || text(record, "device_id").isEmpty()) {
            daemonTrace(QStringLiteral("SaveRootDeviceInfo from profile %1: refused the entry %2, the connection acts for account %3")
                            .arg(profile, it.key(), bound));
            continue;
        }
        const QVariantMap own = {{QStringLiteral("device_id"), record.value(QStringLiteral("device_id"))},
                                 {QStringLiteral("server_root"), record.value(QStringLiteral("server_root"))}};
        saveDeviceInfoWithDict(QVariantMap{{account, own}});
        const QString path = TRLocalizedPath(QStringLiteral("DeviceInfoPath"), {account});
        QDir().mkpath(QFileInfo(path).path());
        if (!PropertyList::writeFile(path, own)) {
            daemonTrace(QStringLiteral("SaveRootDeviceInfo: the device file %1 could not be written").arg(path));
            continue;
        }
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        QFile::remove(TRLocalizedPath(QStringLiteral("MachineAdoptStatus"), {account}));
        daemonTrace(QStringLiteral("SaveRootDeviceInfo: device %1 recorded for account %2 of profile %3")
                        .arg(text(record, "device_id"), account, profile));
        // A device taken over leaves its take-over details before its record.
        mController->pushDeviceInfoAndPullAllSettingsOnBucketAdoption(account, profile);
    }
}

void KVMessageDispatcher::CheckFullDiskAccessPermissionOfDaemon(const QVariantMap &details)
{
    mController->CheckFullDiskAccessPermissionOfDaemon(details);
}

void KVMessageDispatcher::senndFDAMessageToMonitor(const QVariantMap &details)
{
    mController->senndFDAMessageToMonitor(details);
}

void KVMessageDispatcher::postOperationStatus(const QVariantMap &userInfo)
{
    NotificationCenter::defaultCenter()->postNotification(QStringLiteral("logOperationStatus"), userInfo);
}

void KVMessageDispatcher::enumeration(const QVariantMap &data)
{
    daemonTrace(QStringLiteral("Enumeration Received with Details %1").arg(describe(data)));
    const QString type = text(data, "type");
    if (type == QLatin1String("NormalEnumeration")) {
        startEnumeration(data);
    } else if (type.compare(QLatin1String("fileEnumeration"), Qt::CaseInsensitive) == 0) {
        // The application's table names the type "FileEnumeration", the
        // enumeration's own "fileEnumeration": both mean the same request.
        insertFilesDB(data);
    } else if (type == QLatin1String("EnumerationNow")) {
        const bool exclude = data.contains(QStringLiteral("ExcludeSettings"));
        if (!exclude && !data.contains(QStringLiteral("changeBackupSet"))) {
            // Verify Now of the settings tab, which the administrator may lock.
            if (!persistentStorageReadWrite::persistenceInstance()->shouldAcceptPropagationChangesforOpForLock(
                    QStringLiteral("verify_bkset"), text(data, "UserName"), QString())) {
                daemonTrace(QStringLiteral("EnumerationNow for account %1 refused: This option has been locked by Administrator.")
                                .arg(text(data, "UserName")));
                return;
            }
            enumerationNowFromSetting(text(data, "UserName"), text(data, "Profile"));
            return;
        }
        mController->isBackupSetModified = true;
        if (exclude)
            mController->isExcludeSettingsModified = true;
        updateCacheDBSkip(text(data, "UserName"), text(data, "Profile"));
        stopBackupAndRestartEnumerationAndBackupWithDetails({{QStringLiteral("userName"), data.value(QStringLiteral("UserName"))},
                                                            {QStringLiteral("profileName"), data.value(QStringLiteral("Profile"))},
                                                            {QStringLiteral("cancelType"), exclude ? 4 : 5}});
        const int type = UserDS::userDsObject()->typeOfUser(text(data, "UserName"));
        if (mController->stovaCDPBackupController() && (type == 1 || type == 2))
            changeBackupSetArray();
    }
}

void KVMessageDispatcher::deleteFilesFromDB(const QVariantList &message, const QVariantMap &data, QTcpSocket *socket)
{
    daemonTrace(QStringLiteral("DeleteFilesFromDB Received"));
    if (text(data, "Location") == QLatin1String("Local"))
        deleteRecordInLocalDB(message, socket);
    else
        removeEntriesFromTrfile_cleanupAfterRestoreDeleteForUser(text(data, "UserName"), text(data, "Profile"));
}

// The channel has already checked that the peer may act for the profile
// and that the profile holds the account. The drive is the one the restore
// page browses ("Drive", answered on the asking connection), else the one
// the profile backs up to; either must be a mounted volume, and everything
// on it is read and written with the profile's rights. The copies go
// first, through the storage tool run as the profile's user: rows taken out
// while copies stay would leave the space taken and come back at the next
// re-index.
void KVMessageDispatcher::deleteRecordInLocalDB(const QVariantList &message, QTcpSocket *socket)
{
    const QVariantMap data = message.value(1).toMap();
    const QString user = text(data, "UserName");
    const QString profile = text(data, "Profile");
    const QStringList paths = data.value(QStringLiteral("deleteArray")).toStringList();
    const bool fromRestorePage = data.contains(QStringLiteral("Drive"));
    const QString drive = text(data, "Drive");
    runOnGlobalQueue([this, user, profile, paths, fromRestorePage, drive, peer = QPointer<QTcpSocket>(socket)] {
        QString error;
        const QString asked = fromRestorePage
            ? drive
            : LocalKavoraDBManager::destinationDriveNamedIn(
                  profile, TRLocalizedPath(QStringLiteral("DestinationDrivePath"), {UserDatabase::homeDirectoryForUser(profile), user}),
                  &error);
        if (error.isEmpty())
            error = KVLocalRestoreListingRequests::refusal(asked, user, profile);
        const bool isDedup = UserDS::userDsObject()->isDedupServerForUserName(user);
        bool done = false;
        if (error.isEmpty()) {
            const QString mounted = QFileInfo(asked).canonicalFilePath();
            error = KVLocalDriveCopies::remove(mounted, user, profile, isDedup, paths);
            if (error.isEmpty())
                done = LocalKavoraDBManager::deleteRecordOnDrive(profile, user, mounted, isDedup, paths, &error);
        }
        daemonTrace(done ? QStringLiteral("DeleteFilesFromDB: %1 paths taken out of the local backup database of %2")
                               .arg(paths.size())
                               .arg(user)
                         : QStringLiteral("DeleteFilesFromDB: the local backup database of %1 was not changed: %2").arg(user, error));
        if (!fromRestorePage)
            return;
        const QVariantMap answer{{QStringLiteral("Drive"), drive},
                                 {QStringLiteral("deleteArray"), paths},
                                 {QStringLiteral("Status"), done ? QStringLiteral("Success") : QStringLiteral("Failed")},
                                 {QStringLiteral("Reason"), done ? QString() : error}};
        QMetaObject::invokeMethod(this, [peer, answer] {
            if (peer)
                KVCommandChannel::writeMessage(peer, {{QStringLiteral("type"), QStringLiteral("DeleteFilesFromDB")},
                                                      {QStringLiteral("data"), answer}});
        }, Qt::QueuedConnection);
    });
}

void KVMessageDispatcher::removeEntriesFromTrfile_cleanupAfterRestoreDeleteForUser(const QString &user, const QString &profile)
{
    runOnGlobalQueue([this, user, profile] { mController->removeEntriesFromTrfile_cleanupAfterRestoreDeleteForUser(user, profile); });
}

void KVMessageDispatcher::callForPerformSyncCheck(const QVariantMap &details)
{
    mController->callForPerformSyncCheck(details);
}

// A change of a backup set ends the size calculation of that set at its
// next entry; the next calculation starts from the new set.
void KVMessageDispatcher::setShouldOnlineBackupsetChanged(bool changed)
{
    mController->backgroundSizeCalculator(false)->setShouldOnlineBackupsetChanged(changed);
    // Sizes of the set as it was are of no use to the display any more.
    const auto display = mController->sizeResultReceiver();
    if (changed && display && display->calculator()->isBackupSetSizeCalculationGoingOn())
        display->calculator()->setShouldStopSizeCalculation(true);
}

void KVMessageDispatcher::setShouldLocalBackupsetChanged(bool changed)
{
    mController->backgroundSizeCalculator(true)->setShouldLocalBackupsetChanged(changed);
}

void KVMessageDispatcher::backupSetChanged(const QVariantMap &data)
{
    const QString change = text(data, "ChangeType");
    if (change == QLatin1String("Online"))
        setShouldOnlineBackupsetChanged(true);
    else if (change == QLatin1String("Local"))
        setShouldLocalBackupsetChanged(true);
    const int type = UserDS::userDsObject()->typeOfUser(text(data, "UserName"));
    if (mController->stovaCDPBackupController() && (type == 1 || type == 2)) {
        updateCacheDBSkip(text(data, "UserName"), text(data, "Profile"));
        changeBackupSetArray();
    }
}

// The application root folder stays as the daemon keeps it: owned by root
// and writable by nobody else. Write access for others is taken away from
// the folder itself when something gave it; nothing below it changes.
void KVMessageDispatcher::setPermission()
{
    const QString folder = mController->applicationFilePathRoot();
    const QByteArray root = QFile::encodeName(folder);
    struct stat info;
    if (root.isEmpty() || ::stat(root.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        daemonTrace(QStringLiteral("Application folder %1 not found: its permissions are left alone").arg(folder));
        return;
    }
    const mode_t mode = info.st_mode & 07777;
    if (!(mode & (S_IWGRP | S_IWOTH))) {
        daemonTrace(QStringLiteral("Application folder %1 is writable by its owner only (mode %2): nothing to change")
                        .arg(folder)
                        .arg(mode, 4, 8, QLatin1Char('0')));
    } else if (::chmod(root.constData(), mode & ~mode_t(S_IWGRP | S_IWOTH)) == 0) {
        daemonTrace(QStringLiteral("Removed write access for group and others from application folder %1 (mode %2 to %3)")
                        .arg(folder)
                        .arg(mode, 4, 8, QLatin1Char('0'))
                        .arg(mode & ~mode_t(S_IWGRP | S_IWOTH), 4, 8, QLatin1Char('0')));
    } else {
        daemonTrace(QStringLiteral("Cannot remove write access for others from application folder %1: %2")
                        .arg(folder, qt_error_string(errno)));
        return;
    }
    sendToMonitors(QStringLiteral("SetPermisson"), QString(QLatin1String("")), 9);
}

void KVMessageDispatcher::updateUI(const QVariantMap &details)
{
    const QVariantMap data = {{QStringLiteral("profile"), details.value(QStringLiteral("profileName"))},
                              {QStringLiteral("fileCount"), 0},
                              {QStringLiteral("fileSize"), TRUtility::formatedFileSizeAsString(0)},
                              {QStringLiteral("backuptype"), details.value(QStringLiteral("BackupsetType"))},
                              {QStringLiteral("UserName"), details.value(QStringLiteral("kavoraUserName"))}};
    mController->sendTCPToClientSpecifiedProfileWithData({{QStringLiteral("type"), QStringLiteral("UpdateFileCount")},
                                                          {QStringLiteral("data"), data}},
                                                         100, text(details, "profileName"), text(details, "kavoraUserName"));
}

// The daemon keeps no connection to a drive's database open (each operation
// opens it afresh), and the path the request names is the sender's choice,
// which must never become one root opens.
void KVMessageDispatcher::recreateLocalDbConnections(const QVariantMap &details)
{
    notServedYet(QStringLiteral("LocalReIndexing"), QStringLiteral("account ") + text(details, "kavoraUserName"),
                 QStringLiteral("no connection to a drive's database is kept open to recreate"));
}

// The rebuild runs the storage tool over the whole backup: it runs on a
// thread of its own and answers when done. One rebuild per drive at a time,
// since both would write the same new database.
void KVMessageDispatcher::reindexLocalDatabase(const QVariantMap &data, QTcpSocket *socket)
{
    KVCommandChannel *channel = KVCommandChannel::shared();
    if (!channel || !socket)
        return;
    const QString account = channel->boundAccount(socket);
    const QString profile = channel->boundProfile(socket);
    const QString drive = text(data, "Drive");
    const QString key = QFileInfo(drive).canonicalFilePath();
    if (mReindexingDrives.contains(key)) {
        KVCommandChannel::writeMessage(socket, {{QStringLiteral("type"), KVLocalReindexRequests::kMessageName},
                                                {QStringLiteral("data"), QVariantMap{{QStringLiteral("Drive"), drive},
                                                                                     {QStringLiteral("Status"), QStringLiteral("Failed")},
                                                                                     {QStringLiteral("Reason"), QStringLiteral("The drive is being re-indexed already.")}}}});
        return;
    }
    // While any rebuild runs, the scheduler starts no local backup: the
    // marker is the daemon's own file.
    const QString marker = TRLocalizedString(QStringLiteral("DatabaseReIndexingStatusPath"));
    if (mReindexingDrives.isEmpty())
        PropertyList::writeFile(marker, QVariantMap());
    mReindexingDrives.insert(key);
    QPointer<QTcpSocket> peer(socket);
    DetachedThreads::start([this, data, account, profile, key, peer, marker] {
        const QVariantMap answer = KVLocalReindexRequests::answer(data, account, profile);
        QMetaObject::invokeMethod(this, [this, answer, key, peer, marker] {
            mReindexingDrives.remove(key);
            if (mReindexingDrives.isEmpty())
                QFile::remove(marker);
            if (peer)
                KVCommandChannel::writeMessage(peer, {{QStringLiteral("type"), KVLocalReindexRequests::kMessageName},
                                                      {QStringLiteral("data"), answer}});
        });
    });
}

void KVMessageDispatcher::notServedYet(const QString &name, const QString &subject, const QString &why)
{
    daemonTrace(QStringLiteral("%1 Received for %2: not served, %3").arg(name, subject, why));
}

// The user deleted this computer from the account in the application. A
// user's connection cleans its own profile only: another Linux user's
// profile signed in to the same account keeps its files. Root's cleans
// every profile of the account.
void KVMessageDispatcher::machineDelete(const QVariantMap &data, QTcpSocket *socket)
{
    KVCommandChannel *channel = KVCommandChannel::shared();
    const bool rootPeer = !channel || !socket || channel->peerUser(socket) == uid_t(0);
    const QString bound = channel && socket ? channel->boundAccount(socket) : QString();
    const QString account = bound.isEmpty() ? text(data, "kavoraUserName") : bound;
    const QString profile = rootPeer ? QString() : channel->boundProfile(socket);
    daemonTrace(QStringLiteral("MachineDelete Received for account %1 profile %2").arg(account, rootPeer ? QStringLiteral("(all)") : profile));
    if (!TRUtility::isPlainName(account) || (!rootPeer && profile.isEmpty()))
        return daemonTrace(QStringLiteral("MachineDelete refused: the connection acts for no account"));
    runOnGlobalQueue([this, account, profile] { mController->removeAllSettingFilesForUser(account, false, profile); });
}

// Every file of the profile's online set is to be sent again. A user's
// connection resets its own pair; root's names it.
void KVMessageDispatcher::resetBackupStatus(const QVariantMap &data, QTcpSocket *socket)
{
    KVCommandChannel *channel = KVCommandChannel::shared();
    const bool rootPeer = !channel || !socket || channel->peerUser(socket) == uid_t(0);
    const QString account = rootPeer ? text(data, "UserName") : channel->boundAccount(socket);
    const QString profile = rootPeer ? text(data, "Profile") : channel->boundProfile(socket);
    if (!TRUtility::isPlainName(account) || UserDatabase::homeDirectoryForUser(profile).isEmpty())
        return daemonTrace(QStringLiteral("ResetBackupStatus refused for account %1 profile %2: no such account and profile").arg(account, profile));
    runOnGlobalQueue([this, account, profile] {
        mController->resetBackupStatusForAllFilesForUserProfile({{QStringLiteral("UserName"), account}, {QStringLiteral("Profile"), profile}});
    });
}

void KVMessageDispatcher::stopSyncForUser(const QString &user, const QString &profile)
{
    const QSet<QString> profiles = UserDS::userDsObject()->profilesForUser(user);
    for (const QString &other : profiles) {
        if (other == profile)
            continue;
        mController->sendTCPToClientSpecifiedProfileWithData(
            {{QStringLiteral("type"), QStringLiteral("StopSyncOnLogout")},
             {QStringLiteral("data"), QVariantMap{{QStringLiteral("UserName"), user}, {QStringLiteral("Profile"), other}}}},
            100, other, user);
        daemonTrace(QStringLiteral("StopSync message sent to App on machine Delete from User : %1 profile: %2").arg(user, other));
    }
    daemonTrace(QStringLiteral("StopSync Received for account %1 profile %2: %3 other profile(s) told")
                    .arg(user, profile)
                    .arg(profiles.size() - (profiles.contains(profile) ? 1 : 0)));
}

// Makes way for the online backup: the profile's running local backup stops
// (a storage-tool session of its own, or the coordinator's backup of the
// account with cancel type 6), and the online backup is asked for once the
// stopped run has had time to end.
void KVMessageDispatcher::stopLocalBackupAndStartOnlineBackup(const QString &user, const QString &profile)
{
    daemonTrace(QStringLiteral("StopLocalBackupAndRestartOnlineBackup Received for account %1 profile %2").arg(user, profile));
    const QVariantMap who = {{QStringLiteral("UserName"), user}, {QStringLiteral("Profile"), profile}};
    QVariantMap stopLocal = who;
    stopLocal.insert(QStringLiteral("JobType"), QStringLiteral("IntLocalBackup"));
    stopLocal.insert(QStringLiteral("State"), QStringLiteral("Stop"));
    checkForBackup(stopLocal);
    KavoraDaemonControllerCoreOperations::shared()->stopLocalBackupAndStartOnlineBackupForUserWithDetails(
        {{QStringLiteral("userName"), user}, {QStringLiteral("profileName"), profile}});
    QVariantMap startOnline = who;
    startOnline.insert(QStringLiteral("JobType"), QStringLiteral("IntBackup"));
    startOnline.insert(QStringLiteral("State"), QStringLiteral("Start"));
    startOnline.insert(QStringLiteral("RestartBackUp"), QStringLiteral("IntBackup"));
    runLater(mTimings.onlineBackupRestartMsecs, [this, startOnline, user, profile] {
        daemonTrace(QStringLiteral("StopLocalBackupAndRestartOnlineBackup: online backup asked for account %1 profile %2").arg(user, profile));
        checkForBackup(startOnline);
    });
}

// ================= enumeration of the backup sets

void KVMessageDispatcher::startEnumeration(const QVariantMap &details)
{
    mController->startEnumeration(details);
}

void KVMessageDispatcher::insertFilesDB(const QVariantMap &details)
{
    mController->insertFilesDB(details);
}

// It may walk the set again and remove the mirrors: off the dispatcher.
void KVMessageDispatcher::deduplicationCheckMethodWithDetails(const QVariantMap &details)
{
    runOnGlobalQueue([this, details] { mController->deduplicationCheckMethodWithDetails(details); });
}

// The account's device is the daemon's own record of it; a running backup
// starts again under the new choice.
void KVMessageDispatcher::deduplicationSwitched(const QString &account, const QString &profile, bool enabled)
{
    deduplicationCheckMethodWithDetails(deduplicationSwitchDetails(account, profile, enabled));
}

QVariantMap KVMessageDispatcher::deduplicationSwitchDetails(const QString &account, const QString &profile, bool enabled)
{
    const QString device = PropertyList::readFile(TRLocalizedPath(QStringLiteral("DeviceInfoPath"), {account}))
                               .toMap()
                               .value(QStringLiteral("device_id"))
                               .toString();
    return {{QStringLiteral("UserName"), account},
            {QStringLiteral("Profile"), profile},
            {QStringLiteral("Deduplication"), enabled},
            {QStringLiteral("DeviceId"), device}};
}

void KVMessageDispatcher::enumerationNowFromSetting(const QString &user, const QString &profile)
{
    mController->enumerationNowFromSetting(user, profile);
}

void KVMessageDispatcher::updateCacheDBSkip(const QString &user, const QString &profile)
{
    mController->updateCacheDBSkip(user, profile);
}

void KVMessageDispatcher::deleteFilesDB(const QVariantMap &details)
{
    mController->deleteFilesDB(details);
}

void KVMessageDispatcher::performArchiveCleanup(const QVariantMap &details)
{
    mController->performArchiveCleanup(details);
}

void KVMessageDispatcher::startArchiveCleanupDBRecreation(const QVariantMap &details)
{
    mController->startArchiveCleanupDBRecreation(details);
}

void KVMessageDispatcher::excludeSettingsChanged(const QVariantMap &details)
{
    mController->excludeSettingsChanged(details);
}

void KVMessageDispatcher::updateFileDetailsClient(const QString &profile, const QString &user, const QString &type,
                                                  bool isCDP)
{
    mController->updateFileDetailsClient(profile, user, type, isCDP);
}
