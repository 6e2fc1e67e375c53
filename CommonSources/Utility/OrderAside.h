#pragma once
#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <functional>

// An order of rows made away from the window's thread that owns them.
// Each order asked takes the next ticket from `tickets`; `make` runs where
// `run` puts it (a worker) unless a later ticket was taken meanwhile, and
// `place` runs on the owner's thread after it, unless a later ticket was
// taken by then: an order overtaken by another click, or by new rows,
// never lands. `tickets` must outlive what `run` was given (the owner's
// member, with its worker ended before it goes); `place` is not run once
// the owner is gone.
inline void orderAside(QObject *owner, const std::atomic<quint64> &tickets, quint64 ticket,
                       const std::function<void(std::function<void()>)> &run, std::function<void()> make,
                       std::function<void()> place)
{
    run([owner, &tickets, ticket, make = std::move(make), place = std::move(place)] {
        if (tickets != ticket)
            return;
        make();
        QMetaObject::invokeMethod(
            owner,
            [&tickets, ticket, place] {
                if (tickets == ticket)
                    place();
            },
            Qt::QueuedConnection);
    });
}
