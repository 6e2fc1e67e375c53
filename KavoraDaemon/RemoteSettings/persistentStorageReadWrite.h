#pragma once
#include <atomic>

class KavoraDaemonController;

// The settings store of the process (settings, schedules, backup sets and
// cleanup options shared with the dashboard). Made on first use; never
// destroyed. So far it only keeps the daemon controller handed to it at
// start-up.
class persistentStorageReadWrite
{
public:
    static persistentStorageReadWrite *persistenceInstance();

    void setDaemonControllerInstance(KavoraDaemonController *controller) { mDaemonController = controller; }
    KavoraDaemonController *daemonControllerInstance() const { return mDaemonController; }

private:
    persistentStorageReadWrite() = default;

    std::atomic<KavoraDaemonController *> mDaemonController{nullptr};
};
