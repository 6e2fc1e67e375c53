/*
 * Folds each engine's latest file report into totals for the whole operation and turns them into a
 * map of display values. A report enters through showProgressDetailsForBackedUpData, which stores
 * both records and then runs the calculations in a fixed order, since the speed, times and counts
 * read what the earlier steps left in the members. Bytes are kept per engine number and summed
 * with those of finished runs. progressDetailsForOperation only reads these members, so it shows
 * the state of the last calculation.
 */
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationProgressManager.h"

#include "KavoraDaemon/FileDatabase/DataBaseAccountInfo.h"
#include "CommonSources/Utility/KVDisplayFormat.h"
#include "CommonSources/Utility/TRUtility.h"

#include <algorithm>

const QString KavoraCoreOperationProgressManager::kNoTransferSpeed = QStringLiteral("0.00kB/s");

namespace {

// Estimates are shown as hours, minutes and seconds: keep them in range.
constexpr qint64 kLongestEstimate = qint64(999999) * 3600;

// Rounds to the nearest whole number and never uses an exponent: 12345678 gives "12345678", where
// QString::number with its default format would give "1.23457e+07".
QString wholeNumber(double value)
{
    return QString::asprintf("%.0f", value);
}

// Leaves the key out altogether for a null text, so a reader can tell "never set" from "empty": an
// empty text that is not null is still inserted.
void insertWhenSet(QVariantMap &map, const QString &key, const QString &value)
{
    if (!value.isNull())
        map.insert(key, value);
}

} // namespace

KavoraCoreOperationProgressManager::KavoraCoreOperationProgressManager() = default;

void KavoraCoreOperationProgressManager::setOperationStartTime(const QDateTime &start)
{
    mOperationStartTime = start;
    // calculatePercentageCompeltion never lowers this figure, so without the reset a new operation
    // would stay at the percentage of the last one. The byte figures are not touched here.
    mCumulativePercentage = 0;
}

// Looks the type up afresh at each call, for the name given to setUserNameForDedup, so a changed
// type counts from the next report on.
bool KavoraCoreOperationProgressManager::isDedupAccount() const
{
    const int type = DataBaseAccountInfo::current()->typeOfUser(mUserName);
    return type == 1 || type == 2;
}

double KavoraCoreOperationProgressManager::secondsSinceStart() const
{
    const double seconds = mOperationStartTime.msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0;
    // At least one second, because the speed divides by this value. It also covers a clock set
    // back, which makes the difference negative.
    return std::max(seconds, 1.0);
}

void KavoraCoreOperationProgressManager::showProgressDetailsForBackedUpData(
    const KavoraCoreOperationProgressModel &progressModelData, const KavoraCoreOperationStatsModel &statsModelData,
    qint64 engineNumber)
{
    mProgressModel = progressModelData;
    mStatsModel = statsModelData;
    updateBytesTransferredDetailsforEngine(engineNumber);
    // Sets mTotalSize and mCumulativeTransferredSize, which the steps below divide by or subtract;
    // it needs the engine's bytes recorded just before.
    calculatePercentageCompeltion();
    if (mTotalSize != 0 && !mProgressModel.transferSpeed.isNull())
        calculateAndUpdateTransferSpeedWithTotalSize();
    calculatedEstimatedAndElapsedTimeForBackup();
    calculateCompletedRemainingFileCounts();
}

// Reports of 400, 300 and 700 bytes leave 400, 400 and 700, so a late or zero figure cannot pull
// the sum down.
void KavoraCoreOperationProgressManager::updateBytesTransferredDetailsforEngine(qint64 engineNumber)
{
    const double bytes = mProgressModel.totalBytesTransferred;
    if (bytes > 0 && bytes > mTotalBytesTransferredDict.value(engineNumber, 0))
        mTotalBytesTransferredDict.insert(engineNumber, bytes);
}

// An entry left here would count its bytes twice once they are in the previous-session figure, and
// would hide the engine's next run until that run passed the old maximum.
void KavoraCoreOperationProgressManager::removeBytesTransferredDetailsforEngine(qint64 engineNumber)
{
    mTotalBytesTransferredDict.remove(engineNumber);
}

double KavoraCoreOperationProgressManager::enginesCumulativeTransferredBytes() const
{
    double sum = 0;
    for (const double bytes : mTotalBytesTransferredDict)
        sum += bytes;
    return sum;
}

void KavoraCoreOperationProgressManager::calculatePercentageCompeltion()
{
    const double syncBytes = double(mStatsModel.totalSyncFileSizeForEngine);
    double done = mCumulativePreviousSessionTransferredSize + enginesCumulativeTransferredBytes() + syncBytes;
    // Two counts of the same work, of which the larger wins. With 100 bytes from earlier runs, 200
    // from the engines, 50 synced and 400 considered, the first gives 350 and this one 450; of a
    // total of 1000 that is 45 percent.
    done = std::max(done, syncBytes + double(mStatsModel.totalBackedUpSizeConsideredForEngine));
    mTotalSize = mStatsModel.totalBackedUpFileSizeForEngine;
    // The cap keeps the remaining bytes from going negative when more was moved than the total
    // counts.
    done = std::min(done, double(mTotalSize));
    double percentage = mTotalSize ? std::min(done / double(mTotalSize) * 100.0, 100.0) : 0.0;
    // Never show 100 before everything is done.
    if (percentage > 99 && percentage < 100)
        percentage = 99;
    if (percentage == 100)
        done = double(mTotalSize);
    mCumulativeTransferredSize = done;
    // The total grows while the walk still counts files: the percentage a
    // user watches holds until the work done catches up, never going back.
    mCumulativePercentage = std::max(percentage, mCumulativePercentage);
}

void KavoraCoreOperationProgressManager::calculateAndUpdateTransferSpeedWithTotalSize()
{
    // The tool reports no speed for a file it did not have to move; show the
    // operation's real average rate instead of a made-up figure.
    if (mProgressModel.transferSpeed.trimmed() != kNoTransferSpeed)
        return;
    // Whole kilobytes, rounded down: 10485760 bytes in 20 seconds give "512kB/s", and less than
    // 1024 bytes a second gives "0kB/s".
    const qint64 kiloBytesPerSecond = qint64(mCumulativeTransferredSize / 1024.0 / secondsSinceStart());
    mProgressModel.transferSpeed = QStringLiteral("%1kB/s").arg(kiloBytesPerSecond);
}

void KavoraCoreOperationProgressManager::calculatedEstimatedAndElapsedTimeForBackup()
{
    const double elapsed = secondsSinceStart();
    const double remaining = double(mTotalSize) - mCumulativeTransferredSize;
    mEstimatedTimeString = KVDisplayFormat::duration(calculateEstimatedTime(remaining, mCumulativeTransferredSize, qint64(elapsed)));
    mTimeElapsedSeconds = elapsed;
    mElapsedtime = KVDisplayFormat::duration(qint64(elapsed));
}

// Scales the elapsed time by the ratio of bytes left to bytes done: 60 seconds for 100 bytes with
// 300 left give 180. A result under one second, as when nothing is left, also gives 5.
qint64 KavoraCoreOperationProgressManager::calculateEstimatedTime(double remainingBytes, double bytesDone,
                                                                  qint64 elapsedSeconds)
{
    constexpr qint64 kUnknown = 5;
    if (!(bytesDone > 0))
        return kUnknown;
    const double seconds = double(elapsedSeconds) * remainingBytes / bytesDone;
    // Written as a negation so that a NaN, which fails every comparison, ends here too and is
    // never converted to an integer.
    if (!(seconds >= 1))
        return kUnknown;
    // A long estimate is shown as computed (only kept displayable).
    return seconds >= double(kLongestEstimate) ? kLongestEstimate : qint64(seconds);
}

// With 100 considered, 60 done and 10 fetched, 30 remain; a dedup account shows 70 completed,
// another 60.
void KavoraCoreOperationProgressManager::calculateCompletedRemainingFileCounts()
{
    const quint64 done = mStatsModel.fileCountSuccessForEngine + mStatsModel.fileCountSyncForEngine;
    const quint64 fetched = mStatsModel.fileCountSyncFetchedFromDB;
    const quint64 considered = mStatsModel.fileCountConsideredForEngine;
    const bool dedup = isDedupAccount();
    mCompletedFileCount = QString::number(dedup ? done + fetched : done);
    if (considered == 0) {
        mRemainingFileCount = QStringLiteral("0");
        return;
    }
    // The counts are unsigned, so considered is compared with done before subtracting; a
    // difference below zero would wrap to a huge number.
    if (considered >= done && considered - done >= fetched) {
        mRemainingFileCount = QString::number(considered - done - fetched);
        return;
    }
    // Reached when done and fetched together exceed considered. With 100 considered, 95 done and
    // 10 fetched, a dedup account shows 5 and another 0.
    mRemainingFileCount = QString::number(dedup && considered > done ? considered - done : 0);
}

void KavoraCoreOperationProgressManager::addRunningFigures(QVariantMap &progress) const
{
    const QString doneText = TRUtility::formatedFileSizeAsString(mCumulativeTransferredSize);
    const QString totalText = TRUtility::formatedFileSizeAsString(QVariant::fromValue(mTotalSize));
    progress.insert(QStringLiteral("totalsize"), QVariant::fromValue(mTotalSize));
    progress.insert(QStringLiteral("cumulativetransfersize"), doneText);
    progress.insert(QStringLiteral("percentage"), wholeNumber(mCumulativePercentage));
    progress.insert(QStringLiteral("RemoteCumulativeSize"), wholeNumber(mCumulativeTransferredSize));
    progress.insert(QStringLiteral("RemotePercentage"), wholeNumber(mCumulativePercentage));
    progress.insert(QStringLiteral("RemoteTotalSize"), QString::number(mTotalSize));
    // Despite its key this is the "done out of total" text; the rate itself goes under "speed" and
    // "RemoteTransferSpeed".
    progress.insert(QStringLiteral("transferSpeed"), QStringLiteral("%1 %2 %3").arg(doneText, QStringLiteral("out of"), totalText));
    insertWhenSet(progress, QStringLiteral("speed"), mProgressModel.transferSpeed);
    insertWhenSet(progress, QStringLiteral("RemoteTransferSpeed"), mProgressModel.transferSpeed);
    insertWhenSet(progress, QStringLiteral("estimatedTime"), mEstimatedTimeString);
    insertWhenSet(progress, QStringLiteral("elapsedtime"), mElapsedtime);
    insertWhenSet(progress, QStringLiteral("dedupCompletedFiles"), mCompletedFileCount);
    insertWhenSet(progress, QStringLiteral("dedupRemainingFiles"), mRemainingFileCount);
    insertWhenSet(progress, QStringLiteral("encFilename"), mProgressModel.encFilename);
    insertWhenSet(progress, QStringLiteral("mpcName"), mProgressModel.mpcName);
    insertWhenSet(progress, QStringLiteral("folderID"), mProgressModel.folderID);
}

QVariantMap KavoraCoreOperationProgressManager::fileDetails(const KavoraCoreOperationProgressModel &file)
{
    QVariantMap progress;
    insertWhenSet(progress, QStringLiteral("checkSum"), file.checkSum);
    insertWhenSet(progress, QStringLiteral("Remotefilesize"), file.fileSizeString);
    insertWhenSet(progress, QStringLiteral("VersionNumber"), file.fileVersionNumber);
    insertWhenSet(progress, QStringLiteral("currentFilePercent"), file.percentageStr);
    insertWhenSet(progress, QStringLiteral("fileTransferedStatus"), file.fileTransferedStatus);
    // Inserted even when null, unlike the texts around it, so the key is present in every result.
    progress.insert(QStringLiteral("filename"), file.filename);
    if (file.filesize)
        progress.insert(QStringLiteral("filesize"), TRUtility::formatedFileSizeAsString(*file.filesize));
    insertWhenSet(progress, QStringLiteral("tansferMode"), file.tansferMode);
    if (file.filesize)
        progress.insert(QStringLiteral("fileSizeInBytes"), *file.filesize);
    insertWhenSet(progress, QStringLiteral("version"), file.version);
    insertWhenSet(progress, QStringLiteral("complete_seekid"), file.complete_seekid);
    insertWhenSet(progress, QStringLiteral("soft_link"), file.soft_link);
    insertWhenSet(progress, QStringLiteral("checksum_changed"), file.checksum_changed);
    insertWhenSet(progress, QStringLiteral("initial_checksum"), file.initial_checksum);
    return progress;
}

void KavoraCoreOperationProgressManager::addFileFigures(QVariantMap &progress) const
{
    // Replaces any key already in the map with the file's own value.
    progress.insert(fileDetails(mProgressModel));
    if (mStatsModel.fileCountConsideredForEngine != 0)
        progress.insert(QStringLiteral("totalFileCount"), QVariant::fromValue(mStatsModel.fileCountConsideredForEngine));
    progress.insert(QStringLiteral("totalsize"), qint64(mTotalSize));
}

QVariantMap KavoraCoreOperationProgressManager::progressDetailsForOperation()
{
    // A record without a file name yields no figures at all, not even the totals.
    if (mProgressModel.filename.isNull())
        return {};
    QVariantMap progress;
    addRunningFigures(progress);
    addFileFigures(progress);
    return progress;
}

// Changes only the file record: totals, percentage and counts stay as last calculated.
void KavoraCoreOperationProgressManager::setProgressDetailsForfileName(const QString &path, double fileSize)
{
    mProgressModel.totalQuotaSize = 0;
    mProgressModel.transferedFilePath = path;
    mProgressModel.filename = path;
    mProgressModel.fileTransferedStatus = QStringLiteral("Done");
    mProgressModel.tansferMode = QStringLiteral("[Sync File]");
    mProgressModel.filesize = fileSize;
    mProgressModel.transferSpeed = kNoTransferSpeed;
    mProgressModel.fileSizeString = TRUtility::formatedFileSizeAsString(fileSize);
    mProgressModel.fileVersionNumber = QStringLiteral("-1");
    mProgressModel.percentageStr = QStringLiteral("100%");
    // updateBytesTransferredDetailsforEngine ignores a zero, so such a file leaves the engine's
    // recorded bytes alone.
    mProgressModel.totalBytesTransferred = 0;
}
