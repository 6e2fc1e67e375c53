// The benchmarks' shared road script: a step that takes more than twice the
// median of its earlier runs keeps the work folder; others remove it.
#include "Platform/ChildProcess.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

struct Step
{
    QString seconds;
    bool kept;
};

// Runs road_timed for one case with the given history folder, then
// road_remove on a work folder; the output names what was kept.
ChildProcess::Result timedStep(const QString &history, const QString &work, const QString &seconds)
{
    const QString script = QStringLiteral(". \"$1\"; road_timed case-1 \"$2\"; road_remove \"$3\"");
    // As strict as the benchmarks that source it.
    return ChildProcess::run({QStringLiteral("/bin/bash"), QStringLiteral("-euo"), QStringLiteral("pipefail"),
                              QStringLiteral("-c"), script, QStringLiteral("bash"),
                              sourceFile(QStringLiteral("scripts/lib/road.sh")), seconds, work},
                             30000, {{QStringLiteral("KAVORA_BENCH_HISTORY"), history}});
}

} // namespace

TEST(RoadScript, StepsSlowerThanTwiceTheirMedianKeepTheWorkFolder)
{
    TempRoot root;
    const QString history = root.filePath(QStringLiteral("history"));
    // The first run has nothing to compare with; each later one is set
    // against the median of those before it.
    const QList<Step> steps = {
        {QStringLiteral("10.0"), false}, {QStringLiteral("12.5"), false}, {QStringLiteral("9.0"), false},
        {QStringLiteral("20.0"), false}, // median of 10, 12.5, 9 is 10: 20 is not more than twice it
        {QStringLiteral("25.5"), true},  // median of 9, 10, 12.5, 20 is 11.25
        {QStringLiteral("11.0"), false},
    };
    for (int i = 0; i < steps.size(); ++i) {
        const QString work = root.filePath(QStringLiteral("work-%1").arg(i));
        ASSERT_TRUE(QDir().mkpath(work + QStringLiteral("/logs")));
        const ChildProcess::Result result = timedStep(history, work, steps[i].seconds);
        ASSERT_TRUE(result.started && result.exitCode == 0) << result.standardError.constData();
        EXPECT_EQ(QFileInfo::exists(work), steps[i].kept) << "step " << i << ": " << result.standardError.constData();
        EXPECT_EQ(result.standardError.contains("kept for a look: " + work.toUtf8()), steps[i].kept)
            << result.standardError.constData();
    }
    QFile recorded(history + QStringLiteral("/case-1"));
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    EXPECT_EQ(recorded.readAll(), QByteArray("10.0\n12.5\n9.0\n20.0\n25.5\n11.0\n"));
}
