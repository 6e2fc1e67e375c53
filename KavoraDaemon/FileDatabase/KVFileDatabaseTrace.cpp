#include "KavoraDaemon/FileDatabase/KVFileDatabaseTrace.h"

#include "CommonSources/Utility/TRBackupProgressLogger.h"

void logDedupTrace(const QString &message)
{
    TRBackupProgressLogger::progressLogger()->logDedupTrace(message, true);
}

void logInteractiveTrace(const QString &message)
{
    TRBackupProgressLogger::progressLogger()->logInteractiveTrace(message, true);
}
