#include "StandIns/stova/StandInLines.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

namespace StandInLines {

namespace {
// The bytes written as entities in an escaped text: control characters and
// the XML marks. Bytes of characters beyond ASCII are 0x80 or above and go
// out as they are.
constexpr auto kNeedsEscape = [] {
    std::array<bool, 256> table {};
    for (int c = 0; c < 0x20; ++c)
        table[size_t(c)] = true;
    for (const unsigned char c : {'&', '<', '>', '"', '\''})
        table[c] = true;
    return table;
}();

bool needsEscape(char c)
{
    return kNeedsEscape[static_cast<unsigned char>(c)];
}

// The bytes a text can take in a line: an escaped character takes at most
// six ("&quot;").
size_t roomFor(std::string_view text)
{
    return 6 * text.size();
}

// Writes a line through a cursor into room made once for its longest
// form, so that each piece is a plain copy: the line of every file is
// written this way. finish() gives the line its written length.
class LineCursor
{
public:
    LineCursor(std::string &line, size_t room) : mLine(line)
    {
        const size_t before = line.size();
        line.resize(before + room);
        mAt = line.data() + before;
    }
    void finish() { mLine.resize(size_t(mAt - mLine.data())); }

    void put(char c) { *mAt++ = c; }
    void put(std::string_view text)
    {
        std::memcpy(mAt, text.data(), text.size());
        mAt += text.size();
    }
    void number(int64_t value) { mAt = std::to_chars(mAt, mAt + kNumberRoom, value).ptr; }
    // A number right-aligned in its column.
    void padded(int64_t value, int width)
    {
        char digits[kNumberRoom];
        const int length = int(std::to_chars(digits, digits + kNumberRoom, value).ptr - digits);
        for (int i = length; i < width; ++i)
            put(' ');
        put(std::string_view(digits, size_t(length)));
    }
    // "hh:mm:ss", the hours of at least two digits.
    void duration(int64_t seconds)
    {
        twoDigits(seconds / 3600);
        put(':');
        twoDigits(seconds / 60 % 60);
        put(':');
        twoDigits(seconds % 60);
    }
    // The UTF-8 text, with the XML escapes when asked; the runs between
    // escaped bytes are copied whole.
    void text(std::string_view value, bool escaped)
    {
        size_t start = 0;
        for (size_t i = 0; escaped && i < value.size(); ++i) {
            if (!needsEscape(value[i]))
                continue;
            put(value.substr(start, i - start));
            entity(value[i]);
            start = i + 1;
        }
        put(value.substr(start));
    }

    static constexpr size_t kNumberRoom = 24;

private:
    void twoDigits(int64_t value)
    {
        if (value >= 0 && value < 10)
            put('0');
        number(value);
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

    std::string &mLine;
    char *mAt = nullptr;
};

// Room for the numbers, marks and names of a line, besides its texts.
constexpr size_t kFixedRoom = 512;
// The flat form's number columns.
constexpr int kPaddedWidth = 15;

size_t roomFor(const StandInAttributes &attributes)
{
    size_t room = 0;
    for (const auto &[name, value] : attributes)
        room += roomFor(name) + roomFor(value) + 4;
    return room;
}

// The value with two decimals, a tie rounded away from zero (the engines
// read "0.13" for 0.125). A value on a tie is a whole number of eighths;
// the next value away from zero rounds the same way without the tie.
std::string_view twoDecimals(char *buffer, size_t room, double value)
{
    const double eighths = value * 8;
    if (std::isfinite(eighths) && std::trunc(eighths) == eighths && std::fmod(eighths, 2) != 0)
        value = std::nextafter(value, value > 0 ? HUGE_VAL : -HUGE_VAL);
    const char *end = std::to_chars(buffer, buffer + room, value, std::chars_format::fixed, 2).ptr;
    return std::string_view(buffer, size_t(end - buffer));
}

void putAttribute(LineCursor &out, std::string_view name, int64_t value)
{
    out.put(name);
    out.put("=\"");
    out.number(value);
    out.put("\" ");
}

void putAttribute(LineCursor &out, std::string_view name, std::string_view value)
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

std::string escape(const std::string &value)
{
    std::string escaped;
    LineCursor out(escaped, roomFor(value));
    out.text(value, true);
    out.finish();
    return escaped;
}

std::string xmlItem(const StandInAttributes &attributes)
{
    std::string line;
    LineCursor out(line, kFixedRoom + roomFor(attributes));
    out.put("<item ");
    putAttributes(out, attributes);
    out.put("/>");
    out.finish();
    return line;
}

std::string flat(const std::vector<std::string> &columns)
{
    std::string line;
    for (const std::string &column : columns) {
        line += '[';
        line += column;
        line += ']';
    }
    return line;
}

std::string padded(int64_t value)
{
    std::string line;
    LineCursor out(line, LineCursor::kNumberRoom + kPaddedWidth);
    out.padded(value, kPaddedWidth);
    out.finish();
    return line;
}

std::string time(int64_t secondsSinceEpoch)
{
    const time_t seconds = time_t(secondsSinceEpoch);
    struct tm parts {};
    gmtime_r(&seconds, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

void appendTransfer(std::string &line, const StandInTransfer &t, bool xml)
{
    // A file reported in sync moved nothing: its rate needs no conversion.
    char rate[400] = "0.00";
    const std::string_view rateText
        = t.bytesPerSecond == 0 ? std::string_view(rate) : twoDecimals(rate, sizeof rate, t.bytesPerSecond / 1024.0);
    LineCursor out(line, kFixedRoom + rateText.size() + roomFor(t.type) + roomFor(t.name) + roomFor(t.extra));
    const int64_t numbers[] = {t.offset, t.size, t.totalTransferred, t.totalSize, t.cumulative, t.percent};
    if (!xml) {
        for (const int64_t number : numbers) {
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
