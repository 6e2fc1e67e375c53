#include "KavoraSync/Database/SyncAnswerBell.h"

void SyncAnswerBell::ring()
{
    // Taken and let go: a waiter is either before its question, which then
    // sees the change, or already waiting, and woken.
    { std::lock_guard<std::mutex> lock(mLock); }
    mRung.notify_all();
}

bool SyncAnswerBell::waitUntil(const std::function<bool()> &answered, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mLock);
    return mRung.wait_for(lock, timeout, answered);
}
