#include "KavoraDaemon/Enumeration/KVFileCheckThreads.h"

#include "Platform/BackgroundPriority.h"

#include <algorithm>
#include <system_error>

namespace {

// Indexes are handed out a few at a time: fewer trips to the shared counter,
// and still an even split of a batch of fifty.
constexpr size_t kIndexesPerTake = 4;

} // namespace

KVFileCheckThreads::KVFileCheckThreads(const KVProfileAccess &access, int helpers)
{
    for (int n = 0; n < helpers; ++n) {
        try {
            mHelpers.emplace_back([this, access] { helperLoop(access); });
        } catch (const std::system_error &) {
            break; // no thread to be had: fewer helpers, the walk's thread checks the rest
        }
    }
}

KVFileCheckThreads::~KVFileCheckThreads()
{
    {
        std::lock_guard lock(mMutex);
        mQuit = true;
    }
    mWake.notify_all();
    for (std::thread &helper : mHelpers)
        helper.join();
}

void KVFileCheckThreads::forEachIndex(size_t count, const std::function<void(size_t)> &check)
{
    if (mHelpers.empty() || count < kSmallestSharedBatch) {
        for (size_t index = 0; index < count; ++index)
            check(index);
        return;
    }
    {
        std::lock_guard lock(mMutex);
        mCheck = &check;
        mCount = count;
        mNext = 0;
        mOpen = true;
        ++mGeneration;
    }
    mWake.notify_all();
    takeIndexes();
    // A helper that wakes after this finds the batch closed; the ones inside
    // it are waited for, so none touches the check once this returns.
    std::unique_lock lock(mMutex);
    mOpen = false;
    mIdle.wait(lock, [this] { return mBusy == 0; });
    mCheck = nullptr;
}

void KVFileCheckThreads::takeIndexes()
{
    for (;;) {
        const size_t first = mNext.fetch_add(kIndexesPerTake);
        if (first >= mCount)
            return;
        const size_t end = std::min(first + kIndexesPerTake, mCount);
        for (size_t index = first; index < end; ++index)
            (*mCheck)(index);
    }
}

void KVFileCheckThreads::helperLoop(const KVProfileAccess &access)
{
    BackgroundPriority::applyToCurrentThread();
    const KVProfileAccess::Scope scope(access);
    std::uint64_t seen = 0;
    std::unique_lock lock(mMutex);
    for (;;) {
        mWake.wait(lock, [&] { return mQuit || (mOpen && mGeneration != seen); });
        if (mQuit)
            return;
        seen = mGeneration;
        if (!scope.isActive())
            continue;
        ++mBusy;
        lock.unlock();
        takeIndexes();
        lock.lock();
        if (--mBusy == 0)
            mIdle.notify_all();
    }
}
