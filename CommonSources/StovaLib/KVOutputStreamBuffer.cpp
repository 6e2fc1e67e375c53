#include "CommonSources/StovaLib/KVOutputStreamBuffer.h"

#include <QStringDecoder>

namespace {

// Length of an unfinished UTF-8 sequence at the end of bytes (0 when the
// last character is complete or the bytes are not UTF-8 there).
int unfinishedTail(const QByteArray &bytes)
{
    const int size = bytes.size();
    for (int back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes.at(size - back));
        if ((byte & 0xC0) == 0x80)
            continue;
        const int needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return needed > back ? back : 0;
    }
    return 0;
}

} // namespace

QString KVOutputStreamBuffer::fromMacRoman(const QByteArray &bytes)
{
    QStringDecoder decoder("macintosh");
    if (!decoder.isValid())
        return QString::fromLatin1(bytes);
    return decoder(bytes);
}

QString KVOutputStreamBuffer::decode(const QByteArray &chunk)
{
    QByteArray bytes = mHeld + chunk;
    const int tail = unfinishedTail(bytes);
    mHeld = bytes.right(tail);
    bytes.chop(tail);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    return utf8.hasError() ? fromMacRoman(bytes) : text;
}

QString KVOutputStreamBuffer::appendAndTakeLines(const QByteArray &chunk)
{
    mPartial += decode(chunk);
    const int lastFeed = mPartial.lastIndexOf(QLatin1Char('\n'));
    if (lastFeed < 0)
        return {};
    const QString lines = mPartial.left(lastFeed + 1);
    mPartial.remove(0, lastFeed + 1);
    return lines;
}

QString KVOutputStreamBuffer::finish()
{
    QString rest = mPartial + fromMacRoman(mHeld);
    reset();
    return rest;
}

void KVOutputStreamBuffer::reset()
{
    mHeld.clear();
    mPartial.clear();
}
