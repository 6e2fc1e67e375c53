/*
 * Stores one parsed listing line field by field, each value as the text it arrived in.
 */
#include "CommonSources/StovaLib/StovaFileListHandler.h"

void StovaFileListHandler::Data(const QString &value, const QString &key)
{
    if (key == QLatin1String("fname"))
        mFileName = value;
    else if (key == QLatin1String("restype"))
        mFileType = value;
    else if (key == QLatin1String("size"))
        mFileSize = value;
    else if (key == QLatin1String("file_ver"))
        mFileVersion = value;
    else if (key == QLatin1String("mod_time"))
        mModificationTime = value;
    else if (key == QLatin1String("thumb"))
        mThumbnail = value;
    else if (key == QLatin1String("in_trash"))
        mInTrash = value;
    else if (key == QLatin1String("ref_id"))
        mRefId = value;
    else
        return;
    // Reached only for a key this record keeps, so has() answers false for an unknown one. A
    // repeated key is appended again, while its value is overwritten.
    mKeys.append(key);
}

// Assigning a fresh record empties the key list along with the values, so has() cannot report a
// key of the previous line.
void StovaFileListHandler::ClearData()
{
    *this = StovaFileListHandler();
}
