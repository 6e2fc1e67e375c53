#pragma once
#include <string>
#include <string_view>

#include <sys/stat.h>

// Looks at files through a handle on the folder of the last one: a list
// names its files folder by folder, so the kernel walks each folder's
// path once instead of once per file. The answers are those of stat and
// lstat on the whole path.
class StandInFolderLook
{
public:
    StandInFolderLook() = default;
    ~StandInFolderLook();
    StandInFolderLook(const StandInFolderLook &) = delete;
    StandInFolderLook &operator=(const StandInFolderLook &) = delete;

    // stat (followLink) or lstat of the path; false when it cannot be looked at.
    bool look(const std::string &path, bool followLink, struct stat *info);
    // open(2) of the path with these flags, through the same handle: the
    // file just looked at is opened without a second walk of its folders.
    // The caller closes what it gets; -1 with errno as open sets it.
    int open(const std::string &path, int flags);
    // The file just looked at opened for reading as that look saw it: a
    // link put in its place since is refused (ELOOP), a pipe is not waited
    // on for a writer.
    int openSeen(const std::string &path);

private:
    // The handle to name the path's last part in (AT_FDCWD, with the whole
    // path, where it has no folder or the folder cannot be opened).
    int place(const std::string &path, const char **name);
    // The handle on the folder, -1 when it cannot be opened.
    int folder(std::string_view path);

    std::string mFolder;
    int mHandle = -1;
    bool mOpened = false;
};
