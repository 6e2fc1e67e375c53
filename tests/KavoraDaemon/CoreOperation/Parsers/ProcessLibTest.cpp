#include "tests/CommonSources/StovaLib/FakeTool.h"
#include "CommonSources/StovaLib/KVOutputStreamBuffer.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationErrorParserController.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationProcessLib.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationProcessLibProtocol.h"
#include "tests/KavoraDaemon/CoreOperation/Parsers/ParserTestSupport.h"
#include "Platform/PropertyList.h"
#include "Platform/InputBounds.h"
#include "CommonSources/StovaLib/KavoraProcessLib.h"
#include "tests/Support/QtPrinters.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <unistd.h>
#include <thread>

namespace {

// The engine operation's side of a run: everything the runner reports.
class RunRecorder : public KavoraCoreOperationProcessLibProtocol
{
public:
    void taskDidReceiveData(const QString &text, KavoraCoreOperationProcessLib *engine) override
    {
        dataChars += text.size();
        if (!keepsData)
            return;
        QMutexLocker lock(&mutex);
        data << text;
        statusAtData << engine->terminationStatus();
    }
    void taskDidReceiveError(const QString &text, KavoraCoreOperationProcessLib *engine) override
    {
        QMutexLocker lock(&mutex);
        errors << text;
        if (errorParser)
            errorParser->parseErrorString(text, engine);
    }
    void taskDidFinishedForEngine(KavoraCoreOperationProcessLib *engine) override
    {
        QMutexLocker lock(&mutex);
        ++finished;
        statusAtFinish = engine->terminationStatus();
    }
    bool taskCancelledDuringExecution() override { return false; }
    void taskDidFailToLaunch(const QString &reason, KavoraCoreOperationProcessLib *) override
    {
        QMutexLocker lock(&mutex);
        launchFailures << reason;
    }

    QStringList dataNow() const
    {
        QMutexLocker lock(&mutex);
        return data;
    }
    QStringList errorsNow() const
    {
        QMutexLocker lock(&mutex);
        return errors;
    }

    mutable QMutex mutex;
    QStringList data;
    QList<int> statusAtData;
    QStringList errors;
    QStringList launchFailures;
    int finished = 0;
    int statusAtFinish = -1;
    KavoraCoreOperationErrorParserController *errorParser = nullptr;
    // A case that grows a file huge counts what arrives and keeps none of it.
    bool keepsData = true;
    std::atomic<qint64> dataChars{0};
};

class EngineRunner : public ::testing::Test
{
protected:
    EngineRunner() : runner(&recorder)
    {
        runner.setTimingMsecs(20);
        runner.setOutDataFilePath(tool.path(QStringLiteral("OutData_1.txt")));
        runner.setErrorDataFilePath(tool.path(QStringLiteral("ErrorData_1.txt")));
    }
    ~EngineRunner() override
    {
        if (thread.joinable())
            thread.join();
    }
    QStringList toolArguments() const
    {
        return {QStringLiteral(KAVORA_FAKETOOL), QStringLiteral("--o=") + runner.outDataFilePath(),
                QStringLiteral("--e=") + runner.errorDataFilePath()};
    }
    // startProcess blocks: it runs on a thread of its own, a plain one as an
    // operation queue's worker is.
    void startInBackground()
    {
        runner.setArguments(toolArguments());
        done = false;
        thread = std::thread([this] {
            runner.startProcess();
            done = true;
        });
    }
    bool finish(int timeoutMs = 10000)
    {
        const bool ended = spinUntil([this] { return done.load(); }, timeoutMs);
        if (ended)
            thread.join();
        return ended;
    }

    FakeTool tool;
    RunRecorder recorder;
    KavoraCoreOperationProcessLib runner;
    std::thread thread;
    std::atomic<bool> done{false};
};

} // namespace

TEST_F(EngineRunner, DeliversWholeLinesOnceAsTheyComplete)
{
    tool.script("out first\\nfrag\nwait go\nout ment\\nnext\nwait go2\nout  line\\n\n");
    startInBackground();
    ASSERT_TRUE(spinUntil([&] { return recorder.dataNow().size() == 1; }));
    tool.release(QStringLiteral("go"));
    ASSERT_TRUE(spinUntil([&] { return recorder.dataNow().size() == 2; }));
    tool.release(QStringLiteral("go2"));
    ASSERT_TRUE(finish());
    EXPECT_EQ(recorder.data, (QStringList{"first\n", "fragment\n", "next line\n"}));
    EXPECT_EQ(recorder.finished, 1);
    // The work files go once the run is complete.
    EXPECT_FALSE(QFile::exists(runner.outDataFilePath()));
    EXPECT_FALSE(QFile::exists(runner.errorDataFilePath()));
    EXPECT_TRUE(runner.arguments().isEmpty());
    EXPECT_FALSE(runner.isRunning());
}

// A run shorter than the read timer still has its lines parsed while it
// runs: the runner reads as soon as the tool writes, not on the timer.
TEST_F(EngineRunner, LinesArriveAsTheToolWritesThemWithoutWaitingForTheTimer)
{
    runner.setTimingMsecs(3600 * 1000);
    tool.script("out written before the wait\\n\nwait go\nout written after it\\n\n");
    startInBackground();
    ASSERT_TRUE(spinUntil([&] { return recorder.dataNow().size() == 1; }));
    EXPECT_EQ(recorder.dataNow(), QStringList{"written before the wait\n"});
    tool.release(QStringLiteral("go"));
    ASSERT_TRUE(finish());
    EXPECT_EQ(recorder.data, (QStringList{"written before the wait\n", "written after it\n"}));
    EXPECT_EQ(recorder.finished, 1);
}

TEST_F(EngineRunner, CharactersCutBetweenReadsAndBytesThatAreNotUtf8)
{
    tool.script("out one\\ncaf\\xc3\nwait go\nout \\xa9\\n\nwait go2\nout R\\xe9sum\\xe9\\n\n");
    startInBackground();
    ASSERT_TRUE(spinUntil([&] { return recorder.dataNow().size() == 1; }));
    tool.release(QStringLiteral("go"));
    ASSERT_TRUE(spinUntil([&] { return recorder.dataNow().size() == 2; }));
    tool.release(QStringLiteral("go2"));
    ASSERT_TRUE(finish());
    ASSERT_EQ(recorder.data.size(), 3);
    EXPECT_EQ(recorder.data[1], QStringLiteral("caf\u00e9\n"));
    EXPECT_EQ(recorder.data[2], KVOutputStreamBuffer::fromMacRoman("R\xe9sum\xe9\n"));
}

// A tool that writes a lot at once (every file of a large set found
// unchanged) has it handed on a bounded piece at a time, every line once and
// whole, also where a piece ends inside a character.
TEST_F(EngineRunner, MuchOutputAtOnceIsHandedOnInBoundedPiecesOfWholeLines)
{
    // Three bytes a line: a piece of 64 KiB ends after the first byte of a
    // character.
    const int lines = 70000;
    QString expected;
    std::string written;
    for (int line = 0; line < lines; ++line) {
        expected += QStringLiteral("\u00e9\n");
        written += "\\xc3\\xa9\\n";
    }
    tool.script(QByteArray::fromStdString("out " + written + "\nwait go\n"));
    startInBackground();
    ASSERT_TRUE(spinUntil([&] { return recorder.dataNow().join(QString()).size() == expected.size(); }));
    tool.release(QStringLiteral("go"));
    ASSERT_TRUE(finish());
    EXPECT_EQ(recorder.data.join(QString()), expected);
    EXPECT_GE(recorder.data.size(), 4);
    for (const QString &text : recorder.data) {
        // A piece, and the end of the line the piece before it cut.
        EXPECT_LE(text.toUtf8().size(), KavoraCoreOperationProcessLib::kOutputPieceBytes + 3);
        EXPECT_TRUE(text.endsWith(QLatin1Char('\n')));
    }
}

TEST_F(EngineRunner, ErrorTextArrivesAsItCame)
{
    tool.script("err first\\nsecond\nwait go\nerr third\n");
    startInBackground();
    ASSERT_TRUE(spinUntil([&] { return !recorder.errorsNow().isEmpty(); }));
    tool.release(QStringLiteral("go"));
    ASSERT_TRUE(finish());
    EXPECT_EQ(recorder.errors, (QStringList{"first\nsecond", "third"}));
}

TEST_F(EngineRunner, ALastLineWithoutLineFeedIsDeliveredAfterTheExit)
{
    tool.script("out a\\n\nwait go\nout tail\nexit 3\n");
    startInBackground();
    ASSERT_TRUE(spinUntil([&] { return recorder.dataNow().size() == 1; }));
    tool.release(QStringLiteral("go"));
    ASSERT_TRUE(finish());
    EXPECT_EQ(recorder.data, (QStringList{"a\n", "tail\n"}));
    // 0 while the tool runs, its exit status once it has exited, 0 after completion.
    EXPECT_EQ(recorder.statusAtData, (QList<int>{0, 3}));
    EXPECT_EQ(recorder.statusAtFinish, 0);
    EXPECT_EQ(runner.terminationStatus(), 0);
}

TEST_F(EngineRunner, AKilledToolIsStillDrained)
{
    tool.script("out a\\ntail\nwait never\n");
    startInBackground();
    ASSERT_TRUE(spinUntil([&] { return recorder.dataNow().size() == 1; }));
    EXPECT_TRUE(runner.isRunning());
    EXPECT_GT(runner.processId(), 0);
    runner.stopProcess();
    ASSERT_TRUE(finish());
    EXPECT_EQ(recorder.data, (QStringList{"a\n", "tail\n"}));
    EXPECT_EQ(recorder.finished, 1);
    EXPECT_FALSE(QFile::exists(runner.outDataFilePath()));
    // Stopping again after the end signals nothing and starts nothing.
    runner.stopProcess();
    EXPECT_EQ(recorder.finished, 1);
}

TEST_F(EngineRunner, WorkFilesAreKeptWhenAskedTo)
{
    const QString settings = TRLocalizedString(QStringLiteral("RetainDetailsFile"));
    QDir().mkpath(QFileInfo(settings).absolutePath());
    ASSERT_TRUE(PropertyList::writeFile(settings, QVariantMap{{"ShouldRetainCoreOperationFiles", "1"}}));
    tool.script("out kept\\n\nerr kept too\n");
    startInBackground();
    ASSERT_TRUE(finish());
    EXPECT_TRUE(QFile::exists(runner.outDataFilePath()));
    EXPECT_TRUE(QFile::exists(runner.errorDataFilePath()));
}

TEST_F(EngineRunner, RunsAgainAfterCompletion)
{
    tool.script("out first run\\n\n", 1);
    tool.script("out second run\\n\n", 2);
    startInBackground();
    ASSERT_TRUE(finish());
    startInBackground();
    ASSERT_TRUE(finish());
    EXPECT_EQ(recorder.data, (QStringList{"first run\n", "second run\n"}));
    EXPECT_EQ(recorder.finished, 2);
    EXPECT_EQ(tool.calls(), 2);
}

TEST_F(EngineRunner, AToolThatCannotStartEndsTheRunWithAReason)
{
    runner.setArguments({tool.path(QStringLiteral("no-such-tool"))});
    runner.startProcess();
    EXPECT_EQ(recorder.launchFailures.size(), 1);
    EXPECT_FALSE(runner.launchError().isEmpty());
    EXPECT_EQ(recorder.finished, 1);
    EXPECT_FALSE(runner.isRunning());
}

TEST_F(EngineRunner, AStopBeforeTheLaunchKeepsTheToolFromStarting)
{
    runner.stopProcess();
    runner.setArguments(toolArguments());
    runner.startProcess();
    EXPECT_EQ(tool.calls(), 0);
    EXPECT_EQ(recorder.finished, 1);
    EXPECT_TRUE(recorder.launchFailures.isEmpty());
    // The stop held for that start only.
    tool.script("out later\\n\n");
    startInBackground();
    ASSERT_TRUE(finish());
    EXPECT_EQ(tool.calls(), 1);
}

TEST_F(EngineRunner, AnUnknownErrorIsARetryOnlyOnceTheToolFailed)
{
    FakeEngine engine;
    KavoraCoreOperationErrorParserController parser;
    parser.setOpDelegate(&engine);
    recorder.errorParser = &parser;
    // One read at the end, after the exit, so the exit status is known.
    runner.setTimingMsecs(600000);
    tool.script("err something odd happened\nexit 3\n", 1);
    tool.script("err something odd happened\nexit 0\n", 2);
    startInBackground();
    ASSERT_TRUE(finish());
    startInBackground();
    ASSERT_TRUE(finish());
    ASSERT_EQ(engine.errors.size(), 2u);
    EXPECT_EQ(engine.errors[0].FailureType, 2);
    EXPECT_EQ(engine.errors[1].FailureType, 4);
    EXPECT_EQ(engine.errors[1].errorDescription, QStringLiteral("something odd happened"));
}

// The tool runs as the profile's user, who can reach its error file (through
// the tool's open files, which are hers) and make it say it holds gigabytes:
// its text is read up to its bound and the rest refused. Before, each read
// took all the file said at once.
TEST_F(EngineRunner, AnErrorFileSheGrowsHugeIsReadUpToItsBound)
{
    tool.script("err first\\n\nwait go\nexit 0\n");
    startInBackground();
    ASSERT_TRUE(spinUntil([&] { return !recorder.errorsNow().isEmpty(); }));
    ASSERT_EQ(::truncate(QFile::encodeName(runner.errorDataFilePath()).constData(), qint64(2) << 30), 0);
    tool.release(QStringLiteral("go"));
    ASSERT_TRUE(finish());
    qint64 chars = 0;
    for (const QString &text : std::as_const(recorder.errors))
        chars += text.size();
    EXPECT_LE(chars, InputBounds::kMaxFileBytes + 4096);
    EXPECT_TRUE(recorder.errors.contains(KavoraProcessLib::fileRefusal(runner.errorDataFilePath(), InputBounds::kMaxFileBytes)));
}

// The output lies in the same user's reach as the error file: grown to a
// sparse 64 GiB, it is read up to the engines' bound and the rest refused;
// a stop while it is read ends the reading.
TEST_F(EngineRunner, AnOutputFileSheGrowsHugeIsReadUpToItsBoundOrItsStop)
{
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped" : "read to the bound");
        FakeTool ownTool;
        RunRecorder counter;
        counter.keepsData = false;
        KavoraCoreOperationProcessLib reader(&counter);
        reader.setTimingMsecs(20);
        reader.setOutDataFilePath(ownTool.path(QStringLiteral("OutData_1.txt")));
        reader.setErrorDataFilePath(ownTool.path(QStringLiteral("ErrorData_1.txt")));
        reader.setArguments({QStringLiteral(KAVORA_FAKETOOL), QStringLiteral("--o=") + reader.outDataFilePath(),
                             QStringLiteral("--e=") + reader.errorDataFilePath()});
        ownTool.script("out first\\n\nwait go\nexit 0\n");
        std::atomic<bool> ended{false};
        std::thread worker([&] {
            reader.startProcess();
            ended = true;
        });
        ASSERT_TRUE(spinUntil([&] { return counter.dataChars.load() > 0; }));
        ASSERT_EQ(::truncate(QFile::encodeName(reader.outDataFilePath()).constData(), qint64(64) << 30), 0);
        if (stopped) {
            ASSERT_TRUE(spinUntil([&] { return counter.dataChars.load() > (qint64(4) << 20); }, 60000));
            reader.stopProcess();
        } else {
            ownTool.release(QStringLiteral("go"));
        }
        const bool finished = spinUntil([&] { return ended.load(); }, 120000);
        if (!finished)
            reader.stopProcess();
        worker.join();
        ASSERT_TRUE(finished);
        EXPECT_LE(counter.dataChars.load(), InputBounds::kMaxEngineOutputBytes + 4096);
        const bool refused = counter.errors.contains(
            KavoraProcessLib::fileRefusal(reader.outDataFilePath(), InputBounds::kMaxEngineOutputBytes));
        EXPECT_EQ(refused, !stopped);
        if (stopped)
            EXPECT_LT(counter.dataChars.load(), InputBounds::kMaxEngineOutputBytes / 2);
    }
}
