#include "KavoraDaemon/CoreOperation/KavoraCoreOperationProcessLib.h"

#include "Platform/ChildProcess.h"
#include "Platform/InputBounds.h"
#include "CommonSources/StovaLib/KavoraProcessLib.h"
#include "Platform/FolderWriteWatch.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationProcessLibProtocol.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <sys/stat.h>

#include <csignal>

namespace {

// Whether the tool wrote no error text: its error file is empty or was
// never made. A file that cannot be looked at counts as holding some.
bool holdsNoText(const QByteArray &path)
{
    struct stat info = {};
    if (::stat(path.constData(), &info) == 0)
        return info.st_size == 0;
    return errno == ENOENT;
}

} // namespace

// Wakes the engine thread's event loop when the child has exited. The child
// reports on a thread of its own; the loop pointer is cleared under the lock
// before the loop goes.
struct KavoraCoreOperationProcessLib::ExitWaiter
{
    QMutex mutex;
    bool finished = false;
    QEventLoop *loop = nullptr;
};

KavoraCoreOperationProcessLib::KavoraCoreOperationProcessLib(KavoraCoreOperationProcessLibProtocol *controller)
    : mOperationDelegate(controller)
{
}

KavoraCoreOperationProcessLib::~KavoraCoreOperationProcessLib() = default;

void KavoraCoreOperationProcessLib::setCredentials(uid_t uid, gid_t gid, const QList<gid_t> &groups)
{
    mUid = uid;
    mGid = gid;
    mGroups = groups;
}

void KavoraCoreOperationProcessLib::setTimingMsecs(int readInterval)
{
    mReadIntervalMsecs = readInterval;
}

void KavoraCoreOperationProcessLib::startProcess()
{
    {
        QMutexLocker lock(&mLock);
        mDidCompleteTask = false;
        mIsOperationRunning = true;
        mProcessId = 0;
        mLaunchError.clear();
        mTask = std::make_unique<ChildProcess>();
    }
    mOutput.reset();
    mError.reset();
    mErrorBytesRead = 0;
    mErrorRefused = false;
    mOutputBytesRead = 0;
    mOutputRefused = false;
    mReadStopped = false;
    mFileHandle.close();
    mFileErrorHandle.close();
    launchTask();
}

void KavoraCoreOperationProcessLib::launchTask()
{
    // The loop first: it gives a thread that Qt did not start (an operation
    // queue's worker) the event dispatcher the timer needs.
    QEventLoop loop;
    QTimer timer;
    timer.setInterval(mReadIntervalMsecs);
    QObject::connect(&timer, &QTimer::timeout, [this] { readData(); });
    timer.start();
    // The output lines are read as soon as the tool writes them: the lines
    // of a short run are parsed while it runs, not all after its exit. Error
    // text keeps the timer: what an error means may depend on the exit
    // status, which a read at the end knows.
    const QFileInfo output(mOutDataFilePath);
    const FolderWriteWatch watch(mOutDataFilePath.isEmpty() ? QString() : output.path(), output.fileName(),
                                 [this] { readOutput(); });
    auto waiter = std::make_shared<ExitWaiter>();
    waiter->loop = &loop;
    if (launchChild(waiter)) {
        waitForExit(*waiter, loop);
    } else if (!mLaunchError.isEmpty()) {
        TRBackupProgressLogger::progressLogger()->logInteractiveTrace(
            QStringLiteral("Could not start %1: %2").arg(mArguments.value(0), mLaunchError), true);
        if (mOperationDelegate)
            mOperationDelegate->taskDidFailToLaunch(mLaunchError, this);
    }
    {
        QMutexLocker lock(&waiter->mutex);
        waiter->loop = nullptr;
    }
    timer.stop();
    // Asked while the exit status is still known.
    if (mOperationDelegate)
        mOperationDelegate->taskCancelledDuringExecution();
    // Once the child has been reaped its files hold all it wrote.
    cleanup();
}

bool KavoraCoreOperationProcessLib::launchChild(const std::shared_ptr<ExitWaiter> &waiter)
{
    QMutexLocker lock(&mLock);
    if (mStopRequested) {
        // Stopped before the tool was launched: it is never started.
        mStopRequested = false;
        return false;
    }
    if (mArguments.isEmpty()) {
        mLaunchError = QStringLiteral("no program to run");
        return false;
    }
    mTask->setArguments(mArguments);
    mTask->setWorkingDirectory(mWorkingDirectory);
    mTask->setEnvironmentAdditions(mEnvironment);
    if (mUid)
        mTask->setCredentials(*mUid, mGid, mGroups);
    // A tool never outlives the daemon that runs it: killed, the daemon
    // ends the run as interrupted at its next start and runs it again, and
    // a tool left going would go on writing into the account or the user's
    // folders beside the next run's.
    mTask->setParentDeathSignal(SIGKILL);
    // Once reaped, the tool's files hold all it wrote: an exit with status 0
    // and an empty error file is told at once, before the output is drained.
    const QByteArray errorFile = QFile::encodeName(mErrorDataFilePath);
    mTask->setFinishedCallback([this, waiter, errorFile](int status, bool crashed) {
        if (status == 0 && !crashed && mOperationDelegate && holdsNoText(errorFile))
            mOperationDelegate->taskDidExitWithoutError(this);
        QMutexLocker waiterLock(&waiter->mutex);
        waiter->finished = true;
        if (waiter->loop)
            QMetaObject::invokeMethod(waiter->loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    QString error;
    if (!mTask->start(&error)) {
        mLaunchError = error.isEmpty() ? QStringLiteral("cannot start the program") : error;
        return false;
    }
    mProcessId = mTask->pid();
    return true;
}

void KavoraCoreOperationProcessLib::waitForExit(ExitWaiter &waiter, QEventLoop &loop)
{
    // The read timer fires on this thread while the loop turns.
    for (;;) {
        {
            QMutexLocker lock(&waiter.mutex);
            if (waiter.finished)
                return;
        }
        loop.exec();
    }
}

void KavoraCoreOperationProcessLib::readData()
{
    // The tool runs as the profile's user, who can reach its error file and
    // make it say it holds any size: a run's error text is read up to a
    // bound, and past it the rest is refused.
    if (!mErrorRefused) {
        const QString errorText = mError.decode(
            mFileErrorHandle.readNewWithin(mErrorDataFilePath, InputBounds::kMaxFileBytes, &mErrorBytesRead, &mErrorRefused));
        if (!errorText.isEmpty() && mOperationDelegate)
            mOperationDelegate->taskDidReceiveError(errorText, this);
        if (mErrorRefused && mOperationDelegate)
            mOperationDelegate->taskDidReceiveError(
                KavoraProcessLib::fileRefusal(mErrorDataFilePath, InputBounds::kMaxFileBytes), this);
    }
    readOutput();
}

void KavoraCoreOperationProcessLib::readOutput()
{
    // A tool that finds every file unchanged writes megabytes of lines
    // within a moment: they are taken a bounded piece at a time, so the
    // text, its lines and their reports never hold more than one piece.
    // The output lies in the profile's user's reach as the error file does:
    // a run's output is read up to the engines' bound, and a stop ends the
    // reading of a file she keeps growing.
    constexpr qint64 bound = InputBounds::kMaxEngineOutputBytes;
    if (mOutputRefused)
        return;
    const auto read = mFileHandle.readPieces(
        mOutDataFilePath, kOutputPieceBytes, bound, &mOutputBytesRead, [this] { return mReadStopped.load(); },
        [this](const QByteArray &piece) {
            const QString lines = mOutput.appendAndTakeLines(piece);
            if (!lines.isEmpty() && mOperationDelegate)
                mOperationDelegate->taskDidReceiveData(lines, this);
        });
    mOutputRefused = read == KVIncrementalFileReader::Pieces::Past;
    if (mOutputRefused && mOperationDelegate)
        mOperationDelegate->taskDidReceiveError(KavoraProcessLib::fileRefusal(mOutDataFilePath, bound), this);
}

void KavoraCoreOperationProcessLib::cleanup()
{
    readData();
    // A last line without its line feed is still a line of the run.
    const QString lastLine = mOutput.finish();
    if (!lastLine.isEmpty() && mOperationDelegate)
        mOperationDelegate->taskDidReceiveData(lastLine + QLatin1Char('\n'), this);
    const QString errorRest = mError.finish();
    if (!errorRest.isEmpty() && mOperationDelegate)
        mOperationDelegate->taskDidReceiveError(errorRest, this);
    completeTask();
}

void KavoraCoreOperationProcessLib::completeTask()
{
    {
        QMutexLocker lock(&mLock);
        if (mDidCompleteTask)
            return;
        mDidCompleteTask = true;
        mTask.reset();
    }
    mFileHandle.close();
    mFileErrorHandle.close();
    {
        QMutexLocker lock(&mLock);
        mIsOperationRunning = false;
    }
    mArguments.clear();
    mWorkingDirectory.clear();
    if (!TRUtility::shouldRetainCoreOperationFiles()) {
        TRUtility::removeFile(mOutDataFilePath);
        TRUtility::removeFile(mErrorDataFilePath);
    }
    if (mOperationDelegate)
        mOperationDelegate->taskDidFinishedForEngine(this);
}

void KavoraCoreOperationProcessLib::stopProcess()
{
    mReadStopped = true;
    QMutexLocker lock(&mLock);
    if (mProcessId > 0 && mTask) {
        mTask->kill();
        return;
    }
    // No tool launched yet: the start in progress (or the next) ends without one.
    mStopRequested = true;
}

bool KavoraCoreOperationProcessLib::isRunning() const
{
    QMutexLocker lock(&mLock);
    return (mTask && mTask->isRunning()) || mIsOperationRunning;
}

bool KavoraCoreOperationProcessLib::isOperationRunning() const
{
    QMutexLocker lock(&mLock);
    return mIsOperationRunning;
}

int KavoraCoreOperationProcessLib::terminationStatus() const
{
    QMutexLocker lock(&mLock);
    return mTask ? mTask->exitCode() : 0;
}

qint32 KavoraCoreOperationProcessLib::processId() const
{
    QMutexLocker lock(&mLock);
    return mProcessId;
}

QString KavoraCoreOperationProcessLib::launchError() const
{
    QMutexLocker lock(&mLock);
    return mLaunchError;
}
