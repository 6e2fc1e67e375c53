// The cycle's side of a deduplicated account: what goes up directly, and
// how often a blocked account asks the server whether deduplication is
// allowed again. A shell script stands in for the storage tool.
#include "KavoraSync/Engine/SyncDedupRun.h"

#include "tests/Support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class DedupRecorder : public SyncDedupRun::Cycle
{
public:
    bool isBackedUp(const QString &) override { return false; }
    bool dedupHandBackWaiting() override { return !handedBack.isEmpty(); }
    QStringList takeDedupHandBack() override
    {
        ++handBacksTaken;
        return std::exchange(handedBack, {});
    }
    QStringList takeUploads(const QStringList &lines) override { return lines; }
    void keepDedupRecord(const QVariantMap &) override {}

    QStringList handedBack;
    int handBacksTaken = 0;
};

class DedupRun : public ::testing::Test
{
public:
    void setUp(bool dedupAccount, qint64 statusEveryMs, const kavora::sync::User &user = {})
    {
        TestFiles::writeScript(tool(), QStringLiteral("echo run >> '%1'\necho \"$*\" >> '%2'\n")
                                           .arg(dir.filePath(QStringLiteral("runs")), dir.filePath(QStringLiteral("arguments")))
                                           .toUtf8());
        SyncDedupRun::Setup setup;
        setup.user = user;
        setup.files.backupQueueFolder = dir.filePath(QStringLiteral("queue"));
        setup.files.dedupDatabaseFolder = dir.filePath(QStringLiteral("dedup"));
        setup.statusFiles = {dir.filePath(QStringLiteral("status.out")), dir.filePath(QStringLiteral("status.err"))};
        setup.executable = tool();
        setup.syncUser = QStringLiteral("syncer");
        setup.syncRoot = root();
        setup.dedupAccount = dedupAccount;
        setup.statusEveryMs = statusEveryMs;
        run.setUp(setup);
    }
    QString root() const { return dir.filePath(QStringLiteral("sync")); }
    QString tool() const { return dir.filePath(QStringLiteral("tool.sh")); }
    int toolRuns() const { return int(TestFiles::read(dir.filePath(QStringLiteral("runs"))).count('\n')); }

    QTemporaryDir dir;
    DedupRecorder cycle;
    SyncDedupRun run{cycle};
};

// Small files go up directly; what the runner handed back earlier joins
// them once, and with nothing to hand over the hand-back is not read.
TEST_F(DedupRun, SmallFilesGoUpDirectlyWithWhatTheRunnerHandedBack)
{
    setUp(true, 900000);
    TestFiles::write(root() + QStringLiteral("/a.txt"), "small");
    TestFiles::write(root() + QStringLiteral("/b.txt"), "small");
    const struct
    {
        const char *row;
        QStringList paths;
        QStringList handedBack;
        QStringList direct;
        int handBacksTaken;
    } cases[] = {
        {"nothing at all", {}, {}, {}, 0},
        {"small files", {QStringLiteral("/a.txt")}, {}, {QStringLiteral("/a.txt")}, 1},
        {"handed back only", {}, {QStringLiteral("/b.txt")}, {QStringLiteral("/b.txt")}, 1},
        {"both, one of them twice", {QStringLiteral("/a.txt"), QStringLiteral("/b.txt")}, {QStringLiteral("/b.txt")},
         {QStringLiteral("/a.txt"), QStringLiteral("/b.txt")}, 1},
    };
    for (const auto &c : cases) {
        cycle.handedBack = c.handedBack;
        cycle.handBacksTaken = 0;
        EXPECT_EQ(run.ReturnMoreThan4GBAndLessThan5MBFilesToBackupFROMSTOVA(c.paths), c.direct) << c.row;
        EXPECT_EQ(cycle.handBacksTaken, c.handBacksTaken) << c.row;
    }
}

// A blocked account asks the server again only once the interval is over;
// an account that does not deduplicate never asks.
TEST_F(DedupRun, ABlockedAccountAsksAgainOnlyAfterItsInterval)
{
    const struct
    {
        const char *row;
        bool dedupAccount;
        qint64 everyMs;
        int asked;
    } cases[] = {
        {"within the interval", true, 900000, 0},
        {"the interval over", true, 0, 1},
        {"not a deduplicated account", false, 0, 0},
    };
    for (const auto &c : cases) {
        QFile::remove(dir.filePath(QStringLiteral("runs")));
        setUp(c.dedupAccount, c.everyMs);
        EXPECT_EQ(run.allowed(), c.dedupAccount) << c.row;
        run.setDedupBackupAlowedStatusNO();
        EXPECT_FALSE(run.allowed()) << c.row;
        run.checkDedupPermission();
        EXPECT_EQ(toolRuns(), c.asked) << c.row;
    }
}

// New account details (the storage server moved) reach the runner that
// asks whether deduplication is allowed: its next run goes to the new
// server, not to the one the engine started with.
TEST_F(DedupRun, NewAccountDetailsSendTheNextRunToTheNewServer)
{
    kavora::sync::User user;
    user.setUserName(QStringLiteral("syncer"));
    user.setStovaServerIP(QStringLiteral("old-server.test"));
    setUp(true, 0, user);
    run.setDedupBackupAlowedStatusNO();
    run.checkDedupPermission();
    ASSERT_EQ(toolRuns(), 1);
    EXPECT_TRUE(TestFiles::read(dir.filePath(QStringLiteral("arguments"))).contains("old-server.test"));

    user.setStovaServerIP(QStringLiteral("new-server.test"));
    run.setUser(user);
    QFile::remove(dir.filePath(QStringLiteral("arguments")));
    run.setDedupBackupAlowedStatusNO();
    run.checkDedupPermission();
    ASSERT_EQ(toolRuns(), 2);
    const QByteArray second = TestFiles::read(dir.filePath(QStringLiteral("arguments")));
    EXPECT_TRUE(second.contains("new-server.test")) << second.constData();
    EXPECT_FALSE(second.contains("old-server.test")) << second.constData();
}

} // namespace
