/*
 * Keeps the file counts of one operation, from the report on a single file to the totals handed
 * over at the end. The update methods raise the counters and pass error records on through
 * sendError; a critical error also fails the operation and stays in mErrorDataModel. At the end
 * updateFileStatsWithMissingFilesCount brings the counts into line with the number of files
 * considered, through reconcileCounts or, for a failed run, countUnreportedAsFailed.
 * completionReport copies what is there when it is called, so it belongs after that step. The kind
 * of backup and its state are read from mOperationData.
 */
#include "KavoraDaemon/CoreOperation/KavoraOperationStatistics.h"

#include "CommonSources/Imaging/ThumbnailBatch.h"

#include "KavoraDaemon/FileDatabase/DataBaseController.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationProgressManager.h"
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Keys of the lists in one property list file; newlineListKey picks the one to read, and
// clearDataForLocalBackup empties all but the online one.
const QString kOnlineNewlineList = QStringLiteral("OnlineNewlineFilesList");
const QString kContinuousNewlineList = QStringLiteral("CDPBackupeNewlineFilesList");
const QString kNetworkNewlineList = QStringLiteral("NetworkDriveNewlineFilesList");
const QString kLocalNewlineList = QStringLiteral("LocalNewlineFilesList");

QString listText(const QStringList &items)
{
    return QStringLiteral("(%1)").arg(items.join(QStringLiteral(", ")));
}

// The format needs the places %1 to %3 for time, path and reason. A single arg call fills them, so
// a path that itself holds "%3" is put in as it is. Failure type 4 is Failure in
// KavoraOperationErrorTexts.
KavoraOperationErrorDataModel endRecord(const QString &descriptionFormat, const QString &path, const QString &reason,
                                        qint64 code)
{
    KavoraOperationErrorDataModel record;
    record.errorDescription = descriptionFormat.arg(TRUtility::getSessionLogTime().toUpper(), path, reason);
    record.errorFileName = path;
    record.FailureType = 4;
    record.errorCode = code;
    return record;
}

// A key the path registry lacks comes back as a bare name: no file then.
QString registryPath(const QString &key, const QStringList &arguments)
{
    const QString path = TRLocalizedPath(key, arguments);
    return QDir::isAbsolutePath(path) ? path : QString();
}

// The counts are unsigned: 3 less 5 has to stop at 0, as a plain subtraction would wrap round to a
// huge number.
quint64 reduced(quint64 value, quint64 by)
{
    return value > by ? value - by : 0;
}

} // namespace

KavoraOperationStatistics::KavoraOperationStatistics(std::shared_ptr<KavoraOperationDataModel> operationData,
                                                     Delegate *delegate)
    : mOperationData(std::move(operationData)), mDelegate(delegate)
{
}

// ---------------------------------------------------------------- per file

void KavoraOperationStatistics::updateSuccessForFileSize(quint64 size)
{
    // A file must be reported through one of success, sync and failure only, since reconcileCounts
    // adds the three up and compares the sum with the files considered.
    ++mStats.fileCountSuccessForEngine;
    mStats.totalBackedUpSizeConsideredForEngine += size;
}

void KavoraOperationStatistics::updateSyncForFileSize(quint64 size)
{
    ++mStats.fileCountSyncForEngine;
    mStats.totalSyncFileSizeForEngine += size;
}

void KavoraOperationStatistics::updateSkipErrorForFileData(const KavoraOperationErrorDataModel &error)
{
    // A skipped file is no failure. It is taken out of the considered count instead, so that it
    // does not turn up later as a difference that reconcileCounts adds to the failures.
    ++mSkipCount;
    adjustConsideredFilesCount();
    sendError(error);
}

void KavoraOperationStatistics::updateFailureError(const KavoraOperationErrorDataModel &error)
{
    // This message comes without a file name, so counting it would put the reported sum out of
    // step with the files; it leaves a trace line and no error record.
    if (error.errorFileName.isEmpty()
        && error.errorDescription.contains(
            QStringLiteral("kvstova:(Directory) A file name with the same directory name already exists"), Qt::CaseInsensitive)) {
        TRBackupProgressLogger::progressLogger()->logInteractiveTrace(
            QStringLiteral("updateFailureError not increase the failure count in (directory) A file name with the same directory"),
            true);
        return;
    }
    // Every other failure counts here. Those with code 1012, 3001 or 3002 are counted once more in
    // counters of their own, which are therefore parts of this number and not to be added to it.
    ++mStats.fileCountFailureForEngine;
    if (error.errorCode == 1012)
        ++mVerificationFailedCount;
    else if (error.errorCode == 3001 || error.errorCode == 3002)
        ++mStats.fileCountSpecialErrorForEngine;
    sendError(error);
}

void KavoraOperationStatistics::updateCriticalError(const KavoraOperationErrorDataModel &error)
{
    // A paused operation fails as well: its engines would otherwise wait on
    // an account that cannot go on.
    const int state = mOperationData->operationCurrentState();
    // An operation that already failed or was stopped keeps its first outcome: a later critical
    // error neither replaces mErrorDataModel nor terminates again.
    if (state != KavoraOperationDataModel::Running && state != KavoraOperationDataModel::Paused)
        return;
    // The state is changed before the engines are told to end, so whatever runs during the
    // termination already finds the operation failed.
    mOperationData->setOperationCurrentState(KavoraOperationDataModel::Failed);
    trace(QStringLiteral("terminated as encountered critical error: %1").arg(error.errorDescription));
    mDelegate->terminateAllOperation();
    mOperationData->setOperationErrorCode(int(error.errorCode));
    mErrorDataModel = error;
}

void KavoraOperationStatistics::updateRetryFailureError(const KavoraOperationErrorDataModel &error)
{
    trace(QStringLiteral("failed due to retry error: %1 ").arg(error.errorDescription));
    mDelegate->operationDidStartRetry();
}

bool KavoraOperationStatistics::isSupportedFileType(const QString &fileName)
{
    return ThumbnailBatch::isSupportedFileType(fileName);
}

// ---------------------------------------------------------------- corrections

void KavoraOperationStatistics::adjustConsideredFilesCount()
{
    // Until the state is 4002 the skips only add up in mSkipCount; then they are taken off in one
    // go. With 10 files considered and 3 skips, 7 are left, and the reset to 0 keeps the next call
    // from taking the same skips off again.
    if (mSkipCount == 0 || mOperationData->engineFileCreationState() != 4002)
        return;
    mTotalFilesConsidered = reduced(mTotalFilesConsidered, mSkipCount);
    mStats.fileCountConsideredForEngine = reduced(mStats.fileCountConsideredForEngine, mSkipCount);
    mSkipCount = 0;
}

void KavoraOperationStatistics::reAdjustConsideredFilesCount(const QVariantMap &counts)
{
    const qint64 considered = counts.value(QStringLiteral("consideredFileCount")).toLongLong();
    const qint64 failures = counts.value(QStringLiteral("failureFileCount")).toLongLong();
    trace(QStringLiteral("Readjusting counts due to skip error cases(cases(path not found...,no such..) in which considered "
                         "count reduced) along with Retry and Disk mount/unmount. Increasing considered counts and reducing "
                         "failure count (files skipped earlier,would have successfully backedup now)\n Before re-adjusting : "
                         "skipAdjustFileCount: %1| failureAdjustCount: %2| failure count: %3| fileCountConsideredForEngine "
                         "here: %4|self.totalFilesConsidered: %5")
              .arg(considered)
              .arg(failures)
              .arg(mStats.fileCountFailureForEngine)
              .arg(mStats.fileCountConsideredForEngine)
              .arg(mTotalFilesConsidered));
    QMutexLocker locker(&mLock);
    // This reverses adjustConsideredFilesCount for files that are tried again: they were taken out
    // as skipped and have to be back in the considered count, or their new outcome would make the
    // reported sum too large.
    if (considered > 0) {
        mTotalFilesConsidered += quint64(considered);
        mStats.fileCountConsideredForEngine += quint64(considered);
    }
    // All or nothing: 5 to take off with only 3 counted leaves the 3, since the subtraction would
    // wrap below zero.
    if (failures > 0 && mStats.fileCountFailureForEngine >= quint64(failures))
        mStats.fileCountFailureForEngine -= quint64(failures);
    trace(QStringLiteral("After re-adjusting fileCountConsideredForEngine : %1|self.totalFilesConsidered: %2 "
                         "fileCountFailureForEngine : %3 skipAdjustFileCount %4")
              .arg(mStats.fileCountConsideredForEngine)
              .arg(mTotalFilesConsidered)
              .arg(mStats.fileCountFailureForEngine)
              .arg(considered));
}

void KavoraOperationStatistics::updateOperationExtraDataWithKey(const QString &key)
{
    // The map is fetched as a copy, changed and set again. The lock covers all three steps, or two
    // callers could each write back a copy without the other's key.
    QMutexLocker locker(&mLock);
    QVariantMap extraData = mOperationData->operationExtraData();
    extraData.insert(key, 1);
    mOperationData->setOperationExtraData(extraData);
}

QVariantMap KavoraOperationStatistics::getLastProgressDictionary(KavoraCoreOperationProgressManager &progressManager)
{
    QMutexLocker locker(&mLock);
    return progressManager.progressDetailsForOperation();
}

// ---------------------------------------------------------------- end records

void KavoraOperationStatistics::writeErrorLogsForMissingFileAndFoldersForPath(const QString &path)
{
    // Goes to sendError directly and not through updateFailureError, so no failure is counted
    // here.
    sendError(endRecord(QStringLiteral("Error Info: [%1] %2 %3"), path,
                        QStringLiteral("Reason : File / Folder does not exist"), 3001));
}

QString KavoraOperationStatistics::permissionDeniedListPath(const QString &profileHome, const QString &userName) const
{
    QString key = QStringLiteral("PermissionDeniedFolderFilePath");
    if (mOperationData->operationDetailedType() == 1)
        key = QStringLiteral("PermissionDeniedNetworkDriveFolderFilePath");
    else if (mOperationData->operationType() == 1)
        key = QStringLiteral("PermissionDeniedLocalFolderFilePath");
    return registryPath(key, {profileHome, userName});
}

void KavoraOperationStatistics::writeErrorLogsForPermissionDeniedFolders(const QString &profileHome, const QString &userName)
{
    const int type = mOperationData->operationType();
    if (type != 0 && type != 1)
        return;
    const QVariantList folders = PropertyList::readFile(permissionDeniedListPath(profileHome, userName)).toList();
    for (const QVariant &folder : folders)
        sendError(endRecord(QStringLiteral("Error Info: [%1] %2 %3"), folder.toString(),
                            QStringLiteral("Reason : Operation not permitted"), 3003));
}

void KavoraOperationStatistics::writeErrorLogsForNewLineCharactersFileAndFoldersForPath(const QString &path)
{
    trace(QStringLiteral("====== Writing newline files error logs in  Log Detail  ===== "));
    sendError(endRecord(QStringLiteral("\nError Info: [%1] %2 %3"), path,
                        QStringLiteral("Reason : File / Folder contains unsupported characters."), 0));
}

// ---------------------------------------------------------------- reconciliation

void KavoraOperationStatistics::updateFileStatsWithMissingFilesCount(const MissingContent &missing, const QString &userName)
{
    const int type = mOperationData->operationType();
    if (type != 0 && type != 1)
        return;
    // With start type 2 the missing paths are not reported, but the counts are still settled
    // below.
    if (mOperationData->operationStartType() != 2) {
        trace(QStringLiteral("Adjusting File Counts after backup operation for missing backupset files %1 and missing synced "
                             "files from db %2")
                  .arg(listText(missing.missingFileBackupsetContent), missing.missingSyncFileBackupsetContentDetails));
        if (missing.hasInputListCreator) {
            for (const QString &path : missing.missingFileBackupsetContent)
                writeErrorLogsForMissingFileAndFoldersForPath(path);
            for (const QString &path : missing.missingFolderBackupsetContent)
                writeErrorLogsForMissingFileAndFoldersForPath(path);
        }
    }
    // A run without a critical error is reconciled, a failed one has its unreached files counted
    // as failed, and a stopped one keeps its counts as they stand. Only the first way empties the
    // newline lists.
    const int state = mOperationData->operationCurrentState();
    if (mErrorDataModel.FailureType == 0 && state != KavoraOperationDataModel::Failed
        && state != KavoraOperationDataModel::Stopped)
        checkForFailureCountMismatch(userName);
    else if (state == KavoraOperationDataModel::Failed)
        countUnreportedAsFailed();
}

// A run ended by an error that stops it (a full storage, a blocked account)
// leaves the files it had listed and not reached unreported: they were not
// backed up, for the reason the run ends with, and count as failed.
void KavoraOperationStatistics::countUnreportedAsFailed()
{
    KavoraCoreOperationStatsModel &s = mStats;
    const quint64 reported = s.fileCountSuccessForEngine + s.fileCountSyncForEngine + s.fileCountFailureForEngine;
    // Also keeps the unsigned subtraction below from wrapping. With 100 considered and 40 + 30 + 5
    // reported, 25 files are left over and the failures go from 5 to 30.
    if (s.fileCountConsideredForEngine <= reported)
        return;
    const quint64 unreported = s.fileCountConsideredForEngine - reported;
    s.fileCountFailureForEngine += unreported;
    trace(QStringLiteral("The run failed (%1): %2 files it listed and did not reach count as failed, %3 in all")
              .arg(mErrorDataModel.errorDescription.simplified())
              .arg(unreported)
              .arg(s.fileCountFailureForEngine));
}

QString KavoraOperationStatistics::newlineFilesListPath(const QString &userName)
{
    return registryPath(QStringLiteral("FilePathForNewineFilesList"), {userName});
}

QString KavoraOperationStatistics::newlineListKey() const
{
    // Detailed type 0 has two lists, told apart by the start type, while 8 and 9 share one. Any
    // other type has no key, and newlineEntries then returns no names without reading the file.
    switch (mOperationData->operationDetailedType()) {
    case 0:
        return mOperationData->operationStartType() == 2 ? kContinuousNewlineList : kOnlineNewlineList;
    case 1:
        return kNetworkNewlineList;
    case 8:
    case 9:
        return kLocalNewlineList;
    default:
        return QString();
    }
}

QStringList KavoraOperationStatistics::newlineEntries(const QString &userName) const
{
    const QString key = newlineListKey();
    if (key.isEmpty())
        return {};
    QStringList entries;
    for (const QVariant &entry : PropertyList::readFile(newlineFilesListPath(userName)).toMap().value(key).toList())
        entries << entry.toString();
    return entries;
}

// Afterwards success + sync + failure = considered: the difference is
// counted as failures, the names with a line feed among them; such names
// that were never counted as considered are added to the considered count.
void KavoraOperationStatistics::checkForFailureCountMismatch(const QString &userName)
{
    // The names are read first because the next call empties lists in the same file.
    reconcileCounts(newlineEntries(userName));
    clearDataForLocalBackup(userName);
}

void KavoraOperationStatistics::reconcileCounts(const QStringList &newlineNames)
{
    const qint64 newlineCount = newlineNames.size();
    KavoraCoreOperationStatsModel &s = mStats;
    // Signed, so that more reports than files show up as a negative difference and not as a huge
    // one.
    const qint64 considered = qint64(s.fileCountConsideredForEngine);
    const qint64 reported = qint64(s.fileCountSuccessForEngine + s.fileCountSyncForEngine + s.fileCountFailureForEngine);
    qint64 difference = considered - reported;
    // More was reported than considered, say 12 against 10. The surplus is flagged and the
    // difference taken as 0; the reported counts are not lowered to fit.
    if (difference < 0) {
        s.didFailureCountMismatchOccur = true;
        trace(QStringLiteral("While checking failure count for unexpected error ,negative failure count observed,so adding "
                             "unexpected error in logs but not considering the difference for failure count | "
                             "fileCountConsideredForEngine= %1, fileCountFailureForEngine= %2 ,fileCountSuccessForEngine=%3 "
                             ",  fileCountSyncForEngine=%4")
                  .arg(s.fileCountConsideredForEngine)
                  .arg(s.fileCountFailureForEngine)
                  .arg(s.fileCountSuccessForEngine)
                  .arg(s.fileCountSyncForEngine));
        difference = 0;
    }
    if (newlineCount > 0) {
        if (difference == 0)
            trace(QStringLiteral("===== CheckForFailureCountMismatch : else condition for (remainingFilesCount > 0)  ======="));
        else
            trace(QStringLiteral("ERROR  : %1")
                      .arg(QStringLiteral("[Increasing Failure count due to filename/filenames has new line characters : %1  , "
                                          "fileCount : %2]")
                               .arg(listText(newlineNames))
                               .arg(newlineCount)));
        // The larger number covers both cases. Considered 10, reported 7 and 2 names: the names
        // are taken to be among the 3 missing files, so failures grow by 3. Considered 10,
        // reported 10 and 2 names: failures grow by 2 and the considered count becomes 12, which
        // keeps the two sides equal.
        s.fileCountFailureForEngine += quint64(qMax(difference, newlineCount));
        if (newlineCount > difference)
            s.fileCountConsideredForEngine += quint64(newlineCount - difference);
        for (const QString &name : newlineNames)
            writeErrorLogsForNewLineCharactersFileAndFoldersForPath(name);
    } else if (difference > 0) {
        s.fileCountFailureForEngine += quint64(difference);
    }
    // What the names do not explain: a difference of 3 with 2 names leaves 1 file without a known
    // reason and sets the flag. The failures already include it, so nothing is added here.
    const qint64 unexplained = difference - newlineCount;
    if (unexplained > 0) {
        s.didFailureCountMismatchOccur = true;
        trace(QStringLiteral("Setting unexpected error and increasing Failure count due to difference in considered count :%1  "
                             "and total operation count(success %2 + sync %3  + failure) Adjust count : %4 Final Failure count %5")
                  .arg(s.fileCountConsideredForEngine)
                  .arg(s.fileCountSuccessForEngine)
                  .arg(s.fileCountSyncForEngine)
                  .arg(unexplained)
                  .arg(s.fileCountFailureForEngine));
    }
}

void KavoraOperationStatistics::clearDataForLocalBackup(const QString &userName)
{
    trace(QStringLiteral("====== ClearDataForLocalBackup : Removing all newline files from plist after backup operation for "
                         "Local/CDP/NW backup ===== "));
    const QString path = newlineFilesListPath(userName);
    const QVariant lists = path.isEmpty() ? QVariant() : PropertyList::readFile(path);
    if (!lists.isValid())
        return;
    QVariantMap map = lists.toMap();
    // The other entries of the map, the online list among them, are written back as they were
    // read.
    for (const QString &key : {kLocalNewlineList, kNetworkNewlineList, kContinuousNewlineList})
        map.insert(key, QVariantList());
    // Lists already empty, as they are after almost every backup, are left
    // as they are: the synced write waited on a busy disk before the end.
    PropertyList::writeFileIfChanged(path, map);
}

// ---------------------------------------------------------------- completion

KavoraOperationStatistics::CompletionReport KavoraOperationStatistics::completionReport() const
{
    CompletionReport report;
    report.data.insert(QStringLiteral("statsData"), QVariant::fromValue(mStats));
    switch (mOperationData->operationCurrentState()) {
    case KavoraOperationDataModel::Failed:
        // Only a failed run carries error data, so a reader has to look at the status first: 2 is
        // failed, 3 stopped. Every other state gives 0, even when single files failed; those show
        // in the counters alone.
        report.data.insert(QStringLiteral("errorData"), QVariant::fromValue(mErrorDataModel));
        report.status = 2;
        break;
    case KavoraOperationDataModel::Stopped:
        report.status = 3;
        break;
    default:
        report.status = 0;
    }
    return report;
}

void KavoraOperationStatistics::traceDatabaseStateAfterBackup(DataBaseController &database, const QString &profile,
                                                             int accountType, bool retainCoreOperationFiles)
{
    if (mOperationData->operationDetailedType() != 0)
        return;
    // Account type 1 qualifies at any start, type 2 only when the start type is not 2, other types
    // never. The count below goes to the trace and changes no statistics.
    const bool dedupStart = accountType == 1 || (accountType == 2 && mOperationData->operationStartType() != 2);
    if (mOperationData->serverType() == 1 && dedupStart
        && mOperationData->operationCurrentState() != KavoraOperationDataModel::Stopped) {
        const QString online = QStringLiteral("Online");
        const int count = accountType == 1 ? database.getEmptyChecksumTotalFileCountForDedupUserForProfile(profile, online)
                                           : database.getEmptyChecksumTotalFileCountForProfile(profile, online);
        trace(QStringLiteral("get EmptyChecksum total file count for profile after backup %1").arg(count));
    }
    if (retainCoreOperationFiles)
        writeFilesFailedToBackupToTrace(database, profile, accountType);
}

void KavoraOperationStatistics::writeFilesFailedToBackupToTrace(DataBaseController &database, const QString &profile,
                                                               int accountType)
{
    const QString online = QStringLiteral("Online");
    const qint64 total = database.getFileCountAndFileSizeForProfile(profile, online).value(QStringLiteral("fileCount")).toLongLong();
    const qint64 backedUp = database.getSyncCountAndFileSizeForProfile(profile, online).value(QStringLiteral("fileCount")).toLongLong();
    // The list goes in last, so percent signs in file names cannot be mistaken for the places of
    // the two numbers.
    trace(QStringLiteral("Total files in DB : %1\n Files backedup count : %2\n Files failed to backup : %3\n ")
              .arg(total)
              .arg(backedUp)
              .arg(listText(database.fetchFilesfailedToBackupForProfile(profile))));
    if (accountType != 1 && mOperationData->serverType() == 1 && mOperationData->operationStartType() != 2)
        trace(QStringLiteral("\nConsidered failed Files %1\n").arg(listText(database.fetchFilesfailedForConsideredFileForProfile(profile))));
}
