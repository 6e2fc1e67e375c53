#include "KavoraDaemon/Foundations/KVAccountKeyRead.h"

#include "CommonSources/Utility/KVServerNames.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/UserDatabase.h"

#include <mutex>

namespace {

std::mutex gHolderCheckLock;
KVAccountKeyRead::HolderCheck gHolderCheck;

bool recordHolds(uid_t uid, const QString &account)
{
    KVAccountKeyRead::HolderCheck check;
    {
        const std::lock_guard guard(gHolderCheckLock);
        check = gHolderCheck;
    }
    return check && check(uid, account);
}

} // namespace

void KVAccountKeyRead::setHolderCheck(HolderCheck check)
{
    const std::lock_guard guard(gHolderCheckLock);
    gHolderCheck = std::move(check);
}

QString KVAccountKeyRead::keyFor(uid_t uid, const QString &account, QString *refusal)
{
    if (!recordHolds(uid, account)) {
        *refusal = QStringLiteral("The private key of account \"%1\" is not read: user %2 never signed in to it on this computer")
                       .arg(KVServerNames::printable(account.left(80)))
                       .arg(uid);
        TRBackupProgressLogger::progressLogger()->logDaemonTrace(*refusal, true);
        return QString();
    }
    return TRUtility::privateKeyEncodedStringForUser(account);
}

QString KVAccountKeyRead::keyForProfile(const QString &profile, const QString &account, QString *refusal)
{
    uid_t uid = 0;
    if (!UserDatabase::userIds(profile, &uid, nullptr)) {
        *refusal = QStringLiteral("The private key of account \"%1\" is not read: profile %2 is no user of this computer")
                       .arg(KVServerNames::printable(account.left(80)), KVServerNames::printable(profile.left(80)));
        TRBackupProgressLogger::progressLogger()->logDaemonTrace(*refusal, true);
        return QString();
    }
    return keyFor(uid, account, refusal);
}
