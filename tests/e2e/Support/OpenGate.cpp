/*
 * Runs a test's action at the moment another program opens an awaited file, by answering fanotify
 * permission events on a thread of its own. start() sets up the event group and a stop signal,
 * then launches serve(), which keeps each opener blocked until it has written an answer. An object
 * can be started once, since assigning to a thread that is still joinable ends the program.
 */
#include "tests/e2e/Support/OpenGate.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <unistd.h>

OpenGate::~OpenGate()
{
    if (mThread.joinable()) {
        // An eventfd takes exactly eight bytes. The write wakes the endless poll in serve(), and
        // the thread is joined before the descriptors it uses are closed.
        const uint64_t one = 1;
        (void)::write(mStop, &one, sizeof one);
        mThread.join();
    }
    // Closing the group lets every open still held go on.
    if (mGroup >= 0)
        ::close(mGroup);
    if (mStop >= 0)
        ::close(mStop);
}

bool OpenGate::start(const QString &folder, const QString &namePrefix, std::function<void()> action, QString *error)
{
    // Permission events need a content class; the plain notification class does not deliver them.
    mGroup = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC | O_LARGEFILE);
    if (mGroup < 0
        || ::fanotify_mark(mGroup, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                           QFile::encodeName(folder).constData())
               != 0) {
        *error = QStringLiteral("no permission events on %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    mStop = ::eventfd(0, EFD_CLOEXEC);
    // Set before the thread exists, so serve() can read them without a lock.
    mPrefix = namePrefix;
    mAction = std::move(action);
    mThread = std::thread([this] { serve(); });
    return true;
}

void OpenGate::serve()
{
    alignas(fanotify_event_metadata) char buffer[8192];
    for (;;) {
        pollfd waits[2] = {{mGroup, POLLIN, 0}, {mStop, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 && errno != EINTR)
            return;
        if (waits[1].revents)
            return;
        ssize_t got = ::read(mGroup, buffer, sizeof buffer);
        if (got <= 0)
            continue;
        for (auto *event = reinterpret_cast<fanotify_event_metadata *>(buffer); FAN_EVENT_OK(event, got);
             event = FAN_EVENT_NEXT(event, got)) {
            // An event without a descriptor, such as a queue overflow, has no opener waiting for
            // an answer.
            if (event->fd < 0)
                continue;
            const QString opened = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(event->fd));
            if (!mFired && QFileInfo(opened).fileName().startsWith(mPrefix)) {
                // The opener is still held here. The action must not open an entry of the folder
                // itself: that open would wait for an answer only this thread gives. mFired
                // follows the action, so fired() means it has finished.
                mAction();
                mFired = true;
            }
            const fanotify_response answer{event->fd, FAN_ALLOW};
            (void)::write(mGroup, &answer, sizeof answer);
            ::close(event->fd);
        }
    }
}
