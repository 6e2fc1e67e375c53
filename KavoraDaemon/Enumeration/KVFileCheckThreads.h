#pragma once
#include "Platform/KVProfileAccess.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Helper threads for the per-file checks of a walk (open with the user's
// rights, stat, placeholder mark, close): most of a walk's time goes into
// these system calls, and the kernel runs them side by side.
//
// Each helper takes the profile user's file rights once, for its whole life
// (KVProfileAccess::Scope is per thread), and runs at background priority
// like the walk's own thread. A helper that cannot take the rights takes no
// work, so a check never runs with the daemon's rights.
//
// forEachIndex runs a check for every index of a batch on the calling thread
// and the helpers together and returns when all are done. Each index runs
// exactly once and writes only its own slot, so the caller sees the results
// in its own order whichever thread ran them.
class KVFileCheckThreads
{
public:
    // Batches smaller than this run on the calling thread alone: waking the
    // helpers would cost more than it saves.
    static constexpr size_t kSmallestSharedBatch = 16;

    KVFileCheckThreads(const KVProfileAccess &access, int helpers);
    ~KVFileCheckThreads();
    KVFileCheckThreads(const KVFileCheckThreads &) = delete;
    KVFileCheckThreads &operator=(const KVFileCheckThreads &) = delete;

    // The calling thread must hold the user's rights itself.
    void forEachIndex(size_t count, const std::function<void(size_t)> &check);

    int helperCount() const { return int(mHelpers.size()); }

private:
    void helperLoop(const KVProfileAccess &access);
    void takeIndexes();

    std::vector<std::thread> mHelpers;
    std::mutex mMutex;
    std::condition_variable mWake;
    std::condition_variable mIdle;
    bool mQuit = false;
    bool mOpen = false;           // a batch takes helpers
    std::uint64_t mGeneration = 0; // one per shared batch
    int mBusy = 0;                // helpers inside the current batch
    const std::function<void(size_t)> *mCheck = nullptr;
    size_t mCount = 0;
    std::atomic<size_t> mNext = 0;
};
