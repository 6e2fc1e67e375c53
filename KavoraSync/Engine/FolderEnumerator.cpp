#include "KavoraSync/Engine/FolderEnumerator.h"

#include "KavoraSync/Database/SyncTrace.h"
#include "KavoraSync/Engine/ExcludedFilesCollections.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

namespace kavora::sync {

FolderEnumerator::FolderEnumerator(Receiver found, UpdaterWait updaterWritten)
    : mFound(std::move(found)), mUpdaterWritten(std::move(updaterWritten)), mAlive(std::make_shared<Alive>())
{
    mAlive->self = this;
}

FolderEnumerator::~FolderEnumerator()
{
    stopEnumeratorImmediately();
    std::lock_guard<std::mutex> lock(mAlive->lock);
    mAlive->self = nullptr;
}

void FolderEnumerator::copyDetails(const QVariantMap &details)
{
    mIsDBAvailable = details.value(QStringLiteral("isDBAvailable")).toBool();
}

void FolderEnumerator::initWithUserDetails(const QVariantMap &details)
{
    copyDetails(details);
    QMutexLocker lock(&mPendingLock);
    mKeepsPending = false;
    mPending.clear();
    mPathsToEnumerate.clear();
    for (const QString &path : details.value(QStringLiteral("backupsetArray")).toStringList())
        mPathsToEnumerate.append(QDir::cleanPath(path));
}

void FolderEnumerator::setDetails(const QVariantMap &details)
{
    copyDetails(details);
    QMutexLocker lock(&mPendingLock);
    mKeepsPending = true;
    for (const QString &path : details.value(QStringLiteral("backupsetArray")).toStringList())
        mPending.insert(QDir::cleanPath(path));
    // All that is pending: folders a stop left unfinished go on as well.
    mPathsToEnumerate = QStringList(mPending.cbegin(), mPending.cend());
    mPathsToEnumerate.sort();
}

QStringList FolderEnumerator::pathsToEnumerate() const
{
    QMutexLocker lock(&mPendingLock);
    return mPathsToEnumerate;
}

bool FolderEnumerator::isenumRunning() const
{
    if (mWalkingHere)
        return true;
    std::lock_guard<std::mutex> lock(mThreadLock);
    return mWalking || !mQueued.isEmpty();
}

void FolderEnumerator::ensureThread()
{
    if (!mThread.joinable())
        mThread = std::thread([this] { run(); });
}

void FolderEnumerator::startFolderEnumeration(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    setDetails({{QStringLiteral("backupsetArray"), paths}});
    startFolderEnumeration();
}

void FolderEnumerator::startFolderEnumeration()
{
    const QStringList paths = pathsToEnumerate();
    if (paths.isEmpty())
        return;
    std::lock_guard<std::mutex> lock(mThreadLock);
    if (mEnding)
        return;
    mIsDBUpdating = true;
    ensureThread();
    for (const QString &path : paths) {
        if (path != mWalkingTop && !mQueued.contains(path))
            mQueued.append(path);
    }
    mChanged.notify_all();
}

void FolderEnumerator::enumerateOnThisThread()
{
    // A stop asked before the walk began ends it before its first item: the
    // flag is cleared only by the thread's walks.
    {
        // Under the lock the updater's answer for an earlier walk checks
        // under, so it cannot clear this walk's flag.
        std::lock_guard<std::mutex> lock(mThreadLock);
        mIsDBUpdating = true;
        ++mWalkCount;
        mWalkingHere = true;
    }
    for (const QString &top : pathsToEnumerate()) {
        if (stopFlEnu)
            break;
        walkPath(top);
    }
    mWalkingHere = false;
    walkEnded();
}

void FolderEnumerator::stopEnumerator()
{
    stopFlEnu = true;
    std::lock_guard<std::mutex> lock(mThreadLock);
    mQueued.clear();
    mChanged.notify_all();
}

void FolderEnumerator::stopEnumeratorImmediately()
{
    stopEnumerator();
    {
        std::lock_guard<std::mutex> lock(mThreadLock);
        mEnding = true;
        mChanged.notify_all();
    }
    if (mThread.joinable())
        mThread.join();
}

QSet<QString> FolderEnumerator::pendingList() const
{
    QMutexLocker lock(&mPendingLock);
    return mPending;
}

void FolderEnumerator::removeFromPendingList(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    {
        QMutexLocker lock(&mPendingLock);
        mPending.remove(clean);
        mPathsToEnumerate.removeAll(clean);
    }
    std::lock_guard<std::mutex> lock(mThreadLock);
    mQueued.removeAll(clean);
    // The walk of it sees this at its end even when no item was handed on
    // in between: a re-add while it runs is then walked again.
    if (clean == mWalkingTop)
        mWalkingTopLeft = true;
}

bool FolderEnumerator::isOBDataProcessingRunning() const
{
    return isenumRunning() || mIsDBUpdating;
}

bool FolderEnumerator::waitUntilIdle(int msecs) const
{
    std::unique_lock<std::mutex> lock(mThreadLock);
    return mChanged.wait_for(lock, std::chrono::milliseconds(msecs), [this] { return !mWalking && !mTellingEnd && mQueued.isEmpty(); });
}

void FolderEnumerator::run()
{
    std::unique_lock<std::mutex> lock(mThreadLock);
    for (;;) {
        mChanged.wait(lock, [this] { return mEnding || !mQueued.isEmpty(); });
        if (mEnding)
            return;
        const QString top = mQueued.takeFirst();
        ++mWalkCount; // an older walk's answer no longer tells
        mWalking = true;
        mWalkingTop = top;
        mWalkingTopLeft = false;
        stopFlEnu = false;
        lock.unlock();
        walkPath(top);
        lock.lock();
        mWalking = false;
        mWalkingTop.clear();
        // A waiter wakes only once the end has been told, so that what the
        // end clears is clear when it looks.
        if (mQueued.isEmpty()) {
            mTellingEnd = true;
            lock.unlock();
            walkEnded();
            lock.lock();
            mTellingEnd = false;
        }
        mChanged.notify_all();
    }
}

void FolderEnumerator::walkEnded()
{
    SyncTrace::daemon(QStringLiteral("calling did end callucalation so enumuration finished TotalfileEnmuurated0:%1 totalFolderEnmurated:%2")
                          .arg(mFiles)
                          .arg(mFolders));
    mFiles = 0;
    mFolders = 0;
    const quint64 walk = mWalkCount;
    if (mDelegate)
        mDelegate->didEnumeratorStoped(this);
    // The answer holds the enumerator's lifetime lock while it tells the
    // delegate, which must not end the enumerator in that call.
    auto written = [alive = mAlive, walk] {
        std::lock_guard<std::mutex> lock(alive->lock);
        FolderEnumerator *self = alive->self;
        // A later walk has begun or ended since: its own wait tells.
        if (!self)
            return;
        {
            std::lock_guard<std::mutex> thread(self->mThreadLock);
            if (self->mWalkCount != walk || self->mWalkingHere || self->mWalking || !self->mQueued.isEmpty())
                return;
            self->mIsDBUpdating = false;
        }
        if (self->mDelegate)
            self->mDelegate->didEnumeratorStoped(self);
    };
    if (mUpdaterWritten)
        mUpdaterWritten(written);
    else
        written();
}

bool FolderEnumerator::handOn(const QString &top, const QString &path)
{
    QMutexLocker lock(&mPendingLock);
    if (mKeepsPending && !mPending.contains(top))
        return false;
    // The walk's own look left links out: the names alone are asked here.
    if (!ExcludedFilesCollections::isExcludedName(path))
        mFound(path);
    return true;
}

void FolderEnumerator::eachItem(const QString &top, const std::function<bool(const QString &path, bool isFolder)> &take)
{
    const QFileInfo info(top);
    if (info.isSymLink())
        return;
    if (info.isFile()) {
        take(top, false);
        return;
    }
    if (!info.isDir())
        return;
    QDirIterator it(top, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo entry = it.fileInfo();
        if (!entry.isDir() && !entry.isFile())
            continue; // sockets, pipes, devices
        if (!take(path, entry.isDir()))
            return;
    }
}

void FolderEnumerator::walkNow(const QString &folder) const
{
    eachItem(folder, [this](const QString &path, bool) {
        if (!ExcludedFilesCollections::isExcludedName(path))
            mFound(path);
        return true;
    });
}

void FolderEnumerator::walkPath(const QString &top)
{
    SyncTrace::daemon(QStringLiteral("getFolderSize:%1").arg(top));
    bool cut = false;
    eachItem(top, [&](const QString &path, bool isFolder) {
        if (stopFlEnu)
            return false;
        if (!handOn(top, path)) {
            cut = true;
            return false;
        }
        ++(isFolder ? mFolders : mFiles);
        return true;
    });
    if (stopFlEnu)
        return;
    QMutexLocker lock(&mPendingLock);
    std::lock_guard<std::mutex> thread(mThreadLock);
    // Walked to its end (or not there at all) and never taken off the list
    // meanwhile: no longer pending.
    if (!cut && !mWalkingTopLeft) {
        mPending.remove(top);
        return;
    }
    // Taken off the list during its walk and back on it since: asked while
    // this walk ran, it is walked again.
    if (mPending.contains(top) && mKeepsPending && !mQueued.contains(top))
        mQueued.append(top);
}

} // namespace kavora::sync
