#include "SyncDateText.h"


QString SyncDateText::fromDateTime(const QDateTime &dateTime)
{
    return dateTime.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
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

QString SyncDateText::nameStamp(const QDateTime &dateTime)
{
    return dateTime.toUTC().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss-zzz"));
}
