/*
 * Decides from one settings entry whether the next enumeration should start at the given moment.
 */
#include "KavoraDaemon/Enumeration/KVEnumerationSchedule.h"

bool KVEnumerationSchedule::isDue(const QVariantMap &entry, const QDateTime &now)
{
    const QDateTime enumerationTime = entry.value(QStringLiteral("EnumerationTime")).toDateTime();
    QDateTime last = entry.value(QStringLiteral("LastEnumeratedTime")).toDateTime();
    if (!enumerationTime.isValid() || !last.isValid())
        return false;
    // secsTo drops part seconds: from 10:00:00.900 to 10:01:00.100 it gives 59, and a one-minute
    // interval would miss that check.
    last = last.addMSecs(-last.time().msec());
    const qint64 count = entry.value(QStringLiteral("VerifySelection")).toLongLong();
    const QString frequency = entry.value(QStringLiteral("EnumerationFrequency")).toString();
    if (frequency == QLatin1String("Days")) {
        const QDateTime local = last.toLocalTime();
        QDateTime at(local.date(), enumerationTime.toLocalTime().time());
        // With N = 1 and a set time of 14:00, a last run at 09:00 gives 14:00 that day, one at
        // 15:00 gives 14:00 the next day.
        at = at > local ? at.addDays(count - 1) : at.addDays(count);
        return now >= at;
    }
    qint64 intervalSecs = 0;
    if (frequency == QLatin1String("Minutes"))
        intervalSecs = 60 * qMax<qint64>(count, 1);
    else if (frequency == QLatin1String("Hours"))
        intervalSecs = 3600 * qMax<qint64>(count, 1);
    else
        return false;
    return last.secsTo(now) >= intervalSecs;
}
