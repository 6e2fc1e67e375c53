#include "KavoraDaemon/Core/KVMainThreadTimers.h"

#include <QTimer>

KVMainThreadTimers::KVMainThreadTimers(QObject *parent) : QObject(parent)
{
}

void KVMainThreadTimers::start(Timer which, int intervalMs, std::function<void()> tick)
{
    // The timer it replaces may be the one whose tick calls this: it goes
    // once that tick is over, and ticks no more.
    if (QTimer *previous = mTimers[which]) {
        previous->stop();
        previous->disconnect(this);
        previous->deleteLater();
    }
    auto *timer = new QTimer(this);
    timer->setInterval(intervalMs);
    connect(timer, &QTimer::timeout, this, std::move(tick));
    mTimers[which] = timer;
    timer->start();
}

void KVMainThreadTimers::stop(Timer which)
{
    if (mTimers[which])
        mTimers[which]->stop();
}

bool KVMainThreadTimers::isActive(Timer which) const
{
    return mTimers[which] && mTimers[which]->isActive();
}

int KVMainThreadTimers::interval(Timer which) const
{
    return mTimers[which] ? mTimers[which]->interval() : 0;
}
