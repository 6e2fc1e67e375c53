#include "KavoraDaemon/RemoteChannels/DashboardServerTime.h"
#include "KavoraDaemon/RemoteChannels/DashboardTokenClock.h"

#include <gtest/gtest.h>

namespace {

class DashboardServerTimeTest : public ::testing::Test
{
protected:
    void TearDown() override { DashboardServerTime::setTimePermutation(DashboardServerTime::kDefaultTimePermutation); }
};

TEST_F(DashboardServerTimeTest, ATenDigitTimeMakesASixteenCharacterTokenThatGivesItBack)
{
    const QString token = DashboardServerTime::encryptServerTime(1781234567);
    EXPECT_EQ(token.size(), 16);
    EXPECT_NE(token, QStringLiteral("1781234567000000"));
    EXPECT_EQ(DashboardServerTime::decrtyptServerTime(token), QStringLiteral("1781234567"));
    EXPECT_EQ(DashboardServerTime::serverSeconds(token), 1781234567);
}

TEST_F(DashboardServerTimeTest, TheConfiguredRearrangementIsTheOneUsed)
{
    const auto swapped = DashboardServerTime::timePermutationFrom(QStringLiteral("3210"));
    ASSERT_TRUE(swapped);
    DashboardServerTime::setTimePermutation(*swapped);
    EXPECT_EQ(DashboardServerTime::encryptServerTime(1234567890), QStringLiteral("4321876500090000"));
    EXPECT_EQ(DashboardServerTime::serverSeconds(QStringLiteral("4321876500090000")), 1234567890);
}

TEST_F(DashboardServerTimeTest, ARearrangementMustBeItsOwnReverse)
{
    EXPECT_TRUE(DashboardServerTime::timePermutationFrom(QStringLiteral("1032")));
    EXPECT_TRUE(DashboardServerTime::timePermutationFrom(QStringLiteral("0123")));
    for (const char *bad : {"2031", "0012", "012", "01234", "a123", ""})
        EXPECT_FALSE(DashboardServerTime::timePermutationFrom(QLatin1String(bad))) << bad;
}

TEST_F(DashboardServerTimeTest, TextsThatAreNotTokensGiveNoTime)
{
    for (const char *bad : {"", "1234", "17812345670000", "abcdefghijklmnop", "7181432576000001", "1781234567000000x"})
        EXPECT_EQ(DashboardServerTime::serverSeconds(QLatin1String(bad)), 0) << bad;
}

} // namespace

namespace {

// The token clock of a hub and an administrator channel: steps from the
// token's time; a renewed token takes over at once, and the clock steps on
// from it.
TEST(DashboardTokenClockTest, TheClockStepsFromTheTokensTimeAndARenewalTakesOverAtOnce)
{
    DashboardTokenClock clock;
    EXPECT_FALSE(clock.start(QStringLiteral("not a token")));
    EXPECT_TRUE(clock.token().isEmpty());
    ASSERT_TRUE(clock.start(DashboardServerTime::encryptServerTime(1781230000)));
    EXPECT_EQ(DashboardServerTime::serverSeconds(clock.token()), 1781230000);
    clock.tick(10);
    clock.tick(10);
    EXPECT_EQ(DashboardServerTime::serverSeconds(clock.token()), 1781230020);
    clock.renew(1781235000);
    EXPECT_EQ(DashboardServerTime::serverSeconds(clock.token()), 1781235000)
        << "the request right after a renewal must not carry the refused token";
    clock.tick(10);
    EXPECT_EQ(DashboardServerTime::serverSeconds(clock.token()), 1781235010);
    clock.tick(10);
    EXPECT_EQ(DashboardServerTime::serverSeconds(clock.token()), 1781235020);
    clock.renew(0);
    EXPECT_EQ(DashboardServerTime::serverSeconds(clock.token()), 1781235020) << "no token, no renewal";
}

} // namespace
