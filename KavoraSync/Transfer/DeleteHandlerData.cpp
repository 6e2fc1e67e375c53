/*
 * Files a delete line's values by key; the status arrives under "op", and unknown keys are
 * dropped.
 */
#include "KavoraSync/Transfer/DeleteHandlerData.h"

void DeleteHandlerData::Data(const QString &value, const QString &key)
{
    if (key == QLatin1String("op"))
        mStatus = value;
    else if (key == QLatin1String("fname"))
        mFileName = value;
    else if (key == QLatin1String("tot_items_deleted"))
        mTotal = value;
}
