/*
 * Reports changes of files and folders as one stream of events, read from fanotify where the
 * kernel allows it and from inotify otherwise. open() picks the source and sets up the tables that
 * turn the kernel's folder handles or watch numbers into paths; run() then waits, reads and hands
 * each read to the decoder of that source, until stop() wakes it through an eventfd. The decoders
 * keep those tables in step with renamed and new folders, so reads must be decoded in the order
 * they came. setIgnoredFolders() belongs before open(), which places marks and watches by it.
 */
#include "Platform/KernelFileEvents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

// Events in a read are only 4-byte aligned (names make their records of any
// length), so each header is copied out before its 64-bit mask is read.
bool fanotifyEventAt(const char *buffer, ssize_t length, ssize_t offset, fanotify_event_metadata *metadata)
{
    // False ends the loops that walk a read: less than a header is left, or event_len is too short
    // to step by or runs past the bytes read.
    if (length - offset < ssize_t(FAN_EVENT_METADATA_LEN))
        return false;
    std::memcpy(metadata, buffer + offset, sizeof *metadata);
    return metadata->event_len >= FAN_EVENT_METADATA_LEN && ssize_t(metadata->event_len) <= length - offset;
}

constexpr size_t kReadBufferBytes = 256 * 1024;
constexpr int kHandleCacheLimit = 65536;
// How long a move's first half waits for its second half at the end of a read.
constexpr int kMoveHalfWaitMsecs = 10;

// FAN_ONDIR is needed for changes of folders to be told at all. FAN_RENAME gives both ends of a
// move in one event, so nothing has to be paired as with inotify; a kernel without it refuses the
// mark, and open() turns to inotify.
constexpr uint64_t kFanotifyMask = FAN_CREATE | FAN_DELETE | FAN_MODIFY | FAN_ATTRIB | FAN_RENAME | FAN_ONDIR;
// What an ignored folder's mark keeps out of the queue: the changes of its
// entries. Without FAN_ONDIR a new subfolder still comes through, to be
// marked in its turn; without FAN_RENAME an item moved out to a watched
// folder still comes through.
constexpr uint64_t kIgnoredMask = FAN_CREATE | FAN_DELETE | FAN_MODIFY | FAN_ATTRIB | FAN_EVENT_ON_CHILD;
// IN_EXCL_UNLINK ends the reports about a file once it is unlinked: one deleted while still open
// would otherwise go on reporting writes under its old name.
constexpr uint32_t kInotifyMask =
    IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

QString fileEventsError(const char *what)
{
    // Reads errno, so it must be called right after the call that failed.
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

QByteArray childPath(const QByteArray &folder, const char *name)
{
    // No name, an empty one or "." means that the event is about the folder itself.
    if (!name || !*name || std::strcmp(name, ".") == 0)
        return folder;
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

bool isUnder(const QByteArray &path, const QByteArray &folder)
{
    // The slash test keeps "/data/ab" from counting as under "/data/a". The folder must carry no
    // trailing slash; at() stays in range because a path that starts with the folder and differs
    // from it is longer.
    return path == folder || (path.startsWith(folder) && path.at(folder.size()) == '/');
}

// Hands each entry of the folder to the callback with whether it is a folder
// (symbolic links are not).
void forEachEntry(const QByteArray &folder, const std::function<void(const QByteArray &, bool)> &callback)
{
    DIR *listing = ::opendir(folder.constData());
    if (!listing)
        return;
    while (const dirent *entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const QByteArray child = childPath(folder, entry->d_name);
        struct stat info;
        // Some file systems leave d_type unknown; only then is the extra lstat paid for, and it
        // does not follow links either.
        const bool isFolder = entry->d_type == DT_DIR
                              || (entry->d_type == DT_UNKNOWN && ::lstat(child.constData(), &info) == 0 && S_ISDIR(info.st_mode));
        callback(child, isFolder);
    }
    ::closedir(listing);
}

// The nearest folder at or above the path that exists (a watched item may
// not exist yet).
QByteArray existingFolder(QByteArray path)
{
    struct stat info;
    while (!path.isEmpty()) {
        if (::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode))
            return path;
        // With only /srv there, "/srv/data/new" is cut to "/srv/data" and then to "/srv", which is
        // returned. A slash at 0 or none at all leads to "/", which ends the climb without a stat.
        const qsizetype slash = path.lastIndexOf('/');
        path = slash <= 0 ? QByteArray("/") : path.left(slash);
        if (path == "/")
            return path;
    }
    return QByteArray("/");
}

} // namespace

// The wake descriptor belongs to the object, not to a source: close() leaves it alone, so stop()
// can write to it whichever source is open.
KernelFileEvents::KernelFileEvents()
    : mWakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

KernelFileEvents::~KernelFileEvents()
{
    close();
    if (mWakeFd >= 0)
        ::close(mWakeFd);
}

void KernelFileEvents::setIgnoredFolders(const QStringList &folders)
{
    mIgnoredFolders.clear();
    for (const QString &folder : folders) {
        // The kernel names items by their real paths.
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        // A folder that does not exist yet has no canonical path, so its cleaned text stands in.
        // Relative paths and "/" itself are not taken into the list.
        const QString path = canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
        if (path.startsWith(QLatin1Char('/')) && path.size() > 1)
            mIgnoredFolders.append(QFile::encodeName(path));
    }
}

bool KernelFileEvents::isIgnored(const QByteArray &path) const
{
    return std::any_of(mIgnoredFolders.cbegin(), mIgnoredFolders.cend(),
                       [&](const QByteArray &folder) { return isUnder(path, folder); });
}

// A rename is kept when either end lies outside the ignored folders.
bool KernelFileEvents::isIgnoredEvent(const KernelFileEvent &event) const
{
    // Carries no path to judge by, and the receiver must learn that its picture has gaps.
    if (event.kind == KernelFileEvent::DroppedEvents)
        return false;
    if (event.kind != KernelFileEvent::Renamed)
        return isIgnored(event.path1);
    // An empty end is one that is not known and leaves the decision to the other: a move from an
    // ignored folder to an unknown place is dropped, one from there to a watched folder is kept.
    return (event.path1.isEmpty() || isIgnored(event.path1)) && (event.path2.isEmpty() || isIgnored(event.path2));
}

QString KernelFileEvents::sourceName(Source source)
{
    switch (source) {
    case Source::Fanotify:
        return QStringLiteral("fanotify");
    case Source::Inotify:
        return QStringLiteral("inotify");
    case Source::None:
        break;
    }
    return QStringLiteral("none");
}

// Returns to the state before open(), and a move still waiting for its second half is dropped
// unreported. The tables must go with the descriptor: another inotify instance hands out its watch
// numbers afresh, and an old entry would give them the wrong folder.
void KernelFileEvents::close()
{
    if (mFd >= 0)
        ::close(mFd);
    mFd = -1;
    for (int fd : std::as_const(mMountFds))
        ::close(fd);
    mMountFds.clear();
    mHandlePaths.clear();
    mWatchFolders.clear();
    mFolderWatches.clear();
    mPendingMove = {};
    mSource = Source::None;
}

bool KernelFileEvents::open(const QStringList &paths, QString *error, bool allowFanotify)
{
    close();
    QString fanotifyError = QStringLiteral("not allowed");
    if (allowFanotify && openFanotify(paths, &fanotifyError))
        return true;
    // A fanotify attempt may fail halfway, with its descriptor and some mount descriptors open:
    // they are closed before openInotify() overwrites mFd.
    close();
    QString inotifyError;
    if (openInotify(paths, &inotifyError))
        return true;
    close();
    if (error)
        *error = QStringLiteral("fanotify: %1; inotify: %2").arg(fanotifyError, inotifyError);
    return false;
}

void KernelFileEvents::stop()
{
    // The count stays in the eventfd until run() reads it, so a stop() that comes before run() has
    // begun to wait still ends it at its first poll.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(mWakeFd, &one, sizeof one);
}

void KernelFileEvents::run(const EventCallback &callback)
{
    if (mFd < 0)
        return;
    // Changes in an ignored folder that came before its mark, or from a
    // source without marks, stop here.
    const EventCallback deliver = mIgnoredFolders.isEmpty() ? callback : [&](const KernelFileEvent &event) {
        if (!isIgnoredEvent(event))
            callback(event);
    };
    std::vector<char> buffer(kReadBufferBytes);
    pollfd fds[2] = {{mFd, POLLIN, 0}, {mWakeFd, POLLIN, 0}};
    while (true) {
        // Waits without limit unless half a move is held; then a quiet spell means that the other
        // half is not coming, and the move is reported as it stands.
        const int timeout = mPendingMove.present ? kMoveHalfWaitMsecs : -1;
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR)
            return;
        // Looked at before the events, so a busy queue cannot put off a stop. The read sets the
        // eventfd back to zero; without it the next run() would end at once.
        if (fds[1].revents & POLLIN) {
            uint64_t count;
            [[maybe_unused]] const ssize_t got = ::read(mWakeFd, &count, sizeof count);
            return;
        }
        if (ready == 0) {
            flushPendingMove(deliver);
            continue;
        }
        if (!(fds[0].revents & POLLIN))
            continue;
        const ssize_t length = ::read(mFd, buffer.data(), buffer.size());
        // The descriptor is non-blocking: a read that finds nothing fails and the loop goes back
        // to poll.
        if (length <= 0)
            continue;
        if (mSource == Source::Fanotify)
            decodeFanotify(buffer.data(), length, deliver);
        else
            decodeInotify(buffer.data(), length, deliver);
    }
}

// ================= fanotify

bool KernelFileEvents::openFanotify(const QStringList &paths, QString *error)
{
    // Events name their folder by a file handle, followed by the entry's name, instead of bringing
    // an open descriptor each. So none has to be closed per event, but the paths must be looked
    // up, which folderOfHandle() does.
    mFd = ::fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_DFID_NAME | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_LARGEFILE);
    if (mFd < 0) {
        *error = fileEventsError("fanotify_init");
        return false;
    }
    for (const QString &path : paths) {
        const QByteArray folder = existingFolder(QFile::encodeName(path));
        // The mark takes in the whole file system that holds the folder, so changes outside the
        // given paths are delivered too.
        if (::fanotify_mark(mFd, FAN_MARK_ADD | FAN_MARK_FILESYSTEM, kFanotifyMask, AT_FDCWD, folder.constData()) != 0) {
            *error = fileEventsError("fanotify_mark") + QStringLiteral(" (%1)").arg(QFile::decodeName(folder));
            return false;
        }
        struct statfs info;
        if (::statfs(folder.constData(), &info) != 0) {
            *error = fileEventsError("statfs");
            return false;
        }
        // A handle can only be opened with a descriptor from its own file system. One is kept for
        // each file system id, the same id that the events carry, however many of the paths lie on
        // it.
        const QByteArray fsid(reinterpret_cast<const char *>(&info.f_fsid), sizeof info.f_fsid);
        if (!mMountFds.contains(fsid)) {
            const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) {
                *error = fileEventsError("open");
                return false;
            }
            mMountFds.insert(fsid, fd);
        }
    }
    for (const QByteArray &folder : std::as_const(mIgnoredFolders))
        ignoreTree(folder);
    mSource = Source::Fanotify;
    return true;
}

void KernelFileEvents::ignoreTree(const QByteArray &folder)
{
    // A kernel without ignore marks for folders (before 6.0) queues them
    // still; the reader drops them then.
    if (::fanotify_mark(mFd, FAN_MARK_ADD | FAN_MARK_IGNORE_SURV | FAN_MARK_ONLYDIR | FAN_MARK_DONT_FOLLOW, kIgnoredMask,
                        AT_FDCWD, folder.constData())
        != 0)
        return;
    // A mark covers a folder and its direct entries, not the tree, so each subfolder gets its own.
    // Marking comes before listing: a subfolder made in between still sends an event, and
    // decodeFanotify() marks it then.
    forEachEntry(folder, [this](const QByteArray &child, bool isFolder) {
        if (isFolder)
            ignoreTree(child);
    });
}

// Gives the folder's present path, or an empty array when it cannot be found. Only paths that were
// found are cached, so a failed handle is tried again at its next event.
QByteArray KernelFileEvents::folderOfHandle(const void *fsid, const void *handle)
{
    const auto *fileHandle = static_cast<const struct file_handle *>(handle);
    // Handles are unique only within one file system, so the key is the file system id followed by
    // the handle with its header. The id is cut off the front again to find the mount descriptor.
    const QByteArray key = QByteArray(static_cast<const char *>(fsid), sizeof(__kernel_fsid_t))
                           + QByteArray(static_cast<const char *>(handle), qsizetype(sizeof(struct file_handle) + fileHandle->handle_bytes));
    const auto known = mHandlePaths.constFind(key);
    if (known != mHandlePaths.cend())
        return known.value();
    const int mountFd = mMountFds.value(key.left(sizeof(__kernel_fsid_t)), -1);
    if (mountFd < 0)
        return {};
    // open_by_handle_at takes a writable handle; the event's bytes are copied.
    QByteArray copy(static_cast<const char *>(handle), qsizetype(sizeof(struct file_handle) + fileHandle->handle_bytes));
    // O_PATH is enough, as the descriptor only serves to read the folder's path from its link in
    // /proc.
    const int fd = ::open_by_handle_at(mountFd, reinterpret_cast<struct file_handle *>(copy.data()), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return {};
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    QByteArray path(4096, Qt::Uninitialized);
    const ssize_t length = ::readlink(link, path.data(), size_t(path.size()));
    ::close(fd);
    // readlink neither ends the text with a null nor says that it cut it: a result that fills the
    // buffer may be incomplete and is refused.
    if (length <= 0 || length >= path.size())
        return {};
    path.truncate(length);
    // The kernel adds this to the link of a folder that has been removed; the rest would name a
    // place that is gone.
    if (path.endsWith(" (deleted)"))
        return {};
    // Emptied as a whole at the limit rather than entry by entry; the folders still in use are
    // looked up again at their next event.
    if (mHandlePaths.size() >= kHandleCacheLimit)
        mHandlePaths.clear();
    mHandlePaths.insert(key, path);
    return path;
}

void KernelFileEvents::decodeFanotify(const char *buffer, ssize_t length,
                                      const EventCallback &callback)
{
    // A folder's rename changes the paths of every handle below it. The
    // kernel folds a later change of an entry into an older unread one, so a
    // change made after the rename can come before it in this read: paths
    // cached before the read would name that change under the old folder.
    // Handles looked up now give the paths as they are after the rename.
    fanotify_event_metadata metadata;
    for (ssize_t offset = 0; fanotifyEventAt(buffer, length, offset, &metadata); offset += metadata.event_len) {
        if ((metadata.mask & FAN_RENAME) && (metadata.mask & FAN_ONDIR)) {
            mHandlePaths.clear();
            break;
        }
    }
    for (ssize_t offset = 0; fanotifyEventAt(buffer, length, offset, &metadata); offset += metadata.event_len) {
        if (metadata.vers != FANOTIFY_METADATA_VERSION)
            return;
        const uint64_t mask = metadata.mask;
        KernelFileEvent event;
        event.pid = metadata.pid;
        event.isFolder = mask & FAN_ONDIR;
        // Must come before the paths are resolved: this event has none and would be skipped there.
        // Folder renames may be among what was lost, so no cached path can be relied on.
        if (mask & FAN_Q_OVERFLOW) {
            mHandlePaths.clear();
            event.kind = KernelFileEvent::DroppedEvents;
            callback(event);
            continue;
        }
        // A folder that appears in an ignored tree is marked whoever made
        // it: the daemon makes its own folders, and drops its own events.
        const bool mayWidenIgnored = event.isFolder && (mask & (FAN_CREATE | FAN_RENAME)) && !mIgnoredFolders.isEmpty();
        // Only fanotify tells which process made a change, so this filter has no counterpart in
        // decodeInotify().
        const bool ignoredProcess = mIgnoreProcess && mIgnoreProcess(event.pid);
        if (ignoredProcess && !mayWidenIgnored)
            continue;
        QByteArray paths[2];
        if (!resolveFanotifyPaths(buffer + offset + metadata.metadata_len, buffer + offset + metadata.event_len, paths))
            continue;
        // For a rename the new place decides whether the folder is now in an ignored tree. If that
        // end was not resolved it is empty, lies under no folder, and nothing is marked.
        const QByteArray &arrived = (mask & FAN_RENAME) ? paths[1] : paths[0];
        if (mayWidenIgnored && isIgnored(arrived))
            ignoreTree(arrived);
        if (ignoredProcess)
            continue;
        event.path1 = paths[0];
        if (mask & FAN_RENAME) {
            event.kind = KernelFileEvent::Renamed;
            event.path2 = paths[1];
            callback(event);
            continue;
        }
        // The queue merges the changes of one entry into one event: each
        // change it holds is handed on, in the order they can happen.
        const std::pair<uint64_t, int> kinds[] = {
            {FAN_CREATE, event.isFolder ? KernelFileEvent::FolderCreated : KernelFileEvent::Created},
            {FAN_MODIFY, KernelFileEvent::Modified},
            {FAN_ATTRIB, KernelFileEvent::StatusChanged},
            {FAN_DELETE, KernelFileEvent::Deleted},
        };
        // An entry created and then written to before the read has both bits in one mask and gives
        // two calls, Created and then Modified, with the same path.
        for (const auto &[bit, kind] : kinds) {
            if (mask & bit) {
                event.kind = kind;
                callback(event);
            }
        }
    }
}

// The paths of an event's folder records; false when none could be found.
bool KernelFileEvents::resolveFanotifyPaths(const char *record, const char *end, QByteArray paths[2])
{
    // Slot 0 takes the only path or a rename's old one, slot 1 its new one. One resolved end is
    // enough for true; the other then stays empty.
    bool resolved = false;
    while (record + sizeof(struct fanotify_event_info_header) <= end) {
        const auto *header = reinterpret_cast<const struct fanotify_event_info_header *>(record);
        // A zero length would never move the loop on, and one past the end would read beyond the
        // event.
        if (header->len == 0 || record + header->len > end)
            break;
        const int slot = header->info_type == FAN_EVENT_INFO_TYPE_NEW_DFID_NAME ? 1 : 0;
        if (header->info_type == FAN_EVENT_INFO_TYPE_DFID_NAME || header->info_type == FAN_EVENT_INFO_TYPE_DFID
            || header->info_type == FAN_EVENT_INFO_TYPE_OLD_DFID_NAME
            || header->info_type == FAN_EVENT_INFO_TYPE_NEW_DFID_NAME) {
            const auto *fid = reinterpret_cast<const struct fanotify_event_info_fid *>(record);
            const auto *handle = reinterpret_cast<const struct file_handle *>(fid->handle);
            // A plain DFID record holds a folder and no name, so the path becomes the folder's
            // own. In the others the null-terminated name follows directly after the handle's
            // bytes.
            const char *name = header->info_type == FAN_EVENT_INFO_TYPE_DFID
                                   ? nullptr
                                   : reinterpret_cast<const char *>(handle->f_handle) + handle->handle_bytes;
            const QByteArray folder = folderOfHandle(&fid->fsid, handle);
            if (!folder.isEmpty()) {
                paths[slot] = childPath(folder, name);
                resolved = true;
            }
        }
        record += header->len;
    }
    return resolved;
}

// ================= inotify

bool KernelFileEvents::openInotify(const QStringList &paths, QString *error)
{
    mFd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (mFd < 0) {
        *error = fileEventsError("inotify_init1");
        return false;
    }
    for (const QString &path : paths)
        watchTree(existingFolder(QFile::encodeName(path)));
    // Folders that could not be watched are passed over; opening fails only when not a single
    // watch was set.
    if (mWatchFolders.isEmpty()) {
        *error = fileEventsError("inotify_add_watch");
        return false;
    }
    mSource = Source::Inotify;
    return true;
}

// Watches a folder and, when recursive, all it finds below. The watch is set before the listing so
// that no entry falls between the two; an entry made in that gap may therefore be reported twice,
// by the listing and by its own event. Without reportContent the tree is watched silently, as at
// the start.
void KernelFileEvents::watchTree(const QByteArray &folder, const EventCallback *reportContent)
{
    if (mFolderWatches.contains(folder) || isIgnored(folder))
        return;
    const int wd = ::inotify_add_watch(mFd, folder.constData(), kInotifyMask | IN_ONLYDIR);
    if (wd < 0)
        return;
    // The two tables hold the same pairs in both directions: events arrive with a number, while
    // moves and removals go by path. They must be changed together.
    mWatchFolders.insert(wd, folder);
    mFolderWatches.insert(folder, wd);
    forEachEntry(folder, [this, reportContent](const QByteArray &child, bool isFolder) {
        // What came into a new folder before its watch did is reported here.
        if (reportContent) {
            KernelFileEvent event;
            event.kind = isFolder ? KernelFileEvent::FolderCreated : KernelFileEvent::Created;
            event.isFolder = isFolder;
            event.path1 = child;
            (*reportContent)(event);
        }
        if (isFolder && mRecursive)
            watchTree(child, reportContent);
    });
}

void KernelFileEvents::forgetTree(const QByteArray &folder)
{
    for (auto watch = mFolderWatches.begin(); watch != mFolderWatches.end();) {
        if (isUnder(watch.key(), folder)) {
            ::inotify_rm_watch(mFd, watch.value());
            // Taken out here already, since the kernel still queues an IN_IGNORED for the removed
            // watch; decodeInotify() then finds no entry for it and changes nothing.
            mWatchFolders.remove(watch.value());
            watch = mFolderWatches.erase(watch);
        } else {
            ++watch;
        }
    }
}

// A watch follows its folder through a rename, so the numbers stay good and only the paths are
// rewritten. From "/a/b" to "/a/c", the watch of "/a/b/d" keeps the rest "/d" and becomes
// "/a/c/d".
void KernelFileEvents::moveTree(const QByteArray &from, const QByteArray &to)
{
    // Collected apart and inserted after the loop: inserting into the hash while walking it could
    // invalidate the iterator.
    QHash<QByteArray, int> moved;
    for (auto watch = mFolderWatches.begin(); watch != mFolderWatches.end();) {
        if (isUnder(watch.key(), from)) {
            const QByteArray renamed = to + watch.key().mid(from.size());
            mWatchFolders.insert(watch.value(), renamed);
            moved.insert(renamed, watch.value());
            watch = mFolderWatches.erase(watch);
        } else {
            ++watch;
        }
    }
    mFolderWatches.insert(moved);
}

// A move whose other half never came: out of the watched folders.
void KernelFileEvents::flushPendingMove(const EventCallback &callback)
{
    if (!mPendingMove.present)
        return;
    KernelFileEvent event;
    event.kind = KernelFileEvent::Renamed;
    event.isFolder = mPendingMove.isFolder;
    event.path1 = mPendingMove.path;
    // The watches would otherwise follow the folder to its new place and report changes there
    // under the old path.
    if (mPendingMove.isFolder)
        forgetTree(mPendingMove.path);
    mPendingMove = {};
    callback(event);
}

void KernelFileEvents::decodeInotify(const char *buffer, ssize_t length,
                                     const EventCallback &callback)
{
    for (const char *at = buffer; at + sizeof(inotify_event) <= buffer + length;) {
        const auto *raw = reinterpret_cast<const inotify_event *>(at);
        // Stepped on before anything else, so that each continue below goes to the next event. len
        // counts the padding after the name as well.
        at += sizeof(inotify_event) + raw->len;
        KernelFileEvent event;
        event.isFolder = raw->mask & IN_ISDIR;
        if (raw->mask & IN_Q_OVERFLOW) {
            flushPendingMove(callback);
            event.kind = KernelFileEvent::DroppedEvents;
            callback(event);
            continue;
        }
        if (raw->mask & IN_IGNORED) {
            // The kernel has ended this watch, because its folder is gone or the watch was
            // removed: both tables drop it.
            mFolderWatches.remove(mWatchFolders.take(raw->wd));
            continue;
        }
        const auto folder = mWatchFolders.constFind(raw->wd);
        // Events queued before forgetTree() removed their watch still arrive and no longer have a
        // path.
        if (folder == mWatchFolders.cend())
            continue;
        const QByteArray path = childPath(folder.value(), raw->len ? raw->name : nullptr);
        if (raw->mask & IN_MOVED_TO) {
            event.kind = KernelFileEvent::Renamed;
            event.path2 = path;
            // Both halves of a move carry the same cookie. On a match they become one Renamed with
            // both paths; otherwise the item came from outside the watched folders, and path1
            // stays empty to say so.
            if (mPendingMove.present && mPendingMove.cookie == raw->cookie) {
                event.path1 = mPendingMove.path;
                mPendingMove = {};
                if (event.isFolder)
                    moveTree(event.path1, path);
            } else {
                flushPendingMove(callback);
                // A folder that moved in brings its content along: it is watched, but only the
                // move itself is reported.
                if (event.isFolder && mRecursive)
                    watchTree(path);
            }
            callback(event);
            continue;
        }
        // Reported before the event at hand, to keep the order in which things happened.
        flushPendingMove(callback);
        if (raw->mask & IN_MOVED_FROM) {
            // Held rather than reported, even past the end of this read: the second half may open
            // the next one.
            mPendingMove = {raw->cookie, path, event.isFolder, true};
            continue;
        }
        event.path1 = path;
        if (raw->mask & IN_CREATE) {
            event.kind = event.isFolder ? KernelFileEvent::FolderCreated : KernelFileEvent::Created;
            callback(event);
            // The folder is announced first, so the callback hears of it before the entries that
            // watchTree() finds inside.
            if (event.isFolder && mRecursive)
                watchTree(path, &callback);
            continue;
        } else if (raw->mask & IN_DELETE) {
            event.kind = KernelFileEvent::Deleted;
        } else if (raw->mask & IN_MODIFY) {
            event.kind = KernelFileEvent::Modified;
        } else if (raw->mask & IN_ATTRIB) {
            event.kind = KernelFileEvent::StatusChanged;
        } else {
            // Some events, such as an unmount, come without being asked for and have no kind of
            // their own here.
            continue;
        }
        callback(event);
    }
}
