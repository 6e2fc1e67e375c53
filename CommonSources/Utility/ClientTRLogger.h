#pragma once
#include <QString>

// The archive helper's logger: class functions only, no buffer, no state.
// Its lines go to the archive helper's log alone (the key
// "ArchiveHelperLogFilePath"); a call that names any other file writes
// nothing, so that the helper's lines never mix into the traces. Lines are
// those of TRLogger: the message and a line feed.
class ClientTRLogger
{
public:
    ClientTRLogger() = delete;

    static QString archiveHelperLogPath();
    static void logMsg(const QString &message, const QString &path);
    static void logSuccessToFile(const QString &path, const QString &message) { logMsg(message, path); }
    static void logErrorToFile(const QString &path, const QString &message) { logMsg(message, path); }
};
