#pragma once
#include "KavoraSync/Engine/SyncMovePairing.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Watches the sync folder and everything below it with inotify (a watch per
// folder, added as folders appear) and reports what changed, as full paths:
// a file written or its attributes changed, an item created or deleted, a
// rename within the folder (the two halves joined by their cookie). A move
// out of the folder counts as a deletion, a move in as a creation. When the
// kernel's queue overflows the owner is asked to walk the folder again. A
// change of a file whose creation or change still waits to be handed over is
// not reported again.
//
// One thread reads the kernel's queue and watches each new folder as soon as
// it reads of it; another hands the events to the owner. A slow owner thus
// never holds up the watching of new folders, whose changes would otherwise
// go unseen.
class NEWFSEventWatcher
{
public:
    using Kind = SyncFolderEvent::Kind;
    using Event = SyncFolderEvent;
    using Handler = std::function<void(const Event &)>;
    // Wraps the handing over of each run of events queued together: an owner
    // that looks each event up in a database keeps one connection for the
    // run (a burst of thousands of notices then costs no more opens than one).
    using RunScope = std::function<void(const std::function<void()> &handOver)>;

    explicit NEWFSEventWatcher(Handler handler, RunScope runScope = {});
    ~NEWFSEventWatcher();
    NEWFSEventWatcher(const NEWFSEventWatcher &) = delete;
    NEWFSEventWatcher &operator=(const NEWFSEventWatcher &) = delete;

    // Starts watching the folder on threads of their own; false when inotify
    // cannot be had.
    bool startWatching(const QString &root);
    // Events not yet handed over are dropped.
    void stopWatching();
    // Watches this folder and all below it from now on (any thread): what
    // happens in a folder the engine just made is seen even before the
    // reading thread learns of the folder.
    void watchTree(const QString &folder);
    // True when every notice the kernel had queued at the call has been
    // handed to the owner (its handler returned): a deletion the watcher
    // was told of before then is known to the owner. A burst of notices
    // (thousands of a build's files) can keep the owner busy for seconds.
    bool isCaughtUp() const;
    // True when every notice the kernel had queued at the call is in the
    // owner's queue (or handed over): what is told after it arrives later.
    bool hasQueuedAllTold() const;

private:
    void readLoop();
    void deliverLoop();
    void dispatch(const char *buffer, ssize_t length);
    // Queues the events for the owner. A change of a file whose creation or
    // change still waits in the queue is not queued again: handing over the
    // waiting event, the owner finds the file as it is by then. (A new file
    // raises a creation and a close after writing; handled in full each,
    // a burst of new files cost twice what it needed.)
    void publish(const QList<Event> &events);
    // Under mQueueLock: the files whose last queued event is their creation
    // or change, and so stands for a later change too.
    void noteWaiting(const Event &event);
    // Lets go of the watches at and below a folder that is gone from its place.
    void forgetFolder(const QString &folder);

    Handler mHandler;
    RunScope mRunScope;
    QString mRoot;
    int mFd = -1;
    int mWakeFd = -1;
    std::thread mReader;
    std::thread mDeliverer;
    std::atomic<bool> mStop{false};
    QMutex mFoldersLock;
    QHash<int, QString> mFolders;
    SyncMovePairing mPairing; // the reading thread's
    std::mutex mQueueLock;
    std::condition_variable mQueueWake;
    std::deque<Event> mQueue;
    QSet<QString> mWaitingFiles;
    // The reading thread is between reading the kernel's queue and
    // publishing what it read; halves of renames wait in the pairing.
    std::atomic<bool> mReading{false};
    std::atomic<bool> mHeldForPairing{false};
    // Events published and not yet handed over.
    std::atomic<qint64> mUnhanded{0};
};
