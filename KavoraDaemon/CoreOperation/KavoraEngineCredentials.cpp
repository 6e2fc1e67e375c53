#include "KavoraEngineCredentials.h"

#include <QFile>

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

bool KavoraEngineCredentials::giveFile(const QString &path) const
{
    if (!mSwitchesUser)
        return true;
    return ::lchown(QFile::encodeName(path).constData(), uid(), gid()) == 0;
}

bool KavoraEngineCredentials::writeAsTool(const std::function<bool()> &work) const
{
    if (!mSwitchesUser)
        return work();
    const KVProfileAccess::Scope scope(mAccess);
    return scope.isActive() && work();
}
