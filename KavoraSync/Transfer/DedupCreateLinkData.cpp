/*
 * Stores each recognised key's value of a link result as unconverted text, one call per pair.
 */
#include "KavoraSync/Transfer/DedupCreateLinkData.h"

void DedupCreateLinkData::Data(const QString &value, const QString &key)
{
    // Other keys are ignored, and a repeated key overwrites its earlier value.
    if (key == QLatin1String("fname"))
        mFile = value;
    else if (key == QLatin1String("checksum"))
        mCheckSum = value;
    else if (key == QLatin1String("mdt"))
        mModifiedDate = value;
    else if (key == QLatin1String("fileSize"))
        mFileSize = value;
    else if (key == QLatin1String("status"))
        mStatus = value;
    else if (key == QLatin1String("version_no"))
        mVersion = value;
}
