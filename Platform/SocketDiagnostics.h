#pragma once
#include <QList>
#include <QSet>

#include <optional>

#include <linux/inet_diag.h>
#include <sys/types.h>

// Questions to the kernel's socket diagnostics (netlink) about TCP sockets.
// The kernel picks the sockets asked for, so an answer costs what it holds,
// where /proc/net/tcp prints every socket of the machine (thousands on a
// busy one) to be searched.
namespace SocketDiagnostics {

// The kernel's records of the TCP sockets the request names: the one socket
// whose addresses it holds or, with dump, every socket of its family in its
// states. None when the kernel cannot be asked or its answer is cut short.
std::optional<QList<inet_diag_msg>> tcpSockets(const inet_diag_req_v2 &request, bool dump);

// The inodes of the sockets that listen on the TCP port, IPv4 and IPv6.
std::optional<QSet<quint64>> listeningInodes(quint16 port);

// The kernel's record of the IPv4 TCP socket bound to source:sourcePort and
// connected to destination:destinationPort (addresses and ports in host
// order); none when there is none or the kernel cannot be asked.
std::optional<inet_diag_msg> connection(quint32 source, quint16 sourcePort, quint32 destination, quint16 destinationPort);

// The user that owns the other end of a connected IPv4 loopback TCP socket,
// as the kernel records it: for the server's end of a connection, the owner
// of the socket that listened. A connection the server's kernel half has not
// taken in yet (its record is a request, which names no owner) is asked
// about again for up to settleMs. None when the answer cannot be had: not a
// connected IPv4 socket, a connection to itself, an other end that is not
// open (closed or closing, whose record names no owner either), gone, or no
// way to ask.
std::optional<uid_t> peerOwner(int connectedSocket, int settleMs = 200);

} // namespace SocketDiagnostics
