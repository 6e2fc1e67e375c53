#include "StandInLines.h"

#include <QDateTime>

namespace StandInLines {

QString escape(const QString &value)
{
    QString escaped;
    escaped.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '&': escaped += QLatin1String("&amp;"); break;
        case '<': escaped += QLatin1String("&lt;"); break;
        case '>': escaped += QLatin1String("&gt;"); break;
        case '"': escaped += QLatin1String("&quot;"); break;
        case '\'': escaped += QLatin1String("&apos;"); break;
        default:
            if (c.unicode() < 0x20)
                escaped += QStringLiteral("&#%1;").arg(c.unicode());
            else
                escaped += c;
        }
    }
    return escaped;
}

QString xmlItem(const StandInAttributes &attributes)
{
    QString line = QStringLiteral("<item ");
    for (const auto &[name, value] : attributes)
        line += name + QLatin1String("=\"") + escape(value) + QLatin1String("\" ");
    return line + QLatin1String("/>");
}

QString flat(const QStringList &columns)
{
    QString line;
    for (const QString &column : columns)
        line += QLatin1Char('[') + column + QLatin1Char(']');
    return line;
}

QString padded(qint64 value)
{
    return QString::number(value).rightJustified(15, QLatin1Char(' '));
}

QString time(qint64 secondsSinceEpoch)
{
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

namespace {
QString rate(double bytesPerSecond)
{
    return QString::number(bytesPerSecond / 1024.0, 'f', 2) + QLatin1String("kB/s");
}

QString duration(qint64 seconds)
{
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

QString transfer(const StandInTransfer &t, bool xml)
{
    if (!xml) {
        return flat({padded(t.offset), padded(t.size), padded(t.totalTransferred), padded(t.totalSize),
                     padded(t.cumulative), padded(t.percent), rate(t.bytesPerSecond), duration(t.remainingSeconds),
                     t.type, t.name});
    }
    StandInAttributes attributes = {
        {QStringLiteral("offset"), QString::number(t.offset)},
        {QStringLiteral("size"), QString::number(t.size)},
        {QStringLiteral("tottrf_sz"), QString::number(t.totalTransferred)},
        {QStringLiteral("tot_sz"), QString::number(t.totalSize)},
        {QStringLiteral("cum_size"), QString::number(t.cumulative)},
        {QStringLiteral("per"), QString::number(t.percent)},
        {QStringLiteral("rate_trf"), rate(t.bytesPerSecond)},
        {QStringLiteral("remain_time"), duration(t.remainingSeconds)},
        {QStringLiteral("trf_type"), t.type},
        {QStringLiteral("fname"), t.name},
    };
    attributes += t.extra;
    return xmlItem(attributes);
}

} // namespace StandInLines
