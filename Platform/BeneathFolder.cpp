/*
 * Works on entries of one folder tree through descriptors instead of whole paths. An operation
 * splits its relative path into names, opens the top afresh, reaches the folder it needs through
 * openBeneath and makes its last system call from that folder's descriptor with a single name.
 * Operations on an entry go through openParent, which splits off that name; makeFolders and
 * plainWay try successive prefixes of the path instead. Between calls the object holds just the
 * top's path, so descriptors live for one call, except the one openFolder hands to its caller.
 * Failures of the opening steps leave their reason in errno.
 */
#include "Platform/BeneathFolder.h"

#include <QFile>
#include <QStringList>

#include <atomic>
#include <functional>
#include <cerrno>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<bool> walkOnly{false};

// Closes a descriptor at the end of its scope.
struct Descriptor
{
    int fd = -1;
    explicit Descriptor(int value) : fd(value) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    // Leaves -1 behind, so the destructor does not close a descriptor that was handed on or closed
    // by hand.
    int release() { return std::exchange(fd, -1); }
};

// The components of a relative path; false for a "." or ".." component,
// which no caller means below the top.
bool componentsOf(const QString &relative, QStringList *names)
{
    *names = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &name : std::as_const(*names)) {
        if (name == QLatin1String(".") || name == QLatin1String("..")) {
            // Set by hand because no system call has failed here, and callers report the reason
            // through errno.
            errno = EINVAL;
            return false;
        }
    }
    return true;
}

int openTop(const QString &top)
{
    // O_PATH asks for no read permission on the top itself. Without O_NOFOLLOW, links in the top's
    // own path are followed.
    return ::open(QFile::encodeName(top).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The folder below the top's descriptor, without a link on the way.
int openBeneath(int topFd, const QStringList &names)
{
    // The top itself is given as a duplicate, since callers close their own top descriptor
    // separately from the result.
    if (names.isEmpty())
        return ::fcntl(topFd, F_DUPFD_CLOEXEC, 0);
    const QByteArray path = QFile::encodeName(names.join(QLatin1Char('/')));
    if (!walkOnly) {
        open_how how{};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
        const long fd = ::syscall(SYS_openat2, topFd, path.constData(), &how, sizeof how);
        // Just a kernel without the call leads to the walk. Any other error, such as ENOENT or a
        // refused link, is the answer and must not be tried again another way.
        if (fd >= 0 || errno != ENOSYS)
            return int(fd);
    }
    // An older kernel: the folders are walked one by one with O_NOFOLLOW.
    // (NoFollowFolder's walk is not taken: it follows root's own links,
    // and none inside this tree may be followed, whoever made it.)
    Descriptor current(::fcntl(topFd, F_DUPFD_CLOEXEC, 0));
    for (const QString &name : names) {
        if (current.fd < 0)
            return -1;
        // O_DIRECTORY is needed beside O_NOFOLLOW: with O_PATH, O_NOFOLLOW alone would open a link
        // itself instead of failing.
        const int next = ::openat(current.fd, QFile::encodeName(name).constData(),
                                  O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(current.release());
        current.fd = next;
    }
    return current.release();
}

} // namespace

void BeneathFolder::setWalkOnlyForTests(bool walk)
{
    walkOnly = walk;
}

int BeneathFolder::openFolder(const QString &relative) const
{
    QStringList names;
    if (!componentsOf(relative, &names))
        return -1;
    const Descriptor top(openTop(mTop));
    if (top.fd < 0)
        return -1;
    return openBeneath(top.fd, names);
}

// For "a/b/c" this opens a/b and gives "c"; for "a" it opens the top. The top has no parent within
// the tree, so an empty path fails with EINVAL.
int BeneathFolder::openParent(const QString &relative, QByteArray *name) const
{
    QStringList names;
    if (!componentsOf(relative, &names))
        return -1;
    if (names.isEmpty()) {
        errno = EINVAL;
        return -1;
    }
    *name = QFile::encodeName(names.takeLast());
    return openFolder(names.join(QLatin1Char('/')));
}

bool BeneathFolder::makeFolders(const QString &relative) const
{
    QStringList names;
    if (!componentsOf(relative, &names))
        return false;
    const Descriptor top(openTop(mTop));
    if (top.fd < 0)
        return false;
    // Each folder is made from the descriptor of the one above it, itself
    // opened beneath the top: a link met on the way stops the making.
    Descriptor current(::fcntl(top.fd, F_DUPFD_CLOEXEC, 0));
    for (qsizetype i = 0; i < names.size() && current.fd >= 0; ++i) {
        const QByteArray name = QFile::encodeName(names.at(i));
        // EEXIST is also reported for a file or a link of that name; the opening that follows
        // tells those from a real folder.
        if (::mkdirat(current.fd, name.constData(), 0777) != 0 && errno != EEXIST)
            return false;
        // Opened from the top again at each level: for "a/b/c" the prefixes are a, a/b and a/b/c.
        // An empty path makes nothing and succeeds if the top opens.
        const int next = openBeneath(top.fd, names.mid(0, i + 1));
        ::close(current.release());
        current.fd = next;
    }
    return current.fd >= 0;
}

bool BeneathFolder::betweenFolders(const QString &from, const QString &to,
                                   const std::function<int(int, const char *, int, const char *)> &call) const
{
    QByteArray fromName;
    QByteArray toName;
    const Descriptor fromFolder(openParent(from, &fromName));
    if (fromFolder.fd < 0)
        return false;
    const Descriptor toFolder(openParent(to, &toName));
    // Both folder descriptors stay open until the call returns, and 0 from the call means success.
    return toFolder.fd >= 0 && call(fromFolder.fd, fromName.constData(), toFolder.fd, toName.constData()) == 0;
}

bool BeneathFolder::rename(const QString &from, const QString &to) const
{
    return betweenFolders(from, to, ::renameat);
}

bool BeneathFolder::link(const QString &from, const QString &to) const
{
    return betweenFolders(from, to, [](int fromFd, const char *fromName, int toFd, const char *toName) {
        return ::linkat(fromFd, fromName, toFd, toName, 0);
    });
}

// Only the destination is resolved beneath the top; the source path is resolved as usual. A move
// replaces a file already at the new name and fails across file systems, while keepSource needs
// the name to be free.
bool BeneathFolder::bringIn(const QString &path, const QString &to, bool keepSource) const
{
    QByteArray toName;
    const Descriptor toFolder(openParent(to, &toName));
    if (toFolder.fd < 0)
        return false;
    const QByteArray source = QFile::encodeName(path);
    if (!keepSource)
        return ::renameat(AT_FDCWD, source.constData(), toFolder.fd, toName.constData()) == 0;
    if (::linkat(AT_FDCWD, source.constData(), toFolder.fd, toName.constData(), 0) == 0)
        return true;
    const Descriptor in(::open(source.constData(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0)
        return false;
    // A link that failed because the name is taken also ends up here, and O_EXCL then keeps the
    // existing entry from being overwritten.
    const Descriptor out(::openat(toFolder.fd, toName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (out.fd < 0)
        return false;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(in.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0)
            return true;
        // A read error counts as a failed write, so both reach the removal of the partial copy
        // below.
        bool written = got > 0;
        // A write may take less than asked: if 40000 of 65536 bytes went out, the next round
        // writes the remaining 25536 from that offset.
        for (ssize_t done = 0; written && done < got;) {
            const ssize_t put = ::write(out.fd, buffer + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            written = put > 0;
            done += written ? put : 0;
        }
        if (!written) {
            ::unlinkat(toFolder.fd, toName.constData(), 0);
            return false;
        }
    }
}

bool BeneathFolder::removeFile(const QString &relative) const
{
    QByteArray name;
    const Descriptor folder(openParent(relative, &name));
    return folder.fd >= 0 && ::unlinkat(folder.fd, name.constData(), 0) == 0;
}

bool BeneathFolder::removeFolder(const QString &relative) const
{
    QByteArray name;
    const Descriptor folder(openParent(relative, &name));
    return folder.fd >= 0 && ::unlinkat(folder.fd, name.constData(), AT_REMOVEDIR) == 0;
}

bool BeneathFolder::exists(const QString &relative) const
{
    QByteArray name;
    const Descriptor folder(openParent(relative, &name));
    struct stat info {};
    // False means not found or not reachable: a link on the way gives false too.
    return folder.fd >= 0 && ::fstatat(folder.fd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool BeneathFolder::isPlainWay(const QString &relative) const
{
    return plainWay(relative, true);
}

bool BeneathFolder::hasPlainFolders(const QString &relative) const
{
    return plainWay(relative, false);
}

// For "a/b/c" it tries a/b, then a, then the top, until one opens. ENOENT alone moves it one level
// up; a link or a file in place of a folder ends the search with false.
bool BeneathFolder::plainWay(const QString &relative, bool withEntry) const
{
    QStringList names;
    if (!componentsOf(relative, &names) || names.isEmpty())
        return false;
    const Descriptor top(openTop(mTop));
    if (top.fd < 0)
        return false;
    // The deepest folder of the way that is there: below it all is still to
    // be made, and what is made is made beneath the top.
    for (qsizetype depth = names.size() - 1; depth >= 0; --depth) {
        const Descriptor folder(openBeneath(top.fd, names.mid(0, depth)));
        if (folder.fd < 0) {
            if (errno == ENOENT)
                continue;
            return false;
        }
        // When a folder above the entry is missing, the entry cannot exist either, so there is
        // nothing left to look at.
        if (depth < names.size() - 1 || !withEntry)
            return true;
        struct stat info {};
        const QByteArray last = QFile::encodeName(names.constLast());
        if (::fstatat(folder.fd, last.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT;
        // A folder at the last name passes as well; only a link is refused.
        return !S_ISLNK(info.st_mode);
    }
    return false;
}
