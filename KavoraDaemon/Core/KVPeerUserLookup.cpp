#include "KVPeerUserLookup.h"

#include "SocketDiagnostics.h"

#include <QFile>
#include <QList>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

std::optional<uid_t> KVPeerUserLookup::ownerOfPeer(const QHostAddress &peer, quint16 peerPort,
                                                   const QHostAddress &local, quint16 localPort)
{
    bool peerIsV4 = false;
    bool localIsV4 = false;
    const quint32 peerV4 = peer.toIPv4Address(&peerIsV4);
    const quint32 localV4 = local.toIPv4Address(&localIsV4);
    if (!peerIsV4 || !localIsV4 || !peer.isLoopback())
        return std::nullopt;
    if (auto owner = ownerBySocketDiagnostics(peerV4, peerPort, localV4, localPort))
        return owner;
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return std::nullopt;
    return ownerInTable(table.readAll(), peerV4, peerPort, localV4, localPort);
}

std::optional<uid_t> KVPeerUserLookup::ownerBySocketDiagnostics(quint32 peer, quint16 peerPort, quint32 local,
                                                                quint16 localPort)
{
    inet_diag_req_v2 request;
    std::memset(&request, 0, sizeof request);
    request.sdiag_family = AF_INET;
    request.idiag_states = ~0U;
    // The socket looked for: bound to the peer's end, connected to ours.
    request.id.idiag_src[0] = htonl(peer);
    request.id.idiag_sport = htons(peerPort);
    request.id.idiag_dst[0] = htonl(local);
    request.id.idiag_dport = htons(localPort);
    request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    const std::optional<QList<inet_diag_msg>> sockets = SocketDiagnostics::tcpSockets(request, false);
    if (!sockets)
        return std::nullopt;
    for (const inet_diag_msg &socket : *sockets) {
        if (socket.id.idiag_src[0] == htonl(peer) && socket.id.idiag_sport == htons(peerPort))
            return socket.idiag_uid;
    }
    return std::nullopt;
}

std::optional<uid_t> KVPeerUserLookup::ownerInTable(const QByteArray &table, quint32 peer, quint16 peerPort,
                                                    quint32 local, quint16 localPort)
{
    // Addresses as the kernel prints them: the network-order value read as a
    // host number, then the port.
    const auto endpoint = [](quint32 address, quint16 port) {
        return QByteArray::number(quint32(htonl(address)), 16).rightJustified(8, '0').toUpper() + ':'
               + QByteArray::number(port, 16).rightJustified(4, '0').toUpper();
    };
    const QByteArray peerEnd = endpoint(peer, peerPort);
    const QByteArray localEnd = endpoint(local, localPort);
    const QList<QByteArray> lines = table.split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 7 && fields[1].toUpper() == peerEnd && fields[2].toUpper() == localEnd) {
            bool ok = false;
            const uint uid = fields[7].toUInt(&ok);
            if (ok)
                return uid_t(uid);
        }
    }
    return std::nullopt;
}
