#pragma once
#include "KavoraDaemon/Enumeration/DataFilter.h"
#include "KavoraDaemon/Enumeration/FSData.h"
#include "KavoraDaemon/Enumeration/FileRef.h"
#include "Platform/KernelFileEvents.h"

#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

class FSMonitor;

// Receives the changes a watcher lets through.
class FSWatcherDelegate
{
public:
    virtual ~FSWatcherDelegate() = default;
    // On the watcher's reading thread; a receiver hands the record on to its
    // own queue rather than work on it there.
    virtual void eventOccured(const FSData &data) = 0;
    // Which source runs, once it is open.
    virtual void watchingWith(KernelFileEvents::Source) {}
};

// Watches a list of folders and files for changes: drops the changes the
// daemon's own children make, keeps those inside the watch list and not left
// out by its exclusions (a DataFilter), tells renames into and out of the
// list apart, and hands each change on as an FSData record.
//
// Own traffic is told by pid, never by a process name any program can take:
// the daemon itself, a child it started (also one that ended moments ago)
// and their descendants. The inotify fallback cannot tell the writer, so
// there nothing is dropped as own traffic.
class FSWatcher
{
public:
    enum State { Running = 0, Stopped = 1 };

    FSWatcher();
    ~FSWatcher();

    // Replaces the watch list; an empty list lets nothing through. Takes
    // effect at once, also while watching; the kernel source is opened for
    // the list given before startMonitoring.
    void addPaths(const QStringList &paths);
    void setDelegate(FSWatcherDelegate *delegate) { mDelegate = delegate; }
    // Drops the names continuous backup leaves out (DataFilter's rule)
    // before they are handed on.
    void setContinuousBackupExclusions(bool excludeHidden);
    // Folders whose changes are never read, not even to be dropped: the
    // daemon's own, written all through a backup. Set before startMonitoring.
    void setIgnoredFolders(const QStringList &folders) { mIgnoredFolders = folders; }
    // false: inotify only.
    void setAllowFanotify(bool allow) { mAllowFanotify = allow; }
    int getState() const { return mState; }
    bool isRunning() const { return mState != Stopped; }

    // Watches on the calling thread until stopMonitoring (at once when a stop
    // came before); false (with the reason in error) when no kernel source
    // could be opened.
    bool startMonitoring(QString *error = nullptr);
    void stopMonitoring();

    static bool isDirectory(const QString &path);
    // The daemon, its children and their descendants.
    static bool isOwnProcess(pid_t pid);

    // From the monitor.
    void handleFSData(const KernelFileEvent &event);
    void sourceOpened(KernelFileEvents::Source source);

private:
    bool isWatched(const QByteArray &path, bool asFolder);

    std::unique_ptr<FSMonitor> mMonitor;
    std::mutex mLock; // mFilter, mPaths, mMonitor
    DataFilter mFilter;
    FileRef mFileRef;
    QStringList mPaths;
    QStringList mIgnoredFolders;
    std::atomic<int> mState{Stopped};
    bool mStopRequested = false; // a stop that came before the start
    FSWatcherDelegate *mDelegate = nullptr;
    bool mAllowFanotify = true;
};
