/*
 * Forks a child that switches to the given user and serves connections from one poll loop, sharing
 * an anonymous memory mapping with the test's process. The constructor puts the reply in the
 * mapping before the fork, then waits for the ready flag and copies the port out. From then on the
 * child alone writes the counters and received bytes, which connections() and received() read from
 * the test's side. The destructor kills and reaps the child before it unmaps the memory.
 */
#include "tests/Support/ForeignListener.h"

#include <arpa/inet.h>
#include <atomic>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

struct ForeignListener::Shared
{
    std::atomic<int> port{0};
    std::atomic<bool> ready{false};
    std::atomic<int> connections{0};
    std::atomic<int> receivedBytes{0};
    char received[65536];
    int replyBytes = 0;
    char reply[65536];
};

static_assert(std::atomic<int>::is_always_lock_free, "counters shared with the child");

ForeignListener::ForeignListener(uid_t uid, gid_t gid, quint16 port, const QByteArray &reply)
{
    void *memory = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    // With no mapping nothing is forked: mShared stays null and mChild -1, which the accessors and
    // the destructor check for.
    if (memory == MAP_FAILED)
        return;
    mShared = new (memory) Shared;
    // A reply longer than the buffer is cut: of 70000 bytes, 65536 are sent.
    mShared->replyBytes = int(std::min<qsizetype>(reply.size(), sizeof mShared->reply));
    std::memcpy(mShared->reply, reply.constData(), size_t(mShared->replyBytes));
    const pid_t parent = ::getpid();
    mChild = ::fork();
    if (mChild == 0) {
        Shared &shared = *mShared;
        // The test's own sockets stay the test's: a copy held here would
        // keep a connection the test closes open.
        ::close_range(3, ~0U, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(1);
        // Only system calls from here: the test's process has threads.
        int one = 1;
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        socklen_t length = sizeof address;
        // The socket is made with the user's rights, so that it is hers.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
            // Ready is set on failure too, with the port still 0, so that the constructor stops
            // waiting at once.
            shared.ready = true;
            ::_exit(1);
        }
        // The groups and the gid went before the uid, because after setuid the process may no
        // longer change them.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0
            || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            shared.ready = true;
            ::_exit(1);
        }
        // Stored before ready, so a parent that sees ready also sees the final port.
        shared.port = ntohs(address.sin_port);
        shared.ready = true;
        constexpr int kMost = 64;
        pollfd polled[kMost + 1];
        int count = 1;
        polled[0] = {fd, POLLIN, 0};
        for (;;) {
            if (::poll(polled, nfds_t(count), -1) < 0)
                continue;
            if ((polled[0].revents & POLLIN) != 0) {
                const int connection = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection >= 0) {
                    ++shared.connections;
                    if (shared.replyBytes > 0)
                        [[maybe_unused]] ssize_t sent = ::send(connection, shared.reply, size_t(shared.replyBytes), MSG_NOSIGNAL);
                    // Up to 64 connections stay open at once; one more is counted and answered,
                    // then closed. A new entry starts with revents 0, so the loop below passes
                    // over it until the next poll.
                    if (count <= kMost)
                        polled[count++] = {connection, POLLIN, 0};
                    else
                        ::close(connection);
                }
            }
            for (int i = 1; i < count; ++i) {
                if (polled[i].revents == 0)
                    continue;
                char buffer[4096];
                const ssize_t got = ::read(polled[i].fd, buffer, sizeof buffer);
                if (got <= 0) {
                    ::close(polled[i].fd);
                    // The last entry fills the gap and i steps back to look at it: with count 4
                    // and i 1, entry 3 moves to 1 and is handled next.
                    polled[i--] = polled[--count];
                    continue;
                }
                const int kept = shared.receivedBytes;
                const int room = int(sizeof shared.received) - kept;
                // With 65000 bytes kept and 4096 read, only 536 are copied; once the buffer is
                // full, input is still drained but dropped.
                const int copied = int(got) < room ? int(got) : room;
                std::memcpy(shared.received + kept, buffer, size_t(copied));
                // The count grows after the bytes are in place, so received() never takes in bytes
                // not yet written.
                shared.receivedBytes = kept + copied;
            }
        }
    }
    if (mChild < 0)
        return;
    // Waits about five seconds at the least before giving up; the port then reads as 0.
    for (int i = 0; i < 5000 && !mShared->ready; ++i)
        ::usleep(1000);
    mPort = quint16(mShared->port.load());
}

ForeignListener::~ForeignListener()
{
    // A failed fork leaves -1 here, and kill() with -1 would signal every process it may.
    if (mChild > 0) {
        ::kill(mChild, SIGKILL);
        ::waitpid(mChild, nullptr, 0);
    }
    if (mShared) {
        mShared->~Shared();
        ::munmap(mShared, sizeof(Shared));
    }
}

int ForeignListener::connections() const
{
    return mShared ? mShared->connections.load() : 0;
}

QByteArray ForeignListener::received() const
{
    return mShared ? QByteArray(mShared->received, mShared->receivedBytes.load()) : QByteArray();
}
