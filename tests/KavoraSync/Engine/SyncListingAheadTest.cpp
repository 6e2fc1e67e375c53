// The next listing's tool run made during a download serves the listing
// after it only when it still shows the account as the notices know it:
// started by a notice (or at once, for one heard during the listing before),
// for the index the listing starts from, with no notice since, ended well
// and fresh. Whatever does not serve leaves no output behind.
#include "KavoraSync/Engine/SyncListingAhead.h"
#include "tests/Support/TestFiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>

namespace {

enum class Tool { Copies, Fails, Hangs };

struct Case
{
    const char *name;
    Tool tool;
    bool startNow;         // a notice came during the listing before the download
    int noticesInRun;      // notices heard while the download runs
    bool disarmFirst;      // the download ended before the notices
    quint64 takenFor;      // the index the next listing starts from
    bool stopDuringRun;    // a stop or a pause while the tool runs
    int waitBeforeTakeMs;  // time between the run's start and the listing
    bool serves;
};

const Case kCases[] = {
    {"a notice during the download starts the run, which serves", Tool::Copies, false, 1, false, 7, false, 0, true},
    {"a notice during the listing before starts it at once", Tool::Copies, true, 0, false, 7, false, 0, true},
    {"no notice: nothing ran, the listing runs the tool", Tool::Copies, false, 0, false, 7, false, 0, false},
    {"a second notice after the start: the run may miss it", Tool::Copies, false, 2, false, 7, false, 0, false},
    {"a notice after the download ended starts nothing", Tool::Copies, false, 1, true, 7, false, 0, false},
    {"the listing starts from another index", Tool::Copies, false, 1, false, 3, false, 0, false},
    {"a tool that failed is no listing's", Tool::Fails, false, 1, false, 7, false, 0, false},
    {"a stop ends the tool and the run", Tool::Hangs, false, 1, false, 7, true, 0, false},
    {"too old for the listing", Tool::Copies, false, 1, false, 7, false, 1500, false},
};

class SyncListingAheadCase : public ::testing::TestWithParam<Case>
{
};

TEST_P(SyncListingAheadCase, ServesOnlyTheListingItWasMadeFor)
{
    const Case &c = GetParam();
    QTemporaryDir dir;
    const QString listed = dir.filePath(QStringLiteral("listed.xml"));
    TestFiles::write(listed, "<item index=\"8\" />\n");
    SynListingController::RunAhead run;
    run.index = 7;
    run.outputFile = dir.filePath(QStringLiteral("out/listing.xml.ahead"));
    switch (c.tool) {
    case Tool::Copies:
        run.executable = QStringLiteral("/bin/cp");
        run.arguments = {listed, run.outputFile};
        break;
    case Tool::Fails:
        run.executable = QStringLiteral("/bin/false");
        break;
    case Tool::Hangs:
        run.executable = QStringLiteral("/bin/sleep");
        run.arguments = {QStringLiteral("30")};
        break;
    }
    std::atomic<bool> stopped{false};
    // Fresh for a second in the case that waits past it; for the others long
    // enough that a slow machine's start of the tool does not age the run.
    SyncListingAhead ahead([&stopped] { return stopped.load(); }, c.waitBeforeTakeMs > 0 ? 1000 : 20000);
    ahead.arm(run, c.startNow);
    if (c.disarmFirst)
        ahead.disarm();
    for (int i = 0; i < c.noticesInRun; ++i) {
        ahead.noticeHeard();
        if (i == 0)
            QThread::msleep(100); // the second notice comes once the run has begun
    }
    if (!c.disarmFirst)
        ahead.disarm();
    if (c.stopDuringRun) {
        QThread::msleep(50);
        stopped = true;
    }
    QThread::msleep(c.waitBeforeTakeMs);
    QElapsedTimer taking;
    taking.start();
    const std::optional<SyncListingAhead::Taken> taken = ahead.take(c.takenFor);
    // A stop ends the tool at its next look (every 100 ms), not after its 30 s.
    EXPECT_LT(taking.elapsed(), 5000);
    EXPECT_EQ(taken.has_value(), c.serves);
    if (c.serves) {
        QFile output(taken->run.outputFile);
        ASSERT_TRUE(output.open(QIODevice::ReadOnly));
        EXPECT_EQ(output.readAll(), QByteArray("<item index=\"8\" />\n"));
        EXPECT_EQ(taken->result.exitCode, 0);
    } else {
        EXPECT_FALSE(QFile::exists(run.outputFile));
    }
    // Taken or not, the run is gone: a second look finds nothing.
    EXPECT_FALSE(ahead.take(c.takenFor).has_value());
}

INSTANTIATE_TEST_SUITE_P(Cases, SyncListingAheadCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             std::string name;
                             for (const char *p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// The next arm drops a run that was never taken, and a stop leaves nothing
// to take and no output behind.
TEST(SyncListingAhead, ANewArmOrAStopDropsARunNeverTaken)
{
    QTemporaryDir dir;
    SynListingController::RunAhead run;
    run.index = 1;
    run.outputFile = dir.filePath(QStringLiteral("listing.xml.ahead"));
    run.executable = QStringLiteral("/bin/touch");
    run.arguments = {run.outputFile};
    SyncListingAhead ahead({}, 5000);
    ahead.arm(run, true);
    ahead.disarm();
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(run.outputFile) && waited.elapsed() < 10000)
        QThread::msleep(10);
    ASSERT_TRUE(QFile::exists(run.outputFile));
    run.index = 2;
    run.arguments = {};
    run.executable = QStringLiteral("/bin/true");
    ahead.arm(run, false);
    EXPECT_FALSE(QFile::exists(run.outputFile));
    EXPECT_FALSE(ahead.take(1).has_value());
    ahead.arm(run, true);
    ahead.stop();
    EXPECT_FALSE(ahead.take(2).has_value());
}

} // namespace
