/*
 * Connects a restore's manager to the operation's data and turns what the manager reports into
 * progress messages, log entries and scheduler calls. Setup names this controller as the manager's
 * delegate, so control returns here through the operationDid methods. The completion report runs
 * in a fixed order: message, scheduler notice, logs, shutdown answer, and
 * processOperationCompletion last.
 */
#include "KavoraDaemon/CoreOperation/KavoraInteractiveRestoreOperationController.h"

#include "KavoraDaemon/CoreOperation/KavoraCoreOperationDetailsKeys.h"

#include "KavoraDaemon/CoreOperation/KavoraCoreOperationsCoordinator.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineArgumentKeyTable.h"
#include "KavoraDaemon/Logging/KavoraOperationLogsController.h"
#include "KavoraDaemon/CoreOperation/KavoraRestoreManager.h"

using namespace KavoraCoreOperationDetailsKeys;

namespace {


} // namespace

void KavoraInteractiveRestoreOperationController::initializeRestoreManager()
{
    const auto manager = std::make_shared<KavoraRestoreManager>();
    manager->setControllerDelegate(this);
    manager->setUserObject(mUserObject);
    manager->setProfile(mProfileName);
    manager->setOperationData(mOpModelData);
    manager->setNotifySpecialFailureState(mNotifySpecialFailureState);
    // Handed over only after the delegate, user, profile and data are set, so that whoever fetches
    // it through operationManager() finds it fully configured.
    setOperationManager(manager);
}

// ================= the manager's reports

void KavoraInteractiveRestoreOperationController::operationDidStartRetry()
{
    writeTraceWithString(QStringLiteral("Start retry"), true);
    sendTCPMessageWithData(progressMessageWithType(3));
}

void KavoraInteractiveRestoreOperationController::operationDidCompleteEngineFileGeneration()
{
    writeTraceWithString(QStringLiteral("Complete engine file generation"), true);
    sendTCPMessageWithData(progressMessageWithType(2));
}

// Status data given, whatever it holds, goes into the message.
QVariantMap KavoraInteractiveRestoreOperationController::completionMessage(int status, const QVariantMap &statusData) const
{
    // Emptiness alone decides: a map with any single entry still takes the path through
    // completionMessageWithStatus below.
    if (statusData.isEmpty())
        return progressMessageWithType(6);
    QVariantMap message = completionMessageWithStatus(status, statusData);
    const auto version = mOpModelData->versionModel();
    const int type = mOpModelData->operationDetailedType();
    const auto manager = operationManager();
    // Both pointers are tested because either may be null. Detailed type 6 with version restore
    // type 1 gets the location; type 6 with restore type 2 keeps its message unchanged.
    if ((type == 6 || type == 7) && version && version->versionRestoreType() == 1 && manager) {
        QVariantMap operationData = message.value(kOperationData).toMap();
        operationData.insert(QStringLiteral("restoreLocation"),
                             manager->opEngineArguments().value(
                                 KavoraEngineArgumentKeyTable::keyForOption(QStringLiteral("restoreLocation"))));
        // toMap() gave a copy, so the extended map has to be put back or the location would be
        // lost.
        message.insert(kOperationData, operationData);
    }
    return message;
}

void KavoraInteractiveRestoreOperationController::operationDidCompleteWithStatus(int status, const QVariantMap &statusData)
{
    writeTraceWithString(QStringLiteral("Complete with status"), true);
    QVariantMap message = completionMessage(status, statusData);
    KavoraCoreOperationsCoordinator *coordinator = mCoordinator;
    bool powerOff = false;
    if (isScheduled()) {
        powerOff = isAutomaticPowerOffOnScheduleJobCompletionSetingEnbaled();
        // Set before the log files are written below, since this is the model the logs controller
        // holds. An unscheduled run skips this and keeps powerOff false.
        mLogsManager->logsDataModel()->setIsPowerOffAfterScheduleJobCompletion(powerOff);
        if (coordinator)
            coordinator->processPreScheduleOperationCompletionWithData({});
    }
    // The restored items need no change of owner or mode afterwards: the
    // engines wrote them as the profile's user, with the daemon's fixed
    // file-creation mask. A pass over the tree as root would only hand that
    // user whatever someone else had linked or moved into it meanwhile.
    taskCompleteStatusUpadateInAllLogFiles(status, message);
    if (coordinator && isScheduled())
        coordinator->scheduleOperationCompletedWithData({{QStringLiteral("shouldShutDown"), powerOff}});
    processOperationCompletion();
}
