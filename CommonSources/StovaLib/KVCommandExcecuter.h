#pragma once
#include "Platform/ChildProcess.h"
#include "CommonSources/StovaLib/KVOutputStreamBuffer.h"
#include "CommonSources/StovaLib/StovaArgumentFile.h"

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class KVCommandDelegate;

// Runs one storage-tool command: synchronously (output and error texts
// returned to the caller) or asynchronously (output collected, long listings
// written out in chunk files, the delegate told at the end). Both re-run a
// command at most three times after a name-resolution or network failure,
// with "--port=4437" and the server's alternate address (StovaRetryRule).
//
// In argument-file mode the last element of the command arguments is the
// path of the argument file (StovaArgumentFile) that holds the others; the
// password and private-key arguments stay on the command line ahead of
// "--utf8-cmd=". A password for the rsync-style protocol is handed to the
// child's environment only (RSYNC_PASSWORD), never to the program's own.
// Outside that mode a proxy option with credentials still never goes on the
// command line: the runner moves the arguments into a file of its own
// (StovaArgumentFile::RunFile), or the run fails with the reason.
//
// Asynchronous callbacks arrive on the thread this object lives in, which
// must run an event loop.
class KVCommandExcecuter : public QObject
{
    Q_OBJECT
public:
    explicit KVCommandExcecuter(QObject *parent = nullptr);
    ~KVCommandExcecuter() override;

    void setCommandString(const QString &path) { mCommandString = path; }
    QString commandString() const { return mCommandString; }
    void setCommandArguments(const QStringList &arguments) { mCommandArguments = arguments; }
    QStringList commandArguments() const { return mCommandArguments; }
    void setPassword(const QString &password) { mPasswordStr = password; }
    QString password() const { return mPasswordStr; }
    void setPasswordArg(const QString &argument) { mPasswordArg = argument; }
    QString passwordArg() const { return mPasswordArg; }
    void setPvtKeyArg(const QString &argument) { mPvtKeyArg = argument; }
    QString pvtKeyArg() const { return mPvtKeyArg; }
    void setStovaServerIP(const QString &host) { mStovaServerIP = host; }
    QString StovaServerIP() const { return mStovaServerIP; }
    void setServerIP(const QString &address) { mServerIP = address; }
    QString serverIP() const { return mServerIP; }
    // The account's whole port argument ("--port=" and the number), by which
    // a port argument is found for a retry.
    void setAccountPort(const QString &portArgument) { mAccountPort = portArgument; }
    void setListingPath(const QString &folder);
    void setIsUtf8Commnd(bool argumentFileMode) { mIsUtf8CommandArg = argumentFileMode; }
    void shouldShowprogress(bool show) { mShowProgress = show; }
    void setDelegate(KVCommandDelegate *delegate) { mIdCmdDelegate = delegate; }
    // Runs the tool with a profile's rights.
    void setCredentials(const ChildProcess::Credentials &credentials) { mCredentials = credentials; }
    void setWorkingDirectory(const QString &folder) { mWorkingDirectory = folder; }
    // Writes the argument file again when a retry changes the arguments
    // (StovaArgumentFile::Writer; defaultWriter when none is set); a retry
    // whose file cannot be written is not run and the error says why.
    void setArgumentFileWriter(StovaArgumentFile::Writer writer)
    {
        mArgumentFileWriter = writer ? std::move(writer) : StovaArgumentFile::defaultWriter();
    }
    // The tool is killed when the thread that started it ends (the caller
    // killed, say), so it writes nothing afterwards.
    void setEndsWithCaller(bool value) { mEndsWithCaller = value; }
    // Delay of the asynchronous finish report (one second by default).
    void setFinishDelayMsecs(int msecs) { mFinishDelayMsecs = msecs; }

    QString outStr() const { return mOutStr; }
    QString errorStr() const { return mErrorStr; }
    qint32 processId() const { return mProcessId; }
    int retryCount() const { return mRetryCount; }
    // How the last synchronous run's tool ended: its exit status, and
    // whether a signal ended it (a tool killed mid-run); -1 and true when it
    // could not start.
    int terminationStatus() const { return mTerminationStatus; }
    bool crashed() const { return mCrashed; }

    // Synchronous runs: the output text (null when the tool's output is not
    // UTF-8 or the tool cannot start); error receives the last error text
    // and is left untouched when no run wrote to standard error. A password
    // given reaches the tool's environment only.
    QString excecute(QString &error, qint64 &processID);
    QString excecute(QString &error, qint64 &processID, bool isRetry);
    QString excecuteForDelete(QString &error, qint64 &processID);
    QString excecuteForDelete(QString &error, qint64 &processID, bool isRetry);

    // Asynchronous run; kinds 1 and 2 write listing chunk files.
    void performAsynchronousExecutionFor(int kind, const QString &listingFolder);
    void performAsynchronousExecutionFor(int kind, const QString &listingFolder, bool isRetry);
    // Blocking run that streams output and error to the delegate.
    void excecute();
    // Asynchronous run without listing chunk files.
    void performAsynchronousExecution();

    // File mode: returns at once; a thread of the runner's own runs the
    // tool (its standard streams go nowhere: it writes its results to the
    // files its "--o=" and "--e=" arguments name), then reads the output
    // file into outStr (a file of more than 30720 bytes gives the delegate
    // its last piece first, readItemFoundOutput, then goes piece by piece,
    // each piece written out as a listing chunk file while the delegate does
    // not cancel, the rest at once), the error file into errorStr, removes
    // both files and tells the delegate stovaTaskFinished from that thread.
    void performSynchronousExecutionFor(int kind, const QString &listingFolder);
    // Waits for a file-mode run to end; false on time-out.
    bool waitForSynchronousExecution(int msecs);
    // Asynchronous run that keeps the texts, kind and folder of the last
    // run and records no process id; at its end (after stovaTaskFinished's
    // texts are complete) the error text is written out as a listing chunk
    // file when the output holds fewer than 2 characters, else the output.
    void performAsynchronousOperationForSubAccount();
    // Runs the tool to its end and returns its output (UTF-8; null when it
    // is not); its error output is not kept.
    QString performSynchronousExecutionForSubAccountAuthentication();
    // A short run whose results the delegate's files hold: error receives
    // the text of its errorFilePath when there is any (null otherwise), and
    // both of its files are removed.
    void executeThumbnailBackup(QString &error);

    // Suspends (true) or continues the running tool; a tool that has ended
    // is only asked to continue.
    void pause(bool paused);
    static void removeFile(const QString &path);
    // Bytes of a file from an offset (size < 0: to its end); nothing when
    // the file cannot be opened.
    static std::optional<QByteArray> dataWithContentsOfFile(const QString &path, qint64 offset, qint64 size = -1);
    static constexpr qint64 kFileModePieceBytes = 30720;
    // The pieces the file mode reads the output file in: the sync engine's
    // 30720 bytes unless set (the application reads 5242880 at a time).
    void setFileModePieceBytes(qint64 bytes) { mFileModePieceBytes = bytes > 0 ? bytes : kFileModePieceBytes; }

    // Ends an asynchronous run at once: no cleanup and no delegate call.
    void stopProcess();
    // Terminates the tool, of a synchronous run too (from another thread);
    // the run then ends normally. The stop holds for the runner's synchronous
    // runs from then on: one asked while a run is starting its tool ends the
    // tool as soon as the run holds it, and a later run starts no tool.
    void stopProcessForRestore();
    bool isRunning() const;
    void haltforamoment();

    QString defaultUserAtServerValue() const { return mStovaServerIP; }
    int getIndexOfUserAtServer() const;
    int getIndexOfPortArgument() const;
    static bool handleNetworkErrors(const QString &text);

    // Name of a listing chunk file written at a time.
    static QString listingChunkName(const QDateTime &time);

private:
    QStringList commandLine(bool synchronous) const;
    int lastToolArgument() const;
    // Nothing, with the reason in refusal, when the run must not start (its
    // proxy credentials would have to go on the command line).
    std::unique_ptr<ChildProcess> makeTask(bool synchronous, bool withPassword, QString *refusal);
    bool rewriteArgumentFile();
    static QString notRewrittenForRetry(const QString &failure);
    QString runSynchronously(QString &error, qint64 &processID, bool isRetry);
    void startAsynchronous(bool isRetry, bool withPassword);
    void getDataOne(int channel, const QByteArray &data, quint64 run);
    void cleanup(quint64 run);
    void wrireOutStrIntoFile();
    void writeErrorStrIntoFile();
    bool writeListingChunk(const QString &text);
    void finishLater();
    void launchtask(std::shared_ptr<ChildProcess> task, const QString &refusal);
    void joinFileModeThread();
    // The tool a synchronous or file-mode run holds, for pause and stop.
    ChildProcess *runningTask() const;

    QString mCommandString;
    QStringList mCommandArguments;
    QString mPasswordStr;
    QString mPasswordArg;
    QString mPvtKeyArg;
    QString mStovaServerIP;
    QString mServerIP;
    QString mAccountPort;
    QString mListingFolderPath;
    bool mShowProgress = false;
    bool mIsUtf8CommandArg = false;
    KVCommandDelegate *mIdCmdDelegate = nullptr;
    std::optional<ChildProcess::Credentials> mCredentials;
    QString mWorkingDirectory;
    StovaArgumentFile::Writer mArgumentFileWriter = StovaArgumentFile::defaultWriter();
    // The argument file of a run started without one (proxy credentials).
    StovaArgumentFile::RunFile mRunFile;
    int mFinishDelayMsecs = 1000;
    bool mEndsWithCaller = false;

    std::unique_ptr<ChildProcess> mTask;
    quint64 mRun = 0;
    bool mAsyncWithPassword = false;
    qint32 mProcessId = 0;
    // The tool of a synchronous run while it runs, so that another thread
    // can stop it (stopProcessForRestore), and whether a stop was asked.
    QMutex mSynchronousTaskMutex;
    ChildProcess *mSynchronousTask = nullptr;
    bool mSynchronousStopAsked = false;
    std::thread mFileModeThread;
    std::atomic<bool> mFileModeRunning{false};
    std::shared_ptr<ChildProcess> mFileModeTask;
    bool mSubAccountRun = false;
    int mRetryCount = 0;
    int mTerminationStatus = 0;
    bool mCrashed = false;
    int mExecuterType = 0;
    qint64 mFileModePieceBytes = kFileModePieceBytes;
    QString mOutStr;
    QString mErrorStr;
    KVOutputStreamBuffer mOutDecoder;
    KVOutputStreamBuffer mErrorDecoder;
};
