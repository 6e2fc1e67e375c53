#include "tests/Support/ForeignListener.h"
#include "Platform/SocketDiagnostics.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>

#include <cstring>
#include <utility>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A TCP socket of the test, closed when it ends.
class Socket
{
public:
    explicit Socket(int fd) : mFd(fd) {}
    explicit Socket(int family, int type) : mFd(::socket(family, type | SOCK_CLOEXEC, 0)) {}
    ~Socket() { close(); }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    int fd() const { return mFd; }
    void close()
    {
        if (mFd >= 0)
            ::close(std::exchange(mFd, -1));
    }
    quint64 inode() const
    {
        struct stat status {};
        return ::fstat(mFd, &status) == 0 ? quint64(status.st_ino) : 0;
    }
    sockaddr_in address(bool peer = false) const
    {
        sockaddr_in address {};
        socklen_t length = sizeof address;
        if (peer)
            ::getpeername(mFd, reinterpret_cast<sockaddr *>(&address), &length);
        else
            ::getsockname(mFd, reinterpret_cast<sockaddr *>(&address), &length);
        return address;
    }

private:
    int mFd;
};

// A socket that listens on a loopback port the kernel gives.
bool listenOnLoopback(const Socket &socket)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::bind(socket.fd(), reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && ::listen(socket.fd(), 4) == 0;
}

inet_diag_req_v2 oneSocket(const sockaddr_in &source, const sockaddr_in &destination)
{
    inet_diag_req_v2 request;
    std::memset(&request, 0, sizeof request);
    request.sdiag_family = AF_INET;
    request.idiag_states = ~0U;
    request.id.idiag_src[0] = source.sin_addr.s_addr;
    request.id.idiag_sport = source.sin_port;
    request.id.idiag_dst[0] = destination.sin_addr.s_addr;
    request.id.idiag_dport = destination.sin_port;
    request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return request;
}

} // namespace

// Only the sockets that listen on the port are found, IPv4 and IPv6 alike;
// the connections on it are not, and a closed listener is gone.
TEST(SocketDiagnostics, TheListenersOfAPortAreFoundAndNothingElse)
{
    const Socket listener(AF_INET, SOCK_STREAM);
    ASSERT_TRUE(listenOnLoopback(listener)) << std::strerror(errno);
    const sockaddr_in address = listener.address();
    const quint16 port = ntohs(address.sin_port);
    const Socket client(AF_INET, SOCK_STREAM);
    ASSERT_EQ(::connect(client.fd(), reinterpret_cast<const sockaddr *>(&address), sizeof address), 0) << std::strerror(errno);
    const Socket accepted(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_GE(accepted.fd(), 0);
    // Another listener on the same port number, over IPv6, where the
    // machine has it.
    Socket listener6(AF_INET6, SOCK_STREAM);
    sockaddr_in6 address6 {};
    address6.sin6_family = AF_INET6;
    address6.sin6_addr = in6addr_loopback;
    address6.sin6_port = address.sin_port;
    const bool withIPv6 = listener6.fd() >= 0 && ::bind(listener6.fd(), reinterpret_cast<sockaddr *>(&address6), sizeof address6) == 0
                          && ::listen(listener6.fd(), 4) == 0;

    std::optional<QSet<quint64>> inodes = SocketDiagnostics::listeningInodes(port);
    ASSERT_TRUE(inodes.has_value());
    QSet<quint64> expected = {listener.inode()};
    if (withIPv6)
        expected.insert(listener6.inode());
    EXPECT_EQ(*inodes, expected);

    listener6.close();
    inodes = SocketDiagnostics::listeningInodes(port);
    ASSERT_TRUE(inodes.has_value());
    EXPECT_EQ(*inodes, QSet<quint64>{listener.inode()});
}

// Asked about one connection by its addresses: its record, with the owner
// and the inode of the socket; a connection that does not exist has none.
TEST(SocketDiagnostics, OneConnectionIsFoundByItsAddresses)
{
    const Socket listener(AF_INET, SOCK_STREAM);
    ASSERT_TRUE(listenOnLoopback(listener)) << std::strerror(errno);
    const sockaddr_in address = listener.address();
    const Socket client(AF_INET, SOCK_STREAM);
    ASSERT_EQ(::connect(client.fd(), reinterpret_cast<const sockaddr *>(&address), sizeof address), 0) << std::strerror(errno);

    const std::optional<QList<inet_diag_msg>> found =
        SocketDiagnostics::tcpSockets(oneSocket(client.address(), client.address(true)), false);
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), 1);
    EXPECT_EQ(found->first().idiag_uid, ::geteuid());
    EXPECT_EQ(quint64(found->first().idiag_inode), client.inode());

    // A port nobody connected from names none.
    sockaddr_in nowhere = client.address();
    nowhere.sin_port = htons(ntohs(nowhere.sin_port) == 65535 ? 65534 : ntohs(nowhere.sin_port) + 1);
    const std::optional<QList<inet_diag_msg>> none = SocketDiagnostics::tcpSockets(oneSocket(nowhere, client.address(true)), false);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->isEmpty());
}

namespace {

bool connectTo(const Socket &client, quint16 port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return ::connect(client.fd(), reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
}

} // namespace

// The owner of a connection's server end is whoever listened, also before
// the server took the connection from its queue: the test's own (root's)
// listener, and another user's.
TEST(SocketDiagnostics, TheServersOwnerOfAConnectionIsWhoeverListened)
{
    const Socket listener(AF_INET, SOCK_STREAM);
    ASSERT_TRUE(listenOnLoopback(listener)) << std::strerror(errno);
    const Socket client(AF_INET, SOCK_STREAM);
    ASSERT_TRUE(connectTo(client, ntohs(listener.address().sin_port))) << std::strerror(errno);
    EXPECT_EQ(SocketDiagnostics::peerOwner(client.fd()), std::optional<uid_t>(::geteuid()));

    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's listener needs root to make";
    const uid_t nobody = 65534;
    const ForeignListener others(nobody, nobody);
    ASSERT_NE(others.port(), 0);
    const Socket toOthers(AF_INET, SOCK_STREAM);
    ASSERT_TRUE(connectTo(toOthers, others.port())) << std::strerror(errno);
    EXPECT_EQ(SocketDiagnostics::peerOwner(toOthers.fd()), std::optional<uid_t>(nobody));
}

// No owner is made up: a socket that is not connected, or one that met
// itself (a connect to a free port the kernel gave to its own end), has
// no server.
TEST(SocketDiagnostics, ASocketWithoutAServerHasNoServersOwner)
{
    const Socket unconnected(AF_INET, SOCK_STREAM);
    EXPECT_EQ(SocketDiagnostics::peerOwner(unconnected.fd()), std::nullopt);
    EXPECT_EQ(SocketDiagnostics::peerOwner(-1), std::nullopt);

    const Socket itself(AF_INET, SOCK_STREAM);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(itself.fd(), reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_TRUE(connectTo(itself, ntohs(itself.address().sin_port))) << std::strerror(errno);
    EXPECT_EQ(SocketDiagnostics::peerOwner(itself.fd()), std::nullopt);

    // A server that took the connection and closed its end at once (having
    // written what it liked): that end's record names owner 0, whoever it
    // was.
    const Socket listener(AF_INET, SOCK_STREAM);
    ASSERT_TRUE(listenOnLoopback(listener)) << std::strerror(errno);
    const Socket client(AF_INET, SOCK_STREAM);
    ASSERT_TRUE(connectTo(client, ntohs(listener.address().sin_port))) << std::strerror(errno);
    Socket accepted(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_GE(accepted.fd(), 0);
    accepted.close();
    ::usleep(50000);
    EXPECT_EQ(SocketDiagnostics::peerOwner(client.fd()), std::nullopt);
}
