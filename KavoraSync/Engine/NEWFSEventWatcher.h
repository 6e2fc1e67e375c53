#pragma once
#include <QHash>
#include <QMutex>
#include <QString>
#include <atomic>
#include <functional>
#include <thread>

// Watches the sync folder and everything below it with inotify (a watch per
// folder, added as folders appear) and reports what changed, as full paths:
// a file written or its attributes changed, an item created or deleted, a
// rename within the folder (the two halves joined by their cookie). A move
// out of the folder counts as a deletion, a move in as a creation. When the
// kernel's queue overflows the owner is asked to walk the folder again.
class NEWFSEventWatcher
{
public:
    enum class Kind { Changed, Created, Deleted, Renamed, Overflow };
    struct Event
    {
        Kind kind;
        QString path;
        QString newPath;   // Renamed only
        bool isFolder = false;
    };
    using Handler = std::function<void(const Event &)>;

    explicit NEWFSEventWatcher(Handler handler);
    ~NEWFSEventWatcher();
    NEWFSEventWatcher(const NEWFSEventWatcher &) = delete;
    NEWFSEventWatcher &operator=(const NEWFSEventWatcher &) = delete;

    // Starts watching the folder on a thread of its own; false when inotify
    // cannot be had.
    bool startWatching(const QString &root);
    void stopWatching();

private:
    void run();
    void addWatches(const QString &folder);
    void dispatch(const char *buffer, ssize_t length);
    void flushPendingMove();

    Handler mHandler;
    QString mRoot;
    int mFd = -1;
    int mWakeFd = -1;
    std::thread mThread;
    std::atomic<bool> mStop{false};
    QHash<int, QString> mFolders;
    // The first half of a rename, until its second half or the end of the read.
    quint32 mMoveCookie = 0;
    QString mMoveFrom;
    bool mMoveIsFolder = false;
};
