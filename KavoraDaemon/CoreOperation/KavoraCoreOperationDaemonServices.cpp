#include "KavoraCoreOperationDaemonServices.h"

#include "DataBaseAccountInfo.h"
#include "ProcessLookup.h"

int KavoraCoreOperationDaemonServices::typeOfUser(const QString &user)
{
    return DataBaseAccountInfo::current()->typeOfUser(user);
}

bool KavoraCoreOperationDaemonServices::isApplicationRunningForUser(const QString &application, const QString &user)
{
    return processIDsForUserName(application, user) > 0;
}
