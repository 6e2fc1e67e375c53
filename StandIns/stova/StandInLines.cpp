#include "StandInLines.h"

#include <QDateTime>

#include <algorithm>
#include <cstdio>

namespace StandInLines {

namespace {
bool needsEscape(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || u == '&' || u == '<' || u == '>' || u == '"' || u == '\'';
}

void appendEscaped(QString &out, const QString &value)
{
    // Most values (numbers, plain names) hold nothing to escape.
    if (std::none_of(value.cbegin(), value.cend(), needsEscape)) {
        out += value;
        return;
    }
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&apos;"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("&#%1;").arg(c.unicode());
            else
                out += c;
        }
    }
}
} // namespace

QString escape(const QString &value)
{
    QString escaped;
    escaped.reserve(value.size());
    appendEscaped(escaped, value);
    return escaped;
}

QString xmlItem(const StandInAttributes &attributes)
{
    QString line;
    line.reserve(320);
    line += QLatin1String("<item ");
    for (const auto &[name, value] : attributes) {
        line += name;
        line += QLatin1String("=\"");
        appendEscaped(line, value);
        line += QLatin1String("\" ");
    }
    line += QLatin1String("/>");
    return line;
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
    char text[72]; // three numbers of up to 20 characters each
    const int length = std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                                     static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return QString::fromLatin1(text, length);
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
