#pragma once
#include <QRecursiveMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kavora::sync {

class FolderEnumerator;

// What a walk of FolderEnumerator asks of its owner and tells it.
class folderEnumeratorDelegateProtocol
{
public:
    virtual ~folderEnumeratorDelegateProtocol() = default;
    // Told twice for each walk: when it has ended (isenumRunning() false),
    // and when the database updater has written what it was handed
    // (isDBUpdating() false). On the walking thread, and on the updater's.
    virtual void didEnumeratorStoped(FolderEnumerator *enumerator) { (void)enumerator; }
};

// Walks folders and hands every item it finds below them (files and
// folders, by full path; links and the names that never sync left out) to
// the database updater, once each. Nothing of a walk goes to an upload
// queue as well: the updater's row is what the next pass sends from, and
// a queue entry beside it had the pass look at the same file twice.
//
// The out-of-box walks run on a thread of their own: a first walk of a
// large folder holds no pass. The sync folder's walks run on the caller's
// thread (the cycle's), which compares each file with its row and, once the
// walk has ended, looks for what went; a stop from any thread ends either
// kind at its next item. The updater is never waited for: its writing of
// what it was handed is told when done.
//
// An enumerator made for the out-of-box folders (setDetails) keeps the
// top-level paths not walked to their end in its pending list. A path taken
// out of it (its folder left the list) hands on nothing more: the check and
// the hand-over happen under one lock, which removeFromPendingList takes
// too, so that whatever the caller does after the removal (dropping the
// folder's rows and queued entries) comes after the last item of that
// folder.
class FolderEnumerator
{
public:
    // The hand-over of every item to the database updater (which may
    // leave an item out: the sync folder's walk writes a changed file only).
    using Receiver = std::function<void(const QString &path)>;
    // Calls its argument once the updater has written what it was handed
    // before (DBManager::whenWritten).
    using UpdaterWait = std::function<void(std::function<void()> written)>;

    // updaterWritten: none tells the updater's end with the walk's.
    explicit FolderEnumerator(Receiver found, UpdaterWait updaterWritten = {});
    ~FolderEnumerator();
    FolderEnumerator(const FolderEnumerator &) = delete;
    FolderEnumerator &operator=(const FolderEnumerator &) = delete;

    // Details: "Kavora username", "backupsetArray" (the folders),
    // "excludelist", "ConsoleUserName", "isDBAvailable" (whether the
    // database holds the account's rows). The walk reads the folders and
    // "isDBAvailable" only; the user names and ".DS_Store" list say whose
    // walk it is, and the walk's own name rules leave out what the
    // exclusions name (ExcludedFilesCollections). initWithUserDetails walks the
    // folders given and keeps no pending list; setDetails adds them to the
    // pending list and walks all of it.
    void initWithUserDetails(const QVariantMap &details);
    void setDetails(const QVariantMap &details);
    void setDelegate(folderEnumeratorDelegateProtocol *delegate) { mDelegate = delegate; }
    QStringList pathsToEnumerate() const;
    bool isDBAvailable() const { return mIsDBAvailable; }
    bool isenumRunning() const;
    bool isDBUpdating() const { return mIsDBUpdating; }

    // Walks pathsToEnumerate on the enumerator's thread; a walk asked while
    // one runs follows it (the paths it is walking or will walk are not
    // asked twice).
    void startFolderEnumeration();
    // setDetails with the paths, then startFolderEnumeration.
    void startFolderEnumeration(const QStringList &paths);
    // Walks pathsToEnumerate on the calling thread and returns when done.
    void enumerateOnThisThread();
    // Ends the walk after the current item; the pending list keeps what was
    // not walked.
    void stopEnumerator();
    // Stops and waits for the thread.
    void stopEnumeratorImmediately();
    QSet<QString> pendingList() const;
    void removeFromPendingList(const QString &path);
    bool isOBDataProcessingRunning() const;
    // Waits until no walk runs or is asked for and the last one's end has
    // been told; false on time-out.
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
    void copyDetails(const QVariantMap &details);
    void ensureThread();
    void run();
    void walkPath(const QString &top);
    bool handOn(const QString &top, const QString &path);
    // The walk has ended: the delegate hears it, then again once the
    // updater has written what it was handed.
    void walkEnded();

    Receiver mFound;
    UpdaterWait mUpdaterWritten;
    folderEnumeratorDelegateProtocol *mDelegate = nullptr;
    std::atomic<bool> mIsDBAvailable{false};
    // Recursive: a receiver may take a path out of the list itself.
    mutable QRecursiveMutex mPendingLock;
    QSet<QString> mPending;
    bool mKeepsPending = true;        // under mPendingLock
    QStringList mPathsToEnumerate;     // under mPendingLock
    // Paths asked for and not yet begun, in order (under mThreadLock).
    QStringList mQueued;
    QString mWalkingTop; // under mThreadLock
    bool mWalkingTopLeft = false; // taken off the list during its walk, under mThreadLock
    mutable std::mutex mThreadLock;
    mutable std::condition_variable mChanged;
    bool mWalking = false;
    // The walk's end is being told (the delegate, the updater's answer).
    bool mTellingEnd = false;
    bool mEnding = false;
    std::atomic<bool> stopFlEnu{false};
    std::atomic<bool> mWalkingHere{false};
    std::atomic<bool> mIsDBUpdating{false};
    // Each walk's end is told once its own updater wait is over: a later
    // walk's wait is the one that clears isDBUpdating.
    std::atomic<quint64> mWalkCount{0};
    // The updater's answer may come after this enumerator is gone.
    struct Alive
    {
        std::mutex lock;
        FolderEnumerator *self = nullptr;
    };
    std::shared_ptr<Alive> mAlive;
    int mFiles = 0;
    int mFolders = 0;
    std::thread mThread;
};

} // namespace kavora::sync
