#include "KVClassicLogRecord.h"

#include "DailyLogIndex.h"
#include "TRUtility.h"

#include <QDir>
#include <QLocale>
#include <QStringList>

namespace {

const QLatin1String kPlaceholder("        \n</record>");
// Where the per-user part of a path begins below a home folder.
const QLatin1String kHomeMarker("/.local/");

qint64 notNegative(qint64 value, const char *name, QStringList *notes)
{
    if (value >= 0)
        return value;
    if (notes)
        *notes << QStringLiteral("Resetting -ve count in appendXmlSessionLogToLogXML %1 :%2 ")
                      .arg(QLatin1String(name))
                      .arg(value);
    return 0;
}

QString element(const char *name, const QString &value)
{
    return QStringLiteral("    <%1>%2</%1>\n").arg(QLatin1String(name), DailyLogIndex::escaped(value));
}

} // namespace

QString KVClassicLogRecord::complete(const QString &recordText, const Values &values, QStringList *notes)
{
    const qint64 total = notNegative(values.totalFileCount, "mTotalFileCount", notes);
    const qint64 inSync = notNegative(values.fileInSyncCount, "mFileInSyncCount", notes);
    QString tail = element("files", QString::number(total)) + element("filesinsync", QString::number(inSync));
    const QString logFile = values.continuousBackup
                                ? QDir::cleanPath(values.sessionLogsFolder + QStringLiteral("/Backup")) + QLatin1Char('/')
                                      + values.now.toString(QStringLiteral(" MM-dd-yyyy")) + QStringLiteral("-00-00-00")
                                : values.sessionFilePath;
    tail += element("logfile", logFile);
    tail += element("logname", DailyLogIndex::logName(values.logXmlFilePath));
    tail += total != 0 ? element("duration", TRUtility::getSessionDurationWithStartDate(values.startTime, values.endTime))
                       : QStringLiteral("    <duration>--:--:--</duration>\n");
    if (values.hasDetails) {
        tail += element("size", values.details.value(QStringLiteral("backupSize")).toString());
        if (values.details.contains(QStringLiteral("alertString")))
            tail += element("alert", values.details.value(QStringLiteral("alertString")).toString());
        if (values.details.contains(QStringLiteral("totalfiles")))
            tail += element("backedupfiles", values.details.value(QStringLiteral("totalfiles")).toString());
    }
    tail += QStringLiteral("</record>        \n</records>");

    QString record = recordText;
    record.replace(kPlaceholder, tail);
    if (values.continuousBackup)
        record.replace(QLatin1String("<optype>Continuous Backup</optype>"), QLatin1String("<optype>7</optype>"));
    else if (values.restore)
        record.replace(QLatin1String("<optype>Schedule Restore</optype>"), QLatin1String("<optype>11</optype>"));
    else if (values.localBackup)
        record.replace(QLatin1String("<optype>Local Backup</optype>"), QLatin1String("<optype>14</optype>"));
    else
        record.replace(QLatin1String("<optype>Schedule Backup</optype>"), QLatin1String("<optype>2</optype>"));
    if (!values.continuousBackup
        && (values.cutoffBackup || (values.cancelled && !values.diskEjectedDuringRun)))
        record.replace(QLatin1String("<status>Failure</status>"), QLatin1String("<status>Cancelled</status>"));
    if (total == 0)
        record.replace(QLatin1String("<status>Success</status>"), QLatin1String("<status>--</status>"));

    const qsizetype begin = record.indexOf(QLatin1String("<DateTime>"));
    const qsizetype end = record.indexOf(QLatin1String("</DateTime>"));
    if (begin >= 0 && end > begin) {
        static const QLocale english(QLocale::English, QLocale::UnitedStates);
        record.replace(begin, end + 11 - begin,
                       QStringLiteral("<datetime>%1</datetime>")
                           .arg(english.toString(values.now, QStringLiteral("MMM dd, yyyy hh:mm:ss AP"))));
    }
    return record;
}

QString KVClassicLogRecord::logXmlFilePath(const QString &sessionLogsFolder, const QString &schedulerReferenceFilePath,
                                           bool continuousBackup, const QDate &day)
{
    QString base = sessionLogsFolder;
    const qsizetype referenceMarker = schedulerReferenceFilePath.indexOf(kHomeMarker);
    const qsizetype baseMarker = base.indexOf(kHomeMarker);
    if (referenceMarker >= 0 && baseMarker >= 0)
        base = schedulerReferenceFilePath.left(referenceMarker) + base.mid(baseMarker);
    return DailyLogIndex::filePath(base, day,
                                   continuousBackup ? DailyLogIndex::Variant::ContinuousBackup : DailyLogIndex::Variant::Day);
}
