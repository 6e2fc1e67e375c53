#include "KavoraSync/Transfer/RenameHandlerData.h"

void RenameHandlerData::Data(const QString &value, const QString &key)
{
    if (key == QLatin1String("op_status"))
        mStatus = value;
    else if (key == QLatin1String("oldname"))
        mOldName = value;
    else if (key == QLatin1String("newname"))
        mNewName = value;
    else if (key == QLatin1String("desc"))
        mDesc = value;
}
