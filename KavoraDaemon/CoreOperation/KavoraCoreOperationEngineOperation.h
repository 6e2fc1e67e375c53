#pragma once
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationErrorParserController.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationOutputParserController.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationParserDelegate.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationProcessLibProtocol.h"
#include "KavoraDaemon/Logging/KavoraCoreOperationStatsModel.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineCredentials.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineProgressBatch.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class KavoraCoreOperationProcessLib;
class KavoraEngineControllerProtocol;
class KavoraEngineOperationManagerProtocol;

// One engine of a core operation: runs the storage tool (or the rsync-style
// client) over one numbered input list, with retries. Its queue (the engine
// pool's, or the link handler's) runs runOnWorker() on one of the queue's
// worker threads, then finishOnQueue().
//
// An attempt starts the tool through a KavoraCoreOperationProcessLib and
// waits for it on this thread while the tool's output and error files are
// read every second; output lines go to the output parser and error text to
// the error parser, whose per-file records become this engine's lists and
// counters and go on to the manager. After a retry error (a network failure,
// a refused connection) the engine waits (retryWaitSeconds, 120 by default)
// and runs the list again, rewriting the port argument ("--port=4437") and,
// after a failed name look-up, the server address; at most
// totalPerEngineRetryCount retries in a row (a run that produced output
// starts the count again). An engine of an SSL account asks its controller
// to stop every engine at its fourth retry: the operation fails, it never
// goes on without the tunnel.
//
// A tool that exits with status 0 and no error text has finished the list
// for good: the engine tells its controller at once (engineDidFreeSlot), so
// the next list can start while this engine still reads and counts the
// tool's last output.
//
// When the list is done, the engine hands the manager its counters, removes
// its input list and argument file (unless work files are retained) and its
// secret files, and reports its completion to the controller once it has
// left the queue. A stopped or cancelled engine ends at once, keeps its
// files, sends no counters and still reports its completion.
//
// stopEngine() and cancel() may come from any thread; the other calls come on
// the engine's own thread.
class KavoraCoreOperationEngineOperation : public KavoraCoreOperationProcessLibProtocol,
                                           public KavoraCoreOperationParserDelegate
{
public:
    static constexpr qint64 kDefaultRetryWaitSeconds = 120;

    KavoraCoreOperationEngineOperation(qint64 engineNumber, const QStringList &arguments);
    ~KavoraCoreOperationEngineOperation() override;
    KavoraCoreOperationEngineOperation(const KavoraCoreOperationEngineOperation &) = delete;
    KavoraCoreOperationEngineOperation &operator=(const KavoraCoreOperationEngineOperation &) = delete;

    // ---- set by the creator before the engine is queued
    qint64 engineNumber() const override { return mEngineNumber; }
    // Unique per engine object of the process.
    quint64 serial() const { return mSerial; }
    // The tool's command line (element 0 the tool).
    QStringList engineArguments() const { return mEngineArguments; }
    // The whole argument array the command line and argument file came from.
    QStringList argumentArray() const { return mArgumentArray; }
    void setArgumentArray(const QStringList &arguments) { mArgumentArray = arguments; }
    KavoraEngineOperationManagerProtocol *managerDelegate() const { return mManagerDelegate; }
    void setManagerDelegate(KavoraEngineOperationManagerProtocol *manager) { mManagerDelegate = manager; }
    KavoraEngineControllerProtocol *engineControllerDelegate() const { return mEngineControllerDelegate; }
    void setEngineControllerDelegate(KavoraEngineControllerProtocol *controller) { mEngineControllerDelegate = controller; }
    int engineOperationType() const override { return mEngineOperationType; }
    void setEngineOperationType(int type) { mEngineOperationType = type; }
    int engineOperationDetailedType() const override { return mEngineOperationDetailedType; }
    void setEngineOperationDetailedType(int type) { mEngineOperationDetailedType = type; }
    QString userName() const override { return mUserName; }
    void setUserName(const QString &name) { mUserName = name; }
    QString profileName() const override { return mProfileName; }
    void setProfileName(const QString &name) { mProfileName = name; }
    QString inputFilePath() const { return mInputFilePath; }
    void setInputFilePath(const QString &path) { mInputFilePath = path; }
    QString outputFilePath() const { return mOutputFilePath; }
    void setOutputFilePath(const QString &path) { mOutputFilePath = path; }
    QString errorFilePath() const { return mErrorFilePath; }
    void setErrorFilePath(const QString &path) { mErrorFilePath = path; }
    QString argumentsFilePath() const { return mArgumentsFilePath; }
    void setArgumentsFilePath(const QString &path) { mArgumentsFilePath = path; }
    // Variables added to the tool's environment.
    QMap<QString, QString> environment() const { return mEnvironment; }
    void setEnvironment(const QMap<QString, QString> &environment) { mEnvironment = environment; }
    bool shouldEngineRetry() const { return mShouldEngineRetry; }
    void setShouldEngineRetry(bool retry) { mShouldEngineRetry = retry; }
    int totalPerEngineRetryCount() const { return mTotalPerEngineRetryCount; }
    void setTotalPerEngineRetryCount(int count) { mTotalPerEngineRetryCount = count; }
    bool isSSL() const { return mIsSSL; }
    void setIsSSL(bool ssl) { mIsSSL = ssl; }
    // Retries over the encrypted tunnel before the operation ends as failed.
    static constexpr int kTunnelRetries = 4;
    // Whether an engine with this many retries in a row ends its operation
    // instead of trying again: only over the tunnel, at kTunnelRetries.
    static bool tunnelRetriesSpent(bool ssl, qint64 retryCount) { return ssl && retryCount >= kTunnelRetries; }
    // The rsync-style client of the older account type has no alternate
    // port: its retries keep the port (a tunnel's or the direct one).
    void setKeepsPortOnRetry(bool keeps) { mKeepsPortOnRetry = keeps; }
    // 0 transfer output, 1 deduplication link output.
    int parserType() const { return mParserType; }
    void setParserType(int type) { mParserType = type; }
    QString serverRoot() const override { return mServerRoot; }
    void setServerRoot(const QString &root) { mServerRoot = root; }
    bool notifySpecialFailureState() const override { return mNotifySpecialFailureState; }
    void setNotifySpecialFailureState(bool notify) { mNotifySpecialFailureState = notify; }
    // The account's server name and its alternate address (the retry after a
    // failed name look-up puts the second in place of the first).
    void setServerAddresses(const QString &stovaServerIP, const QString &serverIP);
    void setCredentials(const KavoraEngineCredentials &credentials) { mCredentials = credentials; }
    void setWorkingDirectory(const QString &folder) { mWorkingDirectory = folder; }
    // Seconds to wait before a retry (engineRetryTime is set to it before
    // every wait).
    void setRetryWaitSeconds(qint64 seconds) { mRetryWaitSeconds = seconds; }
    qint64 engineRetryTime() const { return mEngineRetryTime; }
    // The runner's read interval, in milliseconds.
    void setProcessTimingMsecs(int readInterval);

    // ---- the run
    // Runs main() on the calling thread, a worker the queue keeps for the
    // whole operation, named threadName while this engine runs on it, so a
    // list costs no thread start of its own.
    void runOnWorker(const QString &threadName);
    void main();
    // After main() has returned: the completion call to the controller, when due.
    void finishOnQueue();
    void cancel() { mCancelled = true; }
    bool isCancelled() const { return mCancelled; }
    bool isExecuting() const { return mExecuting; }
    bool isFinished() const { return mFinished; }
    bool isReady() const { return true; }
    void stopEngine();
    void terminateEngineProcessing();
    void writeTraceWithString(const QString &text, bool flush);

    // ---- state
    qint64 engineRetryCount() const { return mEngineRetryCount; }
    bool isEngineRetrying() const { return mIsEngineRetrying; }
    KavoraCoreOperationStatsModel engineStatsModel() const { return mEngineStatsModel; }
    QStringList engineSkippedFileList() const { return mEngineSkippedFileList; }
    QStringList engineFailureFileList() const { return mEngineFailureFileList; }
    QStringList updateRetainFailureFileList() const { return mUpdateRetainFailureFileList; }
    bool containsFileInSkippedList(const QString &name) const { return mEngineSkippedFileList.contains(name); }
    bool containsFileInFailureList(const QString &name) const { return mEngineFailureFileList.contains(name); }
    bool containsFileInErrorLogsList(const QString &text) const { return mEngineErrorLogsFileList.contains(text); }
    // Adds a skipped name; true when it was new.
    bool updateSkipErrorForFileData(const QString &name);

    // ---- runner (KavoraCoreOperationProcessLibProtocol)
    void taskDidReceiveData(const QString &text, KavoraCoreOperationProcessLib *engine) override;
    void taskDidReceiveError(const QString &text, KavoraCoreOperationProcessLib *engine) override;
    void taskDidFinishedForEngine(KavoraCoreOperationProcessLib *engine) override;
    bool taskCancelledDuringExecution() override;
    void taskDidFailToLaunch(const QString &reason, KavoraCoreOperationProcessLib *engine) override;
    void taskDidExitWithoutError(KavoraCoreOperationProcessLib *engine) override;
    // Whether this engine has told its controller its slot is free.
    bool hasFreedSlot() const { return mSlotFreed; }

    // ---- parsers (KavoraCoreOperationParserDelegate)
    qint64 filePermissionError() const override { return mFilePermissionError; }
    void setFilePermissionError(qint64 count) override { mFilePermissionError = count; }
    void addSkippingNonRegularFile(const QString &line) override { mSkippingNonRegularFileList << line; }
    bool containsFileInBackupList(const QString &path) const override { return mEngineBackupFileList.contains(path); }
    bool containsFileInSyncList(const QString &path) const override { return mEngineSyncBackupFileList.contains(path); }
    void parserDidReceiveProgressForFileData(const KavoraCoreOperationProgressModel &progressData,
                                             std::optional<bool> syncFile) override;
    void parserDidFinishProgressBatch(const KavoraCoreOperationProgressModel &lastReport) override;
    void errorParserDidReceiveErrorForFileData(const KavoraOperationErrorDataModel &record) override;
    void willSendToCollectLinkFailedDetails(const QVariantList &records) override;

private:
    void intializeEngineOperation();
    void retryEngineOperation();
    void waitBeforeRetry();
    void finishEngine();
    QString rewriteArgumentsForRetry();
    void handleRetryRecord(const KavoraOperationErrorDataModel &record);
    void retryAfterUnexpectedEnd();
    bool addFailedName(const KavoraOperationErrorDataModel &record, const QString &name);
    void reportError(const KavoraOperationErrorDataModel &record);
    void processSkippingNonRegularFileError();
    void sendPendingReports(bool batchEnded);
    void readjustCounts();
    void removeWorkFiles();
    QVariantMap engineDetails() const;
    QVariantMap completionDetails() const;
    bool isStoppedOrCancelled() const { return mEngineStopped || mCancelled; }

    const qint64 mEngineNumber;
    const quint64 mSerial;
    const QStringList mEngineArguments;
    QStringList mArgumentArray;
    KavoraEngineOperationManagerProtocol *mManagerDelegate = nullptr;
    KavoraEngineControllerProtocol *mEngineControllerDelegate = nullptr;
    int mEngineOperationType = 0;
    int mEngineOperationDetailedType = 0;
    QString mUserName;
    QString mProfileName;
    QString mInputFilePath;
    QString mOutputFilePath;
    QString mErrorFilePath;
    QString mArgumentsFilePath;
    QMap<QString, QString> mEnvironment;
    bool mShouldEngineRetry = false;
    int mTotalPerEngineRetryCount = 0;
    qint64 mEngineRetryCount = 0;
    qint64 mRetryWaitSeconds = kDefaultRetryWaitSeconds;
    qint64 mEngineRetryTime = 0;
    bool mIsEngineRetrying = false;
    // What made the engine retry last, and the tool's last error text, for
    // the trace of its wait.
    QString mRetryReason;
    QString mLastErrorText;
    bool mIsEngineRetryingForServiceNotKnow = false;
    bool mIsSSL = false;
    bool mKeepsPortOnRetry = false;
    int mParserType = 0;
    QString mServerRoot;
    bool mNotifySpecialFailureState = false;
    qint64 mFilePermissionError = 0;
    QString mStovaServerIP;
    QString mServerIP;
    KavoraEngineCredentials mCredentials;
    QString mWorkingDirectory;
    int mReadIntervalMsecs = 1000;

    std::atomic<bool> mEngineStopped{false};
    std::atomic<bool> mCancelled{false};
    std::atomic<bool> mExecuting{false};
    std::atomic<bool> mFinished{false};
    std::atomic<bool> mCompletionDue{false};
    std::atomic<bool> mTerminated{false};
    std::atomic<bool> mSlotFreed{false};
    bool mNextAttempt = false;
    // The current attempt: the tool's exit status and whether it wrote error text.
    int mAttemptExitStatus = 0;
    bool mAttemptHadErrorText = false;
    std::mutex mConditionMutex;
    std::condition_variable mCondition;

    std::unique_ptr<KavoraCoreOperationProcessLib> mTaskEngineOperation;
    KavoraCoreOperationOutputParserController mParserController;
    KavoraCoreOperationErrorParserController mErrorParserController;
    KavoraCoreOperationStatsModel mEngineStatsModel;
    QHash<QString, quint64> mEngineBackupFileList;
    QHash<QString, quint64> mEngineSyncBackupFileList;
    QStringList mEngineSkippedFileList;
    QStringList mEngineFailureFileList;
    QStringList mEngineErrorLogsFileList;
    QStringList mUpdateRetainFailureFileList;
    QStringList mSkippingNonRegularFileList;
    // This read's file reports, for the manager at its end.
    KavoraEngineProgressBatch mPendingReports;
};
