/*
 * Keeps log files open between appends, in a table keyed by absolute path and file-system user.
 * append and emptyWhenAtLeast both get their descriptor from descriptorFor, which drops idle
 * entries, reopens a file whose name now leads elsewhere and starts a background thread that
 * closes what falls idle later. One mutex guards the table, and a descriptor number may be used
 * only while that mutex is held. Changes to a file's content also take its flock, after the mutex.
 */
#include "CommonSources/Utility/OpenLogFiles.h"

#include "Platform/NoFollowFolder.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <utility>

namespace {

// The calling thread's file-system user (setfsuid with an invalid id
// changes nothing and answers the current one).
uid_t fileSystemUser()
{
    return uid_t(::setfsuid(uid_t(-1)));
}

// One write may take only part of the bytes, so the loop goes on from done: with 60 of 100 taken,
// the next call offers the last 40. An interrupted call is repeated, while a return of 0 counts as
// failure rather than looping forever.
bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

void truncateTo(int fd, qint64 length)
{
    while (::ftruncate(fd, length) != 0 && errno == EINTR) {
    }
}

qint64 sizeOf(int fd)
{
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? info.st_size : -1;
}

// Holds the file's exclusive lock for one change.
class FileLock
{
public:
    explicit FileLock(int fd) : mFd(fd)
    {
        int result;
        while ((result = ::flock(mFd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        mLocked = result == 0;
    }
    ~FileLock()
    {
        if (mLocked)
            ::flock(mFd, LOCK_UN);
    }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    bool isLocked() const { return mLocked; }

private:
    int mFd;
    bool mLocked = false;
};

} // namespace

OpenLogFiles &OpenLogFiles::shared()
{
    // Never destroyed: a thread may still log while the process ends.
    static OpenLogFiles *const instance = new OpenLogFiles;
    return *instance;
}

int OpenLogFiles::descriptorFor(const QString &path, bool create)
{
    const auto now = std::chrono::steady_clock::now();
    closeIdle(now);
    const QFileInfo info(path);
    const QString absolute = info.absoluteFilePath();
    const Key key(absolute, fileSystemUser());
    auto held = mHandles.find(key);
    if (held != mHandles.end()) {
        // Still the file at its name? A link there now, or another file,
        // or none: the name is reached afresh below.
        struct stat named {};
        if (::lstat(QFile::encodeName(absolute).constData(), &named) == 0 && named.st_dev == held->device
            && named.st_ino == held->inode) {
            held->lastUse = now;
            return held->fd;
        }
        ::close(held->fd);
        mHandles.erase(held);
    }
    const int fd = NoFollowFolder::open(info.absolutePath())
                       .openFile(info.fileName(), O_WRONLY | O_APPEND | (create ? O_CREAT : 0), 0600);
    struct stat opened {};
    if (fd < 0)
        return -1;
    if (::fstat(fd, &opened) != 0) {
        ::close(fd);
        return -1;
    }
    // Making room before the insert keeps the table within its limit: with 16 held, one goes and
    // the new one makes 16 again.
    if (mHandles.size() >= kMostOpen)
        closeLeastRecentlyUsed();
    mHandles.insert(key, Handle{fd, opened.st_dev, opened.st_ino, now});
    if (!mSweeping) {
        mSweeping = true;
        std::thread([this] { sweepWhileOpen(); }).detach();
    }
    return fd;
}

bool OpenLogFiles::append(const QString &path, const QByteArray &bytes)
{
    if (path.isEmpty() || bytes.isEmpty())
        return false;
    std::lock_guard lock(mMutex);
    const int fd = descriptorFor(path, true);
    if (fd < 0)
        return false;
    // Declared after the mutex guard and so destroyed before it: the file is unlocked while no
    // other thread can close the descriptor.
    const FileLock locked(fd);
    if (!locked.isLocked())
        return false;
    // Measured under the file lock, so processes that lock the same way cannot append between this
    // and a cut back. If only 40 of 100 bytes reach a 1000-byte file, it returns to 1000.
    const qint64 before = sizeOf(fd);
    if (writeAll(fd, bytes))
        return true;
    if (before >= 0)
        truncateTo(fd, before);
    return false;
}

void OpenLogFiles::emptyWhenAtLeast(const QString &path, qint64 cap, const std::function<bool()> &mayEmpty)
{
    if (path.isEmpty())
        return;
    {
        std::lock_guard lock(mMutex);
        const int fd = descriptorFor(path, false);
        if (fd < 0 || sizeOf(fd) < cap)
            return;
    }
    // The question may read a settings file: ask it without the lock every
    // trace line of the process waits on, then look at the file again.
    if (mayEmpty && !mayEmpty())
        return;
    std::lock_guard lock(mMutex);
    // Looked up again, as the earlier descriptor may have been closed, and its number reused,
    // while the mutex was free. The size is also checked again under the file lock, since another
    // process may have emptied the file meanwhile.
    const int fd = descriptorFor(path, false);
    if (fd < 0)
        return;
    const FileLock locked(fd);
    if (locked.isLocked() && sizeOf(fd) >= cap)
        truncateTo(fd, 0);
}

void OpenLogFiles::closeAll()
{
    std::lock_guard lock(mMutex);
    for (const Handle &handle : std::as_const(mHandles))
        ::close(handle.fd);
    mHandles.clear();
}

int OpenLogFiles::openCount() const
{
    std::lock_guard lock(mMutex);
    return int(mHandles.size());
}

void OpenLogFiles::setIdleLimit(std::chrono::milliseconds limit)
{
    std::lock_guard lock(mMutex);
    mIdleLimit = limit;
    mWake.notify_all();
}

void OpenLogFiles::closeIdle(std::chrono::steady_clock::time_point now)
{
    for (auto it = mHandles.begin(); it != mHandles.end();) {
        if (now - it->lastUse >= mIdleLimit) {
            ::close(it->fd);
            it = mHandles.erase(it);
        } else {
            ++it;
        }
    }
}

void OpenLogFiles::closeLeastRecentlyUsed()
{
    auto oldest = mHandles.begin();
    for (auto it = mHandles.begin(); it != mHandles.end(); ++it) {
        if (it->lastUse < oldest->lastUse)
            oldest = it;
    }
    if (oldest != mHandles.end()) {
        ::close(oldest->fd);
        mHandles.erase(oldest);
    }
}

// Runs while descriptors are held, so that an idle one is closed even when
// nothing is written any more.
void OpenLogFiles::sweepWhileOpen()
{
    std::unique_lock lock(mMutex);
    while (!mHandles.isEmpty()) {
        // The wait releases the mutex, so appends go on meanwhile. With the default limit of 5000
        // ms it wakes about every 1250 ms, so an unused descriptor closes roughly 5 to 6.25
        // seconds after its last use. The 10 ms floor prevents a busy loop under a tiny limit.
        mWake.wait_for(lock, std::max(mIdleLimit / 4, std::chrono::milliseconds(10)));
        closeIdle(std::chrono::steady_clock::now());
    }
    // Cleared under the same hold of the mutex that saw the table empty, so the next descriptor
    // added finds no sweeper and starts one.
    mSweeping = false;
}
