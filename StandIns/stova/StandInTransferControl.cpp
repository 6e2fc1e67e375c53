#include "StandInTransferControl.h"

#include <QFile>
#include <QThread>

namespace {
constexpr int kRereadMs = 100;
constexpr int kPausePollMs = 100;
} // namespace

StandInTransferControl::StandInTransferControl(const QString &bandwidthFile, const QString &cancelFile,
                                               qint64 fullRateBytesPerSecond, std::function<QString()> heldMarker)
    : mBandwidthFile(bandwidthFile), mCancelFile(cancelFile), mHeldMarker(std::move(heldMarker)),
      mFullRate(fullRateBytesPerSecond)
{
    refresh();
    mWindow.start();
}

QString StandInTransferControl::readSmallFile(const QString &path)
{
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(64)).trimmed();
}

void StandInTransferControl::refresh()
{
    mCancelled = readSmallFile(mCancelFile) == QLatin1String("3");
    bool ok = false;
    const int percent = readSmallFile(mBandwidthFile).toInt(&ok);
    mPercent = ok ? percent : 100;
    mSinceRead.start();
}

bool StandInTransferControl::cancelled()
{
    if (!mSinceRead.isValid() || mSinceRead.elapsed() >= kRereadMs)
        refresh();
    return mCancelled;
}

bool StandInTransferControl::checkpoint(qint64 bytesMoved)
{
    if (cancelled())
        return false;
    if (mPercent == -1 && mBeforeWait)
        mBeforeWait();
    if (mPercent == -1 && mHeldMarker) {
        QFile marker(mHeldMarker());
        if (!marker.fileName().isEmpty())
            marker.open(QIODevice::WriteOnly);
    }
    while (mPercent == -1) {
        QThread::msleep(kPausePollMs);
        refresh();
        if (mCancelled)
            return false;
        mWindow.restart();
        mWindowBytes = 0;
    }
    mWindowBytes += bytesMoved;
    if (mFullRate <= 0 || mPercent >= 100)
        return true;
    const qint64 rate = qMax<qint64>(1, mFullRate * qMax(1, mPercent) / 100);
    const qint64 dueMs = mWindowBytes * 1000 / rate;
    if (dueMs > mWindow.elapsed() && mBeforeWait)
        mBeforeWait();
    if (dueMs > mWindow.elapsed())
        QThread::msleep(quint64(dueMs - mWindow.elapsed()));
    return !cancelled();
}
