#pragma once
#include "StandIns/stova/StandInSession.h"
#include "StandIns/stova/StandInTransferReporter.h"

#include <string>
#include <unordered_set>
#include <vector>

#include <sys/stat.h>

// A restore: "... <remote source> <restore location>". Each entry of the
// "--files-from=" list (else the source itself) names, below the source
// path, a file, a folder (all its files), or a version of a file
// ("name_TRVER007"); "--trash" reads the trash instead. With "--relative"
// (the default) the entry's path is kept below the restore location, with
// "--no-relative" only its name. With "--portable" the source names a
// folder of a storage device instead, whose entries are the files the tool
// staged there, each put back under the path its companion recorded.
class StandInRestore
{
public:
    explicit StandInRestore(StandInSession &session);
    int run();

private:
    struct Item
    {
        StandInEntry entry;
        bool isCurrent = true;
        std::string name;   // as reported
        std::string target; // the local file written
        std::string source; // a file on a device (else the stored copy)
        std::string listed;   // the list's line of a file on a device
        std::string checksum; // what its companion records its bytes give
    };

    bool resolve(const std::string &listed, std::vector<Item> *items);
    bool resolveOnDevice(const std::string &listed, std::vector<Item> *items);
    Item makeItem(const StandInEntry &entry, bool isCurrent, const std::string &name) const;
    int transfer(const Item &item);
    // A small file on a device, read once: its bytes are checked against
    // the companion's checksum and then written from memory. False when it
    // cannot be read whole into memory (the caller copies it from disk).
    bool readDeviceFile(const Item &item, std::string *bytes, std::string *error) const;
    bool folderReady(const std::string &folder);
    // Whether the target is there (its look in *existing); at is its
    // folder's descriptor, or -1.
    bool targetExists(int at, const std::string &folder, const std::string &target, struct stat *existing);
    // The folder's descriptor, kept open while the files of one folder
    // follow each other (-1 when it cannot be opened).
    int openFolder(const std::string &folder);

    StandInSession &mSession;
    StandInTransferControl mControl;
    StandInTransferReporter mReporter;
    std::string mSourceBase;
    std::string mDestination;
    std::unordered_set<std::string> mReadyFolders; // the folders files were restored into
    std::unordered_set<std::string> mMadeFolders;  // those this run made itself
    // The hashes of the targets it wrote into them, not their paths: a
    // restore to a new place writes every file there. A name whose hash is
    // here is looked at, so another name of the same hash costs one look.
    std::unordered_set<size_t> mWritten;
    bool mFromDevice = false;
    bool mTrash = false;
    bool mRelative = true;
    int mFailed = 0;
    int mFileNumber = 0;
    std::string mOpenFolder;
    int mOpenFolderFd = -1;

public:
    ~StandInRestore();
    StandInRestore(const StandInRestore &) = delete;
    StandInRestore &operator=(const StandInRestore &) = delete;
};
