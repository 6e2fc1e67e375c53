// The log page against a daily log index written by hand in a temporary
// home: which days a period reads, what the reader keeps and drops, the
// order and kinds of the rows, and what the details show.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/KVDisplayFormat.h"
#include "CommonSources/LogPage/LogManager.h"
#include "CommonSources/LogPage/LogParseOperation.h"
#include "CommonSources/LogPage/LogView.h"
#include "CommonSources/LogPage/LogViewController.h"
#include "tests/Support/SpinUntil.h"
#include "tests/Support/TestFiles.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTextCursor>
#include <QUrl>
#include <gtest/gtest.h>

namespace LogParseOperation = kavora::app::LogParseOperation;

namespace {

QString day(int daysBack)
{
    return QDate::currentDate().addDays(-daysBack).toString(QStringLiteral("MM-dd-yyyy"));
}

QString recordText(const QString &optype, const QString &datetime, const QString &logfile, const QString &logname,
                   const QString &status = QStringLiteral("Backup completed successfully"))
{
    return QStringLiteral("<record>\n\t<datetime>%1</datetime>\n\t<uname>acc</uname>\n\t<files>3</files>\n"
                          "\t<status>%2</status>\n\t<duration>00:00:04</duration>\n"
                          "\t<content><![CDATA[<b>done</b>]]></content>\n\t<optype>%3</optype>\n"
                          "\t<logfile>%4</logfile>\n\t<logname>%5</logname>\n\t<size>4096</size>\n</record>\n")
        .arg(datetime, status, optype, logfile, logname);
}

// When the run of a record written at a time started: the records' runs
// last four seconds.
QString startOf(const QString &written)
{
    return KVDisplayFormat::dateTime(QDateTime::fromString(written, QStringLiteral("MM-dd-yyyy HH:mm:ss")).addSecs(-4));
}

QByteArray document(const QStringList &records)
{
    return ("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<records>\n" + records.join(QString()) + "</records>\n").toUtf8();
}

class LogPage : public ::testing::Test
{
protected:
    QString indexFolder() const { return LogManager::currentLogsPath(); }
    QString sessionLog(const QString &name) const { return env.home() + QStringLiteral("/.local/state/kavora/logs/Sessions/") + name; }

    // One index file of a day with one backup record per given time.
    void writeDay(int daysBack, const QString &suffix, const QStringList &times, const QString &optype = QStringLiteral("1"))
    {
        QStringList records;
        for (const QString &time : times)
            records << recordText(optype, day(daysBack) + QLatin1Char(' ') + time,
                                  sessionLog(QStringLiteral("B") + day(daysBack) + time), day(daysBack) + suffix);
        TestFiles::write(indexFolder() + QLatin1Char('/') + day(daysBack) + suffix + QStringLiteral(".xml"), document(records));
    }

    // Every record a walk delivers, once the reader's worker is done.
    static QList<LogRecord> collect(LogManager &manager, const std::function<void()> &walk, int expectedDeliveries)
    {
        QList<LogRecord> all;
        int deliveries = 0;
        const auto connection = QObject::connect(&manager, &LogManager::xmlParsed, [&](const QList<LogRecord> &records) {
            all += records;
            ++deliveries;
            manager.addToLogCache(records.value(0).logname, records);
        });
        walk();
        spinUntil([&] { return deliveries >= expectedDeliveries; });
        QObject::disconnect(connection);
        return all;
    }

    static QByteArray readAllOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QStringList times(const QList<LogRecord> &records)
    {
        QStringList texts;
        for (const LogRecord &record : records)
            texts << record.datetime;
        return texts;
    }

    AppTestEnvironment env;
};

TEST_F(LogPage, LastWeekReadsEightDaysAndEarlierDaysComeFromTheCache)
{
    for (int back = 0; back <= 8; ++back)
        writeDay(back, QString(), {QStringLiteral("10:00:00")});
    LogManager manager(indexFolder());
    const QDateTime start = QDate::currentDate().addDays(-7).startOfDay();
    const QList<LogRecord> first = collect(manager, [&] { manager.fetchLogsFrom(start, QDateTime::currentDateTime()); }, 8);
    ASSERT_EQ(first.size(), 8) << qPrintable(times(first).join(QLatin1Char(',')));
    EXPECT_FALSE(times(first).contains(day(8) + QStringLiteral(" 10:00:00")));
    EXPECT_TRUE(times(first).contains(day(0) + QStringLiteral(" 10:00:00")));

    // Both files gain a record: only today's file is read again.
    writeDay(0, QString(), {QStringLiteral("10:00:00"), QStringLiteral("11:00:00")});
    writeDay(3, QString(), {QStringLiteral("10:00:00"), QStringLiteral("11:00:00")});
    const QList<LogRecord> second = collect(manager, [&] { manager.fetchLogsFrom(start, QDateTime::currentDateTime()); }, 8);
    EXPECT_EQ(second.size(), 9);
    EXPECT_TRUE(times(second).contains(day(0) + QStringLiteral(" 11:00:00")));
    EXPECT_FALSE(times(second).contains(day(3) + QStringLiteral(" 11:00:00")));
}

TEST_F(LogPage, EveryDayIsReadOnceWhateverFilesItHas)
{
    writeDay(2, QStringLiteral("_cdp"), {QStringLiteral("09:00:00")}, QStringLiteral("7"));
    writeDay(2, QStringLiteral("_sync"), {QStringLiteral("09:30:00")}, QStringLiteral("12"));
    writeDay(5, QString(), {QStringLiteral("08:00:00")});
    TestFiles::write(indexFolder() + QStringLiteral("/notes.txt"), "not an index");
    LogManager manager(indexFolder());
    // Today's file, read after the walk on the same worker, marks its end:
    // a day read twice would deliver before it.
    const QList<LogRecord> all = collect(manager, [&] {
        manager.fetchAllLogs();
        writeDay(0, QString(), {QStringLiteral("23:59:59")});
        manager.parseXmlFile(day(0));
    }, 4);
    const QStringList read = times(all);
    EXPECT_EQ(read.size(), 4) << qPrintable(read.join(QLatin1Char(',')));
    EXPECT_EQ(QSet<QString>(read.cbegin(), read.cend()).size(), 4);
    EXPECT_EQ(read.last(), day(0) + QStringLiteral(" 23:59:59"));
}

TEST_F(LogPage, DamagedRecordsAreSkippedWithATraceAndTheOthersKept)
{
    const QString log = sessionLog(QStringLiteral("B1"));
    const QByteArray data = document({recordText("1", "12-01-2026 10:00:00", log, "12-01-2026"),
                                      QStringLiteral("<record>\n\t<datetime>12-01-2026 10:30:00</datetime><status>bro</ken>\n</record>\n"),
                                      recordText("3", "12-01-2026 11:00:00", log, "12-01-2026"),
                                      recordText("1", "12-01-2026 10:00:00", log, "12-01-2026", "again"),
                                      QStringLiteral("<record>\n\t<datetime>12-01-2026 12:00:00</datetime>\n\t<optype>1</opt")});
    const QList<LogRecord> records = LogParseOperation::parse(data, QStringLiteral("12-01-2026"));
    ASSERT_EQ(times(records), (QStringList{"12-01-2026 10:00:00", "12-01-2026 11:00:00"}));
    EXPECT_EQ(records[0].status, QStringLiteral("Backup completed successfully")) << "the first of a repeated pair is kept";
    EXPECT_EQ(records[0].content, QStringLiteral("<b>done</b>"));
    EXPECT_EQ(records[1].optype, QStringLiteral("3"));
    QFile trace(KVAppTrace::path());
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    EXPECT_TRUE(trace.readAll().contains("Log index 12-01-2026: skipped 2 damaged record(s), read 2"));

    // The same pair in two files is two operations.
    TestFiles::write(indexFolder() + QLatin1Char('/') + day(1) + QStringLiteral(".xml"),
              document({recordText("1", "12-01-2026 10:00:00", log, day(1))}));
    TestFiles::write(indexFolder() + QLatin1Char('/') + day(1) + QStringLiteral("_cdp.xml"),
              document({recordText("1", "12-01-2026 10:00:00", log, day(1) + QStringLiteral("_cdp"))}));
    LogManager manager(indexFolder());
    EXPECT_EQ(collect(manager, [&] { manager.parseXmlFile(day(1)); }, 2).size(), 2);
}

TEST_F(LogPage, LogFilesOutsideTheHomeAreReadInsideIt)
{
    const QString existing = sessionLog(QStringLiteral("B2"));
    TestFiles::write(existing, "log");
    const struct { QString given, expected; } cases[] = {
        {QStringLiteral("/.local/state/kavora/logs/Sessions/B9"), env.home() + QStringLiteral("/.local/state/kavora/logs/Sessions/B9")},
        {env.home() + QStringLiteral("/missing"), env.home() + QStringLiteral("/missing")},
        {existing, existing},
        {QString(), QString()}};
    for (const auto &c : cases)
        EXPECT_EQ(LogParseOperation::resolvedLogFile(c.given), c.expected) << qPrintable(c.given);
}

// A record is written when its run ends: the list shows when the run
// started, and one form for a duration nobody knows.
TEST_F(LogPage, TheListShowsWhenEachRunStarted)
{
    const struct {
        const char *datetime;
        const char *duration;
        const char *start;
        const char *shownDuration;
    } cases[] = {
        {"12-29-2026 11:30:10", "00:10:05", "Dec 29, 2026 11:20 AM", "00:10:05"},
        {"12-30-2026 00:30:00", "01:00:00", "Dec 29, 2026 11:30 PM", "01:00:00"},
        {"Dec 29, 2026 11:30:10 AM", "00:10:05", "Dec 29, 2026 11:20 AM", "00:10:05"},
        {"12-29-2026 11:30:10", "--:--:--", "Dec 29, 2026 11:30 AM", "--:--:--"},
        {"12-29-2026 11:30:10", "", "Dec 29, 2026 11:30 AM", "--:--:--"},
        {"12-29-2026 11:30:10", "soon", "Dec 29, 2026 11:30 AM", "--:--:--"},
        {"no time", "00:00:04", "no time", "00:00:04"},
    };
    for (const auto &c : cases) {
        LogRecord record;
        record.datetime = QLatin1String(c.datetime);
        record.duration = QLatin1String(c.duration);
        EXPECT_EQ(LogViewController::shownStartTime(record), QLatin1String(c.start)) << c.datetime << " " << c.duration;
        EXPECT_EQ(LogViewController::shownDuration(record.duration), QLatin1String(c.shownDuration)) << c.duration;
    }
}

// The kind is named as the button that does it.
TEST_F(LogPage, APutBackIsListedUnderTheButtonsName)
{
    EXPECT_EQ(LogViewController::getOperationName(QStringLiteral("9")), QStringLiteral("Put Back"));
}

TEST_F(LogPage, OperationNamesMapToTheirCodes)
{
    const std::pair<const char *, const char *> cases[] = {
        {"Backup", "1"}, {"Network drive backup", "1"}, {"Scheduled Backup", "2"}, {"Schedule Restore", "11"},
        {"Local Restore", "15"}, {"lOCAL rESTORE", "15"}, {"Continuous Data Protection", "7"},
        {"Local Scheduled Backup", "14"}, {"Continuous Backup", "7"}, {"Periodic Cleanup", "10"},
        {"Search", "12"}, {"backup", "12"}};
    for (const auto &[name, code] : cases)
        EXPECT_EQ(LogManager::getOptypeForOperationName(QLatin1String(name)), QLatin1String(code)) << name;
}

TEST_F(LogPage, PageListsNewestFirstFiltersByKindAndShowsTheDetails)
{
    const QString backupLog = sessionLog(QStringLiteral("B") + day(1) + QStringLiteral("08:00:00"));
    TestFiles::write(backupLog, "Backup started\nreport.txt sent\n");
    TestFiles::write(backupLog + QStringLiteral(".summary"), "Files backed up: 3\n");
    writeDay(1, QString(), {QStringLiteral("08:00:00"), QStringLiteral("19:00:00")});
    const QString syncLog = sessionLog(QStringLiteral("S_sync"));
    TestFiles::write(indexFolder() + QLatin1Char('/') + day(0) + QStringLiteral("_sync.xml"),
              document({recordText("12", day(0) + QStringLiteral(" 07:00:00"), syncLog, day(0) + QStringLiteral("_sync"))}));
    TestFiles::write(syncLog + QStringLiteral(".sync-up"), "up/a.txt\n");
    TestFiles::write(syncLog + QStringLiteral(".delete"), "gone/b.txt\n");

    LogViewController page;
    LogView *view = page.view();
    view->resize(820, 560);
    page.sortLogs(LogViewController::LastWeek);
    ASSERT_TRUE(spinUntil([&] { return view->mTableView->rowCount() == 3; }));
    EXPECT_EQ(LogViewController::storedPeriod(), int(LogViewController::LastWeek));
    const QString newest = startOf(day(0) + QStringLiteral(" 07:00:00"));
    EXPECT_EQ(view->mTableView->item(0, 1)->text(), newest);
    EXPECT_EQ(view->mTableView->item(0, 0)->text(), QStringLiteral("Sync"));
    EXPECT_EQ(view->mTableView->item(1, 1)->text(), startOf(day(1) + QStringLiteral(" 19:00:00")));
    EXPECT_EQ(view->mTableView->item(2, 0)->text(), QStringLiteral("Backup"));

    // A sync session shows its lists.
    page.selectRow(0);
    EXPECT_EQ(view->mLogDetailsView->currentWidget(), view->mSyncTabView);
    EXPECT_EQ(view->mUploadView->toPlainText(), QStringLiteral("up/a.txt\n"));
    EXPECT_EQ(view->mDeleteView->toPlainText(), QStringLiteral("gone/b.txt\n"));
    EXPECT_TRUE(view->mDownloadView->toPlainText().isEmpty());

    // A backup with a summary shows it first; one without has no summary tab.
    page.selectRow(2);
    EXPECT_EQ(view->mLogDetailsView->currentWidget(), view->mTabView);
    EXPECT_EQ(view->mTabView->currentWidget(), view->mSummaryTab);
    EXPECT_EQ(view->mSummaryView->toPlainText(), QStringLiteral("Files backed up: 3\n"));
    EXPECT_EQ(view->mDetailView->toPlainText(), QStringLiteral("Backup started\nreport.txt sent\n"));
    EXPECT_TRUE(saveScreenshot(view, QStringLiteral("log-list")));
    page.selectRow(1);
    EXPECT_EQ(view->mTabView->indexOf(view->mSummaryTab), -1);
    EXPECT_EQ(view->mTabView->currentWidget(), view->mDetailsTab);

    // One kind only; the selected row stays selected.
    view->mKindPopupButton->setCurrentIndex(view->mKindPopupButton->findData(QStringLiteral("Backup")));
    EXPECT_EQ(view->mTableView->rowCount(), 2);
    EXPECT_EQ(view->mTableView->currentRow(), 0);
    view->mKindPopupButton->setCurrentIndex(view->mKindPopupButton->findData(QStringLiteral("Restore")));
    EXPECT_EQ(view->mTableView->rowCount(), 0);
    EXPECT_EQ(view->mListArea->currentWidget(), static_cast<QWidget *>(view->mEmptyLabel));
    EXPECT_TRUE(view->mDetailView->toPlainText().isEmpty()) << "the details of a row no longer shown go";
    EXPECT_TRUE(saveScreenshot(view, QStringLiteral("log-empty")));
}

TEST_F(LogPage, LongLogsAreClippedWithALinkToTheWhole)
{
    QTextBrowser view;
    const QString path = sessionLog(QStringLiteral("long"));
    const struct { qint64 size; bool clipped; } cases[] = {{LogViewController::kShownLogBytes, false},
                                                           {LogViewController::kShownLogBytes + 1, true}};
    for (const auto &c : cases) {
        TestFiles::write(path, QByteArray(c.size, 'x'));
        LogViewController::loadTextView(&view, path);
        EXPECT_EQ(view.toPlainText().contains(QLatin1String("[Log clipped]")), c.clipped) << c.size;
        EXPECT_EQ(view.toHtml().contains(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)), c.clipped) << c.size;
        EXPECT_EQ(view.toPlainText().count(QLatin1Char('x')), LogViewController::kShownLogBytes) << c.size;
    }
    // A clip inside a character is no fault; bytes that are no text show a blank.
    QByteArray cut(LogViewController::kShownLogBytes - 1, 'y');
    TestFiles::write(path, cut + "\xc3\xa9" + "tail");
    LogViewController::loadTextView(&view, path);
    EXPECT_TRUE(view.toPlainText().startsWith(QLatin1String("yyy")));
    TestFiles::write(path, QByteArray(LogViewController::kShownLogBytes + 5, '\xff'));
    LogViewController::loadTextView(&view, path);
    EXPECT_EQ(view.toPlainText(), QStringLiteral(" "));
    // A missing file leaves the view as it was.
    LogViewController::loadTextView(&view, path + QStringLiteral(".none"));
    EXPECT_EQ(view.toPlainText(), QStringLiteral(" "));
}

TEST_F(LogPage, DeletingARecordRemovesItsFilesAndKeepsWhatWasWrittenSince)
{
    const QString today = day(0);
    const QString a = sessionLog(QStringLiteral("A")), b = sessionLog(QStringLiteral("B"));
    const QString outside = env.home() + QStringLiteral("/notes.txt");
    for (const QString &path : {a, a + QStringLiteral(".summary"), b, outside})
        TestFiles::write(path, "text");
    const QString index = indexFolder() + QLatin1Char('/') + today + QStringLiteral(".xml");
    TestFiles::write(index, document({recordText("1", today + " 08:00:00", a, today), recordText("1", today + " 09:00:00", b, today)}));
    const QString other = indexFolder() + QLatin1Char('/') + day(1) + QStringLiteral(".xml");
    TestFiles::write(other, document({recordText("3", day(1) + " 08:00:00", outside, day(1))}));

    LogViewController page;
    LogView *view = page.view();
    page.sortLogs(LogViewController::LastWeek);
    ASSERT_TRUE(spinUntil([&] { return view->mTableView->rowCount() == 3; }));
    // The daemon adds a record after the page read the file.
    QByteArray later = readAllOf(index);
    later.replace("</records>", recordText("1", today + " 10:00:00", b, today).toUtf8() + "</records>");
    TestFiles::write(index, later);

    QStringList asked;
    page.setConfirmation([&](const QString &question) { asked << question; return false; });
    page.selectRow(1); // 08:00, the older of today's two
    EXPECT_TRUE(view->mDeleteButton->isEnabled());
    view->mDeleteButton->click();
    EXPECT_EQ(asked, QStringList{QStringLiteral("Would you like to delete selected item(s)?")});
    EXPECT_EQ(view->mTableView->rowCount(), 3) << "No keeps everything";
    EXPECT_TRUE(QFile::exists(a));

    page.setConfirmation([](const QString &) { return true; });
    page.selectRow(1);
    view->mDeleteButton->click();
    EXPECT_EQ(view->mTableView->rowCount(), 2);
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_FALSE(QFile::exists(a + QStringLiteral(".summary")));
    EXPECT_TRUE(QFile::exists(b));
    const QList<LogRecord> left = LogParseOperation::parse(readAllOf(index), today);
    EXPECT_EQ(times(left), (QStringList{today + " 09:00:00", today + " 10:00:00"}));
    EXPECT_TRUE(readAllOf(index).contains("<size>4096</size>")) << "the daemon's own elements stay";

    // The last record of a day takes its file along; a session file outside
    // the logs folder stays whatever the index says.
    page.selectRow(1);
    ASSERT_EQ(view->mTableView->item(1, 0)->text(), QStringLiteral("Restore"));
    view->mDeleteButton->click();
    EXPECT_FALSE(QFile::exists(other));
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_EQ(view->mTableView->rowCount(), 1);
}

// The dashboard names a session by its log file's name and its operation,
// as a name or as the code: every day is read, the first record of that
// kind whose file has that name goes with its files, and nothing else.
TEST_F(LogPage, TheDashboardsDeletionRemovesTheFirstRecordOfThatKindAndFile)
{
    struct Case
    {
        const char *operation;
        int deletedRow; // by age: 0 the scheduled backup of 20 days back, 1 the backup of today; -1 none
    };
    const Case cases[] = {{"Scheduled Backup", 0}, {"2", 0}, {"Backup", 1}, {"1", 1}, {"Restore", -1}, {"", -1}};
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.operation);
        const QString old = day(20), today = day(0);
        // The same file name in two folders: only the kind tells them apart.
        const QString scheduled = sessionLog(QStringLiteral("Backup/ 12-01-2026-08-00-00"));
        const QString manual = sessionLog(QStringLiteral("Other/ 12-01-2026-08-00-00"));
        for (const QString &path : {scheduled, manual})
            TestFiles::write(path, "text");
        TestFiles::write(indexFolder() + QLatin1Char('/') + old + QStringLiteral(".xml"),
                  document({recordText("2", old + " 08:00:00", scheduled, old)}));
        TestFiles::write(indexFolder() + QLatin1Char('/') + today + QStringLiteral(".xml"),
                  document({recordText("1", today + " 08:00:00", manual, today)}));

        LogViewController page;
        page.sortLogs(LogViewController::LastWeek);
        ASSERT_TRUE(spinUntil([&] { return page.view()->mTableView->rowCount() == 1; }));
        page.deleteLogFromRemote(QStringLiteral(" 12-01-2026-08-00-00"), QLatin1String(testCase.operation));
        const bool deletes = testCase.deletedRow >= 0;
        // Both days shown, or the deletion done and the table shown again:
        // every delivery has come.
        EXPECT_TRUE(spinUntil([&] {
            return deletes ? !page.isDeleteFromWeb() && page.view()->mTableView->rowCount() == 1
                           : page.view()->mTableView->rowCount() == 2;
        }));
        EXPECT_EQ(page.view()->mTableView->rowCount(), deletes ? 1 : 2);
        EXPECT_EQ(QFile::exists(scheduled), testCase.deletedRow != 0);
        EXPECT_EQ(QFile::exists(manual), testCase.deletedRow != 1);
        EXPECT_EQ(page.isDeleteFromWeb(), !deletes) << "the search ends with the deletion only";
        EXPECT_EQ(QFile::exists(indexFolder() + QLatin1Char('/') + old + QStringLiteral(".xml")), testCase.deletedRow != 0);
        QDir(indexFolder()).removeRecursively();
    }
}

// Running operations stand above the finished records, newest first, one
// row per kind: a notice of the same kind replaces or ends the row, a
// cleanup notice ends the backups' and restores' rows, and losing the
// daemon drops them all once, keeping their kinds for the next connection.
TEST_F(LogPage, RunningOperationsStandAboveTheFinishedOnesUntilTheirEnd)
{
    const QString today = day(0);
    writeDay(0, QString(), {QStringLiteral("06:00:00")});
    LogViewController page;
    LogView *view = page.view();
    view->resize(820, 560);
    page.sortLogs(LogViewController::LastWeek);
    ASSERT_TRUE(spinUntil([&] { return view->mTableView->rowCount() == 1; }));

    const auto notice = [&](const QString &codeKey, const QString &code, const QString &opType, const QString &status,
                            const QString &time, const QString &log) {
        QVariantMap data{{QStringLiteral("opType"), opType},
                         {QStringLiteral("Status"), status},
                         {QStringLiteral("TotalFileCount"), QStringLiteral("7")},
                         {QStringLiteral("StartTime"), today + QLatin1Char(' ') + time},
                         {QStringLiteral("logfile"), today},
                         {QStringLiteral("logFilePath"), sessionLog(log)}};
        if (!codeKey.isEmpty())
            data.insert(codeKey, code);
        page.receivelogNotification(data);
    };
    const auto column = [&](int column) {
        QStringList texts;
        for (int row = 0; row < view->mTableView->rowCount(); ++row)
            texts << view->mTableView->item(row, column)->text();
        return texts;
    };
    const QString code = QStringLiteral("OperationCode");
    TestFiles::write(sessionLog(QStringLiteral("R")), "Restore running\n");
    notice(code, QStringLiteral("1"), QStringLiteral("Backup"), QStringLiteral("Inprogress"), QStringLiteral("09:00:00"), QStringLiteral("B"));
    // Without a code the kind's name chooses the row.
    notice(QString(), QString(), QStringLiteral("Restore"), QStringLiteral("Inprogress"), QStringLiteral("10:00:00"), QStringLiteral("R"));
    ASSERT_TRUE(spinUntil([&] { return view->mTableView->rowCount() == 3; }));
    EXPECT_EQ(column(0), (QStringList{QStringLiteral("Restore"), QStringLiteral("Backup"), QStringLiteral("Backup")}));
    EXPECT_EQ(column(3).mid(0, 2), (QStringList{QStringLiteral("In Progress"), QStringLiteral("In Progress")}));
    EXPECT_EQ(column(2).mid(0, 2), (QStringList{QStringLiteral("--:--:--"), QStringLiteral("--:--:--")}));
    EXPECT_EQ(column(4).value(0), QStringLiteral("7"));
    EXPECT_TRUE(page.isAnyBackupOrRestoreRunning());
    page.selectRow(0);
    EXPECT_EQ(view->mDetailView->toPlainText(), QStringLiteral("Restore running\n")) << "a running row opens its log";
    EXPECT_TRUE(saveScreenshot(view, QStringLiteral("log-running")));

    // The backup's own end takes its row away; a scheduled backup has a row of its own.
    notice(code, QStringLiteral("1"), QStringLiteral("Backup"), QStringLiteral("Success"), QStringLiteral("09:00:00"), QStringLiteral("B"));
    notice(code, QStringLiteral("2"), QStringLiteral("Schedule Backup"), QStringLiteral("Inprogress"), QStringLiteral("11:00:00"), QStringLiteral("S"));
    ASSERT_TRUE(spinUntil([&] { return view->mTableView->rowCount() == 3; }));
    EXPECT_EQ(column(3).mid(0, 2), (QStringList{QStringLiteral("In Progress"), QStringLiteral("In Progress")}));
    EXPECT_EQ(column(1).value(0), KVDisplayFormat::sessionTime(today + QStringLiteral(" 11:00:00")));
    // A cleanup ends the restore's row, not the scheduled backup's.
    notice(code, QStringLiteral("3"), QStringLiteral("Restore"), QStringLiteral("Cleanup"), QStringLiteral("10:00:00"), QStringLiteral("R"));
    ASSERT_TRUE(spinUntil([&] { return view->mTableView->rowCount() == 2; }));
    EXPECT_EQ(column(0).value(0), QStringLiteral("Backup"));
    EXPECT_EQ(column(3).value(0), QStringLiteral("In Progress"));

    // The daemon is gone: the rows go once, their kinds are kept.
    page.removeInprogressLog();
    ASSERT_TRUE(spinUntil([&] { return view->mTableView->rowCount() == 1; }));
    EXPECT_EQ(page.inProgressOperations(), QStringList{QStringLiteral("Schedule Backup")});
    EXPECT_FALSE(page.isAnyBackupOrRestoreRunning());
    notice(code, QStringLiteral("13"), QStringLiteral("Local Backup"), QStringLiteral("Inprogress"), QStringLiteral("12:00:00"), QStringLiteral("L"));
    page.removeInprogressLog();
    EXPECT_EQ(page.inProgressOperations(), QStringList{QStringLiteral("Schedule Backup")}) << "once per outage";
    page.setRemovedCalledOnce(false);
    page.removeInprogressLog();
    EXPECT_EQ(page.inProgressOperations(), QStringList{QStringLiteral("Local Backup")});
}

// Deleting every row shown asks once; "No" keeps them all. Then the
// records go with their session files and the running row from the list
// only, while the rows of another kind, not shown, stay.
TEST_F(LogPage, DeletingAllShownRowsAsksOnceAndKeepsWhatIsNotShown)
{
    const QString today = day(0);
    const QString a = sessionLog(QStringLiteral("A")), b = sessionLog(QStringLiteral("B")), r = sessionLog(QStringLiteral("R"));
    const QString running = sessionLog(QStringLiteral("Running"));
    for (const QString &path : {a, b, r, running})
        TestFiles::write(path, "text");
    TestFiles::write(indexFolder() + QLatin1Char('/') + today + QStringLiteral(".xml"),
              document({recordText("1", today + " 08:00:00", a, today), recordText("1", today + " 09:00:00", b, today),
                        recordText("3", today + " 10:00:00", r, today)}));
    LogViewController page;
    LogView *view = page.view();
    page.sortLogs(LogViewController::LastWeek);
    ASSERT_TRUE(spinUntil([&] { return view->mTableView->rowCount() == 3; }));
    page.receivelogNotification({{QStringLiteral("OperationCode"), QStringLiteral("1")},
                                 {QStringLiteral("opType"), QStringLiteral("Backup")},
                                 {QStringLiteral("Status"), QStringLiteral("Inprogress")},
                                 {QStringLiteral("StartTime"), today + QStringLiteral(" 11:00:00")},
                                 {QStringLiteral("logfile"), today},
                                 {QStringLiteral("logFilePath"), running}});
    ASSERT_TRUE(spinUntil([&] { return view->mTableView->rowCount() == 4; }));
    view->mKindPopupButton->setCurrentIndex(view->mKindPopupButton->findData(QStringLiteral("Backup")));
    ASSERT_EQ(view->mTableView->rowCount(), 3);

    QStringList asked;
    page.setConfirmation([&](const QString &question) { asked << question; return false; });
    page.deleteAllItems();
    EXPECT_EQ(asked, QStringList{QStringLiteral("Would you like to delete all item(s)?")});
    EXPECT_EQ(view->mTableView->rowCount(), 3) << "No keeps everything";

    page.setConfirmation([&](const QString &question) { asked << question; return true; });
    page.deleteAllItems();
    EXPECT_EQ(asked.size(), 2) << "asked once for all rows";
    EXPECT_EQ(view->mTableView->rowCount(), 0);
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_FALSE(QFile::exists(b));
    EXPECT_TRUE(QFile::exists(running)) << "the running operation's log is still being written";
    EXPECT_TRUE(QFile::exists(r)) << "a row not shown is not deleted";
    view->mKindPopupButton->setCurrentIndex(0);
    ASSERT_EQ(view->mTableView->rowCount(), 1);
    EXPECT_EQ(view->mTableView->item(0, 0)->text(), QStringLiteral("Restore"));
}

// A summary's "Click here" phrases become links to the page they name,
// whatever their letter case; the rest of the text stays plain, and a click
// asks the host for that page.
TEST_F(LogPage, SummaryPhrasesLinkToTheirPages)
{
    const struct
    {
        const char *summary;
        const char *page; // empty: no link
    } cases[] = {
        {"Backup operation cancelled due to cut off time (06:30:00) set by you. Click here to edit the cut-off time.\n", "Scheduler"},
        {"Some were left out. click here to view excluded files / folders\n", "Preferences"},
        {"Click here for nothing in particular.\n", ""},
    };
    LogViewController page;
    LogView *view = page.view();
    QStringList asked;
    QObject::connect(&page, &LogViewController::pageLinkClicked, [&](const QString &name) { asked << name; });
    int time = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.summary);
        const QString when = day(0) + QStringLiteral(" 0%1:00:00").arg(++time);
        const QString log = sessionLog(QStringLiteral("S%1").arg(time));
        TestFiles::write(log, "details\n");
        TestFiles::write(log + QStringLiteral(".summary"), c.summary);
        TestFiles::write(indexFolder() + QLatin1Char('/') + day(0) + QStringLiteral(".xml"), document({recordText("2", when, log, day(0))}));
        page.sortLogs(LogViewController::LastWeek);
        ASSERT_TRUE(spinUntil([&] { return view->mTableView->rowCount() == 1 && view->mTableView->item(0, 1)->text() == startOf(when); }));
        page.selectRow(0);
        ASSERT_EQ(view->mTabView->currentWidget(), view->mSummaryTab);
        const QString text = view->mSummaryView->toPlainText();
        const int at = int(text.indexOf(QLatin1String("Click here"), 0, Qt::CaseInsensitive));
        ASSERT_GE(at, 0);
        QTextCursor cursor(view->mSummaryView->document());
        cursor.setPosition(at + 1);
        const QString href = cursor.charFormat().anchorHref();
        cursor.setPosition(at + int(qstrlen("Click here")) + 2);
        EXPECT_TRUE(cursor.charFormat().anchorHref().isEmpty()) << "only the words Click here are the link";
        if (!*c.page) {
            EXPECT_TRUE(href.isEmpty()) << qPrintable(href);
            continue;
        }
        ASSERT_FALSE(href.isEmpty());
        emit view->mSummaryView->anchorClicked(QUrl(href));
        EXPECT_EQ(asked.value(asked.size() - 1), QLatin1String(c.page));
    }
    EXPECT_EQ(asked.size(), 2);
}

// Deleting a running row takes the row away only: the session log is still
// being written and the day's index, whose records share the row's day,
// keeps every record.
TEST_F(LogPage, DeletingARunningRowKeepsItsLogAndTheDaysRecords)
{
    const QString today = day(0);
    writeDay(0, QString(), {QStringLiteral("06:00:00")});
    const QString running = sessionLog(QStringLiteral("Running"));
    TestFiles::write(running, "half written\n");
    LogViewController page;
    LogView *view = page.view();
    page.sortLogs(LogViewController::LastWeek);
    ASSERT_TRUE(spinUntil([&] { return view->mTableView->rowCount() == 1; }));
    page.receivelogNotification({{QStringLiteral("OperationCode"), QStringLiteral("1")},
                                 {QStringLiteral("opType"), QStringLiteral("Backup")},
                                 {QStringLiteral("Status"), QStringLiteral("Inprogress")},
                                 {QStringLiteral("StartTime"), today + QStringLiteral(" 09:00:00")},
                                 {QStringLiteral("logfile"), today},
                                 {QStringLiteral("logFilePath"), running}});
    ASSERT_TRUE(spinUntil([&] { return view->mTableView->rowCount() == 2 && view->mTableView->item(0, 3)->text() == QLatin1String("In Progress"); }));
    const QByteArray index = readAllOf(indexFolder() + QLatin1Char('/') + today + QStringLiteral(".xml"));
    page.setConfirmation([](const QString &) { return true; });
    page.selectRow(0);
    view->mDeleteButton->click();
    EXPECT_TRUE(QFile::exists(running));
    EXPECT_EQ(readAllOf(indexFolder() + QLatin1Char('/') + today + QStringLiteral(".xml")), index);
    ASSERT_TRUE(spinUntil([&] { return view->mTableView->rowCount() == 1; }));
    EXPECT_EQ(view->mTableView->item(0, 3)->text(), QStringLiteral("Backup completed successfully"));
}

} // namespace

namespace {

// Session logs of earlier versions, side by side in one folder, go into
// the folder of their operation: files without the operation's name, the
// files of a folder whose name begins with it, and folders emptied so go.
TEST_F(LogPage, OldSessionLogsMoveIntoTheFolderOfTheirOperation)
{
    const QString old = env.home() + QStringLiteral("/old/SessionLogs");
    struct Case
    {
        const char *entry;
        const char *movedTo;
    };
    const Case cases[] = {{"Schedule12-14-2026-10-00-00", "Backup/12-14-2026-10-00-00"},
                          {"Automatic_Sync12-13-2026-09-00-00", "Archive Cleanup/12-13-2026-09-00-00"},
                          {"Restore12-12-2026-08-00-00", "Restore/12-12-2026-08-00-00"},
                          {"BackupArchive/12-11-2026-07-00-00", "Backup/12-11-2026-07-00-00"},
                          {"Backup/12-10-2026-06-00-00", "Backup/12-10-2026-06-00-00"}};
    for (const Case &c : cases)
        TestFiles::write(old + QLatin1Char('/') + QLatin1String(c.entry), "Backed up successfully\n");
    TestFiles::write(old + QStringLiteral("/notes.txt"), "not a log");
    QDir().mkpath(old + QStringLiteral("/RenameEmpty"));
    // A link is never followed into another folder.
    TestFiles::write(env.home() + QStringLiteral("/elsewhere/keep.txt"), "mine");
    QFile::link(env.home() + QStringLiteral("/elsewhere"), old + QStringLiteral("/DeleteLinked"));

    LogViewController::MoveOldLogsAtPath(old);
    for (const Case &c : cases) {
        EXPECT_TRUE(QFile::exists(old + QLatin1Char('/') + QLatin1String(c.movedTo))) << c.entry;
        if (QLatin1String(c.entry) != QLatin1String(c.movedTo))
            EXPECT_FALSE(QFile::exists(old + QLatin1Char('/') + QLatin1String(c.entry))) << c.entry;
    }
    EXPECT_FALSE(QFileInfo::exists(old + QStringLiteral("/BackupArchive"))) << "an emptied folder goes";
    EXPECT_FALSE(QFileInfo::exists(old + QStringLiteral("/RenameEmpty")));
    EXPECT_TRUE(QFile::exists(old + QStringLiteral("/notes.txt"))) << "what no operation names stays";
    EXPECT_TRUE(QFile::exists(env.home() + QStringLiteral("/elsewhere/keep.txt")));
    for (const char *folder : {"Backup", "Restore", "Delete", "Archive Cleanup", "Rename", "LOGXML", "Sync"})
        EXPECT_TRUE(QFileInfo(old + QLatin1Char('/') + QLatin1String(folder)).isDir()) << folder;

}

// One day's old session logs become records: only logs of that day, never
// one with a summary beside it, none without work lines; "successfully"
// says success, and a scheduled backup is a scheduled one.
TEST_F(LogPage, OldSessionLogsOfADayBecomeRecords)
{
    const QString sessions = env.home() + QStringLiteral("/old/SessionLogs");
    TestFiles::write(sessions + QStringLiteral("/Backup/12-14-2026-10-00-00"),
              "Mode : Scheduled Backup\nFile size: 10\nFILE SIZE: 20\nBackup finished successfully\n");
    TestFiles::write(sessions + QStringLiteral("/Backup/12-14-2026-11-00-00"), "file size: 5\nfailed\n");
    TestFiles::write(sessions + QStringLiteral("/Backup/12-14-2026-12-00-00"), "nothing sent\nsuccessfully\n");
    TestFiles::write(sessions + QStringLiteral("/Backup/12-14-2026-13-00-00"), "file size: 5\n");
    TestFiles::write(sessions + QStringLiteral("/Backup/12-14-2026-13-00-00.summary"), "summary");
    // Another year whose name shares all but the last digit of the day.
    TestFiles::write(sessions + QStringLiteral("/Backup/12-14-2020-10-00-00"), "file size: 5\n");
    TestFiles::write(sessions + QStringLiteral("/Backup/12-14-2026-notatime"), "file size: 5\n");
    TestFiles::write(sessions + QStringLiteral("/Delete/12-14-2026-09-00-00"), "Deleted file a\ndeleted file b\n");

    const QList<LogRecord> backups = LogManager::getNodesForOperation(sessions, QStringLiteral("Backup"), QStringLiteral("12-14-2026"));
    ASSERT_EQ(backups.size(), 2);
    EXPECT_EQ(backups.at(0).datetime, QStringLiteral("12-14-2026 10:00:00"));
    EXPECT_EQ(backups.at(0).optype, QStringLiteral("2"));
    EXPECT_EQ(backups.at(0).files, QStringLiteral("2"));
    EXPECT_EQ(backups.at(0).status, QStringLiteral("Success"));
    EXPECT_EQ(backups.at(0).duration, QStringLiteral("--:--:--"));
    EXPECT_EQ(backups.at(0).logname, QStringLiteral("12-14-2026"));
    EXPECT_EQ(backups.at(0).logfile, sessions + QStringLiteral("/Backup/12-14-2026-10-00-00"));
    EXPECT_EQ(backups.at(1).optype, QStringLiteral("1"));
    EXPECT_EQ(backups.at(1).status, QStringLiteral("-----"));
    const QList<LogRecord> deletions = LogManager::getNodesForOperation(sessions, QStringLiteral("Delete"), QStringLiteral("12-14-2026"));
    ASSERT_EQ(deletions.size(), 1);
    EXPECT_EQ(deletions.first().files, QStringLiteral("1")) << "the deletion lines count with their letter case";
    EXPECT_EQ(deletions.first().optype, QStringLiteral("5"));
}

// The conversion runs once: the page converts the old logs of the last
// days into index files it then shows, and never again, whichever folder.
TEST_F(LogPage, OldSessionLogsAreConvertedOnceAndShown)
{
    const QString sessions = QFileInfo(indexFolder()).absolutePath();
    TestFiles::write(sessions + QStringLiteral("/Backup/") + day(2) + QStringLiteral("-10-00-00"), "file size: 1\ndone successfully\n");
    TestFiles::write(sessions + QStringLiteral("/Restore/") + day(40) + QStringLiteral("-10-00-00"), "file size: 1\n");
    LogViewController page;
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(indexFolder() + QLatin1Char('/') + day(2) + QStringLiteral(".xml")); }));
    page.sortLogs(LogViewController::LastWeek);
    ASSERT_TRUE(spinUntil([&] { return page.shownRecords().size() == 1; }));
    EXPECT_EQ(page.shownRecords().first().status, QStringLiteral("Success"));
    EXPECT_FALSE(QFile::exists(indexFolder() + QLatin1Char('/') + day(40) + QStringLiteral(".xml"))) << "older than a month";

    QFile::remove(indexFolder() + QLatin1Char('/') + day(2) + QStringLiteral(".xml"));
    LogViewController again;
    // The reader works in order: once a day file asked for after the page
    // was made is read, a conversion the page started would have ended.
    writeDay(5, QString(), {QStringLiteral("08:00:00")});
    EXPECT_EQ(collect(*again.logManager(), [&] { again.logManager()->parseXmlFile(day(5)); }, 1).size(), 1);
    EXPECT_FALSE(QFile::exists(indexFolder() + QLatin1Char('/') + day(2) + QStringLiteral(".xml"))) << "never converted twice";
}

} // namespace

// Export adds the session's files to the chosen folder and never replaces
// one there; a sync session's lists travel in one zip archive whose name
// drops the spaces and "_sync"; an unwritable folder is refused and
// another asked for.
TEST_F(LogPage, ExportCopiesTheSelectedSessionAndPacksASyncSessionsLists)
{
    const QString syncLog = sessionLog(QStringLiteral("S 1_sync"));
    TestFiles::write(indexFolder() + QLatin1Char('/') + day(0) + QStringLiteral("_sync.xml"),
              document({recordText("12", day(0) + QStringLiteral(" 07:00:00"), syncLog, day(0) + QStringLiteral("_sync"))}));
    TestFiles::write(syncLog, "sync session\n");
    TestFiles::write(syncLog + QStringLiteral(".sync-up"), "up/a.txt\n");
    TestFiles::write(syncLog + QStringLiteral(".rename"), "old -> new\n");
    const QString backupLog = sessionLog(QStringLiteral("B1"));
    TestFiles::write(indexFolder() + QLatin1Char('/') + day(1) + QStringLiteral(".xml"),
              document({recordText("1", day(1) + QStringLiteral(" 07:00:00"), backupLog, day(1))}));
    TestFiles::write(backupLog, "backup session\n");

    LogViewController page;
    LogView *view = page.view();
    page.sortLogs(LogViewController::LastWeek);
    ASSERT_TRUE(spinUntil([&] { return view->mTableView->rowCount() == 2; }));
    EXPECT_FALSE(view->mExportButton->isEnabled()) << "nothing is selected yet";

    // A folder that went away after it was chosen cannot take the files
    // (a read-only one would be written by the root the tests may run as).
    const QString locked = env.home() + QStringLiteral("/gone");
    const QString chosen = env.home() + QStringLiteral("/Exported");
    ASSERT_TRUE(QDir().mkpath(chosen));
    QStringList offered{locked, chosen};
    QStringList refusals;
    page.setFolderChooser([&] { return offered.isEmpty() ? QString() : offered.takeFirst(); });
    page.setWriteRefusal([&](const QString &title, const QString &) {
        refusals << title;
        return true;
    });
    page.selectRow(0);
    ASSERT_TRUE(view->mExportButton->isEnabled());
    view->mExportButton->click();
    EXPECT_EQ(refusals, QStringList{QStringLiteral("Unable to write the file(s)")});
    EXPECT_FALSE(QFileInfo::exists(locked)) << "nothing is made in its place";
    EXPECT_EQ(readAllOf(chosen + QStringLiteral("/S 1_sync")), "sync session\n");
    const QString zip = chosen + QStringLiteral("/sync_S1.zip");
    ASSERT_TRUE(QFile::exists(zip));
    QProcess list;
    list.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), zip});
    ASSERT_TRUE(list.waitForFinished());
    QStringList packed = QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    packed.sort();
    EXPECT_EQ(packed, (QStringList{QStringLiteral("S 1_sync.rename"), QStringLiteral("S 1_sync.sync-up")}));
    EXPECT_EQ(QDir(chosen).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 2) << "no gathering folder is left";

    // A file of the same name already there stays as it was.
    TestFiles::write(chosen + QStringLiteral("/B1"), "mine\n");
    offered = {chosen};
    page.selectRow(1);
    view->mExportButton->click();
    EXPECT_EQ(readAllOf(chosen + QStringLiteral("/B1")), "mine\n");
    // Cancelling the chooser does nothing.
    view->mExportButton->click();
    EXPECT_EQ(refusals.size(), 1);
}
