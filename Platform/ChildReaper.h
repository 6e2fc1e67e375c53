#pragma once
#include <functional>
#include <mutex>
#include <unordered_map>

#include <sys/types.h>

// Waits for the ends of this program's children on one thread for them all,
// so that starting a child costs no thread of its own (an engine starts a
// tool for every list of a backup). Each child is watched through a process
// descriptor, which becomes readable when the child has exited.
//
// The exit callbacks run one after another on the reaper's thread: each
// must return at once (reap its child, hand its end on), or it holds up the
// ends of all the other children.
class ChildReaper
{
public:
    using ExitCallback = std::function<void()>;

    // The program's one reaper, started on first use and kept to the end.
    static ChildReaper &shared();

    // Calls onExit once pid, a child of this program not yet reaped, has
    // exited. False, and nothing is ever called, when the child cannot be
    // watched (no descriptor left, say): the caller waits for it itself.
    bool watch(pid_t pid, ExitCallback onExit);

private:
    ChildReaper();
    void run();

    int mEpoll = -1;
    std::mutex mMutex;
    // By process descriptor.
    std::unordered_map<int, ExitCallback> mWatched;
};
