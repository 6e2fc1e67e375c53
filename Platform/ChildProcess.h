#pragma once
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

// One child process started from an argument vector (never through a shell).
//
// Element 0 of the arguments is the program: a path, or a bare name looked up
// in PATH. The child may run with other credentials (uid, gid and
// supplementary groups) and in another working folder, and gets the
// program's environment plus the additions given here (a secret handed to
// one child never enters the program's own environment).
//
// Standard input is the null device unless inherited. Standard output and
// error each go to the program's own streams, the null device, a file or a
// pipe; error may also be merged into output. Pipes are drained by a reader
// thread of this object as data arrives, so a child that fills one stream
// while nobody waits on the other never blocks. Piped data goes to the data
// callback when one is set (called on the reader thread), otherwise it is
// kept for readAllStandardOutput()/readAllStandardError().
//
// A run is finished when the child has exited and every pipe has reached its
// end. Signals go only to a child this object started and has not yet
// reaped: a reaped child's pid may already belong to someone else.
class ChildProcess
{
public:
    enum class Channel { StandardOutput, StandardError };
    enum class Mode { Inherit, Null, File, AppendFile, Pipe, MergeWithOutput };

    // Who a child runs as.
    struct Credentials
    {
        uid_t uid = 0;
        gid_t gid = 0;
        QList<gid_t> groups;
    };

    using DataCallback = std::function<void(Channel, const QByteArray &)>;
    using EndOfStreamCallback = std::function<void(Channel)>;
    using FinishedCallback = std::function<void(int exitCode, bool crashed)>;

    ChildProcess();
    // A child that still runs when the object goes is killed and reaped,
    // unless the object was detached first.
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    void setArguments(const QStringList &arguments);
    QStringList arguments() const { return mArguments; }
    void setWorkingDirectory(const QString &folder) { mWorkingDirectory = folder; }
    // Variables added to (or replacing those of) the inherited environment,
    // for this child only.
    void setEnvironmentAdditions(const QMap<QString, QString> &variables) { mEnvironment = variables; }
    void addEnvironmentVariable(const QString &name, const QString &value) { mEnvironment.insert(name, value); }
    // Runs the child as uid/gid with these supplementary groups, and with the
    // usual file-creation mask 022 (what it makes is made as that user's own
    // programs make it). Only root may choose credentials other than its own.
    void setCredentials(uid_t uid, gid_t gid, const QList<gid_t> &groups = {});
    void setCredentials(const Credentials &credentials)
    {
        setCredentials(credentials.uid, credentials.gid, credentials.groups);
    }
    void setInheritStandardInput(bool inherit) { mInheritInput = inherit; }
    // The child gets this signal when the thread that started it ends (the
    // whole program killed, say), so it never outlives its parent's work.
    void setParentDeathSignal(int signalNumber) { mParentDeathSignal = signalNumber; }
    // The child leads a process group of its own, and signal(), terminate()
    // and kill() reach every process of that group: the whole tree of a
    // tool that runs helpers is stopped, continued or ended together.
    void setOwnProcessGroup(bool own) { mOwnProcessGroup = own; }
    // The child runs as background work (nice 10, idle I/O class) from its
    // start, whatever the priority of the thread that starts it.
    void setBackgroundPriority(bool background) { mBackground = background; }
    // Mode of one output stream; File and AppendFile take the path.
    // MergeWithOutput is for standard error only.
    void setOutputMode(Channel channel, Mode mode, const QString &filePath = QString());

    void setDataCallback(DataCallback callback) { mDataCallback = std::move(callback); }
    void setEndOfStreamCallback(EndOfStreamCallback callback) { mEndCallback = std::move(callback); }
    // Called once, on an internal thread, when the run is finished: the
    // program's child reaper (ChildReaper) or this child's pipe reader. It
    // must return at once; the reaper serves every child of the program.
    void setFinishedCallback(FinishedCallback callback) { mFinishedCallback = std::move(callback); }

    // Starts the child; false with a message when the program cannot be
    // started (missing, not executable, bad folder, bad credentials).
    bool start(QString *error = nullptr);

    pid_t pid() const;
    bool hasStarted() const;
    // True from start until the child has exited.
    bool isRunning() const;
    // True once the child has exited and the pipes are drained.
    bool isFinished() const;
    // Waits for the end of the run; msecs < 0 waits without limit. Returns
    // whether the run is finished (false on time-out or when never started).
    bool waitForFinished(int msecs = -1);
    // Exit status: the exit code, or 128 + signal number for a child ended
    // by a signal; 0 while it runs or before start.
    int exitCode() const;
    bool crashed() const;

    // Sends a signal to the child while it has not been reaped; false when it
    // is no longer ours (never started, finished) or the signal failed.
    bool signal(int signalNumber);
    bool terminate();
    bool kill();

    QByteArray readAllStandardOutput();
    QByteArray readAllStandardError();

    // Leaves the child to run on its own: its end is still reaped and the
    // callbacks still run, but destroying this object no longer kills it.
    void detach();

    // Pids of the children of this program that run (not yet reaped).
    static QList<pid_t> runningChildren();
    static bool isOwnChild(pid_t pid);
    // A running child, or one reaped at most withinMsecs ago (kept for five
    // minutes): for reports about what a child did that arrive after its end.
    static bool wasOwnChild(pid_t pid, int withinMsecs);
    // Signals pid only when it is a running child started by this program.
    static bool signalOwnChild(pid_t pid, int signalNumber);

    struct Result
    {
        bool started = false;
        bool timedOut = false;
        int exitCode = -1;
        bool crashed = false;
        QByteArray standardOutput;
        QByteArray standardError;
        QString error;
    };
    // Runs a program to its end, collecting both streams. With a time-out the
    // child is killed when it runs longer (timedOut is then set).
    static Result run(const QStringList &arguments, int timeoutMsecs = -1,
                      const QMap<QString, QString> &environment = {});

    struct State;

private:
    QStringList mArguments;
    QString mWorkingDirectory;
    QMap<QString, QString> mEnvironment;
    std::optional<uid_t> mUid;
    gid_t mGid = 0;
    QList<gid_t> mGroups;
    bool mInheritInput = false;
    int mParentDeathSignal = 0;
    bool mOwnProcessGroup = false;
    bool mBackground = false;
    Mode mModes[2] = {Mode::Inherit, Mode::Inherit};
    QString mFiles[2];
    DataCallback mDataCallback;
    EndOfStreamCallback mEndCallback;
    FinishedCallback mFinishedCallback;
    std::shared_ptr<State> mState;
    bool mDetached = false;
};
