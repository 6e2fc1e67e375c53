#pragma once
#include "CommonSources/Utility/KVRestoreKeptAsideRecord.h"

#include <QString>
#include <QStringList>

#include <memory>

// The records of the folders the daemon's restores keep a user's files aside
// in (KVRestoreKeptAsideRecord), in root's own folder, one folder for each
// profile. A restore the daemon's death cut short leaves its record, and the
// daemon's next start settles the folders it names with the profile's
// rights: a user who never restores into that folder again, nor opens the
// application, gets her files back under their names all the same.
namespace KVDaemonKeptAside {

// The folder of the profile's records (root's alone); empty for a profile
// whose name cannot be a folder.
QString recordsFolder(const QString &profile);
// The record of one restore of the profile.
std::unique_ptr<KVRestoreKeptAsideRecord> recordFor(const QString &profile);
// Settles, each with its profile's rights, the folders of the records a
// daemon that no longer runs left; a folder that cannot be read now, or a
// profile whose rights cannot be taken, stays recorded for a later start.
// Lines for the trace.
QStringList settleAtStart();

} // namespace KVDaemonKeptAside
