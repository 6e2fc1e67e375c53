#include "KavoraSync/Engine/SyncVersionRestoreWatch.h"

#include <QTimer>

SyncVersionRestoreWatch::SyncVersionRestoreWatch(const QString &recordFile, int pollMs, std::function<void()> started,
                                                 std::function<void()> ended)
    : mFile(recordFile), mTold(SyncVersionRestoreRecord::read(recordFile)), mStarted(std::move(started)),
      mEnded(std::move(ended)), mTimer(new QTimer(this))
{
    connect(mTimer, &QTimer::timeout, this, &SyncVersionRestoreWatch::look);
    mTimer->start(pollMs);
}

void SyncVersionRestoreWatch::look()
{
    const SyncVersionRestoreRecord now = SyncVersionRestoreRecord::read(mFile);
    const bool started = now.startedMs > mTold.startedMs;
    const bool ended = now.endedMs > mTold.endedMs;
    mTold = now;
    // A restore that started and ended between two looks is told whole; an
    // end whose restore started after it is a new start still running.
    if (started && ended && now.startedMs > now.endedMs) {
        mEnded();
        mStarted();
        return;
    }
    if (started)
        mStarted();
    if (ended)
        mEnded();
}
