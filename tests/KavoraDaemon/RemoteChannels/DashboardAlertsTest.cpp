/*
 * Checks what the dashboard is told about a profile, from alert texts to finished XML or JSON. A
 * text is mapped to a number code, reports about backups and settings are applied to a status
 * record that holds the codes, and the record is turned into a list of typed alerts. The test for
 * a fresh profile builds a home, a user database and a schedule archive below a temporary root and
 * needs root's rights. Further tests cover the account suffix, the sharing of log items and the
 * escaping of item attributes.
 */
#include "KavoraDaemon/RemoteChannels/DashboardAlerts.h"
#include "KavoraDaemon/RemoteChannels/DashboardItem.h"
#include "KavoraDaemon/RemoteChannels/DashboardLogFeed.h"
#include "KavoraDaemon/RemoteChannels/DashboardStatusRecord.h"

#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct AlertCase
{
    const char *alert;
    qint64 code;
};

// The phrase may stand anywhere in the text. A text without a known phrase, the empty one
// included, gets the general code 100.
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
    // 109 stands in both lists and comes out once, as type 1, the type of a backup alert. 203
    // stands in AlertsArray alone and gets type 2. The backup's code comes first.
    EXPECT_EQ(DashboardAlerts::alertListForRecord({{QStringLiteral("AlertsArray"), QVariantList{203, 109}},
                                                   {QStringLiteral("BackupAlerts"), QVariantList{109}}}),
              QStringLiteral("<item type=\"1\" errcode=\"109\"/><item type=\"2\" errcode=\"203\"/>"));
    EXPECT_EQ(DashboardAlerts::alertListForRecord({{QStringLiteral("BackupAlerts"), QVariantList{113}}}),
              QStringLiteral("<item type=\"1\" errcode=\"113\"/>"));
    // No record, empty lists, or values that are no codes: no alert.
    EXPECT_EQ(DashboardAlerts::alertListForRecord({}), QString());
    // Neither x nor 0 is a usable code, so the result is as empty as when there is no record.
    EXPECT_EQ(DashboardAlerts::alertListForRecord({{QStringLiteral("AlertsArray"), QVariantList{}},
                                                   {QStringLiteral("BackupAlerts"), QVariantList{QStringLiteral("x"), 0}}}),
              QString());
}

TEST(DashboardAlertsTest, TheWebSocketAlertListIsBase64OfAJsonListOfTypesAndCodes)
{
    const QString list = DashboardAlerts::alertJsonForRecord({{QStringLiteral("AlertsArray"), QVariantList{201, 113}},
                                                              {QStringLiteral("BackupAlerts"), QVariantList{113}}});
    // The decoded values are compared rather than the text, so the order of keys within an object
    // doesn't matter. 113 is in both lists and appears once, as type 1.
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromBase64(list.toLatin1())).toVariant(),
              QVariant(QVariantList{QVariantMap{{QStringLiteral("type"), 1}, {QStringLiteral("errcode"), 113}},
                                    QVariantMap{{QStringLiteral("type"), 2}, {QStringLiteral("errcode"), 201}}}));
    EXPECT_EQ(DashboardAlerts::alertJsonForRecord({{QStringLiteral("AlertsArray"), QVariantList{}}}), QString());
}

QVariantMap backupReport(const char *status, const char *alert = nullptr)
{
    QVariantMap data{{QStringLiteral("Status"), QLatin1String(status)}};
    // Without a text the AlertString key is left out altogether, which the step that keeps the
    // earlier alert depends on.
    if (alert)
        data.insert(QStringLiteral("AlertString"), QLatin1String(alert));
    return {{QStringLiteral("Type"), QStringLiteral("BackupStatus")}, {QStringLiteral("Data"), data}};
}

// The flag beside a text says whether the alert is raised (true) or cleared (false).
QVariantMap alertsReport(const QList<std::pair<const char *, bool>> &alerts)
{
    QVariantList data;
    for (const auto &[text, raise] : alerts)
        data.append(QVariantMap{{QStringLiteral("AlertString"), QLatin1String(text)}, {QStringLiteral("AlertOperation"), raise}});
    return {{QStringLiteral("Type"), QStringLiteral("RegisterAlerts")}, {QStringLiteral("Data"), data}};
}

// The record through a run of reports, as a profile's record lives: each
// step's report, and the codes and last status it leaves.
TEST(DashboardStatusRecordTest, ReportsKeepTheLastStatusTheBackupsAlertAndTheStandingAlerts)
{
    struct Step
    {
        const char *what;
        QVariantMap report;
        QList<qint64> codes;
        const char *lastStatus;
        // The expected return value: true when the report counts as activity, as backup and
        // LastActivity reports do here, false for RegisterAlerts and BlockProfile.
        bool lastActivity;
    };
    // The steps share one record, so their order matters. The status is the 100 passed in, an
    // underscore and the report's own status: 1_0 gives 100_1_0. Backup reports replace or clear
    // the backup's code and leave the settings codes alone; in the same way, clearing Password
    // mismatch through a settings report leaves the backup's 113 in place.
    const Step steps[] = {
        {"a failure with its alert", backupReport("1_0", "The destination drive is not connected"), {109}, "100_1_0", true},
        {"a second failure replaces the alert", backupReport("1_0", "Password mismatch"), {113}, "100_1_0", true},
        {"a failure without a text keeps it", backupReport("1_1"), {113}, "100_1_1", true},
        {"two settings alerts, one twice",
         alertsReport({{"Show desktop notification option is not selected", true}, {"There are no scheduled jobs", true},
                       {"show desktop notification option is not selected", true}}),
         {113, 201, 203}, "100_1_1", false},
        {"clearing one that is there and one that is not",
         alertsReport({{"There are no scheduled jobs", false}, {"Password mismatch", false}}), {113, 201}, "100_1_1", false},
        {"a cancel clears the backup's alert only", backupReport("2_0"), {201}, "100_2_0", true},
        {"a failure again", backupReport("1_0", "something nobody foresaw"), {100, 201}, "100_1_0", true},
        {"a success clears it", backupReport("0_0"), {201}, "100_0_0", true},
        {"last activity changes nothing", {{QStringLiteral("Type"), QStringLiteral("LastActivity")}}, {201}, "100_0_0", true},
        {"another report changes nothing", {{QStringLiteral("Type"), QStringLiteral("BlockProfile")}}, {201}, "100_0_0", false},
    };
    QVariantMap record{{QStringLiteral("Other"), QStringLiteral("kept")}};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(DashboardStatusRecord::applyOperationStatus(record, step.report, QStringLiteral("100")), step.lastActivity);
        EXPECT_EQ(DashboardStatusRecord::alertCodes(record), step.codes);
        EXPECT_EQ(record.value(QStringLiteral("LastBackupStatus")).toString(), QLatin1String(step.lastStatus));
    }
    EXPECT_EQ(record.value(QStringLiteral("Other")).toString(), QStringLiteral("kept"));
    // 201 was raised twice in one report and 203 was cleared again, so the stored list itself has
    // to hold a single entry.
    EXPECT_EQ(record.value(QStringLiteral("AlertsArray")).toList().size(), 1) << "no code twice";
}

// A profile without a user to act as has no record to read or write.
TEST(DashboardStatusRecordTest, AProfileWithoutAUserHasNoRecordAndNothingIsWritten)
{
    const QString nobody = QStringLiteral("no-such-user-of-this-machine");
    // Starts as false, so a true afterwards must have been set by the call, even though the call
    // itself returns false.
    bool lastActivity = false;
    EXPECT_FALSE(DashboardStatusRecord::logOperationStatus(nobody, backupReport("1_0", "Password mismatch"), QStringLiteral("100"),
                                                           &lastActivity));
    EXPECT_TRUE(lastActivity) << "the report still counts as the last activity";
    EXPECT_TRUE(DashboardStatusRecord::read(nobody).isEmpty());
    EXPECT_TRUE(DashboardAlerts::getAlertsForProfile(nobody).isEmpty());
    // A report that changes no record needs no user.
    EXPECT_TRUE(DashboardStatusRecord::logOperationStatus(nobody, {{QStringLiteral("Type"), QStringLiteral("LastActivity")}},
                                                          QStringLiteral("100")));
}

// What a profile reports of its settings after installation: the alerts of
// those it leaves off, and none once it has a record of its own (any entry
// there, a link too).
TEST(DashboardStatusRecordTest, AFreshProfileReportsTheSettingsItLeavesOffAndAProfileWithARecordNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "reads the profile's files with its user's rights, which needs root";
    struct Case
    {
        const char *what;
        QVariantMap options;
        bool scheduled;
        // What lies at the record's path before the call: nothing, a file with an empty map, or a
        // link to a target that doesn't exist.
        enum { None, File, Link } record;
        QList<qint64> codes;
    };
    const QVariantMap allOn{{QStringLiteral("desktopNotfnState"), 1}, {QStringLiteral("startMissedJobState"), 1}};
    // Choosing the desktop notice drops 201. The last two cases leave the same settings off as the
    // first and still expect no codes, so the entry at the record's path alone makes the
    // difference.
    const Case cases[] = {
        {"nothing set", {}, false, Case::None, {201, 202, 203}},
        {"the notice chosen", {{QStringLiteral("desktopNotfnState"), 1}}, false, Case::None, {202, 203}},
        {"everything set", allOn, true, Case::None, {}},
        {"a record", {}, false, Case::File, {}},
        {"a record that is a link leading nowhere", {}, false, Case::Link, {}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        TempRoot root;
        // The profile's user passes through the root to its home.
        ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
        // The ids here must agree with the 1000 given to the ownership calls below, or the files
        // would not belong to alice.
        root.writeFile(QStringLiteral("etc/passwd"), "alice:x:1000:1000::/home/alice:/bin/sh\n");
        root.writeFile(QStringLiteral("etc/group"), "alice:x:1000:\n");
        const QString home = root.filePath(QStringLiteral("home/alice"));
        const QString folder = home + QStringLiteral("/.local/share/kavora/acc");
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(PropertyList::writeFile(folder + QStringLiteral("/NotificationDetails.plist"), test.options));
        const QString record = TRLocalizedPath(QStringLiteral("lastOperationStatus"), {home});
        if (test.record == Case::File)
            ASSERT_TRUE(PropertyList::writeFile(record, QVariantMap()));
        // A check that follows links would find nothing here and report the alerts as for a fresh
        // profile.
        if (test.record == Case::Link)
            ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("nowhere/status.plist")), record));
        // Goes up from the folder to the home itself and stops there, since the next parent no
        // longer starts with the home's path. The folders were made by root and have to belong to
        // the profile's user.
        for (QString path = folder; path.startsWith(home); path = QFileInfo(path).path())
            ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), 1000, 1000), 0);
        for (const QString &file : QDir(folder).entryList(QDir::Files))
            ASSERT_EQ(::chown(QFile::encodeName(folder + QLatin1Char('/') + file).constData(), 1000, 1000), 0);
        const QString archive = TRLocalizedString(QStringLiteral("SchedulerSettingsFile"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(archive).path()));
        KavoraScheduleItem job;
        // The archive holds a job in either case. One for bob under the same account must not
        // count for alice, so 203 is still expected.
        job.setUsername(test.scheduled ? QStringLiteral("acc: alice") : QStringLiteral("acc: bob"));
        ASSERT_TRUE(KavoraScheduleArchive::write(archive, {job}));

        const QVariantMap report = DashboardStatusRecord::installationAlerts(QStringLiteral("acc"), QStringLiteral("alice"));
        // An empty report leaves this record empty, which gives the empty code list the last three
        // cases expect. Otherwise the codes come from applying the report, so its texts have to be
        // ones that map to the expected codes.
        QVariantMap record0;
        if (!report.isEmpty()) {
            EXPECT_EQ(report.value(QStringLiteral("Type")).toString(), QStringLiteral("RegisterAlerts"));
            EXPECT_EQ(report.value(QStringLiteral("ProfileName")).toString(), QStringLiteral("alice"));
            DashboardStatusRecord::applyOperationStatus(record0, report, QStringLiteral("100"));
        }
        EXPECT_EQ(DashboardStatusRecord::alertCodes(record0), test.codes);
    }
}

TEST(DashboardAlertsTest, TheAccountStateSuffixSaysWhetherWebAccessIsOnAndTheProfileBlocked)
{
    // The suffix adds 1 when web access is off and 2 when the profile is blocked, so both together
    // give _3.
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
    // 500 / 3 gives 166 each. The small profile uses 100 and leaves 66, which is 33 for each of
    // the others: 166 + 33 = 199. The sum is 100 + 199 + 199 = 498; the 2 left by the first
    // division are not handed out.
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

    // A single profile may fill the whole limit, here 500 of its 800 items; two with 200 each stay
    // below it and lose nothing.
    EXPECT_EQ(DashboardLogFeed::adjustLogs({{QStringLiteral("one"), items("one", 800)}}, 500), items("one", 500));
    EXPECT_EQ(DashboardLogFeed::adjustLogs({{QStringLiteral("a"), items("a", 200)}, {QStringLiteral("b"), items("b", 200)}}, 500).size(),
              400);
    EXPECT_TRUE(DashboardLogFeed::adjustLogs({{QStringLiteral("none"), {}}}, 500).isEmpty());
}

TEST(DashboardItemTest, ValuesAreEscapedSoThatTheDashboardParsesThemBack)
{
    // The last part already looks like an escaped sign. Its ampersand has to be escaped again,
    // giving &amp;lt;, or parsing would return < in its place.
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
