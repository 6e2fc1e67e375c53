#pragma once
#include <functional>

// The daemon's main queue: work handed to the application's thread, which
// runs the event loop. Without an application object (tools) the work runs
// on a thread of its own.
namespace KavoraMainQueue {

// Runs the work later on the main thread.
void async(std::function<void()> work);
// Runs the work on the main thread: at once when called there.
void run(std::function<void()> work);
bool isMainThread();

} // namespace KavoraMainQueue
