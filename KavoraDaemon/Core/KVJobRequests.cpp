#include "KavoraDaemon/Core/KVJobRequests.h"

#include "KavoraDaemon/Core/KVMessageDispatcher.h"
#include "KavoraDaemon/Core/DaemonTrace.h"
#include "KavoraDaemon/CoreOperation/KavoraBandwidthThrottle.h"
#include "KavoraDaemon/ClassicDriver/KavoraClassicBackupDriver.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationDaemonServices.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationDetailsKeys.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationsCoordinator.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "KavoraDaemon/Core/KavoraDaemonController.h"
#include "KavoraDaemon/CoreOperation/KavoraDaemonControllerCoreOperations.h"
#include "KavoraDaemon/LocalDatabase/KavoraDBManager.h"
#include "KavoraDaemon/Core/KVCommandChannel.h"
#include "KavoraDaemon/Foundations/KVDesktopNotices.h"
#include "KavoraDaemon/Core/KVOperationLogUploadRequests.h"
#include "KavoraDaemon/Core/KVViewScheduleDetailsRequests.h"
#include "KavoraDaemon/LocalDatabase/LocalKavoraDBManager.h"
#include "KavoraDaemon/OperationManager/RestoreOperationController.h"
#include "KavoraDaemon/OperationManager/StovaLocalOperationController.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "KavoraDaemon/Core/UserDS.h"
#include "KavoraDaemon/OperationManager/VersionRestoreController.h"

#include <QPointer>
#include <QTcpSocket>

using namespace DaemonTrace;

namespace {
// A restart is awaited for one profile of one account.
QString restartKeyOf(const QString &account, const QString &profile)
{
    return account + QLatin1Char('\n') + profile;
}
} // namespace

KVJobRequests::KVJobRequests(KVMessageDispatcher &dispatcher, KavoraDaemonController *controller)
    : KVMessageHandlerGroup(dispatcher, controller)
{
    // A session may end at once when stopped: the sessions are taken first.
    if (mController)
        connect(mController, &KavoraDaemonController::volumeUnmountedDuringOperations, this, [this](const QString &path) {
            for (StovaSessionController *session : mStovaOperations.values())
                session->volumeUnmountNotificationForVolumeName(path);
            if (mClassicDriver)
                mClassicDriver->volumeUnmountNotificationForVolumeName(path);
        });
}

KVMessageRoutes KVJobRequests::routes()
{
    const QStringList userName{QStringLiteral("UserName")};
    const QStringList coreUserName{QStringLiteral("userName")};
    return {
        {BackupRestore, userName, [this](const KVMessageRequest &r) { checkForBackup(r.data); }},
        {ScThrottlechanged, {}, [this](const KVMessageRequest &r) { scheduledThrottleChanged(r.rawData, r.socket); }, true},
        {StopLocalBackupAndRestartOnlineBackup, userName,
         [this](const KVMessageRequest &r) { stopLocalBackupAndStartOnlineBackup(text(r.data, "UserName"), text(r.data, "Profile")); }},
        {clientCoreOperation, coreUserName,
         [](const KVMessageRequest &r) {
             // Who asked decides who hears a refusal; what the sender wrote
             // under the key decides nothing.
             QVariantMap details = r.data;
             details.insert(KavoraCoreOperationDetailsKeys::kAskedByMonitor,
                            r.socket && !r.profile.isEmpty() && UserDS::userDsObject()->MonitorSocketOnProfile(r.profile) == r.socket);
             KavoraDaemonControllerCoreOperations::shared()->receivedCoreOperationMessageWithDetails(details);
         }},
        {bandwidthThrottleChanged, coreUserName,
         [](const KVMessageRequest &r) {
             KavoraDaemonControllerCoreOperations::shared()->receivedBandwidthThrottleChangedMessageWithDetails(r.data);
         }},
        {FireBackupTimer, {},
         [this](const KVMessageRequest &r) {
             daemonTrace(QStringLiteral("FireBackupTimer Message Received = %1").arg(describe(r.data)));
             mController->initiateBackupTimer(r.data);
         }},
        {OperationLogUpload, {}, [this](const KVMessageRequest &r) { uploadOperationLog(r.data, r.socket); }},
        {ViewScheduleDetails, {}, [this](const KVMessageRequest &r) { viewScheduleDetails(r.data, r.socket); }},
        {OpenLogfile, {}, [this](const KVMessageRequest &r) { openLogfile(r.data, r.socket); }},
        {UpgradeAccount, {}, [this](const KVMessageRequest &r) { upgradeAccount(r.socket); }},
    };
}

// A classic backup's or restore's start and controls (the channel has
// checked that the account and profile are the sender's): a storage-tool
// account's job runs as a session of its own, one per job type, account
// and profile; an older account's backup goes to the classic driver, which
// has no pause.
void KVJobRequests::checkForBackup(const QVariantMap &data)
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
    // A backup's restart (the daemon's own start after it stopped a backup
    // to start again) ends the wait for it.
    const bool restart = jobType != QLatin1String("IntRestore") && data.contains(QStringLiteral("ResetBackupFlag"));
    const QString restartKey = restartKeyOf(account, profile);
    if (restart && mController) {
        mRestartsAwaited.remove(restartKey);
        TRBackupProgressLogger::progressLogger()->logDedupTrace(QStringLiteral("ResetBackupFlag as restarting the backup"), true);
    }
    if (state == QLatin1String("Start") && !running && jobType != QLatin1String("IntRestore") && !restart && mController
        && mRestartsAwaited.contains(restartKey)) {
        // While a stopped backup waits for its restart, the user's own start
        // is answered that the backup is coming.
        TRBackupProgressLogger::progressLogger()->logDedupTrace(QStringLiteral("Skipping backup as backup is about to restart"), true);
        mController->sendTCPToClientSpecifiedProfileWithData({{QStringLiteral("type"), QStringLiteral("BackupWillRestart")}}, 100,
                                                             profile, account);
        return;
    }
    if (state == QLatin1String("Start")) {
        if (running && running->hasEnded()) {
            // The user asked again right after the last run ended: the new
            // run starts as soon as the ended one lets go.
            mStartsAfterRelease.insert(key, data);
            daemonTrace(QStringLiteral("BackupRestore %1 Start for account %2 profile %3: starts once the ended run lets go")
                            .arg(jobType, account, profile));
        } else if (running)
            daemonTrace(QStringLiteral("BackupRestore %1 Start for account %2 profile %3: one runs already").arg(jobType, account, profile));
        else if (jobType != QLatin1String("IntRestore") && backupOfAccountRuns(account))
            daemonTrace(QStringLiteral("BackupRestore %1 Start for account %2 profile %3: a backup of the account runs already")
                            .arg(jobType, account, profile));
        else if (jobType == QLatin1String("IntLocalBackup"))
            startStovaLocalBackup(account, profile, data);
        else if (!backup)
            startStovaRestore(account, profile, data, version);
        else if (!startStovaOperation(account, profile, data)) {
            // The driver runs one backup at a time: a start while one runs
            // or starts leaves that run's updater and timer mark alone.
            if (classicDriver()->isRunning()) {
                daemonTrace(QStringLiteral("BackupRestore %1 Start for account %2 profile %3: a classic backup runs already")
                                .arg(jobType, account, profile));
                return;
            }
            mClassicRunIsTimer = data.contains(QStringLiteral("isTimerBackup"));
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

void KVJobRequests::markStopCause(StovaSessionController *running, const QVariantMap &data)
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

// A notice with the run's counts names the details log the report made; a
// password no longer matching is told to every profile signed in to the
// account (and to no other user of the computer).
void KVJobRequests::postEndNotices(const QList<KVClassicEndNotice::Notice> &notices, const QString &account, const QString &profile)
{
    for (KVClassicEndNotice::Notice notice : notices) {
        if (notice.details.contains(QStringLiteral("TotalCount")) && !notice.details.contains(QStringLiteral("SessionLogPath")))
            notice.details.insert(QStringLiteral("SessionLogPath"), mController->mSessionFilePath.get());
        QSet<QString> profiles{profile};
        if (notice.everyProfileOfAccount)
            profiles.unite(UserDS::userDsObject()->profilesForUser(account));
        for (const QString &to : profiles)
            KVDesktopNotices::send(to, notice.details);
    }
}

bool KVJobRequests::runStovaSession(StovaSessionController *controller, const QString &account, const QString &profile,
                                    const std::function<bool()> &start, bool timer)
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
    connect(controller, &StovaSessionController::endNotices, this, &KVJobRequests::postEndNotices);
    connect(controller, &StovaSessionController::operationFinished, this,
            [this, key, controller, account, profile](const QString &user, const QString &type, const QString &atProfile) {
                daemonTrace(QStringLiteral("BackupRestore %1 finished for %2 %3").arg(type, user, atProfile));
                OperationFinishedForUser(account, key.section(QLatin1Char('\n'), 0, 0), profile);
                mStovaOperations.remove(key);
                controller->deleteLater();
                if (mStartsAfterRelease.contains(key))
                    checkForBackup(mStartsAfterRelease.take(key));
            });
    mStovaOperations.insert(key, controller);
    daemonTrace(QStringLiteral("BackupRestore %1 starts for account %2 profile %3").arg(controller->jobType(), account, profile));
    writeDaemonJobforUser(account, controller->jobType(), profile, timer);
    if (start())
        return true;
    OperationFinishedForUser(account, controller->jobType(), profile);
    mStovaOperations.remove(key);
    controller->deleteLater();
    return false;
}

bool KVJobRequests::startStovaOperation(const QString &account, const QString &profile, const QVariantMap &data)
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
    runStovaSession(
        controller, account, profile, [controller] { return controller->backupInitialise(); },
        data.contains(QStringLiteral("isTimerBackup")));
    return true;
}

// A second backup of one account does not start beside the first: the
// classic online and drive backups of any of its profiles, and the core
// operations' backup of the account (online or to a drive: they keep one
// backup of an account at a time), read and write the account's file
// records and its quota. A session that has reported its end no
// longer counts.
bool KVJobRequests::backupOfAccountRuns(const QString &account) const
{
    for (auto it = mStovaOperations.cbegin(); it != mStovaOperations.cend(); ++it) {
        const QString jobType = it.key().section(QLatin1Char('\n'), 0, 0);
        if (jobType != QLatin1String("IntRestore") && it.key().section(QLatin1Char('\n'), 1, 1) == account && !it.value()->hasEnded())
            return true;
    }
    return KavoraCoreOperationsCoordinator::sharedCoordinator()->doesOperationExistForUser(account, 0);
}

// A backup to a drive or device of the profile: the drive must be mounted
// and not barred by the profile; the drive's database of the account
// records what the backup wrote.
void KVJobRequests::startStovaLocalBackup(const QString &account, const QString &profile, const QVariantMap &data)
{
    // A backup of the account that runs (the core operations' drive backup
    // among them) has left the start already (backupOfAccountRuns).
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
    // over, as after a drive backup run as an operation (the application
    // shows the figure; it cannot read the drive's database itself).
    connect(controller, &StovaSessionController::operationFinished, this, [](const QString &user, const QString &, const QString &atProfile) {
        const auto services = KavoraCoreOperationsCoordinator::sharedCoordinator()->daemonServices();
        if (services)
            services->uploadLocalBackupQuotaForUser(user, atProfile);
    });
    runStovaSession(controller, account, profile, [controller] { return controller->backupInitialise(); });
}

void KVJobRequests::startStovaRestore(const QString &account, const QString &profile, const QVariantMap &data,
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
    controller->setIsSearchRestore(data.value(QStringLiteral("isSearchTrash")).toBool());
    controller->setIsDedupTrashRestore(data.contains(QStringLiteral("isDedupTrashRestore")));
    if (data.contains(QStringLiteral("isSnapShotForDedup"))) {
        controller->setIsSnapShot(true);
        controller->setSnapShotEndDate(text(data, "snapShotEndDate"));
    }
    if (data.value(QStringLiteral("isFolderVersionRestore")).toBool()) {
        controller->setIsFolderVersionRestore(true);
        controller->setFolderVersion(data.value(QStringLiteral("folderVersion")).toLongLong());
    }
    controller->setOnlineDeviceId(text(data, "device_id"));
    controller->setOnlineNickName(text(data, "nick_name"));
    if (version) {
        auto *versionRestore = static_cast<VersionRestoreController *>(controller);
        runStovaSession(controller, account, profile, [versionRestore, data] { return versionRestore->versionRestore(data); });
        return;
    }
    // What becomes of a local file in a restored file's way, online as from
    // a drive: a request that names no choice keeps both.
    controller->setExistingFileChoice(KVExistingFileChoice::fromName(data.value(KVExistingFileChoice::kKey).toString()));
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

void KVJobRequests::sendStateOfSessions(const QString &account,
                                              QList<QVariantMap> (StovaSessionController::*messages)() const)
{
    for (auto it = mStovaOperations.cbegin(); it != mStovaOperations.cend(); ++it) {
        if (it.key().section(QLatin1Char('\n'), 1, 1) != account)
            continue;
        for (const QVariantMap &message : (it.value()->*messages)())
            UserDS::userDsObject()->sendData(message, 100, QString(), account);
    }
}

void KVJobRequests::UserpauseState(const QString &account)
{
    sendStateOfSessions(account, &StovaSessionController::pauseStateMessages);
    if (mClassicDriver)
        for (const QVariantMap &message : mClassicDriver->reconnectMessages(account))
            UserDS::userDsObject()->sendData(message, 100, QString(), account);
}

bool KVJobRequests::awaitsRestart(const QString &account, const QString &profile) const
{
    return mRestartsAwaited.contains(restartKeyOf(account, profile));
}

void KVJobRequests::UserRetryState(const QString &account)
{
    sendStateOfSessions(account, &StovaSessionController::retryStateMessages);
}

KavoraClassicBackupDriver *KVJobRequests::classicDriver()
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
                    if (running) {
                        writeDaemonJobforUser(account, QStringLiteral("IntBackup"), profile, mClassicRunIsTimer);
                        mController->startClassicSessionLog(account, readBackupSetForDisplay(account, profile));
                    } else
                        OperationFinishedForUser(account, QStringLiteral("IntBackup"), profile);
                });
        connect(mClassicDriver, &KavoraClassicBackupDriver::runReported, mController,
                &KavoraDaemonController::uploadSessionLog);
        connect(mClassicDriver, &KavoraClassicBackupDriver::backedUpFilesRecorded, this,
                [](const QString &account, const QString &profile, const QStringList &backupSet) {
                    if (const auto services = KavoraCoreOperationsCoordinator::sharedCoordinator()->daemonServices())
                        services->notifyDaemonWithOpCode(QStringLiteral("bckp"), backupSet, account, profile);
                });
        connect(mClassicDriver, &KavoraClassicBackupDriver::endNotices, this, &KVJobRequests::postEndNotices);
        connect(mController, &KavoraDaemonController::classicRunOwnerLoggedOut, mClassicDriver,
                &KavoraClassicBackupDriver::ownerLoggedOut);
        connect(mController, &KavoraDaemonController::classicRunOwnerReturned, mClassicDriver,
                &KavoraClassicBackupDriver::ownerReturned);
    }
    return mClassicDriver;
}

// The online backup runs as a core operation: the chosen limit is stored for
// the account, and that profile's running backup, if any, takes it at once.
void KVJobRequests::changeBandwidthOfBackup(const QVariantMap &data)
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
    KavoraDaemonControllerCoreOperations::shared()->receivedBandwidthThrottleChangedMessageWithDetails(
        {{QStringLiteral("userName"), account}, {QStringLiteral("profileName"), profile}});
}

// The older schedule's throttle message carries a bare value and names no
// account: it is the limit of the connection's own account and profile,
// and it reaches their running classic backup, never another's.
void KVJobRequests::scheduledThrottleChanged(const QVariant &value, QTcpSocket *socket)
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

// The sign-in is read and the record staged on a worker; the answer goes to
// the sender on the main thread. The trace names the operation and the
// outcome, never the record's content.
void KVJobRequests::uploadOperationLog(const QVariantMap &data, QTcpSocket *socket)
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
void KVJobRequests::viewScheduleDetails(const QVariantMap &data, QTcpSocket *socket)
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
void KVJobRequests::openLogfile(const QVariantMap &data, QTcpSocket *socket)
{
    KVCommandChannel *channel = KVCommandChannel::shared();
    if (!channel || !socket)
        return;
    const QString profile = channel->boundProfile(socket);
    const QString reason = profile.isEmpty() ? QStringLiteral("No profile is bound to this connection")
                                             : mController->openLogfile(profile, text(data, "SessionLogPath"));
    answerOpenRequest(QStringLiteral("OpenLogfile"), channel->boundAccount(socket), reason, socket);
}

void KVJobRequests::upgradeAccount(QTcpSocket *socket)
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

void KVJobRequests::answerOpenRequest(const QString &type, const QString &account, const QString &reason, QTcpSocket *socket)
{
    daemonTrace(QStringLiteral("%1 for account %2: %3").arg(type, account, reason.isEmpty() ? QStringLiteral("sent to the monitor") : reason));
    QVariantMap answer{{QStringLiteral("Status"), reason.isEmpty() ? QStringLiteral("Success") : QStringLiteral("Failed")}};
    if (!reason.isEmpty())
        answer.insert(QStringLiteral("Reason"), reason);
    KVCommandChannel::writeMessage(socket, {{QStringLiteral("type"), type}, {QStringLiteral("data"), answer}});
}

// Makes way for the online backup: the profile's running local backup stops
// (a storage-tool session of its own, or the coordinator's backup of the
// account with cancel type 6), and the online backup is asked for once the
// stopped run has had time to end.
void KVJobRequests::stopLocalBackupAndStartOnlineBackup(const QString &user, const QString &profile)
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
    // Until that start, a start the user asks for is told the backup is
    // about to restart.
    startOnline.insert(QStringLiteral("ResetBackupFlag"), true);
    if (mController)
        mRestartsAwaited.insert(restartKeyOf(user, profile));
    runLater(timings().onlineBackupRestartMsecs, [this, startOnline, user, profile] {
        daemonTrace(QStringLiteral("StopLocalBackupAndRestartOnlineBackup: online backup asked for account %1 profile %2").arg(user, profile));
        checkForBackup(startOnline);
    });
}

// The running-jobs file lists a classic job while it runs, beside the core
// operations: the application asks before a sign-out stops it and shows it
// running when it opens again. The record takes the core operations' form
// (operation type 0 online backup, 1 drive backup, 2 restore; started by
// the user, or by a timer), so that each reader of the file sees it.
void KVJobRequests::writeDaemonJobforUser(const QString &account, const QString &jobType, const QString &profile, bool timer)
{
    using namespace KavoraCoreOperationDetailsKeys;
    const int operationType = jobType == QLatin1String("IntBackup") ? 0 : jobType == QLatin1String("IntLocalBackup") ? 1 : 2;
    KavoraCoreOperationsCoordinator::sharedCoordinator()->updateCurrentJobsFileWithDetails(
        {{kUserName, account}, {kProfileName, profile}, {kClassicJobType, jobType}, {kOperationType, operationType},
         {kDetailedType, 0}, {kStartType, timer ? 1 : 0}},
        true);
}

void KVJobRequests::OperationFinishedForUser(const QString &account, const QString &jobType, const QString &profile)
{
    using namespace KavoraCoreOperationDetailsKeys;
    KavoraCoreOperationsCoordinator::sharedCoordinator()->updateCurrentJobsFileWithDetails(
        {{kUserName, account}, {kProfileName, profile}, {kClassicJobType, jobType}}, false);
}
