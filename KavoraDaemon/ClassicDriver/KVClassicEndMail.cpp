#include "KavoraDaemon/ClassicDriver/KVClassicEndMail.h"

#include "Platform/DetachedThreads.h"
#include "KavoraDaemon/Logging/KavoraCoreOperationStatsModel.h"
#include "KavoraDaemon/Logging/KavoraLogsDataModel.h"
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"
#include "KavoraDaemon/Logging/KavoraScheduleLogsController.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"
#include "CommonSources/Utility/TRUtility.h"

#include <memory>

namespace {

QString sessionTime(const QDateTime &time)
{
    return time.toString(QStringLiteral("MM-dd-yyyy HH:mm:ss")).toUpper();
}

QString countsText(const KVClassicEndMail::Run &run)
{
    QString counts = QStringLiteral("\nFiles considered for backup: %1\nFiles already present in your account: %2"
                                    "\nFiles backed up now: %3  Size: %4")
                         .arg(run.totalCount)
                         .arg(run.inSyncCount)
                         .arg(run.successCount)
                         .arg(TRUtility::formatedFileSizeAsString(QVariant::fromValue(run.backedUpBytes)));
    if (run.failureCount > 0)
        counts += QStringLiteral("\nFiles failed to backup: %1").arg(run.failureCount);
    return counts;
}

} // namespace

namespace KVClassicEndMail {

void send(const KavoraUserData &user, const Run &run)
{
    KavoraCoreOperationStatsModel stats;
    stats.fileCountConsideredForEngine = quint64(run.totalCount);
    stats.fileCountSuccessForEngine = quint64(run.successCount);
    stats.fileCountSyncForEngine = quint64(run.inSyncCount);
    stats.fileCountFailureForEngine = quint64(run.failureCount);
    auto operation = std::make_shared<KavoraOperationDataModel>();
    operation->setOperationType(KavoraOperationDataModel::OnlineBackup);
    operation->setOperationDetailedType(0);
    operation->setOperationStartType(run.scheduled ? KavoraOperationDataModel::Scheduled : KavoraOperationDataModel::Interactive);
    auto logs = std::make_shared<KavoraLogsDataModel>();
    logs->setProfile(run.profile);
    logs->setStatus(run.status);
    logs->setOperationTypeName(QStringLiteral("Backup"));
    logs->setOperationDetailName(QStringLiteral("Backup"));
    logs->setIsIntOrSchForBackupStr(run.scheduled ? QStringLiteral("Scheduled backup") : QStringLiteral("Interactive backup"));
    logs->setOpLocation(QStringLiteral("Online"));
    logs->setStartTime(sessionTime(run.started));
    logs->setEndTime(sessionTime(run.ended));
    logs->setFileCountInfoStr(countsText(run));
    logs->setFinalStatusStr(run.summary);
    DetachedThreads::start([user, stats, operation, logs] {
        KavoraScheduleLogsController mail;
        mail.setDataForScheduleLogsController(user, stats, operation, std::nullopt, logs);
        mail.checkForEmailNotification();
    });
}

} // namespace KVClassicEndMail
