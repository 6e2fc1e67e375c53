#include "KavoraDaemon/OperationManager/StovaOperationManager.h"

#include "Platform/AtomicFile.h"
#include "Platform/InputBounds.h"
#include "Platform/NoFollowFolder.h"
#include "KavoraDaemon/ClassicDriver/KVClassicListFiles.h"
#include "KavoraDaemon/ClassicDriver/KVClassicSetWalk.h"
#include "KavoraDaemon/CoreOperation/KavoraBandwidthThrottle.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineCredentials.h"
#include "CommonSources/Utility/KVRestoreKeptAsideRecord.h"
#include "CommonSources/Utility/KavoraRestoreExistingFiles.h"
#include "KavoraDaemon/OperationInputs/KavoraEnumerationBackupProcessesFilesCreator.h"
#include "KavoraDaemon/CoreOperation/KavoraWifiSmallFileTransfer.h"
#include "KavoraDaemon/OperationManager/StovaBackupRestoreHandlerProtocol.h"
#include "KavoraDaemon/OperationManager/StovaDedupRun.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationsCoordinator.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationDaemonServices.h"
#include "KavoraDaemon/FileDatabase/DataBaseController.h"
#include "KavoraDaemon/Logging/KavoraCoreOperationStatsModel.h"
#include "Platform/KVProfileAccess.h"
#include "Platform/PropertyList.h"
#include "Platform/UserDatabase.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "KavoraDaemon/OperationManager/StovaEngineCommandLine.h"
#include "KavoraDaemon/OperationManager/StovaLocalRestoreSet.h"
#include "KavoraDaemon/OperationManager/ExecuteRestore.h"
#include "KavoraDaemon/OperationManager/StovaOperationManagerEngine.h"
#include "KavoraDaemon/OperationManager/StovaRestoreFolderSearch.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/KVDisplayFormat.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QPromise>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// How long a page read waits for the walk's rows before it hands out what
// it holds.
constexpr int kEmptyPageWaitMsecs = 2000;

const QString kConnectionFailed = QStringLiteral("Connection Failed. Unable to connect to the server. Try later");

// The session-log line of a file a FAT32 destination cannot hold.
QString fatSkipLine(const QString &file, quint64 size)
{
    return QStringLiteral("[Skipped] File: %1, File size: %2 Description: The destination drive format is of FAT32, so it "
                          "can backup files only up to 4 GB in size.")
        .arg(file, TRUtility::formatedFileSizeAsString(qulonglong(size)));
}

} // namespace

// One part of a backup set's walk, handed from the walk's thread: at most a
// list of files (and of small files apart), or the walk's end.
struct StovaOperationManager::WalkBatch
{
    QStringList files;
    QStringList small;
    // Bytes of both.
    quint64 bytes = 0;
    // Session-log lines of files left out for the destination's format.
    QStringList skipped;
    bool last = false;
    int excluded = 0;
    QString refused;
    // Entries of the set that were not there (last batch only).
    QStringList missing;
    // Files the walk into the file database could not take, with why.
    QStringList leftOut;
};

QString StovaOperationManager::connectionFailedError()
{
    return kConnectionFailed;
}

bool StovaOperationManager::isTooLargeForFat(quint64 size)
{
    return size > KavoraEnumerationBackupProcessesFilesCreator::kLargestFatFile;
}

StovaOperationManager::StovaOperationManager(QObject *parent)
    : QObject(parent),
      mEngineOne(std::make_unique<Engine>()),
      mEngineTwo(std::make_unique<Engine>()),
      mElapsedTimer(new QTimer(this))
{
    mEngineOne->runner = std::make_unique<KavoraProcessLib>(this);
    mEngineTwo->number = 2;
    mEngineTwo->runner = std::make_unique<KavoraProcessLib>(this);
    // An engine's output lies in the work folder her engines write, and
    // each of its runs takes one list.
    for (Engine *e : {mEngineOne.get(), mEngineTwo.get()})
        e->runner->setOutputBound(InputBounds::kMaxEngineOutputBytes);
    mElapsedTimer->setInterval(1000);
    connect(mElapsedTimer, &QTimer::timeout, this, [this] { updateBackupRestoreScreenTime(1.0); });
    // The finish check of a run whose small files go to a device.
    mCleanupTimer = new QTimer(this);
    mCleanupTimer->setInterval(3000);
    connect(mCleanupTimer, &QTimer::timeout, this, &StovaOperationManager::checkForOperationFinish);
}

StovaOperationManager::~StovaOperationManager()
{
    // Its queue ends before anything it calls back into goes.
    mSmallFileTransfer.reset();
    stopWalk();
    mIsBackupCancel = true;
    mMainController = nullptr;
    mDelegate = nullptr;
    mEngineOne->runner->stopProcess();
    mEngineTwo->runner->stopProcess();
}

void StovaOperationManager::trace(const QString &text, bool flush) const
{
    TRBackupProgressLogger::progressLogger()->logInteractiveTrace(text, flush);
}

KavoraEngineCredentials StovaOperationManager::owner() const
{
    return KavoraEngineCredentials::forProfile(mMainController ? mMainController->profile() : QString());
}

void StovaOperationManager::setUserobject()
{
    mIsDedupServer = mUserType == 1 || mUserType == 2;
}

void StovaOperationManager::setDestinationPath(const QString &path)
{
    mDestinationPath = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
}

// ================= operation folder

void StovaOperationManager::removeTempFilePaths()
{
    const QString folder = QStringLiteral("%1/Operation/%2").arg(mApplicationSupportFolderPath, mIsRestore ? QStringLiteral("Restore") : QStringLiteral("Backup"));
    // Its content belongs to the engines' user, who could swap a folder in it
    // for a link meanwhile: emptied with that user's rights, and only the
    // emptied folder itself, whose entry is the daemon's, with root's.
    owner().writeAsTool([&] { return QDir(folder).removeRecursively(); });
    QDir().rmdir(folder);
}

void StovaOperationManager::deleteTempFilePaths()
{
    if (!mBackupStovaTempPath.isEmpty())
        removeTempFilePaths();
}

bool StovaOperationManager::createTempFilePaths()
{
    removeTempFilePaths();
    const QString kind = mIsRestore ? QStringLiteral("Restore") : QStringLiteral("Backup");
    mBackupStovaTempPath = QStringLiteral("%1/Operation/%2/").arg(mApplicationSupportFolderPath, kind);
    mCheckForFile = mBackupStovaTempPath + QStringLiteral("intCancel");
    mBandwidthThrottleFilePath = mBackupStovaTempPath + QStringLiteral("TRThrottle");
    mEngineOne->source = mBackupStovaTempPath + QStringLiteral("SourceA");
    mEngineTwo->source = mBackupStovaTempPath + QStringLiteral("SourceB");
    mEngineOne->errorFile = mBackupStovaTempPath + QStringLiteral("ErrorA");
    mEngineTwo->errorFile = mBackupStovaTempPath + QStringLiteral("ErrorB");
    // The folder lies in the daemon's own folder of the account; only the
    // run's own folder goes to the engines' user (never 777: no other user
    // has anything to do there).
    if (!QDir().mkpath(mBackupStovaTempPath) || !owner().handOverFolder(mBackupStovaTempPath)) {
        trace(QStringLiteral("The operation folder %1 cannot be made").arg(mBackupStovaTempPath));
        return false;
    }
    setCancel(false);
    // A restore's file is written at once: it holds only a pause.
    if (mIsRestore)
        initBandwidthThrottle();
    else
        setBandwidthThrottle();
    return true;
}

// The tool polls these files while it runs; nothing needs them after a
// crash, so a write does not wait for the disk.
bool StovaOperationManager::writeControlFile(const QString &path, const QString &value) const
{
    return owner().writeAsTool([&] { return AtomicFile::writeWorkingFile(path, value.toUtf8()); });
}

void StovaOperationManager::setCancel(bool cancel)
{
    writeControlFile(mCheckForFile, cancel ? QStringLiteral("3") : QStringLiteral("0"));
}

void StovaOperationManager::startRSyncOperation()
{
    writeControlFile(mCheckForFile, QStringLiteral("1"));
}

void StovaOperationManager::stopRSyncOperation()
{
    writeControlFile(mCheckForFile, QStringLiteral("3"));
}

// ================= bandwidth, pause and elapsed time

// The account's own entry of the preferences counts, also before a run
// has started (the folder is made, and its throttle written, before). A
// restore's file only holds it, as the core operations' restores do: the
// backup's limit never slows it.
KavoraBandwidthThrottle StovaOperationManager::throttle() const
{
    KavoraBandwidthThrottle throttle;
    throttle.setUserName(!mRemoteUserName.isEmpty() || !mMainController ? mRemoteUserName
                                                                         : mMainController->UserObject().userName());
    throttle.setHoldOnly(mIsRestore);
    return throttle;
}

QString StovaOperationManager::getCurrentBandwidthThrottleValeKey() const
{
    return throttle().keyInForce();
}

QString StovaOperationManager::getBandwidthThrottleVale() const
{
    return throttle().valueInForce();
}

void StovaOperationManager::setBandwidthThrottleValue(const QString &value)
{
    writeControlFile(mBandwidthThrottleFilePath, value);
}

QString StovaOperationManager::bandWidthThrottleValue() const
{
    QString value;
    owner().writeAsTool([&] {
        QByteArray data;
        QString refusal;
        if (!NoFollowFolder::readFileAt(mBandwidthThrottleFilePath, &data, InputBounds::kMaxFileBytes, &refusal)) {
            if (!refusal.isEmpty())
                trace(QStringLiteral("The throttle file %1 is not read: %2").arg(mBandwidthThrottleFilePath, refusal));
            return false;
        }
        value = QString::fromUtf8(data);
        return true;
    });
    return value;
}

void StovaOperationManager::setBandwidthThrottle()
{
    if (mPauseState)
        return;
    // A deduplicated account's engines read the limit their run keeps.
    if (mDedupRun)
        mDedupRun->bandwidthThrottleChanged();
    const QString value = getBandwidthThrottleVale();
    const QString key = getCurrentBandwidthThrottleValeKey();
    if (value == mPreviousThrottleValue && key == mCurrentThrottleValueKey)
        return;
    mPreviousThrottleValue = value;
    mCurrentThrottleValueKey = key;
    setBandwidthThrottleValue(value);
    if (mDelegate)
        mDelegate->bandwidthThrottleValueDidChanged(value, key);
}

void StovaOperationManager::initBandwidthThrottle()
{
    mPreviousThrottleValue = getBandwidthThrottleVale();
    mCurrentThrottleValueKey = getCurrentBandwidthThrottleValeKey();
    if (mDelegate)
        mDelegate->bandwidthThrottleValueDidChanged(mPreviousThrottleValue, mCurrentThrottleValueKey);
    setBandwidthThrottleValue(mPreviousThrottleValue);
    trace(QStringLiteral("initBandwidthThrottle:  Bandwidth Throttle Value %1").arg(mPreviousThrottleValue));
}

// The tool holds its transfers while the bandwidth file says "-1"; resuming
// writes back the value in force before the pause.
void StovaOperationManager::pause(bool paused)
{
    if (mDedupRun)
        mDedupRun->pause(paused);
    // The rsync-style client of an older account reads no hold file: its
    // engines are held where they are, with the rsync each runs, and their
    // connections stay open until they go on.
    if (mIsOlderAccount)
        holdEngines(paused);
    trace(paused ? QStringLiteral("The run is paused") : QStringLiteral("The run goes on"));
    if (paused) {
        mPauseStarted = QDateTime::currentDateTimeUtc();
        const QString current = bandWidthThrottleValue();
        if (!current.isEmpty())
            mPreviousThrottleValue = current;
        setBandwidthThrottleValue(QStringLiteral("-1"));
        mPauseState = true;
        return;
    }
    setBandwidthThrottleValue(mPreviousThrottleValue);
    mPauseState = false;
    if (mPauseStarted.isValid())
        mTotalPausedTime += double(mPauseStarted.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
    mPauseStarted = QDateTime();
}

void StovaOperationManager::updateBackupRestoreScreenTime(double seconds)
{
    mTimeElapsedSeconds += seconds;
    mElapsedTime = KVDisplayFormat::duration(qint64(mTimeElapsedSeconds));
    if (!mIsRestore)
        setBandwidthThrottle();
    if (!mIsRunning)
        mElapsedTimer->stop();
}

// ================= start

void StovaOperationManager::resetRunState()
{
    ++mRun;
    mIsBackupRunning = true;
    mIsBackupCancel = mBackupStopped = mCleanupCalledOnce = mRetriesExhaustedCleanup = false;
    mFilesEnumerationDone = mCriticalErrorCalledOnce = false;
    mIsInCorrectEncryptionKey = mIsInCorrectPassword = mStovaQuotaExceeded = false;
    mAccountUnderMaintenance = mAccountBlocked = mSpaceErrFlag = mIsUnauthorizedUser = false;
    mErrorCode = StovaErrorLines::NoCode;
    mRetryCountEngine1 = mRetryCountEngine2 = 0;
    mBackupsetCountOnTheFly = -1;
    mTotalFileCount = mSuccessCount = mIncSuccessCount = mFailureCount = mVerificationFailedCount = mExcludedCount = 0;
    mTotalBytes = mTotalBackedupSize = mTotalSyncSize = 0;
    mTotalSyncFileList.clear();
    mFailedBackupFiles.clear();
    mTotalPausedTime = 0;
    mTimeElapsedSeconds = 0;
    mStartTime = QDateTime::currentDateTimeUtc();
    for (Engine *engine : {mEngineOne.get(), mEngineTwo.get()}) {
        engine->errorText.clear();
        engine->backupFileList.clear();
        engine->filesToBeSkipped.clear();
        engine->retryFlag = engine->retryInProgress = engine->errorSeen = false;
        engine->errorRead.clear();
        engine->flyCount = -1;
        engine->small = false;
        engine->awaitingEnd = false;
    }
    mListFiles.reset();
    mSmallListFiles.reset();
    mExecuteRestore.reset();
    mIsLessThan3MBBackupStarted = mSmallEnginesDone = false;
    mSmallCountOnTheFly = -1;
    mCleanupTimer->stop();
}

void StovaOperationManager::beginRun()
{
    resetRunState();
    mRemoteUserName = mMainController->UserObject().userName();
    mRemoteProfileName = mMainController->profile();
    mIsRunning = true;
    startRSyncOperation();
    if (mDelegate)
        mDelegate->operationDidStart(this);
}

// The set is walked on a worker thread (a large set takes a while) and
// handed back a list at a time: the main thread writes each list and the
// engines start on the first ones while the walk goes on.
void StovaOperationManager::startBackup()
{
    beginRun();
    trace(QStringLiteral("Start of startBackup for %1 profile %2").arg(mRemoteUserName, mRemoteProfileName));
    if (mIsDedupServer && mIsLocalBackup) {
        trace(QStringLiteral("StartBackup : fetch DeviceId And ServerRoot"));
        fetchDeviceIdAndServerRoot();
        if (mUserServerRoot.isEmpty()) {
            trace(QStringLiteral("ExecuteBackup : No diskid %1").arg(mUserServerRoot));
            failRun(QStringLiteral("Unable to continue the backup operation. Reason : This computer is not registered "
                                   "with the account."));
            return;
        }
        // The drive's database of this computer and its entry in the drive's
        // index are the core operations' drive backup's.
        runDedupOperation(StovaDedupRun::localBackupDetails(mRemoteUserName, mRemoteProfileName, mLocalBackupDrive));
        return;
    }
    if (mIsDedupServer && !mIsLocalBackup) {
        trace(QStringLiteral("StartBackup : fetch DeviceId And ServerRoot"));
        fetchDeviceIdAndServerRoot();
        if (checkDedupStatusFromPlist()) {
            trace(QStringLiteral("ExecuteBackup : check new stova Status From Plist = 1"));
            processChecksumData();
            return;
        }
        // Without this computer's device on the account nothing it sends
        // could be found again: the run fails rather than upload blind.
        if (mUserServerRoot.isEmpty()) {
            trace(QStringLiteral("ExecuteBackup : No diskid %1").arg(mUserServerRoot));
            failRun(QStringLiteral("Unable to continue the backup operation. Reason : This computer is not registered "
                                   "with the account."));
            return;
        }
        trace(QStringLiteral("ExecuteBackup : Follow old Backup flow"));
    }
    mListFiles = std::make_unique<KVClassicListFiles>(mBackupStovaTempPath, mListSize, QStringLiteral("File_%1"));
    const bool smallApart = mSmallFileTransfer != nullptr;
    if (smallApart)
        mSmallListFiles = std::make_unique<KVClassicListFiles>(mBackupStovaTempPath, mListSize, QStringLiteral("File_Wifi_%1"));
    stopWalk();
    mWalkStop = std::make_shared<std::atomic<bool>>(false);
    if (!mIsDedupServer && !mIsLocalBackup && !smallApart) {
        if (checkDedupStatusFromPlist()) {
            fetchRecordsFromDBAndUploadForProductionUser();
            return;
        }
        trace(QStringLiteral("ExecuteBackup : Follow old Backup flow"));
    }
    const QString account = mRemoteUserName;
    const QString profile = mRemoteProfileName;
    const QStringList set = mFileFolderSetForOperation;
    const qsizetype listSize = mListSize;
    const bool toFat = mIsLocalBackup && mIsFatFS;
    const std::shared_ptr<std::atomic<bool>> stop = mWalkStop;
    // The walk reads with the profile's rights: a file's size is the one it
    // found, and the lists are written on the main thread as the engines'
    // user.
    takeBatchesFrom([account, profile, set, listSize, smallApart, toFat, stop](QPromise<WalkBatch> &promise) {
        WalkBatch batch;
        const KVClassicSetWalk::Result result = KVClassicSetWalk::walkSet(
            account, profile, set,
            [&](const QString &path, quint64 size) {
                if (toFat && isTooLargeForFat(size)) {
                    batch.skipped << fatSkipLine(path, size);
                    return true;
                }
                QStringList &files = smallApart && size < quint64(kSmallFileLimit) ? batch.small : batch.files;
                files << path;
                batch.bytes += size;
                if (files.size() >= listSize)
                    promise.addResult(std::exchange(batch, WalkBatch()));
                return true;
            },
            [&stop] { return stop->load(); });
        batch.last = true;
        batch.excluded = result.excludedCount;
        batch.refused = result.refused;
        batch.missing = result.missing;
        promise.addResult(std::move(batch));
    });
}

void StovaOperationManager::takeBatchesFrom(std::function<void(QPromise<WalkBatch> &)> source)
{
    auto *watcher = new QFutureWatcher<WalkBatch>(this);
    connect(watcher, &QFutureWatcher<WalkBatch>::resultsReadyAt, this, [this, watcher, run = mRun](int begin, int end) {
        for (int at = begin; at < end && run == mRun; ++at)
            takeWalkBatch(watcher->resultAt(at));
    });
    connect(watcher, &QFutureWatcher<WalkBatch>::finished, watcher, &QObject::deleteLater);
    watcher->setFuture(QtConcurrent::run(std::move(source)));
}

// The account's file database is emptied and the set walked into it anew;
// the lists are read from its pages while that walk goes on, so the engines
// start on the first rows. The walk's commits wake the page reads; its end,
// seen before an empty page, ends them.
void StovaOperationManager::fetchRecordsFromDBAndUploadForProductionUser()
{
    trace(QStringLiteral("FetchRecordsFromDBAndUpload : Normal User : deleting all records"));
    const auto services = KavoraCoreOperationsCoordinator::sharedCoordinator()->daemonServices();
    const QString account = mRemoteUserName;
    const QString profile = mRemoteProfileName;
    const std::shared_ptr<DataBaseController> database = services ? services->dbControllerForUser(account, profile) : nullptr;
    struct Walk
    {
        std::atomic<bool> ended = false;
        std::mutex mutex;
        QStringList leftOut;
    };
    const auto walk = std::make_shared<Walk>();
    if (!database
        || !services->startEnumerationForBackup(
            account, profile,
            [walk](const QString &path, const QString &reason) {
                const std::lock_guard<std::mutex> lock(walk->mutex);
                walk->leftOut << QStringLiteral("%1 (%2)").arg(path, reason);
            },
            [walk, database] {
                walk->ended = true;
                database->rowArrivals().wake();
            })) {
        trace(QStringLiteral("The backup set could not be walked into an emptied file database"));
        failRun(QStringLiteral("Unable to continue the backup operation. Reason : The backup set could not be listed."));
        return;
    }
    mFetchDatabase = database;
    const qsizetype listSize = mListSize;
    const std::shared_ptr<std::atomic<bool>> stop = mWalkStop;
    takeBatchesFrom([services, database, walk, account, profile, listSize, stop](QPromise<WalkBatch> &promise) {
        database->preparePageReads();
        WalkBatch batch;
        quint64 rowOffset = 0;
        int emptyRoundsAfterTheWalk = 0;
        while (!stop->load()) {
            // Read before the page: an empty page after the walk's end is
            // the last one.
            const bool walkOver = walk->ended.load();
            const KVRowArrivals::Mark before = database->rowArrivals().mark();
            const QVariantMap page = database->fetchEnumeratedFilesFromDBwithOffSet(rowOffset, profile, QStringLiteral("Online"));
            const QVariantList files = page.value(QStringLiteral("AllFiles")).toList();
            if (!files.isEmpty()) {
                rowOffset = qMax(rowOffset, page.value(QStringLiteral("ROW_ID")).toULongLong());
                for (const QVariant &file : files) {
                    const QVariantMap record = file.toMap();
                    batch.files << record.value(QStringLiteral("FILE_PATH")).toString();
                    batch.bytes += record.value(QStringLiteral("FILE_SIZE")).toULongLong();
                    if (batch.files.size() >= listSize)
                        promise.addResult(std::exchange(batch, WalkBatch()));
                }
                continue;
            }
            if (walkOver) {
                if (++emptyRoundsAfterTheWalk == 2)
                    break;
                continue;
            }
            // Rows short of a list wait for the walk's next commit; a walk
            // that has gone quiet lets them go as they are.
            const quint64 wanted = quint64(listSize - batch.files.size());
            if (!database->rowArrivals().waitForRows(before, wanted, std::chrono::milliseconds(kEmptyPageWaitMsecs))
                && !batch.files.isEmpty())
                promise.addResult(std::exchange(batch, WalkBatch()));
        }
        batch.last = true;
        {
            const std::lock_guard<std::mutex> lock(walk->mutex);
            batch.leftOut = walk->leftOut;
        }
        batch.excluded = int(services->enumerationExcludedFileCount(account, profile));
        batch.missing = services->enumerationEjectedVolumes(account, profile);
        services->removeEnumerationForBackup(account, profile);
        promise.addResult(std::move(batch));
    });
}

void StovaOperationManager::stopWalk()
{
    if (mWalkStop)
        mWalkStop->store(true);
    // A page read waiting for the walk's rows looks at the stop now.
    if (mFetchDatabase)
        std::exchange(mFetchDatabase, nullptr)->rowArrivals().wake();
}

void StovaOperationManager::takeWalkBatch(const WalkBatch &batch)
{
    for (const QString &line : batch.skipped)
        if (mDelegate)
            mDelegate->operationDidReceiveErrors(line, QString(), this);
    for (const QString &path : batch.missing)
        if (mDelegate)
            mDelegate->backupsetFileFolderDoesNotExistDuringEnumeration(path);
    // A file of the set the walk could not take is a failed file of the run,
    // named in the session log, never one silently left out.
    for (const QString &item : batch.leftOut) {
        trace(QStringLiteral("Left out of the backup: %1").arg(item));
        ++mTotalFileCount;
        ++mFailureCount;
        if (mDelegate)
            mDelegate->operationDidReceiveErrors(
                QStringLiteral("Error Info: [%1] %2").arg(TRUtility::getSessionLogTime().toUpper(), item), QString(), this);
    }
    mTotalFileCount += int(batch.files.size() + batch.small.size());
    mTotalBytes += batch.bytes;
    QString refused = batch.refused;
    if (refused.isEmpty() && !mCleanupCalledOnce
        && !owner().writeAsTool([&] {
               return (batch.files.isEmpty() || mListFiles->write(batch.files, &refused))
                      && (batch.small.isEmpty() || mSmallListFiles->write(batch.small, &refused));
           })
        && refused.isEmpty())
        refused = QStringLiteral("the lists cannot be written with the rights of %1").arg(mRemoteProfileName);
    if (batch.last || !refused.isEmpty()) {
        stopWalk();
        listsWritten(mTotalFileCount, mTotalBytes, batch.excluded, refused);
        return;
    }
    handOutLists();
}

void StovaOperationManager::listsWritten(int fileCount, quint64 totalBytes, int excluded, const QString &refused)
{
    if (mFilesEnumerationDone)
        return;
    mTotalFileCount = fileCount;
    mTotalBytes = totalBytes;
    mExcludedCount = excluded;
    mFilesEnumerationDone = true;
    if (mMainController)
        mMainController->setMEnumerationDone(true);
    // A run an engine's condition ended while the walk went on is over.
    if (mCleanupCalledOnce)
        return;
    if (mIsBackupCancel) {
        cleanUpSection();
        return;
    }
    if (!refused.isEmpty()) {
        trace(QStringLiteral("The backup set cannot be listed: %1").arg(refused));
        failRun(refused);
        return;
    }
    trace(QStringLiteral("Set listed: %1 files, %2 bytes, %3 lists").arg(mTotalFileCount).arg(mTotalBytes).arg(mListFiles->written()));
    if (mDelegate)
        mDelegate->backupsetSizeCalculationDidFinishSuccessfully();
    if (mListFiles->written() == 0 && !(mSmallListFiles && mSmallListFiles->written() > 0)) {
        exitBackupFormally();
        return;
    }
    if (!mShouldStartEngineTwo)
        trace(mIsRestore ? QStringLiteral("Will not start Engine Two for Local restore")
                         : QStringLiteral("Will not start Engine Two for Local backup"));
    handOutLists();
}

// Folders of the set are searched for their files first; the files go into
// list parts whose first line names the folder they lie in: the account's
// root, so each comes back below the restore folder under its whole path.
void StovaOperationManager::startRestore()
{
    beginRun();
    QStringList files;
    QStringList folders;
    for (const QString &entry : std::as_const(mFileFolderSetForOperation)) {
        const QString relative = QDir::cleanPath(QLatin1Char('/') + entry).mid(1);
        // A name from the request that climbs out of the account, or names
        // its root, restores nothing.
        if (relative.isEmpty() || relative.startsWith(QLatin1String("..")))
            continue;
        (mRestoreFolders.contains(entry) ? folders : files) << QLatin1Char('/') + relative;
    }
    mListFiles = std::make_unique<KVClassicListFiles>(mBackupStovaTempPath, mListSize + 1, QStringLiteral("File_%1"));
    // An older account's files of a computer that backs up beside others
    // lie in that computer's folder; "/./" tells the client where the paths
    // to keep below the restore location start. A drive's entries lie below
    // the account's folder there.
    const QString prefix = mIsOlderAccount && mDestinationPath != QLatin1String("/") ? mDestinationPath.mid(1) + QStringLiteral("/./")
                                                                                  : QString();
    const QString firstLine = mRestoreWithoutPaths ? StovaEngineCommandLine::kFullPathMarker
                              : isLocalRestore()   ? QStringLiteral("//")
                                                   : QStringLiteral("/");
    ExecuteRestore::Road road;
    road.writeList = [this](const QStringList &lines, QString *refusal) {
        return owner().writeAsTool([&] { return mListFiles->write(lines, refusal); });
    };
    road.listsReady = [this] { handOutLists(); };
    road.listed = [this](int files, quint64 bytes, const QString &refused) { listsWritten(files, bytes, 0, refused); };
    road.sessionLine = [this](const QString &line) {
        if (mDelegate)
            mDelegate->operationDidReceiveErrors(line, QString(), this);
    };
    // Both reports come inside the search's own report: their work waits
    // until that is over, in order, and belongs to this run only.
    road.later = [this, run = mRun](std::function<void()> work) {
        QTimer::singleShot(0, this, [this, run, work = std::move(work)] {
            if (run == mRun && mExecuteRestore && !mFilesEnumerationDone)
                work();
        });
    };
    mExecuteRestore = std::make_unique<ExecuteRestore>(std::move(road), mListSize, firstLine, prefix);
    if (isLocalRestore()) {
        startLocalRestore(files, folders);
        return;
    }
    std::unique_ptr<StovaRestoreFolderSearch> search;
    if (!folders.isEmpty()) {
        search = std::make_unique<StovaRestoreFolderSearch>(mMainController->UserObject(), mRemoteUserName, mRemoteProfileName,
                                                            mTravineExecutorPath);
        if (mIsOlderAccount)
            search->setOlderAccount(mDestinationPath == QLatin1String("/") ? QString() : mDestinationPath);
    }
    mExecuteRestore->writeRestoreSetObjectsToFile(files, folders, std::move(search));
}

// The drive's database is read on a worker thread (a large folder takes a
// while); the lists are written back on the main thread. What the drive
// does not hold is a failed file of the run.
void StovaOperationManager::startLocalRestore(const QStringList &files, const QStringList &folders)
{
    auto *watcher = new QFutureWatcher<StovaLocalRestoreSet::Found>(this);
    connect(watcher, &QFutureWatcher<StovaLocalRestoreSet::Found>::finished, this, [this, watcher, run = mRun] {
        const StovaLocalRestoreSet::Found found = watcher->result();
        watcher->deleteLater();
        if (run != mRun)
            return;
        if (!found.error.isEmpty()) {
            listsWritten(0, 0, 0, found.error);
            return;
        }
        for (const QString &missing : found.missing) {
            trace(QStringLiteral("Restore from the drive: %1").arg(missing));
            ++mFailureCount;
            if (mDelegate)
                mDelegate->operationDidReceiveErrors(QStringLiteral("Error Info: [%1] %2").arg(TRUtility::getSessionLogTime().toUpper(), missing),
                                                     QString(), this);
        }
        mLocalRestorePaths = found.backedUpPaths;
        mExecuteRestore->setTotalBytes(found.bytes);
        mExecuteRestore->writeRestoreSetToOperationFiles(found.entries, true);
    });
    watcher->setFuture(QtConcurrent::run(StovaLocalRestoreSet::find, mLocalRestoreDatabase, mRemoteProfileName, files, folders));
}

// ================= a deduplicated account's run

void StovaOperationManager::fetchDeviceIdAndServerRoot()
{
    const QVariant device = PropertyList::readFile(TRLocalizedPath(QStringLiteral("DeviceInfoPath"), {mRemoteUserName}));
    if (!device.isValid())
        return;
    mUserServerRoot = device.toMap().value(QStringLiteral("server_root")).toString();
    mUserDeviceID = device.toMap().value(QStringLiteral("device_id")).toString();
}

// The status file lies in the profile's home: read with its user's rights.
bool StovaOperationManager::checkDedupStatusFromPlist() const
{
    const QString profile = mRemoteProfileName;
    const KVProfileAccess::Scope scope(KVProfileAccess::forUser(profile));
    if (!scope.isActive())
        return true;
    const QVariant status = PropertyList::readFile(
        TRLocalizedPath(QStringLiteral("UserStatusForDedup"), {UserDatabase::homeDirectoryForUser(profile), mRemoteUserName}));
    if (!status.isValid() || !status.toMap().contains(QStringLiteral("EnumerationStatus")))
        return true;
    return status.toMap().value(QStringLiteral("EnumerationStatus")).toString() != QLatin1String("0");
}

void StovaOperationManager::processChecksumData()
{
    if (mIsBackupCancel) {
        cleanUpSection();
        return;
    }
    trace(QStringLiteral("IntBackup:Processing Checksum Data for user: %1 \n").arg(mRemoteUserName));
    if (mUserType == 1)
        fetchChecksumsFromDBAndUploadFiles();
    else if (mUserType == 2)
        fetchRecordsFromDBAndUploadForNonDedupUser();
    else
        exitBackupFormally();
}

// The links of content the account holds and the uploads of the rest are
// the database-fetch backup's (its link engines), as the sync check before
// them is (KavoraDBFetchSyncCheck).
void StovaOperationManager::fetchChecksumsFromDBAndUploadFiles()
{
    runDedupOperation(StovaDedupRun::backupDetails(mRemoteUserName, mRemoteProfileName, 1));
}

void StovaOperationManager::fetchRecordsFromDBAndUploadForNonDedupUser()
{
    runDedupOperation(StovaDedupRun::backupDetails(mRemoteUserName, mRemoteProfileName, 1));
}

void StovaOperationManager::startDedupRestore(int detailedType, const QVariantMap &operationData)
{
    beginRun();
    trace(QStringLiteral("In ExecuteRestore of a deduplicated account: restore type %1").arg(detailedType));
    runDedupOperation(StovaDedupRun::restoreDetails(mRemoteUserName, mRemoteProfileName, detailedType, operationData));
}

void StovaOperationManager::startDedupLocalRestore(const QVariantMap &operationData)
{
    beginRun();
    trace(QStringLiteral("In ExecuteRestore of a deduplicated account from %1")
              .arg(operationData.value(QStringLiteral("localBackupDestination")).toString()));
    runDedupOperation(StovaDedupRun::localRestoreDetails(mRemoteUserName, mRemoteProfileName, operationData));
}

bool StovaOperationManager::runDedupOperation(const QVariantMap &details)
{
    // The core operation of the same kind uses the same operation folder of
    // the profile: the two never run at once.
    const int type = details.value(QStringLiteral("operationType")).toInt();
    if (KavoraCoreOperationsCoordinator::sharedCoordinator()->doesOperationExistForUser(mRemoteUserName, type)) {
        failRun(QStringLiteral("Unable to continue the operation. Reason : Another operation of the account is in progress."));
        return false;
    }
    mDedupRun = std::make_shared<StovaDedupRun>(this);
    QString refused;
    if (mDedupRun->start(details, &refused))
        return true;
    trace(QStringLiteral("The deduplicated account's run cannot start: %1").arg(refused));
    mDedupRun.reset();
    failRun(QStringLiteral("Unable to continue the operation. Reason : %1.").arg(refused));
    return false;
}

void StovaOperationManager::takeCoreProgress(const QVariantMap &progress, bool fileReport)
{
    if (!mIsRunning || mIsBackupCancel || !mDelegate)
        return;
    mLastCoreProgress = progress;
    if (!progress.contains(QStringLiteral("filename")))
        return;
    QVariantMap record = progress;
    // A batch's progress names the file in progress; its end comes as a
    // file report.
    if (!fileReport)
        record.insert(QStringLiteral("fileTransferedStatus"), QStringLiteral("Inprogress"));
    mDelegate->operationDidReceiveData(record, this);
}

void StovaOperationManager::takeCoreFinishedFiles(const QList<QVariantMap> &records)
{
    if (!mIsRunning || !mDelegate)
        return;
    for (const QVariantMap &file : records) {
        QVariantMap record = mLastCoreProgress;
        record.insert(file);
        mDelegate->operationDidReceiveData(record, this);
    }
}

void StovaOperationManager::takeCoreError(const QString &line, const QString &file)
{
    if (mDelegate && !line.isEmpty())
        mDelegate->operationDidReceiveErrors(line, file, this);
}

void StovaOperationManager::coreOperationRetrying()
{
    if (mDelegate)
        mDelegate->operationStartedRetrying(this);
}

void StovaOperationManager::coreListsComplete()
{
    if (mDelegate && !mCleanupCalledOnce && !mIsBackupCancel)
        mDelegate->backupsetSizeCalculationDidFinishSuccessfully();
}

void StovaOperationManager::coreOperationEnded(int status, const KavoraCoreOperationStatsModel &stats, const QString &error)
{
    if (mCleanupCalledOnce)
        return;
    mCleanupCalledOnce = true;
    mTotalFileCount = int(stats.fileCountConsideredForEngine);
    mSuccessCount = int(stats.fileCountSuccessForEngine);
    mIncSuccessCount = int(stats.fileCountSyncForEngine);
    mFailureCount = int(stats.fileCountFailureForEngine);
    mTotalBackedupSize = stats.totalBackedUpFileSizeForEngine;
    mTotalSyncSize = stats.totalSyncFileSizeForEngine;
    mIsBackupRunning = false;
    mFilesEnumerationDone = true;
    mElapsedTimer->stop();
    trace(QStringLiteral("The deduplicated account's run ended with status %1: %2 considered, %3 sent, %4 in sync, %5 failed")
              .arg(status)
              .arg(mTotalFileCount)
              .arg(mSuccessCount)
              .arg(mIncSuccessCount)
              .arg(mFailureCount));
    if (mMainController)
        mMainController->setMEnumerationDone(true);
    StovaBackupRestoreHandlerProtocol *delegate = mDelegate;
    if (!delegate)
        return;
    if (status == 3 || (mIsBackupCancel && status != 0))
        delegate->operationDidCancel(this);
    else if (status == 0)
        delegate->operationDidFinishSuccessfully(this);
    else if (error.contains(QLatin1String("Quota Exceeded"), Qt::CaseInsensitive))
        delegate->operationDidFailWithOverQuota(QStringLiteral("Quota Exceeded"));
    else
        delegate->operationDidFailWithError(mFailureCount > 0 && error.isEmpty() ? QString() : error, this);
}

// ================= finish

void StovaOperationManager::exitBackupFormally()
{
    mIsBackupRunning = false;
    if (mIsBackupCancel || mBackupStopped || !mDelegate)
        return;
    if (mFailureCount != 0) {
        trace(QStringLiteral("operationDidFailWithError 3"));
        mDelegate->operationDidFailWithError(QString(), this);
    } else if (!mAccountUnderMaintenance) {
        trace(QStringLiteral("Successfully operationDidFinishSuccessfully 3"));
        mDelegate->operationDidFinishSuccessfully(this);
    }
}

// The run ends here as failed: the engines the delegate then stops (or
// that never ran) must not end it a second time.
void StovaOperationManager::failRun(const QString &reason)
{
    mBackupStopped = true;
    mIsBackupRunning = false;
    mCleanupCalledOnce = true;
    stopWalk();
    mElapsedTimer->stop();
    mCleanupTimer->stop();
    if (mExecuteRestore)
        mExecuteRestore->cancel();
    stopEngines();
    if (mDelegate)
        mDelegate->operationDidFailWithError(reason, this);
}

// Decides the run's outcome once: the first condition that holds names it.
void StovaOperationManager::cleanUpSection()
{
    if (mCleanupCalledOnce)
        return;
    mCleanupCalledOnce = true;
    stopWalk();
    mElapsedTimer->stop();
    mCleanupTimer->stop();
    removeStagingAreaOnceIdle();
    settleExistingFilesOnceIdle();
    parseError();
    StovaBackupRestoreHandlerProtocol *delegate = mDelegate;
    if (!delegate)
        return;
    if (mIsRestore) {
        finishRestore(delegate);
        return;
    }
    const bool retriesUsedUp = mRetryCountEngine1 > 9 || mRetryCountEngine2 >= 10;
    const bool allAccounted = mTotalFileCount == mSuccessCount + mIncSuccessCount;
    if (retriesUsedUp && !allAccounted) {
        trace(QStringLiteral("Entered error part. Retry count of both the engines have exceeded 10"));
        delegate->operationDidFailWithError(kConnectionFailed, this);
    } else if (mIsBackupCancel) {
        delegate->operationDidCancel(this);
    } else if (mSpaceErrFlag) {
        delegate->operationDidFailWithError(QStringLiteral("No space left on device"), this);
    } else if (mAccountBlocked) {
        delegate->operationDidFailWithError(QStringLiteral("Account has been blocked"), this);
    } else if (mStovaQuotaExceeded) {
        delegate->operationDidFailWithOverQuota(QStringLiteral("Quota Exceeded"));
    } else if (mAccountUnderMaintenance) {
        trace(QStringLiteral("Account is under maintenance"));
        delegate->operationDidFailWithError(QStringLiteral("Account is under maintenance"), this);
    } else if (mIsInCorrectEncryptionKey) {
        delegate->operationDidFailWithError(
            QStringLiteral("[Unable to continue the backup operation. Reason : encryption verification failed]"), this);
    } else if (mIsUnauthorizedUser) {
        delegate->operationDidFailWithError(QStringLiteral("Unexpected error"), this);
    } else if (mFailureCount != 0) {
        delegate->operationDidFailWithError(QString(), this);
    } else if (mErrorCode == StovaErrorLines::NoCode) {
        trace(QStringLiteral("Successfully operationDidFinishSuccessfully 2"));
        delegate->operationDidFinishSuccessfully(this);
    }
}

void StovaOperationManager::finishRestore(StovaBackupRestoreHandlerProtocol *delegate)
{
    const bool retriesUsedUp = mRetryCountEngine1 > 9 || mRetryCountEngine2 >= 10;
    if (mAccountUnderMaintenance)
        delegate->operationDidFailWithError(QStringLiteral("Account is under maintenance"), this);
    else if (mSpaceErrFlag)
        delegate->operationDidFailWithError(QStringLiteral("No space left on device"), this);
    else if (mAccountBlocked)
        delegate->operationDidFailWithError(QStringLiteral("Account has been blocked"), this);
    else if (mIsInCorrectEncryptionKey)
        delegate->operationDidFailWithError(
            QStringLiteral("[Unable to continue the backup operation. Reason : encryption verification failed]"), this);
    else if (mIsUnauthorizedUser)
        delegate->operationDidFailWithError(QStringLiteral("Unexpected error"), this);
    else if (retriesUsedUp)
        delegate->operationDidFailWithError(kConnectionFailed, this);
    else if (mIsBackupCancel)
        delegate->operationDidCancel(this);
    else if (mIsInCorrectPassword || mErrorCode != StovaErrorLines::NoCode)
        return; // reported when it happened
    else if (mFailureCount != 0)
        delegate->operationDidFailWithError(QString(), this);
    else {
        trace(QStringLiteral("Successfully operationDidFinishSuccessfully 1"));
        delegate->operationDidFinishSuccessfully(this);
    }
}

void StovaOperationManager::CancelBackupProcess()
{
    if (mDedupRun) {
        trace(QStringLiteral("Start of CancelBackupProcess: the deduplicated account's run stops"));
        mIsBackupCancel = true;
        mDedupRun->cancel();
        return;
    }
    if (mSmallFileTransfer)
        mSmallFileTransfer->stopTransferOperation();
    trace(QStringLiteral("Start of CancelBackupProcess:  "), false);
    stopRSyncOperation();
    if (!mEngineOne->isRunning() && !mEngineTwo->isRunning()) {
        mIsBackupRunning = false;
        clearRetryMarks();
    }
    mRetryCountEngine1 = mRetryCountEngine2 = 0;
    mIsBackupCancel = true;
    stopWalk();
    if (mExecuteRestore)
        mExecuteRestore->cancel();
    // A retry that waits starts no more.
    mEngineOne->retryInProgress = mEngineTwo->retryInProgress = false;
    stopEngines();
    if (mFilesEnumerationDone && !mEngineOne->isRunning() && !mEngineTwo->isRunning())
        cleanUpSection();
}

void StovaOperationManager::StopBackupSizeCalculation()
{
    mBackupStopped = true;
    stopWalk();
    stopEngines();
}

void StovaOperationManager::cancleAllperformSelector()
{
    // Delayed retries and the walk's lists check the run they were made for.
    ++mRun;
    stopWalk();
    mElapsedTimer->stop();
    mCleanupTimer->stop();
}
