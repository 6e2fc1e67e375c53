// The countdown to a backup the daemon's timer starts: its texts, where it
// stands, the last minute counted in seconds, and what clears it.
#include "Kavora/Backup/BackupStartCountdown.h"

#include "tests/Support/SpinUntil.h"

#include <gtest/gtest.h>

namespace {

using Place = BackupStartCountdown::Place;

// The tests flip these plain fields between calls. The countdown holds the page's address and asks
// it again on later updates, so a field changed after construction counts from the next one.
// Declare the page before the countdown, so that it is destroyed after it.
struct FakePage : BackupStartCountdown::Page
{
    bool isOnlineBackupRunning() const override { return onlineRunning; }
    bool isNetworkDriveMode() const override { return false; }
    bool isLocalBackupRunning() const override { return localRunning; }
    bool showsOnTabList() const override { return onTabList; }
    bool onlineRunning = false;
    bool localRunning = false;
    bool onTabList = true;
};

// Builds a report holding only the minute count; the tests pass std::nullopt where a report has no
// timer at all.
QVariantMap minutes(qint64 count)
{
    return {{QStringLiteral("timerCount"), count}};
}

TEST(BackupStartCountdown, EachCountHasItsText)
{
    // The flag picks the unit. Counts of 1 and 0 share the singular wording, so no text ever reads
    // "0 minutes" or "0 seconds".
    const struct
    {
        qint64 count;
        bool inSeconds;
        const char *text;
    } rows[] = {
        {5, false, "Your Backup will start within 5 minutes"},  {2, false, "Your Backup will start within 2 minutes"},
        {1, false, "Your Backup will start within a minute"},   {0, false, "Your Backup will start within a minute"},
        {58, true, "Your Backup will start within 58 seconds"}, {2, true, "Your Backup will start within 2 seconds"},
        {1, true, "Your Backup will start within a second"},    {0, true, "Your Backup will start within a second"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(BackupStartCountdown::timerStringText(row.count, row.inSeconds), QLatin1String(row.text))
            << row.count << " " << row.inSeconds;
}

TEST(BackupStartCountdown, MinutesShowWhereThePageSaysAndNothingClearsThem)
{
    FakePage page;
    BackupStartCountdown countdown(&page);
    int changes = 0;
    // Connected without a receiver object, the lambda runs inside the emit, so the tally is
    // current as soon as the update returns.
    QObject::connect(&countdown, &BackupStartCountdown::changed, [&] { ++changes; });

    countdown.updateTimerDetails(minutes(5));
    EXPECT_EQ(countdown.text(), QStringLiteral("Your Backup will start within 5 minutes"));
    EXPECT_EQ(countdown.place(), Place::TabList);
    EXPECT_FALSE(countdown.isCountingSeconds()) << "only the last minute is counted in seconds";
    // One report sets both the text and the place, yet tells of the change once.
    EXPECT_EQ(changes, 1);

    page.onTabList = false;
    countdown.updateTimerDetails(minutes(4));
    EXPECT_EQ(countdown.place(), Place::Container);

    // A report of nought minutes says it starts within a second.
    countdown.updateTimerDetails(minutes(0));
    // The table above words a count of 0 as "within a minute" when asked in minutes; a report of 0
    // takes the seconds wording instead.
    EXPECT_EQ(countdown.text(), QStringLiteral("Your Backup will start within a second"));

    // A report without a timer empties the text and hides the place together.
    countdown.updateTimerDetails(std::nullopt);
    EXPECT_TRUE(countdown.text().isEmpty());
    EXPECT_EQ(countdown.place(), Place::Hidden);
}

TEST(BackupStartCountdown, TheLastMinuteCountsSecondsDownToNothing)
{
    FakePage page;
    BackupStartCountdown countdown(&page);
    countdown.updateTimerDetails(minutes(1));
    EXPECT_EQ(countdown.text(), QStringLiteral("Your Backup will start within a minute"));
    // Asserted, because the steps below mean nothing unless the report of 1 started the seconds.
    ASSERT_TRUE(countdown.isCountingSeconds());
    // The steps are made by hand and nothing here runs the event loop, so the figures are exact.
    // The first step already lands on 58.
    countdown.updateTimerDetailsInSeconds();
    EXPECT_EQ(countdown.text(), QStringLiteral("Your Backup will start within 58 seconds"));
    EXPECT_EQ(countdown.backupTimerCount(), 58);

    // Another minute report while the seconds run changes only the text;
    // the seconds go on from where they were.
    countdown.updateTimerDetails(minutes(1));
    EXPECT_EQ(countdown.backupTimerCount(), 58);
    countdown.updateTimerDetailsInSeconds();
    EXPECT_EQ(countdown.text(), QStringLiteral("Your Backup will start within 57 seconds"));

    // Steps from 57 down to 2. The first condition ends the loop if the countdown stops early,
    // which would otherwise leave it spinning forever.
    while (countdown.isCountingSeconds() && countdown.backupTimerCount() > 2)
        countdown.updateTimerDetailsInSeconds();
    EXPECT_EQ(countdown.text(), QStringLiteral("Your Backup will start within 2 seconds"));
    countdown.updateTimerDetailsInSeconds();
    EXPECT_EQ(countdown.text(), QStringLiteral("Your Backup will start within a second"));
    // The step from 1 to 0 shows no text of its own: it stops the seconds and clears the
    // countdown.
    countdown.updateTimerDetailsInSeconds();
    EXPECT_FALSE(countdown.isCountingSeconds());
    EXPECT_TRUE(countdown.text().isEmpty()) << "at nought the countdown goes";
}

TEST(BackupStartCountdown, TheSecondsTickOnTheirOwn)
{
    FakePage page;
    BackupStartCountdown countdown(&page);
    // Set before the report that starts the ticking; the short interval lets the whole minute run
    // off within the spin's limit.
    countdown.setTickInterval(5);
    countdown.updateTimerDetails(minutes(1));
    ASSERT_TRUE(spinUntil([&] { return !countdown.isCountingSeconds(); }, 10000)) << countdown.backupTimerCount();
    EXPECT_EQ(countdown.backupTimerCount(), 0);
    EXPECT_EQ(countdown.place(), Place::Hidden);
}

TEST(BackupStartCountdown, ARunningBackupKeepsTheSecondsFromStarting)
{
    // An online backup running: the text stands off the tab list, and no
    // seconds are counted.
    FakePage page;
    page.onlineRunning = true;
    BackupStartCountdown countdown(&page);
    countdown.updateTimerDetails(minutes(1));
    // An online run only blocks the seconds and the tab list place; off the tab list, the same
    // report still shows in the container.
    EXPECT_FALSE(countdown.isCountingSeconds());
    EXPECT_EQ(countdown.place(), Place::Hidden);
    page.onTabList = false;
    countdown.updateTimerDetails(minutes(1));
    EXPECT_EQ(countdown.place(), Place::Container);
    EXPECT_FALSE(countdown.isCountingSeconds());

    // A local backup running at the last minute clears the countdown.
    FakePage local;
    local.localRunning = true;
    BackupStartCountdown beside(&local);
    beside.updateTimerDetails(minutes(1));
    EXPECT_FALSE(beside.isCountingSeconds());
    // Unlike the online run, a local one empties the text as well.
    EXPECT_TRUE(beside.text().isEmpty());

    // One that starts during the last minute clears it at the next second.
    FakePage later;
    BackupStartCountdown counting(&later);
    counting.updateTimerDetails(minutes(1));
    ASSERT_TRUE(counting.isCountingSeconds());
    // The page is asked at each second too, not just when the seconds start.
    later.localRunning = true;
    counting.updateTimerDetailsInSeconds();
    EXPECT_FALSE(counting.isCountingSeconds());
    EXPECT_TRUE(counting.text().isEmpty());
}

TEST(BackupStartCountdown, ABackupThatStartsTakesTheTextOffTheTabList)
{
    FakePage page;
    BackupStartCountdown countdown(&page);
    // Three minutes keeps the seconds out of it, so only the place can change below.
    countdown.updateTimerDetails(minutes(3));
    ASSERT_EQ(countdown.place(), Place::TabList);
    countdown.displayTimerString();
    EXPECT_EQ(countdown.place(), Place::TabList) << "nothing runs yet";
    page.onlineRunning = true;
    // Places the text anew from the page's present state, with no new report needed.
    countdown.displayTimerString();
    EXPECT_EQ(countdown.place(), Place::Hidden);
}

} // namespace
