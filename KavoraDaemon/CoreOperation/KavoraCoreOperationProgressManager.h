#pragma once
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationProgressModel.h"
#include "KavoraDaemon/Logging/KavoraCoreOperationStatsModel.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariantMap>

// Turns the file reports of all engines of one core operation into one
// picture of the whole: bytes done, percentage, speed, elapsed and remaining
// time, completed and remaining file counts. The result is the progress
// dictionary that travels to the clients as "progressData" of
// "operationProgress" and to the dashboard.
//
// Owned by the operation's manager, which calls it under its own lock: the
// class takes no lock and is not safe for concurrent calls.
class KavoraCoreOperationProgressManager
{
public:
    // The figure in kB/s the tool reports when it moved nothing for a file.
    static const QString kNoTransferSpeed;

    KavoraCoreOperationProgressManager();

    // One file report of an engine: keeps both records and recomputes
    // everything.
    void showProgressDetailsForBackedUpData(const KavoraCoreOperationProgressModel &progressModelData,
                                            const KavoraCoreOperationStatsModel &statsModelData, qint64 engineNumber);
    // Keeps the largest transferred-bytes figure of the engine's current run.
    void updateBytesTransferredDetailsforEngine(qint64 engineNumber);
    // The engine finished its input list (the manager has moved its bytes
    // into cumulativePreviousSessionTransferredSize).
    void removeBytesTransferredDetailsforEngine(qint64 engineNumber);
    double enginesCumulativeTransferredBytes() const;
    void calculatePercentageCompeltion();
    void calculateAndUpdateTransferSpeedWithTotalSize();
    void calculatedEstimatedAndElapsedTimeForBackup();
    // Seconds still to go at the rate so far: 5 when nothing is done yet.
    static qint64 calculateEstimatedTime(double remainingBytes, double bytesDone, qint64 elapsedSeconds);
    void calculateCompletedRemainingFileCounts();
    // The progress dictionary; empty when the current record names no file.
    QVariantMap progressDetailsForOperation();
    // The keys of the progress dictionary that only tell about the file of
    // one report (its name, size, mode, status and stored forms).
    static QVariantMap fileDetails(const KavoraCoreOperationProgressModel &file);
    // Fills the record for a file found already on the server.
    void setProgressDetailsForfileName(const QString &path, double fileSize);
    void setUserNameForDedup(const QString &userName) { mUserName = userName; }

    QDateTime operationStartTime() const { return mOperationStartTime; }
    // A new operation starts: its percentage starts again from 0.
    void setOperationStartTime(const QDateTime &start);
    double timeElapsedSeconds() const { return mTimeElapsedSeconds; }
    void setTimeElapsedSeconds(double seconds) { mTimeElapsedSeconds = seconds; }
    double cumulativePreviousSessionTransferredSize() const { return mCumulativePreviousSessionTransferredSize; }
    void setCumulativePreviousSessionTransferredSize(double bytes) { mCumulativePreviousSessionTransferredSize = bytes; }
    const KavoraCoreOperationProgressModel &progressModel() const { return mProgressModel; }
    const KavoraCoreOperationStatsModel &statsModel() const { return mStatsModel; }
    double cumulativeTransferredSize() const { return mCumulativeTransferredSize; }
    double cumulativePercentage() const { return mCumulativePercentage; }
    quint64 totalSize() const { return mTotalSize; }
    QString elapsedtime() const { return mElapsedtime; }
    QString estimatedTimeString() const { return mEstimatedTimeString; }
    QString completedFileCount() const { return mCompletedFileCount; }
    QString remainingFileCount() const { return mRemainingFileCount; }
    QString userName() const { return mUserName; }

private:
    bool isDedupAccount() const;
    double secondsSinceStart() const;
    void addRunningFigures(QVariantMap &progress) const;
    void addFileFigures(QVariantMap &progress) const;

    KavoraCoreOperationProgressModel mProgressModel;
    KavoraCoreOperationStatsModel mStatsModel;
    QDateTime mOperationStartTime = QDateTime::currentDateTimeUtc();
    double mTimeElapsedSeconds = 0;
    QString mElapsedtime;
    QString mEstimatedTimeString;
    QString mCompletedFileCount;
    QString mRemainingFileCount;
    double mCumulativeTransferredSize = 0;
    double mCumulativePreviousSessionTransferredSize = 0;
    double mCumulativePercentage = 0;
    quint64 mTotalSize = 0;
    QHash<qint64, double> mTotalBytesTransferredDict;
    QString mUserName;
};
