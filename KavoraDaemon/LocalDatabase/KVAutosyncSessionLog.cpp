#include "KVAutosyncSessionLog.h"

#include "ClientOnlineLogController.h"
#include "DailyLogIndex.h"
#include "KVProfileAccess.h"
#include "KVSystemInfoUpload.h"
#include "TRBackupProgressLogger.h"
#include "TRLocalizedString.h"
#include "TRUtility.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>

namespace {

const QLocale &english()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

QString opTypeOf(const QVariantMap &details)
{
    return details.value(QStringLiteral("opType")).toString();
}

// The run's session file in the profile's session logs, written whole with
// the profile's rights; empty when it cannot be.
QString writeSessionFile(const QString &profile, const QString &text)
{
    QString written;
    KVProfileAccess::inHomeOf(profile, [&](const QString &home) {
        const QString folder = TRLocalizedPath(QStringLiteral("SessionLogsNewFolderPath"), {home}) + QStringLiteral("Archive Cleanup");
        QDir().mkpath(folder);
        QFile file(folder + QLatin1Char('/') + QDateTime::currentDateTime().toString(QStringLiteral(" MM-dd-yyyy-HH-mm-ss")));
        if (file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(text.toUtf8()) == text.toUtf8().size())
            written = file.fileName();
    });
    return written;
}

} // namespace

QString KVAutosyncSessionLog::uploadRecord(const Run &run, const QVariantMap &details, const QString &sessionFileName,
                                           const QDateTime &now)
{
    const QString opType = opTypeOf(details);
    const QString reference =
        QStringLiteral("Ref : Username - %1!!!%2 Version: %3!!!Computer Name : %4!!!%5!!!%6 Start Time : %7!!!%8 End Time : %9!!!")
            .arg(run.user, TRLocalizedString(QStringLiteral("ApplicationName")), QCoreApplication::applicationVersion(),
                 TRUtility::currentMachineName(), run.status, opType, run.startTime, opType,
                 english().toString(now, QStringLiteral("MM/dd/yyyy hh:mm:ss AP")));
    return QStringLiteral("<record><DateTime>%1</DateTime><uname>%2</uname><status>%3</status><content>%4</content>"
                          "<optype>%5</optype><lpath>%6</lpath>        \n</record>")
        .arg(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), DailyLogIndex::escaped(run.user), run.status,
             DailyLogIndex::cdataSection(reference), DailyLogIndex::escaped(opType),
             DailyLogIndex::cdataSection(sessionFileName.isEmpty() ? QStringLiteral("No File") : sessionFileName));
}

QString KVAutosyncSessionLog::indexRecord(const QString &uploadRecord, const Run &run, const QString &sessionFile,
                                          const QString &indexFile, const QString &endTime, const QDateTime &now)
{
    const QString tail = QStringLiteral("    <files>%1</files>\n    <filesinsync>0</filesinsync>\n    <logfile>%2</logfile>\n"
                                        "    <logname>%3</logname>\n    <duration>%4</duration>\n</record>        \n</records>")
                             .arg(run.files)
                             .arg(DailyLogIndex::escaped(sessionFile), DailyLogIndex::logName(indexFile),
                                  TRUtility::getSessionDurationWithStartDate(run.startTime, endTime));
    QString record = uploadRecord;
    record.replace(QStringLiteral("        \n</record>"), tail);
    // The index knows the run by a periodic cleanup's number.
    record.replace(QStringLiteral("<optype>Automatic Sync</optype>"), QStringLiteral("<optype>10</optype>"));
    record.replace(QRegularExpression(QStringLiteral("<DateTime>.*</DateTime>")),
                   QStringLiteral("<datetime>%1</datetime>").arg(english().toString(now, QStringLiteral("MMM dd, yyyy hh:mm:ss AP"))));
    return record;
}

void KVAutosyncSessionLog::sessionLogsUploadWithOperationsDetails(const QVariantMap &details, Run run)
{
    const QString endTime = TRUtility::getSessionLogTime();
    run.sessionText += run.status == QLatin1String("Success") ? QStringLiteral("\nOperation completed successfully\n")
                                                               : QStringLiteral("\nOperation failed\n");
    run.sessionText += QStringLiteral("\nEnd Time: %1\n").arg(endTime);
    const QString sessionFile = writeSessionFile(run.profile, run.sessionText);

    // The uploaded copy is written first: the record names it.
    const QString computer = KVSystemInfoUpload::computerFolderName(run.user);
    const QString accountFolder = QDir::cleanPath(TRLocalizedPath(QStringLiteral("RootUserFolder"), {run.user}));
    std::optional<ClientOnlineLogController::Setup> setup = KVSystemInfoUpload::uploadSetupFor(run.user, run.profile, 0);
    ClientOnlineLogController upload;
    if (setup) {
        setup->sessionFolder = accountFolder + QStringLiteral("/SessionUpload/Sch");
        setup->computerName = computer;
        setup->operationStartTime = run.startTime;
        setup->status = run.status;
        upload.setUp(*setup);
        upload.AppendOperationMessage(run.sessionText);
    }
    const QDateTime now = QDateTime::currentDateTime();
    const QString record = uploadRecord(run, details, upload.currentSessionFileName(), now);

    KVProfileAccess::inHomeOf(run.profile, [&](const QString &home) {
        const QString index = DailyLogIndex::filePath(TRLocalizedPath(QStringLiteral("SessionLogsNewFolderPath"), {home}),
                                                      QDate::currentDate(), DailyLogIndex::Variant::Day);
        QDir().mkpath(QFileInfo(index).path());
        if (!DailyLogIndex::appendRecordText(index, indexRecord(record, run, sessionFile, index, endTime, now), false))
            TRBackupProgressLogger::progressLogger()->logDaemonTrace(
                QStringLiteral("Autosync: the run's log-index record could not be written to %1").arg(index), true);
    });
    if (!setup || QFileInfo::exists(TRLocalizedString(QStringLiteral("MagicFile"))))
        return;
    upload.AppendMessageSessionUpload(record, QStringLiteral("%1/SessionUpload/%2/").arg(accountFolder, computer),
                                      QStringLiteral("/backup_restore_logs_do_not_delete/%1").arg(computer));
}
