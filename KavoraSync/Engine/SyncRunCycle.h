#pragma once
#include "KavoraSync/Database/SyncFileRecord.h"
#include "KavoraSync/Transfer/StovaBackupManager.h"

#include <QString>

// What every run of a pass (downloads, uploads, the server events) asks of
// the cycle that drives it; each run's own Cycle adds what only it needs.
class SyncRunCycle
{
public:
    virtual ~SyncRunCycle() = default;
    // A local file changed (or is to be looked at again): it goes up.
    virtual void handleFileChange(const QString &fullPath, const SyncFileRecord *lookedNow) = 0;
    virtual void reportTransferEnd(const StovaBackupManager &runner, StovaBackupManager::Outcome outcome) = 0;
    // After a run that lost its connection: the account's server anew.
    virtual void askServerAddressAgain() = 0;
    // What a failure report says of the account (its end, a changed password).
    virtual void reactToAccountError(const QString &text) = 0;
    virtual void requestQuota(bool freeSpaceCheck) = 0;
    // Tells the account's other computers of a change made here.
    virtual void startPushing(const QString &user, const QString &messageID, const QString &filePath) = 0;
    // The transferred files' results are to go into the database soon.
    virtual void writeResultsSoon() = 0;
    // The monitor's line of what runs, and the user's notices.
    virtual void showActivity(const QString &toolTip) = 0;
    virtual void endActivity(const QString &toolTip) = 0;
    virtual void showNotice(const QString &notice) = 0;
};
