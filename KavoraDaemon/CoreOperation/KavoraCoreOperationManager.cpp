/*
 * Runs the common part of one backup or restore, from preparing its folder to reporting its end to
 * the controller delegate. setOperationDataWithDetails prepares the paths, the throttle and the
 * operation set, and shouldContinueOperation then refuses the run or lets it go on. Each input
 * list the creator reports starts an engine, and the engines' reports are counted, then fed to the
 * file databases, the previews and the controller's logs. The statistics lock guards the counts
 * and the queue of finished files, while mFieldLock guards the shared pointers and paths that
 * other threads read. Steps that write in the profile's folders run through withProfileRights, so
 * a refusal there has to be expected.
 */
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationManager.h"

#include "Platform/NoFollowFolder.h"
#include "Platform/ProfileText.h"
#include "Platform/AtomicFile.h"
#include "KavoraDaemon/OperationInputs/ClientKVXattrBackupManager.h"
#include "Platform/KVProfileAccess.h"
#include "KavoraDaemon/CoreOperation/KVOfflineLoginChecks.h"
#include "KavoraDaemon/CoreOperation/KavoraBackupArgumentTable.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationDaemonServices.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationEnginesController.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationManagerProtocols.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationsCoordinator.h"
#include "KavoraDaemon/LocalDatabase/KavoraDBManager.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineCredentials.h"
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"
#include "KavoraDaemon/OperationInputs/KavoraOperationProcessesFilesCreator.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"
#include "KavoraDaemon/LocalDatabase/KVLocalBackupDetails.h"
#include "KavoraDaemon/LocalDatabase/LocalKavoraDBManager.h"
#include "Platform/PropertyList.h"
#include "KavoraDaemon/Foundations/KVPeerValues.h"
#include "CommonSources/Utility/ProxyController.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "KavoraDaemon/OperationInputs/ThumbnailController.h"
#include "KavoraDaemon/OperationInputs/ThumbnailOperationManager.h"
#include "Platform/UserDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>

#include <unistd.h>

const QString KavoraCoreOperationManager::kNoBackupSetItems =
    QStringLiteral("There are no items found in the backup set. Please check the contents of the backup set.");
const QString KavoraCoreOperationManager::kLocalDestinationUnusable =
    QStringLiteral("Destination volume has been ejected or lack proper permissions. Please choose another volume.");
const QString KavoraCoreOperationManager::kRestoreTargetEjected =
    QStringLiteral("Restore failed as the target disk was ejected. Load the disk to continue with restore.");
const QString KavoraCoreOperationManager::kRestoreTargetReadOnly =
    QStringLiteral("The destination folder selected does not have write permission");
const QString KavoraCoreOperationManager::kRetryLimitReached =
    QStringLiteral("Connection Failed. Unable to connect to the server. Try later");
// Says only what the user can act on. The exact reason, such as a bad server name, goes to the
// operation's trace in shouldContinueOperation.
const QString KavoraCoreOperationManager::kLoginDetailsRefused =
    QStringLiteral("The login details hold an account name or server name that cannot be used. Sign in again.");
const QString KavoraCoreOperationManager::kProfileRightsRefused =
    QStringLiteral("The user of this profile is not known on this computer, so nothing is backed up or restored for it.");
const QString KavoraCoreOperationManager::kOfflineSignInChanged =
    QStringLiteral("The encryption key or the account on this computer is not the one of the last sign-in. Sign in "
                   "again to back up to or restore from the drive.");

namespace {

// Key of an engine report that says whether the file was already in sync. A report without the key
// is not counted at all, which differs from one that carries false.
const QString kSyncFile = QStringLiteral("syncFile");
const QString kEngineNumber = QStringLiteral("engineNumber");

// Types 0 and 1 are backups; the code below treats 2 and 3 as restores. Types 1 and 3 are the ones
// that work with a drive instead of the online account.
bool isBackupType(int operationType)
{
    return operationType == 0 || operationType == 1;
}

} // namespace

// The user record and the operation data begin as empty objects, not as null, so the methods below
// can use them without a test. The statistics object takes mOperationData here, so that member has
// to be declared, and so initialised, before mStatistics.
KavoraCoreOperationManager::KavoraCoreOperationManager()
    : mUserObject(std::make_shared<KavoraUserData>()),
      mOperationData(std::make_shared<KavoraOperationDataModel>()),
      mStatistics(std::make_unique<KavoraOperationStatistics>(mOperationData, this)),
      mEnginesController(std::make_unique<KavoraCoreOperationEnginesController>())
{
}

KavoraCoreOperationManager::~KavoraCoreOperationManager()
{
    // Cleared first, so that a report arriving while the engines are taken down finds no
    // controller to call.
    mControllerDelegate = nullptr;
    // The creator is held by a shared pointer and may outlive this object, so it must lose its way
    // back to it.
    if (const auto creator = engineInputFilesCreator())
        creator->setDelegate(nullptr);
    // Ended by hand while the statistics and the other members still exist. Left to the members'
    // own destruction, the pool would go at a point set only by the order of their declaration.
    mEnginesController.reset();
}

// ================= configuration

std::shared_ptr<KavoraUserData> KavoraCoreOperationManager::userObject() const
{
    QMutexLocker locker(&mFieldLock);
    // The caller gets its own reference, so the record it reads stays alive even when
    // setUserObject puts another in its place meanwhile.
    return mUserObject;
}

void KavoraCoreOperationManager::setUserObject(std::shared_ptr<KavoraUserData> user)
{
    QMutexLocker locker(&mFieldLock);
    // A null record becomes an empty one, which keeps userObject() fit for use without a test.
    mUserObject = user ? std::move(user) : std::make_shared<KavoraUserData>();
}

QString KavoraCoreOperationManager::profile() const
{
    QMutexLocker locker(&mFieldLock);
    return mProfile;
}

void KavoraCoreOperationManager::setProfile(const QString &profile)
{
    QMutexLocker locker(&mFieldLock);
    mProfile = profile;
}

void KavoraCoreOperationManager::setOperationData(std::shared_ptr<KavoraOperationDataModel> operationData)
{
    // A null argument becomes an empty record, as in the constructor.
    mOperationData = operationData ? std::move(operationData) : std::make_shared<KavoraOperationDataModel>();
    // The statistics work on the record they were built with, so a new record needs new
    // statistics. The counts gathered so far go with the old object, so this belongs before any
    // engine or list creator reports.
    mStatistics = std::make_unique<KavoraOperationStatistics>(mOperationData, this);
}

QString KavoraCoreOperationManager::pathForOperationFolder() const
{
    QMutexLocker locker(&mFieldLock);
    return mPathForOperationFolder;
}

std::shared_ptr<KavoraOperationProcessesFilesCreator> KavoraCoreOperationManager::engineInputFilesCreator() const
{
    QMutexLocker locker(&mFieldLock);
    return mEngineInputFilesCreator;
}

void KavoraCoreOperationManager::setEngineInputFilesCreator(std::shared_ptr<KavoraOperationProcessesFilesCreator> creator)
{
    {
        QMutexLocker locker(&mFieldLock);
        // The creator is published before the state is looked at. A stop that comes later finds it
        // through the getter, and one that came earlier shows in the state below, so neither slips
        // between. The lock ends with the braces, before the creator is called.
        mEngineInputFilesCreator = creator;
    }
    // A stop that came on its own thread before the lists had a creator
    // found none to tell (stopOperation): the creator hears of it here, so
    // that its walk or listing ends as soon as it would begin.
    if (creator && isStoppedOrFailed())
        creator->stopProcessFileCreation();
}

QString KavoraCoreOperationManager::profileHome() const
{
    return UserDatabase::homeDirectoryForUser(profile());
}

int KavoraCoreOperationManager::accountType() const
{
    // Asked of the daemon's services at every call and not kept here. The value 1 marks the
    // deduplicated account, whose files and errors take extra steps in the reports below.
    return KavoraCoreOperationsCoordinator::sharedCoordinator()->daemonServices()->typeOfUser(userObject()->userName());
}

int KavoraCoreOperationManager::operationState() const
{
    // The state is kept in the operation's data record and not in this object, so whoever shares
    // the record sees the same state.
    return mOperationData->operationCurrentState();
}

void KavoraCoreOperationManager::setOperationState(int state)
{
    mOperationData->setOperationCurrentState(state);
}

// Starts nothing by itself: the preparation, the checks and the engine pool have their own methods
// in this class.
void KavoraCoreOperationManager::startOperationExecutionWithDetails(const QVariantMap &)
{
}

// Tells why the profile user's rights cannot be taken, or gives an empty text when they can. With
// a pointer given, the access object that was looked up is handed out too, refused or not, so that
// the caller need not look the user up twice.
QString KavoraCoreOperationManager::profileRightsRefusal(KVProfileAccess *looked) const
{
    // A process that is not root has no other user's rights to take, so there is nothing to
    // refuse.
    if (::geteuid() != 0)
        return {};
    KVProfileAccess access = KVProfileAccess::forUser(profile());
    // Read before the move below, after which the access object may hold nothing.
    QString reason = access.refusalReason();
    if (looked)
        *looked = std::move(access);
    return reason;
}

// Root never stands in for the user in her folders: as root, a link or a
// folder she left there would lead the step anywhere on the machine.
bool KavoraCoreOperationManager::withProfileRights(const std::function<void()> &work) const
{
    // Without root the work simply runs as the process's own user. True means that the work was
    // run, not that it succeeded: a caller that needs its outcome has to carry it out of the
    // lambda, as shouldContinueOperation does with exists and writable.
    if (::geteuid() != 0) {
        work();
        return true;
    }
    KVProfileAccess access;
    QString reason = profileRightsRefusal(&access);
    if (reason.isEmpty()) {
        const KVProfileAccess::Scope scope(access);
        // Knowing the user is not enough, since the switch of rights itself can fail. The rights
        // last as long as the scope object, so the work has to be done inside this block.
        if (scope.isActive()) {
            work();
            return true;
        }
        reason = QStringLiteral("The kernel refused the file rights of user \"%1\".").arg(profile());
    }
    // Written after the scope has ended, so the trace is logged with the daemon's own rights.
    TRBackupProgressLogger::progressLogger()->logInteractiveTrace(
        QStringLiteral("[%1] Nothing is done in the profile's folders: %2 ").arg(mOperationData->operationNameForTrace(), reason),
        true);
    return false;
}

// Gives an empty text when the rights are refused, which a caller cannot tell from an empty file.
// Only the trace of withProfileRights shows the difference.
QString KavoraCoreOperationManager::readProfileFile(const QString &path, qint64 limit) const
{
    QString text;
    (void)withProfileRights([&] { text = ProfileText::readWithRightsTaken(path, limit); });
    return text;
}

void KavoraCoreOperationManager::traceDaemon(const QString &text)
{
    TRBackupProgressLogger::progressLogger()->logDaemonTrace(text, true);
}

void KavoraCoreOperationManager::writeTraceWithString(const QString &text, bool flush)
{
    TRBackupProgressLogger::progressLogger()->logInteractiveTrace(
        QStringLiteral("[%1] %2 ").arg(mOperationData->operationNameForTrace(), text), flush);
}

// ================= preparation

void KavoraCoreOperationManager::setOperationDataWithDetails(const QVariantMap &details)
{
    // The order counts. The profile comes first because the home folder, the file paths and the
    // taking of rights depend on it. The support folder must be there before the cancel file and
    // the throttle file are written into it. The user record and the operation data have to be set
    // before this call, since the paths are built from both.
    setProfile(details.value(QStringLiteral("profileName")).toString());
    mFilePathManager.setKavoraUserName(userObject()->userName());
    mFilePathManager.setProfileName(profile());
    mFilePathManager.setDestinationDrive(mOperationData->localBackupDrivePath());
    createProxyObject();
    createOperationSupportPaths();
    setUserSelectedNumberOfEngines();
    fetchAndUpdateOperationSet();
    // Puts the running mark into the new folder, so that the engines do not start with a cancel
    // mark.
    writeCancelStatusInPlist(false);
    inititalizeBandwidthThrottle();
    initializeProgressDetails();
}

void KavoraCoreOperationManager::createProxyObject()
{
    // Read once for the run. The engine arguments, the attribute lists and the previews take this
    // kept value and do not read the settings again.
    mProxyArgument = ProxyController(mFilePathManager.pathForApplicationFile(ProxySettingId)).proxyArgument();
}

void KavoraCoreOperationManager::createOperationSupportPaths()
{
    const QString userFolder = mFilePathManager.pathForApplicationFile(UserFolderId);
    const int type = mOperationData->operationType();
    // Restores get a second working folder for searches, emptied on the same occasion.
    if (type == 2 || type == 3)
        createDirectoryForTempFiles(QStringLiteral("%1/Operation/RestoreSearch/").arg(userFolder));
    // With type 1 the folder is "<user folder>/Operation/Backup/", with type 3 "<user
    // folder>/Operation/Restore/". Online and drive runs of the same direction therefore have the
    // same last folder name.
    const QString folder =
        QStringLiteral("%1/Operation/%2/").arg(userFolder, isBackupType(type) ? QStringLiteral("Backup") : QStringLiteral("Restore"));
    {
        QMutexLocker locker(&mFieldLock);
        // Published under the lock because a stop on another thread reads the path to find the
        // cancel file.
        mPathForOperationFolder = folder;
    }
    createDirectoryForTempFiles(folder);
    writeTraceWithString(QStringLiteral("Create operation support folder at path :%1").arg(folder), true);
    mBandwidthThrottle.setBandwidthThrottleEngineFilePath(KavoraBandwidthThrottle::filePathInFolder(folder));
    mBandwidthThrottle.setHoldOnly(!isBackupType(type));
}

// A left-over folder of an earlier operation of the same kind goes. The
// folder belongs to the profile's user, who alone may enter it.
void KavoraCoreOperationManager::createDirectoryForTempFiles(const QString &path)
{
    // Without the user's rights the folder is not made, and the run is
    // refused before any list goes into it (shouldContinueOperation).
    (void)withProfileRights([&path] {
        // Emptying first keeps lists and marks of an earlier run from being taken for this run's.
        // A folder that is not there yet is no error.
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        // mkpath gives new folders the default mode, so the owner-only mode is set afterwards. It
        // covers the last folder of the path, not the parents made on the way.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
}

// Sets how many engines may work at once. Drive runs use 2, or 1 for the case
// shouldConsiderForLocalWifiWebdavTransferBackup names. Online runs use 4 when the user turned on
// multiple file chunks and 2 otherwise. An online restore falls back to 2 while the same user's
// online backup is running, even with the setting on.
void KavoraCoreOperationManager::setUserSelectedNumberOfEngines()
{
    const int type = mOperationData->operationType();
    if (type == 1 || type == 3) {
        mNumberOfEngines = shouldConsiderForLocalWifiWebdavTransferBackup() ? 1 : 2;
        return;
    }
    const QString settingsPath = TRLocalizedPath(QStringLiteral("ApplicationUserDefault"), {profileHome()});
    // The settings are kept by account name. A file or an entry that is not there gives empty
    // maps, so the setting reads as off and the run gets 2 engines.
    const QVariantMap settings = PropertyList::readFile(settingsPath).toMap().value(userObject()->userName()).toMap();
    const bool multipleChunks = settings.value(QStringLiteral("UploadMultipleFileChunksKey")).toBool();
    const bool restoreBesideBackup =
        type == 2 && KavoraCoreOperationsCoordinator::sharedCoordinator()->isOperationRunning(userObject()->userName(), 0);
    mNumberOfEngines = multipleChunks && !restoreBesideBackup ? 4 : 2;
    writeTraceWithString(QStringLiteral("Engines at once: %1 (multiple file chunks %2)")
                             .arg(mNumberOfEngines)
                             .arg(multipleChunks ? QStringLiteral("on") : QStringLiteral("off")),
                         true);
}

bool KavoraCoreOperationManager::shouldConsiderForLocalWifiWebdavTransferBackup() const
{
    return mOperationData->operationDetailedType() == 9 && mOperationData->localBackupDriveType() == 0;
}

// Reads the list of items to back up from the file that belongs to the detailed type. Types 2, 8
// and 9 share one list.
void KavoraCoreOperationManager::fetchAndUpdateOperationSet()
{
    int fileId = 0;
    switch (mOperationData->operationDetailedType()) {
    case 0:
        fileId = BackupsetPathId;
        break;
    case 1:
        fileId = NetworkBackupsetPathId;
        break;
    case 2:
    case 8:
    case 9:
        fileId = LocalBackupsetPathId;
        break;
    // Any other detailed type, restores among them, keeps the set the operation data already
    // holds.
    default:
        return;
    }
    QStringList set;
    // Blank entries are dropped. A missing or unreadable list leaves an empty set, which is still
    // stored, and shouldContinueOperation then refuses the backup with kNoBackupSetItems.
    for (const QVariant &entry : PropertyList::readFile(mFilePathManager.pathForApplicationFile(fileId)).toList())
        if (!entry.toString().isEmpty())
            set.append(entry.toString());
    mOperationData->setOperationSet(set);
}

void KavoraCoreOperationManager::initializeProgressDetails()
{
    mProgressManager.setTimeElapsedSeconds(0.0);
    mProgressManager.setOperationStartTime(QDateTime::currentDateTimeUtc());
    mProgressManager.setUserNameForDedup(userObject()->userName());
}

void KavoraCoreOperationManager::setBackupArguments()
{
    KavoraBackupArgumentTable::Inputs inputs;
    // The inputs hold a bare pointer to the record. This local reference keeps the record alive
    // until build has returned, even if setUserObject replaces it meanwhile.
    const auto user = userObject();
    inputs.userObject = user.get();
    inputs.operationData = mOperationData.get();
    inputs.proxyArgument = mProxyArgument;
    inputs.pathForOperationFolder = pathForOperationFolder();
    inputs.bandwidthThrottleEngineFilePath = bandwidthThrottleEngineFilePath();
    inputs.uploadRateArgument = mBandwidthThrottle.getBandwidthUploadRateValue();
    inputs.rsyncBandwidthLimit = mBandwidthThrottle.rsyncBandwidthLimitFromFile();
    inputs.accountType = accountType();
    setOpEngineArguments(KavoraBackupArgumentTable::build(inputs));
}

// Ends a run before any engine starts. Only the description of the present error record is
// changed, and it is stored before the state turns to failed, so that a reader who sees the
// failure finds its text.
void KavoraCoreOperationManager::failPreflight(const QString &description)
{
    KavoraOperationErrorDataModel error = mStatistics->errorDataModel();
    error.errorDescription = description;
    mStatistics->setErrorDataModel(error);
    setOperationState(KavoraOperationDataModel::Failed);
}

// Gives the reason for the trace, or an empty text when the details can be used. Empty names and
// servers pass, since an account need not have both of each. These values become engine arguments,
// so they have to be plain account names, host names and ports.
QString KavoraCoreOperationManager::loginDetailsRefusal() const
{
    const auto user = userObject();
    for (const QString &name : {user->userName(), user->loggedUserName()}) {
        if (!name.isEmpty() && !KVPeerValues::isAccountName(name))
            return QStringLiteral("the account name of the login details is not a valid account name");
    }
    // A local backup needs no server: only servers that are given count.
    for (const QString &server : {user->stovaServerIP(), user->serverIP()}) {
        if (!server.isEmpty() && !KVPeerValues::isHostName(server))
            return QStringLiteral("the server name of the login details is not a host name or address");
    }
    // The port of her file, as the record took it ("--port=<port>"), goes
    // with the server it is given for.
    if (user->stovaServerIP().isEmpty() && user->serverIP().isEmpty())
        return {};
    return KVPeerValues::refusalForPortArgument(user->port());
}

bool KavoraCoreOperationManager::checkLocalBackupDestination() const
{
    // The tests run from left to right and end at the first that fails, so the volume tests do not
    // see an empty path. Write access alone is not enough: the permission-check file must be there
    // too.
    const QString destination = mOperationData->localBackupDrivePath();
    return !destination.isEmpty() && TRUtility::isVolume(destination) && TRUtility::isWritableFileAtPath(destination)
           && QFileInfo::exists(mFilePathManager.pathForApplicationFile(DestinationDrivePermissionCheckId));
}

// False means that failPreflight has already stored the message and set the state to failed, so
// the caller only has to complete the run. The checks end at the first refusal, which gives the
// user one reason. Rights come first because the folder and the files made during preparation
// depend on them.
bool KavoraCoreOperationManager::shouldContinueOperation()
{
    // Every step in the profile's folders takes its user's rights; without
    // them none was done, and the run cannot go on.
    if (const QString reason = profileRightsRefusal(); !reason.isEmpty()) {
        writeTraceWithString(QStringLiteral("The operation is refused: %1").arg(reason), true);
        failPreflight(kProfileRightsRefused);
        return false;
    }
    // The account's names and servers go into the engines' arguments.
    if (const QString reason = loginDetailsRefusal(); !reason.isEmpty()) {
        writeTraceWithString(QStringLiteral("The operation is refused: %1").arg(reason), true);
        failPreflight(kLoginDetailsRefused);
        return false;
    }
    const int type = mOperationData->operationType();
    // Only backups need a set here; a restore is checked by its destination further down.
    if (isBackupType(type) && mOperationData->operationSet().isEmpty()) {
        failPreflight(kNoBackupSetItems);
        return false;
    }
    if (type == 1 && !checkLocalBackupDestination()) {
        failPreflight(kLocalDestinationUnusable);
        return false;
    }
    if (type == 2 || type == 3) {
        // The profile's user must be able to write the restored items.
        const QString destination = mOperationData->restoreDestinationPath();
        bool exists = false;
        bool writable = false;
        // Both answers are found with the user's own rights and carried out through the captured
        // variables. They keep their false start values when the rights are refused, which is why
        // that case is told apart first.
        const bool looked = withProfileRights([&] {
            exists = !destination.isEmpty() && QFileInfo(destination).isDir();
            // A probe file, since the access test would answer for root.
            QTemporaryFile probe(QDir(destination).filePath(QStringLiteral(".kavora-write-check-XXXXXX")));
            // Making the object creates no file; only open does, and it is not reached when the
            // folder does not exist. The probe file is removed when the object goes at the end of
            // the lambda, still with the user's rights.
            writable = exists && probe.open();
        });
        if (!looked) {
            failPreflight(kProfileRightsRefused);
            return false;
        }
        // Asked before writable, which is false for a missing folder as well and would give the
        // user the wrong message.
        if (!exists) {
            failPreflight(kRestoreTargetEjected);
            return false;
        }
        if (!writable) {
            failPreflight(kRestoreTargetReadOnly);
            return false;
        }
    }
    // A drive run reaches no account service to verify the key, so it goes
    // only while the key list and the account are those of the last online
    // sign-in; refused before the tool touches any file.
    if (type == 1 || type == 3) {
        // The check files are written anew just before the comparison is asked for. A failed write
        // is only traced and does not refuse the run by itself.
        createTempFileForOfflineLogin();
        if (KVOfflineLoginChecks::contradictsLastSignIn(userObject()->userName())) {
            writeTraceWithString(QStringLiteral("The operation is refused: the offline sign-in checks of %1 differ")
                                     .arg(userObject()->userName()),
                                 true);
            failPreflight(kOfflineSignInChanged);
            return false;
        }
    }
    return true;
}

// ================= stop, pause, resume

void KavoraCoreOperationManager::stopOperation()
{
    // New work is cut off before running work: the creator stops making lists, then the cancel
    // mark is written for the engines to find, and the engines themselves are told last.
    if (const auto creator = engineInputFilesCreator())
        creator->stopProcessFileCreation();
    writeCancelStatusInPlist(true);
    // Cancelling is skipped once the operation data says 2 for the engines' processing state. The
    // cancel mark is written in either case.
    if (mOperationData->enginesProcessingState() != 2)
        mEnginesController->cancelEngineOperations();
}

void KavoraCoreOperationManager::terminateAllOperation()
{
    if (const auto creator = engineInputFilesCreator())
        creator->stopProcessFileCreation();
    // Kills the engines at once, where stopOperation cancels them, and leaves the cancel file as
    // it is. It is used when the run has already been marked as failed.
    mEnginesController->killEngineOperations();
}

// Only a running operation pauses and only a paused one resumes: a pause or
// a resume that follows a stop (or a failure or the end) would otherwise
// turn the operation back to running and lose the stop.
void KavoraCoreOperationManager::pauseOperation()
{
    if (operationState() != KavoraOperationDataModel::Running)
        return;
    // The state is set before the throttle file. If the operation's thread has not made its
    // throttle file yet, inititalizeBandwidthThrottle finds the paused state and applies the hold
    // itself.
    setOperationState(KavoraOperationDataModel::Paused);
    // A throttle file not written holds no engine: the run goes on, and
    // says so by its state.
    if (!withProfileRights([this] { mBandwidthThrottle.pauseBandwidthThrottle(); }))
        setOperationState(KavoraOperationDataModel::Running);
}

void KavoraCoreOperationManager::resumeOperation()
{
    if (operationState() != KavoraOperationDataModel::Paused)
        return;
    // Set before the reset, because resetBandwidthThrottle hands the present state on to the
    // throttle. Reset while still paused, it would be given the paused state.
    setOperationState(KavoraOperationDataModel::Running);
    // Engines the throttle file still holds stay paused, and so does the run.
    if (!resetBandwidthThrottle())
        setOperationState(KavoraOperationDataModel::Paused);
}

// Writes the mark that tells the engines whether to go on: "1" while the operation runs and "3"
// once it is stopped.
void KavoraCoreOperationManager::writeCancelStatusInPlist(bool stopped)
{
    const QString folder = pathForOperationFolder();
    // Before createOperationSupportPaths has run there is no folder, and so no place for the mark.
    if (folder.isEmpty())
        return;
    const QString path = KavoraBackupArgumentTable::cancelFilePath(folder);
    // Refused, the stop still reaches the engines themselves (stopOperation).
    (void)withProfileRights([&path, stopped] { AtomicFile::writeWorkingFile(path, stopped ? QByteArray("3") : QByteArray("1")); });
}

void KavoraCoreOperationManager::inititalizeBandwidthThrottle()
{
    mBandwidthThrottle.setUserName(userObject()->userName());
    mBandwidthThrottle.setProfileHomeFolder(profileHome());
    // Refused, the run is refused before its engines start (shouldContinueOperation).
    (void)withProfileRights([this] {
        mBandwidthThrottle.inititalizeBandwidthThrottle();
        // A pause that came before the operation's thread made its
        // throttle file holds the engines from their start.
        if (operationState() == KavoraOperationDataModel::Paused)
            mBandwidthThrottle.pauseBandwidthThrottle();
    });
}

bool KavoraCoreOperationManager::resetBandwidthThrottle()
{
    // True means that the reset was run with the user's rights. resumeOperation takes false as a
    // sign that the engines are still held.
    return withProfileRights([this] { mBandwidthThrottle.resetBandwidthThrottle(operationState()); });
}

void KavoraCoreOperationManager::SetLatestBandwidthThrottleValueForRsync()
{
    mBandwidthThrottle.SetLatestBandwidthThrottleValueForRsync(*mEnginesController);
}

// ================= engine reports

void KavoraCoreOperationManager::engineDidRecieveProgressForFileData(const KavoraCoreOperationProgressModel &progressData,
                                                                     const QVariantMap &engineDetails)
{
    // Has three cases: no value when the report does not say, true for a file already in sync, and
    // false for a file that was transferred.
    std::optional<bool> syncFile;
    if (engineDetails.contains(kSyncFile))
        syncFile = engineDetails.value(kSyncFile).toBool();
    QMutexLocker locker(&mStatistics->lock());
    countReport(progressData, syncFile);
    // Finished files are only queued here. They reach the controller at the end of the batch or
    // with the next hand-over.
    if (isFinishedReport(progressData))
        mFinishedFiles.append(progressData);
    // Released before the feeds, which call the databases and the previews and would otherwise
    // hold up the reports of the other engines.
    locker.unlock();
    feedReport(progressData, syncFile);
}

void KavoraCoreOperationManager::engineDidFinishProgressBatch(const KavoraCoreOperationProgressModel &lastReport,
                                                              const QVariantMap &engineDetails)
{
    // Takes the statistics lock itself, so it has to come before the lock below. The controller
    // also logs the files before it gets the progress picture that includes them.
    handOverFinishedFiles();
    QMutexLocker locker(&mStatistics->lock());
    showBatchProgress(lastReport, engineDetails);
}

// The counts of the whole batch under one hold of the lock; the per-file
// feeds and the controller's logs after it, so that the other engines go on
// meanwhile. The engine's files reach the controller in their order, after
// any reported singly before; the batch's own records go on without a copy.
void KavoraCoreOperationManager::engineDidReceiveProgressBatch(KavoraEngineProgressBatch batch, bool batchEnded,
                                                               const QVariantMap &engineDetails)
{
    QList<KavoraCoreOperationProgressModel> earlier;
    {
        QMutexLocker locker(&mStatistics->lock());
        // Files that were reported singly are taken out of the queue in the same hold of the lock,
        // so that they cannot be handed over twice.
        earlier = std::exchange(mFinishedFiles, {});
        // The two lists run side by side: entry i of syncFiles belongs to entry i of files. Both
        // must have the same length.
        for (qsizetype i = 0; i < batch.files.size(); ++i)
            countReport(batch.files.at(i), batch.syncFiles.at(i));
        // Shown only at the end of a batch, and only if the batch holds a report, since constLast
        // needs one.
        if (batchEnded && !batch.isEmpty())
            showBatchProgress(batch.files.constLast(), engineDetails);
    }
    for (qsizetype i = 0; i < batch.files.size(); ++i)
        feedReport(batch.files.at(i), batch.syncFiles.at(i));
    // Must follow the loop above. Unfinished reports have to be fed too, and taking files out
    // breaks their pairing with syncFiles.
    batch.files.removeIf([](const KavoraCoreOperationProgressModel &file) { return !isFinishedReport(file); });
    handOver(earlier.isEmpty() ? batch.files : earlier + batch.files);
}

// Under the statistics lock: counts a report that says whether its file was
// in sync.
void KavoraCoreOperationManager::countReport(const KavoraCoreOperationProgressModel &progress, std::optional<bool> syncFile)
{
    if (!syncFile)
        return;
    // A missing or negative size counts as 0, because turning a negative number into an unsigned
    // one has no defined result. Fractions are cut off, so 1536.7 becomes 1536.
    const quint64 size = quint64(qMax(0.0, progress.filesize.value_or(0)));
    // A file already in sync goes into its own count and adds nothing to the quota figure. Only
    // transferred files raise totalQuotaSize.
    if (*syncFile) {
        mStatistics->updateSyncForFileSize(size);
    } else {
        mStatistics->updateSuccessForFileSize(size);
        progressStatsModel().totalQuotaSize += progress.totalQuotaSize;
    }
}

// The texts "100" and "100.0" both count as finished, while "99.9" does not. A text that is no
// number reads as 0, so such a report is taken as unfinished.
bool KavoraCoreOperationManager::isFinishedReport(const KavoraCoreOperationProgressModel &progress)
{
    // Nearly every report reads "100": asked several times a file, the
    // number is only read for the other texts.
    return progress.percentageStr == QLatin1String("100") || progress.percentageStr.toDouble() == 100.0;
}

// Under the statistics lock: the progress picture of a batch, from its last
// report, to the controller.
void KavoraCoreOperationManager::showBatchProgress(const KavoraCoreOperationProgressModel &lastReport,
                                                   const QVariantMap &engineDetails)
{
    mProgressManager.showProgressDetailsForBackedUpData(lastReport, progressStatsModel(),
                                                        engineDetails.value(kEngineNumber).toLongLong());
    // Read once into a local, so that the test for null and the call use the same pointer even if
    // the delegate is cleared between them.
    if (KavoraCoreOperationManagerProtocols *delegate = mControllerDelegate)
        delegate->operationDidReceiveProgress(mProgressManager.progressDetailsForOperation());
}

// Every finished file reaches the file database and the previews, and a
// transferred one the deduplicated account's updater and the subclass,
// whether or not a progress picture is built for it.
void KavoraCoreOperationManager::feedReport(const KavoraCoreOperationProgressModel &file, std::optional<bool> syncFile)
{
    // A report that does not say whether its file was in sync is not taken as transferred. If it
    // is finished it still reaches the file database, but neither the account updater nor the
    // previews.
    const bool transferred = syncFile && !*syncFile;
    if (isFinishedReport(file)) {
        addBackedupFileToDBManager(file);
        if (transferred && accountType() == 1)
            addBackupDetailsToAccountDBUpdater(KavoraCoreOperationProgressManager::fileDetails(file));
        // Previews are made only for files sent by an online backup, and not for accounts with
        // server type 3. The file's type is asked last, as it matters only when the rest holds.
        const bool thumbnail = transferred && mOperationData->operationType() == 0 && userObject()->serverType() != 3;
        if (thumbnail && KavoraOperationStatistics::isSupportedFileType(file.filename))
            addFileToCreateThumbnail(file.filename);
    }
    // Stands outside the test for finished files. A transferred file reported at "40" is passed on
    // here as well, just as countReport counted it.
    if (transferred)
        didCountTransferredFile(file);
}

// The finished files wait for the end of their batch, so that the
// controller logs a batch at once; anything that reads the logs or ends the
// engine's part takes them first.
void KavoraCoreOperationManager::handOverFinishedFiles()
{
    QMutexLocker locker(&mStatistics->lock());
    // Taking the list and emptying the queue is one step under the lock, so that two threads
    // handing over at once cannot both send the same file.
    const QList<KavoraCoreOperationProgressModel> files = std::exchange(mFinishedFiles, {});
    locker.unlock();
    handOver(files);
}

void KavoraCoreOperationManager::handOver(const QList<KavoraCoreOperationProgressModel> &files)
{
    if (files.isEmpty())
        return;
    // The files have already left the queue. Without a delegate they are not kept for a later
    // call.
    if (KavoraCoreOperationManagerProtocols *delegate = mControllerDelegate)
        delegate->operationDidFinishFiles(files);
}

void KavoraCoreOperationManager::engineDidReceiveErrorForFileData(const KavoraOperationErrorDataModel &record,
                                                                  const QVariantMap &)
{
    QMutexLocker locker(&mStatistics->lock());
    // The failure type chooses the counter that takes the record. A record with any other type
    // changes no count, but can still reach the error queue below.
    switch (record.FailureType) {
    case 1:
        mStatistics->updateCriticalError(record);
        break;
    case 2:
        mStatistics->updateRetryFailureError(record);
        break;
    case 3:
        mStatistics->updateSkipErrorForFileData(record);
        break;
    case 4:
        mStatistics->updateFailureError(record);
        break;
    default:
        break;
    }
    // The engines' text "NA" stands for no value, the same as an empty text.
    const auto usable = [](const QString &value) { return !value.isEmpty() && value != QLatin1String("NA"); };
    // Only the deduplicated account has this queue, and a record needs both values to enter it.
    // With a checksum but "NA" as the seek id, the file is counted as failed and not queued.
    if (accountType() == 1 && usable(record.errorChecksum) && usable(record.errorCompleteSeekID)) {
        writeTraceWithString(QStringLiteral("ERRORQUEUE-FLOW: Starting error queue logic from operation manager"), true);
        addBackedupFailedFileToDBManager({{QStringLiteral("filename"), record.errorFileName},
                                          {QStringLiteral("checkSum"), record.errorChecksum},
                                          {QStringLiteral("complete_seekid"), record.errorCompleteSeekID}});
    }
}

void KavoraCoreOperationManager::engineDidCompleteProcessingwithEngineDetails(const QVariantMap &engineDetails)
{
    // Comes first so that the controller has logged this engine's files before
    // removeSuccessFileEntries below may take some of the entries back.
    handOverFinishedFiles();
    QMutexLocker locker(&mStatistics->lock());
    const auto engine = engineDetails.value(QStringLiteral("engineDetails")).value<KavoraCoreOperationStatsModel>();
    const qint64 engineNumber = engineDetails.value(kEngineNumber).toLongLong();
    KavoraCoreOperationStatsModel &stats = progressStatsModel();
    mStatistics->adjustConsideredFilesCount();
    const qint64 verificationFailed = mStatistics->verificationFailedCount();
    // Files that failed verification had been counted as successes, so they are taken off: 10
    // successes with 3 failures become 7. The counts are unsigned, so with 2 successes and 3
    // failures nothing is taken off and the 3 wait for a later engine's end.
    if (verificationFailed > 0 && stats.fileCountSuccessForEngine >= quint64(verificationFailed)) {
        writeTraceWithString(QStringLiteral("Readjusting success count with %1 as error update retained found succuss count:%2")
                                 .arg(verificationFailed)
                                 .arg(stats.fileCountSuccessForEngine),
                             true);
        stats.fileCountSuccessForEngine -= quint64(verificationFailed);
        // Set back to 0 so that the next engine to finish does not take the same failures off
        // again.
        mStatistics->setVerificationFailedCount(0);
    }
    const QString retainedKey = QStringLiteral("engineUpdateRetainFailureList");
    if (engineDetails.contains(retainedKey)) {
        if (KavoraCoreOperationManagerProtocols *delegate = mControllerDelegate)
            delegate->removeSuccessFileEntries(engineDetails.value(retainedKey).toStringList());
        const quint64 retainedSize = engineDetails.value(QStringLiteral("backedupSize")).toULongLong();
        // Limited to what is there, since the unsigned total would wrap around. With 500
        // considered and 800 to take off, the result is 0.
        stats.totalBackedUpSizeConsideredForEngine -= qMin(stats.totalBackedUpSizeConsideredForEngine, retainedSize);
    }
    // The finished engine's bytes move into the sum of earlier engines before its own running
    // figure is removed. Without the removal they would stand in both places and be counted twice.
    mCumulativeBytesTransferred += double(engine.totalBackedUpFileSizeForEngine);
    mProgressManager.setCumulativePreviousSessionTransferredSize(mCumulativeBytesTransferred);
    mProgressManager.removeBytesTransferredDetailsforEngine(engineNumber);
    if (engine.permissionDeniedErrorForFiles != 0)
        mStatistics->updateOperationExtraDataWithKey(QStringLiteral("EDPermissionDeniedBackupsetFiles"));
}

// A paused operation fails as well: its engines would otherwise retry
// forever once resumed.
bool KavoraCoreOperationManager::stopBackupAsEngineExceededRetryLimit()
{
    // An operation already stopped, failed or completed keeps its state and its error text. When
    // several engines reach their limit, only the first gets true and ends the run.
    const int state = operationState();
    if (state != KavoraOperationDataModel::Running && state != KavoraOperationDataModel::Paused)
        return false;
    // Set before the engines are killed, so that shouldContinueEngineProcessing answers false to
    // any engine that asks during the shutdown.
    setOperationState(KavoraOperationDataModel::Failed);
    KavoraOperationErrorDataModel error = mStatistics->errorDataModel();
    error.errorDescription = TRLocalizedString(kRetryLimitReached);
    error.FailureType = 2;
    mStatistics->setErrorDataModel(error);
    writeTraceWithString(QStringLiteral("terminated as engine exceeded retry limit"), true);
    terminateAllOperation();
    return true;
}

void KavoraCoreOperationManager::reAdjustConsideredFilesCount(const QVariantMap &counts)
{
    mStatistics->reAdjustConsideredFilesCount(counts);
}

void KavoraCoreOperationManager::shouldSendToCollectLinkFailedDetails(const QVariantList &records)
{
    didSendToCollectLinkFailedDetails(records);
}

// ================= list creator reports

void KavoraCoreOperationManager::updateOperationExtraDataWithKey(const QString &key)
{
    mStatistics->updateOperationExtraDataWithKey(key);
}

void KavoraCoreOperationManager::updateExcludedFileCount(quint64 count)
{
    QMutexLocker locker(&mStatistics->lock());
    // The creator's count replaces the earlier one and is not added to it.
    progressStatsModel().fileCountExcludedForEngine = count;
}

void KavoraCoreOperationManager::takeConsideredTotals(const QVariantMap &cummulativeStatics)
{
    QMutexLocker locker(&mStatistics->lock());
    // The creator gives running totals that replace the earlier ones, and it does not know of
    // files that never got into a list. With 120 listed and 3 such failures the total is 123; when
    // the next list raises 120 to 200, it becomes 203.
    const quint64 files = cummulativeStatics.value(QStringLiteral("totalFilesConsidered")).toULongLong() + mUnlistedFailures;
    const quint64 bytes = cummulativeStatics.value(QStringLiteral("totalFileSizeConsidered")).toULongLong();
    mStatistics->setTotalFilesConsidered(files);
    mStatistics->setTotalFileSizeConsidered(bytes);
    progressStatsModel().fileCountConsideredForEngine = files;
    // In the run's own model this field holds the bytes considered. In the model an engine hands
    // in at its end, the same field is added to the bytes transferred.
    progressStatsModel().totalBackedUpFileSizeForEngine = bytes;
}

void KavoraCoreOperationManager::didCreateFileWithIndex(quint64 index, const QVariantMap &cummulativeStatics,
                                                        const QString &fileName)
{
    // A list that is ready after a stop or a failure starts no engine and does not change the
    // totals. A paused run still takes it, and the throttle file holds the engine.
    if (isStoppedOrFailed())
        return;
    takeConsideredTotals(cummulativeStatics);
    // The pool keeps one index for each of the two kinds of list. announceFileListsComplete takes
    // 0 or more as at least one list, so these are last indexes and not counts. They are raised
    // before the engine starts, so the pool's total already covers this list.
    KavoraCoreOperationEnginesController &pool = enginesController();
    if (fileName == QLatin1String(KavoraOperationProcessesFilesCreator::kEngineListName))
        pool.setTotalEnginefileIndex(pool.totalEnginefileIndex() + 1);
    else
        pool.setTotalEnginefileLessThan3mbIndex(pool.totalEnginefileLessThan3mbIndex() + 1);
    // Done again for every list, ahead of the engine that will work on it. It has no effect for
    // online runs.
    createTempFileForOfflineLogin();
    pool.startEngineForInputFileIndex(qint64(index));
}

void KavoraCoreOperationManager::createTempFileForOfflineLogin()
{
    const int type = operationData()->operationType();
    if ((type == 1 || type == 3) && userObject() && !KVOfflineLoginChecks::createTempCheckSums(userObject()->userName()))
        writeTraceWithString(QStringLiteral("The offline sign-in check files of %1 could not be written")
                                 .arg(userObject()->userName()),
                             true);
}

bool KavoraCoreOperationManager::validateCheckSumsFiles()
{
    return userObject() && KVOfflineLoginChecks::validateCheckSums(userObject()->userName());
}

void KavoraCoreOperationManager::didFailToConsiderFile(const QString &path, const QString &reason)
{
    QMutexLocker locker(&mStatistics->lock());
    // Kept apart so that takeConsideredTotals can add these files again when the creator's next
    // totals replace the ones raised here.
    ++mUnlistedFailures;
    // The item counts as considered as well as failed. Otherwise the failures could exceed the
    // files the run says it looked at.
    mStatistics->setTotalFilesConsidered(mStatistics->totalFilesConsidered() + 1);
    ++progressStatsModel().fileCountConsideredForEngine;
    KavoraOperationErrorDataModel record;
    record.FailureType = 4;
    record.errorFileName = path;
    record.errorDescription = QStringLiteral("Error Info: [%1] %2 Reason : %3")
                                  .arg(TRUtility::getSessionLogTime().toUpper(), path, reason);
    mStatistics->updateFailureError(record);
    const QString item = QDir::cleanPath(path);
    const QStringList set = mOperationData ? mOperationData->operationSet() : QStringList();
    // Both sides are cleaned first, so "/Users/ann/Docs/" in the set matches "/Users/ann/Docs".
    // Only an item that is itself an entry of the set is noted for failForUnreadableSetItems; an
    // unreadable file deeper down is just one failed file.
    if (std::any_of(set.cbegin(), set.cend(), [&item](const QString &root) { return QDir::cleanPath(root) == item; }))
        mSetFailures << QStringLiteral("%1 (%2)").arg(item, reason);
}

// One unreadable entry of the set is enough to fail the run, even if others could be read. Every
// noted entry is named in the message, in the form "path (reason)" and joined by "; ".
void KavoraCoreOperationManager::failForUnreadableSetItems()
{
    QStringList failures;
    {
        QMutexLocker locker(&mStatistics->lock());
        failures = mSetFailures;
    }
    // A stop or an earlier failure stands and is not covered by this message.
    if (failures.isEmpty() || isStoppedOrFailed())
        return;
    setOperationState(KavoraOperationDataModel::Failed);
    KavoraOperationErrorDataModel error = errorDataModel();
    error.errorDescription = QStringLiteral("The backup set cannot be read. Reason: %1").arg(failures.join(QStringLiteral("; ")));
    mStatistics->setErrorDataModel(error);
    writeTraceWithString(error.errorDescription, true);
}

void KavoraCoreOperationManager::failItemsContinuousBackupCannotCarry(const QVariantMap &details)
{
    // A map from path to reason. The call below names this class, so the count kept here is used
    // even where a derived class has its own version of the method.
    const QVariantMap failed = details.value(QStringLiteral("stovaCDPFailedItems")).toMap();
    for (auto item = failed.cbegin(); item != failed.cend(); ++item)
        KavoraCoreOperationManager::didFailToConsiderFile(item.key(), item.value().toString());
}

// ================= counts and completion

QVariantMap KavoraCoreOperationManager::getLastProgressDictionary()
{
    return mStatistics->getLastProgressDictionary(mProgressManager);
}

void KavoraCoreOperationManager::adjustConsideredFilesCount()
{
    // For callers that do not hold the lock. engineDidCompleteProcessingwithEngineDetails holds it
    // already and so calls the statistics directly.
    QMutexLocker locker(&mStatistics->lock());
    mStatistics->adjustConsideredFilesCount();
}

void KavoraCoreOperationManager::updateFileStatsWithMissingFilesCount()
{
    KavoraOperationStatistics::MissingContent missing;
    // The creator's lists are read before the statistics lock is taken. Without a creator,
    // hasInputListCreator keeps its start value, which tells the statistics that the empty lists
    // are no finding.
    if (const auto creator = engineInputFilesCreator()) {
        missing.hasInputListCreator = true;
        missing.missingFileBackupsetContent = creator->missingFileBackupsetContent();
        missing.missingFolderBackupsetContent = creator->missingFolderBackupsetContent();
        QStringList details;
        for (const QVariant &entry : creator->missingSyncFileBackupsetContentDetails())
            details.append(entry.toString());
        missing.missingSyncFileBackupsetContentDetails = details.join(QStringLiteral(", "));
    }
    QMutexLocker locker(&mStatistics->lock());
    mStatistics->updateFileStatsWithMissingFilesCount(missing, userObject()->userName());
}

void KavoraCoreOperationManager::writeErrorLogsForPermissionDeniedFolders()
{
    mStatistics->writeErrorLogsForPermissionDeniedFolders(profileHome(), userObject()->userName());
}

void KavoraCoreOperationManager::removeOperationFolder()
{
    if (TRUtility::shouldRetainCoreOperationFiles())
        return;
    // The engines' input lists, the cancel file and the throttle file are in this folder, so it
    // may only go when no engine needs it any more.
    const QString folder = pathForOperationFolder();
    // Refused, the folder stays, and the trace says why.
    if (!folder.isEmpty())
        (void)withProfileRights([&folder] { QDir(folder).removeRecursively(); });
}

void KavoraCoreOperationManager::updateControllerWithOperationCompletion()
{
    const int type = mOperationData->operationType();
    const int state = operationState();
    // A failed run still sends the attribute lists of its folders; only a stopped one leaves them
    // out. This comes before the report, so it is part of the run the controller sees.
    if (isBackupType(type) && state != KavoraOperationDataModel::Stopped)
        initiateTimeMachineBackup();
    if (mOperationData->operationDetailedType() == 0) {
        const auto services = KavoraCoreOperationsCoordinator::sharedCoordinator()->daemonServices();
        if (const auto database = services->dbControllerForUser(userObject()->userName(), profile()))
            mStatistics->traceDatabaseStateAfterBackup(*database, profile(), accountType(),
                                                       TRUtility::shouldRetainCoreOperationFiles());
    }
    // The files still queued must reach the controller's logs before the report that ends the run.
    handOverFinishedFiles();
    const KavoraOperationStatistics::CompletionReport report = mStatistics->completionReport();
    // The pool lets go of its delegate before the controller hears of the end, so that a late
    // engine report does not follow the completion.
    mEnginesController->clearDelegateReferenceOnComplteOperation();
    if (KavoraCoreOperationManagerProtocols *delegate = mControllerDelegate)
        delegate->operationDidCompleteWithStatus(report.status, report.data);
}

// ================= the file-database feed

bool KavoraCoreOperationManager::announceFileListsComplete()
{
    // The value 4002 marks the lists as complete. shouldCompleteEngineProcessing looks for it, so
    // from here on an engine without a further list may finish, where before it had to expect
    // more.
    operationData()->setEngineFileCreationState(4002);
    if (KavoraCoreOperationManagerProtocols *delegate = controllerDelegate())
        delegate->operationDidCompleteEngineFileGeneration();
    writeTraceWithString(QStringLiteral("TOTAL FILES FETCHED FOR OPERATION %1").arg(totalFilesConsidered()), true);
    const KavoraCoreOperationEnginesController &pool = enginesController();
    // False means that neither kind of list was made, so no engine was started whose end could
    // complete the run. The caller has to deal with that case.
    return pool.totalEnginefileIndex() >= 0 || pool.totalEnginefileLessThan3mbIndex() >= 0;
}

void KavoraCoreOperationManager::prepareEnginePool()
{
    KavoraCoreOperationEnginesController &pool = enginesController();
    pool.setOperationData(operationData());
    pool.setDelegate(this);
    pool.setNumberOfEngines(numberOfEngines());
    // The data, the delegate and the number of engines are given before this call, which builds on
    // them. The whole method belongs before the list creator starts, because each list it reports
    // starts an engine from this pool.
    pool.initialize();
    pool.setPathForOperationFolder(pathForOperationFolder());
    pool.setEngineInputFileName(QStringLiteral("File"));
}

void KavoraCoreOperationManager::initializeBackupDetails()
{
    initializeDBManager();
    if (mOperationData->operationType() == KavoraOperationDataModel::OnlineBackup && userObject()->isStovaUser())
        initilaizeThumbnailManager();
}

// Online backups only: the local-destination updater comes with local
// backups to a destination database.
void KavoraCoreOperationManager::initializeDBManager()
{
    if (mOperationData->operationType() != KavoraOperationDataModel::OnlineBackup)
        return;
    const auto services = KavoraCoreOperationsCoordinator::sharedCoordinator()->daemonServices();
    const QString user = userObject()->userName();
    const std::shared_ptr<KavoraDBManager> manager = services->dbManagerForUser(user);
    // Without a manager mDbManager stays empty, and the later steps pass over the file database.
    if (!manager)
        return;
    const QString profileName = profile();
    // The callback holds copies of the names and of the services, not this object, so the manager
    // can still use it after the run has gone.
    manager->setCoreOperationUserObject(userObject(), profileName,
                                        [services, user, profileName] { return services->dbControllerForUser(user, profileName); });
    manager->setMDBOperationDone(false);
    manager->setIsCDP(mOperationData->operationStartType() == KavoraOperationDataModel::Continuous);
    // Published only after it is fully set up, since the engines' threads take it from here to add
    // files.
    QMutexLocker locker(&mFieldLock);
    mDbManager = manager;
}

std::shared_ptr<KavoraDBManager> KavoraCoreOperationManager::dbManager() const
{
    QMutexLocker locker(&mFieldLock);
    return mDbManager;
}

// The account's database folder on the destination drive.
constexpr int kLocalDatabaseFolderId = 77;

// The Wi-Fi devices' records come with their own transfers.
std::shared_ptr<LocalKavoraDBManager> KavoraCoreOperationManager::bindLocalDBManager() const
{
    if (mOperationData->operationType() != KavoraOperationDataModel::LocalBackup
        || mOperationData->operationDetailedType() == 9)
        return nullptr;
    const auto services = KavoraCoreOperationsCoordinator::sharedCoordinator()->daemonServices();
    // May be null even for a local backup, yet the account's details below are written all the
    // same. Each binding that gives a manager has to be closed with backupOperationFinished, as
    // both callers do.
    const std::shared_ptr<LocalKavoraDBManager> manager = services->localDbManagerForUser(userObject()->userName());
    if (manager)
        manager->setCoreOperationUserObject(userObject()->userName(), profile(),
                                            mFilePathManager.pathForApplicationFile(kLocalDatabaseFolderId),
                                            userObject()->mpcName());
    // The account's local-backup details follow each binding.
    if (!KVLocalBackupDetails::setLDBDetailsPList(userObject()->userName(), KVLocalBackupDetails::detailsOf(*userObject())))
        TRBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("The local-backup details of %1 could not be written").arg(userObject()->userName()), true);
    return manager;
}

void KavoraCoreOperationManager::initializeLocalDBManager()
{
    const std::shared_ptr<LocalKavoraDBManager> manager = bindLocalDBManager();
    if (!manager)
        return;
    QMutexLocker locker(&mFieldLock);
    mLocalDbManager = manager;
}

// A network-drive backup (detailed type 1) keeps no file database.
void KavoraCoreOperationManager::addBackedupFileToDBManager(const KavoraCoreOperationProgressModel &file)
{
    if (mOperationData->operationDetailedType() == 1)
        return;
    if (const auto manager = dbManager())
        manager->addBackedUpFile(file.filename);
    std::shared_ptr<LocalKavoraDBManager> local;
    {
        QMutexLocker locker(&mFieldLock);
        // Copied under the lock because finishLocalDBManager may take the member away meanwhile.
        // The copy keeps the manager alive for this file.
        local = mLocalDbManager;
    }
    if (!local)
        return;
    // Starts from the common details and then replaces the name. "Users/ann/a.txt" becomes
    // "/Users/ann/a.txt", and a name that already had its slash does not end up with two.
    QVariantMap record = KavoraCoreOperationProgressManager::fileDetails(file);
    // The tool names a file by its full path without the first "/".
    record.insert(QStringLiteral("filename"), QDir::cleanPath(QLatin1Char('/') + file.filename));
    record.insert(QStringLiteral("folderID"), file.folderID);
    // Some reports leave this field empty; the account's own value fills it, so that the record is
    // not stored without one.
    record.insert(QStringLiteral("mpcName"), file.mpcName.isEmpty() ? userObject()->mpcName() : file.mpcName);
    record.insert(QStringLiteral("encFilename"), file.encFilename);
    local->addBackedUpFile(record);
}

// Every batch has reached the drive before the completion is reported, so
// that a restore right after it finds every file; a batch the drive's
// database would not take is said in the operation's trace.
void KavoraCoreOperationManager::finishLocalDBManager()
{
    std::shared_ptr<LocalKavoraDBManager> local;
    {
        QMutexLocker locker(&mFieldLock);
        // Taking the manager out ends the adding of files through this object and turns a second
        // call into one that does nothing.
        local = std::exchange(mLocalDbManager, nullptr);
    }
    if (!local)
        return;
    // The files still waiting are sent as a last batch, then every batch is waited for, and only
    // then is the manager told that the run is over. In another order the last files could be
    // missed.
    local->addFilesToDB();
    for (const QString &reason : local->waitForBatches())
        writeTraceWithString(reason, true);
    local->backupOperationFinished();
}

// Flushes what the tick has not written yet, on the operation's thread, so
// the file database holds every file done before the completion report.
// A completed backup then sends its remaining images for previews.
void KavoraCoreOperationManager::updateDBThumbnailCompletionWithStatus(bool completed)
{
    // The drive's database is finished whatever the outcome, so the files of a failed or stopped
    // run are recorded too.
    finishLocalDBManager();
    if (const auto manager = dbManager()) {
        if (completed)
            manager->setIsOperationFinished(true);
        if (userObject()->serverType() != 3) {
            manager->updateDBinBackground();
            // The result is kept and tested second, so the reset below is run even when this write
            // failed. Testing the write first would skip the reset.
            const bool backedUpWritten = manager->updateDataIntoMainDB();
            if (!manager->resetUpdateRetainFileStatus() || !backedUpWritten)
                writeTraceWithString(QStringLiteral("The file database could not record the files of this run; "
                                                    "they are recorded at the next write"),
                                     true);
        }
    }
    const auto thumbnails = thumbnailManager();
    // The previews left over are sent only after a completed run, and not for continuous backups,
    // which set up no preview queue.
    if (completed && thumbnails && mOperationData->operationStartType() != KavoraOperationDataModel::Continuous
        && !shouldDisableThumbnail())
        thumbnails->creatAndUploadResidualThumbnail();
}

// ================= attribute lists of backup store folders

// A drive's engines write into the computer's folder of the account's
// store there, which the engines' destination already names.
QString KavoraCoreOperationManager::destinationPathForTimeMachineBackup(const QString &path) const
{
    // For a destination "/Volumes/Disk/store" and the path "/Users/ann" the result is
    // "/Volumes/Disk/store/Users/ann"; cleanPath removes the doubled slash.
    if (mOperationData->operationType() == KavoraOperationDataModel::LocalBackup)
        return QDir::cleanPath(mOperationData->destinationForEngine() + QLatin1Char('/') + path);
    const QString computer = userObject()->mpcName();
    // The name gets a leading slash only if it has none. With "mac1" and "/Users/ann" the result
    // is "/mac1/Users/ann", so the path must bring its own slash.
    return computer.startsWith(QLatin1Char('/')) ? computer + path : QLatin1Char('/') + computer + path;
}

void KavoraCoreOperationManager::initiateTimeMachineBackup()
{
    ClientKVXattrBackupManager lists(profile());
    lists.setAccount(*userObject(), accountType(), proxyArgument());
    lists.setLocalBackup(mOperationData->operationType() == KavoraOperationDataModel::LocalBackup);
    // The run's own records went to the drive already: the lists' records
    // go there on their own.
    const std::shared_ptr<LocalKavoraDBManager> local = bindLocalDBManager();
    // Null for online backups and for Wi-Fi device backups, whose lists then get no record in a
    // drive database.
    lists.setLocalDatabase(local);
    lists.backupListsOfSet(
        mOperationData->operationSet(), [this](const QString &store) { return destinationPathForTimeMachineBackup(store); },
        [this](const QString &line) { writeTraceWithString(line, true); });
    // Closes the binding made above, which is separate from the one finishLocalDBManager ended.
    if (local)
        local->backupOperationFinished();
}

// ================= thumbnails

bool KavoraCoreOperationManager::shouldDisableThumbnail() const
{
    const int detailedType = mOperationData->operationDetailedType();
    // The user's setting counts only for the detailed types 0 and 1; for others previews are not
    // switched off here.
    return (detailedType == 0 || detailedType == 1) && TRUtility::shouldDisableThumbnailBackup();
}

void KavoraCoreOperationManager::initilaizeThumbnailManager()
{
    // When this returns early, mThumbnailManager stays empty, and the other steps take that as
    // having no previews to make.
    if (mOperationData->operationStartType() == KavoraOperationDataModel::Continuous || shouldDisableThumbnail())
        return;
    const auto services = KavoraCoreOperationsCoordinator::sharedCoordinator()->daemonServices();
    const std::shared_ptr<ThumbnailOperationManager> queue = services->thumbnailCtrlForUser(fetchUserDetails());
    if (!queue)
        return;
    queue->setMDestinationPath(userObject()->mpcName());
    queue->setProfile(profile());
    queue->setAccountType(accountType());
    queue->setProxyArgument(proxyArgument());
    // Begun only after the destination, the profile, the account type and the proxy are set, and
    // published after that, so that files cannot be added to a queue that is not ready.
    queue->beginBackup();
    QMutexLocker locker(&mFieldLock);
    mThumbnailManager = queue;
}

std::shared_ptr<ThumbnailOperationManager> KavoraCoreOperationManager::thumbnailManager() const
{
    QMutexLocker locker(&mFieldLock);
    return mThumbnailManager;
}

void KavoraCoreOperationManager::addFileToCreateThumbnail(const QString &fileName)
{
    if (mOperationData->operationStartType() == KavoraOperationDataModel::Continuous || shouldDisableThumbnail())
        return;
    if (const auto queue = thumbnailManager())
        queue->addToCraeteThumbnail(fileName);
}

KavoraUserData KavoraCoreOperationManager::fetchUserDetails() const
{
    // Returns a copy, so the preview queue is chosen by the record as it is now and does not
    // follow later changes to it.
    return *userObject();
}

// ================= statistics delegate

void KavoraCoreOperationManager::operationDidReceiveErrorFileData(const KavoraOperationErrorDataModel &record)
{
    // The statistics object gets this manager as its delegate when it is built. Its errors pass
    // through here unchanged to the controller, or go nowhere when none is set.
    if (KavoraCoreOperationManagerProtocols *delegate = mControllerDelegate)
        delegate->operationDidReceiveErrorFileData(record);
}

void KavoraCoreOperationManager::operationDidStartRetry()
{
    if (KavoraCoreOperationManagerProtocols *delegate = mControllerDelegate)
        delegate->operationDidStartRetry();
}

// Paused does not count here: a paused run still takes new lists and goes on after a resume.
bool KavoraCoreOperationManager::isStoppedOrFailed() const
{
    const int state = operationState();
    return state == KavoraOperationDataModel::Stopped || state == KavoraOperationDataModel::Failed;
}

bool KavoraCoreOperationManager::shouldCompleteEngineProcessing()
{
    // While lists may still come, an engine that has run out of work must not be taken as the end
    // of the operation. A stop or a failure ends the waiting, since no further list will be
    // started.
    return operationData()->engineFileCreationState() == 4002 || isStoppedOrFailed();
}

bool KavoraCoreOperationManager::shouldContinueEngineProcessing()
{
    return !isStoppedOrFailed();
}

