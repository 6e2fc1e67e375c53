#include "DashboardTokenClock.h"

#include "DashboardServerTime.h"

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
    const qint64 base = mPendingSeconds > 0 ? mPendingSeconds : mSeconds;
    mPendingSeconds = 0;
    set(base + stepSeconds);
}

QString DashboardTokenClock::token() const
{
    QMutexLocker lock(&mLock);
    return mToken;
}

void DashboardTokenClock::set(qint64 seconds)
{
    mSeconds = seconds;
    QMutexLocker lock(&mLock);
    mToken = DashboardServerTime::encryptServerTime(seconds);
}
