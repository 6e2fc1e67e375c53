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
    // An account without a key of root's (its service's default key) has
    // nothing to keep from her: its runs go on as before.
    const QString key = TRUtility::privateKeyEncodedStringForUser(account);
    if (key.isNull())
        return key;
    if (!recordHolds(uid, account)) {
        *refusal = QStringLiteral("The private key of account \"%1\" is not read: user %2 never signed in to it on this computer")
                       .arg(KVServerNames::printable(account.left(80)))
                       .arg(uid);
        TRBackupProgressLogger::progressLogger()->logDaemonTrace(*refusal, true);
        return QString();
    }
    return key;
}

QString KVAccountKeyRead::keyForProfile(const QString &profile, const QString &account, QString *refusal)
{
    // A profile of no user of this computer holds no account.
    uid_t uid = uid_t(-1);
    if (!UserDatabase::userIds(profile, &uid, nullptr))
        uid = uid_t(-1);
    return keyFor(uid, account, refusal);
}
