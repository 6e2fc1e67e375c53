#include "KavoraSync/Database/SyncDateText.h"

QString SyncDateText::fromDateTime(const QDateTime &dateTime)
{
    return fromSeconds(dateTime.toSecsSinceEpoch());
}

// Written by hand from the count of days: every look at a file makes one
// (several for each file of a sync run), and going through a date object and
// a format took more than the look itself.
QString SyncDateText::fromSeconds(qint64 secondsSinceEpoch)
{
    constexpr qint64 kDay = 86400;
    qint64 days = secondsSinceEpoch / kDay;
    qint64 rest = secondsSinceEpoch % kDay;
    if (rest < 0) {
        rest += kDay;
        --days;
    }
    // The civil date of a day count: 400-year eras that start on 1 March
    // 0000, so that the leap day is the last day of each year of the era.
    const qint64 shifted = days + 719468;
    const qint64 era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const qint64 dayOfEra = shifted - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 monthFromMarch = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    const int month = int(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    const int year = int(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    const int second = int(rest);
    char text[] = "0000-00-00 00:00:00 +0000";
    const auto put = [&text](int at, int width, int value) {
        for (int i = at + width - 1; i >= at; --i, value /= 10)
            text[i] = char('0' + value % 10);
    };
    put(0, 4, year);
    put(5, 2, month);
    put(8, 2, day);
    put(11, 2, second / 3600);
    put(14, 2, second / 60 % 60);
    put(17, 2, second % 60);
    return QString::fromLatin1(text, int(sizeof text - 1));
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
