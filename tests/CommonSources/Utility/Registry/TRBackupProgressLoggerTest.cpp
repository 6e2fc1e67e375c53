/*
 * Checks the log writer from line text down to bytes on disk. The format tests call the static
 * line builders directly; the others send messages through the one shared logger, whose buffers
 * outlive a single call, and then read back the files under a temporary root. Text goes from a
 * message to a dated line, into a buffer for its log, and reaches the file on a flush or at a size
 * threshold. The later tests go below the logger to writeToFile and OpenLogFiles, where
 * descriptors stay open between appends. Buffers, open descriptors and the idle limit are shared
 * by the process, so tests put back what they change.
 */
#include "CommonSources/Utility/TRBackupProgressLogger.h"

#include "CommonSources/Utility/KVRetainSettings.h"
#include "CommonSources/Utility/OpenLogFiles.h"
#include "Platform/PropertyList.h"
#include "tests/Support/SpinUntil.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "tests/Support/TempRoot.h"
#include "tests/Support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <sys/fsuid.h>
#include <unistd.h>

namespace {

// Has no anchors, so each test can set it between "^" and the rest of a line. The hour must be 01
// to 12 with its zero, while the day may have one digit: "Tue Mar 5 2024 02:07:09 PM" matches, an
// hour of 00 or 14 does not.
const QString kDatePattern = R"([A-Z][a-z]{2} [A-Z][a-z]{2} \d{1,2} \d{4} (?:0[1-9]|1[0-2]):[0-5]\d:[0-5]\d (?:AM|PM))";

// Counts lines by their newline: "a\nb\n" splits into "a", "b" and an empty piece, which is
// dropped, giving 2. Trailing spaces stay, because the line formats end in one and the tests match
// it.
QStringList linesOf(const QString &path)
{
    QStringList lines = QString::fromUtf8(TestFiles::read(path)).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The file is closed, and so has its full size on disk, when this returns. A failed ASSERT leaves
// only this helper; the calling test goes on.
void makeFileOfSize(const QString &path, qint64 size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(size, 'x'));
}

// Each test gets a fresh fixture and so a fresh root, but the logger and its buffers carry over
// from test to test.
class LoggerTest : public ::testing::Test
{
protected:
    // The log folder has to exist first: the logger does not create it, and text for a missing
    // folder is lost.
    void SetUp() override { QDir().mkpath(mRoot.filePath("var/log/kavora")); }
    // Nothing buffered by one test may reach the next one's files.
    void TearDown() override { logger()->flushAll(); }

    static TRBackupProgressLogger *logger() { return TRBackupProgressLogger::progressLogger(); }
    static QString pathOf(const char *key) { return TRLocalizedString(QLatin1String(key)); }
    // Stores the value as text, since a number 1 does not count as yes. The folder is made here
    // because SetUp makes only the log folder.
    void retainLogs(const QString &value)
    {
        QDir().mkpath(mRoot.filePath("var/lib/kavora"));
        ASSERT_TRUE(PropertyList::writeFile(pathOf("RetainDetailsFile"),
                                            QVariantMap{{"ShouldRetainLogs", value},
                                                        {"ShouldRetainCoreOperationFiles", "0"}}));
    }

    // Destroyed after TearDown has run, so the last flush still finds this test's folders.
    TempRoot mRoot;
};

} // namespace

TEST(TRBackupProgressLoggerFormat, DateIsEnglishTwelveHourWhateverTheLocale)
{
    // A default-built QLocale copies the default in force now, so it must be taken before
    // setDefault. The checks below are EXPECT, not ASSERT, so a mismatch still reaches the line
    // that restores it.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(TRBackupProgressLogger::formattedDate(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))),
              "Tue Mar 5 2024 02:07:09 PM");
    // The two ends of the twelve-hour clock: hour 0 is written 12 AM and hour 12 is written 12 PM,
    // never 00.
    EXPECT_EQ(TRBackupProgressLogger::formattedDate(QDateTime(QDate(2023, 12, 31), QTime(0, 0, 0))),
              "Sun Dec 31 2023 12:00:00 AM");
    EXPECT_EQ(TRBackupProgressLogger::formattedDate(QDateTime(QDate(2024, 9, 10), QTime(12, 30, 5))),
              "Tue Sep 10 2024 12:30:05 PM");
    QLocale::setDefault(previous);
}

TEST(TRBackupProgressLoggerFormat, LineFormats)
{
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9));
    // Trace and session lines have a space before the newline; a plain line has none. Later tests
    // match that space, so dropping it changes the format.
    EXPECT_EQ(TRBackupProgressLogger::traceLine("hello", when), "Tue Mar 5 2024 02:07:09 PM : hello \n");
    EXPECT_EQ(TRBackupProgressLogger::sessionLine("hello", when),
              "Tue Mar 5 2024 02:07:09 PM : Information : hello \n");
    EXPECT_EQ(TRBackupProgressLogger::plainLine("hello"), "hello\n");
    const QRegularExpression trace("^" + kDatePattern + " : now \\n$");
    EXPECT_TRUE(trace.match(TRBackupProgressLogger::traceLine("now")).hasMatch());
}

// The current time's text is kept for a second: it still follows the clock.
TEST(TRBackupProgressLoggerFormat, LinesWithoutATimeCarryTheCurrentSecond)
{
    // Hides the file reader of the same name: here it builds the trace and session line that
    // belong to a given second.
    const auto linesOf = [](qint64 second) {
        const QDateTime when = QDateTime::fromSecsSinceEpoch(second);
        return QStringList{TRBackupProgressLogger::traceLine("x", when), TRBackupProgressLogger::sessionLine("x", when)};
    };
    // A second may turn between the two lines: each carries one of the
    // seconds around it.
    const auto expectCurrent = [&](qint64 before) {
        // Built between the two clock readings, so each line's second should be the one before,
        // the one after, or both when the clock did not turn.
        const QStringList lines{TRBackupProgressLogger::traceLine("x"), TRBackupProgressLogger::sessionLine("x")};
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        for (int kind = 0; kind < 2; ++kind)
            EXPECT_TRUE(lines.at(kind) == linesOf(before).at(kind) || lines.at(kind) == linesOf(after).at(kind))
                << qPrintable(lines.join('|'));
        return lines;
    };
    const qint64 first = QDateTime::currentSecsSinceEpoch();
    const QStringList firstLines = expectCurrent(first);
    // Waits for first + 2, not first + 1, because the first lines may already carry the next
    // second. With first = 100 they can show 100 or 101; from 102 on, the new lines must differ
    // from both.
    ASSERT_TRUE(spinUntil([first] { return QDateTime::currentSecsSinceEpoch() > first + 1; }, 5000));
    EXPECT_NE(expectCurrent(QDateTime::currentSecsSinceEpoch()), firstLines);
}

TEST(TRBackupProgressLoggerFormat, ModuleNameSubstitutionIgnoresCase)
{
    // Only the name after a double colon is replaced, in whatever case it is written; "x:travine"
    // with its single colon stays.
    EXPECT_EQ(TRBackupProgressLogger::substituteModuleName("u@h::travine/a ::TraVINE x:travine"),
              "u@h::kavora/a ::kavora x:travine");
}

TEST_F(LoggerTest, TraceLineIsWrittenOnFlushOnly)
{
    // Without the flush flag the line stays in memory and the file is not even created. The
    // flushed second line then brings the first along, in order, with the module name already
    // replaced.
    logger()->logDaemonTrace("first ::Travine", false);
    EXPECT_FALSE(QFileInfo::exists(pathOf("DaemonTraceFilePath")));
    logger()->logDaemonTrace("second", true);
    const QStringList lines = linesOf(pathOf("DaemonTraceFilePath"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(QRegularExpression("^" + kDatePattern + " : first ::kavora $").match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(QRegularExpression("^" + kDatePattern + " : second $").match(lines[1]).hasMatch());
}

TEST_F(LoggerTest, EachTraceWritesItsOwnFile)
{
    struct Trace
    {
        // One pointer type fits all eight methods because they share the signature of message and
        // flush flag.
        void (TRBackupProgressLogger::*method)(const QString &, bool);
        const char *key;
    };
    const QList<Trace> traces = {
        {&TRBackupProgressLogger::logDaemonTrace, "DaemonTraceFilePath"},
        {&TRBackupProgressLogger::logInteractiveTrace, "InteractiveTraceFilePath"},
        {&TRBackupProgressLogger::logAppInterfaceTrace, "AppInterfaceTraceFilePath"},
        {&TRBackupProgressLogger::logOperationTrace, "OperationTraceFilePath"},
        {&TRBackupProgressLogger::logDedupTrace, "DeduplicationTraceFilePath"},
        {&TRBackupProgressLogger::logScheduleTrace, "ScheduleTraceFilePath"},
        {&TRBackupProgressLogger::logRemoteTrace, "RemoteTraceFile"},
        {&TRBackupProgressLogger::postRequestTrace, "PostRequestTraceFilePath"},
    };
    // All traces are written before any file is read. A line sent to another trace's file would
    // then leave one file without its line and another with two, and the count of 1 fails.
    for (const Trace &trace : traces)
        (logger()->*trace.method)(QString("line for %1").arg(trace.key), true);
    for (const Trace &trace : traces) {
        const QStringList lines = linesOf(pathOf(trace.key));
        ASSERT_EQ(lines.size(), 1) << trace.key;
        EXPECT_TRUE(lines[0].endsWith(QString(" : line for %1 ").arg(trace.key))) << trace.key;
    }
}

TEST_F(LoggerTest, MissingMessageNeverWritesButEmptyMessageFlushes)
{
    // QString() is null and "" is empty but not null, and the trace treats them differently. Null
    // returns without flushing even with the flag set; "" flushes "pending" and adds no line of
    // its own, hence one line and not two.
    logger()->logInteractiveTrace("pending", false);
    logger()->logInteractiveTrace(QString(), true);
    EXPECT_FALSE(QFileInfo::exists(pathOf("InteractiveTraceFilePath")));
    logger()->logInteractiveTrace("", true);
    EXPECT_EQ(linesOf(pathOf("InteractiveTraceFilePath")).size(), 1);
}

TEST_F(LoggerTest, BufferIsWrittenOnceItReachesTheThreshold)
{
    logger()->logDedupTrace("short", false);
    EXPECT_FALSE(QFileInfo::exists(pathOf("DeduplicationTraceFilePath")));
    // The message alone has the threshold's length and the date comes on top, so the buffer is
    // over the limit and goes out without the flag, together with "short".
    logger()->logDedupTrace(QString(TRBackupProgressLogger::kWriteThreshold, 'a'), false);
    EXPECT_EQ(linesOf(pathOf("DeduplicationTraceFilePath")).size(), 2);
}

TEST_F(LoggerTest, SessionFileThresholdIsExactly51200Characters)
{
    // The newline counts towards the limit and the limit itself is enough to write. The final
    // size, 51201 + 51200 = 102401, also shows that the buffer was emptied after the first write,
    // as nothing is written twice.
    const QString path = mRoot.filePath("var/log/kavora/session.txt");
    // 51198 characters and a newline: 51199, stays buffered.
    logger()->writeSessionLog(QString(51198, 'a'), path, false);
    EXPECT_FALSE(QFileInfo::exists(path));
    // One more line takes the buffer past the threshold.
    logger()->writeSessionLog("b", path, false);
    EXPECT_EQ(TestFiles::read(path).size(), 51201);
    // A line of exactly 51200 characters is written at once.
    logger()->writeSessionLog(QString(51199, 'c'), path, false);
    EXPECT_EQ(TestFiles::read(path).size(), 51201 + 51200);
}

TEST_F(LoggerTest, SizeCapEmptiesAtTheLimitUnlessLogsAreRetained)
{
    const QString path = pathOf("ScheduleTraceFilePath");
    // One byte below the cap must stay untouched. A null message adds no text, yet the call still
    // checks the size, so the test sees the cap alone.
    makeFileOfSize(path, TRBackupProgressLogger::kLogSizeCap - 1);
    logger()->logScheduleTrace(QString(), false);
    EXPECT_EQ(QFileInfo(path).size(), TRBackupProgressLogger::kLogSizeCap - 1);

    makeFileOfSize(path, TRBackupProgressLogger::kLogSizeCap);
    // At exactly the cap the file would be emptied, but the retain setting holds it back.
    retainLogs("1");
    logger()->logScheduleTrace(QString(), false);
    EXPECT_EQ(QFileInfo(path).size(), TRBackupProgressLogger::kLogSizeCap);

    // The changed setting counts at the very next call, with no restart or reload. The file is
    // emptied in place and not removed, so its name still exists.
    retainLogs("0");
    logger()->logScheduleTrace(QString(), false);
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(QFileInfo(path).size(), 0);
}

// Whether a full log may be emptied is a settings read; every other log
// line of the process waits while the question holds the writers' lock, so
// it is asked without it.
TEST_F(LoggerTest, TheRetentionQuestionIsAskedWithoutHoldingTheOtherLogs)
{
    const QString full = pathOf("ScheduleTraceFilePath");
    const QString other = pathOf("DaemonTraceFilePath");
    makeFileOfSize(full, TRBackupProgressLogger::kLogSizeCap);
    std::promise<bool> written;
    std::future<bool> writtenDuringQuestion = written.get_future();
    // Declared outside the callback because the thread must outlive it. Joining inside would hang
    // if the lock were held: the writer would wait for the callback and the callback for the
    // writer.
    std::thread writer;
    bool landedWhileAsked = false;
    OpenLogFiles::shared().emptyWhenAtLeast(full, TRBackupProgressLogger::kLogSizeCap, [&] {
        // Another thread writes while the question is open; under the lock
        // it would wait until the question ended.
        writer = std::thread([&] { written.set_value(OpenLogFiles::shared().append(other, "line\n")); });
        // The time limit turns a held lock into a failed check instead of a hang: after 30 seconds
        // the callback returns, the lock is released and the writer can finish.
        landedWhileAsked = writtenDuringQuestion.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        // Answers that the file may be emptied, which the size of 0 below confirms.
        return true;
    });
    writer.join();
    EXPECT_TRUE(landedWhileAsked);
    EXPECT_TRUE(writtenDuringQuestion.get());
    EXPECT_EQ(TestFiles::read(other), "line\n");
    EXPECT_EQ(QFileInfo(full).size(), 0);
}

TEST_F(LoggerTest, WriteThatCrossesTheCapEmptiesTheFileInTheSameCall)
{
    const QString path = pathOf("DaemonTraceFilePath");
    // Ten bytes are left and the dated line needs more, so the size is checked after the write
    // too. The new line goes with the old text: the file ends at 0 bytes, not at one line.
    makeFileOfSize(path, TRBackupProgressLogger::kLogSizeCap - 10);
    logger()->logDaemonTrace("this line crosses the cap", true);
    EXPECT_EQ(QFileInfo(path).size(), 0);
}

TEST_F(LoggerTest, RemoteTraceHasNoCapNoSubstitutionAndFlushesOnMissingMessage)
{
    const QString path = pathOf("RemoteTraceFile");
    makeFileOfSize(path, 300000);
    logger()->logRemoteTrace("keep ::travine", false);
    EXPECT_EQ(QFileInfo(path).size(), 300000);
    // Unlike the other traces, a null message with the flag does flush here. It adds no line, so
    // the file still ends with the kept text, its module name unchanged.
    logger()->logRemoteTrace(QString(), true);
    const QByteArray text = TestFiles::read(path);
    EXPECT_GT(text.size(), 300000);
    EXPECT_TRUE(text.endsWith(" : keep ::travine \n"));
}

TEST_F(LoggerTest, SessionLogsNeverReceiveEachOthersLines)
{
    // The two session logs have separate buffers: flushing the interactive one leaves the
    // scheduled line in memory and its file absent.
    logger()->logDaemonSession("scheduled line", false);
    logger()->logTravineSession("interactive line", true);
    EXPECT_FALSE(QFileInfo::exists(pathOf("ScheduledBackupLog")));
    const QStringList interactive = linesOf(pathOf("InteractiveSessionLog"));
    ASSERT_EQ(interactive.size(), 1);
    EXPECT_TRUE(QRegularExpression("^" + kDatePattern + " : Information : interactive line $")
                    .match(interactive[0])
                    .hasMatch());

    logger()->logDaemonSession(QString(), true); // a missing message does nothing at all
    EXPECT_FALSE(QFileInfo::exists(pathOf("ScheduledBackupLog")));
    // The cleanup variant does act on a null message: it writes a line with empty text and
    // flushes. That line is the second one, with two spaces at its end, one before and one after
    // the missing text.
    logger()->logDaemonSessionforTRCleanup(QString(), true, "someone");
    const QStringList scheduled = linesOf(pathOf("ScheduledBackupLog"));
    ASSERT_EQ(scheduled.size(), 2);
    EXPECT_TRUE(scheduled[0].endsWith(" : Information : scheduled line "));
    EXPECT_TRUE(scheduled[1].endsWith(" : Information :  "));
}

TEST_F(LoggerTest, SyncSessionLogNamesTheProgram)
{
    // Here the bare name is replaced as well as the one after "::", which goes further than
    // substituteModuleName. A null message is written as an empty line, so the count is 2.
    logger()->logSyncInteractiveSession("Started in TRAVINE via ::travine", false);
    logger()->logSyncInteractiveSession(QString(), true);
    const QStringList lines = linesOf(pathOf("SyncInteractiveSessionLogFilePath"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(" : Information : Started in kavora via ::kavora "));
}

TEST_F(LoggerTest, SessionFilesKeepTheirOwnLines)
{
    const QString first = mRoot.filePath("var/log/kavora/first.log");
    const QString second = mRoot.filePath("var/log/kavora/second.log");
    // Buffers are kept per path, so flushing the second file leaves the first one unwritten.
    logger()->writeSessionLog("for first ::Travine", first, false);
    logger()->writeSessionLog("for second", second, true);
    EXPECT_EQ(TestFiles::read(second), "for second\n");
    EXPECT_FALSE(QFileInfo::exists(first));
    // The null message with the flag off still writes what waits for this path and adds no line of
    // its own.
    logger()->writeSessionLogforTRCleanup(QString(), first, false, "user");
    EXPECT_EQ(TestFiles::read(first), "for first ::kavora\n");

    logger()->writeSessionLog("dropped", first, false);
    // The refresh comes between the buffered line and the next call, so "dropped" must not turn up
    // in the file.
    logger()->refreshSessionLogBuffer();
    logger()->writeSessionLog(QString(), first, false);
    EXPECT_EQ(TestFiles::read(first), "for first ::kavora\n");
}

TEST_F(LoggerTest, MissingFolderLosesTheTextAndEmptiesTheBuffer)
{
    const QString path = mRoot.filePath("var/log/absent/file.log");
    // The failed write gives the text up instead of keeping it for later. Once the folder exists
    // the file holds "kept" alone, not "lost" and "kept".
    logger()->writeSessionLog("lost", path, true);
    EXPECT_FALSE(QFileInfo::exists(path));
    QDir().mkpath(QFileInfo(path).path());
    logger()->writeSessionLog("kept", path, true);
    EXPECT_EQ(TestFiles::read(path), "kept\n");
}

TEST_F(LoggerTest, ConcurrentTracersLoseAndInterleaveNothing)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 150;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                // The run of z has a length that follows from the line number, 0 to 36, so a cut
                // or mixed line shows up as a wrong length.
                const QString message = QString("writer %1 line %2 %3").arg(t).arg(i).arg(QString(i % 37, 'z'));
                // Flushes on every third line, so buffered and flushed calls from different
                // threads mix.
                TRBackupProgressLogger::progressLogger()->logOperationTrace(message, i % 3 == 0);
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    logger()->logOperationTrace("", true);
    const QStringList lines = linesOf(pathOf("OperationTraceFilePath"));
    ASSERT_EQ(lines.size(), kThreads * kLines);
    const QRegularExpression whole("^" + kDatePattern + R"( : writer (\d) line (\d+) (z*) $)");
    QSet<QString> seen;
    for (const QString &line : lines) {
        const auto match = whole.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        EXPECT_EQ(match.captured(3).size(), match.captured(2).toInt() % 37);
        seen.insert(match.captured(1) + "/" + match.captured(2));
    }
    // The line count alone would miss one line lost and another doubled; the set of thread and
    // line numbers must hold all 8 * 150 = 1200 pairs.
    EXPECT_EQ(seen.size(), kThreads * kLines);
}

TEST_F(LoggerTest, WriteToFileAppendsAndNeverLosesEarlierText)
{
    const QString path = mRoot.filePath("var/log/kavora/append.log");
    writeToFile(path, "one\n");
    // Empty text and a null path are both accepted and change nothing; the file keeps just the two
    // real lines.
    writeToFile(path, "");
    writeToFile(QString(), "ignored\n");
    writeToFile(path, "two\n");
    EXPECT_EQ(TestFiles::read(path), "one\ntwo\n");

    constexpr int kThreads = 8;
    constexpr int kWrites = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, path] {
            // Lengths run from 1 to 300 and follow from i: for i = 43, 301 % 300 is 1, so 2
            // characters. The letter takes two bytes in UTF-8, so a write split inside a character
            // also spoils the comparison.
            for (int i = 0; i < kWrites; ++i)
                writeToFile(path, QString("%1:%2:%3\n").arg(t).arg(i).arg(QString(1 + (i * 7) % 300, QChar(0x00E9))));
        });
    }
    for (auto &thread : threads)
        thread.join();
    const QStringList lines = linesOf(path);
    ASSERT_EQ(lines.size(), 2 + kThreads * kWrites);
    EXPECT_EQ(lines[0], "one");
    EXPECT_EQ(lines[1], "two");
    // Starts at 2 because the first two lines come from the writes before the threads. The order
    // of the rest is free; only whole lines are required.
    for (int index = 2; index < lines.size(); ++index) {
        const QStringList parts = lines[index].split(':');
        ASSERT_EQ(parts.size(), 3) << lines[index].toStdString();
        EXPECT_EQ(parts[2], QString(1 + (parts[1].toInt() * 7) % 300, QChar(0x00E9)));
    }
}

// A log stays open between appends, but what is appended always goes to the
// file that the name holds at that moment: a log rotated, removed, replaced
// or emptied for its cap gets the next text at its name, and a file moved
// away gets nothing more.
TEST_F(LoggerTest, AnOpenLogFollowsItsName)
{
    const QString path = mRoot.filePath("var/log/kavora/follow.log");
    const QString moved = mRoot.filePath("var/log/kavora/follow.log.1");
    // Each case changes the file between two appends and gives the content expected at the name
    // and at the moved name. An empty value also stands for a file that does not exist.
    const struct
    {
        const char *change;
        std::function<void()> act;
        QByteArray atName;
        QByteArray atMoved;
    } cases[] = {
        {"untouched", [] {}, "first\nsecond\n", {}},
        {"rotated", [&] { QFile::rename(path, moved); }, "second\n", "first\n"},
        {"removed", [&] { QFile::remove(path); }, "second\n", {}},
        {"replaced", [&] {
             QFile other(moved);
             ASSERT_TRUE(other.open(QIODevice::WriteOnly));
             other.write("other\n");
             other.close();
             // The system call replaces an existing file in one step, while QFile::rename refuses
             // when the target exists. The name then holds another file than the one the open
             // descriptor refers to.
             ASSERT_EQ(::rename(QFile::encodeName(moved).constData(), QFile::encodeName(path).constData()), 0);
         }, "other\nsecond\n", {}},
        {"emptied for its cap", [&] {
             // Truncates and refills the same file, so the open descriptor still refers to it.
             // After clearLogs the next text must start at byte 0, with no gap from the old size.
             makeFileOfSize(path, TRBackupProgressLogger::kLogSizeCap);
             logger()->clearLogs(path);
         }, "second\n", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.change);
        QFile::remove(path);
        QFile::remove(moved);
        writeToFile(path, "first\n");
        c.act();
        writeToFile(path, "second\n");
        EXPECT_EQ(TestFiles::read(path), c.atName);
        EXPECT_EQ(TestFiles::read(moved), c.atMoved);
    }
}

// The user may plant a link at a log's name, or swap its folder for one, at
// any moment, also while the log is open: nothing is then written where the
// link leads, and the log gets its text again once the name is a plain file.
TEST_F(LoggerTest, ALinkPlantedAtAnOpenLogIsNeverWrittenThrough)
{
    const QString folder = mRoot.filePath("home/ann/logs");
    const QString path = folder + "/session.log";
    const QString elsewhere = mRoot.filePath("elsewhere");
    // With the link at the name, a followed write would land in victim.log; with the link at the
    // folder, it would land in session.log inside the other folder. Both files are therefore
    // prepared and checked in each case.
    const struct
    {
        const char *linkAt;
        QString link;
        QString target;
    } cases[] = {
        {"the name", path, elsewhere + "/victim.log"},
        {"the folder", folder, elsewhere},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.linkAt);
        QDir(mRoot.filePath("home")).removeRecursively();
        QDir(elsewhere).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        TestFiles::write(elsewhere + "/victim.log", "kept\n");
        TestFiles::write(elsewhere + "/session.log", "kept\n");
        // This first write opens the log, so the link is planted while a descriptor may still be
        // held.
        writeToFile(path, "before\n");
        ASSERT_EQ(TestFiles::read(path), "before\n");
        // The name must be free before a link can be made there, so the file goes in one case and
        // the whole folder in the other.
        if (c.link == folder) {
            ASSERT_TRUE(QDir(folder).removeRecursively());
        } else {
            ASSERT_TRUE(QFile::remove(path));
        }
        ASSERT_TRUE(QFile::link(c.target, c.link));
        // The user planted it: the link is hers (when the test runs as root).
        ::lchown(QFile::encodeName(c.link).constData(), 1000, 1000);
        writeToFile(path, "planted\n");
        EXPECT_EQ(TestFiles::read(elsewhere + "/victim.log"), "kept\n");
        EXPECT_EQ(TestFiles::read(elsewhere + "/session.log"), "kept\n");
        // Removes the link itself, not what it leads to. The folder is then made again, which does
        // nothing in the case where it was never taken away.
        ASSERT_TRUE(QFile::remove(c.link));
        ASSERT_TRUE(QDir().mkpath(folder));
        writeToFile(path, "after\n");
        // Only the new text is there: "before" went with the removed file, and "planted" was
        // dropped, not held back for later.
        EXPECT_EQ(TestFiles::read(path), "after\n");
    }
}

// One descriptor serves all appends to a log; descriptors of logs no longer
// written are closed after a while, and no more than kMostOpen are held.
TEST_F(LoggerTest, LogsStayOpenWhileWrittenAndCloseWhenIdle)
{
    OpenLogFiles &files = OpenLogFiles::shared();
    // Earlier tests may have left logs open in the shared object; closing them makes the counts
    // below exact.
    files.closeAll();
    const QString path = mRoot.filePath("var/log/kavora/busy.log");
    for (int line = 0; line < 200; ++line)
        writeToFile(path, QString("line %1\n").arg(line));
    EXPECT_EQ(files.openCount(), 1);
    EXPECT_EQ(linesOf(path).size(), 200);
    // Opens four logs more than the limit, so older ones must be closed to make room while the
    // count stays at the limit.
    for (int log = 0; log < OpenLogFiles::kMostOpen + 4; ++log)
        writeToFile(mRoot.filePath(QString("var/log/kavora/many-%1.log").arg(log)), "x\n");
    EXPECT_EQ(files.openCount(), OpenLogFiles::kMostOpen);
    // The count must fall to 0 with no further append, so closing cannot depend on the next write.
    files.setIdleLimit(std::chrono::milliseconds(100));
    EXPECT_TRUE(spinUntil([&] { return files.openCount() == 0; }, 5000));
    files.setIdleLimit(OpenLogFiles::kIdleLimit);
    writeToFile(path, "again\n");
    EXPECT_EQ(linesOf(path).size(), 201);
}

// A thread that works with a profile's rights gets no use of the descriptor
// root holds: a log the profile's user may not write stays as it was.
TEST_F(LoggerTest, ALogKeptOpenByRootServesNoThreadOfLesserRights)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can take another user's rights";
    const QString folder = mRoot.filePath("var/log/kavora/root-only");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Mode 0700 shuts user 1000 out at the folder, whatever mode the log file itself has.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    const QString path = folder + "/trace.log";
    writeToFile(path, "root\n");
    // On Linux setfsuid and setfsgid change only the calling thread, so the main thread keeps
    // root's rights. They are set back before the thread ends.
    std::thread asUser([&] {
        // The rights of one thread, as a profile's scope takes them.
        ::setfsuid(1000);
        ::setfsgid(1000);
        writeToFile(path, "user\n");
        ::setfsuid(0);
        ::setfsgid(0);
    });
    asUser.join();
    // Root's log still works after the refused write, and the user's line is missing from between
    // the two.
    writeToFile(path, "root again\n");
    EXPECT_EQ(TestFiles::read(path), "root\nroot again\n");
}

TEST_F(LoggerTest, RetainSettingsReadOnlyTheTextOne)
{
    // With no settings file in the new root, the answer is no.
    EXPECT_FALSE(KVRetainSettings::shouldRetainLogs());
    retainLogs("1");
    EXPECT_TRUE(KVRetainSettings::shouldRetainLogs());
    EXPECT_FALSE(KVRetainSettings::shouldRetainCoreOperationFiles());
    // The values are swapped in kind: the number 1 reads as no and the text "1" as yes. Each key
    // is judged by itself, and the rewritten file counts at once.
    ASSERT_TRUE(PropertyList::writeFile(pathOf("RetainDetailsFile"),
                                        QVariantMap{{"ShouldRetainLogs", 1}, {"ShouldRetainCoreOperationFiles", "1"}}));
    EXPECT_FALSE(KVRetainSettings::shouldRetainLogs());
    EXPECT_TRUE(KVRetainSettings::shouldRetainCoreOperationFiles());
}
