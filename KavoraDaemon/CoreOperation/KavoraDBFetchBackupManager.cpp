#include "KavoraDBFetchBackupManager.h"

#include "DataBaseController.h"
#include "KavoraCoreOperationDaemonServices.h"
#include "KavoraCoreOperationEnginesController.h"
#include "KavoraCoreOperationManagerProtocols.h"
#include "KavoraCoreOperationsCoordinator.h"
#include "KavoraDBFetchBackupProcessFileCreator.h"
#include "KavoraDBFetchSyncCheck.h"
#include "KVServerDatabaseController.h"
#include "KVServerIndexCheck.h"
#include "PropertyList.h"
#include "TRLocalizedString.h"

#include <QDir>
#include <QFileInfo>
#include "KavoraOperationDataModel.h"
#include "KavoraUserData.h"

namespace {

const QString kOnlineBackupSet = QStringLiteral("Online");

std::shared_ptr<KavoraCoreOperationDaemonServices> daemonServices()
{
    return KavoraCoreOperationsCoordinator::sharedCoordinator()->daemonServices();
}

} // namespace

// ================= start

void KavoraDBFetchBackupManager::startOperationExecutionWithDetails(const QVariantMap &details)
{
    setOperationDataWithDetails(details);
    if (KavoraCoreOperationManagerProtocols *delegate = controllerDelegate())
        delegate->operationDidStart();
    initializeEngineFileCreator();
    if (operationData()->operationStartType() == KavoraOperationDataModel::Continuous)
        failItemsContinuousBackupCannotCarry(details);
    if (!initializeBackupOperation())
        return;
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
    // Rows a checksum run left without one get it now; the lists wait for it.
    daemonServices()->updateChecksumForEnumerator(user, profileName);
    mCreator = std::make_shared<KavoraDBFetchBackupProcessFileCreator>();
    setEngineInputFilesCreator(mCreator);
    mCreator->setDelegate(this);
    mCreator->setUserName(user);
    mCreator->setProfileName(profileName);
    mCreator->setPathForOperationFolder(pathForOperationFolder());
    mCreator->setOperationSet(operationData()->operationSet());
    mCreator->setFileDatabase(daemonServices()->dbControllerForUser(user, profileName));
    mCreator->setEnumerationCompleteCheck(
        [user, profileName] { return daemonServices()->isEnumerationChecksumComplete(user, profileName); });
    mCreator->setAccountMirrorPath(KVServerDatabaseController::accountMirrorPath(user));
    mCreator->initializeExcludeController();
    mCreator->checkForMissingBackupsetContent();
    if (operationData()->serverType() == 1) {
        mCreator->fetchSyncStatusForMissingFiles();
        mCreator->removeMissingBackupsetFilesFromDB();
    }
}

bool KavoraDBFetchBackupManager::initializeBackupOperation()
{
    initializeBackupDetails();
    const bool ready = initalSetUpForBackupProcess();
    if (!shouldContinueEngineProcessing()) {
        const int state = operationState();
        if (state == KavoraOperationDataModel::Failed || state == KavoraOperationDataModel::Completed)
            return ready;
        writeTraceWithString(QStringLiteral("Backup cancelled before completion of initialization, Completing operation"),
                             true);
        updateControllerWithOperationCompletion();
        return false;
    }
    prepareEnginePool();
    setBackupArguments();
    enginesController().setEngineArguments(opEngineArguments());
    return ready;
}

// A deduplicated account first makes the database agree with the account
// (KavoraDBFetchSyncCheck); a critical answer fails the backup here.
bool KavoraDBFetchBackupManager::initalSetUpForBackupProcess()
{
    if (operationData()->serverType() != 1)
        return true;
    const QString user = userObject()->userName();
    const QString home = profileHome();
    KavoraDBFetchSyncCheck::Settings settings;
    settings.userName = user;
    settings.profileName = profile();
    settings.deviceId = userObject()->deviceID();
    settings.login = PropertyList::readFile(TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {home})).toMap();
    settings.portArgument = userObject()->port().isEmpty() ? QStringLiteral("--port=443") : userObject()->port();
    settings.workFolder = QFileInfo(QDir::cleanPath(pathForOperationFolder())).path() + QStringLiteral("/IntCheckSumLink/");
    settings.lastCreateTimePath = KVServerIndexCheck::lastCreateTimePath(user, home);
    KavoraDBFetchSyncCheck check(settings, daemonServices()->dbControllerForUser(user, profile()));
    KavoraOperationErrorDataModel critical;
    const bool passed = check.perform(&critical, [this] {
        return operationState() == KavoraOperationDataModel::Running && operationData()->operationErrorCode() == 0;
    });
    if (passed)
        return true;
    writeTraceWithString(QStringLiteral(" Error while sync check:%1 ").arg(critical.errorDescription), true);
    setOperationState(KavoraOperationDataModel::Failed);
    statistics().setErrorDataModel(critical);
    completeOperationProcessing();
    return false;
}

void KavoraDBFetchBackupManager::startEngineFilesCreation()
{
    if (operationData()->operationDetailedType() != 0)
        return;
    mCreator->setNonSyncFileCount(mNonSyncFileCount);
    mCreator->startProcessFileCreation();
}

// ================= list creator

void KavoraDBFetchBackupManager::showProgressUIForRecords(const QVariant &records, const QVariant &)
{
    const QVariantList list = records.toList();
    if (list.isEmpty())
        return;
    quint64 bytes = 0;
    for (const QVariant &record : list)
        bytes += record.toMap().value(QStringLiteral("FILE_SIZE")).toULongLong();
    QMutexLocker locker(&statistics().lock());
    progressStatsModel().fileCountSyncFetchedFromDB += quint64(list.size());
    progressStatsModel().totalSyncFileSizeForEngine += bytes;
}

void KavoraDBFetchBackupManager::updateSyncFilesCount(const QVariant &record)
{
    QMutexLocker locker(&statistics().lock());
    ++progressStatsModel().fileCountSyncForEngine;
    progressStatsModel().totalSyncFileSizeForEngine += record.toMap().value(QStringLiteral("FILE_SIZE")).toULongLong();
}

void KavoraDBFetchBackupManager::didCompleteFileListCreationWithDetails(const QVariant &)
{
    if (!operationData() || isStoppedOrFailed() || operationState() == KavoraOperationDataModel::Completed)
        return;
    takeConsideredTotals({{QStringLiteral("totalFilesConsidered"), mCreator->totalFilesConsidered()},
                          {QStringLiteral("totalFileSizeConsidered"), mCreator->totalFileSizeConsidered()}});
    if (!announceFileListsComplete()) {
        completeOperationProcessing();
        return;
    }
    KavoraCoreOperationEnginesController &pool = enginesController();
    if (!pool.didAllEnginesCompletedProcessingAndWaiting())
        return;
    writeTraceWithString(QStringLiteral("Found engines processing complete in didCompleteFileListCreation"), true);
    enginesControllerDidCompleteAllEnginesProcessing();
}

// ================= engine pool

void KavoraDBFetchBackupManager::takeSyncedFromDatabase()
{
    QMutexLocker locker(&statistics().lock());
    KavoraCoreOperationStatsModel &model = progressStatsModel();
    if (model.fileCountSyncFetchedFromDB == 0)
        return;
    writeTraceWithString(QStringLiteral("adding count of sync files fetched from DB: %1").arg(model.fileCountSyncFetchedFromDB),
                         true);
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
    takeSyncedFromDatabase();
    completeOperation();
}

// ================= stops and completion

void KavoraDBFetchBackupManager::cancelOperation()
{
    setOperationState(KavoraOperationDataModel::Stopped);
    stopOperation();
    updateDBThumbnailCompletionWithStatus(false);
}

void KavoraDBFetchBackupManager::completeOperation()
{
    if (mCompleted.exchange(true))
        return;
    if (const quint64 skipped = statistics().skipCount()) {
        traceDaemon(QStringLiteral("SKIP_CASE: Skip Count in completeOperation: %1").arg(skipped));
        adjustConsideredFilesCount();
    }
    if (!isStoppedOrFailed())
        setOperationState(KavoraOperationDataModel::Completed);
    const bool completed = operationState() == KavoraOperationDataModel::Completed;
    updateDBThumbnailCompletionWithStatus(completed);
    if (completed && operationData()->operationStartType() == KavoraOperationDataModel::Continuous) {
        if (const auto database = daemonServices()->dbControllerForUser(userObject()->userName(), profile()))
            database->resetCDPConsideredState(profile(), kOnlineBackupSet);
    }
    removeOperationFolder();
    updateFileStatsWithMissingFilesCount();
    writeErrorLogsForPermissionDeniedFolders();
    updateControllerWithOperationCompletion();
}
