// The user's own update download: what its window says while the package
// arrives, and what the start of the monitor clears from an earlier run.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "KavoraMonitor/Shell/KVMonitorUpdater.h"
#include "KavoraMonitor/Shell/KVUpdateAlertWindow.h"
#include "KavoraMonitor/Shell/KVUpdateProgressWindow.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QSet>
#include <gtest/gtest.h>

TEST(MonitorUpdateProgress, TheSizeTextReadsInTheUnitOfWhatHasArrived)
{
    struct Case
    {
        double received;
        double total;
        const char *text;
    };
    const Case cases[] = {
        {0, 25000000, "0 B of 25.0 MB"},
        {999, 1000000, "999 B of 1.0 MB"},
        {1500, 25000000, "2 KB of 25.0 MB"},
        {999000, 2000000, "999 KB of 2.0 MB"},
        {1500000, 25000000, "1.5 MB of 25.0 MB"},
        {999900000, 999900000, "999.9 MB of 999.9 MB"},
        // From a thousand million bytes on the shown text stays as it was.
        {1000000000, 2000000000, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KVUpdateProgressWindow::progressText(c.received, c.total), QString::fromUtf8(c.text)) << c.received;
}

TEST(MonitorUpdateProgress, TheBarIsBusyWhileTheSizeIsUnknownAndTheTextKeepsItsLastFigure)
{
    KVUpdateProgressWindow window;
    auto *bar = window.findChild<QProgressBar *>(QStringLiteral("mProgressIndicator"));
    auto *figures = window.findChild<QLabel *>(QStringLiteral("mDownloadingprogress"));
    ASSERT_TRUE(bar && figures);
    window.showProgress(500, -1);
    EXPECT_EQ(bar->maximum(), 0) << "busy";
    window.showProgress(5000000, 10000000);
    EXPECT_EQ(bar->value() * 2, bar->maximum());
    EXPECT_EQ(figures->text(), QStringLiteral("5.0 MB of 10.0 MB"));
    window.adjustSize();
    const QString screenshots = builtProgram(QStringLiteral("screenshots"));
    QDir().mkpath(screenshots);
    EXPECT_TRUE(window.grab().save(screenshots + QStringLiteral("/monitor-update-progress.png")));
    window.showProgress(3000000000LL, 4000000000LL);
    EXPECT_EQ(bar->value() * 4, bar->maximum() * 3) << "sizes beyond an int";
    EXPECT_EQ(figures->text(), QStringLiteral("5.0 MB of 10.0 MB"));
    window.start();
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(figures->text().isEmpty());
}

// The package and signature of an earlier run go; a link planted in the
// folder goes without what it points at, and the next-check file beside
// the folder stays.
TEST(MonitorUpdateProgress, TheStartRemovesWhatAnEarlierRunLeftInTheUpdateFolder)
{
    AppTestEnvironment env;
    const QString folder = env.home() + QStringLiteral("/.local/share/kavora/Update");
    const QString outside = env.root.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(outside));
    for (const QString &path : {folder + QStringLiteral("/kavora_9.9_all.deb"), folder + QStringLiteral("/kavora_9.9_all.deb.sig"),
                                outside + QStringLiteral("/keep.txt"), env.home() + QStringLiteral("/.local/share/kavora/updatedate.xml")}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
        file.write("x");
    }
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/planted")));

    KVMonitorUpdater::removeUpdateDMGFolder(env.home());

    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/keep.txt")));
    EXPECT_TRUE(QFile::exists(env.home() + QStringLiteral("/.local/share/kavora/updatedate.xml")));
    KVMonitorUpdater::removeUpdateDMGFolder(env.home());
    EXPECT_FALSE(QFileInfo::exists(folder)) << "nothing to remove is no fault";
}

// Every delay the update window offers puts the next check that far
// ahead; an unknown choice waits the usual day.
TEST(MonitorUpdateProgress, RemindMeLaterWaitsTheChosenDelay)
{
    struct Case
    {
        const char *choice;
        qint64 seconds;
    };
    const Case cases[] = {{"1 day", 86400},    {"2 days", 172800},   {"3 days", 259200},  {"4 days", 345600},
                          {"5 days", 432000},  {"10 days", 864000},  {"15 days", 1296000}, {"a week", 86400}};
    for (const Case &c : cases)
        EXPECT_EQ(KVMonitorUpdater::postponeSeconds(QString::fromUtf8(c.choice)), c.seconds) << c.choice;
    // The window offers each delay once, and each is one of the table's.
    QSet<qint64> offered;
    for (const QString &choice : KVUpdateAlertWindow::remindMeLaterChoices())
        offered.insert(KVMonitorUpdater::postponeSeconds(choice));
    EXPECT_EQ(offered.size(), KVUpdateAlertWindow::remindMeLaterChoices().size());
}
