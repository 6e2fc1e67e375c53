#include "KavoraDaemon/Core/KVPeerSearchHolds.h"

#include <QList>

KVPeerSearchHolds::Holder KVPeerSearchHolds::holderOf(const std::optional<uid_t> &peer, const QTcpSocket *socket)
{
    if (peer && *peer != 0)
        return {true, quintptr(*peer)};
    return {false, reinterpret_cast<quintptr>(socket)};
}

void KVPeerSearchHolds::begin(const std::optional<uid_t> &peer, const QTcpSocket *socket, const void *search, Stop stop)
{
    const Holder holder = holderOf(peer, socket);
    const Held before = mHeld.take(holder);
    mHeld.insert(holder, Held{socket, search, std::move(stop)});
    if (before.stop)
        before.stop();
}

void KVPeerSearchHolds::end(const void *search)
{
    for (auto held = mHeld.begin(); held != mHeld.end(); ++held) {
        if (held->search == search) {
            mHeld.erase(held);
            return;
        }
    }
}

void KVPeerSearchHolds::connectionClosed(const QTcpSocket *socket)
{
    // Taken out first: a stop may end its search (and call end) at once.
    QList<Stop> stops;
    for (auto held = mHeld.begin(); held != mHeld.end();) {
        if (held->socket == socket) {
            stops.append(std::move(held->stop));
            held = mHeld.erase(held);
        } else {
            ++held;
        }
    }
    for (const Stop &stop : stops)
        stop();
}
