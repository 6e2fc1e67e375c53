#pragma once
#include <QString>

#include <array>
#include <functional>
#include <memory>

class RunLoopThread;

// The daemon's threads of repeating work, each running an event loop of
// its own: the update check, the stop-transfer check, the periodic
// clean-up and the console-user watch. The controller's tick methods run
// on them; this owns the threads and stops them all, in one place, when
// the controller goes.
class KVDaemonTimerThreads
{
public:
    enum Thread { UpdateCheck, StopTransfer, PeriodicCleanup, ConsoleUser, kThreadCount };

    KVDaemonTimerThreads();
    ~KVDaemonTimerThreads();
    KVDaemonTimerThreads(const KVDaemonTimerThreads &) = delete;
    KVDaemonTimerThreads &operator=(const KVDaemonTimerThreads &) = delete;

    // Starts the thread under its name and runs the body there.
    void start(Thread which, const QString &name, std::function<void()> body);
    // A repeating timer on the thread; the first tick one interval later.
    // Nothing when the thread was not started.
    void repeat(Thread which, int intervalMs, std::function<void()> tick);
    // Runs the work on the thread while the caller waits, or at once when
    // the thread does not run.
    void performAndWaitOrNow(Thread which, const std::function<void()> &work);
    bool isRunning(Thread which) const;
    // Stops each thread's timers and loop and joins it.
    void stopAll();

private:
    std::array<std::unique_ptr<RunLoopThread>, kThreadCount> mThreads;
};
