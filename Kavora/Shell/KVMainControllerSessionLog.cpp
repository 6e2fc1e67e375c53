// Operations the application runs itself with the storage tool (deletions,
// renames, put-backs, emptied trashes) go into the daily log index that the
// log page reads, in the record form the daemon writes for its own, and to
// the account's logs through the daemon.
#include "Kavora/Shell/KVMainController.h"

#include "CommonSources/Utility/DailyLogIndex.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace {

QString logDetail(const QVariantMap &details, const char *key)
{
    return details.value(QLatin1String(key)).toString();
}

} // namespace

QString KVMainController::logXmlFilePath() const
{
    const QString sessions = KVAppUser::homePath(QStringLiteral("SessionLogsNewFolderPath"));
    const QString folder = DailyLogIndex::folderPath(sessions);
    // The index is the user's own: the application writes it as the user
    // and the daemon with the user's rights, so no one else needs it open.
    if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return DailyLogIndex::filePath(sessions, QDate::currentDate(), DailyLogIndex::Variant::Day);
}

LogRecordElements KVMainController::sessionLogRecord(const QVariantMap &details, const QString &indexPath) const
{
    const QString now = TRUtility::getSessionLogTime();
    const QString operation = logDetail(details, "opType");
    const QString status = logDetail(details, "status");
    QString content = QStringLiteral("Ref : Username - %1!!!%2 Version: %3!!!Computer Name : %4!!!%5!!!%6 Start Time : %7!!!%8 End Time : %9!!!")
                          .arg(mAccountUserName, TRLocalizedString(QStringLiteral("ApplicationName")),
                               QCoreApplication::applicationVersion(), TRUtility::machineName(), status, operation,
                               logDetail(details, "startTime").isEmpty() ? now : logDetail(details, "startTime"), operation, now);
    if (details.contains(QStringLiteral("TotalFileCount")))
        content += QStringLiteral("Files considered for %1: %2!!!").arg(operation, logDetail(details, "TotalFileCount"));
    LogRecordElements record{{QStringLiteral("datetime"), now},
                             {QStringLiteral("uname"), mAccountUserName},
                             {QStringLiteral("status"), status}};
    if (details.contains(QStringLiteral("duration")))
        record.append({QStringLiteral("duration"), logDetail(details, "duration")});
    if (details.contains(QStringLiteral("TotalFileCount")))
        record.append({QStringLiteral("files"), logDetail(details, "TotalFileCount")});
    if (details.contains(QStringLiteral("SyncFileCount")))
        record.append({QStringLiteral("filesinsync"), logDetail(details, "SyncFileCount")});
    record.append({QStringLiteral("content"), content});
    if (const QString code = operationType(operation); !code.isEmpty())
        record.append({QStringLiteral("optype"), code});
    const QString logFile = logDetail(details, "logFilePath");
    record.append({QStringLiteral("lpath"), logFile.isEmpty() ? QStringLiteral("No File") : QFileInfo(logFile).fileName()});
    record.append({QStringLiteral("logfile"), logFile.isEmpty() ? QStringLiteral("No File") : logFile});
    record.append({QStringLiteral("logname"), DailyLogIndex::logName(indexPath)});
    record.append({QStringLiteral("mpc"), TRUtility::machineName()});
    return record;
}

void KVMainController::sessionLogInformation(const QVariantMap &details)
{
    if (mAccountUserName.isEmpty())
        return;
    const QString path = logXmlFilePath();
    if (!DailyLogIndex::appendRecord(path, sessionLogRecord(details, path), false))
        KVAppTrace::log(QStringLiteral("The %1 record could not be added to the log index %2").arg(logDetail(details, "opType"), path));
}

void KVMainController::sessionLogsUploadWithOperationsDetails(const QVariantMap &details)
{
    // Local operations never reach the account.
    if (mAccountUserName.isEmpty() || logDetail(details, "opType").startsWith(QLatin1String("Local ")))
        return;
    QVariantMap data;
    for (const char *key : {"opType", "status", "startTime", "FileCount", "SuccessCount", "FailureCount"})
        if (details.contains(QLatin1String(key)))
            data.insert(QLatin1String(key), details.value(QLatin1String(key)));
    sendData({{QStringLiteral("type"), QStringLiteral("OperationLogUpload")}, {QStringLiteral("data"), data}});
}
