#include "KavoraDaemon/Core/UserDSAccountInfo.h"

#include "KavoraDaemon/Enumeration/DedupFileEnumeration.h"
#include "KavoraDaemon/Core/UserDS.h"

int UserDSAccountInfo::typeOfUser(const QString &userName)
{
    return UserDS::userDsObject()->typeOfUser(userName);
}

QString UserDSAccountInfo::currentMPCNameForUser(const QString &userName)
{
    return UserDS::userDsObject()->currentMPCNameForUser(userName);
}

bool UserDSAccountInfo::isEnumerationInProgressForUser(const QString &userName, const QString &profileName,
                                                       const QString &backupType)
{
    return UserDS::userDsObject()->isEnumerationInProgressForUser(userName, profileName, backupType);
}
