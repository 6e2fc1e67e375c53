/*
 * Walks a byte string one UTF-8 sequence at a time, to validate a file name or to make it
 * readable. Both walks rest on sequenceLength: isValidUtf8 stops at its first 0, while displayText
 * writes that byte as an escape and goes on.
 */
#include "KavoraDaemon/Enumeration/KVNativeFileName.h"

namespace {

bool isContinuation(uchar byte)
{
    return (byte & 0xC0) == 0x80;
}

// Length of the well-formed sequence that starts at text[0] (1 to 4), or 0.
int sequenceLength(const uchar *text, qsizetype available)
{
    const uchar lead = text[0];
    if (lead < 0x80)
        return 1;
    int length = 0;
    // Only the second byte's range depends on the lead byte; later bytes just have to be
    // continuations. E0 80 80 fails because 80 is below A0, and ED A0 80, which would be the
    // surrogate U+D800, because A0 is above 9F.
    uchar secondLow = 0x80;
    uchar secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            secondLow = 0xA0; // overlong
        else if (lead == 0xED)
            secondHigh = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            secondLow = 0x90; // overlong
        else if (lead == 0xF4)
            secondHigh = 0x8F; // above U+10FFFF
    } else {
        return 0;
    }
    // The length test comes first, so a sequence cut off by the end of the name returns 0 before a
    // byte past the end is read.
    if (available < length || text[1] < secondLow || text[1] > secondHigh)
        return 0;
    for (int i = 2; i < length; ++i) {
        if (!isContinuation(text[i]))
            return 0;
    }
    return length;
}

} // namespace

bool KVNativeFileName::isValidUtf8(const QByteArray &name)
{
    const auto *text = reinterpret_cast<const uchar *>(name.constData());
    const qsizetype size = name.size();
    for (qsizetype at = 0; at < size;) {
        const int length = sequenceLength(text + at, size - at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

QString KVNativeFileName::displayText(const QByteArray &name)
{
    const auto *text = reinterpret_cast<const uchar *>(name.constData());
    const qsizetype size = name.size();
    QString display;
    for (qsizetype at = 0; at < size;) {
        const int length = sequenceLength(text + at, size - at);
        if (length > 0) {
            display += QString::fromUtf8(name.constData() + at, length);
            at += length;
        } else {
            display += QLatin1String("\\x")
                       + QString::number(uint(text[at]), 16).toUpper().rightJustified(2, QLatin1Char('0'));
            // Just one byte is skipped, so what follows a bad lead byte survives: E9 2E gives
            // "\xE9" and then ".".
            ++at;
        }
    }
    return display;
}

QString KVNativeFileName::refusalReason(bool isFolder)
{
    return isFolder ? QStringLiteral("The folder name is not valid UTF-8, so the folder and everything in it cannot "
                                     "be backed up; rename it to back it up.")
                    : QStringLiteral("The file name is not valid UTF-8, so the file cannot be backed up; rename it "
                                     "to back it up.");
}
