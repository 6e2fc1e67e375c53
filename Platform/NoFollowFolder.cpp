#include "Platform/NoFollowFolder.h"

#include "Platform/InputBounds.h"
#include "Platform/ReaderAcl.h"
#include "Platform/SharedReadable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace {

// What kept a file out, in words for a trace line; empty when it is
// simply not there.
QString refusalOf(int cause, qint64 limit)
{
    if (cause == ENOENT)
        return {};
    return cause == EFBIG ? InputBounds::tooLarge(limit) : QString::fromLocal8Bit(std::strerror(cause));
}

constexpr uid_t kNoOwner = uid_t(-1);

// Gives an unsynced new file its name by exchanging it with the file there
// and removing that from the new file's temporary name. A rename over a file
// makes the file system write the new file's bytes out first, so that the
// name does not come back empty after a power cut; under heavy writing (a
// large file just copied) that wait took up to 0.7 s for a file of a few
// hundred bytes whose caller asked for no wait at all. The price: for the
// half minute before the bytes reach the disk, a power cut may leave the
// name empty, which every caller of an unsynced write accepts (none holds a
// user's file). A reader still sees the old file or the new one whole.
// Only a file or a link is exchanged (a link's removal removes only the
// name): a folder at the name is never moved, and the plain rename refuses
// it as it always did, as it does where there is no entry or no exchange.
// A kill between the two steps leaves the old file under the temporary
// name, as a kill between the write and the rename leaves the new one; so
// does an old file that cannot be removed, while the new one holds the name.
bool takeNameUnsynced(int folder, const QByteArray &temp, const QByteArray &target)
{
    struct stat there {};
    if (::fstatat(folder, target.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(there.st_mode)
        || ::renameat2(folder, temp.constData(), folder, target.constData(), RENAME_EXCHANGE) != 0)
        return ::renameat(folder, temp.constData(), folder, target.constData()) == 0;
    if (::unlinkat(folder, temp.constData(), 0) == 0 || errno != EISDIR)
        return true;
    // A folder made at the name since the look: it goes back, untouched.
    ::renameat2(folder, temp.constData(), folder, target.constData(), RENAME_EXCHANGE);
    errno = EISDIR;
    return false;
}

// Set where an entry is refused for who owns it or for a second link
// (errno says EPERM then); the system's own EPERM and an entry that is no
// plain file leave it unset, so a caller acting on the cause can tell them
// apart. One walk per thread at a time, each starting it anew.
thread_local bool tRefusedForOwners = false;

void refuseForOwners()
{
    tRefusedForOwners = true;
    errno = EPERM;
}

// The cause of a refusal whose errno is error, from the walk or read that
// just failed on this thread.
NoFollowFolder::KeptOut keptOutBy(int error)
{
    if (error == ENOENT)
        return NoFollowFolder::KeptOut::NotThere;
    return error == EPERM && tRefusedForOwners ? NoFollowFolder::KeptOut::ForItsOwners : NoFollowFolder::KeptOut::Other;
}

bool isOwnOrRoot(uid_t uid)
{
    return uid == 0 || uid == ::geteuid();
}

// Root's and this process's folders pass; the first other owner becomes the
// tree's owner, and no third owner may follow.
bool acceptOwner(uid_t uid, uid_t *treeOwner)
{
    if (isOwnOrRoot(uid))
        return true;
    if (*treeOwner == kNoOwner) {
        *treeOwner = uid;
        return true;
    }
    return uid == *treeOwner;
}

bool isPlainName(const QByteArray &name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/');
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

// Gives an entry root made the owner of its folder, on its descriptor.
// Gives an entry root made an owner, on its descriptor (nothing to change
// when it already has it, as with the user's own rights on the thread).
bool giveOwner(int fd, uid_t uid, gid_t gid, mode_t mode)
{
    struct stat made {};
    if (::geteuid() == 0 && (::fstat(fd, &made) != 0 || made.st_uid != uid || made.st_gid != gid)
        && ::fchown(fd, uid, gid) != 0)
        return false;
    return ::fchmod(fd, mode) == 0;
}

bool adoptOwner(int fd, const struct stat &folder, mode_t mode)
{
    return giveOwner(fd, folder.st_uid, folder.st_gid, mode);
}

} // namespace

NoFollowFolder::NoFollowFolder(int fd, const QString &path)
    : mFd(fd), mPath(path)
{
    struct stat info {};
    if (::fstat(fd, &info) == 0) {
        mOwner = info.st_uid;
        mGroup = info.st_gid;
    }
}

NoFollowFolder::~NoFollowFolder()
{
    if (mFd >= 0)
        ::close(mFd);
}

NoFollowFolder::NoFollowFolder(NoFollowFolder &&other) noexcept
    : mFd(std::exchange(other.mFd, -1)), mPath(std::move(other.mPath)), mOwner(other.mOwner), mGroup(other.mGroup)
{
}

NoFollowFolder &NoFollowFolder::operator=(NoFollowFolder &&other) noexcept
{
    if (this != &other) {
        if (mFd >= 0)
            ::close(mFd);
        mFd = std::exchange(other.mFd, -1);
        mPath = std::move(other.mPath);
        mOwner = other.mOwner;
        mGroup = other.mGroup;
    }
    return *this;
}

NoFollowFolder NoFollowFolder::open(const QString &path, bool create)
{
    const QString clean = QDir::cleanPath(path);
    if (!QDir::isAbsolutePath(clean)) {
        errno = EINVAL;
        return {};
    }
    const int rootFd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        return {};
    NoFollowFolder folder(rootFd, QStringLiteral("/"));
    uid_t treeOwner = kNoOwner;
    for (const QString &name : clean.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        folder = folder.child(name, create, &treeOwner);
        if (!folder.isValid())
            return {};
    }
    return folder;
}

NoFollowFolder NoFollowFolder::folder(const QString &relative, bool create) const
{
    if (!isValid() || QDir::isAbsolutePath(relative)) {
        errno = EINVAL;
        return {};
    }
    uid_t treeOwner = isOwnOrRoot(mOwner) ? kNoOwner : mOwner;
    const QStringList names = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (names.isEmpty()) {
        errno = EINVAL;
        return {};
    }
    NoFollowFolder current = child(names.first(), create, &treeOwner);
    for (qsizetype i = 1; i < names.size() && current.isValid(); ++i)
        current = current.child(names.at(i), create, &treeOwner);
    return current;
}

NoFollowFolder NoFollowFolder::child(const QString &name, bool create, uid_t *treeOwner) const
{
    const QByteArray encoded = QFile::encodeName(name);
    if (!isPlainName(encoded)) {
        errno = EINVAL;
        return {};
    }
    const bool made = create && ::mkdirat(mFd, encoded.constData(), 0700) == 0;
    // A folder on the way may be one its user may only pass through (0711):
    // it is held as a path, and read where reading it is allowed.
    int fd = ::openat(mFd, encoded.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        const int readable = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (readable >= 0) {
            ::close(fd);
            fd = readable;
        }
    }
    const QString path = mPath == QLatin1String("/") ? mPath + name : mPath + QLatin1Char('/') + name;
    if (fd < 0)
        return (errno == ELOOP || errno == ENOTDIR) ? throughLinkOfRoot(encoded, treeOwner) : NoFollowFolder();
    NoFollowFolder opened(fd, path);
    if (made) {
        struct stat parent {};
        struct stat made {};
        if (::fstat(mFd, &parent) != 0 || !adoptOwner(fd, parent, 0700) || ::fstat(fd, &made) != 0)
            return {};
        opened.mOwner = made.st_uid;
        opened.mGroup = made.st_gid;
    }
    if (!acceptOwner(opened.mOwner, treeOwner)) {
        refuseForOwners();
        return {};
    }
    return opened;
}

// A link of root's in a folder only root can write was made by root (the
// system's "/home" pointing at "/var/home", say): it is followed, and the
// folder it leads to is checked from "/" like any other. No other link is.
NoFollowFolder NoFollowFolder::throughLinkOfRoot(const QByteArray &name, uid_t *treeOwner) const
{
    static thread_local int depth = 0;
    struct stat folder {};
    struct stat link {};
    if (depth >= 8 || ::fstat(mFd, &folder) != 0 || folder.st_uid != 0 || (folder.st_mode & (S_IWGRP | S_IWOTH))
        || ::fstatat(mFd, name.constData(), &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode) || link.st_uid != 0)
        return {};
    char target[4096];
    const ssize_t length = ::readlinkat(mFd, name.constData(), target, sizeof target - 1);
    if (length <= 0)
        return {};
    const QString text = QFile::decodeName(QByteArray(target, length));
    ++depth;
    NoFollowFolder resolved = open(QDir::isAbsolutePath(text) ? text : mPath + QLatin1Char('/') + text);
    --depth;
    if (resolved.isValid() && !acceptOwner(resolved.mOwner, treeOwner)) {
        refuseForOwners();
        return {};
    }
    return resolved;
}

int NoFollowFolder::openFile(const QString &name, int flags, mode_t mode, struct stat *opened) const
{
    const QByteArray encoded = QFile::encodeName(name);
    if (!isValid() || !isPlainName(encoded)) {
        errno = EINVAL;
        return -1;
    }
    // A planted FIFO must not hold the opener: open without blocking, then
    // make the descriptor blocking again. A terminal planted in its place
    // must not become the opener's controlling one (its hang-up would stop
    // a daemon that has none).
    const int common = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int fd = -1;
    if (flags & O_CREAT) {
        fd = ::openat(mFd, encoded.constData(), (flags | O_EXCL | common) & ~O_TRUNC, mode);
        if (fd >= 0) {
            struct stat folderInfo {};
            if (::fstat(mFd, &folderInfo) != 0 || !adoptOwner(fd, folderInfo, mode) || !giveReadersIfShared(name, fd)) {
                ::close(fd);
                return -1;
            }
        } else if (errno != EEXIST || (flags & O_EXCL)) {
            return -1;
        }
    }
    if (fd < 0) {
        fd = ::openat(mFd, encoded.constData(), (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | common);
        if (fd < 0)
            return -1;
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            errno = EPERM;
            return -1;
        }
        if (info.st_nlink != 1 || !(info.st_uid == mOwner || isOwnOrRoot(info.st_uid))) {
            ::close(fd);
            refuseForOwners();
            return -1;
        }
        if ((flags & O_TRUNC) && ::ftruncate(fd, 0) != 0) {
            ::close(fd);
            return -1;
        }
        if (opened)
            *opened = info;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool NoFollowFolder::exists(const QString &name) const
{
    struct stat info {};
    return isValid() && ::fstatat(mFd, QFile::encodeName(name).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool NoFollowFolder::readFile(const QString &name, QByteArray *data, qint64 limit) const
{
    struct stat info {};
    const int fd = openFile(name, O_RDONLY, 0600, &info);
    if (fd < 0)
        return false;
    // A file that says it is larger than the bound is refused before a
    // byte is taken in: a sparse file costs its maker nothing, and reading
    // up to the bound cost the reader the bound's memory twice over. One
    // that grows while it is read is stopped by the count below.
    if (limit >= 0 && info.st_size > limit) {
        ::close(fd);
        errno = EFBIG;
        return false;
    }
    QByteArray bytes;
    char buffer[65536];
    bool done = true;
    int cause = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            done = false;
            cause = errno;
        }
        if (got <= 0)
            break;
        if (limit >= 0 && bytes.size() + got > limit) {
            done = false;
            cause = EFBIG;
            break;
        }
        bytes.append(buffer, got);
    }
    ::close(fd);
    if (!done)
        errno = cause;
    if (done && data)
        *data = bytes;
    return done;
}

bool NoFollowFolder::replaceFile(const QString &name, const QByteArray &data, bool synced, mode_t mode, uid_t owner,
                                 gid_t group, struct stat *made) const
{
    const QByteArray target = QFile::encodeName(name);
    if (!isValid() || !isPlainName(target)) {
        errno = EINVAL;
        return false;
    }
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = "." + target + "." + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        fd = openFile(QFile::decodeName(temp), O_WRONLY | O_CREAT | O_EXCL, mode);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    // A shared record has its readers' read before it takes the name: never
    // a moment closed to them.
    bool done = (owner == uid_t(-1) || giveOwner(fd, owner, group, mode)) && giveReadersIfShared(name, fd)
                && writeAll(fd, data) && (!synced || ::fsync(fd) == 0) && (!made || ::fstat(fd, made) == 0);
    done = ::close(fd) == 0 && done;
    done = done && (synced ? ::renameat(mFd, temp.constData(), mFd, target.constData()) == 0
                           : takeNameUnsynced(mFd, temp, target));
    if (!done) {
        const int code = errno;
        ::unlinkat(mFd, temp.constData(), 0);
        errno = code;
        return false;
    }
    if (synced)
        ::fsync(mFd);
    return true;
}

// A shared record made in a folder that names its readers (ReaderAcl) is
// theirs to read from its making, whichever writer makes it: the atomic
// writer's file before it takes the name, an added-to file at its name.
bool NoFollowFolder::giveReadersIfShared(const QString &name, int fd) const
{
    return !SharedReadable::isShared(mPath + QLatin1Char('/') + name)
           || ReaderAcl::giveFolderReaders(mFd, fd) != ReaderAcl::Outcome::Failed;
}

bool NoFollowFolder::appendFile(const QString &name, const QByteArray &data, bool synced) const
{
    const int fd = openFile(name, O_WRONLY | O_APPEND | O_CREAT);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, data) && (!synced || ::fdatasync(fd) == 0);
    return ::close(fd) == 0 && written;
}

bool NoFollowFolder::removeFile(const QString &name) const
{
    const QByteArray encoded = QFile::encodeName(name);
    return isValid() && isPlainName(encoded) && ::unlinkat(mFd, encoded.constData(), 0) == 0;
}

bool NoFollowFolder::removeFolder(const QString &name) const
{
    const QByteArray encoded = QFile::encodeName(name);
    return isValid() && isPlainName(encoded) && ::unlinkat(mFd, encoded.constData(), AT_REMOVEDIR) == 0;
}

bool NoFollowFolder::moveFile(const QString &name, const NoFollowFolder &to, const QString &newName) const
{
    const QByteArray from = QFile::encodeName(name);
    const QByteArray target = QFile::encodeName(newName);
    if (!isValid() || !to.isValid() || !isPlainName(from) || !isPlainName(target)) {
        errno = EINVAL;
        return false;
    }
    struct stat info {};
    if (::fstatat(mFd, from.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!S_ISREG(info.st_mode)) {
        errno = EPERM;
        return false;
    }
    return ::renameat(mFd, from.constData(), to.mFd, target.constData()) == 0;
}

bool NoFollowFolder::closeToOthers(mode_t folderMode, int depth) const
{
    bool holdsShared = false;
    // A shared record in a folder that names its readers (ReaderAcl) keeps
    // their read (the group bits are its list's mask) and stays closed to
    // everyone else, also one no reader was given yet.
    const bool namesReaders = ReaderAcl::namesReaders(mFd);
    const bool closed = forEachEntry([&](const QByteArray &name) {
        struct stat info {};
        if (::fstatat(mFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        if (info.st_uid != ::geteuid())
            return true;
        const QString entry = QFile::decodeName(name);
        if (S_ISDIR(info.st_mode)) {
            const NoFollowFolder child = folder(entry);
            if (depth == 0)
                return child.isValid() && ((info.st_mode & 066) == 0 || ::fchmod(child.fd(), info.st_mode & 07711) == 0);
            return child.closeToOthers(info.st_mode & 07711, depth - 1);
        }
        if (!S_ISREG(info.st_mode) || info.st_nlink != 1)
            return true;
        const bool shared = SharedReadable::isShared(mPath + QLatin1Char('/') + entry);
        holdsShared = holdsShared || shared;
        const mode_t wanted = !shared       ? info.st_mode & 07700
                              : namesReaders ? info.st_mode & 07740
                                             : (info.st_mode & 07700) | 0044;
        if (wanted == (info.st_mode & 07777))
            return true;
        const int fd = openFile(entry, O_RDONLY);
        if (fd < 0)
            return false;
        const bool changed = ::fchmod(fd, wanted) == 0;
        ::close(fd);
        return changed;
    });
    return isValid() && ::fchmod(mFd, holdsShared ? folderMode | 0011 : folderMode) == 0 && closed;
}

// A listing of its own descriptor, so that reading it moves no offset of
// the folder's.
DIR *NoFollowFolder::openListing() const
{
    const int listed = isValid() ? ::openat(mFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    DIR *entries = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!entries && listed >= 0)
        ::close(listed);
    return entries;
}

bool NoFollowFolder::forEachEntry(const std::function<bool(const QByteArray &)> &visit) const
{
    DIR *entries = openListing();
    if (!entries)
        return false;
    bool visited = true;
    while (const dirent *entry = ::readdir(entries)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            visited = visit(name) && visited;
    }
    ::closedir(entries);
    return visited;
}

QList<QByteArray> NoFollowFolder::entryNames(qsizetype most, bool *cut) const
{
    QList<QByteArray> names;
    if (cut)
        *cut = false;
    DIR *entries = openListing();
    if (!entries)
        return names;
    while (const dirent *entry = ::readdir(entries)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        if (names.size() >= most) {
            if (cut)
                *cut = true;
            break;
        }
        names << name;
    }
    ::closedir(entries);
    return names;
}

bool NoFollowFolder::giveTreeTo(uid_t uid, gid_t gid) const
{
    const bool given = forEachEntry([&](const QByteArray &name) {
        struct stat info {};
        if (::fstatat(mFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        if (S_ISDIR(info.st_mode))
            return folder(QFile::decodeName(name)).giveTreeTo(uid, gid);
        const int fd = openFile(QFile::decodeName(name), O_RDONLY);
        const bool changed = fd >= 0 && ::fchown(fd, uid, gid) == 0;
        if (fd >= 0)
            ::close(fd);
        return changed;
    });
    return given && ::fchown(mFd, uid, gid) == 0;
}

bool NoFollowFolder::removeContents() const
{
    return forEachEntry([this](const QByteArray &name) {
        if (::unlinkat(mFd, name.constData(), 0) == 0)
            return true;
        const int fd = ::openat(mFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool emptied = NoFollowFolder(fd, mPath + QLatin1Char('/') + QFile::decodeName(name)).removeContents();
        return ::unlinkat(mFd, name.constData(), AT_REMOVEDIR) == 0 && emptied;
    });
}

bool NoFollowFolder::removeEntriesEndingWith(const QByteArray &suffix) const
{
    return forEachEntry([&](const QByteArray &name) {
        const bool matches = name.endsWith(suffix);
        if (matches && ::unlinkat(mFd, name.constData(), 0) == 0)
            return true;
        const int fd = ::openat(mFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return !matches;
        const NoFollowFolder below(fd, mPath + QLatin1Char('/') + QFile::decodeName(name));
        if (!matches)
            return below.removeEntriesEndingWith(suffix);
        return below.removeContents() && ::unlinkat(mFd, name.constData(), AT_REMOVEDIR) == 0;
    });
}

bool NoFollowFolder::writeFileAt(const QString &path, const QByteArray &data, bool synced)
{
    const QFileInfo info(path);
    return open(info.absolutePath(), true).replaceFile(info.fileName(), data, synced);
}

bool NoFollowFolder::appendFileAt(const QString &path, const QByteArray &data, bool synced)
{
    const QFileInfo info(path);
    return open(info.absolutePath(), true).appendFile(info.fileName(), data, synced);
}

bool NoFollowFolder::readFileAt(const QString &path, QByteArray *data, qint64 limit)
{
    const QFileInfo info(path);
    return open(info.absolutePath()).readFile(info.fileName(), data, limit);
}

bool NoFollowFolder::readFile(const QString &name, QByteArray *data, qint64 limit, QString *refusal, KeptOut *cause) const
{
    refusal->clear();
    tRefusedForOwners = false;
    if (readFile(name, data, limit)) {
        if (cause)
            *cause = KeptOut::No;
        return true;
    }
    // Taken before the words are made: building them may change errno.
    const int error = errno;
    if (cause)
        *cause = keptOutBy(error);
    *refusal = refusalOf(error, limit);
    return false;
}

NoFollowFolder NoFollowFolder::openSayingWhy(const QString &path, KeptOut *cause)
{
    tRefusedForOwners = false;
    NoFollowFolder folder = open(path);
    const int error = errno;
    *cause = folder.isValid() ? KeptOut::No : keptOutBy(error);
    errno = error;
    return folder;
}

bool NoFollowFolder::readFileAt(const QString &path, QByteArray *data, qint64 limit, QString *refusal, KeptOut *cause)
{
    const QFileInfo info(path);
    KeptOut folderCause = KeptOut::No;
    const NoFollowFolder folder = openSayingWhy(info.absolutePath(), &folderCause);
    if (folder.isValid())
        return folder.readFile(info.fileName(), data, limit, refusal, cause);
    // A folder that did not open says why in errno; a read of a file in it
    // would put its own EINVAL there.
    const int error = errno;
    if (cause)
        *cause = folderCause;
    *refusal = refusalOf(error, limit);
    return false;
}

bool NoFollowFolder::openFileAt(const QString &path, QFile *file, QString *refusal, QIODevice::OpenMode mode)
{
    refusal->clear();
    const QFileInfo info(path);
    const NoFollowFolder folder = open(info.absolutePath());
    // As in readFileAt: a folder that did not open left its reason in errno.
    const int fd = folder.isValid() ? folder.openFile(info.fileName(), O_RDONLY) : -1;
    if (fd < 0) {
        *refusal = refusalOf(errno, -1);
        return false;
    }
    if (file->open(fd, mode | QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    *refusal = file->errorString();
    return false;
}

bool NoFollowFolder::removeFileAt(const QString &path)
{
    const QFileInfo info(path);
    return open(info.absolutePath()).removeFile(info.fileName());
}
