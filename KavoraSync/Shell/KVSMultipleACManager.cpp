#include "KVSMultipleACManager.h"

#include "SyncTrace.h"

KVSMultipleACManager::KVSMultipleACManager(const QString &consoleUser)
    : mConsoleUser(consoleUser)
{
    SyncTrace::daemon(QStringLiteral("KVSMultipleACManager initWithDetails: %1").arg(consoleUser));
}

QString KVSMultipleACManager::consoleUser() const
{
    return mConsoleUser;
}
