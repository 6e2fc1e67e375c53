#pragma once
#include <QString>
#include <QVariantMap>

// The repeated-failure notice offers the account's schedule details
// ("ViewScheduleDetails"). The choice is kept in the account's failure
// record, root's, so the monitor asks the daemon to note it and to take it
// back, for the account of the connection's binding only.
//
// Request data: "Action": "Set" (the user chose to see the details: noted
// only while the account has a scheduled job) or "Take" (the monitor is
// about to show them: the answer says whether it was asked to, and the
// note goes).
// Answer data: the "Action", "Status" ("Success" or "Failed"), "Reason" on
// failure, and "ViewScheduleDetails" (whether the details are to be shown).
namespace KVViewScheduleDetailsRequests {

inline const QString kMessageName = QStringLiteral("ViewScheduleDetails");

QVariantMap answer(const QVariantMap &request, const QString &account, const QString &recordPath, const QString &scheduleArchive);

} // namespace KVViewScheduleDetailsRequests
