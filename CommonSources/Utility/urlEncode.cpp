/*
 * Scrambles texts into Base64 form and back. Encoding frames the text with its pad count and
 * length, turns it into bytes, and applies Base64 twice with a rearrangement between the stages;
 * decoding undoes these steps in reverse and checks each one. The server-time form shares only the
 * rearrangement of groups of four.
 */
#include "CommonSources/Utility/urlEncode.h"

#include <array>

namespace {

// Output position i of a group takes input position kEncode[i].
constexpr std::array<int, 4> kEncode = {2, 0, 3, 1};
// The inverse of kEncode: "abcd" is encoded to "cadb", and taking positions 1, 3, 0, 2 of that
// gives "abcd" again. A change to one table needs the matching change to the other.
constexpr std::array<int, 4> kDecode = {1, 3, 0, 2};
constexpr int kLengthDigits = 10;

// Surrogate codes are not refused here, which toGeneralisedUtf8 relies on: a lone 0xD800 becomes
// the bytes ED A0 80.
void appendUtf8(QByteArray &out, char32_t code)
{
    if (code < 0x80) {
        out.append(char(code));
    } else if (code < 0x800) {
        out.append(char(0xC0 | (code >> 6)));
        out.append(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.append(char(0xE0 | (code >> 12)));
        out.append(char(0x80 | ((code >> 6) & 0x3F)));
        out.append(char(0x80 | (code & 0x3F)));
    } else {
        out.append(char(0xF0 | (code >> 18)));
        out.append(char(0x80 | ((code >> 12) & 0x3F)));
        out.append(char(0x80 | ((code >> 6) & 0x3F)));
        out.append(char(0x80 | (code & 0x3F)));
    }
}

// UTF-8 in which a lone surrogate code unit is kept as its own three bytes.
QByteArray toGeneralisedUtf8(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() * 3);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size()
            && QChar::isLowSurrogate(text[i + 1].unicode())) {
            appendUtf8(out, QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
            ++i;
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

// Reverse of toGeneralisedUtf8; false for bytes that are not of that form.
bool fromGeneralisedUtf8(const QByteArray &bytes, QString *text)
{
    text->clear();
    text->reserve(bytes.size());
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto lead = uchar(bytes[i]);
        // The lead byte tells how many continuation bytes follow; -1 marks a byte that cannot
        // start a sequence.
        const int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2
                        : (lead & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || i + extra >= bytes.size())
            return false;
        // The mask keeps the payload bits of the lead byte: 0x1F for one continuation byte, 0x0F
        // for two, 0x07 for three.
        char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto next = uchar(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        if (code > 0x10FFFF)
            return false;
        if (code >= 0x10000) {
            text->append(QChar(QChar::highSurrogate(code)));
            text->append(QChar(QChar::lowSurrogate(code)));
        } else {
            text->append(QChar(char16_t(code)));
        }
        i += extra + 1;
    }
    return true;
}

QByteArray strictBase64(const QString &text, bool *ok)
{
    const auto result = QByteArray::fromBase64Encoding(text.toLatin1(),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    *ok = bool(result) && !text.isEmpty();
    return result.decoded;
}

} // namespace

// The entries of order index the group unchecked, so each must lie in 0 to 3.
QString urlEncode::rearranged(const QString &text, const ServerTimeOrder &order)
{
    const qsizetype groups = text.size() / 4;
    QString out(groups * 4, Qt::Uninitialized);
    for (qsizetype g = 0; g < groups; ++g) {
        for (int i = 0; i < 4; ++i)
            out[g * 4 + i] = text[g * 4 + order[size_t(i)]];
    }
    return out;
}

QString urlEncode::swapCharsToEnc(const QString &text)
{
    return rearranged(text, kEncode);
}

QString urlEncode::swapCharsToDec(const QString &text)
{
    return rearranged(text, kDecode);
}

QString urlEncode::encryptServerTime(qint64 value, const ServerTimeOrder &order)
{
    // 1700000000 becomes "1700000000000000" and, with the default order, "7100000000000000".
    return rearranged(QString::number(value) + QStringLiteral("000000"), order);
}

namespace {

// Pad count, length as ten digits, then the text padded to a multiple of
// four with at least one "#" (rearranged when asked).
QString framedText(const QString &text, bool rearranged)
{
    const qsizetype length = text.size();
    // The pad is 1 to 4 and never 0: length 5 gets 3, length 8 gets 4. "hello" rearranged gives
    // "3", "0000000005" and "lhle#o##".
    const int pad = int(4 - length % 4);
    const QString padded = text + QString(pad, QLatin1Char('#'));
    return QString::number(pad) + QStringLiteral("%1").arg(length, kLengthDigits, 10, QLatin1Char('0'))
         + (rearranged ? urlEncode::swapCharsToEnc(padded) : padded);
}

} // namespace

QString urlEncode::encodePerRequirement(const QString &text)
{
    if (text.isEmpty())
        return {};
    const QString firstStage = QString::fromLatin1(toGeneralisedUtf8(framedText(text, true)).toBase64());
    // Base64 text has a length that is a multiple of four, so the rearrangement drops nothing
    // here.
    return QString::fromLatin1(swapCharsToEnc(firstStage).toLatin1().toBase64());
}

QString urlEncode::encodePerRequirementForCLUEncoding(const QString &text)
{
    if (text.isEmpty())
        return {};
    return QString::fromLatin1(framedText(text, false).toUtf8().toBase64().toBase64());
}

QString urlEncode::decodePerRequirement(const QString &encoded)
{
    if (encoded.isEmpty() || encoded.size() % 4 != 0)
        return {};
    bool ok = false;
    const QByteArray outer = strictBase64(encoded, &ok);
    if (!ok || outer.size() % 4 != 0)
        return {};
    const QByteArray inner = strictBase64(swapCharsToDec(QString::fromLatin1(outer)), &ok);
    QString header;
    // The frame must hold at least the pad digit and the ten length digits, 11 code units, before
    // they are read.
    if (!ok || !fromGeneralisedUtf8(inner, &header) || header.size() < 1 + kLengthDigits)
        return {};
    const int pad = header.left(1).toInt(&ok);
    if (!ok)
        return {};
    const qlonglong length = header.mid(1, kLengthDigits).toLongLong(&ok);
    const QString body = header.mid(1 + kLengthDigits);
    // The body must be exactly text plus pad, so a cut or lengthened frame gives an empty text.
    if (!ok || pad < 1 || pad > 4 || body.size() != length + pad)
        return {};
    // The order is undone before the cut, because the rearrangement may have moved "#" signs in
    // front of text characters.
    return swapCharsToDec(body).left(length);
}
