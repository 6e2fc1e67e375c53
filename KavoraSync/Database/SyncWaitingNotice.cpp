/*
 * Keeps a bounded queue of full paths, each held once, and hands it piece by piece to a post
 * function, by default one that sends a notification on the session bus. The list gives the order
 * and the set answers whether a path is held already; both hold the same paths and change together
 * under one lock. Paths join at the back, and each postNext call sends at most one piece from the
 * front, measuring its rest by the time the caller passes in.
 */
#include "KavoraSync/Database/SyncWaitingNotice.h"

#include <algorithm>

#include "KavoraSync/Database/SyncTrace.h"
#include "Platform/DistributedNotificationCenter.h"

SyncWaitingNotice::SyncWaitingNotice(Post post) : mPost(post ? std::move(post) : Post(postOnSessionBus))
{
}

bool SyncWaitingNotice::postOnSessionBus(const QStringList &fullPaths)
{
    return DistributedNotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("FilessyncListGot"), QString(), {{QStringLiteral("syncList"), fullPaths}});
}

bool SyncWaitingNotice::postAll(const QStringList &fullPaths, const Post &post)
{
    const qsizetype told = std::min(fullPaths.size(), kHeldAtMost);
    for (qsizetype at = 0; at < told; at += kPiece) {
        // 2500 paths go as pieces of 1000, 1000 and 500.
        if (!post(fullPaths.mid(at, std::min(kPiece, told - at))))
            return false;
    }
    return true;
}

qsizetype SyncWaitingNotice::room() const
{
    QMutexLocker lock(&mLock);
    return std::max<qsizetype>(0, kHeldAtMost - mHeld.size());
}

void SyncWaitingNotice::add(const QStringList &fullPaths, qsizetype notGiven)
{
    QMutexLocker lock(&mLock);
    qsizetype left = notGiven;
    for (const QString &path : fullPaths) {
        if (mHeldSet.contains(path))
            continue;
        // A path turned away here does not enter the set, so a repeat of it in the same batch is
        // counted again.
        if (mHeld.size() >= kHeldAtMost) {
            ++left;
            continue;
        }
        mHeld.append(path);
        mHeldSet.insert(path);
    }
    if (left > 0)
        SyncTrace::daemon(QStringLiteral("%1 files waiting for upload are not told to the file manager: %2 wait to be told already")
                              .arg(left)
                              .arg(mHeld.size()));
}

bool SyncWaitingNotice::postNext(qint64 nowMs)
{
    QMutexLocker lock(&mLock);
    if (mHeld.isEmpty())
        return false;
    // A value of -1 means no failure to rest after. After one at 10000 ms, calls before 70000 post
    // nothing and still return true, as paths remain.
    if (mFailedMs >= 0 && nowMs - mFailedMs < kRestAfterFailureMs)
        return true;
    const QStringList piece = mHeld.mid(0, kPiece);
    // Runs under the lock, so a post function must not call back into this object: the mutex is
    // not recursive.
    if (!mPost(piece)) {
        // Told no one; what was held waits for the bus, bounded as it is.
        mFailedMs = nowMs;
        return true;
    }
    mFailedMs = -1;
    mHeld.remove(0, piece.size());
    for (const QString &path : piece)
        mHeldSet.remove(path);
    return !mHeld.isEmpty();
}

qsizetype SyncWaitingNotice::held() const
{
    QMutexLocker lock(&mLock);
    return mHeld.size();
}

void SyncWaitingNotice::clear()
{
    QMutexLocker lock(&mLock);
    mHeld.clear();
    mHeldSet.clear();
}
