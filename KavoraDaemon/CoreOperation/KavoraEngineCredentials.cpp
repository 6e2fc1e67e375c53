#include "KavoraDaemon/CoreOperation/KavoraEngineCredentials.h"

#include "Platform/NoFollowFolder.h"

#include <unistd.h>

KavoraEngineCredentials KavoraEngineCredentials::forProfile(const QString &profile)
{
    KavoraEngineCredentials credentials;
    if (::geteuid() != 0)
        return credentials;
    credentials.mAccess = KVProfileAccess::forUser(profile);
    if (!credentials.mAccess.isKnownUser()) {
        credentials.mError = QStringLiteral("Reason: The profile's user account \"%1\" is not known on this computer").arg(profile);
        return credentials;
    }
    credentials.mSwitchesUser = true;
    return credentials;
}

bool KavoraEngineCredentials::handOverFolder(const QString &path) const
{
    return !mSwitchesUser || NoFollowFolder::open(path).giveTreeTo(uid(), gid());
}

bool KavoraEngineCredentials::writeAsTool(const std::function<bool()> &work) const
{
    if (!mSwitchesUser)
        return work();
    const KVProfileAccess::Scope scope(mAccess);
    return scope.isActive() && work();
}
