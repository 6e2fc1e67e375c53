#pragma once

// Background work of the daemon (walks of backup sets, engine threads and the
// tools they start) yields to the user's own work instead of pausing: the
// calling thread goes to the idle I/O class and nice 10. Children forked by
// that thread inherit both. Only ever lowers the priority of the calling
// thread, and only once per thread.
namespace BackgroundPriority {

void applyToCurrentThread();

// Foreground work (a restore the user waits for) on a thread that may have
// run background work before: the nice value of the program's main thread
// and the I/O class that follows it. What the thread forks after inherits
// it.
void applyForegroundToCurrentThread();

// For a child between its fork and its exec, which shares the starting
// thread's memory: lowers the calling process alone, with plain system
// calls and no thread-local state, so that what it runs is background work
// from its first instruction whatever thread started it.
void applyToForkedChild();

// Whether the calling thread has been lowered (its nice value is at least 10
// and its I/O class is idle).
bool isCurrentThreadLowered();

} // namespace BackgroundPriority
