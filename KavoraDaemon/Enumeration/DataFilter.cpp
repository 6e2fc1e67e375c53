#include "KavoraDaemon/Enumeration/DataFilter.h"

int DataFilter::FileChangeEvent(const FileRef &file, int)
{
    int index = -1;
    return !mFolders.isEmpty() && mFolders.Compare(file, &index) == 0 ? 1 : -1;
}
