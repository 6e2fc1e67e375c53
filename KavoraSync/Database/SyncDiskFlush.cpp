/*
 * Runs the disk syncs on one worker thread at a time. request() leaves a path and a pending flag
 * that run() picks up until none is left, so three requests during one sync lead to a single
 * further sync, with the latest path.
 */
#include "KavoraSync/Database/SyncDiskFlush.h"

#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "KavoraSync/Database/SyncTrace.h"

SyncDiskFlush::~SyncDiskFlush()
{
    waitForIdle();
}

void SyncDiskFlush::request(const QString &databasePath)
{
    QMutexLocker lock(&mLock);
    mPath = databasePath;
    mPending = true;
    if (mRunning)
        return;
    mRunning = true;
    // The thread before has left its loop: joining it costs nothing.
    if (mThread.joinable())
        mThread.join();
    mThread = std::thread([this] { run(); });
}

void SyncDiskFlush::run()
{
    for (;;) {
        QString path;
        {
            QMutexLocker lock(&mLock);
            if (!mPending) {
                // Cleared under the same lock as the look at mPending, so a request is either seen
                // by this loop or starts a new thread.
                mRunning = false;
                return;
            }
            mPending = false;
            path = mPath;
        }
        if (!SqlDatabase::syncCommitted(path))
            SyncTrace::daemon(QStringLiteral("The sync database %1 could not be brought onto the disk").arg(path));
    }
}

void SyncDiskFlush::waitForIdle()
{
    std::thread finished;
    {
        QMutexLocker lock(&mLock);
        // Taken out under the lock but joined without it, because run() needs the lock to finish.
        finished.swap(mThread);
    }
    if (finished.joinable())
        finished.join();
}
