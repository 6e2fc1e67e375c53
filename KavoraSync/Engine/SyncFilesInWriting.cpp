#include "KavoraSync/Engine/SyncFilesInWriting.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

SyncFilesInWriting::Writing SyncFilesInWriting::openForWriting(const QString &fullPath)
{
    // Not blocking on another program's write lease, and never through a link.
    const int fd = ::open(QFile::encodeName(fullPath).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Writing::Unknown;
    // A program that opens the file for writing while the lease is held
    // breaks it, and the kernel tells the holder by a signal: one ignored
    // unless handled, not SIGIO, whose default would end the engine.
    Writing writing = Writing::Unknown;
    if (::fcntl(fd, F_SETSIG, SIGURG) == 0) {
        if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
            writing = Writing::No;
        } else if (errno == EAGAIN) {
            writing = Writing::Yes;
        }
    }
    ::close(fd);
    return writing;
}

bool SyncFilesInWriting::holdsBack(const QString &fullPath, qint64 size, qint64 nowMs)
{
    if (nowMs < 0) {
        nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                    .count();
    }
    forgetGone(fullPath, nowMs);
    if (size < kCheckedFromBytes || openForWriting(fullPath) != Writing::Yes) {
        mHeldSince.remove(fullPath);
        return false;
    }
    auto since = mHeldSince.find(fullPath);
    if (since == mHeldSince.end())
        since = mHeldSince.insert(fullPath, nowMs);
    return nowMs - *since < kLongestHoldMs;
}

void SyncFilesInWriting::forgetGone(const QString &lookedAt, qint64 nowMs)
{
    // A file renamed or deleted while held is never looked at again by its
    // old name; a file written anew there later is held from its own start.
    // Only holds past the longest are asked about: the rest are few and end
    // soon, and a file kept open past it (a log) is still there.
    for (auto it = mHeldSince.begin(); it != mHeldSince.end();) {
        if (it.key() != lookedAt && nowMs - it.value() >= kLongestHoldMs && !QFileInfo::exists(it.key()))
            it = mHeldSince.erase(it);
        else
            ++it;
    }
}
