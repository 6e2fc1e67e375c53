#pragma once
#include "CommonSources/StovaLib/KVIncrementalFileReader.h"
#include "CommonSources/StovaLib/KVOutputStreamBuffer.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>
#include <sys/types.h>

class ChildProcess;
class QEventLoop;
class KavoraCoreOperationProcessLibProtocol;

// Runs the storage tool (or the rsync-style client) of one engine as a child
// process and follows the two files the tool writes, its output file and its
// error file (named on its command line).
//
// startProcess blocks the calling thread (the engine's) until the tool has
// exited and completion has run; meanwhile the thread's event loop turns and
// reads what has newly arrived in the output file whenever a file in its
// folder is written, and in both files once a second: new
// error text goes whole to taskDidReceiveError, new output text in complete
// lines to taskDidReceiveData. A UTF-8 character cut between two reads waits
// for its end; bytes that are not UTF-8 are read as Mac OS Roman, so no text
// is lost. Once the tool has exited (and so has written all it will), the
// thread drains both files, delivers a last output line that has no line
// feed, deletes the two files unless work files are to be kept and calls
// taskDidFinishedForEngine. A tool that exits with status 0 and an empty
// error file is told to the engine at the exit itself
// (taskDidExitWithoutError), before that drain.
//
// stopProcess may come from any thread: it kills the tool this runner
// started (signal 9), or, before the tool is launched, makes the start end
// without launching it.
class KavoraCoreOperationProcessLib
{
public:
    // The most of the tool's output read and handed on in one go.
    static constexpr qint64 kOutputPieceBytes = 64 * 1024;

    explicit KavoraCoreOperationProcessLib(KavoraCoreOperationProcessLibProtocol *controller);
    ~KavoraCoreOperationProcessLib();
    KavoraCoreOperationProcessLib(const KavoraCoreOperationProcessLib &) = delete;
    KavoraCoreOperationProcessLib &operator=(const KavoraCoreOperationProcessLib &) = delete;

    KavoraCoreOperationProcessLibProtocol *operationDelegate() const { return mOperationDelegate; }
    // Element 0 is the program; emptied when a run completes.
    QStringList arguments() const { return mArguments; }
    void setArguments(const QStringList &arguments) { mArguments = arguments; }
    // Variables set for the child on top of the program's environment.
    QMap<QString, QString> environment() const { return mEnvironment; }
    void setEnvironment(const QMap<QString, QString> &environment) { mEnvironment = environment; }
    QString workingDirectory() const { return mWorkingDirectory; }
    void setWorkingDirectory(const QString &folder) { mWorkingDirectory = folder; }
    QString outDataFilePath() const { return mOutDataFilePath; }
    void setOutDataFilePath(const QString &path) { mOutDataFilePath = path; }
    QString errorDataFilePath() const { return mErrorDataFilePath; }
    void setErrorDataFilePath(const QString &path) { mErrorDataFilePath = path; }
    // Runs the tool as this user (root may choose any).
    void setCredentials(uid_t uid, gid_t gid, const QList<gid_t> &groups);
    double cumulativeSizeForEngine() const { return mCumulativeSizeForEngine; }
    void setCumulativeSizeForEngine(double bytes) { mCumulativeSizeForEngine = bytes; }
    // How often the files are read while the tool runs (once a second).
    void setTimingMsecs(int readInterval);

    void startProcess();
    void stopProcess();
    bool isRunning() const;
    bool isOperationRunning() const;
    // The tool's exit status once it has exited; 0 while it runs and once
    // its run has completed.
    int terminationStatus() const;
    qint32 processId() const;
    // Why the last start could not launch the tool; empty when it could.
    QString launchError() const;

private:
    struct ExitWaiter;

    void launchTask();
    bool launchChild(const std::shared_ptr<ExitWaiter> &waiter);
    static void waitForExit(ExitWaiter &waiter, QEventLoop &loop);
    void readData();
    void readOutput();
    void cleanup();
    void completeTask();

    KavoraCoreOperationProcessLibProtocol *mOperationDelegate;
    QStringList mArguments;
    QMap<QString, QString> mEnvironment;
    QString mWorkingDirectory;
    QString mOutDataFilePath;
    QString mErrorDataFilePath;
    std::optional<uid_t> mUid;
    gid_t mGid = 0;
    QList<gid_t> mGroups;
    KVIncrementalFileReader mFileHandle;
    KVIncrementalFileReader mFileErrorHandle;
    KVOutputStreamBuffer mOutput;
    KVOutputStreamBuffer mError;
    // The bytes of the error file read in this run, and whether it went
    // past its bound.
    qint64 mErrorBytesRead = 0;
    bool mErrorRefused = false;
    // The same for the output file.
    qint64 mOutputBytesRead = 0;
    bool mOutputRefused = false;
    // Set by stopProcess on any thread: the output is read no further.
    std::atomic<bool> mReadStopped{false};
    double mCumulativeSizeForEngine = 0;
    int mReadIntervalMsecs = 1000;

    // Shared with stopProcess and the state queries of other threads.
    mutable QMutex mLock;
    std::unique_ptr<ChildProcess> mTask;
    qint32 mProcessId = 0;
    bool mIsOperationRunning = false;
    bool mDidCompleteTask = false;
    bool mStopRequested = false;
    QString mLaunchError;
};
