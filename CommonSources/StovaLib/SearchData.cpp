#include "CommonSources/StovaLib/SearchData.h"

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
    else if (key == QLatin1String("index"))
        mFileIndex = value;
    else if (key == QLatin1String("fnameold"))
        mFilePathOld = value;
    else if (key == QLatin1String("files_found"))
        mFileFoundCount = value;
    else if (key == QLatin1String("ref_id"))
        mRefId = value;
    else if (key == QLatin1String("rc_id"))
        mRcId = value;
    else if (key == QLatin1String("chk"))
        mCheckSum = value;
    else
        return;
    mKeys.append(key);
}

void SearchData::ClearData()
{
    *this = SearchData();
}
