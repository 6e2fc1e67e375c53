// The daemon's start-up: awakeFromNib builds everything in a fixed order, and
// the small start-up operations that belong to it.
#include "KavoraDaemon/Core/KavoraDaemonController.h"
#include "KavoraDaemon/Core/KVHeldAccountStarts.h"

#include "KavoraDaemon/Logging/KVInterruptedRuns.h"
#include "KavoraDaemon/Logging/KVProfileNotices.h"

#include "KavoraDaemon/Core/KVDeduplicationSettingsRequests.h"

#include "KavoraDaemon/Core/DaemonTrace.h"

#include "KavoraDaemon/OperationInputs/Backup.h"
#include "Platform/ChildProcess.h"
#include "KavoraDaemon/Logging/ClientOnlineLogController.h"
#include "KavoraDaemon/FileDatabase/DataBaseAccountInfo.h"
#include "KavoraDaemon/LocalDatabase/DataBaseWrapper.h"
#include "KavoraDaemon/LocalDatabase/KVMultipleComputerState.h"
#include "KavoraDaemon/Core/UserDS.h"
#include "KavoraDaemon/OperationInputs/LocalFMDBQueueWrapper.h"
#include "KavoraDaemon/LocalDatabase/LocalKavoraDBManager.h"
#include "KavoraDaemon/Foundations/KavoraAutoUnistaller.h"
#include "KavoraDaemon/CoreOperation/KVDaemonKeptAside.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationsCoordinator.h"
#include "KavoraDaemon/Logging/KavoraOperationLogsController.h"
#include "Platform/DetachedThreads.h"
#include "KavoraDaemon/Core/KavoraDaemonServices.h"
#include "KavoraDaemon/Foundations/KVDaemonWebService.h"
#include "KavoraDaemon/Core/KVLocalDatabaseRequests.h"
#include "KavoraDaemon/Core/KVNetworkReachability.h"
#include "KavoraDaemon/Core/KVSettingsPageRequests.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleItem.h"
#include "KavoraDaemon/Scheduler/KavoraSchedulerController.h"
#include "KavoraDaemon/Scheduler/KavoraSchedulerDaemonLink.h"
#include "KavoraDaemon/Enumeration/KavoraStovaCDPBackupController.h"
#include "KavoraDaemon/Enumeration/KVSizeCalculator.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "KavoraDaemon/Core/KVChannelAccounts.h"
#include "Platform/NoFollowFolder.h"
#include "Platform/NotificationCenter.h"
#include "KavoraDaemon/Logging/OnlineLogController.h"
#include "Platform/OperationQueue.h"
#include "Platform/PerUserRecord.h"
#include "Platform/PowerEvents.h"
#include "Platform/ProcessTable.h"
#include "Platform/PropertyList.h"
#include "Platform/SerialQueue.h"
#include "Platform/SharedReadable.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "KavoraDaemon/Enumeration/TRSizeCalculationDelegate.h"
#include "CommonSources/Utility/TRUtility.h"
#include "KavoraDaemon/Core/User.h"
#include "KavoraDaemon/Core/UserDSAccountInfo.h"
#include "KavoraDaemon/RemoteSettings/persistentStorageReadWrite.h"
#include "Platform/UserDatabase.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <cstring>
#include <unistd.h>

using kavora::daemon::DataBaseWrapper;

using kavora::daemon::User;

using namespace DaemonTrace;

namespace {

constexpr int kIdleIntervalSeconds = 60;
constexpr int kLocalBackupQuotaIntervalMs = 86400 * 1000;
constexpr qint64 kRecentStartSeconds = 301;
constexpr int kMachineIdLength = 32;
// Enough workers for every channel and download the queues are given.
constexpr int kWideQueue = 64;

// Support folders: root-owned folders that every user's programs read are
// 0755; folders in a user's home belong to that user (0700).
constexpr QFile::Permissions kSharedFolderMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                               | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                               | QFile::ExeOther;
constexpr QFile::Permissions kSharedFileMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                             | QFile::ReadOther;
constexpr QFile::Permissions kUserFolderMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

const QString kKavoraUsername = QStringLiteral("KavoraUsername");

TRBackupProgressLogger *logger()
{
    return TRBackupProgressLogger::progressLogger();
}

// Creates a root-owned folder (and any missing parent) with the given mode.
void createSharedFolder(const QString &path)
{
    if (path.isEmpty())
        return;
    QDir().mkpath(path);
    QFile::setPermissions(path, kSharedFolderMode);
}

// The daemon's traces name every user's paths, accounts and operations:
// their folder is root's alone (0750, nothing for others), and whatever an
// earlier version left open to others in it (0644 traces, 0755 folders) is
// closed at every start.
void createPrivateLogFolder(const QString &path)
{
    if (path.isEmpty())
        return;
    QDir().mkpath(path);
    const NoFollowFolder folder = NoFollowFolder::open(path);
    if (!folder.isValid() || folder.owner() != ::geteuid() || !folder.closeToOthers(0750))
        logger()->logDaemonTrace(QStringLiteral("The log folder %1 could not be closed to other users: %2")
                                     .arg(path, QString::fromLocal8Bit(std::strerror(errno))),
                                 true);
}

// The records of root's tree that every user's programs read themselves
// (the application, the monitor and the sync engine, as their users):
// settings and status files, and an account's details the monitor shows
// (those the users who hold the account alone: KVChannelAccounts).
// Everything else root writes there stays root's (its file-creation mask
// is 066). The running-jobs list and the schedule archive name every
// profile's jobs, the computer names every account's computer folder and
// drive: they are root's, and each user reads her own part (PerUserRecord);
// a start closes what an earlier version left open.
const char *const kSharedRecordKeys[] = {
    "TCPPortFile", "DeamonPreferencePath", "ApplicationStatusPath", "ApplicationStatus", "SchedulerStatusFilePath",
    "SystemIdleStateFilePath", "RetainDetailsFile", "RootMachineInfoPath", "MachineDetails", "RunCLUCommand",
    "ThinClientFilePath", "RootDeviceInfoPath", "systemDiskPartitionDetails", "MagicFile",
    // Per account ("%@").
    "AccountTypeFilePath", "BackupFailCountFilePath", "BackupsetSizeFlagPath", "LocalBackupsetSizeFlagPath",
    "BandwidthThrottleFilePathForStova", "DeduplicationSettingFilePath", "DeviceInfoPath", "MachineAdoptStatus",
    "NotificationDetailsRootFilePath", "UserDetailsPath", "UserInfoPath", "lockDetailsPath"};

void declareSharedRecords(const QString &stateRoot)
{
    QStringList paths;
    for (const char *key : kSharedRecordKeys)
        paths << TRLocalizedString(QLatin1String(key));
    // The console user's home, which the application compares with its
    // own (a home's path is no secret: the user database gives it to all).
    paths << stateRoot + QStringLiteral("/userhomePath.txt");
    SharedReadable::declare(paths);
}

// What an earlier version left open to others in root's own records (0644
// files, 0755 account folders) is closed at every start, but for the shared
// records. Two levels are walked: a deeper folder is closed as a whole.
void closeStateFolder(const QString &path)
{
    const NoFollowFolder folder = NoFollowFolder::open(path);
    if (!folder.isValid() || folder.owner() != ::geteuid() || !folder.closeToOthers(0755, 1))
        logger()->logDaemonTrace(QStringLiteral("Root's records in %1 could not all be closed to other users: %2")
                                     .arg(path, QString::fromLocal8Bit(std::strerror(errno))),
                                 true);
}

// Creates a folder in a login user's home, with that user's rights, so the
// folder and its missing parents belong to the user and nothing the user put
// in the path (a link) can lead the daemon elsewhere.
void createUserFolder(const QString &path, const QString &owner)
{
    uid_t uid = 0;
    gid_t gid = 0;
    if (path.isEmpty() || QFileInfo(path).isDir() || !UserDatabase::userIds(owner, &uid, &gid))
        return;
    ChildProcess mkdir;
    mkdir.setArguments({QStringLiteral("/bin/mkdir"), QStringLiteral("-p"), QStringLiteral("-m"), QStringLiteral("0700"),
                        QStringLiteral("--"), path});
    if (::geteuid() == 0)
        mkdir.setCredentials(uid, gid, UserDatabase::groupIds(owner));
    mkdir.setOutputMode(ChildProcess::Channel::StandardOutput, ChildProcess::Mode::Null);
    mkdir.setOutputMode(ChildProcess::Channel::StandardError, ChildProcess::Mode::Null);
    if (mkdir.start())
        mkdir.waitForFinished();
}

} // namespace

// ---- the sequence

void KavoraDaemonController::awakeFromNib()
{
    const QString machineIdMessage = repairMachineIdentifier();
    loadAppFilePath();
    removeThinClientDetailsPlist();
    checkForApplicationSupportFolders();
    User::sharedUser()->SaveCertificateIdentityData();
    KVDaemonWebService::setClientIdentitySource([] { return User::sharedUser()->getIdentityForCertificate(); });
    cleanupLogFiles();
    truncateSessionLogs();
    writeStartTraces(machineIdMessage);
    applyUnlockStatus();
    setNetworkStartState();
    resetStartFlags();
    installDaemonServices();
    writeReatinOperationFile();
    getMacUsers();
    logLeftOverCurrentJobs();
    deleteAPICallInfoFile();
    // A profile whose account the record comes to hold later in the run
    // (her ping, or the service's word on her file) gets the steps below
    // that left her out; set before the channel and the first reader of
    // her file.
    KVHeldAccountStarts::shared().setBaseWait(KVHeldAccountStarts::configuredBaseWait());
    KVHeldAccountStarts::shared().setSteps([this](const QString &profile, const QString &) { startForHeldProfile(profile); });
    initializeTCPServer();
    killPreviousTravineSchRsyncExcutables();
    daemonTrace(QStringLiteral("cleanupLogFiles1"));
    const QVariantMap loginDetails = PropertyList::readFile(pathForApplicationFile(34)).toMap();
    setUserData(loginDetails, getConsoleUserName());
    const QString consoleHome = homeOf(getConsoleUserName());
    for (const char *key : {"BackupsetSizeFlagPath", "LocalBackupsetSizeFlagPath"})
        moveBackupSetPlistFilesToPath(TRLocalizedPath(QLatin1String(key), {consoleHome}));
    mConsoleUserName.set(getConsoleUserName());
    startScheduler();
    mIsShuttingDown = false;
    setMIsRunning(false);
    mISCDPBackupRunning = false;
    OnlineLogController::SharedOnlineLogController()->setIsCDP(false);
    ClientOnlineLogController::setSessionUploader(Backup::sessionUploader());
    mSchedulerState.set(QStringLiteral("0"));
    monitorVolumes();
    writeUserHomePath(homeOf(getConsoleUserName()));
    KVStringExtensions::saveToFile(QStringLiteral("0"), pathForApplicationFile(77));
    startTimerThread(KVDaemonTimerThreads::UpdateCheck, QStringLiteral("updateCheck"), &KavoraDaemonController::startCheckForUpdateTimer);
    mDataBaseWrapper = std::make_shared<DataBaseWrapper>();
    KavoraLocalRestoreDatabase::setShared(std::make_shared<LocalFMDBQueueWrapper>());
    LocalKavoraDBManager::setDatabaseWriter(&UserDS::updateLocalDatabaseThroughQueue);
    startTimerThread(KVDaemonTimerThreads::StopTransfer, QStringLiteral("stopTransfer"), &KavoraDaemonController::checkForStopTransferTimer);
    mConsoleUserName.set(getConsoleUserName());
    releaseRequiredDictionaryForBackup();
    PowerEvents::instance()->startIdleTimer(kIdleIntervalSeconds);
    clearSchedulerBackupStatus();
    cleanExecutables();
    initLDB();
    startTimerThread(KVDaemonTimerThreads::PeriodicCleanup, QStringLiteral("periodicCleanup"),
                     &KavoraDaemonController::startPeriodicCleanupTimer);
    QTimer::singleShot(KavoraSchedulerDaemonLink::periodicCleanupDelayMsecs(), this, [this] {
        QThreadPool::globalInstance()->start([this] { performPeriodicCleanupOperation(); });
    });
    mEngineOneErrorMessage.set(QString(QLatin1String("")));
    mEngineTwoErrorMessage.set(QString(QLatin1String("")));
    gUserAtServer.set(QString(QLatin1String("")));
    observePowerAndNotifications();
    createSizeCalculators();
    reStartSizeCalacualtion(false);
    reStartSizeCalacualtion(true);
    deleteProcessFilesForAllAccounts();
    startTimerThread(KVDaemonTimerThreads::ConsoleUser, QStringLiteral("consoleUser"), &KavoraDaemonController::ConsoleUserDetector);
    deleteTempFolders();
    setIsFatFS(false);
    startLocalBackupQuotaTimer();
    setMFileExtensions(imageFileExtensions());
    setMonitorEnableDisable({});
    persistentStorageReadWrite::persistenceInstance()->setDaemonControllerInstance(this);
    persistentStorageReadWrite::persistenceInstance()->setLocalRequestHandler(
        [this](const QString &type, const QVariantMap &data, const QString &account, const QString &profile) {
            const QVariantMap answer = KVSettingsPageRequests::answerFor(type, data, account, profile, true);
            // The dashboard switched the account's deduplication: it moves
            // over as after the settings tab's switch.
            if (type == KVDeduplicationSettingsRequests::kMessageName && answer.value(QStringLiteral("Changed")).toBool())
                QThreadPool::globalInstance()->start(
                    [this, details = KVLocalDatabaseRequests::deduplicationSwitchDetails(
                               account, profile, answer.value(QStringLiteral("deduplicationEnabled")).toBool())] {
                        deduplicationCheckMethodWithDetails(details);
                    });
            return answer;
        });
    notificationServerFallBackQueue = std::make_shared<SerialQueue>(QStringLiteral("fallbackQueue"));
    StartEnumerationForDedupAccounts();
    QThreadPool::globalInstance()->start([this] { startRemoteManage(); });
    constructNWReachablityObject();
    setAdminConsoleQueue(std::make_shared<OperationQueue>(kWideQueue, QStringLiteral("adminConsoleQueue")));
    // The administrator channels start with remote management's start pass.
    QFile::remove(TRLocalizedString(QStringLiteral("AdminConsoleLog")));
    isBackupSetModified = false;
    QFile::remove(pathForApplicationFile(29));
    setTempPeriodicCleanupFilePath(QString(QLatin1String("")));
    mPendingDeletionFileCount = 0;
    checkForApplicationSupportFolders();
    updateSchedularPauseState();
    initializeContinuousBackup(loginDetails);
    mAutoUninstaller = std::make_shared<KavoraAutoUnistaller>(applicationFilePathRoot());
    mAutoUninstaller->launchWather();
    daemonTrace(QStringLiteral("End of awakeFromNib : Daemon"));
    NotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("NetworkReachability"), this,
        [this](const NotificationCenter::Notification &note) { networkReachability(note.object.toMap()); });
    // The dashboard changed an account's partial-file exclusions; a
    // deduplicated account's walk starts again ("Dedup").
    NotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("RemoteExcludeChanged"), this, [this](const NotificationCenter::Notification &note) {
            QMetaObject::invokeMethod(
                this,
                [this, details = note.userInfo] {
                    excludeSettingsChanged(details);
                    if (details.value(QStringLiteral("Dedup")).toBool())
                        excludeSettingsChangesObservedForDedupUserFromRemote(details);
                },
                Qt::QueuedConnection);
        });
    // The dashboard changed a deduplicated account's online set.
    NotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("RemoteBackupsetChanged"), this, [this](const NotificationCenter::Notification &note) {
            QMetaObject::invokeMethod(
                this, [this, details = note.userInfo] { backupSetChangesObservedForDedupUserFromRemote(details); }, Qt::QueuedConnection);
        });
    // The dashboard asked for the backup set to be walked now.
    NotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("RemoteVerifyNow"), this, [this](const NotificationCenter::Notification &note) {
            QMetaObject::invokeMethod(
                this,
                [this, details = note.userInfo] {
                    enumerationNowFromSetting(details.value(QStringLiteral("userName")).toString(),
                                              details.value(QStringLiteral("profileName")).toString());
                },
                Qt::QueuedConnection);
        });
    // The dashboard changed an account's continuous backup.
    NotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("RemoteContinuousBackupChanged"), this, [this](const NotificationCenter::Notification &note) {
            QMetaObject::invokeMethod(
                this,
                [this, details = note.userInfo] {
                    if (const auto cdp = stovaCDPBackupController())
                        cdp->receivedCDPUpdateMessageWithDetails(details);
                },
                Qt::QueuedConnection);
        });
    // The application refreshes its restore view after a local database merge.
    NotificationCenter::defaultCenter()->addObserver(
        DataBaseWrapper::kUpdateRestoreView, this, [](const NotificationCenter::Notification &note) {
            UserDS::userDsObject()->sendData({{QStringLiteral("type"), DataBaseWrapper::kUpdateRestoreView}}, 0, QString(),
                                             note.userInfo.value(QStringLiteral("UserName")).toString());
        });
    moveKavoraAppUninstaller();
    startServerDatabaseDownloads();
}

// ---- steps of the sequence

QString KavoraDaemonController::repairMachineIdentifier()
{
    if (!TRUtility::machineIDForNullCheck().contains(QLatin1String("null")))
        return {};
    // This runs before the support folders are made; on a first start the
    // log folder must exist or the line would be lost.
    createSharedFolder(pathForApplicationFile(40));
    daemonTrace(QStringLiteral("MacSerial number issue found"));
    const QString path = TRLocalizedString(QStringLiteral("RootMachineInfoPath"));
    const QString stored = PropertyList::readFile(path).toMap().value(QStringLiteral("machineId")).toString();
    if (!stored.isEmpty())
        return QStringLiteral("Read: %1 handling mac serial number issue").arg(stored);
    const QString made = TRUtility::randomStringOfLength(kMachineIdLength);
    createSharedFolder(QFileInfo(path).path());
    PropertyList::writeFile(path, QVariantMap{{QStringLiteral("machineId"), made}});
    return QStringLiteral("Write: %1 handling mac serial number issue").arg(made);
}

void KavoraDaemonController::writeStartTraces(const QString &machineIdMessage)
{
    const QString start = QStringLiteral("------Start of awakeFromNib: Daemon start--------");
    logger()->logDaemonTrace(start, true);
    logger()->logRemoteTrace(start, true);
    logger()->logInteractiveTrace(start, true);
    logger()->logDedupTrace(start, true);
    if (machineIdMessage.isEmpty())
        return;
    logger()->logDaemonTrace(machineIdMessage, true);
    logger()->logRemoteTrace(machineIdMessage, true);
    logger()->logInteractiveTrace(machineIdMessage, true);
    logger()->logDedupTrace(machineIdMessage, true);
    logger()->logAppInterfaceTrace(machineIdMessage, true);
}

void KavoraDaemonController::applyUnlockStatus()
{
    const QVariantMap status = PropertyList::readFile(TRLocalizedString(QStringLiteral("UnLockStatus"))).toMap();
    if (!status.value(QStringLiteral("status")).toBool())
        return;
    User::sharedUser()->setKeyChainUnlockEnabled(true);
    logger()->logAppInterfaceTrace(QStringLiteral("Daemon:KEY CHAIN UNLOCK Enabled"), true);
}

void KavoraDaemonController::setNetworkStartState()
{
    setIsMachineAwake(true);
    setShouldUseWebSocketConnectionForDBReadWrite(true);
    const QDateTime lastStart = PropertyList::readFile(TRLocalizedString(QStringLiteral("RemoteLoginCount")))
                                    .toMap()
                                    .value(QStringLiteral("lastTimeDaemonStarted"))
                                    .toDateTime();
    const bool recent = lastStart.isValid() && lastStart.secsTo(QDateTime::currentDateTimeUtc()) < kRecentStartSeconds;
    // Where no reachability address is configured the web-site check cannot
    // answer; the system's own view then decides, and root's marker of a
    // network gone holds either way.
    setIsNetworkRechable(!KVNetworkReachability::markedGone()
                         && (recent || TRUtility::isActiveInternetAvailable() || KVNetworkReachability::systemOnline()));
}

void KavoraDaemonController::resetStartFlags()
{
    setProgressMsgTime(QDateTime::currentDateTime());
    setEjectedVolumeSetForScheduleBackup({});
    setMLocalBackupDestinatioPath(QString(QLatin1String("")));
    setUsernameForAccountDB(QString(QLatin1String("")));
    setProfileNameForAccountDB(QString(QLatin1String("")));
    mResetScheduleItem = std::make_shared<KavoraScheduleItem>();
    wifzAravevDBUpdateQueue = std::make_shared<SerialQueue>(QStringLiteral("wifzAravev"));
}

void KavoraDaemonController::installDaemonServices()
{
    DataBaseAccountInfo::install(std::make_shared<UserDSAccountInfo>());
    KavoraCoreOperationsCoordinator *coordinator = KavoraCoreOperationsCoordinator::sharedCoordinator();
    coordinator->setDaemonServices(std::make_shared<KavoraDaemonServices>());
    coordinator->setDaemonController(this);
    KavoraOperationLogsController::setRunningBackupCheck([coordinator](const QString &account, const QString &profile) {
        return coordinator->doesOperationExistForUser(account, 0, profile);
    });
}

void KavoraDaemonController::logLeftOverCurrentJobs()
{
    const QString path = QDir::cleanPath(TRLocalizedString(QStringLiteral("CurrentJobs")));
    const QVariantMap jobs = PropertyList::readFile(path).toMap();
    if (!jobs.isEmpty())
        logger()->logInteractiveTrace(
            QStringLiteral("------Daemon quit during operation in progress : %1--------").arg(describe(jobs)), true);
    QFile::remove(path);
    if (!PerUserRecord::writeParts(path, {}))
        logger()->logDaemonTrace(QStringLiteral("The users' parts of the running-jobs list %1 could not all be removed").arg(path),
                                 true);
    // The runs it cut short end in their users' logs now; their profiles'
    // programs are told when they connect. A notice for a monitor that is
    // connected goes at once.
    KVProfileNotices::shared().setMonitorSender([](const QString &profile, const QVariantMap &message) {
        const UserDS::Socket monitor = UserDS::userDsObject()->MonitorSocketOnProfile(profile);
        if (!monitor)
            return false;
        UserDS::writeFrame(monitor, UserDS::frameForMessage(message));
        return true;
    });
    KVInterruptedRuns::shared().recover(QDir::cleanPath(TRLocalizedString(QStringLiteral("ApplicationRootFolderPath"))),
                                        QDateTime::currentDateTime());
    // What the restores it cut short kept aside comes back, on a thread of
    // its own: a folder on a hung mount must not hold the start.
    DetachedThreads::start([] {
        for (const QString &note : KVDaemonKeptAside::settleAtStart())
            TRBackupProgressLogger::progressLogger()->logInteractiveTrace(QStringLiteral("Kept aside at a stop: ") + note, true);
    });
}

void KavoraDaemonController::startTimerThread(KVDaemonTimerThreads::Thread thread, const QString &name,
                                              void (KavoraDaemonController::*body)())
{
    mTimerThreads.start(thread, name, [this, body] { (this->*body)(); });
}

void KavoraDaemonController::createSizeCalculators()
{
    const QString helper = QDir(TRLocalizedString(QStringLiteral("ApplicationResourcesFolderPath")))
                               .filePath(TRLocalizedString(QStringLiteral("FileManagerName")));
    const auto makeCalculator = [&](bool background, bool local) {
        auto calculator = std::make_shared<KVSizeCalculator>();
        calculator->setIsBackground(background);
        calculator->setMIsLocalBackup(local);
        calculator->setLaunchPath(helper);
        calculator->setEnvStr(QStringLiteral("/bin/sh"));
        calculator->setConsoleUserLookup([this] { return getConsoleUserName(); });
        return calculator;
    };
    mSizeCalculator = makeCalculator(false, false);
    mBackgroundSizeCalculator = makeCalculator(true, false);
    mLocalBackgroundSizeCalculator = makeCalculator(true, true);
    mSizeResultReceiver = std::make_shared<TRSizeCalculationDelegate>(mSizeCalculator);
    mOnlineSizeResultReceiver = std::make_shared<TRSizeCalculationDelegate>(mBackgroundSizeCalculator);
    mLocalSizeResultReceiver = std::make_shared<TRSizeCalculationDelegate>(mLocalBackgroundSizeCalculator);
    mScriptCallDictionaries.set({});
}

void KavoraDaemonController::startLocalBackupQuotaTimer()
{
    mMainThreadTimers.start(KVMainThreadTimers::LocalBackupQuota, kLocalBackupQuotaIntervalMs, [this] { uploadLocalBackupQuota(); });
    KVStringExtensions::saveToFile(QDateTime::currentDateTime().toString(QStringLiteral("MM/dd/yyyy HH:mm:ss")),
                                   TRLocalizedString(QStringLiteral("LocalBackupUsedSpace")));
}

void KavoraDaemonController::initializeContinuousBackup(const QVariantMap &loginDetails)
{
    auto cdp = std::make_shared<KavoraStovaCDPBackupController>();
    cdp->setDelegate(continuousBackupDelegate());
    setStovaCDPBackupController(cdp);
    setUpContinuousBackup(loginDetails, QString());
    cdp->setDaemonController(this);
}

// The continuous backup follows the console user's account, else the last
// signed-in profile's. For one profile (onlyProfile), the same choice is
// made again and acted on only when it falls on that profile and the
// continuous backup follows no account yet. loginDetails: the console
// user's sign-in file, or for one profile that profile's.
void KavoraDaemonController::setUpContinuousBackup(const QVariantMap &loginDetails, const QString &onlyProfile)
{
    const auto cdp = stovaCDPBackupController();
    if (!cdp || (!onlyProfile.isEmpty() && !cdp->userName().isEmpty()))
        return;
    const auto chosen = [&onlyProfile](const QString &profile) { return onlyProfile.isEmpty() || profile == onlyProfile; };
    const auto accountIn = [](const QVariantMap &details, const QString &profile) {
        return details.contains(kKavoraUsername) && !loginAccountRefused(details, profile)
            ? details.value(kKavoraUsername).toString()
            : QString();
    };
    QString account = gKavoraUserName();
    if (!onlyProfile.isEmpty()) {
        // Her profile follows only the account of her own checked file: the
        // current account may be another user's, whose sign-in moves the
        // continuous backup to him a little later.
        const QString hers = accountIn(loginDetails, onlyProfile);
        if (hers.isEmpty())
            return;
        if (!account.isEmpty() && account.compare(hers, Qt::CaseInsensitive) != 0) {
            daemonTrace(QStringLiteral("The continuous backup is not set up for profile %1 and its account %2: the current "
                                       "account is %3")
                            .arg(onlyProfile, hers, account));
            return;
        }
        if (!account.isEmpty())
            account = hers;
    }
    QString profile = getConsoleUserName();
    daemonTrace(QStringLiteral("Initialize CDP for userName:%1 profile:%2").arg(account, profile));
    if (account.isEmpty() && chosen(profile)) {
        account = accountIn(loginDetails, profile);
        if (!account.isEmpty()) {
            setGKavoraUserName(account);
            daemonTrace(QStringLiteral("Last User Name Not found hence re-assigning : userName:%1").arg(account));
        } else {
            daemonTrace(QStringLiteral("Last Logged In UserName not found for the CDP initialization"));
        }
    }
    if (account.isEmpty() || profile.isEmpty()) {
        profile = getLastLoggedInProfileName();
        if (!chosen(profile))
            return;
        const QVariantMap last = !onlyProfile.isEmpty()
            ? loginDetails
            : PropertyList::readFile(TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {homeOf(profile)})).toMap();
        if (const QString named = accountIn(last, profile); !named.isEmpty()) {
            account = named;
            setGKavoraUserName(account);
            daemonTrace(QStringLiteral("Last User Name Not found hence re-assigning from lastLoggedInProfileName.txt "
                                       "file userName:%1 with ProfileName:%2")
                            .arg(account, profile));
        } else {
            daemonTrace(QStringLiteral("Last Logged In UserName not found for the CDP initialization with the Text File"));
        }
    }
    if (!chosen(profile) || (!onlyProfile.isEmpty() && account.isEmpty()))
        return;
    if (!account.isEmpty())
        replayContinuousBackupJournal(account, profile);
    cdp->initializeCDPControllerForUser(account, profile);
    daemonTrace(onlyProfile.isEmpty() ? QStringLiteral("initializeCDPControllerForUser from awakefromnib")
                                      : QStringLiteral("initializeCDPControllerForUser for profile %1, whose account the record "
                                                       "now holds")
                                            .arg(profile));
}

std::shared_ptr<OperationQueue> KavoraDaemonController::ensureServerDBOperationQueue()
{
    static QMutex creation;
    QMutexLocker lock(&creation);
    if (!serverDBOperationQueue())
        setServerDBOperationQueue(std::make_shared<OperationQueue>(kWideQueue, QStringLiteral("serverDBOperationQueue")));
    return serverDBOperationQueue();
}

void KavoraDaemonController::startServerDatabaseDownloads()
{
    ensureServerDBOperationQueue();
    setServerRepoDBOperationQueue(
        std::make_shared<OperationQueue>(kWideQueue, QStringLiteral("serverRepoDBOperationQueue")));
    startAsyncServerDBDownload();
    setUsernameForAccountDB(QString(QLatin1String("")));
    setProfileNameForAccountDB(QString(QLatin1String("")));
    startAccountDBDownloadTimer();
}

// ---- start-up operations

void KavoraDaemonController::loadAppFilePath()
{
    setApplicationFilePathSchedulerProgress(pathForApplicationFile(63));
    setApplicationFilePathDaemonPreference(pathForApplicationFile(4));
    setApplicationFilePathLogoutState(pathForApplicationFile(88));
    setApplicationFilePathRoot(pathForApplicationFile(2));
    setApplicationFilePathLogsFolder(pathForApplicationFile(40));
    setApplicationFilePathSchedulerState(pathForApplicationFile(77));
    setApplicationFilePathUninstall(pathForApplicationFile(64));
    setApplicationFilePathSchedulerSettings(pathForApplicationFile(76));
    setApplicationFilePathStatus(pathForApplicationFile(20));
    setApplicationFilePathLDBFolder(pathForApplicationFile(78));
    setApplicationFilePathLDBBGFile(pathForApplicationFile(82));
    setApplicationFilePathMultiplePCState(pathForApplicationFile(21));
}

void KavoraDaemonController::getMacUsers()
{
    static const QStringList skipped = {QStringLiteral("nobody"), QStringLiteral("root"), QStringLiteral("daemon")};
    QHash<QString, QString> profiles;
    for (const QString &name : UserDatabase::userNames()) {
        if (skipped.contains(name) || name.startsWith(QLatin1Char('_')))
            continue;
        const QString home = homeOf(name);
        if (!home.isEmpty())
            profiles.insert(home, name);
    }
    mHomeDirProfile.update([&](QHash<QString, QString> &current) { current.insert(profiles); });
}

void KavoraDaemonController::removeThinClientDetailsPlist()
{
    QFile::remove(pathForApplicationFile(35));
}

void KavoraDaemonController::checkForApplicationSupportFolders()
{
    declareSharedRecords(applicationFilePathRoot());
    createSharedFolder(applicationFilePathRoot());
    closeStateFolder(applicationFilePathRoot());
    // An account's details are its users' to read alone; what a sign-in
    // of an earlier version left open to all is closed now.
    for (const QString &account : KVChannelAccounts::accounts())
        KVChannelAccounts::shareDetails(account);
    // An archive of an earlier version was open to all and has no parts.
    const QString schedules = TRLocalizedString(QStringLiteral("SchedulerSettingsFile"));
    if (!KavoraScheduleArchive::shareParts(schedules))
        logger()->logDaemonTrace(QStringLiteral("The users' parts of the schedule archive %1 could not all be written").arg(schedules),
                                 true);
    // Nor had the computer names (its writes trace a part they missed).
    KVMultipleComputerState::shareParts(TRLocalizedString(QStringLiteral("MultiplePCStateFilePath")));
    const QString console = getConsoleUserName();
    createUserFolder(QDir::cleanPath(pathForApplicationFile(3)), console);
    createUserFolder(pathForApplicationFile(42), console);
    createPrivateLogFolder(applicationFilePathLogsFolder());
}

// Root-written and read by every user's programs: 0644 in the 0755 root folder.
void KavoraDaemonController::writeReatinOperationFile()
{
    const QString path = TRLocalizedString(QStringLiteral("RetainDetailsFile"));
    if (QFileInfo::exists(path))
        return;
    createSharedFolder(QFileInfo(path).path());
    const QVariantMap defaults = {{QStringLiteral("ShouldRetainLogs"), QStringLiteral("0")},
                                  {QStringLiteral("ShouldRetainCoreOperationFiles"), QStringLiteral("0")}};
    if (PropertyList::writeFile(path, defaults))
        QFile::setPermissions(path, kSharedFileMode);
}

// Every home is its user's to change: the record is taken from a folder
// reached through no link, so a link there removes nothing of another user's.
void KavoraDaemonController::deleteAPICallInfoFile()
{
    for (const QString &profile : homeDirProfile()) {
        const QString home = homeOf(profile);
        const QString path = TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {home});
        QString error;
        const QVariant details = PropertyList::readFile(path, &error);
        // A user's file that is there but refused (corrupt, past a bound)
        // is passed over with its reason: it never stops the start.
        struct stat info {};
        if (!details.isValid() && ::lstat(QFile::encodeName(path).constData(), &info) == 0)
            daemonTrace(QStringLiteral("The last sign-in details of profile %1 are passed over: %2").arg(profile, error));
        const QString user = details.toMap().value(QStringLiteral("Username")).toString();
        if (TRUtility::isSafeFileName(user))
            NoFollowFolder::removeFileAt(TRLocalizedPath(QStringLiteral("UserGroupCallInfo"), {home, user}));
    }
}

void KavoraDaemonController::moveBackupSetPlistFilesToPath(const QString &path)
{
    const qsizetype library = path.indexOf(QLatin1String("/Library"));
    if (library < 0)
        return;
    const QString oldLocation = path.mid(library);
    if (!QFileInfo::exists(oldLocation) || !QFile::rename(oldLocation, path))
        return;
    QFile::setPermissions(path, kSharedFileMode);
}

void KavoraDaemonController::deleteTempFolders()
{
    const QVariantMap details = getActiveUserDetails();
    const QString user = details.value(kKavoraUsername).toString();
    if (!TRUtility::isSafeFileName(user) || loginAccountRefused(details, getConsoleUserName()))
        return;
    const QDir folder(TRLocalizedPath(QStringLiteral("ThumbFolderPath"), {user}));
    const QStringList entries = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        if (entry.contains(QLatin1String("Thumbs_")))
            TRUtility::removeFile(folder.filePath(entry));
    }
}

// Stops the scheduler's tunnel processes left by this process: only children
// the daemon started itself are ever signalled.
void KavoraDaemonController::cleanExecutables()
{
    const QString tunnel = TRLocalizedString(QStringLiteral("SchedulerSTunnelName"));
    for (const pid_t pid : ChildProcess::runningChildren()) {
        const auto process = ProcessTable::process(pid);
        if (process && process->arguments.join(QLatin1Char(' ')).contains(tunnel))
            ChildProcess::signalOwnChild(pid, SIGKILL);
    }
}
