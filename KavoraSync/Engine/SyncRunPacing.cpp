/*
 * Decides whether a set of files asked for again goes now or waits. ran() records each run's set,
 * end and failures; both guards compare a new request with that record and park a held one in
 * mHeld. msUntilHeldMayGo() then gives the time left, and takeHeld() hands the files over and
 * empties the hold.
 */
#include "KavoraSync/Engine/SyncRunPacing.h"

#include <algorithm>
#include <utility>

QStringList SyncRunPacing::takeHeld()
{
    return std::exchange(mHeld, {});
}

bool SyncRunPacing::setSameBackupSetRepeated(const QStringList &paths, qint64 nowMs)
{
    if (nowMs - mLastEndMs >= mWaitMs || QSet<QString>(paths.cbegin(), paths.cend()) != mLastSet)
        return false;
    mHeld = paths;
    mHeldUntilMs = mLastEndMs + mWaitMs;
    return true;
}

SyncRunPacing::Repeat SyncRunPacing::setSameRestoreSetRepeated(const QStringList &paths, qint64 nowMs)
{
    if (mFailedRuns == 0 || QSet<QString>(paths.cbegin(), paths.cend()) != mLastSet)
        return Repeat::Go;
    // The first failed run and its repeats: one more than the limit. Each
    // try after the back-off that fails too stops the set for another one.
    const bool stopped = mFailedRuns > kRepeatLimit;
    // The eleventh failure in a row stops the set: a wait of 1000 ms becomes 60000 ms, counted
    // from the last run's end.
    const qint64 waitMs = stopped ? kStopBackOff * mWaitMs : mWaitMs;
    if (nowMs - mLastEndMs >= waitMs)
        return Repeat::Go;
    mHeld = paths;
    mHeldUntilMs = mLastEndMs + waitMs;
    return stopped ? Repeat::Stopped : Repeat::Held;
}

void SyncRunPacing::ran(const QStringList &paths, qint64 nowMs, bool failed)
{
    QSet<QString> set(paths.cbegin(), paths.cend());
    if (!failed)
        mFailedRuns = 0;
    else if (set == mLastSet && mFailedRuns > 0)
        ++mFailedRuns;
    else
        mFailedRuns = 1;
    mLastSet = std::move(set);
    mLastEndMs = nowMs;
}

qint64 SyncRunPacing::msUntilHeldMayGo(qint64 nowMs) const
{
    if (mHeld.isEmpty())
        return -1;
    return std::max<qint64>(0, mHeldUntilMs - nowMs);
}
