#include "DashboardAlerts.h"
#include "DashboardItem.h"
#include "DashboardLogFeed.h"

#include <gtest/gtest.h>

namespace {

struct AlertCase
{
    const char *alert;
    qint64 code;
};

TEST(DashboardAlertsTest, AnAlertIsKnownByTheFirstPhraseItHoldsInAnyLetterCase)
{
    const AlertCase cases[] = {
        {"Your ACCOUNT HAS BEEN CANCELLED.", 104},
        {"The account is Under Maintenance; load the disk", 105},
        {"The destination drive is not connected.", 109},
        {"The destination Wi-Fi device is not connected.", 110},
        {"There are no scheduled jobs. The most common reason for a scheduled backup not to take place is that the computer is "
         "shut down at the time of schedule",
         203},
        {"Password mismatch", 113},
        {"Show desktop notification option is not selected", 201},
        {"something nobody foresaw", 100},
        {"", 100},
    };
    for (const AlertCase &test : cases)
        EXPECT_EQ(DashboardAlerts::getAlertCodeForAlert(QString::fromUtf8(test.alert)), test.code) << test.alert;
}

TEST(DashboardAlertsTest, TheAlertListHoldsEachCodeOfBothListsOnceWithItsType)
{
    EXPECT_EQ(DashboardAlerts::alertListForRecord({{QStringLiteral("AlertsArray"), QVariantList{203, 109}},
                                                   {QStringLiteral("BackupAlerts"), QVariantList{109}}}),
              QStringLiteral("<item type=\"1\" errcode=\"109\"/><item type=\"2\" errcode=\"203\"/>"));
    EXPECT_EQ(DashboardAlerts::alertListForRecord({{QStringLiteral("BackupAlerts"), QVariantList{113}}}),
              QStringLiteral("<item type=\"1\" errcode=\"113\"/>"));
    // No record, empty lists, or values that are no codes: no alert.
    EXPECT_EQ(DashboardAlerts::alertListForRecord({}), QString());
    EXPECT_EQ(DashboardAlerts::alertListForRecord({{QStringLiteral("AlertsArray"), QVariantList{}},
                                                   {QStringLiteral("BackupAlerts"), QVariantList{QStringLiteral("x"), 0}}}),
              QString());
}

TEST(DashboardAlertsTest, TheAccountStateSuffixSaysWhetherWebAccessIsOnAndTheProfileBlocked)
{
    EXPECT_EQ(DashboardAlerts::accountStatusSuffix(true, false), QStringLiteral("_0"));
    EXPECT_EQ(DashboardAlerts::accountStatusSuffix(false, false), QStringLiteral("_1"));
    EXPECT_EQ(DashboardAlerts::accountStatusSuffix(true, true), QStringLiteral("_2"));
    EXPECT_EQ(DashboardAlerts::accountStatusSuffix(false, true), QStringLiteral("_3"));
}

QStringList items(const char *profile, int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(QStringLiteral("%1-%2").arg(QLatin1String(profile)).arg(i));
    return list;
}

TEST(DashboardLogFeedTest, ProfilesShareTheMostItemsFairlyAndSmallOnesLeaveTheirShareToTheOthers)
{
    const QStringList shared =
        DashboardLogFeed::adjustLogs({{QStringLiteral("big"), items("big", 1000)},
                                      {QStringLiteral("small"), items("small", 100)},
                                      {QStringLiteral("middle"), items("middle", 300)}},
                                     500);
    // 166 each, the small one's 66 left over shared by the two others.
    EXPECT_EQ(shared.size(), 498);
    EXPECT_EQ(shared.filter(QStringLiteral("small-")).size(), 100);
    EXPECT_EQ(shared.filter(QStringLiteral("middle-")).size(), 199);
    EXPECT_EQ(shared.filter(QStringLiteral("big-")).size(), 199);
    // A profile's items are taken from its first on.
    EXPECT_TRUE(shared.contains(QStringLiteral("big-198")));
    EXPECT_FALSE(shared.contains(QStringLiteral("big-199")));

    EXPECT_EQ(DashboardLogFeed::adjustLogs({{QStringLiteral("one"), items("one", 800)}}, 500), items("one", 500));
    EXPECT_EQ(DashboardLogFeed::adjustLogs({{QStringLiteral("a"), items("a", 200)}, {QStringLiteral("b"), items("b", 200)}}, 500).size(),
              400);
    EXPECT_TRUE(DashboardLogFeed::adjustLogs({{QStringLiteral("none"), {}}}, 500).isEmpty());
}

TEST(DashboardItemTest, ValuesAreEscapedSoThatTheDashboardParsesThemBack)
{
    const QString name = QStringLiteral("a \"b\" & <c> 'd' &lt;");
    const QString item = DashboardItem::item({{QStringLiteral("name"), name}, {QStringLiteral("type"), QStringLiteral("f")}});
    EXPECT_EQ(item, QStringLiteral("<item name=\"a &quot;b&quot; &amp; &lt;c&gt; &#39;d&#39; &amp;lt;\" type=\"f\"/>"));
    const QVariantMap parsed = DashboardItem::firstAttributes(item);
    EXPECT_EQ(parsed.value(QStringLiteral("name")).toString(), name);
    // Elements without attributes are passed over; broken XML keeps what
    // came before the fault.
    EXPECT_EQ(DashboardItem::attributedElements(QStringLiteral("<a><b/><item x=\"1\"/><item y=\"2\"")).size(), 1);
    EXPECT_TRUE(DashboardItem::firstAttributes(QStringLiteral("not xml")).isEmpty());
}

} // namespace
