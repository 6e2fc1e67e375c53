/*
 * Converts texts and time tokens between their plain form and the one exchanged with the
 * computers. Scrambling rearranges characters in groups of four between two rounds of Base64, and
 * packing puts gzip and Base64 in front of that. The orders are read once by the constructor and
 * never change afterwards, so the methods can be called in any sequence.
 */
#include "StandIns/service/StandInDashboardText.h"

#include <QByteArray>

#include <zlib.h>

namespace {

void readOrder(const QString &text, const char *fallback, int *order)
{
    // Only the length is tested here. A text of four characters has to hold each of the digits 0
    // to 3 once, because they serve as indexes in moved().
    const QString chosen = text.size() == 4 ? text : QString::fromLatin1(fallback);
    for (int i = 0; i < 4; ++i)
        order[i] = chosen.at(i).digitValue();
}

QByteArray strictBase64(const QByteArray &text, bool *ok)
{
    const auto result = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    *ok = bool(result);
    return result.decoded;
}

} // namespace

StandInDashboardText::StandInDashboardText(const QString &textPermutation, const QString &timePermutation)
{
    readOrder(textPermutation, "2031", mText);
    readOrder(timePermutation, "1032", mTime);
    // Builds the inverse order: "2031" gives 1, 3, 0, 2. It turns "abcd" into "cadb", and the
    // inverse turns that back into "abcd".
    for (int i = 0; i < 4; ++i)
        mTextBack[mText[i]] = i;
}

QString StandInDashboardText::moved(const QString &text, const int *order)
{
    QString out;
    // Characters behind the last full group of four are dropped, so callers pass lengths that are
    // multiples of four.
    for (qsizetype at = 0; at + 4 <= text.size(); at += 4)
        for (int i = 0; i < 4; ++i)
            out += text.at(at + order[i]);
    return out;
}

QString StandInDashboardText::scramble(const QString &text) const
{
    if (text.isEmpty())
        return {};
    // The fill is 1 to 4, never 0. "hello" gets three "#" and the header "3" and "0000000005", so
    // inner is "30000000005lhle#o##".
    const int fill = 4 - int(text.size() % 4);
    const QString inner = QString::number(fill) + QString::number(text.size()).rightJustified(10, QLatin1Char('0'))
                          + moved(text + QString(fill, QLatin1Char('#')), mText);
    const QString middle = moved(QString::fromLatin1(inner.toUtf8().toBase64()), mText);
    return QString::fromLatin1(middle.toLatin1().toBase64());
}

QString StandInDashboardText::unscramble(const QString &text) const
{
    bool ok = false;
    const QByteArray outer = strictBase64(text.toLatin1(), &ok);
    if (!ok)
        return {};
    const QByteArray inner = strictBase64(moved(QString::fromLatin1(outer), mTextBack).toLatin1(), &ok);
    if (!ok || inner.size() < 11)
        return {};
    const QString header = QString::fromUtf8(inner);
    const int fill = header.left(1).toInt();
    const int length = header.mid(1, 10).toInt(&ok);
    if (!ok || header.size() < 11 + length + fill)
        return {};
    // The fill has to be moved back together with the text, since it completes the last group;
    // only then can it be cut off.
    return moved(header.mid(11, length + fill), mTextBack).left(length);
}

QString StandInDashboardText::token(qint64 seconds) const
{
    // Ten digits of seconds and six zeros make the 16 characters seconds() expects: 1712345678
    // becomes "7121436587000000".
    return moved(QString::number(seconds) + QStringLiteral("000000"), mTime);
}

qint64 StandInDashboardText::seconds(const QString &token) const
{
    if (token.size() != 16)
        return -1;
    // The default order swaps neighbours and so undoes itself, which is why mTime serves here as
    // well.
    const QString plain = moved(token, mTime);
    bool ok = false;
    const qint64 value = plain.left(10).toLongLong(&ok);
    return ok && plain.endsWith(QLatin1String("000000")) ? value : -1;
}

std::optional<QString> StandInDashboardText::unpackLogs(const QString &text) const
{
    const QString packed = unscramble(text);
    // A lone line break is accepted without being compressed.
    if (packed == QLatin1String("\r\n"))
        return packed;
    bool ok = false;
    const QByteArray compressed = strictBase64(packed.toLatin1(), &ok);
    if (!ok || compressed.isEmpty())
        return std::nullopt;
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData()));
    stream.avail_in = uInt(compressed.size());
    QByteArray out;
    char buffer[16384];
    int result = Z_OK;
    // Input that ends early stops the loop with an error code, as inflate() can make no more
    // progress. Only a stream that reached its end counts, so partial output is never returned.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END)
        return std::nullopt;
    return QString::fromUtf8(out);
}

QString StandInDashboardText::pack(const QString &text) const
{
    const QByteArray plain = text.toUtf8();
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound() gives room enough for the single deflate() call to finish, and total_out then
    // trims the unused rest.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(plain.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
    stream.avail_in = uInt(plain.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return result == Z_STREAM_END ? scramble(QString::fromLatin1(out.toBase64())) : QString();
}
