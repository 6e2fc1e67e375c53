#include "FolderWriteWatch.h"

#include "SerialQueue.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

FolderWriteWatch::FolderWriteWatch(const QString &folder, std::function<void()> onWrite)
    : mOnWrite(std::move(onWrite))
{
    mFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (mFd < 0)
        return;
    if (folder.isEmpty()
        || ::inotify_add_watch(mFd, QFile::encodeName(folder).constData(),
                               IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR)
            < 0) {
        ::close(mFd);
        mFd = -1;
        return;
    }
    mNotifier = std::make_unique<QSocketNotifier>(mFd, QSocketNotifier::Read);
    QObject::connect(mNotifier.get(), &QSocketNotifier::activated, [this] { drain(); });
}

namespace {

// Closing an inotify descriptor waits until the kernel has retired its
// watches (a grace period of milliseconds, more for a thread of low
// priority), and an engine closes one at the end of every list: the closes
// are made here, off the thread that was watching.
void closeInBackground(int fd)
{
    static SerialQueue closer(QStringLiteral("watchCloser"));
    closer.async([fd] { ::close(fd); });
}

} // namespace

FolderWriteWatch::~FolderWriteWatch()
{
    mNotifier.reset();
    if (mFd >= 0)
        closeInBackground(mFd);
}

void FolderWriteWatch::drain()
{
    // What changed does not matter, only that something did: the events
    // are read away and the owner reads its files once.
    alignas(inotify_event) char events[4096];
    for (;;) {
        const ssize_t got = ::read(mFd, events, sizeof events);
        if (got > 0)
            continue;
        if (got < 0 && errno == EINTR)
            continue;
        break;
    }
    mOnWrite();
}
