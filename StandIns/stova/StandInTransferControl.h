#pragma once
#include <QElapsedTimer>
#include <QString>

// The caller's hold on a running transfer, read between chunks: the
// bandwidth file ("--bw-file=": a percentage of full speed, "-1" pauses) and
// the cancel file ("--chk-cancel=": "3" stops). Both are re-read at most
// every 100 milliseconds.
class StandInTransferControl
{
public:
    StandInTransferControl(const QString &bandwidthFile, const QString &cancelFile, qint64 fullRateBytesPerSecond);

    // Called after each chunk: waits while paused and paces the transfer to
    // the throttle. False when the transfer is to stop.
    bool checkpoint(qint64 bytesMoved);
    bool cancelled();

private:
    void refresh();
    static QString readSmallFile(const QString &path);

    QString mBandwidthFile;
    QString mCancelFile;
    qint64 mFullRate;
    int mPercent = 100;
    bool mCancelled = false;
    QElapsedTimer mSinceRead;
    QElapsedTimer mWindow;
    qint64 mWindowBytes = 0;
};
