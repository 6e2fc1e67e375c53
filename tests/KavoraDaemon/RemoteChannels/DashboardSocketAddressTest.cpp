#include "KavoraDaemon/RemoteChannels/DashboardSocketAddress.h"

#include <gtest/gtest.h>

namespace {

class DashboardSocketAddressTest : public ::testing::Test
{
protected:
    void TearDown() override { DashboardSocketAddress::setSharedValues(QString(), QString()); }
};

TEST_F(DashboardSocketAddressTest, AccountSegmentFollowsTheParent)
{
    struct Case
    {
        const char *user;
        const char *parent;
        const char *segment;
    };
    // "ab?" is "YWI/" in Base64: its "/" takes the shared token.
    const Case cases[] = {
        {"Acc", "", "YWNj"},                          // no parent: the user, lower-cased
        {"acc", "ACC", "YWNj"},                       // the parent is the user: one level
        {"acc", "Parent", "cGFyZW50/YWNj"},           // another parent: parent, then user
        {"ab?", "", "YWI5F2A9C3E7B10"},               // "/" of the form is the token
        {"ab?", "parent", "cGFyZW50/YWI5F2A9C3E7B10"}, // the level separator stays "/"
    };
    for (const Case &item : cases)
        EXPECT_EQ(DashboardSocketAddress::accountSegment(QString::fromLatin1(item.user), QString::fromLatin1(item.parent)),
                  QString::fromLatin1(item.segment))
            << item.user << " / " << item.parent;
}

TEST_F(DashboardSocketAddressTest, ChannelAndStoreAddressesNameTheComputerAndTheAccount)
{
    EXPECT_EQ(DashboardSocketAddress::channelUrl(QStringLiteral("dash.example"), QStringLiteral("443"), QStringLiteral("Acc"),
                                                 QStringLiteral("acc"), QStringLiteral("mid-1"), QStringLiteral("alice"))
                  .toString(),
              QStringLiteral("wss://dash.example:443/ws/stovanotify/YWNj/bWlkLTFfYWxpY2U=/"));
    EXPECT_EQ(DashboardSocketAddress::storeUrl(QStringLiteral("127.0.0.1"), QStringLiteral("4433"), QStringLiteral("acc"),
                                               QStringLiteral("parent"))
                  .toString(),
              QStringLiteral("wss://127.0.0.1:4433/ws/stovanotifydb/cGFyZW50/YWNj/"));
    // A dashboard address that names its own port is reached there.
    EXPECT_EQ(DashboardSocketAddress::storeUrl(QStringLiteral("127.0.0.1:9443"), QStringLiteral("4433"), QStringLiteral("acc"),
                                               QStringLiteral("parent"))
                  .toString(),
              QStringLiteral("wss://127.0.0.1:9443/ws/stovanotifydb/cGFyZW50/YWNj/"));
}

TEST_F(DashboardSocketAddressTest, AccountNameIsTheParentWhenThereIsOne)
{
    EXPECT_EQ(DashboardSocketAddress::accountName(QStringLiteral("acc"), QString()), QStringLiteral("acc"));
    EXPECT_EQ(DashboardSocketAddress::accountName(QStringLiteral("acc"), QStringLiteral("boss")), QStringLiteral("boss"));
}

TEST_F(DashboardSocketAddressTest, SharedValuesOfTheWrongFormKeepTheDefaults)
{
    DashboardSocketAddress::setSharedValues(QStringLiteral("00112233AABB"), QStringLiteral("00112233aabb"));
    EXPECT_EQ(DashboardSocketAddress::pathForm(QStringLiteral("ab?")), QStringLiteral("YWI00112233AABB"));
    EXPECT_EQ(DashboardSocketAddress::clientId(), QStringLiteral("00112233aabb"));
    // Lower case where upper is due, a short value, a path character: refused.
    for (const char *wrong : {"00112233aabb", "0011", "0011/233AABB"}) {
        DashboardSocketAddress::setSharedValues(QString::fromLatin1(wrong), QString::fromLatin1(wrong));
        EXPECT_EQ(DashboardSocketAddress::slashToken(), QLatin1String(DashboardSocketAddress::kDefaultSlashToken)) << wrong;
    }
    DashboardSocketAddress::setSharedValues(QStringLiteral("00112233AABB"), QStringLiteral("0011/233aabb"));
    EXPECT_EQ(DashboardSocketAddress::clientId(), QLatin1String(DashboardSocketAddress::kDefaultClientId));
}

} // namespace
