/*
 * Counts the files sent and in sync from the engines' lines, then judges the run from its failure
 * share.
 */
#include "KavoraDaemon/ClassicDriver/KVClassicRunTally.h"

// True only for a file newly counted as sent. In-sync paths are shared by both engines, completed
// ones kept per engine.
bool KVClassicRunTally::take(const KVClassicProgress::Line &line, int engine)
{
    const int index = engine == 2 ? 1 : 0;
    if (line.inSync()) {
        if (!mInSync.contains(line.path)) {
            mInSync.insert(line.path);
            ++mInSyncCount;
        }
        return false;
    }
    if (!line.completed() || mDone[index].contains(line.path))
        return false;
    mDone[index].insert(line.path);
    ++mSuccessCount;
    mBackedUpBytes += quint64(qMax<qint64>(line.size, 0));
    if (line.label == QLatin1String("[Full Backup]"))
        mFullBackupBytes += quint64(qMax<qint64>(line.offset, 0));
    return true;
}

KVClassicRunTally::Status KVClassicRunTally::findOperationStatus(int failureThresholdPercent) const
{
    if (mConnectionError && mFailureCount < 1)
        return Failure;
    if (mFailureCount < 1)
        return failureThresholdPercent < 0 ? Failure : Success;
    // Failures are at least 1 here, so the divisor is never 0. With 5 failures and 95 successes, a
    // threshold of 5 gives PartialSuccess, 4 gives Failure.
    const double percent = double(mFailureCount) * 100.0 / double(mFailureCount + mSuccessCount);
    return percent <= failureThresholdPercent ? PartialSuccess : Failure;
}
