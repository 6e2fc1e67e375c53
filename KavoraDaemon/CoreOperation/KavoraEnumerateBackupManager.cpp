#include "KavoraDaemon/CoreOperation/KavoraEnumerateBackupManager.h"

#include "CommonSources/StovaLib/KVDatabasePathsIndex.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationDaemonServices.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationEnginesController.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationManagerProtocols.h"
#include "KavoraDaemon/OperationInputs/KavoraEnumerationBackupProcessesFilesCreator.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationsCoordinator.h"
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"
#include "KavoraDaemon/LocalDatabase/LocalKavoraDBManager.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"
#include "KavoraDaemon/CoreOperation/KavoraWifiWebDavTransferManager.h"
#include "KavoraDaemon/CoreOperation/WifzAravevLessThan3MBFiles.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/InputBounds.h"
#include "Platform/NoFollowFolder.h"
#include "Platform/ProfileText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

const QString KavoraEnumerateBackupManager::kLocalDestinationEjected =
    QStringLiteral("Local backup failed as the target disk was ejected. Load the disk to continue with backup.");

// ================= start

void KavoraEnumerateBackupManager::startOperationExecutionWithDetails(const QVariantMap &details)
{
    writeTraceWithString(QStringLiteral("Start with backup execution"), true);
    setOperationDataWithDetails(details);
    if (KavoraCoreOperationManagerProtocols *delegate = controllerDelegate())
        delegate->operationDidStart();
    if (!initializeBackupOperation())
        return;
    if (!shouldContinueOperation()) {
        writeTraceWithString(QStringLiteral("Engine operation complete called as exiting the enumerate backup"), true);
        enginesControllerDidCompleteAllEnginesProcessing();
        return;
    }
    startEngineFilesCreationWithDeatil(details);
}

bool KavoraEnumerateBackupManager::initializeBackupOperation()
{
    initializeBackupDetails();
    if (operationData()->operationType() == KavoraOperationDataModel::LocalBackup)
        initializeLocalBackup();
    prepareEngineArguments();
    if (!shouldContinueEngineProcessing()) {
        updateControllerWithOperationCompletion();
        return false;
    }
    prepareEnginePool();
    enginesController().setEngineArguments(opEngineArguments());
    return true;
}

void KavoraEnumerateBackupManager::initializeLocalBackup()
{
    const auto record = operationData();
    const QString destination =
        readProfileFile(TRLocalizedPath(QStringLiteral("DestinationDrivePath"), {profileHome(), userObject()->userName()}),
                        ProfileText::kShortTextBytes);
    record->setLocalBackupDrivePath(destination);
    filePathManager().setDestinationDrive(destination);
    const int serverType = record->serverType();
    if (serverType == 1 || serverType == 2)
        writeDatabasePathsIndex();
    // Every account type's copies lie in the computer's folder, the folder
    // the drive's database paths (and a deduplicated account's database
    // below "LDBNEW") are named by, so that a restore and a re-index find
    // them where the database says.
    record->setDestinationForEngine(filePathManager().pathForApplicationFile(LocalFolderForDestinationDriveId)
                                    + userObject()->mpcName());
    if (record->operationDetailedType() == 9)
        initializeWifiLocalBackup();
    else
        initializeLocalDBManager();
}

void KavoraEnumerateBackupManager::initializeWifiLocalBackup()
{
    const QString userFolder = filePathManager().pathForApplicationFile(UserFolderId);
    const QString destination = QDir::cleanPath(operationData()->destinationForEngine());
    if (operationData()->localBackupDriveType() == 0) {
        auto transfer = std::make_unique<KavoraWifiWebDavTransferManager>();
        transfer->setMainManager(this);
        transfer->setProfileRights([this](const std::function<void()> &work) { return withProfileRights(work); });
        // Refused, the run is refused before its engines start (shouldContinueOperation).
        (void)withProfileRights([&transfer, &userFolder, &destination] { transfer->initialize(userFolder, destination); });
        mWebdavTransferManager = std::move(transfer);
        return;
    }
    auto batches = std::make_unique<WifzAravevLessThan3MBFiles>(
        this, [this](const std::function<void()> &work) {
            // A step refused leaves its batch undone; the trace says why.
            (void)withProfileRights(work);
        });
    // A deduplicated account's records go to this computer's database below
    // "LDBNEW", where its other drive backups are recorded and the restore
    // page looks.
    QString databaseFolder = filePathManager().pathForApplicationFile(LocalDatabaseFolderId);
    const auto drives = KavoraCoreOperationsCoordinator::sharedCoordinator()->daemonServices()->localDbManagerForUser(
        userObject()->userName());
    const bool deduplicated = drives && drives->isDedupServer();
    if (deduplicated)
        databaseFolder = LocalKavoraDBManager::dedupDatabaseFolder(databaseFolder, userObject()->mpcName());
    batches->setIsDedupServer(deduplicated);
    batches->initialize(KavoraWifiSmallFileTransfer::stagingFolderFor(userFolder, destination), destination,
                        TRLocalizedPath(QStringLiteral("ScheduleBackupFolderPath"), {userObject()->userName()}),
                        databaseFolder, userObject()->userName());
    mWebdavTransferManager = std::move(batches);
}

QString KavoraEnumerateBackupManager::smallFileAccountName() const
{
    return userObject() ? userObject()->userName() : QString();
}

QString KavoraEnumerateBackupManager::wifzAravevTempDestination() const
{
    return mWebdavTransferManager ? mWebdavTransferManager->wifzAravevTempDestination() : QString();
}

void KavoraEnumerateBackupManager::writeDatabasePathsIndex()
{
    writeTraceWithString(QStringLiteral("start create dbpaths.xml"), true);
    const auto record = operationData();
    const auto user = userObject();
    const QString indexPath =
        TRFormatTemplate(filePathManager().pathForApplicationFile(DBPathXMLFilePathId), {record->localBackupDrivePath()});
    // One taking of her rights for the read and the write. A file that is
    // there but refused (a pipe, a link, one past the bound) is left as it
    // stands: written over, it would hold this computer's entry alone.
    QString refusal;
    QString index;
    bool written = false;
    const bool taken = withProfileRights([&] {
        QByteArray stored;
        if (!NoFollowFolder::readFileAt(indexPath, &stored, InputBounds::kMaxFileBytes, &refusal) && !refusal.isEmpty())
            return;
        index = KVDatabasePathsIndex::withComputer(QString::fromUtf8(stored), user->serverRoot(), user->deviceID(),
                                                   user->userName(), user->mpcName());
        written = NoFollowFolder::writeFileAt(indexPath, index.toUtf8());
    });
    if (!index.isEmpty())
        writeTraceWithString(QStringLiteral("======databasePathInfo 2 %1").arg(index), true);
    if (!refusal.isEmpty())
        writeTraceWithString(QStringLiteral("The drive's database index %1 is not read: %2").arg(indexPath, refusal), true);
    // Refused, the run is refused before its engines start (shouldContinueOperation).
    else if (taken && !written)
        writeTraceWithString(QStringLiteral("The drive's database index %1 is not written").arg(indexPath), true);
}

void KavoraEnumerateBackupManager::startEngineFilesCreationWithDeatil(const QVariantMap &details)
{
    const auto record = operationData();
    auto creator = std::make_shared<KavoraEnumerationBackupProcessesFilesCreator>();
    setEngineInputFilesCreator(creator);
    creator->setDelegate(this);
    creator->setUserName(userObject()->userName());
    creator->setProfileName(profile());
    creator->setPathForOperationFolder(pathForOperationFolder());
    if (record->operationType() == KavoraOperationDataModel::OnlineBackup && record->operationDetailedType() != 1) {
        const QString changed = QStringLiteral("stovaCDPBackupSet");
        creator->setOperationSet(details.contains(changed) ? details.value(changed).toStringList() : record->operationSet());
        writeTraceWithString(QStringLiteral(" start engine files creation for STOVA CDP backup"), true);
        failItemsContinuousBackupCannotCarry(details);
    } else {
        creator->setOperationSet(record->operationSet());
        writeTraceWithString(QStringLiteral(" start engine files creation"), true);
    }
    creator->initializeExcludeController();
    creator->startProcessFileCreation();
}

// ================= list creator

// The engines may all have finished before the last list was reported, the
// small-file lists included (an engine that ends takes the next list, also a
// small-file one, before the last is reported): the pool is then idle and
// waits, and the operation completes here.
void KavoraEnumerateBackupManager::didCompleteFileListCreationWithDetails(const QVariant &)
{
    const int state = operationState();
    if (state == KavoraOperationDataModel::Stopped || state == KavoraOperationDataModel::Failed
        || state == KavoraOperationDataModel::Completed)
        return;
    if (!announceFileListsComplete()) {
        completeOperation();
        return;
    }
    KavoraCoreOperationEnginesController &pool = enginesController();
    if (mShouldStartLessThan3MBBackup) {
        createTempFileForOfflineLogin();
        pool.startEngineForInputFileIndex(pool.totalEnginefileLessThan3mbIndex());
    }
    if (pool.didAllEnginesCompletedProcessingAndWaiting())
        enginesControllerDidCompleteAllEnginesProcessing();
}

// ================= engine pool

void KavoraEnumerateBackupManager::enginesControllerDidCompleteAllEnginesProcessing()
{
    const auto creator = engineInputFilesCreator();
    writeTraceWithString(QStringLiteral("Engines Controller Completed All Engines Processing | Number of input file %1 | "
                                        "Number of output file from engine %2")
                             .arg(creator ? creator->totalFilesWriteIntoInputFile() : 0)
                             .arg(enginesController().totalFilesOutputFromEngine()),
                         true);
    // The pool and the end of the lists may both find the engines done.
    if (mEnginesDone.exchange(true))
        return;
    operationData()->setEnginesProcessingState(2);
    // Without small-file engines nothing was handed over: the transfer is
    // complete already, and ending it closes no batch.
    KavoraWifiSmallFileTransfer *transfer = mWebdavTransferManager.get();
    if (transfer)
        transfer->enginesDidCompleteProcessing();
    if (!transfer || transfer->didCompleteTransfer() || transfer->shouldStopTransfer()) {
        completeOperation();
        return;
    }
    writeTraceWithString(QStringLiteral(" all engines completed processing but wifi webdav tranfer still in progress."), true);
}

void KavoraEnumerateBackupManager::didCountTransferredFile(const KavoraCoreOperationProgressModel &progressData)
{
    if (mWebdavTransferManager)
        mWebdavTransferManager->recordFileOnDevice(progressData);
}

// ================= stops

void KavoraEnumerateBackupManager::cancelOperation()
{
    setOperationState(KavoraOperationDataModel::Stopped);
    stopOperation();
    if (mWebdavTransferManager)
        mWebdavTransferManager->stopTransferOperation();
    updateDBThumbnailCompletionWithStatus(false);
}

void KavoraEnumerateBackupManager::localBackupDestinationEjectedDuringBackup()
{
    setOperationState(KavoraOperationDataModel::Failed);
    stopOperation();
    if (mWebdavTransferManager)
        mWebdavTransferManager->stopTransferOperation();
    KavoraOperationErrorDataModel error = errorDataModel();
    error.errorDescription = kLocalDestinationEjected;
    statistics().setErrorDataModel(error);
}

// The engine state of the operation record is no witness here: the pool
// marks the engines as running at every start request, also at one of the
// list creator that comes after the last engine has ended.
void KavoraEnumerateBackupManager::webDavTransferCompleted()
{
    if (mEnginesDone)
        completeOperation();
}

// ================= completion

void KavoraEnumerateBackupManager::completeOperation()
{
    if (mCompleted.exchange(true))
        return;
    releaseExecutables();
    failForUnreadableSetItems();
    if (!isStoppedOrFailed())
        setOperationState(KavoraOperationDataModel::Completed);
    updateDBThumbnailCompletionWithStatus(operationState() == KavoraOperationDataModel::Completed);
    removeOperationFolder();
    if (mWebdavTransferManager)
        mWebdavTransferManager->writeRecordsOfFilesOnDevice();
    // The staging area belongs to the profile's user: removed with its rights.
    if (mWebdavTransferManager && mWebdavTransferManager->didCompleteTransfer()) {
        const QString staging = mWebdavTransferManager->wifzAravevTempDestination();
        // Refused, the staging area stays, and the trace says why.
        (void)withProfileRights([&staging] { KavoraWifiSmallFileTransfer::removeStagingArea(staging); });
    }
    if (const quint64 skipped = statistics().skipCount()) {
        traceDaemon(QStringLiteral("SKIP_CASE: SkipCount in completeOperation: %1").arg(skipped));
        adjustConsideredFilesCount();
    }
    updateFileStatsWithMissingFilesCount();
    writeErrorLogsForPermissionDeniedFolders();
    updateControllerWithOperationCompletion();
}
