#pragma once
#include <QString>
#include <QVariantMap>

// What the monitor shows of the cycle's transfers: how many files are left
// to go up or come down, the rate, and the time left, as one tool-tip code
// line per progress record of the storage tool ("T1002||files||rate||time"
// for uploads, "T1005||..." for downloads). The counts of what waits are set
// at the start of each run; the time left is a moving average of the
// measured rate that lives as long as the cycle. Used on the cycle's thread.
class SyncTransferProgress
{
public:
    // Kinds of progress record.
    enum Kind { Upload = 1, Download = 2, DedupFiles = 5, DedupChecksums = 6 };

    void SetTotalBackupCount(qint64 count) { totalBackupCount_ = count; }
    void SetTotalBackupSize(qint64 size) { totalBackupSize = size; }
    void SetTotalRestoreCount(qint64 count) { totalRestoreCount = count; }
    void SetTotalRestoreSize(qint64 size) { totalRestoreSize = size; }
    qint64 totalBackupCount() const { return totalBackupCount_; }
    void SetQueriedForBackup(bool queried) { queriedForBackup = queried; }
    void SetQueriedForRestore(bool queried) { queriedForRestore = queried; }
    void ResetNecessaryVariablesForBackup();
    void ResetNecessaryVariablesForRestore();
    void ResetCumulativeCountVariablesForBackup();
    void ResetCumulativeCountVariablesForRestore();
    // When the current tool run of the direction began (seconds since 1970).
    void setRunStart(bool upload, double seconds) { (upload ? mUploadStart : mDownloadStart) = seconds; }

    // The tool-tip line for one progress record (keys "fileTransferedStatus",
    // "tansferMode", "totalFileCount", "speed", "BackedUpFileCount",
    // "TotalTrasferedSize", "TotalBackup Size", "RestorePendingSize"); empty
    // when the record gives none.
    QString sendDataToMonitor(const QVariantMap &record, int kind, double nowSeconds);
    // "2 mins", "1 hr", "3 days"...; empty without an estimate yet.
    QString totalTimeRemainingForBackup(double rate, qint64 pendingSize, bool forBackUp);
    // "12.34 KB/s", "1.00 MB/s"; never above "1.00 GB/s".
    static QString TransferRateConversion(double rate);

private:
    struct Direction
    {
        double previousTransferRate = 0;
        float avgSpeed = 0;
        int n = 0;
        float smootheningFactor = 0;
    };
    QString progressLine(const QVariantMap &record, bool upload, qint64 count, double nowSeconds);

    qint64 totalBackupCount_ = 0, totalBackupSize = 0, totalRestoreCount = 0, totalRestoreSize = 0;
    qint64 backupsetCount = 0, restoreSetCount = 0, backedupCount = 0, restoredFilesCount = 0;
    qint64 backupSetTransferredSize = 0, restoreSetTransferredSize = 0;
    qint64 transferredSizeBackup = 0, transferredSizeRestore = 0;
    bool queriedForBackup = false, queriedForRestore = false;
    qint64 mPreviousTransferedSizeForBackup = 0, mPreviousTransferedSizeForRestore = 0;
    Direction mUp, mDown;
    double mUploadStart = 0, mDownloadStart = 0;
};
