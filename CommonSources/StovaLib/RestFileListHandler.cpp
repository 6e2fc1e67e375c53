#include "RestFileListHandler.h"

void RestFileListHandler::Data(const QString &value, const QString &key)
{
    if (key == QLatin1String("resname"))
        mFileName = value;
    else if (key == QLatin1String("restype"))
        mFileType = value;
    else if (key == QLatin1String("size"))
        mFileSize = value;
    else if (key == QLatin1String("ver"))
        mFileVersion = value;
    else if (key == QLatin1String("lmd"))
        mModificationTime = value;
    else if (key == QLatin1String("thumb"))
        mThumbnail = value;
    else if (key == QLatin1String("in_trash"))
        mInTrash = value;
}

void RestFileListHandler::ClearData()
{
    mFileName.clear();
    mFileType.clear();
    mFileSize.clear();
    mFileVersion.clear();
    mModificationTime.clear();
    mThumbnail.clear();
    mInTrash.clear();
}
