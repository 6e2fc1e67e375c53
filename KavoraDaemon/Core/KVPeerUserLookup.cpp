#include "KavoraDaemon/Core/KVPeerUserLookup.h"

#include "Platform/SocketDiagnostics.h"

#include <QFile>
#include <QList>

#include <arpa/inet.h>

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
    // The socket looked for: bound to the peer's end, connected to ours.
    if (const std::optional<inet_diag_msg> socket = SocketDiagnostics::connection(peer, peerPort, local, localPort))
        return uid_t(socket->idiag_uid);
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
