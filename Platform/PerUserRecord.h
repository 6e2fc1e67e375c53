#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>

#include <sys/types.h>

// A record of root's that names every user's work (the running-jobs list,
// the schedule archive) stays root's alone (0600); each user's programs
// read her own part of it instead, a file beside it that only she can read:
// "<folder>/<name>.<uid>.<suffix>" (CurrentJobs.plist gives
// CurrentJobs.1000.plist), owned by her, mode 0600. Root writes each part
// whole (a new file renamed over the name, so a reader never sees half of
// one) and never reads one back: what she does to her own part decides
// nothing for the daemon.
namespace PerUserRecord {

// Her part of the record at masterPath.
QString partPath(const QString &masterPath, uid_t uid);

// What this process reads for the record: the record itself where it may
// read it (root, or a daemon run as this very user), else its user's part.
QString readablePath(const QString &masterPath);

// Writes each user's part (by uid) and removes the parts of users not among
// them, so that a user whose last entry went has no part left. Root's own
// part is never written (root reads the record). Only a root process
// writes parts; elsewhere it does nothing and returns true. False when a
// part could not be written or a stale one removed. Unsynced, each part is
// still replaced whole, but may be lost with the machine's power.
bool writeParts(const QString &masterPath, const QHash<uid_t, QByteArray> &parts, bool synced = true);

} // namespace PerUserRecord
