#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <sys/types.h>

// One change the kernel reported. Kinds keep the numbers the change capture
// classifies by; paths are absolute, as bytes (file names need not be UTF-8).
struct KernelFileEvent
{
    enum Kind {
        Created = 0,       // a file or other non-folder item
        Deleted = 1,
        StatusChanged = 2, // mode, owner, times, extended attributes
        Renamed = 3,       // path1 the old path, path2 the new one
        Modified = 4,
        FolderCreated = 7,
        // The kernel's queue ran over and changes were lost: whatever is
        // watched must be looked at again as a whole. No paths.
        DroppedEvents = 999,
    };
    int kind = Created;
    bool isFolder = false;
    pid_t pid = 0; // the process that made the change; 0 when the source cannot tell
    QByteArray path1;
    QByteArray path2;
};

// The kernel's file-change reports for a set of watched paths.
//
// fanotify first: each file system that holds a watched path is marked as a
// whole, events name the folder and the entry, carry the writer's pid, and a
// rename arrives as one event with both ends. Where the kernel refuses that
// (no CAP_SYS_ADMIN, a kernel without rename events, a file system that
// cannot name its folders), recursive inotify watches on the watched folders
// take over: no pid, renames paired by their cookie, new folders watched as
// they appear. Events outside the watched paths may arrive (a fanotify mark
// covers a whole file system); the receiver filters.
//
// A queue that ran over is reported as a DroppedEvents event, never dropped
// in silence.
//
// Ignored folders: nothing is reported inside them, and where the kernel
// allows it, nothing there is even queued, so a program that writes busily
// to files of its own there (a database, logs) pays no toll for the watch.
// fanotify gets an ignore mark on each folder of those trees, kept up as
// folders appear (a mark covers the folder's own entries, not those of its
// subfolders); inotify does not watch them. Renames keep coming from the
// kernel, so an item moved out of an ignored folder into a watched one is
// still seen.
class KernelFileEvents
{
public:
    enum class Source { None, Fanotify, Inotify };
    using EventCallback = std::function<void(const KernelFileEvent &)>;

    KernelFileEvents();
    ~KernelFileEvents();
    KernelFileEvents(const KernelFileEvents &) = delete;
    KernelFileEvents &operator=(const KernelFileEvents &) = delete;

    // Opens a source for the paths: fanotify unless only inotify is allowed,
    // else inotify. False with the reasons when neither can watch them.
    bool open(const QStringList &paths, QString *error = nullptr, bool allowFanotify = true);
    Source source() const { return mSource; }
    static QString sourceName(Source source);

    // Reads and hands every event to the callback, on the calling thread,
    // until stop(). Returns at once when nothing is open.
    void run(const EventCallback &callback);
    // Ends run() at once, from any thread.
    void stop();

    // inotify only: with false, just the watched folders themselves are
    // watched, not the folders below them. Set before open().
    void setRecursive(bool recursive) { mRecursive = recursive; }

    // Folders whose trees give no events. Set before open().
    void setIgnoredFolders(const QStringList &folders);

    // Events of processes for which this answers true are dropped before
    // their paths are looked up (fanotify only: inotify does not tell).
    void setProcessFilter(std::function<bool(pid_t)> ignore) { mIgnoreProcess = std::move(ignore); }

private:
    struct PendingMove
    {
        quint32 cookie = 0;
        QByteArray path;
        bool isFolder = false;
        bool present = false;
    };

    void close();
    bool openFanotify(const QStringList &paths, QString *error);
    bool openInotify(const QStringList &paths, QString *error);
    void decodeFanotify(const char *buffer, ssize_t length, const EventCallback &callback);
    void decodeInotify(const char *buffer, ssize_t length, const EventCallback &callback);
    QByteArray folderOfHandle(const void *fsid, const void *handle);
    bool resolveFanotifyPaths(const char *records, const char *end, QByteArray paths[2]);
    bool isIgnored(const QByteArray &path) const;
    bool isIgnoredEvent(const KernelFileEvent &event) const;
    // fanotify: asks the kernel to queue nothing for the entries of the
    // folder and of every folder below it.
    void ignoreTree(const QByteArray &folder);
    // Watches the folder and every folder below; with a callback, also
    // reports each item found as created.
    void watchTree(const QByteArray &folder, const EventCallback *reportContent = nullptr);
    void forgetTree(const QByteArray &folder);
    void moveTree(const QByteArray &from, const QByteArray &to);
    void flushPendingMove(const EventCallback &callback);

    Source mSource = Source::None;
    int mFd = -1;
    int mWakeFd = -1;
    // fanotify: a folder descriptor per file system (by its id), to open
    // handles with; folder paths of handles seen, for folders already gone.
    QHash<QByteArray, int> mMountFds;
    QHash<QByteArray, QByteArray> mHandlePaths;
    // inotify: watched folder of each watch descriptor, and back.
    QHash<int, QByteArray> mWatchFolders;
    QHash<QByteArray, int> mFolderWatches;
    PendingMove mPendingMove;
    bool mRecursive = true;
    QList<QByteArray> mIgnoredFolders;
    std::function<bool(pid_t)> mIgnoreProcess;
};
