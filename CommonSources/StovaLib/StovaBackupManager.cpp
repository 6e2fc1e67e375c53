#include "CommonSources/StovaLib/StovaBackupManager.h"
#include "CommonSources/StovaLib/StovaArgumentFile.h"
#include "CommonSources/StovaLib/StovaToolFiles.h"

#include "Platform/AtomicFile.h"
#include "CommonSources/Utility/KVDisplayFormat.h"
#include "CommonSources/StovaLib/KavoraProcessLib.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <QTimer>

#include <csignal>
#include <utility>

#include <sys/stat.h>

namespace kavora::stova {

StovaBackupManager::StovaBackupManager(bool restore, const StovaTransferSide &side) : mIsRestore(restore), mSide(side)
{
    mEngines[1].number = 2;
}

StovaBackupManager::~StovaBackupManager() = default;

QStringList StovaBackupManager::withoutRepeats(const QStringList &paths, QList<qint64> *sizesBeside)
{
    QSet<QString> seen;
    QStringList kept;
    QList<qint64> keptSizes;
    for (qsizetype at = 0; at < paths.size(); ++at) {
        const QString &path = paths.at(at);
        if (!path.isEmpty() && !seen.contains(path)) {
            seen.insert(path);
            kept.append(path);
            if (sizesBeside)
                keptSizes.append(sizesBeside->value(at));
        }
    }
    if (sizesBeside)
        *sizesBeside = std::move(keptSizes);
    return kept;
}

QList<QStringList> StovaBackupManager::engineLists(const QStringList &paths, const QList<bool> &toEngineOne)
{
    QList<QStringList> lists;
    QStringList shares[2];
    for (qsizetype i = 0; i < paths.size(); ++i) {
        QStringList &share = shares[toEngineOne.value(i, true) ? 0 : 1];
        share.append(paths.at(i));
        if (share.size() >= CHANGEABLE_VALUE)
            lists.append(std::exchange(share, {}));
    }
    for (QStringList &share : shares) {
        if (!share.isEmpty())
            lists.append(std::move(share));
    }
    if (lists.isEmpty())
        lists.append(QStringList());
    return lists;
}

QList<bool> StovaBackupManager::uploadShares(const QList<qint64> &sizes)
{
    qint64 total = 0;
    for (const qint64 size : sizes)
        total += std::max<qint64>(size, 0);
    QList<bool> shares;
    qint64 given = 0;
    for (const qint64 size : sizes) {
        const qint64 bytes = std::max<qint64>(size, 0);
        const bool one = given + bytes <= total / 2;
        if (one)
            given += bytes;
        shares.append(one);
    }
    return shares;
}

QList<bool> StovaBackupManager::downloadShares(qsizetype count, qint64 splitPoint)
{
    QList<bool> shares;
    for (qsizetype i = 0; i < count; ++i)
        shares.append(i < splitPoint);
    return shares;
}

void StovaBackupManager::setTotalRestoreSize(const QList<qint64> &sizes)
{
    mTotalRestoreFileSize = 0;
    for (qint64 size : sizes)
        mTotalRestoreFileSize += double(size);
}

// ---- operation folder and control files

void StovaBackupManager::createTempFilePaths()
{
    const StovaToolFiles::OperationPaths paths =
        StovaToolFiles::OperationPaths::create(mApplicationSupportFolderPath, mSide.operationKind(mIsRestore));
    mBackupStovaTempPath = paths.folder;
    mBackupTempSourceFilePath = paths.setFile;
    mCheckForFile = paths.cancel;
    if (!mIsRestore) {
        QMutexLocker lock(&mThrottleLock);
        mBandwidthThrottleFilePath = paths.throttle;
        AtomicFile::writeWorkingFile(mBandwidthThrottleFilePath, mThrottleValue.toUtf8());
    }
    mSetFile = mBackupTempSourceFilePath;
    mEngines[0].source = paths.sourceA;
    mEngines[1].source = paths.sourceB;
    mEngines[0].error = paths.errorA;
    mEngines[1].error = paths.errorB;
}

void StovaBackupManager::setBandwidthThrottleValue(const QString &value)
{
    QMutexLocker lock(&mThrottleLock);
    if (value == mThrottleValue)
        return;
    mThrottleValue = value;
    if (!mIsRestore && !mBandwidthThrottleFilePath.isEmpty() && QFileInfo(mBandwidthThrottleFilePath).dir().exists())
        AtomicFile::writeWorkingFile(mBandwidthThrottleFilePath, value.toUtf8());
}

QString StovaBackupManager::bandwidthThrottleValue() const
{
    QMutexLocker lock(&mThrottleLock);
    return mThrottleValue;
}

bool StovaBackupManager::isPaused() const
{
    QMutexLocker lock(&mThrottleLock);
    QFile file(mBandwidthThrottleFilePath);
    return !mBandwidthThrottleFilePath.isEmpty() && file.open(QIODevice::ReadOnly) && file.readAll().trimmed() == "-1";
}

void StovaBackupManager::pause(bool paused)
{
    QString restored;
    {
        QMutexLocker lock(&mThrottleLock);
        if (paused == mPaused)
            return;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (paused) {
            mPauseStarted = now;
            mPreviousThrottleValue = mThrottleValue;
        } else {
            mTotalPausedTime += double(now - mPauseStarted) / 1000;
            mPauseStarted = 0;
            restored = mPreviousThrottleValue;
        }
        mPaused = paused;
    }
    if (!mIsRestore) {
        // The tool waits while its bandwidth file holds "-1".
        setBandwidthThrottleValue(paused ? QStringLiteral("-1") : restored);
        return;
    }
    // A download's tool reads no bandwidth file: its engines are held where
    // they are, on the thread that runs them.
    QMutexLocker lock(&mContextLock);
    if (mContext)
        QMetaObject::invokeMethod(mContext, [this, paused] {
            for (Engine &engine : mEngines)
                if (engine.runner && engine.runner->isRunning())
                    engine.runner->pause(paused);
        });
}

double StovaBackupManager::totalPausedSeconds() const
{
    QMutexLocker lock(&mThrottleLock);
    const double current = mPauseStarted > 0 ? double(QDateTime::currentMSecsSinceEpoch() - mPauseStarted) / 1000 : 0;
    return mTotalPausedTime + current;
}

qint64 StovaBackupManager::elapsedSeconds() const
{
    const double run = double(QDateTime::currentMSecsSinceEpoch() - mStartTime) / 1000 - totalPausedSeconds();
    return qMax<qint64>(0, qint64(run));
}

void StovaBackupManager::updateBackupRestoreScreenTime()
{
    const qint64 seconds = elapsedSeconds();
    if (mDelegate)
        mDelegate->operationElapsedTimeString(KVDisplayFormat::duration(seconds));
}

void StovaBackupManager::setCancel(bool cancel)
{
    // The tool reads this file while it runs: "3" ends its run.
    AtomicFile::writeWorkingFile(mCheckForFile, cancel ? "3" : "0");
}

void StovaBackupManager::CancelBackupProcess()
{
    mIsBackupCancel = true;
    QMutexLocker lock(&mContextLock);
    if (!mContext)
        return;
    QMetaObject::invokeMethod(mContext, [this] {
        trace(QStringLiteral("Start of CancelBackupProcess:  "), false);
        setCancel(true);
        stopEngines();
        finishWhenIdle();
    });
}

// ---- the operation

StovaBackupManager::Outcome StovaBackupManager::start(const QStringList &relativePaths, const Settled &settled)
{
    mErrorCode = NoError;
    mLastError.clear();
    mFailureCount = 0;
    mFailedFiles.clear();
    mVerificationFailedCount = 0;
    mTempFileCount = 0;
    mCleanupCalledOnce = false;
    mCriticalErrorCalledOnce = false;
    mAccountUnderMaintananceErrFlag = false;
    mStovaQuotaExceeded = false;
    mEngineErrorStr.clear();
    mOutcome = Outcome::Done;
    mSuccessCount = mIncSuccessCount = mSyncFilesCountTheFly = 0;
    mBlockCount = 0;
    mTotalSyncSize = mTotalTransferedBytes = 0;
    mTransferSpeedValueArray.clear();
    transferSpeedAddCounter = 0;
    mStartTime = QDateTime::currentMSecsSinceEpoch();
    {
        QMutexLocker lock(&mThrottleLock);
        mTotalPausedTime = 0;
        mPauseStarted = mPaused ? mStartTime : 0;
    }
    gErrorFileCount = 0;
    mEngines[0] = Engine();
    mEngines[1] = Engine();
    mEngines[1].number = 2;
    mLookedSizes = std::exchange(mSizesGiven, {});
    // A stop or a pause that came between two transfers of the owner's pass
    // holds for the rest of it: nothing starts after it.
    if (mIsBackupCancel) {
        trace(QStringLiteral("%1 of %2 file(s) not started: the transfers were cancelled before it")
                              .arg(mIsRestore ? QStringLiteral("Sync down") : QStringLiteral("Sync up"))
                              .arg(relativePaths.size()));
        mLastError = QStringLiteral("cancelled before the start");
        if (settled)
            settled(Outcome::Cancelled);
        return ended(Outcome::Cancelled);
    }
    mIsRunning = true;

    const QSet<QString> heldOut = planLists(withoutRepeats(relativePaths));
    filesConsideredforOp = mFileFolderSetForOperation.size();
    mRemaining = QSet<QString>(mFileFolderSetForOperation.cbegin(), mFileFolderSetForOperation.cend());
    mRemaining.unite(heldOut);
    mDone.clear();
    if (mFileFolderSetForOperation.isEmpty() && !heldOut.isEmpty()) {
        // Every file waits for its retry: nothing to run now.
        mLastError = QStringLiteral("%1 file(s) wait to be retried").arg(heldOut.size());
        mIsRunning = false;
        if (settled)
            settled(Outcome::PartlyFailed);
        return ended(Outcome::PartlyFailed);
    }

    createTempFilePaths();
    AtomicFile::writeWorkingFile(mSetFile, mFileFolderSetForOperation.join(QLatin1Char('\n')).toUtf8());
    setCancel(false);
    mTotalSize = mTotalRestoreFileSize;
    if (!mIsRestore) {
        mTotalSize = 0;
        for (const QString &path : std::as_const(mFileFolderSetForOperation)) {
            const auto looked = mLookedSizes.constFind(path);
            mTotalSize += double(looked != mLookedSizes.cend() ? *looked : QFileInfo(mBackupSourceFolder + path).size());
        }
    }

    // The engines and their timers live on a thread of the operation's own,
    // whose event loop carries the runners' callbacks and the retry waits;
    // the caller waits for the outcome.
    std::unique_ptr<QThread> worker(QThread::create([this] { runOperation(); }));
    worker->start();
    worker->wait();

    if (settled)
        settled(mOutcome);
    QDir(mBackupStovaTempPath).removeRecursively();
    mIsRunning = false;
    return ended(mOutcome);
}

StovaBackupManager::Outcome StovaBackupManager::ended(Outcome outcome)
{
    if (!mDelegate)
        return outcome;
    switch (outcome) {
    case Outcome::Done:
        mDelegate->operationDidFinishSuccessfully(this);
        break;
    case Outcome::OverQuota:
        mDelegate->operationDidFailWithOverQuota(QStringLiteral("Quota Exceeded"));
        break;
    case Outcome::Cancelled:
        mDelegate->operationDidCancel(this);
        break;
    case Outcome::PartlyFailed:
    case Outcome::Failed:
        mDelegate->operationDidFailWithError(mLastError, this);
        break;
    }
    return outcome;
}

void StovaBackupManager::runOperation()
{
    QEventLoop loop;
    QObject context;
    KavoraProcessLib one(this), two(this);
    mEngines[0].runner = &one;
    mEngines[1].runner = &two;
    for (KavoraProcessLib *runner : {&one, &two}) {
        runner->setTimingMsecs(100);
        runner->setParentDeathSignal(SIGKILL);
        // An engine's next list goes before the other engine's output of
        // the moment is handed over: on small files that takes about as
        // long as the tool's run, and the two engines would wait for each
        // other at every list.
        runner->setFinishFirst(true);
    }
    {
        QMutexLocker lock(&mContextLock);
        mContext = &context;
        mLoop = &loop;
    }
    mBackupsetFileCount = 0;
    mBackupsetCountOnTheFly = -1;
    bool written = true;
    for (const QStringList &list : std::as_const(mOperationLists))
        written = written && writeBackupSetList(list, mBackupsetFileCount++);
    if (!written) {
        // A list that cannot be written ends the operation; nothing waits for it.
        mLastError = QStringLiteral("The transfer list could not be written in %1").arg(mBackupStovaTempPath);
        mCleanupCalledOnce = true;
        mOutcome = Outcome::Failed;
    } else if (mIsBackupCancel) {
        cleanUpSection();
    } else {
        if (mDelegate)
            mDelegate->operationDidStart(this);
        QTimer elapsed;
        elapsed.setInterval(1000);
        QObject::connect(&elapsed, &QTimer::timeout, &context, [this] { updateBackupRestoreScreenTime(); });
        elapsed.start();
        // The first list goes to engine one, the second (when there is one) to engine two.
        for (Engine &engine : mEngines) {
            if (continueBackupOrRestoreForEngine(engine))
                StovaProcessLoadsharing(engine);
        }
        loop.exec();
    }
    QMutexLocker lock(&mContextLock);
    mContext = nullptr;
    mLoop = nullptr;
    for (Engine &engine : mEngines)
        engine.runner = nullptr;
}

// ---- lists and engine starts

bool StovaBackupManager::writeBackupSetList(const QStringList &paths, int number)
{
    const QString file = QStringLiteral("%1_%2").arg(mBackupTempSourceFilePath).arg(number);
    return AtomicFile::writeWorkingFile(file, paths.join(QLatin1Char('\n')).toUtf8());
}

bool StovaBackupManager::setSourceFileContents(int list, Engine &engine)
{
    QFile file(QStringLiteral("%1_%2").arg(mBackupTempSourceFilePath).arg(list));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QFile::remove(engine.source);
    return AtomicFile::writeWorkingFile(engine.source, file.readAll());
}

bool StovaBackupManager::continueBackupOrRestoreForEngine(Engine &engine)
{
    if (engine.givenUp)
        return false;
    trace(QStringLiteral("continueBackupOrRestoreForEngine"), false);
    const int next = mBackupsetCountOnTheFly + 1;
    const QString candidate = QStringLiteral("%1_%2").arg(mBackupTempSourceFilePath).arg(next);
    trace(candidate, false);
    if (next < mBackupsetFileCount)
        mBackupsetCountOnTheFly = next;
    // Past the last list there is no file of that name: the engine is done.
    if (next >= mBackupsetFileCount || !QFile::exists(candidate)) {
        trace(QStringLiteral("Not Exist: %1").arg(candidate), false);
        return false;
    }
    if (!setSourceFileContents(next, engine))
        return false;
    engine.list = next;
    engine.retryCount = mListRetries.value(next);
    return true;
}

void StovaBackupManager::StovaProcessLoadsharing(Engine &engine)
{
    // Bytes of the engine's finished list stay counted (a list set aside
    // forgot its own: they are sent again).
    engine.transferredBefore += engine.transferred;
    engine.transferred = 0;
    engine.retryFlag = false;
    engine.errorText.clear();
    const int number = gErrorFileCount++;
    const QString output = QStringLiteral("%1/OutData_%2.txt").arg(mBackupStovaTempPath).arg(number);
    engine.error = QStringLiteral("%1/ErrorData_%2.txt").arg(mBackupStovaTempPath).arg(number);
    if (!QFile::exists(engine.source)) {
        trace(QStringLiteral("ProcessLoadSharingForEngine: %1 source file not exist").arg(engine.number));
        // No tool will end to say so: the operation settles without this list.
        QMetaObject::invokeMethod(mContext, [this] { finishWhenIdle(); }, Qt::QueuedConnection);
        return;
    }
    trace(QStringLiteral("%1 arguments DNS:%2")
              .arg(mIsRestore ? QStringLiteral("Restore") : QStringLiteral("Backup"),
                   mSide.remoteSpec(mIsRestore ? QStringLiteral("/") : mDestinationPath)),
          false);
    const QStringList toolArguments = arguments(output, engine.error, engine.source);
    trace(QStringLiteral("In processloadsharing"), false);
    trace(StovaArgumentFile::traceText(toolArguments), false);
    engine.runner->setOutDataText(output);
    engine.runner->setErrorDataText(engine.error);
    engine.runner->setArguments(QStringList{mTravineExecutorPath} + toolArguments);
    engine.runner->startProcess();
    // A download held when its engine takes the next list is held there too.
    if (mIsRestore && mPaused)
        engine.runner->pause(true);
}

QStringList StovaBackupManager::arguments(const QString &output, const QString &error, const QString &list) const
{
    const QStringList account = mSide.accountArguments();
    const QString temp = QStringLiteral("--temp=") + mBackupStovaTempPath;
    if (mIsRestore) {
        return {QStringLiteral("--encode"), QStringLiteral("--o=") + output, QStringLiteral("--e=") + error,
                QStringLiteral("--relative"), QStringLiteral("--add-progress"), QStringLiteral("--xml-output"), temp,
                account.at(1), QStringLiteral("--timeout=900"), account.at(0), account.at(3), account.at(2),
                QStringLiteral("--chk-cancel=") + mCheckForFile, QStringLiteral("--files-from=") + list,
                mSide.remoteSpec(QStringLiteral("/")), mBackupSourceFolder};
    }
    return {QStringLiteral("--encode"), QStringLiteral("--o=") + output, QStringLiteral("--e=") + error,
            QStringLiteral("--bw-file=") + mBandwidthThrottleFilePath, account.at(0), QStringLiteral("--add-progress"),
            QStringLiteral("--xml-output"), QStringLiteral("--timeout=900"), temp, account.at(1), account.at(3),
            account.at(2), QStringLiteral("--chk-cancel=") + mCheckForFile, QStringLiteral("--files-from=") + list,
            mBackupSourceFolder, mSide.remoteSpec(mDestinationPath)};
}

StovaBackupManager::Engine &StovaBackupManager::engineOf(const KavoraProcessLib *runner)
{
    return runner == mEngines[1].runner ? mEngines[1] : mEngines[0];
}

StovaBackupManager::Engine &StovaBackupManager::otherEngine(const Engine &engine)
{
    return &engine == &mEngines[0] ? mEngines[1] : mEngines[0];
}

} // namespace kavora::stova
