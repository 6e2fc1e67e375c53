#include "CommonSources/StovaLib/KavoraProcessLib.h"

#include "CommonSources/StovaLib/KVChildEvents.h"
#include "CommonSources/StovaLib/KavoraProcessLibController.h"
#include "Platform/FolderWriteWatch.h"
#include "Platform/NoFollowFolder.h"
#include "CommonSources/StovaLib/StovaArgumentFile.h"
#include "CommonSources/StovaLib/StovaRetryRule.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/InputBounds.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QTimer>

#include <csignal>
#include <limits>

namespace {

QEvent::Type finishedEvent()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// The tool's files lie in its user's folder, and she may make one say it
// holds any size (a sparse file costs her nothing): they are read a piece
// at a time, never whole.
constexpr qint64 kReadPiece = qint64(1) << 20;
// A tool's error text is a few lines; more than this is no error text.
constexpr qint64 kMaxErrorBytes = InputBounds::kMaxFileBytes;
// The most output read in one turn of the thread's event loop (some tens of
// milliseconds of work); a tool writes far less between two reads.
constexpr qint64 kTurnBytes = qint64(16) << 20;

} // namespace

KavoraProcessLib::KavoraProcessLib(KavoraProcessLibController *controller, const QString &workingDirectory,
                                   const QMap<QString, QString> &environment, const QStringList &arguments,
                                   QObject *parent)
    : QObject(parent), mController(controller), mWorkingDirectory(workingDirectory), mEnvironment(environment),
      mArguments(arguments), mDataReadTimer(new QTimer(this))
{
    mDataReadTimer->setInterval(1000);
    connect(mDataReadTimer, &QTimer::timeout, this, &KavoraProcessLib::readData);
}

KavoraProcessLib::~KavoraProcessLib() = default;

void KavoraProcessLib::setServerName(const QString &name)
{
    if (!name.isNull())
        mServerName = name;
}

void KavoraProcessLib::setServerIP(const QString &address)
{
    if (!address.isNull())
        mServerIP = address;
}

void KavoraProcessLib::setTimingMsecs(int readInterval)
{
    mDataReadTimer->setInterval(readInterval);
}

int KavoraProcessLib::lastToolArgument() const
{
    return mArguments.size() - (mIsUtf8CommandArg ? 2 : 1);
}

int KavoraProcessLib::getIndexOfUserAtServer() const
{
    return StovaRetryRule::indexContaining(mArguments, mServerName, 1, lastToolArgument());
}

int KavoraProcessLib::getIndexOfPortArgument() const
{
    return StovaRetryRule::indexContaining(mArguments, mAccountPort, 1, lastToolArgument());
}

bool KavoraProcessLib::handleNetworkErrors(const QString &text)
{
    return StovaRetryRule::handleNetworkErrors(text);
}

QStringList KavoraProcessLib::commandLine() const
{
    if (mIsUtf8CommandArg && mArguments.size() > 1)
        return StovaArgumentFile::commandLine(mPasswordArg, mPvtKeyArg, mArguments.last());
    return mArguments.mid(1);
}

void KavoraProcessLib::startProcess()
{
    mRetryCount = 0;
    launch();
}

void KavoraProcessLib::launch()
{
    if (!mDataReadTimer->isActive())
        mDataReadTimer->start();
    mIsProcessingStage = true;
    mShouldCallFinish = true;
    mIsDNSError = false;
    mIsNetworkRetryError = false;
    mTaskDidTerminate = false;
    mTerminationStatus = 0;
    mCrashed = false;
    setCumulativeSizeForSession(0);
    mOutput.reset();
    mError.reset();
    mOutputBytesRead = 0;
    mOutputRefused = false;
    mErrorBytesRead = 0;
    mErrorRefused = false;
    mFileHandle.close();
    mFileErrorHandle.close();
    const quint64 run = ++mRun;
    mOutputWatch.reset();
    if (mReadsAsWritten && !mOutDataFilePath.isEmpty()) {
        const QFileInfo output(mOutDataFilePath);
        mOutputWatch = std::make_unique<FolderWriteWatch>(output.path(), output.fileName(), [this, run] {
            if (run == mRun && mIsProcessingStage && !mTaskDidTerminate)
                readData();
        });
    }

    std::optional<StovaArgumentFile::RunFile::Owner> owner;
    if (mCredentials)
        owner = StovaArgumentFile::RunFile::Owner{mCredentials->uid, mCredentials->gid};
    QString refusal;
    const std::optional<QStringList> line = mIsUtf8CommandArg && mArguments.size() > 1
                                                ? std::optional<QStringList>(commandLine())
                                                : mRunFile.commandLine(mArguments.mid(1), owner, &refusal);
    if (!line) {
        mTask.reset();
        if (mController)
            mController->getError(refusal, this);
        QMetaObject::invokeMethod(this, [this, run] { taskEnded(run); }, Qt::QueuedConnection);
        return;
    }
    mTask = std::make_unique<ChildProcess>();
    mTask->setArguments(QStringList{mArguments.value(0)} + *line);
    mTask->setWorkingDirectory(mWorkingDirectory);
    mTask->setEnvironmentAdditions(mEnvironment);
    if (mCredentials)
        mTask->setCredentials(*mCredentials);
    mTask->setOwnProcessGroup(mOwnProcessGroup);
    mTask->setParentDeathSignal(mParentDeathSignal);
    mTask->setBackgroundPriority(mBackground);
    deliverChildEvents<KavoraProcessLib>(*mTask, this, run, nullptr, &KavoraProcessLib::taskEnded);
    QString error;
    if (!mTask->start(&error)) {
        if (mController)
            mController->getError(error, this);
        QMetaObject::invokeMethod(this, [this, run] { taskEnded(run); }, Qt::QueuedConnection);
        return;
    }
    mProcessId = mTask->pid();
}

void KavoraProcessLib::taskEnded(quint64 run)
{
    if (run != mRun || mTaskDidTerminate)
        return;
    mTaskDidTerminate = true;
    mDataReadTimer->stop();
    const bool started = mTask && mTask->hasStarted();
    mTerminationStatus = started ? mTask->exitCode() : -1;
    mCrashed = !started || mTask->crashed();
    // A retry writes a fresh one from its changed arguments.
    mRunFile.release();
    // The tool has been reaped: its files hold all it wrote.
    cleanup();
}

// The lines the tool wrote before an error are handed over first: a line of
// a file done ahead of a refused connection is no sign that the engine got
// past it, and the error's retry stands.
void KavoraProcessLib::readData()
{
    qint64 turn = 0;
    if (!readOutput(&turn) || !readErrors(&turn))
        continueReading();
}

// The rest is read on a later turn of the event loop, so that the events
// waiting on this thread (every user's channel, when it is the daemon's
// main thread) are served in between.
void KavoraProcessLib::continueReading()
{
    if (mReadContinues)
        return;
    mReadContinues = true;
    const quint64 run = mRun;
    QMetaObject::invokeMethod(
        this,
        [this, run] {
            mReadContinues = false;
            if (run == mRun && mIsProcessingStage && !mTaskDidTerminate)
                readData();
        },
        Qt::QueuedConnection);
}

bool KavoraProcessLib::readOutput(qint64 *turn)
{
    if (mOutputRefused)
        return true;
    const qint64 piece = mOutputReadLimit > 0 ? mOutputReadLimit : kReadPiece;
    const qint64 bound = mOutputBound > 0 ? mOutputBound : std::numeric_limits<qint64>::max();
    const auto read = mFileHandle.readPieces(
        mOutDataFilePath, piece, bound, &mOutputBytesRead, [turn] { return *turn >= kTurnBytes; },
        [this, turn](const QByteArray &chunk) {
            *turn += chunk.size();
            const QString lines = mOutput.appendAndTakeLines(chunk);
            if (!lines.isEmpty() && mController)
                mController->updateProgress(lines, this);
        });
    mOutputRefused = read == KVIncrementalFileReader::Pieces::Past;
    if (mOutputRefused)
        refuseFile(mOutDataFilePath, bound);
    return read != KVIncrementalFileReader::Pieces::Stopped;
}

QString KavoraProcessLib::fileRefusal(const QString &path, qint64 bound)
{
    return QStringLiteral("The tool's file %1 is %2: the rest of it is not read\n").arg(path, InputBounds::tooLarge(bound));
}

bool KavoraProcessLib::isFileRefusal(const QString &text)
{
    return text.startsWith(QLatin1String("The tool's file ")) && text.contains(QLatin1String(": the rest of it is not read"));
}

// Told once a run, after what was read of the file.
void KavoraProcessLib::refuseFile(const QString &path, qint64 bound)
{
    if (mController)
        mController->getError(fileRefusal(path, bound), this);
}

bool KavoraProcessLib::readErrors(qint64 *turn)
{
    if (mErrorRefused)
        return true;
    // Past the bound the rest is not read for this run: what the tool
    // wrote first is taken, and the refusal is an error of the run. The
    // text of a turn is looked at as one, as the tool wrote it.
    QByteArray bytes;
    const auto read = mFileErrorHandle.readPieces(
        mErrorDataFilePath, kReadPiece, kMaxErrorBytes, &mErrorBytesRead, [turn] { return *turn >= kTurnBytes; },
        [turn, &bytes](const QByteArray &piece) {
            *turn += piece.size();
            bytes += piece;
        });
    mErrorRefused = read == KVIncrementalFileReader::Pieces::Past;
    if (const QString errorText = mError.decode(bytes); !errorText.isEmpty()) {
        if (StovaRetryRule::isNameResolutionFailure(errorText))
            mIsDNSError = true;
        else if (StovaRetryRule::handleNetworkErrors(errorText))
            mIsNetworkRetryError = true;
        else if (mController)
            mController->getError(errorText, this);
    }
    if (mErrorRefused)
        refuseFile(mErrorDataFilePath, kMaxErrorBytes);
    return read != KVIncrementalFileReader::Pieces::Stopped;
}

void KavoraProcessLib::cleanup()
{
    mOutputWatch.reset();
    // What is left of the files is read a turn's share at a time, as while
    // the tool ran; the end is told once both are read.
    const auto readOnLater = [this] {
        const quint64 run = mRun;
        QMetaObject::invokeMethod(this, [this, run] { if (run == mRun) cleanup(); }, Qt::QueuedConnection);
    };
    qint64 turn = 0;
    if (!readOutput(&turn))
        return readOnLater();
    const QString lastLine = mOutput.finish();
    if (!lastLine.isEmpty() && mController)
        mController->updateProgress(lastLine, this);
    if (!readErrors(&turn))
        return readOnLater();
    const QString errorRest = mError.finish();
    if (!errorRest.isEmpty() && mController)
        mController->getError(errorRest, this);
    mFileHandle.close();
    mFileErrorHandle.close();

    StovaRetryRule::Plan plan;
    if (mRetryCount < StovaRetryRule::kMaximumRetries && (mIsDNSError || mIsNetworkRetryError))
        plan = StovaRetryRule::plan(mArguments, 1, lastToolArgument(), mIsDNSError, mIsNetworkRetryError,
                                    mServerName, mServerIP, mAccountPort);
    mIsProcessingStage = false;
    mTask.reset();
    mTaskDidTerminate = false;
    mWorkingDirectory.clear();
    // The files may lie in their user's tree: no link on the way is followed.
    if (!TRUtility::shouldRetainCoreOperationFiles()) {
        for (const QString &path : {mOutDataFilePath, mErrorDataFilePath, mArgDataFilePath})
            if (!path.isEmpty())
                NoFollowFolder::removeFileAt(path);
    }
    if (!plan.retry) {
        reportFinished(mIsCancelled);
        mArguments.clear();
        return;
    }
    mArguments = plan.arguments;
    // The next run reads the same file with only the port or server changed;
    // without it the failed command would run again.
    if (!rewriteArgumentFile()) {
        if (mController)
            mController->getError(QStringLiteral("The argument file %1 could not be written again for the retry: "
                                                  "the failed run is not repeated")
                                      .arg(mArguments.last()),
                                  this);
        reportFinished(mIsCancelled);
        mArguments.clear();
        return;
    }
    ++mRetryCount;
    launch();
}

bool KavoraProcessLib::rewriteArgumentFile()
{
    if (!mIsUtf8CommandArg || mArguments.size() < 2)
        return true;
    const QStringList toolArguments = mArguments.mid(1, mArguments.size() - 2);
    return mArgumentFileWriter(toolArguments, mArguments.last());
}

void KavoraProcessLib::reportFinished(bool immediately)
{
    if (!mShouldCallFinish || !mController)
        return;
    if (immediately) {
        mController->processFinishedOfEngine(this);
        return;
    }
    // From the event loop, after the caller of cleanup has returned.
    QCoreApplication::postEvent(this, new QEvent(finishedEvent()),
                                mFinishFirst ? Qt::HighEventPriority : Qt::NormalEventPriority);
}

bool KavoraProcessLib::event(QEvent *event)
{
    if (event->type() != finishedEvent())
        return QObject::event(event);
    if (mController)
        mController->processFinishedOfEngine(this);
    return true;
}

void KavoraProcessLib::stopProcess()
{
    if (mProcessId > 0) {
        if (mTask)
            mTask->kill();
        return;
    }
    if (mController)
        mController->cleanUpSection();
}

bool KavoraProcessLib::pause(bool paused)
{
    return mTask && mTask->signal(paused ? SIGSTOP : SIGCONT);
}

void KavoraProcessLib::stopProcessForDedup()
{
    if (mTask)
        mTask->kill();
}

void KavoraProcessLib::stopProcessForRestore()
{
    stopProcess();
}

bool KavoraProcessLib::isRunning() const
{
    return (mTask && mTask->isRunning()) || mIsProcessingStage;
}

int KavoraProcessLib::terminationStatus() const
{
    if (!mTask)
        return mTerminationStatus;
    return mTask->isRunning() ? 0 : mTask->exitCode();
}

void KavoraProcessLib::waitUntilExit()
{
    if (mTask)
        mTask->waitForFinished(-1);
}
