/*
 * Adds up what both engines have sent or found in sync and turns it into the figures of a progress
 * message. Each parsed line goes through take, the end of an engine's run through engineRunEnded,
 * and progress then reads the sums without changing them.
 */
#include "KavoraDaemon/ClassicDriver/KVClassicRunMeter.h"

#include "KavoraDaemon/CoreOperation/KavoraCoreOperationProgressManager.h"
#include "CommonSources/Utility/KVDisplayFormat.h"
#include "CommonSources/Utility/TRUtility.h"

#include <algorithm>

// Assigning a fresh meter drops all sums and known paths of an earlier run.
void KVClassicRunMeter::start(quint64 totalBytes, const QDateTime &at)
{
    *this = KVClassicRunMeter();
    mTotalBytes = totalBytes;
    mStart = at;
}

void KVClassicRunMeter::take(const KVClassicProgress::Line &line, int engine)
{
    const int index = engine == 2 ? 1 : 0;
    if (!line.inSync()) {
        // The engine reports a running total, so the value replaces the last one; adding it would
        // count the same bytes again.
        mRunBytes[index] = quint64(std::max<qint64>(line.transferred, 0));
        return;
    }
    // Each path is counted in sync once, so a list sent again does not add its bytes twice.
    if (line.completed() && !mInSync.contains(line.path)) {
        mInSync.insert(line.path);
        mInSyncBytes += quint64(std::max<qint64>(line.size, 0));
    }
}

void KVClassicRunMeter::engineRunEnded(int engine, bool succeeded)
{
    // If engine 1 ends a run at 300 bytes and its next run stands at 100, it counts 400 after a
    // success but 100 after a failure.
    const int index = engine == 2 ? 1 : 0;
    if (succeeded)
        mEarlierBytes[index] += mRunBytes[index];
    mRunBytes[index] = 0;
}

// Files that grew since the walk can make the engines send more than the
// set held: the run never shows more than all of it.
quint64 KVClassicRunMeter::doneBytes() const
{
    const quint64 done = mInSyncBytes + mRunBytes[0] + mRunBytes[1] + mEarlierBytes[0] + mEarlierBytes[1];
    return std::min(done, mTotalBytes);
}

double KVClassicRunMeter::percentage() const
{
    // A total of 0 would divide by zero, so it shows 0 percent.
    return mTotalBytes == 0 ? 0 : std::min(100.0, double(doneBytes()) * 100.0 / double(mTotalBytes));
}

QVariantMap KVClassicRunMeter::progress(const KVClassicProgress::Line &line, const QDateTime &now, double pausedSeconds) const
{
    // At least one second is assumed, so neither a line at the very start nor a long pause brings
    // the time down to zero or below.
    const double elapsed = std::max(1.0, double(mStart.msecsTo(now)) / 1000.0);
    const auto active = qint64(std::max(1.0, elapsed - pausedSeconds));
    const quint64 done = doneBytes();
    // The subtraction cannot wrap around, because doneBytes never exceeds the total.
    const qint64 left = KavoraCoreOperationProgressManager::calculateEstimatedTime(double(mTotalBytes - done), double(done), active);
    const QString percent = QString::number(percentage(), 'f', 0);
    const QString doneText = TRUtility::formatedFileSizeAsString(done);
    const QString totalText = TRUtility::formatedFileSizeAsString(mTotalBytes);
    return {{QStringLiteral("filename"), line.path},
            {QStringLiteral("filesize"), TRUtility::formatedFileSizeAsString(line.size)},
            {QStringLiteral("tansferMode"), line.label},
            {QStringLiteral("Remotefilesize"), line.size},
            {QStringLiteral("percentage"), percent},
            {QStringLiteral("RemotePercentage"), percent},
            {QStringLiteral("cumulativetransfersize"), doneText},
            {QStringLiteral("totalsize"), totalText},
            {QStringLiteral("RemoteTotalSize"), QString::number(mTotalBytes)},
            {QStringLiteral("RemoteCumulativeSize"), QString::number(done)},
            {QStringLiteral("transferSpeed"), QStringLiteral("%1 out of %2").arg(doneText, totalText)},
            {QStringLiteral("RemoteTransferSpeed"), line.rate},
            {QStringLiteral("estimatedTime"), KVDisplayFormat::duration(done >= mTotalBytes ? 0 : left)},
            {QStringLiteral("elapsedtime"), KVDisplayFormat::duration(qint64(elapsed))}};
}
