/*
 * Drives KavoraOperationStatistics with hand-set counts and error records, then checks its stats
 * model, the callbacks to its delegate and its final report. The fixture ties one operation, one
 * recording delegate and one statistics object together. A test sets the operation's state or the
 * counts, feeds records through the update methods and reads the same objects back. The newline
 * tests also go through a property list on disk, whose path depends on the user name.
 */
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"
#include "KavoraDaemon/CoreOperation/KavoraOperationStatistics.h"
#include "Platform/PropertyList.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// Keeps what the statistics pass on, so a test can tell a record that was forwarded from one that
// was only counted. Its totals grow over the whole life of the object.
struct RecordingDelegate : KavoraOperationStatistics::Delegate
{
    void operationDidReceiveErrorFileData(const KavoraOperationErrorDataModel &record) override { records << record; }
    void operationDidStartRetry() override { ++retries; }
    void terminateAllOperation() override { ++terminations; }
    void writeTraceWithString(const QString &text, bool) override { traces << text; }
    QList<KavoraOperationErrorDataModel> records;
    QStringList traces;
    int retries = 0;
    int terminations = 0;
};

class OperationStatisticsTest : public ::testing::Test
{
protected:
    // Writes straight into the model, past the update methods, so the delegate hears nothing and
    // the starting counts need not add up.
    void setCounts(quint64 considered, quint64 success, quint64 sync, quint64 failure)
    {
        KavoraCoreOperationStatsModel &s = statistics.progressStatsModel();
        s.fileCountConsideredForEngine = considered;
        s.fileCountSuccessForEngine = success;
        s.fileCountSyncForEngine = sync;
        s.fileCountFailureForEngine = failure;
    }

    KavoraOperationErrorDataModel error(int type, qint64 code = 0, const QString &name = QStringLiteral("/a/f"),
                                        const QString &description = QStringLiteral("Reason: x")) const
    {
        KavoraOperationErrorDataModel record;
        record.FailureType = type;
        record.errorCode = code;
        record.errorFileName = name;
        record.errorDescription = description;
        return record;
    }

    TempRoot root;
    std::shared_ptr<KavoraOperationDataModel> operation = std::make_shared<KavoraOperationDataModel>();
    RecordingDelegate delegate;
    // Declared last because its initializer uses operation and the address of delegate: members
    // are built in this order and destroyed in reverse, so both outlive it.
    KavoraOperationStatistics statistics{operation, &delegate};
};

// What neither succeeded nor was in sync has to be a failure. In the first row 100 - 90 - 5 = 5,
// so the 3 recorded failures become 5 and the unexplained 2 raise the mismatch flag. Two newline
// names explain them in the second row; a single name in the fourth does not, and the flag stays.
// In the third row 95 + 5 already fill 100, so the two names raise considered to 102 and failures
// to 2.
TEST_F(OperationStatisticsTest, ReconciliationMakesTheCountsAddUp)
{
    struct Case
    {
        quint64 considered, success, sync, failure;
        QStringList newlineNames;
        quint64 finalConsidered, finalFailure;
        bool mismatch;
        int newlineRecords;
    } cases[] = {
        {100, 90, 5, 3, {}, 100, 5, true, 0},
        {100, 90, 5, 3, {"/a/x\ny", "/a/z\nw"}, 100, 5, false, 2},
        // Names that were never considered join the considered count.
        {100, 95, 5, 0, {"/a/x\ny", "/a/z\nw"}, 102, 2, false, 2},
        {100, 90, 5, 3, {"/a/x\ny"}, 100, 5, true, 1},
        {100, 99, 5, 0, {}, 100, 0, true, 0},
        {10, 10, 0, 0, {}, 10, 0, false, 0},
    };
    for (const Case &c : cases) {
        // Records and counts add up over calls, so a row needs its own delegate and statistics;
        // only the operation is shared.
        RecordingDelegate fresh;
        KavoraOperationStatistics counts(operation, &fresh);
        KavoraCoreOperationStatsModel &s = counts.progressStatsModel();
        s.fileCountConsideredForEngine = c.considered;
        s.fileCountSuccessForEngine = c.success;
        s.fileCountSyncForEngine = c.sync;
        s.fileCountFailureForEngine = c.failure;
        counts.reconcileCounts(c.newlineNames);
        EXPECT_EQ(s.fileCountConsideredForEngine, c.finalConsidered) << c.success << "/" << c.newlineNames.size();
        EXPECT_EQ(s.fileCountFailureForEngine, c.finalFailure) << c.success << "/" << c.newlineNames.size();
        EXPECT_EQ(s.didFailureCountMismatchOccur, c.mismatch) << c.success << "/" << c.newlineNames.size();
        EXPECT_EQ(fresh.records.size(), c.newlineRecords);
        // In the fifth row 99 + 5 = 104 exceeds the 100 considered. No unsigned failure count can
        // close that gap, so the row expects 0 failures and the mismatch flag instead of a
        // matching sum.
        if (c.success + c.sync <= c.considered)
            EXPECT_EQ(s.fileCountConsideredForEngine, s.fileCountSuccessForEngine + s.fileCountSyncForEngine + s.fileCountFailureForEngine);
    }
}

TEST_F(OperationStatisticsTest, FailuresByCode)
{
    // ErrorParserTest shows code 1012 for a failed verification, 3001 and 3002 for missing items.
    // The three all count as failures and reach the delegate; one also enters the verification
    // count, two the special-error count.
    statistics.updateFailureError(error(4, 1012));
    statistics.updateFailureError(error(4, 3001));
    statistics.updateFailureError(error(4, 3002));
    EXPECT_EQ(statistics.progressStatsModel().fileCountFailureForEngine, 3u);
    EXPECT_EQ(statistics.verificationFailedCount(), 1);
    EXPECT_EQ(statistics.progressStatsModel().fileCountSpecialErrorForEngine, 2u);
    EXPECT_EQ(delegate.records.size(), 3);

    // A file name clashing with a folder name is dropped: neither the failure count nor the
    // delegate's list moves from 3.
    statistics.updateFailureError(
        error(4, 0, QString(), QStringLiteral("KVSTOVA:(Directory) A FILE NAME WITH THE SAME DIRECTORY NAME ALREADY EXISTS")));
    EXPECT_EQ(statistics.progressStatsModel().fileCountFailureForEngine, 3u);
    EXPECT_EQ(delegate.records.size(), 3);
}

// A skipped file has to leave the considered counts, but it waits in skipCount() until the
// operation is in state 4002. The adjustment then takes it off both totals, 10 - 1 = 9, and
// returns skipCount() to 0, so the same skip is not left to be subtracted again.
TEST_F(OperationStatisticsTest, SkipsWaitUntilTheListsAreComplete)
{
    setCounts(10, 0, 0, 0);
    statistics.setTotalFilesConsidered(10);
    statistics.updateSkipErrorForFileData(error(3));
    EXPECT_EQ(statistics.progressStatsModel().fileCountConsideredForEngine, 10u);
    EXPECT_EQ(statistics.skipCount(), 1u);
    operation->setEngineFileCreationState(4002);
    statistics.adjustConsideredFilesCount();
    EXPECT_EQ(statistics.progressStatsModel().fileCountConsideredForEngine, 9u);
    EXPECT_EQ(statistics.totalFilesConsidered(), 9u);
    EXPECT_EQ(statistics.skipCount(), 0u);
}

// 3 - 4 would wrap round on an unsigned count, so a correction larger than the count is left out
// and 3 stays, while considered still grows to 12. One that fits is applied: 3 - 2 = 1.
TEST_F(OperationStatisticsTest, ReadjustmentNeverMakesFailuresNegative)
{
    setCounts(10, 0, 0, 3);
    statistics.reAdjustConsideredFilesCount({{"consideredFileCount", 2}, {"failureFileCount", 4}});
    EXPECT_EQ(statistics.progressStatsModel().fileCountConsideredForEngine, 12u);
    EXPECT_EQ(statistics.progressStatsModel().fileCountFailureForEngine, 3u);
    statistics.reAdjustConsideredFilesCount({{"failureFileCount", 2}});
    EXPECT_EQ(statistics.progressStatsModel().fileCountFailureForEngine, 1u);
}

// The first critical error moves the operation to Failed, stores its code and asks for
// termination. The second meets an operation that has already failed, so 1006 stays the reported
// cause.
TEST_F(OperationStatisticsTest, CriticalErrorFailsARunningOrPausedOperationOnce)
{
    operation->setOperationCurrentState(KavoraOperationDataModel::Paused);
    statistics.updateCriticalError(error(1, 1006, QString(), QStringLiteral("Reason: blocked")));
    EXPECT_EQ(operation->operationCurrentState(), KavoraOperationDataModel::Failed);
    EXPECT_EQ(operation->operationErrorCode(), 1006);
    EXPECT_EQ(delegate.terminations, 1);
    statistics.updateCriticalError(error(1, 1005, QString(), QStringLiteral("Reason: other")));
    EXPECT_EQ(delegate.terminations, 1);
    EXPECT_EQ(statistics.errorDataModel().errorCode, 1006);

    const KavoraOperationStatistics::CompletionReport report = statistics.completionReport();
    EXPECT_EQ(report.status, 2);
    EXPECT_EQ(report.data.value("errorData").value<KavoraOperationErrorDataModel>().errorCode, 1006);
}

TEST_F(OperationStatisticsTest, RetryErrorsTellTheControllerWithoutCounting)
{
    statistics.updateRetryFailureError(error(2));
    EXPECT_EQ(delegate.retries, 1);
    EXPECT_EQ(statistics.progressStatsModel().fileCountFailureForEngine, 0u);
}

TEST_F(OperationStatisticsTest, CompletionStatusByState)
{
    operation->setOperationCurrentState(KavoraOperationDataModel::Stopped);
    EXPECT_EQ(statistics.completionReport().status, 3);
    // The key is absent when no critical error was recorded, so a reader of the report has to test
    // for it first.
    EXPECT_FALSE(statistics.completionReport().data.contains("errorData"));
    operation->setOperationCurrentState(KavoraOperationDataModel::Completed);
    EXPECT_EQ(statistics.completionReport().status, 0);
    EXPECT_TRUE(statistics.completionReport().data.contains("statsData"));
}

TEST_F(OperationStatisticsTest, EndRecordsForMissingItems)
{
    // The file list and the folder list add one record each, files first.
    statistics.updateFileStatsWithMissingFilesCount({true, {"/gone/file"}, QString(), {"/gone/folder"}},
                                                    QStringLiteral("alice"));
    ASSERT_EQ(delegate.records.size(), 2);
    EXPECT_EQ(delegate.records.at(0).errorCode, 3001);
    EXPECT_EQ(delegate.records.at(0).FailureType, 4);
    EXPECT_TRUE(delegate.records.at(1).errorDescription.endsWith("/gone/folder Reason : File / Folder does not exist"));
}

TEST_F(OperationStatisticsTest, NewlineListOfTheOperationsKindIsUsedAndTheOthersAreEmptied)
{
    const QString path = KavoraOperationStatistics::newlineFilesListPath(QStringLiteral("alice"));
    ASSERT_FALSE(path.isEmpty());
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{"OnlineNewlineFilesList", QVariantList{"/a/x\ny"}},
                                                          {"LocalNewlineFilesList", QVariantList{"/l/x\ny"}}}));
    // 3 - 2 leaves one file unaccounted for. The one name in the online list explains it and
    // becomes a failure record, line break included.
    setCounts(3, 2, 0, 0);
    statistics.checkForFailureCountMismatch(QStringLiteral("alice"));
    EXPECT_EQ(statistics.progressStatsModel().fileCountFailureForEngine, 1u);
    ASSERT_EQ(delegate.records.size(), 1);
    EXPECT_EQ(delegate.records.first().errorFileName, QStringLiteral("/a/x\ny"));
    const QVariantMap after = PropertyList::readFile(path).toMap();
    EXPECT_EQ(after.value("OnlineNewlineFilesList").toList().size(), 1);
    EXPECT_TRUE(after.value("LocalNewlineFilesList").toList().isEmpty());
    // This key was not in the file written above: emptying adds a missing list rather than passing
    // over it.
    EXPECT_TRUE(after.contains("CDPBackupeNewlineFilesList"));
}

TEST_F(OperationStatisticsTest, ImageExtensions)
{
    EXPECT_TRUE(KavoraOperationStatistics::isSupportedFileType(QStringLiteral("/a/B.JPG")));
    EXPECT_TRUE(KavoraOperationStatistics::isSupportedFileType(QStringLiteral("x.tga")));
    EXPECT_FALSE(KavoraOperationStatistics::isSupportedFileType(QStringLiteral("x.txt")));
}

} // namespace

// The end of a backup empties the other kinds' lists; lists empty already
// leave the file in place (no rewrite, which waits on a busy disk), and one
// that holds a name is still emptied.
TEST_F(OperationStatisticsTest, EmptyNewlineListsAreNotWrittenAgainAtTheEnd)
{
    const QString path = KavoraOperationStatistics::newlineFilesListPath(QStringLiteral("alice"));
    ASSERT_FALSE(path.isEmpty());
    QDir().mkpath(QFileInfo(path).path());
    // Tells whether the file was replaced, which unchanged content would not show: a new file
    // moved over the old one has another inode. 0 stands for a failed stat.
    const auto inode = [&] {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    statistics.clearDataForLocalBackup(QStringLiteral("alice"));
    EXPECT_FALSE(QFileInfo::exists(path)); // no file is made for nothing
    ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{"LocalNewlineFilesList", QVariantList{"/l/x\ny"}}}));
    statistics.clearDataForLocalBackup(QStringLiteral("alice"));
    // Taken after the call that had a name to remove, so the comparison is about the next call
    // alone, which finds nothing to empty.
    const ino_t emptied = inode();
    EXPECT_TRUE(PropertyList::readFile(path).toMap().value("LocalNewlineFilesList").toList().isEmpty());
    statistics.clearDataForLocalBackup(QStringLiteral("alice"));
    EXPECT_EQ(inode(), emptied);
    const QVariantMap after = PropertyList::readFile(path).toMap();
    for (const char *key : {"LocalNewlineFilesList", "NetworkDriveNewlineFilesList", "CDPBackupeNewlineFilesList"})
        EXPECT_TRUE(after.contains(key) && after.value(key).toList().isEmpty()) << key;
}
