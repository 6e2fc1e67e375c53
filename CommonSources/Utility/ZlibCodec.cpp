/*
 * Packs and unpacks whole buffers with zlib, giving a result when the stream reached its proper
 * end and nothing otherwise.
 */
#include "CommonSources/Utility/ZlibCodec.h"

#include <zlib.h>

namespace ZlibCodec {

std::optional<QByteArray> deflate(const QByteArray &data, int windowBits)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    // deflateBound gives the largest size this input can take, so the single Z_FINISH call has
    // room to end the stream; out is then cut to total_out.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = ::deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return result == Z_STREAM_END ? std::optional<QByteArray>(out) : std::nullopt;
}

std::optional<QByteArray> inflate(const QByteArray &data, int windowBits, qsizetype maxSize)
{
    z_stream stream{};
    if (inflateInit2(&stream, windowBits) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    QByteArray out;
    char buffer[16384];
    int result = Z_OK;
    // Truncated input ends the loop too: with no input left and no progress possible, zlib answers
    // Z_BUF_ERROR.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        result = ::inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        // Checked after each chunk, so out passes maxSize by at most 16384 bytes before the loop
        // stops. Exactly maxSize bytes are still accepted.
        if (maxSize >= 0 && out.size() > maxSize)
            result = Z_BUF_ERROR;
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END ? std::optional<QByteArray>(out) : std::nullopt;
}

} // namespace ZlibCodec
