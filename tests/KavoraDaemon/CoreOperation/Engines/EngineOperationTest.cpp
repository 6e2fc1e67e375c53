// One engine's attempts, retries and rights, with small tool scripts.
#include "Platform/ChildProcess.h"
#include "tests/KavoraDaemon/CoreOperation/Engines/EngineTestSupport.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationEngineOperation.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineControllerProtocol.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/SpinUntil.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <mutex>
#include <thread>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The argument-file and error-file options of a run, found by the scripts.
const QByteArray kFindFiles = R"(for a in "$@"; do case "$a" in --utf8-cmd=*) f="${a#--utf8-cmd=}" ;; esac; done
e=$(grep '^--e=' "$f" | cut -c5-)
n=$(cat "$f.runs" 2>/dev/null || echo 0); n=$((n+1)); echo $n > "$f.runs"
)";

struct RecordingController : KavoraEngineControllerProtocol
{
    void didCompleteEngineTaskWithEngineNumber(const QVariantMap &record) override
    {
        completions << record;
        note(QStringLiteral("completed"));
    }
    void engineDidReceiveRetryWithEngineNumber(const QVariantMap &) override { ++retries; }
    // Comes on the thread that reaped the tool.
    void engineDidFreeSlot(const QVariantMap &record) override
    {
        note(QStringLiteral("freed %1").arg(record.value(QStringLiteral("engineSerial")).toULongLong()));
    }
    void note(const QString &event)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events << event;
    }
    QList<QVariantMap> completions;
    int retries = 0;
    std::mutex mutex;
    QStringList events;
};

class EngineOperationTest : public ::testing::Test
{
protected:
    // An online-backup engine over list 0 running the script, on this thread.
    std::shared_ptr<KavoraCoreOperationEngineOperation> engineFor(const QString &tool, int retryLimit)
    {
        const QString folder = root.operationFolder();
        argumentFile = folder + QStringLiteral("ArgData_0.txt");
        root.writeList(0, {QStringLiteral("/x")});
        QFile file(argumentFile);
        if (file.open(QIODevice::WriteOnly))
            file.write((QStringList{QStringLiteral("--files-from=") + folder + QStringLiteral("File_0"),
                                    QStringLiteral("--o=") + folder + QStringLiteral("OutData_0.txt"),
                                    QStringLiteral("--e=") + folder + QStringLiteral("ErrorData_0.txt"),
                                    QStringLiteral("--port=443"), QStringLiteral("alice@storage.test::home/")})
                           .join(QLatin1Char('\n'))
                           .toUtf8());
        file.close();
        auto engine = std::make_shared<KavoraCoreOperationEngineOperation>(
            1, QStringList{tool, QStringLiteral("--utf8-cmd=") + argumentFile});
        engine->setManagerDelegate(&manager);
        engine->setEngineControllerDelegate(&controller);
        engine->setInputFilePath(folder + QStringLiteral("File_0"));
        engine->setOutputFilePath(folder + QStringLiteral("OutData_0.txt"));
        engine->setErrorFilePath(folder + QStringLiteral("ErrorData_0.txt"));
        engine->setArgumentsFilePath(argumentFile);
        engine->setShouldEngineRetry(true);
        engine->setTotalPerEngineRetryCount(retryLimit);
        engine->setUserName(QStringLiteral("alice"));
        engine->setServerAddresses(QStringLiteral("storage.test"), QStringLiteral("10.9.9.9"));
        engine->setRetryWaitSeconds(0);
        engine->setProcessTimingMsecs(10);
        return engine;
    }

    void run(const std::shared_ptr<KavoraCoreOperationEngineOperation> &engine)
    {
        engine->main();
        engine->finishOnQueue();
    }

    int runs() const { return root.readFile(argumentFile + QStringLiteral(".runs")).trimmed().toInt(); }

    // Runs list 0 through the pool with the tool (the online-backup table
    // unless another is given); does not wait.
    void startPool(const QString &tool, qint64 engines, KavoraEngineArguments table = {})
    {
        if (table.isEmpty())
            table = onlineBackupTable(manager, root.operationFolder());
        table.insert(QStringLiteral("MCluPath"), tool);
        manager.configure(pool, root.operationFolder(), table, engines);
        root.writeList(0, {QStringLiteral("/x")});
        manager.listWritten(1);
        manager.listsComplete();
        argumentFile = pool.inputArgFilePath(0);
    }

    void writePasswd(const QByteArray &line) const
    {
        QFile passwd(root.path(QStringLiteral("etc/passwd")));
        if (passwd.open(QIODevice::WriteOnly | QIODevice::Truncate))
            passwd.write(line);
    }

    EngineTestRoot root;
    FakeEngineManager manager;
    RecordingController controller;
    QString argumentFile;
    KavoraCoreOperationEnginesController pool;
};

TEST_F(EngineOperationTest, EngineGivesUpAfterItsRetryLimitInARow)
{
    const QString tool = root.writeScript(
        QStringLiteral("refused"),
        kFindFiles + "echo 'kvstova: failed to connect to storage.test (443): connection refused (111)' > \"$e\"\nexit 10\n");
    auto engine = engineFor(tool, 2);
    run(engine);

    EXPECT_EQ(runs(), 3); // two retries, then the third retry error ends it
    EXPECT_EQ(controller.retries, 3);
    ASSERT_EQ(controller.completions.size(), 1);
    EXPECT_EQ(controller.completions.first().value(QStringLiteral("engineRetryCount")).toLongLong(), 3);
    // The engine finished normally: the manager has its counters.
    EXPECT_EQ(manager.engineCompletions().size(), 1);
    EXPECT_EQ(manager.retryNotices(), 3); // one notice per retry error, never two
}

// Each retry wait says in the trace how long it waits, for which list and
// after what, so that a slow backup's trace tells where its time went.
TEST_F(EngineOperationTest, EachRetryWaitTracesItsLengthListAndCause)
{
    const QString tool = root.writeScript(
        QStringLiteral("refused"),
        kFindFiles + "echo 'kvstova: failed to connect to storage.test (443): connection refused (111)' > \"$e\"\nexit 10\n");
    const QString trace = TRLocalizedString(QStringLiteral("InteractiveTraceFilePath"));
    QDir().mkpath(QFileInfo(trace).path());
    run(engineFor(tool, 1));

    const QString lines = root.readFile(trace);
    const QString wait = QStringLiteral("Waiting 0 s before running File_0 again, after: ");
    EXPECT_EQ(lines.count(wait), 1) << qPrintable(lines);
    EXPECT_TRUE(lines.contains(wait + QStringLiteral("kvstova: failed to connect to storage.test (443): connection refused (111)")))
        << qPrintable(lines);
}

TEST_F(EngineOperationTest, FailedNameLookupRetriesWithTheAlternateAddressAndPort)
{
    const QString tool = root.writeScript(QStringLiteral("lookup"), kFindFiles + R"(
if [ $n -eq 1 ]; then
  echo 'kvstova: getaddrinfo: storage.test 443: nodename nor servname provided, or not known' > "$e"; exit 10
fi
cp "$f" "$f.second"
)");
    // The older account type's client has no alternate port: it keeps its
    // own (a tunnel's or the direct one).
    for (const bool keepsPort : {false, true}) {
        auto engine = engineFor(tool, 100);
        QFile::remove(argumentFile + QStringLiteral(".runs"));
        engine->setKeepsPortOnRetry(keepsPort);
        run(engine);

        EXPECT_EQ(runs(), 2);
        const QStringList lines = root.readFile(argumentFile + QStringLiteral(".second")).split(QLatin1Char('\n'));
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines.at(lines.size() - 2), keepsPort ? QStringLiteral("--port=443") : QStringLiteral("--port=4437"));
        EXPECT_EQ(lines.last(), QStringLiteral("alice@10.9.9.9::home/"));
    }
}

TEST_F(EngineOperationTest, RepeatedLinesForOneFileCountItOnce)
{
    const QByteArray line = R"(<item offset="5" size="5" tottrf_sz="5" tot_sz="10" cum_size="5" per="100" )"
                            R"(rate_trf="1.00kB/s" remain_time="00:00:00" trf_type="FULL" fname="/x/%1" />)";
    const QString tool = root.writeScript(QStringLiteral("repeat"), kFindFiles + "o=$(grep '^--o=' \"$f\" | cut -c5-)\n"
                                          + "printf '%s\\n' '" + QByteArray(line).replace("%1", "a.txt") + "' '"
                                          + QByteArray(line).replace("%1", "a.txt") + "' '"
                                          + QByteArray(line).replace("%1", "b.txt") + "' > \"$o\"\n");
    auto engine = engineFor(tool, 100);
    run(engine);

    EXPECT_EQ(manager.statistics.progressStatsModel().fileCountSuccessForEngine, 2u);
    EXPECT_EQ(engine->engineStatsModel().fileCountSuccessForEngine, 2u);
    EXPECT_EQ(engine->engineStatsModel().totalBackedUpFileSizeForEngine, 10u);

    // However the output was read, the last batch ended with the last line,
    // carrying this engine and its counts up to there.
    const auto ends = manager.batchEnds();
    ASSERT_FALSE(ends.isEmpty());
    EXPECT_LE(ends.size(), 3);
    EXPECT_EQ(ends.last().first, QStringLiteral("//x/b.txt"));
    EXPECT_EQ(ends.last().second.value(QStringLiteral("engineNumber")).toLongLong(), 1);
    EXPECT_EQ(ends.last().second.value(QStringLiteral("engineDetails")).value<KavoraCoreOperationStatsModel>().fileCountSuccessForEngine,
              2u);
}

// The reports of a read reach the manager together at its end; a read cut
// short by a stop still hands them over, without a batch end, before the
// engine ends.
TEST_F(EngineOperationTest, ReportsOfAReadCutShortReachTheManagerBeforeTheEngineEnds)
{
    KavoraCoreOperationEngineOperation engine(1, {});
    engine.setManagerDelegate(&manager);
    engine.setEngineControllerDelegate(&controller);
    KavoraCoreOperationProgressModel record;
    record.filesize = 5;
    record.percentageStr = QStringLiteral("100");
    for (const QString &path : {QStringLiteral("/x/a"), QStringLiteral("/x/b")}) {
        record.transferedFilePath = path;
        engine.parserDidReceiveProgressForFileData(record, path.endsWith(QLatin1Char('a')));
    }
    EXPECT_TRUE(manager.progressPaths().isEmpty());
    engine.stopEngine();
    engine.taskDidFinishedForEngine(nullptr);
    EXPECT_EQ(manager.progressPaths(), (QStringList{"/x/a", "/x/b"}));
    EXPECT_TRUE(manager.batchEnds().isEmpty());
    EXPECT_EQ(manager.statistics.progressStatsModel().fileCountSyncForEngine, 1u);
    EXPECT_EQ(manager.statistics.progressStatsModel().fileCountSuccessForEngine, 1u);
}

TEST_F(EngineOperationTest, StopDuringTheRetryWaitEndsTheEngineAtOnce)
{
    const QString tool = root.writeScript(
        QStringLiteral("refused"),
        kFindFiles + "echo 'kvstova: failed to connect to storage.test (443): connection refused (111)' > \"$e\"\nexit 10\n");
    auto engine = engineFor(tool, 100);
    engine->setRetryWaitSeconds(120);
    QElapsedTimer clock;
    clock.start();
    // Stopped once the engine has begun its retry wait (its trace says so
    // right before it waits).
    const QString trace = TRLocalizedString(QStringLiteral("InteractiveTraceFilePath"));
    QDir().mkpath(QFileInfo(trace).path());
    std::unique_ptr<QThread> stopper(QThread::create([engine, this, trace] {
        EXPECT_TRUE(spinUntil([&] {
            return runs() >= 1 && engine->isEngineRetrying()
                   && root.readFile(trace).contains(QLatin1String("Entered in retrying mode for Engine"));
        }));
        engine->stopEngine();
    }));
    stopper->start();
    run(engine);
    stopper->wait();

    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(runs(), 1);
    // Terminated: no counters for the manager, the list stays, the pool hears of it.
    EXPECT_TRUE(manager.engineCompletions().isEmpty());
    EXPECT_TRUE(QFile::exists(root.operationFolder() + QStringLiteral("File_0")));
    EXPECT_EQ(controller.completions.size(), 1);
}

// Whether some process waits for the flock held on the inode (the kernel
// lists a waiter with "->").
bool someoneWaitsForLock(ino_t inode)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    const QByteArray suffix = ':' + QByteArray::number(qulonglong(inode)) + ' ';
    for (const QByteArray &line : locks.readAll().split('\n'))
        if (line.contains("->") && line.contains("FLOCK") && line.contains(suffix))
            return true;
    return false;
}

// The hang of an operation after a critical error: a stop from another
// thread claims the end of an engine that has not started, and while it
// still traces that claim, the engine's worker starts, finds it stopped and
// ends. The worker's completion must reach the controller all the same, or
// the controller waits for it for ever. The stop is held inside its last
// trace by a lock on the trace file; the order is retried when the stop
// writes that trace before the lock is taken.
TEST_F(EngineOperationTest, AnEngineStoppedAsItsWorkerStartsStillReportsItsCompletion)
{
    const QString trace = TRLocalizedString(QStringLiteral("InteractiveTraceFilePath"));
    QDir().mkpath(QFileInfo(trace).path());
    const QByteArray stoppedEarly = "Operation stopped before it started executing";
    const QByteArray terminated = "Terminate Engine Processing";
    bool ordered = false;
    for (int attempt = 0; attempt < 200 && !ordered; ++attempt) {
        QFile::remove(trace);
        QFile(trace).open(QIODevice::WriteOnly);
        const int fd = ::open(QFile::encodeName(trace).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        struct stat info = {};
        ::fstat(fd, &info);
        controller.completions.clear();
        KavoraCoreOperationEngineOperation engine(1, {});
        engine.setEngineControllerDelegate(&controller);
        std::thread stopper([&engine] { engine.stopEngine(); });
        QElapsedTimer clock;
        clock.start();
        QByteArray lines;
        while (!lines.contains(stoppedEarly) && clock.elapsed() < 10000) {
            QFile file(trace);
            if (file.open(QIODevice::ReadOnly))
                lines = file.readAll();
        }
        ::flock(fd, LOCK_EX);
        QFile file(trace);
        if (file.open(QIODevice::ReadOnly) && !file.readAll().contains(terminated)) {
            // The stop has claimed the end and waits to trace it.
            ordered = spinUntil([&] { return someoneWaitsForLock(info.st_ino); });
            if (ordered) {
                engine.main();
                engine.finishOnQueue();
                EXPECT_TRUE(engine.isFinished());
            }
        }
        ::flock(fd, LOCK_UN);
        ::close(fd);
        stopper.join();
        if (ordered)
            EXPECT_EQ(controller.completions.size(), 1);
    }
    EXPECT_TRUE(ordered) << "the stop never waited inside its last trace";
}

TEST_F(EngineOperationTest, ToolRunsWithTheProfilesRightsAndOwnsItsFiles)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "switching users needs root";
    root.setRetainWorkFiles(true);
    // The profile is "nobody"'s uid; its tree must be reachable for it.
    writePasswd("tester:x:65534:65534:Tester:/home/tester:/bin/sh\n");
    ::chmod(QFile::encodeName(root.path(QString())).constData(), 0755);
    for (QString folder = root.operationFolder(); folder.startsWith(root.path(QStringLiteral("home")));
         folder = QFileInfo(QDir::cleanPath(folder)).path())
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
    startPool(root.writeScript(QStringLiteral("whoami"), kFindFiles + "id -u > \"$f.uid\"\n"), 1);
    ASSERT_TRUE(manager.waitForAllEnginesDone());

    EXPECT_EQ(root.readFile(argumentFile + QStringLiteral(".uid")).trimmed(), QStringLiteral("65534"));
    struct stat info = {};
    ASSERT_EQ(::lstat(QFile::encodeName(argumentFile).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
}

TEST_F(EngineOperationTest, UnknownProfileUserNeverRunsTheToolAsRoot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only a root daemon switches users";
    writePasswd("someone:x:1234:1234::/home/someone:/bin/sh\n");
    startPool(root.writeScript(QStringLiteral("never"), kFindFiles), 1);
    ASSERT_TRUE(manager.waitForAllEnginesDone());

    EXPECT_FALSE(QFile::exists(argumentFile + QStringLiteral(".runs")));
    EXPECT_EQ(manager.operation->operationCurrentState(), KavoraOperationDataModel::Failed);
    EXPECT_TRUE(manager.statistics.errorDataModel().errorDescription.contains(QStringLiteral("is not known on this computer")));
}

// The argument file lies in the profile's folder, where its user may put
// anything at its name between two runs: a pipe must not hold the engine
// (nor the operation with it), nor a link lead the retry elsewhere. The
// retry ends with the reason, and the tool is not run again.
struct PlantedArgumentFile
{
    const char *what;
    const char *plant; // shell command putting something at "$f"
};

class PlantedArgumentFileTest : public EngineOperationTest, public ::testing::WithParamInterface<PlantedArgumentFile>
{
};

TEST_P(PlantedArgumentFileTest, ARetryWhoseArgumentFileCannotBeWrittenAgainEndsWithTheReason)
{
    startPool(root.writeScript(QStringLiteral("plant"), kFindFiles + R"(
if [ $n -eq 1 ]; then
  rm -f "$f"; )" + QByteArray(GetParam().plant) + R"(
  echo 'kvstova: getaddrinfo: storage.test 443: nodename nor servname provided, or not known' > "$e"; exit 10
fi
)"),
              1);
    const bool done = manager.waitForAllEnginesDone();
    if (!done) {
        // Lets an engine held in the pipe's open go, so the test ends.
        const int fd = ::open(QFile::encodeName(argumentFile).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        manager.waitForAllEnginesDone();
    }
    EXPECT_TRUE(done) << "the engine was held at the argument file";
    EXPECT_EQ(runs(), 1);
    EXPECT_EQ(manager.operation->operationCurrentState(), KavoraOperationDataModel::Failed);
    EXPECT_TRUE(manager.statistics.errorDataModel().errorDescription.contains(
        QStringLiteral("The argument file could not be written again for the retry")))
        << manager.statistics.errorDataModel().errorDescription.toStdString();
}

INSTANTIATE_TEST_SUITE_P(AtTheName, PlantedArgumentFileTest,
                         ::testing::Values(PlantedArgumentFile{"pipe", "mkfifo \"$f\""},
                                           PlantedArgumentFile{"link", "ln -s \"$f.runs\" \"$f\""}),
                         [](const auto &info) { return std::string(info.param.what); });

TEST_F(EngineOperationTest, KilledToolIsRetriedAndTheListFinishes)
{
    startPool(root.writeScript(QStringLiteral("killed"), kFindFiles + R"(
if [ $n -eq 1 ]; then echo $$ > "$f.pid"; exec sleep 30; fi
)"),
              1);
    const QString pidFile = argumentFile + QStringLiteral(".pid");
    ASSERT_TRUE(spinUntil([&] { return !root.readFile(pidFile).trimmed().isEmpty(); }));
    const pid_t pid = root.readFile(pidFile).trimmed().toInt();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(ChildProcess::signalOwnChild(pid, SIGKILL));
    ASSERT_TRUE(manager.waitForAllEnginesDone());

    EXPECT_EQ(runs(), 2);
    EXPECT_EQ(pool.totalRetryCountofEngines(), 1);
    EXPECT_EQ(manager.engineCompletions().size(), 1);
    EXPECT_EQ(manager.operation->operationCurrentState(), KavoraOperationDataModel::Running);
}

// Whoever blocks the tunnel must not make the engines go around it: the
// fourth failure in a row over SSL ends the operation as failed, every
// engine stops, and the account stays on SSL; no run goes to the server
// past the tunnel.
TEST_F(EngineOperationTest, SslEngineEndsTheOperationAsFailedAtItsFourthRetry)
{
    const QString tool = root.writeScript(QStringLiteral("ssl"), kFindFiles + R"(
if grep -q '@localhost::' "$f"; then
  echo 'kvstova: failed to connect to localhost (443): connection refused (111)' > "$e"; exit 10
fi
tail -n 1 "$f" > "$f.remote"
)");
    manager.operation->setServerType(3);
    manager.user->setIsSSL(true);
    const KavoraEngineArguments ssl = {{QStringLiteral("MCluPath"), tool},
                                       {QStringLiteral("MPortArgument"), QStringLiteral("--port=443")},
                                       {QStringLiteral("MUserAtServer"), QStringLiteral("Bob@localhost::travine/dest")}};
    startPool(tool, 2, ssl);
    ASSERT_TRUE(manager.waitForAllEnginesDone());

    EXPECT_EQ(runs(), KavoraCoreOperationEngineOperation::kTunnelRetries);
    EXPECT_FALSE(QFile::exists(argumentFile + QStringLiteral(".remote"))) << "a run went around the tunnel";
    EXPECT_FALSE(root.readFile(argumentFile).contains(QStringLiteral("storage.test"))) << qPrintable(root.readFile(argumentFile));
    EXPECT_TRUE(manager.user->isSSL());
    EXPECT_EQ(manager.retryLimitStops(), 1);
    EXPECT_EQ(manager.operation->operationCurrentState(), KavoraOperationDataModel::Failed);
    EXPECT_EQ(pool.numberOfEnginesLaunched(), 1);
    EXPECT_EQ(pool.numberOfEnginesCompletedProcessing(), 1);
    EXPECT_EQ(manager.allEnginesDoneCount(), 1);
}

// Only the tunnel's retries are bounded so: a direct connection (the
// user's own choice) retries as any other engine does.
TEST(EngineRetryDecision, OnlyTheTunnelsFourthFailureEndsTheOperation)
{
    const struct
    {
        bool ssl;
        qint64 retries;
        bool ends;
    } cases[] = {{true, 0, false}, {true, 3, false}, {true, 4, true},    {true, 5, true},
                 {false, 3, false}, {false, 4, false}, {false, 100, false}};
    for (const auto &c : cases)
        EXPECT_EQ(KavoraCoreOperationEngineOperation::tunnelRetriesSpent(c.ssl, c.retries), c.ends)
            << "ssl " << c.ssl << " after " << c.retries << " retries";
}

} // namespace

TEST_F(EngineOperationTest, AToolThatRefusesItsCommandLineFailsTheOperation)
{
    startPool(root.writeScript(QStringLiteral("usage"), kFindFiles + R"(
echo 'kvstova error: syntax or usage error: --bogus is not supported by this tool' > "$e"; exit 1
)"),
              1);
    ASSERT_TRUE(manager.waitForAllEnginesDone());

    EXPECT_EQ(runs(), 1);
    EXPECT_EQ(manager.operation->operationCurrentState(), KavoraOperationDataModel::Failed);
    EXPECT_TRUE(manager.statistics.errorDataModel().errorDescription.contains(QStringLiteral("--bogus")));
}

TEST_F(EngineOperationTest, AToolThatFailsWithoutAWordIsRetriedRatherThanCountedDone)
{
    startPool(root.writeScript(QStringLiteral("silent"), kFindFiles + R"(
if [ $n -eq 1 ]; then exit 3; fi
)"),
              1);
    ASSERT_TRUE(manager.waitForAllEnginesDone());

    EXPECT_EQ(runs(), 2);
    EXPECT_EQ(pool.totalRetryCountofEngines(), 1);
    EXPECT_EQ(manager.operation->operationCurrentState(), KavoraOperationDataModel::Running);
}

TEST_F(EngineOperationTest, OnlyAToolThatEndsWithoutErrorFreesItsSlotAndBeforeItsCompletion)
{
    // Only a run that no retry can follow may let the next list start
    // while its output is still being read.
    struct Case
    {
        const char *name;
        QByteArray body;
        bool frees;
    };
    const Case cases[] = {
        {"clean", "exit 0\n", true},
        {"error text", "echo 'kvstova: cannot open /x: No such file or directory' > \"$e\"\nexit 0\n", false},
        {"silent failure", "exit 3\n", false},
        {"killed", "kill -9 $$\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = engineFor(root.writeScript(QString::fromUtf8(c.name).replace(QLatin1Char(' '), QLatin1Char('-')),
                                                 kFindFiles + c.body),
                                0);
        RecordingController recorder;
        engine->setEngineControllerDelegate(&recorder);
        run(engine);

        const QStringList expected = c.frees ? QStringList{QStringLiteral("freed %1").arg(engine->serial()),
                                                           QStringLiteral("completed")}
                                             : QStringList{QStringLiteral("completed")};
        EXPECT_EQ(recorder.events, expected);
        EXPECT_EQ(engine->hasFreedSlot(), c.frees);
    }
}

// A backup's tool runs at idle I/O and nice 10; a restore the user waits for
// runs at the program's own priority, also on a worker that ran a backup's
// engine before.
TEST_F(EngineOperationTest, ARestoreRunsAtNormalPriorityAndABackupInTheBackground)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root (as the daemon runs) may raise a lowered thread again";
    const QString report = root.path(QStringLiteral("priority"));
    const QString tool = root.writeScript(
        QStringLiteral("priority"),
        "echo \"$(cut -d' ' -f19 /proc/$$/stat) $(ionice -p $$ | cut -d: -f1)\" >> " + report.toUtf8() + "\nexit 0\n");
    std::thread worker([&] {
        for (const int type : {0, 2, 1, 3}) {
            auto engine = engineFor(tool, 0);
            engine->setEngineOperationType(type);
            run(engine);
        }
    });
    worker.join();
    errno = 0;
    const int programNice = ::getpriority(PRIO_PROCESS, 0);
    const QString normal = QStringLiteral("%1 none").arg(programNice);
    const QString background = QStringLiteral("10 idle");
    EXPECT_EQ(root.readFile(report).trimmed().split(QLatin1Char('\n')),
              (QStringList{background, normal, background, normal}));
}
