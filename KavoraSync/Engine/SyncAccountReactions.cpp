#include "KavoraSync/Engine/SyncAccountReactions.h"

#include "KavoraSync/Transfer/StovaBackupManager.h"

SyncAccountReactions::Reaction SyncAccountReactions::toErrorText(const QString &text)
{
    if (text.contains(QLatin1String("password mismatch")))
        return Reaction::PasswordChanged;
    if (StovaBackupManager::accountErrorCode(text) == StovaBackupManager::AccountEnded)
        return Reaction::AccountCancelled;
    return Reaction::None;
}

SyncAccountReactions::Reaction SyncAccountReactions::toTransferError(int code)
{
    switch (code) {
    case StovaBackupManager::Maintenance:
    case StovaBackupManager::Blocked:
        return Reaction::WaitForAccount;
    case StovaBackupManager::AccountEnded:
        return Reaction::AccountCancelled;
    case StovaBackupManager::PasswordMismatch:
        return Reaction::PasswordChanged;
    default:
        return Reaction::None;
    }
}

bool SyncAccountReactions::beginWait(bool restartAfter)
{
    if (mWaiting)
        return false;
    mWaiting = true;
    // A start-over asked by an earlier wait whose details never came holds.
    mRestartAfter = mRestartAfter || restartAfter;
    return true;
}

bool SyncAccountReactions::detailsIn()
{
    if (mRestartAfter) {
        mRestartAfter = false;
        return true;
    }
    mWaiting = false;
    return false;
}
