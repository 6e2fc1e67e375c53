#pragma once
#include <QHostAddress>

#include <optional>
#include <sys/types.h>

// Who owns the other end of a loopback TCP connection: the kernel keeps, for
// every socket, the user that created it. Looked up by the connection's
// four-tuple, first through a socket-diagnostics netlink query, else in
// /proc/net/tcp. Only IPv4 loopback connections are looked up.
class KVPeerUserLookup
{
public:
    // The owner of the socket at peer that is connected to local; none when
    // it cannot be found (not a local socket, gone, or no way to ask).
    static std::optional<uid_t> ownerOfPeer(const QHostAddress &peer, quint16 peerPort, const QHostAddress &local,
                                            quint16 localPort);
    static std::optional<uid_t> ownerBySocketDiagnostics(quint32 peer, quint16 peerPort, quint32 local,
                                                         quint16 localPort);
    // From a /proc/net/tcp style table.
    static std::optional<uid_t> ownerInTable(const QByteArray &table, quint32 peer, quint16 peerPort, quint32 local,
                                             quint16 localPort);
};
