#include "StandInLines.h"

#include <QDateTime>
#include <QStringEncoder>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

namespace StandInLines {

namespace {
bool needsEscape(char16_t c)
{
    return c < 0x20 || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'';
}

// The bytes a text can take in a line: UTF-8 takes at most three bytes a
// unit, an escaped character at most six ("&quot;").
qsizetype roomFor(QStringView text)
{
    return 6 * text.size();
}

// Writes a line through a cursor into room made once for its longest
// form, so that each piece is a plain copy: the line of every file is
// written this way. finish() gives the line its written length.
class LineCursor
{
public:
    LineCursor(QByteArray &line, qsizetype room) : mLine(line)
    {
        const qsizetype before = line.size();
        line.resize(before + room);
        mAt = line.data() + before;
    }
    void finish() { mLine.truncate(mAt - mLine.constData()); }

    void put(char c) { *mAt++ = c; }
    void put(std::string_view text)
    {
        std::memcpy(mAt, text.data(), text.size());
        mAt += text.size();
    }
    void number(qint64 value) { mAt = std::to_chars(mAt, mAt + kNumberRoom, value).ptr; }
    // A number right-aligned in its column.
    void padded(qint64 value, int width)
    {
        char digits[kNumberRoom];
        const qsizetype length = std::to_chars(digits, digits + kNumberRoom, value).ptr - digits;
        for (qsizetype i = length; i < width; ++i)
            put(' ');
        put(std::string_view(digits, size_t(length)));
    }
    // "hh:mm:ss", the hours of at least two digits.
    void duration(qint64 seconds)
    {
        twoDigits(seconds / 3600);
        put(':');
        twoDigits(seconds / 60 % 60);
        put(':');
        twoDigits(seconds % 60);
    }
    // The text as UTF-8, with the XML escapes when asked.
    void text(QStringView value, bool escaped)
    {
        char *const start = mAt;
        for (const QChar unit : value) {
            const char16_t c = unit.unicode();
            // Beyond ASCII the encoder takes the whole text, for its
            // handling of surrogates.
            if (c >= 0x80) {
                mAt = start;
                encoded(value, escaped);
                return;
            }
            if (escaped && needsEscape(c))
                entity(char(c));
            else
                put(char(c));
        }
    }

    static constexpr qsizetype kNumberRoom = 24;

private:
    void twoDigits(qint64 value)
    {
        if (value >= 0 && value < 10)
            put('0');
        number(value);
    }
    void encoded(QStringView value, bool escaped)
    {
        QStringEncoder encoder(QStringEncoder::Utf8);
        char *const start = mAt;
        char *const end = encoder.appendToBuffer(start, value);
        if (!escaped || std::none_of(start, end, [](char c) { return c >= 0 && needsEscape(char16_t(c)); })) {
            mAt = end;
            return;
        }
        // The bytes of a character beyond ASCII are all 0x80 or above, so
        // escaping the bytes escapes the characters.
        const QByteArray plain(start, end - start);
        mAt = start;
        for (const char c : plain) {
            if (c >= 0 && needsEscape(char16_t(c)))
                entity(c);
            else
                put(c);
        }
    }
    void entity(char c)
    {
        switch (c) {
        case '&': put("&amp;"); break;
        case '<': put("&lt;"); break;
        case '>': put("&gt;"); break;
        case '"': put("&quot;"); break;
        case '\'': put("&apos;"); break;
        default:
            put("&#");
            number(c);
            put(';');
        }
    }

    QByteArray &mLine;
    char *mAt = nullptr;
};

// Room for the numbers, marks and names of a line, besides its texts.
constexpr qsizetype kFixedRoom = 512;
// The flat form's number columns.
constexpr int kPaddedWidth = 15;

qsizetype roomFor(const StandInAttributes &attributes)
{
    qsizetype room = 0;
    for (const auto &[name, value] : attributes)
        room += roomFor(name) + roomFor(value) + 4;
    return room;
}

void putAttribute(LineCursor &out, std::string_view name, qint64 value)
{
    out.put(name);
    out.put("=\"");
    out.number(value);
    out.put("\" ");
}

void putAttribute(LineCursor &out, std::string_view name, QStringView value)
{
    out.put(name);
    out.put("=\"");
    out.text(value, true);
    out.put("\" ");
}

void putAttributes(LineCursor &out, const StandInAttributes &attributes)
{
    for (const auto &[name, value] : attributes) {
        out.text(name, false);
        out.put("=\"");
        out.text(value, true);
        out.put("\" ");
    }
}
} // namespace

QString escape(const QString &value)
{
    QByteArray escaped;
    LineCursor out(escaped, roomFor(value));
    out.text(value, true);
    out.finish();
    return QString::fromUtf8(escaped);
}

QString xmlItem(const StandInAttributes &attributes)
{
    QByteArray line;
    LineCursor out(line, kFixedRoom + roomFor(attributes));
    out.put("<item ");
    putAttributes(out, attributes);
    out.put("/>");
    out.finish();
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

void appendTransfer(QByteArray &line, const StandInTransfer &t, bool xml)
{
    // A file reported in sync moved nothing: its rate needs no conversion.
    const QByteArray rate = t.bytesPerSecond == 0 ? QByteArray() : QByteArray::number(t.bytesPerSecond / 1024.0, 'f', 2);
    const std::string_view rateText = rate.isEmpty() ? std::string_view("0.00") : std::string_view(rate.constData(), rate.size());
    LineCursor out(line, kFixedRoom + rate.size() + roomFor(t.type) + roomFor(t.name) + roomFor(t.extra));
    const qint64 numbers[] = {t.offset, t.size, t.totalTransferred, t.totalSize, t.cumulative, t.percent};
    if (!xml) {
        for (const qint64 number : numbers) {
            out.put('[');
            out.padded(number, kPaddedWidth);
            out.put(']');
        }
        out.put('[');
        out.put(rateText);
        out.put("kB/s][");
        out.duration(t.remainingSeconds);
        out.put("][");
        out.text(t.type, false);
        out.put("][");
        out.text(t.name, false);
        out.put(']');
        out.finish();
        return;
    }
    out.put("<item ");
    const std::string_view names[] = {"offset", "size", "tottrf_sz", "tot_sz", "cum_size", "per"};
    for (size_t i = 0; i < std::size(numbers); ++i)
        putAttribute(out, names[i], numbers[i]);
    out.put("rate_trf=\"");
    out.put(rateText);
    out.put("kB/s\" remain_time=\"");
    out.duration(t.remainingSeconds);
    out.put("\" ");
    putAttribute(out, "trf_type", t.type);
    putAttribute(out, "fname", t.name);
    putAttributes(out, t.extra);
    out.put("/>");
    out.finish();
}

} // namespace StandInLines
