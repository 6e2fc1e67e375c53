#pragma once
#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

// An order of rows made away from the window's thread that owns them.
// Each order asked takes the next ticket from `tickets`; `make` runs where
// `run` puts it (a worker) unless a later ticket was taken meanwhile, and
// `place` runs on the owner's thread after it, unless a later ticket was
// taken by then: an order overtaken by another click, or by new rows,
// never lands. `tickets` must outlive what `run` was given (the owner's
// member, with its worker ended before it goes); `place` is not run once
// the owner is gone. `dropped`, when given, runs on the owner's thread in
// place of `place` for an order made and then overtaken: what the order
// made can be let go where its owner likes rather than with the closure.
inline void orderAside(QObject *owner, const std::atomic<quint64> &tickets, quint64 ticket,
                       const std::function<void(std::function<void()>)> &run, std::function<void()> make,
                       std::function<void()> place, std::function<void()> dropped = {})
{
    run([owner, &tickets, ticket, make = std::move(make), place = std::move(place), dropped = std::move(dropped)] {
        if (tickets != ticket)
            return;
        make();
        QMetaObject::invokeMethod(
            owner,
            [&tickets, ticket, place, dropped] {
                if (tickets == ticket)
                    place();
                else if (dropped)
                    dropped();
            },
            Qt::QueuedConnection);
    });
}

// A tree's orders, one a folder, each with the keys it is made from: below
// `aside` rows in all they are made and placed within the call, else made
// where `run` puts them (their keys let go there) and placed as above.
// make(orders) fills each one's places; place(orders) puts them in.
template <typename Orders, typename Make, typename Place>
void orderNowOrAside(QObject *owner, const std::atomic<quint64> &tickets, quint64 ticket,
                     const std::function<void(std::function<void()>)> &run, size_t rows, size_t aside, Orders orders,
                     Make make, Place place)
{
    if (rows < aside) {
        make(orders);
        place(orders);
        return;
    }
    auto made = std::make_shared<Orders>(std::move(orders));
    orderAside(
        owner, tickets, ticket, run,
        [made, make] {
            make(*made);
            for (auto &folder : *made)
                folder.keys = {};
        },
        [made, place] { place(*made); });
}
