/*
 * Hands numbered input lists to engines, keeps at most mNumberOfEngines slots taken, and tells the
 * manager when the whole operation has ended. Start requests, freed slots and completions arrive
 * on various threads and are posted to mEnginesCreationQueue, a serial queue, so choosing the next
 * list and counting the ended engines happen one step at a time, while the engines themselves run
 * in a separate pool. A completion looks for work in a fixed order: a regular list, a link list, a
 * small-file list, then the end of the operation. For deduplicated accounts the backup and the
 * link engines end separately, and whichever side finishes last reports the end. initialize() has
 * to run before the first start, because it sets the retry limit and the pool's width.
 */
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationEnginesController.h"

#include "KavoraDaemon/FileDatabase/DataBaseAccountInfo.h"
#include "KavoraDaemon/CoreOperation/KavoraBandwidthThrottle.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationEngineOperation.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineCommandLine.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineControllerOperationManagerProtocol.h"
#include "KavoraDaemon/CoreOperation/KavoraLinkOperationHandlerInterface.h"
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"
#include "Platform/OperationQueue.h"
#include "Platform/PropertyList.h"
#include "Platform/SerialQueue.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"

#include <algorithm>
#include <thread>

namespace {
// States compared with those held in the operation data. The first lets small-file lists start,
// the second keeps a deduplicated backup open because more link lists may follow, and the third
// tells the idle checks and killEngineOperations that the operation has ended already.
constexpr int kInputListsComplete = 4002;
constexpr int kLinkListsInProgress = 5001;
constexpr int kAllEnginesDone = 2;
} // namespace

// The pool begins with two workers; initialize() sets its real width from the number of engines.
KavoraCoreOperationEnginesController::KavoraCoreOperationEnginesController()
    : mEnginesCreationQueue(std::make_unique<SerialQueue>(QStringLiteral("enginesCreationQueue"))),
      mEnginesManagerOperationQueue(std::make_unique<OperationQueue>(2, QStringLiteral("enginesManagerOperationQueue")))
{
}

// The delegate goes first: from then on shouldContinue() and shouldComplete() answer false, so the
// completions that the stopping engines still post are counted but start no list and report no
// end.
KavoraCoreOperationEnginesController::~KavoraCoreOperationEnginesController()
{
    mDelegate = nullptr;
    if (mLinkOpHandler) {
        mLinkOpHandler->setDelegate(nullptr);
        mLinkOpHandler->setLinkEngineDelegate(nullptr);
    }
    // liveEngines() gives a copy, so mEnginesLock is not held while engines are being stopped and
    // an ending engine can still be retired.
    for (const auto &engine : liveEngines()) {
        engine->stopEngine();
        engine->cancel();
    }
    // The engines' last calls reach the serial queue, which runs them out
    // before it goes.
    mEnginesManagerOperationQueue.reset();
    mEnginesCreationQueue.reset();
}

// ---------------------------------------------------------------- configuration

void KavoraCoreOperationEnginesController::initialize()
{
    // mNumberOfEngines has to be set before this call, since the pool's width is derived from it
    // below: 4 engines give 8 workers, and 0 still gives 2.
    if (mOperationData)
        mOperationData->setEnginesProcessingState(0);
    // Kept for exceedsRetryLimits(), which compares each completion with it. makeEngine() asks
    // perEngineRetryCount() again, so both sides work with the same limit as long as the operation
    // type stays the same.
    mTotalPerEngineRetryCount = perEngineRetryCount();
    // Room for the engines that finish reading an ended tool's output beside
    // the running ones; the slots themselves are counted here.
    mEnginesManagerOperationQueue->setMaxConcurrentOperationCount(int(2 * qMax<qint64>(1, mNumberOfEngines)));
    writeTraceWithString(QStringLiteral("Number of engines configured for [%1] operation is :%2 | Retry threshold count per "
                                        "engine is : %3|Retry Cumulative threshold count is: %4")
                             .arg(operationTypeName())
                             .arg(mNumberOfEngines)
                             .arg(mTotalPerEngineRetryCount)
                             .arg(kCumulativeRetryCount),
                         true);
}

void KavoraCoreOperationEnginesController::setProcessTimingMsecs(int readInterval)
{
    // Reaches engines made after this call; makeEngine() copies the value into each new engine,
    // and running engines keep theirs.
    mReadIntervalMsecs = readInterval;
}

qint64 KavoraCoreOperationEnginesController::engineRetryWaitSeconds()
{
    // Looked up for each engine as it is made, not once for the whole operation.
    return KavoraBandwidthThrottle::daemonPreferenceNumber(QStringLiteral("EngineRetryWaitSeconds"), 0,
                                                           KavoraCoreOperationEngineOperation::kDefaultRetryWaitSeconds);
}

qint64 KavoraCoreOperationEnginesController::totalRetryCountofEngines() const
{
    // countRetry() changes the total on its caller's thread rather than on the serial queue, so
    // the total has a lock of its own.
    QMutexLocker locker(&mRetryLock);
    return mTotalRetryCountofEngines;
}

void KavoraCoreOperationEnginesController::writeTraceWithString(const QString &text, bool flush)
{
    const QString name = mOperationData ? mOperationData->operationNameForTrace() : QString();
    TRBackupProgressLogger::progressLogger()->logInteractiveTrace(QStringLiteral("[%1] %2 ").arg(name, text), flush);
}

// ---------------------------------------------------------------- questions

bool KavoraCoreOperationEnginesController::shouldContinue() const
{
    // The local copy makes the null test and the call use the same pointer even when the delegate
    // is cleared in between. Without a manager the answer is false, so no further list is started.
    KavoraEngineControllerOperationManagerProtocol *manager = mDelegate;
    return manager && manager->shouldContinueEngineProcessing();
}

bool KavoraCoreOperationEnginesController::shouldComplete() const
{
    // Without a manager the answer is false as well, which leaves a completion in the waiting
    // branch instead of reporting an end to nobody.
    KavoraEngineControllerOperationManagerProtocol *manager = mDelegate;
    return manager && manager->shouldCompleteEngineProcessing();
}

int KavoraCoreOperationEnginesController::accountType() const
{
    // A missing manager or user gives 0, the same value as an account of type 0. Type 1 is the one
    // that gets link engines; makeEngine() takes the server root from a different field for type 0
    // than for the rest.
    KavoraEngineControllerOperationManagerProtocol *manager = mDelegate;
    const auto user = manager ? manager->userObject() : nullptr;
    return user ? DataBaseAccountInfo::current()->typeOfUser(user->userName()) : 0;
}

bool KavoraCoreOperationEnginesController::hasLinkEngines() const
{
    // A true answer also guarantees that mOperationData is set. finishDeduplicatedBackup() depends
    // on this, as it reads the operation data without testing it.
    return accountType() == 1 && mOperationData && mOperationData->operationDetailedType() == 0;
}

QString KavoraCoreOperationEnginesController::operationTypeName() const
{
    return KavoraOperationDataModel::traceNameForOperationType(mOperationData ? mOperationData->operationType() : 0);
}

bool KavoraCoreOperationEnginesController::shouldEngineRetry() const
{
    // With no operation data the type counts as 0, so retries are allowed. Types other than 0 and
    // 2 run their list without retrying.
    const int type = mOperationData ? mOperationData->operationType() : 0;
    return type == 0 || type == 2;
}

qint64 KavoraCoreOperationEnginesController::perEngineRetryCount() const
{
    return mOperationData && mOperationData->operationType() == 2 ? kOnlineRestoreRetryCount : kEngineRetryCount;
}

int KavoraCoreOperationEnginesController::engineOperationCount() const
{
    // Counts engines that have not been retired, including those that have freed their slot and
    // are still reading output. Use slotHolderCount() to decide whether another engine may start.
    std::lock_guard<std::mutex> lock(mEnginesLock);
    return int(mEngines.size());
}

QList<std::shared_ptr<KavoraCoreOperationEngineOperation>> KavoraCoreOperationEnginesController::liveEngines() const
{
    // The copy holds shared pointers, so an engine retired by another thread meanwhile stays alive
    // for as long as the caller uses the list.
    std::lock_guard<std::mutex> lock(mEnginesLock);
    return mEngines;
}

bool KavoraCoreOperationEnginesController::handlerIdle() const
{
    // Compares link engines launched with link engines ended, so it is also true before the first
    // one starts. It says nothing about link lists still waiting; callers test the list indices
    // for that.
    return !mLinkOpHandler
           || (mLinkOpHandler->numberOfEnginesCompletedProcessing() == mLinkOpHandler->numberOfEnginesLaunched());
}

void KavoraCoreOperationEnginesController::reportAllEnginesDone()
{
    KavoraEngineControllerOperationManagerProtocol *manager = mDelegate;
    // Kill, cancel and the completion handlers can all arrive here, and the exchange lets just the
    // first one through. The manager is tested before the flag is taken, so a call made without a
    // manager does not use up the single report.
    if (!manager || mDidReportAllEnginesDone.exchange(true))
        return;
    // Done before the manager hears of the end, while the profile can still be asked for and no
    // engine is left to use the files.
    removeSecretFilesOfEveryList(manager->profile());
    manager->enginesControllerDidCompleteAllEnginesProcessing();
}

// A stopped engine leaves its list, and the password file beside the list's
// arguments, for an engine that may run the list again; once every engine
// is done none will, and no password stays on disk.
void KavoraCoreOperationEnginesController::removeSecretFilesOfEveryList(const QString &profile)
{
    const KavoraEngineCredentials owner = engineCredentials(profile);
    // Both ends are included: with the current index at 3, the files of lists 0, 1, 2 and 3 are
    // removed. Lists beyond the current index were not started from here, so they are left out.
    for (qint64 index = 0; index <= mCurrentEnginefileIndex; ++index)
        KavoraEngineCommandLine::removeSecretFiles(inputArgFilePath(index), owner);
}

// ---------------------------------------------------------------- engine creation

std::shared_ptr<KavoraCoreOperationEngineOperation>
KavoraCoreOperationEnginesController::makeEngine(const QStringList &arguments, qint64 engineNumber, qint64 fileIndex)
{
    // The four paths come from the same index, which keeps a list's input, output, error and
    // argument files together. They also follow the input file name in force now, so a change of
    // that name must come before this call.
    return makeEngine(arguments, engineNumber,
                      {inputFilePath(fileIndex), outputFilePath(fileIndex), errorFilePath(fileIndex),
                       inputArgFilePath(fileIndex)});
}

std::shared_ptr<KavoraCoreOperationEngineOperation>
KavoraCoreOperationEnginesController::makeLinkEngine(const QStringList &arguments, qint64 engineNumber,
                                                     const KavoraEngineFiles &files)
{
    // A link engine is built like any other and differs in its parser. It is not added to
    // mEngines, so it takes no backup slot and its completion arrives through the link call.
    auto engine = makeEngine(arguments, engineNumber, files);
    engine->setParserType(1);
    return engine;
}

std::shared_ptr<KavoraCoreOperationEngineOperation>
KavoraCoreOperationEnginesController::makeEngine(const QStringList &arguments, qint64 engineNumber,
                                                 const KavoraEngineFiles &files)
{
    KavoraEngineControllerOperationManagerProtocol *manager = mDelegate;
    const auto user = manager ? manager->userObject() : nullptr;
    const QString profile = manager ? manager->profile() : QString();
    const KavoraEngineCredentials credentials = engineCredentials(profile);
    // -1 stands for no operation data. It falls outside the range tested below, so the command
    // then stays as given and no argument file is written.
    const int type = mOperationData ? mOperationData->operationType() : -1;
    QStringList command = arguments;
    QString argumentFile;
    if (type >= 0 && type <= 3 && !arguments.isEmpty()) {
        argumentFile = files.arguments;
        // The tool is split from its arguments: {tool, a, b} gives the list {a, b}, with the tool
        // passed separately to build the short command line.
        QStringList fileArguments = arguments.mid(1);
        command = KavoraEngineCommandLine::createUTF8CommandArguments(fileArguments, arguments.first(), argumentFile,
                                                                      credentials);
        // The file has to be on disk before the engine is queued, because a pool worker may start
        // the tool at once.
        KavoraEngineCommandLine::writeArgumentFile(fileArguments, argumentFile, credentials);
    }
    auto engine = std::make_shared<KavoraCoreOperationEngineOperation>(engineNumber, command);
    engine->setArgumentArray(arguments);
    engine->setEngineControllerDelegate(this);
    engine->setNotifySpecialFailureState(manager && manager->notifySpecialFailureState());
    // Small-file engines report to a different manager. The flag is read here, while the engine is
    // being made, so it must be set before the first small-file engine is created; engines made
    // earlier keep the manager they had.
    engine->setManagerDelegate(mIsLessThan3MBEngineFilesStartedProcessing && manager ? manager->webdavTransferManager()
                                                                                     : manager);
    if (mOperationData) {
        engine->setEngineOperationType(mOperationData->operationType());
        engine->setEngineOperationDetailedType(mOperationData->operationDetailedType());
    }
    engine->setProfileName(profile);
    engine->setShouldEngineRetry(shouldEngineRetry());
    engine->setInputFilePath(files.input);
    engine->setErrorFilePath(files.error);
    engine->setTotalPerEngineRetryCount(int(perEngineRetryCount()));
    engine->setOutputFilePath(files.output);
    // The two settings go together: the client for this server type gets extra environment
    // variables, and its retries must leave the port argument alone.
    if (mOperationData && mOperationData->serverType() == 3) {
        engine->setEnvironment(getEnvironment());
        engine->setKeepsPortOnRetry(true);
    }
    // Empty when no argument file was written above, so the engine is not given a path to a file
    // this call did not create.
    engine->setArgumentsFilePath(argumentFile);
    if (user) {
        engine->setUserName(user->userName());
        engine->setIsSSL(user->isSSL());
        // Accounts of type 0 have their root under another field of the user object. Taking the
        // wrong one would give the engine and its parsers a root that does not match the account.
        engine->setServerRoot(accountType() != 0 ? user->serverRoot() : user->mpcName());
        engine->setServerAddresses(user->stovaServerIP(), user->serverIP());
    }
    engine->setCredentials(credentials);
    engine->setWorkingDirectory(pathForOperationFolder());
    engine->setRetryWaitSeconds(engineRetryWaitSeconds());
    engine->setProcessTimingMsecs(mReadIntervalMsecs);
    return engine;
}

KavoraEngineCredentials KavoraCoreOperationEnginesController::engineCredentials(const QString &profile)
{
    // Read once and then shared by the engines and by the removal of secret files. The first
    // caller's profile decides: a later call with another profile gets the same credentials. The
    // copy is returned while the lock is still held, so two first calls cannot both fill the
    // field.
    QMutexLocker locker(&mConfigurationLock);
    if (!mEngineCredentials)
        mEngineCredentials = KavoraEngineCredentials::forProfile(profile);
    return *mEngineCredentials;
}

void KavoraCoreOperationEnginesController::queueEngine(const std::shared_ptr<KavoraCoreOperationEngineOperation> &engine)
{
    {
        // Listed before the pool can run it, so that a stop from another thread finds the engine
        // and its completion can be matched by serial. An engine missing from the list would have
        // its completion dropped, and the counts would never meet.
        std::lock_guard<std::mutex> lock(mEnginesLock);
        mEngines << engine;
    }
    // Raised before the engine is handed to the pool; if it ended before being counted, completed
    // could match launched while it was still unaccounted for.
    ++mNumberOfEnginesLaunched;
    // The lambda holds a shared pointer because retireEngine() can drop the engine from mEngines
    // while this worker is still returning from finishOnQueue().
    mEnginesManagerOperationQueue->addOperation([engine] {
        engine->runOnWorker(QStringLiteral("Engine %1").arg(engine->engineNumber()));
        // Must follow the run: this is where the engine reports its completion, and that report
        // makes the controller count the engine as ended.
        engine->finishOnQueue();
    });
}

void KavoraCoreOperationEnginesController::createEngineOperationWithArguments(const QStringList &arguments,
                                                                             qint64 engineNumber, qint64 fileIndex)
{
    queueEngine(makeEngine(arguments, engineNumber, fileIndex));
}

bool KavoraCoreOperationEnginesController::retireEngine(quint64 serial)
{
    std::lock_guard<std::mutex> lock(mEnginesLock);
    // The mark goes together with the engine, under one lock. A mark left behind would make
    // slotHolderCount() too low by one from then on, and too many engines would start.
    mFreedSlots.remove(serial);
    for (qsizetype i = 0; i < mEngines.size(); ++i) {
        if (mEngines.at(i)->serial() == serial) {
            mEngines.removeAt(i);
            return true;
        }
    }
    // No such engine: it was retired or replaced before. The caller takes this as the sign not to
    // count the completion again.
    return false;
}

int KavoraCoreOperationEnginesController::slotHolderCount() const
{
    std::lock_guard<std::mutex> lock(mEnginesLock);
    // The subtraction is right because a serial is marked as freed just when its engine is live,
    // and both entries go together. With 5 live engines, 2 of them finishing their output, 3 slots
    // are taken.
    return int(mEngines.size() - mFreedSlots.size());
}

qint64 KavoraCoreOperationEnginesController::freeEngineNumber() const
{
    // Engines that have freed their slot do not hold their number any more, so a new engine can
    // share a number with one still reading its last output. This is why engines are matched by
    // serial and not by number.
    QSet<qint64> held;
    {
        std::lock_guard<std::mutex> lock(mEnginesLock);
        for (const auto &engine : std::as_const(mEngines))
            if (!mFreedSlots.contains(engine->serial()))
                held << engine->engineNumber();
    }
    // Numbers start at 1 and the lowest gap is used: with 1 and 3 held the result is 2, with 1 and
    // 2 held it is 3.
    qint64 number = 1;
    while (held.contains(number))
        ++number;
    return number;
}

void KavoraCoreOperationEnginesController::engineDidFreeSlot(const QVariantMap &record)
{
    // The serial is taken out of the record here, on the engine's own thread; the rest waits its
    // turn on the serial queue.
    const quint64 serial = record.value(QStringLiteral("engineSerial")).toULongLong();
    mEnginesCreationQueue->async([this, serial] {
        {
            // The lock lives in its own block because startListInFreeSlot() takes the same lock
            // again in slotHolderCount(); still holding it there would block this thread on
            // itself.
            std::lock_guard<std::mutex> lock(mEnginesLock);
            // An engine already retired (or replaced by a relaunch) holds nothing.
            const bool live = std::any_of(mEngines.cbegin(), mEngines.cend(),
                                          [serial](const auto &engine) { return engine->serial() == serial; });
            if (!live)
                return;
            // From here the slot counts as open, but the engine stays in mEngines, so a stop still
            // reaches it and its completion is still expected.
            mFreedSlots.insert(serial);
        }
        // With 4 slots and 4 engines running, one freed slot brings the count to 3 and a fifth
        // engine can start before the fourth has reported its completion.
        if (shouldContinue())
            startListInFreeSlot();
    });
}

void KavoraCoreOperationEnginesController::startNextInputList(qint64 engineNumber, bool fromCompletion)
{
    // The index moves on before the manager is asked, so a refused list is passed over and not
    // offered again. With the index at 4, this call deals with list 5.
    const qint64 index = ++mCurrentEnginefileIndex;
    KavoraEngineControllerOperationManagerProtocol *manager = mDelegate;
    if (manager && !manager->engineWillStartInputList(index)) {
        writeTraceWithString(QStringLiteral("No engine started for list %1: the manager refused it").arg(index), true);
        // With no engine running, none will complete to end the operation.
        if (mNumberOfEnginesCompletedProcessing == mNumberOfEnginesLaunched && handlerIdle() && shouldComplete())
            reportAllEnginesDone();
        // No other list is tried in this call. While engines are still running, a later completion
        // or freed slot moves on to the next one.
        return;
    }
    createEngineOperationWithArguments(argumentsWithInputFileIndex(index), engineNumber, index);
    const QString format = fromCompletion
                               ? QStringLiteral("BackupEngineDidComplete:Starting Engines as current Running engines count : "
                                                "%1 < number of max engines %2 currentEnginefileIndex: %3 with engineNumber:%4")
                               : QStringLiteral("Starting Engines as current Running engines count : %1 < number of max "
                                                "engines %2 currentEnginefileIndex: %3 engineCount:%4");
    // Both formats number their places alike, so one chain of arguments serves either. The origin
    // of the call changes this text and nothing else, and the running count already includes the
    // engine just queued.
    writeTraceWithString(format.arg(slotHolderCount()).arg(mNumberOfEngines).arg(index).arg(engineNumber), true);
    queueNextInputListPreparation();
}

// Queued behind what waits already: a start asked for meanwhile goes first.
void KavoraCoreOperationEnginesController::queueNextInputListPreparation()
{
    mEnginesCreationQueue->async([this] { prepareNextInputList(); });
}

void KavoraCoreOperationEnginesController::prepareNextInputList()
{
    // Looks one list ahead. With the current index at 4 and the last list at 6, list 5 is
    // prepared; at 6 there is nothing left to prepare. A list prepared earlier is not prepared
    // twice, which matters because both a start request and a started engine lead here.
    const qint64 next = mCurrentEnginefileIndex + 1;
    KavoraEngineControllerOperationManagerProtocol *manager = mDelegate;
    if (next > mTotalEnginefileIndex || next <= mPreparedInputIndex || !manager || !shouldContinue())
        return;
    // Marked before the manager is asked, so a refusal is final for this index: later calls return
    // early instead of asking again.
    mPreparedInputIndex = next;
    // The head comes off the list only after the manager has read it whole.
    if (manager->engineMayPrepareInputList(next) && restoreListsHaveHead())
        takeRestoreListHead(next);
}

void KavoraCoreOperationEnginesController::startListInFreeSlot()
{
    // Starts at most one list per call. Regular lists go first; a small-file list gets the slot
    // when no regular list is waiting.
    const int running = slotHolderCount();
    if (running >= mNumberOfEngines)
        return;
    // The current index is that of the last list taken, so lists remain while it is below the
    // total: at 4 of 6, lists 5 and 6 are still to run.
    if (mCurrentEnginefileIndex < mTotalEnginefileIndex) {
        startNextInputList(freeEngineNumber(), false);
    } else if (smallFileListWaits()) {
        writeTraceWithString(QStringLiteral("Starting Engines as current Running engines count : %1 < number of max engines %2")
                                 .arg(running)
                                 .arg(mNumberOfEngines),
                             true);
        proceedForWifiWebdavBackupEnginesProcessWithEngineNumer(freeEngineNumber());
    }
}

// The first small-file list turns the pool's list names and its manager to
// the small-file ones for good, so none starts before the last regular list
// is written: a regular list written after it would never run.
bool KavoraCoreOperationEnginesController::smallFileListWaits() const
{
    // Without operation data the state of the list creation is unknown, and the answer is no.
    return mOperationData && mOperationData->engineFileCreationState() == kInputListsComplete
           && mCurrentEnginefileLessThan3mbIndex < mTotalEnginefileLessThan3mbIndex;
}

void KavoraCoreOperationEnginesController::startEngineForInputFileIndex(qint64)
{
    // Set at once on the caller's thread, ahead of the queued part. The index passed in is not
    // used: the call means that another list is ready, and the controller's own counters decide
    // which one runs.
    if (mOperationData)
        mOperationData->setEnginesProcessingState(1);
    mEnginesCreationQueue->async([this] {
        if (!shouldContinue())
            return;
        startListInFreeSlot();
        // Comes after the start so that it looks past the list just taken. It runs even when all
        // slots are busy, which lets the next list be made ready while the engines work.
        prepareNextInputList();
    });
}

void KavoraCoreOperationEnginesController::proceedForWifiWebdavBackupEnginesProcessWithEngineNumer(qint64 engineNumber)
{
    // The flag and the file name are both set before the engine is made, because makeEngine()
    // picks the manager by the flag and the paths by the name.
    mIsLessThan3MBEngineFilesStartedProcessing = true;
    setEngineInputFileName(QStringLiteral("Wifi_File"));
    // Small-file lists have a counter of their own, so their indices do not disturb the regular
    // ones.
    const qint64 index = ++mCurrentEnginefileLessThan3mbIndex;
    createEngineOperationWithArguments(argumentsWithInputFileIndex(index), engineNumber, index);
}

// ---------------------------------------------------------------- completions

bool KavoraCoreOperationEnginesController::exceedsRetryLimits(const QVariantMap &record, const QString &stopFormat,
                                                              const QString &cannotStopFormat)
{
    // Two limits are checked: this engine's retries and the total of all engines. Reaching a limit
    // is still allowed and passing it is not: with a per-engine limit of 10, 10 retries go on and
    // 11 stop the operation. Once the operation has stopped continuing, the check is skipped and
    // the completion takes its normal path.
    const qint64 retries = record.value(QStringLiteral("engineRetryCount")).toLongLong();
    const qint64 engineNumber = record.value(QStringLiteral("engineNumber")).toLongLong();
    const qint64 total = totalRetryCountofEngines();
    if ((retries <= mTotalPerEngineRetryCount && total <= kCumulativeRetryCount) || !shouldContinue())
        return false;
    KavoraEngineControllerOperationManagerProtocol *manager = mDelegate;
    // The two texts take their values in different order: the first wants the engine's retries and
    // then the total, the second the total and then the retries. Whether or not the manager agrees
    // to stop, the result is true and the caller starts nothing more.
    if (manager && manager->stopBackupAsEngineExceededRetryLimit())
        writeTraceWithString(stopFormat.arg(retries).arg(total).arg(engineNumber), true);
    else
        writeTraceWithString(cannotStopFormat.arg(total).arg(retries).arg(engineNumber), true);
    return true;
}

void KavoraCoreOperationEnginesController::didCompleteEngineTaskWithEngineNumber(const QVariantMap &record)
{
    writeTraceWithString(QStringLiteral("didCompleteEngineTaskWithEngineNumber for engineNumber %1")
                             .arg(record.value(QStringLiteral("engineNumber")).toLongLong()),
                         true);
    // The call comes from the engine's side, so the record is copied and handled on the serial
    // queue, where it cannot cross a start or another completion.
    mEnginesCreationQueue->async([this, record] { handleEngineCompletion(record); });
}

void KavoraCoreOperationEnginesController::handleEngineCompletion(const QVariantMap &record)
{
    // An engine replaced by a relaunch was counted when it was stopped.
    if (record.contains(QStringLiteral("engineSerial")) && !retireEngine(record.value(QStringLiteral("engineSerial")).toULongLong())) {
        writeTraceWithString(QStringLiteral("Ignoring completion of a replaced engine %1")
                                 .arg(record.value(QStringLiteral("engineNumber")).toLongLong()),
                             true);
        return;
    }
    // Counted before the limit check, because that check may stop the operation and
    // killEngineOperations() compares this count with the launched one. A record that carries no
    // serial is counted without being looked up.
    ++mNumberOfEnginesCompletedProcessing;
    const qint64 engineNumber = record.value(QStringLiteral("engineNumber")).toLongLong();
    if (exceedsRetryLimits(record,
                           QStringLiteral("Terminating operation as retry count: %1 or current cumulative thresold count: %2 "
                                          "has exceeded limit for engine: %3 "),
                           QStringLiteral("Retry count has exceeded limit but couldnt stop backup. totalRetryCountofEngines| "
                                          "%1 |engineRetryCount: %2|engine: %3")))
        return;
    // Unstarted regular lists come before everything else, and this branch returns whether or not
    // an engine starts, so the operation cannot end while such lists wait.
    if (mCurrentEnginefileIndex < mTotalEnginefileIndex && shouldContinue()) {
        // Happens when the ended engine gave up its slot early and a new engine took it. With 4
        // slots, retiring the old engine still leaves 4 holders, and a later completion takes the
        // next list.
        if (slotHolderCount() >= mNumberOfEngines)
            writeTraceWithString(QStringLiteral("Skipping Creating engine as , operation count on queue %1 currentEnginefileIndex "
                                                "%2 totalEnginefileIndex %3")
                                     .arg(slotHolderCount())
                                     .arg(mCurrentEnginefileIndex)
                                     .arg(mTotalEnginefileIndex),
                                 true);
        else
            startNextInputList(freeEngineNumber(), true);
        return;
    }
    // Link lists are started from here only when no regular list is waiting. If the link handler
    // is already full, nothing starts, and the completion of a link engine takes the list instead.
    if (hasLinkEngines() && mCurrentLinkEngineIndex < mTotalEngineLinkFileCreationIndex && shouldContinue()) {
        startNextLinkList(QStringLiteral("BackupEngineDidComplete:skipping creating link engine with operation count %1 "
                                         "currentEnginefileIndex %2 totalEnginefileIndex %3"),
                          QStringLiteral("BackupEngineDidComplete:Starting Link Engine for file index %1 as current Running "
                                         "engines count : %2 < number of max engines %3"));
        return;
    }
    if (shouldContinue() && smallFileListWaits()) {
        // This engine may have given its slot to a list already.
        if (slotHolderCount() < mNumberOfEngines)
            proceedForWifiWebdavBackupEnginesProcessWithEngineNumer(freeEngineNumber());
        return;
    }
    KavoraEngineControllerOperationManagerProtocol *manager = mDelegate;
    // The manager does not yet accept an end, for instance because more lists may come. The
    // operation stays open, and a later start request, completion or cancel carries it on.
    if (!shouldComplete()) {
        // Every backup engine launched so far has ended, so the manager can settle the records
        // they left pending before more lists arrive.
        if (hasLinkEngines() && shouldContinue() && mNumberOfEnginesLaunched == mNumberOfEnginesCompletedProcessing && manager)
            manager->completePedingBackupRecordsUpdates();
        waitForListCreation(QStringLiteral("Entered into wait condition because of either backup is cancelled or file list "
                                           "creation is not complete for engine %1"));
        return;
    }
    writeTraceWithString(QStringLiteral("Operation completed task for engine: %1 | number of engines completed processing is: "
                                        "%2 | numberOfEnginesLaunched is: %3")
                             .arg(engineNumber)
                             .arg(mNumberOfEnginesCompletedProcessing)
                             .arg(mNumberOfEnginesLaunched),
                         true);
    // Only the last outstanding engine goes further: with 5 launched and 4 completed, this
    // completion ends here.
    if (mNumberOfEnginesCompletedProcessing != mNumberOfEnginesLaunched)
        return;
    // Without link engines the last backup engine is the end of the operation; with them the link
    // side has to be finished too.
    if (!hasLinkEngines()) {
        writeTraceWithString(QStringLiteral("Engine operation complete called after engine task finished"), true);
        reportAllEnginesDone();
        return;
    }
    finishDeduplicatedBackup(engineNumber);
}

void KavoraCoreOperationEnginesController::waitForListCreation(const QString &traceFormat)
{
    // Blocks nothing, in spite of its text: the serial queue goes on with its next task, which is
    // how a later list gets started.
    writeTraceWithString(traceFormat.arg(mNumberOfEngines), true);
    if (KavoraEngineControllerOperationManagerProtocol *manager = mDelegate)
        manager->resetParserOutputReceived();
}

bool KavoraCoreOperationEnginesController::handOverPendingWork(const QString &linkGenerationTrace)
{
    KavoraEngineControllerOperationManagerProtocol *manager = mDelegate;
    // Offers the manager one piece of follow-up work per call, in the order below. True means that
    // work was handed over and the operation must stay open; further pieces wait until engines
    // complete again and this is asked once more.
    if (!manager)
        return false;
    // Both kinds of failed files are handed over even when the operation should no longer
    // continue; generating link files, further down, also requires that it should.
    if (manager->hasPendingLinkFailedFilesOperation()) {
        writeTraceWithString(QStringLiteral("Link-Failed-Flow:Complete pending link failed files backup"), true);
        manager->completePendingLinkFailedFilesBackupOperation();
    } else if (manager->hasPendingFailedFilesOperation()) {
        writeTraceWithString(QStringLiteral("ERRORQUEUE-FLOW:Backup COMPLETED,Waiting for pending backup failed backup files"), true);
        manager->completePendingFailedFilesBackupOperations();
    } else if (manager->shouldStartLinkFileGeneration() && shouldContinue()) {
        writeTraceWithString(linkGenerationTrace, true);
        manager->startLinkFileGeneration();
    } else {
        return false;
    }
    return true;
}

void KavoraCoreOperationEnginesController::finishDeduplicatedBackup(qint64 engineNumber)
{
    // Follow-up work is offered before any test for the end, because it can bring new lists and
    // engines that the counts do not show yet.
    if (!mDelegate
        || handOverPendingWork(QStringLiteral("LINK-FLOW:Start Link File generation in backup engine completion call")))
        return;
    // More link lists may still be added, so equal counts would prove nothing yet.
    if (mOperationData->linkEngineFileCreationState() == kLinkListsInProgress && shouldContinue()) {
        writeTraceWithString(QStringLiteral("LINK-FLOW:Backup engine completed,Link file list generation in progress"), true);
    } else if (mLinkOpHandler ? (mLinkOpHandler->numberOfEnginesCompletedProcessing() == mTotalEngineLinkFileCreationIndex
                                 && handlerIdle())
                              : mTotalEngineLinkFileCreationIndex == 0) {
        // With a handler, the link side is done when the completed count equals the number of
        // lists and no engine is out: 3 lists, 3 launched and 3 completed. At 2 completed it
        // waits. Without a handler, it is done when there were no link lists at all.
        writeTraceWithString(QStringLiteral("LINK-FLOW:BACKUP AND LINK COMPLETED"), true);
        // A total above 0 means the handler exists here, since without one this branch is entered
        // only with a total of 0. The handler can therefore be used below without a test.
        if (mTotalEngineLinkFileCreationIndex > 0)
            writeTraceWithString(QStringLiteral("Link Operation completed task for engine: %1 | number of engines completed "
                                                "processing is: %2 | numberOfEnginesLaunched is: %3")
                                     .arg(engineNumber)
                                     .arg(mLinkOpHandler->numberOfEnginesCompletedProcessing())
                                     .arg(mLinkOpHandler->numberOfEnginesLaunched()),
                                 true);
        reportAllEnginesDone();
    } else if (shouldContinue()) {
        // Link work is outstanding, so the end is left to handleLinkEngineCompletion(). The last
        // value is written as 1 because this branch already requires shouldContinue().
        writeTraceWithString(QStringLiteral("LINK-FLOW:Backup COMPLETED,Waiting for pending operation with info current "
                                            "Engineindex: %1 | total engine index: %2 | current link index: %3 | total link "
                                            "index: %4 | shouldcointune %5")
                                 .arg(mCurrentEnginefileIndex)
                                 .arg(mTotalEnginefileIndex)
                                 .arg(mCurrentLinkEngineIndex)
                                 .arg(mTotalEngineLinkFileCreationIndex)
                                 .arg(1),
                             true);
    } else if (handlerIdle()) {
        // The operation was stopped, so link lists that have not run are given up and the end
        // needs only that no link engine is still out. If one is, nothing is reported here and its
        // completion decides.
        reportAllEnginesDone();
        writeTraceWithString(QStringLiteral("LINK-FLOW:BACKUP AND LINK COMPLETED In terminated/Cancelled state"), true);
    }
}

// ---------------------------------------------------------------- link engines

void KavoraCoreOperationEnginesController::initializeLinkOperation()
{
    // Having no handler is a valid state: handlerIdle() is then true, and the link start functions
    // return without starting anything.
    if (!mLinkHandlerFactory) {
        writeTraceWithString(QStringLiteral("LINK-FLOW:No link engines available for this operation"), true);
        return;
    }
    mLinkOpHandler = mLinkHandlerFactory();
    if (!mLinkOpHandler)
        return;
    mLinkOpHandler->setDelegate(mDelegate);
    // Link engines report completions and retries to this controller, while the handler asks the
    // manager directly through the delegate set above.
    mLinkOpHandler->setLinkEngineDelegate(this);
    // The link handler has its own width, checked by startNextLinkList() apart from
    // mNumberOfEngines, so link lists take no slots from the backup.
    mLinkOpHandler->setNumberOfEngines(2);
    mLinkOpHandler->initializeLinkOperation();
    mLinkOpHandler->setEngineArguments(engineArguments());
}

void KavoraCoreOperationEnginesController::startNextLinkList(const QString &fullFormat, const QString &startFormat)
{
    // A missing handler counts as 0 running out of 0, which falls into the full case. This checks
    // for room alone; callers must already have made sure that a link list is left.
    const int running = mLinkOpHandler ? mLinkOpHandler->linkOperationsCount() : 0;
    const qint64 width = mLinkOpHandler ? mLinkOpHandler->numberOfEngines() : 0;
    if (!mLinkOpHandler || running >= width) {
        writeTraceWithString(fullFormat.arg(running).arg(mCurrentLinkEngineIndex).arg(mTotalEngineLinkFileCreationIndex), true);
        return;
    }
    writeTraceWithString(startFormat.arg(mCurrentLinkEngineIndex).arg(running).arg(width), true);
    // Here the index names the next list to run and moves on afterwards, unlike the regular index,
    // which names the last one taken. With a total of 2, link lists 0 and 1 run and the index
    // stops at 2.
    mLinkOpHandler->startLinkProcessForInputFile(mCurrentLinkEngineIndex);
    ++mCurrentLinkEngineIndex;
}

void KavoraCoreOperationEnginesController::startLinkEngineForInputFileIndex(qint64)
{
    // As with regular lists, the index passed in is ignored and the controller's own link index
    // picks the list.
    if (mOperationData)
        mOperationData->setEnginesProcessingState(1);
    mEnginesCreationQueue->async([this] {
        if (!shouldContinue()) {
            writeTraceWithString(QStringLiteral("LINK-FLOW:Skip Start Link for index as continue processing in "
                                                "cancelled/terminated state"),
                                 true);
            return;
        }
        if (!mLinkOpHandler)
            return;
        const int running = mLinkOpHandler->linkOperationsCount();
        if (running >= mLinkOpHandler->numberOfEngines()) {
            writeTraceWithString(QStringLiteral("Cannot start Link Engines as current Running engines count : %1 < number of "
                                                "max engines %2")
                                     .arg(running)
                                     .arg(mLinkOpHandler->numberOfEngines()),
                                 true);
            return;
        }
        if (mCurrentLinkEngineIndex >= mTotalEngineLinkFileCreationIndex) {
            writeTraceWithString(QStringLiteral("Cannot start Link Engines as current index count : %1 < total file engines %2")
                                     .arg(mCurrentLinkEngineIndex)
                                     .arg(mTotalEngineLinkFileCreationIndex),
                                 true);
            return;
        }
        // The text for a full handler is left empty because that case has already returned above.
        startNextLinkList(QString(), QStringLiteral("Starting Link Engine for file index %1 as current Running engines count : "
                                                    "%2 < number of max engines %3"));
    });
}

void KavoraCoreOperationEnginesController::didCompleteLinkEngineTaskWithEngineNumber(const QVariantMap &record)
{
    writeTraceWithString(QStringLiteral("Link didCompleteEngineTaskWithEngineNumber for engineNumber %1")
                             .arg(record.value(QStringLiteral("engineNumber")).toLongLong()),
                         true);
    // Uses the same serial queue as the backup completions, so neither side can see the other's
    // counts halfway through a change when it decides who reports the end.
    mEnginesCreationQueue->async([this, record] { handleLinkEngineCompletion(record); });
}

void KavoraCoreOperationEnginesController::handleLinkEngineCompletion(const QVariantMap &record)
{
    if (!mLinkOpHandler)
        return;
    // Raised here rather than by the handler, and before the limit check, because a stop made by
    // that check compares this count with the launched one.
    mLinkOpHandler->setNumberOfEnginesCompletedProcessing(mLinkOpHandler->numberOfEnginesCompletedProcessing() + 1);
    const qint64 engineNumber = record.value(QStringLiteral("engineNumber")).toLongLong();
    if (exceedsRetryLimits(record,
                           QStringLiteral("Terminating the operation as retry count: %1 or current cumulative thresold "
                                          "count: %2 has exceeded limit for engine: %3 "),
                           QStringLiteral("Retry count has exceeded max limit but couldnt stop backup. "
                                          "totalRetryCountofEngines| %1 |engineRetryCount: %2|engine: %3")))
        return;
    // The next waiting link list goes first, and the return keeps the operation open even if the
    // handler turned out to be full.
    if (mCurrentLinkEngineIndex < mTotalEngineLinkFileCreationIndex && shouldContinue()) {
        startNextLinkList(QStringLiteral("LinkEngineDidComplete:skipping creating link engine with operation count %1 "
                                         "currentEnginefileIndex %2 totalEnginefileIndex %3"),
                          QStringLiteral("LinkEngineDidComplete:Starting Link Engine for file index %1 as current Running "
                                         "engines count : %2 < number of max engines %3"));
        return;
    }
    if (!shouldComplete()) {
        waitForListCreation(QStringLiteral("Link Entered into wait condition because of either backup is cancelled or file "
                                           "list creation is not complete for engine %1"));
        return;
    }
    writeTraceWithString(QStringLiteral("Link Operation completed task for engine: %1 | number of engines completed processing "
                                        "is: %2 | numberOfEnginesLaunched is: %3")
                             .arg(engineNumber)
                             .arg(mLinkOpHandler->numberOfEnginesCompletedProcessing())
                             .arg(mLinkOpHandler->numberOfEnginesLaunched()),
                         true);
    // Other link engines are still out; the last of them goes on from here.
    if (!handlerIdle())
        return;
    if (mOperationData->linkEngineFileCreationState() == kLinkListsInProgress && shouldContinue()) {
        writeTraceWithString(QStringLiteral("LINK-FLOW:Link File list generation is in progress state"), true);
        return;
    }
    // Stricter than comparing engine counts: regular lists that have not started also keep the
    // backup side busy.
    const bool backupIdle = mNumberOfEnginesCompletedProcessing == mNumberOfEnginesLaunched
                            && mCurrentEnginefileIndex == mTotalEnginefileIndex;
    if (backupIdle) {
        // The same hand-over as on the backup side, so the outcome does not depend on which side
        // finishes last. The end is reported only when the manager has nothing more to add.
        if (!handOverPendingWork(QStringLiteral("LINK-FLOW:Start Link File generation in link engine completion call"))) {
            writeTraceWithString(QStringLiteral("LINK-FLOW:LINK AND BACKUP COMPLETED"), true);
            reportAllEnginesDone();
        }
        return;
    }
    // The backup side still has engines or lists to go, and its last completion leads to
    // finishDeduplicatedBackup(), which decides about the end.
    if (shouldContinue()) {
        writeTraceWithString(QStringLiteral("LINK-FLOW:LINK COMPLETED,Waiting for pending operation with info current "
                                            "Engineindex: %1 | total engine index: %2 | current link index: %3 | total link "
                                            "index: %4 | shouldContinue %5")
                                 .arg(mCurrentEnginefileIndex)
                                 .arg(mTotalEnginefileIndex)
                                 .arg(mCurrentLinkEngineIndex)
                                 .arg(mTotalEngineLinkFileCreationIndex)
                                 .arg(1),
                             true);
    } else if (mNumberOfEnginesCompletedProcessing == mNumberOfEnginesLaunched) {
        // In a stopped operation the regular lists that never started no longer count; it is
        // enough that every launched engine has ended.
        writeTraceWithString(QStringLiteral("LINK-FLOW:LINK AND BACKUP COMPLETED in terminated/cancelled state"), true);
        reportAllEnginesDone();
    }
}

// ---------------------------------------------------------------- retries

void KavoraCoreOperationEnginesController::countRetry(const QVariantMap &record, bool link)
{
    // Held from the increment through the manager's stop call to the trace, so the total that is
    // compared is also the one that is written. Backup and link engines share this single total.
    QMutexLocker locker(&mRetryLock);
    const bool retry = record.value(QStringLiteral("retry")).toBool();
    if (retry)
        ++mTotalRetryCountofEngines;
    // The check is made even for a record without a retry, which leaves the total as it is.
    // Passing the limit is what stops the operation, not reaching it, and shouldContinue() keeps
    // later records from asking for a stop that has already taken effect.
    if (mTotalRetryCountofEngines > kCumulativeRetryCount && shouldContinue()) {
        KavoraEngineControllerOperationManagerProtocol *manager = mDelegate;
        writeTraceWithString((link ? QStringLiteral("Terminating all operations as total retry count: %1 has exceeded limit")
                                   : QStringLiteral("Terminating operation as total retry count: %1 has exceeded limit"))
                                 .arg(mTotalRetryCountofEngines),
                             true);
        if (manager)
            manager->stopBackupAsEngineExceededRetryLimit();
    }
    writeTraceWithString((link ? QStringLiteral("Link RetryFlag: %1 for engineNumber :%2 and cumulative retry count  is %3")
                               : QStringLiteral("RetryFlag: %1 for engineNumber :%2 and cumulative retry count  is %3"))
                             .arg(int(retry))
                             .arg(record.value(QStringLiteral("engineNumber")).toLongLong())
                             .arg(mTotalRetryCountofEngines),
                         true);
}

void KavoraCoreOperationEnginesController::engineDidReceiveRetryWithEngineNumber(const QVariantMap &record)
{
    countRetry(record, false);
}

void KavoraCoreOperationEnginesController::linkEngineDidReceiveRetryWithEngineNumber(const QVariantMap &record)
{
    countRetry(record, true);
}

void KavoraCoreOperationEnginesController::totalOutputFileFromEngine(quint64 count)
{
    mTotalFilesOutputFromEngine += count;
}

// ---------------------------------------------------------------- idle and stop

bool KavoraCoreOperationEnginesController::didAllEnginesCompletedProcessingAndWaiting()
{
    bool idle = false;
    // Runs on the serial queue and waits for the answer, so starts and completions queued earlier
    // are dealt with before the counts are compared.
    mEnginesCreationQueue->sync([this, &idle] {
        // Equal counts alone are not enough: the regular lists must all have been taken, no engine
        // may be left in mEngines, and the operation must not be marked as ended already.
        idle = mNumberOfEnginesCompletedProcessing == mNumberOfEnginesLaunched
               && mCurrentEnginefileIndex == mTotalEnginefileIndex && engineOperationCount() == 0
               && (!mOperationData || mOperationData->enginesProcessingState() != kAllEnginesDone);
        // For deduplicated backups the link side must be just as quiet: nothing running in the
        // handler, no link list waiting, and as many link engines completed as launched.
        if (idle && hasLinkEngines())
            idle = (!mLinkOpHandler || mLinkOpHandler->linkOperationsCount() == 0)
                   && mCurrentLinkEngineIndex == mTotalEngineLinkFileCreationIndex && handlerIdle();
    });
    return idle;
}

bool KavoraCoreOperationEnginesController::didAllLinkBackupEnginesCompletedProcessingAndWaiting()
{
    bool idle = false;
    mEnginesCreationQueue->sync([this, &idle] {
        // Applies the link conditions whatever the account type, and leaves out the
        // engines-processing state that the other idle check looks at. Without a handler, the link
        // side counts as idle once its two indices are equal.
        idle = mNumberOfEnginesCompletedProcessing == mNumberOfEnginesLaunched
               && mCurrentEnginefileIndex == mTotalEnginefileIndex && engineOperationCount() == 0
               && (!mLinkOpHandler || mLinkOpHandler->linkOperationsCount() == 0)
               && mCurrentLinkEngineIndex == mTotalEngineLinkFileCreationIndex && handlerIdle();
    });
    return idle;
}

void KavoraCoreOperationEnginesController::killEngineOperations()
{
    // Looks at the account type alone, unlike hasLinkEngines(), so link engines are stopped
    // whatever the detailed type of the operation.
    const bool deduplicated = accountType() == 1;
    if (deduplicated && mLinkOpHandler && mLinkOpHandler->hasLinkEngineDelegate()) {
        writeTraceWithString(QStringLiteral("Killing Link Engine Operations with current engine operationCount %1  "
                                            "numberOfEnginesCompletedProcessing %2  numberOfEnginesLaunched %3")
                                 .arg(mLinkOpHandler->linkOperationsCount())
                                 .arg(mLinkOpHandler->numberOfEnginesCompletedProcessing())
                                 .arg(mLinkOpHandler->numberOfEnginesLaunched()),
                             true);
        mLinkOpHandler->killEngineOperations();
    }
    // Cancelled engines that have not started still run to report their end.
    for (const auto &engine : liveEngines()) {
        engine->stopEngine();
        engine->cancel();
    }
    // With engines still out, say 5 launched and 3 completed, nothing is reported here: the two
    // stopped engines still send their completions, and the last of these reaches the end.
    const bool allCompleted = mNumberOfEnginesCompletedProcessing == mNumberOfEnginesLaunched
                              && (!deduplicated || handlerIdle());
    if (mDelegate && allCompleted && (!mOperationData || mOperationData->enginesProcessingState() != kAllEnginesDone)) {
        writeTraceWithString(deduplicated ? QStringLiteral("All Engine operations complete called from killEngineOperations")
                                          : QStringLiteral("Engine operation complete called from killEngineOperations"),
                             true);
        reportAllEnginesDone();
    }
}

void KavoraCoreOperationEnginesController::cancelEngineOperations()
{
    // Queued, so a start requested earlier runs first and its engine is then among those stopped
    // below.
    mEnginesCreationQueue->async([this] {
        const QString counts = QStringLiteral("with current engine operationCount %1  numberOfEnginesCompletedProcessing %2  "
                                              "numberOfEnginesLaunched %3")
                                   .arg(engineOperationCount())
                                   .arg(mNumberOfEnginesCompletedProcessing)
                                   .arg(mNumberOfEnginesLaunched);
        writeTraceWithString(QStringLiteral("Cancelling Engine Operations ") + counts, true);
        // Either sign is enough: an engine still listed, or one launched whose completion has not
        // been counted yet.
        if (engineOperationCount() > 0 || mNumberOfEnginesCompletedProcessing < mNumberOfEnginesLaunched) {
            writeTraceWithString(QStringLiteral("Killing Engine Operations ") + counts, true);
            // Also stops the link engines of a deduplicated account, so the separate link branch
            // below is for the case in which no backup engine is left.
            killEngineOperations();
            return;
        }
        if (accountType() == 1 && mLinkOpHandler && (mLinkOpHandler->linkOperationsCount() > 0 || !handlerIdle())) {
            writeTraceWithString(QStringLiteral("Killing Link Engine Operations with current engine operationCount %1  "
                                                "numberOfEnginesCompletedProcessing %2  numberOfEnginesLaunched %3")
                                     .arg(mLinkOpHandler->linkOperationsCount())
                                     .arg(mLinkOpHandler->numberOfEnginesCompletedProcessing())
                                     .arg(mLinkOpHandler->numberOfEnginesLaunched()),
                                 true);
            // The link engines' completions follow through the link path, so no end is reported
            // from here.
            mLinkOpHandler->killEngineOperations();
            return;
        }
        if (!mDelegate) {
            writeTraceWithString(QStringLiteral("CancelEngineOperations, initialization not completed yet"), true);
            return;
        }
        writeTraceWithString(QStringLiteral("Engine operation complete called from cancelEngineOperations"), true);
        // Nothing is running on either side, so no completion will arrive to end the operation and
        // it has to be reported here.
        reportAllEnginesDone();
    });
}

void KavoraCoreOperationEnginesController::clearDelegateReferenceOnComplteOperation()
{
    // From now on no list is started and no end is reported. The handler keeps this controller as
    // its link engine delegate, so link completions still arrive and are counted.
    mDelegate = nullptr;
    if (mLinkOpHandler)
        mLinkOpHandler->setDelegate(nullptr);
}

// ---------------------------------------------------------------- a tunnel that keeps failing

// Going on without the tunnel would hand the account's files, in clear, to
// whoever blocks it; the stored SSL choice is left as the user set it. The
// operation fails with the connection failure's reason, as after too many
// retries, and the engines stop with it (the tunnel goes at the end).
void KavoraCoreOperationEnginesController::stopEnginesAsTunnelFailed()
{
    writeTraceWithString(QStringLiteral("Terminating operation as the encrypted tunnel to the server keeps failing; "
                                        "SSL stays on"),
                         true);
    // No engine is stopped directly here: the manager is asked through the same call as for an
    // exceeded retry limit. A missing manager and a refusal are treated alike, as an operation
    // that is already over.
    KavoraEngineControllerOperationManagerProtocol *manager = mDelegate;
    if (!manager || !manager->stopBackupAsEngineExceededRetryLimit())
        writeTraceWithString(QStringLiteral("The tunnel keeps failing but the operation has already ended"), true);
}
