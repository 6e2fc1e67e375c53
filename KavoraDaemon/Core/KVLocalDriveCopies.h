#pragma once
#include <QMap>
#include <QString>
#include <QStringList>

class KVProfileAccess;

// Deleting items of a local backup on an attached drive takes their copies
// off the drive as well as out of its database: rows alone would leave the
// space taken, and a re-index, which reads the copies, would bring the
// items back. The storage tool deletes them ("--delete-items --portable"),
// one run per folder holding a computer's copies, as the connection's
// profile user: the drive is the user's to write, so a link planted in it
// can lead the tool nowhere the user could not delete anyway.
namespace KVLocalDriveCopies {

// The computers of the drive's index ("dbpaths.xml") by the server-root
// folder each names, read with the profile's rights: an earlier
// deduplicated backup kept a computer's copies there, while its stored
// paths name the computer.
QMap<QString, QString> computersByServerFolder(const KVProfileAccess &access, const QString &drive, const QString &account);

// Paths are the drive database's stored paths ("/<computer>/<path>", a
// folder with "/" at its end, which takes all below it). Empty when every
// copy is gone (a copy that was already missing counts as gone), else why
// not. A computer's copies go from its own folder and from each
// server-root folder the index names for it; a folder the drive does not
// hold has nothing to take.
QString remove(const QString &drive, const QString &account, const QString &profile, bool isDedupServer,
               const QStringList &paths);

} // namespace KVLocalDriveCopies
