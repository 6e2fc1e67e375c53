/*
 * Forwards each question to a lookup, account information or running processes, and keeps no
 * result between calls.
 */
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationDaemonServices.h"

#include "KavoraDaemon/FileDatabase/DataBaseAccountInfo.h"
#include "CommonSources/StovaLib/ProcessLookup.h"

int KavoraCoreOperationDaemonServices::typeOfUser(const QString &user)
{
    return DataBaseAccountInfo::current()->typeOfUser(user);
}

bool KavoraCoreOperationDaemonServices::isApplicationRunningForUser(const QString &application, const QString &user)
{
    // Zero or a negative result counts as not running.
    return processIDsForUserName(application, user) > 0;
}
