#pragma once
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationMainController.h"

// Runs one backup core operation: an online backup (operation type 0),
// network-drive backups included, or a local backup (type 1), started
// interactively, by the scheduler or by change capture. It chooses the
// operation manager, starts it on a thread of its own and, as the manager's
// controller delegate, turns its reports into "operationProgress" messages
// (file progress at most every 0.25 seconds) and log lines; at the end it
// sends the completion message, writes the logs, updates the used quota
// and hands the operation back to the coordinator.
class KavoraIntercativeBackupOperationController : public KavoraCoreOperationMainController
{
public:
    // The managers a backup can run with.
    enum class ManagerKind { None, Enumerate, DatabaseFetch, Rsync };
    KavoraIntercativeBackupOperationController() = default;

    void initializeOperationManager() override { initializeBackupManager(); }
    void initializeBackupManager();
    void checkDedupStatusForOnlineBackupFromPlist();
    // The manager the request calls for (by the requested detailed type,
    // the server and start types and the account type).
    ManagerKind managerKindForOperation() const;

    // ---- the manager's reports
    void operationDidStartRetry() override;
    void operationDidCompleteEngineFileGeneration() override;
    void operationDidCompleteWithStatus(int status, const QVariantMap &statusData) override;

private:
    bool followUpScheduledOperation();
    void completeWithoutManager() override;
};
