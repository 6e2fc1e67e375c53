/*
 * Runs commands through a KVCommandExcecuter against a scripted fake tool, and checks what the
 * caller, the delegate and the disk hold afterwards. A test scripts the tool, sets command and
 * arguments on the runner, starts a run, then compares the returned or collected text with the
 * tool's own record of its calls, arguments and environment. Synchronous runs are judged when the
 * call or its wait returns; asynchronous ones are polled with spinUntil until the delegate's
 * counters or the runner's text show the awaited state. Tool and delegate are declared before the
 * runner that uses them, so the runner is destroyed first.
 */
#include "Platform/ChildProcess.h"
#include "tests/CommonSources/StovaLib/FakeTool.h"
#include "CommonSources/StovaLib/KVCommandDelegate.h"
#include "CommonSources/StovaLib/KVCommandExcecuter.h"
#include "CommonSources/StovaLib/StovaArgumentFile.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <signal.h>
#include <unistd.h>

namespace {

// Keeps what a runner reports, so that a test can compare it after the run. The text callbacks
// take the mutex and the completion count is atomic, so those three may come from a thread other
// than the test's. A test that reads output or error while a run could still write must hold the
// same mutex.
class RecordingDelegate : public KVCommandDelegate
{
public:
    void getOutput(const QString &text) override
    {
        // Text is appended rather than stored, so the result does not depend on how many pieces
        // the runner delivers: "a", a line feed and "c" end up as the same string in one call or
        // in three.
        std::lock_guard lock(mutex);
        output += text;
    }
    void getError(const QString &text) override
    {
        std::lock_guard lock(mutex);
        error += text;
    }
    void onTaskCompletion() override { ++completions; }
    void stovaTaskFinished(KVCommandExcecuter *) override { ++finished; }
    void readOutPut(KVCommandExcecuter *) override { ++chunks; }

    std::mutex mutex;
    QString output;
    QString error;
    std::atomic<int> completions{0};
    // These two are plain integers outside the mutex. Polling them from a test is sound only while
    // the runner makes these callbacks on the polling thread or synchronizes with it in some other
    // way.
    int finished = 0;
    int chunks = 0;
};

// A command as the callers build it: options, the port argument and the
// server argument last.
QStringList toolArguments()
{
    // Two of the six arguments carry secrets, and they stand in the middle, so a writer that
    // merely cut off the start or the end of the list would not pass the tests that use it.
    return {QStringLiteral("--xml-output"), QStringLiteral("--device-id=Ab cd"),
            QStringLiteral("--password-file=secret-pass"), QStringLiteral("--pvt-key=secret-key"),
            QStringLiteral("--port=443"), QStringLiteral("ann@store.example.com::home/")};
}

} // namespace

// Six arguments go in and four lines come out: the password and key arguments are left out, the
// others keep their order, and no line feed follows the last one. The command line built for such
// a file then names it behind --utf8-cmd=.
TEST(StovaArgumentFile, OneArgumentALineWithoutSecretsOrFinalLineFeed)
{
    TempRoot root;
    const QString file = root.filePath(QStringLiteral("ArgData"));
    ASSERT_TRUE(StovaArgumentFile::write(toolArguments(), file));
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), "--xml-output\n--device-id=Ab cd\n--port=443\nann@store.example.com::home/");
    EXPECT_EQ(StovaArgumentFile::commandLine(QString(), QString(), file),
              QStringList{QStringLiteral("--utf8-cmd=") + file});
    // With a password but no key the list has three entries, an empty one holding the key's place.
    // With neither secret, as in the check above, there is no empty entry at all, just the file
    // argument.
    EXPECT_EQ(StovaArgumentFile::commandLine(QStringLiteral("--password-file=p"), QString(), file),
              (QStringList{QStringLiteral("--password-file=p"), QString(), QStringLiteral("--utf8-cmd=") + file}));
}

TEST(KVCommandExcecuter, SynchronousArgumentFileRunKeepsSecretsOnTheCommandLine)
{
    FakeTool tool;
    // A real line feed ends a step of the script, while a backslash followed by n is written by
    // the tool as a line feed. This is therefore one step that puts out two whole lines.
    tool.script("out listing line 1\\nline 2\\n\n");
    const QString file = tool.path(QStringLiteral("ArgData"));
    QStringList arguments = toolArguments();
    ASSERT_TRUE(StovaArgumentFile::write(arguments, file));

    KVCommandExcecuter runner;
    runner.setCommandString(FakeTool::program());
    // The path is appended after the list was written to the file, so it is the last argument but
    // not a line of the file. The tool is then handed the path behind --utf8-cmd= instead of the
    // separate options.
    runner.setCommandArguments(arguments << file);
    runner.setIsUtf8Commnd(true);
    runner.setPasswordArg(QStringLiteral("--password-file=secret-pass"));
    runner.setPvtKeyArg(QStringLiteral("--pvt-key=secret-key"));
    QString error;
    qint64 pid = 0;
    EXPECT_EQ(runner.excecute(error, pid), QStringLiteral("listing line 1\nline 2\n"));
    EXPECT_TRUE(error.isNull());
    EXPECT_GT(pid, 0);
    // The first argument repeats the tool's path; the secrets come before
    // the file argument; the file holds neither.
    EXPECT_EQ(tool.arguments(1), (QStringList{FakeTool::program(), QStringLiteral("--password-file=secret-pass"),
                                              QStringLiteral("--pvt-key=secret-key"),
                                              QStringLiteral("--utf8-cmd=") + file}));
    // argfile is what the tool found in its argument file during call 1. Searching for "secret"
    // covers both values, since the password and the key each begin with that word.
    EXPECT_FALSE(tool.record(QStringLiteral("argfile"), 1).contains("secret"));
    EXPECT_EQ(tool.record(QStringLiteral("env"), 1), "<unset>");
}

// One failure of the first run and the command expected for the second. errorText is what the tool
// writes to its standard error, and serverAddress is the address the runner may put in place of
// the host name, empty when it has none.
struct RetryCase
{
    const char *name;
    QByteArray errorText;
    bool argumentFile;
    QString serverAddress;
    QStringList expectedRetryArguments; // empty: no retry
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// RetryCase. Without it a failing case would be printed as a dump of the struct's bytes.
void PrintTo(const RetryCase &c, std::ostream *out)
{
    *out << c.name;
}

class KVCommandExcecuterRetry : public ::testing::TestWithParam<RetryCase>
{
};

// The first call fails with the case's text and a second one would succeed, so the number of calls
// shows whether the runner tried again. Each case runs with plain arguments or through an argument
// file; in the second form the changed port or server has to show up in the file, because the
// command line stays the same.
TEST_P(KVCommandExcecuterRetry, RunsAgainWithFallbackPortAndAddress)
{
    const RetryCase &c = GetParam();
    FakeTool tool;
    // A script given with a number answers that call alone; the one without a number answers calls
    // that have none of their own. Here call 1 fails and call 2 prints "done".
    tool.script("err " + c.errorText + "\n", 1);
    tool.script("out done\\n\n");
    const QString file = tool.path(QStringLiteral("ArgData"));
    QStringList arguments = {QStringLiteral("--xml-output"), QStringLiteral("--port=443"),
                             QStringLiteral("ann@store.example.com::home/")};
    KVCommandExcecuter runner;
    runner.setCommandString(FakeTool::program());
    runner.setStovaServerIP(QStringLiteral("store.example.com"));
    runner.setServerIP(c.serverAddress);
    runner.setAccountPort(QStringLiteral("--port=443"));
    if (c.argumentFile) {
        ASSERT_TRUE(StovaArgumentFile::write(arguments, file));
        arguments << file;
        runner.setIsUtf8Commnd(true);
        // The test's own folder: its own rights write there.
        runner.setArgumentFileWriter(StovaArgumentFile::plainWriter());
    }
    runner.setCommandArguments(arguments);
    QString error;
    qint64 pid = 0;
    const QString output = runner.excecute(error, pid);
    // Without a retry the caller gets the tool's own error text unchanged. The script step has no
    // written-out line feed, so none is expected at the end of the error either.
    if (c.expectedRetryArguments.isEmpty()) {
        EXPECT_EQ(tool.calls(), 1);
        EXPECT_EQ(error, QString::fromUtf8(c.errorText));
        return;
    }
    ASSERT_EQ(tool.calls(), 2);
    EXPECT_EQ(output, QStringLiteral("done\n"));
    EXPECT_TRUE(error.isNull()) << "the retry's empty error output clears the first error";
    EXPECT_EQ(runner.retryCount(), 1);
    if (c.argumentFile) {
        // Same file, only the port or server line changed.
        EXPECT_EQ(tool.record(QStringLiteral("argfile"), 2), c.expectedRetryArguments.join(QLatin1Char('\n')).toUtf8());
        EXPECT_EQ(tool.arguments(2).last(), QStringLiteral("--utf8-cmd=") + file);
    } else {
        EXPECT_EQ(tool.arguments(2), c.expectedRetryArguments);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, KVCommandExcecuterRetry,
    ::testing::Values(
        RetryCase{"NetworkFailure", "rsync: read error: Network is unreachable (101)", false, QStringLiteral("10.1.2.3"),
                  {"--xml-output", "--port=4437", "ann@store.example.com::home/"}},
        RetryCase{"TimeoutInArgumentFile", "io timeout after 90 seconds -- exiting", true, QString(),
                  {"--xml-output", "--port=4437", "ann@store.example.com::home/"}},
        RetryCase{"NameResolution", "KVSTOVA: getaddrinfo: store.example.com 443: Name or service not known", false,
                  QStringLiteral("10.1.2.3"), {"--xml-output", "--port=4437", "ann@10.1.2.3::home/"}},
        RetryCase{"NameResolutionInArgumentFile", "kvstova: getaddrinfo failed", true, QStringLiteral("10.1.2.3"),
                  {"--xml-output", "--port=4437", "ann@10.1.2.3::home/"}},
        RetryCase{"NameResolutionWithoutAddress", "kvstova: getaddrinfo failed", false, QString(), {}},
        RetryCase{"OtherError", "account has been blocked", false, QStringLiteral("10.1.2.3"), {}}),
    [](const ::testing::TestParamInfo<RetryCase> &info) { return std::string(info.param.name); });

// A retry whose argument file cannot be written again would run the failed
// command once more: run either way, the runner ends with the first run's
// failure and says why it did not retry. A root runner given no writer
// writes nothing: it cannot tell whose folder the file lies in.
TEST(KVCommandExcecuter, ARetryWhoseArgumentFileCannotBeWrittenIsNotRunAndSaysSo)
{
    struct Case
    {
        const char *what;
        bool synchronous;
        bool writerSet;
    };
    std::vector<Case> cases{{"synchronous, a writer that fails", true, true},
                            {"asynchronous, a writer that fails", false, true}};
    // These two cases hold for root alone, so they are added at run time: an ordinary user runs
    // two cases, root runs four.
    if (::geteuid() == 0) {
        cases.push_back({"synchronous, as root without a writer", true, false});
        cases.push_back({"asynchronous, as root without a writer", false, false});
    }
    for (const Case &c : cases) {
        const bool synchronous = c.synchronous;
        SCOPED_TRACE(c.what);
        FakeTool tool;
        tool.script("err rsync: read error: Network is unreachable (101)\n", 1);
        // This answer should never be fetched. It is there so that a wrong retry would succeed and
        // be noticed, through a second call and an error text that no longer begins with the first
        // failure.
        tool.script("out done\\n\n");
        const QString file = tool.path(QStringLiteral("ArgData"));
        const QStringList arguments = {QStringLiteral("--xml-output"), QStringLiteral("--port=443"),
                                       QStringLiteral("ann@store.example.com::home/")};
        ASSERT_TRUE(StovaArgumentFile::write(arguments, file));
        RecordingDelegate delegate;
        KVCommandExcecuter runner;
        runner.setFinishDelayMsecs(0);
        runner.setDelegate(&delegate);
        runner.setCommandString(FakeTool::program());
        runner.setAccountPort(QStringLiteral("--port=443"));
        runner.setIsUtf8Commnd(true);
        if (c.writerSet)
            runner.setArgumentFileWriter([](const QStringList &, const QString &) { return false; });
        // The path goes into a new list, and arguments itself stays without it, because the same
        // list is compared with the file's content at the end.
        runner.setCommandArguments(arguments + QStringList{file});
        QString error;
        if (synchronous) {
            qint64 pid = 0;
            runner.excecute(error, pid);
        } else {
            runner.performAsynchronousExecution();
            // Waiting for at least one end, not exactly one, keeps a surplus report from turning
            // into a timeout. The error is fetched from the runner afterwards, as an asynchronous
            // run has no reference to fill in.
            ASSERT_TRUE(spinUntil([&] { return delegate.finished >= 1; }));
            error = runner.errorStr();
        }
        EXPECT_EQ(tool.calls(), 1);
        EXPECT_EQ(runner.retryCount(), 0);
        EXPECT_TRUE(error.startsWith(QStringLiteral("rsync: read error: Network is unreachable (101)"))) << error.toStdString();
        EXPECT_TRUE(error.endsWith(QStringLiteral("\nthe argument file could not be written again for the retry")))
            << error.toStdString();
        QFile written(file);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        // content() gives the text that belongs to a list of arguments, so this compares the file
        // with the original command. It still has to name port 443, not the fallback.
        EXPECT_EQ(written.readAll(), StovaArgumentFile::content(arguments)) << "the file stands as written";
    }
}

// Every call fails the same way, so the count shows the limit: one first run and three retries
// make 4 calls. The second command brings 4 more, 8 in all; if the retry count were carried over,
// the total would stay lower.
TEST(KVCommandExcecuter, GivesUpAfterThreeRetries)
{
    FakeTool tool;
    tool.script("err Operation timed out\n");
    KVCommandExcecuter runner;
    runner.setCommandString(FakeTool::program());
    runner.setCommandArguments({QStringLiteral("--port=443"), QStringLiteral("ann@host::home/")});
    QString error;
    qint64 pid = 0;
    runner.excecute(error, pid);
    EXPECT_EQ(tool.calls(), 4);
    EXPECT_EQ(error, QStringLiteral("Operation timed out"));

    // A new command counts its retries from zero again.
    runner.setCommandArguments({QStringLiteral("--port=443"), QStringLiteral("ann@host::home/")});
    runner.excecute(error, pid);
    EXPECT_EQ(tool.calls(), 8);
}

// A retry works by replacing the port argument, and this command has none. The runner must hand
// back the first failure after a single call instead of repeating an unchanged command.
TEST(KVCommandExcecuter, NetworkFailureWithoutPortArgumentIsReturnedAtOnce)
{
    FakeTool tool;
    tool.script("err Network is down\n");
    KVCommandExcecuter runner;
    runner.setCommandString(FakeTool::program());
    runner.setCommandArguments({QStringLiteral("--xml-output"), QStringLiteral("ann@host::home/")});
    QString error;
    qint64 pid = 0;
    runner.excecute(error, pid);
    EXPECT_EQ(tool.calls(), 1);
    EXPECT_EQ(error, QStringLiteral("Network is down"));
}

// The 4000 lines come to roughly 287,000 characters, far more than the 64 KiB a Linux pipe usually
// holds. A runner that waited for the tool to end before reading its output would leave both
// waiting for each other. The warning comes last, so the error stream has to be read to its end as
// well.
TEST(KVCommandExcecuter, LongOutputComesBackWhole)
{
    FakeTool tool;
    QByteArray script;
    for (int i = 0; i < 4000; ++i)
        script += "out [2024/01/01 00:00:00][123][1][0][/home/ann/folder/file number " + QByteArray::number(i) + ".txt]\\n\n";
    script += "err warning text\n";
    tool.script(script);
    KVCommandExcecuter runner;
    runner.setCommandString(FakeTool::program());
    QString error;
    qint64 pid = 0;
    const QString output = runner.excecuteForDelete(error, pid);
    EXPECT_EQ(output.count(QLatin1Char('\n')), 4000);
    EXPECT_GT(output.size(), 200000);
    EXPECT_EQ(error, QStringLiteral("warning text"));
}

// The output is a null string here, not just an empty one, and the error carries some text. The
// wording is left open, as it may come from the system.
TEST(KVCommandExcecuter, ToolThatCannotStartIsAnError)
{
    KVCommandExcecuter runner;
    runner.setCommandString(QStringLiteral("/nonexistent/kvstova"));
    QString error;
    qint64 pid = 0;
    EXPECT_TRUE(runner.excecute(error, pid).isNull());
    EXPECT_FALSE(error.isEmpty());
}

// A caller must be able to tell a whole answer from what a tool wrote
// before it died or failed without a word on its standard error.
TEST(KVCommandExcecuter, SynchronousRunTellsHowTheToolEnded)
{
    // status is the expected exit code. It is compared only for runs that did not crash, so its
    // value in the crashed row has no effect.
    struct Case
    {
        QByteArray script;
        int status;
        bool crashed;
    };
    for (const Case &c : {Case{"out <item ver=\"1\"/>\\n\nexit 0\n", 0, false},
                          Case{"out <item ver=\"1\"/>\\n<item ver\nexit 23\n", 23, false},
                          Case{"out <item ver=\"1\"/>\\n<item ver\ndie\n", 9, true}}) {
        FakeTool tool;
        tool.script(c.script);
        KVCommandExcecuter runner;
        runner.setCommandString(FakeTool::program());
        QString error;
        qint64 pid = 0;
        const QString output = runner.excecute(error, pid);
        // Two of the scripts stop in the middle of an element, after "<item ver", hence the
        // comparison with the first line alone. None of them writes to standard error, so
        // crashed() and terminationStatus() are all that sets the cut answers apart from the whole
        // one.
        EXPECT_TRUE(output.startsWith(QStringLiteral("<item ver=\"1\"/>\n"))) << c.script.constData();
        EXPECT_TRUE(error.isEmpty()) << c.script.constData();
        EXPECT_EQ(runner.crashed(), c.crashed) << c.script.constData();
        if (!c.crashed)
            EXPECT_EQ(runner.terminationStatus(), c.status) << c.script.constData();
    }
}

// The tool writes 2500 whole elements and then a rest with neither a closing "/>" nor a line feed.
// The elements may be spread over any number of chunk files, while the rest must stay in outStr,
// so the test puts files and outStr together again and compares the whole.
TEST(KVCommandExcecuter, AsynchronousListingWritesWholeLinesInChunkFiles)
{
    FakeTool tool;
    QByteArray script;
    QString expected;
    for (int i = 0; i < 2500; ++i) {
        const QByteArray line = "<item fname=\"/home/ann/" + QByteArray::number(i) + ".txt\" size=\"1\"/>";
        script += "out " + line + "\\n\n";
        expected += QString::fromUtf8(line) + QLatin1Char('\n');
    }
    script += "out unfinished";
    expected += QStringLiteral("unfinished");
    tool.script(script);
    const QString listing = tool.path(QStringLiteral("listing"));

    RecordingDelegate delegate;
    KVCommandExcecuter runner;
    runner.setFinishDelayMsecs(0);
    runner.setDelegate(&delegate);
    runner.setCommandString(FakeTool::program());
    runner.performAsynchronousExecutionFor(2, listing);
    ASSERT_TRUE(spinUntil([&] { return delegate.finished == 1; }));

    // The files are read in order of name, so the joined text matches only if the names sort in
    // the order in which the chunks were written.
    const QStringList chunks = QDir(listing).entryList(QDir::Files, QDir::Name);
    ASSERT_GE(chunks.size(), 1);
    // The delegate is told once for each chunk file, so a missed or doubled call shows up as a
    // difference between the two counts.
    EXPECT_EQ(delegate.chunks, chunks.size());
    QString joined;
    for (const QString &name : chunks) {
        QFile file(QDir(listing).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        EXPECT_FALSE(text.endsWith(QLatin1Char('\n')));
        EXPECT_TRUE(text.endsWith(QLatin1String("/>"))) << "a chunk ends with a whole line";
        joined += text + QLatin1Char('\n');
    }
    // A chunk's incomplete rest that ends an element gets its line feed at
    // once, so a line feed that follows it later leaves an empty line.
    QString received = joined + runner.outStr();
    // One pass is not enough for longer runs, since replaced text is not looked at again: three
    // line feeds become two in the first pass and one in the second. The expected text has no
    // empty lines, so nothing real is lost.
    while (received.contains(QLatin1String("\n\n")))
        received.replace(QLatin1String("\n\n"), QLatin1String("\n"));
    EXPECT_EQ(received, expected);
}

// The first call writes a line and then waits for a release that is never given, so nothing but
// the stop can end it. The second call has a script of its own with different text, which shows
// whose output the runner holds at the end.
TEST(KVCommandExcecuter, StoppedAsynchronousRunReportsNothing)
{
    FakeTool tool;
    tool.script("out started\\n\nwait never\n", 1);
    tool.script("out second\\n\n", 2);
    RecordingDelegate delegate;
    KVCommandExcecuter runner;
    runner.setFinishDelayMsecs(0);
    runner.setDelegate(&delegate);
    runner.setCommandString(FakeTool::program());
    runner.performAsynchronousExecutionFor(2, tool.path(QStringLiteral("listing")));
    ASSERT_TRUE(spinUntil([&] { return runner.outStr() == QStringLiteral("started\n"); }));
    EXPECT_TRUE(runner.isRunning());
    // The process id is taken before the stop, while the runner still holds the tool. It is needed
    // afterwards to see that this very child has gone from the list of running children.
    const pid_t stopped = runner.processId();
    runner.stopProcess();
    EXPECT_FALSE(runner.isRunning());
    // Once the stopped tool is gone, a second run on the same runner is the
    // sentinel: by its end, anything the first would report has come.
    ASSERT_TRUE(spinUntil([&] { return !ChildProcess::runningChildren().contains(stopped); }));
    runner.performAsynchronousExecutionFor(2, tool.path(QStringLiteral("listing")));
    ASSERT_TRUE(spinUntil([&] { return delegate.finished >= 1; }));
    // The text of the stopped run is gone: a new run of this kind starts with an empty outStr,
    // otherwise "started" would stand before "second".
    EXPECT_EQ(runner.outStr(), QStringLiteral("second\n"));
    EXPECT_EQ(delegate.finished, 1) << "the stopped run reported its end";
}

// The counterpart to the test above: the tool waits without end here too, but this stop must still
// lead to one stovaTaskFinished call. The wait for the first call makes sure that a tool has
// really started when the stop comes.
TEST(KVCommandExcecuter, RestoreStopStillReportsTheEnd)
{
    FakeTool tool;
    tool.script("wait never\n");
    RecordingDelegate delegate;
    KVCommandExcecuter runner;
    runner.setFinishDelayMsecs(0);
    runner.setDelegate(&delegate);
    runner.setCommandString(FakeTool::program());
    runner.performAsynchronousExecutionFor(2, tool.path(QStringLiteral("listing")));
    ASSERT_TRUE(spinUntil([&] { return tool.calls() == 1; }));
    runner.stopProcessForRestore();
    EXPECT_TRUE(spinUntil([&] { return delegate.finished == 1; }));
}

namespace {

// A synchronous run, on a thread of its own, of a tool that waits for ever
// once started: only a stop ends it.
class WaitingRun
{
public:
    // Sets up the tool and the runner but starts nothing, so a test can still call the runner
    // before start().
    explicit WaitingRun(FakeTool &tool)
    {
        tool.script("out started\\n\nwait never\n");
        runner.setCommandString(FakeTool::program());
        runner.setCommandArguments({QStringLiteral("--xml-output")});
    }
    // Destroying a std::thread that is still joinable ends the whole program through
    // std::terminate. A run that ends() gave up on is therefore killed and joined here; after a
    // successful ends() the thread is already joined and nothing is left to do.
    ~WaitingRun()
    {
        if (mThread.joinable()) {
            ::kill(pid_t(runner.processId()), SIGKILL); // lets the thread be joined
            mThread.join();
        }
    }

    // Call this once per object, as assigning to a thread that is still joinable also ends the
    // program. The new thread writes error while it runs, so a test may read error only after
    // ends() has returned true and joined it.
    void start()
    {
        mThread = std::thread([this] {
            qint64 pid = 0;
            runner.excecute(error, pid);
            mEnded = true;
        });
    }

    // Whether the run ends while the check is made again and again.
    bool ends(const std::function<void()> &meanwhile = {})
    {
        // meanwhile is called on the test's thread before each check. If the wait runs out, the
        // thread stays unjoined and the destructor takes care of it, so a test that fails here
        // does not hang.
        const bool ended = spinUntil([&] {
            if (meanwhile)
                meanwhile();
            return mEnded.load();
        });
        if (ended)
            mThread.join();
        return ended;
    }

    KVCommandExcecuter runner;
    QString error;

private:
    std::thread mThread;
    std::atomic<bool> mEnded{false};
};

} // namespace

TEST(KVCommandExcecuter, ASynchronousRunStoppedFromAnotherThreadEnds)
{
    FakeTool tool;
    WaitingRun run(tool);
    run.start();
    EXPECT_TRUE(spinUntil([&] { return tool.calls() == 1; }));
    // Asked again until it ends, in case the first came before the runner
    // held the tool.
    EXPECT_TRUE(run.ends([&] { run.runner.stopProcessForRestore(); }));
}

// A stop that comes while the run is still starting its tool (before the
// runner holds it) is not lost: the run ends at once instead of waiting
// for a tool nobody stops.
TEST(KVCommandExcecuter, AStopAskedBeforeASynchronousRunHoldsItsToolEndsTheRun)
{
    // The order is the point: the stop is asked for before start(), when the runner has no tool
    // yet, and excecute must still honour it. A run that forgot earlier stops when it begins would
    // wait on the tool until the check gives up. The caller gets an error text, so the missing
    // output cannot pass for an answer, and zero calls show that the tool never ran.
    FakeTool tool;
    WaitingRun run(tool);
    run.runner.stopProcessForRestore();
    run.start();
    EXPECT_TRUE(run.ends()) << "the run waited for a tool the stop should have ended";
    EXPECT_FALSE(run.error.isEmpty());
    EXPECT_EQ(tool.calls(), 0);
}

// This form of excecute hands its text to the delegate instead of returning it. Output and error
// arrive apart although the script mixes them: "a", a line feed and "c" on one side, "b" on the
// other, followed by one completion.
TEST(KVCommandExcecuter, StreamedRunHandsThePasswordToTheChildOnly)
{
    FakeTool tool;
    tool.script("out a\\n\nerr b\nout c\n");
    // A value inherited from the environment of the test would make the later check of this
    // process fail, whatever the runner did. It is removed first, so that finding it set
    // afterwards could be put down to the run.
    qunsetenv("RSYNC_PASSWORD");
    RecordingDelegate delegate;
    KVCommandExcecuter runner;
    runner.setDelegate(&delegate);
    runner.setCommandString(FakeTool::program());
    runner.setPassword(QStringLiteral("rsync-secret"));
    runner.excecute();
    EXPECT_EQ(tool.record(QStringLiteral("env"), 1), "rsync-secret");
    EXPECT_FALSE(qEnvironmentVariableIsSet("RSYNC_PASSWORD"));
    std::lock_guard lock(delegate.mutex);
    EXPECT_EQ(delegate.output, QStringLiteral("a\nc"));
    EXPECT_EQ(delegate.error, QStringLiteral("b"));
    EXPECT_EQ(delegate.completions.load(), 1);
}

namespace {

// What the file mode and the thumbnail mode ask of their delegate.
class FileModeDelegate : public RecordingDelegate
{
public:
    // A negative limit never cancels, 0 cancels from the first time the runner asks, and a
    // positive one cancels once that many chunks have been reported.
    bool isCanceled() override { return cancelAfterChunks >= 0 && chunks >= cancelAfterChunks; }
    // Notes how many chunks had been reported when the piece came, so a test can check the order
    // of the two callbacks and not just that both happened.
    void readItemFoundOutput(const QString &piece) override
    {
        lastPieces.append(piece);
        chunksBeforeLastPiece = chunks;
    }
    QString errorFilePath() override { return errorFile; }
    QString outFilePath() override { return outFile; }

    int cancelAfterChunks = -1;
    QStringList lastPieces;
    int chunksBeforeLastPiece = -1;
    QString errorFile;
    QString outFile;
};

// The tool's result files where callers put them: the tenth and eleventh
// arguments.
QStringList fileModeArguments(const QString &out, const QString &err)
{
    // Nine fillers, --opt0 to --opt8, bring --o= to index 9 and --e= to index 10. The position
    // matters, so adding or dropping a filler would move both files away from where they are
    // expected.
    QStringList arguments;
    for (int i = 0; i < 9; ++i)
        arguments << QStringLiteral("--opt%1").arg(i);
    return arguments << QStringLiteral("--o=") + out << QStringLiteral("--e=") + err << QStringLiteral("ann@store::home/");
}

// A line takes 31 bytes plus the digits of its number. Ten lines make 320 bytes, far below one
// piece of 30720, and 5000 lines make 173,890 bytes, which is more than five pieces.
QByteArray listingLines(int count)
{
    QByteArray lines;
    for (int i = 0; i < count; ++i)
        lines += "<item fname=\"/home/ann/" + QByteArray::number(i) + ".txt\"/>\n";
    return lines;
}

} // namespace

// The file mode reads what the tool wrote once it has ended: a large output
// piece by piece into chunk files of whole lines, its errors whole; both
// files go, and the delegate hears of the end once. A cancel stops the
// chunks but not the reading: the rest still reaches outStr.
TEST(KVCommandExcecuter, FileModeReadsTheResultFilesInPiecesAndRemovesThem)
{
    struct Case
    {
        const char *name;
        int lines;
        int cancelAfterChunks;
        bool expectChunks;
    };
    // 30720 bytes exactly (lines of 30 bytes) are one piece: no chunk file.
    const Case cases[] = {{"small", 10, -1, false}, {"exactly one piece", 1024, -1, false}, {"large", 5000, -1, true},
                          {"large, cancelled at once", 5000, 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeTool tool;
        const QByteArray lines = c.lines == 1024 ? QByteArray("<item fname=\"/home/ann/x.t\"/>\n").repeated(1024) : listingLines(c.lines);
        // Ties the case to the constant: if the piece size changes, this fails at once instead of
        // leaving a case that no longer tests the boundary.
        if (c.lines == 1024)
            ASSERT_EQ(lines.size(), KVCommandExcecuter::kFileModePieceBytes);
        QByteArray script;
        // The text ends with a line feed, so the split yields an empty last part. Without the
        // check it would become one more step and add a blank line to the tool's output.
        for (const QByteArray &line : lines.split('\n'))
            if (!line.isEmpty())
                script += "out " + line + "\\n\n";
        script += "err partly failed\\n\n";
        tool.script(script);
        const QString out = tool.path(QStringLiteral("OutData.txt"));
        const QString err = tool.path(QStringLiteral("ErrorData.txt"));
        const QString listing = tool.path(QStringLiteral("listing"));

        FileModeDelegate delegate;
        delegate.cancelAfterChunks = c.cancelAfterChunks;
        KVCommandExcecuter runner;
        runner.setDelegate(&delegate);
        runner.setCommandString(FakeTool::program());
        runner.setCommandArguments(fileModeArguments(out, err));
        runner.performSynchronousExecutionFor(1, listing);
        ASSERT_TRUE(runner.waitForSynchronousExecution(30000));
        EXPECT_EQ(delegate.finished, 1);
        EXPECT_EQ(runner.errorStr(), QStringLiteral("partly failed\n"));
        EXPECT_FALSE(QFileInfo::exists(out));
        EXPECT_FALSE(QFileInfo::exists(err));
        QString received;
        for (const QString &name : QDir(listing).entryList(QDir::Files, QDir::Name)) {
            QFile file(QDir(listing).filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            received += QString::fromUtf8(file.readAll()) + QLatin1Char('\n');
        }
        EXPECT_EQ(delegate.chunks > 0, c.expectChunks) << delegate.chunks;
        // Chunk files are stored without their last line feed, which is why one is added per file
        // above. In the cancelled case there are no files, and outStr alone must hold all 5000
        // lines.
        EXPECT_EQ(received + runner.outStr(), QString::fromUtf8(lines));
    }
}

// An output file larger than one piece hands its last piece (where the
// tool's count line stands) to the delegate before any of it is read from
// the start; a file of one piece or less is read whole without it. The whole
// file still arrives through the chunk files and outStr.
TEST(KVCommandExcecuter, FileModeGivesTheLastPieceOfALargeOutputFirst)
{
    const qint64 piece = KVCommandExcecuter::kFileModePieceBytes;
    // The sizes lie on the boundary, one byte above it, and at two full pieces, where the last
    // piece is exactly the second half of the file.
    for (const qint64 size : {piece, piece + 1, 2 * piece}) {
        SCOPED_TRACE(size);
        // Lines of 30 bytes after one longer line that fills up to the size,
        // the count line last.
        const QByteArray countLine("<item files_found=\"7\"/>\n");
        const QByteArray head("<item fname=\"/home/ann/");
        const QByteArray tail("\"/>\n");
        // One line fewer than would fit leaves 30 to 59 bytes for the first line, whose fixed
        // parts take 27, so the filler is 3 to 32 bytes and never negative. For 30720: less the 24
        // bytes of the count line, 30696 holds 1023 lines; 1022 are used, 36 bytes remain, and the
        // filler is 9.
        const QByteArray body = QByteArray("<item fname=\"/home/ann/x.t\"/>\n").repeated(int((size - countLine.size()) / 30) - 1);
        const qint64 filler = size - countLine.size() - body.size() - head.size() - tail.size();
        QByteArray lines = head + QByteArray(int(filler), 'y') + tail + body + countLine;
        ASSERT_EQ(lines.size(), size);
        FakeTool tool;
        QByteArray script;
        for (const QByteArray &line : lines.split('\n'))
            if (!line.isEmpty())
                script += "out " + line + "\\n\n";
        tool.script(script);
        const QString out = tool.path(QStringLiteral("OutData.txt"));
        const QString listing = tool.path(QStringLiteral("listing"));
        FileModeDelegate delegate;
        KVCommandExcecuter runner;
        runner.setDelegate(&delegate);
        runner.setCommandString(FakeTool::program());
        runner.setCommandArguments(fileModeArguments(out, tool.path(QStringLiteral("ErrorData.txt"))));
        runner.performSynchronousExecutionFor(2, listing);
        ASSERT_TRUE(runner.waitForSynchronousExecution(30000));
        if (size <= piece) {
            EXPECT_TRUE(delegate.lastPieces.isEmpty());
        } else {
            ASSERT_EQ(delegate.lastPieces.size(), 1);
            // The last piece is counted back from the end of the file and pays no regard to line
            // starts. At one byte over the piece size it begins with the file's second byte, so
            // its first line lacks the opening "<".
            EXPECT_EQ(delegate.lastPieces.first(), QString::fromUtf8(lines.right(piece)));
            EXPECT_TRUE(delegate.lastPieces.first().endsWith(QString::fromUtf8(countLine)));
            EXPECT_EQ(delegate.chunksBeforeLastPiece, 0);
        }
        QString received;
        for (const QString &name : QDir(listing).entryList(QDir::Files, QDir::Name)) {
            QFile file(QDir(listing).filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            received += QString::fromUtf8(file.readAll()) + QLatin1Char('\n');
        }
        // A piece that ends just before a line feed leaves a blank line,
        // which readers of the lines pass over.
        EXPECT_EQ((received + runner.outStr()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                  QString::fromUtf8(lines).split(QLatin1Char('\n'), Qt::SkipEmptyParts));
    }
}

// The two arguments name no output or error file, and the tool fails with status 3. The run must
// still come to its end, report it once and keep the status, with an empty outStr in place of a
// listing.
TEST(KVCommandExcecuter, FileModeWithoutResultFilesStillEnds)
{
    FakeTool tool;
    tool.script("exit 3\n");
    FileModeDelegate delegate;
    KVCommandExcecuter runner;
    runner.setDelegate(&delegate);
    runner.setCommandString(FakeTool::program());
    runner.setCommandArguments({QStringLiteral("--search"), QStringLiteral("ann@store::home/")});
    runner.performSynchronousExecutionFor(0, QString());
    ASSERT_TRUE(runner.waitForSynchronousExecution(30000));
    EXPECT_EQ(delegate.finished, 1);
    EXPECT_TRUE(runner.outStr().isEmpty());
    EXPECT_EQ(runner.terminationStatus(), 3);
}

// The thumbnail mode gives the error file's text, nothing for an empty
// one, and removes both of the delegate's files.
TEST(KVCommandExcecuter, ThumbnailModeReturnsTheErrorFilesTextAndRemovesTheFiles)
{
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "errors" : "no errors");
        FakeTool tool;
        tool.script(failing ? "out sent\nerr no space left\n" : "out sent\n");
        FileModeDelegate delegate;
        delegate.outFile = tool.path(QStringLiteral("out.txt"));
        delegate.errorFile = tool.path(QStringLiteral("err.txt"));
        KVCommandExcecuter runner;
        runner.setDelegate(&delegate);
        runner.setCommandString(FakeTool::program());
        runner.setCommandArguments({QStringLiteral("--thumbnail"), QStringLiteral("--o=") + delegate.outFile,
                                    QStringLiteral("--e=") + delegate.errorFile});
        // The preset text shows that the runner sets the string even when there is nothing to
        // report. If it left the argument alone, the case without errors would still read
        // "untouched".
        QString error = QStringLiteral("untouched");
        runner.executeThumbnailBackup(error);
        EXPECT_EQ(error, failing ? QStringLiteral("no space left") : QString());
        EXPECT_FALSE(QFileInfo::exists(delegate.outFile));
        EXPECT_FALSE(QFileInfo::exists(delegate.errorFile));
    }
}

// The sub-account run keeps the texts of the run before it; its end writes
// the error text out when the tool said next to nothing, else the output.
TEST(KVCommandExcecuter, SubAccountRunsWriteTheirAnswerOrTheirErrorAsAChunk)
{
    struct Case
    {
        const char *script;
        const char *chunk;
    };
    // The first answer loses its last line feed in the chunk but keeps the inner one. In the
    // second the output is the single character x, too little to count as an answer, so the two
    // lines of error text are written instead.
    const Case cases[] = {{"out <ok/>\\n<next/>\\n\nerr\n", "<ok/>\n<next/>"}, {"out x\nerr denied\\nfor ann\n", "denied\nfor ann"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        FakeTool tool;
        tool.script(c.script);
        const QString listing = tool.path(QStringLiteral("listing"));
        RecordingDelegate delegate;
        KVCommandExcecuter runner;
        runner.setFinishDelayMsecs(0);
        runner.setDelegate(&delegate);
        runner.setCommandString(FakeTool::program());
        // This kind of run takes no folder as an argument, so the place for its chunk file has to
        // be set beforehand.
        runner.setListingPath(listing);
        runner.performAsynchronousOperationForSubAccount();
        ASSERT_TRUE(spinUntil([&] { return delegate.finished == 1; }));
        const QStringList chunks = QDir(listing).entryList(QDir::Files);
        ASSERT_EQ(chunks.size(), 1);
        QFile file(QDir(listing).filePath(chunks.first()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(file.readAll()), QLatin1String(c.chunk));
        EXPECT_EQ(delegate.chunks, 1);
    }
}

TEST(KVCommandExcecuter, SubAccountAuthenticationReturnsTheOutputOnly)
{
    FakeTool tool;
    tool.script("out authenticated\\n\nerr noise\n");
    KVCommandExcecuter runner;
    runner.setCommandString(FakeTool::program());
    EXPECT_EQ(runner.performSynchronousExecutionForSubAccountAuthentication(), QStringLiteral("authenticated\n"));
}

// Pause holds a running tool (it writes nothing more) until it continues.
TEST(KVCommandExcecuter, PauseHoldsTheToolUntilItContinues)
{
    FakeTool tool;
    tool.script("wait go\nout done\\n\n");
    RecordingDelegate delegate;
    KVCommandExcecuter runner;
    runner.setFinishDelayMsecs(0);
    runner.setDelegate(&delegate);
    runner.setCommandString(FakeTool::program());
    runner.pause(false); // before any run: nothing to continue
    runner.performAsynchronousExecution();
    ASSERT_TRUE(spinUntil([&] { return tool.calls() == 1; }));
    runner.pause(true);
    QString state;
    // Linux gives the state of a process as the first letter after the bracketed command name:
    // from "123 (tool) T 1" the code takes "T", which means stopped by a signal. It is polled
    // because the stop may take effect a little after pause() has returned.
    ASSERT_TRUE(spinUntil([&] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(runner.processId()));
        state = stat.open(QIODevice::ReadOnly) ? QString::fromLatin1(stat.readAll()).section(QLatin1Char(')'), 1).trimmed().left(1) : QString();
        return state == QLatin1String("T");
    })) << state.toStdString();
    runner.pause(false);
    tool.release(QStringLiteral("go"));
    ASSERT_TRUE(spinUntil([&] { return delegate.finished == 1; }));
    EXPECT_EQ(runner.outStr(), QStringLiteral("done\n"));
}

// The reader takes an offset and an optional length: from "0123456789", offset 4 with length 3
// gives "456", and offset 7 without a length gives the rest, "789". A missing file gives no value
// at all, which a caller can tell from an empty file, and removing a missing file does no harm.
TEST(KVCommandExcecuter, FileReadersGiveBytesFromAnOffsetOrNothing)
{
    TempRoot root;
    const QString file = root.writeFile(QStringLiteral("data"), "0123456789");
    EXPECT_EQ(KVCommandExcecuter::dataWithContentsOfFile(file, 4, 3), QByteArray("456"));
    EXPECT_EQ(KVCommandExcecuter::dataWithContentsOfFile(file, 7), QByteArray("789"));
    EXPECT_FALSE(KVCommandExcecuter::dataWithContentsOfFile(root.filePath(QStringLiteral("missing")), 0).has_value());
    KVCommandExcecuter::removeFile(file);
    KVCommandExcecuter::removeFile(root.filePath(QStringLiteral("missing")));
    EXPECT_FALSE(QFileInfo::exists(file));
}
