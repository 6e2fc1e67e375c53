#include "KVBackgroundPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// From the kernel's ioprio interface (not in the C library's headers).
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassIdle = 3;
constexpr int kIoprioClassShift = 13;
constexpr int kLowCpuPriority = 10;

} // namespace

void KVBackgroundPriority::lowerCurrentThread()
{
    const pid_t thread = pid_t(::syscall(SYS_gettid));
    ::syscall(SYS_ioprio_set, kIoprioWhoProcess, thread, kIoprioClassIdle << kIoprioClassShift);
    ::setpriority(PRIO_PROCESS, id_t(thread), kLowCpuPriority);
}
