#pragma once
#include <QElapsedTimer>
#include <QString>

#include <functional>

// The caller's hold on a running transfer, read between chunks: the
// bandwidth file ("--bw-file=": a percentage of full speed, "-1" pauses) and
// the cancel file ("--chk-cancel=": "3" stops). Both are re-read at most
// every 100 milliseconds. A transfer that waits on a pause creates the held
// marker file when it begins to wait, so that a test sees it is held.
class StandInTransferControl
{
public:
    StandInTransferControl(const QString &bandwidthFile, const QString &cancelFile, qint64 fullRateBytesPerSecond,
                           std::function<QString()> heldMarker = {});

    // Called after each chunk: waits while paused and paces the transfer to
    // the throttle. False when the transfer is to stop.
    bool checkpoint(qint64 bytesMoved);
    bool cancelled();
    // Called before the transfer waits (a pause or the throttle): what the
    // caller holds back goes out first.
    void setBeforeWait(std::function<void()> beforeWait) { mBeforeWait = std::move(beforeWait); }

private:
    void refresh();
    static QString readSmallFile(const QString &path);

    QString mBandwidthFile;
    QString mCancelFile;
    std::function<QString()> mHeldMarker;
    std::function<void()> mBeforeWait;
    qint64 mFullRate;
    int mPercent = 100;
    bool mCancelled = false;
    QElapsedTimer mSinceRead;
    QElapsedTimer mWindow;
    qint64 mWindowBytes = 0;
};
