#pragma once
#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

// The server's side of the WebSocket wire, written here so that the
// dashboard stand-in sees every frame a computer sends (heartbeat pings
// included) and chooses its own close codes.
namespace StandInDashboardSocketFrame {

enum Opcode : quint8 { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

struct Handshake
{
    QString path;
    // Names lower-cased.
    QMap<QByteArray, QByteArray> headers;
};

struct Frame
{
    bool final = true;
    quint8 opcode = Text;
    QByteArray payload;
};

// Takes a whole request head off the front of buffer; nothing while it is
// incomplete. A head that is not a WebSocket upgrade yields a handshake
// without path.
std::optional<Handshake> takeHandshake(QByteArray &buffer);
QByteArray acceptReply(const QByteArray &key);
QByteArray badRequestReply();

// Takes one frame off the front of buffer; nothing while it is incomplete.
// A client frame without mask sets broken.
std::optional<Frame> takeFrame(QByteArray &buffer, bool *broken);
// A server frame (never masked).
QByteArray frame(quint8 opcode, const QByteArray &payload);
QByteArray closeFrame(quint16 code);
// The code of a close frame's payload; 1005 when it carries none.
quint16 closeCode(const QByteArray &payload);

} // namespace StandInDashboardSocketFrame
