#pragma once
#include "StandIns/common/StandInCatalog.h"
#include "StandIns/common/StandInJson.h"

#include <cstdint>
#include <optional>
#include <string>

// The files of one account in a storage root, laid out so a person can read
// them:
//   <account>/home/<path>                 current copies
//   <account>/versions/<path>_TRVER007    older versions
//   <account>/trash/<path>[_TRVERnnn]      deleted items and their versions
//   <account>/.partial/<run>/             transfers in progress, a folder a run
//                                         (swept at open once its run is gone)
//   <account>/catalog.db                  what the service knows of them
// Stored files are never written in place: a new copy is finished aside and
// renamed over, so links to earlier content stay intact.
class StandInAccountStore
{
public:
    StandInAccountStore() = default;
    // The run's folder of transfers in progress goes with the run.
    ~StandInAccountStore();
    StandInAccountStore(const StandInAccountStore &) = delete;
    StandInAccountStore &operator=(const StandInAccountStore &) = delete;

    // Opens the account folder and its catalog and enters the configured
    // devices (an array of {"id", "nickName", "serverRoot", and optionally
    // "uid", "os", "location", "bucketType"}); place says where the store
    // lies (StandInCatalog::Place).
    bool open(const std::string &accountFolder, StandInCatalog::Place place, const StandInJson &devices, std::string *error);

    StandInCatalog &catalog() { return mCatalog; }
    const std::string &folder() const { return mFolder; }

    std::string currentPath(const std::string &accountPath, bool inTrash) const;
    std::string versionPath(const std::string &accountPath, bool inTrash, int64_t version) const;
    // Where the bytes of a stored item (current copy or version) lie.
    std::string contentPath(const StandInEntry &entry, bool isCurrent) const;
    // A fresh name for a transfer in progress, in the run's own folder of
    // them (made at its first transfer).
    std::string newPartialPath();
    // The open folder a transfer in progress from newPartialPath lies in
    // and its name there, so that it is made and moved without the kernel
    // walking the store's path again; AT_FDCWD and the whole path for one
    // that lies elsewhere.
    int partialPlace(const std::string &partialFile, std::string *name) const;

    // Puts a finished transfer in place as the new current copy of
    // entry.path; the copy it replaces becomes a version, or is dropped
    // without keepVersions. Sets entry.version and records both. current,
    // when given, is the stored entry at the path as the caller knows it
    // still stands (nullopt: none), so it is not looked up again.
    bool install(const std::string &partialFile, StandInEntry &entry, bool keepVersions, std::string *error,
                 const std::optional<StandInEntry> *current = nullptr);
    // Puts a finished transfer in place as the first copy of entry.path,
    // as install does, when the catalogue holds no entry at the path; when
    // it holds one now (another run stored it since the caller looked),
    // moves nothing and sets *taken. The caller holds the catalogue's write
    // lock (a transaction or batch), which makes row and move one change.
    bool installFirst(const std::string &partialFile, StandInEntry &entry, bool *taken, std::string *error);
    // Moves an item with its versions into the trash, replacing what the
    // trash held under that path.
    bool moveToTrash(const StandInEntry &entry, std::string *error);

    // Moves a trashed item with its versions back to its place; false when
    // the place holds a current item again.
    bool moveFromTrash(const StandInEntry &trashed, std::string *error);
    // Removes a trashed item and its versions for good.
    bool removeFromTrash(const StandInEntry &trashed, std::string *error);
    // Removes an item (current, or trashed as entry.inTrash says) and its
    // versions for good: a drive's backup keeps no trash.
    bool removeForGood(const StandInEntry &entry, std::string *error);

    // Moves a current item with its versions to another path; false when
    // the new path is taken. The caller records the change in the index.
    bool rename(const StandInEntry &entry, const std::string &newPath, std::string *error);

    // "_TRVER007": the version with at least three digits.
    static std::string versionSuffix(int64_t version);
    // "name_TRVER007" gives "name" and 7; false for a name without the mark.
    static bool splitVersionedName(const std::string &path, std::string *base, int64_t *version);

private:
    static void stampStored(StandInEntry &entry, int64_t version);
    std::string under(const std::string &area, const std::string &accountPath) const;
    bool moveFile(const std::string &from, const std::string &to, std::string *error) const;
    void sweepGoneRuns();
    bool claimPartialFolder(const std::string &folder);

    std::string mFolder;
    StandInCatalog mCatalog;
    // Numbers the transfers in progress within the run.
    int64_t mPartials = 0;
    // Where the run's transfers in progress lie; empty until the first.
    std::string mPartialFolder;
    // That folder, locked while the run lives.
    int mPartialLock = -1;
};
