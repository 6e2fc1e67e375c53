#include "KavoraSync/Transfer/StovaBackupManager.h"

#include "KavoraSync/Database/SyncTrace.h"
#include "KavoraSync/Transfer/SyncToolInvocation.h"

QStringList SyncTransferSide::accountArguments() const
{
    return SyncToolInvocation::accountArguments(mUser);
}

QString SyncTransferSide::remoteSpec(const QString &path) const
{
    return SyncToolInvocation::remoteSpec(mUser, path);
}

QString SyncTransferSide::operationKind(bool restore) const
{
    if (!mOperationName.isEmpty())
        return mOperationName;
    return restore ? QStringLiteral("syncDown") : QStringLiteral("syncUp");
}

void SyncTransferSide::trace(const QString &line, bool flush) const
{
    SyncTrace::daemon(line, flush);
}
