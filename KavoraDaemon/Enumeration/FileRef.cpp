#include "KavoraDaemon/Enumeration/FileRef.h"

void FileRef::File(const char *path, int length)
{
    mFile = path;
    mLength = length;
    mFileTypeLocation = -1;
    for (int at = length - 1; at >= 0 && path[at] != '/'; --at) {
        if (path[at] == '.') {
            mFileTypeLocation = at;
            break;
        }
    }
}
