#pragma once
#include "Platform/StoppablePool.h"

#include <QObject>
#include <QPointer>
#include <QRecursiveMutex>

#include <functional>
class QTimer;

// Where remote management's hub starts run: they wait for their token and
// pause between restarts (minutes when the dashboard does not answer), so
// they have threads of their own apart from the shared pool. Restarts of
// hubs take one lock and run one after another. A daemon started again
// soon after its last start holds remote management back on a timer. The
// daemon's exit ends the pauses and the hold and waits for the tasks,
// which use the controller and the lock: the pool stops first, the lock
// goes only once no task can hold it.
class KVRemoteManageStarts
{
public:
    KVRemoteManageStarts();
    ~KVRemoteManageStarts();
    KVRemoteManageStarts(const KVRemoteManageStarts &) = delete;
    KVRemoteManageStarts &operator=(const KVRemoteManageStarts &) = delete;

    // Runs the task on one of the starts' threads; false, and nothing runs,
    // once the starts stop.
    bool start(std::function<void()> task);
    // A pause of a start; false when the daemon is ending and the task is
    // to give up.
    bool pause(int seconds);
    bool stopping() const;
    QRecursiveMutex &restartLock() { return mRestartLock; }
    // Runs then on the main thread after the seconds, unless the starts
    // stop first. A later hold replaces an earlier one.
    void holdBack(int seconds, std::function<void()> then);
    bool isHeldBack() const;
    // Ends the pauses and the hold, drops the tasks that have not begun and
    // waits at most the time for the others; true when none runs any more.
    bool stopAndWait(int timeoutMsecs);

private:
    // Declared before the pool, destroyed after it: the pool's tasks use
    // them until the pool has waited for the last one.
    QRecursiveMutex mRestartLock;
    // On the thread that made the starts (the main thread): the hold's timer
    // and the work queued for it, dropped with it.
    QObject mMainThread;
    QPointer<QTimer> mHold;
    StoppablePool mPool{4};
};
