#pragma once
#include <functional>

// Threads that run on their own, nobody joining them (an operation's
// manager, a search, a release that waits for a queue to come to rest),
// counted so that the process can wait for them before it exits: a thread
// still running while the process tears its libraries down can crash it.
namespace DetachedThreads {

// Runs the work on a new thread of its own.
void start(std::function<void()> work);
// How many such threads are still running.
int running();
// Waits until none runs and the condition (when given) holds, at most the
// given time; true when both came true. Called on the application's thread
// it keeps that thread's events going, so that work those threads hand to
// it still runs.
bool waitForAll(int timeoutMsecs, const std::function<bool()> &condition = {});

} // namespace DetachedThreads
