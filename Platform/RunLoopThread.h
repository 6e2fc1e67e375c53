#pragma once
#include <QHash>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

class QTimer;

// A thread of its own running an event loop, for work that lives there:
// repeating timers, queued calls, objects moved onto it.
//
// Start it before giving it work (work for a thread that does not run is
// refused with a warning). stop() (also on destruction) stops its
// timers on the thread, ends the loop and joins the thread; work not yet
// run is dropped.
class RunLoopThread
{
public:
    explicit RunLoopThread(const QString &name);
    ~RunLoopThread();
    RunLoopThread(const RunLoopThread &) = delete;
    RunLoopThread &operator=(const RunLoopThread &) = delete;

    void start();
    void stop();
    bool isRunning() const { return mThread.isRunning(); }
    bool isCurrent() const { return QThread::currentThread() == &mThread; }

    // The thread, to move objects onto it; and an object living on it, as
    // the context of connections whose slots must run there.
    QThread *thread() { return &mThread; }
    QObject *context() { return mContext; }

    // Runs work on the thread: later, after a delay, or now while the
    // caller waits (at once when the caller is the thread itself).
    void perform(std::function<void()> work);
    void performAfter(int delayMs, std::function<void()> work);
    void performAndWait(const std::function<void()> &work);

    // A repeating timer on the thread; the id stops it again.
    int startTimer(int intervalMs, std::function<void()> tick);
    void stopTimer(int timerId);

private:
    bool refuseWhenStopped() const;

    QThread mThread;
    QObject *mContext;
    QHash<int, QTimer *> mTimers; // touched on the thread only
    std::atomic<int> mNextTimerId{1};
};
