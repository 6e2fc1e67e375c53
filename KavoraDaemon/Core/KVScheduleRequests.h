#pragma once
#include <QString>
#include <QVariantMap>

// The scheduler page's requests ("ScheduleDetails"): the schedule archive is
// root's file, so the application lists, saves and deletes the schedules of
// its own account and profile through the daemon.
//
// The account and profile always come from the connection's binding, never
// from the message: a record the page sends carries no owner, and only
// records whose owner is exactly "<account>: <profile>" are listed, replaced
// or removed. A profile keeps one schedule of each kind: a backup schedule
// per backup type and one restore schedule; a save replaces the one of its
// kind. No secret is written to the archive (it is readable by all).
//
// Request data: "Action" ("List", "Save" or "Delete") and, for the other
// two, "Schedule" (the record in the form of toWire, owner keys left out;
// "Delete" needs only its "scheduleType" and "backupType"). A save of a
// backup schedule may carry "Cutoff" ({"Enabled", "Time": seconds since
// the epoch}): the time of day at which the scheduler stops a scheduled
// backup of that type, kept for the account in the daemon's own folder.
// Answer data: the request's "Action", "Status" ("Success" or "Failed"), on
// failure "Reason", and on success "Schedules", the profile's records after
// the change, and "Cutoffs", the account's cut-off of each backup type
// ("0" online, "1" local, "2" network drive; "Enabled" and "Time").
namespace KVScheduleRequests {

inline const QString kMessageName = QStringLiteral("ScheduleDetails");

// Acts on the archive at archivePath under its lock and gives the answer.
// The administrator's locks hold for the computer's own pages and manager;
// the dashboard (honourLocks false) is where the administrator sets them.
QVariantMap answer(const QVariantMap &request, const QString &account, const QString &profile,
                   const QString &archivePath, const QString &cutoffPath, bool honourLocks = true);

// The account's cut-off file; empty for a name that cannot be a folder's.
QString cutoffPath(const QString &account);
// The account's administrator locks, root's file: a save or delete that
// changes a locked setting of the kind is refused with the lock's message.
QString lockPath(const QString &account);

} // namespace KVScheduleRequests
