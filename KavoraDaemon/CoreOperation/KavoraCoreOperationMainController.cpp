/*
 * Turns one backup or restore request into a user record and an operation record, starts a manager
 * on a thread of its own and passes what the manager reports on to the logs and the client
 * messages. The request is read first, then the start message goes out, and only then is the
 * manager made. Both records and the logs controller exist for the controller's whole life, while
 * the manager may be absent. mStateLock guards the manager pointer, the time of the last progress
 * message and the collected skip errors. Pause, cancel, throttle and unmount requests work on a
 * copy of the manager pointer. At the end the job leaves the coordinator's list, the logs are
 * completed and the controller is handed back.
 */
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationMainController.h"

#include "KavoraDaemon/CoreOperation/KavoraCoreOperationDetailsKeys.h"

#include "Platform/AtomicFile.h"
#include "KavoraDaemon/FileDatabase/DataBaseController.h"
#include "Platform/DetachedThreads.h"
#include "KavoraDaemon/Foundations/KVAccountKeyRead.h"
#include "KavoraDaemon/Foundations/KVLoginAccountName.h"
#include "KavoraDaemon/Foundations/KVDesktopNotices.h"
#include "KavoraDaemon/Logging/KVLogsRegistry.h"
#include "KavoraDaemon/Logging/KVProfileNotices.h"
#include "Platform/KVProfileAccess.h"
#include "Platform/ProfileText.h"
#include "KavoraDaemon/Foundations/KVQuotaRecord.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "KavoraDaemon/CoreOperation/KavoraBandwidthThrottle.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationDaemonServices.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationManager.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationsCoordinator.h"
#include "KavoraDaemon/OperationInputs/KavoraEnumerationBackupProcessesFilesCreator.h"
#include "KavoraDaemon/Logging/KavoraOperationLogsController.h"
#include "CommonSources/Utility/MountTable.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/UserDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <malloc.h>

using namespace KavoraCoreOperationDetailsKeys;

namespace {

// In client messages progressType sits at the top level, while progressData sits one level down,
// inside the operation data.
const QString kProgressData = QStringLiteral("progressData");
const QString kProgressType = QStringLiteral("progressType");

// A missing key and a value that has no text form both come back as an empty string. Callers that
// must tell "absent" from "empty" ask contains() first.
QString text(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

QString unscrambled(const QVariantMap &map, const char *key)
{
    return KVStringExtensions::decryptedString(text(map, key));
}

} // namespace

QString KavoraCoreOperationMainController::traceNameForOperationType(int operationType)
{
    return KavoraOperationDataModel::traceNameForOperationType(operationType);
}

qint64 KavoraCoreOperationMainController::progressIntervalMsecs()
{
    return KavoraBandwidthThrottle::daemonPreferenceNumber(QStringLiteral("ProgressIntervalMsecs"), 0,
                                                           kProgressIntervalMsecs);
}

// These three objects are made here so that the other methods can use them without a null check.
// The manager is not made here, which is why its users test it.
KavoraCoreOperationMainController::KavoraCoreOperationMainController()
    : mUserObject(std::make_shared<KavoraUserData>()),
      mLogsManager(std::make_unique<KavoraOperationLogsController>()),
      mOpModelData(std::make_shared<KavoraOperationDataModel>())
{
}

// The manager goes first: its engine pool waits for its queue to come to
// rest while everything it reports to still stands.
KavoraCoreOperationMainController::~KavoraCoreOperationMainController()
{
    // The pointer is moved out under the lock but used and released after it, so nothing the
    // manager does while stopping runs with mStateLock held. The delegate is cleared first because
    // the operation's thread may hold its own reference, and the manager can then outlive this
    // controller.
    std::shared_ptr<KavoraCoreOperationManager> manager;
    {
        QMutexLocker locker(&mStateLock);
        manager = std::move(mOperationManager);
    }
    if (manager)
        manager->setControllerDelegate(nullptr);
}

std::shared_ptr<KavoraCoreOperationManager> KavoraCoreOperationMainController::operationManager() const
{
    // Hands out a counted reference, not a bare pointer: a caller that got the manager may go on
    // using it even when the destructor takes it out of the member a moment later.
    QMutexLocker locker(&mStateLock);
    return mOperationManager;
}

void KavoraCoreOperationMainController::setOperationManager(std::shared_ptr<KavoraCoreOperationManager> manager)
{
    QMutexLocker locker(&mStateLock);
    mOperationManager = std::move(manager);
}

QDateTime KavoraCoreOperationMainController::progressMsgTime() const
{
    QMutexLocker locker(&mStateLock);
    return mProgressMsgTime;
}

void KavoraCoreOperationMainController::setProgressMsgTime(const QDateTime &time)
{
    QMutexLocker locker(&mStateLock);
    mProgressMsgTime = time;
}

void KavoraCoreOperationMainController::beginOperationWithDetails(const QVariantMap &details)
{
    initializeWithDetails(details);
    // Without a manager the operation is completed right here and no thread starts. Otherwise the
    // thread below holds its own references to the manager and copies of the details, and does not
    // capture this controller.
    const std::shared_ptr<KavoraCoreOperationManager> manager = operationManager();
    if (!manager) {
        completeWithoutManager();
        return;
    }
    // The operation's own thread traces for the operation's profile.
    DetachedThreads::start([manager, details] {
        const TRBackupProgressLogger::Subject subject(details.value(QStringLiteral("profileName")).toString());
        manager->startOperationExecutionWithDetails(details);
    });
}

// The start message goes out before the manager's thread starts, so it
// always comes before the first progress message.
void KavoraCoreOperationMainController::initializeWithDetails(const QVariantMap &details)
{
    // Must come before the start message, which is a copy of the mOpProgressDict filled in here.
    initializeOperationWithDetails(details);
    sendStartTCPToClientForOperation();
    initializeOperationManager();
}

QString KavoraCoreOperationMainController::profileHome() const
{
    return UserDatabase::homeDirectoryForUser(mProfileName);
}

// The two file helpers fill a path's places differently: this one gives the account's user name
// alone, profileUserFile gives the profile's home folder and then the user name. A path key has to
// go with the helper that matches its places.
QString KavoraCoreOperationMainController::accountUserFile(const QString &key) const
{
    return TRLocalizedPath(key, {userName()});
}

QString KavoraCoreOperationMainController::profileUserFile(const QString &key) const
{
    return TRLocalizedPath(key, {profileHome(), userName()});
}

// Continuous operations are quiet towards the clients: sendTCPMessageWithData drops their
// messages, and the end of a continuous backup leaves out the check for permission-denied folders.
bool KavoraCoreOperationMainController::isContinuous() const
{
    return mOpModelData->operationStartType() == KavoraOperationDataModel::Continuous;
}

bool KavoraCoreOperationMainController::isScheduled() const
{
    return mOpModelData->operationStartType() == KavoraOperationDataModel::Scheduled;
}

void KavoraCoreOperationMainController::writeTraceWithString(const QString &text, bool flush) const
{
    TRBackupProgressLogger::progressLogger()->logInteractiveTrace(
        QStringLiteral("[%1] %2 ").arg(mOpModelData->operationNameForTrace(), text), flush);
}

// ================= initialization

void KavoraCoreOperationMainController::initializeOperationWithDetails(const QVariantMap &details)
{
    // The order of the steps matters. The profile name is needed to find the login file, the two
    // types are read again when the operation record is filled, and that record takes the machine
    // folder name from the user data. The message template needs the finished operation record,
    // and the logs controller comes last because it is given both records.
    mProfileName = text(details, "profileName");
    mOperationDetailedType = details.value(QStringLiteral("operationDetailedType")).toInt();
    mOperationType = details.value(QStringLiteral("operationType")).toInt();
    setNotifySpecialFailureStateForUser(text(details, "userName"));
    setUserDataWithUserName(text(details, "userName"));
    setOperationDataObjectWithDict(details);
    initializeOpProgressDict();
    mLogsManager->initializeLogsInfoWithUserData(*mUserObject, mProfileName, mOpModelData,
                                                 details.value(kOperationData).toMap()
                                                     .value(QStringLiteral("restoreSetDictionary"))
                                                     .toMap());
    mLogsManager->setNotifySpecialFailureState(mNotifySpecialFailureState);
}

void KavoraCoreOperationMainController::setNotifySpecialFailureStateForUser(const QString &)
{
    // The flag is off whichever user is named. With it off, updateLogsinfoWithMsg collects errors
    // 3001 and 3002 for the end of the run and does not write them at once.
    mNotifySpecialFailureState = false;
}

// The record always carries the request's account user name: the
// coordinator keys the operation by it, also when the login details cannot
// be read.
void KavoraCoreOperationMainController::setUserDataWithUserName(const QString &user)
{
    mUserObject->setUserName(user);
    const QVariant login = PropertyList::readFile(TRLocalizedPath(QStringLiteral("LoginDetailsFilePath"), {profileHome(), user}));
    // When the login file gives no valid value, the method ends with only the user name set.
    // Passwords, port, server address, machine folder name and device ID are then not filled from
    // the files.
    mHasLoginDetails = login.isValid();
    if (!mHasLoginDetails)
        return;
    const QVariantMap details = login.toMap();
    // The account kind has to be read before isStovaUser() is asked, because the answer decides
    // which keys of the login file hold the account name and the password.
    mUserObject->readAccountKind(details);
    const bool storageAccount = mUserObject->isStovaUser();
    if (storageAccount)
        fillStorageAccountUser(details);
    else
        fillOlderAccountUser(details);
    if (details.contains(QStringLiteral("EPassword")))
        mUserObject->setEncodedPwd(unscrambled(details, "EPassword"));
    else if (details.contains(QStringLiteral("KavoraPassword")))
        mUserObject->setEncodedPwd(unscrambled(details, "Password"));
    // Root's copy of the account's key is read only when the daemon's record
    // says the profile's user signed in to that account; refused, the run
    // goes without a key and the service turns it away.
    QString keyRefusal;
    // A key in the login details wins, and KVAccountKeyRead is asked only when there is none. It
    // gets the user name as it stands after the fill methods above have settled its spelling, so
    // this step must stay after them.
    if (details.contains(QStringLiteral("encpvtkey")))
        mUserObject->setEncodedPrivKey(unscrambled(details, "encpvtkey"));
    else
        mUserObject->setEncodedPrivKey(KVAccountKeyRead::keyForProfile(mProfileName, mUserObject->userName(), &keyRefusal));
    KVLogsRegistry *registry = KVLogsRegistry::shared();
    // The registry looks the port up by profile; without a registry it is looked up by the account
    // name from the request. What is stored is a complete option and not the bare number: port 873
    // becomes "--port=873".
    const QString port = registry ? registry->getStovaSrvPort(mProfileName) : TRUtility::getStovaSrvPort(user);
    mUserObject->setPort(QStringLiteral("--port=%1").arg(port));
    mUserObject->setPrivateKey(text(details, "pvtkey"));
    mUserObject->setServerIP(text(details, "serverIP"));
    setMpcName();
    setServerRootAndDeviceID();
}

// The file lies in her home, so it may name any account, whichever kind it
// says the account is: it gives the request's account its spelling, never
// another account.
void KavoraCoreOperationMainController::takeAccountSpelling(const QString &named)
{
    mUserObject->setUserName(KVLoginAccountName::spellingOf(mUserObject->userName(), named));
}

void KavoraCoreOperationMainController::fillStorageAccountUser(const QVariantMap &login)
{
    takeAccountSpelling(text(login, "Username"));
    // The same key is treated differently by account kind. Here "Password" is taken as it stands
    // and only the fallback "KavoraPassword" is decrypted, while fillOlderAccountUser decrypts
    // "Password".
    mUserObject->setPassword(login.contains(QStringLiteral("Password")) ? text(login, "Password")
                                                                         : unscrambled(login, "KavoraPassword"));
}

void KavoraCoreOperationMainController::fillOlderAccountUser(const QVariantMap &login)
{
    // The older kind's "Username" is the name she signs in with; the account
    // is "KavoraUsername".
    takeAccountSpelling(text(login, "KavoraUsername"));
    mUserObject->setPassword(unscrambled(login, "Password"));
    mUserObject->setLoggedUserName(text(login, "Username"));
    mUserObject->setLoggedPassword(unscrambled(login, "Password"));
    // The account's web host answers its listing and deletion scripts.
    mUserObject->setWebServerIP(text(login, "webServerName"));
}

void KavoraCoreOperationMainController::setMpcName()
{
    const QString path = TRLocalizedString(QStringLiteral("MultiplePCStateFilePath"));
    // The file holds one map per user name. A missing file, account or entry gives an empty string
    // at the end of the chain, and the machine's own name is used then. A restore request with a
    // "nickName" replaces this value later.
    const QString name = PropertyList::readFile(path).toMap().value(userName()).toMap().value(QStringLiteral("MultipleMacFolderName")).toString();
    mUserObject->setMpcName(name.isEmpty() ? TRUtility::machineName() : name);
}

void KavoraCoreOperationMainController::setServerRootAndDeviceID()
{
    // An unreadable device file leaves server root and device ID as they were. A restore request
    // that carries a "deviceID" overrides the ID afterwards, so this step must come before the
    // operation data is read.
    const QVariant device = PropertyList::readFile(accountUserFile(QStringLiteral("DeviceInfoPath")));
    if (!device.isValid())
        return;
    mUserObject->setServerRoot(device.toMap().value(QStringLiteral("server_root")).toString());
    mUserObject->setDeviceID(device.toMap().value(QStringLiteral("device_id")).toString());
}

void KavoraCoreOperationMainController::setOperationDataObjectWithDict(const QVariantMap &details)
{
    KavoraOperationDataModel &record = *mOpModelData;
    record.setOperationType(mOperationType);
    record.setOperationDetailedType(mOperationDetailedType);
    record.setServerType(details.value(QStringLiteral("serverType")).toInt());
    record.setOperationStartType(details.value(QStringLiteral("operationStartType")).toInt());
    record.setOperationNameForTrace(traceNameForOperationType(mOperationType));
    // The state is Running before the manager is made, because pause, resume and cancel requests
    // are checked against it and the resent progress message reports it.
    record.setOperationCurrentState(KavoraOperationDataModel::Running);
    record.setOperationErrorCode(0);
    const QVariantMap operationData = details.value(kOperationData).toMap();
    record.setIsOpStartedFromRemote(operationData.value(QStringLiteral("isRemoteAction")).toBool());
    // Types 0 and 1 are backups and use the machine folder name as the engine's destination; 2 is
    // a restore from the server and 3 a restore from a local drive. Type 0 has no data of its own
    // to read. Another type gets no destination here.
    switch (mOperationType) {
    case 0:
        record.setDestinationForEngine(mUserObject->mpcName());
        break;
    case 1:
        setOperationDataForLocalBackupWithDetails(operationData);
        break;
    case 2:
        setOperationDataForOnlineRestoreWithDetails(operationData);
        break;
    case 3:
        setOperationDataForLocalRestoreWithDetails(operationData);
        break;
    default:
        break;
    }
}

void KavoraCoreOperationMainController::setOperationDataForLocalBackupWithDetails(const QVariantMap &operationData)
{
    KavoraOperationDataModel &record = *mOpModelData;
    QString destination = text(operationData, "localBackupDestination");
    if (destination.isEmpty())
        destination = getLocalBackupDrivePath();
    record.setLocalBackupDrivePath(destination);
    // 0 stands for a FAT file system and 1 for any other, so the value must be worked out from the
    // final destination, after the fallback to the saved drive path.
    record.setLocalBackupDriveFileSystem(MountTable::isFatFileSystem(destination) ? 0 : 1);
    // For a Wi-Fi disk the detailed type in the record becomes 9, but mOperationDetailedType keeps
    // the request's value, and client messages carry the latter. The drive type tells the cases
    // apart: 0 for the Wi-Fi disk that isKavoraWifiDiskForProfile recognises, 1 for another Wi-Fi
    // disk, 2 for a drive that is not on Wi-Fi.
    if (TRUtility::isWifiDiskForUser(userName())) {
        record.setOperationDetailedType(9);
        record.setLocalBackupDriveType(TRUtility::isKavoraWifiDiskForProfile(mProfileName) ? 0 : 1);
    } else {
        record.setLocalBackupDriveType(2);
    }
    record.setDestinationForEngine(mUserObject->mpcName());
}

void KavoraCoreOperationMainController::setOperationDataForOnlineRestoreWithDetails(const QVariantMap &operationData)
{
    KavoraOperationDataModel &record = *mOpModelData;
    prepareRestoreDestination(text(operationData, "restoreLocation"));
    if (mOperationDetailedType == 5)
        record.setSnapShotEndDate(text(operationData, "snapShotEndDate"));
    // Detailed types 6 and 7 are version restores and get a version model; type 5 above needs only
    // its end date. For the other types the version model is not set here, so code that reads it
    // must test for null, as initializeOpProgressDict does.
    if (mOperationDetailedType == 6 || mOperationDetailedType == 7)
        setOperationDataForVersionWithDetails(operationData);
    record.setDestinationForEngine(QStringLiteral("/"));
    // The request's device ID and nickname replace the values read from this machine's files.
    // Either may come without the other, and the one that is missing keeps the local value.
    if (operationData.contains(QStringLiteral("deviceID")))
        mUserObject->setDeviceID(text(operationData, "deviceID"));
    if (operationData.contains(QStringLiteral("nickName")))
        mUserObject->setMpcName(text(operationData, "nickName"));
    // The presence of the key "newDBStova" alone decides: trash restore type 1 when it is there,
    // whatever its value, and 0 when it is not.
    if (mOperationDetailedType == 3)
        record.setTrashRestoreType(operationData.contains(QStringLiteral("newDBStova")) ? 1 : 0);
}

void KavoraCoreOperationMainController::setOperationDataForLocalRestoreWithDetails(const QVariantMap &operationData)
{
    KavoraOperationDataModel &record = *mOpModelData;
    // Unlike an online restore, a local one uses the device ID as the server root too, so the two
    // must be changed together.
    if (operationData.contains(QStringLiteral("deviceID"))) {
        mUserObject->setDeviceID(text(operationData, "deviceID"));
        mUserObject->setServerRoot(text(operationData, "deviceID"));
    }
    if (operationData.contains(QStringLiteral("nickName")))
        mUserObject->setMpcName(text(operationData, "nickName"));
    QString destination = text(operationData, "localBackupDestination");
    if (destination.isEmpty())
        destination = getLocalBackupDrivePath();
    record.setLocalBackupDrivePath(destination);
    record.setLocalBackupDriveFileSystem(MountTable::isFatFileSystem(destination) ? 0 : 1);
    prepareRestoreDestination(text(operationData, "restoreLocation"));
    if (mOperationDetailedType == 6 || mOperationDetailedType == 7)
        setOperationDataForVersionWithDetails(operationData);
    // With the drive /media/Disk, an application name of App and the user ann this gives
    // /media/Disk/AppLocal/ann. The folder the user chose for the restored files is kept
    // separately, in restoreDestinationPath.
    record.setDestinationForEngine(
        QStringLiteral("%1/%2Local/%3").arg(destination, TRLocalizedString(QStringLiteral("ApplicationName")), userName()));
}

// A missing destination on a mounted volume is made for the profile's user,
// with that user's rights.
void KavoraCoreOperationMainController::prepareRestoreDestination(const QString &destination)
{
    // The path is recorded before the checks, so they decide only whether a folder is made.
    // Nothing is made for an empty path, for one that exists, or for one that volumeRootFor finds
    // no volume for.
    mOpModelData->setRestoreDestinationPath(destination);
    if (destination.isEmpty() || QFileInfo::exists(destination) || MountTable::volumeRootFor(destination).isEmpty())
        return;
    const KVProfileAccess access = KVProfileAccess::forUser(mProfileName);
    if (!access.canActAsUser())
        return;
    // The scope must stand before mkpath and last until after it: the user's rights apply only
    // while it lives. mkpath also makes the missing parent folders, which would otherwise be made
    // with the daemon's rights.
    KVProfileAccess::Scope scope(access);
    QDir().mkpath(destination);
}

void KavoraCoreOperationMainController::setOperationDataForVersionWithDetails(const QVariantMap &operationData)
{
    auto version = std::make_shared<KavoraVersionRestoreModel>();
    version->setVersionRestoreType(operationData.value(QStringLiteral("versionRestoreType")).toInt());
    version->setVersion(operationData.value(QStringLiteral("versionForRestore")).toLongLong());
    // Type 1 is the restore of a single named file, and only then are name, date and size filled
    // in. The size comes twice, as text and as a number of bytes. The message template marks the
    // same type 1 for the clients.
    if (version->versionRestoreType() == 1) {
        version->setFileName(text(operationData, "versionRestoreFileName"));
        version->setLMD(text(operationData, "OVersionRestoreFileModificationDate"));
        version->setSize(text(operationData, "OVersionRestoreFileSize"));
        version->SetSizeinBytes(operationData.value(QStringLiteral("OVersionRestoreFileSizeInBytes")).toDouble());
    }
    mOpModelData->setVersionModel(version);
}

// ================= messages

void KavoraCoreOperationMainController::initializeOpProgressDict()
{
    QVariantMap operationData;
    // Reads the version model, so it has to run after setOperationDataObjectWithDict. The mark
    // goes into the template and therefore into the messages built from it, from the start message
    // to the completion.
    const auto version = mOpModelData->versionModel();
    if ((mOperationDetailedType == 6 || mOperationDetailedType == 7) && version && version->versionRestoreType() == 1)
        operationData.insert(QStringLiteral("versionRestoreType"), 1);
    mOpProgressDict = {{QStringLiteral("type"), QStringLiteral("operationProgress")},
                       {QStringLiteral("operationType"), mOperationType},
                       {QStringLiteral("operationDetailedType"), mOperationDetailedType},
                       {QStringLiteral("operationStartType"), mOpModelData->operationStartType()},
                       {QStringLiteral("userName"), userName()},
                       {QStringLiteral("profileName"), mProfileName},
                       {kProgressType, 0},
                       {kOperationData, operationData}};
}

QVariantMap KavoraCoreOperationMainController::progressMessageWithType(int progressType) const
{
    // Works on a copy, so what one message adds to its operation data does not turn up in the
    // next. The types in use are 0 for the start, 1 for progress, 4 for paused, 5 for resumed and
    // 6 for the end.
    QVariantMap message = mOpProgressDict;
    message.insert(kProgressType, progressType);
    return message;
}

QVariantMap KavoraCoreOperationMainController::completionMessageWithStatus(int status, const QVariantMap &statusData) const
{
    QVariantMap message = progressMessageWithType(6);
    QVariantMap operationData = message.value(kOperationData).toMap();
    operationData.insert(statusData);
    // Set after the status data is merged, so that a "completionStatus" already in that data
    // cannot win. Status 3 becomes 2, status 2 becomes 1, and any other status, such as 1, becomes
    // 0.
    operationData.insert(QStringLiteral("completionStatus"), status == 3 ? 2 : status == 2 ? 1 : 0);
    message.insert(kOperationData, operationData);
    return message;
}

void KavoraCoreOperationMainController::sendStartTCPToClientForOperation()
{
    sendTCPMessageWithData(progressMessageWithType(0));
}

void KavoraCoreOperationMainController::sendTCPMessageWithData(const QVariantMap &message)
{
    KVLogsRegistry *registry = KVLogsRegistry::shared();
    if (!registry || isContinuous())
        return;
    // A scheduled operation is sent twice, once with the account's user name and once without it.
    // Other operations go out with the user name only.
    registry->sendData(message, kMessageTag, QString(), userName());
    if (isScheduled())
        registry->sendData(message, kMessageTag, QString());
}

void KavoraCoreOperationMainController::resendLastProgress(bool toDashboard)
{
    const auto manager = operationManager();
    const QVariantMap progress = manager ? manager->getLastProgressDictionary() : QVariantMap();
    // The file name tells whether there is progress to show. Before the first file, or without a
    // manager, the client gets a message of type 0 with just the two states, not a progress
    // message with empty data.
    const bool hasFile = progress.contains(QStringLiteral("filename"));
    QVariantMap message = progressMessageWithType(hasFile ? 1 : 0);
    QVariantMap operationData = message.value(kOperationData).toMap();
    if (hasFile)
        operationData.insert(kProgressData, progress);
    operationData.insert(QStringLiteral("enumCompleted"), mOpModelData->engineFileCreationState() == 4002);
    operationData.insert(QStringLiteral("pauseState"), mOpModelData->operationCurrentState() == KavoraOperationDataModel::Paused);
    message.insert(kOperationData, operationData);
    // The dashboard's progress channel comes with the remote channels.
    if (!toDashboard)
        sendTCPMessageWithData(message);
}

void KavoraCoreOperationMainController::pushPauseResumeState()
{
    // The type comes from the recorded state and not from the request: Paused gives 4, and any
    // other state gives 5. It must therefore be called after the manager has been told to pause or
    // resume.
    sendTCPMessageWithData(progressMessageWithType(mOpModelData->operationCurrentState() == KavoraOperationDataModel::Paused ? 4 : 5));
}

// ================= requests while the operation runs

// Only a running operation pauses and only a paused one resumes: a pause
// that came after the end would otherwise turn a finished state back.
void KavoraCoreOperationMainController::pauseResumeOperationWithPauseState(qint64 pauseState, const QVariantMap &)
{
    const auto manager = operationManager();
    const int state = mOpModelData->operationCurrentState();
    // Any value but 0 asks for a pause, and 0 asks for a resume. A second pause, for example,
    // expects Running but finds Paused, so it is traced and dropped: no manager call, no pause
    // file, no message.
    const int expected = pauseState != 0 ? KavoraOperationDataModel::Running : KavoraOperationDataModel::Paused;
    if (!manager || state != expected) {
        writeTraceWithString(QStringLiteral("Pause state %1 ignored in operation state %2").arg(pauseState).arg(state), true);
        return;
    }
    if (pauseState != 0)
        manager->pauseOperation();
    else
        manager->resumeOperation();
    if (mUserObject->serverType() == 3)
        manager->SetLatestBandwidthThrottleValueForRsync();
    if (isScheduled())
        writePauseStateInFile(pauseState != 0 ? 1 : 0);
    pushPauseResumeState();
}

void KavoraCoreOperationMainController::writePauseStateInFile(int pauseState)
{
    // Holds a single digit, 1 for paused and 0 for running, and is written for scheduled
    // operations only. The folder is made first because it may not exist yet for this account.
    const QString folder = accountUserFile(QStringLiteral("RootUserFolder"));
    QDir().mkpath(folder);
    AtomicFile::write(QDir::cleanPath(folder + QStringLiteral("/pause.txt")), QByteArray::number(pauseState));
}

void KavoraCoreOperationMainController::cancelOperationWithDetails(const QVariantMap &details)
{
    // A cancel that comes after the end is ignored, so it cannot put a cancellation type on a
    // finished operation.
    const int state = mOpModelData->operationCurrentState();
    if (state != KavoraOperationDataModel::Running && state != KavoraOperationDataModel::Paused)
        return;
    const QVariantMap operationData = details.value(kOperationData).toMap();
    // The cancellation type is recorded before the manager is told to cancel, so it is in place
    // when the manager starts to act. A request without the key leaves the recorded type alone.
    if (operationData.contains(QStringLiteral("cancelType")))
        mOpModelData->setOperationCancellationType(operationData.value(QStringLiteral("cancelType")).toInt());
    writeTraceWithString(QStringLiteral("Operation Cancelled"), true);
    if (const auto manager = operationManager())
        manager->cancelOperation();
}

void KavoraCoreOperationMainController::bandwidthThrottleChanged()
{
    if (const auto manager = operationManager())
        manager->resetBandwidthThrottle();
}

// Volume paths match whole path components: a volume at /media/Disk does
// not hold a folder of /media/Disk2.
void KavoraCoreOperationMainController::volumeUnmountNotificationForVolumeName(const QString &volumePath)
{
    const auto manager = operationManager();
    if (!manager)
        return;
    const auto within = [&volumePath](const QString &path) {
        return path == volumePath || KVStringExtensions::isChildOfFolder(volumePath, path);
    };
    if (mOperationType == 0 || mOperationType == 1) {
        // One match is enough: the loop stops there, so the trace line and the extra data are
        // written once, however many chosen items lie on the volume.
        for (const QString &item : mOpModelData->operationSet()) {
            if (within(item)) {
                writeTraceWithString(QStringLiteral("Volume UnMounted observed during interactive backup: %1").arg(volumePath), true);
                manager->updateOperationExtraDataWithKey(QStringLiteral("EDEjectedDriveDuringEnumeration"));
                break;
            }
        }
    }
    // The backup drive is compared as a whole path and does not go through within(): it counts as
    // gone only when the recorded drive path is the volume path itself.
    const bool destinationGone = mOpModelData->localBackupDrivePath() == volumePath;
    if (mOperationType == 1 && destinationGone)
        manager->localBackupDestinationEjectedDuringBackup();
    if (mOperationType == 3 && destinationGone)
        manager->localBackupDestinationEjectedDuringRestore();
    // For a local restore this check stands beside the one above. Backup drive and restore folder
    // may lie on the same volume, and then both reports are made.
    if ((mOperationType == 2 || mOperationType == 3) && within(mOpModelData->restoreDestinationPath())) {
        writeTraceWithString(QStringLiteral("Volume UnMounted observed during online restore: %1").arg(volumePath), true);
        manager->restoreDestinationEjectedDuringRestore();
    }
}

// ================= the manager's reports

void KavoraCoreOperationMainController::operationDidStart()
{
    // Starts the clock for the spacing of progress messages. It cannot be left out: from an unset
    // time msecsTo() gives 0, which never exceeds a positive interval, and the time is otherwise
    // set only when a message is sent.
    setProgressMsgTime(QDateTime::currentDateTimeUtc());
    startWritingForAllLogFiles();
}

void KavoraCoreOperationMainController::operationDidReceiveSuccessFileData(const QVariantMap &progress)
{
    operationDidReceiveProgress(progress);
    updateLogsinfoWithMsg({{kProgressData, progress}}, std::nullopt);
}

void KavoraCoreOperationMainController::operationDidFinishFile(const KavoraCoreOperationProgressModel &file)
{
    operationDidFinishFiles({file});
}

// The lines of a batch go to the logs in one call: per line, the log's
// queues and files cost more than the line itself.
void KavoraCoreOperationMainController::operationDidFinishFiles(const QList<KavoraCoreOperationProgressModel> &files)
{
    QStringList lines;
    for (const KavoraCoreOperationProgressModel &file : files) {
        // Applies the same filter and line format as updateLogsinfoWithMsg, but here the size is a
        // number that may be absent and must be formatted first; an absent size becomes an empty
        // text. These files go to the logs only, and no progress message is sent for them.
        if (isLoggedFile(file.fileTransferedStatus, file.tansferMode))
            lines.append(finishedFileLine(file.tansferMode, file.filename,
                                          file.filesize ? TRUtility::formatedFileSizeAsString(*file.filesize) : QString(),
                                          file.soft_link.toInt() == 1));
    }
    mLogsManager->updateProgressInLogsFileWithLines(lines);
}

void KavoraCoreOperationMainController::operationDidReceiveProgress(const QVariantMap &progress)
{
    const QVariantMap report = {
        {kProgressData, progress},
        {QStringLiteral("enumCompleted"), mOpModelData->engineFileCreationState() == 4002},
        {QStringLiteral("pauseState"), mOpModelData->operationCurrentState() == KavoraOperationDataModel::Paused}};
    // The remote report goes out on each call; only the client message below is spaced out.
    mLogsManager->sendRemoteOperationProgressWithData(report);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // An interval of 0 turns the spacing off. With 1000, and a message sent at 0 ms, progress at
    // 600 ms and at exactly 1000 ms is passed over and progress at 1001 ms is sent. What is passed
    // over is not kept, as a later report brings newer numbers.
    if (mProgressIntervalMsecs == 0 || progressMsgTime().msecsTo(now) > mProgressIntervalMsecs) {
        QVariantMap message = progressMessageWithType(1);
        QVariantMap operationData = message.value(kOperationData).toMap();
        operationData.insert(report);
        message.insert(kOperationData, operationData);
        sendTCPMessageWithData(message);
        setProgressMsgTime(now);
    }
}

void KavoraCoreOperationMainController::operationDidReceiveErrorFileData(const KavoraOperationErrorDataModel &error)
{
    updateLogsinfoWithMsg({}, error);
}

void KavoraCoreOperationMainController::removeSuccessFileEntries(const QStringList &files)
{
    mLogsManager->removeSuccessFileEntries(files);
}

// ================= logs

void KavoraCoreOperationMainController::startWritingForAllLogFiles()
{
    mLogsManager->updateTaskStartStatusInLogFiles();
}

void KavoraCoreOperationMainController::appendSkipError(const QString &description)
{
    QMutexLocker locker(&mStateLock);
    // Each entry brings its own line break in front, so the collected text starts on a new line.
    // It may be appended while the run is ending, hence the lock.
    mSkipErrorStr += QLatin1Char('\n') + description;
}

void KavoraCoreOperationMainController::updateLogsinfoWithMsg(const QVariantMap &message,
                                                              const std::optional<KavoraOperationErrorDataModel> &error)
{
    // Progress data takes precedence: when it is there, the method returns after it and an error
    // passed along with it is not looked at.
    if (message.contains(kProgressData)) {
        const QVariantMap progress = message.value(kProgressData).toMap();
        const QString mode = text(progress, "tansferMode");
        if (isLoggedFile(text(progress, "fileTransferedStatus"), mode))
            logFinishedFile(mode, text(progress, "filename"), text(progress, "filesize"),
                            progress.value(QStringLiteral("soft_link")).toInt() == 1);
        return;
    }
    if (!error)
        return;
    // An error is written at once unless its failure type is 3 (skip) or it is one of the two
    // special codes while the flag is off. With the flag off, error 3001 with failure type 4 is
    // collected for the end, while error 1005 with type 4 is written now.
    const bool special = error->errorCode == 3001 || error->errorCode == 3002;
    if ((mNotifySpecialFailureState || !special) && error->FailureType != 3)
        mLogsManager->updateProgressInLogsFileWithMsg(QString(), error->errorDescription, false);
    else
        appendSkipError(error->errorDescription);
}

// Transferred files have a line in the log; files already in place do not.
bool KavoraCoreOperationMainController::isLoggedFile(const QString &status, const QString &mode)
{
    return status == QLatin1String("Done") && mode != QLatin1String("[Sync File]");
}

void KavoraCoreOperationMainController::logFinishedFile(const QString &mode, const QString &name, const QString &fileSize,
                                                        bool softLink)
{
    mLogsManager->updateProgressInLogsFileWithMsg(finishedFileLine(mode, name, fileSize, softLink), std::nullopt, false);
}

QString KavoraCoreOperationMainController::finishedFileLine(const QString &mode, QString name, const QString &fileSize,
                                                            bool softLink) const
{
    const QString time = TRUtility::getSessionLogTime().toUpper();
    // A link's line carries the fixed mark "[Full Backup]" whatever its transfer mode was, and the
    // name is used as given, without the leading slash added below.
    if (softLink)
        return QStringLiteral(" %1 [%2] File: %3 File size: %4 ").arg(QStringLiteral("[Full Backup]"), time, name, fileSize);
    // Names in an online restore may come without their leading slash: docs/a.txt is logged as
    // /docs/a.txt. The name is taken by value, so the caller's text stays as it was.
    if (mOperationType == 2 && !name.startsWith(QLatin1Char('/')))
        name.prepend(QLatin1Char('/'));
    // All texts go into one arg() call, which fills the places in a single pass. With chained
    // calls, a file name that contains something like %4 would be taken for a place to fill.
    return QStringLiteral(" %1 [%2] File: %3 File size: %4").arg(mode, time, name, fileSize);
}

void KavoraCoreOperationMainController::checkForPermissionDeniedFiles()
{
    const QString path = KavoraEnumerationBackupProcessesFilesCreator::permissionDeniedListPath(
        mOperationType, mOperationDetailedType, profileHome(), userName());
    const auto manager = operationManager();
    // A missing or unreadable list counts as an empty one, so the mark is set only when at least
    // one entry was recorded.
    if (manager && !PropertyList::readFile(path).toList().isEmpty())
        manager->updateOperationExtraDataWithKey(QStringLiteral("EDPermissionDeniedBackupsetFolders"));
}

QString KavoraCoreOperationMainController::operationErrorDescription() const
{
    const auto error = mLogsManager->errorDataModel();
    return error ? error->errorDescription : QString();
}

void KavoraCoreOperationMainController::adoptedComputerCasesHandled(int status, const QVariantMap &statusData)
{
    // When the status data has no "errorData", this gives a default-made record and not a failure,
    // so a run that ended well passes through the checks below.
    const auto error = statusData.value(kOperationData).toMap().value(QStringLiteral("errorData")).value<KavoraOperationErrorDataModel>();
    // The case is recognised by the wording of the error, so this text and the text that reports
    // the error must be changed together. The coordinator pointer is read once into a local, so
    // the test and the call see the same value.
    if (status == 2 && error.errorDescription.contains(QLatin1String("Reason: Failed to get the device information."))) {
        KavoraCoreOperationsCoordinator *coordinator = mCoordinator;
        if (coordinator)
            coordinator->daemonServices()->stopAllOperationOnMachineAdoptforUser(userName(), mUserObject->deviceID());
    }
    if (status == 2 && error.errorCode == 1008) {
        KavoraCoreOperationsCoordinator *coordinator = mCoordinator;
        if (coordinator)
            coordinator->daemonServices()->encryptionKeyRefusedForUser(userName(), profileName());
    }
    // Unlike the two cases above, this one looks at the error code alone: the trust entry is set
    // to 0 whatever the completion status is, and no coordinator is needed.
    if (error.errorCode == 1001 || error.errorCode == 1005 || error.errorCode == 1006)
        TRUtility::updateTrustInfoForUser(userName(), 0);
}

void KavoraCoreOperationMainController::computerDeleteCasesHandled(int status, const QString &errorDescription)
{
    KavoraCoreOperationsCoordinator *coordinator = mCoordinator;
    if (status == 2 && coordinator && errorDescription.contains(QLatin1String("Reason: Device deleted from account.")))
        coordinator->daemonServices()->stopAllOperationOnMachineDetailsForUserWithMupltipleProfile(userName());
}

void KavoraCoreOperationMainController::taskCompleteStatusUpadateInAllLogFiles(int status, QVariantMap &statusData)
{
    KavoraCoreOperationsCoordinator *coordinator = mCoordinator;
    // Declared outside the condition so that the coordinator's lock for this user and operation
    // kind is held until the method returns, log files included. Without a coordinator it stays
    // empty and locks nothing.
    std::unique_lock<std::mutex> ending;
    if (coordinator)
        ending = coordinator->lockRunEnd(userName(), KavoraCoreOperationsCoordinator::getOpStringForOpType(mOperationType));
    adoptedComputerCasesHandled(status, statusData);
    // Copied out now because tellCompletionInLogFiles gets a pointer to the status data and may
    // change it, while the text is needed once more at the very end.
    const QString description = statusData.value(kOperationData).toMap().value(QStringLiteral("errorData"))
                                    .value<KavoraOperationErrorDataModel>().errorDescription;
    QString skipped;
    {
        QMutexLocker locker(&mStateLock);
        // The text is taken and cleared in one step under the lock, so an error that arrives later
        // starts a new text and none is written twice. The log is written after the lock is
        // released, so appendSkipError does not wait for it.
        skipped = std::exchange(mSkipErrorStr, QString());
    }
    // The skipped files go into the log as one block, worded "Info" in place of "Error Info".
    // Nothing is written when no error was collected.
    if (!skipped.isEmpty())
        mLogsManager->updateProgressInLogsFileWithMsg(QString(), skipped.replace(QLatin1String("Error Info"), QLatin1String("Info")), false);
    if ((mOperationType == 0 || mOperationType == 1) && !isContinuous())
        checkForPermissionDeniedFiles();
    if (mOperationType == 0 || mOperationType == 1)
        tellOfRebuiltDatabases();
    // Off the running jobs before the clients hear of the end: a client that
    // acts on the end at once must not find the run still listed.
    if (coordinator)
        coordinator->removeJobFromCurrentJobWithOperationType(mOperationType, userName());
    mLogsManager->tellCompletionInLogFiles(status, &statusData);
    // The run's work is done: a start kept for its end need not wait for
    // its log files, which may wait on a busy disk for seconds.
    if (coordinator)
        mLeftController = coordinator->operationLeftWithOperationType(mOperationType, userName());
    finishLogFiles();
    // Comes last because it may stop the account's other operations; by then this run is off the
    // list of running jobs and its logs are finished.
    computerDeleteCasesHandled(status, description);
}

void KavoraCoreOperationMainController::finishLogFiles()
{
    mLogsManager->finishLogFilesAfterCompletion();
    // Traced only after the log files are finished, so this line marks the point from which they
    // are no longer being written for the run.
    writeTraceWithString(QStringLiteral("%1 logs ended for user: %2")
                             .arg(KavoraCoreOperationsCoordinator::getOpStringForOpType(mOperationType), userName()),
                         true);
}

void KavoraCoreOperationMainController::tellOfRebuiltDatabases()
{
    KavoraCoreOperationsCoordinator *coordinator = mCoordinator;
    // Each missing link gives null for the next, so the single test of the database covers a
    // missing coordinator and missing services as well.
    const auto services = coordinator ? coordinator->daemonServices() : nullptr;
    const auto database = services ? services->dbControllerForUser(userName(), profileName()) : nullptr;
    if (!database)
        return;
    // Each note goes two ways: as an information line into the run's log and as a desktop notice
    // to the profile's monitor. The caller runs this before tellCompletionInLogFiles, so the lines
    // stand in the log ahead of the completion.
    for (const QString &note : database->takeDamagedDatabaseNotes()) {
        mLogsManager->updateProgressInLogsFileWithMsg(QStringLiteral("Info: [%1] %2").arg(TRUtility::getSessionLogTime().toUpper(), note),
                                                      std::nullopt, false);
        QVariantMap details = KVDesktopNotices::constructDetailsforDesktopNotificationWindowForUser(userName());
        details.insert(QStringLiteral("ErrorMessage"), note);
        KVProfileNotices::shared().tellMonitor(
            profileName(), userName(),
            {{QStringLiteral("type"), QStringLiteral("ShowDesktopNotification")}, {QStringLiteral("data"), details}});
    }
}

// ================= completion

void KavoraCoreOperationMainController::processOperationCompletion()
{
    // A run's threads leave freed memory in several malloc arenas: hand it
    // back, so that an idle daemon does not hold a run's peak.
    ::malloc_trim(0);
    // When operationLeftWithOperationType gave a reference at the end of the run, the coordinator
    // has already let the operation go, and that reference is returned in place of the usual
    // completion call. The exchange empties the member first, so the controller does not keep
    // itself alive.
    KavoraCoreOperationsCoordinator *coordinator = mCoordinator;
    if (!coordinator)
        return;
    // Nothing of this controller is touched after it is handed on: the
    // reference may be its last.
    if (auto left = std::exchange(mLeftController, nullptr))
        coordinator->releaseLeftOperation(std::move(left));
    else
        coordinator->operationCompletedWithOperationType(mOperationType, userName());
}

void KavoraCoreOperationMainController::updateQuotaDetails(double bytesAdded)
{
    KVQuotaRecord::addUsedBytes(userName(), bytesAdded);
}

// ================= settings

QString KavoraCoreOperationMainController::getLocalBackupDrivePath() const
{
    // Her file: read with her rights, a pipe or a link there names no drive.
    return ProfileText::read(KVProfileAccess::forUser(mProfileName), profileUserFile(QStringLiteral("DestinationDrivePath")));
}

bool KavoraCoreOperationMainController::isAutomaticPowerOffOnScheduleJobCompletionSetingEnbaled() const
{
    const QString path = TRLocalizedPath(QStringLiteral("ApplicationUserDefault"), {profileHome()});
    // The settings file holds one map per user name. A missing file, account or entry ends as
    // false, so without a saved setting the answer is no.
    return PropertyList::readFile(path).toMap().value(userName()).toMap().value(QStringLiteral("PowerAfterScheduledJob ")).toBool();
}
