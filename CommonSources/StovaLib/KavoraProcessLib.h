#pragma once
#include "Platform/ChildProcess.h"
#include "CommonSources/StovaLib/KVEngineCounters.h"
#include "CommonSources/StovaLib/KVIncrementalFileReader.h"
#include "CommonSources/StovaLib/KVOutputStreamBuffer.h"
#include "CommonSources/StovaLib/StovaArgumentFile.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class FolderWriteWatch;
class KavoraProcessLibController;
class QEvent;
class QTimer;

// Runs one storage-tool process for a controller and follows it to its end.
//
// The tool writes its output and its errors into two files (its "--o=" and
// "--e=" options); the runner reads what is new in both once a second,
// hands complete output lines and error text to the controller, and notices
// name-resolution and network failures in the error text. At the end it
// reads a last time, delivers an output line that has no line feed, runs
// the command again when a failure allows it (at most three times per
// command, StovaRetryRule) and otherwise tells the controller, from the
// event loop, that the process has finished.
//
// In argument-file mode the last element of the arguments is the argument
// file's path; the password and private-key arguments stay on the command
// line ahead of "--utf8-cmd=" (StovaArgumentFile). Outside that mode a proxy
// option with credentials still never goes on the command line: the runner
// moves the arguments into a file of its own (StovaArgumentFile::RunFile),
// or the run fails with the reason.
//
// The callbacks arrive on the thread this object lives in, which must run an
// event loop.
class KavoraProcessLib : public QObject, public KVEngineCounters
{
    Q_OBJECT
public:
    explicit KavoraProcessLib(KavoraProcessLibController *controller, const QString &workingDirectory = QString(),
                              const QMap<QString, QString> &environment = {}, const QStringList &arguments = {},
                              QObject *parent = nullptr);
    ~KavoraProcessLib() override;

    // Element 0 is the tool's path.
    void setArguments(const QStringList &arguments) { mArguments = arguments; }
    QStringList arguments() const { return mArguments; }
    void setEnvironment(const QMap<QString, QString> &environment) { mEnvironment = environment; }
    void setWorkingDirectory(const QString &folder) { mWorkingDirectory = folder; }
    void setCredentials(const ChildProcess::Credentials &credentials) { mCredentials = credentials; }
    void setOutDataText(const QString &path) { mOutDataFilePath = path; }
    void setErrorDataText(const QString &path) { mErrorDataFilePath = path; }
    void setArgDataText(const QString &path) { mArgDataFilePath = path; }
    // Writes the argument file again when a retry changes the arguments
    // (StovaArgumentFile::Writer); a retry whose file cannot be written is
    // not run: the failed run stands and the controller is told why.
    void setArgumentFileWriter(StovaArgumentFile::Writer writer)
    {
        mArgumentFileWriter = writer ? std::move(writer) : StovaArgumentFile::defaultWriter();
    }
    void setServerName(const QString &name);
    void setServerIP(const QString &address);
    // The account's whole port argument ("--port=" and the number).
    void setAccountPort(const QString &portArgument) { mAccountPort = portArgument; }
    void setPasswordArg(const QString &argument) { mPasswordArg = argument; }
    void setPvtKeyArg(const QString &argument) { mPvtKeyArg = argument; }
    void setIsUtf8Commnd(bool argumentFileMode) { mIsUtf8CommandArg = argumentFileMode; }
    void setFinishCall(bool shouldCall) { mShouldCallFinish = shouldCall; }
    void setIsCancelled(bool cancelled) { mIsCancelled = cancelled; }
    // How often the files are read while the tool runs (once a second).
    void setTimingMsecs(int readInterval);
    // The output file is read and handed over in pieces of at most that
    // many bytes (1 MiB when the limit is not positive), one after the
    // other, so that a long output is never held whole; at most 16 MiB of it
    // is read in one turn of the thread's event loop, the rest on later
    // turns, so the thread's other events wait no longer. The error file is
    // read up to 32 MiB a run; past that the controller is told of the
    // refusal as an error, and the rest is not read.
    void setOutputReadLimit(qint64 bytes) { mOutputReadLimit = bytes; }
    // With a positive bound the output of a run is read up to that many
    // bytes; past it the controller is told of the refusal as an error and
    // the rest is not read (by default all of it is read).
    void setOutputBound(qint64 bytes) { mOutputBound = bytes; }
    // The output is also read as soon as the tool writes it, not only on
    // the timer: a caller that acts on the first lines (a restore's lists
    // and engines) starts while the tool still writes the rest.
    void setReadsAsWritten(bool asWritten) { mReadsAsWritten = asWritten; }

    // Starts a new command (its retries count from zero).
    void startProcess();
    void stopProcess();
    void stopProcessForDedup();
    void stopProcessForRestore();
    bool isRunning() const;
    bool IsOperationIsRunning() const { return mIsProcessingStage; }
    void SetIsOperationIsRunning(bool running) { mIsProcessingStage = running; }
    // The tool's exit status while it has not run yet or runs, 0; once it
    // ended, its status (-1 when it could not start), until the next start.
    int terminationStatus() const;
    // Whether the last run's tool was ended by a signal or could not start.
    bool crashed() const { return mCrashed; }
    void waitUntilExit();
    // Stops (true) or continues (false) the running tool where it is, with
    // its helpers too when it leads a process group of its own; the tool's
    // connections stay open. False when no tool runs.
    bool pause(bool paused);
    // Each tool started from now on leads a process group of its own, so
    // pausing and stopping reach the helpers it runs.
    void setOwnProcessGroup(bool own) { mOwnProcessGroup = own; }
    // Each tool started from now on gets this signal when the thread that
    // started it ends, so it never writes on after its owner has gone.
    void setParentDeathSignal(int signalNumber) { mParentDeathSignal = signalNumber; }
    // Each tool started from now on runs as background work (nice 10, idle
    // I/O class), as the thread that starts it may be the program's main
    // thread.
    void setBackgroundPriority(bool background) { mBackground = background; }
    // The end of a run is told ahead of the events already waiting in the
    // thread's queue (another runner's end, whose output takes a while to
    // hand over), so that the controller starts its next run without
    // waiting for them; by default it is told after them.
    void setFinishFirst(bool first) { mFinishFirst = first; }
    qint32 processId() const { return mProcessId; }
    int retryCount() const { return mRetryCount; }

    QString defaultUserAtServerValue() const { return mServerName; }
    int getIndexOfUserAtServer() const;
    int getIndexOfPortArgument() const;
    static bool handleNetworkErrors(const QString &text);
    // The error text told when one of the tool's files is past its bound,
    // and whether a text is one.
    static QString fileRefusal(const QString &path, qint64 bound);
    static bool isFileRefusal(const QString &text);


protected:
    bool event(QEvent *event) override;

private:
    void launch();
    void taskEnded(quint64 run);
    void readData();
    // Each false when its file holds more than what is left of the turn's
    // share (*turn counts the bytes read in this turn of the event loop):
    // the rest is read on a later turn.
    bool readOutput(qint64 *turn);
    void continueReading();
    bool readErrors(qint64 *turn);
    void refuseFile(const QString &path, qint64 bound);
    void cleanup();
    void reportFinished(bool immediately);
    bool rewriteArgumentFile();
    QStringList commandLine() const;
    int lastToolArgument() const;

    KavoraProcessLibController *mController;
    QString mWorkingDirectory;
    QMap<QString, QString> mEnvironment;
    QStringList mArguments;
    std::optional<ChildProcess::Credentials> mCredentials;
    // The argument file of a run started without one (proxy credentials).
    StovaArgumentFile::RunFile mRunFile;
    std::unique_ptr<ChildProcess> mTask;
    QTimer *mDataReadTimer;
    KVIncrementalFileReader mFileHandle;
    KVIncrementalFileReader mFileErrorHandle;
    KVOutputStreamBuffer mOutput;
    KVOutputStreamBuffer mError;
    QString mArgDataFilePath;
    StovaArgumentFile::Writer mArgumentFileWriter = StovaArgumentFile::defaultWriter();
    QString mOutDataFilePath;
    QString mErrorDataFilePath;
    QString mServerName;
    QString mServerIP;
    QString mAccountPort;
    QString mPasswordArg;
    QString mPvtKeyArg;
    bool mIsUtf8CommandArg = false;
    bool mOwnProcessGroup = false;
    int mParentDeathSignal = 0;
    bool mBackground = false;
    bool mFinishFirst = false;
    bool mShouldCallFinish = true;
    bool mIsDNSError = false;
    bool mIsNetworkRetryError = false;
    bool mIsCancelled = false;
    bool mIsProcessingStage = false;
    bool mTaskDidTerminate = false;
    int mRetryCount = 0;
    qint64 mOutputReadLimit = -1;
    qint64 mOutputBound = -1;
    // The bytes of the output and error files read in this run, and whether
    // each went past its bound.
    qint64 mOutputBytesRead = 0;
    bool mOutputRefused = false;
    qint64 mErrorBytesRead = 0;
    bool mErrorRefused = false;
    bool mReadsAsWritten = false;
    // A later turn's read is queued.
    bool mReadContinues = false;
    std::unique_ptr<FolderWriteWatch> mOutputWatch;
    quint64 mRun = 0;
    qint32 mProcessId = 0;
    int mTerminationStatus = 0;
    bool mCrashed = false;
};
