#pragma once
#include <QString>
#include <QVariantMap>

// The settings tab's bandwidth requests ("BandwidthSettings"). The limits
// live in the daemon's preference file, root's, so the application reads
// and changes them through the daemon, for the account of the connection's
// binding only.
//
// Request data: "Action" ("Get" or "Save") and, to save, "Settings" with
// "EnableBandwidthThrottleKey" (the in-use and idle limits apply instead of
// the single one) and the whole percentages 1 to 100
// "BandwidthThrottleKey", "BandwidthThrottleAutoPauseKey" and
// "BandwidthThrottleForIdleKey". A save keeps the limits the switch does
// not use, as the pane shows only those in force.
// Answer data: the "Action", "Status" ("Success" or "Failed"), on failure
// "Reason", on success "Settings" (the account's four values as stored, or
// as the defaults give them) and, after a save, "Changed" (whether any
// value in force changed, so that a running backup is told).
namespace KVBandwidthSettingsRequests {

inline const QString kMessageName = QStringLiteral("BandwidthSettings");

QVariantMap answer(const QVariantMap &request, const QString &account, const QString &preferencePath);

} // namespace KVBandwidthSettingsRequests
