/*
 * Runs a monitor on the calling thread and turns its kernel events into FSData records for the
 * delegate. Each event passes the state check, the own-process test and then, unless it reports
 * lost changes, the watch list filter. The watch list, the filter and the monitor pointer are
 * shared with other threads under one lock, while process ancestry answers sit in a separate
 * static cache. The delegate must be set before watching, as events without one are discarded.
 */
#include "KavoraDaemon/Enumeration/FSWatcher.h"

#include "Platform/ChildProcess.h"
#include "KavoraDaemon/Enumeration/FSMonitor.h"
#include "KavoraDaemon/Enumeration/KVNativeFileName.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <unistd.h>

namespace {

// How long a child is still counted as the daemon's own after its end: its
// last writes may be read later than it was reaped.
constexpr int kEndedChildMsecs = 60000;
constexpr int kAncestorLevels = 16;
constexpr int kAncestryCacheLimit = 4096;

// Returns 0 when the process has gone or its line cannot be parsed, which also ends the caller's
// climb.
pid_t parentOf(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    QFile stat(QString::fromLatin1(path));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.read(512);
    // "pid (name) state ppid ...": the name may hold blanks and brackets.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return 0;
    // Skips the bracket and the blank, so "42 (a) b) S 7 1" leaves "S 7 1": field 0 is the state,
    // field 1 the parent, 7.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    return fields.size() > 1 ? pid_t(fields.at(1).toInt()) : 0;
}

// The path as text; a path that is not UTF-8 comes in its readable form,
// flagged, as decoding it would name another item.
QString watchedPathText(const QByteArray &path, bool &notUtf8)
{
    notUtf8 = !KVNativeFileName::isValidUtf8(path);
    return notUtf8 ? KVNativeFileName::displayText(path) : QString::fromUtf8(path);
}

} // namespace

FSWatcher::FSWatcher() = default;

FSWatcher::~FSWatcher() = default;

void FSWatcher::addPaths(const QStringList &paths)
{
    std::lock_guard lock(mLock);
    mPaths = paths;
    mFilter.SetFolderWatchList(paths);
}

void FSWatcher::setContinuousBackupExclusions(bool excludeHidden)
{
    std::lock_guard lock(mLock);
    mFilter.SetContinuousBackupExclusions(excludeHidden);
}

bool FSWatcher::startMonitoring(QString *error)
{
    FSMonitor *monitor;
    QStringList paths;
    {
        // The lock covers only the setup. start() blocks until the stop, and stopMonitoring needs
        // this same lock to end it.
        std::lock_guard lock(mLock);
        // An earlier stop is used up here and counts as success, so the next call does watch.
        if (mStopRequested) {
            mStopRequested = false;
            return true;
        }
        mState = Running;
        mMonitor = std::make_unique<FSMonitor>(this);
        monitor = mMonitor.get();
        monitor->setIgnoredFolders(mIgnoredFolders);
        paths = mPaths;
    }
    QString reason;
    const bool opened = monitor->start(paths, mAllowFanotify, &reason);
    if (!opened && error)
        *error = reason;
    return opened;
}

void FSWatcher::stopMonitoring()
{
    std::lock_guard lock(mLock);
    mState = Stopped;
    if (mMonitor)
        mMonitor->stop();
    else
        mStopRequested = true;
}

void FSWatcher::sourceOpened(KernelFileEvents::Source source)
{
    if (mDelegate)
        mDelegate->watchingWith(source);
}

bool FSWatcher::isDirectory(const QString &path)
{
    return QFileInfo(path).isDir();
}

bool FSWatcher::isOwnProcess(pid_t pid)
{
    // No usable pid means the writer is unknown, so the change is kept.
    if (pid <= 0)
        return false;
    if (pid == ::getpid() || ChildProcess::wasOwnChild(pid, kEndedChildMsecs))
        return true;
    // Descendants of the children (a tool's own helpers). Ancestry does not
    // change while a process lives, so answers are kept for a while.
    static QMutex cacheLock;
    static QHash<pid_t, bool> known;
    {
        // Held for the lookup only, so /proc is read unlocked; two threads may work out the same
        // pid, and the later insert simply replaces the earlier.
        QMutexLocker locker(&cacheLock);
        const auto found = known.constFind(pid);
        if (found != known.cend())
            return found.value();
    }
    bool own = false;
    pid_t ancestor = pid;
    // Climbs at most 16 parents and gives up at pid 1 or at 0, a failed read.
    for (int level = 0; level < kAncestorLevels && ancestor > 1; ++level) {
        ancestor = parentOf(ancestor);
        if (ancestor == ::getpid() || ChildProcess::isOwnChild(ancestor)) {
            own = true;
            break;
        }
    }
    QMutexLocker locker(&cacheLock);
    if (known.size() >= kAncestryCacheLimit)
        known.clear();
    known.insert(pid, own);
    return own;
}

bool FSWatcher::isWatched(const QByteArray &path, bool asFolder)
{
    if (path.isEmpty())
        return false;
    // A renamed folder "/a/b" is tested as "/a/b/".
    const QByteArray tested = asFolder && !path.endsWith('/') ? path + '/' : path;
    // mFileRef is one shared buffer, so filling it and testing it must happen under the same lock.
    std::lock_guard lock(mLock);
    mFileRef.File(tested.constData(), int(tested.size()));
    return mFilter.FileChangeEvent(mFileRef, 0) == 1;
}

void FSWatcher::handleFSData(const KernelFileEvent &event)
{
    if (mState == Stopped || !mDelegate)
        return;
    if (isOwnProcess(event.pid))
        return;
    FSData data;
    data.isFolder = event.isFolder;
    switch (event.kind) {
    case KernelFileEvent::DroppedEvents:
        // Carries no path, so it skips the watch test and reaches the delegate even when nothing
        // else would.
        data.type = FSData::DroppedEvents;
        mDelegate->eventOccured(data);
        return;
    case KernelFileEvent::Renamed: {
        const bool newWatched = isWatched(event.path2, event.isFolder);
        const bool oldWatched = isWatched(event.path1, event.isFolder);
        if (!newWatched && !oldWatched)
            return;
        // Both ends watched gives 3, only the old one 12, only the new one 11; neither has already
        // returned.
        data.type = newWatched && oldWatched ? FSData::Renamed
                    : oldWatched            ? FSData::MovedOutOfWatchList
                                            : FSData::MovedIntoWatchList;
        data.path1 = watchedPathText(event.path1, data.path1NotUtf8);
        data.path2 = watchedPathText(event.path2, data.path2NotUtf8);
        mDelegate->eventOccured(data);
        return;
    }
    case KernelFileEvent::Created:
    case KernelFileEvent::Deleted:
    case KernelFileEvent::StatusChanged:
    case KernelFileEvent::Modified:
    case KernelFileEvent::FolderCreated:
        if (!isWatched(event.path1, false))
            return;
        // The kind is stored unconverted, so the kinds listed above must keep the same numbers as
        // FSData::Type.
        data.type = event.kind;
        data.path1 = watchedPathText(event.path1, data.path1NotUtf8);
        mDelegate->eventOccured(data);
        return;
    default:
        return;
    }
}
