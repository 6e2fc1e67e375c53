#include "ClientOnlineLogController.h"

#include "DetachedThreads.h"
#include "DomainResponseHandler.h"
#include "KVDaemonWebService.h"
#include "TRBackupProgressLogger.h"
#include "urlEncode.h"

#include <QHash>

int ClientOnlineLogController::getOperationType(const QString &name)
{
    static const QHash<QString, int> codes = {
        {QStringLiteral("Backup"), 1},           {QStringLiteral("Schedule Backup"), 2},
        {QStringLiteral("Restore"), 3},          {QStringLiteral("Search"), 4},
        {QStringLiteral("Delete"), 5},           {QStringLiteral("Rename"), 6},
        {QStringLiteral("Continuous Backup"), 7}, {QStringLiteral("Archive Cleanup"), 8},
        {QStringLiteral("PutBack"), 9},          {QStringLiteral("Periodic Cleanup"), 10},
        {QStringLiteral("Schedule Restore"), 11},
    };
    return codes.value(name, 0);
}

void ClientOnlineLogController::postBackupSummary(const QVariantMap &summary)
{
    DetachedThreads::start([summary] { sendDashboardInfo(summary); });
}

// The account password stays out of the summary: the service learns the
// account from the user name, and the post needs no secret.
void ClientOnlineLogController::sendDashboardInfo(const QVariantMap &summary)
{
    TRBackupProgressLogger *logger = TRBackupProgressLogger::progressLogger();
    if (!DomainResponseHandler::isValidResponse()) {
        logger->logInteractiveTrace(QStringLiteral("Proxy Failure:Send dashboard info for user failed"), true);
        return;
    }
    const auto value = [&summary](const char *key) { return summary.value(QLatin1String(key)).toString(); };
    const QString user = value("user");
    const QString status = value("status");
    const URLConnection::Response response = KVDaemonWebService::postForm(
        KVDaemonWebService::serviceURL(QStringLiteral("/cgi-bin/kavora_backup_summary.cgi")),
        {{QStringLiteral("username"), user},
         {QStringLiteral("device_type"), value("deviceType")},
         {QStringLiteral("backup_status"), status},
         {QStringLiteral("backup_type"), QString::number(getOperationType(value("backupType")))},
         {QStringLiteral("backup_quota"), value("size")},
         {QStringLiteral("backup_date"), value("date")},
         {QStringLiteral("device_name"), value("mpc")},
         {QStringLiteral("backup_file_count"), value("considered")},
         {QStringLiteral("backup_success_file_count"), value("success")},
         {QStringLiteral("backup_failure_file_count"), value("failure")},
         {QStringLiteral("existing_file_count"), value("inSync")}});
    logger->logInteractiveTrace(QStringLiteral("Sent backup status %1 dashboard response: %2, for user: %3")
                                    .arg(status, urlEncode::encodePerRequirement(QString::fromUtf8(response.body)), user),
                                true);
}
