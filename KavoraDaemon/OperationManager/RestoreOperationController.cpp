#include "KavoraDaemon/OperationManager/RestoreOperationController.h"

#include "KavoraDaemon/OperationInputs/ClientKVXattrBackupManager.h"
#include "KavoraDaemon/ClassicDriver/KVClassicDestination.h"
#include "KavoraDaemon/Foundations/KVPeerValues.h"
#include "Platform/KVProfileAccess.h"
#include "Platform/NoFollowFolder.h"
#include "KavoraDaemon/CoreOperation/KavoraRestoreManager.h"
#include "KavoraDaemon/CoreOperation/KavoraStunnelClient.h"
#include "Platform/PropertyList.h"
#include "KavoraDaemon/OperationManager/StovaOperationManager.h"
#include "KavoraDaemon/OperationManager/ExecuteRestore.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "Platform/InputBounds.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace {

bool canCreateFileIn(const QString &folder)
{
    QTemporaryFile probe(folder + QStringLiteral("/.kavora-restore-XXXXXX"));
    return probe.open();
}

} // namespace

// Read with the profile's rights: the files lie in its home.
QString RestoreOperationController::chooseDestination(const QString &location) const
{
    if (!location.isEmpty())
        return QDir::cleanPath(location);
    const QString path = TRLocalizedPath(QStringLiteral("UserFolder"), {mHome, mAccount}) + QStringLiteral("/RestorePath");
    QByteArray data;
    QString refusal;
    if (!NoFollowFolder::readFileAt(path, &data, InputBounds::kMaxFileBytes, &refusal) && !refusal.isEmpty())
        TRBackupProgressLogger::progressLogger()->logInteractiveTrace(QStringLiteral("The restore folder chosen in %1 is not read: %2").arg(path, refusal), true);
    const QString stored = QString::fromUtf8(data).trimmed();
    return QDir::cleanPath(stored.isEmpty() ? mHome + QStringLiteral("/Restored") : stored);
}

RestoreOperationController::~RestoreOperationController()
{
    if (mIsOlderAccount)
        KavoraStunnelClient::stop(KavoraStunnelClient::Restore, this);
}

bool RestoreOperationController::chooseConnection()
{
    QString refused;
    if (KavoraStunnelClient::chooseConnection(KavoraStunnelClient::Restore, mUser, this, [this] { return !mIsStopped; },
                                              &refused))
        return true;
    sessionTrace(QStringLiteral("The operation is refused: %1").arg(refused));
    return false;
}

bool RestoreOperationController::setDestDrive(const QString &drive)
{
    mRestoreSource = mountedDrive(drive);
    return !mRestoreSource.isEmpty();
}

bool RestoreOperationController::configureLocalRestore(StovaOperationManager &manager)
{
    if (mIsOlderAccount || mRestoreSource.isEmpty()) {
        sessionTrace(mIsOlderAccount ? QStringLiteral("The operation is refused: an account of the older type keeps no backup on a drive")
                                     : QStringLiteral("The operation is refused: no mounted drive to restore from"));
        return false;
    }
    // A device's volume is read as a drive's: its small files were unpacked
    // into the same layout. Another maker's device serves one transfer at a
    // time, as for a backup to it: engine one alone takes every list.
    if (mIsWifiDevice) {
        const bool makersOwn = isMakersOwnDevice();
        sessionTrace(QStringLiteral("IntRestore from the device volume %1").arg(mRestoreSource));
        manager.setShouldStartEngineTwo(makersOwn);
    }
    manager.setLocalRestore(QDir::cleanPath(TRLocalizedPath(QStringLiteral("LDBLocalFolder"), {mRestoreSource, mAccount})
                                            + QLatin1Char('/') + mAccount + QStringLiteral(".trenc")));
    manager.setDestinationPath(QDir::cleanPath(TRLocalizedPath(QStringLiteral("LocalFolderForDestinationDrive"), {mRestoreSource, mAccount})));
    return true;
}

bool RestoreOperationController::initializeRestoreAtLocation(const QString &location, const QVariantList &sizes)
{
    if (refused())
        return false;
    QVariantList items = sizes;
    {
        const KVProfileAccess::Scope scope(KVProfileAccess::forUser(mProfile));
        if (!scope.isActive()) {
            sessionTrace(QStringLiteral("RestoreOperationController: the rights of %1 cannot be taken").arg(mProfile));
            return false;
        }
        mRestoreDestination = chooseDestination(location);
        // The location must be the profile's to write: made, and a file
        // made in it, as that user (permission queries answer for root).
        const bool made = QDir::isAbsolutePath(mRestoreDestination) && QDir().mkpath(mRestoreDestination);
        if (!made || !canCreateFileIn(mRestoreDestination)) {
            sessionTrace(QStringLiteral("RestoreOperationController: the restore location %1 cannot be written by %2")
                      .arg(mRestoreDestination, mProfile));
            refuseRestore(made ? QStringLiteral("Unable to perform the Restore operation. Reason :  Restore location does not "
                                                "have write permissions.")
                               : QStringLiteral("Unable to perform the Restore operation. Reason: Restore location does not exist."));
            return false;
        }
        if (items.isEmpty())
            items = PropertyList::readFile(TRLocalizedPath(restoreSetSizeKey(), {mHome, mAccount})).toList();
    }
    mRestoreFilesList.clear();
    QStringList folders;
    for (const QVariant &item : std::as_const(items)) {
        const QString name = item.toMap().value(QStringLiteral("FileName")).toString();
        if (name.isEmpty())
            continue;
        mRestoreFilesList << name;
        if (item.toMap().value(QStringLiteral("FileType")) == QLatin1String("Folder"))
            folders << name;
    }
    if (mRestoreFilesList.isEmpty()) {
        sessionTrace(QStringLiteral("RestoreOperationController: nothing is chosen for restore"));
        refuseRestore(QStringLiteral("Unable to perform the Restore operation, as there are no items found in the Restore set. "
                                     "Check the contents of the Restore set."));
        return false;
    }
    if (isDeduplicatedAccount())
        return mIsLocalDiskRestore ? startDedupLocalRestore(items) : startDedupRestore(items);
    // A restore from a drive needs no tunnel (and an older account has none
    // there: it is refused below).
    if (mIsOlderAccount && !mIsLocalDiskRestore && !chooseConnection())
        return false;
    // An older account's files lie where this computer's classic backups
    // put them: its own folder when it backs up beside other computers.
    const KVClassicDestination::Folder accountFolder =
        mIsOlderAccount && !mIsLocalDiskRestore
            ? KVClassicDestination::forAccount(mAccount, TRLocalizedString(QStringLiteral("MultiplePCStateFilePath")))
            : KVClassicDestination::Folder();
    if (!accountFolder.refused.isEmpty()) {
        sessionTrace(QStringLiteral("The operation is refused: %1").arg(accountFolder.refused));
        return false;
    }
    StovaOperationManager &manager = makeManager();
    manager.setRestore(true);
    if (mIsOlderAccount) {
        // The older account type's rsync-style client lies where the
        // deduplicating tool does.
        manager.setOlderAccount(true);
        manager.setExecutorPath(TRLocalizedString(QStringLiteral("ExecuterPathDedupStova")));
    }
    manager.setDestinationPath(accountFolder.remotePath.isEmpty() ? QStringLiteral("/") : accountFolder.remotePath);
    if (mIsLocalDiskRestore && !configureLocalRestore(manager))
        return false;
    manager.setExistingFileChoice(mExistingFileChoice);
    manager.setBackupSourceFolder(mRestoreDestination);
    manager.deleteTempFilePaths();
    if (!manager.createTempFilePaths())
        return false;
    manager.setForOB(true);
    manager.setCancel(false);
    manager.setFileFolderSetForOperation(mRestoreFilesList);
    manager.setRestoreFolders(folders);
    manager.setRestoreWithoutPaths(mRestoreWithoutPaths);
    if (!makeSessionFile(QStringLiteral("Restore")))
        return false;
    manager.startRestore();
    return true;
}

// A restore that cannot start says why to the account's application, which
// would otherwise wait for a session that never comes.
void RestoreOperationController::refuseRestore(const QString &reason)
{
    sendProgressMessage(QStringLiteral("FailWithError"),
                        QVariantMap{{QStringLiteral("ErrorString"), reason},
                                    {QStringLiteral("Profile"), mProfile},
                                    {QStringLiteral("restoreLocation"), mRestoreDestination}});
    // A location that is missing, or a set with nothing in it, is told as
    // such; other refusals are the application's to tell (a notice of no
    // files restored would say the restore ran).
    KVClassicEndNotice::Outcome outcome;
    outcome.kind = KVClassicEndNotice::Kind::Restore;
    outcome.message = reason;
    outcome.destinationNotFound = reason.contains(QLatin1String("Restore location does not exist"));
    outcome.emptySet = reason.contains(QLatin1String("no items found in the Restore set"));
    if (outcome.destinationNotFound || outcome.emptySet)
        sendNotificationReports(outcome, Counts());
}

QString RestoreOperationController::restoreSetSizeKey() const
{
    if (mIsLocalDiskRestore)
        return QStringLiteral("LocalRestoreSetSizePath");
    if (mIsSearchRestore)
        return QStringLiteral("RestoreSetSizePath");
    if (mIsDedupTrashRestore && isDeduplicatedAccount())
        return QStringLiteral("RestoreSetSizePathTS");
    if (mIsSnapShot)
        return QStringLiteral("RestoresetSizePathSnapShot");
    return QStringLiteral("RestoreSetSizePath");
}

int RestoreOperationController::dedupRestoreType() const
{
    if (mIsFolderVersionRestore)
        return 6;
    if (mIsSearchRestore)
        return 4;
    if (mIsDedupTrashRestore)
        return 3;
    if (mIsSnapShot)
        return 5;
    return 2;
}

// A deduplicated account's restore is the core operations' restore of the
// same kind (its searches, lists and engines): the session gives it the
// location it checked and the chosen items, and reports it.
bool RestoreOperationController::startDedupRestore(const QVariantList &items)
{
    // The device goes into the tool's arguments: a value that could stand
    // as an option or a second line is refused, never cleaned up.
    if ((!mOnlineDeviceId.isEmpty() && !KVPeerValues::isAccountName(mOnlineDeviceId))
        || (!mOnlineNickName.isEmpty() && !KVPeerValues::isConfigurationText(mOnlineNickName))) {
        sessionTrace(QStringLiteral("The operation is refused: the device named by the request cannot go into a run's arguments"));
        refuseRestore(QStringLiteral("Unable to perform the Restore operation. Reason: The device named for the restore is not valid."));
        return false;
    }
    QVariantMap data{{QStringLiteral("restoreLocation"), mRestoreDestination}, {QStringLiteral("restoreSetSize"), items}};
    if (!mOnlineDeviceId.isEmpty())
        data.insert(QStringLiteral("deviceID"), mOnlineDeviceId);
    if (!mOnlineNickName.isEmpty())
        data.insert(QStringLiteral("nickName"), mOnlineNickName);
    if (mIsSnapShot)
        data.insert(QStringLiteral("snapShotEndDate"), mSnapShotEndDate);
    if (mIsFolderVersionRestore) {
        data.insert(QStringLiteral("versionRestoreType"), 0);
        data.insert(QStringLiteral("versionForRestore"), mFolderVersion);
    }
    if (mIsDedupTrashRestore)
        data.insert(QStringLiteral("newDBStova"), 1);
    StovaOperationManager *manager = prepareDedupManager();
    if (!manager)
        return false;
    sessionTrace(QStringLiteral("IntRestore of a deduplicated account: kind %1, %2 items").arg(dedupRestoreType()).arg(items.size()));
    manager->startDedupRestore(dedupRestoreType(), data);
    return true;
}

QVariantList RestoreOperationController::namesBelowDevice(const QVariantList &items, const QString &device)
{
    if (device.isEmpty())
        return items;
    const QString below = QLatin1Char('/') + device;
    QVariantList named;
    for (const QVariant &item : items) {
        QVariantMap entry = item.toMap();
        const QString name = QDir::cleanPath(QLatin1Char('/') + entry.value(QStringLiteral("FileName")).toString());
        if (name != below && !name.startsWith(below + QLatin1Char('/')))
            entry.insert(QStringLiteral("FileName"), below + (name == QLatin1String("/") ? QString() : name));
        named << entry;
    }
    return named;
}

// A deduplicated account's restore runs on the core operations' managers:
// the classic manager only carries its reports.
StovaOperationManager *RestoreOperationController::prepareDedupManager()
{
    StovaOperationManager &manager = makeManager();
    manager.setRestore(true);
    manager.setDestinationPath(QStringLiteral("/"));
    manager.setBackupSourceFolder(mRestoreDestination);
    manager.deleteTempFilePaths();
    if (!manager.createTempFilePaths())
        return nullptr;
    manager.setForOB(true);
    manager.setCancel(false);
    manager.setFileFolderSetForOperation(mRestoreFilesList);
    if (!makeSessionFile(QStringLiteral("Restore")))
        return nullptr;
    return &manager;
}

// The core operations' restore from the drive or device reads the drive's
// database of the device, as their own restore from a drive does.
bool RestoreOperationController::startDedupLocalRestore(const QVariantList &items)
{
    if (!mOnlineDeviceId.isEmpty() && !KVPeerValues::isAccountName(mOnlineDeviceId)) {
        sessionTrace(QStringLiteral("The operation is refused: the device named by the request cannot go into a run's arguments"));
        refuseRestore(QStringLiteral("Unable to perform the Restore operation. Reason: The device named for the restore is not valid."));
        return false;
    }
    const QVariantMap data{{QStringLiteral("restoreLocation"), mRestoreDestination},
                           {QStringLiteral("localBackupDestination"), mRestoreSource},
                           {QStringLiteral("restoreSetSize"), namesBelowDevice(items, mOnlineDeviceId)}};
    StovaOperationManager *manager = prepareDedupManager();
    if (!manager)
        return false;
    sessionTrace(QStringLiteral("IntLocalRestore of a deduplicated account from %1: %2 items").arg(mRestoreSource).arg(items.size()));
    manager->startDedupLocalRestore(data);
    return true;
}

void RestoreOperationController::stopProcess()
{
    mManager->CancelBackupProcess();
}


// A restore also stops when the drive it writes to leaves: it would go on
// writing into the empty mount point, on the computer's own disk.
void RestoreOperationController::volumeUnmountNotificationForVolumeName(const QString &volume)
{
    if (mIsLocalDiskRestore && stopWhenDriveLeaves(mRestoreSource, volume))
        return;
    // Noted before the stop, which may end the run at once; the news may
    // come more than once.
    const bool noted = std::exchange(mIsDestinationEjected, true);
    if (!stopWhenDriveLeaves(mRestoreDestination, volume))
        mIsDestinationEjected = noted;
}

void RestoreOperationController::operationDidStart(StovaOperationManager *)
{
    logStart(QStringLiteral("Restore location: '%1'").arg(mRestoreDestination), QStringLiteral("Restore"), mRestoreFilesList);
    postLogNotification(QStringLiteral("Restore"), QStringLiteral("Inprogress"));
}

void RestoreOperationController::backupsetSizeCalculationDidFinishSuccessfully()
{
    mShowPercentage = true;
    mEnumerationDone = true;
    sendProgressMessage(QStringLiteral("SizeCalculated"), QString());
}

void RestoreOperationController::operationDidReceiveData(const QVariantMap &record, StovaOperationManager *)
{
    sendProgressRecord(record);
    logFinishedFile(record);
    const QString name = record.value(QStringLiteral("filename")).toString();
    if (record.value(QStringLiteral("fileTransferedStatus")) == QLatin1String("Done")
        && ClientKVXattrBackupManager::isStoreAttributeList(name) && !mRestoredAttributeLists.contains(name))
        mRestoredAttributeLists << name;
    if (record.value(QStringLiteral("fileTransferedStatus")) == QLatin1String("Done")
        && record.value(QStringLiteral("tansferMode")) != QLatin1String("[Sync File]") && !name.isEmpty())
        mRestoredFiles << (name.startsWith(mRestoreDestination + QLatin1Char('/'))
                               ? name
                               : QDir::cleanPath(mRestoreDestination + QLatin1Char('/') + name));
}

void RestoreOperationController::operationDidReceiveErrors(const QString &text, const QString &, StovaOperationManager *)
{
    appendSessionLog({text});
}

// The restored items are the profile's user's already (its engines wrote
// them), so no owner is changed afterwards; a copy that came back with a
// mode that lets others write it keeps its owner's rights only.
void RestoreOperationController::endRun(const QString &state, const QString &status, const QString &error, const QString &note)
{
    mIsStopped = true;
    mEnumerationDone = true;
    if (const int changed = ExecuteRestore::changeRestoreLocationPermission(mProfile, mRestoreDestination,
                                                                            std::exchange(mRestoredFiles, {})))
        sessionTrace(QStringLiteral("permissions of %1 restored files has changed ").arg(changed));
    if (status != QLatin1String("Cancelled"))
        ExecuteRestore::searchXattributesIn(mProfile, mRestoreDestination, mRestoredAttributeLists,
                                            [](const QString &line) { sessionTrace(line); });
    const Counts c = counts();
    QVariantMap summary{{QStringLiteral("filesConsideredForRestore"), QString::number(c.considered)},
                        {QStringLiteral("succesFileCount"), QString::number(c.done)},
                        {QStringLiteral("incSuccessFileCount"), QString::number(c.present)},
                        {QStringLiteral("failureFileCount"), QString::number(c.failed)},
                        {QStringLiteral("restoreSize"), QString::number(c.bytes)},
                        {QStringLiteral("StartTime"), mOperationStartTime},
                        {QStringLiteral("Profile"), mProfile},
                        {QStringLiteral("restoreLocation"), mRestoreDestination}};
    if (state == QLatin1String("FailWithError"))
        summary.insert(QStringLiteral("ErrorString"), error);
    sendProgressMessage(state, summary);
    mManager->setRunningState(false);
    mOperationStatus = status;
    appendSessionLog({endTimeLine()});
    if (state == QLatin1String("Success"))
        appendSessionLog({QStringLiteral("Restored successfully"), QString(50, QLatin1Char('-'))});
    else if (state == QLatin1String("Cancel"))
        appendSessionLog({QStringLiteral("Restore operation cancelled")});
    else
        appendSessionLog({error.isEmpty() ? QStringLiteral("Some files could not be restored") : error});
    QStringList summaryLines{QStringLiteral("Files considered for restore: %1").arg(c.considered),
                             QStringLiteral("Files already present in the restore location: %1").arg(c.present),
                             QStringLiteral("Files restored now: %1").arg(c.done)};
    if (!note.isEmpty())
        summaryLines.prepend(note);
    appendSessionLog(summaryLines);
    appendSessionLog(summaryLines, QStringLiteral(".summary"));
    sendSessionLogInformation(QStringLiteral("Restore"), QStringLiteral("3"), c, error);
    mManager->removeTempFilePaths();
    KVClassicEndNotice::Outcome outcome;
    outcome.kind = KVClassicEndNotice::Kind::Restore;
    outcome.cancelled = state == QLatin1String("Cancel");
    outcome.message = error;
    outcome.underMaintenance = error.contains(QLatin1String("under maintenance"), Qt::CaseInsensitive);
    outcome.unauthorised = error == QLatin1String("Unexpected error");
    // A server out of reach through every retry is told in a notice of its own.
    outcome.connectionLost = error == StovaOperationManager::connectionFailedError();
    // The account's refusals the user acts on are told as such, not as a
    // restore of no file: a password that no longer matches (to every
    // profile of the account), an account that was cancelled.
    outcome.accountError.passwordMismatch = error.contains(QLatin1String("password mismatch"), Qt::CaseInsensitive);
    if (error.contains(QLatin1String("account has been cancelled"), Qt::CaseInsensitive))
        outcome.message = QStringLiteral("Unable to connect to the server.\nReason: Account '%1' has been canceled.").arg(mAccount);
    sendNotificationReports(outcome, c);
    postLogNotification(QStringLiteral("Restore"), state == QLatin1String("Cancel")      ? QStringLiteral("Cancelled")
                                                   : status == QLatin1String("Failure") ? QStringLiteral("Error")
                                                                                        : status);
    deleteControllerObj();
}

void RestoreOperationController::operationDidFinishSuccessfully(StovaOperationManager *)
{
    sessionTrace(QStringLiteral("Restored  successfully"));
    endRun(QStringLiteral("Success"), QStringLiteral("Success"), QString());
}

void RestoreOperationController::operationDidFailWithError(const QString &error, StovaOperationManager *)
{
    mManager->StopBackupSizeCalculation();
    endRun(QStringLiteral("FailWithError"), QStringLiteral("Failure"), error);
}

void RestoreOperationController::operationDidCancel(StovaOperationManager *)
{
    if (mIsStopped)
        return;
    // The drive restored from or to was ejected: the restore failed; what
    // it restored before stays.
    if (std::exchange(mIsDiskEjected, false))
        endRun(QStringLiteral("Cancel"), QStringLiteral("Failure"), QString(),
               (std::exchange(mIsDestinationEjected, false) ? KavoraRestoreManager::kRestoreTargetEjected
                                                            : KavoraRestoreManager::kRestoreSourceEjected)
                   + QLatin1Char('\n'));
    else
        endRun(QStringLiteral("Cancel"), QStringLiteral("Cancelled"), QString());
}
