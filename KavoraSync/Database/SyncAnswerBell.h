#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// Lets a thread wait for an answer another thread gives (the upload query's
// end, its entries written to their queue file) instead of looking again
// and again: whoever changes what the waiter asks about rings, after the
// change. The question is asked under the bell's own lock, so a ring that
// comes between the question and the wait is never missed. The question
// must not take a lock that a ringer holds while it rings.
class SyncAnswerBell
{
public:
    void ring();
    // Waits until answered() holds or the time-out passed; answered() is
    // asked at once and after each ring. Returns its last answer.
    bool waitUntil(const std::function<bool()> &answered, std::chrono::milliseconds timeout);

private:
    std::mutex mLock;
    std::condition_variable mRung;
};
