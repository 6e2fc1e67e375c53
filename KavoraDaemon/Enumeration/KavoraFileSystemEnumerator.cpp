/*
 * Walks the items of a backup set depth first and passes the delegate the files to back up, with
 * their facts, or a reason for what is refused. enumerateSet takes the items in turn;
 * enumerateItem settles a single file itself and gives a folder to enumerateFolder, which keeps
 * the open folders on an explicit stack and reads them in batches. Opening and reading happen with
 * the profile user's rights, taken in short KVProfileAccess scopes; the delegate is called outside
 * those scopes. One stop flag, looked at between items and between entries, ends the walk early.
 */
#include "KavoraDaemon/Enumeration/KavoraFileSystemEnumerator.h"

#include "Platform/BackgroundPriority.h"
#include "KavoraDaemon/Enumeration/KVNativeFileName.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "KavoraDaemon/OperationInputs/KavoraOperationFileExcludeController.h"
#include "CommonSources/Utility/MountTable.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"

#include <QVariantMap>

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

const QString kPseudoFolders[] = {QStringLiteral("/proc"), QStringLiteral("/sys"), QStringLiteral("/dev")};
const QLatin1String kHomeTrash("/.local/share/Trash");

bool isPseudoFolderPath(const QString &path)
{
    return std::any_of(std::begin(kPseudoFolders), std::end(kPseudoFolders), [&](const QString &folder) {
        return KVStringExtensions::isSubFolderOfFolder(path, folder);
    });
}

// The kernel's own file systems, wherever they are mounted.
bool isPseudoFileSystem(int fd)
{
    struct statfs info;
    // An unanswered query counts as an ordinary file system, so the folder is walked rather than
    // dropped silently.
    if (fstatfs(fd, &info) != 0)
        return false;
    switch (info.f_type) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case PSTOREFS_MAGIC:
    case BPF_FS_MAGIC:
    case EFIVARFS_MAGIC:
    case BINFMTFS_MAGIC:
    case SELINUX_MAGIC:
        return true;
    default:
        return false;
    }
}

// Trash folders of the desktop (~/.local/share/Trash), of volumes
// (.Trash-<uid>) and of disks formatted elsewhere (.Trash, .Trashes).
bool isTrashName(const QByteArray &name)
{
    return name == ".Trashes" || name == ".Trash" || name.startsWith(".Trash-");
}

bool isTrashPath(const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const bool trashPart = std::any_of(parts.cbegin(), parts.cend(),
                                       [](const QString &part) { return isTrashName(part.toUtf8()); });
    // The home trash spans several path parts, so the part-by-part test misses it. The added slash
    // keeps a path such as /home/a/.local/share/Trash2/x out of the match.
    return trashPart || path.endsWith(kHomeTrash) || path.contains(kHomeTrash + QLatin1Char('/'));
}

QString joinPath(const QString &folder, const QString &name)
{
    // "/" and "etc" give "/etc", "/home" and "a" give "/home/a". A doubled slash would keep a path
    // from matching the mount points compared in handleFolderEntry.
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

TRBackupProgressLogger *logger()
{
    return TRBackupProgressLogger::progressLogger();
}

} // namespace

void KavoraFileSystemEnumerator::enumerateSet(const QStringList &items)
{
    if (!mDelegate)
        return;
    BackgroundPriority::applyToCurrentThread();
    initializeEnumeration();
    if (mAccess.canActAsUser())
        mCheckThreads = std::make_unique<KVFileCheckThreads>(mAccess, kCheckHelpers);
    for (const QString &item : items) {
        mParentFolderPath = item;
        mIsRootVolume = item == QLatin1String("/");
        mDelegate->resetFileSizeCount();
        if (mShouldStopEnumeration)
            break;
        enumerateItem(item);
        mDelegate->didCalculateSizeofFolder({{item, 0}});
        // A stop during the item skips writeSizeInPlist, so the size of a half-walked item is not
        // written. didEndEnumeration still follows.
        if (mShouldStopEnumeration)
            break;
        mDelegate->writeSizeInPlist(item);
    }
    mCheckThreads.reset();
    logger()->logInteractiveTrace(QStringLiteral("Enumeration Completed "), false);
    mDelegate->didEndEnumeration();
}

bool KavoraFileSystemEnumerator::isTrashPath(const QString &path)
{
    // The leading :: picks the helper above; without it the method would call itself.
    return ::isTrashPath(path);
}

void KavoraFileSystemEnumerator::stopEnumeration()
{
    mShouldStopEnumeration = true;
    logger()->logInteractiveTrace(QStringLiteral("Enumeration Stopped "), false);
}

void KavoraFileSystemEnumerator::initializeEnumeration()
{
    logger()->logInteractiveTrace(QStringLiteral("Initialize Enumeration "), false);
    mPermissionDeniedFolders.clear();
    // A stop asked for before this point is cleared, so only one made after initialization ends
    // the run.
    mShouldStopEnumeration = false;
    mVolumeMountPoints = MountTable::volumePaths();
    mVolumeMountPoints.append(MountTable::userMountAreas());
}

void KavoraFileSystemEnumerator::enumerateItem(const QString &item)
{
    if (!mAccess.canActAsUser()) {
        failItem(item, mAccess.refusalReason());
        return;
    }
    if (!item.startsWith(QLatin1Char('/'))) {
        failItem(item, QStringLiteral("Not an absolute path, so it is not backed up."));
        return;
    }
    if (isPseudoFolderPath(item) || isTrashPath(item)) {
        logger()->logDedupTrace(QStringLiteral("Skipped system or trash item %1").arg(item), false);
        return;
    }
    struct stat info;
    // Stays EACCES when the rights cannot be taken, which reports the item as denied and keeps the
    // unfilled info from being used.
    int error = EACCES;
    {
        // errno is copied before the scope ends, since handing the rights back may overwrite it.
        // lstat does not follow a link, so an item that is a link to a folder is not walked.
        KVProfileAccess::Scope scope(mAccess);
        if (scope.isActive())
            error = ::lstat(item.toUtf8().constData(), &info) == 0 ? 0 : errno;
    }
    // ENOTDIR means that a part of the path is not a folder: for /a/b/c where b is a file, the
    // item is missing, not unreadable.
    if (error == ENOENT || error == ENOTDIR) {
        mDelegate->backupsetFileFolderDoesNotExistDuringEnumeration(item);
        return;
    }
    if (error == EACCES || error == EPERM) {
        failItem(item, QStringLiteral("Permission denied: user \"%1\" cannot reach this item.").arg(mAccess.userName()));
        return;
    }
    if (error != 0) {
        failItem(item, QStringLiteral("Cannot read this item: %1").arg(qt_error_string(error)));
        return;
    }
    if (mDelegate->shouldExcludeFromEnumerationForFolder(item))
        return;
    if (S_ISDIR(info.st_mode)) {
        enumerateFolder(item);
        return;
    }
    int openError = EACCES;
    KVFileFacts facts;
    {
        KVProfileAccess::Scope scope(mAccess);
        if (scope.isActive())
            openError = openErrorOf(AT_FDCWD, item.toUtf8(), IFTODT(info.st_mode), facts);
    }
    bool gone = false;
    const QString refusal = refusalForFile(IFTODT(info.st_mode), openError, gone);
    // The file can vanish between lstat and the open; it is then reported as missing, as above. A
    // file that vanishes inside a walked folder is dropped without a report in handleFileEntry.
    if (gone) {
        mDelegate->backupsetFileFolderDoesNotExistDuringEnumeration(item);
    } else if (!refusal.isEmpty()) {
        failItem(item, refusal);
    } else {
        mDelegate->didConsiderBackupsetContentFileForBackup(item);
        mDelegate->didFoundFile(item, facts);
    }
}

// A subfolder pushed by handleEntry is finished before the rest of its parent. The explicit stack
// lets a deep tree use heap instead of call stack, at the cost of one open descriptor per level.
void KavoraFileSystemEnumerator::enumerateFolder(const QString &item)
{
    std::vector<Folder> stack;
    // dev_t(-1) stands for no parent device, so the item's own folder goes through the kernel file
    // system check too.
    if (!openFolder(stack, AT_FDCWD, item.toUtf8(), item, dev_t(-1)))
        return;
    while (!stack.empty() && !mShouldStopEnumeration) {
        Folder &top = stack.back();
        if (top.next >= top.names.size() && !readBatch(top)) {
            closeFolder(top);
            stack.pop_back();
            continue;
        }
        // next moves on before the call, as top may dangle once handleEntry has pushed a
        // subfolder.
        const size_t at = top.next++;
        handleEntry(stack, std::move(top.names[at]), top.types[at], top.openErrors[at], top.facts[at]);
    }
    // Only a stop leaves folders here; their descriptors would leak otherwise.
    for (Folder &folder : stack)
        closeFolder(folder);
}

// Refills the folder's slots with its next batch; false means nothing is left. If a batch were 4,
// a folder of 10 names would give 4, 4 and 2, and the short one marks the end; 8 names would give
// 4, 4 and an empty read that marks it.
bool KavoraFileSystemEnumerator::readBatch(Folder &folder)
{
    folder.names.clear();
    folder.types.clear();
    folder.openErrors.clear();
    folder.facts.clear();
    folder.next = 0;
    // Taking the user's rights costs a dozen system calls: a folder known
    // to be read to its end is left without them.
    if (!folder.stream || folder.ended)
        return false;
    int error = 0;
    {
        KVProfileAccess::Scope scope(mAccess);
        error = scope.isActive() ? readEntries(folder) : EACCES;
    }
    endBatch(folder, error);
    return !folder.names.empty();
}

// Shared by openFolder's first batch and readBatch. Names read before an error are still handled,
// but the folder is not read any further.
void KavoraFileSystemEnumerator::endBatch(Folder &folder, int error)
{
    if (error != 0)
        failItem(folder.path, QStringLiteral("The folder could not be read to its end (%1); some of its contents "
                                             "are not backed up.")
                                  .arg(qt_error_string(error)));
    if (error != 0 || folder.names.size() < kEntriesPerBatch) {
        // The end of the folder: its descriptor stays for the walk below it.
        folder.ended = true;
    }
}

int KavoraFileSystemEnumerator::readEntries(Folder &folder)
{
    std::vector<std::pair<QByteArray, unsigned char>> entries;
    entries.reserve(kEntriesPerBatch);
    int error = 0;
    while (entries.size() < kEntriesPerBatch) {
        // readdir returns null both at the end and on failure; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent *record = readdir(folder.stream);
        if (!record) {
            error = errno;
            break;
        }
        const QByteArray name(record->d_name);
        if (name == "." || name == "..")
            continue;
        unsigned char type = record->d_type;
        struct stat info;
        // Some file systems leave d_type unset. If the lookup fails too, DT_UNKNOWN remains and
        // handleEntry deals with the entry as unreadable.
        if (type == DT_UNKNOWN && fstatat(dirfd(folder.stream), record->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
            type = IFTODT(info.st_mode);
        entries.emplace_back(name, type);
    }
    std::sort(entries.begin(), entries.end());
    // Whether the profile user can open each file is asked here, while the
    // user's rights are taken for the whole batch, not once per file; each
    // entry's answer lands in its own slot.
    folder.openErrors.assign(entries.size(), 0);
    folder.facts.assign(entries.size(), KVFileFacts{});
    const int folderFd = dirfd(folder.stream);
    const auto check = [&](size_t index) {
        folder.openErrors[index] = openErrorOf(folderFd, entries[index].first, entries[index].second, folder.facts[index]);
    };
    if (mCheckThreads)
        mCheckThreads->forEachIndex(entries.size(), check);
    else
        for (size_t index = 0; index < entries.size(); ++index)
            check(index);
    for (auto &entry : entries) {
        folder.names.push_back(std::move(entry.first));
        folder.types.push_back(entry.second);
    }
    return error;
}

// fdopendir hands the descriptor to the stream and closedir closes it, so fd is closed separately
// only when there is no stream. The reset makes a second call do nothing.
void KavoraFileSystemEnumerator::closeFolder(Folder &folder)
{
    if (folder.stream)
        closedir(folder.stream);
    else if (folder.fd >= 0)
        ::close(folder.fd);
    folder.stream = nullptr;
    folder.fd = -1;
}

void KavoraFileSystemEnumerator::handleEntry(std::vector<Folder> &stack, QByteArray name, unsigned char type,
                                             int openError, const KVFileFacts &facts)
{
    // Copies: opening a subfolder grows the stack and moves its elements.
    const int folderFd = stack.back().fd;
    const dev_t device = stack.back().device;
    // A name that is not valid UTF-8 would not survive the conversion to QString and back, so it
    // gets a display text for the report and is refused below.
    const bool validName = KVNativeFileName::isValidUtf8(name);
    const QString path = joinPath(stack.back().path, validName ? QString::fromUtf8(name)
                                                               : KVNativeFileName::displayText(name));
    if (type == DT_UNKNOWN) {
        logger()->logDedupTrace(QStringLiteral("Enum error  cannot read the type of %1").arg(path), false);
        failUnlessExcluded(path, QStringLiteral("The type of this item cannot be read, so it is not backed up."));
        return;
    }
    if (type != DT_DIR) {
        if (validName)
            handleFileEntry(name, type, openError, facts, path);
        else
            failUnlessExcluded(path, KVNativeFileName::refusalReason(false));
        return;
    }
    if (validName)
        handleFolderEntry(stack, folderFd, device, name, path);
    else
        failUnlessExcluded(path, KVNativeFileName::refusalReason(true));
}

void KavoraFileSystemEnumerator::handleFolderEntry(std::vector<Folder> &stack, int folderFd, dev_t device,
                                                   const QByteArray &name, const QString &path)
{
    if (mDelegate->shouldExcludeFromEnumerationForFolder(path))
        return;
    if (mIsRootVolume && mVolumeMountPoints.contains(path)) {
        logger()->logDedupTrace(QStringLiteral("skip others volumes files, file name -  %1").arg(path), false);
        return;
    }
    // Skipped without a report. openFolder catches kernel file systems mounted under other paths,
    // which this path test cannot see.
    if (isTrashName(name) || path.endsWith(kHomeTrash) || isPseudoFolderPath(path))
        return;
    openFolder(stack, folderFd, name, path, device);
}

void KavoraFileSystemEnumerator::handleFileEntry(const QByteArray &name, unsigned char type, int openError,
                                                 const KVFileFacts &facts, const QString &path)
{
    // Asked before the open result is looked at, so an excluded file that cannot be read is not
    // reported as a failure.
    if (isTrashName(name) || mDelegate->shouldExcludeFileFromEnumeration(path, facts))
        return;
    bool gone = false;
    const QString refusal = refusalForFile(type, openError, gone);
    if (gone)
        return;
    if (!refusal.isEmpty())
        failItem(path, refusal);
    else
        mDelegate->didFoundFile(path, facts);
}

bool KavoraFileSystemEnumerator::openFolder(std::vector<Folder> &stack, int parentFd, const QByteArray &name,
                                            const QString &path, dev_t parentDevice)
{
    Folder folder{-1, nullptr, path, 0, {}, {}, {}, {}, 0, false};
    int openError = EACCES;
    int readError = 0;
    bool pseudo = false;
    // The first batch is read with the rights taken for the opening.
    {
        KVProfileAccess::Scope scope(mAccess);
        if (scope.isActive()) {
            struct stat info;
            // O_NOFOLLOW and O_DIRECTORY make the open fail if the entry was replaced by a link or
            // a file since its type was read.
            folder.fd = ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            openError = folder.fd < 0 || ::fstat(folder.fd, &info) != 0 ? errno : 0;
            if (openError == 0) {
                folder.device = info.st_dev;
                // The type is queried only where the device differs from the parent's, as at a
                // mount, which spares a call per ordinary folder.
                pseudo = info.st_dev != parentDevice && isPseudoFileSystem(folder.fd);
                folder.stream = pseudo ? nullptr : fdopendir(folder.fd);
                if (!pseudo && !folder.stream)
                    openError = errno;
                if (folder.stream)
                    readError = readEntries(folder);
            }
        }
    }
    if (openError != 0 || pseudo) {
        closeFolder(folder);
        // A folder of the set itself that cannot be read is a failed item
        // with its reason; one below it goes to the list of folders the
        // user may not open.
        if ((openError == EACCES || openError == EPERM) && stack.empty())
            failItem(path, QStringLiteral("Permission denied: user \"%1\" cannot read this folder, so nothing "
                                          "in it is backed up.")
                               .arg(mAccess.userName()));
        else if (openError == EACCES || openError == EPERM)
            mPermissionDeniedFolders.append(path);
        else if (openError != 0)
            failItem(path, QStringLiteral("Cannot open this folder (%1), so nothing in it is backed up.")
                               .arg(qt_error_string(openError)));
        return false;
    }
    stack.push_back(std::move(folder));
    endBatch(stack.back(), readError);
    return true;
}

// The facts come through the folder's descriptor or the file's own, so the
// entry's path is never looked up again.
int KavoraFileSystemEnumerator::openErrorOf(int folderFd, const QByteArray &name, unsigned char type, KVFileFacts &facts)
{
    struct stat info;
    if (type == DT_LNK || type == DT_SOCK) {
        facts.linkLike = true;
        if (::fstatat(folderFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            facts.size = qint64(info.st_size);
            facts.modificationTime = qint64(info.st_mtim.tv_sec);
        }
        return 0;
    }
    // Pipes and devices return 0 unopened, as opening one can block or act on the device;
    // refusalForFile turns them down by type.
    if (type != DT_REG)
        return 0;
    // O_NONBLOCK keeps the open from hanging if a pipe has taken the file's place, and O_NOCTTY
    // keeps a terminal from becoming the process's controlling one.
    const int fd = ::openat(folderFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    if (::fstat(fd, &info) == 0) {
        facts.size = qint64(info.st_size);
        facts.modificationTime = qint64(info.st_mtim.tv_sec);
    }
    // With a null buffer of size 0 fgetxattr returns the value's length, so 0 or more means the
    // placeholder attribute exists, even when empty.
    facts.linkLike = ::fgetxattr(fd, KavoraOperationFileExcludeController::placeholderAttribute(), nullptr, 0) >= 0;
    ::close(fd);
    return 0;
}

// An empty result means accepted or gone, so callers look at gone first. For a regular file,
// ENOENT sets gone and gives no text, while EACCES gives a text; a pipe gets a text even with
// openError 0.
QString KavoraFileSystemEnumerator::refusalForFile(unsigned char type, int openError, bool &gone) const
{
    gone = false;
    if (type == DT_LNK || type == DT_SOCK)
        return {}; // never opened: a link is backed up as a link
    if (type != DT_REG)
        return QStringLiteral("Not a regular file (a pipe or a device), so it is not backed up.");
    gone = openError == ENOENT;
    if (openError == 0 || gone)
        return {};
    if (openError == EACCES || openError == EPERM)
        return QStringLiteral("Permission denied: user \"%1\" cannot read this file.").arg(mAccess.userName());
    return QStringLiteral("Cannot read this file: %1").arg(qt_error_string(openError));
}

// Keeps excluded entries from showing up as failures; files that come here are put to the folder
// question too.
void KavoraFileSystemEnumerator::failUnlessExcluded(const QString &path, const QString &reason)
{
    if (!mDelegate->shouldExcludeFromEnumerationForFolder(path))
        failItem(path, reason);
}

void KavoraFileSystemEnumerator::failItem(const QString &path, const QString &reason)
{
    mDelegate->didFailToConsiderFile(path, reason);
}
