#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

// The checksum of a large file's stored copy, taken on a thread of its own
// a chunk behind the copy that writes it, as a service sums the bytes as
// they come in. The run goes on to its next file while the sum ends: the
// files of a list are summed side by side, and the sum is waited for only
// when the copy's row is written. The copier tells how far it has written
// (written()) and when it has ended (copyEnded()); the sum then reads to
// the copy's end. Destroying it waits for the sum.
class StandInCopySum
{
public:
    explicit StandInCopySum(std::string copy);
    ~StandInCopySum();
    StandInCopySum(const StandInCopySum &) = delete;
    StandInCopySum &operator=(const StandInCopySum &) = delete;

    std::atomic<int64_t> &written() { return mWritten; }
    void copyEnded() { mEnded = true; }
    bool hasEnded() const { return mDone; }
    // Waits for the sum: the checksum, empty when the copy could not be read.
    std::string checksum();

private:
    const std::string mCopy;
    std::atomic<int64_t> mWritten = 0;
    std::atomic<bool> mEnded = false;
    std::atomic<bool> mDone = false;
    std::string mChecksum;
    std::thread mSumming;
};
