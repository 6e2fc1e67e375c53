#include "DashboardServerTime.h"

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
