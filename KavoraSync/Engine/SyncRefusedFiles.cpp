#include "KavoraSync/Engine/SyncRefusedFiles.h"

bool SyncRefusedFiles::refuse(const QString &relativePath, const SyncFileRecord &state, const QString &reason)
{
    const auto known = mRefused.constFind(relativePath);
    if (known != mRefused.cend() && known->state.sameState(state) && known->reason == reason)
        return false;
    mRefused.insert(relativePath, {state, reason});
    return true;
}

bool SyncRefusedFiles::stillRefused(const QString &relativePath, const SyncFileRecord &now)
{
    const auto known = mRefused.constFind(relativePath);
    if (known == mRefused.cend())
        return false;
    if (known->state.exists && known->state.sameState(now))
        return true;
    mRefused.erase(known);
    return false;
}

void SyncRefusedFiles::verificationFailed(const QString &name)
{
    mFailedVerifications.insert(name);
}
