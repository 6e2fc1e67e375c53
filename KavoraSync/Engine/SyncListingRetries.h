#pragma once

// The retries of a listing that a notice asked for and that found nothing
// (the server had not indexed the change yet, or its name could not be
// resolved): five after 2 seconds, then six after 30 seconds, then no more
// until a new notice asks; a periodic listing that finds nothing is no
// reason to list again. The cycle's thread alone uses it.
class SyncListingRetries
{
public:
    static constexpr int kShortWaitMs = 2000;
    static constexpr int kLongWaitMs = 30000;

    // After a listing without data: how long until the next one, or -1 for
    // none. isTenMinutesListing: the periodic listing of a push subscriber.
    int RetryListing(bool isTenMinutesListing);
    // A notice starts a listing: the schedule starts again.
    void reset() { retryCount = 0; }
    int count() const { return retryCount; }

private:
    int retryCount = 0;
};
