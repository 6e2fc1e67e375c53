#pragma once
#include <QRecursiveMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kavora::sync {

// Walks folders on a thread of its own and hands every item it finds below
// them (files and folders, by full path; links and the names that never sync
// left out) to a receiver: the out-of-box folders, whose first walk may take
// long, so that the cycle goes on meanwhile.
//
// The top-level paths not walked to their end stay in the pending list. A
// path taken out of it (its folder left the list) hands on nothing more: the
// check and the hand-over happen under one lock, which removeFromPendingList
// takes too, so that whatever the caller does after the removal (dropping
// the folder's rows) comes after the last item of that folder.
class FolderEnumerator
{
public:
    using Receiver = std::function<void(const QString &path)>;
    explicit FolderEnumerator(Receiver found);
    ~FolderEnumerator();
    FolderEnumerator(const FolderEnumerator &) = delete;
    FolderEnumerator &operator=(const FolderEnumerator &) = delete;

    // Adds the paths to the pending list and starts a walk of it; a walk
    // asked while one runs follows it.
    void startFolderEnumeration(const QStringList &paths);
    // Ends the walk after the current item; the pending list keeps what was
    // not walked.
    void stopEnumerator();
    // Stops and waits for the thread.
    void stopEnumeratorImmediately();
    QSet<QString> pendingList() const;
    void removeFromPendingList(const QString &path);
    bool isOBDataProcessingRunning() const;
    // Waits until no walk runs or is asked for; false on time-out.
    bool waitUntilIdle(int msecs) const;
    // Walks the folder on the calling thread and hands on its items as a walk
    // of the list does, to its end whatever the list holds and whether or
    // not a stop was asked for: a folder that arrived with its contents, or
    // whose notices were lost, whose items its caller wants now.
    void walkNow(const QString &folder) const;

private:
    // Every file and folder below top (top itself when it is a file), links,
    // sockets, pipes and devices left out, until take answers false.
    static void eachItem(const QString &top, const std::function<bool(const QString &path, bool isFolder)> &take);
    void run();
    void walkPath(const QString &top);
    bool handOn(const QString &top, const QString &path);

    Receiver mFound;
    // Recursive: a receiver may take a path out of the list itself.
    mutable QRecursiveMutex mPendingLock;
    QSet<QString> mPending;
    // Paths asked for and not yet begun, in order (under mThreadLock).
    QStringList mQueued;
    mutable std::mutex mThreadLock;
    mutable std::condition_variable mChanged;
    bool mWalking = false;
    bool mEnding = false;
    std::atomic<bool> stopFlEnu{false};
    std::thread mThread;
};

} // namespace kavora::sync
