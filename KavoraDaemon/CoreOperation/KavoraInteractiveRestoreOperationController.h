#pragma once
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationMainController.h"

// Runs one restore core operation: an online restore (operation type 2:
// plain, trash, search, snapshot and version restores) or a restore from a
// local backup destination (type 3). Its manager is always a
// KavoraRestoreManager, started on a thread of its own; as the manager's
// controller delegate it turns its reports into "operationProgress"
// messages (file progress at most every 0.25 seconds) and log lines, and at
// the end sends the completion message, writes the logs and hands the
// operation back to the coordinator. A restore adds nothing to the used
// quota.
class KavoraInteractiveRestoreOperationController : public KavoraCoreOperationMainController
{
public:
    KavoraInteractiveRestoreOperationController() = default;

    void initializeOperationManager() override { initializeRestoreManager(); }
    void initializeRestoreManager();

    // ---- the manager's reports (start, file progress and errors: the base)
    void operationDidStartRetry() override;
    void operationDidCompleteEngineFileGeneration() override;
    void operationDidCompleteWithStatus(int status, const QVariantMap &statusData) override;

    // The completion message: the template with progress type 6, the status
    // entries and "completionStatus" (and, for the restore of one file
    // version, "restoreLocation").
    QVariantMap completionMessage(int status, const QVariantMap &statusData) const;
};
