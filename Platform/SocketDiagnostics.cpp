#include "Platform/SocketDiagnostics.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

namespace {

// Larger than the biggest message the kernel sends in one piece.
constexpr size_t kReplySize = 65536;

std::optional<QList<inet_diag_msg>> ask(int fd, const inet_diag_req_v2 &request, bool dump)
{
    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } query;
    std::memset(&query, 0, sizeof query);
    query.header.nlmsg_len = sizeof query;
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.header.nlmsg_flags = NLM_F_REQUEST | (dump ? NLM_F_DUMP : 0);
    query.request = request;
    query.request.sdiag_protocol = IPPROTO_TCP;
    sockaddr_nl kernel = {};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &query, sizeof query, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) != sizeof query)
        return std::nullopt;

    QList<inet_diag_msg> sockets;
    std::vector<char> reply(kReplySize);
    // A dump comes in as many pieces as it needs and ends with a piece that
    // says so; the answer about one socket is one piece.
    for (;;) {
        ssize_t remaining = ::recv(fd, reply.data(), reply.size(), MSG_TRUNC);
        if (remaining <= 0 || size_t(remaining) > reply.size())
            return std::nullopt;
        for (auto *header = reinterpret_cast<nlmsghdr *>(reply.data()); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            if (header->nlmsg_type == NLMSG_DONE)
                return sockets;
            if (header->nlmsg_type == NLMSG_ERROR) {
                // Asked about one socket that does not exist: there is none.
                const auto *error = static_cast<const nlmsgerr *>(NLMSG_DATA(header));
                if (!dump && error->error == -ENOENT)
                    return sockets;
                return std::nullopt;
            }
            if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY && header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg)))
                sockets << *static_cast<const inet_diag_msg *>(NLMSG_DATA(header));
        }
        if (!dump)
            return sockets;
    }
}

} // namespace

std::optional<QList<inet_diag_msg>> SocketDiagnostics::tcpSockets(const inet_diag_req_v2 &request, bool dump)
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return std::nullopt;
    const timeval timeout = {1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::optional<QList<inet_diag_msg>> sockets = ask(fd, request, dump);
    ::close(fd);
    return sockets;
}

std::optional<QSet<quint64>> SocketDiagnostics::listeningInodes(quint16 port)
{
    QSet<quint64> inodes;
    for (const int family : {AF_INET, AF_INET6}) {
        inet_diag_req_v2 request;
        std::memset(&request, 0, sizeof request);
        request.sdiag_family = quint8(family);
        request.idiag_states = 1U << TCP_LISTEN;
        const std::optional<QList<inet_diag_msg>> sockets = tcpSockets(request, true);
        if (!sockets)
            return std::nullopt;
        for (const inet_diag_msg &socket : *sockets) {
            if (socket.id.idiag_sport == htons(port))
                inodes.insert(socket.idiag_inode);
        }
    }
    return inodes;
}

std::optional<inet_diag_msg> SocketDiagnostics::connection(quint32 source, quint16 sourcePort, quint32 destination,
                                                          quint16 destinationPort)
{
    inet_diag_req_v2 request;
    std::memset(&request, 0, sizeof request);
    request.sdiag_family = AF_INET;
    request.idiag_states = ~0U;
    request.id.idiag_src[0] = htonl(source);
    request.id.idiag_sport = htons(sourcePort);
    request.id.idiag_dst[0] = htonl(destination);
    request.id.idiag_dport = htons(destinationPort);
    request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    const std::optional<QList<inet_diag_msg>> sockets = tcpSockets(request, false);
    if (!sockets)
        return std::nullopt;
    for (const inet_diag_msg &socket : *sockets) {
        if (socket.id.idiag_src[0] == htonl(source) && socket.id.idiag_sport == htons(sourcePort)
            && socket.id.idiag_dst[0] == htonl(destination) && socket.id.idiag_dport == htons(destinationPort))
            return socket;
    }
    return std::nullopt;
}

std::optional<uid_t> SocketDiagnostics::peerOwner(int connectedSocket, int settleMs)
{
    sockaddr_in local = {};
    sockaddr_in peer = {};
    socklen_t localLength = sizeof local;
    socklen_t peerLength = sizeof peer;
    if (::getsockname(connectedSocket, reinterpret_cast<sockaddr *>(&local), &localLength) != 0
        || ::getpeername(connectedSocket, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0
        || local.sin_family != AF_INET || peer.sin_family != AF_INET)
        return std::nullopt;
    // A connect to a port nobody listens on may meet itself (the kernel
    // picked the same port for its own end): that is nobody's server.
    if (local.sin_addr.s_addr == peer.sin_addr.s_addr && local.sin_port == peer.sin_port)
        return std::nullopt;
    const quint32 peerAddress = ntohl(peer.sin_addr.s_addr);
    const quint16 peerPort = ntohs(peer.sin_port);
    const quint32 localAddress = ntohl(local.sin_addr.s_addr);
    const quint16 localPort = ntohs(local.sin_port);
    for (int waited = 0;; waited += 5) {
        const std::optional<inet_diag_msg> record = connection(peerAddress, peerPort, localAddress, localPort);
        if (!record)
            return std::nullopt;
        // Only an open full socket's owner counts. A request (the
        // handshake's last step not yet taken in on the server's side) is
        // reported with owner 0 whoever listens, and so is the end a server
        // has already closed (a time-wait record): a listener that accepts,
        // writes and closes at once must not pass for root.
        if (record->idiag_state == TCP_ESTABLISHED)
            return uid_t(record->idiag_uid);
        if (record->idiag_state != TCP_SYN_RECV || waited >= settleMs)
            return std::nullopt;
        const timespec pause = {0, 5 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}
