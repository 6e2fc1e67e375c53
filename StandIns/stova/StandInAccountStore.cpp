#include "StandIns/stova/StandInAccountStore.h"

#include "StandIns/common/StandInFiles.h"
#include "StandIns/common/StandInPaths.h"
#include "StandIns/common/StandInText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

bool StandInAccountStore::open(const std::string &accountFolder, StandInCatalog::Place place, const StandInJson &devices,
                               std::string *error)
{
    mFolder = accountFolder;
    for (const char *area : {"home", "versions", "trash", ".partial"}) {
        if (!StandInFiles::makePath(StandInFiles::filePath(mFolder, area))) {
            *error = std::string("cannot create ") + area + " in " + mFolder;
            return false;
        }
    }
    if (!mCatalog.open(mFolder, place, error))
        return false;
    sweepGoneRuns();
    for (const StandInJson &device : devices.elements()) {
        const auto field = [&device](const char *name) { return device[name].toString(); };
        StandInDevice entry{field("id"), field("nickName"), field("serverRoot"), field("uid"), field("os"), field("location")};
        if (device.contains("bucketType"))
            entry.bucketType = field("bucketType");
        mCatalog.addDevice(entry);
    }
    return true;
}

std::string StandInAccountStore::under(const std::string &area, const std::string &accountPath) const
{
    return StandInPaths::join({mFolder, area, accountPath});
}

std::string StandInAccountStore::currentPath(const std::string &accountPath, bool inTrash) const
{
    return under(inTrash ? "trash" : "home", accountPath);
}

std::string StandInAccountStore::versionPath(const std::string &accountPath, bool inTrash, int64_t version) const
{
    return under(inTrash ? "trash" : "versions", accountPath) + versionSuffix(version);
}

std::string StandInAccountStore::contentPath(const StandInEntry &entry, bool isCurrent) const
{
    return isCurrent ? currentPath(entry.path, entry.inTrash) : versionPath(entry.path, entry.inTrash, entry.version);
}

namespace {

// Removes the files of a run's folder of transfers, through its descriptor:
// nothing in it is followed.
void emptyFolder(int folder)
{
    const int listed = ::dup(folder);
    if (listed < 0)
        return;
    if (DIR *listing = ::fdopendir(listed)) {
        while (const dirent *found = ::readdir(listing)) {
            if (std::strcmp(found->d_name, ".") != 0 && std::strcmp(found->d_name, "..") != 0)
                ::unlinkat(folder, found->d_name, 0);
        }
        ::closedir(listing);
    } else {
        ::close(listed);
    }
}

} // namespace

StandInAccountStore::~StandInAccountStore()
{
    if (mPartialFolder.empty())
        return;
    // What is left in it is no stored file: a transfer the run gave up on
    // its way out.
    emptyFolder(mPartialLock);
    ::rmdir(mPartialFolder.c_str());
    ::close(mPartialLock);
}

// A run holds a lock on its folder of transfers for as long as it lives;
// the system lets the lock go when the run ends, killed or not. A folder
// whose lock can be taken belongs to a run that is gone, and what it holds
// is no stored file.
void StandInAccountStore::sweepGoneRuns()
{
    const std::string partials = StandInFiles::filePath(mFolder, ".partial");
    const int area = ::open(partials.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (area < 0)
        return;
    const int listed = ::dup(area);
    DIR *listing = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!listing) {
        if (listed >= 0)
            ::close(listed);
        ::close(area);
        return;
    }
    while (const dirent *found = ::readdir(listing)) {
        const std::string name = found->d_name;
        if (name == "." || name == ".." || name == StandInText::runId())
            continue;
        // Files beside the folders are the pieces of a run that could not
        // make its folder; with no lock to tell, they stay.
        const int folder = ::openat(area, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0)
            continue;
        if (::flock(folder, LOCK_EX | LOCK_NB) == 0) {
            emptyFolder(folder);
            ::unlinkat(area, name.c_str(), AT_REMOVEDIR);
        }
        ::close(folder);
    }
    ::closedir(listing);
    ::close(area);
}

// Makes the run's folder and takes its lock. A sweep by another run may
// take the folder away between its making and the lock: the lock is kept
// only on the folder that still stands at the path.
bool StandInAccountStore::claimPartialFolder(const std::string &folder)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        const int held = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (held < 0) {
            if (errno == ENOENT)
                continue;
            return false;
        }
        // A lock held by another is a sweep at work, or this run's own
        // folder held already: the pieces go beside the folders then, and
        // no wait can hang the run.
        if (::flock(held, LOCK_EX | LOCK_NB) != 0) {
            ::close(held);
            return false;
        }
        struct stat opened {};
        struct stat standing {};
        if (::fstat(held, &opened) == 0 && ::lstat(folder.c_str(), &standing) == 0 && opened.st_dev == standing.st_dev
            && opened.st_ino == standing.st_ino) {
            mPartialLock = held;
            return true;
        }
        ::close(held);
    }
    return false;
}

std::string StandInAccountStore::newPartialPath()
{
    // Two runs on one account (the engines of a backup) each make their
    // pieces in a folder of their own: one folder shared by both had every
    // piece's creation and move out of it wait for the other run's on that
    // folder's lock. The folder is in the account, on the file system of
    // the stored files, so that a piece's move into place stays a rename.
    if (mPartialFolder.empty()) {
        const std::string own = StandInFiles::filePath(mFolder, ".partial/" + StandInText::runId());
        if (claimPartialFolder(own))
            mPartialFolder = own;
        else
            return StandInFiles::filePath(mFolder, ".partial/" + StandInText::runId() + '-' + std::to_string(++mPartials));
    }
    return mPartialFolder + '/' + std::to_string(++mPartials);
}

int StandInAccountStore::partialPlace(const std::string &partialFile, std::string *name) const
{
    if (mPartialLock >= 0 && partialFile.size() > mPartialFolder.size() + 1 && partialFile.starts_with(mPartialFolder)
        && partialFile[mPartialFolder.size()] == '/'
        && partialFile.find('/', mPartialFolder.size() + 1) == std::string::npos) {
        *name = partialFile.substr(mPartialFolder.size() + 1);
        return mPartialLock;
    }
    *name = partialFile;
    return AT_FDCWD;
}

bool StandInAccountStore::moveFile(const std::string &from, const std::string &to, std::string *error) const
{
    static constexpr const char *kNameTaken = "A file name with the same directory name already exists";
    std::string fromName;
    const int fromFolder = partialPlace(from, &fromName);
    // Most files go to a folder already made: its folders are made only
    // when the move finds them missing.
    int moved = ::renameat(fromFolder, fromName.c_str(), AT_FDCWD, to.c_str());
    if (moved != 0 && errno == ENOENT && StandInFiles::exists(from)) {
        if (!StandInFiles::makePath(StandInFiles::parentPath(to))) {
            *error = kNameTaken;
            return false;
        }
        moved = ::renameat(fromFolder, fromName.c_str(), AT_FDCWD, to.c_str());
    }
    if (moved != 0) {
        *error = errno == EISDIR || errno == ENOTDIR ? kNameTaken : std::strerror(errno);
        return false;
    }
    return true;
}

// An entry about to be stored: out of the trash, its version, now.
void StandInAccountStore::stampStored(StandInEntry &entry, int64_t version)
{
    entry.inTrash = false;
    entry.version = version;
    entry.storedAt = int64_t(std::time(nullptr));
}

bool StandInAccountStore::install(const std::string &partialFile, StandInEntry &entry, bool keepVersions,
                                  std::string *error, const std::optional<StandInEntry> *current)
{
    const std::optional<StandInEntry> previous = current ? *current : mCatalog.entry(entry.path, false);
    stampStored(entry, previous ? previous->version + 1 : 1);
    if (previous && keepVersions
        && !moveFile(currentPath(entry.path, false), versionPath(entry.path, false, previous->version), error))
        return false;
    if (!moveFile(partialFile, currentPath(entry.path, false), error))
        return false;
    // A first copy is one statement, whole or not at all by itself; a new
    // version and the kept one go in together.
    const bool recorded = !previous || !keepVersions
        ? mCatalog.putEntry(entry)
        : mCatalog.transaction([&] { return mCatalog.putEntry(entry) && mCatalog.putVersion(*previous); });
    if (!recorded)
        *error = mCatalog.lastError();
    return recorded;
}

bool StandInAccountStore::installFirst(const std::string &partialFile, StandInEntry &entry, bool *taken,
                                       std::string *error)
{
    stampStored(entry, 1);
    *taken = false;
    error->clear();
    // The row goes in before the copy moves: a path another run has stored
    // meanwhile refuses it, and that run's copy is not moved over. A move
    // that fails takes the row back out. Both are one statement each, under
    // the write lock the caller holds, without a savepoint of their own:
    // a savepoint per file cost as much as the look-up it saves.
    if (!mCatalog.addEntry(entry, taken)) {
        *error = mCatalog.lastError();
        return false;
    }
    if (moveFile(partialFile, currentPath(entry.path, false), error))
        return true;
    // A row left behind would list a file that is not there.
    if (!mCatalog.removeEntry(entry.path, false))
        *error += "; the catalog still lists it: " + mCatalog.lastError();
    return false;
}

bool StandInAccountStore::moveToTrash(const StandInEntry &entry, std::string *error)
{
    if (const std::optional<StandInEntry> old = mCatalog.entry(entry.path, true)) {
        ::unlink(currentPath(old->path, true).c_str());
        for (const StandInEntry &version : mCatalog.versions(old->path, true))
            ::unlink(contentPath(version, false).c_str());
    }
    if (!moveFile(currentPath(entry.path, false), currentPath(entry.path, true), error))
        return false;
    const std::vector<StandInEntry> versions = mCatalog.versions(entry.path, false);
    for (const StandInEntry &version : versions)
        moveFile(contentPath(version, false), versionPath(version.path, true, version.version), error);
    const bool recorded = mCatalog.transaction([&] {
        StandInEntry trashed = entry;
        trashed.inTrash = true;
        bool ok = mCatalog.removeVersions(entry.path, true) && mCatalog.removeEntry(entry.path, false)
            && mCatalog.putEntry(trashed) && mCatalog.removeVersions(entry.path, false);
        for (StandInEntry version : versions) {
            version.inTrash = true;
            ok = ok && mCatalog.putVersion(version);
        }
        return ok;
    });
    if (!recorded)
        *error = mCatalog.lastError();
    return recorded;
}

bool StandInAccountStore::moveFromTrash(const StandInEntry &trashed, std::string *error)
{
    if (mCatalog.entry(trashed.path, false) || StandInFiles::exists(currentPath(trashed.path, false))) {
        *error = "the original place holds another item";
        return false;
    }
    if (!moveFile(currentPath(trashed.path, true), currentPath(trashed.path, false), error))
        return false;
    const std::vector<StandInEntry> versions = mCatalog.versions(trashed.path, true);
    for (const StandInEntry &version : versions)
        moveFile(contentPath(version, false), versionPath(version.path, false, version.version), error);
    const bool recorded = mCatalog.transaction([&] {
        StandInEntry placed = trashed;
        placed.inTrash = false;
        bool ok = mCatalog.removeEntry(trashed.path, true) && mCatalog.putEntry(placed)
            && mCatalog.removeVersions(trashed.path, true);
        for (StandInEntry version : versions) {
            version.inTrash = false;
            ok = ok && mCatalog.putVersion(version);
        }
        return ok;
    });
    if (!recorded)
        *error = mCatalog.lastError();
    return recorded;
}

bool StandInAccountStore::removeFromTrash(const StandInEntry &trashed, std::string *error)
{
    StandInEntry entry = trashed;
    entry.inTrash = true;
    return removeForGood(entry, error);
}

bool StandInAccountStore::removeForGood(const StandInEntry &entry, std::string *error)
{
    // A copy that stays (not one already gone) keeps its record, so the
    // item is not reported gone while its bytes are still there.
    if (::unlink(currentPath(entry.path, entry.inTrash).c_str()) != 0 && errno != ENOENT) {
        *error = std::string("cannot remove ") + entry.path + ": " + std::strerror(errno);
        return false;
    }
    for (const StandInEntry &version : mCatalog.versions(entry.path, entry.inTrash))
        ::unlink(contentPath(version, false).c_str());
    const bool recorded = mCatalog.transaction([&] {
        return mCatalog.removeEntry(entry.path, entry.inTrash) && mCatalog.removeVersions(entry.path, entry.inTrash);
    });
    if (!recorded)
        *error = mCatalog.lastError();
    return recorded;
}

bool StandInAccountStore::rename(const StandInEntry &entry, const std::string &newPath, std::string *error)
{
    if (mCatalog.entry(newPath, false) || StandInFiles::exists(currentPath(newPath, false))) {
        *error = "new path already exists";
        return false;
    }
    if (!moveFile(currentPath(entry.path, false), currentPath(newPath, false), error))
        return false;
    const std::vector<StandInEntry> versions = mCatalog.versions(entry.path, false);
    for (const StandInEntry &version : versions)
        moveFile(contentPath(version, false), versionPath(newPath, false, version.version), error);
    const bool recorded = mCatalog.transaction([&] {
        StandInEntry moved = entry;
        moved.path = newPath;
        bool ok = mCatalog.removeEntry(entry.path, false) && mCatalog.removeVersions(entry.path, false)
            && mCatalog.putEntry(moved);
        for (StandInEntry version : versions) {
            version.path = newPath;
            ok = ok && mCatalog.putVersion(version);
        }
        return ok;
    });
    if (!recorded)
        *error = mCatalog.lastError();
    return recorded;
}

std::string StandInAccountStore::versionSuffix(int64_t version)
{
    std::string digits = std::to_string(version);
    if (digits.size() < 3)
        digits.insert(0, 3 - digits.size(), '0');
    return "_TRVER" + digits;
}

bool StandInAccountStore::splitVersionedName(const std::string &path, std::string *base, int64_t *version)
{
    // "<base>_TRVER<three or more digits>", the base not empty; the last mark counts.
    static constexpr std::string_view kMark = "_TRVER";
    const size_t mark = path.rfind(kMark);
    if (mark == std::string::npos || mark == 0)
        return false;
    const std::string_view digits = std::string_view(path).substr(mark + kMark.size());
    if (digits.size() < 3 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    *base = path.substr(0, mark);
    *version = StandInText::toIntegerOr0(digits);
    return true;
}
