#include "Platform/BackgroundPriority.h"

#include <cerrno>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// From the kernel's ioprio interface (linux/ioprio.h is not in every set of
// headers).
constexpr int kWhoProcess = 1;
constexpr int kClassShift = 13;
constexpr int kClassIdle = 3;
// No class of its own: the I/O priority follows the nice value.
constexpr int kClassNone = 0;
constexpr int kBackgroundNice = 10;

thread_local bool tLowered = false;

pid_t threadId()
{
    return pid_t(::syscall(SYS_gettid));
}

// Never raises a nice value already above the background one.
void lower(pid_t who)
{
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, id_t(who));
    if (errno == 0 && current < kBackgroundNice)
        ::setpriority(PRIO_PROCESS, id_t(who), kBackgroundNice);
    ::syscall(SYS_ioprio_set, kWhoProcess, who, kClassIdle << kClassShift);
}

} // namespace

void BackgroundPriority::applyToCurrentThread()
{
    if (tLowered)
        return;
    tLowered = true;
    // Per thread on Linux: the thread's id names only this thread.
    lower(threadId());
}

void BackgroundPriority::applyToForkedChild()
{
    lower(threadId());
}

void BackgroundPriority::applyForegroundToCurrentThread()
{
    tLowered = false;
    const pid_t self = threadId();
    errno = 0;
    const int programNice = ::getpriority(PRIO_PROCESS, id_t(::getpid()));
    if (errno == 0)
        ::setpriority(PRIO_PROCESS, id_t(self), programNice);
    ::syscall(SYS_ioprio_set, kWhoProcess, self, kClassNone << kClassShift);
}

bool BackgroundPriority::isCurrentThreadLowered()
{
    const pid_t self = threadId();
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, id_t(self));
    const long ioprio = ::syscall(SYS_ioprio_get, kWhoProcess, self);
    return errno == 0 && nice >= kBackgroundNice && ioprio >= 0 && (ioprio >> kClassShift) == kClassIdle;
}
