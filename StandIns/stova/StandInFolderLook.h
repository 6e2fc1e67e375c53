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

private:
    // The handle on the folder, -1 when it cannot be opened.
    int folder(std::string_view path);

    std::string mFolder;
    int mHandle = -1;
    bool mOpened = false;
};
