/*
 * Stats and opens files relative to a cached descriptor of their parent folder. Both look and open
 * go through place, which splits the path and asks folder for the descriptor, so consecutive paths
 * in one folder reuse it. The object owns that descriptor and replaces it when the folder changes.
 */
#include "StandIns/stova/StandInFolderLook.h"

#include <fcntl.h>
#include <unistd.h>

StandInFolderLook::~StandInFolderLook()
{
    if (mHandle >= 0)
        ::close(mHandle);
}

int StandInFolderLook::place(const std::string &path, const char **name)
{
    *name = path.c_str();
    // For "/a/b.txt" the handle is on "/a" and the name is "b.txt"; for "/x" the folder is "/",
    // not an empty string.
    const size_t slash = path.rfind('/');
    // A path without a folder, or naming one ("a/"), is looked at whole.
    if (slash == std::string::npos || slash + 1 == path.size())
        return AT_FDCWD;
    const int handle = folder(slash == 0 ? std::string_view("/") : std::string_view(path).substr(0, slash));
    if (handle < 0)
        return AT_FDCWD;
    *name = path.c_str() + slash + 1;
    return handle;
}

bool StandInFolderLook::look(const std::string &path, bool followLink, struct stat *info)
{
    const char *name = nullptr;
    const int handle = place(path, &name);
    return ::fstatat(handle, name, info, followLink ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

int StandInFolderLook::open(const std::string &path, int flags)
{
    const char *name = nullptr;
    const int handle = place(path, &name);
    return ::openat(handle, name, flags);
}

int StandInFolderLook::openSeen(const std::string &path)
{
    return open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
}

int StandInFolderLook::folder(std::string_view path)
{
    if (mOpened && path == mFolder)
        return mHandle;
    if (mHandle >= 0)
        ::close(mHandle);
    mFolder.assign(path);
    // O_PATH is enough for the *at calls and needs no read permission on the folder. A failed open
    // is remembered too, so the same folder is not tried again and place keeps using whole paths.
    mHandle = ::open(mFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    mOpened = true;
    return mHandle;
}
