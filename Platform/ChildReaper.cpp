#include "Platform/ChildReaper.h"

#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

ChildReaper &ChildReaper::shared()
{
    // Never destroyed: its thread may still be waiting while the program's
    // statics go.
    static ChildReaper *const reaper = new ChildReaper();
    return *reaper;
}

ChildReaper::ChildReaper() : mEpoll(::epoll_create1(EPOLL_CLOEXEC))
{
    if (mEpoll < 0)
        return;
    std::thread worker(&ChildReaper::run, this);
    ::pthread_setname_np(worker.native_handle(), "childReaper");
    worker.detach();
}

bool ChildReaper::watch(pid_t pid, ExitCallback onExit)
{
    if (mEpoll < 0)
        return false;
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return false;
    {
        // Known before the descriptor can report: the end may come at once.
        std::lock_guard lock(mMutex);
        mWatched[fd] = std::move(onExit);
    }
    epoll_event event = {};
    event.events = EPOLLIN;
    event.data.fd = fd;
    if (::epoll_ctl(mEpoll, EPOLL_CTL_ADD, fd, &event) == 0)
        return true;
    {
        std::lock_guard lock(mMutex);
        mWatched.erase(fd);
    }
    ::close(fd);
    return false;
}

void ChildReaper::run()
{
    // The priority of the program's main thread, not that of whichever
    // thread happened to start the first child (an engine runs at nice 10):
    // the end of every child is noticed at once.
    errno = 0;
    const int mainNice = ::getpriority(PRIO_PROCESS, id_t(::getpid()));
    if (errno == 0)
        ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), mainNice);
    for (;;) {
        epoll_event events[16];
        const int count = ::epoll_wait(mEpoll, events, 16, -1);
        if (count < 0 && errno != EINTR) {
            qWarning("child reaper: cannot wait for children: %s", strerror(errno));
            return;
        }
        for (int i = 0; i < count; ++i) {
            const int fd = events[i].data.fd;
            ExitCallback onExit;
            {
                std::lock_guard lock(mMutex);
                onExit = std::move(mWatched[fd]);
                mWatched.erase(fd);
            }
            ::epoll_ctl(mEpoll, EPOLL_CTL_DEL, fd, nullptr);
            ::close(fd);
            if (onExit)
                onExit();
        }
    }
}
