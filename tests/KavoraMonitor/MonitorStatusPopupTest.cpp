// The status popup: which blocks a notice shows and what they say, the
// cancelled-account marker, the sync line of an open popup, the switch-off
// box, and where the popup goes on the screen.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "KavoraMonitor/Shell/KVStatusPopup.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Drives one popup with hand-made notices and reads the result back from its child widgets by
// object name. A test builds a notice map, passes it to displayDesktopNotfn, then compares label
// texts, visibility and height. The popup lives as long as one test, so a later notice meets the
// state an earlier one left behind, and several tests rely on that order. Other inputs arrive as
// small files under the test's own home: account type, cancelled marker, scheduler status and
// notice choices. Placement is a plain calculation and is checked without any popup.
const QString kUser = QStringLiteral("bob@example.com");

class MonitorStatusPopup : public ::testing::Test
{
protected:
    // Has to stand before popup: members are built in the order of declaration, and the popup's
    // first argument is taken from env.home().
    AppTestEnvironment env;
    KVStatusPopup popup{env.home(), [](const QString &account) { return account == kUser; }};

    // Finds the label by its object name at every call, so renaming a widget in the popup means
    // changing the string here too.
    QString text(const char *name) const { return popup.findChild<QLabel *>(QLatin1String(name))->text(); }
    // isVisibleTo asks whether the widget would show if the popup did, so a block hidden by the
    // notice counts as hidden, and so does a label inside a hidden block, whether or not the popup
    // itself is on the screen.
    bool shown(const char *name) const { return popup.findChild<QWidget *>(QLatin1String(name))->isVisibleTo(&popup); }

    // Starts from a complete, ordinary notice and applies the differences, so that a test spells
    // out just the entries it is about.
    static QVariantMap notice(std::initializer_list<std::pair<const char *, QVariant>> entries)
    {
        // The defaults describe kUser with 2 GB of 10 GB used, 20 %, on a Business account: enough
        // for the upgrade block with its "up to 10 GB" sentence. A test that expects no upgrade
        // has to change something here or pass other flags.
        QVariantMap map{{QStringLiteral("Username"), kUser},
                        {QStringLiteral("UsedQuota"), QStringLiteral("2 GB")},
                        {QStringLiteral("TotalQuota"), QStringLiteral("10 GB")},
                        {QStringLiteral("PercentageQuota"), QStringLiteral("20")},
                        {QStringLiteral("AccountType"), QStringLiteral("Business")}};
        for (const auto &[key, value] : entries) {
            // An invalid value, written QVariant(), takes the default entry out of the notice;
            // {"TotalQuota", QVariant()} gives a notice with no total at all. An empty string
            // would be a valid value and would stay in the map.
            if (value.isValid())
                map.insert(QLatin1String(key), value);
            else
                map.remove(QLatin1String(key));
        }
        return map;
    }

    // Saves the popup as it looks at this moment, so the call has to come before the next notice
    // changes it. A picture of the same name from an earlier run is replaced.
    void screenshot(const QString &name)
    {
        const QString folder = builtProgram(QStringLiteral("screenshots"));
        QDir().mkpath(folder);
        EXPECT_TRUE(popup.grab().save(QDir(folder).filePath(name + QStringLiteral(".png"))));
    }
};

// A finished job shows its counts with the next job under them; a status
// request or an error shows the main line alone. The upgrade block is for
// accounts that may upgrade, with the full-quota lines from 90 % or an
// error about the quota limit.
TEST_F(MonitorStatusPopup, EachNoticeShowsItsBlocksAndLines)
{
    // Each row gives a notice and the state expected after it. statusRequest is the first argument
    // of displayDesktopNotfn; the counts show in the three rows where it is false and no error
    // message is given.
    const struct {
        const char *name;
        bool statusRequest;
        QVariantMap notice;
        bool counts;
        bool upgrade;
        bool failures;
        const char *mainLine;
        // Compared in every row, even where the block is hidden: the personal account at 95 %
        // expects the "up to 10 GB" sentence and not the full-quota one.
        const char *firstUpgradeLine;
        // Null where the counts block is hidden; the title is then not compared.
        const char *title;
    } cases[] = {
        {"backup end", false,
         notice({{"SuccessCount", "12"}, {"SyncFileCount", "3"}, {"TotalCount", "15"}, {"FailureCount", "0"},
                 {"NextScheduledItem", "12/17/2026 20:30"}}),
         true, true, false, "Your next scheduled job will start on 12/17/2026 20:30",
         "This computer's data is only protected up to 10 GB", "Backup status"},
        {"restore with failures", false,
         notice({{"ScheduledType", "Restore"}, {"FailureCount", "2"}, {"SuccessCount", "1"}, {"TotalCount", "3"}}), true, true,
         true, "You have no scheduled jobs", "This computer's data is only protected up to 10 GB", "Restore Status"},
        {"local backup", false, notice({{"isLocalBackup", true}, {"TotalCount", "1"}}), true, true, false,
         "You have no scheduled jobs", "This computer's data is only protected up to 10 GB", "Local Backup status"},
        {"quota error", false, notice({{"ErrorMessage", "You have reached the quota limit."}}), false, true, false,
         "You have reached the quota limit.", "You have utilized the allocated storage space.", nullptr},
        {"90 %", true, notice({{"PercentageQuota", "90"}}), false, true, false, "You have no scheduled jobs",
         "You have utilized the allocated storage space.", nullptr},
        {"89 %", true, notice({{"PercentageQuota", "89"}}), false, true, false, "You have no scheduled jobs",
         "This computer's data is only protected up to 10 GB", nullptr},
        {"personal", true, notice({{"AccountType", "Personal"}, {"PercentageQuota", "95"}}), false, false, false,
         "You have no scheduled jobs", "This computer's data is only protected up to 10 GB", nullptr},
        {"another kind of account", true, notice({{"Username", "carol@example.com"}}), false, false, false,
         "You have no scheduled jobs", "This computer's data is only protected up to 10 GB", nullptr},
        {"job running", true,
         notice({{"StatusMessage", "Scheduled job is in progress"}, {"NextScheduledItem", "12/17/2026 20:30"}}), false, true,
         false, "Scheduled job is in progress", "This computer's data is only protected up to 10 GB", nullptr},
    };
    // All rows go through the same popup in this order, so a row also proves that the previous one
    // was cleared away. The failure line of "restore with failures" has to be gone in "local
    // backup", and the counts of that row have to be gone in "quota error".
    for (const auto &c : cases) {
        popup.displayDesktopNotfn(c.statusRequest, false, c.notice);
        ASSERT_TRUE(popup.isVisible()) << c.name;
        EXPECT_EQ(shown("backupStatusView"), c.counts) << c.name;
        // The two views exclude each other: one notice shows either the counts or the next-job and
        // cancellation view.
        EXPECT_EQ(shown("mNextJobDetailsAndAccountCancelView"), !c.counts) << c.name;
        EXPECT_EQ(shown("upgradeView"), c.upgrade) << c.name;
        EXPECT_EQ(shown("FailureFileCountLabel"), c.failures) << c.name;
        EXPECT_EQ(text("mNextJobLabel"), QLatin1String(c.mainLine)) << c.name;
        // The main line has to show in both layouts. As a label inside a hidden view counts as
        // hidden, it can't sit in mNextJobDetailsAndAccountCancelView while the counts are on
        // show.
        EXPECT_TRUE(popup.findChild<QLabel *>(QStringLiteral("mNextJobLabel"))->isVisibleTo(&popup)) << c.name;
        EXPECT_EQ(text("mQuotaPercentLabel"), QLatin1String(c.firstUpgradeLine)) << c.name;
        if (c.title)
            EXPECT_EQ(text("statusTitleTextField"), QLatin1String(c.title)) << c.name;
        EXPECT_EQ(text("mQuotaLabel"), QStringLiteral("2 GB of 10 GB used")) << c.name;
        // A limit on the height with any mix of blocks, which also catches a popup that keeps
        // growing from one notice to the next.
        EXPECT_LE(popup.height(), 600) << c.name;
        if (QLatin1String(c.name) == QLatin1String("restore with failures"))
            screenshot(QStringLiteral("monitor-status-popup-job-end"));
        if (QLatin1String(c.name) == QLatin1String("quota error"))
            screenshot(QStringLiteral("monitor-status-popup-quota-full"));
    }
    // The last row hid the counts, but a hidden label still gives its text, so the wording can be
    // read here.
    EXPECT_EQ(text("SuccessFileCountLabel"), QStringLiteral("Files backed up now:"));
    EXPECT_EQ(text("SyncFileCountLabel"), QStringLiteral("Files already present in your account:"));

    // At 95 % this Business account would get the upgrade block, as the 90 % row shows; the second
    // argument alone takes it away.
    popup.displayDesktopNotfn(true, true, notice({{"PercentageQuota", "95"}}));
    EXPECT_FALSE(shown("upgradeView")) << "a business user is offered no upgrade";

    // At the default 20 % the first line would name the total. With the total removed that line
    // goes, while the rest of the block stays.
    popup.displayDesktopNotfn(true, false, notice({{"TotalQuota", QVariant()}}));
    EXPECT_TRUE(shown("upgradeView"));
    EXPECT_FALSE(shown("mQuotaPercentLabel")) << "no amount is known: no sentence ending in \"up to\"";
    // A complete notice brings the sentence back, so hiding it must not outlast the notice that
    // caused it.
    popup.displayDesktopNotfn(true, false, notice({}));
    EXPECT_TRUE(shown("mQuotaPercentLabel"));
}

// The quota text: used of total, used space alone for an unlimited
// account, the counting link while nothing is known.
TEST_F(MonitorStatusPopup, TheQuotaLineFollowsWhatIsKnown)
{
    // Zero used bytes count as "not known yet": the figures and the bar give way to the link, even
    // though this notice still carries a total of 10 GB and 20 %.
    popup.displayDesktopNotfn(true, false, notice({{"UsedQuota", "0 bytes"}}));
    EXPECT_FALSE(shown("mQuotaLabel"));
    EXPECT_FALSE(shown("quotaInd"));
    EXPECT_TRUE(shown("fetchQuotaButton"));
    QString asked;
    QObject::connect(&popup, &KVStatusPopup::quotaRequested, [&](const QString &account) { asked = account; });
    // Emitting the label's own signal stands in for a click on the link. The lambda runs directly
    // within the emit, so asked is already filled on the next line.
    emit popup.findChild<QLabel *>(QStringLiteral("fetchQuotaButton"))->linkActivated(QStringLiteral("#quota"));
    EXPECT_EQ(asked, kUser);

    // The percentage comes as the string "37" and has to reach the bar as the number 37.
    popup.displayDesktopNotfn(true, false, notice({{"PercentageQuota", "37"}}));
    EXPECT_TRUE(shown("quotaInd"));
    EXPECT_EQ(popup.findChild<QProgressBar *>(QStringLiteral("quotaInd"))->value(), 37);

    // The account type is read from a file of its own, named by the account. With "true" in it the
    // account counts as unlimited, and the total and percentage that the notice still carries are
    // left out.
    const QString accountType = TRLocalizedPath(QStringLiteral("AccountTypeFilePath"), {kUser});
    QDir().mkpath(QFileInfo(accountType).path());
    QFile file(accountType);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("true");
    // Closing writes out what QFile has buffered; the popup would otherwise find an empty file at
    // the next notice.
    file.close();
    popup.displayDesktopNotfn(true, false, notice({}));
    EXPECT_EQ(text("mQuotaLabel"), QStringLiteral("Used space: 2 GB"));
    EXPECT_FALSE(shown("quotaInd"));
}

// A notice that says the account may only upgrade marks it cancelled: the
// re-activation link shows (not for an expired account), and later notices
// say the account is cancelled unless something says more.
TEST_F(MonitorStatusPopup, ACancelledAccountIsRememberedAndOfferedReactivation)
{
    // Nothing creates this file beforehand: the popup has to write it itself when the notice with
    // shouldDisplayUpgrade arrives.
    const QString marker = TRLocalizedPath(QStringLiteral("CancelledAccountInfoPath"), {env.home(), kUser});
    popup.displayDesktopNotfn(true, false, notice({{"shouldDisplayUpgrade", 1}}));
    EXPECT_TRUE(QFile::exists(marker));
    EXPECT_TRUE(shown("accountCancelLabel"));
    // The account goes into the address as a query value, so its @ has to appear as %40.
    EXPECT_TRUE(text("accountCancelLabel").contains(QLatin1String("/kavora/static/reactivationRequest?user=bob%40example.com")))
        << qPrintable(text("accountCancelLabel"));
    EXPECT_FALSE(shown("upgradeView")) << "a cancelled account is not offered an upgrade";

    // This notice says nothing of a cancellation, so the line and the link can come only from what
    // the earlier notice left behind.
    popup.displayDesktopNotfn(true, false, notice({}));
    EXPECT_EQ(text("mNextJobLabel"), QStringLiteral("Your account has been canceled."));
    EXPECT_TRUE(shown("accountCancelLabel"));
    screenshot(QStringLiteral("monitor-status-popup-cancelled"));

    // An expired account loses the re-activation link but keeps the cancelled text; the two are
    // decided separately.
    popup.displayDesktopNotfn(true, false, notice({{"IsExpiredAccount", 1}}));
    EXPECT_FALSE(shown("accountCancelLabel"));
    EXPECT_EQ(text("mNextJobLabel"), QStringLiteral("Your account has been canceled."));

    // "0" in this file means that scheduling is switched off. The account is still marked
    // cancelled here, so the last check proves that the disabled-jobs line wins over the cancelled
    // one.
    QFile status(TRLocalizedString(QStringLiteral("SchedulerStatusFilePath")));
    ASSERT_TRUE(status.open(QIODevice::WriteOnly));
    status.write("0");
    status.close();
    popup.displayDesktopNotfn(true, false, notice({}));
    EXPECT_EQ(text("mNextJobLabel"), QStringLiteral("You have disabled all scheduled jobs."));
}

// The sync state reaches an open popup without bringing up a closed one;
// sync switched off takes its block away and the popup shrinks.
TEST_F(MonitorStatusPopup, TheSyncLineOfAnOpenPopupFollowsTheEngine)
{
    // The refresh carries no account and no quota, just the sync state. Of its two lines the popup
    // shows the first: "Syncing 3 files" without "2 MB left".
    const QVariantMap refresh{{QStringLiteral("SyncStatus"), QStringLiteral("Syncing 3 files\n2 MB left")},
                              {QStringLiteral("ShouldForceHide"), QStringLiteral("YES")}};
    // Sent while the popup has not been opened yet; it must stay closed.
    popup.displayDesktopNotfn(false, false, refresh);
    EXPECT_FALSE(popup.isVisible());

    popup.displayDesktopNotfn(true, false, notice({}));
    EXPECT_FALSE(shown("mSyncStatusView"));
    // The height without the sync block is the yardstick for both later checks: greater with the
    // block, and exactly this again once it is gone.
    const int without = popup.height();
    popup.displayDesktopNotfn(false, false, refresh);
    EXPECT_TRUE(shown("mSyncStatusView"));
    EXPECT_EQ(text("mSyncStatusLabel"), QStringLiteral("Syncing 3 files"));
    EXPECT_GT(popup.height(), without);
    screenshot(QStringLiteral("monitor-status-popup-sync"));

    // "DisableSync" is a state and not a text to show: it hides the block instead of landing in
    // the label.
    popup.displayDesktopNotfn(false, false, {{QStringLiteral("SyncStatus"), QStringLiteral("DisableSync")},
                                             {QStringLiteral("ShouldForceHide"), QStringLiteral("YES")}});
    EXPECT_FALSE(shown("mSyncStatusView"));
    EXPECT_EQ(popup.height(), without);
}

// Closing the popup with its box ticked turns the desktop notices of the
// account's scheduled jobs off in its notice choices, keeping the others.
TEST_F(MonitorStatusPopup, ClosingWithTheBoxTickedSwitchesTheNoticesOff)
{
    const QString choices = TRLocalizedPath(QStringLiteral("NotificationDetailsFilePath"), {env.home(), kUser});
    // TotalCount makes this a job notice, but without ShowDisableOption the box is not offered.
    popup.displayDesktopNotfn(false, false, notice({{"TotalCount", "4"}}));
    EXPECT_FALSE(shown("dontshowNotificationBtn"));
    popup.displayDesktopNotfn(false, false, notice({{"TotalCount", "4"}, {"ShowDisableOption", true}}));
    ASSERT_TRUE(shown("dontshowNotificationBtn"));
    QStringList switchedOff;
    // Collects the accounts in a list so that repeats show up. The test closes the popup three
    // times, and the final check allows one entry, from the last close.
    QObject::connect(&popup, &KVStatusPopup::desktopNoticesSwitchedOff, [&](const QString &account) { switchedOff << account; });

    // Without a choices file the defaults stand and nothing is written.
    popup.findChild<QCheckBox *>(QStringLiteral("dontshowNotificationBtn"))->setChecked(true);
    popup.close();
    EXPECT_FALSE(QFile::exists(choices));
    EXPECT_TRUE(switchedOff.isEmpty());

    QDir().mkpath(QFileInfo(choices).path());
    // Both choices start at 1. The e-mail one is there to show that switching off the desktop
    // notices rewrites that single entry and keeps its neighbour.
    ASSERT_TRUE(PropertyList::writeFile(choices, QVariantMap{{QStringLiteral("desktopNotfnState"), 1}, {QStringLiteral("emailEnableState"), 1}}));
    popup.displayDesktopNotfn(false, false, notice({{"TotalCount", "4"}, {"ShowDisableOption", true}}));
    EXPECT_FALSE(popup.findChild<QCheckBox *>(QStringLiteral("dontshowNotificationBtn"))->isChecked()) << "each notice starts unticked";
    popup.close();
    EXPECT_EQ(PropertyList::readFile(choices).toMap().value(QStringLiteral("desktopNotfnState")).toInt(), 1) << "unticked: kept";
    popup.displayDesktopNotfn(false, false, notice({{"TotalCount", "4"}, {"ShowDisableOption", true}}));
    popup.findChild<QCheckBox *>(QStringLiteral("dontshowNotificationBtn"))->setChecked(true);
    popup.close();
    // Read afresh from the disk, since the stored file is what has to change, not just the popup's
    // own state.
    const QVariantMap stored = PropertyList::readFile(choices).toMap();
    EXPECT_EQ(stored.value(QStringLiteral("desktopNotfnState")).toInt(), 0);
    EXPECT_EQ(stored.value(QStringLiteral("emailEnableState")).toInt(), 1);
    EXPECT_EQ(switchedOff, QStringList{kUser});
}

// Below a status item at the top of the screen, above one at the bottom,
// always inside the available area; at its top-right corner when the
// desktop does not say where the item is.
TEST(MonitorStatusPopupPlacement, ThePopupGoesByTheItemOrToTheTopRightCorner)
{
    // The area starts at y = 30, below a panel at the top, so a popup placed directly under an
    // item in that panel would begin too high and has to be moved down to 30.
    const QRect available(0, 30, 1920, 1050);
    const QSize size(380, 300);
    const struct {
        const char *name;
        // An empty rectangle means that the item's place is unknown: x = 1920 - 380 = 1540, y =
        // 30.
        QRect item;
        // The popup is centred on the item, then pushed into the area. For x = 1000 and width 22
        // the centre is 1010, and 1010 - 190 = 820. At 1890 the centring gives 1710, cut back to
        // 1540; at 10 it gives -170, raised to 0. Below an item, y is its top plus its height: 200
        // + 1 = 201. Above one, it is its top minus the popup's height: 1050 - 300 = 750.
        QPoint expected;
    } cases[] = {
        {"unknown", QRect(), QPoint(1540, 30)},
        {"top panel, middle", QRect(1000, 4, 22, 22), QPoint(820, 30)},
        {"top panel, right edge", QRect(1890, 4, 22, 22), QPoint(1540, 30)},
        {"bottom panel, left edge", QRect(10, 1050, 22, 22), QPoint(0, 750)},
        {"click point in the top half", QRect(QPoint(600, 200), QSize(1, 1)), QPoint(410, 201)},
        {"click point near the bottom", QRect(QPoint(600, 1000), QSize(1, 1)), QPoint(410, 700)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KVStatusPopup::placement(available, c.item, size), c.expected) << c.name;
}

} // namespace
