#include "KVQuotaRecord.h"

#include "KVStringExtensions.h"
#include "PropertyList.h"
#include "TRLocalizedString.h"

QString KVQuotaRecord::path(const QString &user)
{
    return TRLocalizedPath(QStringLiteral("UserDetailsPath"), {user});
}

double KVQuotaRecord::figure(const QVariant &value, double missing)
{
    if (!value.isValid())
        return missing;
    if (value.typeId() == QMetaType::QString)
        return KVStringExtensions::decryptedString(value.toString()).toDouble();
    return value.toDouble();
}

QVariantMap KVQuotaRecord::getQuotaDetailsForUser(const QString &user)
{
    const QVariant stored = PropertyList::readFile(path(user));
    if (stored.typeId() != QMetaType::QVariantMap)
        return {{QStringLiteral("TOTALQUOTASIZE"), 0.0}, {QStringLiteral("USEDQUOTASIZE"), 0.0}};
    QVariantMap record = stored.toMap();
    record.insert(QStringLiteral("TOTALQUOTASIZE"), figure(record.value(QStringLiteral("TOTALQUOTASIZE"))));
    record.insert(QStringLiteral("USEDQUOTASIZE"), qMax(0.0, figure(record.value(QStringLiteral("USEDQUOTASIZE")))));
    return record;
}
