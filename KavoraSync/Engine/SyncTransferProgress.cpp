/*
 * Turns the storage tool's progress records into short texts with a code, the files left, the
 * speed and the time left. sendDataToMonitor counts the files and passes the record to
 * progressLine, which works out rate and bytes left and gets the time from
 * totalTimeRemainingForBackup. Counts, sizes and the speed average live on between calls, apart
 * for uploads and downloads, so records must come in order and once each. A run's last record adds
 * its figures to those carried over to later runs.
 */
#include "KavoraSync/Engine/SyncTransferProgress.h"

#include <cmath>

namespace {

qint64 number(const QVariantMap &record, const char *key)
{
    // A missing or unreadable field gives 0, the same as a real zero; where the difference
    // matters, the caller asks contains first.
    return record.value(QLatin1String(key)).toLongLong();
}

// "%d unit" for one, "%d units" else; the next whole unit once the rest
// passes half of it.
QString amount(qint64 whole, bool roundUp, const char *one, const char *many)
{
    // One that rounds up is no longer singular: 1 hour with roundUp gives "2 hrs".
    if (whole == 1 && !roundUp)
        return QStringLiteral("1 %1").arg(QLatin1String(one));
    return QStringLiteral("%1 %2").arg(whole + (roundUp ? 1 : 0)).arg(QLatin1String(many));
}

} // namespace

void SyncTransferProgress::ResetNecessaryVariablesForBackup()
{
    backupsetCount = backupSetTransferredSize = backedupCount = transferredSizeBackup = 0;
}

void SyncTransferProgress::ResetNecessaryVariablesForRestore()
{
    restoreSetCount = restoreSetTransferredSize = restoredFilesCount = transferredSizeRestore = 0;
}

void SyncTransferProgress::ResetCumulativeCountVariablesForBackup()
{
    // The size last seen and the speed average are not reset, so the next transfers start from a
    // known speed.
    ResetNecessaryVariablesForBackup();
    queriedForBackup = false;
    totalBackupCount_ = totalBackupSize = 0;
}

void SyncTransferProgress::ResetCumulativeCountVariablesForRestore()
{
    ResetNecessaryVariablesForRestore();
    queriedForRestore = false;
    totalRestoreCount = totalRestoreSize = 0;
}

QString SyncTransferProgress::sendDataToMonitor(const QVariantMap &record, int kind, double nowSeconds)
{
    if (kind == DedupChecksums)
        return QStringLiteral("Performing Sync Up...");
    if (kind == DedupFiles) {
        const qint32 left = qint32(totalBackupCount_ - number(record, "BackedUpFileCount"));
        return left > 0 ? QStringLiteral("T1002||%1").arg(left) : QString();
    }
    // Left before any counter changes, so an incomplete record does not count a file.
    if (!record.contains(QStringLiteral("totalFileCount")) || !record.contains(QStringLiteral("speed")))
        return QString();
    if (kind != Upload && kind != Download)
        return QString();
    const bool upload = kind == Upload;
    const bool finished = record.value(QStringLiteral("fileTransferedStatus")).toString() == QLatin1String("Done")
        && record.value(QStringLiteral("tansferMode")).toString() != QLatin1String("[Sync File]");
    qint64 remaining = 0;
    if (upload && totalBackupCount_ >= 1) {
        // With a total of 10, 4 files carried over and 2 finished since, 4 remain.
        backupsetCount += finished ? 1 : 0;
        remaining = totalBackupCount_ - backedupCount - backupsetCount;
    } else if (!upload && totalRestoreCount >= 1) {
        restoreSetCount += finished ? 1 : 0;
        remaining = totalRestoreCount - restoredFilesCount - restoreSetCount;
    }
    // Without a total, or once it is used up, the record's own counts decide; the count shown is
    // never below 1.
    if (remaining < 1)
        remaining = number(record, "totalFileCount") - number(record, "BackedUpFileCount");
    return progressLine(record, upload, remaining > 1 ? remaining : 1, nowSeconds);
}

QString SyncTransferProgress::progressLine(const QVariantMap &record, bool upload, qint64 count, double nowSeconds)
{
    const qint64 transferred = number(record, "TotalTrasferedSize");
    // References, so that the code below updates the members of the direction at hand.
    bool &queried = upload ? queriedForBackup : queriedForRestore;
    qint64 &baseline = upload ? backupSetTransferredSize : restoreSetTransferredSize;
    qint64 &previous = upload ? mPreviousTransferedSizeForBackup : mPreviousTransferedSizeForRestore;
    Direction &direction = upload ? mUp : mDown;
    // The flag works once: what the run had transferred up to the last record becomes the
    // baseline, which is not charged against the total.
    if (queried) {
        queried = false;
        baseline = previous;
    }
    // The run's average so far: bytes of the run over its time. A record of
    // a new run (fewer bytes than the last) starts from nothing.
    const bool fresh = transferred == 0 || transferred < previous;
    // nowSeconds must come from the same clock as the start times. 4096 bytes after 2 seconds give
    // a rate of 2048.
    const double elapsed = nowSeconds - (upload ? mUploadStart : mDownloadStart);
    double rate = fresh || elapsed <= 0 ? 0 : double(transferred) / elapsed;
    previous = transferred;
    // A new run has no average yet and borrows the last kept rate; if that is 0 too, the line ends
    // after the count.
    if (rate == 0)
        rate = direction.previousTransferRate;
    qint64 pending = 0;
    if (upload) {
        const qint64 runSize = number(record, "TotalBackup Size");
        const qint64 total = totalBackupSize < 1 || totalBackupSize < runSize ? runSize : totalBackupSize;
        // With a total of 1000, 300 transferred, a baseline of 200 and nothing carried over, 900
        // are pending: only 100 of the run's bytes count. The result is never less than what the
        // run itself still has to send.
        pending = total - transferred - transferredSizeBackup + baseline;
        if (pending < 1 || pending < runSize - transferred)
            pending = runSize - transferred;
    } else {
        const qint64 runPending = number(record, "RestorePendingSize");
        pending = totalRestoreSize - transferred - transferredSizeRestore + baseline;
        if (pending < 1 || pending < runPending)
            pending = runPending;
    }
    const QString timeLeft = totalTimeRemainingForBackup(rate, pending, upload);
    const QString code = upload ? QStringLiteral("T1002") : QStringLiteral("T1005");
    QString line = QStringLiteral("%1||%2").arg(code).arg(count);
    if (rate != 0)
        line += QStringLiteral("||") + TransferRateConversion(rate) + (timeLeft.isEmpty() ? QString() : QStringLiteral("||") + timeLeft);
    // The run's last record: only bytes beyond the baseline are carried over, so 600 transferred
    // with a baseline of 200 add 400.
    if (number(record, "totalFileCount") == number(record, "BackedUpFileCount")) {
        if (upload) {
            transferredSizeBackup += transferred - baseline;
            backedupCount += backupsetCount;
        } else {
            transferredSizeRestore += transferred - baseline;
            restoredFilesCount += restoreSetCount;
        }
    }
    return line;
}

QString SyncTransferProgress::totalTimeRemainingForBackup(double rate, qint64 pendingSize, bool forBackUp)
{
    if (pendingSize < 1)
        return QString();
    Direction &direction = forBackUp ? mUp : mDown;
    if (rate != 0) {
        // Without an earlier rate the first two samples give no time, as they are too few to judge
        // by. With one, it stands in for the first five samples, which damps the jumps of a
        // starting run.
        const int k = direction.n++;
        if (k < 2 && direction.previousTransferRate == 0)
            return QString();
        const double sample = k < 5 && direction.previousTransferRate != 0 ? direction.previousTransferRate : rate;
        // The weight of a new sample shrinks as they come in: 1 for k = 0, 0.5 for k = 2, 0.2 for
        // k = 8. With weight 1 the old average is dropped whole.
        direction.smootheningFactor = 2.0f / float(k + 2);
        direction.avgSpeed = (1 - direction.smootheningFactor) * direction.avgSpeed + direction.smootheningFactor * float(sample);
        if (k > 4)
            direction.previousTransferRate = rate;
    }
    if (direction.avgSpeed == 0)
        return QString();
    // The 1 added to the speed keeps the divisor above zero, and the last 1 keeps the result from
    // being 0: 1000000 bytes at 99999 give 11 seconds.
    const qint64 seconds = qint64(float(pendingSize) / (direction.avgSpeed + 1) + 1);
    const qint64 hours = seconds / 3600;
    const qint64 minutes = (seconds / 60) % 60;
    const qint64 rest = seconds % 60;
    // The largest unit that fits is shown, rounded by the next smaller one: 36 hours give "2
    // days", 90 minutes "2 hrs", 89 minutes "1 hr".
    if (seconds >= 86400)
        return amount(seconds / 86400, hours % 24 > 11, "day", "days");
    if (hours >= 1)
        return amount(hours, minutes > 29, "hr", "hrs");
    if (minutes >= 1)
        return amount(minutes, rest > 29, "min", "mins");
    if (rest < 0)
        return QString();
    return rest > 1 ? QStringLiteral("%1 secs").arg(rest) : QStringLiteral("1 sec");
}

QString SyncTransferProgress::TransferRateConversion(double rate)
{
    // The factors are about 1/1024 and 1/1048576, so a rate of 2048 bytes a second reads "2.00
    // KB/s".
    double x = rate * 0.0009766;
    if (x < 1024)
        return QStringLiteral("%1 KB/s").arg(x, 0, 'f', 2);
    x = rate * 9.537e-07;
    if (x < 1024)
        return QStringLiteral("%1 MB/s").arg(x, 0, 'f', 2);
    return QStringLiteral("1.00 GB/s");
}
