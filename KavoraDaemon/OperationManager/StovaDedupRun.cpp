#include "KavoraDaemon/OperationManager/StovaDedupRun.h"

#include "KavoraDaemon/CoreOperation/KavoraCoreOperationDetailsKeys.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationManager.h"
#include "KavoraDaemon/CoreOperation/KavoraDBFetchBackupManager.h"
#include "KavoraDaemon/CoreOperation/KavoraEnumerateBackupManager.h"
#include "KavoraDaemon/CoreOperation/KavoraRestoreManager.h"
#include "KavoraDaemon/Logging/KavoraCoreOperationStatsModel.h"
#include "KavoraDaemon/OperationManager/StovaOperationManager.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/DetachedThreads.h"

#include <QMetaObject>

namespace {

QVariantMap request(const QString &account, const QString &profile, int type, int detailedType, int serverType,
                    const QVariantMap &operationData)
{
    return {{QStringLiteral("userName"), account},
            {QStringLiteral("profileName"), profile},
            {QStringLiteral("operationType"), type},
            {QStringLiteral("operationDetailedType"), detailedType},
            // Started by the user, as a classic session always is.
            {QStringLiteral("operationStartType"), 0},
            {QStringLiteral("serverType"), serverType},
            {KavoraCoreOperationDetailsKeys::kOperationData, operationData}};
}

} // namespace

QVariantMap StovaDedupRun::backupDetails(const QString &account, const QString &profile, int serverType)
{
    return request(account, profile, 0, 0, serverType, {});
}

QVariantMap StovaDedupRun::localBackupDetails(const QString &account, const QString &profile, const QString &drive)
{
    return request(account, profile, 1, 8, 1, {{QStringLiteral("localBackupDestination"), drive}});
}

QVariantMap StovaDedupRun::restoreDetails(const QString &account, const QString &profile, int detailedType,
                                          const QVariantMap &operationData)
{
    return request(account, profile, 2, detailedType, 1, operationData);
}

QVariantMap StovaDedupRun::localRestoreDetails(const QString &account, const QString &profile, const QVariantMap &operationData)
{
    return request(account, profile, 3, 2, 1, operationData);
}

StovaDedupRun::StovaDedupRun(StovaOperationManager *manager) : mManager(manager) {}

StovaDedupRun::~StovaDedupRun()
{
    if (const auto manager = operationManager(); manager && !mCompleted)
        manager->cancelOperation();
}

bool StovaDedupRun::start(const QVariantMap &details, QString *refused)
{
    initializeOperationWithDetails(details);
    if (!mHasLoginDetails) {
        *refused = QStringLiteral("the account's login details cannot be read");
        return false;
    }
    std::shared_ptr<KavoraCoreOperationManager> manager;
    if (mOperationType == 0)
        manager = std::make_shared<KavoraDBFetchBackupManager>();
    else if (mOperationType == 1)
        manager = std::make_shared<KavoraEnumerateBackupManager>();
    else if (mOperationType == 2 || mOperationType == 3)
        manager = std::make_shared<KavoraRestoreManager>();
    if (!manager) {
        *refused = QStringLiteral("no manager runs operations of type %1").arg(mOperationType);
        return false;
    }
    manager->setControllerDelegate(this);
    manager->setUserObject(mUserObject);
    manager->setProfile(mProfileName);
    manager->setOperationData(mOpModelData);
    setOperationManager(manager);
    DetachedThreads::start([manager, details] {
        const TRBackupProgressLogger::Subject subject(details.value(QStringLiteral("profileName")).toString());
        manager->startOperationExecutionWithDetails(details);
    });
    return true;
}

void StovaDedupRun::cancel()
{
    if (const auto manager = operationManager())
        manager->cancelOperation();
}

void StovaDedupRun::pause(bool paused)
{
    const auto manager = operationManager();
    if (!manager)
        return;
    if (paused)
        manager->pauseOperation();
    else
        manager->resumeOperation();
}

void StovaDedupRun::post(std::function<void(StovaOperationManager &)> report)
{
    const QPointer<StovaOperationManager> target = mManager;
    if (!target)
        return;
    QMetaObject::invokeMethod(target.data(), [target, report = std::move(report)] {
        if (target)
            report(*target);
    }, Qt::QueuedConnection);
}

void StovaDedupRun::operationDidReceiveSuccessFileData(const QVariantMap &progress)
{
    post([progress](StovaOperationManager &manager) { manager.takeCoreProgress(progress, true); });
}

void StovaDedupRun::operationDidReceiveProgress(const QVariantMap &progress)
{
    post([progress](StovaOperationManager &manager) { manager.takeCoreProgress(progress, false); });
}

void StovaDedupRun::operationDidFinishFile(const KavoraCoreOperationProgressModel &file)
{
    operationDidFinishFiles({file});
}

QVariantMap StovaDedupRun::recordOfFile(const KavoraCoreOperationProgressModel &file)
{
    const double size = file.filesize.value_or(0);
    QVariantMap record{{QStringLiteral("filename"), file.filename},
                       {QStringLiteral("tansferMode"), file.tansferMode},
                       {QStringLiteral("fileTransferedStatus"), file.fileTransferedStatus},
                       {QStringLiteral("filesize"), TRUtility::formatedFileSizeAsString(quint64(size))},
                       {QStringLiteral("fileSizeInBytes"), quint64(size)}};
    if (!file.fileVersionNumber.isNull())
        record.insert(QStringLiteral("VersionNumber"), file.fileVersionNumber);
    return record;
}

void StovaDedupRun::operationDidFinishFiles(const QList<KavoraCoreOperationProgressModel> &files)
{
    QList<QVariantMap> records;
    records.reserve(files.size());
    for (const KavoraCoreOperationProgressModel &file : files)
        if (isLoggedFile(file.fileTransferedStatus, file.tansferMode))
            records << recordOfFile(file);
    if (!records.isEmpty())
        post([records](StovaOperationManager &manager) { manager.takeCoreFinishedFiles(records); });
}

void StovaDedupRun::operationDidReceiveErrorFileData(const KavoraOperationErrorDataModel &error)
{
    const QString line = error.errorFileName.isEmpty()
                             ? error.errorDescription
                             : QStringLiteral("Error Info: [%1] %2 %3")
                                   .arg(TRUtility::getSessionLogTime().toUpper(), error.errorFileName, error.errorDescription);
    const QString file = error.errorFileName;
    post([line, file](StovaOperationManager &manager) { manager.takeCoreError(line, file); });
}

void StovaDedupRun::operationDidStartRetry()
{
    post([](StovaOperationManager &manager) { manager.coreOperationRetrying(); });
}

// The application shows the run's percentage once its lists are complete.
void StovaDedupRun::operationDidCompleteEngineFileGeneration()
{
    post([](StovaOperationManager &manager) { manager.coreListsComplete(); });
}

void StovaDedupRun::operationDidCompleteWithStatus(int status, const QVariantMap &statusData)
{
    mCompleted = true;
    const auto stats = statusData.value(QStringLiteral("statsData")).value<KavoraCoreOperationStatsModel>();
    const auto error = statusData.value(QStringLiteral("errorData")).value<KavoraOperationErrorDataModel>();
    const QString description = error.errorDescription;
    post([status, stats, description](StovaOperationManager &manager) {
        manager.coreOperationEnded(status, stats, description);
    });
}
