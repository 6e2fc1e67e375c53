/*
 * Reads files on a small pool and keeps each digest under its relative path until take() collects
 * it or drop() discards it. start() enters an unfinished digest before its read is queued, so that
 * take() has something to wait for, and claim() has to come between start() and drop() to keep the
 * entry. mLock guards the map, the pool pointer and the count, while the files are read without
 * it.
 */
#include "KavoraSync/Database/SyncDigestsAhead.h"

#include "KavoraSync/Database/SyncContentSeals.h"

#include <algorithm>

SyncDigestsAhead::SyncDigestsAhead() = default;

SyncDigestsAhead::~SyncDigestsAhead()
{
    // The readers take the lock at their end: they end before it goes.
    std::unique_ptr<QThreadPool> readers;
    {
        QMutexLocker lock(&mLock);
        readers = std::move(mReaders);
    }
    if (readers)
        readers->waitForDone();
}

bool SyncDigestsAhead::sameState(const SyncFileRecord &a, const SyncFileRecord &b)
{
    // Stricter than the record's own comparison: the change time counts too, and missing files or
    // folders never match, not even each other.
    return a.exists && b.exists && !a.isFolder && !b.isFolder && a.sameState(b) && a.changedNs == b.changedNs;
}

void SyncDigestsAhead::start(const QString &relativePath, const QString &fullPath, const SyncFileRecord &state)
{
    QMutexLocker lock(&mLock);
    // A second start for the same path replaces the entry, and a claim made on the old one goes
    // with it.
    mDigests.insert(relativePath, Digest{state, {}, false, false});
    if (!mReaders) {
        mReaders = std::make_unique<QThreadPool>();
        // As many as the seals' own threads: more would only share the disk.
        mReaders->setMaxThreadCount(kThreads);
        mReaders->setExpiryTimeout(10000);
    }
    mReaders->start([this, relativePath, fullPath, state] {
        QByteArray digest;
        if (sameState(SyncFileRecord::of(fullPath), state)) {
            digest = SyncContentSeals::digestOf(fullPath);
            // Written during the read: the bytes are not all of one state.
            if (!sameState(SyncFileRecord::of(fullPath), state))
                digest.clear();
        }
        QMutexLocker ended(&mLock);
        const auto it = mDigests.find(relativePath);
        // Dropped meanwhile, or started again for another state.
        if (it != mDigests.end() && !it->done && sameState(it->state, state)) {
            it->digest = digest;
            it->done = true;
        }
        // Wakes the waiters even when the entry is gone, so that a take() whose entry was dropped
        // looks again and returns none.
        mEnded.wakeAll();
    });
}

void SyncDigestsAhead::claim(const QString &relativePath)
{
    QMutexLocker lock(&mLock);
    const auto it = mDigests.find(relativePath);
    if (it != mDigests.end())
        it->claimed = true;
}

std::optional<QByteArray> SyncDigestsAhead::take(const QString &relativePath, const SyncFileRecord &state)
{
    QMutexLocker lock(&mLock);
    for (;;) {
        // Looked up afresh after each wait: the lock was released meanwhile, and the entry may
        // have been removed or replaced.
        const auto it = mDigests.constFind(relativePath);
        if (it == mDigests.cend())
            return std::nullopt;
        if (it->done)
            break;
        mEnded.wait(&mLock);
    }
    const Digest taken = mDigests.take(relativePath);
    // An empty digest is what a file that changed around its read leaves behind.
    if (taken.digest.isEmpty() || !sameState(taken.state, state))
        return std::nullopt;
    ++mServed;
    return taken.digest;
}

void SyncDigestsAhead::drop()
{
    QMutexLocker lock(&mLock);
    mDigests.removeIf([](const auto &entry) { return !entry.value().claimed; });
}

void SyncDigestsAhead::waitForReads() const
{
    QMutexLocker lock(&mLock);
    while (std::any_of(mDigests.cbegin(), mDigests.cend(), [](const Digest &digest) { return !digest.done; }))
        mEnded.wait(&mLock);
}

int SyncDigestsAhead::served() const
{
    QMutexLocker lock(&mLock);
    return mServed;
}
