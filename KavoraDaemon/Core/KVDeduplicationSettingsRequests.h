#pragma once
#include <QString>
#include <QVariantMap>

// The settings tab's deduplication choice ("DeduplicationSettings"). The
// account's deduplication settings file lies in the daemon's own folder,
// root's, so the application reads and changes it through the daemon, for
// the account of the connection's binding only.
//
// The choice is offered only where the account allows deduplication: the
// file exists once a sign-in reported it allowed. "OptimizeCpu" spares the
// processor and turns deduplication off; clearing it turns it on again.
//
// Request data: "Action" ("Get" or "Save") and, to save, "OptimizeCpu"
// (truth). Answer data: the "Action", "Status" ("Success" or "Failed"), on
// failure "Reason", on success "Allowed", "OptimizeCpu" and
// "deduplicationEnabled" as stored and, after a save, "Changed" (whether
// deduplication was switched, so that the daemon moves the account over).
namespace KVDeduplicationSettingsRequests {

inline const QString kMessageName = QStringLiteral("DeduplicationSettings");

QVariantMap answer(const QVariantMap &request, const QString &account, const QString &settingsPath);
// The account's deduplication settings file; empty for a name that is not one.
QString settingsPath(const QString &account);

} // namespace KVDeduplicationSettingsRequests
