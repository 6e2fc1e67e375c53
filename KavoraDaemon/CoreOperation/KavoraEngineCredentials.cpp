#include "KavoraEngineCredentials.h"

#include "UserDatabase.h"

#include <QFile>

#include <unistd.h>

KavoraEngineCredentials KavoraEngineCredentials::forProfile(const QString &profile)
{
    KavoraEngineCredentials credentials;
    if (::geteuid() != 0)
        return credentials;
    if (profile.isEmpty() || !UserDatabase::userIds(profile, &credentials.mUid, &credentials.mGid)) {
        credentials.mError = QStringLiteral("Reason: The profile's user account \"%1\" is not known on this computer").arg(profile);
        return credentials;
    }
    credentials.mSwitchesUser = true;
    credentials.mGroups = UserDatabase::groupIds(profile);
    return credentials;
}

bool KavoraEngineCredentials::giveFile(const QString &path) const
{
    if (!mSwitchesUser)
        return true;
    return ::lchown(QFile::encodeName(path).constData(), mUid, mGid) == 0;
}
