#include "CommonSources/StovaLib/KVCommandExcecuter.h"

#include "Platform/AtomicFile.h"
#include "CommonSources/StovaLib/KVChildEvents.h"
#include "CommonSources/StovaLib/KVCommandDelegate.h"
#include "CommonSources/StovaLib/StovaArgumentFile.h"
#include "CommonSources/StovaLib/StovaRetryRule.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <array>
#include <csignal>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

namespace {

constexpr int kListingChunkCharacters = 51200;

enum class Failure { None, NameResolution, Network };

Failure classify(const QString &errorText)
{
    if (StovaRetryRule::isNameResolutionFailure(errorText))
        return Failure::NameResolution;
    if (StovaRetryRule::handleNetworkErrors(errorText))
        return Failure::Network;
    return Failure::None;
}

} // namespace

KVCommandExcecuter::KVCommandExcecuter(QObject *parent) : QObject(parent) {}

KVCommandExcecuter::~KVCommandExcecuter()
{
    // A tool that still runs is terminated, as when the run is stopped.
    if (mTask && mTask->isRunning())
        mTask->terminate();
    {
        QMutexLocker lock(&mSynchronousTaskMutex);
        if (mFileModeTask)
            mFileModeTask->terminate();
    }
    joinFileModeThread();
}

void KVCommandExcecuter::setListingPath(const QString &folder)
{
    if (!folder.isNull())
        mListingFolderPath = folder;
}

int KVCommandExcecuter::lastToolArgument() const
{
    return mCommandArguments.size() - (mIsUtf8CommandArg ? 2 : 1);
}

int KVCommandExcecuter::getIndexOfUserAtServer() const
{
    return StovaRetryRule::indexContaining(mCommandArguments, mStovaServerIP, 0, lastToolArgument());
}

int KVCommandExcecuter::getIndexOfPortArgument() const
{
    return StovaRetryRule::indexContaining(mCommandArguments, mAccountPort, 0, lastToolArgument());
}

bool KVCommandExcecuter::handleNetworkErrors(const QString &text)
{
    return StovaRetryRule::handleNetworkErrors(text);
}

QString KVCommandExcecuter::listingChunkName(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss-zzz"));
}

QStringList KVCommandExcecuter::commandLine(bool synchronous) const
{
    if (!mIsUtf8CommandArg || mCommandArguments.isEmpty())
        return mCommandArguments;
    const QString file = mCommandArguments.last();
    if (!synchronous)
        return {StovaArgumentFile::utf8CommandArgument(file)};
    // The synchronous form repeats the tool's own path as its first argument.
    return QStringList{mCommandString} + StovaArgumentFile::commandLine(mPasswordArg, mPvtKeyArg, file);
}

std::unique_ptr<ChildProcess> KVCommandExcecuter::makeTask(bool synchronous, bool withPassword, QString *refusal)
{
    std::optional<StovaArgumentFile::RunFile::Owner> owner;
    if (mCredentials)
        owner = StovaArgumentFile::RunFile::Owner{mCredentials->uid, mCredentials->gid};
    const std::optional<QStringList> line = mIsUtf8CommandArg ? std::optional<QStringList>(commandLine(synchronous))
                                                              : mRunFile.commandLine(mCommandArguments, owner, refusal);
    if (!line)
        return nullptr;
    auto task = std::make_unique<ChildProcess>();
    task->setArguments(QStringList{mCommandString} + *line);
    if (withPassword)
        task->addEnvironmentVariable(QStringLiteral("RSYNC_PASSWORD"), mPasswordStr);
    if (mCredentials)
        task->setCredentials(*mCredentials);
    if (!mWorkingDirectory.isEmpty())
        task->setWorkingDirectory(mWorkingDirectory);
    if (mEndsWithCaller)
        task->setParentDeathSignal(SIGKILL);
    task->setOutputMode(ChildProcess::Channel::StandardOutput, ChildProcess::Mode::Pipe);
    task->setOutputMode(ChildProcess::Channel::StandardError, ChildProcess::Mode::Pipe);
    return task;
}

// The line added to a failure whose retry could not write its argument file.
QString KVCommandExcecuter::notRewrittenForRetry(const QString &failure)
{
    const QString reason = QStringLiteral("the argument file could not be written again for the retry");
    return failure.isEmpty() || failure.endsWith(QLatin1Char('\n')) ? reason : QLatin1Char('\n') + reason;
}

bool KVCommandExcecuter::rewriteArgumentFile()
{
    if (!mIsUtf8CommandArg || mCommandArguments.isEmpty())
        return true;
    const QStringList arguments = mCommandArguments.mid(0, mCommandArguments.size() - 1);
    return mArgumentFileWriter(arguments, mCommandArguments.last());
}

QString KVCommandExcecuter::excecute(QString &error, qint64 &processID)
{
    return runSynchronously(error, processID, false);
}

QString KVCommandExcecuter::excecute(QString &error, qint64 &processID, bool isRetry)
{
    return runSynchronously(error, processID, isRetry);
}

QString KVCommandExcecuter::excecuteForDelete(QString &error, qint64 &processID)
{
    return runSynchronously(error, processID, false);
}

QString KVCommandExcecuter::excecuteForDelete(QString &error, qint64 &processID, bool isRetry)
{
    return runSynchronously(error, processID, isRetry);
}

QString KVCommandExcecuter::runSynchronously(QString &error, qint64 &processID, bool isRetry)
{
    if (!isRetry)
        mRetryCount = 0;
    // A password given reaches the rsync-style client of an older account;
    // the storage tool reads its own from a file.
    QString startError;
    auto task = makeTask(true, !mPasswordStr.isEmpty(), &startError);
    {
        QMutexLocker lock(&mSynchronousTaskMutex);
        if (mSynchronousStopAsked)
            startError = QStringLiteral("The run was stopped before its tool started.");
    }
    if (!task || !startError.isEmpty() || !task->start(&startError)) {
        mTerminationStatus = -1;
        mCrashed = true;
        error = startError;
        return QString();
    }
    processID = task->pid();
    mProcessId = task->pid();
    {
        // A stop that came while the tool was starting found no tool to end.
        QMutexLocker lock(&mSynchronousTaskMutex);
        mSynchronousTask = task.get();
        if (mSynchronousStopAsked)
            task->terminate();
    }
    task->waitForFinished(-1);
    mRunFile.release();
    {
        QMutexLocker lock(&mSynchronousTaskMutex);
        mSynchronousTask = nullptr;
    }
    mTerminationStatus = task->exitCode();
    mCrashed = task->crashed();
    const QByteArray outBytes = task->readAllStandardOutput();
    const QByteArray errorBytes = task->readAllStandardError();

    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString output = utf8(outBytes);
    if (utf8.hasError())
        output = QString();
    if (errorBytes.isEmpty()) {
        if (output.isNull() && !outBytes.isEmpty())
            error = QStringLiteral("The storage tool's output is not valid UTF-8.");
        return output;
    }
    error = KVOutputStreamBuffer().decode(errorBytes);
    const Failure failure = classify(error);
    if (failure == Failure::None || mRetryCount >= StovaRetryRule::kMaximumRetries)
        return output;
    const auto plan = StovaRetryRule::plan(mCommandArguments, 0, lastToolArgument(),
                                           failure == Failure::NameResolution, failure == Failure::Network,
                                           mStovaServerIP, mServerIP, mAccountPort);
    if (!plan.retry)
        return output;
    const QStringList tried = mCommandArguments;
    mCommandArguments = plan.arguments;
    // A retry that cannot change its argument file would run the failed
    // command again: the first run's failure stands, with the reason.
    if (!rewriteArgumentFile()) {
        mCommandArguments = tried;
        error += notRewrittenForRetry(error);
        return output;
    }
    ++mRetryCount;
    error = QString();
    return runSynchronously(error, processID, true);
}

void KVCommandExcecuter::performAsynchronousExecutionFor(int kind, const QString &listingFolder)
{
    performAsynchronousExecutionFor(kind, listingFolder, false);
}

void KVCommandExcecuter::performAsynchronousExecutionFor(int kind, const QString &listingFolder, bool isRetry)
{
    mExecuterType = kind;
    if (!isRetry) {
        mRetryCount = 0;
        mListingFolderPath = listingFolder;
    }
    startAsynchronous(isRetry, false);
}

void KVCommandExcecuter::performAsynchronousExecution()
{
    mExecuterType = 0;
    mRetryCount = 0;
    startAsynchronous(false, true);
}

void KVCommandExcecuter::startAsynchronous(bool, bool withPassword)
{
    const quint64 run = ++mRun;
    mAsyncWithPassword = withPassword;
    mSubAccountRun = false;
    mOutStr.clear();
    mErrorStr.clear();
    mOutDecoder.reset();
    mErrorDecoder.reset();

    QString error;
    mTask = makeTask(false, withPassword, &error);
    if (mTask)
        deliverChildEvents(*mTask, this, run, &KVCommandExcecuter::getDataOne, &KVCommandExcecuter::cleanup);
    if (!mTask || !mTask->start(&error)) {
        mErrorStr = error;
        mTask.reset();
        finishLater();
        return;
    }
    mProcessId = mTask->pid();
}

void KVCommandExcecuter::getDataOne(int channel, const QByteArray &data, quint64 run)
{
    if (run != mRun)
        return;
    if (channel == int(ChildProcess::Channel::StandardOutput)) {
        mOutStr += mOutDecoder.decode(data);
        if ((mExecuterType == 1 || mExecuterType == 2) && mOutStr.size() >= kListingChunkCharacters)
            wrireOutStrIntoFile();
    } else {
        mErrorStr += mErrorDecoder.decode(data);
    }
}

void KVCommandExcecuter::cleanup(quint64 run)
{
    if (run != mRun)
        return;
    // The tool has ended: its argument file is done with.
    mRunFile.release();
    mOutStr += mOutDecoder.finish();
    mErrorStr += mErrorDecoder.finish();
    if (std::exchange(mSubAccountRun, false)) {
        if (mOutStr.size() < 2)
            writeErrorStrIntoFile();
        else
            wrireOutStrIntoFile();
        finishLater();
        return;
    }
    const Failure failure = classify(mErrorStr);
    if (failure != Failure::None && mRetryCount < StovaRetryRule::kMaximumRetries) {
        const auto plan = StovaRetryRule::plan(mCommandArguments, 0, lastToolArgument(),
                                               failure == Failure::NameResolution, failure == Failure::Network,
                                               mStovaServerIP, mServerIP, mAccountPort);
        if (plan.retry) {
            const QStringList tried = mCommandArguments;
            mCommandArguments = plan.arguments;
            if (rewriteArgumentFile()) {
                ++mRetryCount;
                startAsynchronous(true, mAsyncWithPassword);
                return;
            }
            // Run again, the tool would read the failed command: it ends
            // with its failure and the reason it was not retried.
            mCommandArguments = tried;
            mErrorStr += notRewrittenForRetry(mErrorStr);
        }
    }
    finishLater();
}

void KVCommandExcecuter::finishLater()
{
    QTimer::singleShot(mFinishDelayMsecs, this, [this] {
        if (mIdCmdDelegate)
            mIdCmdDelegate->stovaTaskFinished(this);
    });
}

bool KVCommandExcecuter::writeListingChunk(const QString &text)
{
    if (mListingFolderPath.isEmpty())
        return false;
    QDir().mkpath(mListingFolderPath);
    // Names sort in the order of writing; two chunks within one millisecond
    // get successive names.
    QDateTime time = QDateTime::currentDateTime();
    QString path;
    do {
        path = QDir(mListingFolderPath).filePath(listingChunkName(time));
        time = time.addMSecs(1);
    } while (QFile::exists(path));
    return AtomicFile::write(path, text.toUtf8());
}

void KVCommandExcecuter::wrireOutStrIntoFile()
{
    if (mListingFolderPath.isEmpty())
        return;
    QStringList pieces = mOutStr.split(QLatin1Char('\n'));
    QString rest = pieces.takeLast();
    if (pieces.isEmpty())
        return;
    if (rest.endsWith(QLatin1String("/>")))
        rest += QLatin1Char('\n');
    if (!writeListingChunk(pieces.join(QLatin1Char('\n'))))
        return;
    mOutStr = rest;
    if (mIdCmdDelegate)
        mIdCmdDelegate->readOutPut(this);
}

// The error text stays as it is: the delegate reads it with the chunk.
void KVCommandExcecuter::writeErrorStrIntoFile()
{
    if (writeListingChunk(mErrorStr.split(QLatin1Char('\n')).join(QLatin1Char('\n'))) && mIdCmdDelegate)
        mIdCmdDelegate->readOutPut(this);
}

// ================= file mode, sub-account and thumbnail runs

void KVCommandExcecuter::joinFileModeThread()
{
    if (mFileModeThread.joinable())
        mFileModeThread.join();
}

void KVCommandExcecuter::performSynchronousExecutionFor(int kind, const QString &listingFolder)
{
    joinFileModeThread();
    mExecuterType = kind;
    setListingPath(listingFolder);
    mOutStr.clear();
    mErrorStr.clear();
    mRetryCount = 0;
    QString refusal;
    auto task = std::shared_ptr<ChildProcess>(makeTask(true, false, &refusal));
    if (task) {
        task->setOutputMode(ChildProcess::Channel::StandardOutput, ChildProcess::Mode::Null);
        task->setOutputMode(ChildProcess::Channel::StandardError, ChildProcess::Mode::Null);
    }
    {
        QMutexLocker lock(&mSynchronousTaskMutex);
        mFileModeTask = task;
    }
    mFileModeRunning = true;
    mFileModeThread = std::thread([this, task, refusal] {
        launchtask(task, refusal);
        mFileModeRunning = false;
    });
}

bool KVCommandExcecuter::waitForSynchronousExecution(int msecs)
{
    QDeadlineTimer deadline(msecs);
    while (mFileModeRunning) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(2);
    }
    joinFileModeThread();
    return true;
}

namespace {

// The value of the first argument with the option's prefix ("--o=").
QString optionValue(const QStringList &arguments, int usualIndex, const QString &prefix)
{
    if (arguments.value(usualIndex).startsWith(prefix))
        return arguments.at(usualIndex).mid(prefix.size());
    for (const QString &argument : arguments)
        if (argument.startsWith(prefix))
            return argument.mid(prefix.size());
    return QString();
}

} // namespace

// The tool names its result files by option; the tenth and eleventh
// arguments are where callers put them, a look by prefix finds them
// elsewhere too.
void KVCommandExcecuter::launchtask(std::shared_ptr<ChildProcess> task, const QString &refusal)
{
    QString startError = refusal;
    if (task && task->start(&startError)) {
        mProcessId = task->pid();
        task->waitForFinished(-1);
        mRunFile.release();
        mTerminationStatus = task->exitCode();
        mCrashed = task->crashed();
    } else {
        mTerminationStatus = -1;
        mCrashed = true;
        mErrorStr = startError;
    }
    const QString outputFile = optionValue(mCommandArguments, 9, QStringLiteral("--o="));
    const QString errorFile = optionValue(mCommandArguments, 10, QStringLiteral("--e="));
    QFile output(outputFile);
    if (!outputFile.isEmpty() && output.open(QIODevice::ReadOnly)) {
        if (output.size() > mFileModePieceBytes && mIdCmdDelegate) {
            const std::optional<QByteArray> last =
                dataWithContentsOfFile(outputFile, output.size() - mFileModePieceBytes, mFileModePieceBytes);
            if (last)
                mIdCmdDelegate->readItemFoundOutput(KVOutputStreamBuffer().decode(*last));
        }
        KVOutputStreamBuffer decoder;
        while (output.size() - output.pos() > mFileModePieceBytes && !(mIdCmdDelegate && mIdCmdDelegate->isCanceled())) {
            mOutStr += decoder.decode(output.read(mFileModePieceBytes));
            wrireOutStrIntoFile();
        }
        mOutStr += decoder.decode(output.readAll());
        mOutStr += decoder.finish();
        output.close();
    }
    QFile error(errorFile);
    if (!errorFile.isEmpty() && error.open(QIODevice::ReadOnly))
        mErrorStr += QString::fromUtf8(error.readAll());
    removeFile(outputFile);
    removeFile(errorFile);
    {
        QMutexLocker lock(&mSynchronousTaskMutex);
        if (mFileModeTask == task)
            mFileModeTask.reset();
    }
    if (mIdCmdDelegate)
        mIdCmdDelegate->stovaTaskFinished(this);
}

void KVCommandExcecuter::performAsynchronousOperationForSubAccount()
{
    const quint64 run = ++mRun;
    mAsyncWithPassword = false;
    mOutDecoder.reset();
    mErrorDecoder.reset();
    QString error;
    mTask = makeTask(false, false, &error);
    if (mTask)
        deliverChildEvents(*mTask, this, run, &KVCommandExcecuter::getDataOne, &KVCommandExcecuter::cleanup);
    if (!mTask || !mTask->start(&error)) {
        mErrorStr += error;
        mTask.reset();
        finishLater();
        return;
    }
    mSubAccountRun = true;
}

QString KVCommandExcecuter::performSynchronousExecutionForSubAccountAuthentication()
{
    QString startError;
    auto task = makeTask(true, false, &startError);
    if (task)
        task->setOutputMode(ChildProcess::Channel::StandardError, ChildProcess::Mode::Null);
    if (!task || !task->start(&startError)) {
        mTerminationStatus = -1;
        mCrashed = true;
        // The caller tells why the check could not run.
        mErrorStr = startError;
        return QString();
    }
    mProcessId = task->pid();
    task->waitForFinished(-1);
    mRunFile.release();
    mTerminationStatus = task->exitCode();
    mCrashed = task->crashed();
    const QByteArray bytes = task->readAllStandardOutput();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString output = utf8(bytes);
    return utf8.hasError() ? QString() : output;
}

void KVCommandExcecuter::executeThumbnailBackup(QString &error)
{
    // A password given reaches the rsync-style client of an older account;
    // the storage tool reads its own from a file.
    QString refusal;
    auto task = makeTask(true, !mPasswordStr.isEmpty(), &refusal);
    if (task && task->start()) {
        mProcessId = task->pid();
        task->waitForFinished(-1);
        mRunFile.release();
        mTerminationStatus = task->exitCode();
        mCrashed = task->crashed();
    } else {
        mTerminationStatus = -1;
        mCrashed = true;
    }
    const QString errorFile = mIdCmdDelegate ? mIdCmdDelegate->errorFilePath() : QString();
    const QString outFile = mIdCmdDelegate ? mIdCmdDelegate->outFilePath() : QString();
    const std::optional<QByteArray> text = errorFile.isEmpty() ? std::nullopt : dataWithContentsOfFile(errorFile, 0);
    error = !task ? refusal : text && !text->isEmpty() ? QString::fromUtf8(*text) : QString();
    removeFile(errorFile);
    removeFile(outFile);
}

ChildProcess *KVCommandExcecuter::runningTask() const
{
    if (mTask && mTask->isRunning())
        return mTask.get();
    QMutexLocker lock(&const_cast<KVCommandExcecuter *>(this)->mSynchronousTaskMutex);
    if (mSynchronousTask)
        return mSynchronousTask;
    return mFileModeTask.get();
}

void KVCommandExcecuter::pause(bool paused)
{
    ChildProcess *task = runningTask();
    if (!task)
        return;
    task->signal(paused && task->isRunning() ? SIGSTOP : SIGCONT);
}

void KVCommandExcecuter::removeFile(const QString &path)
{
    if (!path.isEmpty() && QFile::exists(path))
        QFile::remove(path);
}

std::optional<QByteArray> KVCommandExcecuter::dataWithContentsOfFile(const QString &path, qint64 offset, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return std::nullopt;
    return size < 0 ? file.readAll() : file.read(size);
}

void KVCommandExcecuter::excecute()
{
    QString refusal;
    mTask = makeTask(true, true, &refusal);
    KVCommandDelegate *delegate = mIdCmdDelegate;
    if (!mTask) {
        if (delegate) {
            delegate->getError(refusal);
            delegate->onTaskCompletion();
        }
        return;
    }
    auto decoders = std::make_shared<std::array<KVOutputStreamBuffer, 2>>();
    mTask->setDataCallback([delegate, decoders](ChildProcess::Channel channel, const QByteArray &data) {
        const QString text = (*decoders)[int(channel)].decode(data);
        if (!delegate || text.isEmpty())
            return;
        if (channel == ChildProcess::Channel::StandardOutput)
            delegate->getOutput(text);
        else
            delegate->getError(text);
    });
    mTask->setEndOfStreamCallback([delegate](ChildProcess::Channel channel) {
        if (delegate && channel == ChildProcess::Channel::StandardOutput)
            delegate->onTaskCompletion();
    });
    QString error;
    if (!mTask->start(&error)) {
        if (delegate) {
            delegate->getError(error);
            delegate->onTaskCompletion();
        }
        mTask.reset();
        return;
    }
    mProcessId = mTask->pid();
    mTask->waitForFinished(-1);
    mRunFile.release();
}

void KVCommandExcecuter::stopProcess()
{
    if (!mTask || !mTask->isRunning())
        return;
    ++mRun;
    mTask->terminate();
    // The tool ends on its own; this runner no longer follows it.
    mTask->detach();
    mTask.reset();
}

void KVCommandExcecuter::stopProcessForRestore()
{
    if (mTask)
        mTask->terminate();
    QMutexLocker lock(&mSynchronousTaskMutex);
    if (mFileModeTask)
        mFileModeTask->terminate();
    mSynchronousStopAsked = true;
    if (mSynchronousTask)
        mSynchronousTask->terminate();
}

bool KVCommandExcecuter::isRunning() const
{
    return mTask && mTask->isRunning();
}

void KVCommandExcecuter::haltforamoment()
{
    QThread::msleep(20);
}
