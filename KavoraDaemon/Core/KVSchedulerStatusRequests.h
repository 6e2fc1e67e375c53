#pragma once
#include <QString>
#include <QVariantMap>

#include <optional>
#include <sys/types.h>

// The monitor's switch of every scheduled job of this computer
// ("SchedulerStatus"). The scheduler status file is root's and holds for
// every user's jobs, so the daemon writes it, and only for a peer that is
// root or an administrator of this computer; anyone may read it.
//
// Request data: "Status", "0" (all scheduled jobs off) or "1" (on).
// Answer data: "Status" ("Success" or "Failed"), on failure "Reason", and
// "SchedulerStatus", the file's text after the request.
namespace KVSchedulerStatusRequests {

inline const QString kMessageName = QStringLiteral("SchedulerStatus");

QVariantMap answer(const QVariantMap &request, std::optional<uid_t> peer, const QString &statusPath);

} // namespace KVSchedulerStatusRequests
