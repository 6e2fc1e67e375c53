#pragma once
#include <QString>
#include <QVariant>
#include <QVariantMap>

// The transfer limits of the daemon's preference file, for the daemon that
// applies them and the application that shows them: the file holds an entry
// per account user name (else the top level serves every account) with
// "EnableBandwidthThrottleKey" and the percentages "BandwidthThrottleKey",
// "BandwidthThrottleForIdleKey" and "BandwidthThrottleAutoPauseKey".
namespace BandwidthThrottleSettings {

inline const QString kEnableKey = QStringLiteral("EnableBandwidthThrottleKey");
inline const QString kIdleKey = QStringLiteral("BandwidthThrottleForIdleKey");
inline const QString kBusyKey = QStringLiteral("BandwidthThrottleAutoPauseKey");
inline const QString kPlainKey = QStringLiteral("BandwidthThrottleKey");

// The account's entry of the whole file, or the top level when it has none.
QVariantMap entryOf(const QVariantMap &all, const QString &userName);
// With the switch on, the idle limit while the idle marker file exists and
// the in-use limit otherwise; with it off, the plain limit.
QString keyInForce(const QVariantMap &entry, const QString &idleMarkerPath);
// The entry's value under the key; 100 when it has none.
QVariant valueOf(const QVariantMap &entry, const QString &key);

} // namespace BandwidthThrottleSettings
