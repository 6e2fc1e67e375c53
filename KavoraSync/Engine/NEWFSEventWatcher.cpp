#include "NEWFSEventWatcher.h"

#include "SyncTrace.h"

#include <QDirIterator>
#include <QFile>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {
constexpr uint32_t kWatchMask = IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO
    | IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
}

NEWFSEventWatcher::NEWFSEventWatcher(Handler handler) : mHandler(std::move(handler))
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
    addWatches(root);
    mThread = std::thread([this] { run(); });
    return true;
}

void NEWFSEventWatcher::stopWatching()
{
    if (mThread.joinable()) {
        mStop = true;
        const uint64_t one = 1;
        (void)::write(mWakeFd, &one, sizeof one);
        mThread.join();
    }
    if (mFd >= 0)
        ::close(mFd);
    if (mWakeFd >= 0)
        ::close(mWakeFd);
    mFd = mWakeFd = -1;
    mFolders.clear();
}

void NEWFSEventWatcher::addWatches(const QString &folder)
{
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

void NEWFSEventWatcher::run()
{
    alignas(inotify_event) char buffer[64 * 1024];
    pollfd fds[2] = {{mFd, POLLIN, 0}, {mWakeFd, POLLIN, 0}};
    while (!mStop) {
        // A lone first half of a rename is a move out once nothing follows.
        const int ready = ::poll(fds, 2, mMoveCookie ? 50 : -1);
        if (mStop)
            break;
        if (ready == 0) {
            flushPendingMove();
            continue;
        }
        if (ready < 0)
            continue;
        const ssize_t length = ::read(mFd, buffer, sizeof buffer);
        if (length > 0)
            dispatch(buffer, length);
    }
}

void NEWFSEventWatcher::flushPendingMove()
{
    if (!mMoveCookie)
        return;
    mMoveCookie = 0;
    mHandler({Kind::Deleted, mMoveFrom, QString(), mMoveIsFolder});
}

void NEWFSEventWatcher::dispatch(const char *buffer, ssize_t length)
{
    for (const char *at = buffer; at < buffer + length;) {
        const auto *event = reinterpret_cast<const inotify_event *>(at);
        at += sizeof(inotify_event) + event->len;
        if (event->mask & IN_Q_OVERFLOW) {
            flushPendingMove();
            addWatches(mRoot);
            mHandler({Kind::Overflow, mRoot, QString(), true});
            continue;
        }
        if (event->mask & IN_IGNORED) {
            mFolders.remove(event->wd);
            continue;
        }
        const QString folder = mFolders.value(event->wd);
        if (folder.isEmpty() || event->len == 0)
            continue;
        const QString path = folder + QLatin1Char('/') + QFile::decodeName(event->name);
        const bool isFolder = event->mask & IN_ISDIR;
        if (event->mask & IN_MOVED_FROM) {
            flushPendingMove();
            mMoveCookie = event->cookie;
            mMoveFrom = path;
            mMoveIsFolder = isFolder;
            continue;
        }
        if (event->mask & IN_MOVED_TO) {
            if (isFolder)
                addWatches(path);
            if (mMoveCookie && mMoveCookie == event->cookie) {
                mMoveCookie = 0;
                mHandler({Kind::Renamed, mMoveFrom, path, isFolder});
            } else {
                flushPendingMove();
                mHandler({Kind::Created, path, QString(), isFolder});
            }
            continue;
        }
        flushPendingMove();
        if (event->mask & IN_CREATE) {
            if (isFolder)
                addWatches(path);
            mHandler({Kind::Created, path, QString(), isFolder});
        } else if (event->mask & IN_DELETE) {
            mHandler({Kind::Deleted, path, QString(), isFolder});
        } else if (event->mask & (IN_CLOSE_WRITE | IN_ATTRIB)) {
            mHandler({Kind::Changed, path, QString(), isFolder});
        }
    }
}
