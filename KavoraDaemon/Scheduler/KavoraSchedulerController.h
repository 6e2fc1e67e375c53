#pragma once

class KavoraDaemonController;

// The scheduler of the daemon: its 30-second schedule watcher starts the
// scheduled jobs. Made once at start-up and held by the daemon controller.
//
// So far only the start-up's calls are here; they do nothing yet.
class KavoraSchedulerController
{
public:
    KavoraSchedulerController() = default;

    // Entry point: nothing yet.
    void inititalizeScheduler();
    // Entry point: nothing yet.
    void startScheduleWatching();

    void setDaemonController(KavoraDaemonController *controller) { mDaemonController = controller; }
    KavoraDaemonController *daemonController() const { return mDaemonController; }

private:
    KavoraDaemonController *mDaemonController = nullptr;
};
