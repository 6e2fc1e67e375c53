#include "KavoraDaemon/Foundations/KVDefaultKeyRecord.h"

#include "Platform/PropertyList.h"
#include "KavoraDaemon/Foundations/RootOnlyPlist.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDir>
#include <QMutex>

namespace {

const QString kDefault = QStringLiteral("DEFAULT");
const QString kPrivate = QStringLiteral("PRIVATE");

// The channel's sign-in checks and the scheduler's daily refresh may write
// one account's record at once.
QMutex gLock;

QVariantMap trustedRecord(const QString &path)
{
    return RootOnlyPlist::isTrusted(path) ? PropertyList::readFile(path).toMap() : QVariantMap();
}

} // namespace

QString KVDefaultKeyRecord::path(const QString &user)
{
    return QDir::cleanPath(TRLocalizedPath(QStringLiteral("DefaultKeyPath"), {user}));
}

bool KVDefaultKeyRecord::isDefaultKeySetForUser(const QString &user)
{
    if (!TRUtility::isSafeFileName(user))
        return false;
    QMutexLocker locker(&gLock);
    return trustedRecord(path(user)).value(user).toString() == kDefault;
}

QString KVDefaultKeyRecord::writeEncTypeForUser(const QString &encType, const QString &user)
{
    if (!TRUtility::isSafeFileName(user))
        return QStringLiteral("the account name %1 is no file name").arg(user);
    if (encType != kDefault && encType != kPrivate)
        return QStringLiteral("%1 is no encryption type").arg(encType);
    QMutexLocker locker(&gLock);
    QVariantMap record = trustedRecord(path(user));
    if (record.value(user).toString() == encType)
        return QString();
    record.insert(user, encType);
    return RootOnlyPlist::write(path(user), record);
}

QString KVDefaultKeyRecord::encTypeFromReply(const QVariantMap &details)
{
    const QString given = details.value(QStringLiteral("enctype")).toString().trimmed();
    if (given.isEmpty())
        return QString();
    return given.compare(kPrivate, Qt::CaseInsensitive) == 0 ? kPrivate : kDefault;
}

QString KVDefaultKeyRecord::recordFromReply(const QString &user, const QVariantMap &details)
{
    const QString encType = encTypeFromReply(details);
    return encType.isEmpty() ? QString() : writeEncTypeForUser(encType, user);
}
