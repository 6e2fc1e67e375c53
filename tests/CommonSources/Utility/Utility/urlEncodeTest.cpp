/*
 * Checks a text encoder and its decoder from outside: the frame put round a text, the way back,
 * and the empty result for bad input. Encoding wraps the text in a frame, applies Base64,
 * rearranges the characters in groups of four and applies Base64 again; decoding runs those stages
 * backwards. A second form leaves the rearrangement out, and the server time token uses a
 * rearrangement alone. The tests share no state, so their order does not matter.
 */
#include "CommonSources/Utility/urlEncode.h"

#include <QByteArray>
#include <gtest/gtest.h>

namespace {

// The header text inside an encoded value: pad digit, ten-digit length, body.
QString innerHeader(const QString &encoded)
{
    const QByteArray outer = QByteArray::fromBase64(encoded.toLatin1());
    // The rearrangement handles whole groups of four, and Base64 text with its = signs has a
    // length divisible by four, so no character is lost between the two stages.
    const QString firstStage = urlEncode::swapCharsToDec(QString::fromLatin1(outer));
    return QString::fromUtf8(QByteArray::fromBase64(firstStage.toLatin1()));
}

} // namespace

TEST(urlEncode, RoundTripsEveryKindOfText)
{
    // The lengths cover different remainders modulo four, and the emoji take two UTF-16 units
    // each. One text ends in #, the character that fills the frames in the tool form, so a decoder
    // that merely stripped trailing # signs would damage it.
    const QString texts[] = {
        QStringLiteral("a"),
        QStringLiteral("abc"),
        QStringLiteral("abcd"),
        QStringLiteral("user@example.com:secret#"),
        QStringLiteral("Grüße, 東京"),
        QString::fromUtf8("emoji \xF0\x9F\x98\x80 and \xF0\x9F\x8E\x89!"),
        QString::fromUtf8("\xF0\x9F\x98\x80"),
        QString(1000, QLatin1Char('x')),
    };
    for (const QString &text : texts) {
        const QString encoded = urlEncode::encodePerRequirement(text);
        EXPECT_FALSE(encoded.isEmpty());
        // Callers turn the result into bytes with toLatin1, as innerHeader does, which keeps each
        // character only while the output stays in this range.
        for (const QChar c : encoded)
            EXPECT_LT(c.unicode(), 128) << qPrintable(text);
        EXPECT_EQ(urlEncode::decodePerRequirement(encoded), text) << qPrintable(text);
    }
}

TEST(urlEncode, PadsToAMultipleOfFourWithAtLeastOneCharacter)
{
    // The pad digit is 4 - length % 4: three characters need 1, while four need 4 and not 0.
    EXPECT_TRUE(innerHeader(urlEncode::encodePerRequirement(QStringLiteral("abc"))).startsWith(QLatin1String("10000000003")));
    EXPECT_TRUE(innerHeader(urlEncode::encodePerRequirement(QStringLiteral("abcd"))).startsWith(QLatin1String("40000000004")));
    // The length counts UTF-16 code units, not UTF-8 bytes.
    EXPECT_TRUE(innerHeader(urlEncode::encodePerRequirement(QStringLiteral("äö"))).startsWith(QLatin1String("20000000002")));
}

TEST(urlEncode, EmptyAndMalformedInputGiveTheEmptyText)
{
    EXPECT_TRUE(urlEncode::encodePerRequirement(QString()).isEmpty());
    EXPECT_TRUE(urlEncode::decodePerRequirement(QString()).isEmpty());
    // A failed decode gives the same empty text as empty input, so the result alone does not tell
    // a caller which of the two happened.
    for (const char *bad : {"abc", "****", "QUJD", "MDAwMDAwMDAwMDAwMDAwMA=="})
        EXPECT_TRUE(urlEncode::decodePerRequirement(QLatin1String(bad)).isEmpty()) << bad;
}

TEST(urlEncode, RearrangementIsUndoneAndDropsAnIncompleteGroup)
{
    EXPECT_EQ(urlEncode::swapCharsToDec(urlEncode::swapCharsToEnc(QStringLiteral("abcdefgh"))), QStringLiteral("abcdefgh"));
    // Without this check a rearrangement that moved nothing would pass the round trip above.
    EXPECT_NE(urlEncode::swapCharsToEnc(QStringLiteral("abcd")), QStringLiteral("abcd"));
    // Six characters hold one whole group; the last two, "ef", are dropped.
    EXPECT_EQ(urlEncode::swapCharsToEnc(QStringLiteral("abcdef")).size(), 4);
    EXPECT_TRUE(urlEncode::swapCharsToEnc(QString()).isEmpty());
}

TEST(urlEncode, TheToolFormFramesThePlainTextAndEncodesItTwice)
{
    // The empty row expects no output at all, not a frame with a zero length and four pad
    // characters.
    const struct
    {
        QString text;
        QString frame;
    } cases[] = {
        {QStringLiteral("abc"), QStringLiteral("10000000003abc#")},
        {QStringLiteral("abcd"), QStringLiteral("40000000004abcd####")},
        {QStringLiteral("pässwort"), QStringLiteral("40000000008pässwort####")},
        {QString(), QString()},
    };
    for (const auto &c : cases) {
        const QString encoded = urlEncode::encodePerRequirementForCLUEncoding(c.text);
        // fromBase64 skips characters outside its alphabet by default, so decoding alone would not
        // notice stray ones; encoding the bytes again and comparing does.
        const QByteArray once = QByteArray::fromBase64(encoded.toLatin1());
        EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(once)), c.frame) << qPrintable(c.text);
        // Both stages are plain Base64 of the stage before.
        EXPECT_EQ(once.toBase64(), encoded.toLatin1());
    }
}

TEST(urlEncode, TheServerTimeFormRearrangesTheTimeAndSixZeros)
{
    // In the first row 1234 5678 9000 0000 becomes 2143 6587 0900 0000. For 123 the nine
    // characters 123000000 hold two whole groups, 1230 and 0000, and the ninth character is lost.
    const struct
    {
        qint64 value;
        urlEncode::ServerTimeOrder order;
        QString token;
    } cases[] = {
        // Ten digits and six zeros: sixteen characters, each pair swapped.
        {1234567890, urlEncode::kServerTimeOrder, QStringLiteral("2143658709000000")},
        {1234567890, {3, 2, 1, 0}, QStringLiteral("4321876500090000")},
        // A time past 2038 keeps its whole value (no wrap to a negative one).
        {4102444800, urlEncode::kServerTimeOrder, QStringLiteral("1420448400000000")},
        // A trailing part of a group is dropped.
        {123, urlEncode::kServerTimeOrder, QStringLiteral("21030000")},
        {1, urlEncode::kServerTimeOrder, QStringLiteral("0100")},
    };
    for (const auto &c : cases) {
        const QString token = urlEncode::encryptServerTime(c.value, c.order);
        EXPECT_EQ(token, c.token) << c.value;
        // The order is its own reverse: the same rearrangement reads it back.
        const QString plain = urlEncode::rearranged(token, c.order);
        // Only rows that lost no characters can be read back whole. For 123 the token has eight
        // characters against nine expected, so that row checks the token alone. A new row needs an
        // order that is its own reverse, as swapping pairs and {3, 2, 1, 0} are.
        if (plain.size() == QString::number(c.value).size() + 6)
            EXPECT_EQ(plain, QString::number(c.value) + QStringLiteral("000000")) << c.value;
    }
}
