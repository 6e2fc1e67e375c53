#include "KVPeerUserLookup.h"

#include <QFile>
#include <QList>

#include <arpa/inet.h>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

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
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return std::nullopt;
    const timeval timeout = {1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } query;
    std::memset(&query, 0, sizeof query);
    query.header.nlmsg_len = sizeof query;
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.header.nlmsg_flags = NLM_F_REQUEST;
    query.request.sdiag_family = AF_INET;
    query.request.sdiag_protocol = IPPROTO_TCP;
    query.request.idiag_states = ~0U;
    // The socket looked for: bound to the peer's end, connected to ours.
    query.request.id.idiag_src[0] = htonl(peer);
    query.request.id.idiag_sport = htons(peerPort);
    query.request.id.idiag_dst[0] = htonl(local);
    query.request.id.idiag_dport = htons(localPort);
    query.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel = {};
    kernel.nl_family = AF_NETLINK;
    std::optional<uid_t> owner;
    if (::sendto(fd, &query, sizeof query, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) == sizeof query) {
        alignas(nlmsghdr) char reply[8192];
        ssize_t remaining = ::recv(fd, reply, sizeof reply, 0);
        for (auto *header = reinterpret_cast<nlmsghdr *>(reply); remaining > 0 && NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY)
                break;
            const auto *message = static_cast<const inet_diag_msg *>(NLMSG_DATA(header));
            if (message->id.idiag_src[0] == htonl(peer) && message->id.idiag_sport == htons(peerPort)) {
                owner = message->idiag_uid;
                break;
            }
        }
    }
    ::close(fd);
    return owner;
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
