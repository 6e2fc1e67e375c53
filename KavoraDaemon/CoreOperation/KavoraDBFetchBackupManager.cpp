/*
 * Runs one online backup of a profile, from preparing its file database to reporting the end to
 * the controller. Server type 0 gets a fresh walk into an emptied database, type 1 a check against
 * the account; then a list creator pages the database into input files for the engine pool and
 * calls back here. A deduplicating run adds stages whenever the engines are idle: files whose link
 * failed, second copies of content whose upload failed, then the link lists. Progress counters are
 * shared under the statistics lock, retry lists under a lock each, and progress and retry jobs
 * have their own queues. Apart from a stop during preparation, the ends meet in completeOperation,
 * which acts once.
 */
#include "KavoraDaemon/CoreOperation/KavoraDBFetchBackupManager.h"

#include "KavoraDaemon/Foundations/KVLoginAccountName.h"
#include "KavoraDaemon/FileDatabase/DataBaseController.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationDaemonServices.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationEnginesController.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationManagerProtocols.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationsCoordinator.h"
#include "KavoraDaemon/OperationInputs/KavoraDBFetchBackupProcessFileCreator.h"
#include "KavoraDaemon/CoreOperation/KavoraDBFetchSyncCheck.h"
#include "KavoraDaemon/Enumeration/KVServerDatabaseController.h"
#include "KavoraDaemon/Enumeration/KVServerDatabaseUpdater.h"
#include "KavoraDaemon/CoreOperation/KavoraLinkOperationHandler.h"
#include "Platform/OperationQueue.h"
#include "KavoraDaemon/Enumeration/KVServerIndexCheck.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDir>
#include <QScopeGuard>
#include <QThread>
#include <QFile>
#include <QFileInfo>
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"

namespace {

const QString kOnlineBackupSet = QStringLiteral("Online");
// Also bounds how late waitForChecksumRun notices a stop: about this long after it, at the next
// turn of its loop.
constexpr unsigned long kChecksumRunPollMsecs = 200;

// Asked of the coordinator at each call, so services replaced there are picked up. The returned
// shared pointer keeps them alive for the calling expression. Callers use the result unchecked, so
// the services must be set before a backup is started.
std::shared_ptr<KavoraCoreOperationDaemonServices> daemonServices()
{
    return KavoraCoreOperationsCoordinator::sharedCoordinator()->daemonServices();
}

} // namespace

void KavoraDBFetchBackupManager::WalkReports::setManager(KavoraDBFetchBackupManager *manager)
{
    // The same lock is held while a failure is being reported, so setting null waits for a report
    // in progress. Once forgetManager returns, no report reaches the manager any more.
    QMutexLocker locker(&mLock);
    mManager = manager;
}

void KavoraDBFetchBackupManager::WalkReports::forgetManager()
{
    setManager(nullptr);
}

void KavoraDBFetchBackupManager::WalkReports::reportFailure(const QString &path, const QString &reason)
{
    // Held through the call into the manager, not just for the test: otherwise the manager could
    // be destroyed between the two. Reports that come after forgetManager are dropped.
    QMutexLocker locker(&mLock);
    if (mManager)
        mManager->didFailToConsiderFile(path, reason);
}

KavoraDBFetchBackupManager::KavoraDBFetchBackupManager()
    : mSyncProgressQueue(std::make_unique<OperationQueue>(1, QStringLiteral("syncProgressQueue")))
{
}

KavoraDBFetchBackupManager::~KavoraDBFetchBackupManager()
{
    // The queued jobs capture this, so both queues are emptied and their running jobs awaited
    // before the members go. The walk's state is shared with callbacks that may outlive the
    // manager; it is therefore told to forget the manager, not merely released.
    mSyncProgressQueue->cancelAllOperations();
    mSyncProgressQueue->waitUntilAllOperationsAreFinished();
    mWalk->forgetManager();
    if (mErrorQueue) {
        mErrorQueue->cancelAllOperations();
        mErrorQueue->waitUntilAllOperationsAreFinished();
    }
}

// ================= start

void KavoraDBFetchBackupManager::startOperationExecutionWithDetails(const QVariantMap &details)
{
    // Comes first because the steps below read operationData(): server type, start type and
    // operation set all depend on the details.
    setOperationDataWithDetails(details);
    if (KavoraCoreOperationManagerProtocols *delegate = controllerDelegate())
        delegate->operationDidStart();
    // Must precede initializeBackupOperation, which uses the link folder and the checksum-run flag
    // set here.
    initializeEngineFileCreator();
    if (operationData()->operationStartType() == KavoraOperationDataModel::Continuous)
        failItemsContinuousBackupCannotCarry(details);
    // False means that the end has already been reported, either by completeOperationProcessing
    // after a failed setup or directly to the controller after a stop. Nothing may be started
    // after it.
    if (!initializeBackupOperation())
        return;
    // Also catches a run that had failed before its setup began: initalSetUpForBackupProcess
    // returns true for it without doing anything, so its end has not been reported yet and is
    // reported here.
    if (!shouldContinueOperation()) {
        writeTraceWithString(QStringLiteral("Engine operation complete called as exiting the backup"), true);
        enginesControllerDidCompleteAllEnginesProcessing();
        return;
    }
    startEngineFilesCreation();
}

void KavoraDBFetchBackupManager::initializeEngineFileCreator()
{
    const QString user = userObject()->userName();
    const QString profileName = profile();
    // Decides what the lists wait for: with server type 0 the end of this run's own walk, with the
    // others the completed checksums of the profile's standing enumeration.
    const bool storageAccount = operationData()->serverType() == 0;
    // Rows a checksum run left without one get it now; the lists wait for it.
    mWaitsForChecksumRun = !storageAccount && daemonServices()->updateChecksumForEnumerator(user, profileName);
    mCreator = std::make_shared<KavoraDBFetchBackupProcessFileCreator>();
    setEngineInputFilesCreator(mCreator);
    mCreator->setDelegate(this);
    mCreator->setUserName(user);
    mCreator->setProfileName(profileName);
    mCreator->setPathForOperationFolder(pathForOperationFolder());
    mCreator->setOperationSet(operationData()->operationSet());
    mCreator->setFileDatabase(daemonServices()->dbControllerForUser(user, profileName));
    if (storageAccount) {
        // Captures the shared walk state and not the manager, so the creator's question does not
        // depend on the manager's lifetime.
        mCreator->setEnumerationCompleteCheck([walk = mWalk] { return walk->hasEnded(); });
    } else {
        mCreator->setEnumerationCompleteCheck(
            [user, profileName] { return daemonServices()->isEnumerationChecksumComplete(user, profileName); });
        mCreator->setAccountMirrorPath(KVServerDatabaseController::accountMirrorPath(user));
    }
    mCreator->initializeExcludeController();
    mCreator->checkForMissingBackupsetContent();
    if (operationData()->serverType() == 1) {
        mCreator->fetchSyncStatusForMissingFiles();
        mCreator->removeMissingBackupsetFilesFromDB();
    }
    // Left to the end because setUpLinking configures the creator made above. Afterwards a
    // non-empty mLinkFolder is the mark by which the rest of the class knows a linking run.
    if (isDeduplicating())
        setUpLinking();
}

// All three conditions must hold. Detailed type 0 is also what startEngineFilesCreation demands
// before it makes lists, so linking is not set up for a run that makes none.
bool KavoraDBFetchBackupManager::isDeduplicating() const
{
    return operationData()->serverType() == 1 && operationData()->operationDetailedType() == 0 && accountType() == 1;
}

// The link lists go to "Link" beside the operation's own folder.
void KavoraDBFetchBackupManager::setUpLinking()
{
    const QString user = userObject()->userName();
    const QString profileName = profile();
    // cleanPath drops a trailing slash, without which path() would name the operation folder
    // itself. With "/a/Backup/" the cleaned path is "/a/Backup", its parent "/a", and the result
    // "/a/Link/".
    mLinkFolder = QFileInfo(QDir::cleanPath(pathForOperationFolder())).path() + QStringLiteral("/Link/");
    createDirectoryForTempFiles(mLinkFolder);
    mCreator->setDeduplicating(true);
    mCreator->setLinkOperationPath(mLinkFolder);
    // Both lookups are optional: without a mirror the creator simply gets no such lookup. The
    // lambdas hold the mirror by shared pointer, so it stays open as long as the creator may ask
    // it.
    if (const auto mirror = daemonServices()->accountMirrorForUser(user, profileName))
        mCreator->setAccountLookup([mirror, profileName](const QStringList &checksums) {
            return mirror->fetchRecordsFromAccountDBForChecksums(checksums, profileName, kOnlineBackupSet);
        });
    if (const auto repository = daemonServices()->downloadedRepositoryMirrorForUser(user, profileName))
        mCreator->setRepositoryLookup([repository, profileName](const QStringList &checksums) {
            return repository->fetchMatchedRecordsFromAccountDBAndRepoDBForChecksums(checksums, profileName,
                                                                                     kOnlineBackupSet);
        });
    // Without an updater the run still links, but uploads and links are not recorded through it,
    // and the creator gets no call for settling mirror updates.
    mUpdater = daemonServices()->serverDatabaseUpdaterForUser(user, profileName);
    if (!mUpdater)
        return;
    // The last run's end empties the checksum table this run is about to fill.
    if (mUpdater->isDBUpdateRunning()) {
        writeTraceWithString(QStringLiteral("Waiting for DB updates to completed"), true);
        mUpdater->waitForAllUpdates();
    }
    // Started only after the wait above, so the previous run's updates are finished before this
    // run's watcher begins.
    mUpdater->startServerDBWatcher();
    mCreator->setMirrorUpdatesSettle([updater = mUpdater] { updater->settleBackupUpdates(); });
}

bool KavoraDBFetchBackupManager::initializeBackupOperation()
{
    initializeBackupDetails();
    // The answer is kept and judged only after the state has been looked at, because a stop can
    // arrive from another thread while the setup is walking, checking or waiting.
    const bool ready = initalSetUpForBackupProcess();
    if (!shouldContinueEngineProcessing()) {
        // If the setup itself failed, it has completed the operation and ready is false. If the
        // run had failed earlier, ready is true, and the caller goes on to its own check, which
        // completes it.
        const int state = operationState();
        if (state == KavoraOperationDataModel::Failed || state == KavoraOperationDataModel::Completed)
            return ready;
        // Reached when the run may not go on but is neither failed nor completed, as after
        // cancelOperation, which has ended the walk itself. No list has been started by then, so
        // the controller is told directly.
        writeTraceWithString(QStringLiteral("Backup cancelled before completion of initialization, Completing operation"),
                             true);
        updateControllerWithOperationCompletion();
        return false;
    }
    prepareEnginePool();
    // Must run before opEngineArguments() is handed to the pool below, so that the pool gets the
    // arguments set for this run.
    setBackupArguments();
    KavoraCoreOperationEnginesController &pool = enginesController();
    pool.setEngineArguments(opEngineArguments());
    if (!mLinkFolder.isEmpty()) {
        // A copy is captured, so handlers the pool makes later do not reach back into the manager
        // for the folder. The factory has to be in place before initializeLinkOperation.
        const QString folder = mLinkFolder;
        pool.setLinkOperationHandlerFactory([folder] { return std::make_shared<KavoraLinkOperationHandler>(folder); });
        pool.initializeLinkOperation();
    }
    return ready;
}

// A deduplicated account first makes the database agree with the account
// (KavoraDBFetchSyncCheck); a critical answer fails the backup here.
bool KavoraDBFetchBackupManager::initalSetUpForBackupProcess()
{
    // Stopped before this: the database keeps its rows, nothing is walked
    // or checked with the account (the caller ends the operation).
    if (isStoppedOrFailed())
        return true;
    // Server type 0 needs no check against the account, since its rows are written anew; types
    // other than 0 and 1 need neither step and are ready at once.
    if (operationData()->serverType() == 0)
        return startEnumerationAndDeleteOldDBForStova();
    if (operationData()->serverType() != 1)
        return true;
    const QString user = userObject()->userName();
    const QString home = profileHome();
    KavoraDBFetchSyncCheck::Settings settings;
    settings.userName = user;
    settings.profileName = profile();
    settings.deviceId = userObject()->deviceID();
    settings.login = KVLoginAccountName::detailsForAccount(home, user);
    // A port the user object carries is passed on as it stands, without "--port=" being put before
    // it; only an empty one is replaced by the default argument.
    settings.portArgument = userObject()->port().isEmpty() ? QStringLiteral("--port=443") : userObject()->port();
    settings.workFolder = QFileInfo(QDir::cleanPath(pathForOperationFolder())).path() + QStringLiteral("/IntCheckSumLink/");
    settings.lastCreateTimePath = KVServerIndexCheck::lastCreateTimePath(user, home);
    settings.isChecksumCreationComplete = [user, profile = profile()] {
        return daemonServices()->isEnumerationChecksumComplete(user, profile);
    };
    // Only mirrors that are there: opening one would make an empty file
    // that counts as a downloaded mirror.
    std::vector<std::shared_ptr<KVServerDatabaseController>> mirrors;
    if (QFile::exists(KVServerDatabaseController::accountMirrorPath(user)))
        mirrors.push_back(daemonServices()->accountMirrorForUser(user, profile()));
    // May answer null, as may the account's mirror above; the erase that follows leaves the check
    // with real mirrors only.
    mirrors.push_back(daemonServices()->downloadedRepositoryMirrorForUser(user, profile()));
    std::erase(mirrors, nullptr);
    KavoraDBFetchSyncCheck check(settings, daemonServices()->dbControllerForUser(user, profile()), std::move(mirrors));
    KavoraOperationErrorDataModel critical;
    // The second argument lets the check ask whether the run may go on. An error code already set
    // counts as a reason to stop, even while the state is still Running.
    const bool passed = check.perform(&critical, [this] {
        return operationState() == KavoraOperationDataModel::Running && operationData()->operationErrorCode() == 0;
    });
    if (passed) {
        // The wait belongs after the check and before the engine lists, which are started only
        // when this setup returns true.
        waitForChecksumRun();
        return true;
    }
    writeTraceWithString(QStringLiteral(" Error while sync check:%1 ").arg(critical.errorDescription), true);
    // The state must be Failed before the operation is completed: completeOperation turns any
    // state that is neither stopped nor failed into Completed.
    setOperationState(KavoraOperationDataModel::Failed);
    statistics().setErrorDataModel(critical);
    completeOperationProcessing();
    return false;
}

// The rows of an account without deduplication are written anew for each
// backup: the profile's walk is replaced by a fresh one into the emptied
// database, and the lists follow it. What the walk leaves out (a file the
// profile's user may not read, a set folder it cannot open) is reported
// here as failed, by name.
bool KavoraDBFetchBackupManager::startEnumerationAndDeleteOldDBForStova()
{
    // Set before the walk starts, so that its very first failure already finds the manager.
    mWalk->setManager(this);
    // The callbacks below hold the walk state and the database by shared pointer and never the
    // manager, because the walk may call them after the manager has gone.
    const auto walk = mWalk;
    // The lists wait on the database for the walk's rows: its end wakes them.
    const auto database = daemonServices()->dbControllerForUser(userObject()->userName(), profile());
    if (daemonServices()->startEnumerationForBackup(
            userObject()->userName(), profile(),
            [walk](const QString &path, const QString &reason) { walk->reportFailure(path, reason); },
            [walk, database] {
                // The end is recorded before the wake. The other way round, a woken list creator
                // could ask hasEnded(), hear no, and go back to waiting with no further wake to
                // come.
                walk->end();
                if (database)
                    database->rowArrivals().wake();
            })) {
        // A stop on its own thread may have come while the walk started:
        // it found no walk to end (removeEnumerationObject), so it is ended
        // here.
        if (isStoppedOrFailed())
            removeEnumerationObject();
        return true;
    }
    writeTraceWithString(QStringLiteral("The backup set could not be walked into an emptied file database"), true);
    // As after a failed check, the state is set before completing, or the run would be reported as
    // completed. The current error model is copied and changed in its description only, so its
    // other fields are kept.
    setOperationState(KavoraOperationDataModel::Failed);
    KavoraOperationErrorDataModel error = errorDataModel();
    error.errorDescription = QStringLiteral("Unable to continue the operation. \nReason: The backup set could not be "
                                            "listed.");
    statistics().setErrorDataModel(error);
    completeOperationProcessing();
    return false;
}

// Both cancelOperation and completeOperation come here, so a stopped run may pass through twice.
// The manager is forgotten first: what the walk reports while it is being ended is no longer
// counted as a failed file.
void KavoraDBFetchBackupManager::removeEnumerationObject()
{
    mWalk->forgetManager();
    if (operationData()->serverType() == 0)
        daemonServices()->removeEnumerationForBackup(userObject()->userName(), profile());
}

// The run writes its checksums into rows the lists may already have paged
// past, and the account's copies are matched once, before the first page:
// the lists start only once the run this backup started has ended.
void KavoraDBFetchBackupManager::waitForChecksumRun()
{
    // Set by initializeEngineFileCreator only if the services started a run to fill missing
    // checksums, and never for server type 0.
    if (!mWaitsForChecksumRun)
        return;
    const QString user = userObject()->userName();
    const QString profileName = profile();
    writeTraceWithString(QStringLiteral("Waiting for checksum to complete during process check sum data"), true);
    while (!daemonServices()->isChecksumRunComplete(user, profileName)) {
        // Leaving early is not passed on as a failure; the caller still returns true, and the
        // state check in initializeBackupOperation or at the start decides how the run ends.
        if (isStoppedOrFailed() || operationData()->operationErrorCode() != 0)
            return;
        // Blocks the thread that starts the backup, so a stop can reach this loop only from
        // another thread.
        QThread::msleep(kChecksumRunPollMsecs);
    }
    writeTraceWithString(QStringLiteral("Checksum run complete, lists start"), true);
}

void KavoraDBFetchBackupManager::startEngineFilesCreation()
{
    if (operationData()->operationDetailedType() != 0)
        return;
    // Has to be handed over before the creation starts, since the creator may begin listing within
    // the call below.
    mCreator->setNonSyncFileCount(mNonSyncFileCount);
    mCreator->startProcessFileCreation();
}

// ================= list creator

// The walk stops at once when the operation may not go on; what it has
// not counted by then belongs to a run that reports no totals.
void KavoraDBFetchBackupManager::showProgressUIForRecords(const QVariant &records, const QVariant &cummulativeStatics)
{
    const QVariantList list = records.toList();
    if (list.isEmpty())
        return;
    // The frames carry the totals of what is listed so far.
    if (cummulativeStatics.isValid() && operationData()->engineFileCreationState() != 4002)
        takeConsideredTotals(cummulativeStatics.toMap());
    // The list is captured by value and shown on the progress queue, so the list creator is not
    // held up by progress messages. The destructor and completeSyncQueueOperations wait for these
    // jobs.
    mSyncProgressQueue->addOperation([this, list] {
        for (const QVariant &record : list) {
            if (!shouldContinueEngineProcessing())
                return;
            showSyncProgressWithDetails(record.toMap());
        }
    });
}

void KavoraDBFetchBackupManager::showSyncProgressWithDetails(const QVariantMap &record)
{
    const quint64 size = record.value(QStringLiteral("FILE_SIZE")).toULongLong();
    // Held to the end of the method, including the call to the delegate, so the frame sent matches
    // the counters it was built from. Code that waits for the progress queue must therefore not
    // hold this lock.
    QMutexLocker locker(&statistics().lock());
    // The count goes to a counter of its own, which takeSyncedFromDatabase later moves into the
    // engines' count. The size goes straight into the common total and must not be added again
    // there.
    ++progressStatsModel().fileCountSyncFetchedFromDB;
    progressStatsModel().totalSyncFileSizeForEngine += size;
    KavoraCoreOperationProgressManager &display = progressManager();
    // Once this flag is set, records from the database are still counted but no longer shown.
    if (display.progressModel().gotParseOutPut)
        return;
    // The name travels as it is: the message's own encoding escapes it.
    display.setProgressDetailsForfileName(record.value(QStringLiteral("FILE_PATH")).toString(), double(size));
    display.showProgressDetailsForBackedUpData(display.progressModel(), progressStatsModel(), 0);
    if (KavoraCoreOperationManagerProtocols *delegate = controllerDelegate())
        delegate->operationDidReceiveSuccessFileData(display.progressDetailsForOperation());
}

void KavoraDBFetchBackupManager::completeSyncQueueOperations()
{
    if (mSyncProgressQueue->operationCount() != 0)
        writeTraceWithString(QStringLiteral("SYNC-PROGRESS:Waiting to complete the sync progress operation"), true);
    // Call this without the statistics lock: a queued job needs that lock to finish, so waiting
    // while holding it would never end. For the same reason it must not be called from a job of
    // this queue.
    mSyncProgressQueue->waitUntilAllOperationsAreFinished();
}

void KavoraDBFetchBackupManager::updateSyncFilesCount(const QVariant &record)
{
    // Counts directly into the engines' synced files, unlike showSyncProgressWithDetails, so
    // nothing has to be moved over later.
    QMutexLocker locker(&statistics().lock());
    ++progressStatsModel().fileCountSyncForEngine;
    progressStatsModel().totalSyncFileSizeForEngine += record.toMap().value(QStringLiteral("FILE_SIZE")).toULongLong();
}

void KavoraDBFetchBackupManager::didCompleteFileListCreationWithDetails(const QVariant &)
{
    if (!operationData() || isStoppedOrFailed() || operationState() == KavoraOperationDataModel::Completed)
        return;
    // Replaces what the progress frames reported so far by the creator's final totals.
    // didFinishEveryConsideredFile compares against the considered count, so it has to be right
    // before the run moves on below.
    takeConsideredTotals({{QStringLiteral("totalFilesConsidered"), mCreator->totalFilesConsidered()},
                          {QStringLiteral("totalFileSizeConsidered"), mCreator->totalFileSizeConsidered()}});
    // The walk that wrote the rows has ended: what it left out shows in the
    // report as it does after a backup that walks the set itself.
    for (const QString &key : daemonServices()->enumerationExtraDataKeys(userObject()->userName(), profile()))
        updateOperationExtraDataWithKey(key);
    updateExcludedFileCount(daemonServices()->enumerationExcludedFileCount(userObject()->userName(), profile()));
    KavoraCoreOperationEnginesController &pool = enginesController();
    // A run may list nothing to upload and still have link lists.
    if (!announceFileListsComplete() && pool.totalEngineLinkFileCreationIndex() == 0) {
        // Without upload lists or link lists there is no engine whose end could finish the run, so
        // it is completed here.
        completeOperationProcessing();
        return;
    }
    // Engines still at work bring the run on when they become idle; going on now would start the
    // next stage too early.
    if (!pool.didAllEnginesCompletedProcessingAndWaiting())
        return;
    writeTraceWithString(QStringLiteral("Found engines processing complete in didCompleteFileListCreation"), true);
    proceedWhenEnginesIdle();
}

void KavoraDBFetchBackupManager::proceedWhenEnginesIdle()
{
    // The order matters: files whose link failed are sent as uploads first, then second copies of
    // failed content, and links are made last, when those uploads can serve as their targets. A
    // step that starts work returns, and the next idle moment comes through here again. A stopped
    // or failed run skips all three and goes to its end.
    if (!mLinkFolder.isEmpty() && !isStoppedOrFailed()) {
        if (hasPendingLinkFailedFilesOperation()) {
            completePendingLinkFailedFilesBackupOperation();
            return;
        }
        if (hasPendingFailedFilesOperation()) {
            completePendingFailedFilesBackupOperations();
            return;
        }
        if (shouldStartLinkFileGeneration()) {
            startLinkFileGeneration();
            return;
        }
    }
    enginesControllerDidCompleteAllEnginesProcessing();
}

// ================= links

void KavoraDBFetchBackupManager::addBackupDetailsToAccountDBUpdater(const QVariantMap &progress)
{
    if (mLinkFolder.isEmpty())
        return;
    const QString checksum = progress.value(QStringLiteral("checkSum")).toString();
    const QString seekId = progress.value(QStringLiteral("complete_seekid")).toString();
    const QString version = progress.value(QStringLiteral("version")).toString();
    const QString path = progress.value(QStringLiteral("filename")).toString();
    // A record lacking one of the three cannot serve as the target of a link, so it is traced and
    // left out of the mirror and the checksum table. The upload itself is not changed by this.
    if (checksum.isEmpty() || seekId.isEmpty() || version.isEmpty()) {
        writeTraceWithString(QStringLiteral("LINK-FLOW:backup success info not having complete seekid or checksum or "
                                            "version details for updating server db or to proceed the link %1")
                                 .arg(path),
                             true);
        return;
    }
    const int softLink = progress.value(QStringLiteral("soft_link")).toInt();
    const QString user = userObject()->userName();
    const QVariantMap record{{QStringLiteral("FILE_PATH"), path},
                             {QStringLiteral("CHECKSUM"), checksum},
                             {QStringLiteral("FULLPATH_SEEKID"), seekId},
                             {QStringLiteral("VERSION"), version},
                             {QStringLiteral("SOFT_LINK"), softLink}};
    // A linked file goes to the updater as a link and never reaches the checksum table below. The
    // marker file is written by the first one only: the exchange lets a single caller through even
    // when several links are reported at once.
    if (softLink == 1) {
        if (mUpdater)
            mUpdater->addLinkRecords(record);
        // The repository mirror is fetched again after a backup that linked.
        if (!mIsSoftLinkPresent.exchange(true))
            PropertyList::writeFile(TRLocalizedPath(QStringLiteral("RootUserFolder"), {user})
                                        + QStringLiteral("/tempSoftLink.plist"),
                                    QVariantMap{{QStringLiteral("isSoftLinkPresent"), softLink}});
        return;
    }
    if (mUpdater)
        mUpdater->addBackupRecords(record);
    // A row is added only if the content changed during the upload and has a checksum. With
    // checksum_changed "1" and checksum "NA" nothing is inserted here, though the updater was
    // given the record above.
    const auto database = daemonServices()->dbControllerForUser(user, profile());
    // The content changed while it was sent: files with the new content
    // may link to this copy.
    if (database && checksum != QLatin1String("NA")
        && progress.value(QStringLiteral("checksum_changed")).toString() == QLatin1String("1"))
        database->insertChangedChecksumIntoChekcksumTable({{QStringLiteral("FILE_PATH"), path},
                                                           {QStringLiteral("VERSION"), version},
                                                           {QStringLiteral("CHECKSUM_VALUE"), checksum},
                                                           {QStringLiteral("FULLPATH_SEEKID"), seekId}});
}

void KavoraDBFetchBackupManager::completePedingBackupRecordsUpdates()
{
    if (mUpdater)
        mUpdater->completePedingBackupRecordsUpdates();
}

void KavoraDBFetchBackupManager::didCreateLinkFileWithIndex(quint64 index, const QVariant &cummulativeStatics,
                                                            const QVariant &)
{
    if (isStoppedOrFailed())
        return;
    if (cummulativeStatics.isValid())
        takeConsideredTotals(cummulativeStatics.toMap());
    KavoraCoreOperationEnginesController &pool = enginesController();
    // Counted before the engine is started, so an engine that ends quickly already finds its list
    // counted. A count above zero also keeps didCompleteFileListCreationWithDetails from ending a
    // run that has nothing to upload.
    pool.setTotalEngineLinkFileCreationIndex(pool.totalEngineLinkFileCreationIndex() + 1);
    writeTraceWithString(QStringLiteral("LINK-FLOW:didCreateLinkFileWithIndex %1").arg(index), true);
    pool.startLinkEngineForInputFileIndex(qint64(index));
}

bool KavoraDBFetchBackupManager::allEnginesLaunchedAnWaiting()
{
    return enginesController().didAllLinkBackupEnginesCompletedProcessingAndWaiting();
}

bool KavoraDBFetchBackupManager::didFinishEveryConsideredFile(quint64 considered)
{
    // Done before taking the lock, because the progress jobs being awaited need it themselves.
    completeSyncQueueOperations();
    QMutexLocker locker(&statistics().lock());
    const KavoraCoreOperationStatsModel &model = progressStatsModel();
    // Files synced from the database still stand in their own counter and have to be included.
    // Example: 10 considered files are finished with 6 successes, 1 failure, 1 synced by the
    // engines and 2 from the database.
    return considered == model.fileCountSuccessForEngine + model.fileCountFailureForEngine + model.fileCountSyncForEngine
                             + model.fileCountSyncFetchedFromDB;
}

bool KavoraDBFetchBackupManager::isLinkFileListGenerationTriggered()
{
    // The state is 0 until startLinkFileGeneration sets 5000, and didCompleteLinkFileCration sets
    // 5002. Both count as triggered, so link lists are generated at most once in a run.
    return operationData()->linkEngineFileCreationState() != 0;
}

bool KavoraDBFetchBackupManager::shouldStartLinkFileGeneration()
{
    if (isStoppedOrFailed()) {
        writeTraceWithString(QStringLiteral("LINK-FLOW:Operation in cancelled state while checking for Link file list "
                                            "generation"),
                             true);
        return false;
    }
    // If every considered file is already accounted for, no file is left that could be waiting for
    // a link. With 10 considered and 9 accounted for, the tests below decide.
    if (didFinishEveryConsideredFile(totalFilesConsidered())) {
        writeTraceWithString(QStringLiteral("LINK-FLOW:Total Considered and progress model fail,sync,success count "
                                            "matches hence assoicated link no need to check"),
                             true);
        return false;
    }
    if (mLinkFolder.isEmpty() || operationData()->linkEngineFileCreationState() != 0
        || enginesController().totalEnginefileIndex() < 0)
        return false;
    writeTraceWithString(QStringLiteral("LINK-FLOW:shouldStartLinkFileGeneration YES"), true);
    return true;
}

void KavoraDBFetchBackupManager::startLinkFileGeneration()
{
    if (operationData()->linkEngineFileCreationState() != 0 || !mCreator)
        return;
    // Set before the creator is called. A completion that comes within that call then leaves 5002
    // standing instead of having it overwritten, and a second start is turned away by the test
    // above.
    operationData()->setLinkEngineFileCreationState(5000);
    mCreator->startLinkFileGeneration();
}

void KavoraDBFetchBackupManager::didCompleteLinkFileCration()
{
    writeTraceWithString(QStringLiteral("LINK-FLOW:didCompleteLinkFileCration set completion state"), true);
    // Also set when didCompleteErrorFilesCration finds nothing to link. From here on
    // shouldStartLinkFileGeneration answers no, so the idle step below cannot begin the links
    // again.
    operationData()->setLinkEngineFileCreationState(5002);
    KavoraCoreOperationEnginesController &pool = enginesController();
    // If upload or link engines are still busy, their later idle moment ends the run; completing
    // it here would cut them off.
    if (!pool.didAllLinkBackupEnginesCompletedProcessingAndWaiting()) {
        writeTraceWithString(QStringLiteral("LINK-FLOW:Link file list completed,Waiting for backup and link operations to "
                                            "be completed"),
                             true);
        return;
    }
    writeTraceWithString(QStringLiteral("LINK-FLOW:Link file List completed,Checking all backup,link are completed hence "
                                        "ending task here"),
                         true);
    proceedWhenEnginesIdle();
}

// Batches are 4000, 2000 or whatever is left. 4500 waiting gives 4000 and then 500; 3999 gives
// 2000 and then 1999; 0 gives 0. A non-empty list never gives 0, which the drain loop relies on to
// end.
qsizetype KavoraDBFetchBackupManager::linkFailedBatchSize(qsizetype waiting)
{
    if (waiting >= 4000)
        return 4000;
    return waiting >= 2000 ? 2000 : waiting;
}

void KavoraDBFetchBackupManager::didSendToCollectLinkFailedDetails(const QVariantList &records)
{
    qsizetype waiting = 0;
    {
        QMutexLocker locker(&mLockForLinkFailed);
        mLinkFailedFileEntries += records;
        waiting = mLinkFailedFileEntries.size();
    }
    // Called after the lock is released, since startBackupforLinkFailedFiles takes it again. With
    // 1999 entries nothing starts yet; they wait for one more or for
    // completePendingLinkFailedFilesBackupOperation.
    if (waiting >= 2000)
        startBackupforLinkFailedFiles();
}

void KavoraDBFetchBackupManager::startBackupforLinkFailedFiles()
{
    QVariantList batch;
    {
        // The batch is cut out under the lock and sent outside it, so other threads can add
        // failures meanwhile and no entry is taken twice. A caller that finds the list already
        // emptied by another has nothing to send.
        QMutexLocker locker(&mLockForLinkFailed);
        batch = mLinkFailedFileEntries.mid(0, linkFailedBatchSize(mLinkFailedFileEntries.size()));
        mLinkFailedFileEntries.remove(0, batch.size());
    }
    if (batch.isEmpty() || !mCreator)
        return;
    writeTraceWithString(QStringLiteral("Link-Failed-Flow:Start bakcup for link failed files count %1").arg(batch.size()), true);
    mCreator->splitFileListWithFilesArrayForDedupUser(batch);
}

bool KavoraDBFetchBackupManager::hasPendingLinkFailedFilesOperation()
{
    if (isStoppedOrFailed())
        return false;
    QMutexLocker locker(&mLockForLinkFailed);
    return !mLinkFailedFileEntries.isEmpty();
}

void KavoraDBFetchBackupManager::completePendingLinkFailedFilesBackupOperation()
{
    // Each turn takes at least one entry off the list, so the loop ends once failures stop
    // arriving. The lock is not held across the send, which takes it itself.
    while (true) {
        {
            QMutexLocker locker(&mLockForLinkFailed);
            if (mLinkFailedFileEntries.isEmpty())
                return;
        }
        startBackupforLinkFailedFiles();
    }
}

// ================= failed uploads of deduplicated content

void KavoraDBFetchBackupManager::addBackedupFailedFileToDBManager(const QVariantMap &record)
{
    if (!mLinkFolder.isEmpty())
        updateAndFetchSecondMatchingFileDetailsFromMainDBWithChecksum(record);
}

void KavoraDBFetchBackupManager::updateAndFetchSecondMatchingFileDetailsFromMainDBWithChecksum(const QVariantMap &record)
{
    const QString checksum = record.value(QStringLiteral("checkSum")).toString();
    const QString seekId = record.value(QStringLiteral("complete_seekid")).toString();
    if (checksum.isEmpty() || seekId.isEmpty()) {
        writeTraceWithString(QStringLiteral("ERRORQUEUE-FLOW:backup failed info not having complete seekid or checksum for "
                                            "retrying second matched file %1")
                                 .arg(record.value(QStringLiteral("filename")).toString()),
                             true);
        return;
    }
    QStringList batch;
    QSet<QString> seekIds;
    qsizetype waiting = 0;
    {
        QMutexLocker locker(&mLockForBackupFailed);
        // Checksums leave the list with their batch, but seek ids stay for the whole run: each
        // later batch is handed the ids of all failures so far. Example: the 4000th failure cuts a
        // batch of 4000 and leaves the checksum list empty while the set keeps its ids.
        mBackupFailedChecksums.append(checksum);
        mBackupFailedSeekIds.insert(seekId);
        if (mBackupFailedChecksums.size() >= 4000) {
            batch = mBackupFailedChecksums.mid(0, 4000);
            mBackupFailedChecksums.remove(0, 4000);
            seekIds = mBackupFailedSeekIds;
        }
        waiting = mBackupFailedChecksums.size();
    }
    if (batch.isEmpty())
        return;
    writeTraceWithString(
        QStringLiteral("ERRORQUEUE-FLOW:BACKUP-MANAGER:Start error queue files for backup failed files count %1").arg(waiting),
        true);
    // Outside the lock, because queueFailedJob takes it. After a stop or failure the batch is
    // dropped, as no further copy is to be sent.
    if (!isStoppedOrFailed())
        queueFailedBatch(batch, seekIds, true);
}

void KavoraDBFetchBackupManager::queueFailedJob(std::function<void()> job)
{
    // Raised before the job is queued and not when it runs; otherwise
    // hasPendingFailedFilesOperation could see an empty list and no job while one waits in the
    // queue. The queue itself is made on first use, under the lock. Callers must not hold that
    // lock.
    ++mPendingFailedJobs;
    QMutexLocker locker(&mLockForBackupFailed);
    if (!mErrorQueue)
        mErrorQueue = std::make_shared<OperationQueue>(1, QStringLiteral("errorQueue"));
    mErrorQueue->addOperation(std::move(job));
}

void KavoraDBFetchBackupManager::queueFailedBatch(const QStringList &checksums, const QSet<QString> &seekIds, bool requeue)
{
    queueFailedJob([this, checksums, seekIds, requeue] {
        // Lowers the counter on every way out. It is declared before the locker below and so runs
        // after it: checksums that go back are in the list before the job stops counting, and the
        // work shows as pending throughout.
        const auto done = qScopeGuard([this] { --mPendingFailedJobs; });
        if (!mCreator)
            return;
        // What remains are the checksums for which the creator found no second file. If A, B and C
        // were asked and B matched, A and C remain.
        QStringList left = checksums;
        for (const QString &matched : mCreator->didCompleteBackupWithFailedFilesWithChecksums(checksums, seekIds))
            left.removeAll(matched);
        // Unmatched checksums go back for a later try only while the file lists are not at state
        // 4002. The final drain passes requeue as false, or what it takes out could return to the
        // list and keep the run pending.
        if (!requeue || left.isEmpty() || operationData()->engineFileCreationState() == 4002)
            return;
        QMutexLocker locker(&mLockForBackupFailed);
        mBackupFailedChecksums += left;
        writeTraceWithString(QStringLiteral("ERRORQUEUE-FLOW:BACKUP-MANAGER:After Adding backupFailedChecksums:%1").arg(left.size()),
                             true);
    });
}

bool KavoraDBFetchBackupManager::hasPendingFailedFilesOperation()
{
    QMutexLocker locker(&mLockForBackupFailed);
    if (isStoppedOrFailed()) {
        // Jobs cancelled before they ran never reach the code that lowers the counter, so it is
        // reset here.
        if (mErrorQueue) {
            mErrorQueue->cancelAllOperations();
            mPendingFailedJobs = 0;
        }
        writeTraceWithString(QStringLiteral("ERRORQUEUE-FLOW:BACKUP-MANAGER:Inside pending check status: NO"), true);
        return false;
    }
    // Both parts are needed: checksums still waiting for a batch, and batches already cut that are
    // queued or being worked on.
    const bool pending = !mBackupFailedChecksums.isEmpty() || mPendingFailedJobs > 0;
    writeTraceWithString(QStringLiteral("ERRORQUEUE-FLOW:BACKUP-MANAGER:Inside pending check status: %1")
                             .arg(pending ? QStringLiteral("YES") : QStringLiteral("NO")),
                         true);
    return pending;
}

// The final job runs after every batch: with no second file left to send,
// the run goes on to linking or to its end.
void KavoraDBFetchBackupManager::completePendingFailedFilesBackupOperations()
{
    QStringList rest;
    QSet<QString> seekIds;
    while (true) {
        QStringList batch;
        {
            QMutexLocker locker(&mLockForBackupFailed);
            seekIds = mBackupFailedSeekIds;
            // Full batches are queued until fewer than 4000 checksums remain. 9000 waiting gives
            // two batches of 4000 and a rest of 1000; exactly 4000 gives one batch and an empty
            // rest. The seek ids are copied anew each turn to include failures that arrived in
            // between.
            if (mBackupFailedChecksums.size() < 4000) {
                rest = std::exchange(mBackupFailedChecksums, {});
                break;
            }
            batch = mBackupFailedChecksums.mid(0, 4000);
            mBackupFailedChecksums.remove(0, 4000);
        }
        queueFailedBatch(batch, seekIds, false);
    }
    // Queued even when the rest is empty, since it is this job that moves the run on after the
    // earlier batches.
    queueFailedJob([this, rest, seekIds] {
        const bool sentNone = !mCreator || mCreator->didCompleteBackupWithFailedFilesWithChecksums(rest, seekIds).isEmpty();
        // Lowered by hand and before the completion call, not by a scope guard: that call can lead
        // back through proceedWhenEnginesIdle to hasPendingFailedFilesOperation, which would count
        // this very job as pending and queue yet another final job.
        --mPendingFailedJobs;
        // If a second file was sent, the run is not moved on here; the engines bring it on when
        // they are idle again.
        if (sentNone && mCreator) {
            writeTraceWithString(QStringLiteral("ERRORQUEUE-FLOW: Completing error queue operation from files creator"), true);
            didCompleteErrorFilesCration();
        }
    });
}

void KavoraDBFetchBackupManager::didCompleteErrorFilesCration()
{
    KavoraCoreOperationEnginesController &pool = enginesController();
    // When the final retry job calls this, it runs on the error queue, and so may everything that
    // follows, up to the completion of the backup.
    if (shouldStartLinkFileGeneration()) {
        // Link lists are started only when no engine is at work. Otherwise the state stays
        // untouched, and the next idle moment makes the same test and starts them.
        if (pool.didAllLinkBackupEnginesCompletedProcessingAndWaiting()) {
            writeTraceWithString(QStringLiteral("LINK-FLOW:Error file list creation completed,Completing pending link operation"),
                                 true);
            startLinkFileGeneration();
        } else {
            writeTraceWithString(QStringLiteral("LINK-FLOW:Error file list creation,Waiting for error queue backup flow"), true);
        }
    } else if (operationData()->linkEngineFileCreationState() == 5001 && !isStoppedOrFailed()) {
        writeTraceWithString(QStringLiteral("LINK-FLOW:Error file list creation completed,Waiting for link file creation to be "
                                            "completed"),
                             true);
    } else {
        writeTraceWithString(QStringLiteral("LINK-FLOW:Error file list creation completed Waiting no pending operations found "
                                            "hence end task here"),
                             true);
        // Taken also by a stopped or failed run. It closes the link stage without links having
        // been made, and the run then ends once the engines are idle.
        didCompleteLinkFileCration();
    }
}

// The checksum table and the link marks hold for one run only.
void KavoraDBFetchBackupManager::endLinking()
{
    // An empty link folder means that setUpLinking never ran, so there is no table, updater or
    // folder to put away.
    if (mLinkFolder.isEmpty())
        return;
    if (mCreator)
        mCreator->clearDelegateReferenceOnComplteOperation();
    if (mUpdater) {
        mUpdater->setCompletionStatus();
        mUpdater->updateMasterDBOnBackupCompletion();
    }
    const QString folder = mLinkFolder;
    // Refused, the folder stays, and the trace says why.
    (void)withProfileRights([&folder] { QDir(folder).removeRecursively(); });
}

// ================= engine pool

void KavoraDBFetchBackupManager::takeSyncedFromDatabase()
{
    // Waits before taking the lock, because the progress jobs need it. Without the wait, files
    // still in the queue would be missing from the final count.
    completeSyncQueueOperations();
    QMutexLocker locker(&statistics().lock());
    KavoraCoreOperationStatsModel &model = progressStatsModel();
    if (model.fileCountSyncFetchedFromDB == 0)
        return;
    writeTraceWithString(QStringLiteral("adding count of sync files fetched from DB: %1").arg(model.fileCountSyncFetchedFromDB),
                         true);
    // Moves the count only, as the sizes were added when the records were shown. Clearing the
    // source makes a second call harmless: 3 synced by engines and 2 from the database become 5
    // and 0, and the sum used by didFinishEveryConsideredFile stays 5.
    model.fileCountSyncForEngine += model.fileCountSyncFetchedFromDB;
    model.fileCountSyncFetchedFromDB = 0;
}

void KavoraDBFetchBackupManager::enginesControllerDidCompleteAllEnginesProcessing()
{
    operationData()->setEnginesProcessingState(2);
    takeSyncedFromDatabase();
    writeTraceWithString(QStringLiteral("Engines Controller Completed All Engines Processing | Number of input file %1 | "
                                        "Number of output file from engine %2 | Files fetch from DB %3")
                             .arg(mCreator ? mCreator->totalFilesWriteIntoInputFile() : 0)
                             .arg(enginesController().totalFilesOutputFromEngine())
                             .arg(mCreator ? mCreator->totalFilesFetchFromDB() : 0),
                         true);
    completeOperation();
}

void KavoraDBFetchBackupManager::completeOperationProcessing()
{
    // The way to the end for runs in which no engine finished the work, such as a failed setup or
    // empty lists. Unlike the engines' way it leaves the engines' processing state alone.
    takeSyncedFromDatabase();
    completeOperation();
}

// ================= stops and completion

void KavoraDBFetchBackupManager::cancelOperation()
{
    // Set before anything is stopped, so callbacks and queued jobs that run meanwhile already see
    // the stop and start nothing new. completeOperation later keeps this state.
    setOperationState(KavoraOperationDataModel::Stopped);
    stopOperation();
    removeEnumerationObject();
    updateDBThumbnailCompletionWithStatus(false);
}

void KavoraDBFetchBackupManager::completeOperation()
{
    // Engines, retry jobs and failures can each arrive here, possibly at the same time. The
    // exchange lets the first one through, so the cleanup and the report happen once.
    if (mCompleted.exchange(true))
        return;
    // The walk is ended before anything is counted, so it can add no more failed files while the
    // report is being made.
    removeEnumerationObject();
    failForUnreadableSetItems();
    if (const quint64 skipped = statistics().skipCount()) {
        traceDaemon(QStringLiteral("SKIP_CASE: Skip Count in completeOperation: %1").arg(skipped));
        adjustConsideredFilesCount();
    }
    // A stop or failure recorded up to this point is kept; any other state becomes Completed.
    // Paths that end in an error must therefore set Failed before they come here.
    if (!isStoppedOrFailed())
        setOperationState(KavoraOperationDataModel::Completed);
    const bool completed = operationState() == KavoraOperationDataModel::Completed;
    updateDBThumbnailCompletionWithStatus(completed);
    // The considered marks of a continuous backup are reset only after a completed run; a stopped
    // or failed one leaves them as they are.
    if (completed && operationData()->operationStartType() == KavoraOperationDataModel::Continuous) {
        if (const auto database = daemonServices()->dbControllerForUser(userObject()->userName(), profile()))
            database->resetCDPConsideredState(profile(), kOnlineBackupSet);
    }
    removeOperationFolder();
    endLinking();
    updateFileStatsWithMissingFilesCount();
    writeErrorLogsForPermissionDeniedFolders();
    // Comes last because the controller's report of the end lets the user's next operation start,
    // and that run may use the same link folder. Folders, counts and error logs have to be
    // finished by then.
    updateControllerWithOperationCompletion();
}
