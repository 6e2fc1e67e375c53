#include "KavoraAccountDetailsRefresh.h"

#include "KVStringExtensions.h"
#include "PropertyList.h"
#include "TempRoot.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

class AccountDetailsRefreshTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("var/lib/kavora/acc")))); }

    QVariantMap file(const char *name) const
    {
        return PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/acc/") + QLatin1String(name))).toMap();
    }

    TempRoot root;
    KavoraAccountDetailsRefresh refresh;
};

} // namespace

TEST_F(AccountDetailsRefreshTest, OnlyTheFirstElementWithAttributesCounts)
{
    EXPECT_FALSE(KavoraAccountDetailsRefresh::detailsFromReply("not xml at all").has_value());
    EXPECT_FALSE(KavoraAccountDetailsRefresh::detailsFromReply("<tree><item/></tree>").has_value());
    const auto details = KavoraAccountDetailsRefresh::detailsFromReply(
        "<?xml version=\"1.0\"?>\n<tree>\n<item accstat=\"Y\" quota=\"10\" desc=\"a &amp; b\"/><item accstat=\"C\"/></tree>");
    ASSERT_TRUE(details.has_value());
    EXPECT_EQ(details->value(QStringLiteral("accstat")), QStringLiteral("Y"));
    EXPECT_EQ(details->value(QStringLiteral("desc")), QStringLiteral("a & b"));
}

TEST_F(AccountDetailsRefreshTest, ARefusedLoginChangesNothingAndMaintenanceIsStored)
{
    ASSERT_TRUE(PropertyList::writeFile(root.filePath(QStringLiteral("var/lib/kavora/acc/UserInfo.plist")),
                                        QVariantMap{{QStringLiteral("accstat"), QStringLiteral("Y")}}));
    EXPECT_FALSE(refresh.updateUserDetails(QStringLiteral("acc"), QStringLiteral("ann"),
                                           {{QStringLiteral("message"), QStringLiteral("FAILURE")},
                                            {QStringLiteral("desc"), QStringLiteral("passwords do not match")},
                                            {QStringLiteral("quota"), QStringLiteral("1048576")}}));
    EXPECT_TRUE(file("UserDetails.plist").isEmpty());
    EXPECT_EQ(file("UserInfo.plist").value(QStringLiteral("accstat")), QStringLiteral("Y"));

    EXPECT_FALSE(refresh.updateUserDetails(QStringLiteral("acc"), QStringLiteral("ann"),
                                           {{QStringLiteral("cnfgstatus"), QStringLiteral("M")},
                                            {QStringLiteral("accstat"), QStringLiteral("Y")}}));
    EXPECT_EQ(file("UserInfo.plist").value(QStringLiteral("accstat")), QStringLiteral("M"));
    EXPECT_EQ(file("UserInfo.plist").value(QStringLiteral("cnfgstatus")), QStringLiteral("M"));
    EXPECT_TRUE(file("UserDetails.plist").isEmpty());
}

TEST_F(AccountDetailsRefreshTest, QuotaAndDeduplicationFollowTheReply)
{
    EXPECT_TRUE(refresh.updateUserDetails(QStringLiteral("acc"), QStringLiteral("ann"),
                                          {{QStringLiteral("accstat"), QStringLiteral("Y")},
                                           {QStringLiteral("quota"), QStringLiteral("3145728")},
                                           {QStringLiteral("quota_used"), QStringLiteral("-5")},
                                           {QStringLiteral("dedup_enabled"), QStringLiteral("1")}}));
    const QVariantMap quota = file("UserDetails.plist");
    EXPECT_EQ(KVStringExtensions::decryptedString(quota.value(QStringLiteral("TOTALQUOTASIZE")).toString()), QStringLiteral("3.000000"));
    EXPECT_EQ(KVStringExtensions::decryptedString(quota.value(QStringLiteral("USEDQUOTASIZE")).toString()), QStringLiteral("0.000000"));
    EXPECT_TRUE(file("DeduplicationSetting.plist").value(QStringLiteral("deduplicationEnabled")).toBool());

    // A computer that saves processor time keeps deduplication off.
    ASSERT_TRUE(PropertyList::writeFile(root.filePath(QStringLiteral("var/lib/kavora/acc/DeduplicationSetting.plist")),
                                        QVariantMap{{QStringLiteral("OptimizeCpu"), true},
                                                    {QStringLiteral("deduplicationEnabled"), false}}));
    EXPECT_TRUE(refresh.updateUserDetails(QStringLiteral("acc"), QStringLiteral("ann"),
                                          {{QStringLiteral("accstat"), QStringLiteral("Y")},
                                           {QStringLiteral("dedup_enabled"), QStringLiteral("1")}}));
    EXPECT_FALSE(file("DeduplicationSetting.plist").value(QStringLiteral("deduplicationEnabled")).toBool());
}

TEST_F(AccountDetailsRefreshTest, NoRefreshInTheFirstFiveMinutes)
{
    const QDateTime start = QDateTime::currentDateTime();
    KavoraAccountDetailsRefresh early(start);
    // Within the quiet start nothing is asked (no service is set either way).
    EXPECT_TRUE(early.makeScriptCallPerDay(QStringLiteral("acc"), QStringLiteral("ann"), start.addSecs(299)));
    // Afterwards a refresh is due; without a service address it fails.
    EXPECT_FALSE(early.makeScriptCallPerDay(QStringLiteral("acc"), QStringLiteral("ann"), start.addSecs(301)));
}
