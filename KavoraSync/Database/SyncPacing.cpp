/*
 * Sleeps the calling thread through one replaceable function that all threads share under a lock.
 */
#include "KavoraSync/Database/SyncPacing.h"

#include <QMutex>
#include <chrono>
#include <thread>

namespace {

QMutex gPacingLock;
std::function<void(double)> gSleeper;

} // namespace

void SyncPacing::pause(double seconds)
{
    std::function<void(double)> sleeper;
    {
        // Only the copy is made under the lock; sleeping while holding it would stall other
        // threads' pauses and setSleeper.
        QMutexLocker lock(&gPacingLock);
        sleeper = gSleeper;
    }
    if (sleeper)
        sleeper(seconds);
    else
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void SyncPacing::pauseAfter(long long count, long long every, double seconds)
{
    if (every > 0 && count > 0 && count % every == 0)
        pause(seconds);
}

void SyncPacing::setSleeper(std::function<void(double)> sleeper)
{
    QMutexLocker lock(&gPacingLock);
    gSleeper = std::move(sleeper);
}
