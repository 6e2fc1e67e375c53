#pragma once
#include <QString>
#include <QVariantMap>

// The settings tab's continuous backup requests ("ContinuousBackupSettings").
// The choice lives in the account's continuous-backup file in the daemon's
// own folder, root's, so the application reads and changes it through the
// daemon, for the account of the connection's binding only.
//
// Request data: "Action" ("Get" or "Save") and, to save, "Enabled" (truth)
// and "Frequency": 1 (real time), 10, 30 or 60 minutes. Switching off keeps
// the stored frequency.
// Answer data: the "Action", "Status" ("Success" or "Failed"), on failure
// "Reason", on success "Enabled" and "Frequency" as stored (off and real
// time when nothing is stored for the account) and, after a save,
// "Changed" (whether either changed, so that the timer is set again).
namespace KVContinuousBackupRequests {

inline const QString kMessageName = QStringLiteral("ContinuousBackupSettings");

QVariantMap answer(const QVariantMap &request, const QString &account, const QString &settingsPath);
// The account's continuous-backup file; empty for a name that is not one.
QString settingsPath(const QString &account);

} // namespace KVContinuousBackupRequests
