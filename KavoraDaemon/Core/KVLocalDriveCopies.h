#pragma once
#include <QString>
#include <QStringList>

// Deleting items of a local backup on an attached drive takes their copies
// off the drive as well as out of its database: rows alone would leave the
// space taken, and a re-index, which reads the copies, would bring the
// items back. The storage tool deletes them ("--delete-items --portable"),
// one run per computer folder, as the connection's profile user: the drive
// is the user's to write, so a link planted in it can lead the tool nowhere
// the user could not delete anyway.
namespace KVLocalDriveCopies {

// Paths are the drive database's stored paths ("/<computer>/<path>", a
// folder with "/" at its end, which takes all below it). Empty when every
// copy is gone (a copy that was already missing counts as gone), else why
// not; a computer whose folder the drive does not hold has nothing to take.
QString remove(const QString &drive, const QString &account, const QString &profile, bool isDedupServer,
               const QStringList &paths);

} // namespace KVLocalDriveCopies
