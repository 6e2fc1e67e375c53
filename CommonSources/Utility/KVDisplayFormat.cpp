#include "CommonSources/Utility/KVDisplayFormat.h"

#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDateTime>
#include <QStringList>
#include <QLocale>

#include <algorithm>
#include <limits>

namespace {

QString written(const QDateTime &moment, const char *key)
{
    return moment.isValid() ? KVDisplayFormat::dateTime(moment, TRLocalizedString(QLatin1String(key))) : QString();
}

} // namespace

QString KVDisplayFormat::date(const QDateTime &moment)
{
    return written(moment, "DisplayDateFormat");
}

QString KVDisplayFormat::dateTime(const QDateTime &moment)
{
    return written(moment, "DisplayDateTimeFormat");
}

QString KVDisplayFormat::dateTime(const QDateTime &moment, const QString &pattern)
{
    // Month names and AM/PM as the table's format writes them, whatever the
    // process's locale.
    return moment.isValid() ? QLocale::c().toString(moment, pattern) : QString();
}

QString KVDisplayFormat::dateTimePattern()
{
    return TRLocalizedString(QStringLiteral("DisplayDateTimeFormat"));
}

QString KVDisplayFormat::sessionTime(const QString &text)
{
    const QString trimmed = text.trimmed().toUpper();
    QDateTime moment = QDateTime::fromString(trimmed, QStringLiteral("MM-dd-yyyy HH:mm:ss"));
    if (!moment.isValid())
        moment = QDateTime::fromString(trimmed, QStringLiteral("MM-dd-yyyy hh:mm:ss AP"));
    return moment.isValid() ? dateTime(moment) : text;
}

QString KVDisplayFormat::duration(qint64 seconds)
{
    // An estimate from a count that ran past its total, or a clock set back,
    // can come out below zero: no time is left or has passed, rather than a
    // text with a minus in each part.
    constexpr qint64 kLongest = qint64(std::numeric_limits<int>::max()) * 3600 + 3599;
    seconds = std::clamp<qint64>(seconds, 0, kLongest);
    return TRUtility::timeDisplayFormatHour(int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60));
}

qint64 KVDisplayFormat::durationSeconds(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() != 3)
        return -1;
    qint64 total = 0;
    for (const QString &part : parts) {
        bool number = false;
        const qint64 value = part.toLongLong(&number);
        if (!number || value < 0)
            return -1;
        total = total * 60 + value;
    }
    return total;
}
