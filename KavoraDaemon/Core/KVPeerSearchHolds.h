#pragma once
#include <QHash>
#include <QPair>

#include <functional>
#include <optional>

#include <sys/types.h>

class QTcpSocket;

// Which search each channel peer holds, so that a peer holds one at most:
// a user's new search stops her earlier one, whichever of her connections
// asked for it, since each running search holds a client and a tunnel of
// root's. Other users' searches are untouched. Root (and a peer the kernel
// named no owner for) holds one a connection: root's tools and tests run
// many side by side. Main thread only.
class KVPeerSearchHolds
{
public:
    using Stop = std::function<void()>;

    // The peer's new search on the connection; the one it replaces is
    // forgotten and then stopped.
    void begin(const std::optional<uid_t> &peer, const QTcpSocket *socket, const void *search, Stop stop);
    // The search ended by itself (or was stopped): it is forgotten.
    void end(const void *search);
    // The connection went: a search it asked for stops.
    void connectionClosed(const QTcpSocket *socket);

private:
    struct Held
    {
        const QTcpSocket *socket = nullptr;
        const void *search = nullptr;
        Stop stop;
    };
    // A user by uid, or root's connection by its address.
    using Holder = QPair<bool, quintptr>;
    static Holder holderOf(const std::optional<uid_t> &peer, const QTcpSocket *socket);

    QHash<Holder, Held> mHeld;
};
