#pragma once
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/types.h>

// A named queue that runs its work items one after another, in the order
// they were given, on one worker thread of its own.
//
// sync() waits for its item (and every item queued before it); called from
// the queue's own thread it runs the item at once instead of waiting for
// itself. An exception thrown by a sync item reaches the caller; one thrown
// by an async item is reported and the queue goes on. Destroying the queue
// runs what is still queued, then ends the worker. An item may hold the
// queue's last owner, so the queue can be destroyed on its own worker: the
// worker then finishes what is queued and ends on its own.
//
// A queue made with SyncRuns::OnIdleCaller lets a sync caller run its item
// on its own thread when nothing is queued or running, holding the queue
// meanwhile (order and exclusion stay the same). That spares two thread
// switches per item, which many small items (a log line per file) add up
// to. It suits only items that own nothing tied to a thread (no QObject,
// no thread-local state), and it applies only when the caller has the same
// file-system identity (fsuid, fsgid) as the worker: a caller acting with a
// user's rights must not write the daemon's files as that user.
class SerialQueue
{
public:
    enum class SyncRuns { OnWorker, OnIdleCaller };

    explicit SerialQueue(const QString &label, SyncRuns syncRuns = SyncRuns::OnWorker);
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    QString label() const { return mState->label; }
    void async(std::function<void()> work);
    void sync(const std::function<void()> &work);
    // True when called from a work item of this queue (on the worker, or on
    // a sync caller running its item in place).
    bool isCurrent() const;

private:
    struct FileRights
    {
        uid_t fsuid = 0;
        gid_t fsgid = 0;
        static FileRights ofCallingThread();
        bool operator==(const FileRights &) const = default;
    };

    // What the worker shares with the queue; it outlives the queue while a
    // worker left to end on its own still runs.
    struct State
    {
        explicit State(const QString &label) : label(label) {}
        const QString label;
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> items;
        bool stopping = false;
        // An item runs, on the worker or on a sync caller's thread.
        bool busy = false;
        // The sync caller running its item in place, if any.
        std::thread::id caller;
    };

    static void run(const std::shared_ptr<State> &state);
    bool claimForCaller();
    void releaseFromCaller();
    void runOnWorker(const std::function<void()> &work);

    const SyncRuns mSyncRuns;
    // The worker's, read when the queue is made: a new thread inherits its
    // creator's.
    const FileRights mWorkerRights;
    const std::shared_ptr<State> mState;
    std::thread mWorker;
};
