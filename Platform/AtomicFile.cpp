#include "Platform/AtomicFile.h"

#include "Platform/NoFollowFolder.h"
#include "Platform/SharedReadable.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(const QString &what, const QString &path, int code)
{
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(code)));
}

std::atomic<AtomicFile::ReplacementWatcher> watcher{nullptr};

// Writes a temporary file beside the target and renames it over the target,
// never following a link on the way (NoFollowFolder); synced, the bytes and
// the rename reach the disk before it returns. A replaced file keeps its
// mode and (for root) its owner; a new one gets 0666 less the umask, or
// 0644 when every user's programs read it (SharedReadable).
bool replace(const QString &path, const QByteArray &data, QString *error, bool synced, struct stat *made = nullptr)
{
    const QFileInfo info(path);
    const NoFollowFolder folder = NoFollowFolder::open(info.absolutePath());
    struct stat old {};
    const bool replacing = folder.isValid()
                           && ::fstatat(folder.fd(), QFile::encodeName(info.fileName()).constData(), &old,
                                        AT_SYMLINK_NOFOLLOW) == 0
                           && S_ISREG(old.st_mode);
    const bool done = folder.isValid()
                      && (replacing ? folder.replaceFile(info.fileName(), data, synced, old.st_mode & 07777, old.st_uid,
                                                         old.st_gid, made)
                                    : folder.replaceFile(info.fileName(), data, synced,
                                                         SharedReadable::newFileMode(path), uid_t(-1), gid_t(-1), made));
    // A file every user's programs read is reached through its folder.
    struct stat holder {};
    if (done && SharedReadable::isShared(path) && ::fstat(folder.fd(), &holder) == 0 && holder.st_uid == ::geteuid()
        && (holder.st_mode & 0011) != 0011)
        ::fchmod(folder.fd(), (holder.st_mode & 07777) | 0011);
    if (!done && error)
        *error = systemError(QStringLiteral("cannot write"), path, errno);
    if (const AtomicFile::ReplacementWatcher told = watcher.load(); done && told)
        told(path, synced);
    return done;
}

} // namespace

namespace AtomicFile {

// The kernel reports the mask in the process's status file. Reading it with
// umask() would set it for a moment, and a thread that starts a child in
// that moment would hand the child the passing value.
mode_t fileCreationMask()
{
    // A file of /proc reports a size of 0: it is read to its end, not by
    // its size.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return 077;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("Umask:")) {
            bool ok = false;
            const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok)
                return mode_t(mask & 0777);
        }
    }
    return 077;
}

bool write(const QString &path, const QByteArray &data, QString *error)
{
    return replace(path, data, error, true);
}

bool write(const QString &path, const QByteArray &data, struct stat *made, QString *error)
{
    return replace(path, data, error, true, made);
}

bool writeWorkingFile(const QString &path, const QByteArray &data, QString *error)
{
    return replace(path, data, error, false);
}

bool writeWorkingFile(const QString &path, const QByteArray &data, struct stat *made, QString *error)
{
    return replace(path, data, error, false, made);
}

void setReplacementWatcherForTests(ReplacementWatcher given)
{
    watcher = given;
}

} // namespace AtomicFile
