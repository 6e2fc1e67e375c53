/*
 * Two growing counts under one mutex let a waiting thread learn of commits and interruptions that
 * came after the mark it took.
 */
#include "KavoraDaemon/FileDatabase/KVRowArrivals.h"

KVRowArrivals::Mark KVRowArrivals::mark() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mNow;
}

void KVRowArrivals::rowsCommitted(quint64 rows)
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mNow.rows += rows;
    }
    mChanged.notify_all();
}

void KVRowArrivals::wake()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        ++mNow.wakes;
    }
    mChanged.notify_all();
}

bool KVRowArrivals::waitForRows(const Mark &from, quint64 rows, std::chrono::milliseconds most)
{
    std::unique_lock<std::mutex> lock(mMutex);
    const auto enoughRows = [&] { return mNow.rows - from.rows >= rows; };
    // The condition is tested before the first sleep too, so rows committed since the mark end the
    // wait at once.
    mChanged.wait_for(lock, most, [&] { return enoughRows() || mNow.wakes != from.wakes; });
    return enoughRows();
}
