/*
 * Picks the manager that fits a backup's kind, server type and account, connects it to the
 * operation, and turns its reports into messages, logs, quota updates and scheduler calls. The
 * choice depends on an enumeration flag read from the user's dedup status file, so that file is
 * read first. A request that gets no manager is closed through the same completion report as a
 * normal run, which keeps the logging and the hand-back in one place.
 */
#include "KavoraDaemon/CoreOperation/KavoraIntercativeBackupOperationController.h"

#include "KavoraDaemon/CoreOperation/KavoraCoreOperationDaemonServices.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationManager.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationsCoordinator.h"
#include "KavoraDaemon/CoreOperation/KavoraDBFetchBackupManager.h"
#include "KavoraDaemon/CoreOperation/KavoraEnumerateBackupManager.h"
#include "KavoraDaemon/Logging/KavoraOperationLogsController.h"
#include "KavoraDaemon/CoreOperation/KavoraRsyncBackupManager.h"
#include "Platform/PropertyList.h"

namespace {

// Turns the chosen kind into an object. The server type matters only for DatabaseFetch: type 0 or
// 1 gives the database manager, while type 2 gives the enumerate manager. Null means that no
// manager serves the request, and the caller has to test for it.
std::shared_ptr<KavoraCoreOperationManager> makeManager(KavoraIntercativeBackupOperationController::ManagerKind kind,
                                                        int serverType)
{
    using Kind = KavoraIntercativeBackupOperationController::ManagerKind;
    switch (kind) {
    case Kind::None:
        return nullptr;
    case Kind::Rsync:
        return std::make_shared<KavoraRsyncBackupManager>();
    case Kind::DatabaseFetch:
        if (serverType == 0 || serverType == 1)
            return std::make_shared<KavoraDBFetchBackupManager>();
        // No file database holds the rows of any other server type: the
        // enumerate manager walks the set itself.
        return std::make_shared<KavoraEnumerateBackupManager>();
    case Kind::Enumerate:
        return std::make_shared<KavoraEnumerateBackupManager>();
    }
    return nullptr;
}

} // namespace

void KavoraIntercativeBackupOperationController::checkDedupStatusForOnlineBackupFromPlist()
{
    // Cleared first, so that a missing or unreadable file, or another detailed type, leaves the
    // flag false instead of keeping an earlier answer.
    mOpModelData->setShouldEnumerateForOnlineBackup(false);
    const QVariant status = PropertyList::readFile(profileUserFile(QStringLiteral("UserStatusForDedup")));
    // The value is compared as text, so a number 0 and a string "0" in the property list both
    // match; a missing key does not.
    if (status.isValid() && mOpModelData->operationDetailedType() == 0
        && status.toMap().value(QStringLiteral("EnumerationStatus")).toString() == QLatin1String("0"))
        mOpModelData->setShouldEnumerateForOnlineBackup(true);
}

// Decides by detailed type first, then for type 0 by server type, start type and the enumeration
// flag. checkDedupStatusForOnlineBackupFromPlist has to run before this, because the last case
// reads the flag it sets.
KavoraIntercativeBackupOperationController::ManagerKind
KavoraIntercativeBackupOperationController::managerKindForOperation() const
{
    switch (mOperationDetailedType) {
    case 0: {
        // Tested before the start type and the flag, so server type 3 gets Rsync even for a
        // continuous backup.
        if (mOpModelData->serverType() == 3)
            return ManagerKind::Rsync;
        const bool continuous = mOpModelData->operationStartType() == KavoraOperationDataModel::Continuous;
        if (continuous) {
            KavoraCoreOperationsCoordinator *coordinator = mCoordinator;
            // Without a coordinator the account type counts as 0, which leads to Enumerate, the
            // kind that needs no file database.
            const int accountType = coordinator ? coordinator->daemonServices()->typeOfUser(userName()) : 0;
            return accountType == 1 ? ManagerKind::DatabaseFetch : ManagerKind::Enumerate;
        }
        // With "EnumerationStatus" at 0 the flag is true and the set is enumerated; without a
        // status file the flag is false and the result is DatabaseFetch, which makeManager still
        // narrows by server type.
        return mOpModelData->shouldEnumerateForOnlineBackup() ? ManagerKind::Enumerate : ManagerKind::DatabaseFetch;
    }
    case 1:
    case 8:
        return ManagerKind::Enumerate;
    default:
        return ManagerKind::None;
    }
}

void KavoraIntercativeBackupOperationController::initializeBackupManager()
{
    // Without login details nothing can be sent: the backup ends as failed
    // rather than as a run that found nothing to do.
    if (!mHasLoginDetails)
        return;
    checkDedupStatusForOnlineBackupFromPlist();
    const ManagerKind kind = managerKindForOperation();
    const std::shared_ptr<KavoraCoreOperationManager> manager = makeManager(kind, mOpModelData->serverType());
    // Leaves the operation without a manager; completeWithoutManager is the ending for that case.
    if (!manager)
        return;
    writeTraceWithString(kind == ManagerKind::DatabaseFetch ? QStringLiteral("Initializing DB Fetch type Backup Manager")
                                                            : QStringLiteral("Initializing Enumerate type Backup Manager"),
                         true);
    manager->setControllerDelegate(this);
    manager->setUserObject(mUserObject);
    manager->setProfile(mProfileName);
    manager->setOperationData(mOpModelData);
    manager->setNotifySpecialFailureState(mNotifySpecialFailureState);
    // Comes last, so that the manager is never published half configured.
    setOperationManager(manager);
}

// A request no manager serves (an unsupported kind, or an account whose
// login details cannot be read) still ends, as failed, so that its slot and
// job record go.
void KavoraIntercativeBackupOperationController::completeWithoutManager()
{
    // The login details are tested before the kind, in the same order as in
    // initializeBackupManager, so the reason given is the one that stopped the setup.
    const QString reason = mHasLoginDetails ? QStringLiteral("This kind of backup is not supported.")
                                            : QStringLiteral("The account's login details cannot be read. Please "
                                                             "sign in again.");
    writeTraceWithString(mHasLoginDetails
                             ? QStringLiteral("No backup manager for operation detailed type %1").arg(mOperationDetailedType)
                             : QStringLiteral("No readable login details for the account"),
                         true);
    // The state has to be Failed before the completion report below, which writes the logs and
    // closes the operation.
    mOpModelData->setOperationCurrentState(KavoraOperationDataModel::Failed);
    KavoraOperationErrorDataModel error;
    error.FailureType = 4;
    error.errorDescription = QStringLiteral("Unable to continue the operation. \nReason: %1").arg(reason);
    // The default statistics are passed on purpose: the presence of "statsData" is what makes the
    // completion message carry status entries, and with them the error.
    operationDidCompleteWithStatus(2, {{QStringLiteral("statsData"), QVariant::fromValue(KavoraCoreOperationStatsModel())},
                                       {QStringLiteral("errorData"), QVariant::fromValue(error)}});
}

// ================= the manager's reports

void KavoraIntercativeBackupOperationController::operationDidCompleteEngineFileGeneration()
{
    writeTraceWithString(QStringLiteral("Completed engine file generation"), true);
    sendTCPMessageWithData(progressMessageWithType(2));
}

void KavoraIntercativeBackupOperationController::operationDidStartRetry()
{
    sendTCPMessageWithData(progressMessageWithType(3));
}

// A scheduled backup tells the scheduler how to go on; answers whether the
// computer is to be powered off afterwards.
bool KavoraIntercativeBackupOperationController::followUpScheduledOperation()
{
    if (!isScheduled())
        return false;
    QVariantMap followUp;
    bool powerOff = false;
    const int cancel = mOpModelData->operationCancellationType();
    // These cancellation types ask for the schedule to be restarted, so powerOff stays false
    // whatever the setting says. Type 4 sends "shouldRestartSchedule" as 1; a run with any other
    // value sends an empty map and takes powerOff from the setting.
    if (cancel == 3 || cancel == 4 || cancel == 5 || cancel == 9)
        followUp.insert(QStringLiteral("shouldRestartSchedule"), 1);
    else
        powerOff = isAutomaticPowerOffOnScheduleJobCompletionSetingEnbaled();
    mLogsManager->logsDataModel()->setIsPowerOffAfterScheduleJobCompletion(powerOff);
    if (KavoraCoreOperationsCoordinator *coordinator = mCoordinator)
        coordinator->processPreScheduleOperationCompletionWithData(followUp);
    return powerOff;
}

void KavoraIntercativeBackupOperationController::operationDidCompleteWithStatus(int status, const QVariantMap &statusData)
{
    writeTraceWithString(QStringLiteral("Operation Did Complete With Status %1").arg(status), true);
    // Without statistics the message carries no status entries.
    QVariantMap message = statusData.contains(QStringLiteral("statsData")) ? completionMessageWithStatus(status, statusData)
                                                                          : progressMessageWithType(6);
    // Runs before the logs are written, because it stores the power-off choice in the logs data
    // model. The answer is kept for the scheduler call near the end.
    const bool powerOff = followUpScheduledOperation();
    // A missing entry yields a default-constructed model, so the statistics can be read below
    // without another test.
    const auto stats = statusData.value(QStringLiteral("statsData")).value<KavoraCoreOperationStatsModel>();
    if (mOperationType == 0) {
        writeTraceWithString(QStringLiteral("Added quota details with size:%1").arg(stats.totalQuotaSize, 0, 'f', 6), true);
        updateQuotaDetails(double(stats.totalBackedUpSizeConsideredForEngine));
    }
    KavoraCoreOperationsCoordinator *coordinator = mCoordinator;
    // Null without a coordinator: the drive figure and the daemon notice are then skipped, but the
    // logs and the final completion still run.
    const auto services = coordinator ? coordinator->daemonServices() : nullptr;
    // What the drive now holds for the account is measured after every
    // drive backup, with the application open or not: the application
    // cannot read the drive's database itself and shows this figure.
    if (services && mOperationType == 1)
        services->uploadLocalBackupQuotaForUser(userName(), mProfileName);
    taskCompleteStatusUpadateInAllLogFiles(status, message);
    if (services && mOpModelData->operationDetailedType() == 0)
        services->notifyDaemonWithOpCode(QStringLiteral("bckp"), mOpModelData->operationSet(), userName(), mProfileName);
    // Sent only after the log files are written, since the receiver learns here whether the
    // computer should shut down.
    if (coordinator && isScheduled())
        coordinator->scheduleOperationCompletedWithData({{QStringLiteral("shouldShutDown"), powerOff}});
    // Kept as the last step because it ends the operation; work that still needs this controller's
    // state belongs above it.
    processOperationCompletion();
}
