#include "Platform/FolderWriteWatch.h"

#include "Platform/SerialQueue.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

FolderWriteWatch::FolderWriteWatch(const QString &folder, const QString &fileName, std::function<void()> onWrite)
    : mFileName(QFile::encodeName(fileName))
    , mFilePath(QFile::encodeName(QDir(folder).filePath(fileName)))
    , mOnWrite(std::move(onWrite))
{
    mFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (mFd < 0)
        return;
    // The folder only tells when the file appears or is put in place; its
    // other files' writes are not asked for.
    if (!folder.isEmpty() && !fileName.isEmpty())
        mFolderWatch = ::inotify_add_watch(mFd, QFile::encodeName(folder).constData(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
    if (mFolderWatch < 0) {
        ::close(mFd);
        mFd = -1;
        return;
    }
    // After the folder's watch, so a file made in between is still seen.
    watchFile();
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

void FolderWriteWatch::watchFile()
{
    // A missing file is watched once it is created; a file put in place
    // anew is a new inode and gets a watch of its own.
    const int watch = ::inotify_add_watch(mFd, mFilePath.constData(), IN_MODIFY | IN_CLOSE_WRITE | IN_DONT_FOLLOW);
    if (watch >= 0)
        mFileWatch = watch;
}

bool FolderWriteWatch::tookEventsForTheFile()
{
    alignas(inotify_event) char events[4096];
    bool forTheFile = false;
    for (;;) {
        const ssize_t got = ::read(mFd, events, sizeof events);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return forTheFile;
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            const bool named = event->wd == mFolderWatch && event->len > 0 && std::strcmp(event->name, mFileName.constData()) == 0;
            if (named)
                watchFile();
            // A full queue lost events, maybe the file's.
            forTheFile = forTheFile || named || event->wd == mFileWatch || (event->mask & IN_Q_OVERFLOW);
        }
    }
}

void FolderWriteWatch::drain()
{
    if (tookEventsForTheFile())
        mOnWrite();
}
