#include "CommonSources/StovaLib/KVOutputStreamBuffer.h"

#include <QStringDecoder>

#include <utility>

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
    const QString decoded = decode(chunk);
    const qsizetype lastFeed = decoded.lastIndexOf(QLatin1Char('\n'));
    if (lastFeed < 0) {
        // Only the new text is copied: output without a line feed grows the
        // held line in place. A line past the bound is handed on as it is,
        // so that a child's endless line holds no more than that.
        mPartial.append(decoded);
        if (mPartial.size() < kMaxHeldLine)
            return {};
        QString line = std::exchange(mPartial, QString());
        line.append(QLatin1Char('\n'));
        return line;
    }
    // Made at its size: grown by appending, a piece's text took up to twice
    // its room, and it lives while its lines are read. The unfinished line
    // is copied out: cut in place, the held line kept the room of the
    // largest text so far until the run's end.
    QString text;
    text.reserve(mPartial.size() + lastFeed + 1);
    text.append(mPartial).append(QStringView(decoded).first(lastFeed + 1));
    mPartial = decoded.sliced(lastFeed + 1);
    return text;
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
