/*
 * Runs one backup for a profile's account and reports how it went. backupInitialise sets up a
 * StovaOperationManager, reads the backup set and starts the engines; the operationDid callbacks
 * then log and pass on what happens. A run ends in success, failure, cancel or over quota, and
 * each of these sets mIsStopped, tells the client, writes the log and calls deleteControllerObj
 * last. Hooks such as destinationFolder, configureManager and uploadsToAccount let a drive backup
 * take the same path with its own target and without touching the account.
 */
#include "KavoraDaemon/OperationManager/StovaOperationController.h"

#include "CommonSources/Utility/MountTable.h"

#include "KavoraDaemon/OperationInputs/ClientKVXattrBackupManager.h"
#include "KavoraDaemon/LocalDatabase/LocalKavoraDBManager.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationDaemonServices.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationsCoordinator.h"
#include "KavoraDaemon/CoreOperation/KavoraEnumerateBackupManager.h"
#include "KavoraDaemon/CoreOperation/KavoraOperationStatistics.h"
#include "Platform/KVProfileAccess.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "KavoraDaemon/Foundations/KVQuotaRecord.h"
#include "CommonSources/Utility/ProxyController.h"
#include "Platform/PropertyList.h"
#include "KavoraDaemon/OperationManager/StovaOperationManager.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "KavoraDaemon/OperationInputs/ThumbnailOperationManager.h"

#include <QDir>
#include <QThreadPool>

namespace {

// An error text holding one of these speaks of a file that was gone when its turn came.
// operationDidReceiveErrors keeps such texts out of the main log.
const QString kMissingFileReasons[] = {QStringLiteral("Reason: No such file or directory"),
                                       QStringLiteral("Reason: Path not Found")};

const QString kEjectedVolumesNote =
    QStringLiteral("NOTE:  Files / folders may not be considered for backup if the selected drives are disconnected.");

QString ejectedDiskText()
{
    return KavoraEnumerateBackupManager::kLocalDestinationEjected + QLatin1Char('\n');
}

} // namespace

QString StovaOperationController::mpcName() const
{
    return mpcNameForAccount(mUser.userName());
}

// The result has a leading "/" in either case, "/Laptop" for a stored name "Laptop"; callers that
// need the bare folder name cut it off with mid(1). An account without a stored name gets the
// machine's name.
QString StovaOperationController::mpcNameForAccount(const QString &account)
{
    const QString name = PropertyList::readFile(TRLocalizedString(QStringLiteral("MultiplePCStateFilePath")))
                             .toMap()
                             .value(account)
                             .toMap()
                             .value(QStringLiteral("MultipleMacFolderName"))
                             .toString();
    return QLatin1Char('/') + (name.isEmpty() ? TRUtility::machineName() : name);
}

// True means that the engines were started and that the end will be told through a callback. False
// means that startBackup was not reached, whichever step stopped it: a refusal, no destination, no
// temporary files, an empty set or no session file.
bool StovaOperationController::backupInitialise()
{
    if (refused())
        return false;
    const QString destination = destinationFolder();
    if (destination.isEmpty())
        return false;
    sessionTrace(QStringLiteral("Inside backupInitialise multipleMacFolder is %1").arg(destination));
    StovaOperationManager &manager = makeManager();
    manager.setBackupSourceFolder(QStringLiteral("/"));
    manager.setDestinationPath(destination);
    manager.setForOB(true);
    manager.setRestore(false);
    // Comes after the destination is set, because a drive backup reads DestinationPath() here to
    // stage its small files.
    configureManager(manager);
    manager.deleteTempFilePaths();
    if (!manager.createTempFilePaths())
        return false;
    manager.setCancel(false);
    manager.initBandwidthThrottle();
    sessionTrace(QStringLiteral("Inside backupNow multipleMacFolder is %1").arg(destination));

    QStringList set;
    {
        // The set lies in the profile's home and is read with its rights. The inner block gives
        // them up right after the read, so the session file and the engines' start do not run
        // under them. If the rights are refused, the set stays empty and the run ends below like
        // one without a set.
        const KVProfileAccess::Scope scope(KVProfileAccess::forUser(mProfile));
        if (scope.isActive())
            set = PropertyList::readFile(TRLocalizedPath(backupSetPathKey(), {mHome, mAccount})).toStringList();
    }
    set.removeDuplicates();
    // Kept for the whole run: the unmount check, the start log and the attribute lists go through
    // this copy, free of duplicates.
    mBackupSetFiles = set;
    // A start without a set has nothing to wait for: the job ends at once
    // rather than stay registered and block the next start.
    if (set.isEmpty()) {
        sessionTrace(QStringLiteral("StovaOperationController: the backup set of %1 is empty; nothing starts").arg(mAccount));
        return false;
    }
    // The callbacks append to the session's log, so it has to be there before the engines start.
    if (!makeSessionFile(QStringLiteral("Backup")))
        return false;
    manager.setFileFolderSetForOperation(set);
    mTotalFileCount = 0;
    // Before startBackup, so that the preview queue is ready when the first finished file is
    // reported.
    initThumbnails();
    manager.startBackup();
    return true;
}

// ================= controls

void StovaOperationController::stopProcess()
{
    // Only asks the manager to cancel; the log, the summary and the release of this controller
    // belong to operationDidCancel.
    mManager->CancelBackupProcess();
}

void StovaOperationController::bandwidthThrottleChange(const QString &)
{
    // The value is stored for the account by the daemon's handler; the
    // manager reads it on its next tick.
    mManager->setBandwidthThrottle();
}

// A volume at /media/Disk holds no entry of /media/Disk2.
void StovaOperationController::volumeUnmountNotificationForVolumeName(const QString &volume)
{
    // Once the run has ended, a drive that leaves no longer concerns it, and a volume already
    // noted is not noted again.
    if (mIsStopped || mEjectedVolumes.contains(volume))
        return;
    // The first entry on the volume is enough, since the note names neither paths nor drives.
    for (const QString &path : std::as_const(mBackupSetFiles))
        if (path == volume || KVStringExtensions::isChildOfFolder(volume, path)) {
            sessionTrace(QStringLiteral("Volume UnMounted observed during interactive backup: %1").arg(volume));
            mEjectedVolumes << volume;
            return;
        }
}

// An entry of the set on a drive that was not mounted when the run began
// counts as a drive that went away: the run's end says so. An entry gone
// from a mounted drive was deleted, and is not noted.
void StovaOperationController::backupsetFileFolderDoesNotExistDuringEnumeration(const QString &path)
{
    const QString volume = MountTable::userVolumeFolder(path, mProfile);
    if (volume.isEmpty() || mEjectedVolumes.contains(volume) || MountTable::isMountPoint(volume))
        return;
    sessionTrace(QStringLiteral("Volume not mounted at the start of the interactive backup: %1").arg(volume));
    // The same list as for drives unmounted during the run, so a volume found by both ways is
    // noted once.
    mEjectedVolumes << volume;
}

// An empty suffix means the session's main log, ".summary" its summary; before holds the line
// breaks that set the note off from the text above it. Without an ejected volume nothing is
// written.
void StovaOperationController::writeEjectedNote(const QString &suffix, const QString &before)
{
    if (!mEjectedVolumes.isEmpty())
        appendSessionLog({before + kEjectedVolumesNote}, suffix);
}

// The order of the tests decides which cause is told. Without backupSetChange the other flags do
// not count and the stop is the user's. With it, verifyNow goes before excludeModified. If neither
// is set, a timer backup is still told as stopped by the user, and only a run not started by the
// timer gets the changed-set text.
QString StovaOperationController::cancelReasonFor(bool backupSetChange, bool verifyNow, bool excludeModified, bool timerBackup)
{
    if (!backupSetChange || (!verifyNow && !excludeModified && timerBackup))
        return QStringLiteral("Backup operation cancelled by the user\n");
    if (verifyNow)
        return QStringLiteral("Unable to continue the backup operation. Reason : Backup operation cancelled since user clicked on "
                              "Verify Now button .\n");
    if (excludeModified)
        return QStringLiteral("Unable to continue the backup operation. Reason : Backup operation cancelled since exclude settings "
                              "are modified.\n");
    return QStringLiteral("Backup operation cancelled since backup set is changed during on going backup\n");
}

// The causes are told once: a later stop of the same run has its own.
QString StovaOperationController::cancelReason()
{
    const QString reason = cancelReasonFor(mIsBackupSetChange, mIsVerifyNowButtonClicked, mIsExcludeModified, mIsTimerBackup);
    mIsVerifyNowButtonClicked = mIsExcludeModified = false;
    return reason;
}

// Tells whether so few files failed that the run may still pass as a success. With a limit of 5, 1
// failed and 19 done give 100 / 20 = 5 and pass; 1 failed and 9 done give 10 and do not. A lost
// connection never passes, however small the share.
bool StovaOperationController::isPartialSuccess(int failed, int done, const QString &error, double limit)
{
    if (failed < 1 || error.contains(QLatin1String("Connection Failed. Unable to connect to the server. Try later"), Qt::CaseInsensitive))
        return false;
    // Widened before multiplying: 30,000,000 failed files times 100 would overflow an int. The
    // check above leaves at least one failed file, so the divisor is not zero.
    const double share = double(qint64(failed) * 100) / double(qint64(failed) + done);
    return share > 0 && share <= limit;
}

// The limit is a percentage, stored in the profile's home under the account's user name. It is 5
// when the rights are refused, or when the value is missing or no number.
double StovaOperationController::failureNoticeLimit() const
{
    const KVProfileAccess::Scope scope(KVProfileAccess::forUser(mProfile));
    if (!scope.isActive())
        return 5;
    const QVariant limit = PropertyList::readFile(TRLocalizedPath(QStringLiteral("ApplicationUserDefault"), {mHome}))
                               .toMap()
                               .value(mUser.userName())
                               .toMap()
                               .value(QStringLiteral("NotifyFaiulreValue"));
    bool number = false;
    const double value = limit.toDouble(&number);
    // Testing number rather than the value keeps a stored 0, with which no failed file is let
    // pass.
    return number ? value : 5;
}

void StovaOperationController::updateQuotaAfterBackup(const Counts &c) const
{
    // A copy on a drive takes no space in the account, so only uploads are added to the used
    // bytes.
    if (uploadsToAccount())
        KVQuotaRecord::addUsedBytes(mAccount, double(c.bytes));
}

// Success, failure and cancel send this same map, with the counts as strings. The two success keys
// differ: incSuccessFileCount holds the files that were already present, succesFileCount those
// copied in this run.
QVariantMap StovaOperationController::summaryDictionary(const Counts &c) const
{
    QVariantMap summary{{QStringLiteral("TotalBackedupSize"), QString::number(c.bytes)},
            {QStringLiteral("filesConsideredForBackup"), QString::number(c.considered)},
            {QStringLiteral("incSuccessFileCount"), QString::number(c.present)},
            {QStringLiteral("succesFileCount"), QString::number(c.done)},
            {QStringLiteral("failureFileCount"), QString::number(c.failed)},
            {QStringLiteral("StartTime"), mOperationStartTime},
            {QStringLiteral("Profile"), mProfile},
            {QStringLiteral("isRemoteStart"), QString::number(mIsRemoteStart ? 1 : 0)}};
    if (stoppedForChange())
        summary.insert(QStringLiteral("IsBackupSetChange"), QStringLiteral("Progress"));
    return summary;
}

// The same lines go to the main log and to the summary. A cancelled run passes false for
// withFailures, and so its failed files are not counted there.
void StovaOperationController::writeSummaryLines(const Counts &c, bool withFailures)
{
    // Only the account takes files back from its trash.
    const bool trashNote = c.present > 0 && mUserType == 0 && presentPlace() == QLatin1String("account");
    QStringList lines{QStringLiteral("Files considered for backup: %1").arg(c.considered),
                      (trashNote ? QStringLiteral("Files already present* in your %1: %2")
                                : QStringLiteral("Files already present in your %1: %2"))
                          .arg(presentPlace())
                          .arg(c.present),
                      QStringLiteral("Files backed up now: %1, Size: %2").arg(c.done).arg(TRUtility::formatedFileSizeAsString(c.bytes))};
    if (withFailures && c.failed > 0)
        lines << QStringLiteral("Files failed to backup: %1").arg(c.failed);
    // The star after "present" in the second line points to this footnote, so both depend on the
    // same trashNote.
    if (trashNote)
        lines << QStringLiteral("\n\n* If files are in Trash, they may be restored directly to the account if the files match "
                                "your backup set items during backup. These files will be included in the 'Files already "
                                "present' count.");
    appendSessionLog(lines);
    appendSessionLog(lines, QStringLiteral(".summary"));
}

// The lists are written and uploaded on a worker thread: the tool runs up
// to five times, and the daemon answers meanwhile.
void StovaOperationController::backupXattributes()
{
    // A run that neither uploads nor keeps lists on its drive has no place for them.
    const bool toDrive = keepsListsOnDrive();
    if (!uploadsToAccount() && !toDrive)
        return;
    ClientKVXattrBackupManager lists(mProfile);
    lists.setLocalBackup(toDrive);
    lists.setAccount(mUser, mUserType, ProxyController().proxyArgument());
    const std::shared_ptr<LocalKavoraDBManager> database = toDrive ? listsDatabase() : nullptr;
    lists.setLocalDatabase(database);
    const QString destination = mManager->DestinationPath();
    // The worker may outlast this controller, which the ending releases soon after this call. It
    // therefore captures copies, and a share in the database, but not this; the inner lambda
    // refers to the closure's own destination.
    QThreadPool::globalInstance()->start([lists, set = mBackupSetFiles, destination, database] {
        lists.backupListsOfSet(
            set, [&destination](const QString &store) { return QDir::cleanPath(destination + store); },
            [](const QString &line) { sessionTrace(line); });
        // A drive backup has already finished its database once, after its files. The lists are
        // recorded later, so it is finished a second time here.
        if (database)
            database->backupOperationFinished();
    });
}

// The account's preview queue takes the images of this backup; the user
// may have turned previews off.
void StovaOperationController::initThumbnails()
{
    if (!uploadsToAccount() || TRUtility::shouldDisableThumbnailBackup())
        return;
    const auto services = KavoraCoreOperationsCoordinator::sharedCoordinator()->daemonServices();
    // Without the daemon's services there are no previews, but the backup still runs: mThumbnails
    // stays null and is tested before each later use.
    mThumbnails = services ? services->thumbnailCtrlForUser(mUser) : nullptr;
    if (!mThumbnails)
        return;
    // The queue gets the computer's folder without the slash, "Laptop" for "/Laptop".
    mThumbnails->setMDestinationPath(mpcName().mid(1));
    mThumbnails->setProfile(mProfile);
    mThumbnails->setAccountType(mUserType);
    mThumbnails->setProxyArgument(ProxyController().proxyArgument());
    mThumbnails->beginBackup();
}

// ================= callbacks

void StovaOperationController::operationDidStart(StovaOperationManager *)
{
    logStart(QStringLiteral("Backup location: '%1'").arg(destinationFolder()), QStringLiteral("Backup"), mBackupSetFiles);
    postLogNotification(operationName(), QStringLiteral("Inprogress"));
    appendSessionLog({QStringLiteral("\nCurrent bandwidth throttle value: %1\n").arg(mManager->getBandwidthThrottleVale())});
}

void StovaOperationController::bandwidthThrottleValueDidChanged(const QString &value, const QString &key)
{
    mCurrentBandWidthKey = key;
    sendProgressMessage(QStringLiteral("BandwidthChanged"), QStringList{key, value});
}

void StovaOperationController::backupsetSizeCalculationDidFinishSuccessfully()
{
    // A percentage needs the total size, which is known only from here on.
    mShowPercentage = true;
    sendProgressMessage(QStringLiteral("SizeCalculated"), QString());
}

void StovaOperationController::operationDidReceiveData(const QVariantMap &record, StovaOperationManager *)
{
    sendProgressRecord(record);
    logFinishedFile(record);
    const QString file = record.value(QStringLiteral("filename")).toString();
    // Only files copied in this run get a preview: a "[Sync File]" record is passed over even when
    // it is Done, and so are types the preview maker does not support.
    if (mThumbnails && record.value(QStringLiteral("fileTransferedStatus")) == QLatin1String("Done")
        && record.value(QStringLiteral("tansferMode")) != QLatin1String("[Sync File]")
        && KavoraOperationStatistics::isSupportedFileType(file))
        mThumbnails->addToCraeteThumbnail(file);
}

void StovaOperationController::operationDidReceiveErrors(const QString &text, const QString &, StovaOperationManager *)
{
    for (const QString &reason : kMissingFileReasons)
        if (text.contains(reason)) {
            // The return keeps the text out of the main log: a file deleted while the backup runs
            // is information and not an error of the run.
            appendSessionLog({text}, QStringLiteral("_info"));
            return;
        }
    appendSessionLog({text});
}

// A backup on the account is an online one; one to a drive or device is a
// local one. A timer-started run stopped for a change of its set starts
// again: its cancel is not told.
KVClassicEndNotice::Outcome StovaOperationController::endOutcome() const
{
    KVClassicEndNotice::Outcome outcome;
    outcome.kind = uploadsToAccount() ? KVClassicEndNotice::Kind::Online : KVClassicEndNotice::Kind::Local;
    outcome.setChangedForSchedule = stoppedForChange();
    return outcome;
}

void StovaOperationController::operationDidFinishSuccessfully(StovaOperationManager *)
{
    // Set before anything else, so that a cancel or over-quota report coming after this one
    // returns at its first check and the run is not ended twice.
    mIsStopped = true;
    backupXattributes();
    // Images still waiting in the queue are sent now, as no further file will come to push them
    // on.
    if (mThumbnails)
        mThumbnails->creatAndUploadResidualThumbnail();
    // Taken once, so that the quota, the client, the log and the notice all show the same numbers.
    const Counts c = counts();
    updateQuotaAfterBackup(c);
    sendProgressMessage(QStringLiteral("Success"), summaryDictionary(c));
    writeEjectedNote(QString(), QStringLiteral("\n"));
    appendSessionLog({endTimeLine()});
    KVClassicEndNotice::Outcome outcome = endOutcome();
    // Copied before the exchange below clears the flag, or the notice would not know of the
    // ejected disk.
    outcome.diskEjected = mIsDiskEjected;
    // A drive ejected once every file was on it: the counts stand, and the
    // summary says the disk went.
    if (std::exchange(mIsDiskEjected, false)) {
        appendSessionLog({ejectedDiskText()}, QStringLiteral(".summary"));
        appendSessionLog({QStringLiteral("--------------------------------------------------\n")});
    } else {
        if (mManager->isExcludedFromBackupSet())
            appendSessionLog({QStringLiteral("Some of the files/folders selected for backup may have been excluded from the operation.")},
                             QStringLiteral(".summary"));
        appendSessionLog({QStringLiteral("Backed up successfully"), QStringLiteral("--------------------------------------------------\n")});
    }
    writeSummaryLines(c, true);
    writeEjectedNote(QStringLiteral(".summary"), QStringLiteral("\n\n"));
    mManager->setRunningState(false);
    // "--" marks a run that found nothing at all to look at. If files were considered but none
    // needed copying, it is a success.
    mOperationStatus = mTotalFileCount == 0 && c.considered == 0 ? QStringLiteral("--") : QStringLiteral("Success");
    sendSessionLogInformation(operationName(), operationCode(), c, QString());
    mManager->removeTempFilePaths();
    postLogNotification(operationName(), QStringLiteral("Success"));
    sendNotificationReports(outcome, c);
    // Has to stay last, as the steps above still use the manager and this object's members.
    deleteControllerObj();
}

void StovaOperationController::operationDidFailWithError(const QString &error, StovaOperationManager *)
{
    mIsStopped = true;
    backupXattributes();
    // A failure can come while the set is still being listed and measured. That work is stopped
    // first, so that it does not go on for a run that is over.
    mEnumerationDone = true;
    mManager->StopBackupSizeCalculation();
    const Counts c = counts();
    updateQuotaAfterBackup(c);
    QVariantMap summary = summaryDictionary(c);
    summary.insert(QStringLiteral("ErrorString"), error);
    sendProgressMessage(QStringLiteral("FailWithError"), summary);
    appendSessionLog({QString()});
    KVClassicEndNotice::Outcome outcome = endOutcome();
    outcome.diskEjected = mIsDiskEjected;
    outcome.message = error;
    outcome.underMaintenance = error.contains(QLatin1String("Account is under maintenance"), Qt::CaseInsensitive);
    outcome.unauthorised = error.contains(QLatin1String("Unexpected error"));
    // A server out of reach through every retry is told in a notice of its own.
    outcome.connectionLost = error == StovaOperationManager::connectionFailedError();
    if (std::exchange(mIsDiskEjected, false))
        appendSessionLog({ejectedDiskText()}, QStringLiteral(".summary"));
    // With no error text and no failed file there is nothing to explain, and the summary lines are
    // left out.
    if (!error.isEmpty() || c.failed > 0) {
        // For a drive backup this says that the start of an online backup stopped it; for other
        // causes the note is empty.
        if (const QString note = failureNote(); !note.isEmpty())
            appendSessionLog({note}, QStringLiteral(".summary"));
        writeSummaryLines(c, true);
        // The two known server errors are replaced by a plain sentence; any other error is logged
        // as it came.
        const QString reason = error.contains(QLatin1String("Account is under maintenance"), Qt::CaseInsensitive)
                                   ? QStringLiteral("\nUnable to perform the backup operation. Reason: Account is under maintenance.")
                               : error.contains(QLatin1String("Unexpected error"))
                                   ? QStringLiteral("\nUnable to continue the backup operation. Reason : Unexpected error.")
                                   : error;
        appendSessionLog({reason});
        appendSessionLog({reason}, QStringLiteral(".summary"));
    }
    mManager->setRunningState(false);
    // One failed file in twenty, with the limit at 5, is stored as "Success*"; an error that names
    // the lost connection stays a "Failure".
    mOperationStatus = isPartialSuccess(c.failed, c.done, error, failureNoticeLimit()) ? QStringLiteral("Success*")
                                                                                      : QStringLiteral("Failure");
    appendSessionLog({endTimeLine()});
    writeEjectedNote(QString(), QStringLiteral("\n\n"));
    writeEjectedNote(QStringLiteral(".summary"), QStringLiteral("\n\n"));
    // If the total was not set before the failure, the files considered so far stand in for it.
    if (mTotalFileCount == 0)
        mTotalFileCount = c.considered;
    // An error of fewer than 6 characters, such as an empty one, is too short to be a reason, and
    // the general sentence goes in its place.
    sendSessionLogInformation(operationName(), operationCode(), c,
                              error.size() < 6 ? QStringLiteral("Some files / folders could not be backed up due to an unexpected error")
                                               : error);
    mManager->removeTempFilePaths();
    postLogNotification(operationName(), QStringLiteral("Error"));
    sendNotificationReports(outcome, c);
    deleteControllerObj();
}

void StovaOperationController::operationDidCancel(StovaOperationManager *)
{
    // A run that already ended has written its log and released the controller; a late cancel must
    // do neither again.
    if (mIsStopped)
        return;
    mIsStopped = true;
    mEnumerationDone = true;
    const Counts c = counts();
    updateQuotaAfterBackup(c);
    sendProgressMessage(QStringLiteral("Cancel"), summaryDictionary(c));
    mManager->setRunningState(false);
    // A stop because the drive was ejected is no cancel of the user's: the
    // run failed.
    const bool ejected = std::exchange(mIsDiskEjected, false);
    appendSessionLog({ejected ? QLatin1Char('\n') + ejectedDiskText() : QStringLiteral("\nBackup operation cancelled")});
    // cancelReason clears its flags as it answers, so it is called once, and not at all when the
    // ejected disk is the cause.
    appendSessionLog({ejected ? ejectedDiskText() : cancelReason()}, QStringLiteral(".summary"));
    mOperationStatus = ejected ? QStringLiteral("Failure") : QStringLiteral("Cancelled");
    appendSessionLog({endTimeLine()});
    writeSummaryLines(c, false);
    sendSessionLogInformation(operationName(), operationCode(), c, QString());
    postLogNotification(operationName(), QStringLiteral("Cancelled"));
    KVClassicEndNotice::Outcome outcome = endOutcome();
    outcome.cancelled = true;
    // Taken from the local copy, since the member was cleared above.
    outcome.diskEjected = ejected;
    sendNotificationReports(outcome, c);
    deleteControllerObj();
}

void StovaOperationController::operationDidFailWithOverQuota(const QString &error)
{
    // Same guard as for a cancel: the first ending reported is the one that counts.
    if (mIsStopped)
        return;
    mIsStopped = true;
    backupXattributes();
    mEnumerationDone = true;
    mManager->StopBackupSizeCalculation();
    sendProgressMessage(QStringLiteral("FailWithOverQuota"), QVariantMap{{QStringLiteral("ErrorString"), error},
                                                                         {QStringLiteral("Profile"), mProfile},
                                                                         {QStringLiteral("isRemoteStart"), QString::number(mIsRemoteStart ? 1 : 0)}});
    mManager->setRunningState(false);
    appendSessionLog({QStringLiteral("You have utilized the allocated storage space. For further backups, upgrade your account."),
                      QStringLiteral("Backup operation failed with over quota")});
    mOperationStatus = QStringLiteral("Failure");
    appendSessionLog({endTimeLine()});
    // No finished or failed files are reported for this ending, only the number of files the run
    // was to look at.
    Counts none;
    none.considered = mTotalFileCount;
    sendSessionLogInformation(operationName(), operationCode(), none, QStringLiteral("Backup operation failed with over quota"));
    postLogNotification(operationName(), QStringLiteral("Failed"));
    deleteControllerObj();
}
