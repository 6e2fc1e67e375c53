#include "StandInLines.h"

#include <QDateTime>
#include <QStringEncoder>

#include <algorithm>
#include <charconv>

namespace StandInLines {

namespace {
bool needsEscape(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'';
}

// Appends the text as UTF-8. The bytes of a character beyond ASCII are all
// 0x80 or above, so escaping the bytes escapes the characters.
void appendUtf8(QByteArray &out, QStringView text)
{
    QStringEncoder encoder(QStringEncoder::Utf8);
    const qsizetype before = out.size();
    out.resize(before + encoder.requiredSpace(text.size()));
    char *end = encoder.appendToBuffer(out.data() + before, text);
    out.truncate(end - out.constData());
}

void appendEscaped(QByteArray &out, QStringView value)
{
    const qsizetype before = out.size();
    appendUtf8(out, value);
    // Most values (numbers, plain names) hold nothing to escape.
    if (std::none_of(out.cbegin() + before, out.cend(), needsEscape))
        return;
    const QByteArray plain = out.mid(before);
    out.truncate(before);
    for (const char c : plain) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                out += "&#" + QByteArray::number(int(c)) + ';';
            else
                out += c;
        }
    }
}

void appendPlainAttribute(QByteArray &out, const char *name, QByteArrayView value)
{
    out.append(name);
    out += "=\"";
    out.append(value);
    out += "\" ";
}

void appendTextAttribute(QByteArray &out, QByteArrayView name, QStringView value)
{
    out.append(name);
    out += "=\"";
    appendEscaped(out, value);
    out += "\" ";
}

void appendAttributes(QByteArray &out, const StandInAttributes &attributes)
{
    for (const auto &[name, value] : attributes)
        appendTextAttribute(out, name.toUtf8(), value);
}
} // namespace

QString escape(const QString &value)
{
    QByteArray escaped;
    escaped.reserve(value.size());
    appendEscaped(escaped, value);
    return QString::fromUtf8(escaped);
}

QString xmlItem(const StandInAttributes &attributes)
{
    QByteArray line;
    line.reserve(320);
    line += "<item ";
    appendAttributes(line, attributes);
    line += "/>";
    return QString::fromUtf8(line);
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
// Written for every file: built by hand rather than through printf.
constexpr int kPaddedWidth = 15;

void appendPadded(QByteArray &out, qint64 value)
{
    char text[24];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    const qsizetype length = end - text;
    out += '[';
    if (length < kPaddedWidth)
        out.append(kPaddedWidth - length, ' ');
    out.append(text, length);
    out += ']';
}

// "hh:mm:ss", the hours of at least two digits.
void appendDuration(QByteArray &out, qint64 seconds)
{
    const auto twoDigits = [&out](qint64 value) {
        char text[24];
        const auto [end, error] = std::to_chars(text, text + sizeof text, value);
        if (value >= 0 && value < 10)
            out += '0';
        out.append(text, end - text);
    };
    twoDigits(seconds / 3600);
    out += ':';
    twoDigits(seconds / 60 % 60);
    out += ':';
    twoDigits(seconds % 60);
}
} // namespace

void appendTransfer(QByteArray &line, const StandInTransfer &t, bool xml)
{
    // A file reported in sync moved nothing: its rate needs no conversion.
    const QByteArray rate = (t.bytesPerSecond == 0 ? QByteArray("0.00")
                                                   : QByteArray::number(t.bytesPerSecond / 1024.0, 'f', 2))
        + "kB/s";
    QByteArray duration;
    appendDuration(duration, t.remainingSeconds);
    if (!xml) {
        for (const qint64 number : {t.offset, t.size, t.totalTransferred, t.totalSize, t.cumulative, qint64(t.percent)})
            appendPadded(line, number);
        line += '[' + rate + "][" + duration + "][";
        appendUtf8(line, t.type);
        line += "][";
        appendUtf8(line, t.name);
        line += ']';
        return;
    }
    line += "<item ";
    const std::pair<const char *, qint64> numbers[] = {
        {"offset", t.offset},         {"size", t.size},          {"tottrf_sz", t.totalTransferred},
        {"tot_sz", t.totalSize},      {"cum_size", t.cumulative}, {"per", t.percent}};
    for (const auto &[name, value] : numbers)
        appendPlainAttribute(line, name, QByteArray::number(value));
    appendPlainAttribute(line, "rate_trf", rate);
    appendPlainAttribute(line, "remain_time", duration);
    appendTextAttribute(line, "trf_type", t.type);
    appendTextAttribute(line, "fname", t.name);
    appendAttributes(line, t.extra);
    line += "/>";
}

} // namespace StandInLines
