#include "KavoraDaemon/CoreOperation/KavoraCoreOperationProgressManager.h"
#include "tests/KavoraDaemon/CoreOperation/Parsers/ParserTestSupport.h"
#include "tests/Support/QtPrinters.h"
#include "CommonSources/Utility/TRUtility.h"

#include <gtest/gtest.h>

namespace {

KavoraCoreOperationProgressModel fileRecord(const QString &path, double size, double engineBytes,
                                            const QString &speed = QStringLiteral("2.00kB/s"))
{
    KavoraCoreOperationProgressModel record;
    record.filename = path;
    record.transferedFilePath = path;
    record.filesize = size;
    record.fileSizeString = TRUtility::formatedFileSizeAsString(size);
    record.totalBytesTransferred = engineBytes;
    record.transferSpeed = speed;
    record.percentageStr = QStringLiteral("100");
    record.fileTransferedStatus = QStringLiteral("Done");
    record.tansferMode = QStringLiteral("[Full Backup]");
    record.fileVersionNumber = QStringLiteral("-1");
    return record;
}

KavoraCoreOperationStatsModel stats(quint64 total, quint64 considered = 10)
{
    KavoraCoreOperationStatsModel model;
    model.totalBackedUpFileSizeForEngine = total;
    model.fileCountConsideredForEngine = considered;
    return model;
}

class ProgressManager : public ::testing::Test
{
protected:
    ProgressManager()
    {
        manager.setUserNameForDedup(QStringLiteral("ann@example.com"));
        manager.setOperationStartTime(QDateTime::currentDateTimeUtc().addSecs(-100));
    }

    KavoraCoreOperationProgressManager manager;
};

} // namespace

TEST_F(ProgressManager, NothingDoneYet)
{
    manager.showProgressDetailsForBackedUpData(fileRecord("/a", 10, 0), stats(1000), 1);
    EXPECT_EQ(manager.cumulativePercentage(), 0);
    EXPECT_EQ(manager.estimatedTimeString(), QStringLiteral("00:00:05"));
    EXPECT_EQ(KavoraCoreOperationProgressManager::calculateEstimatedTime(100, 0, 10), 5);
}

TEST_F(ProgressManager, BytesOfAllEnginesAndFinishedRuns)
{
    manager.showProgressDetailsForBackedUpData(fileRecord("/a", 10, 200), stats(1000), 1);
    manager.showProgressDetailsForBackedUpData(fileRecord("/b", 10, 100), stats(1000), 2);
    // A smaller figure of the same run does not lower the engine's bytes.
    manager.showProgressDetailsForBackedUpData(fileRecord("/c", 10, 150), stats(1000), 1);
    EXPECT_EQ(manager.enginesCumulativeTransferredBytes(), 300);
    EXPECT_EQ(manager.cumulativeTransferredSize(), 300);
    EXPECT_EQ(manager.cumulativePercentage(), 30);

    // Engine 1 finished its list: its bytes move to the finished runs.
    manager.setCumulativePreviousSessionTransferredSize(200);
    manager.removeBytesTransferredDetailsforEngine(1);
    KavoraCoreOperationStatsModel withSync = stats(1000);
    withSync.totalSyncFileSizeForEngine = 50;
    manager.showProgressDetailsForBackedUpData(fileRecord("/d", 10, 120), withSync, 2);
    EXPECT_EQ(manager.cumulativeTransferredSize(), 200 + 120 + 50);

    // The transferred and sync bytes of the statistics when they are more.
    withSync.totalBackedUpSizeConsideredForEngine = 600;
    manager.showProgressDetailsForBackedUpData(fileRecord("/e", 10, 120), withSync, 2);
    EXPECT_EQ(manager.cumulativeTransferredSize(), 650);
}

TEST_F(ProgressManager, PercentageShowsOneHundredOnlyWhenAllIsDone)
{
    manager.showProgressDetailsForBackedUpData(fileRecord("/a", 10, 996), stats(1000), 1);
    EXPECT_EQ(manager.cumulativePercentage(), 99);
    EXPECT_EQ(manager.progressDetailsForOperation().value("percentage").toString(), QStringLiteral("99"));
    manager.showProgressDetailsForBackedUpData(fileRecord("/a", 10, 1500), stats(1000), 1);
    EXPECT_EQ(manager.cumulativePercentage(), 100);
    EXPECT_EQ(manager.cumulativeTransferredSize(), 1000);
}

// The walk still counts files while the engines run: the total grows under
// the bytes done, and the percentage holds until they catch up.
TEST_F(ProgressManager, PercentageNeverGoesBackWhileTheTotalGrows)
{
    struct Step
    {
        double engineBytes;
        quint64 total;
        double shown;
    };
    const Step steps[] = {{290, 1000, 29}, {300, 1100, 29}, {310, 1150, 29}, {330, 1150, 29},
                          {360, 1200, 30}, {1200, 1200, 100}};
    for (const Step &step : steps) {
        manager.showProgressDetailsForBackedUpData(fileRecord("/a", 10, step.engineBytes), stats(step.total), 1);
        EXPECT_DOUBLE_EQ(manager.cumulativePercentage(), step.shown) << step.engineBytes << " of " << step.total;
        EXPECT_EQ(manager.cumulativeTransferredSize(), step.engineBytes);
    }

    // The next operation starts again from nothing.
    manager.setOperationStartTime(QDateTime::currentDateTimeUtc());
    manager.removeBytesTransferredDetailsforEngine(1);
    manager.showProgressDetailsForBackedUpData(fileRecord("/b", 10, 50), stats(1000), 1);
    EXPECT_EQ(manager.cumulativePercentage(), 5);
}

TEST(ProgressManagerEstimate, IsTheRateSoFarAndNeverMadeUp)
{
    EXPECT_EQ(KavoraCoreOperationProgressManager::calculateEstimatedTime(900, 100, 10), 90);
    EXPECT_EQ(KavoraCoreOperationProgressManager::calculateEstimatedTime(43200, 1, 1), 43200);
    // Beyond 12 hours the estimate is still the computed one.
    EXPECT_EQ(KavoraCoreOperationProgressManager::calculateEstimatedTime(43201, 1, 1), 43201);
    EXPECT_EQ(KavoraCoreOperationProgressManager::calculateEstimatedTime(0, 100, 10), 5);
    EXPECT_EQ(KavoraCoreOperationProgressManager::calculateEstimatedTime(1e30, 1, 10), qint64(999999) * 3600);
}

TEST_F(ProgressManager, ElapsedAndRemainingTimes)
{
    manager.showProgressDetailsForBackedUpData(fileRecord("/a", 10, 250), stats(1000), 1);
    EXPECT_GE(manager.timeElapsedSeconds(), 100);
    EXPECT_LT(manager.timeElapsedSeconds(), 110);
    EXPECT_TRUE(manager.elapsedtime().startsWith(QStringLiteral("00:01:4"))) << manager.elapsedtime().toStdString();
    // 100 s for 250 bytes: 300 s for the remaining 750.
    EXPECT_TRUE(manager.estimatedTimeString().startsWith(QStringLiteral("00:05:"))) << manager.estimatedTimeString().toStdString();
}

TEST_F(ProgressManager, ANoTransferSpeedShowsTheRealAverageRate)
{
    manager.showProgressDetailsForBackedUpData(fileRecord("/a", 10, 512000, QStringLiteral("0.00kB/s")), stats(1024000), 1);
    const QString speed = manager.progressDetailsForOperation().value("speed").toString();
    // 512000 bytes in about 100 seconds.
    EXPECT_TRUE(speed == QStringLiteral("5kB/s") || speed == QStringLiteral("4kB/s")) << speed.toStdString();
    manager.showProgressDetailsForBackedUpData(fileRecord("/a", 10, 512000, QStringLiteral("0.01kB/s")), stats(1024000), 1);
    EXPECT_EQ(manager.progressDetailsForOperation().value("speed").toString(), QStringLiteral("0.01kB/s"));
}

TEST_F(ProgressManager, FileCountsOfPlainAndDeduplicatedAccounts)
{
    KavoraCoreOperationStatsModel model = stats(1000, 10);
    model.fileCountSuccessForEngine = 8;
    model.fileCountSyncForEngine = 4;
    model.fileCountSyncFetchedFromDB = 1;
    manager.showProgressDetailsForBackedUpData(fileRecord("/a", 10, 10), model, 1);
    EXPECT_EQ(manager.completedFileCount(), QStringLiteral("12"));
    EXPECT_EQ(manager.remainingFileCount(), QStringLiteral("0"));
    {
        AccountTypeScope dedup(2);
        model.fileCountConsideredForEngine = 15;
        manager.showProgressDetailsForBackedUpData(fileRecord("/a", 10, 10), model, 1);
        EXPECT_EQ(manager.completedFileCount(), QStringLiteral("13"));
        EXPECT_EQ(manager.remainingFileCount(), QStringLiteral("2"));
        model.fileCountConsideredForEngine = 12;
        manager.showProgressDetailsForBackedUpData(fileRecord("/a", 10, 10), model, 1);
        EXPECT_EQ(manager.remainingFileCount(), QStringLiteral("0"));
        model.fileCountConsideredForEngine = 13;
        model.fileCountSyncFetchedFromDB = 3;
        manager.showProgressDetailsForBackedUpData(fileRecord("/a", 10, 10), model, 1);
        EXPECT_EQ(manager.remainingFileCount(), QStringLiteral("1"));
    }
    model.fileCountConsideredForEngine = 0;
    manager.showProgressDetailsForBackedUpData(fileRecord("/a", 10, 10), model, 1);
    EXPECT_EQ(manager.remainingFileCount(), QStringLiteral("0"));
}

TEST_F(ProgressManager, ProgressDictionary)
{
    KavoraCoreOperationProgressModel record = fileRecord("/home/ann/a.txt", 2048, 500);
    record.complete_seekid = QStringLiteral("77");
    manager.showProgressDetailsForBackedUpData(record, stats(1000, 3), 1);
    const QVariantMap progress = manager.progressDetailsForOperation();
    EXPECT_EQ(progress.value("filename").toString(), QStringLiteral("/home/ann/a.txt"));
    EXPECT_EQ(progress.value("percentage").toString(), QStringLiteral("50"));
    EXPECT_EQ(progress.value("RemotePercentage").toString(), QStringLiteral("50"));
    EXPECT_EQ(progress.value("RemoteCumulativeSize").toString(), QStringLiteral("500"));
    EXPECT_EQ(progress.value("RemoteTotalSize").toString(), QStringLiteral("1000"));
    EXPECT_EQ(progress.value("totalsize").toLongLong(), 1000);
    EXPECT_EQ(progress.value("cumulativetransfersize").toString(), TRUtility::formatedFileSizeAsString(500.0));
    EXPECT_EQ(progress.value("transferSpeed").toString(), TRUtility::formatedFileSizeAsString(500.0)
                                                              + QStringLiteral(" out of ")
                                                              + TRUtility::formatedFileSizeAsString(1000));
    EXPECT_EQ(progress.value("speed").toString(), QStringLiteral("2.00kB/s"));
    EXPECT_EQ(progress.value("RemoteTransferSpeed").toString(), QStringLiteral("2.00kB/s"));
    EXPECT_EQ(progress.value("currentFilePercent").toString(), QStringLiteral("100"));
    EXPECT_EQ(progress.value("filesize").toString(), TRUtility::formatedFileSizeAsString(2048.0));
    EXPECT_EQ(progress.value("fileSizeInBytes").toDouble(), 2048);
    EXPECT_EQ(progress.value("Remotefilesize").toString(), record.fileSizeString);
    EXPECT_EQ(progress.value("VersionNumber").toString(), QStringLiteral("-1"));
    EXPECT_EQ(progress.value("totalFileCount").toULongLong(), 3u);
    EXPECT_EQ(progress.value("complete_seekid").toString(), QStringLiteral("77"));
    EXPECT_FALSE(progress.contains("soft_link"));
    EXPECT_FALSE(progress.contains("encFilename"));
    EXPECT_TRUE(progress.contains("estimatedTime"));
    EXPECT_TRUE(progress.contains("elapsedtime"));
    EXPECT_EQ(progress.value("dedupCompletedFiles").toString(), QStringLiteral("0"));
    EXPECT_EQ(progress.value("dedupRemainingFiles").toString(), QStringLiteral("3"));

    manager.showProgressDetailsForBackedUpData(KavoraCoreOperationProgressModel(), stats(1000), 1);
    EXPECT_TRUE(manager.progressDetailsForOperation().isEmpty());
}

TEST_F(ProgressManager, AFileAlreadyOnTheServer)
{
    manager.setProgressDetailsForfileName(QStringLiteral("/home/ann/s.txt"), 300);
    const KavoraCoreOperationProgressModel &record = manager.progressModel();
    EXPECT_EQ(record.filename, QStringLiteral("/home/ann/s.txt"));
    EXPECT_EQ(record.fileTransferedStatus, QStringLiteral("Done"));
    EXPECT_EQ(record.tansferMode, QStringLiteral("[Sync File]"));
    EXPECT_EQ(record.transferSpeed, QStringLiteral("0.00kB/s"));
    EXPECT_EQ(record.fileVersionNumber, QStringLiteral("-1"));
    EXPECT_EQ(record.percentageStr, QStringLiteral("100%"));
    EXPECT_EQ(record.filesize, std::optional<double>(300));
}

TEST(ProgressModel, ACopyStartsItsQuotaAndParseMarkAfresh)
{
    KavoraCoreOperationProgressModel record;
    record.filename = QStringLiteral("/a");
    record.totalQuotaSize = 12;
    record.gotParseOutPut = true;
    const KavoraCoreOperationProgressModel copy = record.copy();
    EXPECT_EQ(copy.filename, QStringLiteral("/a"));
    EXPECT_EQ(copy.totalQuotaSize, 0);
    EXPECT_FALSE(copy.gotParseOutPut);
}
