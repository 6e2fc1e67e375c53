/*
 * Passes each call on to the shared UserDS object, which is looked up anew every time, so no
 * pointer to it is kept here.
 */
#include "KavoraDaemon/Core/KVDaemonLogsRegistry.h"

#include "KavoraDaemon/Core/UserDS.h"

void KVDaemonLogsRegistry::sendData(const QVariantMap &message, long tag, const QString &profile)
{
    UserDS::userDsObject()->sendData(message, tag, profile);
}

void KVDaemonLogsRegistry::sendData(const QVariantMap &message, long tag, const QString &profile, const QString &user)
{
    UserDS::userDsObject()->sendData(message, tag, profile, user);
}

// The interface hands over a tag, but this route leaves it out: the client of the profile gets the
// message by profile and user alone.
void KVDaemonLogsRegistry::sendToProfileApplication(const QVariantMap &message, long, const QString &profile,
                                                    const QString &user)
{
    UserDS::userDsObject()->sendToClientOfProfile(message, profile, user);
}

int KVDaemonLogsRegistry::typeOfUser(const QString &user)
{
    return UserDS::userDsObject()->typeOfUser(user);
}

QString KVDaemonLogsRegistry::getStovaSrvPort(const QString &profile)
{
    return UserDS::userDsObject()->getStovaSrvPort(profile);
}
