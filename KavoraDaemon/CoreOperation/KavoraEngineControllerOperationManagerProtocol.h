#pragma once
#include "KavoraDaemon/CoreOperation/KavoraEngineOperationManagerProtocol.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"

#include <QString>

#include <memory>

// What the engine pool (KavoraCoreOperationEnginesController) asks of and
// tells the manager of its operation. The manager is also the engines'
// manager, hence the base class.
//
// Calls come on the pool's serial queue "enginesCreationQueue" (decisions and
// completion), on engine threads (retry limit) and on the manager's own
// threads (configuration). Methods with a body are optional: the body is
// what a manager that does not take part answers.
class KavoraEngineControllerOperationManagerProtocol : public KavoraEngineOperationManagerProtocol
{
public:
    // Every engine has finished: the manager completes the operation. The
    // pool says so at most once.
    virtual void enginesControllerDidCompleteAllEnginesProcessing() = 0;
    // Input-list creation is over (or the operation was stopped): the
    // operation may finish once the engines are idle.
    virtual bool shouldCompleteEngineProcessing() = 0;
    // The operation is neither stopped nor failed.
    virtual bool shouldContinueEngineProcessing() = 0;

    // An engine is about to take list index (first run; not on a relaunch),
    // before its arguments are built from the list. False when the list
    // must not run (the manager has failed the operation): no engine
    // starts for it.
    virtual bool engineWillStartInputList(qint64 /*index*/) { return true; }
    // List index is written and comes next: a manager may read what it
    // needs of it now, while the running engines work, so that its start
    // waits only for what must be looked at then. True when it has read
    // the list (the pool then also takes the list's head line ahead).
    virtual bool engineMayPrepareInputList(qint64 /*index*/) { return false; }

    // The account record of the operation.
    virtual std::shared_ptr<KavoraUserData> userObject() const = 0;
    // The Linux user (profile) whose operation it is.
    virtual QString profile() const = 0;
    virtual bool notifySpecialFailureState() const { return false; }

    // A per-engine or the cumulative retry limit was passed: the manager
    // fails and terminates the operation. Answers false when this manager
    // does not stop operations for that (the pool then only traces).
    virtual bool stopBackupAsEngineExceededRetryLimit() { return false; }
    virtual void linkOperationHandlerDidCompleteAllEnginesProcessing() {}
    // "<user>@<server>::home" of a restore.
    virtual QString getUserAtServerArgument() { return QString(); }
    // False when a local operation's check files do not validate (its
    // "--def-local=" option is then left out).
    virtual bool validateCheckSumsFiles() { return true; }
    virtual void startLinkFileGeneration() {}
    virtual bool shouldStartLinkFileGeneration() { return false; }
    virtual void completePendingFailedFilesBackupOperations() {}
    virtual bool hasPendingFailedFilesOperation() { return false; }
    virtual bool isLinkFileListGenerationTriggered() { return false; }
    virtual bool hasPendingLinkFailedFilesOperation() { return false; }
    virtual void completePendingLinkFailedFilesBackupOperation() {}
    virtual void resetParserOutputReceived() {}
    // Deduplicated online backups waiting for their lists: the account
    // database updater of the user and profile writes its pending records.
    virtual void completePedingBackupRecordsUpdates() {}
    // Local backup to a Wi-Fi storage device: the manager the small-file
    // engines report to, and its temporary folder on the device.
    virtual KavoraEngineOperationManagerProtocol *webdavTransferManager() { return nullptr; }
    virtual QString wifzAravevTempDestination() const { return QString(); }
};
