#pragma once

// The four byte counters a storage-tool or rsync engine runner keeps for its
// controller; the runner itself only sets the session's count to 0 at every
// start.
class KVEngineCounters
{
public:
    double cumulativeSizeForSession() const { return mCumulativeSizeForSession; }
    void setCumulativeSizeForSession(double value) { mCumulativeSizeForSession = value; }
    double cumulativeSizeTillPrevSession() const { return mCumulativeSizeTillPrevSession; }
    void setCumulativeSizeTillPrevSession(double value) { mCumulativeSizeTillPrevSession = value; }
    double cumalativeIncrimaentalSkipSize() const { return mCumalativeIncrimaentalSkipSize; }
    void setCumalativeIncrimaentalSkipSize(double value) { mCumalativeIncrimaentalSkipSize = value; }
    double cumulativeIncrimaentalSkipSizeTillPrevSession() const { return mCumulativeIncrimaentalSkipSizeTillPrevSession; }
    void setCumulativeIncrimaentalSkipSizeTillPrevSession(double value)
    {
        mCumulativeIncrimaentalSkipSizeTillPrevSession = value;
    }

private:
    double mCumulativeSizeForSession = 0;
    double mCumulativeSizeTillPrevSession = 0;
    double mCumalativeIncrimaentalSkipSize = 0;
    double mCumulativeIncrimaentalSkipSizeTillPrevSession = 0;
};
