#pragma once
#include "CommonSources/ScheduleArchive/KavoraScheduleItem.h"

#include <QString>

// The account's notice choices in the user's own notification file, which
// the daemon reads when a scheduled job ends or was missed: e-mail on or
// off, the addresses and when to mail, per kind of job ("" online,
// "OfLocal", "OfNetworkDrive", "OfRestore"), and the desktop notice and the
// start of missed jobs for the account. Written by whichever program edits
// the job: the application's scheduler page or the monitor's manager.
namespace KavoraNotificationDetails {

// Stores the job's choices, keeping the file's other entries; false with
// *reason when the file is there but unreadable (another program's choices
// are not written over) or cannot be written.
bool write(const QString &path, const KavoraScheduleItem &job, QString *reason);

} // namespace KavoraNotificationDetails
