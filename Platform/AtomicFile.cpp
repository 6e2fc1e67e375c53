#include "AtomicFile.h"

#include <QFile>
#include <QFileInfo>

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

bool writeAll(int fd, const QByteArray &data)
{
    const char *cursor = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, cursor, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        cursor += written;
        left -= written;
    }
    return true;
}

// Gives the new file the mode (and owner, for root) of the file it replaces.
bool adoptAttributes(int fd, const QByteArray &target)
{
    struct stat old {};
    if (::lstat(target.constData(), &old) != 0 || !S_ISREG(old.st_mode))
        return ::fchmod(fd, 0666 & ~AtomicFile::fileCreationMask()) == 0;
    if (::geteuid() == 0 && ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return false;
    return ::fchmod(fd, old.st_mode & 07777) == 0;
}

void syncFolder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes a temporary file beside the target and renames it over the target;
// synced, the bytes and the rename reach the disk before it returns.
bool replace(const QString &path, const QByteArray &data, QString *error, bool synced)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    QByteArray temp = folder + "/." + QFile::encodeName(QFileInfo(path).fileName()) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = systemError(QStringLiteral("cannot create a temporary file for"), path, errno);
        return false;
    }
    bool done = writeAll(fd, data) && adoptAttributes(fd, target) && (!synced || ::fsync(fd) == 0);
    int code = errno;
    if (::close(fd) != 0 && done) {
        done = false;
        code = errno;
    }
    if (done && ::rename(temp.constData(), target.constData()) != 0) {
        done = false;
        code = errno;
    }
    if (!done) {
        ::unlink(temp.constData());
        if (error)
            *error = systemError(QStringLiteral("cannot write"), path, code);
        return false;
    }
    if (synced)
        syncFolder(folder);
    return true;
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

bool writeWorkingFile(const QString &path, const QByteArray &data, QString *error)
{
    return replace(path, data, error, false);
}

} // namespace AtomicFile
