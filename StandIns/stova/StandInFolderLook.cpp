#include "StandIns/stova/StandInFolderLook.h"

#include <fcntl.h>
#include <unistd.h>

StandInFolderLook::~StandInFolderLook()
{
    if (mHandle >= 0)
        ::close(mHandle);
}

bool StandInFolderLook::look(const std::string &path, bool followLink, struct stat *info)
{
    const int flags = followLink ? 0 : AT_SYMLINK_NOFOLLOW;
    const size_t slash = path.rfind('/');
    // A path without a folder, or naming one ("a/"), is looked at whole.
    if (slash == std::string::npos || slash + 1 == path.size())
        return ::fstatat(AT_FDCWD, path.c_str(), info, flags) == 0;
    const int handle = folder(slash == 0 ? std::string_view("/") : std::string_view(path).substr(0, slash));
    if (handle < 0)
        return ::fstatat(AT_FDCWD, path.c_str(), info, flags) == 0;
    return ::fstatat(handle, path.c_str() + slash + 1, info, flags) == 0;
}

int StandInFolderLook::folder(std::string_view path)
{
    if (mOpened && path == mFolder)
        return mHandle;
    if (mHandle >= 0)
        ::close(mHandle);
    mFolder.assign(path);
    mHandle = ::open(mFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    mOpened = true;
    return mHandle;
}
