// The log page in the application with the real daemon: a backup started
// from the backup page shows in the Logs tab while it runs, above the
// finished ones, and appears among them once it ends, newest first,
// and its session log opens below the list; a damaged record in the day's
// index is skipped with a trace line while the rest is shown. The
// view-logs marker, or another program's notice, opens the application on
// the log page without an account.
#include "tests/e2e/Support/ApplicationRoadFixture.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "Kavora/Shell/KVMainController.h"
#include "Kavora/Shell/KVMainWindow.h"
#include "Kavora/Shell/KVTabViewController.h"
#include "CommonSources/LogPage/LogManager.h"
#include "CommonSources/LogPage/LogView.h"
#include "CommonSources/LogPage/LogViewController.h"
#include "Kavora/Login/LoginView.h"
#include "Kavora/Login/LoginViewController.h"
#include "Kavora/Scheduler/SchedulerController.h"
#include "Kavora/Settings/SettingsView.h"
#include "Kavora/Settings/SettingsViewController.h"
#include "tests/Support/SpinUntil.h"
#include "Kavora/Shell/TabView.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QUrl>
#include <tuple>
#include <QTextCursor>


namespace {

class LogPage : public ApplicationRoadFixture
{
protected:
    QString appTrace() const { return QString::fromUtf8(readAll(KVAppTrace::path())); }

    QString sessionLogs() const { return home() + QStringLiteral("/.local/state/kavora/logs/Sessions/"); }

    // A day's index of the desktop user's logs, one record per
    // (time, operation code, session log name), each session log written.
    void writeIndex(const QDate &day, const QList<std::tuple<QString, int, QString>> &records)
    {
        const QString date = day.toString(QStringLiteral("MM-dd-yyyy"));
        const QString logs = sessionLogs().mid(root.path().size() + 1);
        QString body = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<records>\n");
        for (const auto &[time, code, log] : records) {
            root.writeFile(logs + log, "Backup started\n");
            body += QStringLiteral("<record><datetime>%1 %2</datetime><status>Success</status><duration>00:00:02</duration>"
                                   "<optype>%3</optype><files>2</files><logfile>%4%5</logfile><logname>%1</logname></record>\n")
                        .arg(date, time)
                        .arg(code)
                        .arg(sessionLogs(), log);
        }
        root.writeFile(logs + QStringLiteral("LOGXML/") + date + QStringLiteral(".xml"), (body + QStringLiteral("</records>\n")).toUtf8());
    }

    // The application opened on its log page by the view-logs marker.
    void openWithTheMarker(KVMainController &controller)
    {
        const QString marker = KVTabViewController::viewLogMarkerPath();
        root.writeFile(marker.mid(root.path().size() + 1), "");
        ASSERT_TRUE(QFile::exists(marker));
        controller.awakeFromNib();
    }
};

TEST_F(LogPage, FinishedBackupAppearsAndItsSessionLogOpens)
{
    addFile(QStringLiteral("report.txt"), QByteArray(4096, 'r'));
    signIn();
    startDaemon();
    KVMainController controller;
    QList<QVariantMap> routed;
    QObject::connect(&controller, &KVMainController::progressRouted, [&](const QVariantMap &report) { routed << report; });
    controller.awakeFromNib(); // the account signIn() remembered signs in by itself
    ASSERT_TRUE(spinUntil([&] { return controller.isLoginCompleted() && controller.connected(); }, 30000))
        << qPrintable(controller.loginViewController()->view()->mErrorLabel->text());
    TabView *tabs = controller.tabViewController()->view();
    tabs->findChild<QPushButton *>(QStringLiteral("mBackupNowButton"))->click();
    ASSERT_TRUE(spinUntil([&] {
        return std::any_of(routed.cbegin(), routed.cend(), [](const QVariantMap &r) { return r.value(QStringLiteral("progressType")).toInt() == 6; });
    }, 90000)) << "no completion report; " << routed.size() << " reports";

    // The daemon wrote today's index; a record cut short lies before its own.
    const QString index = LogManager::currentLogsPath() + QLatin1Char('/')
                          + QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy")) + QStringLiteral(".xml");
    ASSERT_TRUE(spinUntil([&] { return readAll(index).contains("</record>"); }, 20000)) << qPrintable(index);
    QByteArray written = readAll(index);
    written.insert(written.indexOf("<record>"), "<record>\n<datetime>broken</datetime><optype>1</opt\n");
    root.writeFile(index.mid(root.path().size() + 1), written);

    const int logsRow = int(controller.tabViewController()->rowTitles().indexOf(QStringLiteral("Logs")));
    ASSERT_GE(logsRow, 0);
    controller.tabViewController()->selectRow(logsRow);
    LogView *page = controller.logViewController()->view();
    ASSERT_EQ(controller.tabViewController()->currentPage(), page);
    // The running backup's row gives way to its record once its end's notice came.
    ASSERT_TRUE(spinUntil([&] {
        return page->mTableView->rowCount() == 1 && page->mTableView->item(0, 3)->text() != QLatin1String("In Progress");
    }, 10000)) << page->mTableView->rowCount();
    EXPECT_EQ(page->mTableView->item(0, 0)->text(), QStringLiteral("Backup"));
    EXPECT_EQ(page->mTableView->item(0, 4)->text(), QStringLiteral("1"));
    ASSERT_TRUE(spinUntil([&] { return appTrace().contains(QStringLiteral("skipped 1 damaged record(s), read 1")); }, 5000));

    page->mTableView->selectRow(0);
    EXPECT_EQ(page->mTabView->currentWidget(), page->mSummaryTab);
    EXPECT_TRUE(page->mSummaryView->toPlainText().contains(QLatin1String("Files backed up now: 1")))
        << qPrintable(page->mSummaryView->toPlainText());
    const QString details = page->mDetailView->toPlainText();
    EXPECT_FALSE(details.isEmpty());
    EXPECT_TRUE(details.contains(QLatin1String("Operation type: Interactive backup"))) << qPrintable(details);
    EXPECT_TRUE(details.contains(home() + QStringLiteral("/Data"))) << qPrintable(details);
    EXPECT_TRUE(saveScreenshot(controller.mainWindow(), QStringLiteral("log-after-backup")));

    // The session's log is exported as the daemon wrote it.
    const QString exported = home() + QStringLiteral("/Exported logs");
    ASSERT_TRUE(QDir().mkpath(exported));
    controller.logViewController()->setFolderChooser([&] { return exported; });
    ASSERT_TRUE(page->mExportButton->isEnabled());
    page->mExportButton->click();
    const QStringList files = QDir(exported).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1) << qPrintable(files.join(QLatin1Char(' ')));
    const QByteArray copy = readAll(exported + QLatin1Char('/') + files.first());
    EXPECT_EQ(copy, readAll(controller.logViewController()->shownRecords().value(0).logfile));
    EXPECT_TRUE(copy.contains("Operation type: Interactive backup")) << copy.left(400).constData();
}

// A second backup runs while the Logs tab is open: the daemon tells the
// application of its profile, whose page shows the running backup on the
// first row above the first backup's record, then the finished record in
// its place. The second backup is slowed down to be seen running.
TEST_F(LogPage, RunningBackupStandsAboveTheFinishedOnesUntilItEnds)
{
    addFile(QStringLiteral("report.txt"), QByteArray(4096, 'r'));
    slowTransfers(100000, 10);
    signIn();
    startDaemon();
    KVMainController controller;
    QList<QVariantMap> routed;
    QObject::connect(&controller, &KVMainController::progressRouted, [&](const QVariantMap &report) { routed << report; });
    controller.awakeFromNib();
    ASSERT_TRUE(spinUntil([&] { return controller.isLoginCompleted() && controller.connected(); }, 30000))
        << qPrintable(controller.loginViewController()->view()->mErrorLabel->text());
    TabView *tabs = controller.tabViewController()->view();
    const auto completions = [&] {
        return std::count_if(routed.cbegin(), routed.cend(), [](const QVariantMap &r) { return r.value(QStringLiteral("progressType")).toInt() == 6; });
    };
    tabs->findChild<QPushButton *>(QStringLiteral("mBackupNowButton"))->click();
    ASSERT_TRUE(spinUntil([&] { return completions() == 1; }, 90000)) << "no completion of the first backup";

    const int logsRow = int(controller.tabViewController()->rowTitles().indexOf(QStringLiteral("Logs")));
    ASSERT_GE(logsRow, 0);
    LogView *page = controller.logViewController()->view();
    const auto rows = [&] {
        QStringList shown;
        for (int row = 0; row < page->mTableView->rowCount(); ++row)
            shown << page->mTableView->item(row, 0)->text() + QLatin1Char('|') + page->mTableView->item(row, 3)->text();
        return shown;
    };
    const auto failure = [&] {
        return rows().join(QLatin1Char(',')) + QLatin1Char('\n')
               + appTrace().split(QLatin1Char('\n')).filter(QStringLiteral("InProgressLog received")).join(QLatin1Char('\n'));
    };
    controller.tabViewController()->selectRow(logsRow);
    ASSERT_TRUE(spinUntil([&] { return rows().size() == 1 && !rows().first().endsWith(QLatin1String("|In Progress")); }, 10000))
        << qPrintable(failure());
    const QString firstStart = page->mTableView->item(0, 1)->text();

    // Ten seconds at the limit: time enough to see it run.
    addFile(QStringLiteral("second.txt"), QByteArray(100000, 's'));
    controller.tabViewController()->selectRow(0);
    tabs->findChild<QPushButton *>(QStringLiteral("mBackupNowButton"))->click();
    controller.tabViewController()->selectRow(logsRow);
    ASSERT_TRUE(spinUntil([&] { return rows().size() == 2 && rows().first() == QLatin1String("Backup|In Progress"); }, 60000))
        << qPrintable(failure());
    EXPECT_EQ(page->mTableView->item(1, 1)->text(), firstStart);
    EXPECT_EQ(page->mTableView->item(0, 2)->text(), QStringLiteral("--:--:--"));
    EXPECT_TRUE(controller.logViewController()->isAnyBackupOrRestoreRunning());
    EXPECT_TRUE(saveScreenshot(controller.mainWindow(), QStringLiteral("log-running-backup")));

    // The running row goes with the end's notice, and both finished records stand.
    ASSERT_TRUE(spinUntil([&] { return completions() == 2; }, 120000));
    EXPECT_TRUE(spinUntil([&] {
        return !controller.logViewController()->isAnyBackupOrRestoreRunning() && rows().size() == 2
               && !rows().join(QLatin1Char(',')).contains(QLatin1String("In Progress"));
    }, 20000)) << qPrintable(failure());
    ASSERT_EQ(page->mTableView->rowCount(), 2);
    EXPECT_EQ(page->mTableView->item(1, 1)->text(), firstStart);
}

// The summary of a backup the cut-off ended, with left-out files: its
// "Click here" links open the Scheduler tab and the Settings tab's
// exclusions.
TEST_F(LogPage, SummaryLinksOpenTheSchedulerAndTheExclusions)
{
    const QString logs = home() + QStringLiteral("/.local/state/kavora/logs/Sessions/");
    const QString today = QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy"));
    root.writeFile(logs.mid(root.path().size() + 1) + QStringLiteral("Backup/S1"), "Backup started\n");
    root.writeFile(logs.mid(root.path().size() + 1) + QStringLiteral("Backup/S1.summary"),
                   "Backup operation cancelled due to cut off time (06:30:00) set by you. Click here to edit the cut-off time.\n"
                   "Click here to view excluded files / folders\n");
    root.writeFile(logs.mid(root.path().size() + 1) + QStringLiteral("LOGXML/") + today + QStringLiteral(".xml"),
                   QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<records>\n<record><datetime>%1 06:30:00</datetime>"
                                  "<status>Cancelled</status><duration>00:30:00</duration><optype>2</optype><files>9</files>"
                                  "<logfile>%2Backup/S1</logfile><logname>%1</logname></record>\n</records>\n")
                       .arg(today, logs).toUtf8());
    signIn();
    startDaemon();
    KVMainController controller;
    controller.awakeFromNib();
    ASSERT_TRUE(spinUntil([&] { return controller.isLoginCompleted() && controller.connected(); }, 30000));
    KVTabViewController *tabs = controller.tabViewController();
    const auto open = [&](const QString &title) { tabs->selectRow(int(tabs->rowTitles().indexOf(title))); };
    LogView *page = controller.logViewController()->view();
    const auto clickLink = [&](const QString &phrase) {
        open(QStringLiteral("Logs"));
        EXPECT_TRUE(spinUntil([&] { return page->mTableView->rowCount() == 1; }, 10000));
        page->mTableView->selectRow(0);
        EXPECT_TRUE(saveScreenshot(controller.mainWindow(), QStringLiteral("log-summary-links")));
        const QString text = page->mSummaryView->toPlainText();
        QTextCursor cursor(page->mSummaryView->document());
        cursor.setPosition(int(text.indexOf(phrase)) + 1);
        emit page->mSummaryView->anchorClicked(QUrl(cursor.charFormat().anchorHref()));
    };

    clickLink(QStringLiteral("Click here to edit"));
    EXPECT_EQ(tabs->currentPage(), controller.schedulerController()->view());

    clickLink(QStringLiteral("Click here to view"));
    SettingsView *settings = controller.settingsViewController()->view();
    EXPECT_EQ(tabs->currentPage(), settings);
    EXPECT_EQ(settings->tabbedButton(), int(SettingsViewController::kExclusionsSection));
}

TEST_F(LogPage, ViewLogsMarkerOpensTheLogPageWithoutAnAccount)
{
    writeIndex(QDate::currentDate(), {{QStringLiteral("09:15:00"), 1, QStringLiteral("B1")}});
    const QString marker = KVTabViewController::viewLogMarkerPath();
    KVMainController controller;
    ASSERT_NO_FATAL_FAILURE(openWithTheMarker(controller));
    KVTabViewController *tabs = controller.tabViewController();
    LogView *page = controller.logViewController()->view();
    EXPECT_FALSE(controller.mainWindow()->isShowingLoginView());
    EXPECT_TRUE(tabs->isViewLog());
    EXPECT_EQ(tabs->currentPage(), page);
    EXPECT_FALSE(tabs->view()->mTableView->isEnabled()) << "no page but the logs without an account";
    EXPECT_FALSE(tabs->view()->mLoginToYourAccountBtn->isHidden());
    EXPECT_FALSE(QFile::exists(marker)) << "the marker is used once";
    EXPECT_EQ(LogViewController::storedPeriod(), int(LogViewController::LastWeek));
    ASSERT_TRUE(spinUntil([&] { return page->mTableView->rowCount() == 1; }, 10000));
    page->mTableView->selectRow(0);
    EXPECT_EQ(page->mDetailView->toPlainText(), QStringLiteral("Backup started\n"));
    EXPECT_TRUE(appTrace().contains(QLatin1String("-------   loadViewLog (ELSE BLOCK)  --------")));
    EXPECT_TRUE(saveScreenshot(controller.mainWindow(), QStringLiteral("log-view-logs-mode")));

    tabs->view()->mLoginToYourAccountBtn->click();
    EXPECT_TRUE(controller.mainWindow()->isShowingLoginView());
    EXPECT_FALSE(tabs->isViewLog());

    // A running application asked by another program opens the logs again
    // without a marker; a notice that does not say so changes nothing. (The
    // notice itself is not posted here: the session bus is shared by the
    // tests that run side by side, and each would open its logs.)
    EXPECT_FALSE(tabs->loadViewLogFromNotification({}, false));
    EXPECT_TRUE(controller.mainWindow()->isShowingLoginView());
    EXPECT_TRUE(tabs->loadViewLogFromNotification({{QStringLiteral("appIsLaunchedAlready"), true}}, false));
    EXPECT_TRUE(tabs->isViewLog());
    EXPECT_EQ(tabs->currentPage(), page);
    EXPECT_EQ(appTrace().count(QLatin1String("Login:load view logs")), 1);
}

// Logs of an earlier version lie loose in the old session-logs folder.
// "Archived logs" puts them in their operations' folders, converts them
// once into index files of that folder and lists them; choosing a period
// again returns to the current logs.
TEST_F(LogPage, ArchivedLogsOfAnEarlierVersionAreMigratedAndListed)
{
    const QString old = home() + QStringLiteral("/.local/state/kavora/logs/SessionLogs");
    const QString day = QDate::currentDate().addDays(-3).toString(QStringLiteral("MM-dd-yyyy"));
    const QString relative = old.mid(root.path().size() + 1);
    root.writeFile(relative + QStringLiteral("/Schedule") + day + QStringLiteral("-21-00-00"),
                   "Mode : Scheduled Backup\nFile size: 10 report.txt\nBackup completed successfully\n");
    root.writeFile(relative + QStringLiteral("/RestoreLogs/") + day + QStringLiteral("-22-30-00"), "File size: 4 notes.txt\n");
    giveTree(home());
    signIn();
    startDaemon();
    KVMainController controller;
    controller.awakeFromNib();
    controller.mainWindow()->show();
    ASSERT_TRUE(spinUntil([&] { return controller.isLoginCompleted() && controller.connected(); }, 30000));
    KVTabViewController *tabs = controller.tabViewController();
    tabs->selectRow(int(tabs->rowTitles().indexOf(QStringLiteral("Logs"))));
    LogViewController *logs = controller.logViewController();
    LogView *page = logs->view();
    EXPECT_EQ(tabs->currentPage(), page);
    ASSERT_TRUE(spinUntil([&] { return page->mEmptyLabel->isVisible(); }, 10000)) << "no current logs";

    const int archive = page->mPopupButton->findData(int(LogViewController::Archive));
    ASSERT_GE(archive, 0);
    page->mPopupButton->setCurrentIndex(archive);
    Q_EMIT page->mPopupButton->activated(archive);
    ASSERT_TRUE(spinUntil([&] { return page->mTableView->rowCount() == 2; }, 15000));
    EXPECT_TRUE(QFile::exists(old + QStringLiteral("/Backup/") + day + QStringLiteral("-21-00-00")));
    EXPECT_TRUE(QFile::exists(old + QStringLiteral("/Restore/") + day + QStringLiteral("-22-30-00")));
    EXPECT_FALSE(QFileInfo::exists(old + QStringLiteral("/RestoreLogs")));
    EXPECT_TRUE(QFile::exists(old + QStringLiteral("/LOGXML/") + day + QStringLiteral(".xml")));
    const QList<LogRecord> shown = logs->shownRecords();
    EXPECT_EQ(LogViewController::getOperationName(shown.at(0).optype), QStringLiteral("Restore")) << "newest first";
    EXPECT_EQ(shown.at(1).optype, QStringLiteral("2")) << "the scheduled backup";
    EXPECT_EQ(shown.at(1).status, QStringLiteral("Success"));
    page->mTableView->selectRow(1);
    EXPECT_TRUE(page->mDetailView->toPlainText().contains(QLatin1String("report.txt"))) << qPrintable(page->mDetailView->toPlainText());
    EXPECT_TRUE(saveScreenshot(controller.mainWindow(), QStringLiteral("log-archive")));

    // A period again: the current logs, which hold none.
    const int week = page->mPopupButton->findData(int(LogViewController::LastWeek));
    page->mPopupButton->setCurrentIndex(week);
    Q_EMIT page->mPopupButton->activated(week);
    EXPECT_TRUE(spinUntil([&] { return page->mTableView->rowCount() == 0; }, 10000));
}

// The log page lists the days of the index the chosen period covers,
// newest first, and of those the chosen kind's only.
TEST_F(LogPage, TheIndexIsListedByPeriodAndKind)
{
    const QDate today = QDate::currentDate();
    writeIndex(today, {{QStringLiteral("08:00:00"), 1, QStringLiteral("B-today")}, {QStringLiteral("09:00:00"), 3, QStringLiteral("R-today")}});
    writeIndex(today.addDays(-3), {{QStringLiteral("10:00:00"), 2, QStringLiteral("S-three-days")}});
    writeIndex(today.addDays(-20), {{QStringLiteral("11:00:00"), 1, QStringLiteral("B-twenty-days")}});
    writeIndex(today.addDays(-60), {{QStringLiteral("12:00:00"), 3, QStringLiteral("R-sixty-days")}});
    KVMainController controller;
    ASSERT_NO_FATAL_FAILURE(openWithTheMarker(controller));
    LogViewController *logs = controller.logViewController();
    LogView *page = logs->view();
    const auto shownLogs = [&] {
        QStringList names;
        for (const LogRecord &record : logs->shownRecords())
            names << QFileInfo(record.logfile).fileName();
        return names;
    };
    const auto choosePeriod = [&](LogViewController::Period period) {
        const int index = page->mPopupButton->findData(int(period));
        page->mPopupButton->setCurrentIndex(index);
        Q_EMIT page->mPopupButton->activated(index);
    };
    const struct {
        LogViewController::Period period;
        const char *kind;
        QStringList shown;
    } cases[] = {
        {LogViewController::LastWeek, "", {"R-today", "B-today", "S-three-days"}},
        {LogViewController::LastWeek, "Restore", {"R-today"}},
        {LogViewController::LastMonth, "", {"R-today", "B-today", "S-three-days", "B-twenty-days"}},
        {LogViewController::LastMonth, "Backup", {"B-today", "S-three-days", "B-twenty-days"}},
        {LogViewController::Everything, "Restore", {"R-today", "R-sixty-days"}},
    };
    for (const auto &c : cases) {
        page->mKindPopupButton->setCurrentIndex(page->mKindPopupButton->findData(QString::fromLatin1(c.kind)));
        choosePeriod(c.period);
        EXPECT_TRUE(spinUntil([&] { return shownLogs() == c.shown; }, 10000))
            << int(c.period) << " " << c.kind << ": " << qPrintable(shownLogs().join(QLatin1Char(',')));
        EXPECT_EQ(page->mTableView->rowCount(), c.shown.size());
    }
    EXPECT_TRUE(saveScreenshot(controller.mainWindow(), QStringLiteral("log-filtered")));
}

} // namespace
