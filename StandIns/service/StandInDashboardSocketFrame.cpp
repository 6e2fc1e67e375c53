/*
 * Parses and builds the bytes of the server's end of a WebSocket connection without touching a
 * socket itself. The two take functions share the caller's receive buffer: each cuts one whole
 * head or frame off its front and leaves it alone while the data is incomplete, so the caller
 * appends what arrives and calls again. The handshake has to be taken first, since the frames
 * follow it in the same buffer. Replies and outgoing frames are returned as bytes for the caller
 * to send.
 */
#include "StandIns/service/StandInDashboardSocketFrame.h"

#include <QCryptographicHash>
#include <QtEndian>

namespace StandInDashboardSocketFrame {

namespace {

// A head larger than this is not a handshake we serve.
constexpr qsizetype kLongestHead = 64 * 1024;

} // namespace

std::optional<Handshake> takeHandshake(QByteArray &buffer)
{
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        // The limit counts only while the blank line is missing. An overlong head gives the same
        // pathless handshake as an ordinary HTTP request, but its bytes stay in the buffer.
        if (buffer.size() > kLongestHead)
            return Handshake{};
        return std::nullopt;
    }
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    buffer.remove(0, end + 4);
    Handshake handshake;
    const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Only the first colon separates, so a value may hold more of them. A repeated header
        // keeps its last value.
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon > 0)
            handshake.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    const bool upgrade = request.size() == 3 && request.at(0) == "GET"
        && handshake.headers.value("upgrade").toLower() == "websocket" && !handshake.headers.value("sec-websocket-key").isEmpty();
    if (upgrade)
        handshake.path = QString::fromUtf8(request.at(1));
    return handshake;
}

QByteArray acceptReply(const QByteArray &key)
{
    const QByteArray accept =
        QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + accept
        + "\r\n\r\n";
}

QByteArray badRequestReply()
{
    return "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

std::optional<Frame> takeFrame(QByteArray &buffer, bool *broken)
{
    *broken = false;
    if (buffer.size() < 2)
        return std::nullopt;
    const auto *bytes = reinterpret_cast<const uchar *>(buffer.constData());
    const bool masked = bytes[1] & 0x80;
    quint64 length = bytes[1] & 0x7f;
    qsizetype at = 2;
    // The seven-bit length announces a longer one: 126 means two more bytes, 127 eight. A masked
    // payload of 300 bytes starts with a second byte of 0xFE, then 01 2C; at becomes 4 and the
    // frame takes 4 + 4 + 300 = 308 bytes.
    if (length == 126) {
        if (buffer.size() < 4)
            return std::nullopt;
        length = qFromBigEndian<quint16>(bytes + 2);
        at = 4;
    } else if (length == 127) {
        if (buffer.size() < 10)
            return std::nullopt;
        length = qFromBigEndian<quint64>(bytes + 2);
        at = 10;
    }
    // The size is checked before it is added to or waited for, so a huge announced length can
    // neither wrap the sum below nor make the buffer grow towards it. A broken frame is not
    // removed.
    if (!masked || length > quint64(16 * 1024 * 1024)) {
        *broken = true;
        return std::nullopt;
    }
    if (quint64(buffer.size()) < at + 4 + length)
        return std::nullopt;
    const QByteArray mask = buffer.mid(at, 4);
    Frame frame;
    frame.final = bytes[0] & 0x80;
    frame.opcode = bytes[0] & 0x0f;
    frame.payload = buffer.mid(at + 4, qsizetype(length));
    for (qsizetype i = 0; i < frame.payload.size(); ++i)
        frame.payload[i] = char(frame.payload.at(i) ^ mask.at(i % 4));
    buffer.remove(0, at + 4 + qsizetype(length));
    return frame;
}

QByteArray frame(quint8 opcode, const QByteArray &payload)
{
    QByteArray out;
    out.append(char(0x80 | opcode));
    const qsizetype length = payload.size();
    // A payload of 125 bytes has a two-byte head, one of 126 a four-byte head, and one of 65536 a
    // ten-byte head.
    if (length < 126) {
        out.append(char(length));
    } else if (length <= 0xffff) {
        out.append(char(126));
        uchar size[2];
        qToBigEndian<quint16>(quint16(length), size);
        out.append(reinterpret_cast<const char *>(size), 2);
    } else {
        out.append(char(127));
        uchar size[8];
        qToBigEndian<quint64>(quint64(length), size);
        out.append(reinterpret_cast<const char *>(size), 8);
    }
    return out + payload;
}

QByteArray closeFrame(quint16 code)
{
    // Code 1000 is 0x03E8, so the whole frame reads 88 02 03 E8.
    uchar bytes[2];
    qToBigEndian<quint16>(code, bytes);
    return frame(Close, QByteArray(reinterpret_cast<const char *>(bytes), 2));
}

quint16 closeCode(const QByteArray &payload)
{
    if (payload.size() < 2)
        return 1005;
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(payload.constData()));
}

} // namespace StandInDashboardSocketFrame
