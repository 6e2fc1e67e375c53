#include "StandIns/stova/StandInCopySum.h"

#include "StandIns/stova/StandInContentId.h"

StandInCopySum::StandInCopySum(std::string copy) : mCopy(std::move(copy))
{
    // Started last: the thread reads the members above.
    mSumming = std::thread([this] {
        // An unreadable copy leaves the checksum empty, as a sum after the
        // copy would.
        std::string error;
        mChecksum = StandInContentId::checksum(mCopy, &error, [this] { return mEnded ? int64_t(-1) : mWritten.load(); });
        mDone = true;
    });
}

StandInCopySum::~StandInCopySum()
{
    // A copy that stopped partway is read to where it ended.
    mEnded = true;
    if (mSumming.joinable())
        mSumming.join();
}

std::string StandInCopySum::checksum()
{
    if (mSumming.joinable())
        mSumming.join();
    return mChecksum;
}
