#include "Kavora/LocalBackup/OperationSummaryText.h"

#include "CommonSources/Utility/TRUtility.h"

#include <QObject>

QString operationSummaryText(const QVariantMap &completionReport, const QString &what)
{
    const QVariantMap data = completionReport.value(QStringLiteral("operationData")).toMap();
    const QVariantMap stats = data.value(QStringLiteral("statsData")).toMap();
    const auto number = [&](const char *key) { return stats.value(QLatin1String(key)).toLongLong(); };
    const int status = data.value(QStringLiteral("completionStatus")).toInt();
    QString text = status == 1   ? QObject::tr("%1 failed.").arg(what)
                   : status == 2 ? QObject::tr("%1 was stopped.").arg(what)
                   : number("fileCountFailureForEngine") > 0 ? QObject::tr("%1 completed with failures.").arg(what)
                                                             : QObject::tr("%1 completed successfully.").arg(what);
    text += QLatin1String("\n\n");
    text += QObject::tr("Files considered for backup: %1\n").arg(number("fileCountConsideredForEngine"));
    text += QObject::tr("Files backed up now: %1, Size: %2\n")
                .arg(number("fileCountSuccessForEngine"))
                .arg(TRUtility::formatedFileSizeAsString(stats.value(QStringLiteral("totalBackedUpFileSizeForEngine"))));
    if (number("fileCountFailureForEngine") > 0)
        text += QObject::tr("Files failed: %1\n").arg(number("fileCountFailureForEngine"));
    if (const QString error = stats.value(QStringLiteral("errorString")).toString(); status == 1 && !error.isEmpty())
        text += QObject::tr("Reason: %1\n").arg(error);
    return text;
}
