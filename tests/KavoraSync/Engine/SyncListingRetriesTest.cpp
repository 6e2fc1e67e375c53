// A listing asked for by a notice that found nothing is tried again on a
// schedule that ends: never every pass for ever.
#include "KavoraSync/Engine/SyncListingRetries.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SyncListingRetries, FiveShortThenSixLongWaitsThenNoneUntilANoticeAsksAgain)
{
    SyncListingRetries retries;
    std::vector<int> waits;
    for (int i = 0; i < 13; ++i)
        waits.push_back(retries.RetryListing(false));
    const std::vector<int> expected{2000, 2000, 2000, 2000, 2000, 30000, 30000, 30000, 30000, 30000, 30000, -1, -1};
    EXPECT_EQ(waits, expected);
    EXPECT_EQ(retries.count(), 11);
    retries.reset();
    EXPECT_EQ(retries.RetryListing(false), 2000);
    // The periodic listing that finds nothing lists no sooner, and counts no retry.
    const int counted = retries.count();
    EXPECT_EQ(retries.RetryListing(true), -1);
    EXPECT_EQ(retries.count(), counted);
}

} // namespace
