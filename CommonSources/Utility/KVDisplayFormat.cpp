#include "KVDisplayFormat.h"

#include "TRLocalizedString.h"

#include <QDateTime>
#include <QLocale>

namespace {

QString written(const QDateTime &moment, const char *key)
{
    // Month names and AM/PM as the table's format writes them, whatever the
    // process's locale.
    return moment.isValid() ? QLocale::c().toString(moment, TRLocalizedString(QLatin1String(key))) : QString();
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
