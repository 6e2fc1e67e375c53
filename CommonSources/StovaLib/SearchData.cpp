#include "SearchData.h"

void SearchData::Data(const QString &value, const QString &key)
{
    if (key == QLatin1String("mod_time"))
        mModTime = value;
    else if (key == QLatin1String("size"))
        mSize = value;
    else if (key == QLatin1String("file_ver"))
        mFileVersion = value;
    else if (key == QLatin1String("in_trash"))
        mInTrash = value;
    else if (key == QLatin1String("fname"))
        mFilePath = value;
    else if (key == QLatin1String("restype"))
        mResType = value;
    else if (key == QLatin1String("perm"))
        mPermissions = value;
}

void SearchData::ClearData()
{
    *this = SearchData();
}
