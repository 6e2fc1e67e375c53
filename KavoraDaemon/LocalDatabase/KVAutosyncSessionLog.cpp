#include "KavoraDaemon/LocalDatabase/KVAutosyncSessionLog.h"

#include "KavoraDaemon/Logging/CleanupRunReport.h"
#include "KavoraDaemon/Logging/ClientOnlineLogController.h"
#include "Platform/KVProfileAccess.h"
#include "Platform/NoFollowFolder.h"
#include "KavoraDaemon/LocalDatabase/KVSystemInfoUpload.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

void KVAutosyncSessionLog::sessionLogsUploadWithOperationsDetails(const QVariantMap &details, Run run)
{
    // Every caller is an autosync run; the records name it so.
    Q_ASSERT(details.value(QStringLiteral("opType")).toString() == CleanupRunReport::operationName());
    CleanupRunReport::Run report;
    report.account = run.user;
    report.status = run.status;
    report.startTime = run.startTime;
    report.endTime = TRUtility::getSessionLogTime();
    report.files = run.files;
    report.accountFolder = QDir::cleanPath(TRLocalizedPath(QStringLiteral("RootUserFolder"), {run.user}));
    report.computerFolder = KVSystemInfoUpload::computerFolderName(run.user);
    run.sessionText += run.status == QLatin1String("Success") ? QStringLiteral("\nOperation completed successfully\n")
                                                               : QStringLiteral("\nOperation failed\n");
    run.sessionText += QStringLiteral("\nEnd Time: %1\n").arg(report.endTime);

    // The uploaded copy is written first: the records name it.
    std::optional<ClientOnlineLogController::Setup> setup = KVSystemInfoUpload::uploadSetupFor(run.user, run.profile, 0);
    ClientOnlineLogController log;
    if (setup) {
        setup->sessionFolder = report.accountFolder + QStringLiteral("/SessionUpload/Sch");
        setup->computerName = report.computerFolder;
        setup->operationStartTime = run.startTime;
        log.setUp(*setup);
        log.AppendOperationMessage(run.sessionText);
    }
    KVProfileAccess::inHomeOf(run.profile, [&](const QString &home) {
        report.sessionsFolder = TRLocalizedPath(QStringLiteral("SessionLogsNewFolderPath"), {home});
        const QString folder = report.sessionsFolder + QStringLiteral("Archive Cleanup");
        QDir().mkpath(folder);
        // Its name is the time, which she can foresee: a pipe or a link put
        // there is refused without waiting.
        const QString path = folder + QLatin1Char('/') + QDateTime::currentDateTime().toString(QStringLiteral(" MM-dd-yyyy-HH-mm-ss"));
        const QByteArray text = run.sessionText.toUtf8();
        if (!text.isEmpty() && NoFollowFolder::appendFileAt(path, text))
            report.sessionFile = path;
        QDir().mkpath(DailyLogIndex::folderPath(report.sessionsFolder));
        if (!CleanupRunReport::appendIndexRecord(report, log.currentSessionFileName()))
            TRBackupProgressLogger::progressLogger()->logDaemonTrace(
                QStringLiteral("Autosync: the run's log-index record could not be written in %1").arg(report.sessionsFolder), true);
    });
    if (setup && !TRUtility::isMagicFileExists())
        CleanupRunReport::upload(log, report);
}
