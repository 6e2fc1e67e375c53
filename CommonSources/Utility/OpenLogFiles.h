#pragma once
#include <QByteArray>
#include <QHash>
#include <QPair>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include <sys/types.h>

// The log files a process appends to, each held open between its appends.
// A backup writes trace lines by the thousand: reaching a log afresh for
// each of them (its folder checked component by component from "/", then
// the file) costs more system calls than the write itself.
//
// A descriptor is opened the safe way only (NoFollowFolder: no link on the
// way or at the name followed, a file of one name owned by the folder's
// owner, root or this process's user; a new file 0600 for the folder's
// owner), so what is written through it can only ever reach that file,
// whatever is renamed or planted later. Before each use the name is looked
// at (without following a link at it): when it no longer names the file
// held (the log was rotated, removed, replaced, or a link stands there
// now), the descriptor is closed and the name reached afresh the safe way,
// which refuses a planted link as before. A file emptied in place for its
// size cap stays the file held.
//
// A descriptor is held for the rights it was opened with (the calling
// thread's file-system user): a thread working with a profile's rights
// never writes through root's descriptor. Descriptors idle for a few
// seconds are closed (a log in a user's home must not keep it busy once
// the work is done), and at most kMostOpen are held, the least recently
// used going first.
//
// Appends are serialised within the process, and each holds an exclusive
// lock on its file, so texts of other processes that append this way never
// interleave with it. Any thread.
class OpenLogFiles
{
public:
    static constexpr int kMostOpen = 16;
    static constexpr std::chrono::milliseconds kIdleLimit{5000};

    // The process's one instance; it is never destroyed.
    static OpenLogFiles &shared();

    // Appends the bytes whole; a write that fails part way is cut back, so
    // the file never ends in half of them. A missing file is created, a
    // missing folder is not. False when nothing was written.
    bool append(const QString &path, const QByteArray &bytes);
    // Empties the file when it holds `cap` bytes or more and mayEmpty (asked
    // only then) agrees; a missing file is not created.
    void emptyWhenAtLeast(const QString &path, qint64 cap, const std::function<bool()> &mayEmpty);
    // Closes every descriptor held.
    void closeAll();
    int openCount() const;
    // For tests: how long a descriptor may stay unused before it is closed.
    void setIdleLimit(std::chrono::milliseconds limit);

private:
    OpenLogFiles() = default;

    struct Handle
    {
        int fd = -1;
        dev_t device = 0;
        ino_t inode = 0;
        std::chrono::steady_clock::time_point lastUse;
    };
    using Key = QPair<QString, uid_t>;

    // Under mMutex: the descriptor of the log at path for the calling
    // thread's rights, -1 when it cannot be reached (or, without create,
    // when the file is missing).
    int descriptorFor(const QString &path, bool create);
    void closeIdle(std::chrono::steady_clock::time_point now);
    void closeLeastRecentlyUsed();
    void sweepWhileOpen();

    mutable std::mutex mMutex;
    std::condition_variable mWake;
    QHash<Key, Handle> mHandles;
    std::chrono::milliseconds mIdleLimit = kIdleLimit;
    bool mSweeping = false;
};
