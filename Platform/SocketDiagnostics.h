#pragma once
#include <QList>
#include <QSet>

#include <optional>

#include <linux/inet_diag.h>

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

} // namespace SocketDiagnostics
