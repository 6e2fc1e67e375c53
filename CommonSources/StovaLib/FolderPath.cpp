#include "CommonSources/StovaLib/FolderPath.h"

namespace kavora::stova {

void FolderPath::SetFolders(const QStringList &folders)
{
    mFolderList = folders;
    mIterateIndex = 0;
}

bool FolderPath::Begins(const QString &path, int *foundIndex)
{
    const int count = int(mFolderList.size());
    if (count == 0)
        return false;
    if (mIterateIndex >= count)
        mIterateIndex = 0;
    int k = mIterateIndex;
    do {
        if (path.startsWith(mFolderList.at(k))) {
            mIterateIndex = k;
            if (foundIndex)
                *foundIndex = k;
            return true;
        }
        k = (k + 1) % count;
    } while (k != mIterateIndex);
    return false;
}

} // namespace kavora::stova
