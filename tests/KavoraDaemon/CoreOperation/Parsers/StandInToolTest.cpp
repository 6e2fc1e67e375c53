// The real stand-in storage tool run as an engine runs it: argument file,
// output and error files read by the runner, lines classified by the parsers.
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationErrorParserController.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationOutputParserController.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationProcessLib.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationProcessLibProtocol.h"
#include "tests/KavoraDaemon/CoreOperation/Parsers/ParserTestSupport.h"
#include "tests/Support/QtPrinters.h"
#include "tests/StandIns/StovaHarness.h"

#include <QDir>
#include <QSet>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// One engine: runner, output parser and error parser wired as the engine
// operation wires them.
class StandInEngine : public FakeEngine, public KavoraCoreOperationProcessLibProtocol
{
public:
    StandInEngine() : runner(this)
    {
        output.setOpDelegate(this);
        errorParser.setOpDelegate(this);
        runner.setTimingMsecs(50);
    }
    void taskDidReceiveData(const QString &text, KavoraCoreOperationProcessLib *) override
    {
        output.parseOutputForEngine(text);
    }
    void taskDidReceiveError(const QString &text, KavoraCoreOperationProcessLib *engine) override
    {
        errorParser.parseErrorString(text, engine);
    }
    void taskDidFinishedForEngine(KavoraCoreOperationProcessLib *) override { ++finished; }
    bool taskCancelledDuringExecution() override { return false; }

    // The finished files: path -> whether it was already on the server.
    QMap<QString, bool> finishedFiles() const
    {
        QMap<QString, bool> files;
        for (const Report &report : reports)
            if (report.syncFile)
                files.insert(report.record.filename, *report.syncFile);
        return files;
    }
    std::vector<KavoraOperationErrorDataModel> errorsOfType(int type) const
    {
        std::vector<KavoraOperationErrorDataModel> found;
        for (const auto &error : errors)
            if (error.FailureType == type)
                found.push_back(error);
        return found;
    }

    KavoraCoreOperationProcessLib runner;
    KavoraCoreOperationOutputParserController output;
    KavoraCoreOperationErrorParserController errorParser;
    int finished = 0;
};

class StandInTool : public ::testing::Test
{
protected:
    void SetUp() override { prepareInteractiveTrace(); }

    // Runs the tool over a list of local paths into alice's "/backup".
    void upload(StandInEngine &engine, const QStringList &paths, const QStringList &extra = {},
                const QString &user = QStringLiteral("alice"), const QString &password = QStringLiteral("pw1"))
    {
        const QString name = QStringLiteral("engine%1").arg(++runs);
        const QString list = h.writeList(name + QStringLiteral("/File_1"), paths);
        const QString out = h.path(name + QStringLiteral("/OutData_1.txt"));
        const QString err = h.path(name + QStringLiteral("/ErrorData_1.txt"));
        const QStringList fileArguments =
            QStringList{QStringLiteral("--files-from=") + list, QStringLiteral("--o=") + out, QStringLiteral("--e=") + err,
                        QStringLiteral("--app-id=MAC"), QStringLiteral("--add-progress"), QStringLiteral("--relative"),
                        QStringLiteral("--timeout=900"), QStringLiteral("/")}
            + extra + QStringList{QStringLiteral("--port=443"), StovaHarness::remote(user, QStringLiteral("/backup"))};
        const QString argumentFile =
            h.write(name + QStringLiteral("/ArgData_1.txt"), fileArguments.join(QLatin1Char('\n')).toUtf8());
        engine.runner.setArguments({StovaHarness::tool(), QStringLiteral("--password-file=") + password,
                                    QStringLiteral("--pvt-key="), QStringLiteral("--utf8-cmd=") + argumentFile});
        engine.runner.setOutDataFilePath(out);
        engine.runner.setErrorDataFilePath(err);
        engine.runner.startProcess();
    }
    QStringList sampleFiles()
    {
        return {h.write(QStringLiteral("src/Docs/a b.txt"), "first a"),
                h.write(QStringLiteral("src/Docs/d\u00e9j\u00e0 vu/\u00fc.txt"), QByteArray(70000, 'u')),
                h.write(QStringLiteral("src/Docs/deep/1/2/3/c.txt"), "cee")};
    }
    void expectBackupAndThenInSync(const QStringList &extra)
    {
        const QStringList files = sampleFiles();
        StandInEngine first;
        upload(first, files, extra);
        EXPECT_TRUE(first.errors.empty());
        EXPECT_EQ(first.finished, 1);
        QMap<QString, bool> expected;
        for (const QString &file : files)
            expected.insert(file, false);
        EXPECT_EQ(first.finishedFiles(), expected);
        double quota = 0;
        for (const auto &report : first.reports) {
            EXPECT_EQ(report.record.tansferMode, QStringLiteral("[Full Backup]"));
            if (report.syncFile)
                quota += report.record.totalQuotaSize;
        }
        EXPECT_EQ(quota, 7 + 70000 + 3);

        StandInEngine second;
        upload(second, files, extra);
        for (const QString &file : files)
            expected.insert(file, true);
        EXPECT_EQ(second.finishedFiles(), expected);
        for (const auto &report : second.reports)
            EXPECT_EQ(report.record.tansferMode, QStringLiteral("[Sync File]"));
    }

    StovaHarness h;
    int runs = 0;
};

} // namespace

TEST_F(StandInTool, BacksUpInTheXmlFormAndFindsTheFilesInSyncNextTime)
{
    expectBackupAndThenInSync({QStringLiteral("--xml-output")});
}

TEST_F(StandInTool, BacksUpInTheFlatFormAndFindsTheFilesInSyncNextTime)
{
    expectBackupAndThenInSync({});
}

TEST_F(StandInTool, AMissingFileIsASkipAndNoRetry)
{
    StandInEngine engine;
    const QString present = h.write(QStringLiteral("src/here.txt"), "here");
    const QString missing = h.path(QStringLiteral("src/gone.txt"));
    upload(engine, {present, missing}, {QStringLiteral("--xml-output")});
    ASSERT_EQ(engine.errors.size(), 1u);
    EXPECT_EQ(engine.errors[0].FailureType, 3);
    EXPECT_EQ(engine.errors[0].errorCode, 3001);
    EXPECT_EQ(engine.errors[0].errorFileName, missing);
    EXPECT_EQ(engine.finishedFiles(), (QMap<QString, bool>{{present, false}}));
}

TEST_F(StandInTool, NonRegularFilesGoToTheEngine)
{
    StandInEngine engine;
    const QString fifo = h.path(QStringLiteral("src/pipe"));
    QDir().mkpath(QFileInfo(fifo).absolutePath());
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    upload(engine, {fifo}, {QStringLiteral("--xml-output")});
    ASSERT_EQ(engine.skippingLines.size(), 1);
    EXPECT_EQ(engine.skippingLines[0], QStringLiteral("skipping non-regular file \"") + fifo.mid(1) + QLatin1Char('"'));
    EXPECT_TRUE(engine.reports.empty());
}

TEST_F(StandInTool, ConnectionFaultsAreRetries)
{
    h.setFaultPlan(R"([{"run": 1, "error": "refused"}, {"run": 2, "error": "unreachable"}])");
    const QStringList files = sampleFiles();
    StandInEngine refused;
    upload(refused, files);
    ASSERT_EQ(refused.errors.size(), 1u);
    EXPECT_EQ(refused.errors[0].FailureType, 2);
    StandInEngine unreachable;
    upload(unreachable, files);
    ASSERT_EQ(unreachable.errors.size(), 1u);
    EXPECT_EQ(unreachable.errors[0].FailureType, 2);
    EXPECT_EQ(unreachable.errors[0].errorDescription, QStringLiteral("Reason: Network is unreachable"));
    EXPECT_TRUE(unreachable.reports.empty());
}

TEST_F(StandInTool, AccountAndQuotaFailuresAreCritical)
{
    StandInEngine blocked;
    upload(blocked, sampleFiles(), {}, QStringLiteral("bob"), QStringLiteral("pw4"));
    ASSERT_EQ(blocked.errors.size(), 1u);
    EXPECT_EQ(blocked.errors[0].FailureType, 1);
    EXPECT_EQ(blocked.errors[0].errorCode, 1006);

    StandInEngine overQuota;
    upload(overQuota, {h.write(QStringLiteral("src/big.bin"), QByteArray(1500000, 'b'))});
    ASSERT_EQ(overQuota.errorsOfType(1).size(), 1u);
    EXPECT_EQ(overQuota.errorsOfType(1)[0].errorCode, 1009);
    EXPECT_TRUE(overQuota.errorsOfType(2).empty());
}
