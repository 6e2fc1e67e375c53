/*
 * Measures the repeat wait from the end time ran() stores, using only the times callers pass in.
 */
#include "KavoraSync/Engine/SyncUploadPacing.h"

#include <algorithm>
#include <utility>

QStringList SyncUploadPacing::takeHeld()
{
    return std::exchange(mHeld, {});
}

bool SyncUploadPacing::setSameBackupSetRepeated(const QStringList &paths, qint64 nowMs)
{
    // Order and duplicates don't count; at exactly mWaitMs the same set may go.
    if (nowMs - mLastEndMs >= mWaitMs || QSet<QString>(paths.cbegin(), paths.cend()) != mLastSet)
        return false;
    mHeld = paths;
    return true;
}

void SyncUploadPacing::ran(const QStringList &paths, qint64 nowMs)
{
    mLastSet = QSet<QString>(paths.cbegin(), paths.cend());
    mLastEndMs = nowMs;
}

qint64 SyncUploadPacing::msUntilHeldMayGo(qint64 nowMs) const
{
    if (mHeld.isEmpty())
        return -1;
    // Ended at 1000 with a wait of 500: at 1200, 300 is left.
    return std::max<qint64>(0, mLastEndMs + mWaitMs - nowMs);
}
