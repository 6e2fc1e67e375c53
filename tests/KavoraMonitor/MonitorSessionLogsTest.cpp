// The session-log list over the folder the programs leave their logs in.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "KavoraMonitor/Logs/KVLogViewerWindow.h"
#include "KavoraMonitor/Logs/KVSessionLogWindow.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

// Creates the parent folders first, so a path such as "Backup/ 12-16-2026-05-30-12" needs no
// preparation, and folders that exist already do no harm. A failed open ends only this helper, not
// the test that called it.
void writeLog(const QString &path, const QByteArray &text = "log\n")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

TEST(MonitorSessionLogs, NamesGiveTheOperationAndItsStartNewestFirst)
{
    AppTestEnvironment env;
    const QString folder = env.root.filePath(QStringLiteral("Sessions"));
    // Two layouts are covered. Here the folder names the operation and the file name is a space
    // and the start; "Restore 12-15-2026-08-00-00" carries both in one name directly under the
    // root.
    writeLog(folder + QStringLiteral("/Backup/ 12-16-2026-05-30-12"));
    // A name without seconds is still a valid start and reads as 22:01:00.
    writeLog(folder + QStringLiteral("/Backup/ 12-14-2026-22-01"));
    writeLog(folder + QStringLiteral("/Restore 12-15-2026-08-00-00"));
    writeLog(folder + QStringLiteral("/Archive Cleanup/ 12-13-2026-03-00-00"));
    // Holds no date, so the whole name becomes the description, the start stays empty and the
    // entry sorts behind the dated ones.
    writeLog(folder + QStringLiteral("/notes"));
    // The leading dot keeps a log out even though its date is valid. With 09:00 on the 16th it
    // would otherwise come first, ahead of the backup at 05:30:12. The same holds below for a
    // whole folder with a dot.
    writeLog(folder + QStringLiteral("/.hidden 12-16-2026-09-00-00"));
    writeLog(folder + QStringLiteral("/Backup/.partial"));
    writeLog(folder + QStringLiteral("/.cache/ 12-16-2026-09-00-00"));

    const QList<KVSessionLogList::Entry> entries = KVSessionLogList::reloadSessionLogs(folder);
    // Each entry is flattened to description, start and relative path, so one comparison checks
    // content and order together.
    QStringList seen;
    for (const KVSessionLogList::Entry &entry : entries)
        seen << entry.description + QLatin1Char('|') + entry.startTime.toString(Qt::ISODate) + QLatin1Char('|')
                    + QDir(folder).relativeFilePath(entry.filePath);
    EXPECT_EQ(seen, QStringList({QStringLiteral("Backup|2026-12-16T05:30:12|Backup/ 12-16-2026-05-30-12"),
                                 QStringLiteral("Restore|2026-12-15T08:00:00|Restore 12-15-2026-08-00-00"),
                                 QStringLiteral("Backup|2026-12-14T22:01:00|Backup/ 12-14-2026-22-01"),
                                 QStringLiteral("Archive Cleanup|2026-12-13T03:00:00|Archive Cleanup/ 12-13-2026-03-00-00"),
                                 QStringLiteral("notes||notes")}));
    // A folder that does not exist gives an empty list, the same as one without logs.
    EXPECT_TRUE(KVSessionLogList::reloadSessionLogs(env.root.filePath(QStringLiteral("missing"))).isEmpty());
}

// The sync engine's day logs, from its own folder, among the operations'
// logs: named by their direction and listed by their last run of the day.
TEST(MonitorSessionLogs, SyncDayLogsAreListedBesideTheOperationsByTheirLastRun)
{
    AppTestEnvironment env;
    const QString sessions = env.root.filePath(QStringLiteral("Sessions"));
    const QString sync = env.root.filePath(QStringLiteral("Sync/Sessions"));
    writeLog(sessions + QStringLiteral("/Backup/ 12-15-2026-05-30-12"));
    writeLog(sessions + QStringLiteral("/Backup/ 12-15-2026-20-00-00"));
    writeLog(sync + QStringLiteral("/ 12-15-2026_sync.sync-up"));
    writeLog(sync + QStringLiteral("/ 12-14-2026_sync.sync-down"));
    // Sets the modification time, from which the list takes the last run, as these names carry
    // only a day. setFileTime needs an open file, and ReadWrite opens it without emptying it.
    const auto lastRun = [](const QString &path, const QDateTime &when) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    };
    lastRun(sync + QStringLiteral("/ 12-15-2026_sync.sync-up"), QDateTime(QDate(2026, 12, 15), QTime(9, 15)));
    // A log copied in later is listed by its day.
    lastRun(sync + QStringLiteral("/ 12-14-2026_sync.sync-down"), QDateTime(QDate(2026, 12, 16), QTime(8, 0)));

    KVSessionLogWindow window({sessions, sync});
    window.viewLog();
    QStringList seen;
    for (const KVSessionLogList::Entry &entry : window.sessionLogArray())
        seen << entry.description + QLatin1Char('|') + entry.startTime.toString(Qt::ISODate);
    // The upload log was changed at 09:15 on the day in its name, so it falls between the backups
    // of 20:00 and 05:30. The download log is named for the 14th but was changed on the 16th, so
    // its time is ignored and it stands at 00:00 of the 14th.
    EXPECT_EQ(seen, QStringList({QStringLiteral("Backup|2026-12-15T20:00:00"), QStringLiteral("Sync-Up|2026-12-15T09:15:00"),
                                 QStringLiteral("Backup|2026-12-15T05:30:12"), QStringLiteral("Sync-Down|2026-12-14T00:00:00")}));
    // Table rows must match the order of the array, as the row number is used to find the entry.
    EXPECT_EQ(window.sessionLogTableView->item(1, 0)->text(), QStringLiteral("Sync-Up"));
    EXPECT_TRUE(saveScreenshot(&window, QStringLiteral("monitor-session-logs-with-sync")));
}

// A log that cannot be deleted stays listed; the others go, and the folder
// is not read again.
TEST(MonitorSessionLogs, DeletingKeepsTheLogsThatCouldNotBeDeleted)
{
    AppTestEnvironment env;
    const QString folder = env.root.filePath(QStringLiteral("Sessions"));
    writeLog(folder + QStringLiteral("/Backup/ 12-16-2026-05-30-12"));
    writeLog(folder + QStringLiteral("/Backup/ 12-15-2026-05-30-12"));
    writeLog(folder + QStringLiteral("/Backup/ 12-14-2026-05-30-12"));
    KVSessionLogWindow window({folder});
    window.viewLog();
    ASSERT_EQ(window.sessionLogTableView->rowCount(), 3);
    // The first row is current straight after viewLog; the viewer test depends on this when it
    // opens a log without selecting one.
    EXPECT_EQ(window.sessionLogTableView->currentRow(), 0);

    // The middle log is replaced by a folder with content, which no file
    // removal takes away; a new log appears meanwhile.
    const QString stuck = window.sessionLogArray().at(1).filePath;
    ASSERT_TRUE(QFile::remove(stuck));
    writeLog(stuck + QStringLiteral("/inner"));
    // Dated the 17th, so it would become the first entry if deleting read the folder again.
    writeLog(folder + QStringLiteral("/Backup/ 12-17-2026-05-30-12"));
    window.sessionLogTableView->selectAll();
    window.mDeleteButton->click();
    // One entry and not two: the new log on disk has not been taken in. Fatal, because first()
    // follows.
    ASSERT_EQ(window.sessionLogArray().size(), 1);
    EXPECT_EQ(window.sessionLogArray().first().filePath, stuck);
    EXPECT_EQ(window.sessionLogTableView->rowCount(), 1);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/Backup/ 12-16-2026-05-30-12")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/Backup/ 12-17-2026-05-30-12")));
    EXPECT_FALSE(window.mDeleteButton->isEnabled());
}

TEST(MonitorSessionLogs, TheSelectedLogOpensInTheViewer)
{
    AppTestEnvironment env;
    const QString folder = env.root.filePath(QStringLiteral("Sessions"));
    writeLog(folder + QStringLiteral("/Backup/ 12-16-2026-05-30-12"), "Backup started\nBackup ended\n");
    KVSessionLogWindow window({folder});
    window.viewLog();
    // Nothing is selected by hand; the button acts on the row that viewLog made current.
    window.mOpenButton->click();
    KVLogViewerWindow *viewer = window.logViewerWindow();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    // The title joins the folder name and the file name, whose leading space separates the two.
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Backup 12-16-2026-05-30-12"));
    EXPECT_EQ(viewer->logViewer->toPlainText(), QStringLiteral("Backup started\nBackup ended\n"));
    // A log gone since the list was read leaves the text shown.
    ASSERT_TRUE(QFile::remove(window.sessionLogArray().first().filePath));
    // The entry is still in the array because nothing has reloaded the list, so its path now leads
    // to no file.
    viewer->openLogViewerForFile(window.sessionLogArray().first().filePath);
    EXPECT_EQ(viewer->logViewer->toPlainText(), QStringLiteral("Backup started\nBackup ended\n"));
    delete viewer;
}

} // namespace
