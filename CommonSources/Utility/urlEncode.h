#pragma once
#include <QString>

#include <array>

// The request-field transform: a keyless, reversible scrambling of a text into
// plain ASCII, used for dashboard request fields, for texts that must not stand
// plainly in a trace and for the stored client identity. It holds no secret.
//
// Layout before the two Base64 stages: one digit P (pad count 1..4), the input
// length N in UTF-16 code units as ten digits, then the input padded with P
// "#" and rearranged in groups of four code units.
//
// The rearrangement may split a surrogate pair, so the intermediate text is
// turned into bytes with a generalised UTF-8 that keeps a lone surrogate as a
// three-byte sequence; every text, including characters above U+FFFF, comes
// back unchanged. For texts without such splits the bytes are plain UTF-8.
class urlEncode
{
public:
    // Empty text for an empty input.
    static QString encodePerRequirement(const QString &text);
    // Reverse of encodePerRequirement; empty text for an empty or malformed input.
    static QString decodePerRequirement(const QString &encoded);
    // The storage tool's form: the same layout without the rearrangement,
    // UTF-8, Base64 twice. It prepares a secret for the tool's own encoder.
    static QString encodePerRequirementForCLUEncoding(const QString &text);

    // The fixed rearrangement of each complete group of four code units and its
    // reverse; a trailing incomplete group is dropped.
    static QString swapCharsToEnc(const QString &text);
    static QString swapCharsToDec(const QString &text);

    // The server-time form of a time value (seconds since 1970): its decimal
    // text followed by "000000", each group of four characters rearranged by
    // the order (output position i takes input position order[i]). The
    // dashboard keeps the order as a setting of its own; it is its own
    // reverse, so the same rearrangement reads a token back. A ten-digit time
    // gives sixteen characters. The whole value is written: a time past 2038
    // does not wrap to a negative one.
    using ServerTimeOrder = std::array<int, 4>;
    static constexpr ServerTimeOrder kServerTimeOrder{1, 0, 3, 2};
    static QString encryptServerTime(qint64 value, const ServerTimeOrder &order = kServerTimeOrder);
    // Every complete group of four rearranged by the order; a trailing
    // incomplete group is dropped.
    static QString rearranged(const QString &text, const ServerTimeOrder &order);
};
