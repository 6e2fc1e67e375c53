#include "KavoraSync/Engine/FolderEnumerator.h"

#include "KavoraSync/Database/SyncTrace.h"
#include "KavoraSync/Engine/ExcludedFilesCollections.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace kavora::sync {

FolderEnumerator::FolderEnumerator(Receiver found) : mFound(std::move(found))
{
    mThread = std::thread([this] { run(); });
}

FolderEnumerator::~FolderEnumerator()
{
    stopEnumeratorImmediately();
}

void FolderEnumerator::startFolderEnumeration(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    {
        QMutexLocker lock(&mPendingLock);
        for (const QString &path : paths)
            mPending.insert(QDir::cleanPath(path));
    }
    std::lock_guard<std::mutex> lock(mThreadLock);
    for (const QString &path : paths)
        mQueued.append(QDir::cleanPath(path));
    mChanged.notify_all();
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
    {
        QMutexLocker lock(&mPendingLock);
        mPending.remove(QDir::cleanPath(path));
    }
    std::lock_guard<std::mutex> lock(mThreadLock);
    mQueued.removeAll(QDir::cleanPath(path));
}

bool FolderEnumerator::isOBDataProcessingRunning() const
{
    std::lock_guard<std::mutex> lock(mThreadLock);
    return mWalking || !mQueued.isEmpty();
}

bool FolderEnumerator::waitUntilIdle(int msecs) const
{
    std::unique_lock<std::mutex> lock(mThreadLock);
    return mChanged.wait_for(lock, std::chrono::milliseconds(msecs), [this] { return !mWalking && mQueued.isEmpty(); });
}

void FolderEnumerator::run()
{
    std::unique_lock<std::mutex> lock(mThreadLock);
    for (;;) {
        mChanged.wait(lock, [this] { return mEnding || !mQueued.isEmpty(); });
        if (mEnding)
            return;
        const QString top = mQueued.takeFirst();
        mWalking = true;
        stopFlEnu = false;
        lock.unlock();
        walkPath(top);
        lock.lock();
        mWalking = false;
        mChanged.notify_all();
    }
}

bool FolderEnumerator::handOn(const QString &top, const QString &path)
{
    QMutexLocker lock(&mPendingLock);
    if (!mPending.contains(top))
        return false;
    if (!ExcludedFilesCollections::isExcluded(path))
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
        if (!ExcludedFilesCollections::isExcluded(path))
            mFound(path);
        return true;
    });
}

void FolderEnumerator::walkPath(const QString &top)
{
    SyncTrace::daemon(QStringLiteral("getFolderSize:%1").arg(top));
    int files = 0;
    int folders = 0;
    eachItem(top, [&](const QString &path, bool isFolder) {
        if (stopFlEnu || !handOn(top, path))
            return false;
        ++(isFolder ? folders : files);
        return true;
    });
    // Walked to its end (or not there at all): no longer pending.
    if (!stopFlEnu) {
        QMutexLocker lock(&mPendingLock);
        mPending.remove(top);
    }
    SyncTrace::daemon(QStringLiteral("calling did end callucalation so enumuration finished TotalfileEnmuurated0:%1 totalFolderEnmurated:%2")
                          .arg(files)
                          .arg(folders));
}

} // namespace kavora::sync
