#pragma once

// Background work of the daemon (walks of backup sets, checksum runs) runs
// at the idle I/O class and a low CPU priority, so that it yields to the
// user at once and costs nothing on an idle machine. Both apply to the
// calling thread only.
namespace KVBackgroundPriority {

// Idle I/O class and nice 10 for the calling thread; failures are ignored
// (the work then runs at normal priority).
void lowerCurrentThread();

} // namespace KVBackgroundPriority
