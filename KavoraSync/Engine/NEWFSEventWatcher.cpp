#include "KavoraSync/Engine/NEWFSEventWatcher.h"

#include "KavoraSync/Database/SyncTrace.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QFile>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>

namespace {
constexpr uint32_t kWatchMask = IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO
    | IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

qint64 watcherClockMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

NEWFSEventWatcher::NEWFSEventWatcher(Handler handler, RunScope runScope)
    : mHandler(std::move(handler)), mRunScope(std::move(runScope))
{
}

NEWFSEventWatcher::~NEWFSEventWatcher()
{
    stopWatching();
}

bool NEWFSEventWatcher::startWatching(const QString &root)
{
    stopWatching();
    mRoot = root;
    mFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    mWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (mFd < 0 || mWakeFd < 0) {
        SyncTrace::daemon(QStringLiteral("NEWFSEventWatcher: inotify could not be had"));
        return false;
    }
    mStop = false;
    mPairing = SyncMovePairing();
    watchTree(root);
    mDeliverer = std::thread([this] { deliverLoop(); });
    mReader = std::thread([this] { readLoop(); });
    return true;
}

void NEWFSEventWatcher::stopWatching()
{
    if (mReader.joinable()) {
        mStop = true;
        const uint64_t one = 1;
        (void)::write(mWakeFd, &one, sizeof one);
        mReader.join();
        {
            std::lock_guard lock(mQueueLock);
            mQueue.clear();
            mWaitingFiles.clear();
        }
        mQueueWake.notify_all();
        mDeliverer.join();
        mUnhanded = 0;
        mReading = false;
        mHeldForPairing = false;
    }
    // Under the lock: a folder handed over meanwhile is not added to a
    // descriptor that is closed, or already someone else's.
    QMutexLocker lock(&mFoldersLock);
    if (mFd >= 0)
        ::close(mFd);
    if (mWakeFd >= 0)
        ::close(mWakeFd);
    mFd = mWakeFd = -1;
    mFolders.clear();
}

void NEWFSEventWatcher::watchTree(const QString &folder)
{
    QMutexLocker lock(&mFoldersLock);
    if (mFd < 0)
        return;
    const auto add = [this](const QString &path) {
        const int wd = inotify_add_watch(mFd, QFile::encodeName(path).constData(), kWatchMask);
        if (wd >= 0)
            mFolders.insert(wd, path);
    };
    add(folder);
    QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        add(it.next());
}

void NEWFSEventWatcher::readLoop()
{
    alignas(inotify_event) char buffer[64 * 1024];
    pollfd fds[2] = {{mFd, POLLIN, 0}, {mWakeFd, POLLIN, 0}};
    while (!mStop) {
        const int ready = ::poll(fds, 2, mPairing.msUntilDeadline(watcherClockMs()));
        if (mStop)
            break;
        mReading = true;
        // What the kernel holds is read before any waiting half of a rename
        // is given up, so a second half already queued always joins it.
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            ssize_t length;
            while ((length = ::read(mFd, buffer, sizeof buffer)) > 0)
                dispatch(buffer, length);
        }
        const QList<Event> events = mPairing.takeReady(watcherClockMs());
        for (const Event &event : events) {
            if (event.kind == Kind::Deleted && event.isFolder)
                forgetFolder(event.path);
        }
        publish(events);
        mHeldForPairing = mPairing.msUntilDeadline(watcherClockMs()) >= 0;
        mReading = false;
    }
}

bool NEWFSEventWatcher::isCaughtUp() const
{
    return mFd < 0 || (hasQueuedAllTold() && mUnhanded == 0);
}

bool NEWFSEventWatcher::hasQueuedAllTold() const
{
    if (mFd < 0)
        return true;
    // In this order: the kernel's queue empty means all it held was read,
    // by a pass of the reading thread that publishes it before it ends.
    int queued = 0;
    if (::ioctl(mFd, FIONREAD, &queued) == 0 && queued > 0)
        return false;
    return !mReading && !mHeldForPairing;
}

void NEWFSEventWatcher::forgetFolder(const QString &folder)
{
    // A folder moved out keeps its watches, under its old paths: what the
    // user does there later would read as changes of the sync folder. A
    // folder of the name made here again is another one, and stays watched.
    const QString below = folder + QLatin1Char('/');
    QMutexLocker lock(&mFoldersLock);
    for (auto it = mFolders.begin(); it != mFolders.end();) {
        if ((it.value() == folder || it.value().startsWith(below)) && !QFileInfo(it.value()).isDir()) {
            inotify_rm_watch(mFd, it.key());
            it = mFolders.erase(it);
        } else {
            ++it;
        }
    }
}

void NEWFSEventWatcher::dispatch(const char *buffer, ssize_t length)
{
    for (const char *at = buffer; at < buffer + length;) {
        const auto *event = reinterpret_cast<const inotify_event *>(at);
        at += sizeof(inotify_event) + event->len;
        if (event->mask & IN_Q_OVERFLOW) {
            watchTree(mRoot);
            mPairing.overflow(mRoot);
            continue;
        }
        QString folder;
        {
            QMutexLocker lock(&mFoldersLock);
            if (event->mask & IN_IGNORED) {
                mFolders.remove(event->wd);
                continue;
            }
            folder = mFolders.value(event->wd);
        }
        if (folder.isEmpty() || event->len == 0)
            continue;
        const QString path = folder + QLatin1Char('/') + QFile::decodeName(event->name);
        // A new folder is watched at once, before its event waits for the
        // owner: what happens in it next must not be missed.
        if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)))
            watchTree(path);
        mPairing.add(event->mask, event->cookie, path, watcherClockMs());
    }
}

void NEWFSEventWatcher::publish(const QList<Event> &events)
{
    if (events.isEmpty())
        return;
    {
        std::lock_guard lock(mQueueLock);
        for (const Event &event : events) {
            if (event.kind == Kind::Changed && !event.isFolder && mWaitingFiles.contains(event.path))
                continue;
            noteWaiting(event);
            mQueue.push_back(event);
            ++mUnhanded;
        }
    }
    mQueueWake.notify_one();
}

void NEWFSEventWatcher::noteWaiting(const Event &event)
{
    const auto forgetAt = [this](const QString &path, bool withBelow) {
        mWaitingFiles.remove(path);
        const QString below = path + QLatin1Char('/');
        for (auto it = mWaitingFiles.begin(); withBelow && it != mWaitingFiles.end();)
            it = it->startsWith(below) ? mWaitingFiles.erase(it) : std::next(it);
    };
    switch (event.kind) {
    case Kind::Created:
    case Kind::Changed:
        if (event.isFolder)
            forgetAt(event.path, false);
        else
            mWaitingFiles.insert(event.path);
        return;
    case Kind::Deleted:
        forgetAt(event.path, event.isFolder);
        return;
    case Kind::Renamed:
        forgetAt(event.path, event.isFolder);
        forgetAt(event.newPath, event.isFolder);
        return;
    case Kind::Overflow:
        mWaitingFiles.clear();
        return;
    }
}

void NEWFSEventWatcher::deliverLoop()
{
    while (true) {
        std::deque<Event> run;
        {
            std::unique_lock lock(mQueueLock);
            mQueueWake.wait(lock, [this] { return mStop || !mQueue.empty(); });
            if (mStop)
                return;
            run.swap(mQueue);
            // Handed over from here on: a change of these files that comes
            // now may be one their handling has already missed.
            mWaitingFiles.clear();
        }
        const auto handOver = [this, &run] {
            for (const Event &event : run) {
                if (mStop)
                    return;
                mHandler(event);
                --mUnhanded;
            }
        };
        if (mRunScope)
            mRunScope(handOver);
        else
            handOver();
    }
}
