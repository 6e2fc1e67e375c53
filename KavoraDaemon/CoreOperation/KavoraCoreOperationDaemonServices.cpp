#include "KavoraCoreOperationDaemonServices.h"

#include "DataBaseAccountInfo.h"
#include "TRUtility.h"

int KavoraCoreOperationDaemonServices::typeOfUser(const QString &user)
{
    return DataBaseAccountInfo::current()->typeOfUser(user);
}

bool KavoraCoreOperationDaemonServices::isApplicationRunningForUser(const QString &application, const QString &user)
{
    return TRUtility::isApplicationRunningForUser(application, user);
}
