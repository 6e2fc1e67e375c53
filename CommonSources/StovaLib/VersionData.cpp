/*
 * Sorts three keys of a line into fields and ignores the others; a size that is not a number
 * becomes 0.
 */
#include "CommonSources/StovaLib/VersionData.h"

void VersionData::Data(const QString &value, const QString &key)
{
    if (key == QLatin1String("mod_time"))
        LMD = value;
    else if (key == QLatin1String("size"))
        mSizeinBytes = value.toDouble();
    else if (key == QLatin1String("ver"))
        version = value;
}

void VersionData::ClearData()
{
    LMD.clear();
    version.clear();
    mSizeinBytes = 0;
}
