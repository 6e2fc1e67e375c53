#include "KavoraDaemon/Core/KVRemoteManageStarts.h"

#include <QThread>
#include <QTimer>

#include <algorithm>


KVRemoteManageStarts::KVRemoteManageStarts() = default;

KVRemoteManageStarts::~KVRemoteManageStarts() = default;

bool KVRemoteManageStarts::start(std::function<void()> task)
{
    return mPool.start(std::move(task));
}

bool KVRemoteManageStarts::pause(int seconds)
{
    return mPool.pause(std::chrono::seconds(std::max(0, seconds)));
}

bool KVRemoteManageStarts::stopping() const
{
    return mPool.stopping();
}

// Queued to the main thread without waiting when asked from elsewhere: a
// start's task never waits for the main thread, which may be waiting for
// the task at the daemon's exit.
void KVRemoteManageStarts::holdBack(int seconds, std::function<void()> then)
{
    QMetaObject::invokeMethod(&mMainThread, [this, seconds, then = std::move(then)]() mutable {
        if (mPool.stopping())
            return;
        delete mHold;
        auto *hold = new QTimer(&mMainThread);
        hold->setSingleShot(true);
        QObject::connect(hold, &QTimer::timeout, &mMainThread, [this, hold, then = std::move(then)] {
            hold->deleteLater();
            if (!mPool.stopping())
                then();
        });
        hold->start(std::max(0, seconds) * 1000);
        mHold = hold;
    });
}

bool KVRemoteManageStarts::isHeldBack() const
{
    return mHold && mHold->isActive();
}

bool KVRemoteManageStarts::stopAndWait(int timeoutMsecs)
{
    const bool stopped = mPool.stopAndWait(timeoutMsecs);
    // A hold still waiting finds the starts stopped when it fires.
    if (QThread::currentThread() == mMainThread.thread())
        delete mHold;
    return stopped;
}
