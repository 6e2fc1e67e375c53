/*
 * Picks the known keys out of a listing line and keeps their values as text.
 */
#include "KavoraSync/Transfer/DedupSearchData.h"

void DedupSearchData::Data(const QString &value, const QString &key)
{
    // Here the version's key is "version"; a key not named here changes nothing.
    if (key == QLatin1String("fname"))
        mFilePath = value;
    else if (key == QLatin1String("version"))
        mFileVersion = value;
    else if (key == QLatin1String("checksum"))
        mCheckSum = value;
    else if (key == QLatin1String("repo_number"))
        mRepoNum = value;
    else if (key == QLatin1String("ref_id"))
        mRefId = value;
    else if (key == QLatin1String("soft_link"))
        mSoftLink = value;
}
