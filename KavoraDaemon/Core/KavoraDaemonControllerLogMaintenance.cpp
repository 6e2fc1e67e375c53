// Keeps the trace and session logs in bounds.
#include "KavoraDaemon/Core/KavoraDaemonController.h"

#include "CommonSources/Utility/KVRetainSettings.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QFile>
#include <QFileInfo>

namespace {

constexpr qint64 kTruncateAt = 512001;
constexpr qint64 kKeptTail = 51200;
constexpr qint64 kTraceDeleteAt = 204801;
constexpr qint64 kMonitorTraceDeleteAt = 102401;

// Controller file ids: daemon, deduplication, scheduled-backup, monitor,
// remote, application-interface and schedule logs, in the order handled.
constexpr int kScheduledBackupLogId = 31;
constexpr int kMonitorTraceId = 26;
constexpr int kDeletionOrder[] = {27, 28, kScheduledBackupLogId, kMonitorTraceId, 0, 24, 25};

const char *const kTruncatedLogKeys[] = {
    "InteractiveSessionLog",  "OperationTraceFilePath",    "SyncInteractiveSessionLogFilePath",
    "DaemonTraceFilePath",    "DeduplicationTraceFilePath", "InteractiveTraceFilePath",
    "AppInterfaceTraceFilePath", "ScheduledBackupLog",      "MonitorTraceFilePath",
    "ScheduleTraceFilePath",
};

} // namespace

void KavoraDaemonController::truncateSessionLogs()
{
    if (KVRetainSettings::shouldRetainLogs())
        return;
    for (const char *key : kTruncatedLogKeys) {
        const QString path = TRLocalizedString(QLatin1String(key));
        const qint64 size = QFileInfo(path).size();
        if (!QFileInfo(path).isFile() || size < kTruncateAt)
            continue;
        const QByteArray tail = TRUtility::dataWithContentsOfFile(path, size - kKeptTail, kKeptTail);
        QFile file(path);
        if (!tail.isNull() && file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(tail);
    }
}

void KavoraDaemonController::cleanupLogFiles()
{
    if (KVRetainSettings::shouldRetainLogs())
        return;
    for (const int id : kDeletionOrder) {
        const QString path = pathForApplicationFile(id);
        const qint64 limit = id == kMonitorTraceId ? kMonitorTraceDeleteAt : kTraceDeleteAt;
        if (QFileInfo(path).size() < limit)
            continue;
        if (id == kScheduledBackupLogId)
            TRBackupProgressLogger::progressLogger()->logDaemonTrace(QStringLiteral("Removing ScheduleBackupLog"), true);
        QFile::remove(path);
    }
}

void KavoraDaemonController::addPermissionDeniedFolders(const QStringList &folders)
{
    mPermissionDeniedFoldersArr.update([&folders](QStringList &list) { list.append(folders); });
    writePermissionDeniedFoldersToLog();
}

// The user learns from the session log which folders were left out, since
// nothing of them reaches the account.
void KavoraDaemonController::writePermissionDeniedFoldersToLog()
{
    QStringList folders;
    mPermissionDeniedFoldersArr.update([&folders](QStringList &list) { folders.swap(list); });
    TRBackupProgressLogger *logger = TRBackupProgressLogger::progressLogger();
    const QString session = mSessionFilePath.get();
    for (QString folder : std::as_const(folders)) {
        // A line break in a name the user chose must not start a line of its own.
        folder.replace(QLatin1Char('\n'), QLatin1String("\\n")).replace(QLatin1Char('\r'), QLatin1String("\\r"));
        const QString line = QStringLiteral("Error: %1 Reason: Permission denied").arg(folder);
        logger->logDaemonSession(line, true);
        if (!session.isEmpty())
            logger->writeSessionLog(line, session, true);
        logger->logDaemonTrace(line, true);
    }
}
