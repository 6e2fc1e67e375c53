#include "UserDSAccountInfo.h"

#include "UserDS.h"

int UserDSAccountInfo::typeOfUser(const QString &userName)
{
    return UserDS::userDsObject()->typeOfUser(userName);
}

QString UserDSAccountInfo::currentMPCNameForUser(const QString &userName)
{
    return UserDS::userDsObject()->currentMPCNameForUser(userName);
}

// Does nothing yet: the backup-set enumerators, which the registry would
// ask, come with the enumeration control; until then none runs.
bool UserDSAccountInfo::isEnumerationInProgressForUser(const QString &, const QString &, const QString &)
{
    return false;
}
