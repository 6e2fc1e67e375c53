/*
 * Finds the limit in force in three steps: entryOf picks the account's map, keyInForce names the
 * key that applies in it, and valueOf reads that key.
 */
#include "CommonSources/Utility/BandwidthThrottleSettings.h"

#include <QFile>

namespace BandwidthThrottleSettings {

QVariantMap entryOf(const QVariantMap &all, const QString &userName)
{
    const QVariant entry = all.value(userName);
    // A value that is not a map, as for a user named like one of the setting keys, also falls back
    // to the top level.
    return entry.typeId() == QMetaType::QVariantMap ? entry.toMap() : all;
}

QString keyInForce(const QVariantMap &entry, const QString &idleMarkerPath)
{
    if (!entry.value(kEnableKey).toBool())
        return kPlainKey;
    return QFile::exists(idleMarkerPath) ? kIdleKey : kBusyKey;
}

QVariant valueOf(const QVariantMap &entry, const QString &key)
{
    const QVariant value = entry.value(key);
    // A stored 0 is returned as it is; only an absent value becomes 100.
    return value.isValid() ? value : QVariant(100);
}

} // namespace BandwidthThrottleSettings
