#pragma once
#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Process ids for files that carry their maker's: one of a process that has
// ended (a child reaped at once, so no process holds it now) and one of a
// process that runs until the object goes.
namespace TestProcesses {

inline pid_t endedPid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    return child;
}

class Running
{
public:
    Running() : mPid(::fork())
    {
        if (mPid == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    ~Running()
    {
        if (mPid > 0) {
            ::kill(mPid, SIGKILL);
            ::waitpid(mPid, nullptr, 0);
        }
    }
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;
    pid_t pid() const { return mPid; }

private:
    pid_t mPid;
};

// One maker of each kind at once: a process that runs and one that ended.
struct RunningAndEnded
{
    Running running;
    pid_t ended = endedPid();
    bool made() const { return running.pid() > 0 && ended > 0; }
};

} // namespace TestProcesses
