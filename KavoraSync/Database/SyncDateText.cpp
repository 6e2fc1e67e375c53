#include "SyncDateText.h"


// Written by hand: every stat of a walk of many files makes one, and a
// format string is read anew at each call.
QString SyncDateText::fromDateTime(const QDateTime &dateTime)
{
    const QDateTime utc = dateTime.toUTC();
    const QDate date = utc.date();
    const QTime time = utc.time();
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d +0000", date.year(), date.month(), date.day(), time.hour(),
                             time.minute(), time.second());
}

QDateTime SyncDateText::dateFromString(const QString &text)
{
    if (text.size() < 19)
        return QDateTime();
    bool ok = true;
    auto field = [&](int from, int length) {
        bool fieldOk = false;
        const int value = text.mid(from, length).toInt(&fieldOk);
        ok = ok && fieldOk;
        return value;
    };
    const QDate date(field(0, 4), field(5, 2), field(8, 2));
    const QTime time(field(11, 2), field(14, 2), field(17, 2));
    if (!ok || !date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::UTC);
}

qint64 SyncDateText::serverSeconds(const QString &text)
{
    static constexpr char kShape[] = "dddd-dd-dd dd:dd:dd";
    if (text.size() != qsizetype(sizeof kShape - 1))
        return -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (kShape[i] == 'd' ? (c < u'0' || c > u'9') : c != char16_t(kShape[i]))
            return -1;
    }
    auto number = [&](int from, int length) {
        int value = 0;
        for (int i = from; i < from + length; ++i)
            value = value * 10 + (text.at(i).unicode() - u'0');
        return value;
    };
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        return -1;
    constexpr qint64 kEpochDay = 2440588; // the Julian day of 1970-01-01
    return (date.toJulianDay() - kEpochDay) * 86400 + hour * 3600 + minute * 60 + second;
}

QString SyncDateText::nameStamp(const QDateTime &dateTime)
{
    return dateTime.toUTC().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss-zzz"));
}
