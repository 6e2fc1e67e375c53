// The failures the system classifies by their text: account and device
// errors, quota, missing files, and network faults from the fault plan.
#include "tests/Support/SpinUntil.h"
#include "tests/StandIns/StovaHarness.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// One refused run: the first fields form the command, the last two say how the tool must end.
struct AccountCase
{
    const char *user;
    const char *password;
    const char *privateKey;
    const char *remoteHost;
    int port;
    const char *extra;      // one more tool argument, or ""
    const char *expected;   // text the error output must hold
    int exitCode;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AccountCase; without it a failing case is shown as raw bytes.
void PrintTo(const AccountCase &c, std::ostream *out)
{
    *out << c.user << " expecting \"" << c.expected << '"';
}

class StovaAccountErrorTest : public ::testing::TestWithParam<AccountCase>
{
};

TEST_P(StovaAccountErrorTest, RefusedRunReportsTheClassifiedText)
{
    const AccountCase c = GetParam();
    StovaHarness h;
    const QString file = h.write(QStringLiteral("src/a.txt"), "a");
    // The destination is put together here because StovaHarness::remote always names storage.test,
    // while a case may need another host.
    QStringList arguments = {QStringLiteral("--xml-output"), file, QStringLiteral("--port=%1").arg(c.port),
                             QStringLiteral("%1@%2::home/in").arg(QLatin1String(c.user), QLatin1String(c.remoteHost))};
    if (*c.extra)
        arguments.prepend(QLatin1String(c.extra));
    const StovaHarness::Run run = h.run(arguments, QLatin1String(c.password), QLatin1String(c.privateKey));
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_TRUE(run.error.contains(QLatin1String(c.expected))) << qPrintable(run.error);
    EXPECT_TRUE(StovaHarness::items(run).isEmpty());
}

// Each row spoils one thing and keeps the rest right, so that one thing decides the text. carol
// and bob give their true passwords, so the account status refuses them; dave gives his true
// password but "bad" for the key "k3y"; port 8443 is not among 443 and 4437. Account refusals end
// with 5, failures to reach the server with 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, StovaAccountErrorTest,
    ::testing::Values(AccountCase{"nobody", "pw1", "", "storage.test", 443, "", "@ERROR: user information not found", 5},
                      AccountCase{"alice", "wrong", "", "storage.test", 443, "", "@ERROR: password mismatch", 5},
                      AccountCase{"carol", "pw3", "", "storage.test", 443, "", "@ERROR: account has been expired", 5},
                      AccountCase{"bob", "pw4", "", "storage.test", 443, "", "@ERROR: account has been blocked", 5},
                      AccountCase{"alice", "pw1", "", "storage.test", 443, "--device-id=NOPE", "@ERROR: Invalid device id", 5},
                      AccountCase{"dave", "pw2", "bad", "storage.test", 443, "", "encryption verification failed", 5},
                      AccountCase{"alice", "pw1", "", "nowhere.test", 443, "",
                                  "kvstova: getaddrinfo: nowhere.test 443: nodename nor servname provided, or not known", 10},
                      AccountCase{"alice", "pw1", "", "storage.test", 8443, "", "connection refused", 10}));

// The retry after a name-resolution failure puts the alternate address in
// place of the host name: it reaches the same storage root.
TEST(StovaAlternateAddressTest, AlternateAddressReachesTheSameStorage)
{
    StovaHarness h;
    const QString file = h.write(QStringLiteral("src/a.txt"), "a");
    const StovaHarness::Run run = h.run({QStringLiteral("--xml-output"), file, QStringLiteral("--port=4437"),
                                         QStringLiteral("alice@10.9.9.9::home/in")});
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.error);
    EXPECT_TRUE(QFile::exists(h.storage() + QStringLiteral("/alice/home/in/a.txt")));
}

TEST(StovaFileErrorTest, QuotaOverLimitStopsTheUpload)
{
    StovaHarness h;
    // alice may store 1,000,000 bytes, so this one file of 1,200,000 is over the limit by itself,
    // with nothing stored before it.
    const QString big = h.write(QStringLiteral("src/big.bin"), QByteArray(1200000, 'q'));
    const StovaHarness::Run run = h.run({QStringLiteral("--xml-output"), big, QStringLiteral("--port=443"),
                                         StovaHarness::remote(QStringLiteral("alice"), QStringLiteral("/in"))});
    EXPECT_EQ(run.exitCode, 23);
    EXPECT_TRUE(run.error.contains(QStringLiteral("some files could not be transferred due to quota over limit")));
    EXPECT_TRUE(StovaHarness::items(run).isEmpty());
}

TEST(StovaFileErrorTest, MissingSourceFileIsReportedAndTheOthersGoOn)
{
    StovaHarness h;
    const QString present = h.write(QStringLiteral("src/a.txt"), "a");
    const QString missing = h.path(QStringLiteral("src/gone.txt"));
    // The missing file comes first: the one after it is stored only if the run goes on past the
    // error.
    const QString list = h.writeList(QStringLiteral("list"), {missing, present});
    const StovaHarness::Run run = h.run({QStringLiteral("--files-from=") + list, QStringLiteral("--xml-output"),
                                         QStringLiteral("/"), QStringLiteral("--port=443"),
                                         StovaHarness::remote(QStringLiteral("alice"), QStringLiteral("/in"))});
    EXPECT_EQ(run.exitCode, 23);
    EXPECT_TRUE(run.error.contains(QStringLiteral("IOERROR: [%1], : No such file or directory").arg(missing)))
        << qPrintable(run.error);
    EXPECT_TRUE(run.error.contains(QStringLiteral("kvstova error: some files could not be transferred")));
    ASSERT_EQ(StovaHarness::items(run).size(), 1);
    // Listed files are named from the base "/", so fname is the full path less its leading slash:
    // /tmp/x/src/a.txt would be tmp/x/src/a.txt.
    EXPECT_EQ(StovaHarness::attribute(StovaHarness::items(run)[0], QStringLiteral("fname")), present.mid(1));
}

// One fault plan and what two equal runs under it must give: the first is described by the text,
// the exit code and the files done, the second by whether it succeeds.
struct FaultCase
{
    const char *plan;
    const char *expected;
    int exitCode;
    int filesDone;        // done lines of the failing run
    bool secondRunWorks;  // the plan fires once
};

void PrintTo(const FaultCase &c, std::ostream *out)
{
    *out << c.plan;
}

class StovaFaultPlanTest : public ::testing::TestWithParam<FaultCase>
{
};

TEST_P(StovaFaultPlanTest, InjectedFaultGivesTheNetworkText)
{
    const FaultCase c = GetParam();
    StovaHarness h;
    // Set before the first run and left in place for the second, so the plan itself has to stop
    // firing for the second run to work.
    h.setFaultPlan(c.plan);
    // The order matters to a plan that names a file by number: with "file": 2 refused, src/1 is
    // done and the count is 1.
    const QString list = h.writeList(QStringLiteral("list"), {h.write(QStringLiteral("src/1"), "1"),
                                                              h.write(QStringLiteral("src/2"), "2"),
                                                              h.write(QStringLiteral("src/3"), "3")});
    const QStringList arguments = {QStringLiteral("--files-from=") + list, QStringLiteral("--xml-output"), QStringLiteral("/"),
                                   QStringLiteral("--port=443"), StovaHarness::remote(QStringLiteral("alice"), QStringLiteral("/in"))};
    const StovaHarness::Run run = h.run(arguments);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_TRUE(run.error.contains(QLatin1String(c.expected))) << qPrintable(run.error);
    EXPECT_EQ(StovaHarness::items(run).size(), c.filesDone);
    const StovaHarness::Run second = h.run(arguments);
    // Checks both directions: a plan that fires once must let this run through, and one with
    // "times": 2 must stop it as well.
    EXPECT_EQ(second.exitCode == 0, c.secondRunWorks) << qPrintable(second.error);
    if (!c.secondRunWorks)
        return;
    // The catalogue kept what the failing run had moved: found unchanged now.
    int inSync = 0;
    // Counts the files that were not sent again. After a fault at file 2, src/1 is SYNC while
    // src/2 and src/3 are copied now, so the sum is 1.
    for (const QString &item : StovaHarness::items(second))
        inSync += int(StovaHarness::attribute(item, QStringLiteral("trf_type")) == QLatin1String("SYNC"));
    EXPECT_EQ(inSync, c.filesDone);
}

// The restore row is the control: an upload does not meet that fault, so the first run ends with 0
// and three files, and the second finds all three in sync. The last row gives its own text and
// exit code in place of a named error.
INSTANTIATE_TEST_SUITE_P(
    Plans, StovaFaultPlanTest,
    ::testing::Values(FaultCase{R"([{"run": 1, "error": "unreachable"}])", "Network is unreachable", 10, 0, true},
                      FaultCase{R"([{"op": "upload", "file": 2, "error": "refused"}])", "connection refused", 10, 1, true},
                      FaultCase{R"([{"run": 1, "error": "dns"}])", "kvstova: getaddrinfo", 10, 0, true},
                      FaultCase{R"([{"error": "timeout", "times": 2}])", "io timeout after", 10, 0, false},
                      FaultCase{R"([{"op": "restore", "error": "down"}])", "", 0, 3, true},
                      FaultCase{R"([{"text": "@ERROR: account has been blocked", "exit": 5}])",
                                "@ERROR: account has been blocked", 5, 0, true}));

// The run count is rewritten in place each run; a shorter count written
// over a longer, broken state must not leave the old tail behind, or every
// later run would read a broken state and count from one again.
TEST(StovaFaultStateTest, ARunCountWrittenOverALongerBrokenStateIsReadBack)
{
    StovaHarness h;
    // Two hundred opening braces are not valid JSON, and they have to be there before the first
    // run so that it is the one to write its count over them.
    h.write(QStringLiteral("storage/.standin-state/state.json"), QByteArray(200, '{'));
    h.setFaultPlan(R"([{"run": 2, "error": "refused"}])");
    const QStringList arguments = {QStringLiteral("--xml-output"), h.write(QStringLiteral("src/a.txt"), "a"),
                                   QStringLiteral("--port=443"), StovaHarness::remote(QStringLiteral("alice"), QStringLiteral("/in"))};
    // The broken state counts as no runs so far: this is run 1, which the plan lets pass.
    EXPECT_EQ(h.run(arguments).exitCode, 0);
    const StovaHarness::Run second = h.run(arguments);
    // Only a run that counts itself as 2 meets the fault. Had the first count been unreadable,
    // this one would be run 1 again and end with 0.
    EXPECT_EQ(second.exitCode, 10);
    EXPECT_TRUE(second.error.contains(QLatin1String("connection refused"))) << qPrintable(second.error);
}

TEST(StovaTransferControlTest, CancelFileStopsAPausedTransfer)
{
    StovaHarness h;
    const QString file = h.write(QStringLiteral("src/a.txt"), "a");
    const QString throttle = h.write(QStringLiteral("op/TRThrottle"), "-1");
    const QString cancel = h.write(QStringLiteral("op/intCancel"), "1");
    // Put together here since StovaHarness::run waits for the tool to end, and this test has to
    // change a control file while it runs.
    const QString arguments = h.writeList(QStringLiteral("ArgData.txt"),
                                          {QStringLiteral("--bw-file=") + throttle, QStringLiteral("--chk-cancel=") + cancel,
                                           QStringLiteral("--xml-output"), QStringLiteral("--o=") + h.path(QStringLiteral("out")),
                                           file, QStringLiteral("--port=443"),
                                           StovaHarness::remote(QStringLiteral("alice"), QStringLiteral("/in"))});
    QProcess process;
    process.start(StovaHarness::tool(), {QStringLiteral("--password-file=pw1"), QStringLiteral("--utf8-cmd=") + arguments});
    ASSERT_TRUE(process.waitForStarted());
    EXPECT_FALSE(process.waitForFinished(400)); // paused by "-1"
    // The running tool reads the cancel file again while it is paused: 1 lets it go on, 3 ends it
    // with exit code 20.
    h.write(QStringLiteral("op/intCancel"), "3");
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 20);
    QFile output(h.path(QStringLiteral("out")));
    ASSERT_TRUE(output.open(QIODevice::ReadOnly));
    EXPECT_FALSE(output.readAll().contains("<item "));
}

// Output lines are gathered, but a run that stops to wait (paused here)
// has written what it did before: the caller sees those files done.
TEST(StovaTransferControlTest, LinesBeforeAPauseAreWrittenWhileItWaits)
{
    StovaHarness h;
    const QString done = h.write(QStringLiteral("src/done.txt"), "kept before");
    const QString added = h.write(QStringLiteral("src/added.txt"), "new one");
    const QString remote = StovaHarness::remote(QStringLiteral("alice"), QStringLiteral("/in"));
    // Stores done.txt first, so the second run finds it in sync and gets past it without copying;
    // added.txt is new and is where that run pauses.
    ASSERT_EQ(h.run({QStringLiteral("--xml-output"), done, QStringLiteral("--port=443"), remote}).exitCode, 0);
    const QString throttle = h.write(QStringLiteral("op/TRThrottle"), "-1");
    const QString cancel = h.write(QStringLiteral("op/intCancel"), "1");
    const QString output = h.path(QStringLiteral("out"));
    const QString arguments = h.writeList(QStringLiteral("ArgData.txt"),
                                          {QStringLiteral("--bw-file=") + throttle, QStringLiteral("--chk-cancel=") + cancel,
                                           QStringLiteral("--xml-output"), QStringLiteral("--o=") + output, done, added,
                                           QStringLiteral("--port=443"), remote});
    QProcess process;
    process.start(StovaHarness::tool(), {QStringLiteral("--password-file=pw1"), QStringLiteral("--utf8-cmd=") + arguments});
    ASSERT_TRUE(process.waitForStarted());
    // The marker carries the process id, so it is this run's own; it appears once the tool waits,
    // which is when the earlier lines must be in the output file.
    const QString held = QStringLiteral("%1/.standin-state/held-%2").arg(h.storage()).arg(process.processId());
    ASSERT_TRUE(spinUntil([&held] { return QFile::exists(held); }));
    QFile written(output);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray seen = written.readAll();
    EXPECT_TRUE(seen.contains("trf_type=\"SYNC\" fname=\"done.txt\"")) << seen.constData();
    h.write(QStringLiteral("op/intCancel"), "3");
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 20);
}

// A limit raised while a file is paced takes effect at once, as the
// client's own limit does: at 1 % of 10,000 bytes a second the file would
// take over three minutes.
TEST(StovaTransferControlTest, ALimitRaisedWhileAFileIsPacedTakesEffectAtOnce)
{
    StovaHarness h;
    const QString configPath = h.path(QStringLiteral("etc/kavora/standins.json"));
    QFile configFile(configPath);
    ASSERT_TRUE(configFile.open(QIODevice::ReadOnly));
    QJsonObject config = QJsonDocument::fromJson(configFile.readAll()).object();
    configFile.close();
    config.insert(QStringLiteral("maxRateBytesPerSecond"), 10000);
    h.write(QStringLiteral("etc/kavora/standins.json"), QJsonDocument(config).toJson());
    // At the full 10,000 bytes a second these 20,000 bytes take about 2 seconds, at 1 % (100 a
    // second) about 200.
    const QString file = h.write(QStringLiteral("src/a.bin"), QByteArray(20000, 'a'));
    const QString throttle = h.write(QStringLiteral("op/TRThrottle"), "1");
    const QString arguments = h.writeList(QStringLiteral("ArgData.txt"),
                                          {QStringLiteral("--bw-file=") + throttle, QStringLiteral("--xml-output"),
                                           QStringLiteral("--o=") + h.path(QStringLiteral("out")), file, QStringLiteral("--port=443"),
                                           StovaHarness::remote(QStringLiteral("alice"), QStringLiteral("/in"))});
    QProcess process;
    process.start(StovaHarness::tool(), {QStringLiteral("--password-file=pw1"), QStringLiteral("--utf8-cmd=") + arguments});
    ASSERT_TRUE(process.waitForStarted());
    EXPECT_FALSE(process.waitForFinished(1000)) << "paced at 1 %";
    h.write(QStringLiteral("op/TRThrottle"), "100");
    // Thirty seconds lie between the two times: enough for the rest at the full rate, too few for
    // it at 1 %, so a limit read only at the start of a file fails here.
    ASSERT_TRUE(process.waitForFinished(30000)) << "still paced at the old limit";
    EXPECT_EQ(process.exitCode(), 0);
}

// The counterpart of the paused runs: with the same option and "100" in the file the transfer must
// finish, so it is the value that holds a run and not the option.
TEST(StovaTransferControlTest, ThrottleFileAtFullSpeedLetsTheTransferThrough)
{
    StovaHarness h;
    const QString file = h.write(QStringLiteral("src/a.txt"), "a");
    const QString throttle = h.write(QStringLiteral("op/TRThrottle"), "100");
    const StovaHarness::Run run = h.run({QStringLiteral("--bw-file=") + throttle, QStringLiteral("--xml-output"), file,
                                         QStringLiteral("--port=443"),
                                         StovaHarness::remote(QStringLiteral("alice"), QStringLiteral("/in"))});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(StovaHarness::items(run).size(), 1);
}

} // namespace
