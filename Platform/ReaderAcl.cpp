#include "Platform/ReaderAcl.h"

#include "Platform/NoFollowFolder.h"
#include "Platform/SharedReadable.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The kernel's access-list attribute: a version word, then entries of
// tag, rights and id, little-endian, ordered by tag and, among named
// users, by id.
constexpr quint32 kVersion = 2;
constexpr quint16 kOwner = 0x01;
constexpr quint16 kUser = 0x02;
constexpr quint16 kGroup = 0x04;
constexpr quint16 kMask = 0x10;
constexpr quint16 kOther = 0x20;
constexpr quint32 kNoId = 0xffffffffu;
constexpr size_t kEntrySize = 8;

const char kAccess[] = "system.posix_acl_access";
const char kDefault[] = "system.posix_acl_default";

void appendEntry(QByteArray *list, quint16 tag, unsigned rights, quint32 id)
{
    char entry[kEntrySize];
    qToLittleEndian<quint16>(tag, entry);
    qToLittleEndian<quint16>(quint16(rights & 7), entry + 2);
    qToLittleEndian<quint32>(id, entry + 4);
    list->append(entry, int(kEntrySize));
}

bool unsupported(int code)
{
    return code == EOPNOTSUPP || code == ENOTSUP;
}

// A record's list: its owner's rights, each reader's read, nothing else.
bool setFileReaders(int fd, unsigned owner, const QList<uid_t> &readers)
{
    const QByteArray list = ReaderAcl::encode(owner, readers, 4, 0, 0);
    return ::fsetxattr(fd, kAccess, list.constData(), size_t(list.size()), 0) == 0;
}

} // namespace

namespace ReaderAcl {

QByteArray encode(unsigned owner, const QList<uid_t> &readers, unsigned readerRights, unsigned group, unsigned other)
{
    QList<uid_t> sorted = readers;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    QByteArray list(4, '\0');
    qToLittleEndian<quint32>(kVersion, list.data());
    appendEntry(&list, kOwner, owner, kNoId);
    for (const uid_t uid : sorted)
        appendEntry(&list, kUser, readerRights, quint32(uid));
    appendEntry(&list, kGroup, group, kNoId);
    // A list that names users needs a mask: it bounds what they get.
    if (!sorted.isEmpty())
        appendEntry(&list, kMask, readerRights | group, kNoId);
    appendEntry(&list, kOther, other, kNoId);
    return list;
}

QList<uid_t> namedReaders(int fd, bool defaults, bool *unread)
{
    const char *const name = defaults ? kDefault : kAccess;
    QByteArray buffer;
    ssize_t size = -1;
    // The list's length is asked first: a folder may name any number of
    // readers. One that grew in between is asked again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        size = ::fgetxattr(fd, name, nullptr, 0);
        if (size < 0)
            break;
        buffer.resize(size);
        size = ::fgetxattr(fd, name, buffer.data(), size_t(buffer.size()));
        if (size >= 0 || errno != ERANGE)
            break;
    }
    if (unread)
        *unread = size < 0 && errno != ENODATA && !unsupported(errno);
    QList<uid_t> readers;
    if (size < 4 || qFromLittleEndian<quint32>(buffer.constData()) != kVersion)
        return readers;
    for (ssize_t at = 4; at + ssize_t(kEntrySize) <= size; at += kEntrySize)
        if (qFromLittleEndian<quint16>(buffer.constData() + at) == kUser)
            readers << uid_t(qFromLittleEndian<quint32>(buffer.constData() + at + 4));
    std::sort(readers.begin(), readers.end());
    return readers;
}

bool namesReaders(int fd)
{
    bool unread = false;
    return !namedReaders(fd, false, &unread).isEmpty() || unread;
}

Outcome shareFolder(const QString &path, QList<uid_t> readers)
{
    std::sort(readers.begin(), readers.end());
    readers.erase(std::unique(readers.begin(), readers.end()), readers.end());
    // Root reads everything anyway; its entry would only widen the mask.
    readers.removeAll(uid_t(0));
    const NoFollowFolder folder = NoFollowFolder::open(path);
    if (!folder.isValid())
        return Outcome::Failed;
    if (folder.owner() != ::geteuid()) {
        errno = EPERM;
        return Outcome::Failed;
    }
    struct stat own {};
    if (::fstat(folder.fd(), &own) != 0)
        return Outcome::Failed;
    const unsigned owner = (own.st_mode >> 6) & 7;
    // Others keep the passage the folder gave them (a user's work folder
    // below is reached with her rights), never its listing.
    const QByteArray folderList = encode(owner, readers, 5, 0, 1);
    const QByteArray defaultList = encode(7, {}, 0, 0, 1);
    if (::fsetxattr(folder.fd(), kDefault, defaultList.constData(), size_t(defaultList.size()), 0) != 0)
        return unsupported(errno) ? Outcome::Unsupported : Outcome::Failed;
    bool done = ::fsetxattr(folder.fd(), kAccess, folderList.constData(), size_t(folderList.size()), 0) == 0;
    // The caller is told why the first step that failed did.
    int failure = done ? 0 : errno;
    // The shared records already there: root's own, never one reached
    // through a link or shared with another name (a hard link).
    const int listed = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *entries = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!entries) {
        if (listed >= 0)
            ::close(listed);
        return Outcome::Failed;
    }
    while (const dirent *entry = ::readdir(entries)) {
        struct stat info {};
        if (::fstatat(folder.fd(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)
            || info.st_uid != ::geteuid() || info.st_nlink != 1
            || !SharedReadable::isShared(folder.path() + QLatin1Char('/') + QFile::decodeName(entry->d_name)))
            continue;
        const int fd = folder.openFile(QFile::decodeName(entry->d_name), O_RDONLY);
        if (fd < 0) {
            failure = done ? errno : failure;
            done = false;
            continue;
        }
        if (!setFileReaders(fd, (info.st_mode >> 6) & 7, readers)) {
            failure = done ? errno : failure;
            done = false;
        }
        ::close(fd);
    }
    ::closedir(entries);
    if (!done)
        errno = failure;
    return done ? Outcome::Applied : Outcome::Failed;
}

Outcome giveFolderReaders(int folderFd, int fileFd)
{
    const QList<uid_t> readers = namedReaders(folderFd);
    struct stat info {};
    if (readers.isEmpty())
        return Outcome::Applied;
    if (::fstat(fileFd, &info) != 0 || !setFileReaders(fileFd, (info.st_mode >> 6) & 7, readers))
        return unsupported(errno) ? Outcome::Unsupported : Outcome::Failed;
    return Outcome::Applied;
}

} // namespace ReaderAcl
