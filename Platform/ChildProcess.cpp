#include "Platform/ChildProcess.h"
#include "Platform/BackgroundPriority.h"

#include "Platform/ChildReaper.h"
#include "Platform/NoFollowFolder.h"

#include <QHash>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <mutex>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

extern char **environ;

// Shared between the object, its reader thread and its waiter thread, so a
// detached child is still reaped after the object is gone.
struct ChildProcess::State
{
    std::mutex mutex;
    std::condition_variable changed;
    pid_t pid = -1;
    bool started = false;
    bool reaped = false;
    // The child leads a process group of its own: signals go to the group.
    bool ownGroup = false;
    bool streamsDone = false;
    // Claimed by the thread that calls the finished callback; reported once
    // the callback has returned, so a waiter never wakes before it ran.
    bool finishClaimed = false;
    bool finishReported = false;
    int exitCode = 0;
    bool crashed = false;
    QByteArray buffered[2];
    int pipes[2] = {-1, -1};
    int wakeRead = -1;
    int wakeWrite = -1;

    // Callbacks run under this lock; a cancelled state runs none, so once the
    // owner's destructor has taken it no callback reaches a dead owner.
    std::mutex callbackMutex;
    bool cancelled = false;
    DataCallback onData;
    EndOfStreamCallback onEnd;
    FinishedCallback onFinished;

    ~State()
    {
        for (int fd : {pipes[0], pipes[1], wakeRead, wakeWrite})
            if (fd >= 0)
                ::close(fd);
    }
};

namespace {

// Never destroyed, like the reaper: a detached child may end, and be reaped
// on the reaper's thread, while the program's statics are being destroyed.
QMutex &gRegistryMutex = *new QMutex;
QHash<pid_t, std::weak_ptr<ChildProcess::State>> &gRegistry = *new QHash<pid_t, std::weak_ptr<ChildProcess::State>>;
// Children reaped lately, with when (under gRegistryMutex): what a child did
// just before it ended may still be reported after it is gone.
QHash<pid_t, std::chrono::steady_clock::time_point> &gRecentlyEnded = *new QHash<pid_t, std::chrono::steady_clock::time_point>;
constexpr auto kRecentlyEndedKept = std::chrono::minutes(5);

void noteEnded(pid_t pid)
{
    const auto now = std::chrono::steady_clock::now();
    for (auto entry = gRecentlyEnded.begin(); entry != gRecentlyEnded.end();)
        entry = now - entry.value() > kRecentlyEndedKept ? gRecentlyEnded.erase(entry) : std::next(entry);
    gRecentlyEnded.insert(pid, now);
}

// Every descriptor handed to a child sits at 3 or above, so placing it on
// 0, 1 or 2 in the child is always a real dup2 that clears close-on-exec.
int raised(int fd)
{
    if (fd < 0 || fd >= 3)
        return fd;
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return copy;
}

int openNull(int flags)
{
    return raised(::open("/dev/null", flags | O_CLOEXEC));
}

QString resolveProgram(const QString &program)
{
    if (program.contains(QLatin1Char('/')))
        return program;
    return QStandardPaths::findExecutable(program);
}

std::vector<std::string> environmentFor(const QMap<QString, QString> &additions)
{
    std::vector<std::string> result;
    for (char **entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        const QString name = QString::fromStdString(text.substr(0, equals));
        if (!additions.contains(name))
            result.push_back(text);
    }
    for (auto it = additions.cbegin(); it != additions.cend(); ++it)
        result.push_back((it.key() + QLatin1Char('=') + it.value()).toStdString());
    return result;
}

std::vector<char *> pointersTo(std::vector<std::string> &texts)
{
    std::vector<char *> pointers;
    for (auto &text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// What the child needs, prepared before it starts: between its start and exec only
// async-signal-safe calls are made.
struct LaunchPlan
{
    std::string program;
    std::vector<std::string> argumentTexts;
    std::vector<std::string> environmentTexts;
    std::string folder;
    int streams[3] = {-1, -1, -1};
    bool mergeError = false;
    bool setCredentials = false;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    int parentDeathSignal = 0;
    pid_t parent = 0;
    bool ownGroup = false;
    bool background = false;
};

enum FailStage { StageStreams = 1, StageProcessGroup, StageGroups, StageGid, StageUid, StageFolder, StageExec, StageParent };

[[noreturn]] void childFail(int reportFd, int stage)
{
    const int report[2] = {stage, errno};
    [[maybe_unused]] ssize_t n = ::write(reportFd, report, sizeof report);
    ::_exit(127);
}

// The child shares the daemon's memory until exec (see spawnChild), so it
// only makes plain system calls: the C library's set*id wrappers would signal
// every thread of the daemon to change their credentials too.
void resetSignalHandlers()
{
    struct sigaction defaults = {};
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction current = {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_DFL
            && (current.sa_handler != SIG_IGN || signal == SIGPIPE))
            ::sigaction(signal, &defaults, nullptr);
    }
}

[[noreturn]] void runChild(const LaunchPlan &plan, char *const argv[], char *const envp[], int reportFd)
{
    resetSignalHandlers();
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    for (int target = 0; target < 3; ++target) {
        if (plan.streams[target] >= 0 && ::dup2(plan.streams[target], target) < 0)
            childFail(reportFd, StageStreams);
    }
    if (plan.mergeError && ::dup2(1, 2) < 0)
        childFail(reportFd, StageStreams);
    if (plan.ownGroup && ::setpgid(0, 0) < 0)
        childFail(reportFd, StageProcessGroup);
    if (plan.background)
        BackgroundPriority::applyToForkedChild();
    if (plan.setCredentials) {
        // What a child makes for its user is made as the user's programs
        // make it, whatever mask the starting program keeps for its own
        // files (the root daemon's is 066). The child has its own mask: it
        // shares the parent's memory until exec, not its file-system state.
        ::syscall(SYS_umask, 022);
        if (::syscall(SYS_setgroups, plan.groups.size(), plan.groups.data()) < 0)
            childFail(reportFd, StageGroups);
        if (::syscall(SYS_setresgid, plan.gid, plan.gid, plan.gid) < 0)
            childFail(reportFd, StageGid);
        if (::syscall(SYS_setresuid, plan.uid, plan.uid, plan.uid) < 0)
            childFail(reportFd, StageUid);
    }
    // Set after the credentials, which would clear it; a parent already gone
    // by then would never send it.
    if (plan.parentDeathSignal != 0
        && (::syscall(SYS_prctl, PR_SET_PDEATHSIG, plan.parentDeathSignal) < 0 || ::getppid() != plan.parent))
        childFail(reportFd, StageParent);
    if (!plan.folder.empty() && ::chdir(plan.folder.c_str()) < 0)
        childFail(reportFd, StageFolder);
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(plan.program.c_str(), argv, envp);
    childFail(reportFd, StageExec);
}

struct ChildStart
{
    const LaunchPlan *plan;
    char *const *argv;
    char *const *envp;
    int reportFd;
};

int childEntry(void *argument)
{
    const auto *start = static_cast<const ChildStart *>(argument);
    runChild(*start->plan, start->argv, start->envp, start->reportFd);
}

#if !defined(__SANITIZE_ADDRESS__)
constexpr size_t kChildStackSize = 256 * 1024;

// The stack a child borrows until its exec, one per starting thread and kept
// for the thread's life (a thread starts one child at a time): unmapping one
// after every start made the kernel flush the address translations of every
// processor that runs a thread of this program.
void *childStack()
{
    struct Stack
    {
        void *base = MAP_FAILED;
        ~Stack()
        {
            if (base != MAP_FAILED)
                ::munmap(base, kChildStackSize);
        }
    };
    thread_local Stack stack;
    if (stack.base == MAP_FAILED)
        stack.base = ::mmap(nullptr, kChildStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    return stack.base;
}
#endif

// Starts the child the way vfork does: it borrows the daemon's memory until
// exec, so no page tables are copied and none of the daemon's pages are left
// to be copied on write by its many threads afterwards, which made every
// start of a tool cost the whole daemon. Signals stay blocked until the child
// has put their handlers back to the defaults.
pid_t spawnChild(const LaunchPlan &plan, char *const argv[], char *const envp[], int reportFd)
{
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer keeps shadow memory for every stack: a child on a
    // borrowed stack would leave marks in the daemon's.
    const pid_t pid = ::fork();
    if (pid == 0)
        runChild(plan, argv, envp, reportFd);
    return pid;
#else
    void *stack = childStack();
    if (stack == MAP_FAILED)
        return -1;
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    ChildStart start{&plan, argv, envp, reportFd};
    const pid_t pid = ::clone(childEntry, static_cast<char *>(stack) + kChildStackSize, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    const int cloneError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = cloneError;
    return pid;
#endif
}

QString failureText(int stage, int error, const QString &program)
{
    static const char *const what[] = {"", "cannot connect the standard streams of",
                                       "cannot give a process group of its own to", "cannot set the groups of",
                                       "cannot set the group of", "cannot set the user of",
                                       "cannot enter the working folder of", "cannot execute"};
    const char *step = stage >= StageStreams && stage <= StageExec ? what[stage] : "cannot start";
    return QStringLiteral("%1 %2: %3").arg(QLatin1String(step), program, QString::fromLocal8Bit(std::strerror(error)));
}

void reportFinishedIfDone(const std::shared_ptr<ChildProcess::State> &state)
{
    int code = 0;
    bool crashed = false;
    {
        std::lock_guard lock(state->mutex);
        if (!state->reaped || !state->streamsDone || state->finishClaimed)
            return;
        state->finishClaimed = true;
        code = state->exitCode;
        crashed = state->crashed;
    }
    {
        std::lock_guard callbackLock(state->callbackMutex);
        if (!state->cancelled && state->onFinished)
            state->onFinished(code, crashed);
    }
    std::lock_guard lock(state->mutex);
    state->finishReported = true;
    state->changed.notify_all();
}

void deliver(const std::shared_ptr<ChildProcess::State> &state, ChildProcess::Channel channel, const QByteArray &data)
{
    std::lock_guard callbackLock(state->callbackMutex);
    if (state->cancelled)
        return;
    if (state->onData) {
        state->onData(channel, data);
        return;
    }
    std::lock_guard lock(state->mutex);
    state->buffered[int(channel)].append(data);
}

void endOfStream(const std::shared_ptr<ChildProcess::State> &state, ChildProcess::Channel channel)
{
    std::lock_guard callbackLock(state->callbackMutex);
    if (!state->cancelled && state->onEnd)
        state->onEnd(channel);
}

void readerLoop(std::shared_ptr<ChildProcess::State> state)
{
    char chunk[65536];
    for (;;) {
        pollfd fds[3];
        int count = 0;
        int channelOf[3] = {-1, -1, -1};
        for (int channel = 0; channel < 2; ++channel) {
            if (state->pipes[channel] >= 0) {
                channelOf[count] = channel;
                fds[count++] = {state->pipes[channel], POLLIN, 0};
            }
        }
        if (count == 0)
            break;
        fds[count++] = {state->wakeRead, POLLIN, 0};
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[count - 1].revents)
            break;
        for (int i = 0; i < count - 1; ++i) {
            if (!fds[i].revents)
                continue;
            const int channel = channelOf[i];
            const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                deliver(state, ChildProcess::Channel(channel), QByteArray(chunk, int(n)));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                ::close(state->pipes[channel]);
                state->pipes[channel] = -1;
                endOfStream(state, ChildProcess::Channel(channel));
            }
        }
    }
    {
        std::lock_guard lock(state->mutex);
        state->streamsDone = true;
        state->changed.notify_all();
    }
    reportFinishedIfDone(state);
}

// Called once the child has exited, not yet reaped: it is reaped under the
// lock that signal() takes, so the pid stays ours (as a zombie) until then.
void reap(const std::shared_ptr<ChildProcess::State> &state)
{
    const pid_t pid = state->pid;
    {
        QMutexLocker registryLock(&gRegistryMutex);
        std::lock_guard lock(state->mutex);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status)) {
            state->exitCode = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            state->exitCode = 128 + WTERMSIG(status);
            state->crashed = true;
        }
        state->reaped = true;
        gRegistry.remove(pid);
        noteEnded(pid);
        state->changed.notify_all();
    }
    reportFinishedIfDone(state);
}

// For a child the shared reaper cannot watch: a thread of its own waits.
void waitAndReap(std::shared_ptr<ChildProcess::State> state)
{
    siginfo_t info;
    while (::waitid(P_PID, state->pid, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    reap(state);
}

bool openStream(ChildProcess::Mode mode, const QString &path, int pipeEnds[2], int *childFd, QString *error)
{
    switch (mode) {
    case ChildProcess::Mode::Inherit:
    case ChildProcess::Mode::MergeWithOutput:
        return true;
    case ChildProcess::Mode::Null:
        *childFd = openNull(O_WRONLY);
        break;
    case ChildProcess::Mode::File:
    case ChildProcess::Mode::AppendFile: {
        // Output files often lie in a folder of the child's user: no link on
        // the way is followed. A new file belongs to the owner of its folder,
        // never handed to the child's user in a folder of root's (root may
        // read it to decide something).
        const int flags = O_WRONLY | O_CREAT | (mode == ChildProcess::Mode::File ? O_TRUNC : O_APPEND);
        const QFileInfo info(path);
        *childFd = raised(NoFollowFolder::open(info.absolutePath()).openFile(info.fileName(), flags));
        break;
    }
    case ChildProcess::Mode::Pipe:
        if (::pipe2(pipeEnds, O_CLOEXEC) < 0)
            break;
        pipeEnds[0] = raised(pipeEnds[0]);
        pipeEnds[1] = raised(pipeEnds[1]);
        *childFd = pipeEnds[1];
        break;
    }
    if (*childFd < 0 && error)
        *error = QStringLiteral("cannot open an output stream for the child: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return *childFd >= 0;
}

} // namespace

ChildProcess::ChildProcess() = default;

ChildProcess::~ChildProcess()
{
    if (!mState || mDetached)
        return;
    {
        std::lock_guard callbackLock(mState->callbackMutex);
        mState->cancelled = true;
    }
    kill();
    std::unique_lock lock(mState->mutex);
    mState->changed.wait(lock, [this] { return mState->reaped; });
    if (mState->wakeWrite >= 0)
        [[maybe_unused]] ssize_t n = ::write(mState->wakeWrite, "x", 1);
}

void ChildProcess::setArguments(const QStringList &arguments)
{
    mArguments = arguments;
}

void ChildProcess::setCredentials(uid_t uid, gid_t gid, const QList<gid_t> &groups)
{
    mUid = uid;
    mGid = gid;
    mGroups = groups;
}

void ChildProcess::setOutputMode(Channel channel, Mode mode, const QString &filePath)
{
    mModes[int(channel)] = mode;
    mFiles[int(channel)] = filePath;
}

bool ChildProcess::start(QString *error)
{
    if (mState && mState->started && !mState->finishClaimed) {
        if (error)
            *error = QStringLiteral("the child is still running");
        return false;
    }
    if (mArguments.isEmpty()) {
        if (error)
            *error = QStringLiteral("no program given");
        return false;
    }
    const QString program = resolveProgram(mArguments.first());
    if (program.isEmpty()) {
        if (error)
            *error = QStringLiteral("cannot find the program %1").arg(mArguments.first());
        return false;
    }
    if (mUid && geteuid() != 0 && *mUid != geteuid()) {
        if (error)
            *error = QStringLiteral("only root can run a child as another user");
        return false;
    }

    auto state = std::make_shared<State>();
    LaunchPlan plan;
    plan.program = QFile::encodeName(program).toStdString();
    for (const QString &argument : mArguments)
        plan.argumentTexts.push_back(argument.toStdString());
    plan.environmentTexts = environmentFor(mEnvironment);
    plan.folder = QFile::encodeName(mWorkingDirectory).toStdString();
    plan.mergeError = mModes[1] == Mode::MergeWithOutput;
    if (mUid) {
        plan.setCredentials = true;
        plan.uid = *mUid;
        plan.gid = mGid;
        plan.groups.assign(mGroups.cbegin(), mGroups.cend());
    }
    plan.parentDeathSignal = mParentDeathSignal;
    plan.parent = ::getpid();
    plan.ownGroup = mOwnProcessGroup;
    plan.background = mBackground;
    state->ownGroup = mOwnProcessGroup;

    int childEnds[3] = {-1, -1, -1};
    auto closeChildEnds = [&] {
        for (int fd : childEnds)
            if (fd >= 0)
                ::close(fd);
    };
    if (!mInheritInput)
        childEnds[0] = openNull(O_RDONLY);
    for (int channel = 0; channel < 2; ++channel) {
        int ends[2] = {-1, -1};
        if (!openStream(mModes[channel], mFiles[channel], ends, &childEnds[channel + 1], error)) {
            closeChildEnds();
            return false;
        }
        state->pipes[channel] = ends[0];
    }
    std::copy(std::begin(childEnds), std::end(childEnds), plan.streams);

    // Without a pipe there is nothing to read: no reader thread, no pipe to
    // wake it, and the streams are done from the start.
    const bool piped = state->pipes[0] >= 0 || state->pipes[1] >= 0;
    state->streamsDone = !piped;
    int wake[2] = {-1, -1};
    int report[2];
    if ((piped && ::pipe2(wake, O_CLOEXEC) < 0) || ::pipe2(report, O_CLOEXEC) < 0) {
        closeChildEnds();
        if (error)
            *error = QStringLiteral("cannot create a pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    state->wakeRead = wake[0];
    state->wakeWrite = wake[1];
    state->onData = mDataCallback;
    state->onEnd = mEndCallback;
    state->onFinished = mFinishedCallback;

    auto argv = pointersTo(plan.argumentTexts);
    auto envp = pointersTo(plan.environmentTexts);
    pid_t pid;
    {
        // Registered before the waiter can reap it.
        QMutexLocker registryLock(&gRegistryMutex);
        pid = spawnChild(plan, argv.data(), envp.data(), report[1]);
        if (pid > 0)
            gRegistry.insert(pid, state);
    }
    ::close(report[1]);
    closeChildEnds();
    if (pid < 0) {
        ::close(report[0]);
        if (error)
            *error = QStringLiteral("cannot fork: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }

    int failure[2] = {0, 0};
    ssize_t got;
    while ((got = ::read(report[0], failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    state->pid = pid;
    if (got > 0) {
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        QMutexLocker registryLock(&gRegistryMutex);
        gRegistry.remove(pid);
        if (error)
            *error = failureText(failure[0], failure[1], program);
        return false;
    }

    state->started = true;
    mState = state;
    mDetached = false;
    if (!ChildReaper::shared().watch(pid, [state] { reap(state); }))
        std::thread(waitAndReap, state).detach();
    if (piped)
        std::thread(readerLoop, state).detach();
    return true;
}

pid_t ChildProcess::pid() const
{
    return mState ? mState->pid : -1;
}

bool ChildProcess::hasStarted() const
{
    return mState && mState->started;
}

bool ChildProcess::isRunning() const
{
    if (!mState)
        return false;
    std::lock_guard lock(mState->mutex);
    return !mState->reaped;
}

bool ChildProcess::isFinished() const
{
    if (!mState)
        return false;
    std::lock_guard lock(mState->mutex);
    return mState->finishReported;
}

bool ChildProcess::waitForFinished(int msecs)
{
    if (!mState)
        return false;
    std::unique_lock lock(mState->mutex);
    auto done = [this] { return mState->finishReported; };
    if (msecs < 0) {
        mState->changed.wait(lock, done);
        return true;
    }
    return mState->changed.wait_for(lock, std::chrono::milliseconds(msecs), done);
}

int ChildProcess::exitCode() const
{
    if (!mState)
        return 0;
    std::lock_guard lock(mState->mutex);
    return mState->reaped ? mState->exitCode : 0;
}

bool ChildProcess::crashed() const
{
    if (!mState)
        return false;
    std::lock_guard lock(mState->mutex);
    return mState->crashed;
}

bool ChildProcess::signal(int signalNumber)
{
    if (!mState)
        return false;
    std::lock_guard lock(mState->mutex);
    if (!mState->started || mState->reaped)
        return false;
    // An unreaped leader keeps its group's id from being reused.
    return ::kill(mState->ownGroup ? -mState->pid : mState->pid, signalNumber) == 0;
}

bool ChildProcess::terminate()
{
    return signal(SIGTERM);
}

bool ChildProcess::kill()
{
    return signal(SIGKILL);
}

QByteArray ChildProcess::readAllStandardOutput()
{
    if (!mState)
        return {};
    std::lock_guard lock(mState->mutex);
    return std::exchange(mState->buffered[0], QByteArray());
}

QByteArray ChildProcess::readAllStandardError()
{
    if (!mState)
        return {};
    std::lock_guard lock(mState->mutex);
    return std::exchange(mState->buffered[1], QByteArray());
}

void ChildProcess::detach()
{
    mDetached = true;
}

QList<pid_t> ChildProcess::runningChildren()
{
    QMutexLocker lock(&gRegistryMutex);
    return gRegistry.keys();
}

bool ChildProcess::isOwnChild(pid_t pid)
{
    QMutexLocker lock(&gRegistryMutex);
    return gRegistry.contains(pid);
}

bool ChildProcess::wasOwnChild(pid_t pid, int withinMsecs)
{
    QMutexLocker lock(&gRegistryMutex);
    if (gRegistry.contains(pid))
        return true;
    const auto ended = gRecentlyEnded.constFind(pid);
    return ended != gRecentlyEnded.cend()
           && std::chrono::steady_clock::now() - ended.value() <= std::chrono::milliseconds(withinMsecs);
}

bool ChildProcess::signalOwnChild(pid_t pid, int signalNumber)
{
    std::shared_ptr<State> state;
    {
        QMutexLocker lock(&gRegistryMutex);
        state = gRegistry.value(pid).lock();
    }
    if (!state)
        return false;
    std::lock_guard lock(state->mutex);
    if (!state->started || state->reaped)
        return false;
    return ::kill(pid, signalNumber) == 0;
}

ChildProcess::Result ChildProcess::run(const QStringList &arguments, int timeoutMsecs,
                                       const QMap<QString, QString> &environment)
{
    Result result;
    ChildProcess child;
    child.setArguments(arguments);
    child.setEnvironmentAdditions(environment);
    child.setOutputMode(Channel::StandardOutput, Mode::Pipe);
    child.setOutputMode(Channel::StandardError, Mode::Pipe);
    if (!child.start(&result.error))
        return result;
    result.started = true;
    if (!child.waitForFinished(timeoutMsecs)) {
        result.timedOut = true;
        child.kill();
        child.waitForFinished(-1);
    }
    result.exitCode = child.exitCode();
    result.crashed = child.crashed();
    result.standardOutput = child.readAllStandardOutput();
    result.standardError = child.readAllStandardError();
    return result;
}
