#include "KavoraDaemon/ClassicDriver/KVClassicRunMeter.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

KVClassicProgress::Line line(const QString &path, qint64 size, qint64 transferred, bool inSync = false)
{
    KVClassicProgress::Line parsed;
    parsed.path = path;
    parsed.size = size;
    parsed.transferred = transferred;
    parsed.percent = 100;
    parsed.label = inSync ? QStringLiteral("[Sync File]") : QStringLiteral("[Full Backup]");
    parsed.rate = QStringLiteral("1.00MB/s");
    return parsed;
}

const QDateTime kStart = QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc());

} // namespace

// Each engine's lines count the bytes of its current run; a finished run's
// stay, a failed run's go (its list is sent again), and files in sync count
// once whichever engine reports them.
TEST(ClassicRunMeter, AddsEngineRunsAndFilesInSync)
{
    KVClassicRunMeter meter;
    meter.start(1000, kStart);
    meter.take(line(QStringLiteral("/a"), 100, 100), 1);
    meter.take(line(QStringLiteral("/b"), 200, 200), 2);
    meter.take(line(QStringLiteral("/c"), 50, 300), 1);
    EXPECT_EQ(meter.doneBytes(), 500u);
    meter.engineRunEnded(1, true);
    // Engine 1's next run counts from zero again.
    meter.take(line(QStringLiteral("/d"), 100, 100), 1);
    EXPECT_EQ(meter.doneBytes(), 600u);
    // Engine 2 fails: its run's 200 bytes are sent again by its retry.
    meter.engineRunEnded(2, false);
    EXPECT_EQ(meter.doneBytes(), 400u);
    meter.take(line(QStringLiteral("/e"), 80, 0, true), 2);
    meter.take(line(QStringLiteral("/e"), 80, 0, true), 1);
    EXPECT_EQ(meter.doneBytes(), 480u);
    EXPECT_DOUBLE_EQ(meter.percentage(), 48.0);
}

TEST(ClassicRunMeter, NeverShowsMoreThanTheWholeSet)
{
    KVClassicRunMeter meter;
    meter.start(100, kStart);
    meter.take(line(QStringLiteral("/grew"), 150, 150), 1);
    EXPECT_EQ(meter.doneBytes(), 100u);
    EXPECT_DOUBLE_EQ(meter.percentage(), 100.0);

    KVClassicRunMeter empty;
    empty.start(0, kStart);
    empty.take(line(QStringLiteral("/x"), 10, 10), 1);
    EXPECT_DOUBLE_EQ(empty.percentage(), 0.0);
}

// The time left follows the rate of the time the engines ran: a quarter
// done after 20 seconds, 10 of them paused, leaves 30 seconds; all done
// leaves none.
TEST(ClassicRunMeter, TimeLeftLeavesThePausedTimeOut)
{
    KVClassicRunMeter meter;
    meter.start(4000, kStart);
    const KVClassicProgress::Line quarter = line(QStringLiteral("/q"), 1000, 1000);
    meter.take(quarter, 1);
    QVariantMap progress = meter.progress(quarter, kStart.addSecs(20), 10);
    EXPECT_EQ(progress.value("estimatedTime").toString(), QStringLiteral("00:00:30"));
    EXPECT_EQ(progress.value("elapsedtime").toString(), QStringLiteral("00:00:20"));
    EXPECT_EQ(progress.value("percentage").toString(), QStringLiteral("25"));
    EXPECT_EQ(progress.value("RemoteCumulativeSize").toString(), QStringLiteral("1000"));
    EXPECT_EQ(progress.value("RemoteTotalSize").toString(), QStringLiteral("4000"));
    EXPECT_EQ(progress.value("filename").toString(), QStringLiteral("/q"));
    EXPECT_EQ(progress.value("RemoteTransferSpeed").toString(), QStringLiteral("1.00MB/s"));

    // Nothing sent yet: the time left is not known, and a short guess shows.
    KVClassicRunMeter fresh;
    fresh.start(4000, kStart);
    EXPECT_EQ(fresh.progress(line(QStringLiteral("/n"), 0, 0), kStart.addSecs(3), 0).value("estimatedTime").toString(),
              QStringLiteral("00:00:05"));

    const KVClassicProgress::Line rest = line(QStringLiteral("/r"), 3000, 4000);
    meter.take(rest, 1);
    EXPECT_EQ(meter.progress(rest, kStart.addSecs(60), 10).value("estimatedTime").toString(), QStringLiteral("00:00:00"));
}
