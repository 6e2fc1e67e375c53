#include "KavoraDaemon/CoreOperation/KavoraCoreOperationEngineOperation.h"

#include "Platform/BackgroundPriority.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationProcessLib.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineCommandLine.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineControllerProtocol.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineOperationManagerProtocol.h"
#include "KavoraDaemon/CoreOperation/KavoraOperationErrorTexts.h"
#include "CommonSources/StovaLib/StovaArgumentFile.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/InputBounds.h"
#include "Platform/NoFollowFolder.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <utility>
#include <pthread.h>

namespace {

std::atomic<quint64> gNextSerial{1};

const QString kServiceNotKnown = QStringLiteral("nodename nor servname provided, or not known");
const QString kNonRegularPrefix = QStringLiteral("skipping non-regular file ");

void rawTrace(const QString &text)
{
    TRBackupProgressLogger::progressLogger()->logInteractiveTrace(text, true);
}

quint64 bytes(const std::optional<double> &size)
{
    return size && *size > 0 ? quint64(std::llround(*size)) : 0;
}

} // namespace

KavoraCoreOperationEngineOperation::KavoraCoreOperationEngineOperation(qint64 engineNumber, const QStringList &arguments)
    : mEngineNumber(engineNumber),
      mSerial(gNextSerial.fetch_add(1)),
      mEngineArguments(arguments),
      mTaskEngineOperation(std::make_unique<KavoraCoreOperationProcessLib>(this))
{
    mParserController.setOpDelegate(this);
    mErrorParserController.setOpDelegate(this);
}

KavoraCoreOperationEngineOperation::~KavoraCoreOperationEngineOperation() = default;

void KavoraCoreOperationEngineOperation::setServerAddresses(const QString &stovaServerIP, const QString &serverIP)
{
    mStovaServerIP = stovaServerIP;
    mServerIP = serverIP;
}

void KavoraCoreOperationEngineOperation::setProcessTimingMsecs(int readInterval)
{
    mReadIntervalMsecs = readInterval;
}

void KavoraCoreOperationEngineOperation::writeTraceWithString(const QString &text, bool flush)
{
    const QString format = mParserType == 1 ? QStringLiteral("[%1] Link Engine No : %2 | %3 ")
                                            : QStringLiteral("[%1] Engine No : %2 | %3 ");
    TRBackupProgressLogger::progressLogger()->logInteractiveTrace(
        format.arg(operationTraceName(mEngineOperationType)).arg(mEngineNumber).arg(text), flush);
}

// ---------------------------------------------------------------- the run

void KavoraCoreOperationEngineOperation::runOnWorker(const QString &threadName)
{
    // The kernel keeps 15 bytes of a thread's name.
    ::pthread_setname_np(::pthread_self(), threadName.toUtf8().left(15).constData());
    main();
}

void KavoraCoreOperationEngineOperation::main()
{
    // The tool inherits it: a backup yields to the user instead of pausing,
    // a restore the user waits for does not (the worker may have run a
    // backup's engine before).
    if (mEngineOperationType == 2 || mEngineOperationType == 3)
        BackgroundPriority::applyForegroundToCurrentThread();
    else
        BackgroundPriority::applyToCurrentThread();
    if (isStoppedOrCancelled()) {
        terminateEngineProcessing();
        mFinished = true;
        return;
    }
    mExecuting = true;
    mNextAttempt = true;
    while (mNextAttempt) {
        mNextAttempt = false;
        intializeEngineOperation();
    }
    mExecuting = false;
    mFinished = true;
}

void KavoraCoreOperationEngineOperation::finishOnQueue()
{
    if (!mCompletionDue.exchange(false) || !mEngineControllerDelegate)
        return;
    mEngineControllerDelegate->didCompleteEngineTaskWithEngineNumber(
        {{QStringLiteral("engineRetryCount"), mEngineRetryCount},
         {QStringLiteral("engineNumber"), mEngineNumber},
         {QStringLiteral("engineSerial"), mSerial}});
}

void KavoraCoreOperationEngineOperation::intializeEngineOperation()
{
    KavoraCoreOperationProcessLib &task = *mTaskEngineOperation;
    const QString notRewritten = mIsEngineRetrying ? rewriteArgumentsForRetry() : QString();
    mIsEngineRetrying = false;
    if (!notRewritten.isEmpty()) {
        // The tool would run the failed arguments again, or what another
        // left at the name: the retry ends with the reason instead.
        taskDidFailToLaunch(notRewritten, &task);
        taskDidFinishedForEngine(&task);
        return;
    }
    task.setErrorDataFilePath(mErrorFilePath);
    task.setOutDataFilePath(mOutputFilePath);
    task.setArguments(mEngineArguments);
    task.setEnvironment(mEnvironment);
    task.setWorkingDirectory(mWorkingDirectory);
    task.setTimingMsecs(mReadIntervalMsecs);
    if (mCredentials.switchesUser())
        task.setCredentials(mCredentials.uid(), mCredentials.gid(), mCredentials.groups());
    mIsEngineRetryingForServiceNotKnow = false;
    // Files kept from an earlier run (work files retained) would be read as
    // this run's output.
    TRUtility::removeFile(mOutputFilePath);
    TRUtility::removeFile(mErrorFilePath);
    mAttemptExitStatus = 0;
    mAttemptHadErrorText = false;
    mLastErrorText.clear();
    if (!mCredentials.error().isEmpty()) {
        // A root daemon never runs the tool with its own rights for a profile.
        taskDidFailToLaunch(mCredentials.error(), &task);
        taskDidFinishedForEngine(&task);
        return;
    }
    task.startProcess();
}

void KavoraCoreOperationEngineOperation::taskDidFinishedForEngine(KavoraCoreOperationProcessLib *)
{
    sendPendingReports(false);
    // A stopped engine is being replaced or ended: its list stays for the
    // engine that may run it again.
    if (isStoppedOrCancelled()) {
        terminateEngineProcessing();
        return;
    }
    retryAfterUnexpectedEnd();
    if (mShouldEngineRetry && mIsEngineRetrying && mEngineRetryCount <= mTotalPerEngineRetryCount) {
        waitBeforeRetry();
        retryEngineOperation();
        return;
    }
    finishEngine();
}

bool KavoraCoreOperationEngineOperation::taskCancelledDuringExecution()
{
    // Asked right after the tool's exit, while its status is still known.
    const int status = mTaskEngineOperation->terminationStatus();
    if (status != 0)
        mAttemptExitStatus = status;
    return isStoppedOrCancelled();
}

// A tool that was killed (by a signal nobody here sent) or failed without a
// word has not finished its list: that is a retry error like a lost
// connection, not a finished list.
void KavoraCoreOperationEngineOperation::retryAfterUnexpectedEnd()
{
    if (mAttemptExitStatus == 0 || mAttemptHadErrorText || mIsEngineRetrying)
        return;
    KavoraOperationErrorDataModel record;
    record.FailureType = KavoraOperationErrorTexts::Retry;
    record.errorDescription = mAttemptExitStatus > 128
                                  ? QStringLiteral("Reason: The storage tool ended unexpectedly (signal %1)").arg(mAttemptExitStatus - 128)
                                  : QStringLiteral("Reason: The storage tool ended unexpectedly (status %1)").arg(mAttemptExitStatus);
    writeTraceWithString(record.errorDescription, true);
    handleRetryRecord(record);
}

void KavoraCoreOperationEngineOperation::waitBeforeRetry()
{
    mEngineRetryTime = mRetryWaitSeconds;
    writeTraceWithString(QStringLiteral("Entered in retrying mode for Engine Retrying Count: %1 | Retry time: %2| Per Engine "
                                        "Retry count: %3")
                             .arg(mEngineRetryCount)
                             .arg(mEngineRetryTime)
                             .arg(mTotalPerEngineRetryCount),
                         true);
    writeTraceWithString(QStringLiteral("Waiting %1 s before running %2 again, after: %3")
                             .arg(mEngineRetryTime)
                             .arg(QFileInfo(mInputFilePath).fileName(),
                                  mRetryReason.isEmpty() ? QStringLiteral("an error without text") : mRetryReason),
                         true);
    std::unique_lock<std::mutex> lock(mConditionMutex);
    mCondition.wait_for(lock, std::chrono::seconds(mEngineRetryTime), [this] { return isStoppedOrCancelled(); });
}

void KavoraCoreOperationEngineOperation::retryEngineOperation()
{
    if (isStoppedOrCancelled()) {
        writeTraceWithString(QStringLiteral("Terminate engine operation if cancelled during retrying"), true);
        terminateEngineProcessing();
        return;
    }
    if (tunnelRetriesSpent(mIsSSL, mEngineRetryCount)) {
        // Whoever can block the tunnel must not make the account's files
        // travel in clear: the operation ends as failed, over the tunnel or
        // not at all, and the stored choice stays the user's.
        writeTraceWithString(QStringLiteral("The encrypted tunnel to the server failed %1 times in a row; the operation "
                                            "ends as failed and never goes around the tunnel")
                                 .arg(mEngineRetryCount),
                             true);
        if (mEngineControllerDelegate)
            mEngineControllerDelegate->stopEnginesAsTunnelFailed();
        terminateEngineProcessing();
        return;
    }
    writeTraceWithString(QStringLiteral("Starting Engine again after retry time"), true);
    mParserController.resetParserController();
    mErrorParserController.resetParserController();
    mParserController.setShouldSkipAlreadyProcessedPath(true);
    mNextAttempt = true;
}

void KavoraCoreOperationEngineOperation::stopEngine()
{
    mEngineStopped = true;
    {
        std::lock_guard<std::mutex> lock(mConditionMutex);
        mCondition.notify_all();
    }
    const QString format = mParserType == 1 ? QStringLiteral("Stop Link engine isready %1 isExecuting %2")
                                            : QStringLiteral("Stop engine isready %1 isExecuting %2");
    writeTraceWithString(format.arg(int(isReady())).arg(int(isExecuting())), true);
    // Kills this engine's running tool, or keeps the next one from starting.
    mTaskEngineOperation->stopProcess();
    if (!isExecuting() && !isFinished()) {
        writeTraceWithString(QStringLiteral("Operation stopped before it started executing : terminate engine"), true);
        terminateEngineProcessing();
        return;
    }
    mParserController.setShouldStopParsing(true);
    mErrorParserController.setShouldStopParsing(true);
}

void KavoraCoreOperationEngineOperation::terminateEngineProcessing()
{
    // Owed before the end is claimed: a stop from another thread may claim
    // it while the worker ends on its own, and the worker sends the
    // completion as soon as its run returns, while the claimer still
    // traces. (The controller drops completions of operations that have
    // ended.)
    mCompletionDue = true;
    if (mTerminated.exchange(true))
        return;
    writeTraceWithString(QStringLiteral("Terminate Engine Processing"), true);
}

// ---------------------------------------------------------------- the end of a list

// The work files lie in the profile's operation folder: they go with the
// tool's user's rights, so a link planted there removes nothing of others.
void KavoraCoreOperationEngineOperation::removeWorkFiles()
{
    if (!mArgumentsFilePath.isEmpty())
        KavoraEngineCommandLine::removeSecretFiles(mArgumentsFilePath, mCredentials);
    if (TRUtility::shouldRetainCoreOperationFiles())
        return;
    mCredentials.writeAsTool([this] {
        TRUtility::removeFile(mInputFilePath);
        if (mEngineOperationType >= 0 && mEngineOperationType <= 3 && !mArgumentsFilePath.isEmpty())
            TRUtility::removeFile(mArgumentsFilePath);
        return true;
    });
}

QVariantMap KavoraCoreOperationEngineOperation::engineDetails() const
{
    return {{QStringLiteral("engineDetails"), QVariant::fromValue(mEngineStatsModel)},
            {QStringLiteral("engineNumber"), mEngineNumber}};
}

QVariantMap KavoraCoreOperationEngineOperation::completionDetails() const
{
    QVariantMap details = engineDetails();
    details.insert(QStringLiteral("inputFilePath"), mInputFilePath);
    if (mUpdateRetainFailureFileList.isEmpty())
        return details;
    quint64 backedUpSize = 0;
    for (const QString &name : mUpdateRetainFailureFileList)
        backedUpSize += mEngineBackupFileList.value(name);
    details.insert(QStringLiteral("engineUpdateRetainFailureList"), mUpdateRetainFailureFileList);
    details.insert(QStringLiteral("backedupSize"), backedUpSize);
    return details;
}

void KavoraCoreOperationEngineOperation::finishEngine()
{
    removeWorkFiles();
    mEngineStatsModel.permissionDeniedErrorForFiles = quint64(qMax<qint64>(0, mFilePermissionError));
    if (!mSkippingNonRegularFileList.isEmpty())
        processSkippingNonRegularFileError();
    if (mManagerDelegate)
        mManagerDelegate->engineDidCompleteProcessingwithEngineDetails(completionDetails());
    if (mEngineControllerDelegate)
        mEngineControllerDelegate->totalOutputFileFromEngine(quint64(mEngineBackupFileList.size() + mEngineSyncBackupFileList.size()
                                                                     + mEngineSkippedFileList.size()
                                                                     + mEngineFailureFileList.size()));
    readjustCounts();
    mCompletionDue = true;
}

void KavoraCoreOperationEngineOperation::processSkippingNonRegularFileError()
{
    for (const QString &line : std::as_const(mSkippingNonRegularFileList)) {
        const QString text = line.trimmed();
        if (!text.startsWith(kNonRegularPrefix))
            continue;
        // The path is quoted.
        const QString quoted = text.mid(kNonRegularPrefix.size());
        if (quoted.size() < 2)
            continue;
        const QString path = quoted.mid(1, quoted.size() - 2);
        KavoraOperationErrorDataModel record;
        record.FailureType = KavoraOperationErrorTexts::Failure;
        record.errorFileName = QStringLiteral("[%1]").arg(path);
        record.errorDescription = QStringLiteral("Error Info: [%1] [%2] %3")
                                      .arg(TRUtility::getSessionLogTime().toUpper(), path,
                                           QStringLiteral("Reason: skipping non-regular file"));
        errorParserDidReceiveErrorForFileData(record);
    }
}

void KavoraCoreOperationEngineOperation::readjustCounts()
{
    qint64 skippedAlsoCounted = 0;
    for (const QString &name : std::as_const(mEngineSkippedFileList))
        skippedAlsoCounted += int(mEngineBackupFileList.contains(name)) + int(mEngineSyncBackupFileList.contains(name))
                              + int(mEngineFailureFileList.contains(name));
    // Failures reported twice for one backed-up file (by its name and by a
    // longer form of it).
    const auto countTwice = [this](QStringList names, bool exact) {
        qint64 twice = 0;
        for (auto key = mEngineBackupFileList.keyBegin(); key != mEngineBackupFileList.keyEnd(); ++key) {
            QStringList matching;
            for (const QString &name : std::as_const(names))
                if (exact ? name == *key : name.contains(*key))
                    matching << name;
            if (matching.size() >= 2) {
                twice += matching.size() - 1;
                for (const QString &name : std::as_const(matching))
                    names.removeAll(name);
            }
        }
        return twice;
    };
    QStringList plainFailures;
    for (const QString &name : std::as_const(mEngineFailureFileList))
        if (!mUpdateRetainFailureFileList.contains(name))
            plainFailures << name;
    const qint64 failedTwice = countTwice(plainFailures, false) + countTwice(mUpdateRetainFailureFileList, true);
    if ((skippedAlsoCounted > 0 || failedTwice > 0) && mManagerDelegate)
        mManagerDelegate->reAdjustConsideredFilesCount(
            {{QStringLiteral("consideredFileCount"), skippedAlsoCounted}, {QStringLiteral("failureFileCount"), failedTwice}});
}

// ---------------------------------------------------------------- retries

// The argument file lies in the profile's operation folder: it is read and
// written with the tool's user's rights, the read bounded and through no
// link or pipe she put at its name. The reason when it cannot be.
QString KavoraCoreOperationEngineOperation::rewriteArgumentsForRetry()
{
    if (mArgumentsFilePath.isEmpty() || mEngineOperationType < 0 || mEngineOperationType > 3)
        return {};
    QString reason;
    const bool done = mCredentials.writeAsTool([this, &reason] {
        QByteArray data;
        if (!NoFollowFolder::readFileAt(mArgumentsFilePath, &data, InputBounds::kMaxFileBytes)) {
            reason = QStringLiteral("the file %1 could not be read: %2").arg(mArgumentsFilePath, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        QStringList lines = QString::fromUtf8(data).split(QLatin1Char('\n'));
        const bool backup = mEngineOperationType <= 1;
        const qsizetype serverLine = lines.size() - (backup ? 1 : 2);
        const qsizetype portLine = serverLine - 1;
        // A file without the lines to change runs again as it stands.
        if (portLine < 0)
            return true;
        if (mIsEngineRetryingForServiceNotKnow && !mStovaServerIP.isEmpty() && !mServerIP.isEmpty())
            lines[serverLine].replace(mStovaServerIP, mServerIP);
        if (!mKeepsPortOnRetry)
            lines[portLine] = QStringLiteral("--port=4437");
        return StovaArgumentFile::write(lines, mArgumentsFilePath, &reason);
    });
    if (done)
        return {};
    if (reason.isEmpty())
        reason = mCredentials.error().isEmpty() ? QStringLiteral("the tool's user's file rights were refused") : mCredentials.error();
    return QStringLiteral("Reason: The argument file could not be written again for the retry: ") + reason;
}

void KavoraCoreOperationEngineOperation::handleRetryRecord(const KavoraOperationErrorDataModel &record)
{
    if (record.errorDescription.contains(kServiceNotKnown))
        mIsEngineRetryingForServiceNotKnow = true;
    mIsEngineRetrying = true;
    // A retry the parser gathers from the whole error text carries no
    // description of its own: the text itself is the cause.
    mRetryReason = record.errorDescription.isEmpty() ? mLastErrorText : record.errorDescription;
    ++mEngineRetryCount;
    writeTraceWithString(QStringLiteral("Retry for engine with retry count: %1").arg(mEngineRetryCount), true);
    if (mEngineControllerDelegate)
        mEngineControllerDelegate->engineDidReceiveRetryWithEngineNumber(
            {{QStringLiteral("retry"), true}, {QStringLiteral("engineNumber"), mEngineNumber}});
    if (mManagerDelegate)
        mManagerDelegate->engineDidReceiveErrorForFileData(record, engineDetails());
}

// ---------------------------------------------------------------- runner callbacks

void KavoraCoreOperationEngineOperation::taskDidReceiveData(const QString &text, KavoraCoreOperationProcessLib *)
{
    if (mCancelled) {
        if (mParserType == 1)
            rawTrace(QStringLiteral("LINK-FLOW:Engine No:%1 received data in cancelled state %2").arg(mEngineNumber).arg(text));
        return;
    }
    if (mIsEngineRetrying)
        writeTraceWithString(QStringLiteral("Retry Flag set  But task received with data %1").arg(text.size()), true);
    mEngineRetryCount = 0;
    // A line is at most one report: room for them all at once.
    mPendingReports.reserve(mPendingReports.files.size() + text.count(QLatin1Char('\n')) + 1);
    if (mParserType == 0)
        mParserController.parseOutputForEngine(text);
    else
        mParserController.parseLinkOutputForEngine(text);
}

void KavoraCoreOperationEngineOperation::taskDidReceiveError(const QString &text, KavoraCoreOperationProcessLib *engine)
{
    if (mCancelled) {
        if (mParserType == 1)
            rawTrace(QStringLiteral("LINK-FLOW:Engine No:%1 taskDidReceiveError in cancelled state %2").arg(mEngineNumber).arg(InputBounds::traced(text)));
        return;
    }
    mAttemptHadErrorText = true;
    mLastErrorText = text.trimmed();
    if (mParserType == 0) {
        writeTraceWithString(QStringLiteral("Engine Task encountered an error: %1").arg(InputBounds::traced(text)), true);
        mErrorParserController.parseErrorString(text, engine);
    } else {
        rawTrace(QStringLiteral("LINK-FLOW:Engine No:%1 taskDidReceiveError %2").arg(mEngineNumber).arg(InputBounds::traced(text)));
        mErrorParserController.parseLinkErrorString(text, engine);
    }
}

void KavoraCoreOperationEngineOperation::taskDidFailToLaunch(const QString &reason, KavoraCoreOperationProcessLib *)
{
    // Running the list again cannot help: the operation ends with the reason.
    KavoraOperationErrorDataModel record;
    record.FailureType = KavoraOperationErrorTexts::Critical;
    record.errorDescription = reason.startsWith(QLatin1String("Reason:"))
                                  ? reason
                                  : QStringLiteral("Reason: The storage tool could not be started: %1").arg(reason);
    errorParserDidReceiveErrorForFileData(record);
}

void KavoraCoreOperationEngineOperation::taskDidExitWithoutError(KavoraCoreOperationProcessLib *)
{
    // A stopped engine ends through its completion alone.
    if (isStoppedOrCancelled() || !mEngineControllerDelegate || mSlotFreed.exchange(true))
        return;
    mEngineControllerDelegate->engineDidFreeSlot(
        {{QStringLiteral("engineNumber"), mEngineNumber}, {QStringLiteral("engineSerial"), mSerial}});
}

// ---------------------------------------------------------------- parser callbacks

void KavoraCoreOperationEngineOperation::parserDidReceiveProgressForFileData(const KavoraCoreOperationProgressModel &progressData,
                                                                             std::optional<bool> syncFile)
{
    if (mCancelled)
        return;
    // A file is counted once, whatever lines the tool repeats for it.
    const QString &path = progressData.transferedFilePath;
    if (syncFile && (mEngineBackupFileList.contains(path) || mEngineSyncBackupFileList.contains(path)))
        syncFile.reset();
    const quint64 size = bytes(progressData.filesize);
    if (syncFile && *syncFile) {
        ++mEngineStatsModel.fileCountSyncForEngine;
        mEngineStatsModel.totalSyncFileSizeForEngine += size;
        mEngineSyncBackupFileList.insert(path, size);
    } else if (syncFile) {
        ++mEngineStatsModel.fileCountSuccessForEngine;
        mEngineStatsModel.totalBackedUpFileSizeForEngine += size;
        mEngineBackupFileList.insert(path, size);
    }
    mPendingReports.append(progressData, syncFile);
}

void KavoraCoreOperationEngineOperation::parserDidFinishProgressBatch(const KavoraCoreOperationProgressModel &)
{
    sendPendingReports(!mCancelled);
}

// The reports of a read go to the manager together; a read cut short by a
// stop sends its reports without a batch end, before the engine ends.
void KavoraCoreOperationEngineOperation::sendPendingReports(bool batchEnded)
{
    if (mPendingReports.isEmpty())
        return;
    KavoraEngineProgressBatch reports = std::exchange(mPendingReports, {});
    if (!mManagerDelegate)
        return;
    try {
        mManagerDelegate->engineDidReceiveProgressBatch(std::move(reports), batchEnded, engineDetails());
    } catch (const std::exception &error) {
        writeTraceWithString(QStringLiteral("Exception in parserDidFinishProgressBatch : %1").arg(QString::fromUtf8(error.what())),
                             true);
    }
}

bool KavoraCoreOperationEngineOperation::updateSkipErrorForFileData(const QString &name)
{
    if (name.isEmpty() || mEngineSkippedFileList.contains(name))
        return false;
    mEngineSkippedFileList << name;
    return true;
}

bool KavoraCoreOperationEngineOperation::addFailedName(const KavoraOperationErrorDataModel &record, const QString &name)
{
    if (name.isEmpty() || mEngineFailureFileList.contains(name))
        return false;
    mEngineFailureFileList << name;
    if (record.errorCode == 1012)
        mUpdateRetainFailureFileList << record.errorFileName;
    ++mEngineStatsModel.fileCountFailureForEngine;
    return true;
}

void KavoraCoreOperationEngineOperation::reportError(const KavoraOperationErrorDataModel &record)
{
    if (record.errorDescription.isEmpty() || mEngineErrorLogsFileList.contains(record.errorDescription))
        return;
    mEngineErrorLogsFileList << record.errorDescription;
    if (mManagerDelegate)
        mManagerDelegate->engineDidReceiveErrorForFileData(record, engineDetails());
}

void KavoraCoreOperationEngineOperation::errorParserDidReceiveErrorForFileData(const KavoraOperationErrorDataModel &record)
{
    if (mCancelled)
        return;
    const QString name = record.errorFileName.isEmpty() ? record.errorDescription : record.errorFileName;
    switch (record.FailureType) {
    case KavoraOperationErrorTexts::Retry:
        // Reaches the manager once, from the retry handling.
        handleRetryRecord(record);
        return;
    case KavoraOperationErrorTexts::Skip:
        if (updateSkipErrorForFileData(name))
            reportError(record);
        return;
    case KavoraOperationErrorTexts::Failure:
        if (addFailedName(record, name))
            reportError(record);
        return;
    default:
        reportError(record);
    }
}

void KavoraCoreOperationEngineOperation::willSendToCollectLinkFailedDetails(const QVariantList &records)
{
    if (mManagerDelegate)
        mManagerDelegate->shouldSendToCollectLinkFailedDetails(records);
}
