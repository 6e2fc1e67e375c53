/*
 * Picks the wait before the next listing from the retries already granted; the count rises only
 * when a wait is handed out, so at 11 it stops rising and calls return -1 until reset().
 */
#include "KavoraSync/Engine/SyncListingRetries.h"

#include "KavoraSync/Database/SyncTrace.h"

int SyncListingRetries::RetryListing(bool isTenMinutesListing)
{
    // Returns before the count is touched, so a periodic listing uses up no retry.
    if (isTenMinutesListing)
        return -1;
    int wait = -1;
    if (retryCount <= 4) {
        SyncTrace::daemon(QStringLiteral("Retry Listing Called with 2 sec gap for less than 5 count"));
        wait = kShortWaitMs;
    } else if (retryCount <= 10) {
        SyncTrace::daemon(QStringLiteral("Retry Listing Called with 30 sec gap for more than 5 count and less than 10"));
        wait = kLongWaitMs;
    } else {
        SyncTrace::daemon(QStringLiteral("Retry Listing But no matichng cases"));
        return -1;
    }
    ++retryCount;
    SyncTrace::daemon(QStringLiteral("retryCount count increeased:%1").arg(retryCount));
    return wait;
}
