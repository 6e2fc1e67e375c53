/*
 * Turns a user name into a uid, then counts the matching processes.
 */
#include "CommonSources/StovaLib/ProcessLookup.h"

#include "Platform/ProcessTable.h"
#include "Platform/UserDatabase.h"

qint32 processIDsForUserName(const QString &processName, const QString &userName)
{
    uid_t uid = 0;
    // An empty process name also counts as none.
    if (processName.isEmpty() || userName.isEmpty() || !UserDatabase::userIds(userName, &uid, nullptr))
        return 0;
    return qint32(ProcessTable::findByExecutableName(processName, uid).size());
}
