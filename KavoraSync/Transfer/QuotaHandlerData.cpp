/*
 * Reads the account quota from a tool line whose keys come in more than one spelling.
 */
#include "QuotaHandlerData.h"

void QuotaHandlerData::Data(const QString &value, const QString &key)
{
    // Both spellings fill the same field; if both occur, the later wins.
    if (key == QLatin1String("quota_used") || key == QLatin1String("usedquota"))
        mUsed = value;
    else if (key == QLatin1String("files_count") || key == QLatin1String("filecount"))
        mFiles = value;
    else if (key == QLatin1String("totalquota"))
        mTotal = value;
}
