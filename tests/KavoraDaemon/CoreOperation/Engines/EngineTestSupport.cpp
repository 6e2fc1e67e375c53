/*
 * Builds the disk layout an engine run reads and plays the manager side of the engine pool. The
 * root constructor writes the account files and the operation folder; the manager then ties one
 * pool to a shared operation model, announces lists by index and records what is reported back.
 * Two locks split that state: the statistics lock covers the counts, mMutex covers the recorded
 * results and wakes waitForAllEnginesDone. configure has to run before listWritten, listsComplete
 * or stopOperation, since these use the pool pointer directly.
 */
#include "tests/KavoraDaemon/CoreOperation/Engines/EngineTestSupport.h"

#include "KavoraDaemon/CoreOperation/KavoraBackupArgumentTable.h"
#include "Platform/PropertyList.h"
#include "tests/Support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pthread.h>
#include <unistd.h>

EngineTestRoot::EngineTestRoot()
{
    // The ids of the running process are used, so files the test creates belong to the profile.
    // With uid 1000 and gid 100 the entry starts "tester:x:1000:100:", and the group file maps 100
    // back to the name tester.
    const QByteArray uid = QByteArray::number(::getuid());
    const QByteArray gid = QByteArray::number(::getgid());
    mRoot.writeFile(QStringLiteral("etc/passwd"), "tester:x:" + uid + ":" + gid + ":Tester:/home/tester:/bin/sh\n");
    mRoot.writeFile(QStringLiteral("etc/group"), "tester:x:" + gid + ":\n");
    // The trailing slash is part of the value: writeList and onlineBackupTable append file names
    // directly, and without it a list would become "BackupFile_0" beside the folder.
    mOperationFolder = mRoot.filePath(QStringLiteral("home/tester/.local/share/kavora/alice/Operation/Backup")) + QLatin1Char('/');
    // Opening a QFile for writing does not create missing folders, so the folder must exist before
    // the first writeList.
    QDir().mkpath(mOperationFolder);
}

QString EngineTestRoot::writeSourceFile(const QString &relative, const QByteArray &content) const
{
    return mRoot.writeFile(QStringLiteral("home/tester/data/") + relative, content);
}

QString EngineTestRoot::storedPath(const QString &absoluteSource) const
{
    // The source path brings its own leading slash, so "/home/x" becomes "alice/home/home/x". The
    // prefix also keeps the argument relative; QDir::filePath returns an absolute path unchanged,
    // which would drop the storage folder.
    return QDir(storage()).filePath(QStringLiteral("alice/home") + absoluteSource);
}

void EngineTestRoot::writeList(qint64 index, const QStringList &entries, const QString &name) const
{
    QFile file(QStringLiteral("%1%2_%3").arg(mOperationFolder, name).arg(index));
    // One entry per line with no newline after the last; an empty list leaves an empty file.
    // Truncate lets a test rewrite the same index without remains of a longer list.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(entries.join(QLatin1Char('\n')).toUtf8());
}

void EngineTestRoot::setFaultPlan(const QByteArray &json) const
{
    mRoot.writeFile(QStringLiteral("storage/faults.json"), json);
}

QString EngineTestRoot::writeScript(const QString &name, const QByteArray &body) const
{
    // These flags add up to mode 0755: everyone may read and run the script, only the owner may
    // write it.
    return TestFiles::writeScript(mRoot.filePath(QStringLiteral("bin/") + name), body,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                      | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

QString EngineTestRoot::readFile(const QString &path) const
{
    return QString::fromUtf8(TestFiles::read(path));
}

// ---------------------------------------------------------------- FakeEngineManager

FakeEngineManager::FakeEngineManager()
    : operation(std::make_shared<KavoraOperationDataModel>()),
      user(std::make_shared<KavoraUserData>()),
      statistics(operation, this)
{
    // The statistics object receives the same model as the pool does later. This relies on
    // operation being declared ahead of statistics, because members are initialised in declaration
    // order.
    operation->setOperationNameForTrace(QStringLiteral("Test"));
    StandInAccountRoot::fillLogin(*user);
}

void FakeEngineManager::configure(KavoraCoreOperationEnginesController &enginePool, const QString &operationFolder,
                                  const KavoraEngineArguments &table, qint64 engines)
{
    pool = &enginePool;
    enginePool.setOperationData(operation);
    enginePool.setDelegate(this);
    enginePool.setNumberOfEngines(engines);
    enginePool.initialize();
    enginePool.setPathForOperationFolder(operationFolder);
    // Must match the default name in writeList, which produces "File_0", "File_1" and so on.
    enginePool.setEngineInputFileName(QStringLiteral("File"));
    enginePool.setEngineArguments(table);
    enginePool.setProcessTimingMsecs(20);
}

// The list file has to be on disk already, as the pool is told to start on it at once. With the
// index at 4, the call raises it to 5 and starts list 5.
void FakeEngineManager::listWritten(qint64 consideredFiles)
{
    {
        // The counts go up before the list is started, so an engine that finishes quickly finds
        // its files already considered.
        QMutexLocker locker(&statistics.lock());
        statistics.progressStatsModel().fileCountConsideredForEngine += quint64(consideredFiles);
        statistics.setTotalFilesConsidered(statistics.totalFilesConsidered() + quint64(consideredFiles));
    }
    // The statistics lock is released by now, so engine callbacks that need it are not held up by
    // the start.
    pool->setTotalEnginefileIndex(pool->totalEnginefileIndex() + 1);
    pool->startEngineForInputFileIndex(pool->totalEnginefileIndex());
}

void FakeEngineManager::listsComplete()
{
    // Set before the pool is called, because shouldCompleteEngineProcessing answers true from this
    // state on.
    operation->setEngineFileCreationState(4002);
    // A negative index means no list was announced. No engine will then report an end, so the
    // manager completes by itself.
    if (pool->totalEnginefileIndex() < 0) {
        enginesControllerDidCompleteAllEnginesProcessing();
        return;
    }
    pool->startEngineForInputFileIndex(pool->totalEnginefileIndex());
}

void FakeEngineManager::stopOperation(const QString &cancelFile)
{
    // The state changes first: engines that end because of the cancel then find
    // shouldContinueEngineProcessing false.
    operation->setOperationCurrentState(KavoraOperationDataModel::Stopped);
    QFile file(cancelFile);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write("3");
    // Closing flushes the buffered byte, so the cancel file has its content before the pool is
    // told to cancel.
    file.close();
    pool->cancelEngineOperations();
}

bool FakeEngineManager::waitForAllEnginesDone(int msecs)
{
    std::unique_lock<std::mutex> lock(mMutex);
    // The predicate is checked before sleeping, so a completion that came earlier is not missed.
    // The count is never reset; once it is above zero, later waits return at once. False means the
    // time ran out.
    return mDone.wait_for(lock, std::chrono::milliseconds(msecs), [this] { return mAllDone > 0; });
}

int FakeEngineManager::allEnginesDoneCount() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mAllDone;
}

int FakeEngineManager::retryNotices() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mRetryNotices;
}

int FakeEngineManager::retryLimitStops() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mRetryLimitStops;
}

// Returns a copy made under the mutex, since engine threads may append while the test reads.
QList<QVariantMap> FakeEngineManager::engineCompletions() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mCompletions;
}

QList<FakeEngineManager::EngineThread> FakeEngineManager::completionThreads() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mCompletionThreads;
}

QList<KavoraOperationErrorDataModel> FakeEngineManager::errors() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mErrors;
}

QStringList FakeEngineManager::progressPaths() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mProgressPaths;
}

void FakeEngineManager::enginesControllerDidCompleteAllEnginesProcessing()
{
    // As a backup manager completes: the counts are reconciled.
    statistics.updateFileStatsWithMissingFilesCount({}, user->userName());
    // Locked only after the reconciling: the statistics use this object as their delegate, and
    // operationDidReceiveErrorFileData takes the same non-recursive mutex. A woken waiter
    // therefore also sees reconciled counts.
    std::lock_guard<std::mutex> lock(mMutex);
    ++mAllDone;
    mDone.notify_all();
}

// States 2 and 3 allow completion even while lists are still being created; 4002 allows it in any
// state.
bool FakeEngineManager::shouldCompleteEngineProcessing()
{
    const int state = operation->operationCurrentState();
    return operation->engineFileCreationState() == 4002 || state == 2 || state == 3;
}

// Ignores the list creation state on purpose of the protocol: after 4002 in a running operation
// both questions are answered true, so waiting lists can still be processed.
bool FakeEngineManager::shouldContinueEngineProcessing()
{
    const int state = operation->operationCurrentState();
    return state != 2 && state != 3;
}

bool FakeEngineManager::stopBackupAsEngineExceededRetryLimit()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        ++mRetryLimitStops;
    }
    // Each call is counted, but once the state is Failed a later call no longer kills the pool.
    // The mutex is released before the kill, as callbacks from ending engines need it.
    if (operation->operationCurrentState() == KavoraOperationDataModel::Running) {
        operation->setOperationCurrentState(KavoraOperationDataModel::Failed);
        terminateAllOperation();
    }
    return true;
}

void FakeEngineManager::engineDidReceiveErrorForFileData(const KavoraOperationErrorDataModel &record, const QVariantMap &)
{
    // Where an update calls back into the delegate methods, mMutex is taken inside this lock. No
    // method here takes the two in the opposite order, which would risk a deadlock. A FailureType
    // outside 1 to 4 changes no count.
    QMutexLocker locker(&statistics.lock());
    switch (record.FailureType) {
    case 1:
        statistics.updateCriticalError(record);
        break;
    case 2:
        statistics.updateRetryFailureError(record);
        break;
    case 3:
        statistics.updateSkipErrorForFileData(record);
        break;
    case 4:
        statistics.updateFailureError(record);
        break;
    default:
        break;
    }
}

void FakeEngineManager::engineDidCompleteProcessingwithEngineDetails(const QVariantMap &details)
{
    // Runs before any lock is taken, so a test can block one engine here while the callbacks of
    // others go on.
    if (onEngineCounters)
        onEngineCounters();
    {
        QMutexLocker locker(&statistics.lock());
        statistics.adjustConsideredFilesCount();
    }
    // Linux thread names hold at most 15 characters plus the terminator.
    char name[16] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    std::lock_guard<std::mutex> lock(mMutex);
    mCompletions << details;
    // Both lists grow under one lock, so the same position in each belongs to the same completion.
    // The id is the engine's only because this runs on its thread.
    mCompletionThreads << EngineThread{qint64(::gettid()), QString::fromUtf8(name)};
}

void FakeEngineManager::engineDidFinishProgressBatch(const KavoraCoreOperationProgressModel &lastReport,
                                                     const QVariantMap &details)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mBatchEnds.append({lastReport.transferedFilePath, details});
}

QList<QPair<QString, QVariantMap>> FakeEngineManager::batchEnds() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mBatchEnds;
}

void FakeEngineManager::engineDidRecieveProgressForFileData(const KavoraCoreOperationProgressModel &progress,
                                                            const QVariantMap &details)
{
    // Reports without this key are neither counted nor recorded. With it, true counts as a sync
    // and false as a success; a missing file size enters as 0 bytes.
    if (!details.contains(QStringLiteral("syncFile")))
        return;
    {
        QMutexLocker locker(&statistics.lock());
        const quint64 size = progress.filesize ? quint64(*progress.filesize) : 0;
        if (details.value(QStringLiteral("syncFile")).toBool())
            statistics.updateSyncForFileSize(size);
        else
            statistics.updateSuccessForFileSize(size);
    }
    std::lock_guard<std::mutex> lock(mMutex);
    mProgressPaths << progress.transferedFilePath;
}

void FakeEngineManager::operationDidReceiveErrorFileData(const KavoraOperationErrorDataModel &record)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mErrors << record;
}

void FakeEngineManager::operationDidStartRetry()
{
    std::lock_guard<std::mutex> lock(mMutex);
    ++mRetryNotices;
}

void FakeEngineManager::terminateAllOperation()
{
    // The statistics can reach this as their delegate before configure has set a pool.
    if (pool)
        pool->killEngineOperations();
}

KavoraEngineArguments onlineBackupTable(const FakeEngineManager &manager, const QString &operationFolder)
{
    KavoraBackupArgumentTable::Inputs inputs;
    inputs.userObject = manager.user.get();
    inputs.operationData = manager.operation.get();
    inputs.proxyArgument = QStringLiteral("--proxy=");
    inputs.pathForOperationFolder = operationFolder;
    inputs.bandwidthThrottleEngineFilePath = operationFolder + QStringLiteral("TRThrottle");
    KavoraEngineArguments table = KavoraBackupArgumentTable::build(inputs);
    table.insert(QStringLiteral("MCluPath"), EngineTestRoot::stovaPath());
    return table;
}
