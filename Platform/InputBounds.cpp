#include "Platform/InputBounds.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <vector>

namespace InputBounds {

QString tooLarge(qint64 limit)
{
    // A bound below a mebibyte is said in kibibytes, not as "0 MiB".
    if (limit < (qint64(1) << 20))
        return QStringLiteral("larger than %1 KiB").arg(limit >> 10);
    return QStringLiteral("larger than %1 MiB").arg(limit >> 20);
}

bool appendWithin(QString &kept, const QString &text, qsizetype limit)
{
    // Once cut, kept ends with the line that says so and is past limit.
    if (kept.size() > limit)
        return text.isEmpty();
    const qsizetype room = limit - kept.size();
    if (text.size() <= room) {
        kept += text;
        return true;
    }
    kept += QStringView(text).left(room);
    kept += QStringLiteral("\nThe error text kept is longer than %1 characters: the rest of it is not kept\n").arg(limit);
    return false;
}

QString traced(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    return text.left(limit) + QStringLiteral(" ... (%1 characters in all)").arg(text.size());
}

QString tooDeep(int limit)
{
    return QStringLiteral("nested deeper than %1 levels").arg(limit);
}

QString tooMany(qint64 limit)
{
    return QStringLiteral("holding more than %1 values").arg(limit);
}

bool readAll(QIODevice &device, QByteArray *data, QString *reason, qint64 limit)
{
    // A file's size may change between a look at it and the read, so the
    // read itself stops one byte past the bound. The bytes are read in
    // pieces of what the device says it holds (a file's rest, and a byte
    // to find its end) rather than into a block as large as the bound: a
    // block that large, asked for and given back at each read of a small
    // file, set the allocator's own thresholds for the rest of the program,
    // which then kept up to that much of what it freed resident.
    constexpr qint64 kPiece = 64 * 1024;
    QByteArray bytes;
    while (bytes.size() <= limit) {
        const qint64 held = device.isSequential() ? device.bytesAvailable() : device.size() - device.pos();
        const QByteArray piece = device.read(std::min<qint64>(limit + 1 - bytes.size(), std::max(held + 1, kPiece)));
        if (piece.isEmpty())
            break;
        bytes.append(piece);
    }
    if (bytes.size() > limit) {
        if (reason)
            *reason = tooLarge(limit);
        return false;
    }
    if (data)
        *data = std::move(bytes);
    return true;
}

namespace {

// The position just past the first occurrence of what at or after from;
// end when there is none.
const char *pastNext(const char *from, const char *end, const char *what)
{
    const std::size_t length = std::strlen(what);
    for (const char *at = from; end - at >= std::ptrdiff_t(length); ++at) {
        if (std::memcmp(at, what, length) == 0)
            return at + length;
    }
    return end;
}

bool startsWith(const char *at, const char *end, const char *what)
{
    const std::size_t length = std::strlen(what);
    return end - at >= std::ptrdiff_t(length) && std::memcmp(at, what, length) == 0;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The '>' that ends a tag's inside (quoted values may hold one), or end. A
// declaration (<!DOCTYPE ...>) may hold an internal subset in brackets,
// itself holding declarations with '>': with subsets, a '>' inside
// brackets does not end it.
const char *closingAngle(const char *from, const char *end, bool subsets)
{
    int brackets = 0;
    char quote = 0;
    for (const char *at = from; at < end; ++at) {
        if (quote) {
            if (*at == quote)
                quote = 0;
        } else if (*at == '"' || *at == '\'') {
            quote = *at;
        } else if (subsets && (*at == '[' || *at == ']')) {
            brackets += *at == '[' ? 1 : -1;
        } else if (*at == '>' && brackets <= 0) {
            return at;
        }
    }
    return end;
}

} // namespace

int xmlNesting(const QByteArray &xml, int limit)
{
    const char *at = xml.constData();
    const char *const end = at + xml.size();
    std::vector<QByteArrayView> open;
    int deepest = 0;
    while (at < end) {
        at = static_cast<const char *>(std::memchr(at, '<', std::size_t(end - at)));
        if (!at)
            break;
        ++at;
        if (startsWith(at, end, "!--")) {
            at = pastNext(at + 3, end, "-->");
            continue;
        }
        if (startsWith(at, end, "![CDATA[")) {
            at = pastNext(at + 8, end, "]]>");
            continue;
        }
        if (startsWith(at, end, "?")) {
            at = pastNext(at + 1, end, "?>");
            continue;
        }
        if (startsWith(at, end, "!")) {
            at = std::min(closingAngle(at + 1, end, true) + 1, end);
            continue;
        }
        const bool closing = startsWith(at, end, "/");
        if (closing)
            ++at;
        const char *nameEnd = at;
        while (nameEnd < end && !isSpace(*nameEnd) && *nameEnd != '/' && *nameEnd != '>')
            ++nameEnd;
        const QByteArrayView name(at, nameEnd - at);
        const char *close = closingAngle(nameEnd, end, false);
        const bool selfClosing = close < end && close > nameEnd && close[-1] == '/';
        at = close < end ? close + 1 : end;
        if (closing) {
            if (open.empty() || open.back() != name)
                return -1;
            open.pop_back();
        } else if (!selfClosing) {
            open.push_back(name);
            if (int(open.size()) > limit)
                return limit + 1;
            deepest = std::max(deepest, int(open.size()));
        }
    }
    return deepest;
}

} // namespace InputBounds
