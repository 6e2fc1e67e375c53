// The completion of the operation logs: the result and its sentence, the
// file counts, the summary, the daily index record, the completion message,
// the desktop report's end, the end of the details file and the failure
// counter of scheduled backups.
#include "KavoraDaemon/Logging/KavoraOperationLogsController.h"

#include "Platform/AtomicFile.h"
#include "KavoraDaemon/Logging/LogFileOwnership.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/PropertyList.h"
#include "Platform/SerialQueue.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Closes the operation's block in the desktop report; the details file ends with the shorter line
// of 50 dashes below.
const QString kDashes71(71, QLatin1Char('-'));
const QString kDashes50(50, QLatin1Char('-'));
// The end time is written with this format in tellCompletionInLogFiles and parsed back with it in
// updateTaskCompleteStatusInDesktopBackupReport, so both uses must change together. It holds
// digits and separators only, so the toUpper applied to the end time leaves it parseable.
const QLatin1String kSessionTimeFormat("MM-dd-yyyy HH:mm:ss");

void interactiveTrace(const QString &text, bool flush = false)
{
    TRBackupProgressLogger::progressLogger()->logInteractiveTrace(text, flush);
}

// Puts a multi-line text on one line for the index record, where "!!!" stands for a line break:
// "failed.\nReason" becomes "failed.!!!Reason". QString::replace changes its object, hence the
// copy.
QString withBreaks(const QString &text)
{
    QString copy = text;
    return copy.replace(QLatin1Char('\n'), QLatin1String("!!!"));
}

// The lines of a restore's log for local files that differed from the
// restored copies; none when there were none.
QString existingFileCounts(const KavoraCoreOperationStatsModel &stats)
{
    // Each line begins with its own line feed, because the caller appends the result to counts
    // that end without one. An empty result therefore leaves no blank line in the summary.
    QString lines;
    if (stats.fileCountReplacedForEngine != 0)
        lines += QStringLiteral("\nLocal files replaced by the restored copy: %1").arg(stats.fileCountReplacedForEngine);
    if (stats.fileCountKeptBothForEngine != 0)
        lines += QStringLiteral("\nLocal files kept, the restored copy beside them: %1").arg(stats.fileCountKeptBothForEngine);
    if (stats.fileCountSkippedForEngine != 0)
        lines += QStringLiteral("\nFiles skipped, the local file kept: %1").arg(stats.fileCountSkippedForEngine);
    return lines;
}

// A percentage limit from the account's settings. A missing key gives 5, while a stored 0 stays 0,
// which admits no failed file at all. A stored value that is not a number also becomes 0, as toInt
// does.
int thresholdOf(const QVariantMap &settings, const char *key)
{
    const QVariant value = settings.value(QLatin1String(key));
    return value.isValid() ? value.toInt() : 5;
}


} // namespace

// ================= the whole completion

void KavoraOperationLogsController::updateCompleteStatusInInLogFiles(int completionCode, QVariantMap *statusData)
{
    // The order matters: the second step writes the end time, the result sentence, the counts and
    // the error text that the first step puts into the logs data model. A caller that needs to
    // release the run's place in between calls the two steps itself.
    tellCompletionInLogFiles(completionCode, statusData);
    finishLogFilesAfterCompletion();
}

// What must be written before a next run of the account's kind may begin:
// its start would otherwise reach the dashboard before this end.
void KavoraOperationLogsController::tellCompletionInLogFiles(int completionCode, QVariantMap *statusData)
{
    const bool continuous = mOpDataModel->operationStartType() == KavoraOperationDataModel::Continuous;
    if (!continuous)
        completeUpdatingRemoteProgressChannel();
    // Set before anything is written, since the summary, the index record, the client message and
    // the desktop report take the end time from the model. Taking the clock again in each of them
    // would give differing end times for one run.
    mLogsDataModel->setEndTime(QDateTime::currentDateTime().toString(kSessionTimeFormat).toUpper());
    // Without "operationData" the statistics and the error already held by the controller stay in
    // force. With it, the error is replaced or cleared, so an error from earlier in the run does
    // not outlive a final status that carries none.
    if (statusData && statusData->contains(QStringLiteral("operationData"))) {
        const QVariantMap operation = statusData->value(QStringLiteral("operationData")).toMap();
        const QVariant stats = operation.value(QStringLiteral("statsData"));
        if (stats.canConvert<KavoraCoreOperationStatsModel>())
            mOperationStatsModel = stats.value<KavoraCoreOperationStatsModel>();
        const QVariant error = operation.value(QStringLiteral("errorData"));
        if (error.canConvert<KavoraOperationErrorDataModel>()) {
            // A copy is changed and then stored, so the reworded description reaches the logs and
            // the clients, while the caller's errorData keeps its own text.
            KavoraOperationErrorDataModel model = error.value<KavoraOperationErrorDataModel>();
            checkForAdoptCase(model);
            mErrorDataModel = model;
        } else {
            mErrorDataModel.reset();
        }
    }
    // These steps build on each other. The status comes first because the counts text adds a note
    // for "Success*"; the counts and the error text come next because the summary file, the index
    // record and the client message read them. Moving one up would write values that are empty or
    // left from before.
    setOperationStatusAfterFinish(completionCode);
    setFileCountInfoStrForAllLogs();
    createSummaryFileForLogs();
    createViewLogsXmlFile();
    // This replaces the statistics model inside statusData with a plain dictionary and removes
    // errorData. Code that needs either model from the map has to run before this call.
    updateClientWithCompleteStatus(statusData);
    // The status code was set together with the status text in setOperationStatus: 0 for "Success"
    // and "Success*", 1 for "Failure", 2 for "Cancelled".
    if (shouldUpdateAccountDashboardLogs())
        updateDashboardLogsWithProgress(0, mLogsDataModel->statusCode());
    const int type = mOpDataModel->operationType();
    if (!isBackup())
        sendLastActivityStatusAdminNotification();
    else if (!continuous)
        updateLastStatusInAdminConsoleLogs();

    const int start = mOpDataModel->operationStartType();
    const QString status = mLogsDataModel->status();
    // Online backups alone touch the failure-day record. The comparisons are exact, so "Success*"
    // and "Cancelled" neither move the success time nor count as a failure. A success counts from
    // start types 0 and 1, a failure from type 1 only, and not when the device was deleted from
    // the account (cancellation type 8).
    if (type == KavoraOperationDataModel::OnlineBackup) {
        if (status == QLatin1String("Success") && (start == 0 || start == 1)) {
            updateOnlineBackupSuccessTimeForFailedDaysDesktopNotification();
        } else if (start == 1 && status == QLatin1String("Failure") && mOpDataModel->operationCancellationType() != 8) {
            // The message is stored as one line. A sentence end followed by a line feed becomes a
            // full stop and a space, and other line feeds go: "Disk full.\nTry again\n" becomes
            // "Disk full. Try again". The order matters, since removing the line feeds first would
            // join the sentences without a space.
            QString message = mLogsDataModel->errorStr();
            message.replace(QLatin1String(".\n"), QLatin1String(". ")).remove(QLatin1Char('\n'));
            // The counter treats every status other than 0 as a failure, so the 2 given here
            // counts a failed day.
            updateScheduleBackupStatusAndTimeForFailedDaysDesktopNotificationWithStatus(2, message,
                                                                                        mConsideredScheduleTime);
        }
    }
    // Its end is in the log list and with the clients: nothing is left for a
    // next daemon to end. The record goes now, while the run still holds its
    // place: a next run of the kind keeps its record under the same name.
    serialQueue->sync([&] { mRunRecord.end(); });
}

// The run's own files and the desktop report: they may follow the run's
// leaving the running jobs, as long as a next run's end waits for them.
void KavoraOperationLogsController::finishLogFilesAfterCompletion()
{
    // The local kinds of backup and restore have no part in the desktop report; the steps after
    // this one run for them too.
    const int type = mOpDataModel->operationType();
    if (type == KavoraOperationDataModel::OnlineBackup || type == KavoraOperationDataModel::OnlineRestore)
        updateTaskCompleteStatusInDesktopBackupReport();
    showProgressInViewLogs();
    const int start = mOpDataModel->operationStartType();
    const int cancel = mOpDataModel->operationCancellationType();
    // Cancellations 3, 4, 5 and 9 come from the user pressing Verify Now or changing the
    // exclusions, the backup set or the CPU settings, so they bring no schedule notification. This
    // has to precede the end of the details file, which reads the schedule controller's email
    // text.
    if (start == 1 && mLogsDataModel->LogsUpdateType() != 1 && cancel != 3 && cancel != 4 && cancel != 5 && cancel != 9) {
        if (mOperationStatsModel.didFailureCountMismatchOccur)
            setDataAndShowSchLogs(isBackup() ? QStringLiteral("Some files / folders could not be backed up due to an "
                                                              "unexpected error.")
                                             : QStringLiteral("Some files / folders could not be restored due to an "
                                                              "unexpected error."),
                                  false, true);
        else
            setDataAndShowSchLogs(QString(), true, true);
    }
    // Comes last, because it writes the closing lines of the details file and flushes both
    // buffers. Lines added after it would stand below the closing dashes.
    updateTaskCompleteStatusInDetailsLogsFile();
}

// ================= the result

bool KavoraOperationLogsController::checkForAdoptCase(KavoraOperationErrorDataModel &error)
{
    // Works on the model it is given: for this code the description is overwritten in place and
    // the code itself stays. The return value only tells whether the text was changed, and
    // tellCompletionInLogFiles does not need it.
    if (error.errorCode != 1007)
        return false;
    error.errorDescription = QStringLiteral("This computer has been replaced by another computer.");
    interactiveTrace(QStringLiteral("Invalid device id content msg has been modified"), true);
    return true;
}

// Gives the tail of a sentence, not a whole one: type 2 makes "Backup operation cancelled due to
// low battery." once the caller adds the name and the full stop. Type 8 is worded to follow
// "Reason:" instead, because setOperationStatusAfterFinish reports it as a failure.
QString KavoraOperationLogsController::setReasonForCancel()
{
    switch (mOpDataModel->operationCancellationType()) {
    case 0:
        return QStringLiteral("by the user");
    case 1:
        // The text ends without a full stop because the caller's sentence supplies it. The summary
        // file uses summaryCutOffSentence for this case instead, which has its own stops.
        return QStringLiteral("due to cut off time (%1) set by you.\nSome files selected for backup may not have been "
                              "backed up")
            .arg(getCutOfTime());
    case 2:
        return QStringLiteral("due to low battery");
    case 3:
        return QStringLiteral("since user clicked on Verify Now button");
    case 4:
        return QStringLiteral("since exclude settings are modified");
    case 5:
        return QStringLiteral("since backup set is changed during on going backup");
    case 6:
        // The same type has two meanings: a continuous backup gives way to an interactive or
        // scheduled one, while other runs were stopped by the user. The completion message groups
        // type 6 with type 0 when it words a cancelled backup.
        return mOpDataModel->operationStartType() == KavoraOperationDataModel::Continuous
                   ? QStringLiteral("as interactive/scheduled backup is initiated")
                   : QStringLiteral("by the user");
    case 8:
        return QStringLiteral("Device deleted from account");
    case 9:
        return QStringLiteral("as user modified CPU optimization settings");
    default:
        return QString(QLatin1String(""));
    }
}

// Code, status word and sentence are set together here so that the dashboard, the index record and
// the logs agree. Other methods compare the status word exactly, so a new or reworded status needs
// a look at each of those comparisons.
void KavoraOperationLogsController::setOperationStatus(qint64 code, const QString &status, const QString &finalStatus)
{
    mLogsDataModel->setStatusCode(code);
    mLogsDataModel->setStatus(status);
    QString sentence = finalStatus;
    const bool continuous = mOpDataModel->operationStartType() == KavoraOperationDataModel::Continuous;
    // A backup that failed with nothing considered and no error of its own gets this explanation.
    // With an error present the error text explains the failure instead. A run that takes this
    // branch does not also get the sentence about missing folders.
    if (status == QLatin1String("Failure") && !mErrorDataModel && mOperationStatsModel.fileCountConsideredForEngine == 0
        && isBackup())
        sentence += QStringLiteral("\nThere are no files to backup.");
    else if (status != QLatin1String("Cancelled") && mOpDataModel->operationCurrentState() != KavoraOperationDataModel::Failed
             && hasExtraData("EDMissingBackupsetContent") && !continuous)
        sentence += QStringLiteral("\nOne or more folder(s) in the backup set are missing.");
    mLogsDataModel->setFinalStatusStr(sentence);
}

// The success-with-failures test of a backup that had failed files: at most
// N percent failed, and at most S percent with the special error ("no such
// file or directory"), N and S from the account's settings.
bool KavoraOperationLogsController::isSuccessWithFailures()
{
    // The file is a dictionary keyed by account name, holding one settings dictionary per account.
    // A missing file or account yields an empty map, and both limits then fall back to 5 through
    // thresholdOf.
    const QVariantMap settings = PropertyList::readFile(mKVsupportFileManager.pathForApplicationFile(
                                                            ApplicationUserDefaultId))
                                     .toMap()
                                     .value(mUserObject.userName())
                                     .toMap();
    const int normalLimit = thresholdOf(settings, "NotifyFaiulreValue");
    const int specialLimit = thresholdOf(settings, "NotifySpecialFailureValue");
    const quint64 failed = mOperationStatsModel.fileCountFailureForEngine;
    const quint64 special = mOperationStatsModel.fileCountSpecialErrorForEngine;
    // The base is the files tried in this run. Files already present are left out, so they cannot
    // dilute the failure rate: 90 stored, 10 failed and 900 already present is 10 of 100, not 10
    // of 1000.
    const qint32 total = qint32(mOperationStatsModel.fileCountSuccessForEngine + failed);
    interactiveTrace(QString::asprintf("Operation Failed With failurenotification percentage %d failed files count %llu | "
                                       "\"no such file directory\" filefailurenotification percentage %d failed files "
                                       "count with specific error %llu | Total count %d",
                                       normalLimit, failed, specialLimit, special, total));
    // Computed as a double so that a rate just above the limit is not rounded down to it: 11
    // failed of 200 is 5.5 percent and misses a limit of 5, where whole-number division would give
    // 5 and pass. A total of 0 gives 0 percent instead of dividing by zero.
    const double percentage = total > 0 ? double(failed) * 100 / total : 0;
    const double specialPercentage = total > 0 ? double(special) * 100 / total : 0;
    // The limit itself still passes: with a limit of 5, 5 failed of 100 is accepted and 6 is not.
    // A rate of 0 is not accepted, as the test is meant for runs that had failures.
    const bool normal = percentage > 0 && percentage <= normalLimit;
    if (normal)
        interactiveTrace(QStringLiteral("Considering intial success* for normal failure percentage"));
    // The special error can only veto. With 100 files, 4 failed and 3 of them special, limits of 5
    // and 2 give a normal pass but 3 percent special, so the result is a failure; with no special
    // errors the normal rate decides alone.
    bool specialOk = true;
    if (specialPercentage == 0) {
        interactiveTrace(normal ? QStringLiteral("Considering Overall success* for normal failure percentage as no file "
                                                 "with \"filepath not found no such file directory\" error")
                                : QStringLiteral("Not Considering Overall success* as specialErrorpercentage = 0 and "
                                                 "shouldConsiderSuccessStarForNormalFailure = NO"));
    } else if (specialPercentage <= specialLimit) {
        interactiveTrace(QStringLiteral("Considering intial success* \"filepath not found no such file directory\" error"));
        if (normal)
            interactiveTrace(QStringLiteral("Considering Overall success* as shouldConsiderSuccessStarForNormalFailure = "
                                            "YES &&shouldConsiderSuccessStarForSpecialFailure = YES"));
    } else {
        specialOk = false;
        interactiveTrace(QString::asprintf("Not Considering intial success* for \"filepath not found no such file "
                                           "directory\" error due to specialErrorpercentage %f",
                                           specialPercentage));
    }
    const bool success = normal && specialOk;
    if (!success)
        interactiveTrace(QStringLiteral("Not Considering Overall success* as shouldConsiderSuccessStarForNormalFailure = "
                                        "NO shouldConsiderSuccessStarForSpecialFailure = NO"));
    return success;
}

// Picks the result by the first test that matches, so the order is the priority: cancellation, a
// failed operation, missing folders, denied folders, failed files, then success. Each branch ends
// in one call of setOperationStatus and returns; what matches nothing is a failure.
void KavoraOperationLogsController::setOperationStatusAfterFinish(int completionCode)
{
    const QString detail = mLogsDataModel->operationDetailName();
    const QString failed = QStringLiteral("%1 operation failed.").arg(detail);
    const bool mismatch = mOperationStatsModel.didFailureCountMismatchOccur;
    const bool continuous = mOpDataModel->operationStartType() == KavoraOperationDataModel::Continuous;
    const QString fullDiskAccess =
        QStringLiteral("Missing permission for one or more files / folders in the backup set content. To enable access, "
                       "add %1 and %2 under Full Disk Access in Security and Privacy pane from System Preferences.")
            .arg(TRLocalizedString(QStringLiteral("ApplicationExecName")),
                 TRLocalizedString(QStringLiteral("DaemonExecName")));
    // Used only to add the permission hint to the missing-folders failure. Denied folders with no
    // missing content have their own test further down.
    const bool foldersDenied = mOpDataModel->operationExtraData().value(QStringLiteral("EDPermissionDeniedBackupsetFolders")).toInt() != 0;

    if (completionCode == Cancelled) {
        // A run stopped because its device was deleted from the account is reported as a failure
        // with code 1, not as a cancellation with code 2, so the log list and the dashboard show
        // it as failed.
        if (mOpDataModel->operationCancellationType() == 8)
            setOperationStatus(1, QStringLiteral("Failure"),
                               QStringLiteral("Unable to perform the %1 operation.\nReason: %2")
                                   .arg(lowerDetailName(), setReasonForCancel()));
        else
            setOperationStatus(2, QStringLiteral("Cancelled"),
                               QStringLiteral("%1 operation cancelled %2.").arg(detail, setReasonForCancel()));
        return;
    }
    if (mOpDataModel->operationCurrentState() == KavoraOperationDataModel::Failed) {
        setOperationStatus(1, QStringLiteral("Failure"), failed);
        return;
    }
    // Missing folders fail the run only when the special-failure state was set on the controller
    // and the run is not continuous. Otherwise the run goes on to the later tests, and
    // setOperationStatus may add the missing folders as a remark to the result.
    if (hasExtraData("EDMissingBackupsetContent") && !continuous && mNotifySpecialFailureState) {
        QString reasons = QStringLiteral("Reason(s): \nOne or more folder(s) in the backup set are missing.");
        if (foldersDenied && TRUtility::isMojaveOrLaterOS()) {
            reasons += QLatin1Char('\n') + fullDiskAccess;
            interactiveTrace(QStringLiteral("Setting Status as failure as missing permission for backupset folders"));
        }
        setOperationStatus(1, QStringLiteral("Failure"), QStringLiteral("%1 operation failed.\n%2 ").arg(detail, reasons));
        interactiveTrace(QStringLiteral("Setting Status as failure as backupset content is missing"));
        return;
    }
    // Full Disk Access exists from macOS Mojave on, so on older systems the advice would point to
    // a setting the user cannot find.
    if (hasExtraData("EDPermissionDeniedBackupsetFolders") && TRUtility::isMojaveOrLaterOS()) {
        setOperationStatus(1, QStringLiteral("Failure"),
                           QStringLiteral("%1 operation failed. Reason: %2").arg(detail, fullDiskAccess));
        interactiveTrace(QStringLiteral("Setting Status as failure as missing permission for backupset folders"));
        return;
    }
    // Failed files decide the result here unless the error has FailureType 2, which passes on to
    // the tests below. Only a backup can reach "Success*": a restore with a single failed file is
    // a failure, and so is a backup whose failure counts do not match, however low its failure
    // rate.
    if (mOperationStatsModel.fileCountFailureForEngine != 0 && (!mErrorDataModel || mErrorDataModel->FailureType != 2)) {
        if (!isBackup() || !isSuccessWithFailures() || mismatch)
            setOperationStatus(1, QStringLiteral("Failure"), failed);
        else
            setOperationStatus(0, QStringLiteral("Success*"),
                               QStringLiteral("%1 operation completed successfully*.").arg(detail));
        return;
    }
    // A clean finish needs at least one considered file. A backup that finished with 0 considered
    // falls through to the failure below, where setOperationStatus adds that there were no files
    // to back up if there is no error.
    if (completionCode == Finished && mOperationStatsModel.fileCountConsideredForEngine > 0 && !mismatch) {
        setOperationStatus(0, QStringLiteral("Success"), QStringLiteral("%1 operation completed successfully.").arg(detail));
        return;
    }
    setOperationStatus(1, QStringLiteral("Failure"), failed);
}

// ================= counts and summary

void KavoraOperationLogsController::setFileCountInfoStrForAllLogs()
{
    // Builds two texts: the counts, and the extra remarks kept as opExtraData. They stay apart
    // because the logs place them differently: the summary puts the result sentence between them,
    // and the index record takes the counts alone.
    const auto &stats = mOperationStatsModel;
    QString counts =
        QStringLiteral("\nFiles considered for %1: %2")
            .arg(mLogsDataModel->operationTypeName().toLower())
            .arg(stats.fileCountConsideredForEngine)
        + QStringLiteral("\nFiles already present in your %1: %2").arg(locationType).arg(stats.fileCountSyncForEngine)
        + QStringLiteral("\nFiles %1 now: %2  Size: %3")
              .arg(opName.toLower())
              .arg(stats.fileCountSuccessForEngine)
              .arg(TRUtility::formatedFileSizeAsString(QVariant::fromValue(stats.totalBackedUpSizeConsideredForEngine)));
    if (!isBackup())
        counts += existingFileCounts(stats);
    // The line appears only when files failed, so its absence in a log means none did.
    if (stats.fileCountFailureForEngine != 0)
        counts += QStringLiteral("\nFiles failed to %1: %2")
                      .arg(isBackup() ? QStringLiteral("backup") : QStringLiteral("restore"))
                      .arg(qint64(stats.fileCountFailureForEngine));

    QString extra;
    if (stats.didFailureCountMismatchOccur)
        extra += isBackup() ? QStringLiteral("Some files / folders could not be backed up due to an unexpected error.\n\n")
                            : QStringLiteral("Some files / folders could not be restored due to an unexpected error.\n\n");
    // Denied folders suppress this hint about files, since setOperationStatusAfterFinish has its
    // own permission sentence for them and the same advice would appear twice.
    if (hasExtraData("EDPermissionDeniedBackupsetFiles") && TRUtility::isMojaveOrLaterOS()
        && !hasExtraData("EDPermissionDeniedBackupsetFolders"))
        extra += QStringLiteral("Some files / folders could not be backed up due to missing permissions. To enable "
                                "access, add %1 and %2 under Full Disk Access in Security and Privacy pane from System "
                                "Preferences.\n\n")
                     .arg(TRLocalizedString(QStringLiteral("ApplicationExecName")),
                          TRLocalizedString(QStringLiteral("DaemonExecName")));
    if (hasExtraData("EDExcludeDuringEnumeration") && isBackup())
        extra += QStringLiteral("Some of the files/folders selected for backup may have been excluded from the "
                                "operation. To view excluded files / folders, go to the \"Exclude Files / Folders from "
                                "backup\" section of Settings tab in %1 application.")
                     .arg(TRLocalizedString(QStringLiteral("ApplicationName")));
    if (hasExtraData("EDEjectedDriveDuringEnumeration"))
        extra += QStringLiteral("\n\nNOTE:  Files / folders may not be considered for %1 if the selected drives are "
                                "disconnected.")
                     .arg(mLogsDataModel->operationTypeName().toLower());
    // The asterisk in the counts and the footnote in the remarks belong together. The replacement
    // searches for the exact wording used in the counts above, so rewording that line without this
    // one would leave a footnote that nothing refers to.
    if (mOpDataModel->operationType() == KavoraOperationDataModel::OnlineBackup && mOpDataModel->serverType() == 0
        && stats.fileCountSyncForEngine > 0) {
        counts.replace(QLatin1String("Files already present"), QLatin1String("Files already present*"));
        extra += QStringLiteral("\n\n* If files are in Trash, they may be restored directly to the account if the files "
                                "match your backup set items during backup. These files will be included in the 'Files "
                                "already present' count.");
    }
    if (mLogsDataModel->status() == QLatin1String("Success*"))
        extra += QStringLiteral("\n\nNOTE: Success* denotes 'mostly success' or 'majority of files are successfully "
                                "backed up'.");
    mLogsDataModel->setFileCountInfoStr(counts);
    mLogsDataModel->setOpExtraData(extra);

    // The error text gets the "Unable to perform" lead only when the operation's state is Failed;
    // an error of a run that otherwise went through is shown as it is. The else branch clears the
    // text, so no earlier error shows up in the logs of this completion.
    if (mErrorDataModel && !mErrorDataModel->errorDescription.isEmpty()) {
        interactiveTrace(QStringLiteral("error string %1").arg(mErrorDataModel->errorDescription), true);
        const QString prefix = mOpDataModel->operationCurrentState() == KavoraOperationDataModel::Failed
                                   ? QStringLiteral("Unable to perform the %1 operation.\n").arg(lowerDetailName())
                                   : QString();
        mLogsDataModel->setErrorStr(prefix + mErrorDataModel->errorDescription);
    } else {
        mLogsDataModel->setErrorStr(QString());
    }
}

// The summary's own wording of a cut-off cancellation, with the full stops placed inside the text.
// Except on a thin client it also invites the user to click and edit the cut-off time.
QString KavoraOperationLogsController::summaryCutOffSentence() const
{
    const QString reason = TRUtility::isThinClient()
                               ? QStringLiteral("due to cut off time (%1) set by you.\nSome files selected for backup may "
                                                "not have been backed up.")
                               : QStringLiteral("due to cut off time (%1) set by you. Click here to edit the cut-off "
                                                "time.\nSome files selected for backup may not have been backed up.");
    return QStringLiteral("\n\n%1 operation cancelled %2\n\n")
        .arg(mLogsDataModel->operationDetailName(), reason.arg(getCutOfTime()));
}

// Reads start and end time, counts, result sentence, error and remarks from the logs data model,
// so it must run after all of them are set. The text goes beside the details file and to the
// operation trace.
void KavoraOperationLogsController::createSummaryFileForLogs()
{
    QString summary = QStringLiteral("Start time: %1\n").arg(mLogsDataModel->startTime())
                      + QStringLiteral("End time: %1\n").arg(mLogsDataModel->endTime())
                      + mLogsDataModel->fileCountInfoStr();
    // For cancellation type 1 the cut-off sentence takes the place of the final status sentence,
    // so the reason is not told twice.
    summary += mOpDataModel->operationCancellationType() == 1
                   ? summaryCutOffSentence()
                   : QStringLiteral("\n\n%1\n\n").arg(mLogsDataModel->finalStatusStr());
    if (!mLogsDataModel->errorStr().isEmpty())
        summary += mLogsDataModel->errorStr() + QLatin1Char('\n');
    // Handed over at this point on purpose of order: the continuous log gets times, counts, result
    // and error, but not the remarks that are appended next.
    if (mOpDataModel->operationStartType() == KavoraOperationDataModel::Continuous)
        mOnlineLogController.setCdpcompllog(summary);
    summary += QStringLiteral("\n%1\n").arg(mLogsDataModel->opExtraData());
    // Without a details file there is no name to derive the ".summary" companion from; the trace
    // still receives the text.
    const QString details = mLogsDataModel->pathForDetailsLogFile();
    if (!details.isEmpty())
        LogFileOwnership::writeFile(details + QStringLiteral(".summary"), summary.toUtf8());
    TRBackupProgressLogger::progressLogger()->logOperationTrace(summary, true);
}

// ================= daily log index record

LogRecordElements KavoraOperationLogsController::createRecordsNodeWithDataForXmlFile()
{
    // Used twice per online run: for the daily index and, rebuilt with two changed elements, for
    // the session upload. A new element therefore shows up in both places.
    const auto &stats = mOperationStatsModel;
    const auto escapedKey = [](const QString &text) {
        return KVStringExtensions::stringByAddingRFC3875PercentEscapesUsingEncodingForKey(text);
    };
    const QString computer = mOpDataModel->serverType() == 3 ? computerName : escapedKey(computerName);
    // The values go in through one call with many arguments, which QString fills in a single pass.
    // That matters because the escaped names can contain percent signs followed by digits, which a
    // chain of single arg calls could take for further placeholders.
    const QString content =
        QStringLiteral("Ref : Username - %1!!!%2!!!%3!!!%4!!!%5!!!%6!!!%7!!!Start time: %8!!!End time: %9!!!")
            .arg(escapedKey(mUserObject.userName()), QStringLiteral("%1 (%2)").arg(version, releaseDate), computer,
                 QStringLiteral("%1 location: %2").arg(mLogsDataModel->operationDetailName(), mLogsDataModel->opLocation()),
                 QStringLiteral("Operation type: ") + mLogsDataModel->isIntOrSchForBackupStr()
                     + QStringLiteral("_%1").arg(mLogsDataModel->profile()),
                 withBreaks(mLogsDataModel->finalStatusStr()), mLogsDataModel->errorStr(), mLogsDataModel->startTime(),
                 mLogsDataModel->endTime())
        + withBreaks(mLogsDataModel->fileCountInfoStr());
    // An empty session file name is recorded as "NO File", so the path element always has a text.
    const QString sessionFile = mOnlineLogController.currentSessionFileName();

    LogRecordElements record = {
        {QStringLiteral("uname"), mUserObject.userName()},
        {QStringLiteral("status"), mLogsDataModel->status()},
        {QStringLiteral("duration"),
         TRUtility::getSessionDurationWithStartDate(mLogsDataModel->startTime(), mLogsDataModel->endTime())},
        {QStringLiteral("content"), content, true},
        {QStringLiteral("lpath"), sessionFile.isEmpty() ? QStringLiteral("NO File") : sessionFile, true},
        {QStringLiteral("datetime"), QDateTime::currentDateTime().toString(kSessionTimeFormat)},
        {QStringLiteral("files"), QString::number(qint64(stats.fileCountConsideredForEngine))},
        {QStringLiteral("filesinsync"), QString::number(qint64(stats.fileCountSyncForEngine))},
        {QStringLiteral("optype"), QString::number(mLogsDataModel->opCode())},
        {QStringLiteral("logfile"), mLogsDataModel->pathForDetailsLogFile()},
        {QStringLiteral("logname"), DailyLogIndex::logName(logXmlFilePath())},
        {QStringLiteral("size"), QString::number(stats.totalBackedUpFileSizeForEngine)},
        {QStringLiteral("alert"), mLogsDataModel->errorStr()},
    };
    if (!mUserObject.mpcName().isEmpty())
        record.append({QStringLiteral("mpc"), mUserObject.mpcName()});
    // Counts what the account holds after the run, not just what was sent: 10 files stored now and
    // 90 already present give 100.
    record.append({QStringLiteral("backedupfiles"),
                   QString::number(stats.fileCountSuccessForEngine + stats.fileCountSyncForEngine)});
    return record;
}

void KavoraOperationLogsController::createViewLogsXmlFile()
{
    // The record is built from the model at this moment, so the status, the counts and the error
    // text must be final before this call. Its "logname" element derives from the same path the
    // record is appended to.
    DailyLogIndex::appendRecord(logXmlFilePath(), createRecordsNodeWithDataForXmlFile(),
                                mOpDataModel->operationStartType() == KavoraOperationDataModel::Continuous);
}

// ================= completion message

void KavoraOperationLogsController::updateClientWithCompleteStatus(QVariantMap *statusData)
{
    // Tells the clients how the run ended and rewrites the caller's status message into the form
    // that is sent. With the skip flag set or without a message it only traces, and statusData
    // stays untouched.
    const int start = mOpDataModel->operationStartType();
    interactiveTrace(QStringLiteral("Sending client message of operation completion with isCallFormSkipLogs = %1 "
                                    "operationStartType %2")
                         .arg(int(isCallFormSkipLogs))
                         .arg(start),
                     true);
    if (isCallFormSkipLogs || !statusData)
        return;
    const auto &stats = mOperationStatsModel;
    // Counts travel as strings. The considered and success counts are present even when 0; the
    // counts added below are left out at 0, so a receiver has to read a missing key as zero.
    QVariantMap statsData = {
        {QStringLiteral("fileCountConsideredForEngine"), QString::number(qint64(stats.fileCountConsideredForEngine))},
        {QStringLiteral("fileCountSuccessForEngine"), QString::number(qint64(stats.fileCountSuccessForEngine))},
        {QStringLiteral("startTime"), mLogsDataModel->startTime()},
        {QStringLiteral("endTime"), mLogsDataModel->endTime()},
        // What was transferred now; the total considered is only the
        // progress's denominator.
        {QStringLiteral("totalBackedUpFileSizeForEngine"), QString::number(qint64(stats.totalBackedUpSizeConsideredForEngine))},
        {QStringLiteral("DidFailureCountMismatchOccur"), stats.didFailureCountMismatchOccur},
    };
    if (stats.fileCountFailureForEngine != 0)
        statsData.insert(QStringLiteral("fileCountFailureForEngine"), QString::number(qint64(stats.fileCountFailureForEngine)));
    if (stats.fileCountSyncForEngine != 0)
        statsData.insert(QStringLiteral("fileCountSyncForEngine"), QString::number(qint64(stats.fileCountSyncForEngine)));
    // What a restore did with local files that differed from its copies.
    for (const auto &[name, count] : {std::pair{"fileCountReplacedForEngine", stats.fileCountReplacedForEngine},
                                      std::pair{"fileCountKeptBothForEngine", stats.fileCountKeptBothForEngine},
                                      std::pair{"fileCountSkippedForEngine", stats.fileCountSkippedForEngine}})
        if (count != 0)
            statsData.insert(QLatin1String(name), QString::number(qint64(count)));
    // The summary tells the user how many items the exclusion rules left out.
    if (stats.fileCountExcludedForEngine != 0 && isBackup())
        statsData.insert(QStringLiteral("fileCountExcludedForEngine"), QString::number(qint64(stats.fileCountExcludedForEngine)));
    // Later assignments win: the sentence for a cancelled backup, then the deleted device, then
    // the run's own error text, which is the most specific. The status is tested as well as the
    // type, so a backup that ended in another way is not described as cancelled by the user.
    const int cancel = mOpDataModel->operationCancellationType();
    QString errorString;
    if ((cancel == 0 || cancel == 6) && isBackup() && mLogsDataModel->status() == QLatin1String("Cancelled"))
        errorString = QStringLiteral("Unable to continue the operation. \nReason: Backup operation cancelled by the user.");
    if (cancel == 8)
        errorString = QStringLiteral("Unable to continue the operation. \nReason: Device deleted from account.");
    if (!mLogsDataModel->errorStr().isEmpty())
        errorString = mLogsDataModel->errorStr();
    if (!errorString.isEmpty())
        statsData.insert(QStringLiteral("errorString"), errorString);

    const QVariantMap given = statusData->value(QStringLiteral("operationData")).toMap();
    // The message keeps the other entries of the operation's data, but the two model objects go:
    // errorData is dropped in favour of errorString, and statsData becomes the plain dictionary
    // built above.
    QVariantMap operation = given;
    operation.remove(QStringLiteral("errorData"));
    operation.insert(QStringLiteral("statsData"), statsData);
    if (given.contains(QStringLiteral("completionStatus")))
        operation.insert(QStringLiteral("completionStatus"), given.value(QStringLiteral("completionStatus")));
    // The summary is asked for only after a run of start type 0 that was not started remotely, and
    // not when the run was stopped by Verify Now or a change of settings. It is sent as "0" or
    // "1".
    const bool showSummary = !mOpDataModel->isOpStartedFromRemote() && start == 0 && cancel != 3 && cancel != 4
                             && cancel != 5 && cancel != 9;
    operation.insert(QStringLiteral("shouldShowDisplaySummary"), QString::number(int(showSummary)));
    statusData->insert(QStringLiteral("operationData"), operation);
    sendTCPMessageWithData(*statusData, kCompletionCode, mLogsDataModel->profile());
}

// ================= desktop backup report

void KavoraOperationLogsController::updateTaskCompleteStatusInDesktopBackupReport()
{
    interactiveTrace(QStringLiteral("Update task complete status in desktop Backup Report"), true);
    const auto &stats = mOperationStatsModel;
    // The loop variable is a copy, so halving the blank lines for the report does not alter the
    // texts in the model, which the details file still needs afterwards.
    for (QString text : {mLogsDataModel->opExtraData(), mLogsDataModel->errorStr()})
        if (!text.isEmpty())
            mOnlineLogController.AppendOperationMessage(text.replace(QLatin1String("\n\n"), QLatin1String("\n")));
    const bool onlineBackup = mOpDataModel->operationType() == KavoraOperationDataModel::OnlineBackup;
    if (onlineBackup)
        mOnlineLogController.AppendOperationMessage(QStringLiteral("Bandwidth throttle value: %1").arg(getBandwidthThrottleVale()));
    mOnlineLogController.AppendOperationMessage(kDashes71);
    mOnlineLogController.setStatus(mLogsDataModel->status());

    // The index record with the time of the upload and the operation's kind
    // as text.
    LogRecordElements record = createRecordsNodeWithDataForXmlFile();
    // Elements are found by name, not by position, because the record's length varies with the
    // optional "mpc" element. The daily index keeps the numeric operation code; only this copy
    // carries the text.
    for (auto &element : record) {
        if (element.name == QLatin1String("datetime"))
            element.value = QDateTime::currentDateTime().toString(kSessionTimeFormat);
        else if (element.name == QLatin1String("optype"))
            element.value = mLogsDataModel->isIntOrSchForBackupStr();
    }
    const QString mpc = mUserObject.mpcName();
    // Ends with a slash, so the file names below are appended directly to it.
    const QString uploadFolder =
        QStringLiteral("%1/SessionUpload/%2/").arg(mKVsupportFileManager.pathForApplicationFile(RootUserFolderId), mpc);
    mOnlineLogController.AppendMessageSessionUpload(DailyLogIndex::recordText(record), uploadFolder,
                                                    QStringLiteral("/backup_restore_logs_do_not_delete/%1").arg(mpc));

    // Parses the text back to change its form: most servers get the year first, server type 3 the
    // month first. Without an AM/PM marker Qt's "hh" also counts 24 hours, so 18:05 stays 18:05 in
    // both forms.
    const QDateTime end = QDateTime::fromString(mLogsDataModel->endTime(), kSessionTimeFormat);
    const QString backupTime = end.toString(mOpDataModel->serverType() == 3 ? QStringLiteral("MM-dd-yyyy hh:mm:ss")
                                                                              : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QDir().mkpath(uploadFolder);
    AtomicFile::write(uploadFolder + QStringLiteral("BackupTime.txt"), backupTime.toUtf8());

    QVariantMap counts = {{QStringLiteral("opType"), mLogsDataModel->operationDetailName()}};
    // With nothing considered, neither the file count nor "totalSize" is entered, and the "size"
    // of the posted summary below is then an empty value.
    if (stats.fileCountConsideredForEngine != 0) {
        counts.insert(QStringLiteral("FileCount"), QString::number(qint64(stats.fileCountConsideredForEngine)));
        counts.insert(QStringLiteral("totalSize"),
                      TRUtility::formatedFileSizeAsString(QVariant::fromValue(stats.totalBackedUpFileSizeForEngine)));
    }
    const auto countIfAny = [&](const char *key, quint64 value) {
        if (value != 0)
            counts.insert(QLatin1String(key), QString::number(qint64(value)));
    };
    countIfAny("SuccessCount", stats.fileCountSuccessForEngine);
    countIfAny("AlreadyPresent", stats.fileCountSyncForEngine);
    countIfAny("FailureCount", stats.fileCountFailureForEngine);

    const QString status = mLogsDataModel->status();
    // The prefix test gives "Success*" the same letter as "Success". A status outside the three
    // known words yields an empty letter.
    const QString letter = status.startsWith(QLatin1String("Success")) ? QStringLiteral("S")
                           : status == QLatin1String("Cancelled")      ? QStringLiteral("C")
                           : status == QLatin1String("Failure")        ? QStringLiteral("F")
                                                                       : QString();
    // Continuous runs and server type 3 post no summary; their report files in the upload folder
    // are written all the same.
    if (onlineBackup && mOpDataModel->operationStartType() != KavoraOperationDataModel::Continuous
        && mOpDataModel->serverType() != 3) {
        // The account password never travels in the summary.
        mOnlineLogController.postBackupSummary({
            {QStringLiteral("user"), mUserObject.userName()},
            {QStringLiteral("deviceType"), 2},
            {QStringLiteral("status"), letter},
            {QStringLiteral("backupType"), mLogsDataModel->operationDetailName()},
            {QStringLiteral("size"), counts.value(QStringLiteral("totalSize"))},
            {QStringLiteral("date"), backupTime},
            {QStringLiteral("mpc"), mpc},
            {QStringLiteral("considered"), QString::number(stats.fileCountConsideredForEngine)},
            {QStringLiteral("success"), QString::number(stats.fileCountSuccessForEngine)},
            {QStringLiteral("failure"), QString::number(stats.fileCountFailureForEngine)},
            {QStringLiteral("inSync"), QString::number(stats.fileCountSyncForEngine)},
        });
    }
    PropertyList::writeFile(uploadFolder + QStringLiteral("FileCountInfo.plist"), counts);
}

// ================= end of the details file

void KavoraOperationLogsController::updateTaskCompleteStatusInDetailsLogsFile()
{
    // Collects the whole end of the file in one string first, so that it enters the buffer as one
    // piece and no progress line can land in the middle of it.
    QString end = QStringLiteral("\nEnd time: %1").arg(mLogsDataModel->endTime());
    end += QStringLiteral("\n\n%1\n\n").arg(mLogsDataModel->finalStatusStr());
    if (mOperationStatsModel.didFailureCountMismatchOccur)
        end += QStringLiteral("\n%1\n\n").arg(mLogsDataModel->opExtraData());
    const QString error = mLogsDataModel->errorStr();
    // An error that speaks of an unexpected error is left out, whatever its letter case. When the
    // failure counts do not match, the remarks written just above already carry such a sentence.
    if (!error.isEmpty() && !error.contains(QLatin1String("unexpected error"), Qt::CaseInsensitive))
        end += QStringLiteral("\n\n%1\n").arg(error);
    if (mOpDataModel->operationType() == KavoraOperationDataModel::OnlineBackup)
        end += QStringLiteral("Bandwidth throttle value: %1").arg(getBandwidthThrottleVale());
    if (mLogsDataModel->isPowerOffAfterScheduleJobCompletion())
        end += QStringLiteral("\nYou have selected full power shutdown option, now Mac is shutting down.");
    if (mOpDataModel->operationStartType() == KavoraOperationDataModel::Continuous)
        end += QStringLiteral("\n%1").arg(mLogsDataModel->fileCountInfoStr());
    const QString emailText = mSchLogsController.scheduleEmailLogString();
    if (mOpDataModel->operationStartType() == KavoraOperationDataModel::Scheduled && !emailText.isEmpty())
        end += QStringLiteral("\n\n%1").arg(emailText);
    end += QStringLiteral("\n ") + kDashes50 + QLatin1Char('\n');
    // The buffer is shared with progress writers on other threads, so it is touched on the serial
    // queue. Waiting for the append ensures the closing text is in the buffer before the flush
    // below is asked for.
    serialQueue->sync([&] { logDetailsSuccessFileStr += end; });
    // Two flushes, one for each buffer: this call writes out the details lines. The next one
    // passes a null line, which adds nothing there, and an error text, which makes it the flush of
    // the error lines.
    updateProgressInLogsFileWithMsg(QString(QLatin1String("")), std::nullopt, true);
    updateProgressInLogsFileWithMsg(QString(), QString(QLatin1String("")), true);
}

// ================= failure counter of scheduled backups

void KavoraOperationLogsController::updateOnlineBackupSuccessTimeForFailedDaysDesktopNotification()
{
    markOnlineBackupSuccess(mKVsupportFileManager.pathForApplicationFile(BackupFailCountFilePathId));
}

void KavoraOperationLogsController::markOnlineBackupSuccess(const QString &path)
{
    // A missing or unreadable record is left alone, so a success does not start one. Only the
    // success time changes; the failure count and the start of the streak stay as they are.
    const QVariant counter = PropertyList::readFile(path);
    if (!counter.isValid())
        return;
    QVariantMap map = counter.toMap();
    map.insert(QStringLiteral("BackupSuccessTime"), QDateTime::currentDateTimeUtc());
    PropertyList::writeFile(path, map);
}

// Counts failure days: the first failure starts the streak; later failures
// add one on each later calendar day, however many fail that day.
void KavoraOperationLogsController::updateScheduleBackupStatusAndTimeForFailedDaysDesktopNotificationWithStatus(
    int status, const QString &failureMessage, const QDateTime &scheduleTime)
{
    countScheduledBackupOutcome(mKVsupportFileManager.pathForApplicationFile(BackupFailCountFilePathId), mUserObject.userName(),
                                status, failureMessage, scheduleTime);
}

void KavoraOperationLogsController::countScheduledBackupOutcome(const QString &path, const QString &user, int status,
                                                                const QString &failureMessage, const QDateTime &scheduleTime,
                                                                bool startMissing)
{
    const QVariant counter = PropertyList::readFile(path);
    // Even with startMissing a file that exists but cannot be read is not replaced: a new record
    // is started only where there is no file at all.
    if (!counter.isValid() && (!startMissing || QFileInfo::exists(path)))
        return;
    QVariantMap map = counter.toMap();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QLatin1String lastCounted("LastCountedFailureDay");
    // A record without a schedule time has no streak yet, so this outcome starts it and the method
    // ends here. The keys must stay as they are spelled: with another spelling the values already
    // stored would no longer be found.
    if (!map.contains(QStringLiteral("ScheduleTime"))) {
        map.insert(QStringLiteral("BackupFailUser"), user);
        map.insert(QStringLiteral("IsPopShown"), false);
        if (status == 0) {
            // The streak is measured from the time the scheduler considered, or from now when none
            // was given.
            map.insert(QStringLiteral("ScheduleTime"), scheduleTime.isValid() ? scheduleTime : now);
            map.remove(QStringLiteral("BackupFailTime"));
            map.insert(QStringLiteral("BackupSuccessTime"), now);
            map.remove(QStringLiteral("PoupNotifyTime"));
            map.insert(QStringLiteral("BackuoFailCount"), 0);
        } else {
            map.insert(QStringLiteral("BackuoFailCount"), 1);
            map.insert(QStringLiteral("BackupFailureMsg"), failureMessage);
            map.insert(QStringLiteral("ScheduleTime"), scheduleTime.isValid() ? scheduleTime : now);
            // Without a schedule time the failure still counts as 1, but the failure and
            // notification times stay unset; the next counted failure fills them in.
            if (scheduleTime.isValid()) {
                map.insert(QStringLiteral("BackupFailTime"), now);
                map.insert(QStringLiteral("PoupNotifyTime"), now);
            }
            map.insert(lastCounted, now);
        }
        PropertyList::writeFile(path, map);
        return;
    }
    const QDateTime streakStart = map.value(QStringLiteral("ScheduleTime")).toDateTime();
    // Whole periods of 24 hours, cut off: with a start at 22:00, a failure at 21:00 the next day
    // gives 82800 / 86400 = 0 and is ignored, while one at 22:30 gives 1 and goes on. An
    // unreadable start counts as 0, so nothing is recorded, and a record of another account is
    // left untouched.
    const qint64 wholeDays = streakStart.isValid() ? streakStart.secsTo(now) / 86400 : 0;
    if (wholeDays < 1 || map.value(QStringLiteral("BackupFailUser")).toString() != user)
        return;
    if (status == 0) {
        map.insert(QStringLiteral("BackupSuccessTime"), now);
    } else {
        const QDateTime counted = map.value(lastCounted).toDateTime();
        // Times are stored in UTC but the day is the user's local one, so failures at 23:50 and
        // 00:10 local time fall on two days. Returning here also skips the write, so the message
        // of the day's first counted failure is the one kept.
        if (counted.isValid() && counted.toLocalTime().date() == now.toLocalTime().date())
            return;
        const QVariant stored = map.value(QStringLiteral("BackuoFailCount"));
        map.insert(QStringLiteral("BackuoFailCount"), stored.isValid() ? stored.toInt() + 1 : 1);
        map.insert(QStringLiteral("BackupFailUser"), user);
        map.insert(QStringLiteral("BackupFailureMsg"), failureMessage);
        // Reset with each newly counted day. The notification and failure times below are set only
        // when missing, so they keep the first moment of the streak.
        map.insert(QStringLiteral("IsPopShown"), false);
        if (!map.contains(QStringLiteral("PoupNotifyTime")))
            map.insert(QStringLiteral("PoupNotifyTime"), now);
        if (!map.contains(QStringLiteral("BackupFailTime")))
            map.insert(QStringLiteral("BackupFailTime"), now);
        map.insert(lastCounted, now);
    }
    PropertyList::writeFile(path, map);
}

void KavoraOperationLogsController::setDataAndShowSchLogs(const QString &text, bool details,
                                                          bool shouldDisplayEmailNotification)
{
    // The schedule controller gets the current models before it creates its files and shows the
    // log, so the error, counts and status must be final by now. The callers pass either a
    // sentence of their own without details, or an empty text with details.
    mSchLogsController.setDataForScheduleLogsController(mUserObject, mOperationStatsModel, mOpDataModel,
                                                        mErrorDataModel, mLogsDataModel);
    mSchLogsController.createFilesAndDataForSchedulerNotificationWithCurrentOperationData();
    mSchLogsController.showScheduleLogs(text, details, shouldDisplayEmailNotification);
}
