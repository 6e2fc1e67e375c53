/*
 * Keeps two keys of a result line; only the exact text "success" counts as success.
 */
#include "KavoraSync/Transfer/CreateDirHandler.h"

void CreateDirHandler::Data(const QString &value, const QString &key)
{
    if (key == QLatin1String("dir_name"))
        mName = value;
    else if (key == QLatin1String("op_status"))
        mSuccess = value == QLatin1String("success");
}
