// The monitor's transfer line: files left, rate and time left.
#include "KavoraSync/Engine/SyncTransferProgress.h"

#include <gtest/gtest.h>

namespace {

// RestorePendingSize is derived from the two sizes given, so record(3, 1, 100, 300, true) leaves
// 200 bytes pending. The same map serves uploads and downloads; the mode passed to
// sendDataToMonitor tells them apart.
QVariantMap record(qint64 files, qint64 done, qint64 transferred, qint64 runSize, bool fileDone)
{
    // The speed text stays at 10.00kB/s in every record while the lines expected below read 0.10
    // KB/s: the rate shown comes from bytes and run time, not from this text.
    return {{QStringLiteral("totalFileCount"), files},
            {QStringLiteral("BackedUpFileCount"), done},
            {QStringLiteral("speed"), QStringLiteral("10.00kB/s")},
            {QStringLiteral("TotalTrasferedSize"), transferred},
            {QStringLiteral("TotalBackup Size"), runSize},
            {QStringLiteral("RestorePendingSize"), runSize - transferred},
            {QStringLiteral("fileTransferedStatus"), fileDone ? QStringLiteral("Done") : QString()},
            {QStringLiteral("tansferMode"), QStringLiteral("[File]")}};
}

TEST(SyncTransferProgress, TimeLeftTexts)
{
    struct Case
    {
        qint64 seconds;
        const char *text;
    };
    // Each unit rounds to the nearest whole, halves up: 89 seconds is still 1 min, 90 is 2 mins,
    // 5400 (an hour and a half) is 2 hrs. Zero reads as 1 sec, so the text never says that no time
    // is left.
    const Case cases[] = {{61, "1 min"},     {89, "1 min"},       {90, "2 mins"},  {3600, "1 hr"},   {5400, "2 hrs"},
                          {129600, "2 days"}, {86400, "1 day"},   {1, "1 sec"},    {0, "1 sec"},     {45, "45 secs"}};
    for (const Case &c : cases) {
        // A new object for each case, since the samples of the case before would carry over into
        // its average.
        SyncTransferProgress progress;
        // Samples of 99 bytes/s (an average of 100 with the +1) until the
        // estimate settles; the pending bytes give the wanted seconds.
        QString text;
        // One second is taken off before multiplying: 90 seconds is asked for with 8900 pending
        // bytes. For 0 and 1 second the product is not above zero, and qMax keeps one byte
        // pending, because without pending bytes there is no text at all.
        for (int sample = 0; sample < 40; ++sample)
            text = progress.totalTimeRemainingForBackup(99, qMax<qint64>(1, (c.seconds - 1) * 100), true);
        EXPECT_EQ(text, QLatin1String(c.text)) << c.seconds;
    }
}

TEST(SyncTransferProgress, NoEstimateFromTheFirstTwoSamplesNorWithoutPendingBytes)
{
    SyncTransferProgress progress;
    EXPECT_EQ(progress.totalTimeRemainingForBackup(1000, 5000, true), QString());
    EXPECT_EQ(progress.totalTimeRemainingForBackup(1000, 5000, true), QString());
    EXPECT_FALSE(progress.totalTimeRemainingForBackup(1000, 5000, true).isEmpty());
    // Three samples are in by now, so the empty text comes from the zero pending bytes alone.
    EXPECT_EQ(progress.totalTimeRemainingForBackup(1000, 0, true), QString());
    // The download side keeps its own samples.
    EXPECT_EQ(progress.totalTimeRemainingForBackup(1000, 5000, false), QString());
}

TEST(SyncTransferProgress, RateTexts)
{
    // Units step by 1024: 10240 / 1024 gives 10.00 KB/s.
    EXPECT_EQ(SyncTransferProgress::TransferRateConversion(10240), QStringLiteral("10.00 KB/s"));
    EXPECT_EQ(SyncTransferProgress::TransferRateConversion(1048576), QStringLiteral("1.00 MB/s"));
    EXPECT_EQ(SyncTransferProgress::TransferRateConversion(1024.0 * 1048576), QStringLiteral("1.00 GB/s"));
    // The same division would give about 4657 GB/s; the text stops at 1.00 GB/s.
    EXPECT_EQ(SyncTransferProgress::TransferRateConversion(5e12), QStringLiteral("1.00 GB/s"));
}

TEST(SyncTransferProgress, FilesLeftCountDownFromTheWaitingCount)
{
    SyncTransferProgress progress;
    progress.SetTotalBackupCount(3);
    progress.SetTotalBackupSize(300);
    progress.ResetNecessaryVariablesForBackup();
    progress.SetQueriedForBackup(true);
    progress.setRunStart(true, 1000);
    // Times are in seconds: 100 bytes one second after the start at 1000 is 100 bytes/s, or 0.10
    // KB/s. The next record, 200 bytes after two seconds, keeps that rate while the count falls
    // from 2 to 1.
    EXPECT_EQ(progress.sendDataToMonitor(record(3, 1, 100, 300, true), SyncTransferProgress::Upload, 1001), QStringLiteral("T1002||2||0.10 KB/s"));
    EXPECT_EQ(progress.sendDataToMonitor(record(3, 2, 200, 300, true), SyncTransferProgress::Upload, 1002), QStringLiteral("T1002||1||0.10 KB/s"));
    // The last file: at least one is shown until the run ends.
    EXPECT_TRUE(progress.sendDataToMonitor(record(3, 3, 300, 300, true), SyncTransferProgress::Upload, 1003).startsWith(QStringLiteral("T1002||1||")));
    // Downloads have their line; a record without a rate gives none.
    progress.SetTotalRestoreCount(2);
    progress.setRunStart(false, 1000);
    EXPECT_TRUE(progress.sendDataToMonitor(record(2, 1, 50, 100, true), SyncTransferProgress::Download, 1001).startsWith(QStringLiteral("T1005||1")));
    QVariantMap noSpeed = record(2, 1, 50, 100, true);
    noSpeed.remove(QStringLiteral("speed"));
    EXPECT_EQ(progress.sendDataToMonitor(noSpeed, SyncTransferProgress::Download, 1001), QString());
}

TEST(SyncTransferProgress, WithoutAWaitingCountTheRunsOwnCountsShowAtLeastOne)
{
    SyncTransferProgress progress;
    progress.setRunStart(true, 1000);
    // No waiting count is set here, so the record's own numbers are used: 10 - 4 leaves 6, and 10
    // - 10 is raised to 1.
    EXPECT_TRUE(progress.sendDataToMonitor(record(10, 4, 40, 100, true), SyncTransferProgress::Upload, 1001).startsWith(QStringLiteral("T1002||6")));
    EXPECT_TRUE(progress.sendDataToMonitor(record(10, 10, 100, 100, true), SyncTransferProgress::Upload, 1002).startsWith(QStringLiteral("T1002||1")));
    // Deduplication: files left of the waiting count, none once reached.
    progress.SetTotalBackupCount(3);
    // A deduplication record carries no sizes or speed, and its line ends after the count: 3 - 1
    // leaves 2. Unlike an upload, a count that reaches zero gives an empty line.
    EXPECT_EQ(progress.sendDataToMonitor({{QStringLiteral("BackedUpFileCount"), 1}}, SyncTransferProgress::DedupFiles, 0), QStringLiteral("T1002||2"));
    EXPECT_EQ(progress.sendDataToMonitor({{QStringLiteral("BackedUpFileCount"), 3}}, SyncTransferProgress::DedupFiles, 0), QString());
    EXPECT_EQ(progress.sendDataToMonitor({}, SyncTransferProgress::DedupChecksums, 0), QStringLiteral("Performing Sync Up..."));
}

} // namespace
