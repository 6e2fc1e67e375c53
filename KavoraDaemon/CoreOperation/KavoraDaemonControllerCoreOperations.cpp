#include "KavoraDaemon/CoreOperation/KavoraDaemonControllerCoreOperations.h"

#include "KavoraDaemon/CoreOperation/KavoraCoreOperationDetailsKeys.h"

#include "KavoraDaemon/CoreOperation/KavoraCoreOperationDaemonServices.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationMainController.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationsCoordinator.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"

#include <QJsonDocument>
#include <QThread>

using namespace KavoraCoreOperationDetailsKeys;

namespace {


QString user(const QVariantMap &details)
{
    return details.value(kUserName).toString();
}

QString profile(const QVariantMap &details)
{
    return details.value(kProfileName).toString();
}

} // namespace

KavoraDaemonControllerCoreOperations *KavoraDaemonControllerCoreOperations::shared()
{
    static KavoraDaemonControllerCoreOperations *const entryPoints =
        new KavoraDaemonControllerCoreOperations(KavoraCoreOperationsCoordinator::sharedCoordinator());
    return entryPoints;
}

KavoraDaemonControllerCoreOperations::KavoraDaemonControllerCoreOperations(KavoraCoreOperationsCoordinator *coordinator)
    : mCoordinator(coordinator)
{
}

void KavoraDaemonControllerCoreOperations::trace(const QString &text)
{
    TRBackupProgressLogger::progressLogger()->logInteractiveTrace(text, true);
}

void KavoraDaemonControllerCoreOperations::scheduleTrace(const QString &text)
{
    TRBackupProgressLogger::progressLogger()->logScheduleTrace(text, true);
}

// ================= requests

void KavoraDaemonControllerCoreOperations::receivedCoreOperationMessageWithDetails(const QVariantMap &details)
{
    trace(QStringLiteral("Received Message related top core operation from client With details %1")
              .arg(QString::fromUtf8(QJsonDocument::fromVariant(details).toJson(QJsonDocument::Compact))));
    performActionForOperation(details.value(QStringLiteral("actionType")).toInt(), details.value(kStartType).toInt(), details);
}

void KavoraDaemonControllerCoreOperations::startScheduleOperationWithDetails(const QVariantMap &details)
{
    performActionForOperation(details.value(QStringLiteral("actionType")).toInt(), details.value(kStartType).toInt(), details);
}

void KavoraDaemonControllerCoreOperations::startCDPBackupOperationWithDetails(const QVariantMap &details)
{
    startScheduleOperationWithDetails(details);
}

void KavoraDaemonControllerCoreOperations::performActionForOperation(int action, int startType, const QVariantMap &details)
{
    scheduleTrace(QStringLiteral("========== Inside performActionForOperation ========"));
    switch (unsigned(action)) {
    case 0:
        scheduleTrace(QStringLiteral("========== Inside EStartAction ========"));
        trace(QStringLiteral("Perform action: Start for operation"));
        startCoreOperationWithDetails(details, startType);
        break;
    case 1:
        trace(QStringLiteral("Perform action: Pause for operation"));
        mCoordinator->pauseResumeCoreOperationWithPauseState(1, details, startType);
        break;
    case 2:
        trace(QStringLiteral("Perform action: Resume for operation"));
        mCoordinator->pauseResumeCoreOperationWithPauseState(0, details, startType);
        break;
    case 3:
        trace(QStringLiteral("Perform action: Stop for operation"));
        mCoordinator->stopCoreOperationWithDetails(details);
        break;
    default:
        break;
    }
}

void KavoraDaemonControllerCoreOperations::startCoreOperationWithDetails(const QVariantMap &details, int startType)
{
    if (processExtraSettingsForOperationWithDetails(details))
        mCoordinator->startCoreOperationWithDetails(details, startType);
    else
        mCoordinator->startOperationOncePreviousCancelledOperationCompletesWithDetails(details);
}

bool KavoraDaemonControllerCoreOperations::processExtraSettingsForOperationWithDetails(const QVariantMap &details)
{
    bool result = true;
    const QVariantList extra = details.value(kOperationData).toMap().value(QStringLiteral("extraOperationSetting")).toList();
    for (const QVariant &setting : extra) {
        if (setting.toInt() == 0) {
            stopLocalBackupAndStartOnlineBackupForUserWithDetails(details);
            result = false;
        }
    }
    if (!details.contains(kOperationType))
        return result;
    if (result && unsigned(details.value(kOperationType).toInt()) <= 1 && isStovaCDPBackupRunning(details)) {
        stopStovaCDPBackupOperationWithDetails(details);
        return false;
    }
    return result;
}

void KavoraDaemonControllerCoreOperations::stopOperationForOpDetails(const QVariantMap &details, int cancellationType)
{
    QVariantMap stop = {{kProfileName, details.value(kProfileName)},
                        {kUserName, details.value(kUserName)},
                        {kOperationType, details.value(kOperationType)}};
    for (const QString &key : {kStartType, kServerType, kDetailedType})
        if (details.contains(key))
            stop.insert(key, details.value(key));
    stop.insert(QStringLiteral("actionType"), 3);
    stop.insert(kOperationData, QVariantMap{{QStringLiteral("cancelType"), cancellationType}});
    trace(QStringLiteral("stop backup operation for OpDetails %1")
              .arg(QString::fromUtf8(QJsonDocument::fromVariant(details).toJson(QJsonDocument::Compact))));
    mCoordinator->stopCoreOperationWithDetails(stop);
}

// One backup per user whatever its kind: this stops the user's running
// backup, local or online, whatever its profile.
void KavoraDaemonControllerCoreOperations::stopLocalBackupAndStartOnlineBackupForUserWithDetails(const QVariantMap &details)
{
    trace(QStringLiteral("Stop Local Backup And Start Online Backup"));
    stopOperationForOpDetails({{kOperationType, 1}, {kProfileName, profile(details)}, {kUserName, user(details)}}, 6);
}

void KavoraDaemonControllerCoreOperations::stopBackupAndRestartEnumerationAndBackupWithDetails(const QVariantMap &request)
{
    const QString account = user(request);
    const int cancelType = request.value(QStringLiteral("cancelType")).toInt();
    const auto services = mCoordinator->daemonServices();
    const auto controller = mCoordinator->getOperationControllerForUser(account, 0);
    int stoppedStartType = -1;
    QVariantMap restart;
    if (controller) {
        const auto record = controller->opModelData();
        const bool stoppable = controller->OperationDetailedType() != 1 && record->operationType() != 1
                               && (record->operationStartType() != 2 || services->typeOfUser(account) == 1);
        if (stoppable) {
            const QString running = controller->profileName();
            restart = {{kOperationType, 0},
                       {kProfileName, cancelType == 9 && !running.isEmpty() && running != profile(request) ? running : profile(request)},
                       {kUserName, account},
                       {kStartType, record->operationStartType()},
                       {kDetailedType, record->operationDetailedType()},
                       {kServerType, record->serverType()}};
            trace(QStringLiteral("Stop Backup And Restart Enumeration And Backup"));
            stopOperationForOpDetails(restart, cancelType);
            stoppedStartType = record->operationStartType();
            if (services->isDedupStateChanged())
                QThread::msleep(mDedupChangePauseMsecs);
        }
    }
    services->setIsDedupStateChanged(false);
    if (services->shouldUpdateUserType()) {
        services->forceUserType(2, account);
        services->setShouldUpdateUserType(false);
    }
    if (cancelType == 9)
        services->reStartEnumerationForUser(account);
    else
        services->startEnumeration({{QStringLiteral("Username"), account},
                                    {QStringLiteral("Profile"), profile(request)},
                                    {QStringLiteral("BackupsetType"), QStringLiteral("Online")}});
    if (stoppedStartType == 0 || stoppedStartType == 3)
        mCoordinator->startOperationOncePreviousCancelledOperationCompletesWithDetails(restart);
}

// ================= throttle and progress

void KavoraDaemonControllerCoreOperations::receivedBandwidthThrottleChangedMessageWithDetails(const QVariantMap &details)
{
    if (const auto controller = mCoordinator->getBackupOpControllerForUser(user(details), profile(details)))
        controller->bandwidthThrottleChanged();
}

void KavoraDaemonControllerCoreOperations::updateBandwidthThrottleAfterSystemIdleForAllCurrentBackupOperation()
{
    mCoordinator->updateBandwidthThrottleAfterSystemIdleForAllCurrentBackupOperation();
}

void KavoraDaemonControllerCoreOperations::sendProgressForOngoingCoreOperationToUser(const QString &account,
                                                                                     const QString &,
                                                                                     bool toConnectedBrowser)
{
    for (int type : {0, 2})
        if (const auto controller = mCoordinator->getOperationControllerForUser(account, type))
            controller->resendLastProgress(toConnectedBrowser);
}

// ================= continuous backups, machine deletion, questions

bool KavoraDaemonControllerCoreOperations::isStovaCDPBackupRunning(const QVariantMap &details)
{
    const auto controller = mCoordinator->getBackupOpControllerForUser(user(details), profile(details));
    return controller && controller->opModelData()->operationStartType() == 2;
}

void KavoraDaemonControllerCoreOperations::stopStovaCDPBackupOperationWithDetails(const QVariantMap &details)
{
    if (!isStovaCDPBackupRunning(details))
        return;
    trace(QStringLiteral("Stopping Stova CDP backup operation"));
    stopOperationForOpDetails({{kOperationType, 0},
                               {kProfileName, profile(details)},
                               {kUserName, user(details)},
                               {kStartType, 2},
                               {kDetailedType, 0},
                               {kServerType, 0}},
                              6);
    trace(QStringLiteral("Stopped Stova CDP backup operation"));
}

// Types 0 and 1 reach the same backup controller, 2 and 3 the same restore
// controller: each running operation gets the stop twice, and the
// controller ignores the second.
void KavoraDaemonControllerCoreOperations::stopAllCoreOperationsForUser(const QString &account, const QString &forProfile)
{
    for (int type = 0; type <= 3; ++type) {
        const auto controller = mCoordinator->getOperationControllerForUser(account, type);
        if (!controller || controller->profileName() != forProfile)
            continue;
        trace(QStringLiteral("Stopping Operation %1 on device delete").arg(type));
        stopOperationForOpDetails({{kOperationType, type}, {kProfileName, forProfile}, {kUserName, account}}, 8);
    }
}

bool KavoraDaemonControllerCoreOperations::doesOperationExistForUser(const QString &account, const QString &forProfile)
{
    for (int type = 0; type <= 3; ++type)
        if (mCoordinator->doesOperationExistForUser(account, type, forProfile))
            return true;
    return false;
}

bool KavoraDaemonControllerCoreOperations::doesBackupRestoreOperationExistForUser(const QString &account,
                                                                                  const QString &forProfile)
{
    if (mCoordinator->doesOperationExistForUser(account, 2, forProfile)
        || mCoordinator->doesOperationExistForUser(account, 3, forProfile))
        return true;
    const auto backup = mCoordinator->getOperationControllerForUser(account, 0);
    const int startType = backup ? backup->opModelData()->operationStartType() : 0;
    if (startType != 0 && startType != 1)
        return false;
    return mCoordinator->doesOperationExistForUser(account, 0, forProfile)
           || mCoordinator->doesOperationExistForUser(account, 1, forProfile);
}
