#include "KavoraDaemon/RemoteChannels/DashboardTokenClock.h"

#include "KavoraDaemon/RemoteChannels/DashboardServerTime.h"

bool DashboardTokenClock::start(const QString &token)
{
    const qint64 seconds = DashboardServerTime::serverSeconds(token);
    if (seconds <= 0)
        return false;
    set(seconds);
    return true;
}

void DashboardTokenClock::tick(qint64 stepSeconds)
{
    QMutexLocker lock(&mLock);
    const qint64 base = mSeconds;
    lock.unlock();
    set(base + stepSeconds);
}

void DashboardTokenClock::renew(qint64 seconds)
{
    if (seconds > 0)
        set(seconds);
}

QString DashboardTokenClock::token() const
{
    QMutexLocker lock(&mLock);
    return mToken;
}

void DashboardTokenClock::set(qint64 seconds)
{
    const QString token = DashboardServerTime::encryptServerTime(seconds);
    QMutexLocker lock(&mLock);
    mSeconds = seconds;
    mToken = token;
}
