#include "CommonSources/StovaLib/FolderSizeData.h"

#include <algorithm>

bool FolderSizeData::isWholeNumber(const QString &value)
{
    return !value.isEmpty() && value.size() <= kMaximumDigits
           && std::all_of(value.cbegin(), value.cend(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

void FolderSizeData::Data(const QString &value, const QString &key)
{
    if (!isWholeNumber(value))
        return;
    if (key == QLatin1String("folder_size"))
        mFolderSize = value;
    else if (key == QLatin1String("files_count"))
        mTotalFilesCount = value;
}

void FolderSizeData::ClearData()
{
    mFolderSize.clear();
    mTotalFilesCount.clear();
}
