/*
 * Checks that a run cut short by the daemon's end is still brought to a close. While an operation
 * runs, KVInterruptedRuns::Record keeps a small property list with its paths and counts and
 * removes it at the normal end. A list still there at the next start marks an interrupted run:
 * recover finishes its logs, adds it to the daily index, deletes the list and queues a message for
 * the application and another for the monitor. The tests play both halves, first the live record
 * and then the recovery of records written by hand.
 */
#include "CommonSources/Utility/DailyLogIndex.h"
#include "KavoraDaemon/Logging/KVInterruptedRuns.h"
#include "Platform/PropertyList.h"
#include "tests/Support/TempRoot.h"
#include "tests/Support/TestFiles.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Returns the value of the first element with that name. A missing element gives a null string,
// which fails a comparison with expected text instead of stopping the test.
QString elementOf(const LogRecordElements &record, const char *name)
{
    for (const LogRecordElement &element : record)
        if (element.name == QLatin1String(name))
            return element.value;
    return QString();
}

// A backup of "acc" on profile "ann" whose logs lie below the root.
KVInterruptedRuns::Run backupRun(const TempRoot &root)
{
    // The file counts are left at their defaults; tests that need others set them afterwards.
    KVInterruptedRuns::Run run;
    run.account = QStringLiteral("acc");
    run.profile = QStringLiteral("ann");
    run.operationType = 0;
    run.detailName = QStringLiteral("Backup");
    run.typeName = QStringLiteral("Backup");
    run.location = QStringLiteral("Online");
    run.runKind = QStringLiteral("Interactive Backup");
    run.startTime = QStringLiteral("12-29-2026 10:00:00");
    run.detailsLog = root.filePath(QStringLiteral("home/ann/Sessions/Backup/12-29-2026 10-00-00"));
    run.logIndex = DailyLogIndex::filePath(root.filePath(QStringLiteral("home/ann/Sessions")), QDate(2026, 12, 29),
                                           DailyLogIndex::Variant::Day);
    return run;
}

TEST(KVInterruptedRuns, ARunningOperationsRecordKeepsItsCountsAndGoesAtItsEnd)
{
    TempRoot root;
    const QString account = root.filePath(QStringLiteral("var/lib/kavora/acc"));
    KVInterruptedRuns::Run run = backupRun(root);
    KVInterruptedRuns::Record record;
    // The account's folder has not been made by the test, so begin has to create it along with the
    // record.
    record.begin(account, run);
    const QString path = KVInterruptedRuns::recordPath(account, run);
    ASSERT_TRUE(QFileInfo::exists(path));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "it names the user's log files: root's alone";

    // Reads the file anew at each call, so the checks see what a restarted daemon would find and
    // not what the object holds in memory.
    const auto saved = [&] { return KVInterruptedRuns::fromMap(PropertyList::readFile(path).toMap()); };
    EXPECT_EQ(saved().filesDone, 0);
    // The first file is on disk at once; the next within the second wait.
    record.countFiles(1, 0);
    EXPECT_EQ(saved().filesDone, 1);
    record.countFiles(2, 1);
    // Two files are done by now, but the record on disk still says 1: counts that follow within a
    // second of a write are held back, which spares a disk write for each file. After a sudden
    // stop the recovered count can therefore be slightly behind.
    EXPECT_EQ(saved().filesDone, 1);
    EXPECT_EQ(saved().detailsLog, run.detailsLog);

    // Removing the file is what marks a run as finished. If a late count wrote it again, the next
    // recovery would report a completed run as interrupted, so countFiles has to do nothing once
    // the record is closed.
    record.end();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(record.isOpen());
    record.countFiles(1, 0);
    EXPECT_FALSE(QFileInfo::exists(path)) << "an ended run writes no record again";
}

TEST(KVInterruptedRuns, ARunLeftRecordedEndsAsInterruptedInItsLogsAndItsProgramsAreToldOnce)
{
    TempRoot root;
    const QString accounts = root.filePath(QStringLiteral("var/lib/kavora"));
    KVInterruptedRuns::Run run = backupRun(root);
    run.filesDone = 3;
    run.filesFailed = 1;
    QDir().mkpath(QFileInfo(run.detailsLog).path());
    QDir().mkpath(accounts + QStringLiteral("/acc"));
    QDir().mkpath(accounts + QStringLiteral("/bob"));
    root.writeFile(QStringLiteral("home/ann/Sessions/Backup/12-29-2026 10-00-00"), "Start time: 12-29-2026 10:00:00\nfile one\n");
    // The record is written directly instead of through Record, which leaves the state of a daemon
    // that stopped without calling end.
    ASSERT_TRUE(PropertyList::writeFile(KVInterruptedRuns::recordPath(accounts + QStringLiteral("/acc"), run),
                                        KVInterruptedRuns::toMap(run)));
    // A record below another account's folder than the one it names is no
    // run of that folder's account; a relative log path is not used.
    KVInterruptedRuns::Run stray = backupRun(root);
    stray.account = QStringLiteral("someone-else");
    // A different operation type from the first run's, as both records are put in the same account
    // folder.
    stray.operationType = 2;
    ASSERT_TRUE(PropertyList::writeFile(KVInterruptedRuns::recordPath(accounts + QStringLiteral("/acc"), stray),
                                        KVInterruptedRuns::toMap(stray)));
    KVInterruptedRuns::Run relative = backupRun(root);
    relative.account = QStringLiteral("bob");
    relative.profile = QStringLiteral("bob");
    relative.detailsLog = QStringLiteral("../../etc/escape");
    relative.logIndex = QStringLiteral("../../etc/escape.xml");
    ASSERT_TRUE(PropertyList::writeFile(KVInterruptedRuns::recordPath(accounts + QStringLiteral("/bob"), relative),
                                        KVInterruptedRuns::toMap(relative)));

    KVInterruptedRuns runs;
    // Recovery takes place five minutes after the start time in the records. The given moment
    // becomes the end time in the logs and yields the duration of 00:05:00.
    const QList<KVInterruptedRuns::Run> ended = runs.recover(accounts, QDateTime(QDate(2026, 12, 29), QTime(10, 5, 0)));
    // The two are acc's run and bob's. Bob's counts as ended even though its log paths are
    // refused; the stray one is left out.
    ASSERT_EQ(ended.size(), 2);
    // The stray record is deleted as well, although it was not reported, so it does not turn up
    // again at each start.
    EXPECT_TRUE(QDir(accounts + QStringLiteral("/acc")).entryList({QStringLiteral("RunInProgress-*")}, QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(accounts + QStringLiteral("/bob")).entryList({QStringLiteral("RunInProgress-*")}, QDir::Files).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("etc/escape.summary"))));

    // The details log keeps what it had and gets its end.
    const QString details = QString::fromUtf8(TestFiles::read(run.detailsLog));
    // The end is appended: the lines written before the interruption must still stand at the
    // beginning.
    EXPECT_TRUE(details.startsWith(QLatin1String("Start time: 12-29-2026 10:00:00\nfile one\n")));
    EXPECT_TRUE(details.contains(QLatin1String("Backup interrupted")));
    EXPECT_TRUE(details.contains(QLatin1String("End time: 12-29-2026 10:05:00")));
    const QString summary = QString::fromUtf8(TestFiles::read(run.detailsLog + QStringLiteral(".summary")));
    EXPECT_TRUE(summary.contains(QLatin1String("Files backed up before the interruption: 3"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QLatin1String("Files failed to backup: 1"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QLatin1String("End time: 12-29-2026 10:05:00")));

    const QList<LogRecordElements> records = DailyLogIndex::readRecords(TestFiles::read(run.logIndex));
    // The stray run names the same index file as acc's, so a second record here would mean that it
    // had been processed after all.
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(elementOf(records.first(), "status"), QStringLiteral("Interrupted"));
    EXPECT_EQ(elementOf(records.first(), "backedupfiles"), QStringLiteral("3"));
    // The total is worked out from both counts, 3 files done plus 1 failed.
    EXPECT_EQ(elementOf(records.first(), "files"), QStringLiteral("4"));
    EXPECT_EQ(elementOf(records.first(), "logfile"), run.detailsLog);
    EXPECT_EQ(elementOf(records.first(), "duration"), QStringLiteral("00:05:00")) << "as the finished runs' durations read";

    // Another account signed in on the profile hears nothing of acc's run.
    EXPECT_TRUE(runs.takeForApplication(QStringLiteral("ann"), QStringLiteral("other")).isEmpty());
    const QList<QVariantMap> toApplication = runs.takeForApplication(QStringLiteral("ann"), QStringLiteral("acc"));
    ASSERT_EQ(toApplication.size(), 1);
    EXPECT_EQ(toApplication.first().value(QStringLiteral("progressType")).toInt(), 6);
    const QVariantMap operation = toApplication.first().value(QStringLiteral("operationData")).toMap();
    EXPECT_EQ(operation.value(QStringLiteral("completionStatus")).toInt(), 1);
    EXPECT_EQ(operation.value(QStringLiteral("statsData")).toMap().value(QStringLiteral("fileCountSuccessForEngine")).toString(),
              QStringLiteral("3"));
    // Taking a message removes it, so a program that asks again is not told twice.
    EXPECT_TRUE(runs.takeForApplication(QStringLiteral("ann"), QStringLiteral("acc")).isEmpty());
    // The monitor's message is kept apart from the application's and is still there after the
    // application has taken its own.
    EXPECT_EQ(runs.takeForMonitor(QStringLiteral("ann"), QStringLiteral("acc")).size(), 1);
    EXPECT_TRUE(runs.takeForMonitor(QStringLiteral("ann"), QStringLiteral("acc")).isEmpty());
}

} // namespace
