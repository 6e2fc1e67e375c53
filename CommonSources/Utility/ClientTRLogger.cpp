/*
 * Hands lines to TRLogger for one path only, which is looked up on each call; success and error
 * lines both go out at the Information level.
 */
#include "CommonSources/Utility/ClientTRLogger.h"

#include "CommonSources/Utility/TRLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"

QString ClientTRLogger::archiveHelperLogPath()
{
    return TRLocalizedString(QStringLiteral("ArchiveHelperLogFilePath"));
}

void ClientTRLogger::logMsg(const QString &message, const QString &path)
{
    // The empty test is needed by itself: if the looked-up path were empty, an empty argument
    // would match it.
    if (path.isEmpty() || path != archiveHelperLogPath())
        return;
    // A missing message still leaves its line.
    TRLogger::logMsg(message.isNull() ? QString(QLatin1String("")) : message, TRLogger::Information, path);
}
