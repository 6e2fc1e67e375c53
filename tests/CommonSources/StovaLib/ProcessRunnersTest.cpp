#include "Platform/ChildProcess.h"
#include "tests/CommonSources/StovaLib/FakeTool.h"
#include "CommonSources/StovaLib/KavoraProcessLib.h"
#include "CommonSources/StovaLib/KavoraProcessLibController.h"
#include "CommonSources/StovaLib/ProcessLookup.h"
#include "CommonSources/StovaLib/ShellTask.h"
#include "CommonSources/StovaLib/StovaArgumentFile.h"
#include "Platform/KVProfileAccess.h"
#include "Platform/UserDatabase.h"
#include "tests/Support/RetriedToolRun.h"
#include "Platform/InputBounds.h"

#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

struct Recorder
{
    QStringList batches;
    QString errors;
    int finished = 0;
    int exitStatusAtFinish = -1;
};

class EngineRecorder : public KavoraProcessLibController, public Recorder
{
public:
    void updateProgress(const QString &output, KavoraProcessLib *) override { batches << output; }
    void getError(const QString &error, KavoraProcessLib *) override { errors += error; }
    void processFinishedOfEngine(KavoraProcessLib *engine) override
    {
        ++finished;
        exitStatusAtFinish = engine->terminationStatus();
    }
};

// A runner given the tool's output and error files and its command, as the
// callers do.
void runTool(KavoraProcessLib &runner, FakeTool &tool)
{
    runner.setOutDataText(tool.path(QStringLiteral("out.txt")));
    runner.setErrorDataText(tool.path(QStringLiteral("err.txt")));
    runner.setArguments({FakeTool::program(), QStringLiteral("--o=") + tool.path(QStringLiteral("out.txt")),
                         QStringLiteral("--e=") + tool.path(QStringLiteral("err.txt")), QStringLiteral("--port=443"),
                         QStringLiteral("ann@store.example.com::home/")});
}

// An engine runner set up as the callers do: output and error files named
// by the tool's options, short timings so the test runs quickly.
struct EngineRun
{
    explicit EngineRun(FakeTool &tool) : runner(&recorder)
    {
        runner.setTimingMsecs(20);
        runTool(runner, tool);
        runner.setServerName(QStringLiteral("store.example.com"));
        runner.setServerIP(QStringLiteral("10.9.8.7"));
        runner.setAccountPort(QStringLiteral("--port=443"));
        toolArguments = runner.arguments().mid(1);
    }
    EngineRecorder recorder;
    KavoraProcessLib runner;
    QStringList toolArguments;
};

} // namespace

TEST(KavoraProcessLib, ReadsTheOutputFileInBatchesOfWholeLines)
{
    FakeTool tool;
    tool.script("out line1\\nline2\\npar\nwait go\nout tial\\ncaf\\xc3\nwait go2\nout \\xa9\\nlast without feed\nerr "
                "some tool warning\n");
    EngineRun run(tool);
    run.runner.setArguments(QStringList{FakeTool::program()} + run.toolArguments);
    run.runner.startProcess();

    ASSERT_TRUE(spinUntil([&] { return run.recorder.batches.size() == 1; }));
    EXPECT_EQ(run.recorder.batches[0], QStringLiteral("line1\nline2\n"));
    tool.release(QStringLiteral("go"));
    ASSERT_TRUE(spinUntil([&] { return run.recorder.batches.size() == 2; }));
    EXPECT_EQ(run.recorder.batches[1], QStringLiteral("partial\n")) << "the first part is not repeated";
    tool.release(QStringLiteral("go2"));
    ASSERT_TRUE(spinUntil([&] { return run.recorder.finished == 1; }));
    EXPECT_EQ(run.recorder.batches.mid(2).join(QString()), QString::fromUtf8("caf\xc3\xa9\nlast without feed"))
        << "a character cut between reads arrives whole, and the last line without a line feed comes at the end";
    EXPECT_EQ(run.recorder.errors, QStringLiteral("some tool warning"));
    EXPECT_EQ(run.recorder.exitStatusAtFinish, 0);
    EXPECT_FALSE(run.runner.isRunning());
    EXPECT_TRUE(run.runner.arguments().isEmpty());
    EXPECT_FALSE(QFile::exists(tool.path(QStringLiteral("out.txt")))) << "the tool's files are removed at the end";
    EXPECT_FALSE(QFile::exists(tool.path(QStringLiteral("err.txt"))));
}

// The controller learns at the end how the tool ended, after the runner has
// let go of the process: a failed or killed tool is no success.
TEST(KavoraProcessLib, TheEndReportTellsHowTheToolEnded)
{
    struct Case
    {
        QByteArray script;
        int status;
        bool crashed;
    };
    for (const Case &c : {Case{"out done\\n\nexit 0\n", 0, false}, Case{"out half\nexit 23\n", 23, false},
                          Case{"out half a li\ndie\n", -1, true}}) {
        FakeTool tool;
        tool.script(c.script);
        EngineRun run(tool);
        run.runner.setArguments(QStringList{FakeTool::program()} + run.toolArguments);
        run.runner.startProcess();
        ASSERT_TRUE(spinUntil([&] { return run.recorder.finished == 1; })) << c.script.constData();
        EXPECT_EQ(run.runner.crashed(), c.crashed) << c.script.constData();
        if (!c.crashed)
            EXPECT_EQ(run.recorder.exitStatusAtFinish, c.status) << c.script.constData();
        EXPECT_FALSE(run.runner.isRunning());
    }
}

// With a read limit a long output comes in pieces of at most that many
// bytes (plus a line cut by the previous read), each piece whole lines, in
// order and complete, even when the tool has written everything before the
// first read.
TEST(KavoraProcessLib, ReadLimitHandsALongOutputOverInBoundedPiecesOfWholeLines)
{
    FakeTool tool;
    QByteArray script = "out ";
    QStringList expected;
    for (int i = 0; i < 40; ++i) {
        expected << QStringLiteral("line number %1 of the listing").arg(i);
        script += expected.constLast().toUtf8() + "\\n";
    }
    tool.script(script + "\n");
    EngineRun run(tool);
    run.runner.setTimingMsecs(60000);
    const qint64 limit = 50;
    run.runner.setOutputReadLimit(limit);
    run.runner.setArguments(QStringList{FakeTool::program()} + run.toolArguments);
    run.runner.startProcess();
    ASSERT_TRUE(spinUntil([&] { return run.recorder.finished == 1; }));

    QStringList lines;
    for (const QString &batch : std::as_const(run.recorder.batches)) {
        EXPECT_TRUE(batch.endsWith(QLatin1Char('\n'))) << qPrintable(batch);
        EXPECT_LE(batch.size(), 2 * limit) << "a piece holds at most the limit and the line the previous read cut";
        lines += batch.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    EXPECT_EQ(lines, expected);
}

// A runner told to read as the tool writes hands the first lines over while
// the tool still runs, long before its timer (here a minute) would.
TEST(KavoraProcessLib, ReadingAsWrittenHandsTheFirstLinesOverWhileTheToolRuns)
{
    FakeTool tool;
    tool.script("out first\\nsecond\\n\nwait go\nout third\\n\n");
    EngineRun run(tool);
    run.runner.setTimingMsecs(60000);
    run.runner.setReadsAsWritten(true);
    run.runner.setArguments(QStringList{FakeTool::program()} + run.toolArguments);
    run.runner.startProcess();
    ASSERT_TRUE(spinUntil([&] { return !run.recorder.batches.isEmpty(); }));
    EXPECT_EQ(run.recorder.batches.constFirst(), QStringLiteral("first\nsecond\n"));
    EXPECT_EQ(run.recorder.finished, 0) << "the tool waits until it is let go";
    tool.release(QStringLiteral("go"));
    ASSERT_TRUE(spinUntil([&] { return run.recorder.finished == 1; }));
    EXPECT_EQ(run.recorder.batches.join(QString()), QStringLiteral("first\nsecond\nthird\n"));
}

TEST(KavoraProcessLib, NameResolutionFailureRetriesWithAlternateAddressInTheSameArgumentFile)
{
    FakeTool tool;
    tool.script("out partial-result\\n\nerr kvstova: getaddrinfo: store.example.com: Name or service not known\n", 1);
    tool.script("out done\\n\n");
    EngineRun run(tool);
    const QString file = tool.path(QStringLiteral("ArgData"));
    QStringList arguments = run.toolArguments;
    arguments.insert(2, QStringLiteral("--password-file=pw"));
    ASSERT_TRUE(StovaArgumentFile::write(arguments, file));
    const QByteArray firstFile = StovaArgumentFile::content(arguments);
    run.runner.setArgDataText(file);
    run.runner.setIsUtf8Commnd(true);
    // The test's own folder: its own rights write there.
    run.runner.setArgumentFileWriter(StovaArgumentFile::plainWriter());
    run.runner.setPasswordArg(QStringLiteral("--password-file=pw"));
    run.runner.setArguments(QStringList{FakeTool::program()} + arguments + QStringList{file});
    run.runner.startProcess();
    ASSERT_TRUE(spinUntil([&] { return run.recorder.finished == 1; }));

    ASSERT_EQ(tool.calls(), 2);
    EXPECT_TRUE(run.recorder.errors.isEmpty()) << "a recognised failure is not passed on as an error";
    EXPECT_EQ(tool.arguments(1), (QStringList{QStringLiteral("--password-file=pw"), QString(),
                                              QStringLiteral("--utf8-cmd=") + file}));
    const QByteArray secondFile = tool.record(QStringLiteral("argfile"), 2);
    EXPECT_EQ(tool.record(QStringLiteral("argfile"), 1), firstFile);
    QByteArray expectedSecond = firstFile;
    expectedSecond.replace("--port=443", "--port=4437").replace("store.example.com", "10.9.8.7");
    EXPECT_EQ(secondFile, expectedSecond);
    EXPECT_FALSE(secondFile.contains("--password-file"));
    EXPECT_EQ(run.recorder.batches.join(QString()), QStringLiteral("partial-result\ndone\n"));
}

// A root runner cannot tell whose folder an argument file lies in: given no
// writer it writes nothing for a retry, and the failed run stands with its
// reason. One given the plain writer (its own folder) retries.
TEST(KavoraProcessLib, AsRootARetryIsRunOnlyWithAWriterItWasGiven)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "without root the runner writes with its own rights";
    struct Case
    {
        const char *what;
        bool plainWriterSet;
        int calls;
        bool toldWhy;
    };
    for (const Case &c : {Case{"no writer set", false, 1, true}, Case{"the plain writer set", true, 2, false}}) {
        FakeTool tool;
        tool.script("err rsync: read error: Network is unreachable (101)\n", 1);
        tool.script("out done\\n\n");
        EngineRun run(tool);
        const QString file = tool.path(QStringLiteral("ArgData"));
        ASSERT_TRUE(StovaArgumentFile::write(run.toolArguments, file));
        run.runner.setIsUtf8Commnd(true);
        if (c.plainWriterSet)
            run.runner.setArgumentFileWriter(StovaArgumentFile::plainWriter());
        run.runner.setArguments(QStringList{FakeTool::program()} + run.toolArguments + QStringList{file});
        run.runner.startProcess();
        ASSERT_TRUE(spinUntil([&] { return run.recorder.finished == 1; })) << c.what;
        EXPECT_EQ(tool.calls(), c.calls) << c.what;
        EXPECT_EQ(run.recorder.errors.contains(QLatin1String("could not be written again for the retry")), c.toldWhy)
            << c.what << ": " << run.recorder.errors.toStdString();
    }
}

// Root runs the tool for "ann" from an argument file in her folder. The
// retry's file goes there with her rights, given to the runner as its
// writer: a file root wrote would be root's in her tree, and a folder she
// locked (or a link she put there) would not stop root. A retry whose file
// cannot be written does not run the failed command again.
TEST(KavoraProcessLib, ANetworkFailureRetriesFromAnArgumentFileWrittenWithTheGivenRights)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "switching users needs root";
    struct Case
    {
        const char *what;
        bool folderLockedByTheTool;
        QStringList runs;
        bool toldWhy;
    };
    const Case cases[] = {
        {"the retry", false, {"65534 --port=443", "65534 --port=4437"}, false},
        {"a folder she locked", true, {"65534 --port=443"}, true},
    };
    for (const Case &c : cases) {
        TempRoot root;
        const RetriedToolRun run(root, QStringLiteral("home/ann/search"));
        root.writeFile(QStringLiteral("home/ann/search/work/.keep"), "");
        run.handOver(c.folderLockedByTheTool);
        const KVProfileAccess ann = KVProfileAccess::forUser(QStringLiteral("ann"));
        ASSERT_TRUE(ann.canActAsUser());
        const QString file = run.folderPath() + QStringLiteral("/work/ArgData.txt");
        const QString errors = run.folderPath() + QStringLiteral("/err.txt");
        const QStringList toolArguments{QStringLiteral("--e=") + errors, QStringLiteral("--port=443"),
                                        QStringLiteral("acc@storage.test::home/")};
        {
            const KVProfileAccess::Scope scope(ann);
            ASSERT_TRUE(StovaArgumentFile::write(toolArguments, file));
        }
        EngineRecorder recorder;
        KavoraProcessLib runner(&recorder);
        runner.setTimingMsecs(20);
        runner.setServerName(QStringLiteral("storage.test"));
        runner.setAccountPort(QStringLiteral("--port=443"));
        runner.setIsUtf8Commnd(true);
        runner.setCredentials({ann.uid(), ann.gid(), ann.groups()});
        runner.setArgumentFileWriter([ann](const QStringList &arguments, const QString &path) {
            const KVProfileAccess::Scope scope(ann);
            return scope.isActive() && StovaArgumentFile::write(arguments, path);
        });
        runner.setErrorDataText(errors);
        runner.setArguments(QStringList{run.tool()} + toolArguments + QStringList{file});
        runner.startProcess();
        ASSERT_TRUE(spinUntil([&] { return recorder.finished == 1; })) << c.what;
        EXPECT_EQ(run.runs(), c.runs) << c.what;
        EXPECT_EQ(run.ownerOf(QStringLiteral("work/ArgData.txt")), 65534) << c.what;
        EXPECT_EQ(recorder.errors.contains(QLatin1String("could not be written again")), c.toldWhy)
            << c.what << ": " << recorder.errors.toStdString();
        EXPECT_EQ(recorder.exitStatusAtFinish, c.folderLockedByTheTool ? 30 : 0) << c.what;
    }
}

TEST(KavoraProcessLib, NetworkFailuresStopAfterThreeRetries)
{
    FakeTool tool;
    tool.script("err rsync: connection unexpectedly closed: Network is unreachable\n");
    EngineRun run(tool);
    run.runner.setArguments(QStringList{FakeTool::program()} + run.toolArguments);
    run.runner.startProcess();
    ASSERT_TRUE(spinUntil([&] { return run.recorder.finished == 1; }));
    EXPECT_EQ(tool.calls(), 4);
    EXPECT_TRUE(tool.arguments(4).contains(QStringLiteral("--port=4437")));
    EXPECT_TRUE(run.recorder.errors.isEmpty());
}

TEST(KavoraProcessLib, NetworkFailureWithoutPortArgumentEndsTheRun)
{
    FakeTool tool;
    tool.script("err Network is down\n");
    EngineRun run(tool);
    run.runner.setAccountPort(QString());
    run.runner.setArguments({FakeTool::program(), run.toolArguments[0], run.toolArguments[1],
                             QStringLiteral("ann@store.example.com::home/")});
    run.runner.startProcess();
    ASSERT_TRUE(spinUntil([&] { return run.recorder.finished == 1; }));
    EXPECT_EQ(tool.calls(), 1);
}

TEST(KavoraProcessLib, StopKillsTheToolAndReportsTheEnd)
{
    FakeTool tool;
    tool.script("out working\\n\nwait never\n");
    EngineRun run(tool);
    run.runner.setIsCancelled(true);
    run.runner.setArguments(QStringList{FakeTool::program()} + run.toolArguments);
    run.runner.startProcess();
    ASSERT_TRUE(spinUntil([&] { return run.recorder.batches.size() == 1; }));
    const qint32 pid = run.runner.processId();
    EXPECT_TRUE(ChildProcess::isOwnChild(pid));
    run.runner.stopProcess();
    ASSERT_TRUE(spinUntil([&] { return run.recorder.finished == 1; }));
    EXPECT_FALSE(ChildProcess::isOwnChild(pid));
}

// A controller of two runners on one thread starts the next run of the one
// that ended before the other's waiting events are handled, when it asks
// for that; by default the end comes after what was queued before it.
TEST(KavoraProcessLib, TheEndIsToldAheadOfWaitingEventsWhenAskedTo)
{
    class OrderRecorder : public EngineRecorder
    {
    public:
        // The run's output is read at its end: an event queued then waits
        // in the thread's queue when the end is reported.
        void updateProgress(const QString &output, KavoraProcessLib *engine) override
        {
            EngineRecorder::updateProgress(output, engine);
            QMetaObject::invokeMethod(&context, [this] { order << QStringLiteral("waiting event"); }, Qt::QueuedConnection);
        }
        void processFinishedOfEngine(KavoraProcessLib *engine) override
        {
            EngineRecorder::processFinishedOfEngine(engine);
            order << QStringLiteral("end");
        }
        QObject context;
        QStringList order;
    };
    for (const bool first : {true, false}) {
        FakeTool tool;
        tool.script("out done\\n\nexit 0\n");
        OrderRecorder recorder;
        KavoraProcessLib runner(&recorder);
        runner.setTimingMsecs(600000);
        runTool(runner, tool);
        runner.setFinishFirst(first);
        runner.startProcess();
        ASSERT_TRUE(spinUntil([&] { return recorder.order.size() == 2; })) << first;
        EXPECT_EQ(recorder.order, first ? QStringList({"end", "waiting event"}) : QStringList({"waiting event", "end"}));
    }
}

// The lines of the files sent before a refused connection come ahead of
// the error, as the tool wrote them, whether they are read while it runs or
// once it has ended: a caller that takes a line as progress past an error
// would otherwise forget the error's retry.
TEST(KavoraProcessLib, LinesWrittenBeforeAnErrorAreHandedOverBeforeIt)
{
    class OrderRecorder : public EngineRecorder
    {
    public:
        void updateProgress(const QString &output, KavoraProcessLib *engine) override
        {
            EngineRecorder::updateProgress(output, engine);
            order << QStringLiteral("lines");
        }
        void getError(const QString &error, KavoraProcessLib *engine) override
        {
            EngineRecorder::getError(error, engine);
            order << QStringLiteral("error");
        }
        QStringList order;
    };
    struct Case
    {
        const char *name;
        QByteArray script;
        int readInterval;
    };
    for (const Case &c : {Case{"read at the end", "out file-0 100%\\nfile-1 100%\\n\nerr connection refused (111)\nexit 10\n", 600000},
                          Case{"read while it runs", "out file-0 100%\\nfile-1 100%\\n\nerr connection refused (111)\nwait go\nexit 10\n", 20}}) {
        FakeTool tool;
        tool.script(c.script);
        EngineRun run(tool);
        OrderRecorder recorder;
        KavoraProcessLib runner(&recorder);
        runner.setTimingMsecs(c.readInterval);
        runner.setOutDataText(tool.path(QStringLiteral("out.txt")));
        runner.setErrorDataText(tool.path(QStringLiteral("err.txt")));
        runner.setArguments(QStringList{FakeTool::program()} + run.toolArguments);
        runner.startProcess();
        if (c.readInterval < 1000) {
            ASSERT_TRUE(spinUntil([&] { return !recorder.errors.isEmpty(); })) << c.name;
            tool.release(QStringLiteral("go"));
        }
        ASSERT_TRUE(spinUntil([&] { return recorder.finished == 1; })) << c.name;
        EXPECT_EQ(recorder.order, QStringList({"lines", "error"})) << c.name;
        EXPECT_EQ(recorder.batches.join(QString()), QStringLiteral("file-0 100%\nfile-1 100%\n")) << c.name;
        EXPECT_EQ(recorder.errors, QStringLiteral("connection refused (111)")) << c.name;
        EXPECT_EQ(recorder.exitStatusAtFinish, 10) << c.name;
    }
}

namespace {

// The process's address space limited to what it holds now and a little
// more, for the life of the object, so that a reader that takes a file the
// tool's user says is huge into memory whole fails at once instead of
// taking the machine's memory.
class AddressSpaceLimit
{
public:
    explicit AddressSpaceLimit(qint64 headroom)
    {
        ::getrlimit(RLIMIT_AS, &mBefore);
        QFile status(QStringLiteral("/proc/self/status"));
        qint64 kilobytes = -1;
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith("VmSize:"))
                    kilobytes = line.mid(7).trimmed().split(' ').value(0).toLongLong();
        mSet = kilobytes > 0;
        if (mSet) {
            rlimit limited = mBefore;
            limited.rlim_cur = rlim_t(kilobytes * 1024 + headroom);
            mSet = ::setrlimit(RLIMIT_AS, &limited) == 0;
        }
    }
    ~AddressSpaceLimit() { ::setrlimit(RLIMIT_AS, &mBefore); }
    bool isSet() const { return mSet; }

private:
    rlimit mBefore{};
    bool mSet = false;
};

// Counts what the runner hands on, keeping none of it.
class CountingRecorder : public KavoraProcessLibController
{
public:
    void updateProgress(const QString &output, KavoraProcessLib *) override
    {
        outputChars += output.size();
        largestPiece = std::max(largestPiece, output.size());
        (firstTurn < 0 ? firstTurn : lastTurn) = turns;
    }
    qint64 turnsWhileReading() const { return firstTurn < 0 ? 0 : lastTurn - firstTurn; }
    void getError(const QString &error, KavoraProcessLib *) override
    {
        errorChars += error.size();
        largestPiece = std::max(largestPiece, error.size());
        if (error.contains(QLatin1String("the rest of it is not read")))
            refusals << error;
        else
            (firstTurn < 0 ? firstTurn : lastTurn) = turns;
    }
    void processFinishedOfEngine(KavoraProcessLib *) override { ++finished; }
    qint64 outputChars = 0;
    qint64 errorChars = 0;
    qsizetype largestPiece = 0;
    QStringList refusals;
    int finished = 0;
    qint64 turns = 0;
    qint64 firstTurn = -1;
    qint64 lastTurn = -1;
};

} // namespace

// The tool runs as the profile's user, in her folder, and the runner of a
// root daemon reads its files back: while it runs she may make a file say
// it holds gigabytes (a sparse file costs her nothing). The runner reads
// what is there in pieces, never whole: the output is handed on a piece at a
// time (up to its bound when the caller sets one, as the engines of a list
// do), and the error text, which is short when a tool writes it, is read
// up to its bound; past a bound the rest is refused. Before, each read took
// all the file said it held into memory at once: a root daemon reading such
// a file ended (out of memory) or took the machine's memory.
TEST(KavoraProcessLib, AFileTheToolsUserMakesHugeIsReadInBoundedPieces)
{
    constexpr qint64 kHeadroom = qint64(1) << 30;
    constexpr qint64 kSaid = 2 * kHeadroom;
    constexpr qint64 kOutputBound = qint64(8) << 20;
    struct Case
    {
        const char *name;
        const char *file;
        qint64 outputBound;
        qint64 refusedPast; // 0: read to its end in pieces
    };
    for (const Case &c : {Case{"the output", "out.txt", 0, 0}, Case{"the output with a bound", "out.txt", kOutputBound, kOutputBound},
                          Case{"the error file", "err.txt", 0, InputBounds::kMaxFileBytes}}) {
        FakeTool tool;
        tool.script("out first line\\n\nerr a warning\\n\nwait go\nexit 0\n");
        CountingRecorder recorder;
        KavoraProcessLib runner(&recorder);
        runner.setTimingMsecs(600000);
        runTool(runner, tool);
        runner.setOutputBound(c.outputBound);
        // Turns of the event loop, counted while the runner reads.
        QTimer turns;
        QObject::connect(&turns, &QTimer::timeout, [&recorder] { ++recorder.turns; });
        turns.start(0);
        const AddressSpaceLimit limit(kHeadroom);
        ASSERT_TRUE(limit.isSet()) << c.name;
        runner.startProcess();
        const QString file = tool.path(QString::fromLatin1(c.file));
        ASSERT_TRUE(spinUntil([&] { return QFileInfo(file).size() > 0; })) << c.name;
        // Grown in place, as the tool's user may do to the file the tool
        // has open.
        ASSERT_EQ(::truncate(QFile::encodeName(file).constData(), kSaid), 0) << c.name;
        tool.release(QStringLiteral("go"));
        ASSERT_TRUE(spinUntil([&] { return recorder.finished == 1; }, 120000)) << c.name;
        if (c.refusedPast > 0) {
            EXPECT_LE(recorder.largestPiece, c.refusedPast) << c.name;
            EXPECT_LE(recorder.outputChars + recorder.errorChars, c.refusedPast + 4096) << c.name;
            ASSERT_EQ(recorder.refusals.size(), 1) << c.name;
            EXPECT_TRUE(recorder.refusals.constFirst().contains(InputBounds::tooLarge(c.refusedPast))) << c.name;
            // Up to its bound the error file is read a turn's share at a
            // time as the output is: a file at its bound is no stall of
            // the thread either.
            if (c.refusedPast == InputBounds::kMaxFileBytes)
                EXPECT_GE(recorder.turnsWhileReading(), c.refusedPast / (qint64(16) << 20) - 1) << c.name;
        } else {
            EXPECT_LE(recorder.largestPiece, qsizetype(4) << 20) << c.name << ": a piece is held at a time";
            // Every byte there is handed on, a line feed after each line
            // that went past the held line's bound.
            EXPECT_GE(recorder.outputChars, kSaid) << c.name;
            EXPECT_LE(recorder.outputChars, kSaid + kSaid / KVOutputStreamBuffer::kMaxHeldLine + 1) << c.name;
            EXPECT_TRUE(recorder.refusals.isEmpty()) << c.name;
            // Read a set amount a turn: the thread's other events (every
            // user's channel, on the daemon's main thread) are served
            // between the turns.
            EXPECT_GE(recorder.turnsWhileReading(), kSaid / (qint64(32) << 20)) << c.name;
        }
    }
}

TEST(KavoraProcessLib, MissingToolEndsWithAnErrorAndTheFinishReport)
{
    FakeTool tool;
    EngineRun run(tool);
    run.runner.setArguments({QStringLiteral("/nonexistent/kvstova"), QStringLiteral("--o=x")});
    run.runner.startProcess();
    ASSERT_TRUE(spinUntil([&] { return run.recorder.finished == 1; }));
    EXPECT_TRUE(run.recorder.errors.contains(QLatin1String("/nonexistent/kvstova")));
}

TEST(ShellTask, ArgumentsReachTheProgramUninterpreted)
{
    const QString text = QStringLiteral("a b; echo injected $(id) `id` > /tmp/x");
    EXPECT_EQ(ShellTask::executeShellCommandSynchronously({QStringLiteral("/bin/echo"), text}), text + QLatin1Char('\n'));
    EXPECT_TRUE(ShellTask::executeShellCommandSynchronously({QStringLiteral("/nonexistent/program")}).isNull());
}

TEST(ShellTask, AsynchronousRunLeavesTheProgramRunningAndSaysWhyItCannotStart)
{
    FakeTool tool;
    tool.script("");
    // The call returns at once; the tool runs on its own and leaves its
    // records (its environment last) before it ends by itself.
    ASSERT_TRUE(ShellTask::executeShellCommandAsynchronously({FakeTool::program(), QStringLiteral("--mark")}));
    ASSERT_TRUE(spinUntil([&] { return !tool.record(QStringLiteral("env"), 1).isEmpty(); }));
    EXPECT_EQ(tool.arguments(1), QStringList{QStringLiteral("--mark")});
    QString error;
    EXPECT_FALSE(ShellTask::executeShellCommandAsynchronously({QStringLiteral("/nonexistent/program")}, &error));
    EXPECT_TRUE(error.contains(QLatin1String("/nonexistent/program"))) << qPrintable(error);
}

TEST(ProcessLookup, CountsAUsersProcessesByExecutableName)
{
    FakeTool tool;
    tool.script("wait never\n");
    // A name of this run's own, so no other program's processes match.
    const QString name = QStringLiteral("lookup%1").arg(QCoreApplication::applicationPid() % 1000000);
    const QString program = tool.path(name);
    ASSERT_TRUE(QFile::copy(FakeTool::program(), program));
    QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);

    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int i = 0; i < 3; ++i) {
        children.push_back(std::make_unique<ChildProcess>());
        children.back()->setArguments({program});
        ASSERT_TRUE(children.back()->start());
    }
    const QString me = UserDatabase::userNameForUid(geteuid());
    ASSERT_FALSE(me.isEmpty());
    EXPECT_EQ(processIDsForUserName(name, me), 3);
    EXPECT_EQ(processIDsForUserName(name, QStringLiteral("nobody-else")), 0);
    EXPECT_EQ(processIDsForUserName(name, QString()), 0);
    EXPECT_EQ(processIDsForUserName(name.left(name.size() - 1), me), 0) << "the whole file name must match";

    children.pop_back();
    children.pop_back();
    EXPECT_EQ(processIDsForUserName(name, me), 1);
}

// A run's output that stands exactly at its bound when one read ends, and is
// grown after, is refused rather than taken: before, the next read asked for
// no limit, and took all the file then said it held at once.
TEST(KavoraProcessLib, AnOutputAtItsBoundThenGrownIsRefusedNotTaken)
{
    constexpr qint64 kBound = qint64(8) << 20;
    FakeTool tool;
    tool.script("out first line\\n\nwait go\nexit 0\n");
    CountingRecorder recorder;
    KavoraProcessLib runner(&recorder);
    runner.setTimingMsecs(50);
    runTool(runner, tool);
    runner.setOutputBound(kBound);
    runner.startProcess();
    const QString file = tool.path(QStringLiteral("out.txt"));
    ASSERT_TRUE(spinUntil([&] { return QFileInfo(file).size() > 0; }));
    ASSERT_EQ(::truncate(QFile::encodeName(file).constData(), kBound), 0);
    // All of it read (the reader stands at its bound), and a few more reads
    // have found nothing new.
    ASSERT_TRUE(spinUntil([&] { return recorder.outputChars >= kBound - 16; }, 20000));
    spinUntil([] { return false; }, 500);
    EXPECT_TRUE(recorder.refusals.isEmpty()) << "a file exactly at its bound is not past it";
    ASSERT_EQ(::truncate(QFile::encodeName(file).constData(), kBound * 8), 0);
    spinUntil([] { return false; }, 1000);
    tool.release(QStringLiteral("go"));
    ASSERT_TRUE(spinUntil([&] { return recorder.finished == 1; }, 60000));
    EXPECT_LE(recorder.outputChars, kBound + 4096) << "read past its bound";
    EXPECT_LE(recorder.largestPiece, qsizetype(4) << 20) << "one piece held whole";
    EXPECT_EQ(recorder.refusals.size(), 1);
}

// A line and a UTF-8 character cut at the 1 MiB piece's end arrive whole
// and once, each batch ending at a line's end.
TEST(KavoraProcessLib, ALineAndACharacterCutAtAPieceArriveWhole)
{
    FakeTool tool;
    tool.script("out first line\\n\nwait go\nexit 0\n");
    EngineRun run(tool);
    run.runner.setTimingMsecs(600000);
    run.runner.startProcess();
    const QString file = tool.path(QStringLiteral("out.txt"));
    ASSERT_TRUE(spinUntil([&] { return QFileInfo(file).size() >= 11; }));
    QByteArray more;
    const qint64 piece = qint64(1) << 20;
    while (11 + more.size() < piece - 200)
        more += "line of some progress text for a file\n";
    more += QByteArray(piece - 11 - more.size() - 1, 'x'); // the character starts at the piece's last byte
    more += "\xc3\xa9 end of the cut line\nnext\n";
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::Append));
    out.write(more);
    out.close();
    tool.release(QStringLiteral("go"));
    ASSERT_TRUE(spinUntil([&] { return run.recorder.finished == 1; }));
    EXPECT_EQ(run.recorder.batches.join(QString()), QStringLiteral("first line\n") + QString::fromUtf8(more));
    EXPECT_GE(run.recorder.batches.size(), 2);
    for (const QString &batch : run.recorder.batches)
        EXPECT_TRUE(batch.endsWith(QLatin1Char('\n')));
}

namespace {
class OrderRecorder : public KavoraProcessLibController
{
public:
    void updateProgress(const QString &output, KavoraProcessLib *) override
    {
        if (errorSeen)
            outputAfterError = true;
        text += output;
    }
    void getError(const QString &error, KavoraProcessLib *) override { errorSeen = true; errors += error; }
    void processFinishedOfEngine(KavoraProcessLib *) override { ++finished; }
    QString text;
    QString errors;
    bool errorSeen = false;
    bool outputAfterError = false;
    int finished = 0;
};
} // namespace

// Output over many turns (40 MiB), then an error line, then the end: every
// line once and in order, the error after the lines, the end once; read
// while the tool runs (20 ms timer) and only once it has ended.
TEST(KavoraProcessLib, OutputOverManyTurnsArrivesOnceInOrderThenTheErrorThenTheEnd)
{
    for (const int timing : {20, 600000}) {
        FakeTool tool;
        tool.script("wait go\nerr late error\\n\nexit 0\n");
        OrderRecorder recorder;
        KavoraProcessLib runner(&recorder);
        runner.setTimingMsecs(timing);
        runTool(runner, tool);
        runner.startProcess();
        QByteArray expected;
        for (int i = 0; expected.size() < (40 << 20); ++i)
            expected += QByteArray("line number ") + QByteArray::number(i) + " of the listing padded out a bit more\n";
        {
            QFile out(tool.path(QStringLiteral("out.txt")));
            ASSERT_TRUE(out.open(QIODevice::Append));
            for (qsizetype at = 0; at < expected.size(); at += 1 << 20) {
                out.write(expected.mid(at, 1 << 20));
                out.flush();
                QCoreApplication::processEvents();
            }
        }
        tool.release(QStringLiteral("go"));
        ASSERT_TRUE(spinUntil([&] { return recorder.finished >= 1; }, 60000)) << timing;
        spinUntil([] { return false; }, 300);
        EXPECT_EQ(recorder.finished, 1) << timing;
        EXPECT_TRUE(recorder.text == QString::fromUtf8(expected)) << timing << " got " << recorder.text.size() << " of " << expected.size();
        EXPECT_EQ(recorder.errors, QStringLiteral("late error\n")) << timing;
        EXPECT_FALSE(recorder.outputAfterError) << timing;
    }
}
