// A storage-tool run that hangs is stopped and reported as a failed run its
// caller tries again; a run that keeps showing signs of life goes on for as
// long as it needs.
#include "KavoraSync/Transfer/SyncToolInvocation.h"
#include "tests/Support/TestFiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(SyncToolSilence, TheLimitIsTheToolsOwnTimeoutAndAsMuchAgainAtMostAMinute)
{
    const struct
    {
        QStringList arguments;
        int limitMs;
    } cases[] = {
        {{QStringLiteral("--encode"), QStringLiteral("--timeout=900")}, 960000},
        {{QStringLiteral("--timeout=90")}, 150000},
        {{QStringLiteral("--timeout=1")}, 2000},
        {{QStringLiteral("--timeout=45")}, 90000},
        // A run that names no time-out (the quota, the string encoding).
        {{QStringLiteral("--encode")}, 360000},
        {{QStringLiteral("--timeout=")}, 360000},
        {{QStringLiteral("--timeout=0")}, 360000},
        {{QStringLiteral("--timeout=-5")}, 360000},
        {{QStringLiteral("--timeout=soon")}, 360000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SyncToolInvocation::silenceLimitMs(c.arguments), c.limitMs) << c.arguments.join(QLatin1Char(' ')).toStdString();
}

// The tool's output and error go to files ("--o=", "--e=") or to pipes; in
// both forms a tool that says nothing is stopped, and the run fails with
// the text its callers take for a lost connection.
TEST(SyncToolSilence, ASilentToolIsStoppedAndTheRunFails)
{
    QTemporaryDir dir;
    const QString tool = TestFiles::writeScript(dir.filePath(QStringLiteral("tool")), "echo started >&2\nexec sleep 60\n");
    for (const bool toFiles : {false, true}) {
        QStringList arguments{QStringLiteral("--timeout=1")};
        if (toFiles)
            arguments << QStringLiteral("--o=") + dir.filePath(QStringLiteral("out")) << QStringLiteral("--e=") + dir.filePath(QStringLiteral("err"));
        QElapsedTimer took;
        took.start();
        const SyncToolInvocation::Result run = SyncToolInvocation::run(tool, arguments);
        EXPECT_TRUE(run.started);
        EXPECT_TRUE(run.timedOut) << toFiles;
        EXPECT_NE(run.exitCode, 0) << toFiles;
        EXPECT_TRUE(run.error.contains(QLatin1String("kvstova error: the tool showed no sign of life for 2 s")))
            << run.error.toStdString();
        if (!toFiles)
            EXPECT_TRUE(run.error.startsWith(QLatin1String("started\n"))) << run.error.toStdString();
        EXPECT_LT(took.elapsed(), 20000) << toFiles;
    }
}

// Signs of life through a pipe, through the output file, or through the
// error file each keep a run going well past the limit.
TEST(SyncToolSilence, AToolThatKeepsWritingRunsPastTheLimit)
{
    QTemporaryDir dir;
    const QByteArray files = "for a; do case \"$a\" in --o=*) out=\"${a#--o=}\";; --e=*) err=\"${a#--e=}\";; esac; done\n";
    const struct
    {
        const char *name;
        QByteArray body;
        bool toFiles;
    } cases[] = {
        {"pipe", "for i in 1 2 3 4 5 6 7 8; do echo line $i; sleep 0.4; done\n", false},
        {"output file", files + "for i in 1 2 3 4 5 6 7 8; do echo line $i >> \"$out\"; sleep 0.4; done\n", true},
        {"error file", files + "for i in 1 2 3 4 5 6 7 8; do echo note $i >> \"$err\"; sleep 0.4; done\n", true},
    };
    for (const auto &c : cases) {
        const QString tool = TestFiles::writeScript(dir.filePath(QStringLiteral("tool")), c.body);
        QStringList arguments{QStringLiteral("--timeout=1")};
        if (c.toFiles)
            arguments << QStringLiteral("--o=") + dir.filePath(QStringLiteral("out")) << QStringLiteral("--e=") + dir.filePath(QStringLiteral("err"));
        QElapsedTimer took;
        took.start();
        const SyncToolInvocation::Result run = SyncToolInvocation::run(tool, arguments);
        EXPECT_FALSE(run.timedOut) << c.name;
        EXPECT_EQ(run.exitCode, 0) << c.name << ": " << run.error.toStdString();
        EXPECT_GE(took.elapsed(), 3000) << c.name;
        if (!c.toFiles)
            EXPECT_TRUE(run.output.endsWith(QLatin1String("line 8\n"))) << run.output.toStdString();
        QFile::remove(dir.filePath(QStringLiteral("out")));
    }
}

} // namespace
