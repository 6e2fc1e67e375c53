/*
 * Remembers which files should not go up for now. A refused file waits until its state changes;
 * one left behind by a lost connection waits until it changes or a delay has passed. An upload run
 * is followed from uploadStarted through uploadSent to uploadEnded, which turns the unsent files
 * into waiting ones, and stillRefused answers from both records.
 */
#include "KavoraSync/Engine/SyncRefusedFiles.h"

#include "KavoraSync/Database/SyncTrace.h"

#include <QDateTime>

// True means news: the first refusal of this path, or one with another state or reason. A repeat
// returns false and changes nothing.
bool SyncRefusedFiles::refuse(const QString &relativePath, const SyncFileRecord &state, const QString &reason)
{
    const auto known = mRefused.constFind(relativePath);
    if (known != mRefused.cend() && known->state.sameState(state) && known->reason == reason)
        return false;
    mRefused.insert(relativePath, {state, reason});
    return true;
}

// The connection wait is checked first; once it is over or the file has changed, its entry is
// erased and an older refusal can still hold. An entry that no longer fits is forgotten for good,
// even if the file returns to its former state.
bool SyncRefusedFiles::stillRefused(const QString &relativePath, const SyncFileRecord &now, qint64 nowMs)
{
    const auto unreached = mUnreached.constFind(relativePath);
    if (unreached != mUnreached.cend()) {
        if (nowMs < 0)
            nowMs = QDateTime::currentMSecsSinceEpoch();
        // The end is exclusive: a wait until 61000 still holds at 60999 and is over at 61000.
        if (unreached->state.exists && unreached->state.sameState(now) && nowMs < unreached->untilMs)
            return true;
        mUnreached.erase(unreached);
    }
    const auto known = mRefused.constFind(relativePath);
    if (known == mRefused.cend())
        return false;
    if (known->state.exists && known->state.sameState(now))
        return true;
    mRefused.erase(known);
    return false;
}

// The mark is taken in either case: one that comes within the wait after the last true answer is
// dropped, not put off, and a new mark is needed.
bool SyncRefusedFiles::takeAddressStale(qint64 nowMs)
{
    if (!mAddressStale.exchange(false))
        return false;
    if (nowMs < 0)
        nowMs = QDateTime::currentMSecsSinceEpoch();
    if (mLastAddressAskMs >= 0 && nowMs - mLastAddressAskMs < mUnreachableWaitMs)
        return false;
    mLastAddressAskMs = nowMs;
    return true;
}

void SyncRefusedFiles::verificationFailed(const QString &name)
{
    mFailedVerifications.insert(name);
}

// Clears what an earlier run left, so uploadEnded judges this run alone. The lock covers the run's
// states and sent paths together.
void SyncRefusedFiles::uploadStarted(const QStringList &relativePaths, const QHash<QString, SyncFileRecord> &states)
{
    QMutexLocker lock(&mRunLock);
    mRunStates.clear();
    for (const QString &path : relativePaths)
        mRunStates.insert(path, states.value(path));
    mRunSent.clear();
}

void SyncRefusedFiles::uploadSent(const QString &relativePath)
{
    QMutexLocker lock(&mRunLock);
    mRunSent.insert(relativePath);
}

// Without a connection failure this only clears the run and returns an empty list. Example: a, b
// and c were started, a was sent and b did not exist; after a failure only c is put to wait and
// returned.
QStringList SyncRefusedFiles::uploadEnded(bool connectionFailed, const QString &reason, qint64 nowMs)
{
    QMutexLocker lock(&mRunLock);
    QStringList left;
    if (connectionFailed) {
        if (nowMs < 0)
            nowMs = QDateTime::currentMSecsSinceEpoch();
        for (auto it = mRunStates.cbegin(); it != mRunStates.cend(); ++it) {
            if (mRunSent.contains(it.key()) || !it.value().exists)
                continue;
            mUnreached.insert(it.key(), {it.value(), nowMs + mUnreachableWaitMs});
            left.append(it.key());
        }
    }
    mRunStates.clear();
    mRunSent.clear();
    left.sort();
    // One line a file, up to a screenful; a large set is told by its count.
    constexpr qsizetype kTold = 20;
    for (const QString &path : left.mid(0, kTold))
        SyncTrace::daemon(QStringLiteral("%1 left the upload queue: %2; it goes up again once it changes or in %3 s")
                              .arg(path, reason)
                              .arg(mUnreachableWaitMs / 1000.0));
    // With 25 files left, 20 get a line of their own and this one tells of 5 more.
    if (left.size() > kTold)
        SyncTrace::daemon(QStringLiteral("%1 more file(s) left the upload queue for the same reason").arg(left.size() - kTold));
    return left;
}
