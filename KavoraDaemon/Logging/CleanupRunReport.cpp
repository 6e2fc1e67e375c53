#include "KavoraDaemon/Logging/CleanupRunReport.h"

#include "KavoraDaemon/Logging/ClientOnlineLogController.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QCoreApplication>
#include <QDateTime>

namespace CleanupRunReport {

namespace {

QString referenceText(const Run &run)
{
    const QString version =
        QStringLiteral("%1 Version: %2").arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion());
    const QString operation = operationName();
    return QStringLiteral("Ref : Username - %1!!!%2!!!Computer Name : %3!!!%4!!!%5 Start Time : %6!!!%7 End Time : %8!!!")
        .arg(KVStringExtensions::stringByAddingRFC3875PercentEscapesUsingEncodingForKey(run.account), version,
             TRUtility::currentMachineName(), run.status, operation, run.startTime, operation,
             QDateTime::currentDateTime().toString(QStringLiteral("MM/dd/yyyy hh:mm:ss AP")));
}

LogRecordElements recordHead(const Run &run, const LogRecordElement &time, const QString &operation,
                             const QString &uploadedSessionName)
{
    return {time,
            {QStringLiteral("uname"), run.account},
            {QStringLiteral("status"), run.status},
            {QStringLiteral("content"), referenceText(run), true},
            {QStringLiteral("optype"), operation},
            {QStringLiteral("lpath"), uploadedSessionName.isEmpty() ? QStringLiteral("No File") : uploadedSessionName, true}};
}

} // namespace

QString operationName()
{
    return QStringLiteral("Automatic Sync");
}

QString operationCode()
{
    return QStringLiteral("10");
}

bool appendIndexRecord(const Run &run, const QString &uploadedSessionName)
{
    const QString index = DailyLogIndex::filePath(run.sessionsFolder, QDate::currentDate(), DailyLogIndex::Variant::Day);
    const LogRecordElements record =
        recordHead(run, {QStringLiteral("datetime"), QDateTime::currentDateTime().toString(QStringLiteral("MM-dd-yyyy HH:mm:ss"))},
                   operationCode(), uploadedSessionName)
        + LogRecordElements{
            {QStringLiteral("files"), QString::number(run.files)},
            {QStringLiteral("filesinsync"), QStringLiteral("0")},
            {QStringLiteral("logfile"), run.sessionFile},
            {QStringLiteral("logname"), DailyLogIndex::logName(index)},
            {QStringLiteral("duration"), TRUtility::getSessionDurationWithStartDate(run.startTime, run.endTime)},
        };
    return DailyLogIndex::appendRecord(index, record, false);
}

// The record the account keeps names the operation and its time as the
// service reads them; the session file goes with it.
void upload(ClientOnlineLogController &log, const Run &run)
{
    const LogRecordElements record = recordHead(
        run, {QStringLiteral("DateTime"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
        operationName(), log.currentSessionFileName());
    log.setStatus(run.status);
    log.AppendMessageSessionUpload(DailyLogIndex::recordText(record),
                                   QStringLiteral("%1/SessionUpload/%2/").arg(run.accountFolder, run.computerFolder),
                                   QStringLiteral("/backup_restore_logs_do_not_delete/%1").arg(run.computerFolder));
}

} // namespace CleanupRunReport
